#pragma once
// A headless main window holding a plain desktop panel in which the tests put their forms.
#include "controls/kx_form.h"
#include "controls/size_editor.h"
#include "controls/tests/panel_fixture.h"

namespace kx::testing {

class FormFixture : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    desktop = Make<TKxCustomPanel>(form, 0, 0, 10, 10);
    desktop->SetAlign(alClient);
    desktop->SetColor(clTeal);
    Run();
  }
  void TearDown() override {
    SetDesignMode(false);
    delete desktop;  // its forms and their panels go with it
    DoneSizeEditors();
    DoneFormManager();
    PanelFixture::TearDown();
  }
  template <class T = TKxSimpleForm>
  T* MakeForm(int l, int t, int w, int h, bool show = true) {
    auto* f = new T(form);
    f->SetParent(desktop);
    f->SetBounds(l, t, w, h);
    if (show) f->Show();
    Run();
    return f;
  }
  // A focusable panel (a tab stop) inside a container.
  TRecordingPanel* Focusable(TWinControl* parent, int l, int t, int w = 40, int h = 30) {
    auto* p = Make(parent, l, t, w, h);
    p->SetOptions(p->Options() | kpoFocusable);
    return p;
  }
  TWinControl* Focus() const { return Application->FocusedControl(); }

  TKxCustomPanel* desktop = nullptr;
};

}  // namespace kx::testing
