// Relating a long text to a string template with an optional body: bodies of 100,000 and 1,000,000
// optional digit items with a value of a fifth of that length (20,000 and 200,000 digits). The cost
// should grow with the text and the template, not their product.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "values/templates.h"

namespace {

void BM_MaskRelationOptionalBody(benchmark::State& state) {
  const auto body = static_cast<size_t>(state.range(0));
  const std::string templateText = "|s|" + std::string(body, '9') + "|";
  std::string value;
  for (size_t i = 0; i < body / 5; ++i) value += static_cast<char>('0' + i % 10);
  std::vector<int> relation;
  for (auto _ : state) {
    std::string text = value;
    if (!kx::BuildMaskRelation(templateText, text, relation) || relation.size() != value.size())
      state.SkipWithError("not related");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(value.size()));
}
BENCHMARK(BM_MaskRelationOptionalBody)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
