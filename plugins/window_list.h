#pragma once
// The window list. TWindowListPlugin offers two actions on the desktop's action list (category
// "Системные", image "forms"):
//   "Список окон" (Ctrl+Alt+0, also a main toolbar button): a popup menu of the forms of the form manager,
//     in its order (the front form first), each as "N. caption" with the form's image; only enabled forms
//     are numbered, the first ten of them from 1; a disabled form (a modal form runs) is listed disabled,
//     and so is every form behind a running modal form (the desktop holding it too);
//     a form with an empty caption or hidden is not listed. Choosing an item activates its form.
//   "Переключение окон" (Ctrl+Tab): switching the way Alt+Tab does. The first press shows
//     TSwitchWindowDialog over the desktop with the enabled forms that have a caption, disables the desktop
//     and starts a 50 ms timer; each press moves the selection to the next form (wrapping), so the first
//     press selects the second form. The timer reads the Ctrl key through the key-state query: once Ctrl
//     is up, the dialog closes, the desktop is enabled again and the selected form is activated. While a
//     modal form runs it does nothing: the focus stays in the modal form.
// A form freed while listed is never touched: the chosen form is looked up in the form manager first.
//
// User-interface thread only.
#include <string>
#include <string_view>
#include <vector>

#include "controls/kx_form.h"
#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TKxPopupMenu;
class TKxTree;
namespace platform {
class TTimer;
}

inline constexpr std::string_view kWindowListCaption = "Список окон"_cp;
inline constexpr std::string_view kWindowListPluginHint = "Добавляет элемент управления списком окон"_cp;
inline constexpr std::string_view kWindowListHint = "Список открытых окон"_cp;
inline constexpr std::string_view kWindowListImage = "forms";
inline constexpr std::string_view kWindowListActionName = "WindowListAction";
inline constexpr std::string_view kSwitchWindowCaption = "Переключение окон"_cp;
inline constexpr std::string_view kSwitchWindowHint = "Переключает окна по аналогии с Alt+Tab"_cp;
inline constexpr std::string_view kSwitchWindowActionName = "SwitchWindowAction";
inline constexpr uint32_t kSwitchWindowTimerMs = 50;
// Forms beyond this many enabled ones are listed without a number.
inline constexpr int kWindowListNumbered = 10;

// One item of the window list menu.
struct TWindowListEntry {
  TKxCustomForm* Form = nullptr;
  std::string Text;       // "N. caption", or the caption alone
  std::string ImageAddr;  // the form's image
  bool Enabled = true;
};

// The items of the window list menu, from the form manager (see the header comment).
std::vector<TWindowListEntry> WindowListEntries();
// The forms of the switch list: enabled, shown, with a caption, in the form manager's order.
std::vector<TKxCustomForm*> SwitchableForms();
// Whether the form is still one of the form manager's forms.
bool IsListedForm(const TKxCustomForm* form);
// Focuses the form when it is still listed, enabled and visible; answers whether it was.
bool ActivateListedForm(TKxCustomForm* form);

// The small list of the switching: raised frame, a layout of margin 4 without spacing, one flat list.
class TSwitchWindowDialog : public TKxSimpleForm {
  KX_CLASS(TSwitchWindowDialog, TKxSimpleForm)

 public:
  explicit TSwitchWindowDialog(platform::TComponent* owner);
  ~TSwitchWindowDialog() override;

  // Fills the list with the switchable forms, selects the first, sizes the dialog to its content.
  void FirstShow() override;
  // The next item (wrapping), the first when none is selected.
  void SelectNext();
  // The form of the selected item, or none.
  TKxCustomForm* SelectedForm() const;
  int SelectedIndex() const;

  TKxTree* List() const { return list_; }
  const std::vector<TKxCustomForm*>& Forms() const { return forms_; }

 private:
  TKxTree* list_ = nullptr;
  std::vector<TKxCustomForm*> forms_;  // the forms of the items, in item order; not owned
};

class TWindowListPlugin : public TCoreClientPlugin {
  KX_CLASS(TWindowListPlugin, TCoreClientPlugin)

 public:
  explicit TWindowListPlugin(platform::TComponent* owner);
  ~TWindowListPlugin() override;

  void AfterConstruction() override;
  void SessionStarted() override;

  // Fills the menu anew (WindowListEntries); answers it.
  TKxPopupMenu* BuildMenu();
  // BuildMenu and pops it up at the invoking control, or at the centre of the desktop's work area.
  void ShowWindowList();
  // One Ctrl+Tab (see the header comment).
  void SwitchWindows();
  // One tick of the 50 ms timer: finishes the switching once Ctrl is up.
  void SwitchTimerTick();

  TKxAction* ListAction() const { return listAction_; }
  TKxAction* SwitchAction() const { return switchAction_; }
  TKxPopupMenu* Menu() const { return menu_; }
  TSwitchWindowDialog* SwitchDialog() const { return dialog_; }
  platform::TTimer* SwitchTimer() const { return timer_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void FinishSwitching();

  TKxAction* listAction_ = nullptr;
  TKxAction* switchAction_ = nullptr;
  TKxPopupMenu* menu_ = nullptr;
  platform::TTimer* timer_ = nullptr;
  TSwitchWindowDialog* dialog_ = nullptr;
};

}  // namespace kx
