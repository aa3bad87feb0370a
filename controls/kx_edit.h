#pragma once
// TKxEdit: the one-line text field of the library. An image panel whose text is edited in place with a
// caret as soon as the field gets the focus, with copy and paste actions (Ctrl+C / Ctrl+Insert and
// Ctrl+V / Shift+Insert) and a small context menu (the menu key or a right click). The edit keeps its
// bounds whatever its text: a text longer than the edit scrolls sideways with the caret.
//
// Enter and Escape belong to the edit only while its text has been edited (or when the edit does not
// start editing on focus): then Enter accepts and Escape restores the text, and editing goes on. An
// unedited field lets both keys go on to the form (a dialog's default or cancel button).
//
// Copying puts the selected text, or the whole text when nothing is selected, on the clipboard and tells
// the notice hook; a masked text (the text's PasswordChar) is never copied. Pasting types the clipboard's characters into the edit one by one, so the input
// template sees them as typed. UI thread only.
#include <functional>
#include <string>
#include <string_view>

#include "controls/image_panel.h"

namespace kx {

class TKxAction;
class TKxPopupMenu;

inline constexpr std::string_view kEditCopyCaption = "Скопировать"_cp;
inline constexpr std::string_view kEditPasteCaption = "Вставить"_cp;
inline constexpr std::string_view kEditCopiedCaption = "Скопировано в буфер обмена"_cp;
// The longest copied text the notice shows; a longer one keeps its head and tail around "...".
inline constexpr int kEditNoticeLength = 100;

// Shows a short notice: the text under the caption. Empty until the dialogs install theirs.
using TKxNoticeProc = std::function<void(std::string_view text, std::string_view caption)>;
extern TKxNoticeProc NoticeHook;

class TKxEdit : public TKxImagePanel {
  KX_CLASS(TKxEdit, TKxImagePanel)

 public:
  explicit TKxEdit(platform::TComponent* owner);

  // Fires OnChange; called on every change of the text.
  virtual void DoTextChange();
  // Sets the text (or the value shown through the input template) without OnChange; the text counts as
  // not edited afterwards. A template failure raises its message and changes nothing.
  void SetTextSilently(std::string_view text);
  void SetValueSilently(std::string_view value);

  void CopyText();
  // Nothing when the clipboard holds no text or the text is read-only.
  void PasteText();
  // Opens the context menu at the screen point; runs until the menu closes.
  void ShowContextMenu(TPoint screenPoint);

  TKxAction& CopyAction() const { return *copyAction_; }
  TKxAction& PasteAction() const { return *pasteAction_; }
  // The context menu, made on first use (null before).
  TKxPopupMenu* ContextMenu() const { return contextMenu_; }
  // Whether the text is being edited: caret editing here, or a caption editor aimed at the edit.
  bool TextBeingEdited() const { return Editing(); }

  platform::TNotifyEvent OnChange;
  // Getting the focus starts caret editing.
  bool EditOnFocus = true;
  // A right click opens the context menu.
  bool ContextMenuOnClick = true;

  void TextChanged(uint32_t flags) override;
  void HandleEditMessage(TMessage& m) override;
  void FocusChanged() override;
  void WndProc(TMessage& m) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  // The edit keeps its width whatever its text: a longer text scrolls.
  bool TextWidensPanel() const override { return false; }
  // Whether Enter (plain) or Escape is the edit's own now rather than the form's.
  virtual bool OwnsEditKey(uint16_t key, TShiftState shift);

 private:
  void MakeContextMenu();
  // Ends the running edit (accepting or cancelling) and starts it again unless the text is read-only.
  void EndAndRestart(bool accept);

  TKxAction* copyAction_ = nullptr;   // owned as a component
  TKxAction* pasteAction_ = nullptr;  // owned as a component
  TKxPopupMenu* contextMenu_ = nullptr;
};

}  // namespace kx
