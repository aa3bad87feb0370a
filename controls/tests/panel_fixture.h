#pragma once
// A shown headless form for the panel and layout tests, and a panel that records what reaches it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controls/custom_panel.h"
#include "controls/layout.h"
#include "controls/skins.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"

namespace kx::testing {

using namespace kx::platform;

// The bytes of a cell, header included, as hexadecimal pairs separated by blanks.
inline std::string Hex(const TCell* cell) {
  if (!cell) return "<none>";
  const auto* p = reinterpret_cast<const uint8_t*>(cell);
  std::string s;
  char buf[4];
  for (uint32_t i = 0; i < GetCellSize(cell); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
    s += buf;
  }
  return s;
}

class TRecordingPanel : public TKxCustomPanel {
 public:
  explicit TRecordingPanel(TComponent* owner) : TKxCustomPanel(owner) {}
  int paints = 0, clicks = 0, dblClicks = 0, downs = 0;
  std::vector<TRegion> regions;  // the update region of each paint
  TSize content{};               // answered by GetContentSize when set
  bool fixedContent = false;

  void Click(const TKxClickRecord& c) override {
    ++clicks;
    TKxCustomPanel::Click(c);
  }
  void DblClick(const TKxClickRecord& c) override {
    ++dblClicks;
    TKxCustomPanel::DblClick(c);
  }
  TSize GetContentSize() override { return fixedContent ? content : TKxCustomPanel::GetContentSize(); }

 protected:
  void Paint() override {
    ++paints;
    TKxCustomPanel::Paint();
    regions.push_back(UpdateRegionOfPaint());
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    ++downs;
    TKxCustomPanel::MouseDown(b, s, x, y);
  }
};

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSkins();
    backend = InitHeadlessApplication(800, 600);
    form = new TForm(Application);
    form->SetBounds(0, 0, 600, 400);
    form->Show();
    Run();
  }
  void TearDown() override {
    delete form;
    DestroyApplication();
    DoneSkins();
  }
  void Run() { backend->RunUntilIdle(); }
  // A key press delivered and handled.
  void Key(uint16_t vk, TShiftState shift = 0) {
    backend->PressKey(vk, shift);
    Run();
  }
  // Typed text, one UTF-8 character per message, each handled before the next, as a user types.
  void TypeChars(const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
      std::size_t n = 1;
      while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
      backend->TypeText(utf8.substr(i, n));
      Run();
      i += n;
    }
  }
  template <class T = TRecordingPanel>
  T* Make(TWinControl* parent, int l, int t, int w, int h) {
    auto* p = new T(form);
    p->SetBounds(l, t, w, h);
    p->SetParent(parent);
    return p;
  }
  // A client point of a control on the screen.
  static TPoint At(TControl* c, int x, int y) { return c->ClientToScreen(TPoint{x, y}); }
  static TPoint Moved(TPoint p, int dx, int dy) { return {p.X + dx, p.Y + dy}; }

  THeadlessBackend* backend = nullptr;
  TForm* form = nullptr;
};

}  // namespace kx::testing
