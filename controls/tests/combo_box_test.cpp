// Combo boxes: drop-down placement and size, typing, Escape, clicks outside and on items, keys with the
// list closed, the selected item, stored texts (and a damaged store), and the combo button.
#include "controls/combo_box.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/tests/image_panel_fixture.h"
#include "foundation/config.h"
#include "foundation/obj_maker.h"
#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

class ComboBoxTest : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    backend->SetWorkArea({0, 0, 800, 560});
    form->SetMessageHook([this](TMessage& m) {
      if (m.Msg == CM_DIALOGKEY && m.WParam == VK_ESCAPE) ++dialogEscapes;
      return false;
    });
    combo = Make<TKxComboBox>(form, 20, 20, 200, 24);
    combo->OnChange = [this](TObject*) { ++changes; };
    Run();
  }
  void TearDown() override {
    form->SetMessageHook(nullptr);
    ImagePanelFixture::TearDown();
  }
  void Type(const std::string& utf8) { TypeChars(utf8); }
  std::string ListSelection() {
    auto* item = static_cast<TKxTreeItem*>(combo->List().GetSelectedItem());
    return item ? item->Text() : "<none>";
  }
  TKxComboBox* combo = nullptr;
  int changes = 0;
  int dialogEscapes = 0;
};

TEST_F(ComboBoxTest, TheListOpensBelowOrAboveAndIsSizedToItsRows) {
  for (const char* t : {"one", "two", "three"}) combo->AddItem(t, "", 0);
  combo->DropDown();
  Run();
  TKxCtlPopupPanel& popup = combo->DropDownPanel();
  const TPoint origin = combo->ClientToScreen(TPoint{0, 0});
  EXPECT_TRUE(popup.IsOpen());
  EXPECT_EQ(popup.Top(), origin.Y + combo->Height());
  EXPECT_EQ(popup.Left(), origin.X);
  EXPECT_EQ(popup.Width(), combo->Width());
  EXPECT_EQ(popup.Height(), 3 * 24 + 2);
  EXPECT_EQ(combo->List().GetShownRows().size(), 3u);
  combo->CloseUp();
  // Near the bottom of the work area it opens upwards.
  combo->SetBounds(20, 500, 200, 24);
  Run();
  combo->DropDown();
  Run();
  EXPECT_EQ(popup.Top() + popup.Height(), combo->ClientToScreen(TPoint{0, 0}).Y);
  combo->CloseUp();
  // Many items: never more than half the work area.
  for (int i = 0; i < 100; ++i) combo->AddItem("item " + std::to_string(i), "", i);
  combo->SetBounds(20, 20, 200, 24);
  combo->DropDown();
  Run();
  EXPECT_EQ(popup.Height(), 560 / 2);
}

TEST_F(ComboBoxTest, TypingIntoAClosedComboOpensTheListAndSelectsTheMatch) {
  for (const char* t : {"xyz", "cAbd", "ab2", "Дом", "Большой дом"}) combo->AddItem(platform::Utf8ToCp1251(t), "", 0);
  combo->SetFocus();
  Run();
  Type("ab");
  EXPECT_TRUE(combo->IsDroppedDown());
  EXPECT_EQ(ListSelection(), "cAbd");
  // The typing goes into the caption editor over the combo; the combo's text waits for Enter.
  ASSERT_NE(combo->TypingEditor(), nullptr);
  EXPECT_EQ(combo->TypingEditor(), LiveCaptionEditor());
  EXPECT_EQ(combo->TypingEditor()->Text().Text(), "ab");
  EXPECT_EQ(combo->GetText(), "");
  Key(VK_RETURN);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(combo->GetText(), "cAbd");
  EXPECT_EQ(combo->GetItemIndex(), 1);
  EXPECT_EQ(combo->TypingEditor(), nullptr);
  EXPECT_TRUE(combo->Focused());
  Type("ой д");
  EXPECT_EQ(ListSelection(), "Большой дом"_cp);
}

TEST_F(ComboBoxTest, EscapeClosesTheListFirstAndReachesTheDialogSecond) {
  combo->AddItem("a", "", 0);
  combo->SetFocus();
  Run();
  Key(VK_RETURN);  // opens
  ASSERT_TRUE(combo->IsDroppedDown());
  Key(VK_ESCAPE);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(dialogEscapes, 0);
  Key(VK_ESCAPE);
  EXPECT_EQ(dialogEscapes, 1);
}

TEST_F(ComboBoxTest, TheMousePicksAnItemAndAClickOutsideCloses) {
  for (const char* t : {"one", "two", "three"}) combo->AddItem(t, "", 0);
  const TPoint onCombo = At(combo, 10, 10);
  backend->Click(onCombo);  // a click anywhere on the combo opens it; its own release does not close it
  Run();
  ASSERT_TRUE(combo->IsDroppedDown());
  TKxCtlPopupPanel& popup = combo->DropDownPanel();
  const TPoint second = popup.ClientToScreen(TPoint{20, 1 + 24 + 10});
  backend->MouseMove(second);
  Run();
  EXPECT_EQ(ListSelection(), "two");  // hot tracking
  backend->Click(second);
  Run();
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(combo->GetText(), "two");
  EXPECT_FALSE(combo->RightButton().Down());
  combo->DropDown();
  Run();
  backend->Click(At(form, 500, 300));
  Run();
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(combo->GetText(), "two");
}

TEST_F(ComboBoxTest, UpAndDownWithTheListClosedWalkTheItemsInTreeOrder) {
  auto* a = combo->AddItem("a", "", 1);
  combo->AddItem("b", "", 2);
  auto* child = new TKxComboItem();
  child->SetText("a.1");
  child->SetParent(a);
  combo->SetFocus();
  Run();
  Key(VK_DOWN);  // nothing selected: the first item
  EXPECT_EQ(combo->GetText(), "a");
  Key(VK_DOWN);
  EXPECT_EQ(combo->GetText(), "a.1");
  Key(VK_DOWN);
  EXPECT_EQ(combo->GetText(), "b");
  Key(VK_UP);
  EXPECT_EQ(combo->GetText(), "a.1");
  EXPECT_FALSE(combo->IsDroppedDown());
}

TEST_F(ComboBoxTest, ItemIndexMinusOneClearsTextAndImage) {
  combo->AddItem("with image", "img16", 7);
  combo->SetItemIndex(0);
  EXPECT_EQ(combo->GetText(), "with image");
  EXPECT_FALSE(combo->Image().IsEmpty());
  EXPECT_EQ(combo->GetSelectedData(), 7);
  changes = 0;
  combo->SetItemIndex(-1);
  EXPECT_EQ(combo->GetText(), "");
  EXPECT_TRUE(combo->Image().IsEmpty());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(combo->GetSelectedData(), 0);
  combo->SetItemIndex(-1);
  EXPECT_EQ(changes, 1);  // no change, no event
  // Removing the selected item clears the selection too.
  combo->SelectByData(7);
  delete combo->GetItem(0);
  EXPECT_EQ(combo->SelectedItem(), nullptr);
  EXPECT_EQ(combo->GetText(), "");
}

TEST_F(ComboBoxTest, TheComboIsADataEditWhoseRightButtonOpensTheList) {
  combo->AddItem("a", "", 0);
  TKxButton* button = combo->GetSideButton(kSideRight, 0);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(&combo->RightButton(), button);
  EXPECT_EQ(combo->GetSideButton(kSideLeft, 0), nullptr);
  EXPECT_EQ(button->Image().ImageAddr(), "res>ctl_combo_down");
  EXPECT_LE(combo->GetContentRect().Right, button->Left());  // the text stops before the button
  EXPECT_TRUE(combo->Options() & kpoReadOnly);                // not editable: no caret on focus
  combo->SetClickOpens(false);
  backend->Click(At(combo, 10, 10));
  Run();
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_FALSE(combo->Text().IsEditing());
  backend->Click(button->ClientToScreen(TPoint{button->Width() / 2, button->Height() / 2}));
  Run();
  EXPECT_TRUE(combo->IsDroppedDown());
  EXPECT_TRUE(button->Down());  // held down while open
  combo->CloseUp();
  EXPECT_FALSE(button->Down());
  // Without the list the button goes and the text takes its room.
  const int withButton = combo->GetContentRect().Right;
  combo->SetListEnabled(false);
  Run();
  EXPECT_FALSE(button->Visible());
  EXPECT_GT(combo->GetContentRect().Right, withButton);
}

TEST_F(ComboBoxTest, AnEditableComboEditsWithTheCaretAndEnterOpensOnlyAnEnabledList) {
  combo->AddItem("one", "", 0);
  combo->SetEditable(true);
  int buttonClicks = 0;
  combo->OnButtonClick = [&](TObject*) { ++buttonClicks; };
  combo->SetFocus();
  Run();
  EXPECT_TRUE(combo->Text().IsEditing());  // the edit's caret editing on focus
  Type("xy");
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(combo->TypingEditor(), nullptr);  // typed into the combo itself, no search
  EXPECT_EQ(combo->Text().Text(), "xy");
  Key(VK_RETURN);
  EXPECT_TRUE(combo->IsDroppedDown());
  Key(VK_ESCAPE);
  EXPECT_FALSE(combo->IsDroppedDown());
  // With the list off, Enter still runs the data edit's button click but opens nothing.
  combo->SetListEnabled(false);
  Key(VK_RETURN);
  EXPECT_EQ(buttonClicks, 1);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(dialogEscapes, 0);
}

TEST_F(ComboBoxTest, AComboWhoseButtonIsTakenAwayOpensNothingAndStaysUsable) {
  combo->AddItem("one", "", 0);
  combo->SetEditable(true);
  combo->SetButtonShown(false);  // the data edit frees its button
  ASSERT_EQ(combo->GetButton(), nullptr);
  combo->SetListEnabled(false);
  combo->SetFocus();
  Run();
  Key(VK_RETURN);
  backend->Click(At(combo, 10, 10));
  Run();
  EXPECT_FALSE(combo->IsDroppedDown());
  combo->SetListEnabled(true);
  combo->DropDown();  // asked for directly, the list still opens
  Run();
  EXPECT_TRUE(combo->IsDroppedDown());
  combo->CloseUp();
  EXPECT_FALSE(combo->IsDroppedDown());
}

class StoredTextComboTest : public ComboBoxTest {
 protected:
  void SetUp() override {
    ComboBoxTest::SetUp();
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
  }
  void TearDown() override {
    CloseRegistryStore();
    ComboBoxTest::TearDown();
  }
  TKxStoredTextComboBox* Stored() {
    auto* s = Make<TKxStoredTextComboBox>(form, 20, 60, 200, 24);
    s->StoreName = "Find";
    return s;
  }
  TempFolder tmp;
};

TEST_F(StoredTextComboTest, TextsAreKeptOnceNewestFirstAndAtMostElevenStored) {
  auto* s = Stored();
  s->Text().SetText("  first ");
  s->Text().SetText("second");
  s->Text().SetText("first");
  EXPECT_EQ(s->GetStrings(), (std::vector<std::string>{"second", "first"}));
  for (int i = 0; i < 12; ++i) s->Text().SetText("t" + std::to_string(i));
  ASSERT_EQ(s->GetCount(), 14);
  EXPECT_EQ(s->GetItem(0)->Text(), "t11");
  SaveComboTexts(*s);
  auto* t = Stored();
  LoadComboTexts(*t);
  ASSERT_EQ(t->GetCount(), 11);
  EXPECT_EQ(t->GetItem(0)->Text(), "t11");
  EXPECT_EQ(t->GetItem(10)->Text(), "t1");
}

TEST_F(StoredTextComboTest, TheStoredRecordIsACompactContainerOfStrings) {
  auto* s = Stored();
  s->Text().SetText("c");
  s->Text().SetText("ab");
  SaveComboTexts(*s);
  // 37 bytes, type 100; root at 12; the root NODE links field 1 at 24 and field 2 at 31.
  EXPECT_EQ(Hex(TConfigStore("Combo_Find").ReadValue("Items")),
            "25 00 00 64 0C 00 00 00 04 00 00 00 "  // container header, root link, header cell
            "0C 00 00 FE 18 00 00 00 1F 00 00 00 "  // root NODE
            "07 00 00 08 61 62 00 "                 // STR "ab" (the newest first)
            "06 00 00 08 63 00");                   // STR "c"
}

TEST_F(StoredTextComboTest, AStoredFieldThatIsNoStringRaisesAndKeepsTheItems) {
  TObjMaker maker;
  maker.SetStr(1, "good");
  maker.SetInt(2, 5);
  TConfigStore("Combo_Find").WriteValue("Items", maker.ExtractObject(true));
  auto* s = Stored();
  s->AddItem("kept", "", 0);
  try {
    LoadComboTexts(*s);
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Ячейка не является строкой"_cp);
  }
  EXPECT_EQ(s->GetStrings(), (std::vector<std::string>{"kept"}));
}

TEST_F(ComboBoxTest, AComboButtonOpensItsDropDownAndComesUpWhenItCloses) {
  auto* button = Make<TKxComboButton>(form, 300, 20, 80, 24);
  auto* content = new TKxCustomPanel(button);
  content->SetParent(&button->DropDownPanel());
  content->SetBounds(0, 0, 120, 60);
  Run();
  backend->Click(At(button, 10, 10));
  Run();
  EXPECT_TRUE(button->DropDownPanel().IsOpen());
  EXPECT_TRUE(button->Down());
  backend->Click(At(form, 500, 300));
  Run();
  EXPECT_FALSE(button->DropDownPanel().IsOpen());
  EXPECT_FALSE(button->Down());
}

}  // namespace
}  // namespace kx::testing
