#pragma once
// The action-button pages of the data-part gallery (tools/kx_dataparts_gallery.cpp).
//   "object_form"      a captioned «Товар» form with two fields and the OK, apply and cancel buttons in
//                      run mode (apply disabled: no modification is open)
//   "list_form"        a «Товар» list form: a grid over four items of the in-process list with the
//                      create, modify and delete buttons below it, in run mode
//   "delete_question"  the delete button's question for the current object, as it is shown
// The world behind the pages lives until the program ends.
#include <memory>
#include <string>

#include "controls/button.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "controls/message_box.h"
#include "controls/scroll_box.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "dataparts/std_buttons.h"
#include "dataparts/tests/grid_list_model.h"
#include "platform/codepage.h"
#include "scenario/app_signals.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::gallery {

inline constexpr int kObjectFormPageW = 340, kObjectFormPageH = 170;
inline constexpr int kListFormPageW = 420, kListFormPageH = 230;
inline constexpr int kDeleteQuestionPageW = 360, kDeleteQuestionPageH = 150;

struct TButtonGalleryWorld {
  test::TTestEntitySession session;
  std::unique_ptr<test::TGridListServer> server;
};

inline TButtonGalleryWorld& ButtonGalleryWorld() {
  if (!AppSignals()) InitAppSignals();
  RegisterAtomCellClasses();
  RegisterOMAddrClasses();
  if (!GlobalClassListStarted()) StartGlobalClassList();
  RegisterDataSourceClasses();
  static TButtonGalleryWorld* world = nullptr;  // lives until the program ends, with the pages
  if (!world) {
    world = new TButtonGalleryWorld();
    world->session.RunMode = true;
  }
  return *world;
}

// A captioned form of the page, at 10, 10.
inline TKxForm* GalleryForm(platform::TWinControl* view, const char* caption, int width, int height) {
  auto* form = new TKxForm(view);
  form->SetParent(view);
  form->SetBounds(10, 10, width, height);
  form->GetCaption()->SetText(platform::Utf8ToCp1251(caption));
  form->Show();
  return form;
}

// A standard button of the class on the form's client panel at the point.
template <class B>
B* GalleryButton(TKxForm* form, TClDataSource* ds, int left, int top, int width = kActionButtonWidth) {
  TButtonGalleryWorld& world = ButtonGalleryWorld();
  auto* button = new B(form);
  button->SetSession(&world.session);
  button->SetDataSource(ds);
  button->BuildControl();
  button->Button()->SetParent(form->ClientPanel());
  button->Button()->SetBounds(left, top, width, kActionButtonHeight);
  button->UpdateHint();
  button->Button()->Show();
  return button;
}

inline void BuildObjectFormPage(platform::TWinControl* view) {
  TButtonGalleryWorld& world = ButtonGalleryWorld();
  world.server = std::make_unique<test::TGridListServer>();
  world.server->model.Items.push_back({platform::Utf8ToCp1251("Ручка шариковая"), true, 21});
  TClDataSource* ds = world.server->ds;
  ds->SetIsList(false);
  ds->RequestRefresh();
  TKxForm* form = GalleryForm(view, "Товар", kObjectFormPageW - 20, kObjectFormPageH - 20);
  struct TField {
    const char* Caption;
    const char* Text;
  } fields[] = {{"Наименование", "Ручка шариковая"}, {"Цена", "21,00"}};
  int top = 10;
  for (const TField& f : fields) {
    auto* label = new TKxLabel(form);
    label->SetParent(form->ClientPanel());
    label->SetBounds(10, top + 2, 100, 20);
    label->Text().SetText(platform::Utf8ToCp1251(f.Caption));
    auto* edit = new TKxEdit(form);
    edit->SetParent(form->ClientPanel());
    edit->SetBounds(115, top, 180, 22);
    edit->Text().SetText(platform::Utf8ToCp1251(f.Text));
    top += 30;
  }
  // «Применить» takes its picture beside its whole caption: wider than the other two.
  GalleryButton<TDOkButton>(form, ds, 50, top + 10);
  GalleryButton<TDApplyButton>(form, ds, 130, top + 10, 92);
  GalleryButton<TDCancelButton>(form, ds, 227, top + 10);
}

inline void BuildListFormPage(platform::TWinControl* view) {
  TButtonGalleryWorld& world = ButtonGalleryWorld();
  world.server = std::make_unique<test::TGridListServer>();
  test::TGridListModel& model = world.server->model;
  for (const char* name : {"Карандаш", "Тетрадь в клетку", "Ручка шариковая", "Ластик"})
    model.Items.push_back({platform::Utf8ToCp1251(name), true, 10});
  TClDataSource* ds = world.server->ds;
  ds->SetIsList(true);
  TKxForm* form = GalleryForm(view, "Товары", kListFormPageW - 20, kListFormPageH - 20);
  auto* grid = new TDGrid(form);
  grid->SetSession(&world.session);
  grid->BuildControl();
  grid->Ctrl()->SetParent(form->ClientPanel());
  grid->Ctrl()->SetRowHeight(20);
  grid->Ctrl()->SetBounds(10, 10, kListFormPageW - 42, 110);
  grid->Ctrl()->SetVisible(true);
  auto* column = new TDGridEdit(grid);
  column->SetSession(&world.session);
  column->SetParentEntity(grid);
  column->SetDataSource(ds);
  auto part = std::make_unique<test::TGridTestNamePart>(nullptr);
  part->Model = &model;
  column->SetDataPart(std::move(part));
  column->BuildControl();
  column->Header()->SetWidth(250);
  column->Header()->Caption().SetText(platform::Utf8ToCp1251("Наименование"));
  column->Header()->Caption().ModifyFlags |= tmText;
  column->Header()->SetVisible(true);
  grid->SetDataSource(ds);
  ds->SetWindowSize(5);
  grid->UpdateHint();
  ds->RequestRefresh();
  ds->Navigate(0, 2);
  // Wider than new buttons, so that the captions beside the images fit.
  GalleryButton<TDCreateButton>(form, ds, 10, 130, 95);
  GalleryButton<TDModifyButton>(form, ds, 110, 130, 95);
  GalleryButton<TDDeleteButton>(form, ds, 210, 130, 95);
}

inline void BuildDeleteQuestionPage(platform::TWinControl* view) {
  TScenarioNotifier notifier;
  notifier.Before = {kDeleteQuestionKind, std::string(kDeleteButtonQuestionCaption), std::string(kDeleteButtonQuestionText)};
  notifier.ContextText = platform::Utf8ToCp1251("Ручка шариковая");
  TKxMessageBox* box = NewMessageBox("res>help", notifier.Substitute(notifier.Before.Caption),
                                     notifier.Substitute(notifier.Before.Text), dbYes | dbNo, nullptr, 0, view);
  box->SetLeft(10);
  box->SetTop(10);
  box->Show();
}

}  // namespace kx::gallery
