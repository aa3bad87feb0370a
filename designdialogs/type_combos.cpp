/*
 * Fills drop-down trees with object model types and keeps the chosen type as an address bound to
 * the combo itself. Arrow keys, accepted items and SelectAddr go through Choose, which binds the
 * address and then calls SelectionChanged to redraw the combo and fire OnChange. That bound
 * address is the sole record of the choice, so clearing it means dropping the owned object first
 * and calling SelectionChanged after. The constructors do not call Refresh, and SelectAddr finds a
 * type only among items already in the tree.
 */
#include "designdialogs/type_combos.h"

#include "controls/check_box.h"
#include "controls/kx_tree.h"
#include "controls/layout.h"
#include "objmodel/om_entities.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

// A hierarchy deeper than this is a cycle in damaged metadata: it is cut there.
constexpr int32_t kMaxTypeDepth = 256;

// Null when nothing is bound or when the bound address is of another kind than a type address.
const TOMTypeAddr* TypeAddrOf(TObject* control) {
  return dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(control));
}

// Live types that list the type among their direct ancestors, in IDT order.
std::vector<int32_t> DirectDescendants(int32_t idt) {
  std::vector<int32_t> children;
  TOMGlobal& om = GetOMGlobal();
  TOMType* parent = om.GetType(idt);
  if (!parent || !parent->Type) return children;
  // IDTs count from 1. Each call scans all the types, and AddDescendants makes one call per item,
  // so filling a large tree costs items times types.
  for (int32_t i = 1; i <= om.GetTypeCount(); ++i) {
    TOMType* type = om.GetType(i);
    // A type that names itself as an ancestor is skipped, or it would be nested below itself.
    if (!type || !type->Type || type->IsDeleted() || i == idt) continue;
    const TTypeList& ancestors = type->Type->Ancestors;
    for (int32_t a = 1; a <= ancestors.GetCount(); ++a)
      if (ancestors.GetItem(a) == parent->Type) {
        children.push_back(i);
        // One match is enough; going on would add a type twice if it lists the same ancestor
        // twice.
        break;
      }
  }
  return children;
}

}  // namespace

// ---- TKxTypeTreeCombo ----

TKxTypeTreeCombo::TKxTypeTreeCombo(platform::TComponent* owner) : TKxComboBox(owner) {
  TKxTree& tree = List();
  tree.SetRowSelect(false);
  tree.SetShowLines(true);
  tree.SetShowButtons(true);
  tree.SetIndent(kTypeTreeIndent);
}

TKxTypeTreeCombo::~TKxTypeTreeCombo() = default;

const TOMTypeAddr* TKxTypeTreeCombo::SelectedAddr() const {
  // The lookup takes a non-const object; the cast is there for that and nothing is changed through
  // it.
  return TypeAddrOf(const_cast<TKxTypeTreeCombo*>(this));
}

void TKxTypeTreeCombo::Refresh() {
  TKxTree& tree = List();
  tree.BeginUpdate();
  // EndUpdate has to match BeginUpdate even when filling throws, or the tree would stay in its
  // update state.
  try {
    FillTree();
    tree.ExpandAll();
  } catch (...) {
    tree.EndUpdate();
    throw;
  }
  tree.EndUpdate();
  // A type no longer offered is no longer chosen.
  if (const TOMTypeAddr* chosen = SelectedAddr(); chosen && !FindEntityTreeItem(tree, chosen)) {
    SetOwnedObject(nullptr);
    SelectionChanged();
  }
}

// Clearing when nothing is chosen does nothing, so OnChange does not fire for it.
void TKxTypeTreeCombo::SelectAddr(const TOMAddr* address) {
  TKxCustomTreeItem* item = nullptr;
  if (address && IsValidEntityAddr(address) && List().Items().Count() > 0) item = FindEntityTreeItem(List(), address);
  if (item) {
    Choose(item);
  } else if (SelectedAddr()) {
    SetOwnedObject(nullptr);
    SelectionChanged();
  }
}

void TKxTypeTreeCombo::Choose(TKxCustomTreeItem* item) {
  const TOMTypeAddr* address = item ? TypeAddrOf(item) : nullptr;
  if (!address) return;
  // Taking the type already chosen stops here, without a second OnChange.
  if (TCustomValue::IsEqual(SelectedAddr(), address)) return;
  // Binding comes first because SelectionChanged reads the choice back from the combo.
  ShowEntityOnControl(this, address, kShowBind);
  SelectionChanged();
}

void TKxTypeTreeCombo::AcceptHotItem() {
  // The focused item wins over the selected one. The list closes even if Choose took nothing.
  Choose(List().FocusedItem() ? List().FocusedItem() : List().GetSelectedItem());
  CloseUp();
}

void TKxTypeTreeCombo::SelectionChanged() {
  if (const TOMTypeAddr* chosen = SelectedAddr()) {
    // Shows icon and caption without kShowBind, since the address is already bound.
    ShowEntityOnControl(this, chosen, kShowIcon | kShowCaption);
  } else {
    Image().Clear();
    Text().SetText("");
  }
  if (OnChange) OnChange(this);
}

void TKxTypeTreeCombo::DropDown() {
  TKxCustomComboBox::DropDown();
  TKxTree& tree = List();
  const TOMTypeAddr* chosen = SelectedAddr();
  TKxCustomTreeItem* item = chosen && tree.Items().Count() > 0 ? FindEntityTreeItem(tree, chosen) : nullptr;
  if (!item) {
    tree.ClearSelection();
    return;
  }
  // The parents are opened first, so that the item is visible when it is focused and scrolled to.
  item->ExpandParents();
  tree.SelectItem(item);
  tree.FocusItem(item);
  tree.ScrollToItem(item);
}

void TKxTypeTreeCombo::KeyDown(uint16_t& key, TShiftState shift) {
  if (ListEnabled() && !IsDroppedDown() && (key == platform::VK_UP || key == platform::VK_DOWN)) {
    TKxTree& tree = List();
    const TOMTypeAddr* chosen = SelectedAddr();
    TKxCustomTreeItem* current = chosen && tree.Items().Count() > 0 ? FindEntityTreeItem(tree, chosen) : nullptr;
    TKxCustomTreeItem* next = nullptr;
    // With no choice yet, either arrow takes the first item of the tree.
    if (!current) next = tree.Items().Count() > 0 ? tree.Items().GetItem(0) : nullptr;
    else next = key == platform::VK_UP ? current->GetPrevItem() : current->GetNextItem();
    if (next) Choose(next);
    // The key is consumed even at either end of the tree, so the base class does not act on it
    // too.
    key = 0;
    return;
  }
  TKxComboBox::KeyDown(key, shift);
}

// ---- TKxTypeHierarchyCombo ----

TKxTypeHierarchyCombo::TKxTypeHierarchyCombo(platform::TComponent* owner)
    : TKxTypeTreeCombo(owner), manager_(new TOMTypeHierarchyTreeManager(this)) {
  List().SetSortByText(true);
  manager_->SetTree(&List());
}

void TKxTypeHierarchyCombo::FillTree() { manager_->Fill(nullptr); }

// ---- TOMTypesCombo ----

TOMTypesCombo::TOMTypesCombo(platform::TComponent* owner) : TKxTypeTreeCombo(owner) {
  TKxTree& tree = List();
  tree.SetFrame(fsSolid);
  tree.SetFrameWidth(1);
  tree.SetSides(fsBottom);
  tree.SetAlignClient(false);
  showAll_ = new TKxCheckBox(&DropDownPanel());
  showAll_->SetParent(&DropDownPanel());
  showAll_->Text().SetText(kShowAllTypesCaption);
  // The tree takes the height the check box leaves.
  TKxLayout* layout = DropDownPanel().OwnLayout();
  // The panel's own layout is reused when it has one, and the IndexOf checks below keep a control
  // from being added to it twice.
  if (!layout) layout = TKxLayout::CreateIn(&DropDownPanel(), false, lmColumn);
  layout->SetMode(lmColumn);
  layout->SetSpacing(0);
  tree.SetHeightSizing(kSizingShare);
  showAll_->SetHeightSizing(kSizingContent);
  if (layout->IndexOf(&tree) < 0) layout->AddItem(&tree);
  if (layout->IndexOf(showAll_) < 0) layout->AddItem(showAll_);
  showAll_->OnChange = [this](TObject*) {
    // Refresh alone would keep a type that is still offered; the SelectAddr after it drops the
    // choice, so switching the list starts with none.
    Refresh();
    SelectAddr(nullptr);
  };
}

// The handler captures this combo and is removed before the combo's members go.
TOMTypesCombo::~TOMTypesCombo() { showAll_->OnChange = nullptr; }

void TOMTypesCombo::GetDropDownSize(TSize& size) {
  TKxComboBox::GetDropDownSize(size);
  size.cy = kTypesComboDropDownHeight;
}

// Goes depth first, each item filled before its next sibling is made. A type with two listed
// parents appears under both. Depth starts at 0, so levels up to kMaxTypeDepth are filled and a
// cycle ends there.
void TOMTypesCombo::AddDescendants(TObject* container, int32_t idt, int32_t depth) {
  if (depth > kMaxTypeDepth) return;
  for (int32_t child : DirectDescendants(idt)) {
    auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(container);
    const TOMTypeAddr address(child);
    ShowEntityOnControl(item, &address, kShowIcon | kShowCaption | kShowBind);
    AddDescendants(item, child, depth + 1);
  }
}

void TOMTypesCombo::FillShortList() {
  TKxTree& tree = List();
  tree.ClearSelection();
  tree.Items().Clear();
  TOMGlobal& om = GetOMGlobal();
  for (int32_t idt : kShortListTypes) {
    TOMType* type = om.GetType(idt);
    // A short-list type that is missing or deleted in the open model is left out along with its
    // descendants.
    if (!type || !type->Type || type->IsDeleted()) continue;
    auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(&tree);
    const TOMTypeAddr address(idt);
    ShowEntityOnControl(item, &address, kShowIcon | kShowCaption | kShowBind);
    AddDescendants(item, idt, 0);
  }
}

void TOMTypesCombo::FillAllTypes() {
  TKxTree& tree = List();
  tree.ClearSelection();
  tree.Items().Clear();
  // AddDescendants makes items for the children of the given type, not for the type itself, which
  // is why the roots do not show.
  AddDescendants(&tree, kAtomicRootIDT, 0);
  AddDescendants(&tree, kClassRootIDT, 0);
}

void TOMTypesCombo::FillTree() {
  if (showAll_->Checked()) FillAllTypes();
  else FillShortList();
}

// ---- free functions ----

std::unique_ptr<TOMTypeAddr> TypeComboGetSelected(const TKxTypeTreeCombo& combo) {
  // The caller gets its own copy, which stays valid after the combo's choice changes.
  const TOMTypeAddr* chosen = combo.SelectedAddr();
  if (!chosen) return nullptr;
  auto copy = std::make_unique<TOMTypeAddr>();
  copy->Assign(*chosen);
  return copy;
}

void TypeComboSelectAddr(TKxTypeTreeCombo& combo, const TOMAddr* address) { combo.SelectAddr(address); }

}  // namespace kx
