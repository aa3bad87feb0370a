// The edit: caret editing on focus, Enter and Escape while edited, copy, paste and the context menu.
#include "controls/kx_edit.h"

#include "controls/desktop.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/layout.h"
#include "foundation/string_tools.h"
#include "foundation/utilities.h"
#include "platform/ui/application.h"

namespace kx {

using namespace platform;

TKxNoticeProc NoticeHook;

namespace {
constexpr TShiftState kEditModifierKeys = ssShift | ssCtrl | ssAlt;
}  // namespace

TKxEdit::TKxEdit(TComponent* owner) : TKxImagePanel(owner) {
  SetTabStop(true);
  SetFrame(fsSunken);
  SetHeightSizing(kSizingContent);
  DoubleBuffered = true;
  SetOptions(Options() | kpoFocusable | kpoFullRepaintOnResize);
  SetSkinType(1);
  Text().BeginUpdate();
  Text().SetBorders({4, 0, 4, 0});
  Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  Text().EndUpdate();
  EditMode = emCaret;
  Constraints().SetMinHeight(21);
  SetColor(clWhite);
  copyAction_ = TKxAction::CreateWithShortCut(this, kEditCopyCaption, "editcopy", ShortCut('C', ssCtrl),
                                              [this](TObject*) { CopyText(); });
  copyAction_->AddShortCut(ShortCut(VK_INSERT, ssCtrl));
  pasteAction_ = TKxAction::CreateWithShortCut(this, kEditPasteCaption, "editpaste", ShortCut('V', ssCtrl),
                                               [this](TObject*) { PasteText(); });
  pasteAction_->AddShortCut(ShortCut(VK_INSERT, ssShift));
  GetActionList().AddActions({copyAction_, pasteAction_});
}

void TKxEdit::DoTextChange() {
  if (OnChange) OnChange(this);
}

void TKxEdit::TextChanged(uint32_t flags) {
  TKxImagePanel::TextChanged(flags);
  DoTextChange();
}

namespace {
// Detaches OnChange for its lifetime; the handler comes back also when the change raises.
struct TSilentScope {
  platform::TNotifyEvent& event;
  platform::TNotifyEvent saved;
  explicit TSilentScope(platform::TNotifyEvent& e) : event(e), saved(std::move(e)) { event = nullptr; }
  ~TSilentScope() { event = std::move(saved); }
};
}  // namespace

void TKxEdit::SetTextSilently(std::string_view text) {
  TSilentScope scope(OnChange);
  Text().SetText(text);
  Text().ClearEdited();  // also when the text was already this one
}

void TKxEdit::SetValueSilently(std::string_view value) {
  TSilentScope scope(OnChange);
  Text().SetValueText(value);
  Text().ClearEdited();
}

// ---- clipboard

void TKxEdit::CopyText() {
  if (Text().Masked()) return;  // a hidden text never goes to the clipboard or a notice
  std::string text = Text().GetSelectedText();
  if (text.empty()) text = Text().Text();
  CopyTextToClipboard(text);
  if (NoticeHook) NoticeHook(AbbreviateText(text, kEditNoticeLength, 1), kEditCopiedCaption);
}

void TKxEdit::PasteText() {
  // A read-only text takes nothing: starting the caret edit here would let the characters in.
  if (Options() & kpoReadOnly) return;
  const std::string text = GetClipboardText();
  if (text.empty()) return;
  if (!Text().IsEditing()) BeginTextEdit(emCaret);
  Text().EndUndoStep();  // the pasted characters are undone together, apart from typing before them
  PostTextAsChars(reinterpret_cast<TWindowHandle>(static_cast<uintptr_t>(Handle())), text);
}

// ---- context menu

void TKxEdit::MakeContextMenu() {
  if (contextMenu_) return;
  contextMenu_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(contextMenu_, copyAction_);
  TKxMenuItem::CreateForAction(contextMenu_, pasteAction_);
  contextMenu_->OnPopup = [this](TObject*) {
    TMenuItem& items = contextMenu_->Items();
    // A selection implies a text; a masked one cannot be copied.
    items.Items(0)->SetVisible(!Text().IsEmpty() && !Text().Masked());
    items.Items(1)->SetVisible(!(Options() & kpoReadOnly));
  };
}

void TKxEdit::ShowContextMenu(TPoint screenPoint) {
  MakeContextMenu();
  contextMenu_->PopupComponent = this;
  contextMenu_->Popup(screenPoint.X, screenPoint.Y);
}

// ---- focus, keys and mouse

void TKxEdit::FocusChanged() {
  TKxImagePanel::FocusChanged();
  if (IsDestroying() || !Focused() || !EditOnFocus || (Options() & kpoReadOnly) || Editing()) return;
  BeginTextEdit(emCaret);
}

bool TKxEdit::OwnsEditKey(uint16_t key, TShiftState shift) {
  if (!TextBeingEdited()) return false;
  if (key == VK_RETURN) {
    if (shift & kEditModifierKeys) return false;
  } else if (key != VK_ESCAPE) {
    return false;
  }
  return !EditOnFocus || Text().Edited();
}

void TKxEdit::EndAndRestart(bool accept) {
  if (accept) Text().AcceptEdit();
  else Text().CancelEdit();
  if (!(Options() & kpoReadOnly)) BeginTextEdit(EditMode);
}

void TKxEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (TextBeingEdited()) {
    if (key == VK_APPS) {
      const TRect r = GetScreenRect();
      ShowContextMenu({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
      key = 0;
    } else if ((key == VK_RETURN || key == VK_ESCAPE) && OwnsEditKey(key, shift)) {
      const bool enter = key == VK_RETURN;
      if (EditOnFocus) {
        EndAndRestart(enter);
      } else if (enter) {
        uint32_t flags = 7;
        Text().FinishEdit(flags);
      } else {
        Text().CancelEdit();
      }
      key = 0;
    }
  }
  TKxImagePanel::KeyDown(key, shift);
}

void TKxEdit::HandleEditMessage(TMessage& m) {
  // The plain Enter and Escape are the edit's (KeyDown), not the text container's.
  if (m.Msg == WM_KEYDOWN &&
      (m.WParam == VK_ESCAPE || (m.WParam == VK_RETURN && !(ControlHost().ShiftState() & kEditModifierKeys))))
    return;
  TKxImagePanel::HandleEditMessage(m);
}

void TKxEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TKxImagePanel::MouseUp(button, shift, x, y);
  if (button == mbRight && !(shift & kEditModifierKeys) && ContextMenuOnClick && !IsDestroying())
    ShowContextMenu(ClientToScreen(TPoint{x, y}));
}

void TKxEdit::WndProc(TMessage& m) {
  if (m.Msg == CM_WANTSPECIALKEY && OwnsEditKey(static_cast<uint16_t>(m.WParam), ControlHost().ShiftState())) {
    m.Result = 1;
    return;
  }
  TKxImagePanel::WndProc(m);
}

}  // namespace kx
