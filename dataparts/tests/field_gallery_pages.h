#pragma once
// The field pages of the data-part gallery (tools/kx_dataparts_gallery.cpp).
//   "fields_run"     a «Товар» form in run mode over a small list of its own (three goods, the first
//                    current): the name in a text field, the price through its two-decimal template, an
//                    amount the template cannot show ("###" on a reddish field), the month of purchase in
//                    a combo and "В наличии" in a check, each with its caption label
//   "fields_design"  the same form in design mode: the fields show what they are bound to
//   "value_fields"   the variable and calculator fields: "Скидка" (the list's variable, 5) in a variable
//                    field, the calculator "(100 - ${Скидка}) / 100" and a stored "${Наценка} * 2" over a
//                    variable its source does not hold (an operand without a value: "###"), and the
//                    variable placing dialog opened at the designer's click point beside them
//   "field_menu"     a field whose actions are behind its drop-down button, with the menu open (the
//                    gallery shoots it while the menu runs, through FieldMenuPageField)
// The worlds behind the pages live until the program ends.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "controls/data_edit.h"
#include "controls/kx_form.h"
#include "controls/kx_panel.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_calc.h"
#include "dataparts/dp_var.h"
#include "dataparts/tests/grid_list_model.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/tests/temp_folder.h"
#include "scenario/app_signals.h"
#include "scenario/decor_entities.h"
#include "scenario/om_value.h"
#include "scenario/sc_registries.h"
#include "scenario/sc_variables.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/atoms.h"

namespace kx::gallery {

inline constexpr int kFieldsPageW = 380, kFieldsPageH = 250;
inline constexpr int kFieldMenuPageW = 300, kFieldMenuPageH = 200;
inline constexpr int kValueFieldsPageW = 600, kValueFieldsPageH = 390;

// The form's entity: its control is a panel on the page's form, which the fields go on.
class TFieldGalleryForm : public TScenarioEntity {
  KX_CLASS(TFieldGalleryForm, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return 2; }
  int32_t IsContainer() const override { return 1; }
  void CreateControl() override {
    Panel = new TKxPanel(this);
    Panel->SetOptions(Panel->Options() | kpoNoFrame);
    SetControl(Panel);
    TScenarioEntity::CreateControl();
  }
  TKxPanel* Panel = nullptr;
};

// The name or the price of the list's good on its row, with the attribute's caption.
class TFieldGalleryListPart : public test::TGridTestNamePart {
  KX_CLASS(TFieldGalleryListPart, test::TGridTestNamePart)
 public:
  using test::TGridTestNamePart::TGridTestNamePart;
  void GetSourceCaption(std::string& text) const override { text = Caption; }
  std::string Caption;
};

class TFieldGalleryStockPart : public test::TGridTestStockPart {
  KX_CLASS(TFieldGalleryStockPart, test::TGridTestStockPart)
 public:
  using test::TGridTestStockPart::TGridTestStockPart;
  bool CanEdit() const override { return true; }
  void GetSourceCaption(std::string& text) const override { text = platform::Utf8ToCp1251("В наличии"); }
};

// A value of its own on every row: a month of purchase (of the model's month type) or an amount.
class TFieldGalleryValuePart : public TDPCustomText {
  KX_CLASS(TFieldGalleryValuePart, TDPCustomText)
 public:
  using TDPCustomText::TDPCustomText;
  std::unique_ptr<TAtomVal> CreateValue() override {
    return std::make_unique<TAtomVal>(TAtomValue::Clone(Value.get()), nullptr);
  }
  bool CanEdit() const override { return true; }
  void GetSourceCaption(std::string& text) const override { text = Caption; }
  void GetTemplate(std::string& text) const override { text = Template; }
  void Arm(const TType* type) { SetValueType(type); }
  std::unique_ptr<TAtomValue> Value;
  std::string Caption, Template;
};

struct TFieldGalleryWorld {
  testing::TTestDeclaration decl;
  test::TTestEntitySession session;
  std::unique_ptr<test::TGridListServer> server;
};

inline TFieldGalleryWorld& FieldGalleryWorld() {
  if (!AppSignals()) InitAppSignals();
  RegisterAtomCellClasses();
  RegisterOMAddrClasses();
  if (!GlobalClassListStarted()) StartGlobalClassList();
  RegisterDataSourceClasses();
  static TFieldGalleryWorld* world = nullptr;  // lives until the program ends, with the pages
  if (!world) world = new TFieldGalleryWorld();
  return *world;
}

// A field of the class over the part on the form's panel, at the place (its caption above it).
template <class F>
F* FieldGalleryField(TFieldGalleryForm* form, TClDataSource* ds, std::unique_ptr<TCustomDataPart> part,
                     const TRect& place) {
  TFieldGalleryWorld& world = FieldGalleryWorld();
  auto* field = new F(form);
  field->SetParentEntity(form);
  field->SetSession(&world.session);
  field->SetDataSource(ds);
  field->SetDataPart(std::move(part));
  field->SetStateFlags(field->GetStateFlags() | kEntityLoading);  // placed here, then captioned beside it
  field->BuildControl();
  field->SetStateFlags(field->GetStateFlags() & ~kEntityLoading);
  TControlInterface(field->GetControl()).SetBounds(place);
  // A check carries its caption in its own text.
  if (!dynamic_cast<TDCheckField*>(field)) field->CreateCaptionLabel(kCaptionAbove);
  field->ShowControl();
  field->UpdateHint();
  field->ValueChanged();
  return field;
}

// The «Товар» form over a fresh list of three goods; run mode or design mode.
inline TFieldGalleryForm* BuildFieldsForm(platform::TWinControl* view, bool runMode, int width, int height,
                                          const char* caption) {
  TFieldGalleryWorld& world = FieldGalleryWorld();
  world.session.RunMode = runMode;
  world.server = std::make_unique<test::TGridListServer>();
  for (const auto& [name, stock, price] : {std::tuple{"Ручка шариковая", true, 21.0L}, std::tuple{"Карандаш", false, 7.5L},
                                           std::tuple{"Тетрадь в клетку", true, 36.9L}})
    world.server->model.Items.push_back({platform::Utf8ToCp1251(name), stock, price});
  TClDataSource* ds = world.server->ds;
  ds->SetIsList(true);
  ds->SetWindowSize(3);
  ds->RequestRefresh();
  auto* page = new TKxForm(view);
  page->SetParent(view);
  page->SetBounds(10, 10, width - 20, height - 20);
  page->GetCaption()->SetText(platform::Utf8ToCp1251(caption));
  page->Show();
  auto* form = new TFieldGalleryForm(page);
  form->SetSession(&world.session);
  form->BuildControl();
  form->Panel->SetParent(page->ClientPanel());
  form->Panel->SetAlign(platform::alClient);
  form->Panel->SetVisible(true);
  return form;
}

inline void BuildFieldsPage(platform::TWinControl* view, bool runMode) {
  TFieldGalleryWorld& world = FieldGalleryWorld();
  TFieldGalleryForm* form = BuildFieldsForm(view, runMode, kFieldsPageW, kFieldsPageH, "Товар");
  TClDataSource* ds = world.server->ds;
  test::TGridListModel& model = world.server->model;
  auto listPart = [&](const char* caption, bool price) {
    auto part = std::make_unique<TFieldGalleryListPart>(nullptr);
    part->Model = &model;
    part->Price = price;
    part->Caption = platform::Utf8ToCp1251(caption);
    if (price) part->Template = "|n|999 990.00|";
    return part;
  };
  FieldGalleryField<TDEditField>(form, ds, listPart("Наименование", false), {10, 22, 330, 44});
  FieldGalleryField<TDEditField>(form, ds, listPart("Цена", true), {10, 70, 160, 92});
  auto amount = std::make_unique<TFieldGalleryValuePart>(nullptr);
  amount->Value = std::make_unique<TAtomFloat>(1.0e12L);
  amount->Caption = platform::Utf8ToCp1251("Сумма");
  amount->Template = "|n|999 990.00|";
  FieldGalleryField<TDEditField>(form, ds, std::move(amount), {180, 70, 340, 92});
  auto month = std::make_unique<TFieldGalleryValuePart>(nullptr);
  month->Value = std::make_unique<TAtomMonthOfYear>(2);
  month->Caption = platform::Utf8ToCp1251("Месяц закупки");
  month->Arm(world.decl.Decl->Types().GetType(8));
  auto* combo = FieldGalleryField<TDComboField>(form, ds, std::move(month), {10, 118, 160, 140});
  combo->FillItems();
  combo->ValueChanged();
  auto stock = std::make_unique<TFieldGalleryStockPart>(nullptr);
  stock->Model = &model;
  FieldGalleryField<TDCheckField>(form, ds, std::move(stock), {180, 118, 340, 140});
}

inline void BuildFieldsRunPage(platform::TWinControl* view) { BuildFieldsPage(view, true); }
inline void BuildFieldsDesignPage(platform::TWinControl* view) { BuildFieldsPage(view, false); }

// The field whose menu the "field_menu" page shows (set by its builder).
inline TDEditField*& FieldMenuPageField() {
  static TDEditField* field = nullptr;
  return field;
}

inline void BuildFieldMenuPage(platform::TWinControl* view) {
  TFieldGalleryWorld& world = FieldGalleryWorld();
  TFieldGalleryForm* form = BuildFieldsForm(view, true, kFieldMenuPageW, kFieldMenuPageH, "Товар");
  world.server->model.Items[0].Name = platform::Utf8ToCp1251("ООО «Канцтовары»");  // the good's supplier
  world.server->ds->RequestRefresh();
  auto part = std::make_unique<TFieldGalleryListPart>(nullptr);
  part->Model = &world.server->model;
  part->Caption = platform::Utf8ToCp1251("Поставщик");
  // The actions a reference shows: select and clear enabled, go disabled (it stays out of the menu).
  struct TMenuAction {
    const char* Name;
    const char* Caption;
    const char* Image;
    bool Enabled;
  };
  for (const TMenuAction& a : {TMenuAction{"Select", "Выбор", "view", true}, TMenuAction{"Go", "Перейти", "ref16", false},
                               TMenuAction{"Clear", "Очистить", "eraser", true}}) {
    auto* action = new TDPAction(part.get());
    action->SetName(a.Name);
    action->SetCaption(platform::Utf8ToCp1251(a.Caption));
    action->SetImageName(a.Image);
    action->SetEnabled(a.Enabled);
    part->Actions().Add(action);
  }
  for (int i = 0; i < part->Actions().GetCount(); ++i) static_cast<TDPAction*>(part->Actions().GetAction(i))->Selected = true;
  auto* field = FieldGalleryField<TDEditField>(form, world.server->ds, std::move(part), {10, 22, 250, 44});
  field->SetShowPopupMenu(true);
  FieldMenuPageField() = field;
}

// The object model behind the variable page: the test declaration published, with two scenario
// variables of the number type, "Скидка" and "Наценка" (their ids). Its form configuration
// ("Scenario.stg") goes to a folder of the model's own, removed with it, never to the folder the gallery
// runs in; the gallery's working folder is back as it was once the model is made.
struct TValueGalleryModel {
  std::string galleryFolder = platform::WorkingFolder();
  testing::TempFolder scenarioFolder;
  testing::TTestConstructor constructor;
  TScopedMetaConstructor published;
  int32_t Discount = 0, Markup = 0;
  explicit TValueGalleryModel(TDeclaration* declaration) : constructor(declaration), published(&constructor) {
    GetOMGlobal().Init(1);
    platform::SetWorkingFolder(galleryFolder);
    TOMType* number = GetOMGlobal().GetType(declaration->Types().GetNumberType()->IDT);
    for (auto [name, id] : {std::pair{"Скидка", &Discount}, std::pair{"Наценка", &Markup}}) {
      auto var = std::make_unique<TOMLocalVar>();
      var->Name = platform::Utf8ToCp1251(name);
      var->VarType = number;
      GetOMGlobal().AddVar(std::move(var));
      *id = GetOMGlobal().GetVarCount();
    }
  }
  ~TValueGalleryModel() { GetOMGlobal().Done(); }
};

inline std::unique_ptr<TValueGalleryModel>& ValueGalleryModel() {
  static std::unique_ptr<TValueGalleryModel> model;  // lives with the page, until DoneValueFieldsPage
  return model;
}

// After the page is freed: the model and its folder go.
inline void DoneValueFieldsPage() { ValueGalleryModel().reset(); }

inline void BuildValueFieldsPage(platform::TWinControl* view) {
  TFieldGalleryWorld& world = FieldGalleryWorld();
  std::unique_ptr<TValueGalleryModel>& held = ValueGalleryModel();
  if (!held) held = std::make_unique<TValueGalleryModel>(world.decl.Decl.get());
  TValueGalleryModel* model = held.get();
  StartClientClassLists();
  RegisterDataFields();
  TFieldGalleryForm* form = BuildFieldsForm(view, true, 285, 200, "Товар");
  TClDataSource* ds = world.server->ds;
  ds->SetName(platform::Utf8ToCp1251("Товары"));
  ds->Vars().Add(std::make_unique<TOMVarAddr>(model->Discount));
  {
    TOMVarAddr discount(model->Discount);
    TOMValue& held = ds->GetVarValue(discount);
    TOMValue value(held.TypeIndex, held.Physics);
    value.SetValue(std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(5), nullptr));
    ds->SetVarValue(discount, value);
  }
  std::unique_ptr<TDPVar> var = TDPVar::CreateForVar(TOMVarAddr(model->Discount));
  var->SetSession(&world.session);
  FieldGalleryField<TDEditField>(form, ds, std::move(var), {10, 22, 250, 44});
  // "Множитель" computes; "Наценка" was stored on a source that held the variable and reads it on one
  // that does not: an operand without a value, shown as the mark.
  auto factor = std::make_unique<TDPCalc>(nullptr);
  factor->SetDataSource(ds);
  factor->SetFormulaText(platform::Utf8ToCp1251("(100 - ${Скидка}) / 100"));
  FieldGalleryField<TDEditField>(form, ds, std::move(factor), {10, 70, 250, 92});
  TClDataSource* other = world.server->group->CreateClientDataSource();
  other->Vars().Add(std::make_unique<TOMVarAddr>(model->Markup));
  TCellPtr stored;
  {
    TDPCalc markup(nullptr);
    markup.SetDataSource(other);
    markup.SetFormulaText(platform::Utf8ToCp1251("${Наценка} * 2"));
    stored.reset(markup.SaveToRecord());
  }
  auto markup = std::make_unique<TDPCalc>(nullptr);
  markup->SetDataSource(ds);
  markup->LoadFromRecord(stored.get());
  FieldGalleryField<TDEditField>(form, ds, std::move(markup), {10, 118, 250, 140});
  ds->RequestRefresh();  // the variable field reads with the first selection after it was made
  // The placing dialog, opened where the designer clicked, beside the form.
  auto* dialog = new TVarPlaceDialog(view);
  dialog->SetParent(view);
  dialog->Setup({ds}, ds, form);
  dialog->SetBounds(285, 8, dialog->Width(), dialog->Height());
  dialog->SetPlacement(kplCurrent);
  dialog->Show();
}

}  // namespace kx::gallery
