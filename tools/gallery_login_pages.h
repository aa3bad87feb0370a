#pragma once
// Gallery pages of the login's dialogs (part of kx_gallery).
//   "login_dialog"    the login dialog with a server and a user name typed and a password masked, the
//                     password edit focused, the quick buttons in the button row
//   "select_desktop"  the desktop selection dialog listing three desktops, the second one selected
#include "controls/kx_tree.h"
#include "platform/ui/application.h"
#include "scenario/login_dialog.h"
#include "scenario/select_desktop_dialog.h"
#include "tools/gallery_dialog_pages.h"

namespace kx::gallery {

inline constexpr int kLoginPageW = 400, kLoginPageH = 260;
inline constexpr int kSelectDesktopPageW = 340, kSelectDesktopPageH = 260;

inline void BuildLoginDialogPage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDialogDesktop(view);
  auto* d = new TLoginDialog(desktop);
  d->SetParent(desktop);
  d->SetPlacement(kplAsIs);
  d->SetHeightSizing(kSizingFixed);
  d->SetBounds(20, 20, kLoginPageW - 40, kLoginPageH - 40);
  d->SetInitial("localhost:5070", "Иванов"_cp);
  d->Show();
  d->PasswordEdit()->Text().SetText("secret");
  d->PasswordEdit()->SetFocus();
  Application->ProcessMessages();
}

// The object model is not open here, so the page puts in the items the dialog would list: each a
// desktop form's icon and caption.
inline void BuildSelectDesktopPage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDialogDesktop(view);
  auto* d = new TSelectDesktopDialog(desktop);
  d->SetParent(desktop);
  d->SetPlacement(kplAsIs);
  d->SetHeightSizing(kSizingFixed);
  d->SetBounds(20, 20, kSelectDesktopWidth, kSelectDesktopPageH - 40);
  d->Show();
  TKxTree* tree = d->Tree();
  for (std::string_view caption : {"Бухгалтерия"_cp, "Склад"_cp, "Отдел кадров"_cp})
    TKxTreeItem::CreateWithText(tree, "desktop", caption);
  tree->SelectItem(tree->Items().GetItem(1));
  tree->FocusItem(tree->Items().GetItem(1));
  tree->SetFocus();
  Application->ProcessMessages();
}

}  // namespace kx::gallery
