// Record comparison on the main road's key (#1, CHA, ascending, blank-delimited LF lines) and
// by binary rules on the same field, and the in-memory sort of one full memory load of 16,383
// active-list lines, in conventional memory as the reading phase leaves them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/memory/work_memory.h"
#include "engine/sort/sort.h"
#include "engine/sort/compare.h"
#include "engine/state/work_area.h"

namespace engine {
namespace {

constexpr uint16_t kSegment = 0x1000;
constexpr int kFullLoad = 16383;

// A line of an active list: a group name, two article numbers and a posting flag.
std::string ActiveLine(std::mt19937& rng) {
  static const char* const kHierarchies[] = {"comp", "alt",  "rec", "sci", "news", "misc",
                                             "soc",  "talk", "de",  "fr",  "uk",   "gnu"};
  static const char* const kWords[] = {"lang",     "os",      "sys",      "binaries", "games",
                                       "music",    "sport",   "unix",     "linux",    "ms",
                                       "windows",  "answers", "announce", "misc",     "test",
                                       "pictures", "sources", "d",        "security", "tv"};
  std::string name = kHierarchies[rng() % 12];
  const int parts = 1 + rng() % 4;
  for (int i = 0; i < parts; ++i) {
    name += '.';
    if (rng() % 5 != 0) {
      name += kWords[rng() % 20];
    } else {
      name += 'x' + std::to_string(rng() % 100000);
    }
  }
  const unsigned high = 1 + rng() % 10000000, low = high > 50000 ? high - rng() % 50000 : 1;
  char rest[40];
  std::snprintf(rest, sizeof rest, " %010u %010u %c\n", high, low, "yymn"[rng() % 4]);
  return name + rest;
}

// One memory load of active lines in a block of conventional memory, with a copy of the
// table's columns to restore the input order before every sort.
struct ActiveLoad {
  explicit ActiveLoad(WorkArea& ctx, int lines) {
    std::mt19937 rng(1990);
    std::vector<std::string> text;
    size_t size = 0;
    for (int i = 0; i < lines; ++i) {
      text.push_back(ActiveLine(rng));
      size += text.back().size();
    }
    storage.assign(size + 16, 0);
    size_t at = 0;
    for (int i = 0; i < lines; ++i) {
      std::copy(text[i].begin(), text[i].end(), storage.begin() + at);
      ref.push_back({static_cast<uint16_t>(at % 16), static_cast<uint16_t>(kSegment + at / 16)});
      length.push_back(static_cast<uint16_t>(text[i].size()));
      rrn.push_back(static_cast<uint32_t>(i + 1));
      at += text[i].size();
    }
    ctx.memory.block.segment = kSegment;
    ctx.memory.block.data = storage.data();
    table_ref = ref;
    table_length = length;
    table_rrn = rrn;
    RecordTable& t = ctx.memory.table;
    t.ref = table_ref.data();
    t.length = table_length.data();
    t.rrn = table_rrn.data();
    t.count = static_cast<uint32_t>(lines);
  }

  void Restore() {
    table_ref = ref;
    table_length = length;
    table_rrn = rrn;
  }

  const uint8_t* Record(int i) const {
    return storage.data() + (ref[i].base - kSegment) * 16 + ref[i].offset;
  }

  std::vector<uint8_t> storage;
  std::vector<RecordRef> ref, table_ref;
  std::vector<uint16_t> length, table_length;
  std::vector<uint32_t> rrn, table_rrn;
};

// The driver's first call: S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)).
void MainRoad(WorkArea& ctx, DataType type = DataType::kCha) {
  ctx.Reset(nullptr, nullptr);
  SortSettings& s = ctx.settings;
  s.file_type = FileType::kGp;
  s.terminator[0] = '\n';
  s.terminator_count = 1;
  s.delimiter = ' ';
  s.keys[0] = {1, 0, type, KeyOrder::kAscending};
  s.key_count = 1;
  s.SetGiven(Command::kSort);
}

// The record comparison by the rules, keys located in both records: what the sort's ties and
// the merge's keys beyond the located ones cost, by the rule of the first key.
void CompareRecords(benchmark::State& state, DataType type) {
  WorkArea ctx;
  MainRoad(ctx, type);
  ActiveLoad load(ctx, 4096);
  PrepareKeyCompare(ctx);
  int i = 0;
  for (auto _ : state) {
    const int a = i & 4095, b = (i * 7 + 1) & 4095;
    benchmark::DoNotOptimize(
        CompareKeysFrom(ctx, 0, load.Record(a), load.length[a], load.Record(b), load.length[b]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CompareRecordsCha(benchmark::State& state) { CompareRecords(state, DataType::kCha); }
BENCHMARK(BM_CompareRecordsCha);
void BM_CompareRecordsInt(benchmark::State& state) { CompareRecords(state, DataType::kInt); }
BENCHMARK(BM_CompareRecordsInt);
void BM_CompareRecordsDfp(benchmark::State& state) { CompareRecords(state, DataType::kDfp); }
BENCHMARK(BM_CompareRecordsDfp);

// A full memory load sorted: the first key located once per record, the prefix path.
void SortFullLoad(benchmark::State& state, DataType type) {
  WorkArea ctx;
  MainRoad(ctx, type);
  ActiveLoad load(ctx, kFullLoad);
  for (auto _ : state) {
    state.PauseTiming();
    load.Restore();
    state.ResumeTiming();
    SortMemoryLoad(ctx);
  }
  state.SetItemsProcessed(state.iterations() * kFullLoad);
}

void BM_SortFullLoadMainKey(benchmark::State& state) { SortFullLoad(state, DataType::kCha); }
BENCHMARK(BM_SortFullLoadMainKey)->Unit(benchmark::kMillisecond);

// The same load by a key whose rule has no prefix path (JN on the names: the general path).
void BM_SortFullLoadGeneralPath(benchmark::State& state) { SortFullLoad(state, DataType::kJn); }
BENCHMARK(BM_SortFullLoadGeneralPath)->Unit(benchmark::kMillisecond);

// The same load by binary rules on the names' bytes (INT: sign in the last byte, compared from
// the last byte down; DFP: sign and magnitude from the first byte up).
void BM_SortFullLoadBinaryInt(benchmark::State& state) { SortFullLoad(state, DataType::kInt); }
BENCHMARK(BM_SortFullLoadBinaryInt)->Unit(benchmark::kMillisecond);
void BM_SortFullLoadBinaryDfp(benchmark::State& state) { SortFullLoad(state, DataType::kDfp); }
BENCHMARK(BM_SortFullLoadBinaryDfp)->Unit(benchmark::kMillisecond);

// The sorted load sorted again: median-of-three keeps ordered input cheap.
void BM_SortFullLoadAlreadySorted(benchmark::State& state) {
  WorkArea ctx;
  MainRoad(ctx);
  ActiveLoad load(ctx, kFullLoad);
  SortMemoryLoad(ctx);
  load.ref = load.table_ref;
  load.length = load.table_length;
  load.rrn = load.table_rrn;
  for (auto _ : state) {
    state.PauseTiming();
    load.Restore();
    state.ResumeTiming();
    SortMemoryLoad(ctx);
  }
  state.SetItemsProcessed(state.iterations() * kFullLoad);
}
BENCHMARK(BM_SortFullLoadAlreadySorted)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine
