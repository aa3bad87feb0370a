/*
 * Turns a tree of metadata routes into two linked lists of rows: attributes on the left and, for
 * the selected attribute, its output functions on the right. Rows only point at route nodes; tree_
 * owns them, filled either by the caller or by a scan on the first show. A change of group, filter
 * or mode saves the settings, rebuilds the left rows through BuildUnder, ApplyFilters and, in mode
 * A, RemoveEmptyBranches, and then refills the functions. Apply takes the result from the right
 * list, not the left one. The flag suppressed_ is shared by the event handlers: while it is true,
 * changes the code itself makes to the controls start no saving, rebuilding or expansion.
 */
#include "designdialogs/route_picker.h"

#include <utility>
#include <vector>

#include "construction/route_scanner.h"
#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/kx_memo.h"
#include "controls/kx_tool_bar.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/job_manager.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_routes.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

constexpr std::string_view kRouteDialogChannel = "OMRouteTreeDialog";

// Key is the name under which the group's checked state is kept in the configuration store, so
// changing a Key loses the saved choice.
struct TGroupEntry {
  std::string_view Caption, Image, Key;
};
// Indexed by TRouteGroup, so the order must follow that enumeration: a swapped row would give a
// button the caption and stored state of another group.
const TGroupEntry kGroupEntries[TOMRouteTreeDialog::rgCount] = {
    {"Свои"_cp, "attribute", "ShowOwnCheck"},
    {"По унитарной ссылке"_cp, "ref16", "ShowFrwdCheck"},
    {"По списковой ссылке"_cp, "scroll", "ShowBkwdCheck"},
    {"Все варианты"_cp, "scroll::::res>ok", "ShowAllCheck"},
};
constexpr std::string_view kAllFuncsKey = "ShowFuncsCheck";
constexpr std::string_view kModeKey = "Mode";

// IconIDT only picks the picture of the combo entry; the type actually filtered on comes from
// kTypeFilterIDT at the same index, so both tables must keep one order.
struct TTypeFilterEntry {
  std::string_view Caption;
  int32_t IconIDT;
};
const TTypeFilterEntry kTypeFilters[TOMRouteTreeDialog::kTypeFilterCount] = {
    {"Все"_cp, 2},    {"Целевой"_cp, 9}, {"Строки"_cp, 10}, {"Числа"_cp, 14},
    {"Логика"_cp, 4}, {"Даты"_cp, 11},   {"Время"_cp, 12},
};
// The standard type each entry of "Выбрать тип" keeps (0: no filter; entry 1 asks the scanner).
constexpr int32_t kTypeFilterIDT[TOMRouteTreeDialog::kTypeFilterCount] = {0, 0, 10, 14, 4, 11, 12};

// Null while no metadata constructor is published; the lookups below pass that null on to
// RouteTypeOf.
TDeclaration* RouteDeclaration() {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  return constructor ? constructor->CurrentDeclaration() : nullptr;
}

TType* PickerTypeOf(int32_t idt) { return RouteTypeOf(RouteDeclaration(), idt); }

// A unit is either a final read or an intermediate step, told apart by its dynamic class. Null
// here means there is no node, no unit, or a step.
const TLastMetaRouteUnit* LastUnit(const TMetaRouteTree* node) {
  return node ? dynamic_cast<const TLastMetaRouteUnit*>(node->GetUnit()) : nullptr;
}
const TInterimMetaRouteUnit* InterimUnit(const TMetaRouteTree* node) {
  return node ? dynamic_cast<const TInterimMetaRouteUnit*>(node->GetUnit()) : nullptr;
}
// The attribute number of either kind of unit. The result is 0 for a node without a unit and for a
// final unit that names no attribute, which BuildUnder treats as a branch cut by the scan depth.
int32_t UnitIDA(const TMetaRouteTree& node) {
  if (const TLastMetaRouteUnit* last = LastUnit(&node)) return last->IDA;
  if (const TInterimMetaRouteUnit* step = InterimUnit(&node)) return step->IDA;
  return 0;
}
// The element a unit reads.
int32_t UnitElem(const TMetaRouteTree& node) {
  if (const TLastMetaRouteUnit* last = LastUnit(&node)) return last->Elem;
  if (const TInterimMetaRouteUnit* step = InterimUnit(&node)) return step->GetElem;
  return 0;
}

// A structure or class that has descendant classes.
bool HasDescendantClasses(const TType* type) {
  if (!type || (type->kind != 4 && type->kind != 5)) return false;
  TType* child = nullptr;
  return type->NextChildType(child);
}

// The attribute's value class when it groups a hierarchy: not the type or object attribute.
bool GroupsHierarchy(const TAttr& attr) {
  return attr.IDA != 1 && attr.IDA != 3 && HasDescendantClasses(attr.GetValueType());
}

// Null for a plain tree item as well as for no item. The "nil" marker is a plain TKxTreeItem, so
// this cast is what tells it from a real route row.
TRouteTreeItem* RouteItem(TKxCustomTreeItem* item) { return dynamic_cast<TRouteTreeItem*>(item); }

// A null item stands for the top level, which lets the building, filtering and pruning code treat
// the root like any other parent.
TKxTreeItemList& ChildrenOf(TKxCustomTree& tree, TKxCustomTreeItem* item) {
  return item ? item->Items() : tree.Items();
}

// A type the outward model does not know leaves the row's image as it was.
void ShowTypeIcon(TKxTreeItem& item, int32_t idt) {
  if (TOMType* type = GetOMGlobal().GetType(idt)) item.GetImageContainer().SetImage(GetTypeIcon(*type));
}

// The item's caption: the attribute's (with the element read), "<n> " in front for an array; for a
// step that takes the value as another class, that class's name.
std::string RouteItemCaption(const TType& owner, const TAttr& attr, const TMetaRouteTree& node) {
  // A step counts as taking another class when its GetTypeIDT is nonzero and differs from the
  // attribute's own value type. If that class cannot be resolved, the caption falls through to the
  // attribute's.
  if (const TInterimMetaRouteUnit* step = InterimUnit(&node))
    if (step->GetTypeIDT != 0 && (!attr.GetValueType() || step->GetTypeIDT != attr.GetValueType()->IDT))
      if (TType* taken = PickerTypeOf(step->GetTypeIDT)) return taken->name;
  const int32_t elem = UnitElem(node);
  std::string caption;
  // The outward attribute gives the text when it exists; otherwise the metadata names are joined.
  // For an array captioned "Sum" whose element 2 is named "Tax", the fallback gives "Sum:Tax" and
  // the array prefix then makes it "<2> Sum:Tax". Element 0 adds no name, so the result is "<0>
  // Sum".
  if (TOMAttr* outward = GetOMGlobal().GetAttrByAddr(TOMAttrAddr(owner.IDT, attr.IDA, 0)))
    caption = AttrElemToText(*outward, elem);
  else
    caption = elem ? Format("%s:%s", {attr.GetCaption(), attr.GetElementName(elem)}) : attr.GetCaption();
  if (attr.IsArray()) caption = Format("<%d> ", {elem}) + caption;
  return caption;
}

}  // namespace

// The member initializer holds suppressed_ at true until the last line, so handlers attached early
// do nothing when items are added or selected before the later controls exist.
TOMRouteTreeDialog::TOMRouteTreeDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kRouteTreeDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  KeepState = true;
  SetButtons(dbOk | dbCancel);
  TKxLayout* saved = CurrentLayout();
  TKxLayout* row = NewLayout(ClientPanel(), lmRow, 10, 4);

  auto* routeColumn = AddControl<TKxPanel>();
  TKxLayout* column = NewLayout(routeColumn, lmColumn, 0, 4);
  TKxToolBar* groupBar = AddToolBar(kToolBarHorizontal, 0, 0);
  for (int g = 0; g < rgCount; ++g) {
    const TGroupEntry& entry = kGroupEntries[g];
    // The handler captures g by value, so each button keeps its own group after the loop has moved
    // on.
    groups_[g] = TKxAction::CreateInCategory(this, "", entry.Caption, entry.Caption, entry.Image,
                                             [this, g](TObject*) { ChooseGroup(static_cast<TRouteGroup>(g)); });
    groupButtons_[g] = groupBar->AddActionButton(groups_[g]);
  }
  routes_ = AddTree(false, "Источники значения"_cp, ckAbove);
  routes_->Layout()->SetHeightSizing(kSizingShare);
  routes_->DblClickAction = DialogAction(daOk);
  routes_->EnterAction = DialogAction(daOk);
  routes_->OnChange = [this](TObject*) {
    if (!suppressed_) UpdateFunctionsAndDescription();
  };
  // Expansion is the moment a cut branch is scanned further; collapsing, and expansions made while
  // the view is being built, must not start a scan.
  routes_->OnExpanding = [this](TKxCustomTreeItem* item, bool& expanded) {
    if (expanded && !suppressed_) ExpandItem(item);
  };
  NewSubLayout(lmRow, 0, 4)->SetHeightSizing(kSizingContent);
  filter_ = AddDataEdit("filter", "Строковый фильтр"_cp, ckAbove, [this](TObject*) { SettingsChanged(); });
  mode_ = AddComboBox("Режим"_cp, ckAbove, [this](TObject*) { SettingsChanged(); });
  // The item positions are the stored values of the Mode setting: 0 is A and 1 is B.
  mode_->AddItem("A", "", 0);
  mode_->AddItem("B", "", 1);
  mode_->SetItemIndex(0);
  // Returns to the column, so that the type combo stands below the row holding the string filter
  // and the mode.
  SetCurrentLayout(column);
  typeFilter_ = AddComboBox("Выбрать тип"_cp, ckAbove, [this](TObject*) { SettingsChanged(); });
  for (int i = 0; i < kTypeFilterCount; ++i) {
    TKxComboItem* item = typeFilter_->AddItem(kTypeFilters[i].Caption, "", i);
    ShowTypeIcon(*item, kTypeFilters[i].IconIDT);
  }
  typeFilter_->SetItemIndex(0);

  SetCurrentLayout(row);
  TKxSpacer* first = AddSpacer(kSpacerSplitter);
  auto* funcColumn = AddControl<TKxPanel>();
  NewLayout(funcColumn, lmColumn, 0, 4);
  TKxToolBar* funcBar = AddToolBar(kToolBarHorizontal, 0, 0);
  // The handler flips the checked state itself before acting on it, and clears the button's
  // caption, which the state change has brought back.
  allFuncs_ = TKxAction::CreateInCategory(this, "", "Все функции"_cp, "Все функции"_cp, "function", [this](TObject*) {
    allFuncs_->SetChecked(!allFuncs_->Checked());
    KeepToolButtonsImageOnly();
    AllFunctionsChanged();
  });
  allFuncsButton_ = funcBar->AddActionButton(allFuncs_);
  funcs_ = AddTree(true, "Функция выхода"_cp, ckAbove);
  funcs_->Layout()->SetHeightSizing(kSizingShare);
  funcs_->SetStripedRows(true);
  funcs_->DblClickAction = DialogAction(daOk);
  funcs_->EnterAction = DialogAction(daOk);
  // Keeps the description and the OK button in step with the selected function. With no function
  // selected there is nothing to return, so OK is disabled.
  funcs_->OnChange = [this](TObject*) {
    if (suppressed_) return;
    TRouteTreeItem* item = RouteItem(funcs_->GetSelectedItem());
    const TLastMetaRouteUnit* last = item ? LastUnit(item->Node) : nullptr;
    // OutFunc is a number counted from 1 into the output function list; a number outside 1 to
    // GetCount() shows an empty description, yet OK stays enabled because a row is selected.
    const TFuncDelcList& decls = TFuncManager::Instance().GetOutFuncDecls();
    description_->Text().SetText(last && last->OutFunc >= 1 && last->OutFunc <= decls.GetCount()
                                     ? decls.GetDecl(last->OutFunc).Description
                                     : std::string());
    description_->SetEnabled(item != nullptr);
    DialogAction(daOk)->SetEnabled(item != nullptr);
  };

  SetCurrentLayout(row);
  TKxSpacer* second = AddSpacer(kSpacerSplitter);
  description_ = AddMemo(false, "Описание"_cp, ckAbove);
  SetCurrentLayout(saved);
  first->SetPosition(65.0f);
  second->SetPosition(60.0f);
  StateControls.push_back(first);
  StateControls.push_back(second);
  AssignActiveControl(routes_);
  SetBounds(Left(), Top(), 720, 480);
  suppressed_ = false;
}

TOMRouteTreeDialog::~TOMRouteTreeDialog() {
  suppressed_ = true;  // controls going away report no setting changes
  routes_->OnChange = nullptr;
  routes_->OnExpanding = nullptr;
  funcs_->OnChange = nullptr;
}

// The rows hold plain pointers to nodes of the old tree, so they are cleared before the assignment
// frees it.
void TOMRouteTreeDialog::SetRouteTree(std::unique_ptr<TMetaRouteTree> tree) {
  routes_->Items().Clear();
  tree_ = std::move(tree);
}

void TOMRouteTreeDialog::SetScaner(std::unique_ptr<TRouteScaner> scaner) { scaner_ = std::move(scaner); }

bool TOMRouteTreeDialog::GroupChecked(TRouteGroup group) const { return groups_[group]->Checked(); }
// No selection (a negative index) counts as mode A, the same default LoadSettings uses.
bool TOMRouteTreeDialog::ModeA() const { return mode_->GetItemIndex() <= 0; }

// Values are applied one by one, so an exception keeps those already read and leaves the remaining
// controls as they were. A mode other than 1 becomes 0.
void TOMRouteTreeDialog::LoadSettings() {
  TConfigStore store{std::string(kRouteTreeDialogStore)};
  try {
    for (int g = 0; g < rgCount; ++g) groups_[g]->SetChecked(ReadBoolCell(store.ReadValue(kGroupEntries[g].Key), false));
    allFuncs_->SetChecked(ReadBoolCell(store.ReadValue(kAllFuncsKey), false));
    const int32_t mode = ReadIntCell(store.ReadValue(kModeKey));
    mode_->SetItemIndex(mode == 1 ? 1 : 0);
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kRouteDialogChannel, e.what());  // a damaged value: the defaults for the rest
  }
  KeepToolButtonsImageOnly();
}

void TOMRouteTreeDialog::SaveSettings() {
  // The settings are a convenience: a store that cannot be written costs the next dialog its settings,
  // never this dialog its work.
  try {
    TConfigStore store{std::string(kRouteTreeDialogStore)};
    for (int g = 0; g < rgCount; ++g) store.WriteValue(kGroupEntries[g].Key, MakeBoolCell(groups_[g]->Checked()));
    store.WriteValue(kAllFuncsKey, MakeBoolCell(allFuncs_->Checked()));
    store.WriteValue(kModeKey, MakeIntCell(ModeA() ? 0 : 1));
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kRouteDialogChannel, e.what());
  }
}

// The settings are loaded first because the scan depth depends on the mode. Without a scanner, the
// tree given through SetRouteTree is shown.
void TOMRouteTreeDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  {
    TLongJob job(kRouteScanJobID, kRouteScanJobCaption, 0, 0, 0);
    // Setting the mode combo would otherwise be able to reach SettingsChanged, which would write
    // half-loaded settings back and rebuild the view before the scan.
    suppressed_ = true;
    try {
      LoadSettings();
    } catch (...) {
      suppressed_ = false;
      throw;
    }
    suppressed_ = false;
  }
  if (scaner_) {
    // Mode A needs two levels at once because it never scans on expansion; mode B takes one level
    // and leaves the rest to ExpandItem.
    scaner_->MaxDepth = ModeA() ? 2 : 1;
    SetRouteTree(scaner_->Run());
  }
  RebuildView();
  UpdateFunctionsAndDescription();
}

// The function row carries the node with the chosen OutFunc, while the attribute row stands for
// several such nodes; hence the right list decides. Without a selected function SelectedRoute is
// null.
void TOMRouteTreeDialog::Apply() {
  TKxPropDialog::Apply();
  TRouteTreeItem* item = RouteItem(funcs_->GetSelectedItem());
  SelectedRoute = item ? item->Node : nullptr;
}

// All four states are set before the single call to SettingsChanged, so the view is rebuilt once
// and the stored settings hold one choice.
void TOMRouteTreeDialog::ChooseGroup(TRouteGroup group) {
  if (suppressed_) return;
  for (int g = 0; g < rgCount; ++g) groups_[g]->SetChecked(g == group);
  KeepToolButtonsImageOnly();
  SettingsChanged();
}

void TOMRouteTreeDialog::KeepToolButtonsImageOnly() {
  // A change of an action's state gives its linked buttons the action's caption again; the tool
  // buttons here show the image only.
  for (TKxButton* button : groupButtons_)
    if (button) button->Text().SetText("");
  if (allFuncsButton_) allFuncsButton_->Text().SetText("");
}

void TOMRouteTreeDialog::SettingsChanged() {
  if (suppressed_) return;
  SaveSettings();
  {
    TLongJob job(kRouteViewJobID, kRouteViewJobCaption, 0, 0, 0);
    RebuildView();
  }
  UpdateFunctionsAndDescription();
  routes_->EnsureSelection();
}

// The left tree is not rebuilt here; only the right list is filled again for the row already
// selected.
void TOMRouteTreeDialog::AllFunctionsChanged() {
  if (suppressed_) return;
  SaveSettings();
  UpdateFunctionsAndDescription();
}

// Returns 0 for no filter. Entry 1 has no fixed type and takes the scanner's target instead, and
// an index of -1 or beyond the table also means no filter.
int32_t TOMRouteTreeDialog::TypeFilterIDT() const {
  const int32_t index = typeFilter_->GetItemIndex();
  if (index == 1) return scaner_ ? scaner_->TargetIDT : 0;  // without a scanner there is no target
  return index > 1 && index < kTypeFilterCount ? kTypeFilterIDT[index] : 0;
}

// Rebuilds the rows from tree_ without scanning. Row events are muted during the work, and an
// exception still ends the update and lifts the muting, so the dialog does not stay frozen.
void TOMRouteTreeDialog::RebuildView() {
  suppressed_ = true;
  routes_->BeginUpdate();
  try {
    routes_->ClearSelection();
    routes_->Items().Clear();
    if (tree_) BuildUnder(nullptr, *tree_, RootIDT);
    ApplyFilters(nullptr);
    // Pruning runs after filtering, because a branch may only have become empty when its last leaf
    // was filtered out. Mode B keeps its empty branches.
    if (ModeA()) RemoveEmptyBranches(nullptr);
  } catch (...) {
    routes_->EndUpdate();
    suppressed_ = false;
    throw;
  }
  routes_->EndUpdate();
  suppressed_ = false;
  // Runs after suppressed_ is cleared, so that a selection made here reaches OnChange and fills
  // the function list.
  routes_->EnsureSelection();
}

// Decides row visibility in three steps: mode A drops reads through functions that are not plain,
// top-level nodes must match the checked group, and a final read needs an equality function beside
// it. ListAllFunctions lifts the first and third rules but not the group rule.
bool TOMRouteTreeDialog::Shown(const TMetaRouteTree& node) const {
  const TFuncManager& registry = TFuncManager::Instance();
  const TLastMetaRouteUnit* last = LastUnit(&node);
  const TInterimMetaRouteUnit* step = InterimUnit(&node);
  if (ModeA() && !ListAllFunctions && last && last->IDA != 0 && !registry.IsPlainOutFunc(last->OutFunc))
    return false;
  // The groups apply to direct children of the tree's root only; deeper nodes follow whichever
  // top-level route leads to them.
  const bool top = node.GetParent() && node.GetParent() == tree_.get();
  const bool all = GroupChecked(rgAll);
  if (top && last && !GroupChecked(rgOwn) && !all) return false;
  if (top && step) {
    TAttr* attr = RouteAttrOf(PickerTypeOf(RootIDT), step->IDA);
    // A step whose attribute cannot be found counts as a single reference, not as a list.
    const bool list = attr && attr->IsList();
    if (!list && !GroupChecked(rgSingleRefs) && !all) return false;
    if (list && !GroupChecked(rgListRefs) && !all) return false;
  }
  // Each output function of an attribute is a separate sibling node. The attribute is shown if one
  // sibling with the same IDA and Elem has an equality function, even when this node's own
  // function is another one.
  if (!ListAllFunctions && !allFuncs_->Checked() && last && last->IDA != 0) {
    const TMetaRouteTree* parent = node.GetParent();
    for (int32_t i = 1; parent && i <= parent->GetCount(); ++i) {
      const TLastMetaRouteUnit* sibling = LastUnit(&parent->GetItem(i));
      if (sibling && sibling->IDA == last->IDA && sibling->Elem == last->Elem &&
          registry.IsEqualityOutFunc(sibling->OutFunc))
        return true;
    }
    return false;
  }
  return true;
}

// Finds a grouping row by its exact text under this parent or creates it, so array elements and
// hierarchy steps with the same text gather under one row. The node stored is that of the child
// that first needed the group; it makes the row non-null for RemoveEmptyBranches and does not
// describe the other children.
TKxCustomTreeItem* TOMRouteTreeDialog::FindGroup(TKxCustomTreeItem* parent, std::string_view text,
                                                 TMetaRouteTree& node, int32_t valueIDT) {
  TKxTreeItemList& list = ChildrenOf(*routes_, parent);
  for (int32_t i = 0; i < list.Count(); ++i) {
    TRouteTreeItem* item = RouteItem(list.GetItem(i));
    if (item && item->Grouping && item->Text() == text) return item;
  }
  auto* group = TKxTreeItem::CreateIn<TRouteTreeItem>(parent ? static_cast<TObject*>(parent) : routes_);
  group->SetText(text);
  group->Grouping = true;
  group->Node = &node;
  ShowTypeIcon(*group, valueIDT);
  return group;
}

// Returns the row under which the node's own row belongs, making grouping rows on the way. Element
// 2 of an array "Lines" with a class hierarchy goes under "{H}{A}: Lines" and then "{HAE}<2>: "
// plus the element's name; element 0 uses the whole-array caption. Without a hierarchy an array
// gets only "{A}: Lines". An attribute that needs no group returns the item unchanged.
TKxCustomTreeItem* TOMRouteTreeDialog::GroupParent(TKxCustomTreeItem* item, TMetaRouteTree& node,
                                                   int32_t classIDT) {
  TAttr* attr = RouteAttrOf(PickerTypeOf(classIDT), UnitIDA(node));
  if (!attr) return item;
  const std::string caption = attr->GetCaption();
  const int32_t valueIDT = attr->GetValueType() ? attr->GetValueType()->IDT : 0;
  const bool hierarchy = GroupsHierarchy(*attr);
  if (attr->IsArray() && hierarchy) {
    item = FindGroup(item, "{H}{A}: " + caption, node, valueIDT);
    const int32_t elem = UnitElem(node);
    const std::string element = elem == 0 ? std::string(kRouteWholeArrayCaption) : attr->GetElementName(elem);
    return FindGroup(item, Format("{HAE}<%d>", {elem}) + ": " + element, node, valueIDT);
  }
  if (attr->IsArray()) item = FindGroup(item, "{A}: " + caption, node, valueIDT);
  if (InterimUnit(&node) && hierarchy) item = FindGroup(item, "{H}: " + caption, node, valueIDT);
  return item;
}

// Adds rows for the node's children, whose attributes belong to classIDT, and recurses through
// steps. Route nodes are counted from 1, while tree rows are counted from 0.
void TOMRouteTreeDialog::BuildUnder(TKxCustomTreeItem* item, TMetaRouteTree& node, int32_t classIDT) {
  TType* owner = PickerTypeOf(classIDT);
  for (int32_t i = 1; i <= node.GetCount(); ++i) {
    TMetaRouteTree& child = node.GetItem(i);
    if (!Shown(child)) continue;
    const int32_t ida = UnitIDA(child);
    if (ida == 0) {
      // A branch cut at the scanner's depth: mode B offers it for expansion.
      if (!ModeA() && LastUnit(&child) && item) {
        // Several cut children may occur under one row, but ExpandItem expects a single "nil", so
        // a second marker is not added.
        bool marked = false;
        for (int32_t k = 0; k < item->GetCount() && !marked; ++k)
          marked = !RouteItem(item->GetChild(k)) && dynamic_cast<TKxTreeItem*>(item->GetChild(k))->Text() == kRouteNilItem;
        if (!marked) TKxTreeItem::CreateWithText(item, "", kRouteNilItem);
      }
      continue;
    }
    TAttr* attr = RouteAttrOf(owner, ida);
    if (!attr) continue;  // a stale number names nothing to show
    TKxCustomTreeItem* parent = GroupParent(item, child, classIDT);
    // Nodes that SameRouteUnits finds equal share one row instead of repeating it. Grouping rows
    // are passed over, since their Node is only borrowed from a child.
    TRouteTreeItem* found = nullptr;
    TKxTreeItemList& siblings = ChildrenOf(*routes_, parent);
    for (int32_t k = 0; k < siblings.Count() && !found; ++k) {
      TRouteTreeItem* candidate = RouteItem(siblings.GetItem(k));
      if (candidate && !candidate->Grouping && candidate->Node &&
          SameRouteUnits(candidate->Node->GetUnit(), child.GetUnit(), true))
        found = candidate;
    }
    if (!found) {
      found = TKxTreeItem::CreateIn<TRouteTreeItem>(parent ? static_cast<TObject*>(parent) : routes_);
      found->Node = &child;
      found->ClassIDT = classIDT;
      const TOMAttrAddr address(classIDT, ida, UnitElem(child));
      ShowEntityOnControl(found, &address, kShowIcon);
      found->SetText(RouteItemCaption(*owner, *attr, child));
    }
    if (const TInterimMetaRouteUnit* step = InterimUnit(&child)) {
      // When equal steps share a row, Node moves to the latest one, while the children of all of
      // them are added under that same row.
      found->Node = &child;
      // The next level starts from the class the step takes the value as, if it names one, and
      // otherwise from the attribute's value type; 0 when there is neither.
      const int32_t next = step->GetTypeIDT ? step->GetTypeIDT : (attr->GetValueType() ? attr->GetValueType()->IDT : 0);
      BuildUnder(found, child, next);
    }
  }
}

// Tests only final attribute rows; steps, groups and "nil" markers stay. A null item covers the
// whole tree, any other item only the rows below it. An empty mask or "*" means no text filter,
// and a row must pass both filters when both are set.
void TOMRouteTreeDialog::ApplyFilters(TKxCustomTreeItem* item) {
  std::string mask = Trim(filter_->Text().Text());
  const bool byText = !mask.empty() && mask != "*";
  const std::string expression = byText ? WildcardToRegExpr(mask) : std::string();
  TType* filterType = PickerTypeOf(TypeFilterIDT());
  if (!byText && !filterType) return;
  std::vector<TKxCustomTreeItem*> doomed;
  for (TKxCustomTreeItem* each : routes_->GetAllItems()) {
    bool below = !item;
    for (TKxCustomTreeItem* p = each->GetParentItem(); p && !below; p = p->GetParentItem()) below = p == item;
    if (!below) continue;
    TRouteTreeItem* route = RouteItem(each);
    if (!route || route->Grouping || !LastUnit(route->Node)) continue;
    bool keep = !byText || MatchRegExpr(route->Text(), expression);
    if (keep && filterType) {
      TAttr* attr = RouteAttrOf(PickerTypeOf(route->ClassIDT), LastUnit(route->Node)->IDA);
      // A value of a descendant class passes the filter too. A row whose attribute or value type
      // cannot be found is dropped while a type filter is active.
      keep = attr && attr->GetValueType() && attr->GetValueType()->InheritsFrom(filterType);
    }
    if (!keep) doomed.push_back(each);
  }
  // Deleting waits until the walk is over, so no row is freed while rows are still being visited.
  // The collected rows are final reads and have no children, so none of them is freed along with
  // another.
  for (TKxCustomTreeItem* each : doomed) delete each;
}

// Works from the leaves up: children are pruned first, so a parent emptied by that is removed in
// the same pass. The loop runs backwards because a deletion shifts the rows after it. "nil"
// markers are not route rows and stay.
void TOMRouteTreeDialog::RemoveEmptyBranches(TKxCustomTreeItem* item) {
  TKxTreeItemList& list = ChildrenOf(*routes_, item);
  for (int32_t i = list.Count() - 1; i >= 0; --i) {
    TKxCustomTreeItem* child = list.GetItem(i);
    RemoveEmptyBranches(child);
    TRouteTreeItem* route = RouteItem(child);
    // A group holds no unit of its own: emptied by the filters, it goes too.
    if (child->GetCount() == 0 && route && route->Node && (route->Grouping || !LastUnit(route->Node))) delete child;
  }
}

void TOMRouteTreeDialog::ExpandItem(TKxCustomTreeItem* item) {
  TRouteTreeItem* route = RouteItem(item);
  // Acts only on a row not scanned yet, recognised by its single plain child "nil"; an expanded
  // row no longer has that child, so opening it again does not scan twice.
  if (!route || !route->Node || !scaner_ || item->GetCount() != 1) return;
  auto* only = dynamic_cast<TKxTreeItem*>(item->GetChild(0));
  if (!only || RouteItem(only) || only->Text() != kRouteNilItem) return;
  std::unique_ptr<TMetaRoute> route_ = GetRouteOfNode(*route->Node);
  TAttr* last = nullptr;
  TType* reached = ResolveRoute(PickerTypeOf(RootIDT), route_.get(), &last);
  if (!reached) return;
  // Where a step takes another class, the scan starts there.
  const int32_t start = reached->IDT;
  const int32_t savedStart = scaner_->StartIDT, savedDepth = scaner_->MaxDepth;
  // The prefix is cloned because setting a null prefix for this scan replaces the one the scanner
  // holds.
  std::unique_ptr<TAtomPath> savedPath =
      CloneAtomPath(scaner_->GetPathPrefix());
  scaner_->StartIDT = start;
  scaner_->MaxDepth = 1;
  scaner_->SetPathPrefix(nullptr);
  std::unique_ptr<TMetaRouteTree> found;
  // The scanner's start, depth and prefix are put back on both the normal and the exception path.
  // A failed scan leaves the nodes and the "nil" row untouched, so the branch can be expanded
  // again.
  try {
    found = scaner_->Run();
  } catch (...) {
    scaner_->StartIDT = savedStart;
    scaner_->MaxDepth = savedDepth;
    scaner_->SetPathPrefix(std::move(savedPath));
    throw;
  }
  scaner_->StartIDT = savedStart;
  scaner_->MaxDepth = savedDepth;
  scaner_->SetPathPrefix(std::move(savedPath));
  TMetaRouteTree& node = *route->Node;
  while (node.GetCount() > 0) node.DeleteLast();
  // The scan result owns its nodes and is freed on return, so copies are added to the tree. They
  // replace the former children, including the cut marker, and the new rows then point into tree_.
  for (int32_t i = 1; found && i <= found->GetCount(); ++i) node.Add(TMetaRouteTree::Clone(&found->GetItem(i)));
  const bool wasSuppressed = suppressed_;
  suppressed_ = true;
  routes_->BeginUpdate();
  // The old marker goes before building, so a "nil" under this row afterwards can only come from
  // the new scan.
  delete only;
  BuildUnder(item, node, start);
  // Filters only the new branch; the rest of the tree was filtered when it was built.
  ApplyFilters(item);
  routes_->EndUpdate();
  suppressed_ = wasSuppressed;
}

// Lists the sibling nodes that read the same attribute and element. With siblings (IDA 5, Elem 0,
// OutFunc 1), (5, 0, 3) and (5, 2, 1) and the first selected, functions 1 and 3 are candidates and
// the third is skipped for its element. Functions that are not plain are then left out unless all
// are asked for. A group, a step or no selection gives an empty list.
void TOMRouteTreeDialog::FillFunctions() {
  const bool wasSuppressed = suppressed_;
  suppressed_ = true;
  funcs_->BeginUpdate();
  funcs_->ClearSelection();
  funcs_->Items().Clear();
  TRouteTreeItem* route = RouteItem(routes_->GetSelectedItem());
  const TLastMetaRouteUnit* selected = route && !route->Grouping ? LastUnit(route->Node) : nullptr;
  if (selected && selected->IDA != 0 && route->Node->GetParent()) {
    const TFuncManager& registry = TFuncManager::Instance();
    const TFuncDelcList& decls = registry.GetOutFuncDecls();
    const TMetaRouteTree& parent = *route->Node->GetParent();
    for (int32_t i = 1; i <= parent.GetCount(); ++i) {
      TMetaRouteTree& sibling = parent.GetItem(i);
      const TLastMetaRouteUnit* last = LastUnit(&sibling);
      if (!last || last->IDA != selected->IDA || last->Elem != selected->Elem) continue;
      if (!ListAllFunctions && !allFuncs_->Checked() && !registry.IsPlainOutFunc(last->OutFunc)) continue;
      auto* item = TKxTreeItem::CreateIn<TRouteTreeItem>(funcs_);
      item->Node = &sibling;
      item->ClassIDT = route->ClassIDT;
      // A function number outside the list still gets a row and can be chosen, but has neither
      // icon nor caption.
      if (last->OutFunc >= 1 && last->OutFunc <= decls.GetCount()) {
        const TFuncDecl& decl = decls.GetDecl(last->OutFunc);
        item->GetImageContainer().SetImageAddr(decl.Icon);
        item->SetText(decl.Caption);
      }
    }
  }
  funcs_->EndUpdate();
  suppressed_ = wasSuppressed;
  // Selects after the muting is restored, so the change handler can show the first function's
  // description.
  if (funcs_->Items().Count() > 0) funcs_->SelectItem(funcs_->Items().GetItem(0));
}

// The handler is called directly because clearing the list was muted: when the list ends up empty,
// no selection follows, and the old description and an enabled OK would remain.
void TOMRouteTreeDialog::UpdateFunctionsAndDescription() {
  FillFunctions();
  // The description and OK follow the function list's selection (its change handler).
  if (funcs_->OnChange) funcs_->OnChange(funcs_);
}

}  // namespace kx
