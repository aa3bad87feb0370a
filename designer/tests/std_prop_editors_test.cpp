// The editors of the standard property kinds on a headless form: when each commits (and when not), what
// showing a value does to its control, the user colours behind the colour editors (a colour outside the
// list, the square grid, a damaged stored list), and the colour dialog's custom slots and typed colours.
#include "designer/std_prop_editors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "controls/tests/dialog_fixture.h"
#include "designdialogs/visual_dialogs.h"
#include "designdialogs/visual_selectors.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "objmodel/signals.h"
#include "scenario/app_signals.h"
#include "values/image_stores.h"
#include "values/tests/image_test_support.h"

namespace kx::testing {
namespace std_prop_editors_test {

using namespace kx::props;
using props::TColorButton;

// Counts the change notices of properties.
class TChangeCounter : public TObject {
  KX_CLASS(TChangeCounter, TObject)
 public:
  // A running total that the tests do not reset, so each expected count includes the changes of
  // the earlier steps in the same test.
  int changes = 0;
  void Changed(platform::TComponent*, void*) { ++changes; }
};

// Stands in for the fonts of the machine, so the font tests find the same three names wherever
// they run.
std::vector<std::string> GalleryFonts() { return {"Arial", "Courier New", "Verdana"}; }

// Tests make a property with Prop, place its editor with Place, act on the control, then compare
// the property's value and the counter. The fixture owns both: editors in editors_, properties in
// props_.
class StdPropEditorsTest : public DialogFixture {
 protected:
  // The image unit and its store come first, so images can be resolved by the time the form and
  // the controls exist. TearDown takes things down in the opposite order.
  void SetUp() override {
    InitImageUnit();
    auto sys = std::make_unique<TMemoryImageStore>("System", "sys");
    // The store's single picture. The boolean button test relies on "pictured" being found here
    // and "no-such-picture" not being found.
    sys->Images["pictured"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));
    ImageMan().RegisterStore(std::move(sys), 2);
    DialogFixture::SetUp();
    RegisterControls();
    InitAppSignals();
  }
  // The two dialog runners are global hooks. Tests replace them with lambdas, some of which
  // capture locals by reference, so the real functions must be put back before another test can
  // call them.
  void TearDown() override {
    UserColorDialog() = &RunUserColorDialog;
    ImageSelectRunner() = &RunImageSelectDialog;
    // Freeing a property detaches its editors: the last test of this file shows Prop becoming
    // null. That needs the editor to be still alive.
    props_.clear();  // the editors' properties go before the editors
    editors_.clear();
    DoneAppSignals();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // A property of the kind, its changes counted.
  template <class P>
  P* Prop(std::string_view image = "") {
    // The caption and the group are fixed because tests expect them in hints: "Свойство:
    // Выключено" on the boolean button, "Визуальные\Свойство" on the colour button. The
    // pictureless button shows the caption's first letter.
    auto* prop = TComPropCustom::Create<P>("00000000000000000000000000000001", "Свойство"_cp, image, "Визуальные"_cp);
    props_.emplace_back(prop);
    prop->OnChange->Connect(SignalMethod<&TChangeCounter::Changed>(&counter));
    return prop;
  }
  // The editor, its control placed on the form.
  template <class E>
  E* Place(TComPropEditor* editor, int top = 20) {
    EXPECT_NE(editor, nullptr);
    // Takes ownership of the raw pointer that NewListEditor or NewToolbarEditor returned, so a
    // test must not delete an editor it has placed.
    editors_.emplace_back(editor);
    platform::TControl* control = editor->GetControl();
    control->SetParent(form);
    // Raises small controls to at least 120 by 21 and keeps larger ones: a width of 24 becomes
    // 120, a width of 200 stays. Tests with several editors pass different tops to keep them
    // apart.
    control->SetBounds(20, top, std::max(control->Width(), 120), std::max(control->Height(), 21));
    control->SetVisible(true);
    Run();
    // The cast also checks that the property made the expected editor class; another class gives
    // null and fails the test.
    auto* typed = dynamic_cast<E*>(editor);
    EXPECT_NE(typed, nullptr);
    return typed;
  }
  // Enters the control and leaves it with nothing typed in between, which is the case of an
  // unchanged field. PlaceOther must have run before, since the focus moves to that panel.
  void Leave(platform::TWinControl* from) {
    from->SetFocus();
    Run();
    other->SetFocus();
    Run();
  }
  void StoreColors(std::string_view list) { WriteUserColors(list); }
  // A false result means that no list was stored, which lets a test tell a colour that was merely
  // shown from one that was saved.
  bool StoredColors(std::string& list) { return ReadUserColors(list); }
  template <class T>
  T* OpenDialog() {
    // The dialog is looked for among the form's own controls, from the last to the first, so of
    // two dialogs of one type the later one is returned. Steps call this while the dialog is
    // running.
    for (int i = form->ControlCount() - 1; i >= 0; --i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i))) return d;
    return nullptr;
  }

  // One counter serves all properties made by Prop, so a test with two properties checks the sum
  // of their changes.
  TChangeCounter counter;
  // As a member it is set up with the fixture object, before SetUp runs, and stays in force until
  // after TearDown.
  TScopedInstalledFonts fonts{&GalleryFonts};
  TRecordingPanel* other = nullptr;
  // Declared before props_, so plain member destruction would free the properties first as well,
  // the same order that TearDown uses.
  std::vector<std::unique_ptr<TComPropEditor>> editors_;
  std::vector<std::unique_ptr<TComPropCustom>> props_;

  // Needed just by the tests that move the focus away. The position is well below the editors,
  // which are placed at tops from 20 to 100.
  void PlaceOther() { other = Focusable(form, 300, 300); }
};

// ---- strings ------------------------------------------------------------------------------------

TEST_F(StdPropEditorsTest, TheToolbarStringEditorCommitsOnLeavingEvenUnchangedAndTheListOneDoesNot) {
  PlaceOther();
  auto* listProp = Prop<TCPropString>();
  auto* tbProp = Prop<TCPropString>();
  // Both values are set before their editors exist, so what the fields show later comes from the
  // property at creation or from ShowValue, not from a refresh by the setter.
  listProp->SetValue("один"_cp);
  tbProp->SetValue("два"_cp);
  auto* list = Place<TStringListEditor>(listProp->NewListEditor(), 20);
  auto* tb = Place<TStringTBEditor>(tbProp->NewToolbarEditor(), 60);
  // The toolbar editor is told to show its value, while the list editor is expected to hold its
  // text without such a call.
  tb->ShowValue();
  EXPECT_EQ(list->Edit().Text().Text(), "один"_cp);
  EXPECT_EQ(tb->Edit().Text().Text(), "два"_cp);
  EXPECT_EQ(tb->Edit().Hint(), "Текст компонента"_cp);
  EXPECT_EQ(tb->Edit().Constraints().MinWidth(), 200);

  Leave(&list->Edit());
  EXPECT_EQ(counter.changes, 0) << "an unchanged list field commits nothing";
  Leave(&tb->Edit());
  EXPECT_EQ(counter.changes, 1) << "leaving the toolbar field commits";
  // The notice was sent although the committed text equals the one already held, so a listener
  // cannot take a notice as proof of a new value.
  EXPECT_EQ(tbProp->Value, "два"_cp);

  list->Edit().SetFocus();
  Run();
  // The typed character is what makes the list field differ from its property, so leaving it now
  // commits: one change from the toolbar field plus this one gives 2.
  TypeChars("X");
  other->SetFocus();
  Run();
  EXPECT_EQ(counter.changes, 2);
  // Compared with the field's own text rather than a literal, because where the X lands depends on
  // the caret and selection at the time of focus.
  EXPECT_EQ(listProp->Value, list->Edit().Text().Text());
  EXPECT_NE(listProp->Value, "один"_cp);
}

// Values travel two ways: a setter refreshes the attached editor without a notice, while a commit
// from the control raises one. Disabling blanks the field alone; the property keeps its text,
// which returns on enabling.
TEST_F(StdPropEditorsTest, ShowingAValueIsNoChangeAndADisabledToolbarStringIsEmpty) {
  auto* prop = Prop<TCPropString>();
  auto* tb = Place<TStringTBEditor>(prop->NewToolbarEditor());
  prop->SetValue("новое"_cp);
  EXPECT_EQ(tb->Edit().Text().Text(), "новое"_cp);
  EXPECT_EQ(counter.changes, 0);
  prop->SetEnabled(false);
  EXPECT_EQ(tb->Edit().Text().Text(), "");
  EXPECT_FALSE(tb->Edit().Enabled());
  prop->SetEnabled(true);
  EXPECT_EQ(tb->Edit().Text().Text(), "новое"_cp);
  EXPECT_EQ(counter.changes, 0);
}

// ---- numbers ------------------------------------------------------------------------------------

TEST_F(StdPropEditorsTest, AFontSizeTypedAsTextIsDroppedAndTheComboShowsTheValueAgain) {
  PlaceOther();
  auto* prop = Prop<TCPropFontSize>();
  prop->SetValue(12);
  auto* tb = Place<TFontSizeTBEditor>(prop->NewToolbarEditor());
  tb->ShowValue();
  // The list has 29 sizes from 6 to 96, and both ends are checked so that a shifted or shortened
  // list is noticed.
  ASSERT_EQ(tb->Combo().GetCount(), 29);
  EXPECT_EQ(tb->Combo().GetItem(0)->Text(), "6");
  EXPECT_EQ(tb->Combo().GetItem(28)->Text(), "96");
  EXPECT_EQ(tb->Combo().GetText(), "12");

  tb->Combo().SetFocus();
  Run();
  // Text that is no number is refused when the focus leaves: no notice is sent, the value stays
  // 12, and the combo goes back to "12" instead of keeping the typed letters.
  TypeChars("abc");
  other->SetFocus();
  Run();
  EXPECT_EQ(prop->Value, 12);
  EXPECT_EQ(counter.changes, 0);
  EXPECT_EQ(tb->Combo().GetText(), "12");

  tb->Combo().SetFocus();
  Run();
  // The typed digits replace the shown "12": the result is 18, not 1218. The commit again comes on
  // leaving the combo.
  TypeChars("18");
  other->SetFocus();
  Run();
  EXPECT_EQ(prop->Value, 18);
  EXPECT_EQ(counter.changes, 1);

  // A choice from the list commits at once, with no change of focus needed.
  tb->Combo().SetItemIndex(3);  // taking "9" from the list
  EXPECT_EQ(prop->Value, 9);
  EXPECT_EQ(counter.changes, 2);
}

// The spin shows 0 for -5, but displaying it must not write 0 back, or merely opening an editor
// would alter the document.
TEST_F(StdPropEditorsTest, ANegativeIntegerShowsAsZeroAndTheValueStaysUntilTheUserChangesIt) {
  auto* prop = Prop<TCPropInteger>();
  prop->SetValue(-5);
  auto* list = Place<TIntegerListEditor>(prop->NewListEditor(), 20);
  auto* tb = Place<TIntegerTBEditor>(prop->NewToolbarEditor(), 60);
  tb->ShowValue();
  EXPECT_EQ(list->Spin().Value(), 0);
  EXPECT_EQ(tb->Spin().Value(), 0);
  EXPECT_EQ(prop->Value, -5);
  EXPECT_EQ(counter.changes, 0);
  // The fraction is cut, not rounded: 7.9 becomes 7.
  list->Spin().SetValue(7.9);
  EXPECT_EQ(prop->Value, 7);
  EXPECT_EQ(counter.changes, 1);
  EXPECT_EQ(tb->Spin().Value(), 0) << "an editor's commit does not run the setter";
  auto* size = Prop<TCPropFontSize>();
  auto* sizeList = Place<TFontSizeListEditor>(size->NewListEditor(), 100);
  // The list editor of a font size is a spin, unlike the toolbar editor, which is a combo with
  // fixed sizes.
  sizeList->Spin().SetValue(14);
  EXPECT_EQ(size->Value, 14);
}

// ---- choices ------------------------------------------------------------------------------------

TEST_F(StdPropEditorsTest, AnEnumerationWithoutItemsShowsAnEmptyComboAndCommitsNothing) {
  auto* empty = Prop<TCPropEnum>();
  auto* list = Place<TEnumListEditor>(empty->NewListEditor(), 20);
  auto* tb = Place<TEnumTBEditor>(empty->NewToolbarEditor(), 60);
  tb->ShowValue();
  EXPECT_EQ(list->Combo().GetCount(), 0);
  EXPECT_EQ(tb->Combo().GetCount(), 0);
  // Called directly, as if the user had picked something. With no item selected there is no value
  // to take, so neither editor commits.
  list->Combo().SelectionChanged();
  tb->Combo().SelectionChanged();
  EXPECT_EQ(counter.changes, 0);

  auto* style = Prop<TCPropFrameStyle>();
  style->SetFrameStyle(fsDot);
  auto* styles = Place<TEnumListEditor>(style->NewListEditor(), 100);
  // The frame style property brings its seven items with it, so no AddItem is needed as for the
  // plain enumeration above.
  ASSERT_EQ(styles->Combo().GetCount(), 7);
  EXPECT_EQ(styles->Combo().GetSelectedData(), fsDot);
  EXPECT_EQ(counter.changes, 0);
  // Item 5 carries fsRaised as its data, and that data is what gets committed. It is the first
  // notice of the test, as showing fsDot sent none.
  styles->Combo().SetItemIndex(5);
  EXPECT_EQ(style->GetFrameStyle(), fsRaised);
  EXPECT_EQ(counter.changes, 1);
}

// A choice taken from the list editor's combo shows its caption (the combo is a colour combo used as a
// plain one), while a colour combo's swatch item still shows no text.
TEST_F(StdPropEditorsTest, AnEnumerationChosenInTheListShowsItsCaption) {
  auto* place = Prop<TCPropEnum>();
  place->AddItem(0, "Слева"_cp, "");
  place->AddItem(1, "Справа"_cp, "");
  place->AddItem(2, "Внутри по центру"_cp, "");
  // Set before the editor exists, so the combo must start on "Справа". The values here equal the
  // item indexes, so index 2 below commits 2.
  place->SetValue(1);
  auto* list = Place<TEnumListEditor>(place->NewListEditor(), 20);
  EXPECT_EQ(list->Combo().Text().Text(), "Справа"_cp);
  list->Combo().SetItemIndex(2);
  EXPECT_EQ(place->Value, 2);
  EXPECT_EQ(list->Combo().Text().Text(), "Внутри по центру"_cp);
  EXPECT_EQ(counter.changes, 1);

  auto* color = Prop<TCPropColor>();
  auto* colors = Place<TColorListEditor>(color->NewListEditor(), 60);
  colors->Combo().SetItemIndex(2);
  EXPECT_EQ(colors->Combo().Text().Text(), "");
  // The expected colour is read from the item itself, which ties the commit to the item's data
  // without depending on which colour is third in the list.
  EXPECT_EQ(color->Value, static_cast<platform::TColor>(colors->Combo().GetItem(2)->IntData));
}

TEST_F(StdPropEditorsTest, TextAlignmentEditorsTakeAPositionAndShowItsImage) {
  auto* prop = Prop<TCPropTextAlign>();
  // 48 is 16 + 32, centre and right together, with no vertical flag. The first horizontal flag
  // wins and the vertical direction falls back to top, giving position 1. The stored 48 is not
  // rewritten by showing it.
  prop->SetValue(48);  // centre and right: shows as top, centre
  auto* list = Place<TTextAlignListEditor>(prop->NewListEditor(), 20);
  auto* tb = Place<TTextAlignTBEditor>(prop->NewToolbarEditor(), 60);
  tb->ShowValue();
  // The combo's data for this position is 2, while the grid cell's Tag below is the position index
  // 1, so the two numbers must not be mixed up.
  EXPECT_EQ(list->Combo().GetSelectedData(), 2);
  EXPECT_EQ(tb->Button().Image().ImageAddr(), "format-up-center");
  EXPECT_EQ(tb->Grid().CurrentCell()->Tag, 1);
  EXPECT_EQ(tb->Button().Hint(), "Выравнивание текста"_cp);
  EXPECT_EQ(counter.changes, 0);

  // Column 2 of row 1 is position 1 * 3 + 2 = 5, middle right, whose flags are 2 + 32 = 34. The
  // button and the current cell follow the click.
  tb->CellClicked(2, 1);
  EXPECT_EQ(prop->Value, 34);
  EXPECT_EQ(counter.changes, 1);
  EXPECT_EQ(tb->Button().Image().ImageAddr(), "format-right");
  EXPECT_EQ(tb->Grid().CurrentCell()->Tag, 5);

  // Item 6 is the first column of the third row, bottom left, so the value becomes 4 + 8 = 12.
  list->Combo().SetItemIndex(6);
  EXPECT_EQ(prop->Value, 12);
  EXPECT_EQ(counter.changes, 2);
}

TEST_F(StdPropEditorsTest, TheBooleanToolbarButtonTogglesTheValueAndShowsItsImageAndHint) {
  // Just one image is given, so the picture stays "sides#0" in both states. The pressed look and
  // the hint are what tell on from off.
  auto* prop = Prop<TCPropBoolean>("sides#0");
  auto* tb = Place<TBooleanTBEditor>(prop->NewToolbarEditor());
  tb->ShowValue();
  EXPECT_EQ(tb->Button().Image().ImageAddr(), "sides#0");
  EXPECT_EQ(tb->Button().Hint(), "Свойство: Выключено"_cp);
  ClickOn(&tb->Button());
  Run();
  EXPECT_TRUE(prop->Value);
  EXPECT_EQ(counter.changes, 1);
  EXPECT_TRUE(tb->Button().Down());
  EXPECT_EQ(tb->Button().Image().ImageAddr(), "sides#0");
  EXPECT_EQ(tb->Button().Hint(), "Свойство: Включено"_cp);

  // A property whose picture is among the images shows only the picture; one whose picture is not shows
  // its caption's first letter instead of a blank square.
  auto* pictured = Prop<TCPropBoolean>("pictured");
  auto* shown = Place<TBooleanTBEditor>(pictured->NewToolbarEditor());
  shown->ShowValue();
  ASSERT_FALSE(shown->Button().Image().IsEmpty());
  EXPECT_EQ(shown->Button().Text().Text(), "");
  auto* pictureless = Prop<TCPropBoolean>("no-such-picture");
  auto* bare = Place<TBooleanTBEditor>(pictureless->NewToolbarEditor());
  bare->ShowValue();
  EXPECT_TRUE(bare->Button().Image().IsEmpty());
  // The expected letter is the Cyrillic one that begins the caption "Свойство", in the code page
  // that _cp produces.
  EXPECT_EQ(bare->Button().Text().Text(), "С"_cp);

  auto* check = Prop<TCPropBoolean>();
  auto* list = Place<TBooleanListEditor>(check->NewListEditor(), 80);
  // Setting the property updates the check box without a notice, so the count is still 1 from the
  // toolbar click. Changing the box itself commits and makes it 2.
  check->SetValue(true);
  EXPECT_TRUE(list->CheckBox().Checked());
  EXPECT_EQ(counter.changes, 1);
  list->CheckBox().SetChecked(false);
  EXPECT_FALSE(check->Value);
  EXPECT_EQ(counter.changes, 2);
}

TEST_F(StdPropEditorsTest, AFontNameNotInTheListIsShownAndAChoiceCommits) {
  auto* prop = Prop<TCPropTextFont>();
  // Verdana is the third of the installed test fonts, so the shown text cannot come from a default
  // first item.
  prop->SetValue("Verdana");
  auto* tb = Place<TTextFontTBEditor>(prop->NewToolbarEditor());
  tb->ShowValue();
  EXPECT_EQ(tb->Combo().GetText(), "Verdana");
  EXPECT_EQ(counter.changes, 0);
  tb->Combo().SetSelectedItem(tb->Combo().FindByText("Arial"));
  EXPECT_EQ(prop->Value, "Arial");
  EXPECT_EQ(counter.changes, 1);
  // Disabling empties the selection in the combo, which must not be mistaken for the user choosing
  // no font.
  prop->SetEnabled(false);
  EXPECT_EQ(tb->Combo().SelectedItem(), nullptr);
  EXPECT_EQ(counter.changes, 1) << "clearing a disabled combo is no change";
}

// ---- colours ------------------------------------------------------------------------------------

TEST_F(StdPropEditorsTest, AColourNotInTheListIsAppendedAsAnItemAndNotSaved) {
  auto* prop = Prop<TCPropColor>();
  prop->SetValue(0x123456);
  auto* list = Place<TColorListEditor>(prop->NewListEditor());
  // The default list gives 16 items, so the foreign colour becomes number 17, at index 16, and is
  // selected there.
  ASSERT_EQ(list->Combo().GetCount(), 17);
  EXPECT_EQ(list->Combo().GetItem(16)->IntData, 0x123456);
  EXPECT_EQ(list->Combo().GetSelectedData(), 0x123456);
  // A colour keeps red in its lowest byte, so 0x0000FF is red, not blue.
  EXPECT_EQ(list->Combo().GetItem(9)->IntData, 0x0000FF);
  std::string stored;
  // The extra item lives in the combo alone: nothing has been written to the stored list of user
  // colours.
  EXPECT_FALSE(StoredColors(stored));
  EXPECT_EQ(counter.changes, 0);
  list->Combo().SetItemIndex(9);
  EXPECT_EQ(prop->Value, 0x0000FF);
  EXPECT_EQ(counter.changes, 1);
  EXPECT_EQ(list->ChooseButton().Hint(), "Выбрать цвет"_cp);
  EXPECT_EQ(list->ChooseButton().Image().ImageAddr(), "new");
}

TEST_F(StdPropEditorsTest, TheListEditorsSideButtonStoresTheDialogsListAndCommitsItsColour) {
  auto* prop = Prop<TCPropColor>();
  auto* list = Place<TColorListEditor>(prop->NewListEditor());
  std::string given;
  // Replaces the dialog by a function that records the list it receives and answers with a new
  // colour and a new list, as an accepted dialog would.
  UserColorDialog() = [&](platform::TControl*, platform::TColor& color, std::string& colors) {
    given = colors;
    color = 0x00ABCD;
    colors = "00ABCD,000000";
    return true;
  };
  list->ChooseColor();
  // Nothing was stored before, so the dialog is handed the default list.
  EXPECT_EQ(given, kDefaultUserColors);
  std::string stored;
  ASSERT_TRUE(StoredColors(stored));
  EXPECT_EQ(stored, "00ABCD,000000");
  EXPECT_EQ(prop->Value, 0x00ABCD);
  EXPECT_EQ(counter.changes, 1);
  // The combo is refilled from the new two-colour list. The chosen colour is already in it, so no
  // extra item is appended.
  EXPECT_EQ(list->Combo().GetCount(), 2);
  EXPECT_EQ(list->Combo().GetSelectedData(), 0x00ABCD);

  UserColorDialog() = [](platform::TControl*, platform::TColor&, std::string&) { return false; };
  list->ChooseColor();
  EXPECT_EQ(counter.changes, 1) << "a cancelled dialog changes nothing";
}

TEST_F(StdPropEditorsTest, SeventeenUserColoursGiveAFiveByFiveGridWhoseLastEightCellsAreBlack) {
  // The side is the smallest whose square holds the list: 17 colours need 5, leaving 25 - 17 = 8
  // spare cells, 16 fit 4 exactly, and one colour gives a single cell.
  struct {
    std::string list;
    int side;
  } cases[] = {{std::string(kDefaultUserColors) + ",123456", 5}, {std::string(kDefaultUserColors), 4}, {"FFFFFF", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    StoreColors(c.list);
    auto* button = new TColorButton(form);
    button->RebuildGrid();
    EXPECT_EQ(button->ColorList, c.list);
    TKxSimpleGrid& grid = button->Grid();
    ASSERT_EQ(grid.GetColumnCount(), c.side);
    ASSERT_EQ(grid.RowCount(), c.side);
    const auto colors = ParseUserColors(c.list);
    for (int i = 0; i < c.side * c.side; ++i) {
      // Colours fill the grid row by row. With side 5, entry 7 lies in column 7 % 5 = 2 of row 7 /
      // 5 = 1.
      auto* cell = dynamic_cast<TColorCell*>(grid.CellAt(i % c.side, i / c.side));
      ASSERT_NE(cell, nullptr) << i;
      // Cells past the end of the list hold 0, which is black, so they look like real black
      // entries.
      EXPECT_EQ(cell->Color, i < static_cast<int>(colors.size()) ? colors[i] : 0) << i;
    }
    delete button;
  }
}

TEST_F(StdPropEditorsTest, TheColourButtonTakesAGridCellAndAnotherColourThroughTheDialog) {
  auto* prop = Prop<TCPropColor>();
  auto* tb = Place<TColorTBEditor>(prop->NewToolbarEditor());
  tb->ShowValue();
  EXPECT_EQ(tb->Button().Hint(), "Визуальные\\Свойство"_cp);
  tb->Button().DropDown();
  Run();
  EXPECT_EQ(tb->Button().OtherColorButton().Text().Text(), "Другой цвет"_cp);
  // The click handler is called directly with column and row. In the 4 by 4 default grid, that is
  // entry 2 * 4 + 1 = 9.
  tb->Button().Grid().OnCellClick(tb->Button().Grid(), 1, 2);  // row 2, column 1: list entry 9, red
  Run();
  EXPECT_EQ(prop->Value, 0x0000FF);
  EXPECT_EQ(counter.changes, 1);
  EXPECT_FALSE(tb->Button().DropDownPanel().IsOpen());

  UserColorDialog() = [](platform::TControl*, platform::TColor& color, std::string& colors) {
    color = 0x336699;
    colors = "336699";
    return true;
  };
  tb->Button().ChooseOtherColor();
  EXPECT_EQ(prop->Value, 0x336699);
  EXPECT_EQ(counter.changes, 2);
  std::string stored;
  ASSERT_TRUE(StoredColors(stored));
  EXPECT_EQ(stored, "336699");
  // The grid was rebuilt from the list the dialog returned, and one colour makes a grid of one
  // column.
  EXPECT_EQ(tb->Button().Grid().GetColumnCount(), 1);

  // A disabled button shows 0, but that is display alone: the property keeps 0x336699 and no
  // notice is sent.
  prop->SetEnabled(false);
  EXPECT_EQ(tb->Button().Color(), 0);
  EXPECT_EQ(prop->Value, 0x336699);
  EXPECT_EQ(counter.changes, 2);
}

TEST_F(StdPropEditorsTest, ADamagedStoredListIsReportedAndTheDefaultListServes) {
  struct {
    const char* name;
    std::function<void()> store;
    // The text quotes the failing part with a $ in front, as it is parsed, so an empty part reads
    // '$'. The integer cell fails earlier, because it is no string at all.
    std::string error;
  } cases[] = {
      {"not hexadecimal", [] { WriteUserColors("000000,00FFGG"); }, "'$00FFGG' is not a valid integer value"},
      {"an empty part", [] { WriteUserColors("000000,,FFFFFF"); }, "'$' is not a valid integer value"},
      {"no text", [] { TConfigStore(std::string(kUserColorsStore)).WriteValue(kUserColorsKey, MakeIntCell(5)); },
       std::string("Ячейка не является строкой"_cp)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture gathers messages across the whole test, so they are cleared for the count below
    // to belong to one case.
    shownErrors.clear();
    c.store();
    auto* prop = Prop<TCPropColor>();
    auto* list = Place<TColorListEditor>(prop->NewListEditor());
    auto* button = new TColorButton(form);
    button->RebuildGrid();
    Run();
    EXPECT_EQ(list->Combo().GetCount(), 16);
    EXPECT_EQ(button->Grid().GetColumnCount(), 4);
    EXPECT_EQ(button->ColorList, kDefaultUserColors);
    // The list is read twice, once for the list editor's combo and once for the button's grid, and
    // each reading reports the damage.
    ASSERT_EQ(shownErrors.size(), 2u);
    EXPECT_EQ(shownErrors[0], c.error);
    delete button;
  }
}

TEST_F(StdPropEditorsTest, TheDialogsCustomColourLinesAndTheListMadeOfThem) {
  EXPECT_EQ(CustomColorLines("000000,0000FF"), (std::vector<std::string>{"ColorA=000000", "ColorB=0000FF"}));
  // The dialog has 16 slots, ColorA to ColorP, so the seventeenth colour gets no line.
  EXPECT_EQ(CustomColorLines(std::string(kDefaultUserColors) + ",123456").size(), 16u);
  EXPECT_EQ(CustomColorLines("").size(), 0u);
  // Lines with lower-case digits or with five digits are dropped, while the eight-digit one
  // passes. The colours that remain keep their order.
  EXPECT_EQ(UserColorsFromLines({"ColorA=000000", "ColorB=12345678", "ColorC=abcdef", "ColorD=12345", "ColorE=0012AB"}),
            "000000,12345678,0012AB");
}

// ---- the colour dialog --------------------------------------------------------------------------

TEST_F(StdPropEditorsTest, TheColourDialogReturnsItsCustomSlotsEditedAndATypedColourExactly) {
  // Two entries cannot be used: Q lies beyond the last slot P, and "nothex" is no colour, which
  // leaves slot 2 white.
  std::vector<std::string> custom{"ColorA=0000FF", "ColorB=00FF00", "ColorQ=FF0000", "ColorC=nothex"};
  platform::TColor color = 0x000080;
  // The step is set before RunColorDialog because that call returns only once the dialog is
  // closed, which the step itself does through its OK action.
  Steps({[&] {
    auto* d = OpenDialog<TKxColorDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->CustomColor(0), 0x0000FF);
    EXPECT_EQ(d->CustomColor(2), 0xFFFFFF);
    EXPECT_EQ(d->CodeEdit()->Text().Text(), "$000080");
    d->CodeEdit()->Text().SetText("$12AB34");
    EXPECT_EQ(d->Color(), 0x12AB34);
    // Typing the code updates the colour and its parts at once. Part 0 is the lowest byte of
    // 0x12AB34, so it reads 0x34.
    EXPECT_EQ(d->PartEdit(0)->Value(), 0x34);
    d->SelectSlot(2);
    // Puts the current colour into the slot selected just before, which is why the result has
    // ColorC=12AB34.
    d->RememberColor();
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  ASSERT_TRUE(RunColorDialog(nullptr, color, &custom));
  StopSteps();
  EXPECT_EQ(color, 0x12AB34);
  // All 16 slots come back, not just the entries passed in; untouched ones are FFFFFF and the
  // ColorQ line is gone.
  ASSERT_EQ(custom.size(), 16u);
  EXPECT_EQ(custom[0], "ColorA=0000FF");
  EXPECT_EQ(custom[1], "ColorB=00FF00");
  EXPECT_EQ(custom[2], "ColorC=12AB34");
  EXPECT_EQ(custom[15], "ColorP=FFFFFF");

  Steps({[&] {
    auto* d = OpenDialog<TKxColorDialog>();
    ASSERT_NE(d, nullptr);
    d->PartEdit(0)->SetValue(200);
    d->PartEdit(1)->SetValue(100);
    d->PartEdit(2)->SetValue(50);
    // The parts run from the low byte up, while the code is written from the high byte down: 200,
    // 100 and 50 are C8, 64 and 32, so the code reads 3264C8.
    EXPECT_EQ(d->CodeEdit()->Text().Text(), "$3264C8");
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  ASSERT_TRUE(RunColorDialog(nullptr, color));
  StopSteps();
  EXPECT_EQ(color, 200 | (100 << 8) | (50 << 16));
}

TEST_F(StdPropEditorsTest, CancellingTheColourDialogReturnsNothing) {
  std::vector<std::string> custom{"ColorA=0000FF"};
  platform::TColor color = 0x000080;
  std::string list = "0000FF,00FF00";
  Steps({[&] {
    auto* d = OpenDialog<TKxColorDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->CustomColor(1), 0x00FF00);
    // The colour and a slot are altered first, so that cancelling has something to discard; both
    // arguments must keep their old contents.
    d->SetColor(0x222222);
    d->RememberColor();
    d->DialogAction(TKxCustomDialog::daCancel)->Execute();
  }});
  EXPECT_FALSE(RunUserColorDialog(nullptr, color, list));
  StopSteps();
  EXPECT_EQ(color, 0x000080);
  EXPECT_EQ(list, "0000FF,00FF00");

  Steps({[&] {
    auto* d = OpenDialog<TKxColorDialog>();
    ASSERT_NE(d, nullptr);
    // The code is accepted without the leading $ as well.
    d->CodeEdit()->Text().SetText("FF8000");
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  EXPECT_TRUE(RunUserColorDialog(nullptr, color, list));
  StopSteps();
  EXPECT_EQ(color, 0xFF8000);
  // The two given colours are padded with white to 16 slots. The typed colour is missing from the
  // list because RememberColor was not called.
  EXPECT_EQ(list, "0000FF,00FF00,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,"
                  "FFFFFF,FFFFFF");
}

// ---- images -------------------------------------------------------------------------------------

TEST_F(StdPropEditorsTest, TheImageEditorReplacesTheImageFromTheDialogAndClearsIt) {
  auto* prop = Prop<TCPropImage>();
  auto* list = Place<TImageListEditor>(prop->NewListEditor());
  EXPECT_EQ(list->Data().GetSideButton(kSideRight, 0)->Hint(), "Выбор"_cp);
  EXPECT_EQ(list->Data().GetSideButton(kSideRight, 1)->Hint(), "Очистка"_cp);
  // A made-up address that is never dereferenced. It differs from null, so finding null later
  // proves that the runner was called and received no image.
  const TKxImage* given = reinterpret_cast<const TKxImage*>(1);
  ImageSelectRunner() = [&](platform::TControl*, const TKxImage* image, std::unique_ptr<TKxImage>& result) {
    given = image;
    result = TKxImage::CreateFromText("img16", 2);
    return true;
  };
  list->ChooseImage();
  EXPECT_EQ(given, nullptr);
  ASSERT_NE(prop->Value, nullptr);
  EXPECT_EQ(counter.changes, 1);
  ASSERT_NE(list->Data().Image().Image(), nullptr);
  EXPECT_NE(list->Data().Image().Image(), prop->Value.get()) << "the edit shows a copy";

  ImageSelectRunner() = [](platform::TControl*, const TKxImage*, std::unique_ptr<TKxImage>&) { return false; };
  list->ChooseImage();
  EXPECT_NE(prop->Value, nullptr);
  EXPECT_EQ(counter.changes, 1);

  // Clearing is a commit of its own: the value becomes null and one more notice is sent.
  list->ClearImage();
  EXPECT_EQ(prop->Value, nullptr);
  EXPECT_EQ(counter.changes, 2);
  EXPECT_TRUE(list->Data().Image().Image() == nullptr || list->Data().Image().IsEmpty());
}

TEST_F(StdPropEditorsTest, TheImageSelectionDialogShowsTheImageAndHandsBackACopy) {
  auto image = TKxImage::CreateFromText("img16", 2);
  std::unique_ptr<TKxImage> result;
  Steps({[&] {
    auto* d = OpenDialog<TImageSelectDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCaption()->Text(), "Редакция картинки"_cp);
    // Accepted without edits, so the result comes from the image passed in. It must still be a
    // separate object, since the caller keeps owning the original.
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  ASSERT_TRUE(RunImageSelectDialog(nullptr, image.get(), result));
  StopSteps();
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result.get(), image.get());
  ASSERT_EQ(result->GetPartCount(), 1);
}

// ---- an editor without its property ------------------------------------------------------------

TEST_F(StdPropEditorsTest, AnEditorWhosePropertyWasFreedCommitsShowsAndEnablesNothing) {
  // Created directly rather than through Prop, because the test deletes it itself and props_ would
  // free it a second time.
  auto* prop = TComPropCustom::Create<TCPropColor>("1", "", "", "");
  auto* tb = Place<TColorTBEditor>(prop->NewToolbarEditor());
  delete prop;
  EXPECT_EQ(tb->Prop, nullptr);
  // On a live property this would commit. Here there is nothing to commit to, and the two calls
  // after it must leave the button's colour as it is.
  tb->Button().SetColor(0x0000FF);
  tb->ShowValue();
  tb->UpdateEnabled();
  EXPECT_EQ(tb->Button().Color(), 0x0000FF);
}

}  // namespace std_prop_editors_test
}  // namespace kx::testing
