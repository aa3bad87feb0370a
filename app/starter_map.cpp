// The starter's warehouse, its scheme resource, its map form and the map's opener on the desktop.
#include "app/starter_map.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_layout.h"
#include "construction/meta_constructor.h"
#include "controls/button.h"
#include "controls/containers.h"
#include "controls/kx_form.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_grid.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"
#include "reports/dmap.h"
#include "reports/dmap_layout.h"
#include "reports/dmap_templates.h"
#include "scenario/cl_data_source.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/setting_structs.h"
#include "values/component_saver.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx {
namespace {

// The warehouses' form: the map fills it but for the margin; the scheme resource's templates in a row.
constexpr int32_t kMapFormLeft = 80, kMapFormTop = 40, kMapFormWidth = 720, kMapFormHeight = 480;
// The step is the width plus a gap of 40, so places 0, 1 and 2 start at 20, 200 and 380.
constexpr int32_t kTemplateLeft = 20, kTemplateTop = 20, kTemplateWidth = 140, kTemplateHeight = 40,
                  kTemplateStep = 180;
// The warehouse's empty scheme: 660 by 400 pixels in 0.1 mm.
constexpr int32_t kStorePageWidth = 1746, kStorePageHeight = 1058;
// The logic picture's pictures: in stock, out of stock, no data.
constexpr std::string_view kStockPicture = "res>ok", kNoStockPicture = "res>cancel", kNoDataPicture = "res>help";

// Looked up by GUID, so the type's name in the declaration does not matter; null without a
// declaration or the type.
const TType* MapType() {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  return declaration ? declaration->Types().FindByGUID(kMapTypeGUID) : nullptr;
}

// Serves both as the test whether a class already has such a form and as the source of its
// address. Null when the model lacks the type or the type has no form of that kind; otherwise the
// caller owns a new address.
std::unique_ptr<TOMFormAddr> FirstFormOf(const TType& type, TFormType formType, TFormKind kind) {
  TOMType* omType = GetOMGlobal().GetType(type.IDT);
  TOMForm* form = omType ? FindFirstClassForm(omType->GetAddr(), formType, kind) : nullptr;
  return form ? std::make_unique<TOMFormAddr>(form->GetAddr()) : nullptr;
}

// The attribute of a good reached from the superclass: the root object's list of goods (the reverse of
// the good's super-object attribute), then the attribute. None without either.
std::unique_ptr<TOMAttrAddr> GoodsAttrFromRoot(const TType& goods, std::string_view name) {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  const TType* superclass = declaration ? declaration->Types().GetSuperclassType() : nullptr;
  const TAttr* super = goods.GetSuperObjectAttr();
  const TAttr* list = super ? super->RelatedAttr : nullptr;
  const TAttr* attr = goods.FindAttrByName(name);
  if (!superclass || !list || !attr) return nullptr;
  // The address starts at the superclass and ends at the good's attribute; the step between them,
  // through the list of goods, goes into Path. Reading it therefore runs root object, list, good,
  // attribute.
  auto address = std::make_unique<TOMAttrAddr>(superclass->IDT, attr->IDA, 0);
  address->Path.push_back({list->IDA, 0});
  return address;
}

// The data value of a template: the good's attribute, chosen through the root's list of goods (default
// choice options), opening the good's form.
bool BindGoodsValue(TDMapAttrDataValueProperty& value, const TType& goods, std::string_view name) {
  // The order matters: Edit is derived from the address and Setting from Edit, so each needs the
  // one before it. When the good lacks the attribute, Addr is left null, the other members are not
  // touched and the answer is false.
  value.Addr = GoodsAttrFromRoot(goods, name);
  if (!value.Addr) return false;
  value.Func = 0;
  value.Edit = TDMapAttrDataValueProperty::DeriveEdit(*value.Addr, false);
  value.Setting = value.Edit ? DefaultSettingOptions(*value.Edit) : nullptr;
  value.CreateFormOptions();
  return true;
}

// The image is only a carrier and is gone on return; the cell it was saved to passes to the
// caller, which here puts it straight into a picture's reset. Null when no image loads under the
// name.
PCell PictureCell(std::string_view name) {
  std::unique_ptr<TKxImage> image = LoadKxImageByName(name);
  return image ? image->SaveToCell() : nullptr;
}

// A template under the resource at the n-th place of the row, its control built and shown.
template <class T>
T* AddTemplate(TDesignForm& resource, std::string_view name, int32_t place) {
  // The element is made with the resource as its owner, but a failure in any step of the set-up
  // frees it here before the exception goes on, so no half-built template stays in the resource.
  // On success the caller gets a plain pointer that it must not free.
  auto* element = new T(&resource);
  try {
    element->SetParentEntity(&resource);
    element->SetSession(resource.GetSession());
    element->SetTemplateName(name);
    element->EnsureGuid();
    element->BuildControl();
    // Bounds can be set only once BuildControl has made the control, and are skipped when it is no
    // platform control.
    if (auto* control = dynamic_cast<platform::TControl*>(element->GetControl()))
      control->SetBounds(kTemplateLeft + place * kTemplateStep, kTemplateTop, kTemplateWidth, kTemplateHeight);
    element->ShowControl();
  } catch (...) {
    element->Free();
    throw;
  }
  return element;
}

// The scheme resource: a label, the good's name and the picture by В наличии.
void FillSchemeResource(TDesignForm& resource, const TType& goods) {
  // The label is the one template without a data value, so its pointer is not kept. The other two
  // are bound first and have ApplyProperties called last, when the value and, for the logic
  // picture, all three pictures are in place.
  AddTemplate<TTextDMapAttr>(resource, kStarterMapLabelTemplate, 0);
  auto* name = AddTemplate<TDataValueDMapAttr>(resource, kStarterMapNameTemplate, 1);
  BindGoodsValue(name->DataValue(), goods, kSampleGoodsName);
  name->ApplyProperties();
  auto* stock = AddTemplate<TLogicPicDMapAttr>(resource, kStarterMapStockTemplate, 2);
  BindGoodsValue(stock->DataValue(), goods, kSampleGoodsInStock);
  stock->Picture().Picture.reset(PictureCell(kStockPicture));
  stock->Picture2().Picture.reset(PictureCell(kNoStockPicture));
  stock->PictureEmpty().Picture.reset(PictureCell(kNoDataPicture));
  stock->ApplyProperties();
}

// A form of the type through a form modifier, laid out by `fill` in the layout session and saved as its
// resource. A list form loses the grid it is made with.
template <class TForm, class TFill>
void MakeStarterForm(const TType& type, std::string_view caption, TFormKind kind, const TFill& fill) {
  // Makes the form in the model first, because the design entity is then built on that form's
  // address. The entity is only a tool for the layout: what lasts is the resource built from it at
  // the end and saved into the model's form.
  TOMGlobal& model = GetOMGlobal();
  TOMType* omType = model.GetType(type.IDT);
  if (!omType) RaiseKxError("форма склада не создана"_cp);
  std::unique_ptr<TOMFormAddr> address = CreateClassForm(*omType, caption, ftClass, kind);
  TOMForm* form = model.GetFormByAddr(*address);
  if (!form) RaiseKxError("форма склада не создана"_cp);
  std::unique_ptr<IEntitySession> layout = MakeStarterLayoutSession();
  auto* entity = new TForm(nullptr);
  // Declared after the session and the address, so it runs before they are destroyed: the entity
  // is freed while both are still alive, also when `fill` raises.
  auto freeEntity = ScopeExit([&] { entity->Free(); });
  entity->SetSession(layout.get());
  entity->SetFormAddr(address.get());
  entity->BuildControl();
  if (!entity->Form()) RaiseKxError("форма склада не создана"_cp);
  entity->Form()->SetBounds(kMapFormLeft, kMapFormTop, kMapFormWidth, kMapFormHeight);
  // Counting down keeps the indexes still to be visited valid when a freed grid leaves the list.
  // The qualified calls use the base class's child list even if the form class overrides these
  // methods.
  for (int32_t i = entity->TCustomScenarioEntity::GetChildCount() - 1; i >= 0; --i)
    if (auto* grid = dynamic_cast<TDGrid*>(entity->TCustomScenarioEntity::GetChild(i))) grid->Free();
  // Runs after the bounds are set and the grids are gone, so `fill` can measure the client area
  // and place its controls over all of it.
  fill(*entity);
  TCellPtr resource(entity->BuildResource());
  form->SaveFormResource(resource.get());
}

// The map over the warehouse's Схема, filling the form, its templates from the resource.
void PlaceStoreMap(TDesignForm& form, const TType& store, const TOMFormAddr& resource) {
  // Needs a form already built with its data source, as MakeStarterForm passes it. A form without
  // a client data source or a class without the scheme attribute raises, and then no resource is
  // saved.
  auto* main = dynamic_cast<TClDataSource*>(form.GetDataSource());
  const TAttr* scheme = store.FindAttrByName(kSampleStoreScheme);
  if (!main || !scheme) RaiseKxError("форма склада не создана"_cp);
  // The window holds a single row, since the one map on the form shows the scheme of one
  // warehouse.
  main->SetWindowSize(1);
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(store.IDT, scheme->IDA, 0));
  // The layout a user saves is stored at once.
  part->SetAutoApply(true);
  const TRect area = form.Form()->ClientPanel()->GetClientRect();
  TEditableDataFieldCustom* field = PlaceSampleField(
      form, *main, TDMap::StaticClass(), std::move(part),
      {area.Left + kListFormGridMargin, area.Top + kListFormGridMargin, area.Width() - 2 * kListFormGridMargin,
       area.Height() - 2 * kListFormGridMargin});
  // PlaceSampleField answers the general field type, while the resource's address can be set only
  // through the map's own settings.
  auto* map = dynamic_cast<TDMap*>(field);
  if (!map) RaiseKxError("форма склада не создана"_cp);
  map->Settings().SetFormAddr(&resource);
}

// Raises rather than answering some default number, so a missing attribute stops the work; inside
// MakeStarterMapObjects that leads to the rollback.
int32_t StoreIDA(const TType& type, std::string_view name) {
  const TAttr* attr = type.FindAttrByName(name);
  if (!attr) RaiseKxError(std::string("нет атрибута склада "_cp) + std::string(name));
  return attr->IDA;
}

// An empty scheme whose page fills the map form: no elements, the size in 0.1 mm (a pixel is 254/96 of
// them on the screen the map draws for).
PCell EmptyStoreLayout() {
  TObjMaker elements;
  TObjMaker layout;
  // The list of elements is stored even though it is empty, so the layout has the object that
  // SchemeElementLines looks for under this key.
  TComponentSaver::StoreValue(layout, kKeyLayoutChilds, elements.ExtractObject(true));
  // The page sizes are the pixels turned into 0.1 mm and cut to whole numbers: 660 * 254 / 96 =
  // 1746.25 gives 1746, and 400 * 254 / 96 = 1058.33 gives 1058.
  TComponentSaver::StoreValue(layout, kKeyLayoutWidth, MakeIntCell(kStorePageWidth));
  TComponentSaver::StoreValue(layout, kKeyLayoutHeight, MakeIntCell(kStorePageHeight));
  return layout.ExtractObject(true);
}

// Answers an empty text when there is no object or no value, so callers can append the result
// without a check. It reads session data, and StarterMapLines calls it inside its read session.
std::string AttrText(uint32_t ido, int32_t ida) {
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
  std::unique_ptr<TCustomVal> value = object ? object->GetAttrVal(ida, 0) : nullptr;
  return value ? value->GetText() : std::string();
}

// The element lines of one stored scheme (see StarterMapLines).
std::vector<std::string> SchemeElementLines(const TCell* layout, const TType* goods) {
  // Each line is the element's GUID, the name of its good and its left and top, joined by " | ".
  // An element G bound to a good N at 20, 30 gives "G | N | 20, 30"; one without a good gives "G |
  // | 20, 30". A missing part leaves its field empty but keeps both separators, so the fields stay
  // in their places.
  std::vector<std::string> lines;
  // The const_cast only meets the parameter type of TObjMaker: the cells are just read here, and
  // the layout stays with the caller, whose TCellPtr must outlive this call.
  TObjMaker record(const_cast<PCell>(layout), false);
  const TCell* childs = TComponentSaver::FindValue(record, kKeyLayoutChilds);
  if (GetCellType(childs) != CELL_OBJECT) return lines;
  const TAttr* name = goods ? goods->FindAttrByName(kSampleGoodsName) : nullptr;
  TObjMaker elements(const_cast<PCell>(childs), false);
  const uint32_t count = elements.GetFieldCount(0);
  // Fields are numbered from 1, so the loop includes `count`. Fields that are no node are passed
  // over before Enter and give no line, hence the caller's count may be lower than the field
  // count.
  for (uint32_t i = 1; i <= count; ++i) {
    if (GetCellType(elements.FindCell(i)) != CELL_NODE) continue;
    elements.Enter(i);
    const TCell* guid = TComponentSaver::FindValue(elements, kKeyLayoutGuid);
    std::string line = GetCellType(guid) == CELL_STR ? ReadStrCell(guid) : std::string();
    line += " | ";
    if (const TCell* object = TComponentSaver::FindValue(elements, "ObjAddr_1"); object && name) {
      std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(object);
      if (auto* address = dynamic_cast<TOMDObjAddr*>(value.get())) {
        const uint32_t ido = address->DataAddr().GetObjectID();
        // A stored scheme can name an object the session does not hold, so this is asked before
        // the name is read; such an element keeps an empty name.
        if (SessionHoldsObject(ido)) line += AttrText(ido, name->IDA);
      }
    }
    line += " | ";
    const TCell* props = TComponentSaver::FindValue(elements, "props");
    if (GetCellType(props) == CELL_OBJECT) {
      TObjMaker label(const_cast<PCell>(props), false);
      const TCell* bounds = TComponentSaver::FindValue(label, "BoundsRect");
      // A cell of another size is not read as a rectangle, and the element's place stays empty.
      if (bounds && GetCellDataSize(bounds) == 16) {
        const TRect rect = ReadRectCell(bounds);
        line += std::to_string(rect.Left) + ", " + std::to_string(rect.Top);
      }
    }
    // Pairs with the Enter above. Nothing between the two may `continue`, or the next FindCell
    // would search inside this element instead of the list.
    elements.Leave();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

void TStarterMapButton::CreateControl() {
  // The base class goes first because it makes the control that Button() then answers.
  TDActionButton::CreateControl();
  if (TKxButton* button = Button()) button->Text().SetText(kStarterStoreFormCaption);
}

void TStarterMapButton::Execute() {
  const TType* store = StarterType(kSampleStoreClass);
  // The form is looked up at each press, so one made after the button was placed is found. A null
  // address is passed on deliberately: OpenStarterForm raises the given message for it.
  OpenStarterForm(*this, store ? FirstFormOf(*store, ftClass, fkList) : nullptr, Button(), kStarterNoMapForm);
}

void RegisterStarterMapClasses() {
  TClassList& entities = EntityClassList();
  // The check by name lets this be called repeatedly without registering the class twice.
  if (!entities.FindClassOrNil(TStarterMapButton::StaticClass().Name()))
    entities.RegisterClass(TStarterMapButton::StaticClass());
}

void AddStarterMapClass(TMetaConstructor& constructor) {
  TTypes& types = constructor.GetTypes();
  // The goods class must already be in the declaration, so this has to run after the step that
  // adds it. A declaration that already has the warehouse class is left as it is.
  if (!types.FindByName(kSampleGoodsClass) || types.FindByName(kSampleStoreClass)) return;
  // A new declaration gets the map type as a designer start gives it, from the type plugins.
  if (!types.FindByGUID(kMapTypeGUID)) constructor.RunTypePlugins(false);
  // Looked up again because the plugins may have just added the type. If it is still missing, no
  // warehouse class is made at all, rather than one without a scheme.
  const TType* map = types.FindByGUID(kMapTypeGUID);
  if (!map) return;
  const uint8_t classKind = types.GetType(kIdtStandardClass)->kind;
  const int32_t store = constructor.CreateTypeObj(kSampleStoreClass, classKind, kIdtStandardClass)->IDT;
  const TType& text = *types.GetType(kIdtString);
  constructor.CreateAttrObj(store, kSampleStoreName, 0, text.Exactness, "", 0, 0, nullptr, nullptr, 0, text);
  constructor.CreateAttrObj(store, kSampleStoreScheme, 0, map->Exactness, "", 0, 0, nullptr, nullptr, 0, *map);
}

bool MakeStarterMapObjects(bool newStore) {
  if (!newStore) return false;
  TTransactionEngine& engine = *GetTransactionEngine();
  // The session opened here is ended once on each way out: with false when the class is missing or
  // a step raises, with true after the object is complete. A store therefore gets the whole
  // warehouse or nothing of it.
  engine.BeginModify(0);
  try {
    const TType* store = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleStoreClass);
    if (!store) {
      engine.EndModify(false);
      return false;
    }
    uint32_t ido = 0;
    TAtomString title(kSampleStoreTitle);
    // The scheme starts empty, its page as large as the map form shows it.
    TCellPtr layout(EmptyStoreLayout());
    std::unique_ptr<TAtomExternal> scheme = LayoutCellToAtom(layout.get());
    // The setters take no object number and work on the object just created, so the creation must
    // come first. The `||` chain stops at the first step that fails, and the raise below turns
    // that into a rollback.
    if (!DoAction_CreateObject(*store, ido) || !DoAction_SetObject(kIdaSuperObject, 0, kRootObjectId) ||
        !DoAction_SetValue(StoreIDA(*store, kSampleStoreName), 0, &title, false) ||
        !DoAction_SetValue(StoreIDA(*store, kSampleStoreScheme), 0, scheme.get(), false))
      RaiseKxError("склад не записан"_cp);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  // Stands outside the try, so an exception from the commit itself does not lead to a second
  // EndModify.
  engine.EndModify(true);
  return true;
}

bool MakeStarterMapForms() {
  const TType* store = StarterType(kSampleStoreClass);
  const TType* goods = StarterType(kSampleGoodsClass);
  const TType* map = MapType();
  if (!store || !goods || !map) return false;
  bool made = false;
  // Each form is checked on its own, so a repeated call makes just those still lacking. The scheme
  // resource comes first because the warehouse's form needs its address.
  if (!FirstFormOf(*map, ftClass, fkObject)) {
    MakeStarterForm<TDesignObjectForm>(*map, kStarterSchemeResourceCaption, fkObject,
                                       [&](TDesignForm& form) { FillSchemeResource(form, *goods); });
    made = true;
  }
  // The choice of a good on the map opens the goods' list.
  made |= MakeStarterGridListForm(*goods, kStarterGoodsListCaption, {{kSampleGoodsName, 240}, {kSampleGoodsPrice, 120}});
  // Looked up afresh, which covers a resource made a moment ago as well as one from an earlier
  // run. It stays alive through the making of the warehouse's form, which takes it by reference.
  std::unique_ptr<TOMFormAddr> resource = FirstFormOf(*map, ftClass, fkObject);
  if (resource && !FirstFormOf(*store, ftClass, fkList)) {
    MakeStarterForm<TDesignListForm>(*store, kStarterStoreFormCaption, fkList,
                                     [&](TDesignForm& form) { PlaceStoreMap(form, *store, *resource); });
    made = true;
  }
  return made;
}

void PlaceStarterMapButton(TDesignDesktop& desktop) {
  const TType* store = StarterType(kSampleStoreClass);
  // Without the list form a press could only raise, so no button is placed.
  if (!store || !FirstFormOf(*store, ftClass, fkList)) return;
  // The desktop owns the button, and PlaceStarterRowButton frees it if its set-up fails, so
  // nothing is to be released here.
  PlaceStarterRowButton(desktop, new TStarterMapButton(&desktop), kStarterMapButtonLeft, kStarterMapButtonWidth);
}

std::vector<std::string> StarterMapLines() {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  // Ends the read session on each way out, including the early return and a raise from StoreIDA.
  auto end = ScopeExit([&] { engine.EndRead(); });
  const TTypes& types = SessionDataEngine().GetDeclaration()->Types();
  const TType* store = types.FindByName(kSampleStoreClass);
  const TType* goods = types.FindByName(kSampleGoodsClass);
  if (!store) return lines;
  const int32_t nameIDA = StoreIDA(*store, kSampleStoreName), schemeIDA = StoreIDA(*store, kSampleStoreScheme);
  for (uint32_t ido : StarterObjectsOf(store)) {
    std::vector<std::string> elements;
    bool damaged = false;
    // The try covers one warehouse, so a scheme that cannot be read is logged and the walk goes on
    // to the next. `elements` is assigned only after the whole scheme was read, so a damaged one
    // contributes no partial lines.
    try {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      std::unique_ptr<TCustomVal> value = object->GetAttrVal(schemeIDA, 0);
      // The atom sits inside a value wrapper, so two casts are needed; `atom` is null when either
      // does not fit.
      const auto* held = dynamic_cast<const TAtomVal*>(value.get());
      const auto* atom = held ? dynamic_cast<const TAtomExternal*>(held->GetValue()) : nullptr;
      TCellPtr layout(LayoutCellFromAtom(atom));
      if (layout) elements = SchemeElementLines(layout.get(), goods);
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kStarterLogChannel, e.what());
      damaged = true;
    }
    // A warehouse W with two elements gives "W | 2" and then their two lines; a damaged one gives
    // "W | damaged" alone. The count thus tells a reader how many of the following lines belong to
    // the warehouse.
    lines.push_back(AttrText(ido, nameIDA) + " | " + (damaged ? std::string("damaged") : std::to_string(elements.size())));
    lines.insert(lines.end(), elements.begin(), elements.end());
  }
  return lines;
}

}  // namespace kx
