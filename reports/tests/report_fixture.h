#pragma once
// A report page on a shown headless form at a fixed base scale of 0.25 pixel per 0.1 mm (zoom 1: four
// tenths of a millimetre a pixel, grid step 25), with helpers that add items and find page points on
// the screen.
#include <string>

#include "controls/controls_init.h"
#include "values/kx_image.h"  // before the image fixture, which uses it
#include "controls/tests/image_panel_fixture.h"
#include "platform/ui/messages.h"
#include "reports/report_label.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"

namespace kx::testing {

class ReportFixture : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    form->SetBounds(0, 0, 780, 580);
    SetReportBaseScale(0.25);
    page = new TKxReportPage(form);
    page->SetBounds(0, 0, 760, 560);
    page->SetParent(form);
    Run();
  }
  void TearDown() override {
    delete page;
    page = nullptr;
    ImagePanelFixture::TearDown();
  }
  template <class T = TKxReportLabel>
  T* Add(TObject* parent, const TRect& bounds) {
    auto* item = new T();
    item->SetParentObject(parent);
    item->SetBoundsRect(bounds);
    return item;
  }
  // Paints, so that every item knows its client rectangle.
  void Paint() {
    page->ClientPanel().Invalidate();
    Run();
  }
  // A page point (0.1 mm) on the screen.
  TPoint Screen(TPoint pagePoint) { return page->ClientPanel().ClientToScreen(page->PageToClient(pagePoint)); }
  TPoint ScreenOfClient(TPoint clientPoint) { return page->ClientPanel().ClientToScreen(clientPoint); }
  void ClickAt(TPoint screen, TShiftState shift = 0) {
    if (shift & ssShift) backend->KeyDown(VK_SHIFT);
    backend->MouseMove(screen);
    backend->Click(screen);
    if (shift & ssShift) backend->KeyUp(VK_SHIFT);
    Run();
  }
  // Presses at a screen point, moves in steps to the end point and releases there.
  void DragScreen(TPoint from, TPoint to, int steps = 3) {
    backend->MouseMove(from);
    backend->MouseDown(from);
    for (int i = 1; i <= steps; ++i)
      backend->MouseMove({from.X + (to.X - from.X) * i / steps, from.Y + (to.Y - from.Y) * i / steps});
    backend->MouseUp(to);
    Run();
  }
  std::vector<TKxReportItem*> Selected() {
    std::vector<TKxReportItem*> v;
    for (int i = 0; i < page->GetSelectedCount(); ++i) v.push_back(page->GetSelected(i));
    return v;
  }

  TKxReportPage* page = nullptr;
};

}  // namespace kx::testing
