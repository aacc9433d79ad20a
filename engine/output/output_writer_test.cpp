// The output writer on a test machine: opening (plain, APPE, DISP, work files created new),
// the PAUS prompt, the OUTF header and the HeaderFile copy, the buffer and its failures, the
// end marks and header counts of each format, a failure that leaves the file unfinished, and
// a sorted load written to a work file (its layout, its writes, and what a failure leaves).
#include "engine/output/output_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/memory/test_records.h"
#include "engine/services/services.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using testing_support::TempDir;

// A work area on an in-memory console with an output buffer of the given paragraphs; the
// settings are filled by each test as the parser would.
class Writer {
 public:
  explicit Writer(uint16_t buffer_paragraphs = 64, platform::MachineConfig config = {}) {
    auto console = std::make_unique<platform::MemoryConsole>();
    console_ = console.get();
    machine_ = std::make_unique<platform::Machine>(std::move(config), std::move(console));
    request_.output_name = output_name_;
    ctx.Reset(machine_.get(), &request_);
    buffer_.assign(size_t{buffer_paragraphs} * kParagraph, 0);
    ctx.memory.io_buffer.data = buffer_.data();
    ctx.memory.io_buffer.paragraphs = buffer_paragraphs;
    std::snprintf(ctx.frame.base_name.data(), ctx.frame.base_name.size(), "SW010203.00");
  }

  // Has to run before the output is opened. The request is assigned again so that it carries the
  // new name and not the one set by the constructor.
  void Output(std::string name) {
    output_name_ = std::move(name);
    request_.output_name = output_name_;
  }

  // The whole order of a final output: open, records, flush, end marks and count, close.
  bool WriteFinal(const std::vector<std::string>& records, bool header_due = false) {
    // A failure returns at once with the reason in ctx.status and does not close anything here. A
    // test that goes on to examine the files or handles closes with CloseOutputs first.
    if (!OpenFinalOutput(ctx, header_due)) return false;
    for (const std::string& r : records) {
      // RRN, RBA and duplicate count are all passed as zero, so this helper does not suit output
      // lists that print them. The length is narrowed to 16 bits, which limits a record to 65535
      // bytes.
      if (!PutOutputRecord(ctx, reinterpret_cast<const uint8_t*>(r.data()),
                           static_cast<uint16_t>(r.size()), 0, 0, 0)) {
        return false;
      }
    }
    // The short circuit keeps the rule that a failed output is not finished: when the flush fails,
    // no end marks or header count are written.
    return FlushOutputBuffer(ctx) && FinishOutputFile(ctx) &&
           CloseOutputFile(ctx, Status::kOutputCloseInMemory);
  }

  // A fault plan counted from now on.
  [[nodiscard]] bool FailFromNow(const char* plan) {
    // Clearing first drops the previous plan. The number after the operation name selects which
    // occurrence fails, so the moment of this call decides what "write:1" hits.
    machine_->faults().Clear();
    return machine_->faults().Parse(plan);
  }

  platform::Machine& machine() { return *machine_; }
  platform::MemoryConsole& console() { return *console_; }

  // Declared before the machine and the buffer and therefore destroyed after them. Files must be
  // closed explicitly while the Writer lives, not from a destructor of the work area.
  WorkArea ctx;

 private:
  platform::MemoryConsole* console_;
  std::unique_ptr<platform::Machine> machine_;
  SortRequest request_{};
  std::string output_name_ = "out.dat";
  std::vector<uint8_t> buffer_;
};

TEST(OutputWriter, EndMarksOfEachFormat) {
  const std::string r250(250, 'r');
  const std::string r256(256, 'r');
  const struct {
    FileType type;
    bool had_end_mark;
    std::string record;
    std::string tail;  // what follows the record in the file
  } cases[] = {
      {FileType::kCr, false, r250, std::string(6, '\0')},
      {FileType::kCr, false, r256, std::string(256, '\0')},  // already a multiple: a whole block
      {FileType::kCs, false, "ab", "\x1a\x1a" + std::string(252, '\0')},
      {FileType::kCi, false, r256, "\x1a\x1a" + std::string(254, '\0')},
      {FileType::kDbi, false, "ab", std::string(510, '\x1a')},
      {FileType::kFe, false, "ab", "~"},  // FILETYPE(FE,126)
      {FileType::kTxt, true, "a\r\n", "\x1a"},
      {FileType::kTxt, false, "a\r\n", ""},
      {FileType::kPcb, true, "a\r\n", "\x1a"},
      {FileType::kFtx, true, "a\r\n", "\x1a"},
      {FileType::kTab, true, "a\r\n", ""},
      {FileType::kFix, true, "ab", ""},
      {FileType::kMs, true, std::string("\x01\x00x", 3), ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Writer w;
    w.ctx.settings.file_type = c.type;
    w.ctx.settings.eof_char = c.type == FileType::kFe ? '~' : 26;
    w.ctx.input.had_end_mark = c.had_end_mark;
    ASSERT_TRUE(w.WriteFinal({c.record})) << static_cast<int>(c.type) << " " << w.ctx.status;
    EXPECT_EQ(dir.Read("out.dat"), c.record + c.tail) << static_cast<int>(c.type);
  }
  // Only a fill to a block asks where the file ends: when no seek can be served, an output
  // with no end mark or end bytes alone is still complete; one with a fill fails with 321.
  for (const auto& c : cases) {
    TempDir dir;
    Writer w;
    w.ctx.settings.file_type = c.type;
    w.ctx.settings.eof_char = c.type == FileType::kFe ? '~' : 26;
    w.ctx.input.had_end_mark = c.had_end_mark;
    ASSERT_TRUE(w.FailFromNow("seek:1+:25"));
    const bool fills = c.type == FileType::kCr || c.type == FileType::kCs ||
                       c.type == FileType::kCi || c.type == FileType::kDbi;
    EXPECT_EQ(w.WriteFinal({c.record}), !fills) << static_cast<int>(c.type);
    if (fills) {
      EXPECT_EQ(w.ctx.status, Status::kEndMarkWrite) << static_cast<int>(c.type);
    } else {
      EXPECT_EQ(dir.Read("out.dat"), c.record + c.tail) << static_cast<int>(c.type);
    }
  }
}

TEST(OutputWriter, GpEndSequenceAndBlockFill) {
  const struct {
    bool had_end_mark;
    uint16_t block;
    std::string record;
    std::string tail;
  } cases[] = {
      {true, 0, "abc\n", "\x1a\x1b"},
      {false, 16, "abc\n", ""},  // no mark: no fill either
      {true, 16, "abc\n", "\x1a\x1b" + std::string(10, '\x1a')},
      {true, 8, "abcdef\n", "\x1a\x1b" + std::string(7, '\x1a')},  // 7+2 = 9: on to 16
      {true, 8, "abcde\n", "\x1a\x1b" + std::string(8, '\x1a')},   // at 8: a whole block
      {true, 10, "abc\n", "\x1a\x1b" + std::string(4, '\x1a')},    // any block size
  };
  for (const auto& c : cases) {
    TempDir dir;
    Writer w;
    SortSettings& s = w.ctx.settings;
    s.file_type = FileType::kGp;
    s.terminator[0] = '\n';
    s.terminator_count = 1;
    s.eof_bytes[0] = kEndOfFileMark;
    s.eof_bytes[1] = 0x1b;
    s.eof_count = 2;
    s.gp_output_number = c.block;
    w.ctx.input.had_end_mark = c.had_end_mark;
    ASSERT_TRUE(w.WriteFinal({c.record})) << w.ctx.status;
    EXPECT_EQ(dir.Read("out.dat"), c.record + c.tail) << c.block << " " << c.record;
  }
}

TEST(OutputWriter, HeaderCountsAndTheOutfHeader) {
  // A retained header copied from the HeaderFile, then the count written into it.
  const struct {
    FileType type;
    std::string header;
    std::string expected_header;
    std::string tail;  // the end marks behind the records "abcdef"
  } cases[] = {
      {FileType::kDb3, std::string(32, 'h'),
       "hhhh" + std::string("\x03\0\0\0", 4) + std::string(24, 'h'), "\x1a"},
      {FileType::kDbi, std::string(521, 'h'),
       "h" + std::string("\x03\0", 2) + std::string(518, 'h'), std::string(1024 - 527, '\x1a')},
      {FileType::kCr, std::string("\x00\x02??\xff\xff", 6), std::string("\x00\x02??\x03\x00", 6),
       std::string(256 - 12, '\0')},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Writer w;
    w.ctx.settings.file_type = c.type;
    w.ctx.settings.header_retained = true;
    w.ctx.settings.header_length = static_cast<uint32_t>(c.header.size());
    dir.Write("SW010203.00Z", c.header);
    ASSERT_TRUE(w.WriteFinal({"ab", "cd", "ef"}, true)) << w.ctx.status;
    EXPECT_EQ(dir.Read("out.dat"), c.expected_header + "abcdef" + c.tail)
        << static_cast<int>(c.type);
    EXPECT_TRUE(dir.Exists("SW010203.00Z")) << "the HeaderFile is removed by termination";
  }

  // OUTF: the fixed length big-endian, the count little-endian at offset 4, CR end marks.
  TempDir dir;
  Writer w;
  SortSettings& s = w.ctx.settings;
  s.SetGiven(Command::kOutf);
  s.SetGiven(Command::kOutr);
  s.outrec[0] = {OutrecKind::kPosition, 1, 0x0102, {}};
  s.outrec_count = 1;
  std::vector<std::string> records(300, std::string(1, 'x'));
  ASSERT_TRUE(w.WriteFinal(records)) << w.ctx.status;
  const std::string out = dir.Read("out.dat");
  EXPECT_EQ(out.substr(0, 6), std::string("\x01\x02\x00\x00\x2c\x01", 6));
  EXPECT_EQ(out.size() % 256, 0u);
  EXPECT_EQ(out.size(), 6 + 300u * 0x0102 + (256 - (6 + 300u * 0x0102) % 256));

  // OUTF without a list: the record length of the input.
  TempDir dir2;
  Writer plain;
  plain.ctx.settings.SetGiven(Command::kOutf);
  plain.ctx.settings.record_length = 3;
  ASSERT_TRUE(plain.WriteFinal({"abc"}));
  EXPECT_EQ(dir2.Read("out.dat").substr(0, 9), std::string("\x00\x03\x00\x00\x01\x00"
                                                           "abc",
                                                           9));
}

TEST(OutputWriter, OutfWithARestItemHasNoFixedLength) {
  TempDir dir;
  Writer w;
  SortSettings& s = w.ctx.settings;
  s.SetGiven(Command::kOutf);
  s.SetGiven(Command::kOutr);
  s.outrec[0] = {OutrecKind::kRest, 1, 0, {}};
  s.outrec_count = 1;
  // A rest item depends on the length of the individual record, so FixedOutputLength returns false
  // and the header cannot be built. The failure comes from opening, before a record is put.
  EXPECT_FALSE(w.WriteFinal({"a"}));
  EXPECT_EQ(w.ctx.status, Status::kOutfNoFixedLength);
}

TEST(OutputWriter, HeaderFileCopyInPiecesAndItsFailures) {
  {
    // A header longer than the buffer comes over in several pieces.
    TempDir dir;
    Writer w(1);
    w.ctx.settings.file_type = FileType::kFus;
    std::string header;
    for (int i = 0; i < 40; ++i) header += static_cast<char>('a' + i % 26);
    w.ctx.settings.header_length = static_cast<uint32_t>(header.size());
    dir.Write("SW010203.00Z", header);
    ASSERT_TRUE(w.WriteFinal({"\x01xy"}, true)) << w.ctx.status;
    EXPECT_EQ(dir.Read("out.dat"), header + "\x01xy");
  }
  {
    TempDir dir;
    Writer w;
    EXPECT_FALSE(w.WriteFinal({"a\r\n"}, true));
    EXPECT_EQ(w.ctx.status, Status::kHeaderCopyOpen);
    CloseLeftOpen(w.ctx);
  }
  // A HeaderFile saved with 4 bytes (in one piece, or in pieces of a 16-byte buffer) that
  // reads back other than whole, or fails.
  const struct {
    const char* fault;
    std::string saved;  // what the HeaderFile holds when it is copied
    uint32_t length;    // the header's length
    uint16_t buffer_paragraphs;
    SortStatus status;
  } faults[] = {{"read:1:30", "HEAD", 4, 64, Status::kHeaderCopyRead},
                {"read:1:0:2", "HEAD", 4, 64, Status::kHeaderCopyRead},  // comes up short
                {"read:2:0:3", std::string(40, 'h'), 40, 1, Status::kHeaderCopyRead},
                {"", "HEA", 4, 64, Status::kHeaderCopyRead},     // cut on the disk
                {"", "HEADS", 4, 64, Status::kHeaderCopyRead},   // bytes added
                {"", std::string(48, 'h'), 32, 1, Status::kHeaderCopyRead},
                {"write:1:29", "HEAD", 4, 64, Status::kHeaderCopyWrite},
                {"close:1:6", "HEAD", 4, 64, Status::kHeaderCopyClose}};
  for (const auto& f : faults) {
    TempDir dir;
    Writer w(f.buffer_paragraphs);
    w.ctx.settings.header_length = f.length;
    dir.Write("SW010203.00Z", f.saved);
    ASSERT_TRUE(w.FailFromNow(f.fault));
    EXPECT_FALSE(w.WriteFinal({"a\r\n"}, true));
    EXPECT_EQ(w.ctx.status, f.status) << f.fault << " " << f.saved.size();
    CloseLeftOpen(w.ctx);
  }
}

// Removing the old Ctrl-Z and writing a new one are separate decisions: the old one goes from a
// kTxt file in either case, the new one follows had_end_mark. The empty file covers the case with
// no last byte to inspect.
TEST(OutputWriter, AppendReplacesTheCtrlZOfATextFileOnly) {
  const struct {
    FileType type;
    std::string existing;
    bool had_end_mark;
    std::string expected;
  } cases[] = {
      {FileType::kTxt, "old\r\n\x1a", false, "old\r\nnew\r\n"},
      {FileType::kTxt, "old\r\n\x1a", true, "old\r\nnew\r\n\x1a"},
      {FileType::kTxt, "old\r\n", false, "old\r\nnew\r\n"},
      {FileType::kTxt, "", false, "new\r\n"},
      {FileType::kTab, "old\r\n\x1a", false, "old\r\n\x1anew\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("out.dat", c.existing);
    Writer w;
    w.ctx.settings.file_type = c.type;
    w.ctx.settings.SetGiven(Command::kAppe);
    w.ctx.settings.open_mode = 0;  // read-only: APPE opens for reading and writing all the same
    w.ctx.input.had_end_mark = c.had_end_mark;
    ASSERT_TRUE(w.WriteFinal({"new\r\n"})) << w.ctx.status;
    EXPECT_EQ(dir.Read("out.dat"), c.expected) << c.existing;
  }
  // A file that does not exist is created.
  TempDir dir;
  Writer w;
  w.ctx.settings.SetGiven(Command::kAppe);
  ASSERT_TRUE(w.WriteFinal({"new\r\n"}));
  EXPECT_EQ(dir.Read("out.dat"), "new\r\n");
}

TEST(OutputWriter, AppendingAHeaderIntoAFileIsRefused) {
  TempDir dir;
  dir.Write("out.dat", "existing");
  Writer w;
  w.ctx.settings.SetGiven(Command::kAppe);
  w.ctx.settings.SetGiven(Command::kOutf);
  w.ctx.settings.record_length = 1;
  EXPECT_FALSE(w.WriteFinal({"a"}));
  EXPECT_EQ(w.ctx.status, Status::kOutputOpen);
  CloseLeftOpen(w.ctx);
  EXPECT_EQ(dir.Read("out.dat"), "existing");
}

TEST(OutputWriter, AppendPositioningFailureIs351) {
  TempDir dir;
  dir.Write("out.dat", "old\r\n");
  Writer w;
  w.ctx.settings.SetGiven(Command::kAppe);
  ASSERT_TRUE(w.FailFromNow("seek:1:25"));
  EXPECT_FALSE(w.WriteFinal({"new\r\n"}));
  EXPECT_EQ(w.ctx.status, Status::kAppendSeek);
  // DOS starts a program with five handles open, so five means no file is left. CloseOutputs is
  // deliberately absent here: the failed open has to release its own handle.
  EXPECT_EQ(w.machine().dos().OpenHandleCount(), 5) << "the output is not left open";
  EXPECT_EQ(dir.Read("out.dat"), "old\r\n");
}

TEST(OutputWriter, DispWritesOverTheFileAndCutsItBehindTheNewContent) {
  for (uint8_t mode : {0, 2}) {
    TempDir dir;
    dir.Write("out.dat", "a much longer old content\r\n");
    Writer w;
    w.ctx.settings.SetGiven(Command::kDisp);
    w.ctx.settings.open_mode = mode;  // read-only is opened for writing
    ASSERT_TRUE(w.WriteFinal({"new\r\n"})) << w.ctx.status;
    // Without the cut, the five new bytes would be followed by the old "h longer old content".
    EXPECT_EQ(dir.Read("out.dat"), "new\r\n") << int{mode};
  }
  TempDir dir;
  Writer w;
  w.ctx.settings.SetGiven(Command::kDisp);
  ASSERT_TRUE(w.WriteFinal({"new\r\n"})) << "a missing file is created";
  EXPECT_EQ(dir.Read("out.dat"), "new\r\n");
}

TEST(OutputWriter, PlainCreateTruncatesAndBadNamesAre210) {
  TempDir dir;
  dir.Write("out.dat", "old old old");
  Writer w;
  ASSERT_TRUE(w.WriteFinal({"n\r\n"}));
  EXPECT_EQ(dir.Read("out.dat"), "n\r\n");

  Writer bad;
  bad.Output("no_such_dir/out.dat");
  EXPECT_FALSE(bad.WriteFinal({"n\r\n"}));
  EXPECT_EQ(bad.ctx.status, Status::kOutputOpen);
  // The listing shows that the failed open left no extra file behind.
  EXPECT_EQ(dir.Listing(), "out.dat ");
}

TEST(OutputWriter, WorkFilesAreAlwaysCreatedNew) {
  TempDir dir;
  dir.Write("SW010203.001", "someone else's");
  Writer w;
  w.ctx.settings.SetGiven(Command::kAppe);  // applies to the final output only
  ASSERT_TRUE(OpenWorkOutput(w.ctx, '1'));
  ASSERT_TRUE(CloseOutputFile(w.ctx, Status::kOutputCloseInMemory));
  EXPECT_EQ(dir.Read("SW010203.001"), "someone else's");
  EXPECT_EQ(dir.Listing(), "SW010203.001 SW010204.001 ") << "made under a fresh base name";

  Writer v;
  v.ctx.settings.need_rrn = true;
  v.ctx.settings.need_rba = true;
  ASSERT_TRUE(OpenWorkOutput(v.ctx, '2'));
  const std::string rec = "rec\r\n";
  ASSERT_TRUE(
      PutWorkRecord(v.ctx, reinterpret_cast<const uint8_t*>(rec.data()), 5, 0x0201, 0x0403));
  ASSERT_TRUE(FlushOutputBuffer(v.ctx));
  ASSERT_TRUE(CloseOutputFile(v.ctx, Status::kOutputCloseInMemory));
  EXPECT_EQ(dir.Read("SW010203.002"), std::string("\x01\x02\0\0\x03\x04\0\0rec\r\n", 13))
      << "RRN and RBA in front of the stored bytes, no end mark";
}

TEST(OutputWriter, PausePromptOnceBeforeTheFinalOutput) {
  TempDir dir;
  Writer w;
  w.ctx.settings.SetGiven(Command::kPaus);
  w.console().QueueKeys("early");  // typed ahead: flushed before the wait
  ShowPausePrompt(w.ctx);
  EXPECT_EQ(w.console().output,
            "Ready to create output file\n\rchange diskettes and strike any key\r\n");
  EXPECT_TRUE(w.console().keys.empty()) << "every key typed ahead is flushed";
  ShowPausePrompt(w.ctx);
  // 66 is the length of the whole prompt, so a second showing would double it.
  EXPECT_EQ(w.console().output.size(), 66u) << "shown once per call";
}

TEST(OutputWriter, RecordsFillTheBufferUpToItsSize) {
  TempDir dir;
  Writer w(1);  // 16 bytes
  ASSERT_TRUE(OpenFinalOutput(w.ctx, false));
  const std::string sixteen(16, 's');
  const std::string seventeen(17, 'e');
  auto put = [&](const std::string& r) {
    return PutOutputRecord(w.ctx, reinterpret_cast<const uint8_t*>(r.data()),
                           static_cast<uint16_t>(r.size()), 0, 0, 0);
  };
  ASSERT_TRUE(put("abc"));
  ASSERT_TRUE(put(sixteen)) << "flushed first, then fits the empty buffer";
  EXPECT_EQ(dir.Read("out.dat"), "abc");
  EXPECT_FALSE(put(seventeen));
  EXPECT_EQ(w.ctx.status, Status::kOutputRecordTooLong);
  EXPECT_EQ(dir.Read("out.dat"), "abc" + sixteen) << "the full buffer is flushed first";
  EXPECT_EQ(w.ctx.frame.records_written, 2u);
  CloseLeftOpen(w.ctx);
}

TEST(OutputWriter, WriteFailuresLeaveTheOutputUnfinished) {
  const struct {
    const char* fault;
    SortStatus status;
  } cases[] = {
      {"write:1:29", Status::kOutputWrite},
      {"write:1:0:2", Status::kOutputWriteShort},  // disk full: fewer bytes, no error
      {"write:2:29", Status::kEndMarkWrite},
      {"seek:2:25", Status::kHeaderCountWrite},
      {"close:1:6", Status::kOutputCloseInMemory},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Writer w;
    w.ctx.settings.file_type = FileType::kCr;
    w.ctx.settings.SetGiven(Command::kOutf);
    w.ctx.settings.record_length = 4;
    // The OUTF header goes out unbuffered (write 1 from there on is the buffer).
    ASSERT_TRUE(OpenFinalOutput(w.ctx, false));
    ASSERT_TRUE(w.FailFromNow(c.fault));
    const std::string rec = "abcd";
    ASSERT_TRUE(PutOutputRecord(w.ctx, reinterpret_cast<const uint8_t*>(rec.data()), 4, 0, 0, 0));
    const bool ok = FlushOutputBuffer(w.ctx) && FinishOutputFile(w.ctx) &&
                    CloseOutputFile(w.ctx, Status::kOutputCloseInMemory);
    EXPECT_FALSE(ok) << c.fault;
    EXPECT_EQ(w.ctx.status, c.status) << c.fault;
    CloseLeftOpen(w.ctx);
    EXPECT_EQ(w.machine().dos().OpenHandleCount(), 5) << c.fault;
    if (c.status == Status::kOutputWrite) {
      EXPECT_EQ(dir.Read("out.dat"), std::string("\0\x04\0\0\0\0", 6)) << "no end marks";
    }
  }
}

// A sorted load in memory: records of 1 to 60 bytes, every other one in the DOS block and the
// rest in pages of expanded memory, the table in an order that jumps between them.
class StoredLoad {
 public:
  explicit StoredLoad(uint32_t rows, uint32_t seed) {
    std::mt19937 random(seed);
    for (uint32_t r = 0; r < rows; ++r) {
      std::string bytes(1 + random() % 60, '\0');
      for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
      records_.push_back(bytes);
      rrn_.push_back(1000 + r * 7);
      rba_.push_back(0x01020304u + r * 3);
    }
    order_.resize(rows);
    for (uint32_t r = 0; r < rows; ++r) order_[r] = r;
    std::shuffle(order_.begin(), order_.end(), random);
  }

  // Stores the records into the work memory of ctx (its block, and 8 pages of expanded memory
  // taken from the machine) and fills the table in its order.
  void Store(WorkArea& ctx, platform::Machine& machine) {
    WorkMemory& mem = ctx.memory;
    refs_ = StoreByTurns(mem, machine, block_, records_);
    ASSERT_EQ(refs_.size(), records_.size());
    table_ref_.clear();
    table_length_.clear();
    table_rrn_.clear();
    table_rba_.clear();
    for (uint32_t r : order_) {
      table_ref_.push_back(refs_[r]);
      table_length_.push_back(static_cast<uint16_t>(records_[r].size()));
      table_rrn_.push_back(rrn_[r]);
      table_rba_.push_back(rba_[r]);
    }
    RecordTable& t = mem.table;
    t.ref = table_ref_.data();
    t.length = table_length_.data();
    t.rrn = table_rrn_.data();
    t.rba = ctx.settings.need_rba ? table_rba_.data() : nullptr;
    t.count = t.capacity = static_cast<uint32_t>(order_.size());
  }

  // The first `rows` rows in work-file layout, the RRN and RBA little-endian in front.
  std::string Layout(bool rrn, bool rba, size_t rows = SIZE_MAX) const {
    std::string bytes;
    const auto little = [&bytes](uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    for (size_t k = 0; k < std::min(rows, order_.size()); ++k) {
      if (rrn) little(rrn_[order_[k]]);
      if (rba) little(rba_[order_[k]]);
      bytes += records_[order_[k]];
    }
    return bytes;
  }

  // For each write of the run with a buffer of `size` bytes, the first table row it does not
  // hold: a record that does not fit behind what the buffer holds starts the next one.
  std::vector<uint32_t> WriteEnds(bool rrn, bool rba, uint32_t size) const {
    std::vector<uint32_t> ends;
    uint32_t fill = 0;
    for (uint32_t k = 0; k < order_.size(); ++k) {
      const auto total =
          static_cast<uint32_t>((rrn ? 4 : 0) + (rba ? 4 : 0) + records_[order_[k]].size());
      if (total > size - fill) {
        ends.push_back(k);
        fill = 0;
      }
      fill += total;
    }
    ends.push_back(static_cast<uint32_t>(order_.size()));
    return ends;
  }

  // Makes the record of table row k longer than any buffer of the tests.
  void Lengthen(uint32_t k) { records_[order_[k]].assign(1100, 'L'); }

 private:
  std::vector<uint8_t> block_;
  std::vector<std::string> records_;
  std::vector<uint32_t> rrn_, rba_, order_;
  std::vector<RecordRef> refs_, table_ref_;
  std::vector<uint16_t> table_length_;
  std::vector<uint32_t> table_rrn_, table_rba_;
};

// One writing pass of a stored load into a new work file, and what it left: the file, the
// counts, the status and the writes the machine was asked for.
struct RunWritten {
  bool ok = false;
  SortStatus status = Status::kOk;
  std::string file;
  uint32_t records_written = 0;
  uint64_t bytes_written = 0;
  size_t writes = 0;
  size_t mappings = 0;
};

size_t Lines(const std::string& log, const std::string& service) {
  size_t n = 0;
  for (size_t at = log.find(service + " "); at != std::string::npos;
       at = log.find(service + " ", at + 1)) {
    if (at == 0 || log[at - 1] == '\n') ++n;
  }
  return n;
}

RunWritten WriteRun(const StoredLoad& load, uint16_t paragraphs, bool rrn, bool rba,
                    const char* faults, int lengthen = -1) {
  TempDir dir;
  RunWritten run;
  {
    platform::MachineConfig config;
    config.faults = faults;
    config.faults_log = (dir.path() / "calls.log").string();
    Writer w(paragraphs, config);
    w.ctx.settings.need_rrn = rrn;
    w.ctx.settings.need_rba = rba;
    w.ctx.frame.destination = Destination::kWorkFile;
    w.ctx.frame.run_count = 1;
    StoredLoad stored = load;
    if (lengthen >= 0) stored.Lengthen(static_cast<uint32_t>(lengthen));
    stored.Store(w.ctx, w.machine());
    run.ok = WritingPass(w.ctx);
    run.status = w.ctx.status;
    run.records_written = w.ctx.frame.records_written;
    run.bytes_written = w.ctx.frame.bytes_written[0];
    CloseLeftOpen(w.ctx);
    run.file = dir.Read("SW010203.001");
  }
  const std::string calls = dir.Read("calls.log");
  run.writes = Lines(calls, "write");
  run.mappings = Lines(calls, "emsmap");
  return run;
}

TEST(OutputWriter, ALoadGoesToItsWorkFileInItsLayoutInWholeBufferFulls) {
  const StoredLoad load(700, 14);
  const struct {
    uint16_t paragraphs;  // the output buffer: 16 bytes each
    bool rrn, rba;
  } cases[] = {
      {8, false, false}, {8, true, false}, {8, true, true}, {64, false, true}, {4095, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.paragraphs << " paragraphs, rrn " << c.rrn << ", rba " << c.rba);
    const std::string expected = load.Layout(c.rrn, c.rba);
    const RunWritten run = WriteRun(load, c.paragraphs, c.rrn, c.rba, "");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.file, expected);
    EXPECT_EQ(run.records_written, 700u);
    EXPECT_EQ(run.bytes_written, expected.size());
    EXPECT_EQ(run.writes, load.WriteEnds(c.rrn, c.rba, c.paragraphs * kParagraph).size());
    EXPECT_GT(run.mappings, 0u) << "records in expanded memory";
  }
}

TEST(OutputWriter, ALoadThatFailsOnItsWayToTheWorkFileKeepsWhatWasWrittenAndCounted) {
  const StoredLoad load(400, 5);
  const std::vector<uint32_t> ends = load.WriteEnds(true, false, 32 * kParagraph);
  ASSERT_GT(ends.size(), 8u);
  const struct {
    const char* faults;
    uint32_t write;   // the write that fails (1-based), or 0
    int short_count;  // bytes it still writes, or -1
    int lengthen;     // the table row made longer than the buffer, or -1
    SortStatus status;
  } cases[] = {
      {"write:1:29", 1, -1, -1, Status::kOutputWrite},
      {"write:3:29", 3, -1, -1, Status::kOutputWrite},
      {"write:7:0:10", 7, 10, -1, Status::kOutputWriteShort},
      {"emsmap:5:128", 0, -1, -1, Status::kOk},  // a mapping refused: the page is reached directly
      {"", 0, -1, 0, Status::kOutputRecordTooLong},
      {"", 0, -1, 150, Status::kOutputRecordTooLong},
      {"", 0, -1, 399, Status::kOutputRecordTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.faults << " " << c.lengthen);
    const RunWritten run = WriteRun(load, 32, true, false, c.faults, c.lengthen);
    EXPECT_EQ(run.ok, c.status == Status::kOk);
    EXPECT_EQ(run.status, c.status);
    if (c.write != 0) {
      // The records of the failed write were counted; those before it are in the file.
      EXPECT_EQ(run.records_written, ends[c.write - 1]);
      const std::string before = load.Layout(true, false, c.write > 1 ? ends[c.write - 2] : 0);
      const std::string failed = load.Layout(true, false, ends[c.write - 1]).substr(before.size());
      EXPECT_EQ(run.file, before + failed.substr(0, c.short_count < 0 ? 0 : c.short_count));
      EXPECT_EQ(run.writes, c.write);
    } else if (c.lengthen >= 0) {
      // Every record before the long one was written, in buffer-fulls that held them whole.
      const auto k = static_cast<uint32_t>(c.lengthen);
      EXPECT_EQ(run.records_written, k);
      EXPECT_EQ(run.file, load.Layout(true, false, k));
      const size_t writes =
          std::count_if(ends.begin(), ends.end(), [k](uint32_t end) { return end < k; });
      EXPECT_EQ(run.writes, k == 0 ? 0 : writes + 1);
    } else {
      EXPECT_EQ(run.file, load.Layout(true, false));
      EXPECT_EQ(run.records_written, 400u);
    }
  }
}

}  // namespace
}  // namespace engine
