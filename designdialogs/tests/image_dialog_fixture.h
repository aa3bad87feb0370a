#pragma once
// The image dialog over two registry image stores in a headless main window: 2 "sys" ("Система") and 4
// "col" ("Коллекция"), slots 1 and 3 free. "col" holds "red" (16 x 16), "anim" (8 x 8, two looping frames
// at 10 a second), the folder "Icons" with "blue" (16 x 16), "Icons\Small" (empty) and "bad" (a text
// cell, no picture); "sys" holds "ok" (24 x 12).
#include <memory>
#include <string>

#include "controls/tests/dialog_fixture.h"
#include "designdialogs/image_dialog.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::test {

class ImageDialogFixture : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    DialogFixture::SetUp();
    auto sys = std::make_unique<TImageRegStore>("TestSys", std::string("Система"_cp), "sys");
    auto col = std::make_unique<TImageRegStore>("TestCol", std::string("Коллекция"_cp), "col");
    this->sys = sys.get();
    this->col = col.get();
    ImageMan().RegisterStore(std::move(sys), 2);
    ImageMan().RegisterStore(std::move(col), 4);
    Put(*this->sys, "ok", kx::testing::MakeSolidImageCell(24, 12, 0, 255, 0, 255));
    Put(*this->col, "red", kx::testing::MakeSolidImageCell(16, 16, 0, 0, 255, 255));
    Put(*this->col, "anim", kx::testing::MakeTestImageCell(8, 8, 0, 2, 0, 0, 10, kAnimLoop));
    this->col->CreateFolder("Icons");
    this->col->CreateFolder("Icons\\Small");
    Put(*this->col, "Icons\\blue", kx::testing::MakeSolidImageCell(16, 16, 255, 0, 0, 255));
    Put(*this->col, "bad", MakeStrCell("no picture"));
    PictureFilesHook() = nullptr;
    ExportFolderHook() = nullptr;
  }
  void TearDown() override {
    PictureFilesHook() = nullptr;
    ExportFolderHook() = nullptr;
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  static void Put(TImageCustomStore& store, const std::string& name, PCell cell) {
    TCellPtr owned(cell);
    store.WriteImage(owned.get(), name);
  }
  // A dialog shown without waiting (a browser) in the desktop; the stores given are added first.
  TKxImageDialog* Browser(std::initializer_list<int32_t> stores = {}) {
    auto* dialog = new TKxImageDialog(form);
    for (int32_t s : stores) dialog->AddStore(s);
    dialog->SetParent(desktop);
    dialog->Show();
    Run();
    return dialog;
  }
  // The names of the thumbnails in order.
  static std::vector<std::string> Names(TKxImageList& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Item(i).Info->Name);
    return names;
  }
  // The index of the thumbnail of the name; -1.
  static int32_t IndexOf(TKxImageList& list, const std::string& name) {
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.Item(i).Info->Name == name) return i;
    return -1;
  }

  TImageRegStore* sys = nullptr;
  TImageRegStore* col = nullptr;
};

}  // namespace kx::test
