#pragma once
// One step the grid benchmarks share: the selection's scroll map set as a server answering a one-row move
// would set it, or cleared so that the grid refills its whole window.
#include <memory>

#include "scenario/ds_selection_stream.h"

namespace kx::bench {

inline void SetOneRowScrollMap(TDSSelection& selection, bool oneRowMap) {
  if (!oneRowMap) {
    selection.SetScrollMap(nullptr);
    return;
  }
  auto map = std::make_unique<TDSScrollMap>();
  map->SetRowCount(selection.GetRowCount());
  map->Shift(0, -1);
  selection.SetScrollMap(std::move(map));
}

}  // namespace kx::bench
