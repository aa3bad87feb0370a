/*
 * Builds the standard dialogs and carries a button press through to a modal result. One table,
 * read by action number, ties each action to its texts, image, result and button bit. A press ends
 * in ActionExecuted, which sets the modal result; ModalResultChanging then applies the changes
 * before the result stands, so an exception from Apply stops it. In a property host dialog the OK,
 * Apply and Cancel buttons run the panel's actions first, and the panel's report leads back to the
 * dialog's own action.
 */
#include "controls/dialogs.h"

#include "controls/form_builder.h"
#include "controls/kx_edit.h"
#include "foundation/errors.h"
#include "platform/ui/control_host.h"
#include "platform/ui/messages.h"

namespace kx {

using namespace platform;

namespace {

struct TDialogActionInfo {
  std::string_view Caption, Hint, Image;
  int32_t Result;
  TKxDialogButtons Bit;
};

// The row number is the TDialogAction value: the constructor, SetButtons and ActionExecuted index
// this table, actions_ and buttons with the same number, so a new action needs its row at the same
// place as its enumerator.
const TDialogActionInfo kDialogActions[TKxCustomDialog::daCount] = {
    {"Ок"_cp, "Подтвердить изменения и закрыть"_cp, "res>ok", mrOk, dbOk},
    {"Применить"_cp, "Применить изменения"_cp, "res>apply", mrApply, dbApply},
    {"Отмена"_cp, "Отвергнуть изменения и закрыть"_cp, "res>cancel", mrCancel, dbCancel},
    {"Да"_cp, "Согласиться"_cp, "res>ok", mrYes, dbYes},
    {"Нет"_cp, "Отвергнуть"_cp, "res>cancel", mrNo, dbNo},
};

}  // namespace

// =============================================================================================
// TKxCustomDialog

TKxCustomDialog::TKxCustomDialog(TComponent* owner) : TKxStoredForm(owner) {
  helpButton_ = new TKxButton(Header());
  helpButton_->Image().SetImageAddr("whatsthis");
  helpButton_->SetHint("Что это ?"_cp);
  helpButton_->SetVisible(false);
  helpButton_->SetParent(Header());

  for (int i = 0; i < daCount; ++i) {
    const TDialogActionInfo& info = kDialogActions[i];
    actions_[i] = TKxAction::CreateInCategory(this, kDialogCategory, info.Caption, info.Hint, info.Image,
                                              [this](TObject* sender) {
                                                // A virtual call, so a descendant's override can
                                                // divert the action before a result is set, as
                                                // TKxPropHostDialog does with OK.
                                                ActionExecuted(static_cast<TKxCustomAction*>(sender));
                                              });
  }
  actions_[daOk]->SetShortCut(ShortCut(VK_RETURN, ssCtrl));

  mainLayout_ = NewLayout(this, lmColumn, 0, 0);
  clientLayout_ = NewSubLayout(lmColumn, 0, 0);
  // The button row belongs beside the client layout in the main one, so the main layout is made
  // current before the row is created.
  SetCurrentLayout(mainLayout_);
  buttonLayout_ = NewSubLayout(lmRow, -1, -1);
  buttonLayout_->SetHeightSizing(kSizingContent);
  leadingLayout_ = NewSubLayout(lmRow, 0, -1);
  SetCurrentLayout(buttonLayout_);
  for (int i = 0; i < daCount; ++i) {
    buttons[i] = AddButton(1, kDialogActions[i].Caption, kDialogActions[i].Image, nullptr, "", 0);
    buttons[i]->SetAction(actions_[i]);
  }
  GetActionList().AddActions({actions_[daOk], actions_[daApply], actions_[daCancel], actions_[daYes], actions_[daNo]});
  SetCurrentLayout(clientLayout_);

  SetOptions(Options() | kpoUserMoveSize);
  SetFormFlags(FormFlags() | kffEscapeCloses);
  // buttons_ is still 0 here, so this counts as a change: 1 | 4 = 5 shows OK and Cancel and hides
  // the other three.
  SetButtons(dbOk | dbCancel);
  SetPlacement(kplParentCenter);
}

TKxCustomDialog::~TKxCustomDialog() = default;

// AddSpacer works on the current layout, hence the switch to the main one. With the client layout
// at 0 and the button row at 1, the new spacer moves to 1 and the row shifts to 2. The client
// layout is current again on return, whichever was current before.
TKxSpacer* TKxCustomDialog::AddBodySpacer() {
  SetCurrentLayout(mainLayout_);
  TKxSpacer* spacer = AddSpacer(kSpacerPlain);
  mainLayout_->MoveItem(spacer, mainLayout_->IndexOf(buttonLayout_));
  SetCurrentLayout(clientLayout_);
  return spacer;
}

void TKxCustomDialog::ActionExecuted(TKxCustomAction* action) {
  for (int i = 0; i < daCount; ++i)
    if (action == actions_[i]) {
      SetModalResult(kDialogActions[i].Result);
      return;
    }
}

// Apply runs before the result is taken; when it raises, the exception leaves from here and the
// Close below is not reached.
void TKxCustomDialog::ModalResultChanging(int32_t& newResult) {
  TKxStoredForm::ModalResultChanging(newResult);
  if (newResult == mrOk || newResult == mrApply) DoApply(newResult == mrApply);
  // Outside a modal loop nobody else acts on the result, so OK and Cancel close the form here.
  // Apply, Yes and No do not close it.
  if ((newResult == mrOk || newResult == mrCancel) && !(FormState() & kfsModal)) Close();
}

void TKxCustomDialog::WndProc(TMessage& m) {
  // A key on its way from the focused control up to the dialog, before the control handles it: an open
  // drop-down keeps its keys and never passes them up, so its Enter still takes the list's item.
  if (m.Msg == CM_CHILDKEY && enterRunsOk_ && m.WParam == VK_RETURN &&
      !(ControlHost().ShiftState() & (ssShift | ssCtrl | ssAlt))) {
    bool inEdit = false;
    // The walk begins at the control that got the key and ends at the dialog, so a control nested
    // inside an edit counts as the edit too.
    for (TControl* c = reinterpret_cast<TWinControl*>(m.LParam); c && c != this && !inEdit; c = c->Parent())
      inEdit = dynamic_cast<TKxEdit*>(c) != nullptr;
    TKxAction* ok = actions_[daOk];
    // When OK is not in the button set, is disabled or is hidden, the key goes on to the normal
    // handling below.
    if (inEdit && (buttons_ & dbOk) && ok->Enabled() && ok->Visible()) {
      m.Result = 1;
      ok->Execute();
      return;
    }
  }
  TKxStoredForm::WndProc(m);
}

void TKxCustomDialog::DoApply(bool reload) {
  try {
    Apply();
  } catch (const Exception& e) {
    RaiseKxError(e.Message);
  }
  // Reached only when Apply returned normally. FirstShow is virtual, so a host dialog reloads its
  // panel's values here.
  if (reload) FirstShow();
}

void TKxCustomDialog::SetButtons(TKxDialogButtons set) {
  if (set == buttons_) return;
  buttons_ = set;
  TWinControl* body = GetClientContainer();
  body->DisableAlign();
  // Aligning is switched on again on leaving the method, also through an exception, and after the
  // EndUpdate below, so the body is aligned with the final row.
  struct TEnable {
    TWinControl* c;
    ~TEnable() { c->EnableAlign(); }
  } enable{body};
  buttonLayout_->BeginUpdate();
  if (set == 0) {
    buttonLayout_->SetVisible(false);
  } else {
    leadingLayout_->SetVisible(true);
    // With set = 5, bits 1 and 4 show OK and Cancel. The empty set does not come here and leaves
    // the buttons' own visibility as it was.
    for (int i = 0; i < daCount; ++i) buttons[i]->SetVisible((set & kDialogActions[i].Bit) != 0);
  }
  buttonLayout_->EndUpdate();
}

// =============================================================================================
// TKxPropDialog

TKxPropDialog::TKxPropDialog(TComponent* owner) : TKxCustomDialog(owner) {
  clientPanel_ = AddControl<TKxPanel>();
  clientPanel_->SetOptions(clientPanel_->Options() | kpoNoFrame);
  clientPanel_->SetFrameWidth(0);
  spacer_ = AddBodySpacer();
}

TKxPropDialog::~TKxPropDialog() = default;

// =============================================================================================
// TKxCustomListDialog

TKxCustomListDialog::TKxCustomListDialog(TComponent* owner) : TKxCustomDialog(owner) {
  toolBar_ = AddToolBar(kToolBarHorizontal, 0, -1);
  tree_ = AddTree(false, "", 0);
  Header()->MaximizeButton()->SetVisible(true);
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
}

TKxCustomListDialog::~TKxCustomListDialog() = default;

// =============================================================================================
// TKxPropHostDialog

TKxPropHostDialog::TKxPropHostDialog(TComponent* owner) : TKxCustomDialog(owner) {
  spacer_ = AddBodySpacer();
  Header()->MaximizeButton()->SetVisible(true);
  ClientLayout()->SetMargin(10);
}

TKxPropHostDialog::~TKxPropHostDialog() = default;

void TKxPropHostDialog::SetPanel(TKxPropPanelCustom* panel) {
  if (panel == panel_) return;
  // The old panel leaves the state list before the new one joins; an equal panel returned above,
  // so it is not listed twice.
  if (panel_) std::erase(StateControls, static_cast<TControl*>(panel_));
  panel_ = panel;
  if (panel) StateControls.push_back(panel);
  AttachPanel();
}

void TKxPropHostDialog::AttachPanel() {
  if (!panel_) return;
  // The panel's own sizings are kept before both are fixed; FirstShow puts them back.
  savedWidthSizing_ = panel_->WidthSizing();
  savedHeightSizing_ = panel_->HeightSizing();
  panel_->SetWidthSizing(kSizingFixed);
  panel_->SetHeightSizing(kSizingFixed);
  panel_->SetParent(GetClientContainer());
  ClientLayout()->AddItem(panel_);
  panel_->OnActionExecuted = [this](TKxCustomAction* action) { PanelActionExecuted(action); };
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(panel_->Caption);
  GetIcon()->SetImageAddr(panel_->ImageAddr);
  // Three buttons now run the panel's actions. The dialog's own actions stay in place for the
  // shortcut and for PanelActionExecuted, and Yes and No are not rebound.
  buttons[daOk]->SetAction(panel_->OkAction());
  buttons[daApply]->SetAction(panel_->ApplyAction());
  buttons[daCancel]->SetAction(panel_->CancelAction());
}

void TKxPropHostDialog::PanelActionExecuted(TKxCustomAction* action) {
  // Tells ActionExecuted that the panel has already done its part; without the flag, OK would go
  // back to the panel's OK and round again. The guard clears it even when the dialog's action
  // raises.
  fromPanel_ = true;
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{fromPanel_};
  if (action == panel_->OkAction()) DialogAction(daOk)->Execute();
  else if (action == panel_->CancelAction()) DialogAction(daCancel)->Execute();
}

void TKxPropHostDialog::ActionExecuted(TKxCustomAction* action) {
  // OK reached without the panel (its shortcut) applies the panel's changes first, through its OK.
  if (panel_ && !fromPanel_ && action == DialogAction(daOk)) {
    // The first pass stops here. If the panel's OK reports back, PanelActionExecuted runs the
    // dialog's OK again with the flag set, and that second pass sets the result; if it does not
    // report, the dialog stays as it is.
    panel_->OkAction()->Execute();
    return;
  }
  TKxCustomDialog::ActionExecuted(action);
}

void TKxPropHostDialog::FirstShow() {
  TKxCustomDialog::FirstShow();
  if (!panel_) return;
  // After the base's FirstShow, which still saw the fixed size. This also runs after a successful
  // Apply with reload, then mainly to load the values again.
  panel_->SetWidthSizing(savedWidthSizing_);
  panel_->SetHeightSizing(savedHeightSizing_);
  panel_->LoadValues();
}

}  // namespace kx
