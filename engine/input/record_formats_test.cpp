// The record readers of every format family on small byte fixtures: the records found, the
// bytes passed over, how the input ends (an unfinished tail, an end mark, a damaged length),
// and that no reader ever decides on bytes it was not given.
#include "engine/input/record_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/input.h"
#include "engine/input/record_reader.h"
#include "engine/state/work_area.h"

namespace engine {
namespace {

using namespace std::string_literals;

// The bytes in a heap block of exactly their size, so that a read past them is caught by the
// address sanitizer.
struct ExactBytes {
  explicit ExactBytes(std::string_view bytes)
      : data(new uint8_t[bytes.size()]), size(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data.get());
  }
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};

// What a whole input splits into: "rec" for a record, "+n" in front when n bytes were passed
// over, then how it ended: "..n" (n unfinished bytes), "EOF@a/u" (end mark at offset a with
// u unfinished bytes in front of it), "DAMAGED@a".
std::string Split(WorkArea& ctx, std::string_view bytes, bool merge_mode = false) {
  ExactBytes exact(bytes);
  const uint8_t* p = exact.data.get();
  uint32_t n = static_cast<uint32_t>(exact.size);
  std::string out;
  for (;;) {
    const ReaderResult r = ReadRecord(ctx, p, n, merge_mode);
    if (r.outcome == ReadOutcome::kIncomplete) return out + ".." + std::to_string(n);
    if (r.outcome == ReadOutcome::kEndMark) {
      if (r.damaged) return out + "DAMAGED@" + std::to_string(r.skip);
      return out + "EOF@" + std::to_string(r.skip) + "/" + std::to_string(r.length);
    }
    if (r.skip != 0) out += "+" + std::to_string(r.skip);
    out += "[" + std::string(reinterpret_cast<const char*>(p + r.skip), r.length) + "]";
    const uint32_t used = r.skip + r.length;
    EXPECT_LE(used, n) << "a record beyond the bytes given";
    if (used == 0 || used > n) return out + "STUCK";
    p += used;
    n -= used;
  }
}

struct Case {
  const char* name;
  FileType type;
  std::string bytes;
  std::string expected;
};

void Configure(SortSettings& s, const Case& c) {
  s.file_type = c.type;
  if (c.type == FileType::kGp || c.type == FileType::kLgp) {
    s.terminator = {'\n'};
    s.terminator_count = 1;
    s.eof_bytes = {26};
    s.eof_count = 1;
  }
}

// The tables below: TXT lines end in CR LF only; GP and LGP use (10),(26) unless the case
// says otherwise.
std::vector<Case> FamilyCases() {
  return {
      {"txt lines", FileType::kTxt, "ab\r\ncd\r\n\r\n", "[ab\r\n][cd\r\n][\r\n]..0"},
      {"txt lone CR and LF are data", FileType::kTxt, "a\rb\nc\r\n", "[a\rb\nc\r\n]..0"},
      {"txt CR at the end undecided", FileType::kTxt, "ab\r\ncd\r", "[ab\r\n]..3"},
      {"txt unfinished last line", FileType::kTxt, "ab\r\nlast", "[ab\r\n]..4"},
      {"txt byte 26 ends the input", FileType::kTxt, "ab\r\ncd\032ef\r\n", "[ab\r\n]EOF@2/2"},
      {"txt LF-only lines are no records", FileType::kTxt, "a\nb\n", "..4"},
      {"tab as txt", FileType::kTab, "a\tb\r\n", "[a\tb\r\n]..0"},
      {"pcb zero bytes before lines", FileType::kPcb, "\000\000ab\r\n\000cd\r\n"s,
       "+2[ab\r\n]+1[cd\r\n]..0"},
      {"pcb zero tail", FileType::kPcb, "ab\r\n\000\000\000"s, "[ab\r\n]..3"},
      {"pcb byte 26 after zeros", FileType::kPcb, "\000\000\032"s, "EOF@2/2"},
      {"gp lines with and without CR", FileType::kGp, "alt.x 1 2 y\r\nb\n\n",
       "[alt.x 1 2 y\r\n][b\n][\n]..0"},
      {"gp byte 26 ends the input", FileType::kGp, "a\nb\032c\n", "[a\n]EOF@1/1"},
      {"lgp records start with the terminator", FileType::kLgp, "\nrec1\nrec2\nr",
       "[\nrec1][\nrec2]..2"},
      {"lgp end sequence ends a record", FileType::kLgp, "\nrec1\032\nrec2\n", "[\nrec1]EOF@0/0"},
      {"rus whole-record length", FileType::kRus, "\006\000\000\000ab\004\000\000\000\006\000"s,
       "[\006\000\000\000ab][\004\000\000\000]..2"s},
      {"rus length below its descriptor", FileType::kRus, "\003\000\000\000"s, "DAMAGED@0"},
      {"cs big-endian data length", FileType::kCs, "\000\002ab\000\000\000"s,
       "[\000\002ab][\000\000]..1"s},
      {"cs length no record can hold", FileType::kCs, "\377\377"s, "..2"},
      {"ms little-endian data length", FileType::kMs, "\002\000ab\001\000c"s,
       "[\002\000ab][\001\000c]..0"s},
      {"mv whole-record length", FileType::kMv, "\000\004ab\000\002\000\001"s,
       "[\000\004ab][\000\002]DAMAGED@0"s},
      {"c2i length 2 ends the file", FileType::kC2i, "\004\000ab\002\000zz"s,
       "[\004\000ab]EOF@0/0"s},
      {"ci as c2i, short length damaged", FileType::kCi, "\003\000a\001\000"s,
       "[\003\000a]DAMAGED@0"s},
      {"fus one and two segments", FileType::kFus, "\002abc\201" + std::string(129, 'x') + "\000y"s,
       "[\002abc][\201" + std::string(129, 'x') + "\000y]..0"s},
      {"fus unfinished chain", FileType::kFus, "\220abc"s, "..4"},
      // Lines longer than the blocks the scans look at together: a hit in the first block,
      // in a later one and in the last bytes, behind a lone CR or LF.
      {"txt long lines", FileType::kTxt,
       std::string(15, 'a') + "\r\n" + std::string(40, 'b') + "\rc\r\n" + std::string(20, 'd'),
       "[" + std::string(15, 'a') + "\r\n][" + std::string(40, 'b') + "\rc\r\n]..20"},
      {"txt byte 26 far into a long line", FileType::kTxt,
       std::string(35, 'a') + "\r\n" + std::string(33, 'b') + "\032xy\r\n",
       "[" + std::string(35, 'a') + "\r\n]EOF@33/33"},
      {"txt long line that ends in CR", FileType::kTxt, std::string(31, 'a') + "\r", "..32"},
      {"gp long lines", FileType::kGp,
       std::string(17, 'a') + "\n" + std::string(46, 'b') + "\r\n" + std::string(5, 'c'),
       "[" + std::string(17, 'a') + "\n][" + std::string(46, 'b') + "\r\n]..5"},
      {"gp byte 26 at the end of a long line", FileType::kGp,
       std::string(20, 'a') + "\n" + std::string(29, 'b') + "\032",
       "[" + std::string(20, 'a') + "\n]EOF@29/29"},
  };
}

TEST(RecordReaders, FamiliesSplitTheirRecords) {
  for (const Case& c : FamilyCases()) {
    WorkArea ctx;
    ctx.Reset(nullptr, nullptr);
    Configure(ctx.settings, c);
    EXPECT_EQ(Split(ctx, c.bytes), c.expected) << c.name;
  }
}

TEST(RecordReaders, EndMarkFlagOnlyForTheTextAndGpFamilies) {
  const struct {
    FileType type;
    std::string bytes;
    bool flag;
  } cases[] = {
      {FileType::kTxt, "a\r\n\032", true},  {FileType::kPcb, "\032", true},
      {FileType::kGp, "a\n\032", true},     {FileType::kLgp, "\na\032", true},
      {FileType::kTxt, "a\r\n", false},     {FileType::kFe, "abc\032", false},
      {FileType::kC2i, "\002\000"s, false},
  };
  for (const auto& c : cases) {
    WorkArea ctx;
    ctx.Reset(nullptr, nullptr);
    Configure(ctx.settings, {"", c.type, "", ""});
    ctx.settings.record_length = 3;
    (void)Split(ctx, c.bytes);
    EXPECT_EQ(ctx.input.had_end_mark, c.flag) << static_cast<int>(c.type) << " " << c.bytes;
  }
}

TEST(RecordReaders, GpSequencesOfSeveralBytes) {
  WorkArea ctx;
  ctx.Reset(nullptr, nullptr);
  SortSettings& s = ctx.settings;
  s.file_type = FileType::kGp;
  s.terminator = {'\r', '\n'};
  s.terminator_count = 2;
  s.eof_bytes = {'\r', 26};
  s.eof_count = 2;
  const struct {
    std::string bytes, expected;
  } cases[] = {
      {"a\nb\r\nc\r\n", "[a\nb\r\n][c\r\n]..0"},  // LF alone is data
      {"a\r", "..2"},                             // either sequence may follow
      {"a\r\032b\r\n", "EOF@1/1"},                // the end sequence, not the terminator
      {"ab\r\n\r", "[ab\r\n]..1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(ctx, c.bytes), c.expected) << c.bytes;

  // Where both sequences start with the same bytes, the terminator wins.
  s.eof_bytes = {'\r', '\n', 26};
  s.eof_count = 3;
  EXPECT_EQ(Split(ctx, "a\r\n\032"), "[a\r\n]..1");

  // At the end of the input an end sequence that is only partly there is data, so the
  // terminator behind its first bytes ends a record.
  s.terminator = {'\n'};
  s.terminator_count = 1;
  s.eof_bytes = {0, '\n', 0};
  s.eof_count = 3;
  EXPECT_EQ(Split(ctx, "ab\0\n"s), "..4");
  ctx.input.at_file_end = true;
  EXPECT_EQ(Split(ctx, "ab\0\n"s), "[ab\0\n]..0"s);
  ctx.input.at_file_end = false;

  // Without an end sequence, byte 26 is data.
  s.terminator = {'\n'};
  s.terminator_count = 1;
  s.eof_count = 0;
  EXPECT_EQ(Split(ctx, "a\032\nb"), "[a\032\n]..1");
}

TEST(RecordReaders, LgpTakesItsLastRecordAtTheEndOfTheFile) {
  WorkArea ctx;
  ctx.Reset(nullptr, nullptr);
  Configure(ctx.settings, {"", FileType::kLgp, "", ""});
  ctx.input.at_file_end = true;
  EXPECT_EQ(Split(ctx, "\nrec1\nrec2"), "[\nrec1][\nrec2]..0");
  EXPECT_EQ(Split(ctx, "\n"), "[\n]..0");
  // In a multi-byte terminator, its start at the very end of the file is data.
  ctx.settings.terminator = {'\r', '\n'};
  ctx.settings.terminator_count = 2;
  EXPECT_EQ(Split(ctx, "\r\nab\r"), "[\r\nab\r]..0");
  ctx.input.at_file_end = false;
  EXPECT_EQ(Split(ctx, "\r\nab\r"), "..5");

  // An end sequence that begins like the terminator is decided only once the terminator is.
  ctx.settings.eof_bytes = {'\r'};
  ctx.settings.eof_count = 1;
  EXPECT_EQ(Split(ctx, "\r"), "..1");
  EXPECT_EQ(Split(ctx, "\r\nab\r\ncd"), "[\r\nab]..4");
  EXPECT_EQ(Split(ctx, "\rx"), "EOF@0/0");
}

TEST(RecordReaders, FixedFormats) {
  const struct {
    FileType type;
    uint16_t length;
    uint8_t eof_char;
    std::string bytes, expected;
  } cases[] = {
      {FileType::kFix, 3, 26, "abcdef\032gh", "[abc][def][\032gh]..0"},  // no end byte for FIX
      {FileType::kCr, 3, 26, "abcde", "[abc]..2"},
      {FileType::kFe, 3, 0, "abc\000zz"s, "[abc]EOF@0/0"},
      {FileType::kDbi, 3, 26, " ab*cd\032", "[ ab][*cd]EOF@0/0"},  // one end byte is enough
      {FileType::kDb3, 3, 26, " ab\032cd", "[ ab]EOF@0/0"},
      {FileType::kFix, 0, 26, "abc", "DAMAGED@0"},
      {FileType::kMi2, 4, 26, "\000\000xx\001\000ab\000\000yy\000\005cd\000\000"s,
       "+4[\001\000ab]+4[\000\005cd]..2"s},
  };
  for (const auto& c : cases) {
    WorkArea ctx;
    ctx.Reset(nullptr, nullptr);
    ctx.settings.file_type = c.type;
    ctx.settings.record_length = c.length;
    ctx.settings.eof_char = c.eof_char;
    EXPECT_EQ(Split(ctx, c.bytes), c.expected) << static_cast<int>(c.type);
  }
}

TEST(RecordReaders, FtxLinesOfTheMeasuredLength) {
  WorkArea ctx;
  ctx.Reset(nullptr, nullptr);
  ctx.settings.file_type = FileType::kFtx;
  ctx.settings.record_length = 4;
  EXPECT_EQ(Split(ctx, "ab\r\ncd\r\n"), "[ab\r\n][cd\r\n]..0");
  EXPECT_EQ(Split(ctx, "ab\r\ncdef"), "[ab\r\n]EOF@0/0");
  EXPECT_EQ(Split(ctx, "ab\r\ncd"), "[ab\r\n]..2");
  ctx.input.at_file_end = true;  // a short last line is no FTX record
  EXPECT_EQ(Split(ctx, "ab\r\ncd"), "[ab\r\n]EOF@0/0");
}

TEST(RecordReaders, PrefixWidthFromTheHeader) {
  const struct {
    FileType type;
    uint8_t width;
    std::string bytes, expected;
  } cases[] = {
      {FileType::kRv, 1, "\002abz\000z"s, "[\002abz][\000z]..0"s},
      {FileType::kRv, 2, "\002\000ab\000\000\001\000"s, "[\002\000ab\000\000]..2"s},
      // CVS: low 12 bits + 2, raised to a multiple of 4.
      {FileType::kCvs, 2, "\020\003abcdef\000\002xy"s, "[\020\003abcdef][\000\002xy]..0"s},
      {FileType::kCvs, 4, "\000\000\000\005abcde123\000\000\000\004wxyz"s,
       "[\000\000\000\005abcde123][\000\000\000\004wxyz]..0"s},
      {FileType::kRv, 0, "\002ab", "DAMAGED@0"},  // no header was read
  };
  for (const auto& c : cases) {
    WorkArea ctx;
    ctx.Reset(nullptr, nullptr);
    ctx.settings.file_type = c.type;
    ctx.settings.prefix_width = c.width;
    EXPECT_EQ(Split(ctx, c.bytes), c.expected) << static_cast<int>(c.type) << " w" << int{c.width};
  }
}

TEST(RecordReaders, LusCountedAndEscapedRecords) {
  WorkArea ctx;
  ctx.Reset(nullptr, nullptr);
  ctx.settings.file_type = FileType::kLus;
  ctx.settings.lus_format = 0;
  EXPECT_EQ(Split(ctx, "ab\374\376cd\376x\376a\374"), "[ab\374\376cd\376][x\376]..2");

  ctx.settings.lus_format = 253;
  // First byte 8: k = 1, value 8: 2 + 1 + 1 bytes. First byte 5: k = 2, word 5: 1 + 2 + 1.
  // First byte 252: k = 1, value 252: 63 + 1 > 63, so 63 + 1 + 1 + 1.
  const std::string long_record = "\374" + std::string(65, 'z');
  EXPECT_EQ(Split(ctx, "\010abc\005\000ab"s + long_record + "\005"),
            "[\010abc][\005\000ab]["s + long_record + "]..1");
}

std::string Block(std::string content) {
  content.resize(512, '.');
  return content;
}

TEST(RecordReaders, RipBlocks) {
  WorkArea ctx;
  ctx.Reset(nullptr, nullptr);
  SortSettings& s = ctx.settings;
  s.file_type = FileType::kRip;

  // Variable records: a zero length word makes the rest of the block filler, 6682 ends it.
  s.rip_format = 'S';
  s.prefix_width = 2;
  const std::string variable = Block("\003\000abc\000\000"s) + "\002\000xy\032\032"s;
  EXPECT_EQ(Split(ctx, variable), "[\003\000abc]+507[\002\000xy]EOF@0/0"s);
  EXPECT_EQ(ctx.input.rip_block_offset, 4);

  // Fixed records: 4 bytes at each block start are passed over, and a record that would cross
  // the block's end starts in the next block.
  s.rip_format = 'F';
  s.prefix_width = 0;
  s.record_length = 200;
  ResetReaderState(ctx);
  const std::string fixed = Block("HDR!" + std::string(200, 'a') + std::string(200, 'b')) + "hdr!" +
                            std::string(200, 'c');
  EXPECT_EQ(Split(ctx, fixed), "+4[" + std::string(200, 'a') + "][" + std::string(200, 'b') +
                                   "]+112[" + std::string(200, 'c') + "]..0");
  s.rip_format = 'D';  // no block start
  ResetReaderState(ctx);
  EXPECT_EQ(Split(ctx, std::string(200, 'a') + std::string(200, 'b') + std::string(112, '.') +
                           std::string(200, 'c')),
            "[" + std::string(200, 'a') + "][" + std::string(200, 'b') + "]+112[" +
                std::string(200, 'c') + "]..0");
  s.record_length = 509;  // cannot fit a block with its 4-byte start
  s.rip_format = 'F';
  EXPECT_EQ(Split(ctx, std::string(600, 'x')), "DAMAGED@0");

  // A merge input holds the records alone.
  s.record_length = 3;
  EXPECT_EQ(Split(ctx, "abcdefg", true), "[abc][def]..1");
  s.rip_format = 'S';
  EXPECT_EQ(Split(ctx, "\001\000a\000\000\032\032"s, true), "[\001\000a][\000\000]..2"s);
}

// Every record found in a fixture is found the same way in every longer prefix of what
// follows it, and no shorter prefix yields a different decision: a reader decides only on the
// bytes it was given.
TEST(RecordReaders, DecideOnlyOnTheBytesGiven) {
  std::vector<Case> cases = FamilyCases();
  for (const Case& c : cases) {
    WorkArea ctx;
    ctx.Reset(nullptr, nullptr);
    Configure(ctx.settings, c);
    ExactBytes full(c.bytes);
    uint32_t at = 0;
    while (at < full.size) {
      const uint32_t rest = static_cast<uint32_t>(full.size) - at;
      const InputState saved = ctx.input;
      const ReaderResult whole = ReadRecord(ctx, full.data.get() + at, rest, false);
      for (uint32_t k = 0; k < rest; ++k) {
        ctx.input = saved;
        ExactBytes prefix(std::string_view(c.bytes).substr(at, k));
        const ReaderResult part = ReadRecord(ctx, prefix.data.get(), k, false);
        if (part.outcome == ReadOutcome::kIncomplete) continue;
        EXPECT_EQ(part.outcome, whole.outcome) << c.name << " at " << at << " prefix " << k;
        EXPECT_EQ(part.skip, whole.skip) << c.name << " at " << at << " prefix " << k;
        EXPECT_EQ(part.length, whole.length) << c.name << " at " << at << " prefix " << k;
      }
      ctx.input = saved;
      (void)ReadRecord(ctx, full.data.get() + at, rest, false);
      if (whole.outcome != ReadOutcome::kRecord) break;
      at += whole.skip + whole.length;
    }
  }
}

// The two-byte scan against a byte-by-byte one: every length up to a few blocks, every start,
// the two bytes at every place (alone, both, the same byte twice), in blocks of exactly the
// bytes given so that a load past them is caught.
TEST(FindEither, FindsTheFirstOfTwoBytesLikeAPlainScan) {
  const auto plain = [](const uint8_t* from, const uint8_t* end, uint8_t a, uint8_t b) {
    while (from != end && *from != a && *from != b) ++from;
    return from;
  };
  const struct { uint8_t a, b; } pairs[] = {{'\r', 26}, {'\n', '\n'}, {0, 0xFF}};
  for (const auto& pair : pairs) {
    for (uint32_t n = 0; n <= 50; ++n) {
      for (uint32_t at_a = 0; at_a <= n; ++at_a) {
        for (const uint32_t at_b : {n, at_a + 1, n > 0 ? n - 1 : 0u, n / 2}) {
          std::string bytes(n, 'x');
          if (at_a < n) bytes[at_a] = static_cast<char>(pair.a);
          if (at_b < n) bytes[at_b] = static_cast<char>(pair.b);
          ExactBytes exact(bytes);
          const uint8_t* p = exact.data.get();
          for (uint32_t from = 0; from <= n; ++from) {
            EXPECT_EQ(formats::FindEither(p, p + from, p + n, pair.a, pair.b) - p,
                      plain(p + from, p + n, pair.a, pair.b) - p)
                << "n " << n << " from " << from << " a@" << at_a << " b@" << at_b;
          }
        }
      }
    }
  }
}

TEST(CompleteLastLine, AddsWhatTheTerminatorLacks) {
  const struct {
    FileType type;
    std::string terminator;  // GP only
    std::string line;
    std::string added;
  } cases[] = {
      {FileType::kTxt, "", "abc", "\r\n"},
      {FileType::kTxt, "", "abc\r", "\n"},
      {FileType::kTab, "", "a\tb\r\r", "\n"},
      {FileType::kPcb, "", "\000\000ab"s, "\r\n"},
      {FileType::kPcb, "", "\000\000"s, ""},  // zero fill alone is no line
      {FileType::kGp, "\n", "abc\r", "\n"},
      {FileType::kGp, "\r\n", "abc\r", "\n"},
      {FileType::kGp, "ABA", "xAB", "A"},
      {FileType::kGp, "ABA", "xA", "BA"},
      {FileType::kTxt, "", "", ""},
      {FileType::kLgp, "\n", "abc", ""},  // LGP keeps its last record itself
      {FileType::kFtx, "", "ab", ""},
      {FileType::kFix, "", "ab", ""},
      {FileType::kMs, "", "\005\000ab"s, ""},
  };
  for (const auto& c : cases) {
    WorkArea ctx;
    ctx.Reset(nullptr, nullptr);
    ctx.settings.file_type = c.type;
    if (!c.terminator.empty()) {
      std::copy(c.terminator.begin(), c.terminator.end(), ctx.settings.terminator.begin());
      ctx.settings.terminator_count = static_cast<uint16_t>(c.terminator.size());
    }
    ExactBytes line(c.line);
    uint8_t completion[16] = {};
    const uint16_t added =
        CompleteLastLine(ctx, line.data.get(), static_cast<uint32_t>(line.size), completion);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(completion), added), c.added)
        << static_cast<int>(c.type) << " " << c.line;
  }
}

// A merge input's lines found in parts (any cut points, each part finding its first line from
// wherever it starts) are the records the reader finds one behind the other, up to a last line
// that is not whole; where a part meets an end mark, the reader ends the input with one too.
TEST(RecordFormats, LinesFoundInPartsAreTheRecordsFoundOneByOne) {
  const struct {
    const char* name;
    FileType type;
    const char* terminator;  // GP
    const char* eof;
  } formats[] = {
      {"txt", FileType::kTxt, "", ""},
      {"tab", FileType::kTab, "", ""},
      {"gp (10),(26)", FileType::kGp, "\n", "\x1a"},
      {"gp (10)", FileType::kGp, "\n", ""},
      {"gp (13)", FileType::kGp, "\r", "\x1a"},
  };
  std::mt19937 random(5);
  for (const auto& f : formats) {
    WorkArea ctx;
    ctx.Reset(nullptr, nullptr);
    ctx.settings.file_type = f.type;
    if (f.type == FileType::kGp) {
      ctx.settings.terminator_count = static_cast<uint16_t>(std::strlen(f.terminator));
      std::copy(f.terminator, f.terminator + ctx.settings.terminator_count,
                ctx.settings.terminator.begin());
      ctx.settings.eof_count = static_cast<uint16_t>(std::strlen(f.eof));
      std::copy(f.eof, f.eof + ctx.settings.eof_count, ctx.settings.eof_bytes.begin());
    }
    const RecordEnds ends = MergeRecordEnds(ctx);
    ASSERT_EQ(ends.kind, RecordEnds::Kind::kLines) << f.name;
    for (int round = 0; round < 400; ++round) {
      // Bytes rich in line ends, lone CRs and LFs, and now and then an end mark.
      std::string bytes;
      const int length = static_cast<int>(random() % 300);
      for (int i = 0; i < length; ++i) {
        const unsigned r = random() % 100;
        bytes += r < 12 ? '\r' : r < 24 ? '\n' : r < 25 && round % 3 == 0 ? '\x1a' : 'a';
      }
      ExactBytes exact(bytes);
      const auto n = static_cast<uint32_t>(exact.size);
      std::vector<uint32_t> expected;
      bool end_mark = false;
      for (uint32_t at = 0;;) {
        const ReaderResult r = FindMergeRecord(ctx, exact.data.get() + at, n - at, false);
        if (r.outcome != ReadOutcome::kRecord) {
          end_mark = r.outcome == ReadOutcome::kEndMark;
          expected.push_back(at);
          break;
        }
        ASSERT_EQ(r.skip, 0u);
        expected.push_back(at);
        at += r.length;
      }
      // Cut points anywhere, one to five parts.
      std::vector<uint32_t> cuts{0};
      for (int k = static_cast<int>(random() % 5); k > 0; --k) cuts.push_back(random() % (n + 1));
      std::sort(cuts.begin(), cuts.end());
      cuts.push_back(n);
      std::vector<uint32_t> found;
      uint32_t end = 0;  // behind the last record found so far
      bool all = true;
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        std::vector<uint32_t> starts;
        if (!FindLineStarts(ends, exact.data.get(), n, cuts[k], cuts[k + 1], &starts)) {
          all = false;
          break;
        }
        ASSERT_FALSE(starts.empty());
        if (starts.size() == 1) continue;  // no record starts in the part
        // A part's records start where those of the part before it end.
        ASSERT_EQ(starts.front(), end) << f.name << " round " << round << " cut " << cuts[k];
        found.insert(found.end(), starts.begin(), starts.end() - 1);
        end = starts.back();
      }
      found.push_back(end);
      if (!all) {
        EXPECT_TRUE(end_mark) << f.name << " round " << round << ": no end mark was met";
        continue;
      }
      EXPECT_EQ(found, expected) << f.name << " round " << round;
    }
  }
  // Formats whose record ends cannot be told from the bytes around them.
  WorkArea ctx;
  ctx.Reset(nullptr, nullptr);
  for (const FileType type : {FileType::kPcb, FileType::kLgp, FileType::kFtx, FileType::kMs}) {
    ctx.settings.file_type = type;
    EXPECT_EQ(MergeRecordEnds(ctx).kind, RecordEnds::Kind::kNone) << static_cast<int>(type);
  }
  ctx.settings.file_type = FileType::kFix;
  ctx.settings.record_length = 7;
  EXPECT_EQ(MergeRecordEnds(ctx).kind, RecordEnds::Kind::kFixed);
  EXPECT_EQ(MergeRecordEnds(ctx).length, 7u);
}

}  // namespace
}  // namespace engine
