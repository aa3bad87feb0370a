#pragma once
// The button-field pages of the data-part gallery (tools/kx_dataparts_gallery.cpp), in design mode over
// the test object model ("Заказ"."Покупатель" refers to a "Клиент"):
//   "ref_button"           an order form: the buyer's text field with the reference button beside it,
//                          showing the client class's icon
//   "ref_icon"             the reference icon on a desktop, transparent over the desktop colour, with its
//                          caption label "Клиент" below it
//   "field_action_button"  a field action button showing its part's one selected action ("Просмотр")
// The object model and the entities behind the pages live until the program ends. Include this header
// before the window layer's: the test object model must not see its socket type.
#include "scenario/tests/om_fixture.h"

#include <memory>
#include <string>

#include "controls/button.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "controls/kx_panel.h"
#include "controls/scroll_box.h"
#include "dataparts/dp_attr.h"
#include "dataparts/ref_buttons.h"
#include "dataparts/tests/grid_list_model.h"
#include "platform/codepage.h"
#include "scenario/app_signals.h"
#include "scenario/scenario_entity.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::gallery {

inline constexpr int kRefButtonPageW = 320, kRefButtonPageH = 110;
inline constexpr int kRefIconPageW = 160, kRefIconPageH = 110;
inline constexpr int kFieldActionPageW = 320, kFieldActionPageH = 110;

// A form whose control is a panel on the page: the parent the button fields are placed in.
class TRefGalleryHolder : public TScenarioEntity {
  KX_CLASS(TRefGalleryHolder, TScenarioEntity)
 public:
  explicit TRefGalleryHolder(platform::TComponent* owner) : TScenarioEntity(owner) { SetStateFlags(kEntityForm); }
  void CreateControl() override {
    TScenarioEntity::CreateControl();
    SetControl(new TKxPanel(this));
  }
  TKxPanel* Panel() const { return dynamic_cast<TKxPanel*>(GetControl()); }
};

struct TRefGalleryWorld {
  test::TOMFixture model;
  test::TTestEntitySession session;  // design mode
  std::unique_ptr<test::TGridListServer> server;
};

inline TRefGalleryWorld& RefGalleryWorld() {
  if (!AppSignals()) InitAppSignals();
  RegisterAtomCellClasses();
  RegisterOMAddrClasses();
  if (!GlobalClassListStarted()) StartGlobalClassList();
  RegisterDataSourceClasses();
  static TRefGalleryWorld* world = nullptr;  // lives until the program ends, with the pages
  if (!world) {
    world = new TRefGalleryWorld();
    world->server = std::make_unique<test::TGridListServer>();
    world->server->ds->SetClassAddr(std::make_unique<TOMTypeAddr>(world->model.Order->IDT));
  }
  return *world;
}

// The holder on the page, filling it, with the colour.
inline TRefGalleryHolder* RefGalleryHolder(platform::TWinControl* view, int width, int height, platform::TColor color) {
  TRefGalleryWorld& world = RefGalleryWorld();
  auto* holder = new TRefGalleryHolder(view);
  holder->SetSession(&world.session);
  holder->BuildControl();
  holder->Panel()->SetParent(view);
  holder->Panel()->SetBounds(0, 0, width, height);
  holder->Panel()->SetColor(color);
  holder->Panel()->Show();
  return holder;
}

// A reference field of the class in the holder over "Заказ"."Покупатель", at the point.
template <class B>
B* RefGalleryButton(TRefGalleryHolder* holder, int left, int top) {
  TRefGalleryWorld& world = RefGalleryWorld();
  auto* button = new B(holder);
  button->SetSession(&world.session);
  button->SetParentEntity(holder);
  button->SetDataSource(world.server->ds);
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetSession(&world.session);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(world.model.Order->IDT, world.model.OrderClient->IDA, 0));
  button->SetDataPart(std::move(part));
  button->BuildControl();
  button->Button()->SetLeft(left);
  button->Button()->SetTop(top);
  button->UpdateView();
  button->Button()->Show();
  return button;
}

inline void BuildRefButtonPage(platform::TWinControl* view) {
  TRefGalleryHolder* holder = RefGalleryHolder(view, kRefButtonPageW, kRefButtonPageH, 0xF0F0F0);
  auto* label = new TKxLabel(holder->Panel());
  label->SetParent(holder->Panel());
  label->SetBounds(20, 22, 200, 20);
  label->Text().SetText("Покупатель"_cp);
  auto* edit = new TKxEdit(holder->Panel());
  edit->SetParent(holder->Panel());
  edit->SetBounds(20, 46, 230, 24);
  edit->Text().SetText("Иванов Пётр"_cp);
  RefGalleryButton<TDRefButton>(holder, 256, 43);
}

inline void BuildRefIconPage(platform::TWinControl* view) {
  TRefGalleryHolder* holder = RefGalleryHolder(view, kRefIconPageW, kRefIconPageH, 0x808000);
  RefGalleryButton<TDRefIcon>(holder, 60, 16);
}

inline void BuildFieldActionButtonPage(platform::TWinControl* view) {
  TRefGalleryWorld& world = RefGalleryWorld();
  TRefGalleryHolder* holder = RefGalleryHolder(view, kFieldActionPageW, kFieldActionPageH, 0xF0F0F0);
  auto* field = new TFieldActionButton(holder);
  field->SetSession(&world.session);
  field->SetParentEntity(holder);
  field->SetDataSource(world.server->ds);
  auto part = std::make_unique<test::TGridTestNamePart>(nullptr);
  part->Model = &world.server->model;
  auto* action = new TDPAction(part.get());
  action->Selected = true;
  action->SetCaption("Просмотр"_cp);
  action->SetImageName("view");
  part->Actions().Add(action);
  field->SetDataPart(std::move(part));
  field->BuildControl();
  field->Button()->SetBounds(20, 40, 110, 28);
  field->Button()->Show();
}

}  // namespace kx::gallery
