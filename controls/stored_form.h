#pragma once
// TKxStoredForm: a captioned form that keeps its geometry and the state of chosen sub-controls in the
// configuration store named after it (its component name, else its class name) between runs.
//
// Stored values (all only while KeepState is true):
//   "Maximized"        BOOL   the form was maximized
//   "Rect"             16-byte untyped cell: left, top, right, bottom (signed 32-bit); the normal bounds
//                      when maximized, else the current bounds
//   key of a spacer    INT    the splitter position in hundredths of a per cent
//   key of a tree      object container cell: field 1 a record whose field N is the width of column N
// The key of a sub-control is its class name followed by its index among its parent's controls, then
// that parent's index among its parent's controls, and so on up to the form (no separators).
//
// The state is read once, on the first show, and written once, just before the form is freed. Reading
// and writing never raise: a missing store, a damaged cell or a failing sub-control ends that step
// (logged), keeping what was applied so far. Only the typed cell readers touch stored bytes, and each
// checks the cell's type and size first.
//
// User-interface thread only.
#include <string>
#include <vector>

#include "controls/kx_form.h"

namespace kx {

class TConfigStore;

class TKxStoredForm : public TKxForm {
  KX_CLASS(TKxStoredForm, TKxForm)

 public:
  explicit TKxStoredForm(platform::TComponent* owner);
  ~TKxStoredForm() override;

  // ---- virtual operations added, in slot order
  virtual void SaveState(TConfigStore& store);
  virtual void LoadState(TConfigStore& store);

  bool KeepState = false;
  // The sub-controls whose state is kept (not owned): spacers, trees and property panels (whose own
  // lists are walked).
  std::vector<TControl*> StateControls;

  std::string GetSectionName() const;
  std::string GetControlKey(TControl* control) const;
  void LoadControlState(TConfigStore& store, TControl* control);
  void SaveControlState(TConfigStore& store, TControl* control);

  void FirstShow() override;
  void BeforeDestruction() override;
};

}  // namespace kx
