// The starter's data tree of the goods by their groups (app/starter_tree.h).
#include "app/starter_tree.h"

#include <memory>
#include <string>

#include "app/starter_app.h"
#include "app/starter_layout.h"
#include "construction/meta_constructor.h"
#include "controls/kx_tree.h"
#include "controls/text_container.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_tree.h"
#include "dataparts/dp_tree_part.h"
#include "designer/design_forms.h"
#include "construction/relation.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/cl_data_source.h"
#include "scenario/data_source.h"
#include "scenario/ds_links.h"

namespace kx {
namespace {

// The sample's groups in the order they are made; a parent named by its index (-1: a top group).
struct TSampleGroup {
  std::string_view Name;
  // An index into this same table, and it has to point at an earlier row: MakeStarterTreeObjects
  // fills its ids row by row, so a parent further down would still be 0 when it is read. Row 2,
  // "Бумажные изделия", has 0 here and so goes under "Канцелярия".
  int Parent;
};
constexpr TSampleGroup kSampleGroups[] = {
    {"Канцелярия"_cp, -1},
    {"Письменные принадлежности"_cp, 0},
    {"Бумажные изделия"_cp, 0},
    {"Продукты"_cp, -1},
};
// The sample's first goods (app/starter_sample.cpp) and the groups they go in.
struct TSampleGoodsGroup {
  std::string_view Goods;
  // An index into kSampleGroups, so inserting or reordering rows there moves the goods too. 1 puts
  // "Карандаш" in "Письменные принадлежности".
  int Group;
};
constexpr TSampleGoodsGroup kSampleGoodsGroups[] = {
    {"Карандаш"_cp, 1},
    {"Тетрадь в клетку"_cp, 2},
    {"Ручка шариковая"_cp, 1},
};
constexpr int32_t kTreeNameColumnWidth = 380, kTreePriceColumnWidth = 150;

// Null stands both for no declaration and for a class the declaration lacks, so callers test one
// result.
const TType* TreeClass(std::string_view name) {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  return declaration ? declaration->Types().FindByName(name) : nullptr;
}

// For attributes that must exist: a missing one raises with its name in the message. Optional
// attributes are tested with FindAttrByName before this is called.
int32_t TreeIDA(const TType& type, std::string_view name) {
  const TAttr* attr = type.FindAttrByName(name);
  if (!attr) RaiseKxError(std::string("нет атрибута образца "_cp) + std::string(name));
  return attr->IDA;
}

// Turns a failed action into an exception, so that MakeStarterTreeObjects leaves through its catch
// and ends the modification with false.
void TreeCheck(bool done) {
  if (!done) RaiseKxError("группы образца не записаны"_cp);
}

// A list data source of the class on the desktop, under the name.
TClDataSource* TreeSource(TDesignDesktop& desktop, const TType& type, std::string_view name) {
  auto* source = dynamic_cast<TClDataSource*>(desktop.CreateOwnDataSource(true));
  // The cast gives null both for no source and for a source of another class, so this one test
  // covers the two.
  if (!source) RaiseKxError("источник данных образца не создан"_cp);
  source->SetName(name);
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(type.IDT));
  source->SetIsList(true);
  return source;
}

// A text field of the template showing the attribute of the template's data source.
void AddTreeTextField(TDPTreeItemDSListCustom& owner, TClDataSource& source, const TType& type, std::string_view attr,
                      std::string_view textTemplate = {}) {
  auto field = std::make_unique<TDPTextField>(nullptr);
  // The source is held by plain pointer, while the data part and then the field itself are moved
  // to their owners.
  field->SetDataSource(&source);
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(type.IDT, TreeIDA(type, attr), 0));
  field->SetDataPart(std::move(part));
  field->SetTemplate(textTemplate);
  owner.AddField(std::move(field));
}

void AddTreeColumn(TDPTreeCustom& tree, std::string_view caption, int32_t width) {
  auto column = std::make_unique<TDPTreeColumn>();
  column->Text().SetText(caption);
  column->Width = width;
  tree.Columns().Add(std::move(column));
}

}  // namespace

// The class comes before the relations because each relation needs both of its ends. An existing
// group class is taken as it stands: its name and parent reference are neither checked nor added.
void AddStarterTreeClasses(TMetaConstructor& constructor) {
  TTypes& types = constructor.GetTypes();
  TType* goods = types.FindByName(kSampleGoodsClass);
  if (!goods) return;
  TType* group = types.FindByName(kSampleGroupClass);
  if (!group) {
    const uint8_t classKind = types.GetType(kIdtStandardClass)->kind;
    group = constructor.CreateTypeObj(kSampleGroupClass, classKind, kIdtStandardClass);
    const TType& text = *types.GetType(kIdtString);
    constructor.CreateAttrObj(group->IDT, kSampleGroupName, 0, text.Exactness, "", 0, 0, nullptr, nullptr, 0, text);
    // Родитель: the group above; its other end Подгруппы lists the groups under a group.
    constructor.CreateRelation(false, *group, 0, nullptr, 0, nullptr, 1, 0, rkSingle, kSampleGroupSubgroups,
                               kSampleGroupParent, *group);
  }
  // Tested apart from the class, so a declaration that already has the groups but not this
  // reference still gets it, and a second call adds nothing.
  if (!goods->FindAttrByName(kSampleGoodsGroup))
    constructor.CreateRelation(false, *goods, 0, nullptr, 0, nullptr, 1, 0, rkSingle, kSampleGroupGoods,
                               kSampleGoodsGroup, *group);
}

// All groups and goods references are made in one modification, which ends with true only when
// every step succeeded.
bool MakeStarterTreeObjects(bool newStore) {
  if (!newStore) return false;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  try {
    const TTypes& types = SessionDataEngine().GetDeclaration()->Types();
    const TType* groupType = types.FindByName(kSampleGroupClass);
    const TType* goodsType = types.FindByName(kSampleGoodsClass);
    if (!groupType || !goodsType || !goodsType->FindAttrByName(kSampleGoodsGroup)) {
      // A plain return does not pass through the catch below, so the modification has to be ended
      // here as well.
      engine.EndModify(false);
      return false;
    }
    // The ids of the created groups by their row in kSampleGroups; both the parents and the goods
    // rows are looked up through it.
    uint32_t groups[std::size(kSampleGroups)] = {};
    for (size_t i = 0; i < std::size(kSampleGroups); ++i) {
      TreeCheck(DoAction_CreateObject(*groupType, groups[i]));
      // The setting actions name no object: they work on the current one, here the group just
      // created. Nothing that changes the current object may come between the creation and these
      // calls.
      TreeCheck(DoAction_SetString(TreeIDA(*groupType, kSampleGroupName), 0, kSampleGroups[i].Name));
      // A top group hangs under the root, a sub-group under its parent only.
      if (kSampleGroups[i].Parent < 0)
        TreeCheck(DoAction_SetObject(kIdaSuperObject, 0, kRootObjectId));
      else
        TreeCheck(DoAction_SetObject(TreeIDA(*groupType, kSampleGroupParent), 0, groups[kSampleGroups[i].Parent]));
    }
    // The first goods by their names.
    const int32_t nameIDA = TreeIDA(*goodsType, kSampleGoodsName);
    for (uint32_t ido : StarterObjectsOf(goodsType)) {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      if (!object) continue;
      std::unique_ptr<TCustomVal> name = object->GetAttrVal(nameIDA, 0);
      const std::string text = name ? name->GetText() : std::string();
      // The whole name has to match, and several goods of one name all get the group. Goods
      // outside the table keep no group.
      for (const TSampleGoodsGroup& row : kSampleGoodsGroups)
        if (text == row.Goods) {
          // The current object is still the last group made or the previous good, so the good has
          // to be made current before its reference is set.
          TreeCheck(DoAction_SetCurrent(ido));
          TreeCheck(DoAction_SetObject(TreeIDA(*goodsType, kSampleGoodsGroup), 0, groups[row.Group]));
        }
    }
  } catch (...) {
    // Ended before the exception goes on, so that the engine is not left inside an open
    // modification.
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
  return true;
}

bool MakeStarterTreeForms() {
  const TType* group = TreeClass(kSampleGroupClass);
  return group && MakeStarterTextObjectForm(*group, kStarterGroupFormCaption, {kSampleGroupName});
}

void PlaceStarterTree(TDesignDesktop& desktop) {
  const TType* groupType = TreeClass(kSampleGroupClass);
  const TType* goodsType = TreeClass(kSampleGoodsClass);
  const TAttr* goodsGroup = goodsType ? goodsType->FindAttrByName(kSampleGoodsGroup) : nullptr;
  const TAttr* groupGoods = groupType ? groupType->FindAttrByName(kSampleGroupGoods) : nullptr;
  // Everything the tree can't do without is checked before the first source is created, so an
  // incomplete declaration leaves the desktop untouched.
  if (!groupType || !goodsGroup || !groupGoods || !groupType->FindAttrByName(kSampleGroupParent)) return;
  TClDataSource* groups = TreeSource(desktop, *groupType, kStarterTreeGroupsSource);
  TClDataSource* goods = TreeSource(desktop, *goodsType, kStarterTreeGoodsSource);
  // The goods of the current group: the group's list Товары, whose other end is the good's Группа.
  // The layout's data sources have no server twin to tell: the link is made as the form stores it.
  TDSLink* link = goods->TCustomDataSource::CreateLink();
  // The master end is the group's list and the slave end the good's reference, two sides of one
  // relation. The master source is given by its directory index, so the groups source has to exist
  // first.
  link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(groupType->IDT, groupGoods->IDA, 0));
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(goodsType->IDT, goodsGroup->IDA, 0));
  link->SetStaticMasterIndex(groups->GetDirectoryIndex());

  auto* tree = new TDPTree(&desktop);
  tree->SetParentEntity(&desktop);
  tree->SetSession(desktop.GetSession());
  tree->BuildControl();
  auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
  auto groupList = std::make_unique<TDPTreeItemDSList>(nullptr);
  groupList->SetDataSource(groups);
  // Makes the one group template serve every depth: a group's sub-groups are found by this
  // reference and shown by the same template.
  groupList->SetRecursiveRef(
      std::make_unique<TOMAttrAddr>(groupType->IDT, TreeIDA(*groupType, kSampleGroupParent), 0));
  groupList->SetDeleteEnabled(true);
  AddTreeTextField(*groupList, *groups, *groupType, kSampleGroupName);
  auto goodsList = std::make_unique<TDPTreeItemDSList>(nullptr);
  goodsList->SetDataSource(goods);
  goodsList->SetDeleteEnabled(true);
  AddTreeTextField(*goodsList, *goods, *goodsType, kSampleGoodsName);
  // The price is optional, unlike the name. Without it the goods get no second field, though the
  // price column is still added below.
  if (goodsType->FindAttrByName(kSampleGoodsPrice))
    AddTreeTextField(*goodsList, *goods, *goodsType, kSampleGoodsPrice, kSamplePriceTemplate);
  // The template is put together from the inside out: each move empties the local pointer, so an
  // item's fields have to be added before it is handed to its parent.
  groupList->AddChild(std::move(goodsList));
  root->AddChild(std::move(groupList));
  AddTreeColumn(*tree, kSampleGoodsName, kTreeNameColumnWidth);
  AddTreeColumn(*tree, kSampleGoodsPrice, kTreePriceColumnWidth);
  tree->SetColumnsVisible(true);
  tree->SetSelectLine(true);
  tree->SetRootTemplate(std::move(root));
  if (TKxTree* ctrl = tree->Ctrl()) {
    ctrl->SetBounds(kStarterTreeLeft, kStarterTreeTop, kStarterTreeWidth, kStarterTreeHeight);
    ctrl->SetVisible(true);
  }
  tree->ShowControl();
}

// Walks the object ids upwards once within a read. Groups go straight into the result and goods
// are kept aside until the end.
std::vector<std::string> StarterTreeLines() {
  std::vector<std::string> lines;
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  try {
    const TTypes& types = SessionDataEngine().GetDeclaration()->Types();
    const TType* groupType = types.FindByName(kSampleGroupClass);
    const TType* goodsType = types.FindByName(kSampleGoodsClass);
    TState2* state = ThreadContext ? ThreadContext->GetState() : nullptr;
    // Without a state this is 0, the loop does not run and the result is empty.
    const uint32_t last = state ? state->GetLastObjectID() : 0;
    // The name of the object that the reference of the view names (empty without one).
    auto referenced = [](TStructValEx& object, const TType& type, std::string_view reference) {
      const TAttr* attr = type.FindAttrByName(reference);
      if (!attr || !object.CanStep(attr->IDA, 0)) return std::string();
      // This moves the caller's own object on to the referenced one. Both branches below therefore
      // read the name first; read afterwards, it would come from the group instead.
      object.StepInto(attr->IDA, 0);
      return object.GetCaption();
    };
    std::vector<std::string> goodsLines;
    for (uint32_t ido = kRootObjectId + 1; groupType && goodsType && ido <= last; ++ido) {
      // Not every number up to the last id need be an object the session holds, so gaps are passed
      // over before an object is built.
      if (!SessionHoldsObject(ido)) continue;
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      if (!object || object->IsDeleted()) continue;
      if (object->Type == groupType) {
        std::unique_ptr<TCustomVal> name = object->GetAttrVal(TreeIDA(*groupType, kSampleGroupName), 0);
        const std::string text = name ? name->GetText() : std::string();
        // A sub-group gives "Письменные принадлежности | Канцелярия"; a top group such as
        // "Продукты" ends after the bar and its space.
        lines.push_back(text + " | " + referenced(*object, *groupType, kSampleGroupParent));
      } else if (object->Type == goodsType) {
        std::unique_ptr<TCustomVal> name = object->GetAttrVal(TreeIDA(*goodsType, kSampleGoodsName), 0);
        const std::string text = name ? name->GetText() : std::string();
        const std::string group = referenced(*object, *goodsType, kSampleGoodsGroup);
        // For example "Карандаш > Письменные принадлежности". A group with an empty caption counts
        // as no group here.
        if (!group.empty()) goodsLines.push_back(text + " > " + group);
      }
    }
    // Keeps the goods after all the groups whatever their ids; the sample goods exist before the
    // groups are made.
    lines.insert(lines.end(), goodsLines.begin(), goodsLines.end());
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return lines;
}

}  // namespace kx
