// The button: pressing by mouse and keys, toggles and exclusive groups, auto repeat, the look.
#include "controls/button.h"

#include "controls/action_links.h"
#include "platform/ui/application.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

namespace {
constexpr uint32_t kFirstRepeatMs = 250;
constexpr TShiftState kShiftKeys = ssShift | ssCtrl | ssAlt;
}  // namespace

TKxCustomButton::TKxCustomButton(TComponent* owner) : TKxCustomImagePanel(owner) {
  SetSkinType(2);
  SetFrame(fsSolid);
  SetFrameWidth(0);
  Image().SetBorder(1);
  DoubleBuffered = true;
  SetCursorName("hand");
  SetOptions(Options() | kpoHotTrack | kpoFullRepaintOnResize | kpoFocusable);
  SetColor(0xE0E0E0);
  SetTabStop(true);
}

// The repeat timer is created without an owner, so it has to be deleted here.
TKxCustomButton::~TKxCustomButton() { StopRepeat(); }

std::unique_ptr<TControlActionLink> TKxCustomButton::CreateActionLink() {
  return std::make_unique<TKxButtonActionLink>(this);
}

void TKxCustomButton::SetDown(bool down) {
  if (down == down_) return;
  // Set before SetState, because StateChanged reads down_ to work out the look.
  down_ = down;
  SetState(down ? State() | ssPressed : State() & ~ssPressed);
  if (OnDownChange) OnDownChange(this);
}

void TKxCustomButton::SetFlat(bool flat) {
  if (flat == flat_) return;
  flat_ = flat;
  UpdateSkin();
}

void TKxCustomButton::UpdateSkin() { SetSkinType(!flat_ || (State() & ssHot) ? 2 : 0); }

// Chosen by flat_ and not by the current skin, so the content of a flat button stays in place when
// hovering switches the skin between 0 and 2.
TRect TKxCustomButton::GetContentRect() { return flat_ ? GetClientRect() : TKxCustomImagePanel::GetContentRect(); }

void TKxCustomButton::Press() {
  if (Options() & kpoReadOnly) return;
  if (auto* group = AsPanel(Parent()); group && (group->Options() & kpoExclusiveButtons)) {
    // The group decides which button is down, and the return skips the repeat timer: a button in
    // an exclusive group does not auto repeat.
    PressButtonInGroup(group, this);
    return;
  }
  SetDown(toggle_ ? !down_ : true);
  if (AutoRepeat) {
    // A second press without a release in between, as when Space is held, would otherwise leak the
    // running timer.
    StopRepeat();
    repeatTimer_ = new TTimer(nullptr);
    repeatTimer_->SetInterval(kFirstRepeatMs);
    repeatTimer_->OnTimer = [this](TObject*) { RepeatTick(); };
  }
}

void TKxCustomButton::RepeatTick() {
  // The timer starts at 250 ms and each tick sets the working interval, so with the default 50 the
  // clicks come at about 250, 300 and 350 ms. An interval of 0 or less becomes 1.
  repeatTimer_->SetInterval(static_cast<uint32_t>(std::max(1, RepeatInterval)));
  Click(repeatClick_);
}

void TKxCustomButton::StopRepeat() {
  delete repeatTimer_;
  repeatTimer_ = nullptr;
}

void TKxCustomButton::Click(const TKxClickRecord& click) {
  TKxCustomImagePanel::Click(click);
  // Read after the base click, so a value set during that click counts; 0 means the button ends no
  // form.
  if (ModalResult == 0) return;
  for (TControl* c = Parent(); c; c = c->Parent())
    if (auto* form = dynamic_cast<IKxModalResultTarget*>(c)) {
      form->SetModalResult(ModalResult);
      return;
    }
}

void TKxCustomButton::OptionsChanged(uint32_t changed) {
  TKxCustomImagePanel::OptionsChanged(changed);
  if (changed & kpoReadOnly) SetCursorName((Options() & kpoReadOnly) ? "arrow" : "hand");
}

void TKxCustomButton::StateChanged(uint8_t changed) {
  if (changed & ssHot) UpdateSkin();
  uint8_t s = State();
  // A toggle that is down keeps the hot look wherever the mouse is. Going down without the mouse
  // over it gives pressed alone, so hot is added and SetState called again; that pass finds
  // nothing to add and goes on to the look. A toggle that is up loses hot once the mouse is on
  // another control.
  if (toggle_ && down_) s |= ssHot;
  else if (toggle_ && ControlHost().MouseControl() != this) s &= ~ssHot;
  if (s != State()) {
    SetState(s);  // the nested call finishes the update
    return;
  }
  // The look bits are not content changes: no re-fit for them.
  TKxImageContainer& image = Image();
  // The handler is set aside only around SetStyle and must be put back, or later image changes
  // would go unnoticed.
  auto onChange = std::move(image.OnChange);
  image.OnChange = nullptr;
  TKxImageStyle style = image.Style() & ~(isPressedLook | isHotLook);
  if (s & ssPressed) style |= isPressedLook;
  if (s & ssHot) style |= isHotLook;
  image.SetStyle(style);
  image.OnChange = std::move(onChange);
  TKxTextContainer& text = Text();
  text.SetTextStyle((s & ssPressed) ? text.TextStyle() | tsActive : text.TextStyle() & ~tsActive);
  TKxCustomImagePanel::StateChanged(changed);
}

void TKxCustomButton::ActionChange(TObject* sender, bool checkDefaults) {
  (void)checkDefaults;
  auto* a = dynamic_cast<TKxCustomAction*>(sender);
  if (!a) return;
  Text().SetText(ImageOnly ? std::string_view() : std::string_view(a->Caption()));
  SetHint(a->Hint());
  SetShowHint(!a->Hint().empty());
  // An image object wins over an image name; the button gets its own copy.
  if (a->Image()) Image().SetImage(a->Image()->Clone());
  else Image().SetImageAddr(a->ImageName());
  SetEnabled(a->Enabled());
  // Only a checked action acts here, so an unchecked one does not turn an ordinary button into a
  // toggle.
  if (a->Checked()) {
    toggle_ = true;
    SetDown(true);
  }
}

// ---- mouse

void TKxCustomButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomImagePanel::MouseDown(button, shift, x, y);
  if (button == mbLeft) Press();
}

void TKxCustomButton::MouseMove(TShiftState shift, int x, int y) {
  TKxCustomImagePanel::MouseMove(shift, x, y);
  if (!down_ || !TrackDown || toggle_) return;
  // Only the pressed look follows the mouse; down_ stays true, so dragging back onto the button
  // shows it pressed again.
  SetState(GetClientRect().Contains({x, y}) ? State() | ssPressed : State() & ~ssPressed);
}

void TKxCustomButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  StopRepeat();
  if (!toggle_) {
    // Cleared directly, without OnDownChange. A capture change arriving after this finds the
    // button already up, and its SetDown(false) returns early.
    down_ = false;
    SetState(State() & ~ssPressed);
  }
  TKxCustomImagePanel::MouseUp(button, shift, x, y);
}

void TKxCustomButton::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_CAPTURECHANGED:
      TKxCustomImagePanel::WndProc(m);
      if (!toggle_) SetDown(false);
      return;
    case WM_KX_DRAGOVER: m.Result = 1; return;  // a button accepts whatever is dragged over it
    default: TKxCustomImagePanel::WndProc(m); return;
  }
}

// ---- keys

void TKxCustomButton::KeyDown(uint16_t& key, TShiftState shift) {
  if (DisableCount() == 0 && (shift & kShiftKeys) == 0) {
    if (key == VK_SPACE) {
      Press();
      // A zero key marks the stroke as used, so the base handler called below does not act on it
      // too.
      key = 0;
    } else if (key == VK_RETURN) {
      Click(KeyClick(0));
      key = 0;
    }
  }
  TKxCustomImagePanel::KeyDown(key, shift);
}

void TKxCustomButton::KeyUp(uint16_t& key, TShiftState shift) {
  if (DisableCount() == 0 && key == VK_SPACE) {
    StopRepeat();
    // Released before the click, so click handlers see an ordinary button already up; a toggle
    // keeps the state Press gave it.
    if (!toggle_) SetDown(false);
    Click(KeyClick(shift));
    key = 0;
  }
  TKxCustomImagePanel::KeyUp(key, shift);
}

}  // namespace kx
