/*
 * Builds a tree of the types reachable from a reference attribute, lets the designer mark one
 * route through it and choose a form for a step. The caller sets the attribute and options first;
 * LoadValues then builds the tree from them. Tree items own clones of the stored options, so marks
 * and form choices stay in the tree until ApplyChanges collects the route into a new options_.
 * Each rebuild, including the one after a depth change, starts from options_ again, not from what
 * was marked in the tree since. Selection drives the rest: SelectionChanged enables the route
 * action and points the form combo at the selected item's option.
 */
#include "dataparts/setting_prop_panel.h"

#include "controls/button.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/spin_edit.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/ref_val_selector.h"
#include "scenario/setting_structs.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx {

namespace {

inline constexpr std::string_view kSettingPageChannel = "SettingDialogs";

void SettingPageLog(std::string_view text) { TSysLog::WriteTo(kSettingPageChannel, text); }

// A tree item owning the option it stands for.
class TSettingTreeItem : public TKxTreeItem {
  KX_CLASS(TSettingTreeItem, TKxTreeItem)
 public:
  // Lives as long as its item, so a pointer obtained through OptionOf must not be kept across a
  // rebuild of the tree.
  std::unique_ptr<TSettingOption> Option;
};

// The clone comes back as a pointer to the base type; release and the cast wrap it again under the
// type of the source, whose class the clone shares. None gives none.
template <class A>
std::unique_ptr<A> CopyAddr(const A* address) {
  return address ? std::unique_ptr<A>(static_cast<A*>(TCustomValue::Clone(address).release())) : nullptr;
}

TKxImagePanel* SettingLabel(TSettingPropPanel* page, std::string_view text, int32_t left, int32_t top, int32_t width) {
  return MakeCaptionLabel(page, page, text, left, top, width, 18);
}

// Image 0 is the route check; AddBranch puts the type's icon into image 1. The image is derived
// from the option's flag, so call this after each change of the flag.
void ShowRouteImage(TKxCustomTreeItem* item) {
  if (auto* shown = dynamic_cast<TKxTreeItem*>(item))
    shown->GetItemValue(0).Image(0).SetImageAddr(TSettingPropPanel::RouteImageOf(item));
}

// Visits a parent before its children. The loop goes by index, so visit must not add or remove
// items.
void ForEachItem(TKxTreeItemList& list, const std::function<void(TKxCustomTreeItem*)>& visit) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TKxCustomTreeItem* item = list.GetItem(i);
    visit(item);
    if (item->GetCount() > 0) ForEachItem(item->Items(), visit);
  }
}

}  // namespace

TSettingPropPanel::TSettingPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kSettingPageCaption);
  ImageAddr = std::string(kSettingPageImage);
  SetBounds(0, 0, 400, 360);
  route_ = TKxAction::CreateWithShortCut(this, kSettingRouteCaption, kSettingRouteImage, 0,
                                         [this](TObject*) { MarkRoute(); });
  SettingLabel(this, kSettingStepsCaption, 8, 8, 384);
  tree_ = new TKxTree(this);
  tree_->SetParent(this);
  tree_->SetBounds(8, 26, 384, 220);
  // From here on a selection change may arrive: route_ must exist by now, while forms_ may still
  // be none, which UpdateFormCombo checks.
  tree_->OnChange = [this](TObject*) { SelectionChanged(); };
  SettingLabel(this, kSettingDepthCaption, 8, 252, 200);
  depth_ = new TKxSpinEdit(this);
  depth_->SetParent(this);
  depth_->SetBounds(8, 270, 80, 22);
  depth_->MinValue = 1;
  depth_->MaxValue = kSettingMaxDepth;
  depth_->SetValueSilently(kSettingDefaultDepth);
  // Hooked up after the default depth is in place, so constructing the page builds no tree; that
  // waits for LoadValues.
  depth_->OnChange = [this](TObject*) { BuildTree(); };
  SettingLabel(this, kSettingFormCaption, 8, 300, 200);
  // Without design dialogs forms_ stays none, and each later use of it is guarded for that.
  if (IDesignDialogs* dialogs = DesignDialogs()) forms_ = dialogs->CreateFormSelectCombo(this);
  if (forms_) {
    forms_->Control().SetParent(this);
    forms_->Control().SetBounds(8, 318, 300, 22);
    forms_->OnChange = [this] { FormChosen(); };
  }
  routeButton_ = new TKxButton(this);
  routeButton_->SetParent(this);
  routeButton_->SetBounds(312, 318, 80, 22);
  // Button and menu item share one action, so enabling it in SelectionChanged serves both.
  routeButton_->SetAction(route_);
  popup_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popup_, route_);
  if (platform::TBasicAction* view = forms_ ? forms_->ViewFormAction() : nullptr)
    TKxMenuItem::CreateForAction(popup_, view);
  tree_->OnMouseUp = [this](TObject*, platform::TMouseButton button, TShiftState, int x, int y) {
    if (button != platform::mbRight) return;
    // The handler gets coordinates relative to the tree, while the popup wants screen coordinates.
    const TPoint at = tree_->ClientToScreen(TPoint{x, y});
    popup_->PopupComponent = tree_;
    popup_->Popup(at.X, at.Y);
  };
  SelectionChanged();
}

TSettingPropPanel::~TSettingPropPanel() {
  // The items go while the page can still answer their selection; afterwards nothing calls back.
  tree_->Items().Clear();
  // The handlers capture this. The controls are owned as components and go after the page's own
  // members, so a late call would reach members already destroyed.
  tree_->OnChange = nullptr;
  tree_->OnMouseUp = nullptr;
  depth_->OnChange = nullptr;
  if (forms_) forms_->OnChange = nullptr;
}

void TSettingPropPanel::SetAttribute(std::unique_ptr<TOMAttrAddr> address) { attribute_ = std::move(address); }

void TSettingPropPanel::SetOptions(std::unique_ptr<TSettingOptions> options) { options_ = std::move(options); }

std::unique_ptr<TSettingOptions> TSettingPropPanel::TakeOptions() { return std::move(options_); }

// The cast of a null item is null, so callers pass GetSelectedItem or any foreign item straight in
// and test just the result.
TSettingOption* TSettingPropPanel::OptionOf(TKxCustomTreeItem* item) {
  auto* own = dynamic_cast<TSettingTreeItem*>(item);
  return own ? own->Option.get() : nullptr;
}

std::string TSettingPropPanel::RouteImageOf(TKxCustomTreeItem* item) {
  const TSettingOption* option = OptionOf(item);
  return std::string(option && option->FirstFlag ? kSettingOnRouteImage : kSettingOffRouteImage);
}

void TSettingPropPanel::LoadValues() { BuildTree(); }

std::vector<std::unique_ptr<TOMAttrAddr>> TSettingPropPanel::AlternativePaths(const TOMAttrAddr& attribute) {
  std::vector<std::unique_ptr<TOMAttrAddr>> addresses;
  try {
    TRefValSelector selector;
    std::unique_ptr<TRVSPathList> paths = selector.CollectDirectSources(attribute.IDT, attribute.IDA, attribute.Elem);
    for (const std::unique_ptr<TAtomPath>& path : *paths) {
      if (!path || path->GetCount() < 1) continue;
      const TPathItem item = path->GetItem(1);
      addresses.push_back(std::make_unique<TOMAttrAddr>(attribute.IDT, static_cast<int32_t>(item.Id),
                                                        static_cast<int32_t>(item.Index)));
    }
  } catch (const std::exception& error) {
    // Addresses gathered before the failure are still returned, and the attribute's own branch
    // does not depend on them.
    SettingPageLog(error.what());
  }
  return addresses;
}

void TSettingPropPanel::BuildTree() {
  tree_->BeginUpdate();
  // Cleared before the items go, since it points at one of them and would be left dangling.
  routeItem_ = nullptr;
  tree_->Items().Clear();
  try {
    // An unset or invalid attribute, or one that is not found, leaves the tree empty without an
    // error.
    TOMAttr* attr = attribute_ && attribute_->IsValid() ? GetOMGlobal().GetAttrByAddr(*attribute_) : nullptr;
    if (attr && attr->Attr) {
      AddBranch(tree_, attr->Attr->GetValueType(), *attribute_, 0, 0);
      for (const std::unique_ptr<TOMAttrAddr>& path : AlternativePaths(*attribute_)) {
        TOMAttr* alternative = GetOMGlobal().GetAttrByAddr(*path);
        if (alternative && alternative->Attr) AddBranch(tree_, alternative->Attr->GetValueType(), *path, 0, 0);
      }
    }
  } catch (...) {
    // Balances BeginUpdate before the exception goes on; otherwise the tree would stay in its
    // update state.
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
  if (routeItem_) routeItem_->ExpandParents();
  // Selecting the first root gives the form combo an option to work on right after opening.
  if (!tree_->GetSelectedItem() && tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
  SelectionChanged();
}

// Adds one item for the type, then recurses into its relation attributes. Level is compared with
// the depth and step indexes options_; both start at 0 for each root and grow together.
void TSettingPropPanel::AddBranch(TObject* parent, const TType* type, const TOMAttrAddr& attribute, int32_t level,
                                  int32_t step) {
  if (!type) return;
  std::unique_ptr<TSettingOption> option;
  if (options_ && step < options_->GetCount()) {
    const TSettingOption& stored = options_->GetItem(step);
    // A stored option is reused by position and type: at step 1 only the second stored option is
    // looked at, and it must be of this type. It is cloned so that edits in the tree leave
    // options_ alone.
    if (stored.Type() && stored.Type()->IDT == type->IDT) option = CloneSettingOption(&stored);
  }
  if (!option) {
    option = std::make_unique<TSettingOption>();
    option->SetType(std::make_unique<TOMTypeAddr>(type->IDT));
    option->SetAttribute(CopyAddr(&attribute));
  }
  auto* item = TKxTreeItem::CreateIn<TSettingTreeItem>(parent);
  // Read before the move below, after which option is empty.
  const bool onRoute = option->FirstFlag;
  item->Option = std::move(option);
  ShowRouteImage(item);
  TOMType* shown = GetOMGlobal().GetType(type->IDT);
  item->SetText(shown ? GetEntityCaption(shown) : type->name);
  if (shown) {
    // A missing icon leaves the step without one; the tree goes on.
    try {
      item->GetItemValue(0).Image(1).SetImage(GetEntityIcon(shown));
    } catch (const std::exception& error) {
      SettingPageLog(error.what());
    }
  }
  if (onRoute) routeItem_ = item;
  // Depth 3 gives levels 0, 1 and 2: at level 2 the test 2 >= 2 stops the descent. This limit is
  // also what ends the recursion when types refer to each other in a circle.
  if (level >= static_cast<int32_t>(depth_->Value()) - 1) return;
  TOMMetaConstructor* constructor = GetMetaConstructor();
  if (!constructor) return;
  const TType* superclass = type->GetDeclaration() ? type->GetDeclaration()->Types().GetSuperclassType() : nullptr;
  for (TAttr* next = nullptr; type->NextAttr(next);) {
    // A filtered attribute drops just its own branch; the loop goes on with the next one.
    if (next->Deleted || !constructor->IsRelationAttr(*next) || constructor->IsBackwardAttr(*next) ||
        constructor->GetRelKind(*next) == rkInternal)
      continue;
    const TType* valueType = next->GetValueType();
    if (!valueType || valueType == superclass) continue;
    // The address names the type that holds the attribute, not the value type the new branch
    // stands for.
    TOMAttrAddr address(type->IDT, next->IDA, 0);
    AddBranch(item, valueType, address, level + 1, step + 1);
  }
}

void TSettingPropPanel::MarkRoute() {
  TKxCustomTreeItem* selected = tree_->GetSelectedItem();
  if (!selected) return;
  // All flags are cleared first, then set by climbing from the selection. In a tree A > B > C,
  // selecting B marks A and B, and C loses a mark it had.
  ForEachItem(tree_->Items(), [](TKxCustomTreeItem* item) {
    if (TSettingOption* option = OptionOf(item)) option->FirstFlag = false;
  });
  for (TKxCustomTreeItem* item = selected; item; item = item->GetParentItem())
    if (TSettingOption* option = OptionOf(item)) option->FirstFlag = true;
  // Both the old and the new route changed, so the images of the whole tree are renewed.
  ForEachItem(tree_->Items(), ShowRouteImage);
  tree_->Invalidate();
}

void TSettingPropPanel::ApplyChanges() {
  auto collected = std::make_unique<TSettingOptions>();
  // A std::function, since the lambda has to call itself by name.
  std::function<void(TKxTreeItemList&)> visit = [&](TKxTreeItemList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
      TKxCustomTreeItem* item = list.GetItem(i);
      const TSettingOption* option = OptionOf(item);
      if (!option || !option->FirstFlag) continue;
      // A clone, so the items keep their options and the page can be edited and applied again.
      collected->Add(CloneSettingOption(option));
      if (item->GetCount() > 0) visit(item->Items());
    }
  };
  visit(tree_->Items());
  // Replaced after the walk is complete; an exception on the way leaves the earlier options in
  // place.
  options_ = std::move(collected);
}

void TSettingPropPanel::SelectionChanged() {
  route_->SetEnabled(tree_->GetSelectedItem() != nullptr);
  UpdateFormCombo();
}

void TSettingPropPanel::UpdateFormCombo() {
  if (!forms_) return;
  // Filling the combo may fire its change handler. The flag makes FormChosen ignore that, so
  // merely selecting an item does not write a form into its option.
  updatingForms_ = true;
  // Resets the flag on an exception too; left set, it would block the user's later choices.
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{updatingForms_};
  const TSettingOption* option = OptionOf(tree_->GetSelectedItem());
  forms_->Control().SetEnabled(option != nullptr);
  // The class goes in before the form, because the combo offers the forms of that class.
  forms_->SetClass(option ? option->Type() : nullptr);
  forms_->SelectForm(option && option->GetFormCount() > 0 ? option->GetForm(0).Form() : nullptr);
}

void TSettingPropPanel::FormChosen() {
  if (updatingForms_ || !forms_) return;
  TSettingOption* option = OptionOf(tree_->GetSelectedItem());
  if (!option) return;
  // The setting form is made on the first real choice, so an option the user never touched stays
  // without one. Further forms beyond the first are left as they are.
  if (option->GetFormCount() == 0) {
    auto form = std::make_unique<TSettingForm>();
    form->SetType(CopyAddr(option->Type()));
    option->AddForm(std::move(form));
  }
  option->GetForm(0).SetForm(forms_->GetSelectedForm());
}

}  // namespace kx
