#pragma once
// Gallery pages of the edit, the caption editor and the popup menu (part of kx_gallery).
//   "edits"          an empty edit, one with text, one focused with a selection and the caret, a disabled one
//                    and a read-only one
//   "caption_editor" a caption editor open over a label, its text selected
//   "menu_open"      a panel whose right click opens the sample menu: a header, items with images and
//                    shortcuts, an open submenu, a separator and a disabled item; the headless page
//                    shows it open with the submenu opened by the keyboard
//   "edit_scroll"    a long text in edits that keep their width: unfocused (its head, cut) and focused
//                    with the caret after the last character (the text scrolled to show it)
//   "menu_edge"      a small page whose right click opens the sample menu; the headless page shows it
//                    opened near the bottom-right corner, reaching past the page (a popup is a window
//                    of its own, placed against the work area)
//   "popup_edge"     a small page with an editable combo at its bottom edge and a panel with a hint wider
//                    than the page at its right edge; the headless page shows the combo's list open,
//                    reaching past the page
#include <functional>
#include <string_view>

#include "controls/caption_editor.h"
#include "controls/combo_box.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/scroll_box.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"

namespace kx::gallery {

using namespace kx::platform;

inline constexpr int kEditPageW = 232, kEditPageH = 5 * 30 + 14;
inline constexpr int kCaptionPageW = 240, kCaptionPageH = 80;
inline constexpr int kMenuPageW = 420, kMenuPageH = 250;
inline constexpr int kEditScrollPageW = 200, kEditScrollPageH = 2 * 30 + 14;
inline constexpr int kMenuEdgePageW = 200, kMenuEdgePageH = 120;
inline constexpr int kPopupEdgePageW = 220, kPopupEdgePageH = 100;
// The popup edge page's editable combo (at the bottom edge) and the panel with the long hint (at the right).
inline constexpr TRect kPopupEdgeCombo{8, kPopupEdgePageH - 32, 148, kPopupEdgePageH - 8};
inline constexpr TRect kPopupEdgeHinted{156, 8, kPopupEdgePageW - 8, 60};
inline constexpr std::string_view kPopupEdgeHint = "Подсказка шире окна, в котором её показывают"_cp;
// Where the edge page opens its menu (page client coordinates): near its bottom-right corner.
inline constexpr TPoint kMenuEdgePoint{kMenuEdgePageW - 20, kMenuEdgePageH - 20};
// The text of the scrolled edits: far wider than they are.
inline constexpr std::string_view kLongEditText = "Съешь же ещё этих мягких французских булок, да выпей чаю"_cp;
// Where the menu page opens its menu, in the page's client coordinates (a right click there does too).
inline constexpr TPoint kMenuPoint{40, 40};
// The keys that open the submenu: Down to the header, the first item and the submenu item, then Right.
inline constexpr uint16_t kSubmenuKeys[] = {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT};

// Selects the text of a caret-edited container from x = `from` to x = `to` (client pixels of its window)
// as a mouse drag would.
inline void DragSelect(TKxTextContainer& text, int from, int to) {
  for (const auto& [msg, x] : {std::pair{WM_LBUTTONDOWN, from}, {WM_MOUSEMOVE, to}, {WM_LBUTTONUP, to}}) {
    TMessage m{msg, MK_LBUTTON, MakeLParam(x, 8), 0};
    text.HandleEditMessage(m);
  }
}

// Built once the page is shown: the third edit takes the focus and the caret.
inline void BuildEditsPage(TWinControl* view) {
  const std::string_view texts[] = {"", "Текст в поле"_cp, "Выделенный текст"_cp, "Недоступно"_cp,
                                    "Только для чтения"_cp};
  TKxEdit* edits[5];
  for (int i = 0; i < 5; ++i) {
    auto* e = new TKxEdit(view);
    e->SetBounds(8, 8 + 30 * i, kEditPageW - 16, 24);
    e->SetParent(view);
    e->Text().SetText(texts[i]);
    edits[i] = e;
  }
  edits[3]->SetEnabled(false);
  edits[4]->SetOptions(edits[4]->Options() | kpoReadOnly);
  edits[2]->SetFocus();
  Application->ProcessMessages();
  TCanvas& c = edits[2]->Canvas();
  DragSelect(edits[2]->Text(), 4 + c.TextWidth("Выделе"_cp), 4 + c.TextWidth("Выделенный тек"_cp));
}

// Built once the page is shown: the second edit takes the focus and the caret goes to the text's end.
inline void BuildEditScrollPage(TWinControl* view) {
  TKxEdit* edits[2];
  for (int i = 0; i < 2; ++i) {
    auto* e = new TKxEdit(view);
    e->SetBounds(8, 8 + 30 * i, kEditScrollPageW - 16, 24);
    e->SetParent(view);
    e->Text().SetText(kLongEditText);
    edits[i] = e;
  }
  edits[1]->SetFocus();
  Application->ProcessMessages();
  edits[1]->Perform(WM_KEYDOWN, VK_END, 1);
}

inline void BuildCaptionEditorPage(TWinControl* view) {
  auto* label = new TKxLabel(view);
  label->SetBounds(10, 10, kCaptionPageW - 20, 40);
  label->SetParent(view);
  label->SetColor(0xE0E0E0);
  label->SetFrameWidth(3);
  label->SetFrameColor1(0x404040);
  label->Text().SetText("Подпись метки"_cp);
  Application->ProcessMessages();
  StartCaptionEditor(label);  // opens with all its text selected
}

// The sample menu, owned by `owner`.
inline TKxPopupMenu* MakeSampleMenu(TComponent* owner) {
  auto* menu = new TKxPopupMenu(owner);
  TKxMenuItem::CreateHeader(menu, "Документ"_cp);
  auto* open = TKxMenuItem::CreateWithImageName(menu, [](TObject*) {}, "Открыть"_cp, "res>folder");
  open->ShortCutContainer().SetText(ShortCutToText(ShortCut('O', ssCtrl)));
  auto* sub = TKxMenuItem::CreateWithImageName(menu, nullptr, "Экспорт"_cp, "res>ok");
  TKxMenuItem::CreateWithImageName(sub, [](TObject*) {}, "В файл"_cp, "res>apply");
  auto* print = TKxMenuItem::CreateWithImageName(sub, [](TObject*) {}, "На печать"_cp, "");
  print->ShortCutContainer().SetText(ShortCutToText(ShortCut('P', ssCtrl)));
  TKxMenuItem::CreateSeparator(menu);
  auto* disabled = TKxMenuItem::CreateWithImageName(menu, [](TObject*) {}, "Удалить"_cp, "res>cancel");
  disabled->ShortCutContainer().SetText(ShortCutToText(ShortCut(VK_DELETE, 0)));
  disabled->SetEnabled(false);
  TKxMenuItem::CreateWithImageName(menu, [](TObject*) {}, "Закрыть"_cp, "");
  return menu;
}

// A panel opening the sample menu where it is right-clicked.
class TMenuTargetPanel : public TKxImagePanel {
 public:
  explicit TMenuTargetPanel(TComponent* owner) : TKxImagePanel(owner), menu(MakeSampleMenu(this)) {}
  TKxPopupMenu* menu;

 protected:
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override {
    TKxImagePanel::MouseUp(button, shift, x, y);
    if (button != mbRight) return;
    const TPoint p = ClientToScreen(TPoint{x, y});
    menu->Popup(p.X, p.Y);
  }
};

inline TMenuTargetPanel* MenuTarget(TWinControl* view) {
  return static_cast<TMenuTargetPanel*>(view->Controls(0));
}

inline void BuildMenuPage(TWinControl* view) {
  auto* target = new TMenuTargetPanel(view);
  target->SetBounds(0, 0, kMenuPageW, kMenuPageH);
  target->SetParent(view);
  target->SetColor(0xF4F4F4);
  target->Text().SetTextStyle(tsHorizAlignLeft | tsVertAlignBottom);
  target->Text().SetText("Правый щелчок открывает меню"_cp);
}

// Headless: opens the menu at its point, opens the submenu by the keyboard and shoots once the submenu
// has been shown; the menu closes afterwards.
inline void ShootMenuPage(TWinControl* view, THeadlessBackend* backend, const std::function<void()>& shoot) {
  TKxPopupMenu* menu = MenuTarget(view)->menu;
  menu->OnWindowShown = [menu, shoot](int level) {
    if (level != 1) return;
    // Shown, not yet painted: the windows paint once the queue is empty.
    Application->QueueCall([menu, shoot] {
      Application->ProcessMessages();
      shoot();
      menu->CloseMenu();
    });
  };
  for (uint16_t key : kSubmenuKeys) backend->PressKey(key);
  const TPoint at = view->ClientToScreen(kMenuPoint);
  menu->Popup(at.X, at.Y);
  menu->OnWindowShown = nullptr;
}

inline void BuildMenuEdgePage(TWinControl* view) {
  auto* target = new TMenuTargetPanel(view);
  target->SetBounds(0, 0, kMenuEdgePageW, kMenuEdgePageH);
  target->SetParent(view);
  target->SetColor(0xF4F4F4);
}

// Headless: opens the menu near the page's bottom-right corner and shoots it open.
inline void ShootMenuEdgePage(TWinControl* view, THeadlessBackend*, const std::function<void()>& shoot) {
  TKxPopupMenu* menu = MenuTarget(view)->menu;
  menu->OnWindowShown = [menu, shoot](int) {
    Application->QueueCall([menu, shoot] {
      Application->ProcessMessages();
      shoot();
      menu->CloseMenu();
    });
  };
  const TPoint at = view->ClientToScreen(kMenuEdgePoint);
  menu->Popup(at.X, at.Y);
  menu->OnWindowShown = nullptr;
}

// Built once the page is shown: the combo takes the focus.
inline void BuildPopupEdgePage(TWinControl* view) {
  auto* combo = new TKxComboBox(view);
  combo->SetBoundsRect(kPopupEdgeCombo);
  combo->SetParent(view);
  combo->SetEditable(true);
  for (const char* t : {"Первый", "Второй", "Третий", "Четвёртый", "Пятый"}) combo->AddItem(Utf8ToCp1251(t), "", 0);
  auto* hinted = new TKxImagePanel(view);
  hinted->SetBoundsRect(kPopupEdgeHinted);
  hinted->SetParent(view);
  hinted->SetColor(0xE0E8F0);
  hinted->Text().SetText("?");
  hinted->SetHint(kPopupEdgeHint);
  hinted->SetShowHint(true);
  combo->SetFocus();
}

// Headless: the combo's list open, reaching past the page's bottom edge.
inline void ShootPopupEdgePage(TWinControl* view, THeadlessBackend*, const std::function<void()>& shoot) {
  auto* combo = static_cast<TKxComboBox*>(view->Controls(0));
  combo->DropDown();
  Application->ProcessMessages();
  shoot();
  combo->CloseUp();
}

}  // namespace kx::gallery
