#pragma once
// The design pages of the data-part gallery (tools/kx_dataparts_gallery.cpp), each in a grey desktop:
//   "grid_place_wizard"  the grid placing wizard over two list data sources, the first selected; what
//                        Finish chose is named below it
//   "grid_props_page"    "Настройка сетки" of a grid in a property host dialog
//   "grid_forms_page"    "Создание/Модификация" of a grid with a path shown
//   "grid_column_page"   "Колонка" of a text column with its template
//   "multi_field_grid"   a grid whose multi-field column shows name and price side by side, one price
//                        that its template cannot show as "###"
//   "sub_cells_page"     "Список под-ячеек" of that column, the second sub-cell selected
//   "sub_cell_dialog"    "Свойства под-ячейки" of the price sub-cell
// The design dialogs' stand-ins are installed from the first page on (a test releases them with
// ReleaseDesignGalleryDialogs); the worlds behind the pages live until the program ends.
#include <memory>
#include <string>

#include "controls/dialogs.h"
#include "controls/image_panel.h"
#include "controls/kx_tree.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "dataparts/grid_multi_field.h"
#include "dataparts/grid_pages.h"
#include "dataparts/grid_placing.h"
#include "dataparts/tests/design_dialogs_world.h"
#include "dataparts/tests/grid_caption_part.h"
#include "dataparts/tests/grid_list_model.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "scenario/app_signals.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::gallery {

inline constexpr int kDesignPageW = 520, kDesignPageH = 380;
// The sub-cell dialog holds the cell's visual selectors (the design dialogs' font, alignment and margins).
inline constexpr int kSubCellDialogPageH = 560;

struct TDesignGalleryWorld {
  test::TTestEntitySession session;
  std::unique_ptr<test::TDataPartDesignDialogs> dialogs;  // installed while it lives
  std::unique_ptr<test::TGridListServer> server;
  TDSList sources{false};
  std::unique_ptr<TCustomDataSource> orders, goods;
};

// Lives until the program ends, with the pages.
inline TDesignGalleryWorld*& DesignGalleryWorldSlot() {
  static TDesignGalleryWorld* world = nullptr;
  return world;
}

inline TDesignGalleryWorld& DesignGalleryWorld() {
  if (!AppSignals()) InitAppSignals();
  RegisterAtomCellClasses();
  RegisterOMAddrClasses();
  if (!GlobalClassListStarted()) StartGlobalClassList();
  RegisterDataSourceClasses();
  TDesignGalleryWorld*& world = DesignGalleryWorldSlot();
  if (!world) world = new TDesignGalleryWorld();
  if (!world->dialogs) world->dialogs = std::make_unique<test::TDataPartDesignDialogs>();
  return *world;
}

// Uninstalls the design dialogs' stand-ins (a test process that built a page goes on without them).
inline void ReleaseDesignGalleryDialogs() {
  if (TDesignGalleryWorld* world = DesignGalleryWorldSlot()) world->dialogs.reset();
}

inline platform::TWinControl* DesignGalleryDesktop(platform::TWinControl* view) {
  auto* desktop = new TKxCustomPanel(view);
  desktop->SetParent(view);
  desktop->SetAlign(platform::TAlign::alClient);
  desktop->SetColor(0x808000);
  return desktop;
}

// The wizard of the page: on Finish the chosen data source is named under it.
class TGalleryPlaceDialog : public TGridPlaceDialog {
  KX_CLASS(TGalleryPlaceDialog, TGridPlaceDialog)
 public:
  using TGridPlaceDialog::TGridPlaceDialog;
  void Apply() override {
    TGridPlaceDialog::Apply();
    if (Chosen) Chosen->Text().SetText(std::string("Выбрано: "_cp) + (Result() ? Result()->GetName() : std::string()));
  }
  TKxImagePanel* Chosen = nullptr;
};

inline TGalleryPlaceDialog* BuildGridPlaceWizardPage(platform::TWinControl* view) {
  TDesignGalleryWorld& world = DesignGalleryWorld();
  if (!world.orders) {
    world.orders = std::make_unique<TCustomDataSource>(nullptr);
    world.orders->SetName("Заказы"_cp);
    world.goods = std::make_unique<TCustomDataSource>(nullptr);
    world.goods->SetName("Товары"_cp);
    world.sources.Add(world.orders.get());
    world.sources.Add(world.goods.get());
  }
  platform::TWinControl* desktop = DesignGalleryDesktop(view);
  auto* chosen = new TKxImagePanel(desktop);
  chosen->SetParent(desktop);
  chosen->SetBounds(10, kDesignPageH - 28, kDesignPageW - 20, 24);
  chosen->Text().SetText("Выбрано: -"_cp);
  auto* dialog = new TGalleryPlaceDialog(desktop);
  dialog->Chosen = chosen;
  dialog->SetParent(desktop);
  dialog->SetBounds(10, 10, kDesignPageW - 20, kDesignPageH - 60);
  dialog->SetDSList(&world.sources);
  dialog->Show();
  platform::Application->ProcessMessages();
  return dialog;
}

// A grid in design mode over four goods with a name column and a multi-field column (name and price).
inline TDGrid* BuildDesignGalleryGrid(platform::TWinControl* parent, int width, int height) {
  TDesignGalleryWorld& world = DesignGalleryWorld();
  world.server = std::make_unique<test::TGridListServer>();
  test::TGridListModel& model = world.server->model;
  const char* names[] = {"Карандаш", "Тетрадь в клетку", "Ручка шариковая", "Ластик"};
  for (int i = 0; i < 4; ++i) model.Items.push_back({platform::Utf8ToCp1251(names[i]), true, i == 2 ? 1.0e12L : 12.5L * (i + 1)});
  TClDataSource* ds = world.server->ds;
  auto* grid = new TDGrid(parent);
  grid->SetSession(&world.session);
  grid->BuildControl();
  grid->Ctrl()->SetParent(parent);
  grid->Ctrl()->SetRowHeight(36);
  grid->Ctrl()->SetBounds(10, 10, width, height);
  grid->Ctrl()->SetVisible(true);
  auto part = [&](const char* caption, bool price) {
    auto p = std::make_unique<test::TGridCaptionPart>(nullptr);
    p->Model = &model;
    p->Price = price;
    p->SourceCaption = platform::Utf8ToCp1251(caption);
    return p;
  };
  auto* nameColumn = new TDGridEdit(grid);
  nameColumn->SetSession(&world.session);
  nameColumn->SetParentEntity(grid);
  nameColumn->SetDataSource(ds);
  nameColumn->SetDataPart(part("Наименование", false));
  nameColumn->BuildControl();
  nameColumn->Header()->SetWidth(170);
  nameColumn->Header()->SetVisible(true);
  auto* multi = new TDGridMultiField(grid);
  multi->SetSession(&world.session);
  multi->SetParentEntity(grid);
  multi->SetDataSource(ds);
  multi->SetDataPart(part("Наименование", false));
  static_cast<test::TGridTestNamePart*>(multi->Value(0)->DataPart())->Model = &model;
  auto price = std::make_unique<TGMFValue>();
  price->SetColumn(multi);
  price->SetDataPart(part("Цена", true));
  price->SetTemplate("|n|999 990.00|");
  multi->AddValue(std::move(price));
  multi->BuildControl();
  multi->Header()->SetWidth(260);
  multi->Header()->SetVisible(true);
  grid->SetDataSource(ds);
  ds->SetWindowSize(6);
  grid->UpdateHint();
  ds->RequestRefresh();
  return grid;
}

// The page in a property host dialog on the desktop, loaded for the entity.
template <class Page>
inline Page* ShowDesignGalleryPage(platform::TWinControl* desktop, TScenarioEntity* entity) {
  auto* host = new TKxPropHostDialog(desktop);
  host->SetParent(desktop);
  host->SetBounds(10, 10, desktop->Width() - 20, desktop->Height() - 20);
  auto* page = new Page(host);
  page->SetEntity(entity);
  host->SetPanel(page);
  host->Show();
  platform::Application->ProcessMessages();
  return page;
}

inline void BuildGridPropsGalleryPage(platform::TWinControl* view) {
  TDGrid* grid = BuildDesignGalleryGrid(view, 10, 10);
  grid->Ctrl()->SetVisible(false);
  ShowDesignGalleryPage<TGridPropsPanel>(DesignGalleryDesktop(view), grid);
}

inline void BuildGridFormsGalleryPage(platform::TWinControl* view) {
  TDGrid* grid = BuildDesignGalleryGrid(view, 10, 10);
  grid->Ctrl()->SetVisible(false);
  grid->SetCreateMode(gmmForm);
  grid->SetModifyMode(gmmInternal);
  auto* path = new TOMAttrAddr(7, 3, 0);
  path->IsText = true;
  path->Text = "Поставщик"_cp;
  grid->SetModifyPath(path);
  ShowDesignGalleryPage<TGridFormsPanel>(DesignGalleryDesktop(view), grid);
}

inline void BuildGridColumnGalleryPage(platform::TWinControl* view) {
  TDGrid* grid = BuildDesignGalleryGrid(view, 10, 10);
  grid->Ctrl()->SetVisible(false);
  ShowDesignGalleryPage<TDGridColumnPropPanel>(DesignGalleryDesktop(view), grid->GetColumn(0));
}

inline void BuildMultiFieldGridPage(platform::TWinControl* view) {
  DesignGalleryWorld().session.RunMode = true;  // the rows show in run mode
  BuildDesignGalleryGrid(view, kDesignPageW - 20, kDesignPageH - 20);
  DesignGalleryWorld().session.RunMode = false;
  platform::Application->ProcessMessages();
}

inline TGMFSubCellsPanel* BuildSubCellsGalleryPage(platform::TWinControl* view) {
  TDGrid* grid = BuildDesignGalleryGrid(view, 10, 10);
  grid->Ctrl()->SetVisible(false);
  auto* page = ShowDesignGalleryPage<TGMFSubCellsPanel>(DesignGalleryDesktop(view), grid->GetColumn(1));
  page->LoadValues();
  const auto& items = page->List()->GetAllItems();
  if (items.size() > 1) page->List()->SelectItem(items[1]);
  platform::Application->ProcessMessages();
  return page;
}

inline void BuildSubCellDialogGalleryPage(platform::TWinControl* view) {
  TDGrid* grid = BuildDesignGalleryGrid(view, 10, 10);
  grid->Ctrl()->SetVisible(false);
  auto* column = dynamic_cast<TDGridMultiField*>(grid->GetColumn(1));
  platform::TWinControl* desktop = DesignGalleryDesktop(view);
  auto* dialog = new TGMFValuePropDialog(desktop);
  dialog->SetParent(desktop);
  dialog->SetBounds(10, 10, kDesignPageW - 20, kSubCellDialogPageH - 20);
  if (column) dialog->SetValue(column->Value(1));
  dialog->Show();
  platform::Application->ProcessMessages();
}

}  // namespace kx::gallery
