// The caption editor: opening over an image panel, writing back on focus loss and on a second editor,
// the keys, growing with the text, swallowed errors and a target freed under an open editor.
#include "controls/caption_editor.h"

#include <gtest/gtest.h>

#include "controls/tests/form_fixture.h"
#include "controls/tests/image_panel_fixture.h"
#include "foundation/errors.h"

namespace kx::testing {
namespace {

// Opens caption editors over image panels; the helpers run the message handling after each step,
// so a test sees the settled state.
class KxCaptionEditor : public ImagePanelFixture {
 protected:
  // An editor left open by a test is finished first, while its panel and form still exist.
  void TearDown() override {
    DoneCaptionEditor();
    ImagePanelFixture::TearDown();
  }
  // A focusable image panel editing its text in the caption editor.
  TKxImagePanel* Target(int top, const char* text, int height = 30) {
    auto* p = Make<TKxImagePanel>(form, 10, top, 120, height);
    p->SetOptions(p->Options() | kpoFocusable);
    p->SetTabStop(true);
    p->SetFrameWidth(2);
    p->Text().SetText(text);
    p->EditMode = emCaptionEditor;
    Run();
    return p;
  }
  // A failed opening is recorded but does not stop the test, and the result may then be null;
  // check it before use where that matters.
  TKxCaptionEditor* Open(TKxImagePanel* p) {
    EXPECT_TRUE(p->BeginTextEdit(emCaptionEditor));
    Run();
    return LiveCaptionEditor();
  }
  void Press(uint16_t vk, TShiftState shift = 0) {
    backend->PressKey(vk, shift);
    Run();
  }
  void Type(const std::string& utf8) {
    backend->TypeText(utf8);
    Run();
  }
};

TEST_F(KxCaptionEditor, OpensAsAPopupOverTheContentWithTheTextSelected) {
  TKxImagePanel* p = Target(10, "Caption");
  // The shadow and the red colour are set so that the editor can be seen to drop them, while it
  // takes over the font size.
  p->Text().SetTextStyle(p->Text().TextStyle() | tsShadow);
  p->Font().SetSize(14);
  p->Font().SetColor(clRed);
  TKxCaptionEditor* e = Open(p);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(p->Editing());
  EXPECT_TRUE(e->IsPopup());
  EXPECT_TRUE(e->Params().ExStyle & WS_EX_TOOLWINDOW);
  EXPECT_EQ(e->BoundsRect(), p->ClientToScreen(p->GetContentRect()));
  EXPECT_TRUE(e->Focused());
  EXPECT_EQ(e->Text().GetSelectedText(), "Caption");
  // Looks at two bits only: multiline has to be set and the shadow cleared.
  EXPECT_EQ(e->Text().TextStyle() & (tsShadow | tsMultiline), tsMultiline);
  EXPECT_EQ(e->Font().Size(), 14);
  EXPECT_EQ(e->Font().Color(), clBlack);
  EXPECT_EQ(e->Text().Borders(), p->Text().Borders());
  EXPECT_FALSE(e->Modified());
  // The editor is not part of the panel's content.
  const TSize before = p->GetContentSize();
  // The whole text is selected, so typing replaces "Caption" instead of adding to it.
  Type("A much longer caption than the panel");
  EXPECT_EQ(p->GetContentSize(), before);
  EXPECT_GT(e->Width(), p->GetContentRect().Width()) << "the editor grows with its text";
  EXPECT_EQ(p->Text().Text(), "Caption") << "nothing written before finishing";
}

// The window moved on the screen (by the window manager or the user): the open editor stays over its
// panel.
TEST_F(KxCaptionEditor, StaysOverItsPanelWhenTheWindowMoves) {
  TKxImagePanel* p = Target(10, "Caption");
  TKxCaptionEditor* e = Open(p);
  ASSERT_NE(e, nullptr);
  TInputEvent moved;
  moved.kind = TInputEvent::Kind::WindowMoved;
  moved.window = form->NativeWindow();
  // The move is reported as an event from the window system, not made through SetBounds, so the
  // editor has to react to the notice.
  moved.bounds = form->BoundsRect().Offset(37, 25);
  backend->Push(moved);
  Run();
  EXPECT_EQ(e->BoundsRect(), p->ClientToScreen(p->GetContentRect()));
  EXPECT_EQ(LiveCaptionEditor(), e) << "still open";
}

TEST_F(KxCaptionEditor, ClickingElsewhereWritesBackAndLeavesTheFocusThere) {
  TKxImagePanel* p = Target(10, "Old");
  TKxImagePanel* other = Target(60, "Other");
  int closes = 0, panelChanges = 0;
  // Counted while typing, before anything is written back.
  p->OnTextChange = [&](TObject*, uint32_t) { ++panelChanges; };
  TKxCaptionEditor* e = Open(p);
  e->OnClose = [&](TObject*) { ++closes; };
  Type("New");
  EXPECT_GT(panelChanges, 0) << "the panel hears the editor's changes";
  backend->Click(At(other, 20, 10));
  Run();
  EXPECT_TRUE(other->Focused()) << "the focus stays where the click put it";
  EXPECT_EQ(p->Text().Text(), "New");
  // The write-back marks the text as modified, as an edit by the user would be.
  EXPECT_TRUE(p->Text().ModifyFlags & tmText);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(LiveCaptionEditor(), nullptr);
  EXPECT_FALSE(p->Editing());
  EXPECT_EQ(p->ControlCount(), 0) << "released";

  // A press on a part of the window that takes no focus ends the editor just the same.
  Open(p);
  Type("Newer");
  backend->Click(At(form, 400, 300));
  Run();
  EXPECT_EQ(LiveCaptionEditor(), nullptr);
  EXPECT_EQ(p->Text().Text(), "Newer");
}

TEST_F(KxCaptionEditor, ASecondEditorWritesTheFirstOnesTextBack) {
  TKxImagePanel* p = Target(10, "First");
  TKxImagePanel* q = Target(60, "Second");
  TKxCaptionEditor* first = Open(p);
  Type("Changed");
  // Started directly, without a click or a focus change by the test, so opening the second editor
  // has to finish the first.
  TKxCaptionEditor* second = StartCaptionEditor(q);
  Run();
  EXPECT_EQ(p->Text().Text(), "Changed");
  EXPECT_EQ(LiveCaptionEditor(), second);
  // Only the pointer value of the first editor is used here; the editor itself has already been
  // released from its panel.
  EXPECT_NE(first, second);
  EXPECT_TRUE(second->Focused());
  EXPECT_EQ(second->Text().Text(), "Second");
  EXPECT_EQ(p->ControlCount(), 0);
}

TEST_F(KxCaptionEditor, CtrlEnterBreaksTheLineEnterFinishesEscapeCloses) {
  TKxImagePanel* p = Target(10, "ab", 20);  // one line fills the editor
  TKxCaptionEditor* e = Open(p);
  const int oneLine = e->Height();
  // The editor opens with everything selected. End drops the selection and puts the caret after
  // "ab", so the line break is added there instead of replacing the text.
  Press(VK_END);
  Press(VK_RETURN, ssCtrl);
  Type("cd");
  EXPECT_EQ(e->Text().Text(), "ab\r\ncd");
  EXPECT_GT(e->Height(), oneLine) << "the second line makes it taller";
  Press(VK_UP);
  EXPECT_EQ(e->Text().CaretLine(), 0) << "Up moves the caret instead of the focus";
  Press(VK_RETURN);
  EXPECT_EQ(p->Text().Text(), "ab\r\ncd");
  EXPECT_EQ(LiveCaptionEditor(), nullptr);
  EXPECT_TRUE(p->Focused()) << "Enter gives the focus back to the target";

  // Opened again on the two-line text; what is typed replaces it in the editor only, and Escape
  // leaves the panel's text alone.
  e = Open(p);
  Type("lost");
  Press(VK_ESCAPE);
  EXPECT_EQ(LiveCaptionEditor(), nullptr);
  EXPECT_EQ(p->Text().Text(), "ab\r\ncd") << "Escape writes nothing back";
  EXPECT_TRUE(p->Focused());
}

TEST_F(KxCaptionEditor, TypingALetterOpensTheEditorWithIt) {
  TKxImagePanel* p = Target(10, "Old");
  // The panel has the focus but no editor yet: the letter itself has to open one, and it replaces
  // the old text there without touching the panel.
  p->SetFocus();
  Run();
  Type("x");
  TKxCaptionEditor* e = LiveCaptionEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Text().Text(), "x");
  EXPECT_EQ(p->Text().Text(), "Old");
}

TEST_F(KxCaptionEditor, ErrorsWhileFinishingAreSwallowed) {
  TKxImagePanel* p = Target(10, "First");
  TKxImagePanel* q = Target(60, "Second");
  TKxCaptionEditor* first = Open(p);
  // Throws in the middle of finishing the first editor. The text must be written back before this
  // handler runs, and the second editor must open all the same.
  first->OnClose = [](TObject*) { throw EKxException("closing failed"); };
  Type("Kept");
  TKxCaptionEditor* second = nullptr;
  EXPECT_NO_THROW(second = StartCaptionEditor(q));
  Run();
  EXPECT_EQ(p->Text().Text(), "Kept") << "written back before the failing close";
  EXPECT_EQ(LiveCaptionEditor(), second);
}

TEST_F(KxCaptionEditor, FreeingTheTargetUnderAnOpenEditorIsSafe) {
  TKxImagePanel* p = Target(10, "Gone");
  TKxCaptionEditor* e = Open(p);
  Type("typed");
  ASSERT_TRUE(e->Focused());
  // The editor holds the focus and unsaved text when its target goes; it has to go too.
  p->Free();
  Run();
  EXPECT_EQ(LiveCaptionEditor(), nullptr);

  // An editor aimed at a container of another control closes when that control goes.
  TKxImagePanel* host = Target(10, "Host");
  TKxImagePanel* source = Target(60, "Source");
  auto* editor = new TKxCaptionEditor(form);
  // The parent and the target are different panels, so the test can tell that the editor follows
  // the target: the host stays alive and only the source is freed.
  editor->SetParent(host);
  editor->SetBounds(0, 0, 100, 20);
  editor->SetTarget(source);
  // Setting the target loads its text at once.
  EXPECT_EQ(editor->Text().Text(), "Source");
  int closes = 0;
  editor->OnClose = [&](TObject*) { ++closes; };
  source->Free();
  Run();
  // Closed exactly once, although the target's end and the release of the editor both take place
  // here.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(LiveCaptionEditor(), nullptr);
  EXPECT_EQ(host->ControlCount(), 0) << "released";
}

TEST_F(KxCaptionEditor, WriteBackCanBeTurnedOffAndAGivenContainerWins) {
  TKxImagePanel* p = Target(10, "Panel text");
  // A local container that the editor reads and writes, so it has to outlive the editor; Enter
  // finishes the editor before the container goes.
  TKxTextContainer header;
  header.SetText("Header");
  TKxCaptionEditor* e = StartCaptionEditor(p, &header);
  Run();
  EXPECT_EQ(e->Text().Text(), "Header");
  Type("Renamed");
  Press(VK_RETURN);
  EXPECT_EQ(header.Text(), "Renamed");
  EXPECT_TRUE(header.ModifyFlags & tmText);
  // The panel only gives the place for the editor; its own text is neither shown nor written.
  EXPECT_EQ(p->Text().Text(), "Panel text");

  e = StartCaptionEditor(p);
  // Enter still finishes the editor, but the typed text is dropped.
  e->WriteBackEnabled = false;
  Type("Ignored");
  Press(VK_RETURN);
  EXPECT_EQ(p->Text().Text(), "Panel text");
}

// Inside a form of the library the form keeps track of the focused panel: the editor takes its place
// while open and leaves it when released.
class KxCaptionEditorInForm : public FormFixture {
 protected:
  void TearDown() override {
    // As above, the editor is finished before the forms are torn down.
    DoneCaptionEditor();
    FormFixture::TearDown();
  }
};

TEST_F(KxCaptionEditorInForm, TheFormFollowsTheEditorAndForgetsItWhenItGoes) {
  TKxSimpleForm* f = MakeForm(20, 20, 300, 200);
  auto* p = Make<TKxImagePanel>(f, 10, 10, 120, 30);
  p->SetOptions(p->Options() | kpoFocusable);
  p->Text().SetText("In form");
  TRecordingPanel* other = Focusable(f, 10, 60);
  TKxCaptionEditor* e = StartCaptionEditor(p);
  Run();
  EXPECT_TRUE(e->Focused());
  // The form counts the editor, not the panel under it, as its active control while it is open.
  EXPECT_EQ(f->ActiveControl(), e);
  backend->TypeText("Typed");
  Run();
  backend->Click(At(other, 5, 5));
  Run();
  EXPECT_EQ(p->Text().Text(), "Typed");
  // The click moves both the form's active control and the real focus to the other panel, so the
  // form holds no reference to the released editor.
  EXPECT_EQ(f->ActiveControl(), other);
  EXPECT_EQ(Focus(), other);
  EXPECT_EQ(LiveCaptionEditor(), nullptr);
  EXPECT_EQ(p->ControlCount(), 0);
}

}  // namespace
}  // namespace kx::testing
