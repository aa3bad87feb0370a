#pragma once
// How the entities of a text report hold their design controls: the control is a report item placed
// under the parent entity's control and bound as the entity's control; an element also gets its mover,
// which reorders it when it is dropped. Either side may go first: the entity frees its item, or the
// item is freed with its parent control and the entity forgets it.
//
// UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>

#include "reports/rep_text_controls.h"

namespace kx {

class TCustomScenarioEntity;

// The axes of an element mover; kNoMover for a control that does not move.
inline constexpr int32_t kMoverAcross = 0, kMoverDown = 1, kNoMover = -1;

class TRepTextItemSlot {
 public:
  TRepTextItemSlot() = default;
  ~TRepTextItemSlot() { Free(); }
  TRepTextItemSlot(const TRepTextItemSlot&) = delete;
  TRepTextItemSlot& operator=(const TRepTextItemSlot&) = delete;

  // Puts the item under the parent entity's control (an item or a page), binds it as the entity's
  // control and, unless the axis is kNoMover, gives it a mover. On failure the item is freed.
  void Attach(TCustomScenarioEntity& entity, TKxReportItem* item, int32_t axis);
  // The mover, then the item (which takes its children's items with it).
  void Free();
  TKxReportItem* Item() const { return item_; }
  TRepElemMover* Mover() const { return mover_.get(); }

 private:
  void Forget();
  TKxReportItem* item_ = nullptr;
  std::unique_ptr<TRepElemMover> mover_;
};

// Announces a design change to the entity's client session (none: nothing).
void AnnounceTextDesignChange(TCustomScenarioEntity& entity, std::string_view caption);

}  // namespace kx
