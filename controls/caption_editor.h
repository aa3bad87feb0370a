#pragma once
// TKxCaptionEditor: an edit in a borderless popup tool window floating over another control to edit that
// control's caption in place (design mode, the text of image panels, grid headers, the tree's quick
// search). At most one lives at a time: making a second one finishes the first, writing its text back.
//
// The editor takes the target's text, style (multi-line, no shadow), font (in black) and borders, grows
// with its text, and writes the text back into the target's text container when it finishes: on Enter,
// when the focus goes to another window, or when another editor starts. Ctrl+Enter types a line break;
// Escape closes without writing back. Closing releases the editor (freed later from the message queue)
// and, unless the focus went elsewhere, gives the focus back to the target. Errors while finishing are
// logged and swallowed so that a new editor can always start. UI thread only.
#include "controls/kx_edit.h"

namespace kx {

class TKxCaptionEditor : public TKxEdit {
  KX_CLASS(TKxCaptionEditor, TKxEdit)

 public:
  // Finishes the live editor first; this one becomes the live one.
  explicit TKxCaptionEditor(platform::TComponent* owner);
  ~TKxCaptionEditor() override;

  // The control whose text is edited (an image panel gives its text container) and focused afterwards.
  TControl* Target() const { return target_; }
  void SetTarget(TControl* control);
  // A text container given directly; it wins over the target's.
  TKxTextContainer* TargetContainer() const { return targetContainer_; }
  void SetTargetContainer(TKxTextContainer* container);
  // The container written back to: the given one, else the target image panel's, else none.
  TKxTextContainer* EditedContainer() const;
  // Takes text, style, font and borders of the edited container; clears the modified flag.
  void LoadFromTarget();

  // When modified: accepts the own edit and, with WriteBackEnabled, puts the text into the edited
  // container marked as modified (so that it is saved).
  void WriteBack();
  // Unless closing: WriteBack, then CloseEditor; errors of both are logged and swallowed.
  void Finish();
  // Closes without writing back: cancels the own edit, OnClose, focuses the target unless the focus went
  // to another window, releases the editor.
  void CloseEditor();
  // The end of its own caret edit (installed by StartCaptionEditor): an accepted end finishes, any other
  // closes.
  void EditEnded(uint32_t flags);

  bool Closing() const { return closing_; }
  bool Modified() const { return modified_; }

  platform::TNotifyEvent OnClose;
  bool Grow = true;
  bool ToolWindow = true;
  bool WriteBackEnabled = true;

  void DoTextChange() override;
  TSize GetContentSize() override;
  void WndProc(TMessage& m) override;

 protected:
  void CreateParams(platform::TCreateParams& params) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  bool OwnsEditKey(uint16_t key, TShiftState shift) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void ForgetTarget();

  TControl* target_ = nullptr;
  TKxTextContainer* targetContainer_ = nullptr;
  bool closing_ = false;
  bool modified_ = false;
  bool lostFocus_ = false;
  bool writingBack_ = false;
};

// The live caption editor, or null.
TKxCaptionEditor* LiveCaptionEditor();

// Opens a caption editor over the panel's content rectangle (in screen coordinates), as a popup window
// of the panel, bound to the container (null: the panel's own text), focused, with caret editing running
// and all its text selected. The editor does not start editing on focus; ending its edit with acceptance
// finishes it, any other end closes it. Answers the editor.
TKxCaptionEditor* StartCaptionEditor(TKxCustomPanel* panel, TKxTextContainer* container = nullptr);

// Frees a caption editor still alive (at the end of the program).
void DoneCaptionEditor();

}  // namespace kx
