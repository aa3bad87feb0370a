// The edit: caret editing on focus, Enter and Escape only after typing, copy with the notice, paste
// through the input template, and the context menu.
#include "controls/kx_edit.h"

#include <gtest/gtest.h>

#include "controls/desktop.h"
#include "controls/kx_menu.h"
#include "controls/tests/dialog_fixture.h"
#include "controls/tests/image_panel_fixture.h"
#include "foundation/utilities.h"

namespace kx::testing {
namespace {

class KxEdit : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    // The dialog keys that reached the form.
    form->SetMessageHook([this](TMessage& m) {
      if (m.Msg == CM_DIALOGKEY) formKeys.push_back(static_cast<uint16_t>(m.WParam));
      return false;
    });
  }
  void TearDown() override {
    NoticeHook = nullptr;
    ImagePanelFixture::TearDown();
  }
  TKxEdit* MakeEdit(int top, const char* text) {
    auto* e = Make<TKxEdit>(form, 10, top, 200, 24);
    e->Text().SetText(text);
    Run();
    return e;
  }
  TKxEdit* Focused(const char* text) {
    TKxEdit* e = MakeEdit(10, text);
    e->SetFocus();
    Run();
    return e;
  }
  void Press(uint16_t vk, TShiftState shift = 0) {
    backend->PressKey(vk, shift);
    Run();
  }
  void Type(const std::string& utf8) {
    backend->TypeText(utf8);
    Run();
  }
  int FormGot(uint16_t vk) const { return static_cast<int>(std::count(formKeys.begin(), formKeys.end(), vk)); }

  std::vector<uint16_t> formKeys;
};

TEST_F(KxEdit, TabbingIntoAnEditStartsCaretEditingWithAllSelected) {
  TKxEdit* first = Focused("one");
  TKxEdit* second = MakeEdit(50, "two");
  TKxEdit* readOnly = MakeEdit(90, "three");
  readOnly->SetOptions(readOnly->Options() | kpoReadOnly);
  ASSERT_TRUE(first->Text().IsEditing());
  Press(VK_TAB);
  ASSERT_TRUE(second->Focused());
  EXPECT_FALSE(first->Text().IsEditing());
  EXPECT_TRUE(second->Text().IsEditing());
  EXPECT_EQ(second->Text().GetSelectedText(), "two");
  Press(VK_TAB);
  ASSERT_TRUE(readOnly->Focused());
  EXPECT_FALSE(readOnly->Text().IsEditing()) << "a read-only text is not edited";
  // Without edit-on-focus the focus alone starts nothing.
  second->EditOnFocus = false;
  Press(VK_TAB, ssShift);
  ASSERT_TRUE(second->Focused());
  EXPECT_FALSE(second->Text().IsEditing());
}

TEST_F(KxEdit, EnterAndEscapeAreTheEditsOnlyAfterTyping) {
  TKxEdit* e = Focused("abc");
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };

  Press(VK_RETURN);
  EXPECT_EQ(FormGot(VK_RETURN), 1) << "an unedited field lets Enter go on to the form";
  EXPECT_TRUE(e->Text().IsEditing());

  Type("x");  // replaces the selected text
  Press(VK_RETURN);
  EXPECT_EQ(FormGot(VK_RETURN), 1) << "after typing Enter is the edit's";
  EXPECT_EQ(e->Text().Text(), "x");
  EXPECT_TRUE(e->Text().IsEditing()) << "accepted, and editing goes on";
  EXPECT_FALSE(e->Text().Edited());
  EXPECT_TRUE(e->Text().ModifyFlags & tmText);
  EXPECT_GT(changes, 0);

  Press(VK_END);
  Type("yz");
  EXPECT_EQ(e->Text().Text(), "xyz");
  Press(VK_ESCAPE);
  EXPECT_EQ(FormGot(VK_ESCAPE), 0);
  EXPECT_EQ(e->Text().Text(), "x") << "Escape after typing restores the accepted text";
  EXPECT_TRUE(e->Text().IsEditing());
  Press(VK_ESCAPE);
  EXPECT_EQ(FormGot(VK_ESCAPE), 1) << "Escape without typing goes on to the form";
  EXPECT_TRUE(e->Text().IsEditing());
}

TEST_F(KxEdit, WithoutEditOnFocusEnterEndsTheEditEvenUnchanged) {
  TKxEdit* e = MakeEdit(10, "abc");
  e->EditOnFocus = false;
  e->SetFocus();
  Run();
  Press(VK_RETURN);  // the image panel's Enter starts the edit (the form is offered it first)
  ASSERT_TRUE(e->Text().IsEditing());
  const int offered = FormGot(VK_RETURN);
  Press(VK_RETURN);
  EXPECT_FALSE(e->Text().IsEditing());
  EXPECT_EQ(FormGot(VK_RETURN), offered);
  Press(VK_RETURN);
  ASSERT_TRUE(e->Text().IsEditing());
  Type("q");
  Press(VK_ESCAPE);
  EXPECT_FALSE(e->Text().IsEditing());
  EXPECT_EQ(e->Text().Text(), "abc");
  EXPECT_EQ(FormGot(VK_ESCAPE), 0);
}

TEST_F(KxEdit, CopyTakesTheSelectionOrTheWholeTextAndTellsTheNotice) {
  const std::string longText = std::string(60, 'a') + std::string(60, 'b');
  TKxEdit* e = Focused(longText.c_str());
  std::vector<std::pair<std::string, std::string>> notices;
  NoticeHook = [&](std::string_view text, std::string_view caption) { notices.emplace_back(text, caption); };

  Press(VK_END);  // nothing selected
  Press('C', ssCtrl);
  EXPECT_EQ(GetClipboardText(), longText);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].second, "Скопировано в буфер обмена"_cp);
  EXPECT_EQ(notices[0].first, std::string(48, 'a') + "..." + std::string(49, 'b'));
  EXPECT_EQ(notices[0].first.size(), 100u);

  for (int i = 0; i < 3; ++i) Press(VK_LEFT, ssShift);
  Press(VK_INSERT, ssCtrl);
  EXPECT_EQ(GetClipboardText(), "bbb") << "the selection only";
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].first, "bbb");
  EXPECT_EQ(e->Text().Text(), longText);

  // Without a hook copying still works.
  NoticeHook = nullptr;
  e->CopyText();
  EXPECT_EQ(GetClipboardText(), "bbb");
}

TEST_F(KxEdit, PasteTypesTheClipboardThroughTheTemplate) {
  TKxEdit* e = Focused("old");
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  CopyTextToClipboard("Жёлудь"_cp);
  Press('V', ssCtrl);
  EXPECT_EQ(e->Text().Text(), "Жёлудь"_cp) << "the selected text was replaced";
  EXPECT_EQ(changes, 7) << "the selection's removal, then one change a character: typed, not set";

  // A template of three letters between brackets takes the letters and drops the digit.
  TKxEdit* t = MakeEdit(50, "");
  t->Text().SetInputTemplate("<|s|AAA|>");
  t->SetValueSilently("");
  t->SetFocus();
  Run();
  CopyTextToClipboard("Ж1ёл"_cp);
  Press(VK_INSERT, ssShift);
  EXPECT_EQ(t->Text().GetValueText(), "Жёл"_cp);

  // A read-only text takes nothing, whichever way the paste comes, and gives nothing to a cut.
  t->Text().AcceptEdit();
  t->SetOptions(t->Options() | kpoReadOnly);
  const std::string before = t->Text().Text();
  t->PasteText();
  Press('V', ssCtrl);
  Press('X', ssCtrl);
  Press(VK_DELETE, ssShift);
  EXPECT_EQ(t->Text().Text(), before);
  EXPECT_EQ(GetClipboardText(), "Ж1ёл"_cp);
  EXPECT_FALSE(t->Text().IsEditing());
}

TEST_F(KxEdit, SilentSettersLeaveOnChangeOut) {
  TKxEdit* e = MakeEdit(10, "");
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  e->SetTextSilently("quiet");
  EXPECT_EQ(e->Text().Text(), "quiet");
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(e->OnChange) << "the handler comes back";
  e->Text().SetText("loud");
  EXPECT_EQ(changes, 1);
  // Set while the user edits, even to the very text typed, the text counts as not edited: Enter goes on
  // to the form.
  e->SetFocus();
  Run();
  Type("typed");
  ASSERT_TRUE(e->Text().Edited());
  e->SetTextSilently("typed");
  EXPECT_FALSE(e->Text().Edited());
  Press(VK_RETURN);
  EXPECT_EQ(FormGot(VK_RETURN), 1);
  // A value the template refuses raises and keeps both the text and the handler.
  e->Text().SetInputTemplate("|n|990|");
  EXPECT_ANY_THROW(e->SetValueSilently("not a number at all"));
  EXPECT_TRUE(e->OnChange);
}

TEST_F(KxEdit, TheContextMenuOffersPasteOnlyForAWritableText) {
  TKxEdit* e = Focused("text");
  struct TShown {
    bool copy, paste;
    TPoint at;
  };
  std::vector<TShown> shown;
  auto watch = [&] {
    TKxPopupMenu* menu = e->ContextMenu();
    ASSERT_NE(menu, nullptr);
    menu->OnWindowShown = [&, menu](int) {
      shown.push_back({menu->Items().Items(0)->Visible(), menu->Items().Items(1)->Visible(), menu->LastBounds().TopLeft()});
      menu->CloseMenu();
    };
  };
  EXPECT_EQ(e->ContextMenu(), nullptr) << "made on first use";
  backend->Click(At(e, 20, 10), mbRight);
  backend->PressKey(VK_ESCAPE);  // for the menu's own loop
  Run();
  ASSERT_NE(e->ContextMenu(), nullptr);
  EXPECT_FALSE(e->ContextMenu()->IsOpen());
  auto caption = [&](int i) { return static_cast<TKxMenuItem*>(e->ContextMenu()->Items().Items(i))->CaptionContainer().Text(); };
  EXPECT_EQ(caption(0), "Скопировать"_cp);
  EXPECT_EQ(caption(1), "Вставить"_cp);
  watch();

  Press(VK_APPS);  // the menu key
  e->SetOptions(e->Options() | kpoReadOnly);
  backend->Click(At(e, 20, 10), mbRight);
  Run();
  e->SetOptions(e->Options() & ~kpoReadOnly);
  e->Text().SetText("");
  backend->Click(At(e, 20, 10), mbRight);
  Run();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(shown[0].copy && shown[0].paste);
  EXPECT_TRUE(shown[1].copy);
  EXPECT_FALSE(shown[1].paste) << "read-only";
  EXPECT_FALSE(shown[2].copy) << "no text to copy";
  EXPECT_TRUE(shown[2].paste);
  // The menu key opens at the middle of the edit, a click where it was.
  const TRect r = e->GetScreenRect();
  EXPECT_EQ(shown[0].at, (TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
  EXPECT_EQ(shown[1].at, At(e, 20, 10));

  // A masked text offers no copy.
  e->Text().SetText("secret");
  e->Text().SetPasswordChar('*');
  backend->Click(At(e, 20, 10), mbRight);
  Run();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_FALSE(shown[3].copy) << "masked";
  EXPECT_TRUE(shown[3].paste);

  // With the flag off a right click opens nothing.
  e->ContextMenuOnClick = false;
  backend->Click(At(e, 20, 10), mbRight);
  Run();
  EXPECT_EQ(shown.size(), 4u);
}

// A masked text is measured and drawn exactly as the same number of mask characters, never as itself.
TEST_F(KxEdit, AMaskedTextIsMeasuredAndDrawnAsItsMask) {
  const std::string secret(std::string_view("Wi-Fi Жук"_cp));
  auto drawn = [&](std::string_view text, char mask, TSize& size) {
    TKxTextContainer c;
    c.SetText(text);
    c.SetPasswordChar(mask);
    TBitmap bitmap(160, 24);
    bitmap.Canvas().Brush().SetColor(clWhite);
    bitmap.Canvas().FillRect({0, 0, 160, 24});
    c.GetTextSize(bitmap.Canvas(), size);
    c.Draw(bitmap.Canvas(), {0, 0, 160, 24});
    EXPECT_EQ(c.Text(), text) << "the text itself is kept";
    return bitmap;
  };
  auto samePixels = [](const TBitmap& a, const TBitmap& b) {
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
  };
  TSize maskedSize, starsSize, plainSize;
  const TBitmap masked = drawn(secret, '*', maskedSize);
  const TBitmap stars = drawn(std::string(secret.size(), '*'), 0, starsSize);
  const TBitmap plain = drawn(secret, 0, plainSize);
  EXPECT_EQ(maskedSize, starsSize);
  EXPECT_NE(maskedSize.cx, plainSize.cx);
  EXPECT_TRUE(samePixels(masked, stars));
  EXPECT_FALSE(samePixels(masked, plain));
  // A text with line breaks is one masked line: the breaks do not show either.
  TSize broken;
  drawn("ab\r\ncd", '*', broken);
  TSize oneLine;
  drawn("******", 0, oneLine);
  EXPECT_EQ(broken, oneLine);
}

// Editing a masked edit: the caret and the selection go by the mask characters, words do not show,
// copying and cutting are refused, and typing still edits the real text.
TEST_F(KxEdit, AMaskedEditPlacesTheCaretByTheMaskAndRefusesTheClipboard) {
  TKxEdit* e = MakeEdit(10, "WWii pq");
  e->Text().SetPasswordChar('*');
  e->SetFocus();
  Run();
  std::vector<std::string> notices;
  NoticeHook = [&](std::string_view text, std::string_view) { notices.emplace_back(text); };
  CopyTextToClipboard("before");
  const TRect text = e->Text().TextRect(e->Canvas(), e->TextCell());
  auto stars = [&](int n) { return e->Canvas().TextWidth(std::string(static_cast<size_t>(n), '*')); };

  Press(VK_END);
  EXPECT_EQ(Application->CaretPos().X, text.Left + stars(7));
  Press(VK_LEFT, ssCtrl);
  EXPECT_EQ(e->Text().CaretPosition(), 1) << "no word boundary inside a masked text";
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(Application->CaretPos().X, text.Left + stars(2));
  Press(VK_RIGHT, ssShift);
  Press(VK_RIGHT, ssShift);
  EXPECT_EQ(e->Text().GetSelectedText(), "ii");

  Press('C', ssCtrl);
  Press(VK_INSERT, ssCtrl);
  Press('X', ssCtrl);
  Press(VK_DELETE, ssShift);
  e->CopyText();
  EXPECT_EQ(GetClipboardText(), "before");
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(e->Text().Text(), "WWii pq") << "a refused cut deletes nothing";

  Type("x");
  EXPECT_EQ(e->Text().Text(), "WWx pq");
  backend->Click(e->ClientToScreen(TPoint{text.Left + stars(5) + 1, text.Top + 2}));
  Run();
  EXPECT_EQ(e->Text().CaretPosition(), 6) << "a click goes by the mask characters' widths";

  // Without the mask the same edit copies again.
  e->Text().SetPasswordChar(0);
  Press('A', ssCtrl);
  Press('C', ssCtrl);
  EXPECT_EQ(GetClipboardText(), "WWx pq");
}

TEST_F(KxEdit, ChoosingCopyInTheMenuCopiesForTheEdit) {
  TKxEdit* e = Focused("menu text");
  backend->PressKey(VK_DOWN);
  backend->PressKey(VK_RETURN);
  e->ShowContextMenu(At(e, 5, 5));
  Run();
  EXPECT_EQ(GetClipboardText(), "menu text");
}

// A Ctrl+Enter that the dialog refuses (its OK disabled) ends the edit; typing then starts it again, and
// the characters typed quickly after it must keep their order (they once came out as "yzx").
class KxEditInDialog : public DialogFixture {};

// An edit keeps its bounds whatever its text: a long text scrolls, the caret stays inside the edit.
TEST_F(KxEdit, ALongTextScrollsInsideTheEditsBounds) {
  TKxEdit* e = Focused("");
  const TRect bounds = e->BoundsRect();
  Type("Съешь же ещё этих мягких французских булок, да выпей чаю");
  EXPECT_EQ(e->BoundsRect(), bounds);
  auto caretInside = [&] {
    const int x = Application->CaretPos().X;
    return x >= 0 && x < e->ClientWidth();
  };
  EXPECT_TRUE(caretInside()) << Application->CaretPos().X;
  EXPECT_GT(e->Text().ScrollOffset(), 0);
  Press(VK_HOME);
  EXPECT_TRUE(caretInside());
  EXPECT_EQ(e->Text().ScrollOffset(), 0);
  // Deleting the text leaves the edit as wide as it was.
  Press('A', ssCtrl);
  Press(VK_DELETE);
  EXPECT_EQ(e->BoundsRect(), bounds);
  e->Text().SetText(std::string(300, 'w'));
  Run();
  EXPECT_EQ(e->BoundsRect(), bounds) << "a text set from code does not widen it either";
}

// Entering an edit selects its text; a click into an edit that has the focus puts the caret there.
TEST_F(KxEdit, AClickIntoTheFocusedEditPlacesTheCaret) {
  TKxEdit* e = Focused("abcdef");
  EXPECT_EQ(e->Text().GetSelectedText(), "abcdef");
  const TRect text = e->Text().TextRect(e->Canvas(), e->TextCell());
  backend->Click(e->ClientToScreen(TPoint{text.Left + e->Canvas().TextWidth("ab") + 1, text.Top + 2}));
  Run();
  EXPECT_EQ(e->Text().CaretPosition(), 3);
  EXPECT_EQ(e->Text().GetSelectedText(), "");
}

TEST_F(KxEditInDialog, TypingAfterARefusedCtrlEnterKeepsTheCharactersInOrder) {
  for (const bool editOnFocus : {true, false}) {
    SCOPED_TRACE(editOnFocus ? "edit on focus" : "edit on a typed character");
    auto* d = new TKxCustomDialog(nullptr);
    d->SetParent(desktop);
    d->SetBounds(0, 0, 400, 250);
    auto* e = AddControl<TKxEdit>();
    e->EditOnFocus = editOnFocus;
    e->Text().SetText("old");
    d->DialogAction(TKxCustomDialog::daOk)->SetEnabled(false);
    std::string typed;
    Steps({[&] { e->SetFocus(); },
           [&] { backend->PressKey(VK_RETURN, ssCtrl); },
           [&] { backend->TypeText("xyz"); },
           [&] {
             typed = e->Text().Text();
             d->SetModalResult(mrCancel);
           }});
    EXPECT_EQ(d->ShowModal(), mrCancel) << "the refused OK closed nothing";
    StopSteps();
    EXPECT_EQ(typed, "xyz");
    d->Free();
  }
}

}  // namespace
}  // namespace kx::testing
