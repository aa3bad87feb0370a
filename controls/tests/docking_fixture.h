#pragma once
// A headless main window laid out as the client session lays out its own: a top and a bottom host
// (horizontal), a left and a right host (vertical) around a desktop panel on which dock windows float.
// Hosts register in the order left, top, right, bottom.
#include <gtest/gtest.h>

#include <optional>

#include "controls/desktop_panel.h"
#include "controls/docking.h"
#include "controls/kx_form.h"
#include "controls/layout.h"
#include "controls/size_editor.h"
#include "controls/skins.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"

namespace kx::testing {

using namespace kx::platform;

class DockFixture : public ::testing::Test {
 protected:
  static constexpr int kSide = 60;  // the hosts' fixed thickness here

  void SetUp() override {
    InitSkins();
    backend = InitHeadlessApplication(1000, 700);
    mainForm = new TForm(Application);
    mainForm->SetBounds(0, 0, 800, 600);
    mainForm->Show();
    client = new TKxCustomPanel(mainForm);
    client->SetParent(mainForm);
    client->SetAlign(alClient);
    TKxLayout* column = TKxLayout::CreateIn(client, true, lmColumn);
    column->SetMargin(0);
    column->SetSpacing(0);
    left = MakeHost("L", 1);
    top = MakeHost("T", 0);
    right = MakeHost("R", 1);
    bottom = MakeHost("B", 0);
    desktop = new TKxDesktopPanel(mainForm);
    desktop->SetParent(client);
    desktop->SetColor(clTeal);
    desktop->Show();  // a desktop, like any form, is made hidden
    column->AddItem(top);
    TKxLayout* row = column->AddSubLayout();
    row->SetSpacing(0);
    row->AddItem(left);
    row->AddItem(desktop);
    row->AddItem(right);
    column->AddItem(bottom);
    column->EndUpdate();
    dockDesktop_.emplace(desktop);
    Run();
  }
  void TearDown() override {
    dockDesktop_.reset();
    delete mainForm;
    DoneDockMan();
    DoneSizeEditors();
    DoneFormManager();
    DestroyApplication();
    DoneSkins();
  }
  TDockHostPanel* MakeHost(const char* name, uint8_t orientation) {
    auto* h = new TDockHostPanel(mainForm);
    h->SetParent(client);
    h->SetHostName(name);
    h->SetOrientation(orientation);
    h->SetBounds(0, 0, kSide, kSide);
    if (orientation == 0) h->SetHeightSizing(kSizingFixed);
    else h->SetWidthSizing(kSizingFixed);
    return h;
  }
  // A docking panel of a fixed size, docked into the host.
  TDockingPanel* Docked(TDockHostPanel* host, int w = 50, int h = 30) {
    auto* p = new TDockingPanel(mainForm);
    p->SetBounds(0, 0, w, h);
    p->SetWidthSizing(kSizingFixed);
    p->SetHeightSizing(kSizingFixed);
    p->SetColor(clYellow);
    p->DockTo(host);
    Run();
    return p;
  }
  // Floats the panel and puts its window in the middle of the desktop.
  TDockWindow* Floated(TDockingPanel* p) {
    TDockWindow* w = p->Float();
    const TRect d = desktop->GetScreenRect();
    w->SetScreenRect(MoveRectTo(w->GetScreenRect(), d.Left + 200, d.Top + 150));
    Run();
    return w;
  }
  void Run() { backend->RunUntilIdle(); }
  void Shift(bool down) {
    if (down) backend->KeyDown(VK_SHIFT);
    else backend->KeyUp(VK_SHIFT);
    Run();
  }
  static TPoint At(TControl* c, int x, int y) { return c->ClientToScreen(TPoint{x, y}); }
  static TPoint Moved(TPoint p, int dx, int dy) { return {p.X + dx, p.Y + dy}; }
  // Presses on the window's header and drags it by (dx, dy), the button still down.
  void GrabHeader(TDockWindow* w, int dx, int dy) {
    const TPoint start = At(w->Header(), 30, 5);
    backend->MouseDown(start);
    backend->MouseMove(Moved(start, 10, 0));
    backend->MouseMove(Moved(start, dx, dy));
    Run();
    grab = Moved(start, dx, dy);
  }
  void MoveTo(TPoint p) {
    backend->MouseMove(p);
    Run();
    grab = p;
  }
  void Release() {
    backend->MouseUp(grab);
    Run();
  }

  THeadlessBackend* backend = nullptr;
  TForm* mainForm = nullptr;
  TKxCustomPanel* client = nullptr;
  TKxDesktopPanel* desktop = nullptr;
  TDockHostPanel *left = nullptr, *top = nullptr, *right = nullptr, *bottom = nullptr;
  TPoint grab;
  std::optional<TScopedDockDesktop> dockDesktop_;
};

}  // namespace kx::testing
