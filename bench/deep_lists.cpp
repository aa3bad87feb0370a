// Reading and writing an integer list that lies deep inside a record: ReadIntValues, CopyTo and
// WriteIntValues of a list of 50,000 and 500,000 INT slots at the end of a chain of 10,000 nested
// records. The cost should grow with the slot count alone; the record is built directly in its compact
// form (doc/object_container.md), so building it costs nothing per level.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "platform/byte_order.h"

namespace {

using namespace kx;

constexpr uint32_t kDepth = 10'000;

void PutU32(std::string& out, uint32_t v) {
  char b[4];
  EncodeFixed32(b, v);
  out.append(b, 4);
}

uint32_t CellHeader(uint8_t type, uint32_t size) { return (static_cast<uint32_t>(type) << 24) | size; }

// A compact container: a chain of one-slot NODEs (depth levels), then a NODE of `count` slots, each
// linking an INT cell holding its slot number. The list is field 1 of the record at [1]*(depth - 1).
PCell DeepListRecord(uint32_t depth, uint32_t count) {
  std::string cells;
  const uint32_t chainStart = kObjectHeaderSize;
  const uint32_t listStart = chainStart + depth * 8;
  const uint32_t intsStart = listStart + 4 + 4 * count;
  for (uint32_t d = 0; d < depth; ++d) {
    PutU32(cells, CellHeader(CELL_NODE, 8));
    PutU32(cells, d + 1 < depth ? chainStart + (d + 1) * 8 : listStart);
  }
  PutU32(cells, CellHeader(CELL_NODE, 4 + 4 * count));
  for (uint32_t i = 0; i < count; ++i) PutU32(cells, intsStart + 8 * i);
  for (uint32_t i = 0; i < count; ++i) {
    PutU32(cells, CellHeader(CELL_INT, 8));
    PutU32(cells, i + 1);
  }
  std::string payload;
  PutU32(payload, chainStart);  // root link
  PutU32(payload, 4);           // header cell: no header data
  payload += cells;
  const auto size = static_cast<uint32_t>(payload.size() + 4);
  PCell container = CreateCell(CELL_OBJECT, payload.data(), payload.size());
  CheckObjectBlock(container, size);
  return container;
}

void EnterChain(TObjMaker& m, uint32_t depth) {
  for (uint32_t d = 1; d < depth; ++d) m.Enter(1);
}

void BM_ReadDeepIntList(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  TObjMaker m(DeepListRecord(kDepth, count), true);
  EnterChain(m, kDepth);
  for (auto _ : state) {
    auto values = m.ReadIntValues(1);
    if (values.size() != count || values.back() != static_cast<int32_t>(count)) state.SkipWithError("wrong list");
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadDeepIntList)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CopyDeepIntList(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  TObjMaker m(DeepListRecord(kDepth, count), true);
  EnterChain(m, kDepth);
  for (auto _ : state) {
    TObjMaker copy;
    m.CopyTo(1, copy, 1);
    if (copy.GetFieldCount(1) != count) state.SkipWithError("wrong copy");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CopyDeepIntList)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WriteDeepIntList(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  std::vector<int32_t> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(i + 1);
  TObjMaker m(DeepListRecord(kDepth, 1), true);
  EnterChain(m, kDepth);
  for (auto _ : state) {
    m.WriteIntValues(2, values);
    m.Enter(2);
    if (m.GetFieldCount(0) != count || m.GetInt(count) != static_cast<int32_t>(count))
      state.SkipWithError("wrong list");
    m.Leave();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WriteDeepIntList)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference: the same list one level below the root.
void BM_ReferenceShallowIntList(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  TObjMaker m(DeepListRecord(1, count), true);
  for (auto _ : state) {
    auto values = m.ReadIntValues(1);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReferenceShallowIntList)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
