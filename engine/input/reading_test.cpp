// The reading phase on small files in a temporary directory: records in input order across
// files with their RRN and RBA, the ORIG/LIMI window, loads that end on a full table or full
// memory with no record lost or doubled, records that never span two chunks, expanded-memory
// pages, the unterminated last line, and the statuses of the phase.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/memory/work_memory.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using testing_support::TempDir;

struct Record {
  std::string bytes;
  uint32_t rrn;
  uint32_t rba;
  RecordRef ref;
};

// "r01\r\n" ... : n numbered lines of five bytes.
std::string Lines(int n, int first = 1) {
  std::string out;
  for (int i = first; i < first + n; ++i) {
    out += 'r';
    out += static_cast<char>('0' + i / 10);
    out += static_cast<char>('0' + i % 10);
    out += "\r\n";
  }
  return out;
}

std::string Join(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) out += r.bytes;
  return out;
}

std::vector<uint32_t> Rrns(const std::vector<Record>& records) {
  std::vector<uint32_t> out;
  for (const Record& r : records) out.push_back(r.rrn);
  return out;
}

class Reading : public ::testing::Test {
 protected:
  // A fresh machine and work area reading the given input list; settings may be changed
  // before Allocate().
  void Start(std::string inputs, uint32_t free_paragraphs = 6249, uint16_t ems_pages = 0,
             std::string faults = "") {
    platform::MachineConfig config;
    config.memory.free_paragraphs = free_paragraphs;
    config.ems.present = ems_pages != 0;
    config.ems.pages = ems_pages;
    auto console = std::make_unique<platform::MemoryConsole>();
    console_ = console.get();
    machine_ = std::make_unique<platform::Machine>(config, std::move(console));
    ASSERT_TRUE(machine_->faults().Parse(faults));
    inputs_ = std::move(inputs);
    request_ = SortRequest{};
    request_.input_list = inputs_;
    ctx_.Reset(machine_.get(), &request_);
  }
  void Allocate() { ASSERT_TRUE(AllocateWorkMemory(ctx_)) << ctx_.status; }
  // Cuts the storage into `count` consecutive chunks of `paragraphs` each.
  void SmallChunks(int count, uint16_t paragraphs) {
    WorkMemory& mem = ctx_.memory;
    ASSERT_LE(uint32_t(count) * paragraphs, mem.storage.paragraphs);
    mem.chunk_count = static_cast<uint16_t>(count);
    for (int i = 0; i < count; ++i) {
      mem.chunks[i] = {static_cast<uint16_t>(mem.storage.segment + i * paragraphs), paragraphs};
    }
  }
  // One memory load; the records it describes, reached through the table.
  std::vector<Record> Load() {
    std::vector<Record> out;
    loaded_ = ReadMemoryLoad(ctx_);
    if (!loaded_) return out;
    const RecordTable& t = ctx_.memory.table;
    for (uint32_t k = 0; k < t.count; ++k) {
      const uint8_t* p = ReachRecord(ctx_, t.ref[k], 0);
      out.push_back({std::string(reinterpret_cast<const char*>(p), t.length[k]), t.rrn[k],
                     t.rba != nullptr ? t.rba[k] : 0, t.ref[k]});
    }
    return out;
  }
  // Loads until the end of all input (or a failure); one entry per load.
  std::vector<std::vector<Record>> LoadAll() {
    std::vector<std::vector<Record>> loads;
    for (int i = 0; i < 1000 && !ctx_.frame.end_of_input; ++i) {
      loads.push_back(Load());
      if (!loaded_) break;
    }
    return loads;
  }
  // The records of all loads one after another; *sizes says how many each load held.
  static std::vector<Record> Flatten(const std::vector<std::vector<Record>>& loads,
                                     std::vector<size_t>* sizes) {
    std::vector<Record> all;
    for (const auto& load : loads) {
      sizes->push_back(load.size());
      all.insert(all.end(), load.begin(), load.end());
    }
    return all;
  }

  TempDir dir_;
  std::unique_ptr<platform::Machine> machine_;
  platform::MemoryConsole* console_ = nullptr;
  std::string inputs_;
  SortRequest request_{};
  WorkArea ctx_;
  bool loaded_ = false;
};

TEST_F(Reading, FilesInOrderWithRrnAndRbaRunningOn) {
  dir_.Write("a", "a1\r\na22\r\n");
  dir_.Write("empty", "");
  dir_.Write("b", "b1\r\n\r\n");
  Start("a + empty, b");
  ctx_.settings.need_rba = true;
  ctx_.settings.SetGiven(Command::kVerb);
  Allocate();
  const std::vector<Record> records = Load();
  ASSERT_TRUE(loaded_) << ctx_.status;
  ASSERT_EQ(records.size(), 4u);
  const struct {
    const char* bytes;
    uint32_t rrn, rba;
  } expected[] = {{"a1\r\n", 1, 0}, {"a22\r\n", 2, 4}, {"b1\r\n", 3, 9}, {"\r\n", 4, 13}};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].bytes, expected[i].bytes);
    EXPECT_EQ(records[i].rrn, expected[i].rrn);
    EXPECT_EQ(records[i].rba, expected[i].rba);
  }
  EXPECT_TRUE(ctx_.frame.end_of_input);
  EXPECT_FALSE(ctx_.input.open);
  EXPECT_EQ(ctx_.frame.records_read, 4u);
  EXPECT_EQ(console_->screen[0].substr(0, 16), "READING... 4    ");
}

TEST_F(Reading, OrigAndLimiWindows) {
  struct Case {
    const char* what;
    const char* inputs;
    uint32_t orig, limi;  // 0: not given
    std::vector<uint32_t> rrns;
    uint32_t first_rba;
  } cases[] = {
      {"ORIG 3, LIMI 5 over ten", "ten", 3, 5, {3, 4, 5}, 10},
      {"LIMI 5 over two files of four", "four + more", 0, 5, {1, 2, 3, 4, 5}, 0},
      {"LIMI at a file's end", "four + more", 0, 4, {1, 2, 3, 4}, 0},
      {"the window across two files", "four + more", 3, 6, {3, 4, 5, 6}, 10},
      {"ORIG in the second file", "four + more", 6, 0, {6, 7, 8}, 25},
      {"ORIG past the end", "four + more", 20, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("ten", Lines(10));
    dir_.Write("four", Lines(4));
    dir_.Write("more", Lines(4, 5));
    Start(c.inputs);
    ctx_.settings.need_rba = true;
    if (c.orig != 0) {
      ctx_.settings.SetGiven(Command::kOrig);
      ctx_.settings.first_record = c.orig;
    }
    if (c.limi != 0) {
      ctx_.settings.SetGiven(Command::kLimi);
      ctx_.settings.record_limit = c.limi;
    }
    Allocate();
    const std::vector<Record> records = Load();
    ASSERT_TRUE(loaded_) << ctx_.status;
    EXPECT_EQ(Rrns(records), c.rrns);
    if (!records.empty()) {
      EXPECT_EQ(records[0].rba, c.first_rba) << "records skipped by ORIG count in the RBA";
      EXPECT_EQ(records[0].bytes, Lines(1, static_cast<int>(c.rrns[0])));
    }
    // Reaching the limit closes the input and ends all input.
    EXPECT_TRUE(ctx_.frame.end_of_input);
    EXPECT_FALSE(ctx_.input.open);
  }
}

TEST_F(Reading, CrHeaderCountIsTheLimitOverAllInputs) {
  // What the CR header check leaves: record length 3, the count 2 as the limit, and the
  // 6-byte header skipped in every input.
  dir_.Write("c1", std::string("\0\3\0\0\2\0", 6) + "abcdefghi");
  dir_.Write("c2", std::string("\0\3\0\0\2\0", 6) + "jkl");
  Start("c1 c2");
  SortSettings& s = ctx_.settings;
  s.file_type = FileType::kCr;
  s.record_length = 3;
  s.record_limit = 2;
  s.header_length = 6;
  s.header_skip = true;
  s.need_rba = true;
  Allocate();
  const std::vector<Record> records = Load();
  ASSERT_TRUE(loaded_) << ctx_.status;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Join(records), "abcdef");
  EXPECT_EQ(records[1].rba, 3u) << "the header is not part of the byte address";
  EXPECT_TRUE(ctx_.frame.end_of_input);
}

TEST_F(Reading, FullTableEndsTheLoadMidChunk) {
  struct Case {
    const char* what;
    const char* inputs;
    uint32_t capacity;
    std::vector<size_t> load_sizes;
  } cases[] = {
      {"ten records, three a load", "ten", 3, {3, 3, 3, 1}},
      {"the table fills at a file's end", "three + two", 3, {3, 2}},
      {"a load takes one file and the start of the next", "first2 + next3", 4, {4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("ten", Lines(10));
    dir_.Write("three", Lines(3));
    dir_.Write("two", Lines(2, 4));
    dir_.Write("first2", Lines(2));
    dir_.Write("next3", Lines(3, 3));
    Start(c.inputs);
    ctx_.settings.need_rba = true;
    Allocate();
    ctx_.memory.table.capacity = c.capacity;
    const std::vector<std::vector<Record>> loads = LoadAll();
    ASSERT_TRUE(loaded_) << ctx_.status;
    std::vector<size_t> sizes;
    const std::vector<Record> all = Flatten(loads, &sizes);
    EXPECT_EQ(sizes, c.load_sizes);
    const size_t n = all.size();
    EXPECT_EQ(Join(all), Lines(static_cast<int>(n)));
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(all[i].rrn, i + 1);
      EXPECT_EQ(all[i].rba, 5 * i);
    }
  }
}

TEST_F(Reading, RecordsNeverSpanTwoChunks) {
  // A chunk of 32 bytes holds six records and two bytes of the seventh, which is read again
  // into the next chunk; when there is none, memory is full and the load ends, and the next
  // load starts at the first chunk with that record.
  const struct {
    int chunks;
    int records;
    std::vector<size_t> load_sizes;
  } cases[] = {{1, 10, {6, 4}}, {2, 10, {10}}, {2, 20, {12, 8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chunks << " chunks, " << c.records << " records");
    dir_.Write("in", Lines(c.records));
    Start("in");
    Allocate();
    SmallChunks(c.chunks, 2);
    const std::vector<std::vector<Record>> loads = LoadAll();
    ASSERT_TRUE(loaded_) << ctx_.status;
    std::vector<size_t> sizes;
    const std::vector<Record> all = Flatten(loads, &sizes);
    for (const auto& load : loads) {
      EXPECT_EQ(load.front().ref.base, ctx_.memory.chunks[0].segment);
      EXPECT_EQ(load.front().ref.offset, 0);
    }
    EXPECT_EQ(sizes, c.load_sizes);
    EXPECT_EQ(Join(all), Lines(c.records));
    for (size_t i = 0; i < all.size(); ++i) {
      const Record& r = all[i];
      EXPECT_EQ(r.rrn, i + 1);
      EXPECT_LE(r.ref.offset + r.bytes.size(), 32u) << r.bytes;
      bool in_a_chunk = false;
      for (int k = 0; k < c.chunks; ++k) in_a_chunk |= r.ref.base == ctx_.memory.chunks[k].segment;
      EXPECT_TRUE(in_a_chunk) << r.bytes;
    }
  }
}

TEST_F(Reading, ExpandedMemoryPagesAfterTheConventionalChunks) {
  // 5,000 records of eight bytes: the conventional chunk holds 200 of them and each page
  // 2,048, so the first load fills the chunk and pages 1 and 2 and the second takes the rest.
  std::string data;
  for (int i = 0; i < 5000; ++i) {
    char line[9];
    std::snprintf(line, sizeof line, "%06d\r\n", i);
    data += line;
  }
  dir_.Write("big", data);
  Start("big", 6249, 3);
  Allocate();
  SmallChunks(1, 100);  // 1,600 bytes: 200 records
  const std::vector<std::vector<Record>> loads = LoadAll();
  ASSERT_TRUE(loaded_) << ctx_.status;
  std::vector<size_t> sizes;
  const std::vector<Record> all = Flatten(loads, &sizes);
  EXPECT_EQ(sizes, (std::vector<size_t>{200 + 2048 + 2048, 200 + 504}));
  EXPECT_EQ(Join(all), data);
  // In the first load: the conventional chunk, then pages 1 and 2 by their numbers.
  EXPECT_GT(loads[0][199].ref.base, kLargestPageNumber);
  EXPECT_EQ(loads[0][200].ref.base, 1);
  EXPECT_EQ(loads[0][200].ref.offset, 0);
  EXPECT_EQ(loads[0][2248].ref.base, 2);
}

TEST_F(Reading, EmptyInputsAndIncompleteTails) {
  struct Case {
    const char* what;
    FileType type;
    uint16_t record_length;
    std::string data, after;
    std::string records;
  } cases[] = {
      {"an empty file", FileType::kTxt, 0, "", "z\r\n", "z\r\n"},
      // The next file goes into the rest of the chunk; its record that does not fit there is
      // read again by the next load.
      {"a short FIX tail is no record", FileType::kFix, 10, std::string(25, 'f'), "0123456789",
       std::string(20, 'f') + "0123456789"},
      // Longer than the chunk, but it is the rest of the file: it is dropped.
      {"a FIX record longer than the chunk at the end", FileType::kFix, 40, std::string(30, 'g'),
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("in", c.data);
    dir_.Write("after", c.after);
    Start("in after");
    ctx_.settings.file_type = c.type;
    ctx_.settings.record_length = c.record_length;
    Allocate();
    SmallChunks(1, 2);
    const std::vector<std::vector<Record>> loads = LoadAll();
    ASSERT_TRUE(loaded_) << ctx_.status;
    std::string got;
    for (const auto& load : loads) got += Join(load);
    EXPECT_EQ(got, c.records);
    EXPECT_TRUE(ctx_.frame.end_of_input);
  }
}

TEST_F(Reading, UnterminatedLastLineIsCompleted) {
  struct Case {
    const char* what;
    FileType type;
    std::string data;
    std::vector<std::string> records;
    uint32_t next_rba;  // the RBA of the first record of the next file
    bool end_mark;
  } cases[] = {
      {"TXT", FileType::kTxt, "a\r\nbc", {"a\r\n", "bc\r\n"}, 5, false},
      {"TXT ending in CR", FileType::kTxt, "a\r\nbc\r", {"a\r\n", "bc\r\n"}, 6, false},
      {"text before byte 26", FileType::kTxt, "a\r\nbc\032junk", {"a\r\n", "bc\r\n"}, 5, true},
      {"TXT in LF alone", FileType::kTxt, "a\nb\n", {"a\nb\n\r\n"}, 4, false},
      {"GP", FileType::kGp, "x\ny", {"x\n", "y\n"}, 3, false},
      {"a PCB tail of zero bytes",
       FileType::kPcb,
       std::string("p\r\n\0\0", 5),
       {"p\r\n"},
       3,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("in", c.data);
    dir_.Write("next", c.type == FileType::kGp ? "n\n" : "n\r\n");
    Start("in next");
    SortSettings& s = ctx_.settings;
    s.file_type = c.type;
    if (c.type == FileType::kGp) {
      s.terminator[0] = '\n';
      s.terminator_count = 1;
      s.eof_bytes[0] = kEndOfFileMark;
      s.eof_count = 1;
    }
    s.need_rba = true;
    Allocate();
    std::vector<Record> records = Load();
    ASSERT_TRUE(loaded_) << ctx_.status;
    ASSERT_EQ(records.size(), c.records.size() + 1);
    for (size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(records[i].bytes, c.records[i]);
    EXPECT_EQ(records.back().rba, c.next_rba) << "only the file's bytes count in the RBA";
    EXPECT_EQ(records.back().rrn, c.records.size() + 1);
    EXPECT_EQ(ctx_.input.had_end_mark, c.end_mark);
  }
}

TEST_F(Reading, ByteAddressCountsRipFillerButNotPcbZeros) {
  std::string rip(512, 'h');  // the header, skipped
  rip += std::string("\3\0abc\0\0", 7) + std::string(505, 'f') + std::string("\2\0xy", 4);
  struct Case {
    const char* what;
    FileType type;
    std::string data;
    std::vector<std::string> records;
    std::vector<uint32_t> rbas;
  } cases[] = {
      {"PCB", FileType::kPcb, std::string("\0\0p\r\nq\r\n", 8), {"p\r\n", "q\r\n"}, {0, 3}},
      {"RIP", FileType::kRip, rip, {std::string("\3\0abc", 5), std::string("\2\0xy", 4)}, {0, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("in", c.data);
    Start("in");
    SortSettings& s = ctx_.settings;
    s.file_type = c.type;
    s.need_rba = true;
    if (c.type == FileType::kRip) {
      s.rip_format = 'S';
      s.prefix_width = 2;
      s.header_length = 512;
      s.header_skip = true;
    }
    Allocate();
    const std::vector<Record> records = Load();
    ASSERT_TRUE(loaded_) << ctx_.status;
    ASSERT_EQ(records.size(), c.records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].bytes, c.records[i]);
      EXPECT_EQ(records[i].rba, c.rbas[i]);
    }
  }
}

TEST_F(Reading, CompletedLastLineWithoutRoomGoesToTheNextChunk) {
  // 25 bytes of records and "abcdef": the chunk of 32 bytes has no room for CR LF after it.
  dir_.Write("in", Lines(5) + "abcdef");
  Start("in");
  Allocate();
  SmallChunks(2, 2);
  const std::vector<Record> records = Load();
  ASSERT_TRUE(loaded_) << ctx_.status;
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[5].bytes, "abcdef\r\n");
  EXPECT_EQ(records[5].ref.base, ctx_.memory.chunks[1].segment);
  EXPECT_EQ(records[5].ref.offset, 0);
  EXPECT_TRUE(ctx_.frame.end_of_input);
}

TEST_F(Reading, Statuses) {
  struct Case {
    const char* what;
    std::string faults;
    uint16_t ems_pages;
    int chunks;  // -1: as allocated, else chunks of 2 paragraphs
    FileType type;
    std::string data;
    SortStatus status;
  } cases[] = {
      {"a read fails", "read:1:30", 0, -1, FileType::kTxt, Lines(3), Status::kInputRead},
      {"and so does the close after it", "read:1:30,close:1:6", 0, -1, FileType::kTxt, Lines(3),
       Status::kInputClose},
      {"closing at the end", "close:1:6", 0, -1, FileType::kTxt, Lines(3), Status::kInputClose},
      {"positioning back", "seek:1:25", 0, 2, FileType::kTxt, Lines(10), Status::kInputSeekBack},
      {"no storage at all", "", 0, 0, FileType::kTxt, Lines(3), Status::kNoStorageChunk},
      {"mapping a page", "emsmap:1:139", 3, 0, FileType::kTxt, Lines(3), Status::kEmsMap},
      {"a record longer than every chunk", "", 0, 1, FileType::kTxt, std::string(40, 'x') + "\r\n",
       Status::kRecordTooLong},
      {"an FTX record without CR LF", "", 0, -1, FileType::kFtx, "abc\r\nabcd\n",
       Status::kFtxRecordNoCrLf},
      {"a length shorter than its prefix", "", 0, -1, FileType::kMv, std::string("\0\4ab\0\1xx", 8),
       Status::kInputRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("in", c.data);
    Start("in", 6249, c.ems_pages);
    ctx_.settings.file_type = c.type;
    if (c.type == FileType::kFtx) ctx_.settings.record_length = 5;
    Allocate();
    if (c.chunks >= 0) SmallChunks(c.chunks, 2);
    ASSERT_TRUE(machine_->faults().Parse(c.faults));
    (void)LoadAll();
    EXPECT_FALSE(loaded_);
    EXPECT_EQ(ctx_.status, c.status);
    // A read failure, or bytes that are no record, close the input before it is reported.
    if (c.status == Status::kInputRead) {
      EXPECT_FALSE(ctx_.input.open);
    }
  }
}

TEST_F(Reading, StandardInputIsReadAgainAfterAFullTable) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string data = Lines(10);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fds[1]);
  platform::MachineConfig config;
  config.dos.stdin_fd = fds[0];
  machine_ =
      std::make_unique<platform::Machine>(config, std::make_unique<platform::MemoryConsole>());
  request_ = SortRequest{};
  request_.input_list = "stdin";
  ctx_.Reset(machine_.get(), &request_);
  Allocate();
  ctx_.memory.table.capacity = 4;
  const std::vector<std::vector<Record>> loads = LoadAll();
  close(fds[0]);
  ASSERT_TRUE(loaded_) << ctx_.status;
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(Join(loads[0]) + Join(loads[1]) + Join(loads[2]), data);
}

TEST_F(Reading, TerminateKeyIsPolledAfterEveryRead) {
  dir_.Write("in", Lines(3));
  Start("in");
  ctx_.settings.SetGiven(Command::kTerm);
  Allocate();
  console_->QueueKeys("\x1b");
  (void)Load();
  EXPECT_FALSE(loaded_);
  EXPECT_EQ(ctx_.status, Status::kOperatorBreak);
  EXPECT_FALSE(ctx_.input.open);
}

}  // namespace
}  // namespace engine
