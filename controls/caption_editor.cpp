// The caption editor: one live instance, loading from and writing back to its target's text container.
#include "controls/caption_editor.h"

#include <algorithm>
#include <exception>

#include "controls/layout.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"

namespace kx {

using namespace platform;

namespace {

TKxCaptionEditor* live = nullptr;

const TSysLog& CaptionEditorLog() {
  static const TSysLog log("KxCaptionEditor");
  return log;
}

constexpr TShiftState kCaptionModifierKeys = ssShift | ssCtrl | ssAlt;

// Runs the step; an error is logged and goes no further.
template <class F>
void Swallowing(std::string_view step, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    CaptionEditorLog().Write(std::string(step) + ": " + e.what());
  }
}

bool Contains(const TControl* outer, const TControl* inner) {
  for (const TControl* c = inner; c; c = c->Parent())
    if (c == outer) return true;
  return false;
}

}  // namespace

TKxCaptionEditor* LiveCaptionEditor() { return live; }

TKxCaptionEditor::TKxCaptionEditor(TComponent* owner) : TKxEdit(owner) {
  if (live) live->Finish();  // errors are logged inside
  live = this;
  SetFrame(fsSolid);
  SetFrameWidth(0);
  SetHeightSizing(kSizingShare);
  DoubleBuffered = true;
  Constraints().SetMinHeight(0);
  SetHeight(0);
  // The editor floats over its target: it never counts in the target's content size.
  SetOptions(Options() | kpoNotInContentSize);
  Text().SetTextStyle(Text().TextStyle() | tsMultiline);
}

TKxCaptionEditor::~TKxCaptionEditor() {
  if (live == this) live = nullptr;
  if (auto* panel = AsPanel(target_)) panel->RemoveFreeNotification(this);
  else if (target_) target_->RemoveFreeNotification(this);
}

void TKxCaptionEditor::CreateParams(TCreateParams& params) {
  TKxEdit::CreateParams(params);
  params.Style = (params.Style & ~WS_CHILD) | WS_POPUP;
  if (ToolWindow) params.ExStyle |= WS_EX_TOOLWINDOW;
}

// ---- target

void TKxCaptionEditor::SetTarget(TControl* control) {
  if (control == target_) return;
  if (auto* panel = AsPanel(target_)) panel->RemoveFreeNotification(this);
  else if (target_) target_->RemoveFreeNotification(this);
  target_ = control;
  // A panel tells its free notifications before its children go (this editor may be one of them).
  if (auto* panel = AsPanel(target_)) panel->AddFreeNotification([this](TObject*) { ForgetTarget(); }, this);
  else if (target_) target_->FreeNotification(this);
  LoadFromTarget();
}

void TKxCaptionEditor::SetTargetContainer(TKxTextContainer* container) {
  if (container == targetContainer_) return;
  targetContainer_ = container;
  LoadFromTarget();
}

void TKxCaptionEditor::Notification(TComponent* component, TOperation operation) {
  TKxEdit::Notification(component, operation);
  if (operation == opRemove && component == target_) ForgetTarget();
}

void TKxCaptionEditor::ForgetTarget() {
  const bool inside = Contains(target_, this);
  target_ = nullptr;
  targetContainer_ = nullptr;
  // Inside the target the editor goes with it; elsewhere it closes, having nothing to write to.
  if (inside) closing_ = true;
  else Swallowing("closing", [this] { CloseEditor(); });
}

TKxTextContainer* TKxCaptionEditor::EditedContainer() const {
  if (targetContainer_) return targetContainer_;
  if (target_ && target_->InheritsFrom(TKxCustomImagePanel::StaticClass()))
    return &static_cast<TKxCustomImagePanel*>(target_)->Text();
  return nullptr;
}

void TKxCaptionEditor::LoadFromTarget() {
  TKxTextContainer* source = EditedContainer();
  if (!source) return;
  TKxTextContainer& own = Text();
  own.BeginUpdate();
  own.SetText(source->Text());
  own.SetPasswordChar(source->PasswordChar());
  own.SetTextStyle(static_cast<TTextStyle>((source->TextStyle() & ~tsShadow) | tsMultiline));
  if (const TFont* font = source->Font()) {
    Font().Assign(*font);
    Font().SetColor(clBlack);
  }
  own.SetBorders(source->Borders());
  own.BordersFollowFont = source->BordersFollowFont;
  own.EndUpdate();
  DoTextChange();
  modified_ = false;
}

// ---- size

TSize TKxCaptionEditor::GetContentSize() {
  const TSize base = TKxEdit::GetContentSize();
  TSize text;
  Text().MeasureFor(Canvas(), GetContentRect(), text);
  // It grows with its text up to the work area's right edge; beyond it the text scrolls.
  if (Parent()) {
    const TRect area = Screen().WorkAreaRect(), content = GetContentRect();
    const int room = area.Right - ClientToScreen(TPoint{content.Left, 0}).X;
    text.cx = std::min(text.cx, std::max(room, base.cx));
  }
  return {std::max(base.cx, text.cx), std::max(base.cy, text.cy)};
}

void TKxCaptionEditor::DoTextChange() {
  TKxEdit::DoTextChange();
  if (Parent() && Grow) {
    const TSize preferred = GetPreferredSize();
    if (preferred.cx > Width() || preferred.cy > Height())
      SetBounds(Left(), Top(), std::max(Width(), preferred.cx), std::max(Height(), preferred.cy));
  }
  modified_ = true;
}

// ---- ending

void TKxCaptionEditor::WriteBack() {
  if (!modified_) return;
  modified_ = false;  // first: accepting may end the editor through its edit-end handler
  writingBack_ = true;
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{writingBack_};
  Text().AcceptEdit();
  if (!WriteBackEnabled) return;
  if (TKxTextContainer* target = EditedContainer()) {
    target->SetText(Text().Text());
    target->ModifyFlags |= tmText;
  }
}

void TKxCaptionEditor::Finish() {
  if (closing_) return;
  Swallowing("writing back", [this] { WriteBack(); });
  Swallowing("closing", [this] { CloseEditor(); });
}

void TKxCaptionEditor::CloseEditor() {
  const bool lost = lostFocus_;
  lostFocus_ = false;
  if (closing_) return;
  closing_ = true;
  Text().CancelEdit();
  if (OnClose) OnClose(this);
  if (live == this) live = nullptr;
  if (!lost)
    if (auto* w = dynamic_cast<TWinControl*>(target_); w && w->CanFocus()) w->SetFocus();
  Release();
}

void TKxCaptionEditor::EditEnded(uint32_t flags) {
  if (writingBack_) return;
  if (flags & efAccept) Finish();
  else CloseEditor();
}

// ---- keys and focus

bool TKxCaptionEditor::OwnsEditKey(uint16_t key, TShiftState shift) {
  if (!TextBeingEdited()) return false;
  return key == VK_ESCAPE || (key == VK_RETURN && !(shift & kCaptionModifierKeys));
}

void TKxCaptionEditor::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && !(shift & kCaptionModifierKeys)) {
    uint32_t flags = 7;
    if (Text().FinishEdit(flags)) Finish();
    key = 0;
  } else if (key == VK_ESCAPE) {
    if (Text().CancelEdit()) CloseEditor();
    key = 0;
  }
  TKxEdit::KeyDown(key, shift);
}

void TKxCaptionEditor::WndProc(TMessage& m) {
  if (m.Msg == WM_KILLFOCUS && !closing_ && !IsDestroying()) {
    // Set before the edit ends on the focus loss, so that closing leaves the focus where it went.
    lostFocus_ = true;
    TKxEdit::WndProc(m);
    Finish();
    lostFocus_ = false;
    return;
  }
  if (m.Msg == CM_WANTSPECIALKEY && (m.WParam == VK_UP || m.WParam == VK_DOWN)) {
    m.Result = 1;  // they move the caret between lines
    return;
  }
  TKxEdit::WndProc(m);
}

// ---- unit functions

TKxCaptionEditor* StartCaptionEditor(TKxCustomPanel* panel, TKxTextContainer* container) {
  auto* editor = new TKxCaptionEditor(panel);
  editor->EditOnFocus = false;
  editor->SetParent(panel);
  editor->SetBoundsRect(panel->ClientToScreen(panel->GetContentRect()));
  if (container) editor->SetTargetContainer(container);
  editor->SetTarget(panel);
  editor->Text().OnEditEnd = [editor](TObject*, uint32_t& flags) { editor->EditEnded(flags); };
  editor->Show();
  editor->SetFocus();
  editor->BeginTextEdit(emCaret);
  editor->Text().SelectAll();
  return editor;
}

void DoneCaptionEditor() {
  if (!live) return;
  TKxCaptionEditor* editor = live;
  live = nullptr;
  editor->Free();
}

}  // namespace kx
