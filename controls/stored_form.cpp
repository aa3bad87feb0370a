/*
 * Restores a form's bounds, its maximized flag and the state of listed sub-controls on first show,
 * and writes them back before destruction. Both directions open a store under the section name,
 * handle the form itself and then pass the listed controls one by one to a routine that descends
 * into property panels. Sub-control keys come from class names and positions in the parent chain,
 * so a saved value is found again only while names and child order stay the same. The steps run
 * inside a guard that logs a failure instead of passing it on.
 */
#include "controls/stored_form.h"

#include <cmath>

#include "controls/kx_spacer.h"
#include "controls/prop_panel.h"
#include "controls/tree_search.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/config.h"
#include "foundation/sys_log.h"

namespace kx {

using namespace platform;

namespace {

const TSysLog& DialogsLog() {
  static const TSysLog log("KxDialogs");
  return log;
}

constexpr std::string_view kMaximizedKey = "Maximized";
constexpr std::string_view kRectKey = "Rect";

// Runs one step of reading or writing the state; a failure ends the step and is logged.
template <class F>
void QuietStep(std::string_view what, const std::string& section, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    DialogsLog().WriteFmt("%s %s: %s", {what, section, std::string_view(e.what())});
  }
}

TKxPropPanelCustom* AsPropPanel(TControl* c) {
  return c && c->InheritsFrom(TKxPropPanelCustom::StaticClass()) ? static_cast<TKxPropPanelCustom*>(c) : nullptr;
}

}  // namespace

TKxStoredForm::TKxStoredForm(TComponent* owner) : TKxForm(owner) {}

TKxStoredForm::~TKxStoredForm() = default;

std::string TKxStoredForm::GetSectionName() const { return Name().empty() ? ClassName() : Name(); }

std::string TKxStoredForm::GetControlKey(TControl* control) const {
  std::string digits;
  // Walks outwards from the control, so the innermost index comes first: a spacer at index 2 of a
  // panel that is child 0 of the form gets its class name followed by "20". Inserting or
  // reordering siblings changes the key, and values stored under the old one are no longer found.
  for (TControl* c = control; c && c != this && c->Parent(); c = c->Parent()) {
    const TWinControl* parent = c->Parent();
    int index = 0;
    while (index < parent->ControlCount() && parent->Controls(index) != c) ++index;
    digits += std::to_string(index);
  }
  return control->ClassName() + digits;
}

void TKxStoredForm::FirstShow() {
  TKxForm::FirstShow();
  // LoadState has a guard of its own, so this outer one catches a failure to open the store, or
  // one raised by an override of LoadState.
  QuietStep("load", GetSectionName(), [&] {
    TConfigStore store(GetSectionName());
    LoadState(store);
  });
}

void TKxStoredForm::BeforeDestruction() {
  TKxForm::BeforeDestruction();
  // Saving happens here and not in the destructor, because a virtual call made there would no
  // longer reach a derived class's SaveState.
  QuietStep("save", GetSectionName(), [&] {
    TConfigStore store(GetSectionName());
    SaveState(store);
  });
}

void TKxStoredForm::LoadState(TConfigStore& store) {
  if (!KeepState) return;
  QuietStep("load", store.Name, [&] {
    const bool maximized = ReadBoolCell(store.ReadValue(kMaximizedKey), false);
    if (const TCell* cell = store.ReadValue(kRectKey)) {
      const TRect r = ReadRectCell(cell);
      // A maximized form takes the whole stored rectangle, position included; otherwise just the
      // size is used. A stored 100, 50, 500, 350 then makes the form 400 by 300 where it already
      // stands.
      if (maximized) SetBoundsRect(r);
      else SetBounds(Left(), Top(), r.Width(), r.Height());
    }
    // Comes after the bounds, which would otherwise be applied to a form that is already
    // maximized.
    if (maximized) Maximize();
    // The guard surrounds the whole loop, so a control that fails also ends the loading of those
    // after it in the list.
    for (TControl* c : StateControls) LoadControlState(store, c);
  });
}

void TKxStoredForm::SaveState(TConfigStore& store) {
  if (!KeepState) return;
  QuietStep("save", store.Name, [&] {
    TRect bounds;
    GetNormalBounds(bounds);
    store.WriteValue(kMaximizedKey, MakeBoolCell(Maximized() ? -1 : 0));
    store.WriteValue(kRectKey, MakeRectCell(bounds));
    for (TControl* c : StateControls) SaveControlState(store, c);
  });
}

void TKxStoredForm::LoadControlState(TConfigStore& store, TControl* control) {
  if (TKxPropPanelCustom* panel = AsPropPanel(control)) {
    for (TControl* c : panel->StateControls) LoadControlState(store, c);
    return;
  }
  const TCell* value = store.ReadValue(GetControlKey(control));
  // Nothing stored under this key, as on a first run: the control keeps the state it has.
  if (!value) return;
  if (control->InheritsFrom(TKxSpacer::StaticClass())) {
    static_cast<TKxSpacer*>(control)->SetStoredPosition(ReadIntCell(value));
    return;
  }
  if (control->InheritsFrom(TKxCustomTree::StaticClass())) {
    // Stored bytes are checked as a whole container before the record is read.
    if (GetCellType(value) != CELL_OBJECT) return;
    CheckObjectBlock(value, GetCellSize(value));
    TObjMaker record(CloneCell(value), true);
    record.Enter(1);
    auto* tree = static_cast<TKxCustomTree*>(control);
    const uint32_t stored = record.GetFieldCount(0);
    // Record fields count from 1 and columns from 0. The loop stops at the smaller count, so 3
    // stored widths on a tree of 5 columns set the first 3; a width of zero or less is skipped.
    for (int32_t n = 1; n <= tree->GetColumnCount() && static_cast<uint32_t>(n) <= stored; ++n)
      if (const int32_t width = record.GetInt(n); width > 0) tree->GetColumn(n - 1)->SetWidth(width);
  }
}

void TKxStoredForm::SaveControlState(TConfigStore& store, TControl* control) {
  if (TKxPropPanelCustom* panel = AsPropPanel(control)) {
    for (TControl* c : panel->StateControls) SaveControlState(store, c);
    return;
  }
  const std::string key = GetControlKey(control);
  if (control->InheritsFrom(TKxSpacer::StaticClass())) {
    store.WriteValue(key, MakeIntCell(static_cast<TKxSpacer*>(control)->GetStoredPosition()));
    return;
  }
  if (control->InheritsFrom(TKxCustomTree::StaticClass())) {
    auto* tree = static_cast<TKxCustomTree*>(control);
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < tree->GetColumnCount(); ++i) widths.push_back(tree->GetColumn(i)->Width());
    TObjMaker record;
    // Field 1 has to match the Enter(1) of the loading side, and the widths go in column order
    // because they are read back by position.
    record.WriteIntValues(1, widths);
    store.WriteValue(key, record.ExtractObject(true));
  }
}

}  // namespace kx
