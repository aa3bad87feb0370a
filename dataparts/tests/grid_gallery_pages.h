#pragma once
// The grid pages of the data-part gallery (tools/kx_dataparts_gallery.cpp).
//   "grid"       a grid in run mode over eight «Товар» items of the in-process list: the name column
//                sorted descending (its mark), a price column whose template cannot show one value
//                ("###" on a reddish cell), a check column, and an edit open on the current row (its
//                yellow highlight).
//   "grid_editor" the same grid with the in-place editor open on the current row's name, a word typed.
//   "grid_search" the same grid, not editing, with the search editor that «мол» typed opened.
// The editors are popups opened once the page shows; the headless shot of the page holds them.
// The world behind the page lives until the program ends.
#include <memory>
#include <string>

#include "controls/kx_action.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "dataparts/tests/grid_list_model.h"
#include "objmodel/signals.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "scenario/app_signals.h"
#include "scenario/entity_session.h"
#include "scenario/sc_selection.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::gallery {

inline constexpr int kGridPageW = 460, kGridPageH = 230;

struct TGridGalleryWorld {
  test::TTestEntitySession session;
  std::unique_ptr<test::TGridListServer> server;
};

// The grid of the pages; `nameColumnOut` gets its name column. The edit on the current row is opened when asked.
inline TDGrid* BuildGalleryGrid(platform::TWinControl* view, bool editRow, TDGridEdit** nameColumnOut = nullptr) {
  if (!AppSignals()) InitAppSignals();
  RegisterAtomCellClasses();
  RegisterOMAddrClasses();
  if (!GlobalClassListStarted()) StartGlobalClassList();
  RegisterDataSourceClasses();
  static TGridGalleryWorld* world = nullptr;  // lives until the program ends, with the page
  if (!world) {
    world = new TGridGalleryWorld();
    world->session.RunMode = true;
  }
  world->server = std::make_unique<test::TGridListServer>();
  test::TGridListModel& model = world->server->model;
  const char* names[] = {"Карандаш", "Тетрадь в клетку", "Ручка шариковая", "Ластик",
                         "Линейка", "Маркер", "Скрепки", "Клей"};
  for (int i = 0; i < 8; ++i)
    model.Items.push_back({platform::Utf8ToCp1251(names[i]), i % 3 != 1, i == 4 ? 1.0e12L : 10.5L * (i + 1)});
  TClDataSource* ds = world->server->ds;
  auto* grid = new TDGrid(view);
  grid->SetSession(&world->session);
  grid->BuildControl();
  grid->Ctrl()->SetParent(view);
  grid->Ctrl()->SetRowHeight(20);
  grid->Ctrl()->SetBounds(10, 10, kGridPageW - 20, kGridPageH - 20);
  grid->Ctrl()->SetVisible(true);
  auto add = [&](auto* column, std::unique_ptr<TCustomDataPart> part, int width, const char* caption) {
    column->SetSession(&world->session);
    column->SetParentEntity(grid);
    column->SetDataSource(ds);
    column->SetDataPart(std::move(part));
    column->BuildControl();
    column->Header()->SetWidth(width);
    column->Header()->Caption().SetText(platform::Utf8ToCp1251(caption));
    column->Header()->Caption().ModifyFlags |= tmText;  // a caption of its own, kept
    column->Header()->SetVisible(true);
    return column;
  };
  auto name = std::make_unique<test::TGridTestNamePart>(nullptr);
  name->Model = &model;
  auto* nameColumn = add(new TDGridEdit(grid), std::move(name), 200, "Наименование");
  auto price = std::make_unique<test::TGridTestNamePart>(nullptr);
  price->Model = &model;
  price->Price = true;
  price->Template = "|n|999 990.00|";
  add(new TDGridEdit(grid), std::move(price), 120, "Цена");
  auto stock = std::make_unique<test::TGridTestStockPart>(nullptr);
  stock->Model = &model;
  add(new TDGridCheck(grid), std::move(stock), 80, "В наличии");
  grid->SetDataSource(ds);
  ds->SetWindowSize(9);  // the rows that fit, before the page is laid out
  grid->UpdateHint();
  ds->RequestRefresh();
  // Sorted by name, descending; the third row current and being edited.
  nameColumn->HeaderClick();
  nameColumn->HeaderClick();
  ds->Navigate(0, 2);
  if (editRow) ds->BeginModify(1, nullptr, false);
  if (nameColumnOut) *nameColumnOut = nameColumn;
  return grid;
}

inline TDGrid* BuildGridPage(platform::TWinControl* view) { return BuildGalleryGrid(view, true); }

inline void BuildGridEditorPage(platform::TWinControl* view) {
  TDGrid* grid = BuildGalleryGrid(view, false);
  // Once shown: the name cell's editor opened as typing opens it, a word typed over the selected value.
  platform::Application->QueueCall([grid] {
    grid->Ctrl()->SetFocus();
    grid->BeginEditCurrent();
    if (TDGridColumn* column = grid->GetColumn(0)) column->ReceiveTypedText(platform::Utf8ToCp1251("Тетрадь в линейку"));
  });
}

inline void BuildGridSearchPage(platform::TWinControl* view) {
  TDGridEdit* names = nullptr;
  TDGrid* grid = BuildGalleryGrid(view, false, &names);
  // Once shown: a letter typed with no edit open opens the search editor; two more follow it.
  platform::Application->QueueCall([grid, names] {
    grid->Ctrl()->SetFocus();
    char first = platform::Utf8ToCp1251("м")[0];
    grid->GridKeyPress(first);
    names->ReceiveTypedText(platform::Utf8ToCp1251("ол"));
  });
}

}  // namespace kx::gallery
