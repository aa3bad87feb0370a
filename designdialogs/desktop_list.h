#pragma once
// The desktop list: every desktop of the model (a form of the superclass type whose form type is 3, a
// user desktop, or 4, a designer desktop) in two groups, "Пользовательские" and "Конструкторские", each
// made when its first desktop is shown. Desktops are radio items showing the form's caption with the
// form's address bound; at most one item of the whole tree is checked: the current desktop.
//
// The dialog runs non-modally and never switches the session itself: switching to a desktop checks its
// item, makes a copy of its address the current desktop and emits DesktopChanged with it; the command
// that opened the dialog shows that desktop. Adding declares a new desktop form (name asked for) and
// shows it unchecked; deleting removes the selected desktop's form inside one outward update (an error
// cancels the update, reaches the user and leaves the tree as it was). OK (Ctrl+Enter; the button row is
// hidden) makes the selected desktop current and closes without the signal.
//
// The dialog owns the current desktop value; DesktopChanged's parameter is that value (a const
// TOMFormAddr*), which a receiver copies. User-interface thread only; the outward model must be open.
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/dialogs.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TKxAction;
class TKxCustomTreeItem;
class TKxPopupMenu;
class TKxRadioItem;
class TSignal;

inline constexpr std::string_view kDesktopListCaption = "Список рабочих столов"_cp;
inline constexpr std::string_view kDesktopListImage = "desktops";
inline constexpr int32_t kDesktopListWidth = 200;
inline constexpr int32_t kDesktopTreeIndent = 10;
inline constexpr std::string_view kUserDesktopsGroup = "Пользовательские"_cp;
inline constexpr std::string_view kDesignerDesktopsGroup = "Конструкторские"_cp;
inline constexpr std::string_view kNewUserDesktopCaption = "Создание нового рабочего стола"_cp;
inline constexpr std::string_view kNewDesignerDesktopCaption = "Создание нового конструкторского стола"_cp;
inline constexpr std::string_view kDesktopNamePrompt = "Рабочий стол"_cp;
inline constexpr std::string_view kDesktopRequired = "Необходимо указать рабочий стол"_cp;
// Form types of the two kinds of desktops.
inline constexpr uint8_t kUserDesktopKind = 3, kDesignerDesktopKind = 4;

class TOMDesktopListDialog : public TKxCustomListDialog {
  KX_CLASS(TOMDesktopListDialog, TKxCustomListDialog)

 public:
  enum TDesktopAction { daAddDesigner, daAddUser, daDelete, daSwitch, daDesktopCount };

  explicit TOMDesktopListDialog(platform::TComponent* owner);
  ~TOMDesktopListDialog() override;

  // Takes the value over as the current desktop (the previous one is freed).
  void SetCurrentDesktop(std::unique_ptr<TOMFormAddr> address);
  const TOMFormAddr* CurrentDesktop() const { return current_.get(); }
  // Emitted with the current desktop (a const TOMFormAddr*) after each switch.
  TSignal& DesktopChanged() const { return *desktopChanged_; }

  // Reads the kept geometry, fills the tree, expands it, selects the first node when none is and hides
  // the button row.
  void FirstShow() override;
  // Fills the tree from the desktops of the model (the current one checked).
  void FillTree();
  // Without a selected desktop: "Необходимо указать рабочий стол"; otherwise the current desktop
  // becomes the selected one.
  void Apply() override;

  // The commands.
  void AddDesktop(uint8_t kind);
  void DeleteDesktop();
  void SwitchDesktop();
  void UpdateActions();

  TKxAction* Action(TDesktopAction which) const { return actions_[which]; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  // The group node of the kind; none when not shown.
  TKxCustomTreeItem* GroupNode(uint8_t kind) const;

 private:
  TKxCustomTreeItem* EnsureGroup(uint8_t kind);
  TKxRadioItem* AddDesktopItem(uint8_t kind, const TOMFormAddr& address, bool checked);
  void DesktopChecked(TKxRadioItem* item);
  const TOMFormAddr* SelectedDesktop() const;

  std::unique_ptr<TOMFormAddr> current_;
  TSignal* desktopChanged_;
  TKxAction* actions_[daDesktopCount] = {};
  TKxPopupMenu* popup_ = nullptr;
};

}  // namespace kx
