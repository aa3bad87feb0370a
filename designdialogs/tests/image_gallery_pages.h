#pragma once
// The image pages of the design-dialog gallery (tools/kx_designdialogs_gallery.cpp):
//   "image_selector"  the composite image selector holding a picture with overlays in two corners and
//                     its centre, and a selector in single mode given the same picture
//   "image_dialog"    the image dialog as a browser over the image collection, its folder "Стрелки"
//                     selected and its second thumbnail chosen
// The pictures come from a memory store that lists its folders (registered once under 3 "col").
#include <map>
#include <memory>
#include <set>
#include <string>

#include "designdialogs/image_dialog.h"
#include "designdialogs/image_selector.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::gallery {

inline constexpr int kImagePageW = 640, kImagePageH = 480;

// A memory store whose names are "\"-separated paths and whose folders are listed.
class TGalleryImageStore : public kx::testing::TMemoryImageStore {
 public:
  using TMemoryImageStore::TMemoryImageStore;
  void CreateFolder(std::string_view name) override { Folders.insert(std::string(name)); }
  bool EnumNext(TImageItemEnumRec& e) override {
    // The entries directly in the folder, folders first, each once: the last name given is the mark.
    std::vector<std::pair<std::string, bool>> entries;
    const std::string prefix = e.Folder.empty() ? std::string() : Trimmed(e.Folder) + "\\";
    for (const std::string& f : Folders)
      if (Direct(f, prefix)) entries.push_back({f.substr(prefix.size()), true});
    for (const auto& [name, cell] : Images)
      if (Direct(name, prefix)) entries.push_back({name.substr(prefix.size()), false});
    size_t next = 0;
    if (!e.Name.empty())
      for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].first == e.Name && entries[i].second == e.IsFolder) next = i + 1;
    if (next >= entries.size()) return false;
    e.Name = entries[next].first;
    e.IsFolder = entries[next].second;
    return true;
  }
  std::set<std::string> Folders;

 private:
  static std::string Trimmed(const std::string& folder) {
    return !folder.empty() && folder.front() == '\\' ? folder.substr(1) : folder;
  }
  static bool Direct(const std::string& name, const std::string& prefix) {
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.find('\\', prefix.size()) == std::string::npos;
  }
};

// A w x h picture: a filled disc of one colour on transparency.
inline PCell GalleryDisc(int32_t side, uint8_t b, uint8_t g, uint8_t r) {
  TKxBitmap bm;
  bm.Width = side;
  bm.Height = side;
  bm.FrameCount = 1;
  bm.Flags = kImageAlpha;
  uint8_t* p = bm.FramePixels(0);
  const double c = (side - 1) / 2.0;
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x, p += 4) {
      const bool in = (x - c) * (x - c) + (y - c) * (y - c) <= c * c;
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = in ? 255 : 0;
    }
  return bm.ToCell();
}

inline void EnsureGalleryImageStore() {
  // The toolbar's pictures, which the program's own system store would give, as plain marks.
  if (auto* sys = dynamic_cast<kx::testing::TMemoryImageStore*>(ImageMan().StoreAt(2))) {
    const struct {
      const char* Name;
      uint8_t B, G, R;
    } marks[] = {{"image", 200, 150, 60}, {"folder", 60, 190, 230}, {"idea", 40, 220, 250},
                 {"place", 60, 160, 60},  {"add", 40, 170, 40},     {"delete", 40, 40, 200}};
    for (const auto& m : marks)
      if (!sys->Images.count(m.Name)) sys->Images[m.Name].reset(GalleryDisc(16, m.B, m.G, m.R));
  }
  if (ImageMan().StoreCount() >= 3 && ImageMan().StoreAt(3)) return;
  auto store = std::make_unique<TGalleryImageStore>(std::string("Коллекция изображений"_cp), "col");
  store->Images["doc"].reset(kx::testing::MakeSolidImageCell(32, 32, 230, 230, 230, 255, kImageAlpha));
  store->Images["green"].reset(GalleryDisc(32, 60, 170, 60));
  store->Images["red"].reset(GalleryDisc(32, 40, 40, 210));
  store->Images["blue"].reset(GalleryDisc(32, 210, 120, 40));
  store->Folders.insert(std::string("Стрелки"_cp));
  store->Folders.insert(std::string("Стрелки\\Малые"_cp));
  for (int i = 0; i < 5; ++i)
    store->Images[std::string("Стрелки\\"_cp) + "arrow" + std::to_string(i)].reset(
        GalleryDisc(16, static_cast<uint8_t>(40 * i), 100, static_cast<uint8_t>(200 - 40 * i)));
  ImageMan().RegisterStore(std::move(store), 3);
}

inline void BuildImageSelectorPage(platform::TWinControl* view) {
  EnsureGalleryImageStore();
  auto* selector = new TKxImageSelector(view);
  selector->SetParent(view);
  selector->SetBounds(20, 20, 200, 160);
  TKxImage image;
  auto add = [&image](const char* name, TRect rect) {
    TImagePart& part = image.AddPart();
    part.SetAddress({3, name});
    part.Rect = rect;
  };
  add("doc", {0, 0, 1000, 1000});
  add("red", {0, 0, 600, 600});
  add("blue", {400, 400, 1000, 1000});
  add("green", {200, 200, 800, 800});
  selector->SetImage(&image);
  selector->Show();
  auto* single = new TKxImageSelector(view);
  single->SetParent(view);
  single->SetBounds(240, 20, 120, 120);
  single->SetSingle(true);
  single->SetImage(&image);  // the last part given stays
  single->Show();
}

inline void BuildImageDialogPage(platform::TWinControl* view) {
  EnsureGalleryImageStore();
  auto* dialog = new TKxImageDialog(view);
  dialog->AddStore(3);
  dialog->KeepState = false;
  dialog->SetParent(view);
  dialog->SetBounds(0, 0, kImagePageW, kImagePageH);
  dialog->Show();
  dialog->Tree()->SelectItem(dialog->FindNode(3, "Стрелки"_cp));
  dialog->List()->SetSelected(1);
}

}  // namespace kx::gallery
