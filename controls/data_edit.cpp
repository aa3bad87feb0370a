// The data edit: side buttons in two lists, their places, the narrowed content, Enter and the look.
#include "controls/data_edit.h"

#include "controls/layout.h"

#include <algorithm>

namespace kx {

using namespace platform;

namespace {

// The bits a click's shift state is tested against; other bits in that state do not stop a click.
constexpr TShiftState kModifiers = ssShift | ssCtrl | ssAlt;

// Suspends the control's alignment for the scope.
struct TAlignSuspended {
  // Not owned; must outlive the scope. The scopes can nest, as ApplyButtonShown holds one while
  // AddButton opens another, so each DisableAlign needs its own EnableAlign.
  TWinControl* w;
  explicit TAlignSuspended(TWinControl* c) : w(c) { w->DisableAlign(); }
  ~TAlignSuspended() { w->EnableAlign(); }
};

}  // namespace

TKxCustomData::TKxCustomData(TComponent* owner) : TKxEdit(owner) {
  Image().SetStyle(isStretch | isProportional);
  Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  SetOptions(Options() | kpoActiveOnEnter | kpoFocusable | kpoFullRepaintOnResize);
  SetHeightSizing(kSizingFixed);
  SetBounds(0, 0, 100, 25);
}

TKxCustomData::~TKxCustomData() {
  for (uint8_t side : {kSideLeft, kSideRight})
    for (TKxButton*& b : List(side)) {
      // Out of the list first: removing the button realigns this control, which walks the lists.
      TKxButton* dead = b;
      b = nullptr;
      delete dead;
    }
}

// The range check lets ApplyButtonShown ask for entry 0 of a list that is still empty.
TKxButton* TKxCustomData::GetSideButton(uint8_t side, int index) const {
  const auto& list = List(side);
  return index >= 0 && index < static_cast<int>(list.size()) ? list[index] : nullptr;
}

TKxButton* TKxCustomData::GetButton() const {
  // Skips empty entries, so the result need not be entry 0.
  for (TKxButton* b : List(buttonSide_))
    if (b) return b;
  return nullptr;
}

TKxButton* TKxCustomData::MakeSideButton(uint8_t side) {
  auto* b = new TKxButton(this);
  // The button takes no focus of its own.
  b->SetOptions((b->Options() & ~kpoFocusable) | kpoNotInContentSize);
  b->Image().SetStyle(isStretch | isProportional);
  b->Image().SetBorder(0);
  // The one framed side faces the text: the right side of a left button, the left side of a right
  // one.
  b->SetSides(side == kSideLeft ? fsRight : fsLeft);
  b->SetParent(this);
  // Only a plain left click opens what the button stands for.
  b->Properties()->OnClick = [this](TObject*, const TKxClickRecord& click) {
    if (click.Button == mbLeft && (click.Shift & kModifiers) == 0) DoButtonClick();
  };
  // StateChanged passes on changes only, so a button made while the edit is already active or
  // disabled has to copy those two bits here.
  b->SetState((b->State() & ~(ssActive | ssDisabled)) | (State() & (ssActive | ssDisabled)));
  return b;
}

void TKxCustomData::EmptyEntry(uint8_t side, int index) {
  auto& list = List(side);
  // A bad index or an already empty entry is ignored, so callers need not check first.
  if (index < 0 || index >= static_cast<int>(list.size()) || !list[index]) return;
  TKxButton* b = list[index];
  // Emptied before the button goes, so an alignment set off by its removal no longer finds it in
  // the list.
  list[index] = nullptr;
  if (b->HandleAllocated()) {
    // The button may be in its own click (a handler that hides it): it goes once the click is over.
    b->Hide();
    b->Release();
  } else {
    delete b;
  }
}

TKxButton* TKxCustomData::AddButton(uint8_t side, int index) {
  // MakeSideButton sets the parent before the button is in the list. Alignment waits until the
  // entry is filled, or it would run without the new button.
  TAlignSuspended suspended(this);
  auto& list = List(side);
  index = std::max(index, 0);
  // Grows only: index 2 on an empty list gives three entries, the first two null. A negative index
  // counts as 0.
  if (static_cast<int>(list.size()) <= index) list.resize(index + 1, nullptr);
  EmptyEntry(side, index);
  TKxButton* b = MakeSideButton(side);
  List(side)[index] = b;
  return b;
}

void TKxCustomData::SetRightButtonCount(int n) {
  TAlignSuspended suspended(this);
  n = std::max(n, 0);
  // The buttons are freed before the resize, which by itself would only drop their pointers. With
  // 3 entries and n = 1, entries 2 and 1 are emptied and entry 0 stays.
  for (int i = static_cast<int>(right_.size()) - 1; i >= n; --i) EmptyEntry(kSideRight, i);
  right_.resize(n, nullptr);
  if (n == 0) right_.shrink_to_fit();
}

void TKxCustomData::SetButtonShown(bool shown) {
  if (shown == buttonShown_) return;
  buttonShown_ = shown;
  ApplyButtonShown();
}

void TKxCustomData::SetButtonSide(uint8_t side) {
  if (side == buttonSide_) return;
  buttonSide_ = side;
  // While the button is hidden only the side is stored; the next SetButtonShown(true) makes the
  // button there.
  if (buttonShown_) ApplyButtonShown();
}

void TKxCustomData::ApplyButtonShown() {
  TAlignSuspended suspended(this);
  const uint8_t other = buttonSide_ == kSideLeft ? kSideRight : kSideLeft;
  if (buttonShown_) {
    // An existing button in entry 0 is kept, with whatever was set on it. Only entry 0 of either
    // side is touched here; buttons at higher indexes stay.
    if (!GetSideButton(buttonSide_, 0)) AddButton(buttonSide_, 0);
    EmptyEntry(other, 0);
  } else if (GetButton()) {
    EmptyEntry(buttonSide_, 0);
  }
}

void TKxCustomData::DoButtonClick() {
  if (OnButtonClick) OnButtonClick(this);
}

// Hidden buttons stay in the list but take no room, here as in AlignControls.
int TKxCustomData::VisibleButtons(uint8_t side) const {
  return static_cast<int>(std::count_if(List(side).begin(), List(side).end(), [](TKxButton* b) { return b && b->Visible(); }));
}

// Each visible button takes a square as wide as the content is high. With a base content from 0 to
// 96, 20 high, and one right button, the text gets 0 to 76. AlignControls must use the same
// widths, or text and buttons would overlap.
TRect TKxCustomData::GetContentRect() {
  TRect r = TKxEdit::GetContentRect();
  const int h = r.Height();
  r.Left += VisibleButtons(kSideLeft) * h;
  r.Right -= VisibleButtons(kSideRight) * h;
  return r;
}

void TKxCustomData::AlignControls(TControl* control, TRect& rect) {
  TKxEdit::AlignControls(control, rect);
  // The base rectangle, not the override: the narrowed one already leaves out the room meant for
  // the buttons.
  const TRect content = TKxEdit::GetContentRect();
  const int side = content.Height();
  int x = content.Left;
  for (TKxButton* b : left_)
    if (b && b->Visible()) {
      b->SetBounds(x, content.Top, side, side);
      x += side;
    }
  x = content.Right;
  // Entry 0 is the outermost on both sides. With a right edge of 96 and a height of 20, right
  // entry 0 starts at 76 and entry 1 at 56.
  for (TKxButton* b : right_)
    if (b && b->Visible()) {
      x -= side;
      b->SetBounds(x, content.Top, side, side);
    }
}

void TKxCustomData::KeyDown(uint16_t& key, TShiftState shift) {
  // Of the modifiers only Shift blocks Enter, unlike a click, which any of the three blocks.
  if (key == VK_RETURN && !(shift & ssShift) && !(Options() & kpoReadOnly)) DoButtonClick();
  TKxEdit::KeyDown(key, shift);
}

void TKxCustomData::StateChanged(uint8_t changed) {
  TKxEdit::StateChanged(changed);
  constexpr uint8_t kPassed = ssActive | ssDisabled;
  if (!(changed & kPassed)) return;
  // Only the two passed bits are replaced, so each button keeps the rest of its own state.
  for (uint8_t side : {kSideLeft, kSideRight})
    for (TKxButton* b : List(side))
      if (b) b->SetState((b->State() & ~kPassed) | (State() & kPassed));
}

// =============================================================================================
// TKxData

TKxData::TKxData(TComponent* owner) : TKxCustomData(owner) {
  SetSkinType(1);
  SetColor(clWhite);
  SetFrame(fsSunken);
  DoubleBuffered = true;
}

void TKxData::DoEnter() {
  TKxCustomData::DoEnter();
  // Set after the base handler has run; StateChanged hands a change of this bit on to the side
  // buttons.
  SetState(State() | ssActive);
}

void TKxData::DoExit() {
  TKxCustomData::DoExit();
  SetState(State() & ~ssActive);
}

}  // namespace kx
