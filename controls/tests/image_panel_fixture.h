#pragma once
// The panel fixture with a memory image store "sys": "img16" (16 x 16 red), "wide" (40 x 20 blue) and
// "anim" (8 x 8, two frames looping at 10 frames a second).
#include "controls/tests/panel_fixture.h"
#include "values/image_stores.h"
#include "values/tests/image_test_support.h"

namespace kx::testing {

class ImagePanelFixture : public PanelFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    auto sys = std::make_unique<TMemoryImageStore>("System", "sys");
    sys->Images["img16"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));
    sys->Images["wide"].reset(MakeSolidImageCell(40, 20, 255, 0, 0));
    sys->Images["anim"].reset(MakeTestImageCell(8, 8, 0, 2, 0, 0, 10, kAnimLoop));
    ImageMan().RegisterStore(std::move(sys), 2);
    PanelFixture::SetUp();
  }
  void TearDown() override {
    PanelFixture::TearDown();
    DoneImageUnit();
  }
};

}  // namespace kx::testing
