// The multi-field column: a part given to the column becomes its first sub-cell, the stored form round
// trips (and writes nothing without sub-cells), sub-cells fill side by side with their own templates
// and alignments, a value one template cannot show is "###" among good ones, removed sub-cells leave
// their bands empty, an unknown part class fails the load, and the sub-cell page edits the list.
#include "dataparts/grid_multi_field.h"

#include <gtest/gtest.h>

#include "dataparts/dp_attr.h"
#include "dataparts/grid_pages.h"
#include "dataparts/tests/grid_world.h"
#include "foundation/obj_maker.h"
#include "scenario/sc_entity_tree.h"
#include "values/component_saver.h"

namespace kx::test {
namespace {

// A name or price part with a caption of its own (a published property, so that it is stored).
class TGMFTestPart : public TGridTestNamePart {
  // The macro ties the class to its base and gives it the StaticClass() that SetUp registers. The
  // round trip needs this, because a stored part is found again by its class name.
  KX_CLASS(TGMFTestPart, TGridTestNamePart)
 public:
  // Publishing both values lets them survive a copy or a save and load, so tests can read
  // SourceCaption and Price from the part a column ends up with. Model is not published here,
  // which is why ModelOf has to set it again on a copied part.
  static void DefineProperties(TPropertyBuilder<TGMFTestPart>& p) {
    p.String("SourceCaption", [](const TGMFTestPart& t) { return t.SourceCaption; },
             [](TGMFTestPart& t, const std::string& v) { t.SourceCaption = v; });
    p.Boolean("IsPrice", [](const TGMFTestPart& t) { return t.Price; }, [](TGMFTestPart& t, bool v) { t.Price = v; },
              false);
  }
  using TGridTestNamePart::TGridTestNamePart;
  // The column builds its caption from these texts, joined by a comma: parts captioned "Имя" and
  // "Цена" give "Имя, Цена".
  void GetSourceCaption(std::string& text) const override { text = SourceCaption; }
  std::string SourceCaption;
};

// Answers the sub-cell dialog without showing it: OK after giving the new part a caption, or cancel.
class TGMFAnsweringPanel : public TGMFSubCellsPanel {
  KX_CLASS(TGMFAnsweringPanel, TGMFSubCellsPanel)
 public:
  using TGMFSubCellsPanel::TGMFSubCellsPanel;
  bool Answer = true;
  int Shown = 0;

 protected:
  // The template is set before the answer is returned, so a cancelled dialog has also changed the
  // value. The page must therefore drop the new value on false, and the test sees this as an
  // unchanged ValueCount.
  bool RunValueDialog(TGMFValue& value) override {
    ++Shown;
    value.SetTemplate("|s|shown|");
    return Answer;
  }
};

// Builds on the fixture's grid, whose two columns take indexes 0 and 1. A multi-field column added
// by these helpers therefore has index 2, the number the tests pass to Sub and SubStyle.
class GridMultiFieldTest : public GridFixture {
 protected:
  // SetUp runs before each test while the class list can still hold the class from an earlier one,
  // so the lookup by name prevents a second registration.
  void SetUp() override {
    GridFixture::SetUp();
    if (!DataPartClasses().FindClassOrNil(TGMFTestPart::StaticClass().Name()))
      DataPartClasses().RegisterClass(TGMFTestPart::StaticClass());
  }
  // The caller owns the part until it is moved into a column or a sub-cell. Model is a plain
  // pointer into the fixture's list, so the part must not be used after the fixture is gone.
  std::unique_ptr<TGMFTestPart> Part(std::string_view caption, bool price) {
    auto part = std::make_unique<TGMFTestPart>(nullptr);
    part->SourceCaption = caption;
    part->Price = price;
    part->Model = &model();
    part->SetSession(&entities);
    return part;
  }
  // A multi-field column at the end of the grid with a name and a price sub-cell.
  TDGridMultiField* AddMultiField() {
    auto* column = new TDGridMultiField(grid);
    column->SetSession(&entities);
    column->SetParentEntity(grid);
    column->SetDataSource(ds);
    // The column has no sub-cell yet, so this part becomes Value(0) as a copy, and ModelOf must
    // follow before the first refresh or the name sub-cell would have no list to read.
    column->SetDataPart(Part("Имя"_cp, false));
    ModelOf(column, 0);
    // The second sub-cell is built by hand, since another SetDataPart on the column would no
    // longer create one. It needs no ModelOf call: its rows show prices with the part as given.
    auto price = std::make_unique<TGMFValue>();
    price->SetColumn(column);
    price->SetDataPart(Part("Цена"_cp, true));
    column->AddValue(std::move(price));
    column->BuildControl();
    column->Header()->SetVisible(true);
    // The refresh is only requested here and the cells are read after Run. Tests that later change
    // a template or remove a sub-cell repeat both calls before they look at the cells.
    ds->RequestRefresh();
    Run();
    return column;
  }
  // A copied part forgets the in-process list: it is given again.
  void ModelOf(TDGridMultiField* column, int32_t k) {
    // The cast is unchecked: sub-cell k must exist and hold a TGMFTestPart.
    static_cast<TGMFTestPart*>(column->Value(k)->DataPart())->Model = &model();
  }
  std::string Sub(int32_t column, int32_t row, int32_t k) {
    TGridCell* cell = grid->Ctrl()->CellAt({column, row});
    return cell && k < cell->GetValueCount() ? cell->GetValue(k)->Text().Text() : std::string("<none>");
  }
  // Has no guard like the one in Sub, so the cell and its k-th value must exist.
  TTextStyle SubStyle(int32_t column, int32_t row, int32_t k) {
    return grid->Ctrl()->CellAt({column, row})->GetValue(k)->Text().TextStyle();
  }
};

TEST_F(GridMultiFieldTest, APartGivenToTheColumnBecomesItsFirstSubCell) {
  MakeGrid(3);
  auto* column = new TDGridMultiField(grid);
  column->SetSession(&entities);
  column->SetParentEntity(grid);
  column->SetDataSource(ds);
  column->SetDataPart(Part("Имя"_cp, false));
  ASSERT_EQ(column->ValueCount(), 1);
  EXPECT_EQ(column->GetDataPart(), nullptr) << "the column keeps no part of its own";
  // The dynamic cast proves that the copy kept the class of the part. The lines after it check
  // that the published caption came along and that the copy was given the column's data source and
  // context flag.
  auto* copy = dynamic_cast<TGMFTestPart*>(column->Value(0)->DataPart());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->SourceCaption, "Имя"_cp);
  EXPECT_EQ(copy->GetDataSource(), ds);
  EXPECT_TRUE(copy->ContextFlag());
  // With a sub-cell already there a new part stays the column's.
  column->SetDataPart(Part("Другое"_cp, false));
  EXPECT_EQ(column->ValueCount(), 1);
  EXPECT_NE(column->GetDataPart(), nullptr);
  // The caption still comes from the sub-cell, although the column now also holds a part captioned
  // "Другое".
  EXPECT_EQ(column->GetCaptionText(), "Имя"_cp);
  EXPECT_EQ(column->GetHintText(), "Мультиполе"_cp);
  EXPECT_EQ(column->PlacingOrder(), 3);
}

TEST_F(GridMultiFieldTest, SubCellsFillSideBySideWithTheirTemplatesAndAlignments) {
  MakeGrid(3);
  auto* column = AddMultiField();
  // Columns 0 and 1 are the fixture's own, so the multi-field column is at 2.
  const int32_t c = 2;
  for (int32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(Sub(c, r, 0), ItemName(r)) << r;
    // The fixture's prices equal the row number, so row 2 shows "2". No alignment was set on
    // either sub-cell: the right alignment of the price comes from its part.
    EXPECT_EQ(Sub(c, r, 1), std::to_string(r)) << r;
    EXPECT_TRUE(SubStyle(c, r, 0) & tsHorizAlignLeft);
    EXPECT_TRUE(SubStyle(c, r, 1) & tsHorizAlignRight) << "floats right";
  }
  // Zero hiding and a template of the price's own.
  column->Value(1)->SetHideZeroValue(true);
  column->Value(1)->SetTemplate("|n|0.0|");
  ds->RequestRefresh();
  Run();
  EXPECT_EQ(Sub(c, 0, 1), "");
  EXPECT_EQ(Sub(c, 2, 1), "2,0");
  EXPECT_EQ(column->GetCaptionText(), "Имя, Цена"_cp);
  EXPECT_EQ(column->Header()->Caption().Text(), "Имя, Цена"_cp);
}

TEST_F(GridMultiFieldTest, AValueItsTemplateCannotShowIsHashesAndTheOtherRowsAndSubCellsStillFill) {
  MakeGrid(3);
  // 1.0e12 has thirteen integer digits, while the template set below has places for six. Rows 0
  // and 2 keep their prices 0 and 2, which fit.
  model().Items[1].Price = 1.0e12L;  // too wide for the price's template
  auto* column = AddMultiField();
  column->Value(1)->SetTemplate("|n|999 990.00|");
  // Taken before the refresh, as the base from which the expected tint of the failing cell is
  // worked out.
  const TColor gridColor = grid->Ctrl()->Color();
  ds->RequestRefresh();
  Run();
  // What the text column shows for the same value and template.
  const auto formatted = [](std::string_view text) {
    // The expected text comes from a text container with the same template, so the test does not
    // fix how padding and separators look.
    TKxTextContainer probe;
    probe.SetInputTemplate("|n|999 990.00|");
    probe.SetValueText(text);
    return probe.Text();
  };
  const int32_t c = 2;
  EXPECT_EQ(Sub(c, 0, 1), formatted("0"));
  EXPECT_EQ(Sub(c, 1, 1), "###") << "the value the template cannot show";
  EXPECT_EQ(Sub(c, 2, 1), formatted("2"));
  EXPECT_NE(Sub(c, 2, 1), "###");
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(Sub(c, r, 0), ItemName(r)) << "each row its own name";
  // The tint belongs to the whole cell of row 1, although just one of its two sub-cells failed.
  // Row 2 must not have it, so one bad value does not colour its neighbours.
  EXPECT_EQ(grid->Ctrl()->CellAt({c, 1})->Color(), BlendTowardsRed(gridColor, kGridUnshownRedWeight));
  EXPECT_NE(grid->Ctrl()->CellAt({c, 2})->Color(), BlendTowardsRed(gridColor, kGridUnshownRedWeight));
  EXPECT_EQ(CellText(0, 2), ItemName(2)) << "the other columns are filled";
}

TEST_F(GridMultiFieldTest, RemovingTheLastSubCellLeavesTheCellsEmpty) {
  MakeGrid(2);
  auto* column = AddMultiField();
  // Removed from the back: taking Value(0) first would move the price to index 0 and leave no
  // Value(1) to ask for.
  column->RemoveValue(column->Value(1));
  column->RemoveValue(column->Value(0));
  EXPECT_EQ(column->ValueCount(), 0);
  ds->RequestRefresh();
  Run();
  for (int32_t r = 0; r < 2; ++r) {
    EXPECT_EQ(Sub(2, r, 0), "") << r;
    EXPECT_EQ(Sub(2, r, 1), "") << r;
  }
  EXPECT_EQ(column->GetCaptionText(), "");
}

TEST_F(GridMultiFieldTest, TheStoredFormRoundTripsAndWritesNoValuesWithoutSubCells) {
  MakeGrid(2);
  auto* column = AddMultiField();
  column->Value(1)->SetTemplate("|n|0.0|");
  column->Value(1)->SetHideZeroValue(true);
  column->Value(0)->TextOpts().SetTextStyle(tsHorizAlignCenter);
  // Marks the style as set by this sub-cell. The price sub-cell is left unmarked, and after the
  // load its ModifyFlags must still be 0.
  column->Value(0)->TextOpts().ModifyFlags |= tmStyle;
  TObjMaker record;
  column->SaveToMaker(record);
  ASSERT_NE(TComponentSaver::FindValue(record, kKeyValues), nullptr);

  TDGridMultiField loaded(nullptr);
  // The flag is set by hand around the load and cleared before AfterLoad, so that AfterLoad runs
  // on an entity that is no longer loading. The price part is checked below for the same state.
  loaded.SetStateFlags(loaded.GetStateFlags() | kEntityLoading);
  loaded.LoadFromMaker(record);
  loaded.SetStateFlags(loaded.GetStateFlags() & ~kEntityLoading);
  loaded.AfterLoad();
  ASSERT_EQ(loaded.ValueCount(), 2);
  EXPECT_EQ(loaded.GetDataPart(), nullptr) << "no part of its own after load";
  EXPECT_EQ(loaded.GetCaptionText(), "Имя, Цена"_cp);
  EXPECT_EQ(loaded.Value(1)->GetTemplate(), "|n|0.0|");
  EXPECT_TRUE(loaded.Value(1)->GetHideZeroValue());
  EXPECT_FALSE(loaded.Value(0)->GetHideZeroValue());
  EXPECT_EQ(loaded.Value(0)->TextOpts().TextStyle(), tsHorizAlignCenter);
  EXPECT_EQ(loaded.Value(1)->TextOpts().ModifyFlags, 0);
  auto* price = dynamic_cast<TGMFTestPart*>(loaded.Value(1)->DataPart());
  ASSERT_NE(price, nullptr);
  EXPECT_TRUE(price->Price);
  EXPECT_FALSE(price->Loading());

  // A column without sub-cells leaves the key out instead of storing an empty list, and a record
  // without the key must load as zero sub-cells.
  TDGridMultiField empty(nullptr);
  TObjMaker emptyRecord;
  empty.SaveToMaker(emptyRecord);
  EXPECT_EQ(TComponentSaver::FindValue(emptyRecord, kKeyValues), nullptr);
  TDGridMultiField emptyLoaded(nullptr);
  emptyLoaded.LoadFromMaker(emptyRecord);
  EXPECT_EQ(emptyLoaded.ValueCount(), 0);
}

TEST_F(GridMultiFieldTest, AnUnknownPartClassOrADamagedRecordFailsTheLoad) {
  // Builds a column record with one sub-cell, at position 1 of the value list, whose fields are
  // written by fill. Enter and Leave must pair up, or the fields would land at the wrong level.
  const auto recordWith = [](const std::function<void(TObjMaker&)>& fill) {
    TObjMaker values;
    values.Enter(1);
    fill(values);
    values.Leave();
    TObjMaker record;
    TComponentSaver::StoreValue(record, kKeyValues, values.ExtractObject(true));
    return record.ExtractObject(true);
  };
  struct TCase {
    const char* What;
    std::function<void(TObjMaker&)> Fill;
    std::string Message;
  } cases[] = {
      {"unknown class",
       [](TObjMaker& v) {
         TObjMaker part;
         part.SetStr(1, "TNoSuchPart");
         TComponentSaver::StoreValue(v, kKeyDataPart, part.ExtractObject(true));
       },
       std::string("Класс \"TNoSuchPart\" не зарегистрирован"_cp)},
      {"part record that is no record",
       [](TObjMaker& v) { TComponentSaver::StoreValue(v, kKeyDataPart, MakeStrCell("x")); },
       std::string(kGMFRecordDamaged)},
      {"no class name",
       [](TObjMaker& v) {
         TObjMaker part;
         part.SetInt(1, 5);
         TComponentSaver::StoreValue(v, kKeyDataPart, part.ExtractObject(true));
       },
       std::string(kGMFRecordDamaged)},
  };
  for (const TCase& c : cases) {
    // The cell is declared before the maker that looks into it, so it is destroyed after it.
    TCellPtr cell(recordWith(c.Fill));
    TObjMaker view(cell.get(), false);
    TDGridMultiField column(nullptr);
    // Stays empty if the load does not throw. Each case expects a non-empty message, so a load
    // that wrongly succeeds fails the comparison too.
    std::string message;
    try {
      column.LoadFromMaker(view);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.Message) << c.What;
  }
  // Inside a form the column is lost and the form marked.
  TObjMaker tree;
  // An entity's record has the class name at position 1 and its properties at position 2. A part's
  // record also starts with its class name, here one that is not registered.
  tree.SetStr(1, "TDGridMultiField");
  tree.Enter(2);
  TObjMaker values;
  values.Enter(1);
  TObjMaker part;
  part.SetStr(1, "TNoSuchPart");
  TComponentSaver::StoreValue(values, kKeyDataPart, part.ExtractObject(true));
  values.Leave();
  TComponentSaver::StoreValue(tree, kKeyValues, values.ExtractObject(true));
  tree.Leave();
  RegisterTreeTestClasses();
  // The column's own class has to be known, or the load would fail on the column and never reach
  // the unknown part inside it.
  if (!EntityClassList().FindClassOrNil("TDGridMultiField")) EntityClassList().RegisterClass(TDGridMultiField::StaticClass());
  bool errorMark = false;
  TScenarioEntity* root = LoadEntityTree(entities, tree, nullptr, kEntityTreeNoControls, nullptr, nullptr, errorMark);
  EXPECT_EQ(root, nullptr);
  EXPECT_TRUE(errorMark);
}

TEST_F(GridMultiFieldTest, TheSubCellPageAddsEditsAndRemovesSubCells) {
  MakeGrid(2);
  auto* column = AddMultiField();
  auto* page = new TGMFAnsweringPanel(desktop);
  page->SetEntity(column);
  page->LoadValues();
  // Reads the tree anew on each call, so it shows the list as the page rebuilt it after an add or
  // a delete.
  const auto texts = [&] {
    std::vector<std::string> out;
    for (TKxCustomTreeItem* item : page->List()->GetAllItems()) out.push_back(static_cast<TKxTreeItem*>(item)->Text());
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{std::string("Ячейка \"Имя\""_cp), std::string("Ячейка \"Цена\""_cp)}));
  EXPECT_TRUE(page->AddAction()->Enabled());
  EXPECT_FALSE(page->PropsAction()->Enabled()) << "nothing selected";
  EXPECT_FALSE(page->DeleteAction()->Enabled());

  // Answer steers the sub-cell dialog of this page. The lower-case answer further down is the
  // fixture's reply to the confirmation question.
  page->Answer = false;
  page->AddSubCell();
  EXPECT_EQ(column->ValueCount(), 2) << "a cancelled dialog adds nothing";
  page->Answer = true;
  page->AddSubCell();
  ASSERT_EQ(column->ValueCount(), 3);
  EXPECT_EQ(column->Value(2)->GetTemplate(), "|s|shown|");
  EXPECT_NE(dynamic_cast<TDPAttr*>(column->Value(2)->DataPart()), nullptr) << "a new sub-cell shows an attribute";
  EXPECT_EQ(texts().back(), "Ячейка"_cp) << "a part without a caption";
  EXPECT_TRUE(page->DeleteAction()->Enabled()) << "the new item is selected";

  // The item added last is still selected, so DeleteSubCell has something to delete and the reply
  // alone decides: mrNo keeps three sub-cells, mrYes leaves two.
  answer = mrNo;
  page->DeleteSubCell();
  EXPECT_EQ(column->ValueCount(), 3);
  answer = mrYes;
  page->DeleteSubCell();
  EXPECT_EQ(column->ValueCount(), 2);
  EXPECT_EQ(questions.back(), "Удаление|Продолжить ?"_cp);
  EXPECT_EQ(texts().size(), 2u);
  page->Free();
}

TEST_F(GridMultiFieldTest, TheColumnOffersTheSubCellPageInPlaceOfTheColumnAndPartPages) {
  // A column without a grid or a control is enough, because the list of pages depends on the
  // class.
  TDGridMultiField column(nullptr);
  const std::vector<const TClassInfo*> pages = column.GetPropPanelClassList();
  EXPECT_NE(std::find(pages.begin(), pages.end(), &TGMFSubCellsPanel::StaticClass()), pages.end());
  EXPECT_EQ(std::find(pages.begin(), pages.end(), &TDGridColumnPropPanel::StaticClass()), pages.end());
  // A text column serves as the contrast: it does offer the column page, and puts it first.
  TDGridEdit edit(nullptr);
  const std::vector<const TClassInfo*> editPages = edit.GetPropPanelClassList();
  ASSERT_FALSE(editPages.empty());
  EXPECT_EQ(editPages.front(), &TDGridColumnPropPanel::StaticClass());
  EXPECT_NE(std::find(editPages.begin(), editPages.end(), &TGridEditTextPropsPanel::StaticClass()), editPages.end());
}

}  // namespace
}  // namespace kx::test
