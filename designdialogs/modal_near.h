#pragma once
// Where the design dialogs run a modal dialog opened from one of their controls: beside the control's
// form (its parent, else the form itself), else in the main window; and the dialog freed when the call
// ends, also when showing it raises.
#include "controls/kx_form.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kx {

inline platform::TWinControl* ModalParentNear(platform::TControl* near) {
  platform::TWinControl* parent = platform::Application ? platform::Application->MainForm() : nullptr;
  for (platform::TControl* c = near; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
  return parent;
}

template <class T>
struct TModalNear {
  T* Dialog = new T(nullptr);
  explicit TModalNear(platform::TControl* near) { Dialog->SetParent(ModalParentNear(near)); }
  ~TModalNear() { Dialog->Free(); }
  TModalNear(const TModalNear&) = delete;
  TModalNear& operator=(const TModalNear&) = delete;
};

}  // namespace kx
