// The grid data part over an in-process list: it shows exactly its selection window, refills only the
// rows a scroll map marks, turns every key, wheel step and scroll code into the navigate command of the
// table, runs Enter, Esc and double clicks through its actions in their order, creates and edits rows
// inside the grid, copies and pastes rows with escapes, asks before deleting, and shows damaged
// selections only as far as they are valid.
#include "dataparts/dp_grid.h"

#include <gtest/gtest.h>

#include "controls/desktop.h"
#include "dataparts/tests/grid_world.h"
#include "foundation/tests/log_capture.h"
#include "platform/ui/headless.h"

namespace kx {
namespace {

using platform::VK_DELETE;
using platform::VK_DOWN;
using platform::VK_END;
using platform::VK_ESCAPE;
using platform::VK_HOME;
using platform::VK_INSERT;
using platform::VK_NEXT;
using platform::VK_PRIOR;
using platform::VK_RETURN;
using platform::VK_UP;
using test::GridFixture;

class DPGridTest : public GridFixture {};

TEST_F(DPGridTest, ShowsExactlyItsWindowWithTheCurrentCellAndTheModifyingRowHighlighted) {
  MakeGrid(20, 5);
  ASSERT_EQ(ds->GetWindowSize(), 5u) << "the rows that fit the control";
  EXPECT_EQ(grid->Ctrl()->RowCount(), 5);
  EXPECT_EQ(ColumnTexts(), ExpectedWindow());
  // The check column shows the flag of each row's item (even items are in stock).
  for (int32_t r = 0; r < 5; ++r)
    EXPECT_EQ(grid->Ctrl()->CellAt({1, r})->GetImage().ImageAddr(), r % 2 == 0 ? "checkbox#1" : "checkbox#0") << r;
  Key(VK_NEXT);
  EXPECT_EQ(ColumnTexts(), ExpectedWindow());
  EXPECT_EQ(grid->Ctrl()->CurrentCell().Y, ds->Selection().CurrentRow);
  EXPECT_EQ(CellText(0, 0), ItemName(5));

  // Editing: the current row is yellow, the others not.
  ds->BeginModify(1, nullptr, false);
  Run();
  ASSERT_TRUE(ds->IsModifying());
  const int32_t current = grid->Ctrl()->CurrentCell().Y;
  for (int32_t r = 0; r < 5; ++r)
    EXPECT_EQ(grid->Ctrl()->CellAt({0, r})->Color(), r == current ? kGridModifyingRowColor : 0u) << r;
}

TEST_F(DPGridTest, AScrollMapRefillsOnlyTheChangedRowsAndTheDrawnRowsShift) {
  MakeGrid(30, 5);
  Key(VK_END);  // the last row of the list; the window at its end
  model().Current = model().Top + 2;
  model().LastTop = -1;
  ds->RequestRefresh();
  Run();
  ASSERT_EQ(ColumnTexts(), ExpectedWindow());
  // A row up at the window's top shifts it by one: the map keeps four rows, one is new.
  Key(VK_UP);
  Key(VK_UP);
  const int32_t before = NamePart().Fills;
  Key(VK_UP);
  EXPECT_EQ(LastNavigate(), (std::vector<int32_t>{0, -1}));
  ASSERT_NE(ds->Selection().GetScrollMap(), nullptr);
  EXPECT_EQ(ds->Selection().GetScrollMap()->GetShift(), 1);
  EXPECT_EQ(NamePart().Fills - before, 1) << "only the new row is filled";
  EXPECT_EQ(ColumnTexts(), ExpectedWindow()) << "the kept rows moved down with their cells";

  // Without maps every row is filled again.
  model().ScrollMaps = false;
  const int32_t again = NamePart().Fills;
  ds->Navigate(3, -1);
  Run();
  EXPECT_EQ(NamePart().Fills - again, 5);
  EXPECT_EQ(ColumnTexts(), ExpectedWindow());
}

TEST_F(DPGridTest, KeysWheelAndArrowsNavigateAsTheTableSays) {
  MakeGrid(40, 5);
  struct TCase {
    const char* what;
    std::function<void()> act;
    std::vector<int32_t> navigate;  // empty: none
  };
  TKxPanelScroll& bar = grid->Ctrl()->VertScrollBar();
  const TCase cases[] = {
      {"Page Down", [&] { Key(VK_NEXT); }, {1, 1}},
      {"Page Up", [&] { Key(VK_PRIOR); }, {1, -1}},
      {"End", [&] { Key(VK_END); }, {2, 1}},
      {"Home", [&] { Key(VK_HOME); }, {2, -1}},
      {"arrow down with a row below", [&] { Key(VK_DOWN); }, {0, 1}},
      {"arrow up with a row above", [&] { Key(VK_UP); }, {0, -1}},
      {"arrow up on the first row of the list", [&] { Key(VK_UP); }, {}},
      {"wheel towards the user, three lines", [&] { bar.ScrollBy(3); Run(); }, {0, 1}},
      {"wheel away, any size", [&] { bar.ScrollBy(-7); Run(); }, {0, -1}},
  };
  for (const TCase& c : cases) {
    model().Commands.clear();
    c.act();
    if (c.navigate.empty()) EXPECT_EQ(model().Navigates(), 0) << c.what;
    else EXPECT_EQ(LastNavigate(), c.navigate) << c.what;
    EXPECT_LE(model().Navigates(), 1) << c.what;
  }
  // The wheel's step is swallowed: the bar does not move by itself.
  const int32_t position = bar.Position();
  int32_t step = 4;
  grid->ScrollBarStep(step);
  EXPECT_EQ(step, 0);
  Run();
  EXPECT_EQ(bar.Position(), ds->Selection().ListPosition - ds->Selection().CurrentRow);
  (void)position;

  // Past the window: the current row moves through the data source and the window follows.
  Key(VK_HOME);
  for (int i = 0; i < 7; ++i) Key(VK_DOWN);
  EXPECT_EQ(model().Current, 7);
  EXPECT_EQ(CellText(0, grid->Ctrl()->CurrentCell().Y), ItemName(7));
  // The last row of the list: arrow down does nothing.
  Key(VK_END);
  model().Commands.clear();
  Key(VK_DOWN);
  EXPECT_EQ(model().Navigates(), 0);
}

TEST_F(DPGridTest, ASecondMoveWhileOneIsPendingKeepsTheRow) {
  MakeGrid(20, 5);
  // Two arrow moves before the posted move ran: the first is pending, the second changes nothing.
  grid->Ctrl()->SetCurrentCell({0, 1});
  grid->Ctrl()->SetCurrentCell({0, 2});
  EXPECT_EQ(grid->PendingRowDelta(), 1);
  EXPECT_EQ(grid->Ctrl()->CurrentCell().Y, 0) << "the row is kept until the data source moves";
  Run();
  EXPECT_EQ(model().Navigates(), 1);
  EXPECT_EQ(model().Current, 1);
  EXPECT_EQ(grid->PendingRowDelta(), 0);
}

TEST_F(DPGridTest, ScrollCodesOfPlainAndFilteredLists) {
  MakeGrid(40, 5);
  // A plain list shifts its window by the position difference whatever the code.
  model().Commands.clear();
  int32_t position = grid->Ctrl()->VertScrollBar().Position() + 6;
  grid->ScrollBarScroll(sbThumbTrack, position);
  Run();
  EXPECT_EQ(LastNavigate(), (std::vector<int32_t>{3, 6}));

  // A filtered list: range 5, page 1, the position by where the window lies.
  NamePart().Filter("Товар 1"_cp);  // 1, 10..19: eleven items
  Run();
  TKxPanelScroll& bar = grid->Ctrl()->VertScrollBar();
  EXPECT_EQ(bar.Max(), 5);
  EXPECT_EQ(bar.PageSize(), 1);
  EXPECT_TRUE(bar.Visible());
  EXPECT_EQ(bar.Position(), 0) << "at the start";
  Key(VK_NEXT);
  EXPECT_EQ(bar.Position(), 2) << "in between";
  Key(VK_END);
  EXPECT_EQ(bar.Position(), 4) << "at the end";

  struct TCase {
    uint8_t code;
    int32_t position;
    std::vector<int32_t> navigate;
  };
  const TCase cases[] = {
      {sbLineBack, 3, {3, -1}},  {sbLineForward, 3, {3, 1}}, {sbPageBack, 3, {1, -1}}, {sbPageForward, 3, {1, 1}},
      {sbStart, 0, {2, -1}},     {sbEnd, 4, {2, 1}},         {sbEndScroll, 0, {2, -1}}, {sbEndScroll, 1, {1, -1}},
      {sbEndScroll, 2, {0, 0}},  {sbEndScroll, 3, {1, 1}},   {sbEndScroll, 4, {2, 1}},  {sbThumbTrack, 2, {}},
      {sbPosition, 1, {}},
  };
  for (const TCase& c : cases) {
    model().Commands.clear();
    int32_t p = c.position;
    grid->ScrollBarScroll(c.code, p);
    Run();
    if (c.navigate.empty()) EXPECT_EQ(model().Navigates(), 0) << int(c.code);
    else EXPECT_EQ(LastNavigate(), c.navigate) << int(c.code) << " at " << c.position;
  }

  // The whole filtered list in the window: no bar.
  NamePart().Filter("Товар 2"_cp);  // 2, 20..29 of 40? only 2 here: the list has 0..39
  Run();
  model().Filter = "Товар 3"_cp;
  model().Items.resize(4);
  ds->RequestRefresh();
  Run();
  EXPECT_FALSE(bar.Visible());
}

TEST_F(DPGridTest, EnterEscAndDoubleClickRunTheActionsInTheirOrder) {
  MakeGrid(10, 5);
  std::vector<std::string> ran;
  TKxAction* subset = grid->OwnAction(gaSubset);
  TKxAction* select = grid->OwnAction(gaSelect);
  TKxAction* back = grid->OwnAction(gaBack);
  subset->OnExecute = [&](TObject*) { ran.push_back("subset"); };
  select->OnExecute = [&](TObject*) { ran.push_back("select"); };
  back->OnExecute = [&](TObject*) { ran.push_back("back"); };
  // All three visible: the subset runs; without it the choice; without both the edit.
  subset->SetVisible(true);
  select->SetVisible(true);
  Key(VK_RETURN);
  subset->SetVisible(false);
  Key(VK_RETURN);
  select->SetVisible(false);
  EXPECT_EQ(ran, (std::vector<std::string>{"subset", "select"}));
  Key(VK_RETURN);
  ASSERT_TRUE(ds->IsModifying()) << "Изменить opened an edit";
  ASSERT_NE(names->Editor(), nullptr);
  // Esc with an edit open cancels the editor, then the edit; without one it goes back when offered.
  Key(VK_ESCAPE);
  EXPECT_EQ(names->Editor(), nullptr);
  Key(VK_ESCAPE);
  EXPECT_FALSE(ds->IsModifying());
  ASSERT_FALSE(model().Commands.empty());
  EXPECT_EQ(model().Commands.back(), (std::vector<int32_t>{9, 0, 0})) << "finished without applying";
  back->SetVisible(true);
  Key(VK_ESCAPE);
  EXPECT_EQ(ran.back(), "back");
  back->SetVisible(false);

  // A double click: the choice, then the default action (the current column's), then Изменить.
  ran.clear();
  select->SetVisible(true);
  grid->CellDblClick();
  EXPECT_EQ(ran, (std::vector<std::string>{"select"}));
  select->SetVisible(false);
  grid->Ctrl()->SetCurrentColumn(1);
  Run();
  EXPECT_EQ(grid->GetDefaultAction(), stock->KindAction());
  const bool was = model().Items[0].InStock;
  grid->CellDblClick();
  Run();
  EXPECT_NE(model().Items[0].InStock, was) << "the check column's toggle is the default";
  grid->Ctrl()->SetCurrentColumn(0);
  Run();
  grid->SetDefaultAction(nullptr);
  grid->CellDblClick();
  EXPECT_NE(names->Editor(), nullptr) << "Изменить at the end";
}

TEST_F(DPGridTest, InsertCreatesInsideTheGridMovingOnAndApplyingOnlyWhatChanged) {
  MakeGrid(6, 5);
  int choices = 0;
  bool cancel = true;
  grid->ChooseCreateClass = [&](TDGrid&) -> std::unique_ptr<TOMTypeAddr> {
    ++choices;
    return cancel ? nullptr : std::make_unique<TOMTypeAddr>(77);
  };
  EXPECT_TRUE(grid->OwnAction(gaCreate)->Visible());
  EXPECT_EQ(grid->OwnAction(gaCreate)->Caption(), std::string("Добавить \"\""_cp)) << "no class caption, no create string";
  ds->SetObjCreateString("Новый товар"_cp);
  grid->UpdateActions();
  EXPECT_EQ(grid->OwnAction(gaCreate)->Caption(), "Новый товар"_cp);

  Key(VK_INSERT);
  EXPECT_EQ(choices, 1);
  EXPECT_FALSE(ds->IsModifying()) << "a cancelled choice abandons the create silently";
  EXPECT_TRUE(questions.empty());

  cancel = false;
  Key(VK_INSERT);
  ASSERT_TRUE(ds->IsModifying());
  EXPECT_EQ(ds->GetModifyMode(), 2);
  ASSERT_NE(names->Editor(), nullptr) << "the first editable column edits";
  EXPECT_EQ(names->StartEditKind(), kGridEditNewRow);
  TypeChars("Молоко");
  Key(VK_RETURN);
  ASSERT_FALSE(NamePart().Writes.empty());
  EXPECT_EQ(NamePart().Writes.back(), "Молоко"_cp);
  EXPECT_EQ(grid->Ctrl()->CurrentCell().X, 1) << "moved on to the check column";
  EXPECT_TRUE(stock->Armed());
  // Enter on the armed check cell moves on; none follows: the edit is applied (something changed).
  Key(VK_RETURN);
  EXPECT_FALSE(ds->IsModifying());
  EXPECT_EQ(grid->Ctrl()->CurrentCell().X, 0);
  const auto finish = std::find_if(model().Commands.rbegin(), model().Commands.rend(), [](auto& c) { return c[0] == 9; });
  ASSERT_NE(finish, model().Commands.rend());
  EXPECT_EQ((*finish)[1], 1) << "applied";

  // An edit where nothing changed is cancelled at the end.
  grid->EditRow();
  ASSERT_NE(names->Editor(), nullptr);
  Key(VK_RETURN);
  Key(VK_RETURN);
  EXPECT_FALSE(ds->IsModifying());
  const auto last = std::find_if(model().Commands.rbegin(), model().Commands.rend(), [](auto& c) { return c[0] == 9; });
  EXPECT_EQ((*last)[1], 0) << "cancelled";
}

TEST_F(DPGridTest, ResizingAsksForOneSelection200msAfterTheLastResize) {
  MakeGrid(30, 5);
  const int32_t before = server->refreshes;
  grid->Ctrl()->SetBounds(0, 0, 400, 20 + 8 * 20 + 4);
  Run();
  backend->Advance(150);
  grid->Ctrl()->SetBounds(0, 0, 400, 20 + 10 * 20 + 4);
  Run();
  EXPECT_EQ(ds->GetWindowSize(), 10u);
  backend->Advance(150);
  Run();
  EXPECT_EQ(server->refreshes, before) << "still within 200 ms of the last resize";
  backend->Advance(100);
  Run();
  EXPECT_EQ(server->refreshes, before + 1);
  EXPECT_EQ(grid->Ctrl()->RowCount(), 10);
  backend->Advance(1000);
  Run();
  EXPECT_EQ(server->refreshes, before + 1) << "the timer stopped itself";
}

TEST_F(DPGridTest, EscapesOfRowTexts) {
  struct TCase {
    std::string text, escaped;
  };
  const TCase cases[] = {
      {"a\tb", "a\\09b"}, {"c:\\x", "c:\\5cx"}, {"plain", "plain"}, {"\t\\", "\\09\\5c"}, {"", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(EscapeGridClipText(c.text), c.escaped) << c.text;
    EXPECT_EQ(UnescapeGridClipText(c.escaped), c.text) << c.escaped;
  }
  // Bad escapes are pasted as typed.
  for (std::string bad : {"\\", "a\\0", "\\zz", "\\g1", "end\\"}) EXPECT_EQ(UnescapeGridClipText(bad), bad);
  EXPECT_EQ(UnescapeGridClipText("\\5C\\41"), "\\A") << "either case of hex digits";
}

TEST_F(DPGridTest, ARowCopiedAndPastedBackRestoresItsTabsAndSkipsReadOnlyColumns) {
  MakeGrid(4, 5);
  auto* price = AddColumn<TDGridEdit, test::TGridTestNamePart>();
  PartOf<test::TGridTestNamePart>(price).Price = true;
  PartOf<test::TGridTestNamePart>(price).Editable = false;
  auto* other = AddColumn<TDGridEdit, test::TGridTestNamePart>();
  ds->RequestRefresh();
  Run();
  model().Items[0].Name = "a\tb\\c";
  ds->RequestRefresh();
  Run();
  grid->CopyRow();
  const std::string copied = GetClipboardText();
  // The check column copies nothing; the price as its cell shows it.
  EXPECT_EQ(copied, "a\\09b\\5cc\t\t" + CellText(2, 0) + "\ta\\09b\\5cc");

  // Pasted from the name column: name, check (types nothing), price (read-only: dropped), other; the
  // fifth part has no column.
  CopyTextToClipboard("x\\09y\ttrue\t99\tz\\5c\textra");
  ds->BeginModify(1, nullptr, false);
  Run();
  grid->Ctrl()->SetCurrentColumn(0);
  grid->PasteRow();
  Run();
  if (TKxCaptionEditor* live = LiveCaptionEditor()) live->Finish();
  Run();
  ASSERT_FALSE(NamePart().Writes.empty());
  EXPECT_EQ(NamePart().Writes.back(), "x\ty");
  EXPECT_TRUE(PartOf<test::TGridTestNamePart>(price).Writes.empty());
  ASSERT_FALSE(PartOf<test::TGridTestNamePart>(other).Writes.empty());
  EXPECT_EQ(PartOf<test::TGridTestNamePart>(other).Writes.back(), "z\\");
  EXPECT_EQ(grid->Ctrl()->CurrentCell().X, 3);
}

TEST_F(DPGridTest, DeleteAsksFirst) {
  MakeGrid(5, 5);
  answer = mrNo;
  Key(VK_DELETE);
  ASSERT_EQ(questions, (std::vector<std::string>{std::string("Удаление|Вы уверены ?"_cp)}));
  EXPECT_EQ(model().Items.size(), 5u);
  answer = mrYes;
  Key(VK_DELETE);
  EXPECT_EQ(model().Items.size(), 4u);
  EXPECT_EQ(ColumnTexts(), ExpectedWindow());
  // Deleting disabled hides the action.
  grid->SetDeleteDisabled(true);
  grid->UpdateActions();
  EXPECT_FALSE(grid->OwnAction(gaDelete)->Visible());
}

TEST_F(DPGridTest, DamagedSelectionsShowWhatIsValidAndLogOnce) {
  MakeGrid(10, 5);
  struct TCase {
    const char* what;
    std::function<void(TDSSelection&)> damage;
  };
  const TCase cases[] = {
      {"current row beyond the window", [](TDSSelection& s) { s.CurrentRow = 9; }},
      {"current row negative", [](TDSSelection& s) { s.CurrentRow = -3; }},
      {"scroll map shifting past the window",
       [](TDSSelection& s) {
         auto map = std::make_unique<TDSScrollMap>();
         map->SetRowCount(s.GetRowCount());
         map->Shift(0, 40);
         s.SetScrollMap(std::move(map));
       }},
      {"scroll map of another row count",
       [](TDSSelection& s) {
         auto map = std::make_unique<TDSScrollMap>();
         map->SetRowCount(2);
         map->Shift(1, -1);
         s.SetScrollMap(std::move(map));
       }},
      {"scroll map starting outside",
       [](TDSSelection& s) {
         auto map = std::make_unique<TDSScrollMap>();
         map->SetRowCount(s.GetRowCount());
         map->Shift(7, -2);
         s.SetScrollMap(std::move(map));
       }},
  };
  for (const TCase& c : cases) {
    server->Doctor = [&](TDSSelection& s) {
      model().Build(s, 5);
      c.damage(s);
    };
    testing::TLogCapture log;
    ds->RequestRefresh();
    Run();
    const auto lines = log.Get();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("TDGrid:", 0) == 0; }),
              1)
        << c.what;
    EXPECT_EQ(ColumnTexts(), ExpectedWindow()) << c.what;
    const int32_t y = grid->Ctrl()->CurrentCell().Y;
    EXPECT_TRUE(y >= 0 && y < grid->Ctrl()->RowCount()) << c.what;
  }
  // A server that sends more rows than the window holds is shown, and asked once, not for ever.
  server->Doctor = [&](TDSSelection& s) { model().Build(s, 8); };
  const int32_t before = server->refreshes;
  ds->RequestRefresh();
  Run();
  Run();
  EXPECT_EQ(server->refreshes - before, 1);
  EXPECT_EQ(grid->Ctrl()->RowCount(), 8);
  model().LastTop = -1;
  // A window that declares more rows than it holds shows the rows held.
  server->Doctor = nullptr;
  ds->RequestRefresh();
  Run();
  const int32_t held = ds->Selection().GetHeldRowCount();
  ds->Selection().SetRowCount(held + 4);
  ASSERT_EQ(ds->Selection().GetHeldRowCount(), held);
  testing::TLogCapture log;
  grid->SelectionChanged();
  EXPECT_EQ(grid->Ctrl()->RowCount(), held);
  EXPECT_EQ(ds->Selection().GetHeldRowCount(), held) << "no row made by reading";
  const auto lines = log.Get();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("TDGrid:", 0) == 0; }), 1);
}

TEST_F(DPGridTest, DesignModeHidesTheActionsAndShowsEmptyRowsAndTheSettingsAreSaved) {
  MakeGrid(10, 5);
  entities.SetRunMode(false);
  Run();
  for (int32_t i = 0; i < gaCount; ++i) EXPECT_FALSE(grid->OwnAction(static_cast<TGridActionIndex>(i))->Visible()) << i;
  EXPECT_EQ(grid->Ctrl()->RowCount(), grid->RowsThatFit());
  EXPECT_FALSE(grid->Ctrl()->VertScrollBar().Visible());

  grid->SetCreateMode(gmmForm);
  grid->SetModifyMode(gmmNone);
  grid->SetDeleteDisabled(true);
  grid->SetLastColumnAutoSize(false);
  grid->SetDefineSlaveList(true);
  TObjMaker record;
  TComponentSaver saver(&record, grid);
  saver.SaveProperties();
  grid->SaveToMaker(record);
  EXPECT_EQ(TComponentSaver::FindValue(record, kKeyFormOptions), nullptr) << "no options, no key";
  auto* copy = new TDGrid(nullptr);
  TComponentSaver reader(&record, copy);
  reader.LoadProperties();
  copy->LoadFromMaker(record);
  EXPECT_EQ(copy->GetCreateMode(), gmmForm);
  EXPECT_EQ(copy->GetModifyMode(), gmmNone);
  EXPECT_TRUE(copy->GetDeleteDisabled());
  EXPECT_FALSE(copy->GetLastColumnAutoSize());
  EXPECT_TRUE(copy->GetDefineSlaveList());
  copy->Free();
  auto* fresh = new TDGrid(nullptr);
  EXPECT_EQ(fresh->GetCreateMode(), gmmInternal);
  EXPECT_TRUE(fresh->GetLastColumnAutoSize());
  EXPECT_FALSE(fresh->GetEditStop());
  EXPECT_EQ(fresh->IsContainer(), 3);
  for (int32_t i = 0; i < gaCount; ++i)
    EXPECT_EQ(fresh->OwnActions().GetAction(i), fresh->OwnAction(static_cast<TGridActionIndex>(i)));
  fresh->Free();
}

}  // namespace
}  // namespace kx
