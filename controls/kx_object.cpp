/*
 * Routes changes of visibility and parent, and loading and saving, to whichever owner a properties
 * object has. Each object holds an item or a panel: an item is told before and after a change of
 * the stored value, while a panel shows or hides itself and hears of a new parent afterwards.
 */
#include "controls/kx_object.h"

namespace kx {

// ---- TKxProperties

int32_t TKxProperties::GetIndex() const {
  if (!panel_) return 0;
  platform::TControl& control = panel_->OwnerControl();
  const platform::TWinControl* parent = control.Parent();
  if (!parent) return 0;
  // A linear search; the first control in the list answers 1, which leaves 0 free for "no place".
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (parent->Controls(i) == &control) return i + 1;
  return 0;
}

void TKxProperties::SaveProperties(TObjMaker& maker) {
  if (panel_) panel_->SavePanelProperties(maker);
}

void TKxProperties::LoadProperties(TObjMaker& maker) {
  if (panel_) panel_->LoadPanelProperties(maker);
}

bool TKxProperties::GetVisible() const {
  if (panel_) return panel_->OwnerControl().Visible();
  return flags_ & 1;
}

void TKxProperties::SetVisible(bool value) {
  if (value == GetVisible()) return;
  if (panel_) {
    panel_->SetPanelVisible(value);
    return;
  }
  if (item_) item_->BeforeChange(ckVisible);
  SetVisibleBit(value);
  if (item_) item_->AfterChange(ckVisible);
}

void TKxProperties::SetParent(TObject* parent) {
  if (parent == parent_) return;
  if (item_) item_->BeforeChange(ckParent);
  parent_ = parent;
  if (item_) item_->AfterChange(ckParent);
  else if (panel_) panel_->PropertyChanged(ckParent);
}

// ---- TKxObject

TKxObject::~TKxObject() {
  if (properties_ && properties_->OnFree) properties_->OnFree(this);
  properties_.reset();
  data_.reset();
}

void TKxObject::CreateProperties(std::unique_ptr<TKxProperties>& properties) {
  properties = std::make_unique<TKxProperties>(this);
}

TKxProperties* TKxObject::Properties() {
  if (!propertiesMade_) {
    // A flag of its own, since CreateProperties may make nothing and would otherwise be asked
    // again at each call.
    propertiesMade_ = true;
    CreateProperties(properties_);
  }
  return properties_.get();
}

void TKxObject::LoadFrom(TObjMaker& maker) {
  loading_ = true;
  try {
    LoadProperties(maker);
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
}

}  // namespace kx
