// A panel's property record from outside bytes (stored forms and form files): one object container
// cell, read with ReadObjectFromStream and loaded into an image panel shown on the headless back end
// (the panel's keys and the nested "Text" and "Image" records of its containers).
// Loading either raises the system's error or leaves a panel that paints; a record the panel accepted
// saves to a record that loads into a second panel which saves the same bytes again. The same record
// is then loaded into a captioned form inside a desktop panel (its "Maximized", "Caption" and "Icon"
// keys on top of the panel's); it either raises the system's error or leaves a form that paints and saves.
// Last the record goes into a cell grid (the grid's keys) and into one of its header columns (the
// nested "Caption" and "Image" records): each either raises the system's error or paints, and an
// accepted grid record saves to bytes that a second grid saves again unchanged.
#include <cstdint>
#include <string>

#include "controls/controls_init.h"
#include "controls/image_panel.h"
#include "controls/cell_grid.h"
#include "controls/custom_panel.h"
#include "controls/kx_form.h"
#include "controls/skins.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/kx_image.h"

using namespace kx;
using namespace kx::platform;

namespace {

TForm* Form() {
  static TForm* form = [] {
    InitImageUnit();
    RegisterControls();
    THeadlessBackend* backend = InitHeadlessApplication(800, 600);
    auto* f = new TForm(Application);
    f->SetBounds(0, 0, 400, 300);
    f->Show();
    backend->RunUntilIdle();
    return f;
  }();
  return form;
}

template <class T>
std::string Saved(T& panel) {
  TObjMaker maker;
  panel.SaveProperties(maker);
  TCellPtr cell(maker.ExtractObject(true));
  return std::string(fuzz::CellBytes(cell.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TForm* form = Form();
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TObjectPtr object;
  try {
    object.reset(ReadObjectFromStream(in));
  } catch (const EKxException&) {
    return 0;
  }
  TObjectPtr formRecord(CloneCell(object.get()));
  TObjectPtr gridRecord(CloneCell(object.get()));
  TObjectPtr columnRecord(CloneCell(object.get()));
  TObjMaker maker(object.release(), true);
  auto* panel = new TKxImagePanel(form);
  panel->SetParent(form);
  bool accepted = true;
  try {
    panel->LoadProperties(maker);
  } catch (const EKxException&) {
    accepted = false;
  }
  Application->ProcessMessages();  // paints whatever was loaded
  if (accepted) {
    const std::string first = Saved(*panel);
    auto* again = new TKxImagePanel(form);
    again->SetParent(form);
    TObjMaker copy;
    panel->SaveProperties(copy);
    again->LoadProperties(copy);
    KX_FUZZ_CHECK(Saved(*again) == first);
    delete again;
  }
  delete panel;
  Application->ProcessMessages();

  auto* desktop = new TKxCustomPanel(form);
  desktop->SetParent(form);
  desktop->SetAlign(alClient);
  auto* kxForm = new TKxForm(form);
  kxForm->SetParent(desktop);
  kxForm->Show();
  TObjMaker formMaker(formRecord.release(), true);
  try {
    kxForm->LoadProperties(formMaker);
  } catch (const EKxException&) {
  }
  Application->ProcessMessages();
  TObjMaker saved;
  kxForm->SaveProperties(saved);
  delete desktop;  // the form goes with it
  Application->ProcessMessages();

  // A grid with a column of text and a cell with two values and a button, so that painting after a
  // load exercises headers, bands and buttons.
  auto makeGrid = [form] {
    auto* grid = new TKxCellGrid(form);
    grid->SetBounds(0, 0, 300, 200);
    grid->SetParent(form);
    grid->AutoCreateCells = true;
    grid->SetColumnCount(2);
    grid->SetRowCount(3);
    return grid;
  };
  TKxCellGrid* grid = makeGrid();
  grid->GetColumn(1)->Caption().SetText("Column");
  TGridCell* cell = grid->CellAt({1, 1});
  cell->GetValue(1)->Text().SetText("Value");
  cell->SetButtonCount(1);
  TObjMaker gridMaker(gridRecord.release(), true);
  bool gridAccepted = true;
  try {
    grid->LoadProperties(gridMaker);
  } catch (const EKxException&) {
    gridAccepted = false;
  }
  TObjMaker columnMaker(columnRecord.release(), true);
  try {
    grid->GetColumn(1)->LoadProperties(columnMaker);
  } catch (const EKxException&) {
  }
  Application->ProcessMessages();  // paints the grid with whatever was loaded
  if (gridAccepted) {
    const std::string first = Saved(*grid);
    TKxCellGrid* again = makeGrid();
    TObjMaker copy;
    grid->SaveProperties(copy);
    again->LoadProperties(copy);
    KX_FUZZ_CHECK(Saved(*again) == first);
    delete again;
  }
  delete grid;
  Application->ProcessMessages();
  return 0;
}
