// The starter's data forms: the object form of «Товар» (its fields, the supplier chosen by a typed part
// of its name, OK, Apply and Cancel), the object form of «Поставщик» and its list form, which the
// selection of a supplier opens; and the desktop's «Создать», «Изменить» and «Удалить» under the goods
// grid, which open the good's form through the modal form caller.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/starter_layout.h"
#include "app/starter_tree.h"
#include "app/starter_refs.h"
#include "controls/button.h"
#include "controls/kx_form.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_grid.h"
#include "dataparts/grid_columns.h"
#include "dataparts/std_buttons.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"
#include "plugins/blob_attr.h"
#include "plugins/user_help.h"
#include "scenario/data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"

namespace kx {
namespace {

// An object form: the fields one under the other, each under its caption (a reference button right of
// the supplier's); the buttons in a row under them.
constexpr int32_t kFormLeft = 60, kFormTop = 40, kFormWidth = 440;
constexpr int32_t kFormFieldsLeft = 16, kFormFieldsTop = 28, kFormFieldsStep = 46, kFormFieldWidth = 360;
constexpr int32_t kFormButtonWidth = 100, kFormButtonGap = 10, kFormBottomMargin = 70;
// The list form of the suppliers: its grid fills it but for the margin.
constexpr int32_t kListFormWidth = 460, kListFormHeight = 300;
// The desktop's buttons under the grid.
constexpr int32_t kDesktopButtonWidth = 100, kDesktopButtonGap = 8;

// A standard button of the class under `parent` on the data source at `left`, `top`.
TDActionButton* PlaceStarterButton(TScenarioEntity& parent, TCustomDataSource& source, const TClassInfo& kind,
                                   const TSampleBounds& bounds) {
  auto* button = dynamic_cast<TDActionButton*>(kind.Create<TCustomScenarioEntity>(&parent));
  if (!button) RaiseKxError("кнопка образца не создана"_cp);
  button->SetParentEntity(&parent);
  button->SetSession(parent.GetSession());
  button->SetDataSource(&source);
  button->BuildControl();
  if (TKxButton* control = button->Button()) control->SetBounds(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
  button->ShowControl();
  return button;
}

// One field of an object form: the attribute (by name, or the given address) in a field of the kind.
struct TStarterFormField {
  std::string_view Attr;
  const TClassInfo* Kind;
  int32_t Width;
};

using TStarterFormFiller = std::function<void(TDesignForm& form, TCustomDataSource& main)>;

// The form's children numbered in the edit order a user reads them: rows top to bottom (a child whose
// middle lies within the first one's height stands in its row), each row left to right; children without
// a control after them. Placing gives labels and buttons the orders of their moment, not of their place.
void OrderEditByLayout(TCustomScenarioEntity& form) {
  struct TPlaced {
    TCustomScenarioEntity* Entity;
    const platform::TControl* Control;
  };
  std::vector<TPlaced> placed, unplaced;
  for (int32_t i = 0; i < form.GetChildCount(); ++i) {
    TCustomScenarioEntity* child = form.GetChild(i);
    const auto* control = dynamic_cast<const platform::TControl*>(child->GetControl());
    (control ? placed : unplaced).push_back({child, control});
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const TPlaced& a, const TPlaced& b) { return a.Control->Top() < b.Control->Top(); });
  std::vector<TPlaced> ordered;
  for (size_t start = 0; start < placed.size();) {
    const platform::TControl& first = *placed[start].Control;
    size_t end = start + 1;
    while (end < placed.size() &&
           placed[end].Control->Top() + placed[end].Control->Height() / 2 < first.Top() + first.Height())
      ++end;
    std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(start), placed.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const TPlaced& a, const TPlaced& b) { return a.Control->Left() < b.Control->Left(); });
    ordered.insert(ordered.end(), placed.begin() + static_cast<std::ptrdiff_t>(start),
                   placed.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  ordered.insert(ordered.end(), unplaced.begin(), unplaced.end());
  for (size_t i = 0; i < ordered.size(); ++i) ordered[i].Entity->StoreEditOrder(static_cast<int32_t>(i));
}

// A data form of the class, made through a form modifier and laid out in the layout session by `fill`
// (the main data source given), saved as the form's resource. Nothing when the class has a form of that
// kind already; true when it made one.
bool MakeStarterDataForm(const TType& type, std::string_view caption, TFormKind kind, int32_t height,
                         const TStarterFormFiller& fill) {
  TOMGlobal& model = GetOMGlobal();
  TOMType* omType = model.GetType(type.IDT);
  if (!omType) return false;
  if (FindFirstClassForm(omType->GetAddr(), ftClass, kind)) return false;
  std::unique_ptr<TOMFormAddr> address = CreateClassForm(*omType, caption, ftClass, kind);
  TOMForm* form = model.GetFormByAddr(*address);
  if (!form) RaiseKxError("форма образца не создана"_cp);
  std::unique_ptr<IEntitySession> layout = MakeStarterLayoutSession();
  TDesignForm* entity = kind == fkList ? static_cast<TDesignForm*>(new TDesignListForm(nullptr))
                                       : static_cast<TDesignForm*>(new TDesignObjectForm(nullptr));
  auto freeEntity = ScopeExit([&] { entity->Free(); });
  entity->SetSession(layout.get());
  entity->SetFormAddr(address.get());
  entity->BuildControl();
  TCustomDataSource* main = entity->GetDataSource();
  if (!main || !entity->Form()) RaiseKxError("форма образца не создана"_cp);
  entity->Form()->SetBounds(kFormLeft, kFormTop, kind == fkList ? kListFormWidth : kFormWidth, height);
  fill(*entity, *main);
  OrderEditByLayout(*entity);
  TCellPtr resource(entity->BuildResource());
  form->SaveFormResource(resource.get());
  return true;
}

// The fields of an object form, then OK, Cancel and Apply under them.
void FillStarterObjectForm(TDesignForm& form, TCustomDataSource& main, const TType& type,
                           const std::vector<TStarterFormField>& fields) {
  int32_t top = kFormFieldsTop;
  for (const TStarterFormField& row : fields) {
    const TAttr* attr = type.FindAttrByName(row.Attr);
    if (!attr) continue;
    const bool passport = &type == StarterType(kSampleGoodsClass) && row.Attr == kSampleGoodsPassport;
    std::unique_ptr<TDPAttr> part =
        passport ? std::unique_ptr<TDPAttr>(new TDPBlob(nullptr)) : std::make_unique<TDPAttr>(nullptr);
    TDPAttr* attrPart = part.get();
    const bool supplier = &type == StarterType(kSampleGoodsClass) && row.Attr == kSampleGoodsSupplier;
    std::unique_ptr<TOMAttrAddr> address = supplier ? SampleSupplierNameAddr(type) : nullptr;
    if (!address) address = std::make_unique<TOMAttrAddr>(type.IDT, attr->IDA, 0);
    part->SetAttrAddr(std::move(address));
    if (row.Attr == kSampleGoodsArrival && &type == StarterType(kSampleGoodsClass)) {
      part->ClearAction()->Selected = true;
      part->SelectDateAction()->Selected = true;
    }
    if (supplier) {
      // A typed part of a name finds the supplier; the drop-down offers the choice and the supplier's form.
      part->SetEditMethod(dpaeFindAndSelect);
      part->GoAction()->Selected = true;
    }
    const int32_t height = row.Kind == &TDComboField::StaticClass() ? 25 : 20;
    TEditableDataFieldCustom* field =
        PlaceSampleField(form, main, *row.Kind, std::move(part), {kFormFieldsLeft, top, row.Width, height});
    if (auto* blob = dynamic_cast<TDPBlob*>(attrPart)) {
      // The field's popup menu offers the document's seven actions.
      for (TDPAction* action : {blob->NewBlobAction(), blob->OpenViewAction(), blob->OpenModifyAction(),
                                blob->ApplyModifyAction(), blob->CancelModifyAction(), blob->SelectExistAction(),
                                blob->DialogInfoAction()})
        action->Selected = true;
      blob->SelectAction()->Selected = false;
    }
    if (auto* edit = dynamic_cast<TDEditField*>(field))
      if (attrPart->SelectDateAction()->Selected || supplier || passport) edit->SetShowPopupMenu(true);
    if (passport) SetSampleCaption(*field, kSampleGoodsPassport);
    if (supplier) SetSampleCaption(*field, kSampleGoodsSupplier);
    if (supplier) PlaceStarterSupplierButton(form, main, type, kFormFieldsLeft + row.Width + 4, top - 5);
    top += kFormFieldsStep;
  }
  const int32_t buttonsTop = top + 4;
  int32_t left = kFormFieldsLeft;
  for (const TClassInfo* kind : {&TDOkButton::StaticClass(), &TDCancelButton::StaticClass(), &TDApplyButton::StaticClass()}) {
    PlaceStarterButton(form, main, *kind, {left, buttonsTop, kFormButtonWidth, kActionButtonHeight});
    left += kFormButtonWidth + kFormButtonGap;
  }
}

int32_t StarterObjectFormHeight(size_t fields) {
  return kFormFieldsTop + static_cast<int32_t>(fields) * kFormFieldsStep + kFormBottomMargin;
}

bool MakeStarterGoodsForm(const TType& goods) {
  const std::vector<TStarterFormField> fields = {
      {kSampleGoodsName, &TDEditField::StaticClass(), kFormFieldWidth},
      {kSampleGoodsPrice, &TDEditField::StaticClass(), 140},
      {kSampleGoodsQuantity, &TDEditField::StaticClass(), 140},
      {kSampleGoodsArrival, &TDEditField::StaticClass(), 140},
      {kSampleGoodsMonth, &TDComboField::StaticClass(), 160},
      {kSampleGoodsInStock, &TDCheckField::StaticClass(), 200},
      {kSampleGoodsSupplier, &TDEditField::StaticClass(), kFormFieldWidth},
      {kSampleGoodsPassport, &TDEditField::StaticClass(), kFormFieldWidth},
  };
  return MakeStarterDataForm(goods, kStarterGoodsFormCaption, fkObject, StarterObjectFormHeight(fields.size()),
                             [&](TDesignForm& form, TCustomDataSource& main) {
                               FillStarterObjectForm(form, main, goods, fields);
                               // F1 opens the goods' help at the price.
                               TUserHelpFormPlugin* help = TUserHelpPlugin::AttachTo(form);
                               help->FileName = std::string(kStarterHelpFile);
                               help->Anchor = std::string(kStarterHelpAnchor);
                             });
}

bool MakeStarterSupplierForms(const TType& supplier) {
  const std::vector<TStarterFormField> fields = {
      {kSampleSupplierName, &TDEditField::StaticClass(), kFormFieldWidth},
      {kSampleSupplierCity, &TDEditField::StaticClass(), 240},
  };
  bool made = MakeStarterDataForm(supplier, kStarterSupplierFormCaption, fkObject,
                                  StarterObjectFormHeight(fields.size()), [&](TDesignForm& form, TCustomDataSource& main) {
                                    FillStarterObjectForm(form, main, supplier, fields);
                                  });
  // The list: the grid a new list form gets, with the name, city and stock sum columns, filling the form.
  made |= MakeStarterGridListForm(supplier, kStarterSuppliersFormCaption,
                                  {{kSampleSupplierName, 170}, {kSampleSupplierCity, 120}, {kSampleSupplierStockSum, 110}});
  return made;
}

}  // namespace

bool MakeStarterTextObjectForm(const TType& type, std::string_view caption, const std::vector<std::string_view>& attrs) {
  std::vector<TStarterFormField> fields;
  for (std::string_view attr : attrs) fields.push_back({attr, &TDEditField::StaticClass(), kFormFieldWidth});
  return MakeStarterDataForm(type, caption, fkObject, StarterObjectFormHeight(fields.size()),
                             [&](TDesignForm& form, TCustomDataSource& main) {
                               FillStarterObjectForm(form, main, type, fields);
                             });
}

bool MakeStarterGridListForm(const TType& type, std::string_view caption, const std::vector<TStarterGridColumn>& columns) {
  return MakeStarterDataForm(type, caption, fkList, kListFormHeight, [&](TDesignForm& form, TCustomDataSource& main) {
    TDGrid* grid = nullptr;
    for (int32_t i = 0; i < form.TCustomScenarioEntity::GetChildCount() && !grid; ++i)
      grid = dynamic_cast<TDGrid*>(form.TCustomScenarioEntity::GetChild(i));
    if (!grid) RaiseKxError("таблица образца не создана"_cp);
    for (const TStarterGridColumn& column : columns)
      if (const TAttr* attr = type.FindAttrByName(column.Attr))
        AddSampleGridColumn(*grid, main, TDGridEdit::StaticClass(), std::make_unique<TOMAttrAddr>(type.IDT, attr->IDA, 0),
                            column.Width);
    if (TKxGridCtrl* ctrl = grid->Ctrl()) {
      const TRect area = form.Form()->ClientPanel()->GetClientRect();
      ctrl->SetBounds(area.Left + kListFormGridMargin, area.Top + kListFormGridMargin,
                      area.Width() - 2 * kListFormGridMargin, area.Height() - 2 * kListFormGridMargin);
    }
    grid->SyncWindowSize();
  });
}

bool MakeStarterClassForms() {
  bool made = false;
  if (const TType* supplier = StarterType(kSampleSupplierClass)) made |= MakeStarterSupplierForms(*supplier);
  if (const TType* goods = StarterType(kSampleGoodsClass)) made |= MakeStarterGoodsForm(*goods);
  made |= MakeStarterTreeForms();
  return made;
}

void PlaceStarterGoodsButtons(TDesignDesktop& desktop) {
  TCustomDataSource* goods = StarterDesktopSource(desktop, kSampleGoodsSourceName);
  if (!goods) return;
  int32_t left = kSampleGridLeft;
  const int32_t top = kSampleGridTop + kSampleGridHeight + kDesktopButtonGap;
  for (const TClassInfo* kind :
       {&TDCreateButton::StaticClass(), &TDModifyButton::StaticClass(), &TDDeleteButton::StaticClass()}) {
    PlaceStarterButton(desktop, *goods, *kind, {left, top, kDesktopButtonWidth, kActionButtonHeight});
    left += kDesktopButtonWidth + kDesktopButtonGap;
  }
}

}  // namespace kx
