#pragma once
// A headless main window with the configuration store and two memory image stores: 3 "col" (the image
// collection: "red" 16 x 16, "blue" 16 x 16, "anim" 8 x 8 in two frames) and 4 "om" ("class" 16 x 16
// green), as the composite image selector offers them by default.
#include <memory>

#include "controls/tests/dialog_fixture.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::test {

class ImageStoresFixture : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    auto col = std::make_unique<kx::testing::TMemoryImageStore>(std::string("Коллекция"_cp), "col");
    col->Images["red"].reset(kx::testing::MakeSolidImageCell(16, 16, 0, 0, 255, 255, 1));
    col->Images["blue"].reset(kx::testing::MakeSolidImageCell(16, 16, 255, 0, 0, 255, 1));
    col->Images["anim"].reset(kx::testing::MakeTestImageCell(8, 8, 0, 2, 0, 0, 10, kAnimLoop));
    collection = col.get();
    ImageMan().RegisterStore(std::move(col), 3);
    auto om = std::make_unique<kx::testing::TMemoryImageStore>(std::string("Классы"_cp), "om");
    om->Images["class"].reset(kx::testing::MakeSolidImageCell(16, 16, 0, 255, 0, 255, 1));
    ImageMan().RegisterStore(std::move(om), 4);
    DialogFixture::SetUp();
  }
  void TearDown() override {
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // An image of parts, each a store image at a rectangle.
  struct TPartDecl {
    int32_t Store;
    const char* Name;
    TRect Rect;
  };
  static std::unique_ptr<TKxImage> ImageOf(std::initializer_list<TPartDecl> parts) {
    auto image = std::make_unique<TKxImage>();
    for (const TPartDecl& d : parts) {
      TImagePart& part = image->AddPart();
      part.SetAddress({d.Store, d.Name});
      part.Rect = d.Rect;
    }
    return image;
  }

  kx::testing::TMemoryImageStore* collection = nullptr;
};

}  // namespace kx::test
