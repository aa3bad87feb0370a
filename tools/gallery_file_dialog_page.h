#pragma once
// The gallery page of the program's file-open dialog (part of kx_gallery):
//   "file_open_dialog"  the dialog over a small folder of its own ("Документы": the folders "Архив" and
//                       "Отчёты", the files "Сводка.txt", "план.txt" and "readme.txt"; "Отчёты" holds
//                       "Итоги 2026.txt"), its tree starting at that folder, which is open, several files
//                       selectable at once. Driven, it
//                       reports the open folder below the top ("folder=", empty for the top itself),
//                       the file-name edit's text ("filename=") and the dialog's modal result
//                       ("result=", 0 while it runs).
//   "folder_dialog"     the same dialog choosing a folder ("Выбор папки"): only the folders "Архив" and
//                       "Отчёты" are listed, OK answers the open folder or the one picked. Driven, it
//                       reports as "file_open_dialog" does.
// The folder is made in a fresh temporary folder when the page is built and removed when the program
// ends, so the page looks the same on every machine.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "controls/file_open_dialog.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "tools/gallery_dialog_pages.h"

namespace kx::gallery {

inline constexpr int kFileDialogPageW = 520, kFileDialogPageH = 360;

// The page's folder tree, removed when the program ends.
class TGalleryFiles {
 public:
  ~TGalleryFiles() {
    std::error_code ec;
    if (!base_.empty()) std::filesystem::remove_all(base_, ec);
  }
  // The top folder "Документы" (made on first use), as a Windows-1251 path.
  std::string Top() {
    if (base_.empty()) {
      std::random_device rd;
      base_ = std::filesystem::temp_directory_path() / ("kx-gallery-" + std::to_string(rd()) + std::to_string(rd()));
      const std::filesystem::path top = base_ / "Документы";
      std::filesystem::create_directories(top / "Архив");
      std::filesystem::create_directories(top / "Отчёты");
      for (const char* name : {"Сводка.txt", "план.txt", "readme.txt"}) std::ofstream(top / name) << "x";
      std::ofstream(top / "Отчёты" / "Итоги 2026.txt") << "x";
    }
    return Utf8ToCp1251((base_ / "Документы").string());
  }

 private:
  std::filesystem::path base_;
};

inline TGalleryFiles& GalleryFiles() {
  static TGalleryFiles files;
  return files;
}

inline void BuildFileOpenDialogPage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDialogDesktop(view);
  auto* d = new TKxFileOpenDialog(desktop);
  d->SetParent(desktop);
  d->SetBounds(10, 10, kFileDialogPageW - 20, kFileDialogPageH - 20);
  d->SetTopFolder(GalleryFiles().Top());
  d->SetMultipleSelection(true);
  d->Show();
  Application->ProcessMessages();
}

inline void BuildFolderDialogPage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDialogDesktop(view);
  auto* d = new TKxFileOpenDialog(desktop);
  d->SetParent(desktop);
  d->SetBounds(10, 10, kFileDialogPageW - 20, kFileDialogPageH - 20);
  d->SetTopFolder(GalleryFiles().Top());
  d->SetFolderMode(true);
  d->Show();
  Application->ProcessMessages();
}

// Driven: the open folder below the top, the edit's text and the modal result.
inline std::string FileOpenDialogState(TWinControl* view) {
  auto* desktop = view->ControlCount() ? dynamic_cast<TWinControl*>(view->Controls(0)) : nullptr;
  for (int i = 0; desktop && i < desktop->ControlCount(); ++i)
    if (auto* d = dynamic_cast<TKxFileOpenDialog*>(desktop->Controls(i))) {
      const std::string below = d->Folder().substr(std::min(d->Folder().size(), d->TopFolder().size() + 1));
      return "folder=" + Cp1251ToUtf8(below) + "\nfilename=" + Cp1251ToUtf8(d->FileNameEdit()->Text().Text()) +
             "\nresult=" + std::to_string(d->ModalResult()) + "\n";
    }
  return {};
}

}  // namespace kx::gallery
