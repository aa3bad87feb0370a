#pragma once
// Dialog classes. TKxCustomDialog is a stored form with the standard button row (OK, Apply, Cancel, Yes,
// No) driven by five actions of category "Диалог"; OK and Apply run Apply (which validates and writes
// back) before the modal result is taken, and Apply reloads the values after it (FirstShow again).
// Ctrl+Enter runs OK anywhere in the dialog and Escape gives result 2; with EnterRunsOk set, a plain
// Enter in one of the dialog's edits runs OK too (an open drop-down keeps its Enter). TKxPropDialog adds a client panel;
// TKxPropHostDialog shows one property panel (controls/prop_panel.h) with the panel's caption, image and
// actions.
//
// Layout of a dialog: the main layout (a column without margin or spacing) holds the client layout
// (a column without margin or spacing, current for the form builder after construction so descendants
// add their controls there) and then the button row (a row, margin and spacing 10, height following its
// content: an empty leading row, then the five buttons).
//
// An exception raised in Apply reaches the application's error display as a plain message
// (EKxException carrying the message only) and leaves the dialog open with its previous modal result.
//
// User-interface thread only.
#include <cstdint>

#include "controls/kx_action.h"
#include "controls/kx_spacer.h"
#include "controls/layout.h"
#include "controls/prop_panel.h"
#include "controls/stored_form.h"

namespace kx {

inline constexpr std::string_view kDialogCategory = "Диалог"_cp;

using TKxDialogButtons = uint8_t;
inline constexpr TKxDialogButtons dbOk = 1, dbApply = 2, dbCancel = 4, dbYes = 8, dbNo = 16;

class TKxCustomDialog : public TKxStoredForm {
  KX_CLASS(TKxCustomDialog, TKxStoredForm)

 public:
  enum TDialogAction { daOk, daApply, daCancel, daYes, daNo, daCount };

  explicit TKxCustomDialog(platform::TComponent* owner);
  ~TKxCustomDialog() override;
  // A plain spacer in the main layout between the client layout and the button row.
  TKxSpacer* AddBodySpacer();

  // ---- virtual operations added, in slot order
  // Validates and writes back (the base: nothing); raising keeps the dialog open.
  virtual void Apply() {}
  // Each of the five actions sets its modal result; any other action changes nothing.
  virtual void ActionExecuted(TKxCustomAction* action);

  // An equal set changes nothing; a non-empty set shows the row and exactly the buttons of its bits;
  // the empty set hides the whole row.
  void SetButtons(TKxDialogButtons buttons);
  TKxDialogButtons Buttons() const { return buttons_; }
  // Runs Apply; a system exception there comes out again as EKxException with its message only. With
  // reload and success, FirstShow runs again.
  void DoApply(bool reload);

  // Off by default: most dialogs keep the plain Enter for their edits (a memo's line, a combo's list).
  bool EnterRunsOk() const { return enterRunsOk_; }
  void SetEnterRunsOk(bool on) { enterRunsOk_ = on; }

  TKxAction* DialogAction(TDialogAction which) const { return actions_[which]; }
  TKxButton* DialogButton(TDialogAction which) const { return buttons[which]; }
  TKxButton* HelpButton() const { return helpButton_; }
  TKxLayout* MainLayout() const { return mainLayout_; }
  TKxLayout* ClientLayout() const { return clientLayout_; }
  TKxLayout* ButtonLayout() const { return buttonLayout_; }
  TKxLayout* LeadingButtonLayout() const { return leadingLayout_; }

  void ModalResultChanging(int32_t& newResult) override;
  // Takes a plain Enter in an edit of the dialog to OK when EnterRunsOk is set.
  void WndProc(TMessage& m) override;

 protected:
  TKxButton* buttons[daCount] = {};

 private:
  TKxAction* actions_[daCount] = {};
  TKxButton* helpButton_ = nullptr;
  TKxLayout* mainLayout_ = nullptr;
  TKxLayout* clientLayout_ = nullptr;
  TKxLayout* buttonLayout_ = nullptr;
  TKxLayout* leadingLayout_ = nullptr;
  TKxDialogButtons buttons_ = 0;
  bool enterRunsOk_ = false;
};

// A dialog with a client panel (no frame) in its client layout.
class TKxPropDialog : public TKxCustomDialog {
  KX_CLASS(TKxPropDialog, TKxCustomDialog)

 public:
  explicit TKxPropDialog(platform::TComponent* owner);
  ~TKxPropDialog() override;
  TKxPanel* ClientPanel() const { return clientPanel_; }
  TKxSpacer* Spacer() const { return spacer_; }

 private:
  TKxPanel* clientPanel_ = nullptr;
  TKxSpacer* spacer_ = nullptr;
};

// A dialog with a toolbar above a tree (the active control; its column widths are kept).
class TKxCustomListDialog : public TKxCustomDialog {
  KX_CLASS(TKxCustomListDialog, TKxCustomDialog)

 public:
  explicit TKxCustomListDialog(platform::TComponent* owner);
  ~TKxCustomListDialog() override;
  TKxToolBar* ToolBar() const { return toolBar_; }
  TKxTree* Tree() const { return tree_; }

 private:
  TKxToolBar* toolBar_ = nullptr;
  TKxTree* tree_ = nullptr;
};

// A dialog hosting one property panel: the panel's caption and image become the header's, its OK, Apply
// and Cancel actions drive the dialog's buttons, and its state list is kept with the dialog's.
class TKxPropHostDialog : public TKxCustomDialog {
  KX_CLASS(TKxPropHostDialog, TKxCustomDialog)

 public:
  explicit TKxPropHostDialog(platform::TComponent* owner);
  ~TKxPropHostDialog() override;

  TKxPropPanelCustom* Panel() const { return panel_; }
  void SetPanel(TKxPropPanelCustom* panel);
  TKxSpacer* Spacer() const { return spacer_; }
  void SetSpacerVisible(bool visible) { spacer_->SetVisible(visible); }
  void FirstShow() override;
  // The dialog's own OK (Ctrl+Enter) goes through the panel's OK, so its changes are applied first.
  void ActionExecuted(TKxCustomAction* action) override;

 protected:
  void AttachPanel();
  void PanelActionExecuted(TKxCustomAction* action);

 private:
  TKxPropPanelCustom* panel_ = nullptr;
  TKxSpacer* spacer_ = nullptr;
  uint8_t savedWidthSizing_ = 0, savedHeightSizing_ = 0;
  bool fromPanel_ = false;
};

}  // namespace kx
