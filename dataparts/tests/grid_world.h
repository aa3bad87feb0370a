#pragma once
// A grid over a list data source whose server half is a small in-process list: names (a text column)
// and an in-stock flag (a check column), a window of the grid's size, navigation by the four modes,
// a filter by a text prefix, sorting by name, creating, editing and deleting, and scroll maps when the
// window moves by less than its rows. Every command the twin receives is recorded; a test may also
// hand the grid a hand-made selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/tests/dialog_fixture.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "dataparts/tests/grid_list_model.h"
#include "foundation/cell_streams.h"
#include "objmodel/om_addresses.h"
#include "objmodel/value_views.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/ds_commands.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/form_plugin.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::test {

struct TGridListModel;

class GridFixture : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InitAppSignals();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    server = std::make_unique<TGridListServer>();
    ds = server->ds;
    FormQuestionHook() = [this](std::string_view caption, std::string_view text, TKxDialogButtons) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
  }
  void TearDown() override {
    FormQuestionHook() = nullptr;
    if (grid) grid->Free();
    grid = nullptr;
    server.reset();
    DoneAppSignals();
    DialogFixture::TearDown();
  }

  // The list of `count` items "Товар N", a grid of the given visible rows with a name column and an
  // in-stock column, in run mode, showing its first selection.
  void MakeGrid(int32_t count, int32_t rows = 5) {
    for (int32_t i = 0; i < count; ++i)
      model().Items.push_back({std::string("Товар "_cp) + std::to_string(i), i % 2 == 0, static_cast<long double>(i)});
    grid = new TDGrid(nullptr);
    grid->SetSession(&entities);
    grid->BuildControl();
    grid->Ctrl()->SetParent(desktop);
    grid->Ctrl()->SetHeaderVisible(true);
    grid->Ctrl()->SetRowHeight(20);
    grid->Ctrl()->SetBounds(0, 0, 400, 20 + rows * 20 + 4);
    grid->Ctrl()->SetVisible(true);
    names = AddColumn<TDGridEdit, TGridTestNamePart>();
    stock = AddColumn<TDGridCheck, TGridTestStockPart>();
    grid->SetDataSource(ds);
    entities.SetRunMode(true);
    Run();
    ds->RequestRefresh();
    Run();
    grid->Ctrl()->SetFocus();
    Run();
  }
  template <class Column, class Part>
  Column* AddColumn() {
    auto* column = new Column(grid);
    column->SetSession(&entities);
    column->SetParentEntity(grid);
    column->SetDataSource(ds);
    auto part = std::make_unique<Part>(nullptr);
    part->Model = &model();
    part->SetSession(&entities);
    column->SetDataPart(std::move(part));
    column->BuildControl();
    column->Header()->SetVisible(true);
    return column;
  }
  template <class Part>
  static Part& PartOf(TDGridColumn* column) {
    return *static_cast<Part*>(column->GetDataPart());
  }
  TGridTestNamePart& NamePart() { return PartOf<TGridTestNamePart>(names); }
  TGridTestStockPart& StockPart() { return PartOf<TGridTestStockPart>(stock); }
  // The text a cell of the grid shows ("<none>" without a cell).
  std::string CellText(int32_t column, int32_t row) {
    TGridCell* cell = grid->Ctrl()->CellAt({column, row});
    return cell ? cell->GetText().Text() : std::string("<none>");
  }
  std::vector<std::string> ColumnTexts(int32_t column = 0) {
    std::vector<std::string> out;
    for (int32_t r = 0; r < grid->Ctrl()->RowCount(); ++r) out.push_back(CellText(column, r));
    return out;
  }
  std::string ItemName(int32_t i) { return model().Items[static_cast<size_t>(i)].Name; }
  // Names of the window the model shows now.
  std::vector<std::string> ExpectedWindow() {
    std::vector<std::string> out;
    const std::vector<int32_t> visible = model().Visible();
    for (int32_t r = model().Top; r < std::min<int32_t>(model().Top + ds->Selection().GetRowCount(), visible.size()); ++r)
      out.push_back(ItemName(visible[static_cast<size_t>(r)]));
    return out;
  }
  std::vector<int32_t> LastNavigate() const {
    for (auto it = model().Commands.rbegin(); it != model().Commands.rend(); ++it)
      if ((*it)[0] == 7) return {(*it)[1], (*it)[2]};
    return {};
  }

  std::unique_ptr<TGridListServer> server;
  TClDataSource* ds = nullptr;
  test::TTestEntitySession entities;
  TGridListModel& model() const { return server->model; }
  TDGrid* grid = nullptr;
  TDGridEdit* names = nullptr;
  TDGridCheck* stock = nullptr;
  std::vector<std::string> questions;
  int32_t answer = mrYes;
};

}  // namespace kx::test
