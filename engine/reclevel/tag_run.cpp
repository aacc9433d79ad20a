// The tag run (tag_run.h). Reading: the input is read through the I/O buffer, each record found
// by the reader of its file type is counted, windowed by ORIG and LIMI, selected on its full
// bytes, and passed to the record-level sort as its tag:
//
//   [record length, 2 bytes LE] [RRN, 4 bytes LE] [byte address in the file, 4 bytes LE]
//   [the bytes of each sort key in key order, each as long as its key; a key reaching past
//    the record's end is filled with zero bytes]
//   [only for a format that passes over bytes between records, when the output needs byte
//    addresses: the address the reading phase gives the record, 4 bytes LE]
//
// The keys are rewritten beforehand to their places in the tag (the first at position 11),
// so the sort compares tags as it compares any record. Whenever the sort has written through
// the I/O buffer, and whenever a record runs past the buffer's end, the buffer is read again
// from the byte address of the next record. Writing: each tag taken reads its record again
// into the tag area, behind the tag's first 10 bytes, and the record goes out as the ordinary
// output path writes a record of the input's file type.
#include "engine/reclevel/tag_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/input/field_locate.h"
#include "engine/input/input.h"
#include "engine/output/output.h"
#include "engine/reclevel/record_sort.h"
#include "engine/select/select.h"
#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;

constexpr uint32_t kTagHead = 10;  // length, RRN and byte address in front of the keys
constexpr uint32_t kProgressStep = 128;

void PutLittle(uint32_t value, int bytes, uint8_t* out) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Little(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// LIMI (or LAST) ends the input after that many records; so does the CR header's count.
bool LimitActive(const SortSettings& s) { return s.Given(Command::kLimi) || s.Has(FileType::kCr); }

class TagRunner {
 public:
  explicit TagRunner(WorkArea& ctx) : ctx_(ctx), s_(ctx.settings) {}

  bool Run() {
    // While the records are written every run is open, and so are the input (read again) and
    // the output; a retained header opens the HeaderFile besides for its copy: one handle
    // more than the ordinary final merge holds, so such a run merges one run sooner.
    if (s_.header_retained && ctx_.frame.handle_budget > 1) --ctx_.frame.handle_budget;
    RewriteKeys();
    if (!StartRecordSort(ctx_, RecordSortSteps{false, false, false})) return false;
    base_ = s_.header_skip ? s_.header_length : 0;
    if (!OpenFirstInput(ctx_) || !ReadAll()) return false;
    if (!CloseInput(ctx_)) return false;
    return WriteAll();
  }

 private:
  // The keys move into the tag; their places in the record are kept for building the tags.
  // A format whose reader passes over bytes between records (the zero bytes in front of a
  // PCB or MI2 record) counts them in no record's byte address: when the output needs the
  // addresses, the one the reading would have given follows the keys in the tag.
  void RewriteKeys() {
    rba_in_tag_ = s_.need_rba && (s_.Has(FileType::kPcb) || s_.Has(FileType::kMi2));
    key_count_ = s_.key_count;
    uint32_t position = kTagHead + 1;
    for (uint16_t k = 0; k < key_count_; ++k) {
      record_keys_[k] = s_.keys[k];
      s_.keys[k].start = static_cast<uint16_t>(position);
      position += s_.keys[k].length;
    }
    keys_end_ = position - 1;
    tag_.resize(keys_end_ + (rba_in_tag_ ? 4 : 0));
  }

  // --- reading ---

  // Fills the I/O buffer from the file offset `from`: the input is positioned there first
  // unless it already stands there.
  bool Fill(uint32_t from, bool reposition) {
    if (reposition) {
      ShowPhase(ctx_, "TAGREAD...");
      uint64_t position = 0;
      if (ctx_.machine->dos().Seek(ctx_.input.handle, from, platform::SeekFrom::kStart,
                                   &position) != DosError::kNone) {
        return Fail(ctx_, Status::kInputSeekBack);
      }
    }
    const MemoryArea& io = ctx_.memory.io_buffer;
    uint32_t got = 0;
    if (!ReadInput(ctx_, io.data, io.bytes(), &got)) return false;
    if (!BreakCheck(ctx_)) return false;
    buffer_at_ = from;
    fill_ = got;
    file_ended_ = got < io.bytes();
    ctx_.record_level.io_buffer_used = false;
    return true;
  }

  bool ReadAll() {
    if (!Fill(base_, false)) return false;
    uint8_t* buffer = ctx_.memory.io_buffer.data;
    uint32_t p = 0;  // where the next record is looked for
    for (;;) {
      const uint32_t available = fill_ - p;
      if (available == 0 && file_ended_) return true;
      ReaderResult found;  // nothing left in the buffer: it is read again from here
      if (available != 0) {
        ctx_.input.at_file_end = file_ended_;
        found = ReadRecord(ctx_, buffer + p, available, false);
      }
      uint32_t unfinished = 0;  // bytes of a last line without its terminator
      switch (found.outcome) {
        case ReadOutcome::kRecord: {
          const uint32_t used = found.skip + uint32_t{found.length};
          // A reader never returns more than it was given, nor an empty step.
          if (used == 0 || used > available) return FailDamaged();
          bool more = true;
          if (!PassTag(buffer + p + found.skip, found.length, buffer_at_ + p + found.skip,
                       found.length, &more)) {
            return false;
          }
          if (!more) return true;
          p += used;
          // The sort wrote through the buffer: what it held is read again.
          if (ctx_.record_level.io_buffer_used) {
            if (!Fill(buffer_at_ + p, true)) return false;
            p = 0;
          }
          continue;
        }
        case ReadOutcome::kEndMark:
          if (s_.Has(FileType::kFtx)) return Fail(ctx_, Status::kFtxRecordNoCrLf);
          if (found.damaged) return FailDamaged();
          // The file ends at its mark; text in front of the mark is its last line.
          unfinished = std::min<uint32_t>(found.length, available);
          if (unfinished == 0) return true;
          break;
        case ReadOutcome::kIncomplete:
          if (available != 0 && file_ended_) unfinished = available;
          break;
      }
      if (unfinished != 0) {
        bool refill = false;
        if (!TakeLastLine(buffer + p, unfinished, buffer_at_ + p, &refill)) return false;
        if (!refill) return true;
      }
      // The record runs past the buffer's end: the buffer is read again from its start,
      // unless it starts there already.
      if (p == 0 && available != 0) return Fail(ctx_, Status::kRecordLongerThanBuffer);
      if (!Fill(buffer_at_ + p, true)) return false;
      p = 0;
    }
  }

  bool FailDamaged() { return CloseInput(ctx_) && Fail(ctx_, Status::kInputRead); }

  // The input ends inside its last line: a text line is completed with its terminator, as the
  // reading phase does, and taken; the tag remembers which record that was. *refill: the
  // buffer has no room behind the line for the added bytes.
  bool TakeLastLine(uint8_t* line, uint32_t length, uint32_t at, bool* refill) {
    *refill = false;
    const uint16_t added = CompleteLastLine(ctx_, line, length, completion_.data());
    if (added == 0) return true;
    const uint8_t* end = ctx_.memory.io_buffer.data + ctx_.memory.io_buffer.bytes();
    if (line + length + added > end) {
      *refill = true;
      return true;
    }
    std::memcpy(line + length, completion_.data(), added);
    ctx_.input.at_file_end = false;
    const ReaderResult found = ReadRecord(ctx_, line, length + added, false);
    if (found.outcome != ReadOutcome::kRecord || found.skip + found.length != length + added) {
      return FailDamaged();
    }
    completed_added_ = added;
    bool more = true;
    return PassTag(line + found.skip, found.length, at + found.skip,
                   static_cast<uint32_t>(found.length - added), &more);
  }

  // One record found at file offset `at`: counted, windowed, selected, and passed as its tag.
  // *more false: the limit is passed and the input ends.
  bool PassTag(const uint8_t* record, uint16_t length, uint32_t at, uint32_t file_bytes,
               bool* more) {
    FrameState& frame = ctx_.frame;
    ++frame.records_read;
    if (LimitActive(s_) && frame.records_read > s_.record_limit) {
      *more = false;
      return true;
    }
    if (file_bytes != length) completed_rrn_ = frame.records_read;
    // Every record counted moves the address on, whether it is passed or not.
    const uint32_t rba = rba_;
    rba_ += file_bytes;
    if (s_.Given(Command::kOrig) && !orig_reached_) {
      if (frame.records_read < s_.first_record) return true;
      orig_reached_ = true;
    }
    if ((s_.Given(Command::kIncl) || s_.Given(Command::kOmit)) &&
        !SelectsRecord(s_, record, length)) {
      return true;
    }
    uint8_t* tag = tag_.data();
    PutLittle(length, 2, tag);
    PutLittle(frame.records_read, 4, tag + 2);
    PutLittle(at, 4, tag + 6);
    uint8_t* out = tag + kTagHead;
    for (uint16_t k = 0; k < key_count_; ++k) {
      const KeyField& key = record_keys_[k];
      const FieldView f = LocateField(s_, record, length, key.start, key.length);
      const uint16_t n = std::min(f.length, key.length);
      std::memcpy(out, f.data, n);
      std::memset(out + n, 0, key.length - n);
      out += key.length;
    }
    if (rba_in_tag_) PutLittle(rba, 4, tag + keys_end_);
    return PassRecord(ctx_, tag, static_cast<uint32_t>(tag_.size()));
  }

  // --- writing ---

  bool WriteAll() {
    const MemoryArea& area = ctx_.memory.tag_area;
    TakeTarget target{area.data, area.bytes(), 0};
    bool output_open = false;
    for (;;) {
      const TakeResult taken = TakeRecord(ctx_, &target);
      if (taken == TakeResult::kFailed) return false;
      if (!output_open) {
        // The first tag is taken: every run is written, the I/O buffer is the output's now.
        if (!OpenFirstInput(ctx_)) return false;
        ctx_.frame.records_written = 0;
        if (!OpenFinalOutput(ctx_, s_.header_retained)) return false;
        output_open = true;
      }
      if (taken == TakeResult::kNoneLeft) break;
      if (target.length != tag_.size()) return Fail(ctx_, Status::kTagReread);
      if (!WriteRecord(area.data)) return false;
    }
    if (!EndFinalRecords(ctx_) || !FlushOutputBuffer(ctx_) || !FinishOutputFile(ctx_)) {
      return false;
    }
    if (!CloseInput(ctx_)) return false;
    return CloseOutputFile(ctx_, Status::kMergeOutputClose);
  }

  // The record of the tag in the tag area read again behind the tag's first 10 bytes (the tag's
  // own fields are taken first), and put out with the RRN and the byte address it had when
  // it was read.
  bool WriteRecord(uint8_t* tag) {
    const uint16_t length = static_cast<uint16_t>(Little(tag, 2));
    const uint32_t rrn = Little(tag + 2, 4);
    const uint32_t at = Little(tag + 6, 4);
    const uint32_t rba = rba_in_tag_ ? Little(tag + keys_end_, 4) : at - base_;
    if (ctx_.frame.records_written % kProgressStep == 0) {
      ctx_.frame.show_written = true;
      ShowPhase(ctx_, "TAG IND RW");
    }
    const uint32_t limit = s_.tag_count != 0 ? s_.tag_count : 1000;
    if (length > limit) return Fail(ctx_, Status::kTagRecordTooLong);
    uint64_t position = 0;
    platform::Dos& dos = ctx_.machine->dos();
    if (dos.Seek(ctx_.input.handle, at, platform::SeekFrom::kStart, &position) != DosError::kNone) {
      return Fail(ctx_, Status::kTagSeek);
    }
    uint8_t* record = tag + kTagHead;
    // The completed last line is shorter in the file: its terminator is added again.
    const bool completed = rrn == completed_rrn_ && completed_added_ != 0;
    const uint32_t in_file = completed ? length - completed_added_ : length;
    uint32_t got = 0;
    if (ReadWithRetry(ctx_, ctx_.input.handle, record, in_file, &got) != DosError::kNone ||
        got != in_file) {
      return Fail(ctx_, Status::kTagReread);
    }
    if (completed) std::memcpy(record + in_file, completion_.data(), completed_added_);
    return PutFinalRecord(ctx_, record, length, rrn, rba);
  }

  WorkArea& ctx_;
  SortSettings& s_;
  std::array<KeyField, kMaxKeys> record_keys_{};  // the keys' places in the record
  uint16_t key_count_ = 0;
  std::vector<uint8_t> tag_;  // the tag being built
  uint32_t keys_end_ = 0;     // offset in the tag behind the last key
  bool rba_in_tag_ = false;   // the reading's byte address follows the keys
  uint32_t rba_ = 0;          // that address for the next record counted
  uint32_t base_ = 0;         // file offset of the first record: past a skipped header

  uint32_t buffer_at_ = 0;   // file offset of the buffer's first byte
  uint32_t fill_ = 0;        // bytes in the buffer
  bool file_ended_ = false;  // the last fill reached the end of the file
  bool orig_reached_ = false;

  // The last line completed with a terminator: its record number and the bytes added.
  uint32_t completed_rrn_ = 0;
  uint16_t completed_added_ = 0;
  std::array<uint8_t, 16> completion_{};
};

}  // namespace

bool TagRun(WorkArea& ctx) {
  TagRunner runner(ctx);
  return runner.Run();
}

}  // namespace engine
