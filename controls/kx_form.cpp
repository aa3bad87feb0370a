// The form base, the simple form and the form manager. The captioned form and its header are in
// kx_form_header.cpp.
#include "controls/kx_form.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "controls/kx_action.h"
#include "controls/walk_places.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"
#include "platform/scope_exit.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"
#include "platform/ui/handler_errors.h"
#include "platform/ui_error.h"
#include "values/component_saver.h"

namespace kx {

using namespace platform;

namespace {

std::unique_ptr<TKxFormManager>& ManagerSlot() {
  static std::unique_ptr<TKxFormManager> manager;
  return manager;
}

// Where a shown form stands, for a driven walk through the program (controls/walk_places.h): each form
// that shows, and each shown form that moves, writes its caption and screen place; the last line of a
// caption is where that form stands now.
void WriteFormPlace(TKxCustomForm& form) {
  TKxTextContainer* caption = form.GetCaption();
  const TPoint origin = form.ClientToScreen(TPoint{0, 0});
  WriteWalkPlace(caption ? caption->Text() : std::string(),
                 TRect{origin.X, origin.Y, origin.X + form.Width(), origin.Y + form.Height()});
}

}  // namespace

TKxFormManager& FormManager() {
  auto& slot = ManagerSlot();
  if (!slot) slot = std::make_unique<TKxFormManager>();
  return *slot;
}

void DoneFormManager() { ManagerSlot().reset(); }

// =============================================================================================
// Scale holds

namespace {

struct TScaleHolds {
  int count = 0;
  std::vector<TKxCustomForm*> held;  // first shown while a hold lasted, in showing order
};

TScaleHolds& ScaleHolds() {
  static TScaleHolds holds;
  return holds;
}

}  // namespace

TKxFormScaleHold::TKxFormScaleHold() { ++ScaleHolds().count; }

TKxFormScaleHold::~TKxFormScaleHold() {
  TScaleHolds& holds = ScaleHolds();
  if (--holds.count > 0) return;
  // A form scaling may free or show others: each is taken from the list as it goes.
  while (!holds.held.empty()) {
    TKxCustomForm* form = holds.held.front();
    holds.held.erase(holds.held.begin());
    form->TakeHeldScale();
  }
}

// =============================================================================================
// TKxCustomForm: life and activation

TKxCustomForm::TKxCustomForm(TComponent* owner) : TKxCustomPanel(owner) {
  SetOptions(Options() | kpoFocusable | kpoRelativeBounds);
  SetVisible(false);
  SetColor(clSilver);
}

TKxCustomForm::~TKxCustomForm() {
  std::erase(ScaleHolds().held, this);
  SetVisible(false);
  normal_.reset();
  FormManager().RemoveForm(this);
}

void TKxCustomForm::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (value) {
    if (!activeControl_) {
      TWinControl* first = FindNextControl(this, true, false, false);
      if (auto* p = AsPanel(first)) activeControl_ = p;
    }
    FocusActiveControl();
  }
  ActiveChanged();
}

void TKxCustomForm::ActiveChanged() {
  if (active_) {
    SetState(State() | ssActive);
    if (!(flags_ & kffNoRaise)) BringToFront();
    FormManager().SetActiveForm(this);
  } else if (Visible()) {
    SetState(State() & ~ssActive);
  }
}

void TKxCustomForm::FocusChanged() {
  TKxCustomPanel::FocusChanged();
  if (!IsDestroying() && active_) SetState(State() | ssActive);
}

void TKxCustomForm::DoEnter() {
  TKxCustomPanel::DoEnter();
  if (!active_) {
    active_ = true;
    ActiveChanged();
  }
}

void TKxCustomForm::DoExit() {
  TKxCustomPanel::DoExit();
  if (active_) {
    active_ = false;
    ActiveChanged();
  }
}

void TKxCustomForm::FocusActiveControl() {
  TWinControl* target = activeControl_ ? activeControl_ : this;
  if (target->CanFocus()) target->TWinControl::SetFocus();
}

void TKxCustomForm::AssignActiveControl(TWinControl* control) {
  activeControl_ = control == this ? nullptr : AsPanel(control);
}

void TKxCustomForm::SetActiveControl(TWinControl* control) {
  if (control == this) control = nullptr;
  if (control == activeControl_) {
    // Named already, yet the focus may be elsewhere (a form that held it has gone and left none): the
    // control takes it again, so that keys reach it.
    if (active_ && control && !control->Focused() && control->CanFocus()) FocusActiveControl();
    return;
  }
  // Only panels are kept: they tell the form when they go (see TKxCustomPanel::BeforeDestruction).
  if (control && (!AsPanel(control) || !control->CanFocus())) return;
  activeControl_ = control;
  if (active_) FocusActiveControl();
  ActiveControlChanged();
}

void TKxCustomForm::ValidateActiveControl() {
  if (IsDestroying() || !Visible()) return;
  if (activeControl_ && activeControl_->CanFocus()) return;
  TWinControl* next = nullptr;
  if (activeControl_ && activeControl_->IsDestroying()) {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    const auto it = std::find(list.begin(), list.end(), activeControl_);
    const size_t start = it == list.end() ? 0 : static_cast<size_t>(it - list.begin());
    for (size_t k = 1; k <= list.size() && !next; ++k) {
      TWinControl* c = list[(start + k) % list.size()];
      if (!activeControl_->ContainsControl(c) && c->TabStop() && AsPanel(c) && c->CanFocus()) next = c;
    }
    activeControl_ = nullptr;  // it must not be focused again on the way
  } else {
    next = FindNextControl(activeControl_ ? activeControl_ : this, true, true, false);
  }
  if (next) SetActiveControl(next);
  else AssignActiveControl(nullptr);
}

void TKxCustomForm::FocusPanel(TKxCustomPanel* panel) {
  SetActiveControl(panel);
  if (!active_) SetFocus();
}

bool TKxCustomForm::CanFocus() { return TKxCustomPanel::CanFocus() && Visible() && GetEnabled(); }

void TKxCustomForm::SetFocus() {
  if (active_) return;
  if (!Visible() || !GetEnabled() || !TWinControl::CanFocus()) RaiseKxError(kFormCannotFocus);
  FocusActiveControl();
}

void TKxCustomForm::SetEnabled(bool enabled) {
  TKxCustomPanel::SetEnabled(enabled);
  if (enabled) ValidateActiveControl();
}

// =============================================================================================
// Showing, hiding and placement

void TKxCustomForm::VisibleChanging() {
  if (!Visible() && !(formState_ & kfsFirstShown)) {
    formState_ |= kfsFirstShown;
    if (scalePending_ && ScaleHolds().count > 0) ScaleHolds().held.push_back(this);
    else TakeParentScale();
    FirstShow();
  }
  TKxCustomPanel::VisibleChanging();
}

void TKxCustomForm::ShowingChanged() {
  TKxCustomPanel::ShowingChanged();
  if (IsDestroying()) return;
  if (Showing()) {
    SetActive(true);
    ApplyPlacement();
    WriteFormPlace(*this);
  } else {
    if (BlockingPanel()) SetBlockingPanel(nullptr);
    if (active_) {
      active_ = false;
      ActiveChanged();
    }
    FormManager().RemoveForm(this);
  }
}

// A form that moves once shown (a floating toolbar placed at the desktop's corner, then widened to the
// left as its tools come) is written again where it stands now.
void TKxCustomForm::BoundsUpdated(bool sized, bool moved) {
  TKxCustomPanel::BoundsUpdated(sized, moved);
  if (moved && Showing() && scalePending_) movedWhileHeld_ = true;
  if (moved && Showing() && !IsDestroying()) WriteFormPlace(*this);
}

void TKxCustomForm::SetPlacement(uint8_t mode) {
  if (mode == placement_) return;
  placement_ = mode;
  if (Visible()) ApplyPlacement();
}

void TKxCustomForm::SetPlacementAnchor(TObject* component) {
  if (component == anchor_) return;
  anchor_ = component;
  if (component) SetPlacement(kplAnchor);
}

// The form's own placement is not a move by its opener: a form placed thus while a scale hold lasts is
// placed again, at its grown size, when the hold ends (one placed at its anchor in plain size near the
// parent's bottom edge would otherwise grow past it).
void TKxCustomForm::ApplyPlacement() {
  const bool movedBefore = movedWhileHeld_;
  auto keepMoved = ScopeExit([&] { movedWhileHeld_ = movedBefore; });
  TWinControl* parent = Parent();
  switch (placement_) {
    case kplScreenCenter:
      SetBounds((GetSystemMetrics(SM_CXFULLSCREEN) - Width()) / 2, (GetSystemMetrics(SM_CYFULLSCREEN) - Height()) / 2,
                Width(), Height());
      return;
    case kplParentCenter:
      if (parent)
        SetBounds((parent->ClientWidth() - Width()) / 2, (parent->ClientHeight() - Height()) / 2, Width(), Height());
      return;
    case kplMouse:
    case kplCurrent:
    case kplAnchor: break;
    default: return;
  }
  if (!parent && placement_ != kplCurrent) return;
  const TSize pref = GetPreferredSize();
  const int w = std::max(Width(), pref.cx), h = std::max(Height(), pref.cy);
  TPoint p{Left(), Top()};
  if (placement_ == kplMouse) p = parent->ScreenToClient(GetCursorPos());
  else if (placement_ == kplAnchor) {
    const TPoint anchor = GetTargetScreenPoint(anchor_);
    // An action run with nothing invoking it (from a menu the program opened) has no point: the form
    // opens in the middle of its parent rather than in its corner.
    if (anchor.X < 0 && anchor.Y < 0)
      p = TPoint{(parent->ClientWidth() - w) / 2, (parent->ClientHeight() - h) / 2};
    else
      p = parent->ScreenToClient(anchor);
  }
  if (parent) {
    const TRect c = parent->ClientRect();
    if (p.X + w > c.Right) p.X -= w;
    if (p.Y + h > c.Bottom) p.Y -= h;
    p.X = std::min(std::max(p.X, c.Left), c.Right - w);
    p.Y = std::min(std::max(p.Y, c.Top), c.Bottom - h);
  }
  SetBounds(p.X, p.Y, w, h);
}

// =============================================================================================
// Modal run, modal result and closing

const std::vector<TControl*>& TKxCustomForm::BlockedSiblings() const {
  static const std::vector<TControl*> none;
  return blocked_ ? *blocked_ : none;
}

int32_t TKxCustomForm::ShowModal() {
  if (formState_ & kfsModal) return 0;
  TWinControl* parent = Parent();
  if (!parent) RaiseKxError(kFormModalNoParent);
  Application->ModalStarted();
  formState_ |= kfsModal;
  // Only panels are kept: they alone are disabled and tell the form when they go.
  blocked_ = std::make_unique<std::vector<TControl*>>();
  struct TCleanUp {
    TKxCustomForm* form;
    // Runs also while an exception leaves the loop: what the hiding raises goes to the loop's handler.
    ~TCleanUp() {
      try {
        form->CleanUpModal();
      } catch (const std::exception&) {
        // Without a handler it cannot go anywhere from a destructor.
        if (Application && Application->OnException) HandOverHandlerError(std::current_exception());
      }
    }
  } cleanUp{this};
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* sibling = AsPanel(parent->Controls(i));
    if (!sibling || sibling == this) continue;
    blocked_->push_back(sibling);
    sibling->AddFreeNotification([this](TObject* gone) { if (blocked_) std::erase(*blocked_, gone); }, this);
  }
  for (TControl* c : *blocked_) ChangeDisableCount(static_cast<TKxCustomPanel*>(c), true, 1);
  Show();
  modalResult_ = 0;
  while (modalResult_ == 0 && !Application->ModalRunsCancelled()) {
    Application->HandleMessage();
    if (Application->Terminated()) modalResult_ = mrCancel;
  }
  if (modalResult_ == 0) modalResult_ = mrCancel;
  return modalResult_;
}

void TKxCustomForm::CleanUpModal() {
  if (!IsDestroying()) SetVisible(false);
  if (blocked_) {
    const auto list = std::move(*blocked_);
    blocked_.reset();
    for (TControl* c : list) {
      auto* p = static_cast<TKxCustomPanel*>(c);
      ChangeDisableCount(p, false, 1);
      p->RemoveFreeNotification(this);
    }
  }
  formState_ &= ~kfsModal;
  Application->ModalFinished();
}

bool TKxCustomForm::Execute() { return ShowModal() == mrOk; }

void TKxCustomForm::SetModalResult(int32_t value) {
  if (value == modalResult_) return;
  const int32_t old = modalResult_;
  modalResult_ = value;
  try {
    ModalResultChanging(value);
  } catch (...) {
    modalResult_ = old;  // the refusal goes on to the caller
    throw;
  }
  modalResult_ = value == mrApply ? 0 : value;
}

void TKxCustomForm::CloseQuery(bool& canClose) {
  if (closeLock_ > 0) canClose = false;
  else if (OnCloseQuery) OnCloseQuery(this, canClose);
}

void TKxCustomForm::Close() {
  bool can = true;
  CloseQuery(can);
  if (!can) return;
  if (formState_ & kfsModal) SetModalResult(mrCancel);
  else Release();
}

// =============================================================================================
// Keys, actions, maximize

bool TKxCustomForm::WantsKeys() const {
  return (flags_ & (kffWantsKeys | kffEscapeCloses)) || (formActions_ && formActions_->GetCount() > 0);
}

void TKxCustomForm::AddActions(std::initializer_list<TKxCustomAction*> actions) {
  if (!formActions_) formActions_ = new TKxActionList(this);
  formActions_->AddActions(actions);
}

void TKxCustomForm::KeyDown(uint16_t& key, TShiftState shift) {
  TKxCustomPanel::KeyDown(key, shift);
  if (!key || !formActions_) return;
  if (TKxCustomAction* a = formActions_->FindByShortCut(ShortCut(key, shift)); a && a->Execute()) key = 0;
}

bool TKxCustomForm::DialogKey(uint16_t key, TShiftState shift) {
  if (shift & ~ssShift & (ssShift | ssAlt | ssCtrl)) return false;
  bool forward;
  switch (key) {
    case VK_TAB: forward = !(shift & ssShift); break;
    case VK_RIGHT: case VK_DOWN: forward = true; break;
    case VK_LEFT: case VK_UP: forward = false; break;
    default: return false;
  }
  if (TWinControl* next = FindNextControl(activeControl_ ? activeControl_ : this, forward, true, false)) next->SetFocus();
  return true;
}

void TKxCustomForm::WndProc(TMessage& m) {
  if (m.Msg == CM_DIALOGKEY) {
    m.Result = DialogKey(static_cast<uint16_t>(m.WParam), static_cast<TShiftState>(m.LParam)) ? 1 : 0;
    return;
  }
  // The parent's font, at the form's own scale while the form has not taken its parent's: one change, so
  // that the children never see the parent's resolution in the form's plain bounds.
  if (m.Msg == CM_PARENTFONTCHANGED && scalePending_ && ParentFont() && Parent()) {
    TFont font(Parent()->Font());
    font.SetPixelsPerInch(scalePpi_);
    const TControlState state = ControlState();
    SetControlState(state | csCreating);  // the font stays the parent's
    Font().Assign(font);
    SetControlState(state);
    return;
  }
  TKxCustomPanel::WndProc(m);
}

namespace {

// Aligned to the parent's client area, or sized to it.
bool FillsParent(const TControl& control, TWinControl& parent) {
  return control.Align() == alClient || control.BoundsRect() == parent.ClientRect();
}

}  // namespace

bool TKxCustomForm::TakeParentScale() {
  if (!scalePending_) return false;
  scalePending_ = false;
  bool scaled = false;
  if (TWinControl* parent = Parent()) {
    const int ppi = parent->Font().PixelsPerInch();
    if (ppi != scalePpi_) {
      // A form that fills its parent was sized in the parent's pixels already: grown, it would stand
      // past the parent's edges. It is fitted to the parent again, with what it holds grown.
      const bool fills = FillsParent(*this, *parent);
      ScaleBy(ppi, scalePpi_);
      if (fills) SetBoundsRect(parent->ClientRect());
      scaled = true;
    }
  }
  if (ParentFont() && Parent() && !(Font() == Parent()->Font())) Perform(CM_PARENTFONTCHANGED);
  return scaled;
}

// A form that showed while a hold lasted was placed then, in its parent's pixels: by its placement, or by
// its opener after (a list opened for a choice is moved to the page it serves). Taking the scale grows a
// form its opener moved where it stands, inside its parent; any other is placed again at its grown size
// (centred again, opened again at its anchor), and one placed as is keeps the place it was given in its
// own pixels, grown with it: each as a form that shows later. One that fills its parent (a desktop's own
// panel over the session's desktop) stays fitted to it, as placed.
void TKxCustomForm::TakeHeldScale() {
  const bool placed = movedWhileHeld_;
  movedWhileHeld_ = false;
  const TPoint at{Left(), Top()};
  TWinControl* parent = Parent();
  const bool fills = parent && FillsParent(*this, *parent);
  if (!TakeParentScale() || !Showing() || fills) return;
  if (!placed || placement_ == kplParentCenter || placement_ == kplScreenCenter) {
    ApplyPlacement();
    return;
  }
  TPoint p = at;
  if (parent) {
    const TRect c = parent->ClientRect();
    p.X = std::min(std::max(p.X, c.Left), c.Right - Width());
    p.Y = std::min(std::max(p.Y, c.Top), c.Bottom - Height());
  }
  SetBounds(p.X, p.Y, Width(), Height());
}

// Positions and sizes first, with the font at the old scale; then the font, so that a control fitting
// itself to its text fits the grown text in grown bounds and does not grow twice.
void TKxCustomForm::ChangeScale(int num, int den) {
  TKxCustomPanel::ChangeScale(num, den);
  scalePpi_ = ScaleSize(scalePpi_, num, den);
  if (normal_) {
    const TRect& b = normal_->Bounds;
    const int l = ScaleSize(b.Left, num, den), t = ScaleSize(b.Top, num, den);
    normal_->Bounds = {l, t, ScaleSize(b.Right, num, den), ScaleSize(b.Bottom, num, den)};
  }
  if (ParentFont() && Parent() && !(Font() == Parent()->Font())) Perform(CM_PARENTFONTCHANGED);
}

void TKxCustomForm::Maximize() {
  if (formState_ & kfsMaximized) return;
  if (!normal_) normal_ = std::make_unique<TNormalState>();
  normal_->Bounds = BoundsRect();
  normal_->Frame = Frame();
  normal_->FrameWidth = FrameWidth();
  formState_ |= kfsMaximized;
  SetFrame(fsSolid);
  SetFrameWidth(0);
  if (Parent()) SetBoundsRect(Parent()->ClientRect());
  SetAlign(alClient);
}

void TKxCustomForm::Restore() {
  if (!(formState_ & kfsMaximized)) return;
  formState_ &= ~kfsMaximized;
  SetAlign(alNone);
  SetFrame(normal_->Frame);
  SetFrameWidth(normal_->FrameWidth);
  SetBoundsRect(normal_->Bounds);
  normal_.reset();
}

void TKxCustomForm::GetNormalBounds(TRect& rect) const { rect = normal_ ? normal_->Bounds : BoundsRect(); }

// =============================================================================================
// Persistence

void TKxCustomForm::SaveProperties(TObjMaker& maker) {
  TKxCustomPanel::SaveProperties(maker);
  if (!Maximized()) return;
  TComponentSaver saver(&maker);
  const TRect r = normal_->Bounds;
  saver.SetValue("BoundsRect", MakeRectCell(r.Offset(-r.Left, -r.Top)));
  const uint8_t frame = normal_->Frame;
  saver.SetValue("Frame", MakeFlagsCell(&frame, 1));
  saver.SetValue("FrameWidth", MakeIntCell(normal_->FrameWidth));
  saver.SetValue("Maximized", MakeBoolCell(-1));
}

void TKxCustomForm::LoadProperties(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  const bool maximized = ReadBoolCell(saver.GetValue("Maximized"), false);
  Restore();
  TKxCustomPanel::LoadProperties(maker);
  if (maximized) Maximize();
}

// =============================================================================================
// TKxSimpleForm

TKxSimpleForm::~TKxSimpleForm() = default;

TKxImageContainer* TKxSimpleForm::GetIcon() {
  if (!icon_) icon_ = std::make_unique<TKxImageContainer>("res>folder", 0);
  return icon_.get();
}

TKxTextContainer* TKxSimpleForm::GetCaption() {
  if (!caption_) {
    caption_ = std::make_unique<TKxTextContainer>();
    caption_->SetText("Форма"_cp);
  }
  return caption_.get();
}

// =============================================================================================
// The form manager

TKxFormManager::TKxFormManager() : signal_(std::make_unique<TSignal>(nullptr)) {}
TKxFormManager::~TKxFormManager() = default;

void TKxFormManager::BringToFront(TKxCustomForm* form) {
  std::erase(forms_, form);
  forms_.insert(forms_.begin(), form);
  TKxFormChange change{form, 1};
  signal_->Emit(&change);
}

void TKxFormManager::SetActiveForm(TKxCustomForm* form) {
  if (form == active_) return;
  active_ = form;
  if (form && !(form->FormFlags() & kffNoBringToFront)) BringToFront(form);
}

void TKxFormManager::RemoveForm(TKxCustomForm* form) {
  const auto it = std::find(forms_.begin(), forms_.end(), form);
  if (it == forms_.end()) return;
  forms_.erase(it);
  if (active_ == form) active_ = nullptr;
  // The focus goes to the next form that takes it. This runs while forms are destroyed: a form whose
  // window cannot take the focus after all (its host hidden or going) is passed over, never raised from.
  const auto copy = forms_;
  for (TKxCustomForm* f : copy) {
    if (!f->CanFocus()) continue;
    try {
      f->SetFocus();
      break;
    } catch (const platform::EUiError&) {
    }
  }
  TKxFormChange change{form, 0};
  signal_->Emit(&change);
}

void TKxFormManager::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  if (active_) active_->SetActive(value);
}

}  // namespace kx
