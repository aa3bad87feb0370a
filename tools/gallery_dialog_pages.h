#pragma once
// Gallery pages of the progress dialog, the wizard, the tree-page dialog and the template field (part of
// kx_gallery).
//   "progress_dialog"  a progress dialog with its numbers: 40 of 100 done
//   "progress_live"    a progress dialog of 300 steps that a click on the desktop drives with a long loop
//                      (driven, it reports the steps done)
//   "wizard"           a wizard of three pages on its first page; Next and Back step through them
//   "tree_pages"       a tree-page dialog with a nested page, its first page shown
//   "template_fields"  two template fields of the number kind: checked with a user format, and unchecked
#include <functional>
#include <string>
#include <string_view>

#include "controls/master_dialog.h"
#include "controls/progress_dialog.h"
#include "controls/template_field.h"
#include "controls/tree_page_dialog.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"

namespace kx::gallery {

using namespace kx::platform;

inline constexpr int kDialogPageW = 460, kDialogPageH = 320;
inline constexpr int kTemplatePageW = 240, kTemplatePageH = 2 * 24 + 30;

inline TKxCustomPanel* AddDialogDesktop(TWinControl* view) {
  auto* desktop = new TKxCustomPanel(view);
  desktop->SetParent(view);
  desktop->SetAlign(alClient);
  desktop->SetColor(0x808000);
  return desktop;
}

inline void BuildProgressDialogPage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDialogDesktop(view);
  auto* d = new TKxProgressDialog(desktop);
  d->SetParent(desktop);
  // The form's content height leaves its header out, so the page keeps the dialog's height fixed.
  d->SetHeightSizing(kSizingFixed);
  d->SetBounds(10, 80, 440, 110);
  d->GetCaption()->SetText("Загрузка"_cp);
  d->Show();
  d->SetTotal(101);
  d->SetDone(40);
  d->SetNumbersShown(true);
  Application->ProcessMessages();
}

// A progress dialog of 300 steps, its numbers on; a click on the desktop beside it runs a loop of 300
// steps of 10 ms that drives it, and it stays with its last numbers when the loop ends.
inline void BuildProgressLivePage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDialogDesktop(view);
  auto* d = new TKxProgressDialog(desktop);
  d->SetParent(desktop);
  d->SetHeightSizing(kSizingFixed);
  d->SetBounds(10, 80, 440, 110);
  d->GetCaption()->SetText("Обработка"_cp);
  d->Show();
  d->SetTotal(300);
  d->SetNumbersShown(true);
  desktop->OnClick = [d](TObject*) {
    for (int i = 1; i < 300; ++i) {
      const uint32_t until = GetTickCount() + 10;
      while (static_cast<int32_t>(GetTickCount() - until) < 0) Application->ProcessMessages();
      d->SetDone(i);
    }
  };
}

// Driven: "progress=N", the steps the live page's dialog has done.
inline std::string ProgressLiveState(TWinControl* view) {
  auto* desktop = view->ControlCount() ? dynamic_cast<TWinControl*>(view->Controls(0)) : nullptr;
  for (int i = 0; desktop && i < desktop->ControlCount(); ++i)
    if (auto* d = dynamic_cast<TKxProgressDialog*>(desktop->Controls(i)))
      return "progress=" + std::to_string(d->GetDone()) + "\n";
  return {};
}

// Three pages, each followed by the next; the pages carry a coloured panel so that the shown one is
// plain to see.
class TGalleryWizard : public TKxMasterDialog {
 public:
  explicit TGalleryWizard(TComponent* owner) : TKxMasterDialog(owner) {
    const std::string_view captions[3] = {"Выбор источника"_cp, "Параметры"_cp, "Готово"_cp};
    const std::string_view images[3] = {"open", "props", "ok"};
    const TColor colours[3] = {0xC0E0FF, 0xC0FFC0, 0xFFE0C0};
    for (int i = 0; i < 3; ++i) {
      pages[i] = AddPage(captions[i], images[i]);
      auto* mark = new TKxCustomPanel(pages[i]);
      mark->SetParent(pages[i]);
      mark->SetBounds(10, 10, 120 + 60 * i, 40);
      mark->SetColor(colours[i]);
    }
  }
  TKxMasterPage* GetNextPage() override {
    if (!CurrentPage()) return pages[0];
    for (int i = 0; i < 2; ++i)
      if (CurrentPage() == pages[i]) return pages[i + 1];
    return nullptr;
  }
  TKxMasterPage* pages[3] = {};
};

inline void BuildWizardPage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDialogDesktop(view);
  auto* d = new TGalleryWizard(desktop);
  d->SetParent(desktop);
  d->SetBounds(10, 10, kDialogPageW - 20, kDialogPageH - 20);
  d->Show();
}

inline void BuildTreePagesPage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDialogDesktop(view);
  auto* d = new TKxTreePageDialog(desktop);
  d->SetParent(desktop);
  d->SetBounds(10, 10, kDialogPageW - 20, kDialogPageH - 20);
  TKxTreePageControl* c = d->PageControl();
  TKxPanel* general = c->AddPage("Общие"_cp, "props", nullptr);
  TKxPanel* view2 = c->AddPage("Вид"_cp, "open", nullptr);
  c->AddPage("Шрифты"_cp, "save", c->ItemOf(view2));
  c->AddPage("Цвета"_cp, "print", c->ItemOf(view2));
  auto* mark = new TKxCustomPanel(general);
  mark->SetParent(general);
  mark->SetBounds(10, 10, 120, 40);
  mark->SetColor(0xC0E0FF);
  d->Show();
}

inline void BuildTemplateFieldsPage(TWinControl* view) {
  for (int i = 0; i < 2; ++i) {
    auto* f = new TTemplateField(view);
    f->SetParent(view);
    f->SetBounds(10, 10 + i * 34, kTemplatePageW - 20, 24);
    f->SetValueKind(tvkNumber);
    f->SetDefaultTemplate("|n|@999999999990*999999|");
    if (i == 0) f->SetTemplate("|n2|@999 999 999 990*00|");
  }
}

}  // namespace kx::gallery
