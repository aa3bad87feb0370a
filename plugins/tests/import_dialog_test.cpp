// The data import dialog in a headless main window over the import test model (plugins/tests/
// import_world.h): its actions, the tree's decorations and caption as the task changes, the pages'
// grids that fill only the rows they show, the popup menus and their commands, "Создать ссылку",
// "Назначить класс", and bad input (a damaged task file, a vanished data file, files the drivers refuse).
#include "plugins/import_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/file_open_dialog.h"
#include "controls/kx_tool_bar.h"
#include "controls/tab_control.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/format.h"
#include "plugins/tests/import_world.h"
#include "scenario/entity_addresses.h"
#include "values/kx_image.h"

namespace kx::import_tests {
namespace {

// Expected texts are compared with, and joined to, std::string values, so a converted caption is
// turned into one here; two views cannot be added with +.
std::string C(std::string_view text) { return std::string(text); }

// Each test gets a fresh world and opens the dialog itself, so that files and a saved task can be
// prepared before the dialog exists. The helpers that go through d need Open first; until then it
// is null.
class ImportDialogTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    // The image unit is started before the base fixture and stopped after it in TearDown, so it is
    // there for the whole life of the controls.
    InitImageUnit();
    DialogFixture::SetUp();
    w = std::make_unique<TImportWorld>();
  }
  void TearDown() override {
    // The dialog was built on a reference to the world's server, so it is freed before w is reset.
    // A test that never opened it has a null d.
    if (d) d->Free();
    d = nullptr;
    w.reset();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // Shows the dialog at a fixed 800 x 600, which the tests on visible rows and scroll bars start
  // from. Call it once in a test: TearDown frees just the dialog that d last pointed to.
  TKxImportDataDialog* Open() {
    d = new TKxImportDataDialog(form, *w->server);
    d->SetParent(desktop);
    d->SetBounds(0, 0, 800, 600);
    // Texts the dialog would show the user are collected instead, oldest first, so a test can
    // compare the whole list or its last entry.
    d->MessageHook = [this](std::string_view text) { messages.emplace_back(text); };
    d->Show();
    Run();
    return d;
  }
  // The world's temporary folder serves as the data folder, so files written with WriteTable are
  // found once this path is set.
  std::string Folder() const { return w->tmp.Path().string(); }
  // The data folder set and the files added, in order; answers the dialog's task.
  TImportDataScheme& WithTables(const std::vector<std::string>& files) {
    // The folder is set before the tables are added. Tables are numbered from 1 in the order of
    // the files: {"goods.txt", "firms.tbl"} gives goods as Table(1) and firms as Table(2).
    d->SetDataFolder(Folder());
    std::vector<std::string> paths;
    for (const std::string& f : files) paths.push_back(w->tmp.File(f));
    d->AddTables(paths);
    return d->Task();
  }
  std::string ItemText(int32_t table) {
    auto* item = dynamic_cast<TKxTreeItem*>(d->ItemOf(table));
    return item ? item->Text() : "<none>";
  }
  std::string ItemImage(int32_t table) {
    auto* item = dynamic_cast<TKxTreeItem*>(d->ItemOf(table));
    return item ? item->GetItemValue(0).Image(0).ImageAddr() : "<none>";
  }
  // goods.txt (name, supplier linked by key to the stored suppliers) with the goods class; "Gamma" is
  // not stored.
  TIDSTable& LinkedGoods() {
    // Storing "Alpha" alone is what makes the conflict: after synchronising, row 0 finds its
    // supplier, while row 1, column 2 ("Gamma") has no object to link to. The tests rely on
    // exactly that cell.
    w->Store(*w->Supplier, *w->SupplierName, {"Alpha"});
    w->WriteTable("goods.txt", {"Name", "Supplier"}, {{"Saw", "Alpha"}, {"Bolt", "Gamma"}});
    TImportDataScheme& task = WithTables({"goods.txt"});
    TIDSTable& goods = *task.Table(1);
    // The class is assigned through the dialog, but the column links below are written straight
    // into the table, past the dialog; hence the closing call of Changed.
    d->AssignClass(1, w->Goods->IDT);
    TImportWorld::Fill(goods, 1, *w->Goods, *w->GoodsName);
    TImportWorld::LinkByKey(goods, 2, *w->Goods, *w->GoodsSupplier, *w->SupplierName);
    // Tells the dialog about the direct edits. It also leaves the task unsynchronised, so a test
    // that needs conflicts has to run iaSyncAll afterwards.
    task.Changed(true);
    return goods;
  }
  // The point in the middle of a grid cell (row -1: the header).
  static TPoint CellPoint(TDataGrid* grid, int32_t column, int32_t row) {
    // Columns count from 0, the row headers, so the first data column is 1. A cell from 200 to 400
    // gives the point 300, well away from the borders shared with its neighbours.
    const TRect r = grid->CellRect({column, row});
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // The captions of the visible items of a menu.
  static std::vector<std::string> Visible(TKxPopupMenu* menu) {
    std::vector<std::string> out;
    // The menu is tested in the loop condition, so a null menu gives an empty list and a failed
    // comparison rather than a crash.
    for (int i = 0; menu && i < menu->Items().Count(); ++i) {
      auto* item = dynamic_cast<TKxMenuItem*>(menu->Items().Items(i));
      // Separators are left out, so the expected lists name the commands and captions alone, in
      // menu order.
      if (item && item->Visible() && !item->IsSeparator()) out.push_back(item->CaptionContainer().Text());
    }
    return out;
  }

  // The world owns the server and the temporary files. The dialog works on both, so it must not
  // outlive this pointer.
  std::unique_ptr<TImportWorld> w;
  // A plain pointer released with Free() in TearDown; tests must not free it themselves.
  TKxImportDataDialog* d = nullptr;
  std::vector<std::string> messages;
};

TEST_F(ImportDialogTest, TheActionsStandInTheToolbarsInOrderWithTheirCaptionsImagesAndNames) {
  Open();
  struct TCase {
    TImportAction Action;
    std::string Caption, Image, Name;
  } cases[] = {
      {iaNewTask, C("Новое задание"_cp), "list:new", "New"},
      {iaOpenTask, C("Открыть задание"_cp), "fileopen", "Open"},
      {iaOpenData, C("Открыть данные"_cp), "fileopen::::list", "Open"},
      {iaSaveTask, C("Сохранить задание"_cp), "filesave", "Save"},
      {iaAddTable, C("Добавить таблицу"_cp), "add", "Add"},
      {iaDeleteTable, C("Удалить таблицу (все связи расцепляются)"_cp), "delete", "Sub"},
      {iaApplyTable, C("Импорт таблицы"_cp), "execution", "ApplyTable"},
      {iaSyncAll, "C" + std::string(C("инхронизация"_cp)), "apply:::::warning", "SyncAll"},
      {iaApplyAll, C("Полный импорт"_cp), "execution:::::warning", "ApplyAll"},
  };
  // Captions, images and names are compared exactly, because the actions differ in small ways: two
  // are named "Open", and opening data differs from opening a task by an extra part in its image.
  for (const TCase& c : cases) {
    TKxAction* a = d->Action(c.Action);
    EXPECT_EQ(a->Caption(), c.Caption);
    EXPECT_EQ(a->ImageName(), c.Image) << c.Name;
    EXPECT_EQ(a->Name(), c.Name);
  }
  EXPECT_EQ(static_cast<unsigned char>(d->Action(iaSyncAll)->Caption()[0]), 'C');  // the Latin C
  // A dialog just opened and one after the New command carry different default file names; both
  // are fixed here.
  EXPECT_EQ(d->TaskFileName(), C("Новая схема.sdi"_cp));
  EXPECT_EQ(d->Width(), 800);
  EXPECT_EQ(d->Height(), 600);
  d->Action(iaNewTask)->Execute();
  EXPECT_EQ(d->TaskFileName(), C("Новое задание.sdi"_cp));
  // The caption shows the task's file name without its extension, followed by the state of the
  // data folder.
  EXPECT_EQ(d->GetCaption()->Text(), C("Новое задание - Импорт данных / путь к данным не задан"_cp));
  EXPECT_EQ(TableFileFilter(), C("Файлы таблиц (*.tbl, *.txt)|*.tbl;*.txt|Все файлы (*.*)|*.*"_cp));
}

TEST_F(ImportDialogTest, AnOpenedTaskShowsDataNotOpenOnlyOnceADataFolderIsSet) {
  w->WriteTable("goods.txt", {"Name"}, {{"Saw"}});
  // This goes into the world's own task, not the dialog's. It is saved to a file so that the
  // dialog meets the table only by loading it.
  w->AddTable("goods.txt", nullptr);
  const std::string sdi = w->tmp.File(C("Задание.sdi"_cp));
  w->task->SaveTask(sdi);
  Open();
  d->OpenTask(sdi);
  // With no folder set there is nothing to miss: the table keeps its plain text and "grid" image,
  // and only the caption says that the data path is not given.
  EXPECT_EQ(d->GetCaption()->Text(), C("Задание - Импорт данных / путь к данным не задан"_cp));
  EXPECT_EQ(ItemText(1), "goods");
  EXPECT_EQ(ItemImage(1), "grid");
  // A folder without the file: the table's data is not open.
  const std::string empty = w->tmp.File("empty");
  std::filesystem::create_directories(empty);
  // The folder exists but holds no goods.txt, so the mark comes from the missing file and not from
  // a bad path.
  d->SetDataFolder(empty);
  EXPECT_EQ(ItemText(1), "goods" + std::string(kDataNotOpenMark));
  EXPECT_NE(d->GetCaption()->Text().find("empty"), std::string::npos);
  d->SetDataFolder(Folder());
  EXPECT_EQ(ItemText(1), "goods");
  // The one row shows that setting the right folder really opened the data and did not merely take
  // the mark away.
  EXPECT_EQ(d->PageOf(1)->Grid()->Data().RowCount(), 1);
  // A data file that vanished since: the refresh shows it as not open.
  d->Task().Table(1)->FreeData();
  // The loaded data was dropped just before, so the refresh has to go back to the file, which is
  // now gone.
  std::filesystem::remove(w->tmp.Path() / "goods.txt");
  d->Task().Changed(true);
  EXPECT_EQ(ItemText(1), "goods" + std::string(kDataNotOpenMark));
  // The page stays, with an empty grid; a vanished file must not take the table out of the dialog.
  EXPECT_EQ(d->PageOf(1)->Grid()->RowCount(), 0);
}

TEST_F(ImportDialogTest, AfterAChangeSynchronisingIsOfferedAndTheFullImportWaitsForIt) {
  Open();
  EXPECT_FALSE(d->Action(iaSyncAll)->Enabled()) << "no data folder";
  // Called directly, past the disabled action: the method checks for data itself and answers with
  // a message instead of starting.
  d->Synchronise();
  EXPECT_EQ(messages, std::vector<std::string>{std::string(kNoImportData)});
  // Here too the method is called without its action. No table is selected, so a second message
  // follows the first.
  d->ImportSelectedTable();
  EXPECT_EQ(messages.back(), std::string(kNoTableSelected));

  w->WriteTable("goods.txt", {"Name", "Price"}, {{"Saw", "10"}, {"Bolt", "2"}});
  TImportDataScheme& task = WithTables({"goods.txt"});
  d->AssignClass(1, w->Goods->IDT);
  TImportWorld::Fill(*task.Table(1), 1, *w->Goods, *w->GoodsName);
  TImportWorld::Fill(*task.Table(1), 2, *w->Goods, *w->GoodsPrice);
  task.Changed(true);
  EXPECT_TRUE(d->Action(iaSyncAll)->Enabled());
  // A changed task has to be synchronised before it can be imported whole, so at this point the
  // two actions are enabled in opposite ways.
  EXPECT_FALSE(d->Action(iaApplyAll)->Enabled());
  d->Action(iaSyncAll)->Execute();
  EXPECT_FALSE(d->Action(iaSyncAll)->Enabled());
  EXPECT_TRUE(d->Action(iaApplyAll)->Enabled());
  // Importing one table works on the selected item, so the table is selected before its action is
  // looked at.
  d->SelectTable(1);
  EXPECT_TRUE(d->Action(iaApplyTable)->Enabled());
  // A change: synchronise again before the full import.
  d->PageOf(1)->SetCurrent(1, -1);
  // Marking column 1 as unique changes how the task works, so the synchronisation just made no
  // longer counts and both import actions go off again.
  d->PageOf(1)->RunCommand(pmUnique);
  EXPECT_TRUE(d->Task().Table(1)->Column(1)->IsUnique());
  EXPECT_TRUE(d->Action(iaSyncAll)->Enabled());
  EXPECT_FALSE(d->Action(iaApplyAll)->Enabled());
  EXPECT_FALSE(d->Action(iaApplyTable)->Enabled());
  EXPECT_NO_THROW(d->Action(iaSyncAll)->Execute());
  EXPECT_NO_THROW(d->Action(iaApplyAll)->Execute());
  // Both file rows, "Saw" and "Bolt", became stored objects.
  EXPECT_EQ(w->Listed(*w->Goods).size(), 2u);
  EXPECT_TRUE(d->Action(iaSyncAll)->Enabled()) << "the import changed the data";
}

TEST_F(ImportDialogTest, ABlockingConflictShowsWarningAndBlocksTheTableUntilSkippedThenShowsTheMark) {
  Open();
  LinkedGoods();
  w->WriteTable("firms.tbl", {"Title"}, {{"Alpha"}});
  // The second table has no links and so no conflicts. It shows that the warning belongs to one
  // table: firms keeps its "grid" while goods is marked.
  d->AddTables({w->tmp.File("firms.tbl")});
  // Conflicts are found by synchronising; before this step the images below would not appear.
  d->Action(iaSyncAll)->Execute();
  d->SelectTable(1);
  // A skipped row without a conflict leaves the table blocked.
  d->PageOf(1)->SetCurrent(0, 0);
  // Row 0 is skipped although its supplier exists. The conflict is in row 1, so the table must
  // stay blocked.
  d->PageOf(1)->RunCommand(pmRowSkip);
  d->Refresh();
  EXPECT_EQ(ItemImage(1), "warning");
  EXPECT_EQ(ItemImage(2), "grid");
  // Image strings hold six places parted by five colons. For a row, place 1 is an open conflict,
  // place 2 a conflict that a skip covers, place 3 the action ("right" for skip, "down" for
  // overwrite) and place 5 the link to a stored object.
  EXPECT_EQ(d->PageOf(1)->Grid()->Data().RowImages(0), "::right:::");
  d->PageOf(1)->SetCurrent(0, 0);
  d->PageOf(1)->RunCommand(pmRowNormal);
  // Once a class is assigned, the tree shows the class's caption instead of the file's name.
  const std::string goods = GetEntityCaption(GetOMGlobal().GetType(w->Goods->IDT));
  EXPECT_EQ(ItemImage(1), "warning");
  EXPECT_EQ(ItemText(1), goods);
  d->SelectTable(1);
  EXPECT_FALSE(d->Action(iaApplyTable)->Enabled());
  // One blocked table is enough to hold back the full import, though firms has no conflict.
  EXPECT_FALSE(d->Action(iaApplyAll)->Enabled());

  TTablePage* page = d->PageOf(1);
  TDataGrid* grid = page->Grid();
  // In a cell's string the conflict stands in place 2 and a skipped value in place 3. The cell in
  // row 0 of the same column stays empty, as "Alpha" was found.
  EXPECT_EQ(grid->Data().CellImages(2, 1), ":res>warning::::");
  EXPECT_EQ(grid->Data().CellImages(2, 0), ":::::");
  EXPECT_EQ(grid->Data().RowImages(1), "res>warning:::::");
  EXPECT_EQ(grid->Data().RowImages(0), ":::::");
  // The states are changed directly and the images read straight after: the data list works them
  // out on request, without a refresh.
  d->Task().Table(1)->RowState(0).SetLinkedObject(5);
  EXPECT_EQ(grid->Data().RowImages(0), "::::res>ok:") << "a row linked to a stored object";
  d->Task().Table(1)->RowState(0).SetRowAction(kRowActionOverwrite);
  EXPECT_EQ(grid->Data().RowImages(0), "::down::res>ok:");

  // "Пропустить значение" on the conflicting cell, twice: the skip comes and goes.
  page->SetCurrent(2, 1);
  page->RunCommand(pmSkipValue);
  EXPECT_EQ(grid->Data().CellImages(2, 1), ":res>warning:right:::");
  // With its one conflicting cell skipped, the row no longer blocks: the warning moves from place
  // 1 to place 2. The row has no action of its own, so place 3 stays empty.
  EXPECT_EQ(grid->Data().RowImages(1), ":res>warning::::");
  page->RunCommand(pmSkipValue);
  // The flag itself is checked besides the image, to show that the second command removed the skip
  // and did not just redraw the cell.
  EXPECT_EQ(d->Task().Table(1)->RowStateOrDefault(1).CellFlags(2) & kCellSkipValue, 0u);
  EXPECT_EQ(grid->Data().CellImages(2, 1), ":res>warning::::");

  // Skipping the row resolves the table: the tree shows the mark and the table can be imported at once,
  // without a refresh (which would not come: a row command does not change the task).
  d->SelectTable(1);
  page->RunCommand(pmRowSkip);
  EXPECT_EQ(grid->Data().RowImages(1), ":res>warning:right:::");
  // The warning gives way to no image at all, not to "grid"; the mark in the text tells that
  // conflicts remain but are skipped.
  EXPECT_EQ(ItemImage(1), "");
  EXPECT_EQ(ItemText(1), goods + std::string(kSkippedConflictsMark));
  EXPECT_TRUE(d->Action(iaApplyTable)->Enabled());
  EXPECT_TRUE(d->Action(iaApplyAll)->Enabled());
  // Taken back, the row blocks the table again.
  page->RunCommand(pmRowNormal);
  EXPECT_EQ(ItemImage(1), "warning");
  EXPECT_FALSE(d->Action(iaApplyTable)->Enabled());
  EXPECT_FALSE(d->Action(iaApplyAll)->Enabled());
  page->RunCommand(pmRowSkip);
  // The same picture must come out when the tree is built anew, so the immediate update and the
  // full refresh have to agree.
  d->Refresh();
  EXPECT_EQ(ItemImage(1), "");
  EXPECT_EQ(ItemText(1), goods + std::string(kSkippedConflictsMark));
  d->SelectTable(1);
  EXPECT_TRUE(d->Action(iaApplyTable)->Enabled());
  EXPECT_TRUE(d->Action(iaApplyAll)->Enabled());
}

TEST_F(ImportDialogTest, APageOverAMillionRowsReadsOnlyTheRowsItShows) {
  {
    // Binary mode keeps the line ends exactly as written; in text mode Windows would turn each \n
    // into \r\n again.
    std::ofstream out(w->tmp.Path() / "big.txt", std::ios::binary);
    out << "Name\tPrice\r\n";
    std::string block;
    // The name carries its row number, from n0 to n999999, so a cell's text tells which data row
    // was read into it.
    for (int i = 0; i < 1000000; ++i) block += "n" + std::to_string(i) + "\t" + std::to_string(i % 97) + "\r\n";
    out << block;
  }
  Open();
  WithTables({"big.txt"});
  d->SelectTable(1);
  Run();
  TDataGrid* grid = d->PageOf(1)->Grid();
  TUniDataList& data = grid->Data();
  const int32_t visible = grid->VisibleRows();
  // The exact count depends on the row height, so the test takes it from the grid. The limits keep
  // the checks meaningful: few rows against a million, yet enough of them to read the third.
  ASSERT_GT(visible, 3);
  ASSERT_LT(visible, 100);
  EXPECT_EQ(data.RowCount(), 1000000);
  // The grid holds rows just for what fits on the screen. The million is known to the data list
  // and to the scroll bar, whose range counts data rows.
  EXPECT_EQ(grid->RowCount(), visible);
  EXPECT_TRUE(grid->VertScrollBar().Visible());
  EXPECT_EQ(grid->VertScrollBar().Max(), 1000000);
  EXPECT_EQ(grid->VertScrollBar().PageSize(), visible);
  // A tag is the data row's number plus one, so that 0 can stand for a grid row without data.
  for (int32_t i = 0; i < visible; ++i) EXPECT_EQ(grid->RowTag(i), i + 1);
  EXPECT_EQ(grid->CellAt({1, 2})->GetValue(0)->Text().Text(), "n2");

  // Only rows whose tag changes are read: none when nothing moved, every row when the page jumps, one
  // row refreshed alone, and the new rows of a taller page.
  int64_t before = data.CellReads;
  grid->RefreshAll();
  // The file has two columns, so each row costs two reads; with 20 visible rows a full refresh
  // makes 40.
  EXPECT_EQ(data.CellReads - before, 2 * visible) << "refreshing all reads every shown row once";
  before = data.CellReads;
  grid->FillRows();
  EXPECT_EQ(data.CellReads, before) << "nothing changed, nothing read";
  // The request lies too close to the end to fill the page, so the first row is moved back. With
  // 20 visible rows it becomes 999980, and the last shown row has the tag 1000000.
  grid->SetFirstRow(999990);
  EXPECT_EQ(grid->FirstRow(), 1000000 - visible);
  EXPECT_EQ(grid->RowTag(visible - 1), 1000000);
  EXPECT_EQ(grid->CellAt({1, visible - 1})->GetValue(0)->Text().Text(), "n999999");
  // The counter was last taken before FillRows, which read nothing, so this difference is the jump
  // alone: every tag changed and every shown row was read once.
  EXPECT_EQ(data.CellReads - before, 2 * visible);
  before = data.CellReads;
  // The argument is the row of the data, not of the grid: 999999 is the last one, shown at the
  // bottom of the page.
  grid->RefreshRow(999999);
  EXPECT_EQ(data.CellReads - before, 2) << "one row refilled";
  // A resize two rows taller shows more rows and reads only those.
  grid->SetFirstRow(0);
  before = data.CellReads;
  d->SetBounds(d->Left(), d->Top(), d->Width(), d->Height() + 2 * grid->RowHeight());
  Run();
  EXPECT_EQ(grid->VisibleRows(), visible + 2);
  // The upper bound allows one complete refill of the taller page; the lower one is the two new
  // rows with two cells each. The counter is taken after the scroll to the top, so those reads do
  // not count.
  EXPECT_LE(data.CellReads - before, 2 * (visible + 2));
  EXPECT_GE(data.CellReads - before, 2 * 2);
}

TEST_F(ImportDialogTest, AShortTableShowsNoScrollBarAndLeavesTheRestUntagged) {
  w->WriteTable("goods.txt", {"Name"}, {{"Saw"}, {"Bolt"}});
  Open();
  WithTables({"goods.txt"});
  TDataGrid* grid = d->PageOf(1)->Grid();
  EXPECT_FALSE(grid->VertScrollBar().Visible());
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->RowTag(1), 2);
  // The place below the last data row can still be asked for its tag, and 0 says that it is empty.
  EXPECT_EQ(grid->RowTag(2), 0);
  // One column in the file gives two in the grid, because column 0 holds the row headers.
  EXPECT_EQ(grid->GetColumnCount(), 2);
  EXPECT_EQ(grid->GetColumn(1)->Width(), kDataColumnWidth);
}

TEST_F(ImportDialogTest, AGridAtTwiceThePlainScaleBindsItsTableWithColumnsTwiceAsWide) {
  w->WriteTable("goods.txt", {"Name", "Price"}, {{"Saw", "10"}});
  Open();
  WithTables({"goods.txt"});
  TDataGrid* grid = d->PageOf(1)->Grid();
  grid->ScaleBy(2, 1);
  // Scaling changes the width used for columns made later, so this is checked first and the
  // columns after binding the table again.
  EXPECT_EQ(grid->DataColumnWidth(), 2 * kDataColumnWidth);
  // The table bound again (as a page made after the dialog took the screen's scale binds it).
  grid->SetTable(d->Task().Table(1));
  // The row headers and two file columns. It is asserted because columns 1 and 2 are read next.
  ASSERT_EQ(grid->GetColumnCount(), 3);
  EXPECT_EQ(grid->GetColumn(1)->Width(), 2 * kDataColumnWidth);
  EXPECT_EQ(grid->GetColumn(2)->Width(), 2 * kDataColumnWidth);
}

TEST_F(ImportDialogTest, AGrownDialogsGridGivesItsHiddenBarsRoomToTheRows) {
  // Four columns of 200 are wider than the grid of an 800 x 600 dialog and narrower than that of a
  // 1280 x 800 one: growing hides the horizontal bar while the grid takes its new size.
  w->WriteTable("goods.txt", {"A", "B", "C", "D"}, {{"1", "2", "3", "4"}, {"5", "6", "7", "8"}});
  Open();
  WithTables({"goods.txt"});
  TDataGrid* grid = d->PageOf(1)->Grid();
  Run();
  // The test means something only if the bar was there at first, so a layout in which the columns
  // already fit stops it here.
  ASSERT_TRUE(grid->HorzScrollBar().Visible());
  d->SetBounds(0, 0, 1280, 800);
  Run();
  EXPECT_FALSE(grid->HorzScrollBar().Visible());
  EXPECT_FALSE(grid->VertScrollBar().Visible());
  // The panel with the rows covers the whole content area; a strip left over from the hidden bar
  // would make the two rectangles differ.
  EXPECT_EQ(grid->ClientPanel().BoundsRect(), grid->GetContentRect());
  EXPECT_EQ(grid->VisibleRows(), grid->GetVisibleRowCount());
}

TEST_F(ImportDialogTest, EachPlaceOfTheGridOpensItsMenuWithExactlyItsItems) {
  Open();
  LinkedGoods();
  // Without synchronising, the cell of "Gamma" would have no conflict, and the cases with a
  // conflict text would fail.
  d->Action(iaSyncAll)->Execute();
  d->SelectTable(1);
  TTablePage* page = d->PageOf(1);
  TDataGrid* grid = page->Grid();
  const std::string keep1 = C("Пропустить все Конфликты"_cp), keep2 = C("Пропустить все значения"_cp);
  // Row -1 is the header line and column 0 the row headers, so (0, -1) is the corner. Two menus
  // serve all five places; what differs is which items are visible.
  struct TCase {
    const char* What;
    int32_t Column, Row;
    TKxPopupMenu* Menu;
    std::vector<std::string> Items;
  } cases[] = {
      {"corner", 0, -1, page->ColumnMenu(),
       {C("Все строки"_cp), C("Пропустить импортированные"_cp), C("Отменить пропуски"_cp), C("Пропустить все"_cp), keep1, keep2}},
      {"a value column's header", 1, -1, page->ColumnMenu(),
       {C("Колонка \"Name\""_cp), keep1, keep2, C("Сбросить связь с метаданными"_cp), C("Ассоциировать с атрибутом"_cp),
        C("Создать ссылку"_cp), C("Значение колонки уникально"_cp)}},
      {"a data cell with a conflict", 2, 1, page->RowMenu(),
       {C("ячейка колонки Supplier"_cp), C("Пропустить значение"_cp), std::string(kCellObjectMissing)}},
      {"a data cell without one", 1, 0, page->RowMenu(), {C("ячейка колонки Name"_cp), C("Пропустить значение"_cp)}},
      {"a row header with a conflict", 0, 1, page->RowMenu(),
       {C("строка"_cp), C("Нормальное исполнение строки"_cp), C("Пропустить строку"_cp),
        C("Записать поверх существующего объекта"_cp), C("Есть конфликты в ячейках"_cp)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Besides returning the menu, PreparePopup makes the cell under the point current. The menu
    // commands then act on that cell, so both numbers are checked.
    TKxPopupMenu* menu = page->PreparePopup(CellPoint(grid, c.Column, c.Row));
    EXPECT_EQ(menu, c.Menu);
    EXPECT_EQ(Visible(menu), c.Items);
    EXPECT_EQ(page->CurrentColumn(), c.Column);
    EXPECT_EQ(page->CurrentRow(), c.Row);
  }
  EXPECT_EQ(page->PreparePopup({-1, -1}), nullptr) << "a request without a mouse position";
  // A column not imported offers no reset; a table without a class no attribute.
  TImportWorld::Fill(*d->Task().Table(1), 1, *w->Goods, *w->GoodsName);
  d->Task().Table(1)->Column(1)->SetAddr(5, nullptr);
  d->Task().Table(1)->SetAddr(6, nullptr);
  d->Task().Changed(true);
  // The change before made the pages anew and freed the old ones, so the page has to be fetched
  // again; the earlier pointers page and grid must not be used from here on.
  page = d->PageOf(1);
  EXPECT_EQ(Visible(page->PreparePopup(CellPoint(page->Grid(), 1, -1))),
            (std::vector<std::string>{C("Колонка \"Name\""_cp), keep1, keep2, C("Создать ссылку"_cp), C("Значение колонки уникально"_cp)}));
  // A row that failed shows its error.
  d->Task().Table(1)->RowState(0).SetFlags(kRowImportFailed);
  d->Task().Table(1)->RowState(0).SetErrorDescription("boom");
  const std::vector<std::string> row0 = Visible(page->PreparePopup(CellPoint(page->Grid(), 0, 0)));
  // The error text is looked for anywhere in the list, since the other items of the row are
  // settled by the cases above.
  EXPECT_NE(std::find(row0.begin(), row0.end(), "boom"), row0.end());
}

// A column header is a control of its own: its right click opens the column menu (the corner's, the
// menu of all rows) as a click on the grid would, and a left click opens nothing.
TEST_F(ImportDialogTest, ARightClickOnAColumnHeaderOpensItsMenu) {
  Open();
  LinkedGoods();
  d->SelectTable(1);
  TTablePage* page = d->PageOf(1);
  TDataGrid* grid = page->Grid();
  int shown = 0;
  // Counts the openings and closes the menu at once, so that no case leaves it open for the next
  // one.
  page->ColumnMenu()->OnWindowShown = [&](int) {
    ++shown;
    page->ColumnMenu()->CloseMenu();
  };
  const struct {
    int32_t Column;
    std::string Header;
  } cases[] = {{2, C("Колонка \"Supplier\""_cp)}, {0, C("Все строки"_cp)}, {1, C("Колонка \"Name\""_cp)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Column);
    TGridColumn* header = grid->GetColumn(c.Column);
    // The handler is called by hand below, and calling an empty std::function throws, so the test
    // stops here if it is not set.
    ASSERT_TRUE(header->OnMouseUp);
    header->OnMouseUp(header, platform::mbLeft, {}, 5, 5);
    EXPECT_EQ(shown, 0);
    header->OnMouseUp(header, platform::mbRight, {}, 5, 5);
    EXPECT_EQ(shown, 1);
    // Reset for the next column, whose left click again has to leave the count at 0.
    shown = 0;
    EXPECT_EQ(page->CurrentColumn(), c.Column);
    EXPECT_EQ(page->CurrentRow(), -1);
    EXPECT_EQ(Visible(page->ColumnMenu()).front(), c.Header);
  }
  // The hook holds a reference to the local counter, so it is taken off when the clicks are done.
  page->ColumnMenu()->OnWindowShown = nullptr;
  // The grid right-clicked is the dialog's active control; a refresh makes the pages anew and frees the
  // old ones: the dialog keeps none of their controls.
  d->SetActiveControl(grid);
  ASSERT_EQ(d->ActiveControl(), grid);
  d->Refresh();
  // With the old grid gone, the tree becomes the active control: it stays while the pages are
  // replaced.
  EXPECT_EQ(d->ActiveControl(), static_cast<platform::TWinControl*>(d->Tree()));
  d->ValidateActiveControl();  // read the freed grid before
  EXPECT_TRUE(d->ContainsControl(d->ActiveControl()));
}

TEST_F(ImportDialogTest, TheMenuCommandsSetRowStatesAndColumnsAsTheirTableSays) {
  Open();
  w->WriteTable("goods.txt", {"Name", "Price", "Supplier"}, {{"Saw", "1", "Alpha"}, {"Bolt", "2", "Gamma"}});
  w->Store(*w->Supplier, *w->SupplierName, {"Alpha"});
  TImportDataScheme& task = WithTables({"goods.txt"});
  // The reference to the table may be kept through the whole test; it is the pages that are
  // replaced when the task changes.
  TIDSTable& t = *task.Table(1);
  d->AssignClass(1, w->Goods->IDT);
  TImportWorld::Fill(t, 1, *w->Goods, *w->GoodsName);
  TImportWorld::Fill(t, 2, *w->Goods, *w->GoodsPrice);
  TImportWorld::LinkByKey(t, 3, *w->Goods, *w->GoodsSupplier, *w->SupplierName);
  task.Changed(true);
  d->Action(iaSyncAll)->Execute();
  // Fetches the page at each use, because several of the commands below report a change and so
  // replace the pages.
  auto page = [&] { return d->PageOf(1); };
  // One digit per row: 0 is normal, 1 skip and 2 overwrite, so "02" means that row 0 is normal and
  // row 1 is written over.
  auto actions = [&] {
    std::string out;
    for (int32_t r = 0; r < t.RowCount(); ++r) out += std::to_string(t.RowStateOrDefault(r).RowAction());
    return out;
  };
  // One digit per row for the given column, 1 where the value is skipped.
  auto skips = [&](int32_t c) {
    std::string out;
    for (int32_t r = 0; r < t.RowCount(); ++r) out += (t.RowStateOrDefault(r).CellFlags(c) & kCellSkipValue) ? "1" : "0";
    return out;
  };
  // The cases run in order and each builds on the state left before it: "02" becomes "12" when row
  // 0 is skipped, then "10" when row 1 is made normal. In "0100" the first two digits are column
  // 3, the last two column 1, so just the conflicting cell is skipped. Keep the order when adding
  // cases.
  struct TCase {
    const char* What;
    TPageMenuItem Item;
    int32_t Column, Row;
    std::function<std::string()> Effect;
    std::string Expected;
    bool Reset;
  } cases[] = {
      {"row write over", pmRowOverwrite, 0, 1, actions, "02", false},
      {"row skip", pmRowSkip, 0, 0, actions, "12", false},
      {"row normal", pmRowNormal, 0, 1, actions, "10", false},
      {"skip all", pmSkipAll, 0, -1, actions, "11", true},
      {"cancel skips", pmCancelSkips, 0, -1, actions, "00", true},
      {"skip imported (none linked)", pmSkipImported, 0, -1, actions, "00", true},
      {"skip all conflicts", pmSkipAllConflicts, 3, -1, [&] { return skips(3) + skips(1); }, "0100", false},
      {"skip all values", pmSkipAllValues, 3, -1, [&] { return skips(3) + skips(1); }, "1111", false},
      {"unique moves to price", pmUnique, 2, -1, [&] { return std::to_string(t.Column(1)->IsUnique()) + std::to_string(t.Column(2)->IsUnique()); }, "01", true},
      {"unique off again", pmUnique, 2, -1, [&] { return std::to_string(t.Column(1)->IsUnique()) + std::to_string(t.Column(2)->IsUnique()); }, "00", true},
      {"reset metadata", pmResetMeta, 3, -1, [&] { return std::to_string(t.Column(3)->Attr() == nullptr) + std::to_string(t.Column(3)->RefTable()); }, "10", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Some commands undo the synchronisation, so it is repeated before each case. The row actions
    // must survive it, or the chained results would not hold.
    d->Action(iaSyncAll)->Execute();
    ASSERT_TRUE(task.Synchronised());
    page()->SetCurrent(c.Column, c.Row);
    page()->RunCommand(c.Item);
    EXPECT_EQ(c.Effect(), c.Expected);
    // The Reset column tells whether the command counts as a change of the task. Single-row
    // commands and skipped values leave the synchronisation valid; commands for all rows and
    // changes of a column's meaning do not.
    EXPECT_EQ(task.Synchronised(), !c.Reset) << "the Changed reset";
  }
  // Skip imported: only rows linked to a stored object are skipped.
  t.RowState(1).SetLinkedObject(7);
  // Just row 1 has a linked object, so "skip imported" now has something to skip; in the table
  // above the same command left "00".
  page()->SetCurrent(0, -1);
  page()->RunCommand(pmSkipImported);
  EXPECT_EQ(actions(), "01");
}

TEST_F(ImportDialogTest, ColumnHeadersNameTheirAttributeReferenceOrKeyWithTheirImages) {
  Open();
  w->WriteTable("goods.txt", {"Name", "Supplier", "Analog", "Plain"}, {{"Saw", "Alpha", "Saw", "x"}});
  w->WriteTable("firms.tbl", {"Title"}, {{"Alpha"}});
  TImportDataScheme& task = WithTables({"goods.txt", "firms.tbl"});
  TIDSTable& t = *task.Table(1);
  // This column alone is filled with the extra true, and it alone shows the third image,
  // "warning".
  TImportWorld::Fill(t, 1, *w->Goods, *w->GoodsName, true);
  TImportWorld::LinkByKey(t, 2, *w->Goods, *w->GoodsSupplier, *w->SupplierName);
  // Column 3 refers to column 1 of table 2, which gives the header "firms.Title": the file's name
  // and the heading of the column referred to.
  TImportWorld::Refer(t, 3, 2, 1, *w->Goods, nullptr);
  const std::string name = C("Название"_cp);
  struct TCase {
    int32_t Column;
    std::string Caption;
    std::array<std::string, 3> Images;
  } cases[] = {
      {1, name, {"ok", "", "warning"}},
      {2, C("Поставщик."_cp) + name, {"ok", "ref16:::::classes", ""}},
      {3, "firms.Title", {"", "ref16", ""}},
      {4, "Plain", {"", "", ""}},
  };
  for (const TCase& c : cases) {
    // The look is worked out from the column alone, without a grid, so each kind of link can be
    // checked before the dialog is refreshed.
    const TImportHeaderLook look = ColumnHeaderLook(*t.Column(c.Column));
    EXPECT_EQ(look.Caption, c.Caption) << c.Column;
    EXPECT_EQ(look.Images, c.Images) << c.Column;
  }
  task.Changed(true);
  // Checks that the grid really uses this look: a link by key joins the reference attribute and
  // the key attribute with a dot.
  EXPECT_EQ(d->PageOf(1)->Grid()->GetColumn(2)->Caption().Text(), C("Поставщик."_cp) + name);
}

TEST_F(ImportDialogTest, TheTreeMenuShowsRestoreOnlyForADeletedTableAndTheUniqueViewMark) {
  Open();
  w->WriteTable("goods.txt", {"Name"}, {{"Saw"}, {"Saw"}});
  TImportDataScheme& task = WithTables({"goods.txt"});
  ASSERT_TRUE(d->PrepareTreePopup(d->ItemOf(1)));
  EXPECT_EQ(d->TreeItem(tmHeader)->CaptionContainer().Text(), C("Таблица \"goods\""_cp));
  EXPECT_TRUE(d->TreeItem(tmDelete)->Visible());
  EXPECT_FALSE(d->TreeItem(tmRestore)->Visible());
  // The index counts bytes. The letter there is a Latin 'c', as the first letter of the
  // synchronise action's caption is a Latin 'C'; retyping the caption with a Cyrillic letter
  // breaks this check.
  EXPECT_EQ(static_cast<unsigned char>(d->TreeItem(tmUniqueView)->CaptionContainer().Text()[12]), 'c');
  d->TreeItem(tmUniqueView)->Click();
  Run();
  EXPECT_EQ(ItemText(1), "goods <U>");
  d->TreeItem(tmDelete)->Click();
  Run();
  EXPECT_TRUE(task.Table(1)->Deleted());
  EXPECT_EQ(ItemImage(1), "delete");
  // A deleted table stays in the list with its number and is shown in brackets. The unique mark is
  // kept, so restoring can bring the table back as it was.
  EXPECT_EQ(ItemText(1), "[goods] <U>");
  // Which items are visible is settled when the menu is prepared, so it is prepared again, on an
  // item looked up anew.
  ASSERT_TRUE(d->PrepareTreePopup(d->ItemOf(1)));
  EXPECT_FALSE(d->TreeItem(tmDelete)->Visible());
  EXPECT_FALSE(d->TreeItem(tmUniqueView)->Visible());
  EXPECT_TRUE(d->TreeItem(tmRestore)->Visible());
  d->TreeItem(tmRestore)->Click();
  Run();
  EXPECT_FALSE(task.Table(1)->Deleted());
  EXPECT_EQ(ItemImage(1), "grid");
}

TEST_F(ImportDialogTest, AssigningAClassOffersOnlyTheUsersClasses) {
  Open();
  w->WriteTable("goods.txt", {"Name"}, {{"Saw"}});
  WithTables({"goods.txt"});
  std::vector<int32_t> offered;
  // Stands in for the choice the user would make: it notes the classes offered, picks the supplier
  // class and returns true to accept.
  d->ChooseClassHook = [&](std::vector<TOMType*> classes, int32_t& idt) {
    for (TOMType* type : classes) offered.push_back(type->Type->IDT);
    idt = w->Supplier->IDT;
    return true;
  };
  ASSERT_TRUE(d->PrepareTreePopup(d->ItemOf(1)));
  d->TreeItem(tmAssignClass)->Click();
  Run();
  // An empty list would pass the loop below without checking anything.
  ASSERT_FALSE(offered.empty());
  for (int32_t idt : offered) EXPECT_GE(idt, kFirstUserIDT);
  EXPECT_NE(std::find(offered.begin(), offered.end(), w->Goods->IDT), offered.end());
  EXPECT_EQ(d->Task().Table(1)->TableClass()->Type, w->Supplier);
  EXPECT_EQ(ItemText(1), GetEntityCaption(GetOMGlobal().GetType(w->Supplier->IDT)));
  // A standard type is refused.
  d->AssignClass(1, 2);
  // The refused call leaves the class chosen before in place; the table does not end up without
  // one.
  EXPECT_EQ(d->Task().Table(1)->TableClass()->Type, w->Supplier);
}

TEST_F(ImportDialogTest, CreatingAReferenceNeedsAColumnOrMakesALookupTableShownAtOnce) {
  Open();
  w->WriteTable("goods.txt", {"Name", "Supplier"}, {{"Saw", "Alpha"}, {"Bolt", "Beta"}});
  w->WriteTable("firms.tbl", {"Title"}, {{"Alpha"}});
  TImportDataScheme& task = WithTables({"goods.txt", "firms.tbl"});
  TIDSTable& goods = *task.Table(1);
  TImportWorld::LinkByKey(goods, 2, *w->Goods, *w->GoodsSupplier, *w->SupplierName);
  task.Changed(true);
  // An existing table: OK without a column keeps the dialog; with one, the column refers to it.
  int runs = 0;
  // The hook plays the user on the dialog it is given and returns the modal result, by which the
  // caller knows whether the choice was confirmed.
  d->RefDialogHook = [&](TSelectRefDialog& dialog) {
    ++runs;
    EXPECT_EQ(dialog.GetCaption()->Text(), C("Создание ссылки на таблицу"_cp));
    EXPECT_TRUE(dialog.WithNewTable()) << "chosen at first";
    dialog.ExistingTableOption()->SetChecked(true);
    EXPECT_EQ(dialog.Tree()->Items().Count(), 1) << "every other table";
    dialog.ActionExecuted(dialog.DialogAction(TKxCustomDialog::daOk));
    // A modal result of 0 means that the dialog is still open: OK without a column was answered
    // with a message, and the user may go on choosing.
    EXPECT_EQ(dialog.ModalResult(), 0);
    // The list leaves out the table being linked, so item 0 is firms and its first child is the
    // column Title.
    TKxCustomTreeItem* firms = dialog.Tree()->Items().GetItem(0);
    dialog.Tree()->SelectItem(firms->GetChild(0));
    dialog.ActionExecuted(dialog.DialogAction(TKxCustomDialog::daOk));
    return dialog.ModalResult();
  };
  d->PageOf(1)->SetCurrent(2, -1);
  d->PageOf(1)->RunCommand(pmCreateRef);
  // Both presses of OK happened in one dialog; the refused one did not start it a second time.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(messages, std::vector<std::string>{std::string(kColumnRequired)});
  EXPECT_EQ(goods.Column(2)->RefTable(), 2);
  EXPECT_EQ(goods.Column(2)->RefColumn(), 1);
  // A reference to a table takes the place of the link to the attribute, so the column does not
  // keep both.
  EXPECT_EQ(goods.Column(2)->Attr(), nullptr);

  // A new table: the lookup table is in the tree and the pages, the column refers to its column 1.
  d->RefDialogHook = [&](TSelectRefDialog& dialog) {
    // OK is pressed at once, so the option chosen at first, a new table, applies.
    dialog.ActionExecuted(dialog.DialogAction(TKxCustomDialog::daOk));
    return dialog.ModalResult();
  };
  // The first part removed the column's link to the attribute, so it is set again; both parts then
  // start from the same kind of column.
  TImportWorld::LinkByKey(goods, 2, *w->Goods, *w->GoodsSupplier, *w->SupplierName);
  d->PageOf(1)->SetCurrent(2, -1);
  d->PageOf(1)->RunCommand(pmCreateRef);
  // Asserted, because the tree item and the page of table 3 are read below.
  ASSERT_EQ(task.TableCount(), 3);
  EXPECT_EQ(goods.Column(2)->RefTable(), 3);
  EXPECT_EQ(goods.Column(2)->RefColumn(), 1);
  EXPECT_EQ(goods.Column(2)->Attr(), nullptr);
  EXPECT_EQ(ItemText(3), "Supplier");
  ASSERT_NE(d->PageOf(3), nullptr);
  EXPECT_EQ(d->Pages()->GetPageCount(), 3);
  EXPECT_EQ(d->PageOf(1)->Grid()->GetColumn(2)->Caption().Text(), C("Supplier.Наименование"_cp));
}

TEST_F(ImportDialogTest, BadInputLeavesTheTaskAsItWasAndNamesTheFile) {
  Open();
  w->WriteTable("goods.txt", {"Name"}, {{"Saw"}});
  TImportDataScheme& task = WithTables({"goods.txt"});
  // The item's text and the file name are kept to compare with after the failed load, which must
  // change neither.
  const std::string before = ItemText(1);
  const std::string file = d->TaskFileName();
  // A damaged task file.
  const std::string sdi = w->tmp.File("bad.sdi");
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // dialog opens the file.
  std::ofstream(sdi, std::ios::binary) << "not a task";
  try {
    d->OpenTask(sdi);
    // Reached only if OpenTask returned normally. The kind and text of the exception are left
    // open; what matters is that the load fails and leaves the old task standing.
    ADD_FAILURE() << "a damaged task file loaded";
  } catch (const std::exception&) {
  }
  EXPECT_EQ(task.TableCount(), 1);
  EXPECT_EQ(ItemText(1), before);
  EXPECT_EQ(d->TaskFileName(), file);
  // Files the drivers refuse: a damaged ".tbl", an extension no driver claims.
  std::ofstream(w->tmp.File("bad.tbl"), std::ios::binary) << "\x05\x00\x00\x00garbage";
  std::ofstream(w->tmp.File("table.csv"), std::ios::binary) << "a;b\r\n";
  for (const char* name : {"bad.tbl", "table.csv"}) {
    SCOPED_TRACE(name);
    std::string error;
    try {
      d->AddTables({w->tmp.File(name)});
    } catch (const std::exception& e) {
      error = e.what();
    }
    // This also covers a call that did not throw: the error stays empty and the name is not found
    // in it. The user can add several files at once, so the message has to say which one failed.
    EXPECT_NE(error.find(name), std::string::npos) << error;
    // The refused file leaves neither a table in the task nor a page in the dialog.
    EXPECT_EQ(task.TableCount(), 1);
    EXPECT_EQ(d->Pages()->GetPageCount(), 1);
  }
}

TEST_F(ImportDialogTest, TheTaskFileCommandsAskWithTheirTitlesFiltersAndModes) {
  Open();
  w->WriteTable("goods.txt", {"Name"}, {{"Saw"}});
  w->WriteTable("firms.tbl", {"Title"}, {{"Alpha"}});
  std::vector<TFileDialogOptions> asked;
  // One answer for each question, in the order asked: the data folder, two tables, the file to
  // save to and the same file to open.
  std::vector<std::vector<std::string>> answers = {
      {Folder()}, {w->tmp.File("goods.txt"), w->tmp.File("firms.tbl")}, {w->tmp.File(C("Моё задание.sdi"_cp))},
      {w->tmp.File(C("Моё задание.sdi"_cp))}};
  // The options are stored first, so the number of questions so far, less one, is the index of the
  // answer. A fifth question would reach past the list.
  FileListDialogHook() = [&](TFileDialogOptions& options, std::vector<std::string>& paths) {
    asked.push_back(options);
    paths = answers[asked.size() - 1];
    return true;
  };
  d->Action(iaOpenData)->Execute();
  d->Action(iaAddTable)->Execute();
  d->Action(iaSaveTask)->Execute();
  // The New command asks nothing, so five commands make four questions. It also empties the task,
  // so the tables found at the end must come from the file.
  d->Action(iaNewTask)->Execute();
  d->Action(iaOpenTask)->Execute();
  // The hook outlives the test and refers to its local variables, so it is cleared before the
  // first assertion that could leave the function early.
  FileListDialogHook() = nullptr;
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].Title, C("Открытие данных для импорта"_cp));
  EXPECT_TRUE(asked[0].SelectFolder);
  EXPECT_EQ(asked[1].Title, C("Добавление таблицы"_cp));
  EXPECT_TRUE(asked[1].MultipleSelection);
  EXPECT_EQ(asked[1].Filter, TableFileFilter());
  EXPECT_EQ(asked[2].Title, C("Сохранение схемы импорта данных"_cp));
  EXPECT_TRUE(asked[2].Save);
  EXPECT_EQ(asked[3].Title, C("Открытие схемы импорта данных"_cp));
  // Saving and opening a task share one filter and one default extension, so a file saved by the
  // one is listed by the other.
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(asked[i].Filter, C("Схемы импорта данных (*.sdi)|*.sdi|Все файлы (*.*)|*.*"_cp));
    EXPECT_EQ(asked[i].DefaultExt, "sdi");
  }
  // The saved task came back with both tables, and without a data folder.
  EXPECT_EQ(d->Task().TableCount(), 2);
  EXPECT_EQ(ItemText(1), "goods");
  EXPECT_EQ(ItemText(2), "firms");
  // The data folder set at the start is not part of the saved task, so the caption again says that
  // the path is not given.
  EXPECT_EQ(d->Task().DataFolder(), "");
  EXPECT_EQ(d->GetCaption()->Text(), C("Моё задание - Импорт данных / путь к данным не задан"_cp));
}

}  // namespace
}  // namespace kx::import_tests
