#pragma once
// The gallery pages of the image field (part of kx_dataparts_gallery):
//   "image_field"        the field's image panel as the field makes it (sunken frame, image border 5, the
//                        picture scaled into it keeping its proportion), once with a picture and once
//                        empty, each with its caption below
//   "image_view_form"    the view form "Просмотр изображения" showing the picture
//   "image_open_dialog"  the open dialog as the field sets it up ("Загрузка изображения из файла", the
//                        picture filter) over a folder "Снимки" of its own
//   "image_save_dialog"  the save dialog ("Сохранение изображения", BMP / PNG / JPG, PNG chosen) over the
//                        same folder with a typed name
// The picture is drawn here (sky, sun, hills), stored as an image cell the way the field stores one. The
// folder is made in a fresh temporary folder on first use and removed when the program ends.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "controls/custom_panel.h"
#include "controls/file_open_dialog.h"
#include "dataparts/dp_image.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "values/picture_files.h"

namespace kx::gallery {

inline constexpr int kImageFieldPageW = 420, kImageFieldPageH = 200;
inline constexpr int kImageViewPageW = 420, kImageViewPageH = 320;
inline constexpr int kImageDialogPageW = 560, kImageDialogPageH = 400;

// A 320 x 240 landscape: a sky fading to the horizon, a sun, two hills.
inline TPicture GalleryLandscape() {
  TPicture p;
  p.Allocate(320, 240, 24);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* o = p.Row(y) + 4 * x;
      const int hill1 = 130 + (x - 90) * (x - 90) / 150;   // the far hill's top at (90, 130)
      const int hill2 = 160 + (x - 250) * (x - 250) / 220;  // the near one's at (250, 160)
      const int sx = x - 240, sy = y - 60;
      if (y > hill1 || y > hill2) {
        o[0] = 40;
        o[1] = static_cast<uint8_t>(120 + (y > hill2 ? 30 : 0));
        o[2] = 50;
      } else if (sx * sx + sy * sy < 28 * 28) {
        o[0] = 60;
        o[1] = 210;
        o[2] = 250;
      } else {
        o[0] = 235;
        o[1] = static_cast<uint8_t>(150 + y / 3);
        o[2] = static_cast<uint8_t>(90 + y / 2);
      }
    }
  return p;
}

// The landscape as the field shows a stored value: an image of the stored cell.
inline std::unique_ptr<TKxImage> GalleryLandscapeImage() {
  TCellPtr cell(TKxImageImport::BitmapToFrames(GalleryLandscape(), 1, true)->ToCell());
  return ImageOfCell(cell.get());
}

class TGalleryPictureFiles {
 public:
  ~TGalleryPictureFiles() {
    std::error_code ec;
    if (!base_.empty()) std::filesystem::remove_all(base_, ec);
  }
  // The folder "Снимки" (made on first use), as a Windows-1251 path.
  std::string Top() {
    if (base_.empty()) {
      std::random_device rd;
      base_ = std::filesystem::temp_directory_path() / ("kx-gallery-" + std::to_string(rd()) + std::to_string(rd()));
      const std::filesystem::path top = base_ / "Снимки";
      std::filesystem::create_directories(top / "Архив");
      for (const char* name : {"Фото 1.jpg", "Фото 2.png", "схема.bmp", "значок.ico", "readme.txt"})
        std::ofstream(top / name) << "x";
    }
    return platform::Utf8ToCp1251((base_ / "Снимки").string());
  }

 private:
  std::filesystem::path base_;
};

inline TGalleryPictureFiles& GalleryPictureFiles() {
  static TGalleryPictureFiles files;
  return files;
}

inline void BuildImageFieldPage(platform::TWinControl* view) {
  const auto add = [view](int left, std::unique_ptr<TKxImage> image, std::string_view caption) {
    auto* panel = new TImageCtrl(view);
    panel->SetParent(view);
    panel->SetBounds(left, 10, 190, 150);
    if (image) panel->Image().SetImage(std::move(image));
    auto* label = new TKxImagePanel(view);
    label->SetParent(view);
    label->SetBounds(left, 166, 190, 22);
    label->Text().SetText(caption);
  };
  add(10, GalleryLandscapeImage(), "С изображением"_cp);
  add(220, nullptr, "Без изображения"_cp);
}

inline void BuildImageViewFormPage(platform::TWinControl* view) {
  auto* form = new TImageViewForm(view);
  form->SetParent(view);
  form->SetBounds(10, 10, kImageViewPageW - 20, kImageViewPageH - 20);
  form->SetImage(*GalleryLandscapeImage());
  form->Show();
}

inline TKxFileOpenDialog* AddImageFileDialog(platform::TWinControl* view, bool save) {
  auto* desktop = new TKxCustomPanel(view);
  desktop->SetParent(view);
  desktop->SetAlign(platform::TAlign::alClient);
  desktop->SetColor(0x808000);
  auto* d = new TKxFileOpenDialog(desktop);
  d->SetParent(desktop);
  d->SetBounds(10, 10, kImageDialogPageW - 20, kImageDialogPageH - 20);
  d->SetTopFolder(GalleryPictureFiles().Top());
  d->SetSaveMode(save);
  d->SetTitle(save ? kImageSaveTitle : kImageOpenTitle);
  d->SetFilter(save ? kImageSaveFilter : kImageOpenFilter);
  if (save) {
    d->SetFilterIndex(1);
    d->FileNameEdit()->Text().SetText("Фото 3"_cp);
  }
  d->Show();
  platform::Application->ProcessMessages();
  return d;
}

inline void BuildImageOpenDialogPage(platform::TWinControl* view) { AddImageFileDialog(view, false); }
inline void BuildImageSaveDialogPage(platform::TWinControl* view) { AddImageFileDialog(view, true); }

}  // namespace kx::gallery
