// The custom panel's focus and keys: who takes the focus and how it moves inside a form, how keys and
// shortcuts travel from the focused panel up to its form, and focusing on a mouse press.
#include <algorithm>

#include "controls/custom_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/size_editor.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {

// The codes of the four arrow keys are consecutive, from VK_LEFT to VK_DOWN, so a range test
// covers them.
bool IsNavigationKey(uint16_t key) { return key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN); }

}  // namespace

// The cast is unchecked: it relies on the parent form being a TKxCustomForm. Callers have to allow
// for no form at all, and for a form that is the control itself.
TKxCustomForm* OwningForm(TControl* control) { return static_cast<TKxCustomForm*>(FindParentForm(control)); }

void DispatchShortCut(TKxCustomPanel* panel, uint16_t& key, TShiftState shift) {
  // Climbs from the panel through its parents, offering the key to each action list. It ends when
  // an action has used the key, which sets it to 0, or at the first parent that is not a panel.
  for (TKxCustomPanel* p = panel; p && key; p = AsPanel(p->Parent())) p->ExecuteShortCut(key, shift);
}

// =============================================================================================
// Focus

bool TKxCustomPanel::CanFocus() {
  return (options_ & kpoFocusable) && !IsDestroying() && !(status_ & kpsHiding) && TCustomControl::CanFocus();
}

void TKxCustomPanel::SetFocus() {
  TKxCustomForm* form = OwningForm(this);
  // Inside a form the form moves the focus, so that its active control stays in step. The form
  // itself, or a panel without one, takes the focus directly.
  if (form && form != this) form->FocusPanel(this);
  else TCustomControl::SetFocus();
}

// With kpoAlwaysFocused the answer is yes even when the window focus is elsewhere, so
// HandlePressFocus does not move the focus to such a panel.
bool TKxCustomPanel::Focused() { return (options_ & kpoAlwaysFocused) || TCustomControl::Focused(); }

TWinControl* TKxCustomPanel::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                             bool checkParent) {
  TKxCustomPanel* start = nullptr;
  // The current control may be something other than a panel; the search then starts from the
  // nearest panel around it.
  for (TControl* c = current; c && !start; c = c->Parent()) start = AsPanel(c);
  if (!start) return nullptr;
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const int n = static_cast<int>(list.size());
  const auto it = std::find(list.begin(), list.end(), static_cast<TWinControl*>(start));
  // A start outside the list is placed so that the first step lands on an end: forward from n - 1
  // wraps to 0, backward from 0 wraps to n - 1.
  const int first = it == list.end() ? (goForward ? n - 1 : 0) : static_cast<int>(it - list.begin());
  int i = first;
  // Goes round the list once at most. With five entries and a start at 3, going forward visits 4,
  // 0, 1, 2 and 3, where the start itself is refused and the loop ends.
  do {
    i = goForward ? (i + 1) % n : (i == 0 ? n - 1 : i - 1);
    TWinControl* c = list[i];
    if (c != start && AsPanel(c) && (!checkTabStop || c->TabStop()) && (!checkParent || c->Parent() == this) &&
        c->CanFocus())
      return c;
  } while (i != first);
  return nullptr;
}

void TKxCustomPanel::SelectNextControl(TWinControl* control, bool goForward, bool tabStops) {
  // When tab stops are not asked for, the search is limited to this panel's direct children
  // instead.
  if (TWinControl* next = FindNextControl(control, goForward, tabStops, !tabStops)) next->SetFocus();
}

void TKxCustomPanel::UpdateActiveLook() {
  const bool active = HasStatus(9) || ((options_ & kpoActiveOnEnter) && (status_ & kpsEntered));
  SetState(active ? state_ | ssActive : state_ & ~ssActive);
}

void TKxCustomPanel::DoEnter() {
  // The entered bit is kept whatever the options are; only the active look depends on
  // kpoActiveOnEnter. It has to change first, because UpdateActiveLook reads it.
  SetStatus(status_ | kpsEntered);
  if (options_ & kpoActiveOnEnter) UpdateActiveLook();
  TCustomControl::DoEnter();
}

void TKxCustomPanel::DoExit() {
  SetStatus(status_ & ~kpsEntered);
  if (options_ & kpoActiveOnEnter) UpdateActiveLook();
  TCustomControl::DoExit();
}

void TKxCustomPanel::VisibleChanging() {
  if (Visible()) {
    // Runs before the visibility flips, so Visible() still gives the old state. The bit is set
    // before the focus moves because CanFocus refuses a panel that carries it, which keeps the
    // focus from coming back here.
    SetStatus(status_ | kpsHiding);
    // A focused panel that goes away hands the focus to its nearest parent that can take it.
    if (TWinControl* focused = ControlHost().FocusedControl(); focused && ContainsControl(focused))
      if (TKxCustomPanel* heir = FocusableAncestor(AsPanel(Parent()))) heir->SetFocus();
    if (TKxCustomForm* form = OwningForm(Parent())) form->ValidateActiveControl();
    // A hidden panel must not go on blocking another one.
    if (blockedPanel_) blockedPanel_->SetBlockingPanel(nullptr);
  } else {
    // About to be shown: the bit from the last hiding is removed, or CanFocus would go on refusing
    // the panel.
    SetStatus(status_ & ~kpsHiding);
  }
  TCustomControl::VisibleChanging();
}

// =============================================================================================
// Keys

void TKxCustomPanel::KeyDown(uint16_t& key, TShiftState shift) {
  // While a size editor is attached, its selection gets the key first. A key set to 0 is used up,
  // and none of the later steps sees it.
  if (sizeEditor_) {
    NudgeSelection(this, key, shift);
    if (!key) return;
  }
  TCustomControl::KeyDown(key, shift);
  if (key && properties_ && properties_->OnKeyDown) properties_->OnKeyDown(this, key, shift);
  if (!key) return;
  // The form comes last, after the panel's own handlers, and only if it wants keys. The test
  // against `this` keeps a form from passing the key to itself.
  if (TKxCustomForm* form = OwningForm(this); form && form != this && form->WantsKeys()) form->FormKeyDown(key, shift);
}

void TKxCustomPanel::KeyUp(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyUp(key, shift);
  if (!key) return;
  if (TKxCustomForm* form = OwningForm(this); form && form != this && form->WantsKeys()) form->FormKeyUp(key, shift);
}

void TKxCustomPanel::ExecuteShortCut(uint16_t& key, TShiftState shift) {
  if (!actionList_) return;
  // The first action bound to the shortcut decides: a disabled or hidden one stops the search.
  TKxCustomAction* action = actionList_->FindByShortCut(ShortCut(key, shift));
  // This ends the search in this list only: the key is not cleared, so DispatchShortCut goes on to
  // the parents' lists.
  if (!action || !action->Enabled() || !action->Visible()) return;
  key = 0;
  action->ExecuteFor(this);
}

// =============================================================================================
// Messages

bool TKxCustomPanel::HandleFocusMessage(TMessage& m) {
  switch (m.Msg) {
    case WM_SETFOCUS: {
      TKxCustomForm* form = OwningForm(this);
      if (form && form != this) {
        if (!CanFocus()) {
          // Hand the focus on to the next tab stop among the form's own children.
          TWinControl* next = form->FindNextControl(this, true, true, true);
          // If the next stop is already the form's active control, the window focus is set
          // directly, as the active control would not change.
          if (next && next == form->ActiveControl()) ControlHost().SetFocusTo(next);
          else form->SetActiveControl(next);
          return true;
        }
        form->AssignActiveControl(this);
      }
      // The status changes before the base handles the message and FocusChanged comes after it, so
      // both see the new state. WM_KILLFOCUS keeps the same order.
      SetStatus(status_ | kpsFocused);
      TCustomControl::WndProc(m);
      FocusChanged();
      return true;
    }
    case WM_KILLFOCUS:
      SetStatus(status_ & ~kpsFocused);
      TCustomControl::WndProc(m);
      FocusChanged();
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      TCustomControl::WndProc(m);
      // Read after the base has handled the key; zero means there is nothing left to offer as a
      // shortcut.
      auto key = static_cast<uint16_t>(m.WParam);
      if (key) DispatchShortCut(this, key, ControlHost().ShiftState());
      return true;
    }
    case WM_GETDLGCODE:
      // A panel that keeps the navigation keys keeps them from the main window too.
      if (options_ & kpoKeepsNavigationKeys) {
        m.Result = DLGC_WANTTAB | DLGC_WANTARROWS;
        return true;
      }
      return false;
    case CM_CHILDKEY: {
      const auto key = static_cast<uint16_t>(m.WParam);
      if (!IsNavigationKey(key)) return false;
      const TShiftState shift = ControlHost().ShiftState();
      if (sizeEditor_) {
        uint16_t k = key;
        NudgeSelection(this, k, shift);
        if (!k) {
          m.Result = 1;
          return true;
        }
      }
      // Only the focused panel (or the nearest panel around a focused non-panel) offers the key, so that
      // a panel keeping the keys is not overruled by its parents.
      auto* target = reinterpret_cast<TWinControl*>(m.LParam);
      // True for the panel the key was meant for, or for the direct parent of a focused control
      // that is not a panel.
      const bool origin = target == static_cast<TWinControl*>(this) || (!AsPanel(target) && target && target->Parent() == this);
      if (origin && !(options_ & kpoKeepsNavigationKeys))
        if (TKxCustomForm* form = OwningForm(this); form && form->Perform(CM_DIALOGKEY, key, shift) != 0) {
          m.Result = 1;
          return true;
        }
      if (!origin || !(options_ & kpoKeepsNavigationKeys)) return false;
      m.Result = 0;  // kept: the key goes to the panel itself
      return true;
    }
    default: return false;
  }
}

bool TKxCustomPanel::HandlePressFocus(TMessage& m) {
  const bool left = m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK;
  const bool right = m.Msg == WM_RBUTTONDOWN || m.Msg == WM_RBUTTONDBLCLK;
  // Other messages pass through untouched. The result tells whether handling of the message may go
  // on.
  if (!left && !right && m.Msg != WM_MBUTTONDOWN && m.Msg != WM_MBUTTONDBLCLK) return true;
  if (DesignMode() && (left || right) && DesignClick(this, left, (m.WParam & MK_SHIFT) != 0)) {
    m.Result = 1;
    return false;
  }
  if (TKxCustomPanel* target = FocusableAncestor(this); target && !target->Focused()) target->SetFocus();
  if (TKxCustomForm* form = OwningForm(this); form && !form->IsDestroying() && form->Visible()) form->SetActive(true);
  // Moving the focus and activating the form can run handlers that destroy this panel, so the
  // state is asked for only now.
  return !IsDestroying();
}

}  // namespace kx
