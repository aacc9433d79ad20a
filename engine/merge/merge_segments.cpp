// The merge of a pass in segments on the worker threads (merge_internal.h tells what a
// segment is). The records of each buffer are found once, when it has been read (in parts on
// the worker threads where the format allows); the worker threads merge the parts of a
// segment, and the coordinating thread writes every record and makes every read.
#include <algorithm>
#include <array>

#include "engine/merge/merge_internal.h"
#include "engine/sort/compare.h"
#include "platform/machine.h"

namespace engine::merge_internal {

namespace {

// A pass of more inputs than this, or with smaller buffers, has segments too short to share.
constexpr int kMostInputs = 16;
constexpr uint32_t kLeastBuffer = 16 * 1024;
// Records of a segment per part at the least: each part first looks for its ends in every
// input's records.
constexpr uint32_t kLeastPerPart = 512;
// Places are found in steps of this many.
constexpr uint32_t kPlacesStep = 1024;
// Bytes of a buffer's lines looked through in parts at the least, and per part.
constexpr uint32_t kLeastLinesInParts = 16 * 1024;
constexpr uint32_t kLinesPerPart = 8 * 1024;

// The state a part compares records in: m's inputs with their buffers, none with a current
// record yet, under m's comparison; it counts no records as read.
void PrepareLane(MergeState& lane, const MergeState& m) {
  lane.kind = MergeKind::kIntermediate;
  lane.prefix = m.prefix;
  lane.cached_keys = m.cached_keys;
  lane.text_key = m.text_key;
  lane.second_text = m.second_text;
  lane.number_key = m.number_key;
  lane.tree = true;
  lane.first = m.first;
  lane.opened = m.opened;
  lane.runner_up = MergeState::kNoRunnerUp;
  lane.order_count = 0;
  for (uint16_t i = m.first; i < m.opened; ++i) {
    const MergeInput& from = m.inputs[i];
    MergeInput& in = lane.inputs[i];
    in.buffer = from.buffer;
    in.size = from.size;
    in.fill = from.fill;
    in.last_buffer = from.last_buffer;
    in.exhausted = true;
    lane.spent[i] = false;
  }
}

}  // namespace

bool Segments::Apply(const WorkArea& ctx) {
  const MergeState& m = ctx.merge;
  if (ctx.machine == nullptr || ctx.machine->workers().count() < 2) return false;
  if (!m.tree || !(m.text_key || m.number_key) || m.stepwise) return false;
  const SortState& st = ctx.sort;
  if (st.lus_copy) return false;
  // A number first key orders the records that hold numbers (each part looks that they do);
  // the keys behind it, and a text first key, order any records.
  for (uint16_t k = m.number_key ? 1 : 0; k < st.key_count; ++k) {
    if (!TypeOrdersAnyFields(ctx.settings, st.keys[k].type)) return false;
  }
  const int inputs = m.opened - m.first;
  return inputs >= 2 && inputs <= kMostInputs && m.inputs[m.first].size >= kLeastBuffer;
}

Segments::Segments(const WorkArea& ctx) : ends_(MergeRecordEnds(ctx)) {}

// The lines of input i's buffer behind pos, found in parts on the worker threads into
// x.places; false when an end mark comes among them.
bool Segments::FindLinesInParts(WorkArea& ctx, const MergeInput& in, uint32_t pos, Indexed& x) {
  platform::Workers& workers = ctx.machine->workers();
  const uint32_t n = in.fill - pos;
  const auto parts = std::min<unsigned>(workers.count(), n / kLinesPerPart);
  if (parts < 2) return false;
  if (line_starts_.size() < parts) {
    line_starts_.resize(parts);
    line_places_.resize(parts);
    lines_found_.resize(parts);
  }
  // The tables are made here, not on the threads (whose memory would stay with them).
  for (unsigned t = 0; t < parts; ++t) {
    line_starts_[t].reserve(n / parts + 64);
    line_places_[t].reserve(n / parts + 64);
  }
  const uint8_t* p = in.buffer + pos;
  workers.Run(parts, [&](unsigned t) {
    std::vector<uint32_t>& starts = line_starts_[t];
    starts.clear();
    const auto from = static_cast<uint32_t>(uint64_t{n} * t / parts);
    const auto to = static_cast<uint32_t>(uint64_t{n} * (t + 1) / parts);
    lines_found_[t] = FindLineStarts(ends_, p, n, from, t + 1 == parts ? n : to, &starts);
    std::vector<Place>& places = line_places_[t];
    places.clear();
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
      places.push_back({pos + starts[k], 0, static_cast<uint16_t>(starts[k + 1] - starts[k])});
    }
  });
  for (unsigned t = 0; t < parts; ++t) {
    if (!lines_found_[t]) return false;
  }
  for (unsigned t = 0; t < parts; ++t) {
    x.places.insert(x.places.end(), line_places_[t].begin(), line_places_[t].end());
  }
  return true;
}

// The records of input i's buffer from its current one on, found once per read.
void Segments::Index(WorkArea& ctx, uint8_t i) {
  const MergeState& m = ctx.merge;
  const MergeInput& in = m.inputs[i];
  Indexed& x = inputs_[i];
  if (x.reads == in.reads) {
    // The same buffer: the current record has moved on among its places.
    const auto at = std::partition_point(
        x.places.begin() + x.current, x.places.end(),
        [&](const Place& p) { return p.pos + p.skip < in.offset; });
    if (at != x.places.end() && at->pos + at->skip == in.offset) {
      x.current = static_cast<uint32_t>(at - x.places.begin());
      return;
    }
  }
  x.places.clear();
  x.places.push_back({in.offset, 0, in.record_length});
  uint32_t pos = in.offset + in.length;
  const auto lines_in_parts = [&] {
    return ends_.kind == RecordEnds::Kind::kLines && m.prefix == 0 &&
           in.fill - pos >= kLeastLinesInParts && FindLinesInParts(ctx, in, pos, x);
  };
  if (in.spent) {
    // The last line, completed in the buffer: nothing follows it.
  } else if (ends_.kind == RecordEnds::Kind::kFixed) {
    const uint32_t step = ends_.length + m.prefix;
    for (; pos < in.fill && in.fill - pos >= ends_.length; pos += step) {
      x.places.push_back({pos, 0, static_cast<uint16_t>(ends_.length)});
    }
  } else if (!lines_in_parts()) {
    // One record after the other, as the merge one record at a time finds them.
    for (;;) {
      const size_t have = x.places.size();
      x.places.resize(have + kPlacesStep);
      const uint32_t n = FindPlaces(ctx, in, pos, x.places.data() + have, kPlacesStep);
      x.places.resize(have + n);
      if (n < kPlacesStep) break;
      const Place& last = x.places.back();
      pos = last.pos + last.skip + last.length + m.prefix;
    }
  }
  x.reads = in.reads;
  x.current = 0;
}

bool Segments::Merge(WorkArea& ctx, bool verbose, bool* merged) {
  MergeState& m = ctx.merge;
  *merged = false;
  declined_at_ = m.reads;  // cleared below once the segment is written whole
  // A NUM key met a record without a number: the merge has left its tournament for good.
  if (!m.tree) return true;
  platform::Workers& workers = ctx.machine->workers();
  // The helpers watch for the parts from now, while the buffer just read is looked through.
  workers.Wake();

  live_.clear();
  for (uint16_t i = m.first; i < m.opened; ++i) {
    if (!m.inputs[i].exhausted) live_.push_back(static_cast<uint8_t>(i));
  }
  if (live_.size() < 2) return true;
  if (inputs_.size() < m.opened) inputs_.resize(m.opened);
  for (const uint8_t i : live_) Index(ctx, i);

  // The segment ends with the last record of the input whose last record goes first.
  // On few threads more parts than threads, so that the coordinating thread merges some of
  // them while it waits to write the others; on 2 and 3 only two a thread, as every part
  // first looks for its ends in every input and the coordinating thread has the writing too.
  const unsigned threads = workers.count();
  const unsigned most = threads < 4 ? 2 * threads : threads < 8 ? 4 * threads : threads;
  if (lanes_.size() < most) {
    lanes_.resize(most);
    parts_.resize(most);
    ready_ = std::vector<Ready>(most);
  }
  MergeState& lane = lanes_[0].compared;
  PrepareLane(lane, m);
  for (const uint8_t i : live_) {
    TakePlace(ctx, lane, lane.inputs[i], inputs_[i].places.back());
    // Without a number in it, a NUM key is no strict order: the merge one record at a time
    // goes on (it leaves its tournament once such a record is current).
    if (!HoldsNumbers(lane, i)) return true;
  }
  uint8_t bound = live_[0];
  for (size_t n = 1; n < live_.size(); ++n) {
    if (GoesBefore(ctx, lane, live_[n], bound)) bound = live_[n];
  }
  const Indexed& b = inputs_[bound];
  const auto count = static_cast<uint32_t>(b.places.size() - b.current);
  bound_ = bound;
  read_ = ctx.frame.records_read;
  for (const uint8_t i : live_) rrn_[i] = m.inputs[i].rrn;
  unsigned parts = 0, written = 0;
  bool failed = false;
  if (m.kind != MergeKind::kJob && m.text_key && Alone(ctx)) {
    // The runs of a sort are in key order: when the bound input's last record goes before the
    // current records of all others, the segment is its records alone, which need no merge.
    Part& part = parts_[0];
    part.from.assign(m.opened, 0);
    part.to.assign(m.opened, 0);
    for (const uint8_t i : live_) part.from[i] = part.to[i] = inputs_[i].current;
    part.to[bound] = static_cast<uint32_t>(b.places.size());
    part.taken.clear();
    for (uint32_t k = b.current; k < b.places.size(); ++k) part.taken.push_back(k << 5 | bound);
    part_count_ = parts = 1;
    if (!WritePart(ctx, 0, verbose)) return false;
    written = 1;
  } else {
    const uint64_t estimate = uint64_t{count} * live_.size();
    parts = static_cast<unsigned>(std::min<uint64_t>(most, estimate / kLeastPerPart));
    if (parts < 2) return true;
    part_count_ = parts;
    ++segment_;
    // The parts' tables are made here, not on the threads (whose memory would stay with them).
    uint64_t records = 0;
    for (const uint8_t i : live_) records += inputs_[i].places.size() - inputs_[i].current;
    for (unsigned p = 0; p < parts; ++p) {
      parts_[p].from.assign(m.opened, 0);
      parts_[p].to.assign(m.opened, 0);
      parts_[p].taken.reserve(2 * records / parts + 64);
    }
    splits_.clear();
    for (unsigned p = 1; p < parts; ++p) {
      splits_.push_back(b.current + static_cast<uint32_t>(uint64_t{count} * p / parts));
    }
    // The parts are written in their order as they end, up to the first found out of order.
    bool stopped = false;
    workers.RunInOrder(
        parts, [this, &ctx](unsigned p) { MergePart(ctx, p); },
        [&](unsigned p) {
          if (stopped || failed) return;
          if (!parts_[p].in_order) {
            stopped = true;
          } else if (!WritePart(ctx, p, verbose)) {
            failed = true;
          } else {
            ++written;
          }
        });
  }
  if (failed) return false;
  if (written == 0) return true;
  *merged = true;
  if (written < parts) {
    // The merge goes on one record at a time from the first records of the part out of order.
    TakeHeads(ctx, parts_[written - 1]);
    m.runner_up = MergeState::kNoRunnerUp;
    StartTournament(ctx, m);
    return true;
  }
  // The bound input moves on from its last record, and reads again.
  TakeHeads(ctx, parts_[parts - 1]);
  declined_at_ = ~uint32_t{0};
  MergeInput& in = m.inputs[bound_];
  Indexed& x = inputs_[bound_];
  x.current = static_cast<uint32_t>(x.places.size() - 1);
  TakePlace(ctx, m, in, x.places[x.current]);
  ctx.frame.records_read = read_;
  // The tournament as one record at a time has it when it writes the bound record, which goes
  // before the current records of all others; it goes on as there once the input has moved on.
  m.runner_up = MergeState::kNoRunnerUp;
  StartTournament(ctx, m);
  if (!MoveOn(ctx, in)) return false;
  FrontMovedOn(ctx);
  return true;
}

// True when the current record of every input but the bound one does not go before the bound
// input's last record (which lane 0 holds).
bool Segments::Alone(WorkArea& ctx) {
  MergeState& lane = lanes_[0].compared;
  for (const uint8_t i : live_) {
    if (i == bound_) continue;
    const Indexed& x = inputs_[i];
    TakePlace(ctx, lane, lane.inputs[i], x.places[x.current]);
    if (GoesBefore(ctx, lane, i, bound_)) return false;
  }
  return true;
}

// Part p of the segment: the records from the bound input's record at its split (the current
// records for the first part) up to the next split (the bound input's last record, included,
// for the last part), merged into parts_[p].taken. Runs on a worker thread: it reads the
// merge state and the places, and writes only its own part and lanes.
//
// Each other input's first place in the part is the first whose record does not go before
// the split's, and the record there was seen not to; its records in the part are checked to
// be in order as they are merged, and so is the bound input's across its cut. The part's
// records of an input then go before the next split's and not before its own, and every other
// input keeps a record of its buffer behind the part: so the parts written one after the other
// are the records that one record at a time writes before it reads again, also where an input
// is out of order further on.
void Segments::MergePart(WorkArea& ctx, unsigned p) {
  const MergeState& m = ctx.merge;
  MergeState& lane = lanes_[p].compared;
  MergeState& earlier = lanes_[p].earlier;
  Part& part = parts_[p];
  PrepareLane(lane, m);
  PrepareLane(earlier, m);
  part.taken.clear();
  part.in_order = false;

  const uint8_t j = bound_;
  const Indexed& b = inputs_[j];
  const bool first = p == 0, last = p + 1 == part_count_;
  const auto bound_place = static_cast<uint32_t>(b.places.size() - 1);
  // Every record compared must hold a number under a NUM key.
  bool numbers = true;
  const auto take = [&](MergeState& state, uint8_t i, const Place& place) {
    TakePlace(ctx, state, state.inputs[i], place);
    numbers &= HoldsNumbers(state, i);
  };
  // The first place of input i whose record does not go before the bound input's record in
  // the lane.
  const auto search = [&](uint8_t i) {
    const Indexed& x = inputs_[i];
    uint32_t lo = x.current, hi = static_cast<uint32_t>(x.places.size());
    while (lo < hi && numbers) {
      const uint32_t mid = lo + (hi - lo) / 2;
      take(lane, i, x.places[mid]);
      if (GoesBefore(ctx, lane, i, j)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  // Where the part ends in each input; where it starts is where the part before it ends, found
  // there (the parts are handed out in their order, so the one before has been taken).
  take(lane, j, b.places[last ? bound_place : splits_[p]]);
  for (const uint8_t i : live_) {
    part.to[i] = i != j ? search(i) : last ? bound_place + 1 : splits_[p];
  }
  ready_[p].segment.store(segment_, std::memory_order_release);
  if (!numbers) return;
  if (first) {
    for (const uint8_t i : live_) part.from[i] = inputs_[i].current;
  } else {
    const Part& before = parts_[p - 1];
    const std::atomic<uint32_t>& ended = ready_[p - 1].segment;
    platform::Workers::WaitUntil(
        [&] { return ended.load(std::memory_order_acquire) == segment_; });
    for (const uint8_t i : live_) part.from[i] = before.to[i];
  }
  for (const uint8_t i : live_) {
    if (part.from[i] > part.to[i]) return;
    // Behind the part every other input has a record of its buffer: one record at a time would
    // otherwise read that input again before the part ends.
    if (i != j && part.to[i] >= inputs_[i].places.size()) return;
    // ... and that record becomes current once the part is written.
    if (m.number_key && i != j) {
      take(lane, i, inputs_[i].places[part.to[i]]);
      if (!numbers) return;
    }
  }

  // The record in front of input i's place k (in the lane) goes before it or is equal.
  const auto in_order_at = [&](uint8_t i, uint32_t k, const Words& words) {
    if (!HoldsNumbers(lane, i)) return false;
    const int c = AgainstEarlier(lane, i, words);
    if (c != 0) return c > 0;
    TakePlace(ctx, earlier, earlier.inputs[i], inputs_[i].places[k - 1]);
    return CompareTies(ctx, lane, i, earlier, i) >= 0;
  };
  if (!last) {
    // The bound input is cut at a place, not found by its key: its last record in the part goes
    // before the split's or is equal, or the part would hold a record that goes after it.
    take(earlier, j, b.places[part.to[j] - 1]);
    Words words{};
    CurrentWords(earlier, j, &words);
    TakePlace(ctx, lane, lane.inputs[j], b.places[part.to[j]]);
    if (!numbers || !in_order_at(j, part.to[j], words)) return;
  }
  std::array<uint32_t, kMaxMergeInputs> at{};
  for (const uint8_t i : live_) {
    at[i] = part.from[i];
    if (part.from[i] == part.to[i]) {
      lane.inputs[i].exhausted = true;  // its records looked at in the search are not the part's
      continue;
    }
    take(lane, i, inputs_[i].places[part.from[i]]);
  }
  if (!numbers) return;

  StartTournament(ctx, lane);
  while (lane.order_count > 0) {
    const uint8_t w = lane.order[0];
    part.taken.push_back(at[w] << 5 | w);
    if (++at[w] < part.to[w]) {
      Words words{};
      CurrentWords(lane, w, &words);
      TakePlace(ctx, lane, lane.inputs[w], inputs_[w].places[at[w]]);
      if (!in_order_at(w, at[w], words)) return;
    } else {
      lane.inputs[w].exhausted = true;
    }
    PlayFrontAgain(ctx, lane);
  }
  // Every record of the part was taken once, and the last part ends with the bound record.
  size_t records = 0;
  for (const uint8_t i : live_) records += part.to[i] - part.from[i];
  if (part.taken.size() != records) return;
  if (last && (part.taken.empty() || part.taken.back() != (bound_place << 5 | j))) return;
  part.in_order = true;
}

// Writes part p's records as the merge one record at a time writes them. A merge job numbers
// its records in the order they become current: each record written but the bound one makes
// the next of its input current.
bool Segments::WritePart(WorkArea& ctx, unsigned p, bool verbose) {
  MergeState& m = ctx.merge;
  const bool job = m.kind == MergeKind::kJob;
  const auto bound_code =
      static_cast<uint32_t>(inputs_[bound_].places.size() - 1) << 5 | bound_;
  for (const uint32_t code : parts_[p].taken) {
    const uint8_t i = code & 31;
    const Place& place = inputs_[i].places[code >> 5];
    if (!WriteRecord(ctx, m.inputs[i].buffer, place.pos + place.skip, place.length, rrn_[i],
                     verbose)) {
      return false;
    }
    if (job && code != bound_code) rrn_[i] = ++read_;
  }
  return true;
}

// The records behind part `last` become the current ones (the bound input's is set by the
// caller when `last` is the last part).
void Segments::TakeHeads(WorkArea& ctx, const Part& last) {
  MergeState& m = ctx.merge;
  for (const uint8_t i : live_) {
    Indexed& x = inputs_[i];
    if (last.to[i] >= x.places.size()) continue;
    x.current = last.to[i];
    TakePlace(ctx, m, m.inputs[i], x.places[x.current]);
    m.inputs[i].rrn = rrn_[i];
  }
  ctx.frame.records_read = read_;
}

}  // namespace engine::merge_internal
