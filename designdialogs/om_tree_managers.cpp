/*
 * Fills trees with model entities and keeps their items in step with the model. Refresh wraps the
 * manager's own Fill in one tree update. TOMTreeManager works out children from an address and its
 * flags and creates one level at a time, the next one when an item is expanded; the hierarchy and
 * ancestor managers build whole subtrees by recursion. Each item is bound to an address, which
 * serves to find its children, to recognise it on a later refresh and to report the selection. A
 * tree has to be set before Refresh, which otherwise raises an error.
 */
#include "designdialogs/om_tree_managers.h"

#include <algorithm>

#include "controls/kx_tree.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

// A type hierarchy deeper than this is a broken declaration (a cycle); the walk stops there.
constexpr int32_t kMaxHierarchyDepth = 256;

const TOMAttrAddr* AsAttrAddr(const TOMAddr* address) { return dynamic_cast<const TOMAttrAddr*>(address); }

// Compares the low seven bits of the class id, so 0x05 and 0x85 would count as the same id. Unlike
// a dynamic_cast, this does not accept a class merely because it derives from the type address.
bool IsTypeAddrOnly(const TOMAddr* address) {
  return address && (address->GetClassId() & 0x7F) == kOMTypeAddrId;
}

// A single (not list) attribute whose value type is a user class and that is no relation end.
bool IsSingleUserClassAttr(const TOMAttr& attr) {
  return !attr.IsRelationBase() && attr.Attr && attr.Attr->IsSingle() && attr.ValueType && attr.ValueType->Type &&
         attr.ValueType->Type->IsUserClass();
}

bool IsRefNotList(const TOMAttr& attr) { return attr.IsRelationBase() && attr.Attr && !attr.Attr->IsList(); }

// Counts attribute slots, not visible children; GetChildren still tests each slot and may skip it.
// A missing type counts as 0.
int32_t SlotCount(const TOMType* type) { return type && type->Type ? type->Type->Attrs().GetCount() : 0; }

// Gives null both for an address that is no attribute address and for one that does not resolve.
TOMAttr* AttrOf(const TOMAddr* address) {
  const TOMAttrAddr* attr = AsAttrAddr(address);
  return attr ? GetOMGlobal().GetAttrByAddr(*attr) : nullptr;
}

}  // namespace

// Turns the element number -1, used for the reversed entry, into 0 in the copy, both in the path
// steps and in the final attribute. A path step with Elem 3 followed by an attribute with Elem -1
// comes out as 3 and 0. The source address is untouched.
std::unique_ptr<TOMAddr> NormalisedElemCopy(const TOMAddr& address) {
  std::unique_ptr<TOMAddr> copy = address.Clone();
  if (auto* path = dynamic_cast<TOMPathAddr*>(copy.get()))
    for (TOMStep& step : path->Path)
      if (step.Elem == -1) step.Elem = 0;
  if (auto* attr = dynamic_cast<TOMAttrAddr*>(copy.get()); attr && attr->Elem == -1) attr->Elem = 0;
  return copy;
}

// ---- TCustomTreeManager ----

TCustomTreeManager::TCustomTreeManager(platform::TComponent* owner) : platform::TComponent(owner) {}

TCustomTreeManager::~TCustomTreeManager() { delete connections_; }

// tree_ already holds the new tree when TreeChanged runs, so the hook reaches the new one through
// Tree() and the old one through its argument. Setting the same tree again does nothing, which
// avoids connecting the signal twice. The free notification lets Notification clear the pointer
// when the tree is destroyed first.
void TCustomTreeManager::SetTree(TKxCustomTree* tree) {
  if (tree == tree_) return;
  TKxCustomTree* old = tree_;
  if (old) RemoveFreeNotification(old);
  tree_ = tree;
  if (tree) FreeNotification(tree);
  TreeChanged(old);
}

void TCustomTreeManager::Notification(platform::TComponent* component, platform::TOperation operation) {
  platform::TComponent::Notification(component, operation);
  // Only the pointer is cleared: the tree is going away, so TreeChanged is not run to detach
  // handlers from it.
  if (operation == platform::TOperation::opRemove && component == tree_) tree_ = nullptr;
}

// A null item means the whole tree. SyncItems opens its own update pair inside this one, so the
// calls nest and each needs its EndUpdate on the exception path too.
void TCustomTreeManager::Refresh(TKxCustomTreeItem* item) {
  if (!tree_) RaiseKxError(kNoTreeGiven);
  tree_->BeginUpdate();
  try {
    Fill(item);
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

const TOMAddr* TCustomTreeManager::GetSelectedAddr() const {
  TKxCustomTreeItem* item = tree_ ? tree_->GetSelectedItem() : nullptr;
  return item ? GetControlEntityAddr(item) : nullptr;
}

// Parents are expanded before selecting so that the item is not hidden in a closed branch. A null
// or unknown address passes null to SelectItem instead of leaving the old selection.
void TCustomTreeManager::SelectAddr(const TOMAddr* address) {
  if (!tree_) return;
  TKxCustomTreeItem* item = address ? FindEntityTreeItem(*tree_, address) : nullptr;
  if (item) item->ExpandParents();
  tree_->SelectItem(item);
}

// Created on first use and deleted by the destructor, for which a null pointer is harmless.
TSignalConnections& TCustomTreeManager::GetConnections() {
  if (!connections_) connections_ = TSignalConnections::CreateFor(this);
  return *connections_;
}

// ---- TOMTreeManager ----

TOMTreeManager::TOMTreeManager(platform::TComponent* owner) : TCustomTreeManager(owner) {
  // The default rule refuses only addresses in DisabledAddrs; a dialog may assign its own handler
  // instead.
  OnItemEnabled = [this](TKxCustomTreeItem* item) { return IsItemEnabled(item); };
}

TOMTreeManager::~TOMTreeManager() {
  // The tree may outlive the manager: its handlers must not call back into it.
  if (TKxCustomTree* tree = Tree()) {
    tree->OnExpanding = nullptr;
    tree->OnSelecting = nullptr;
  }
}

// Takes effect at the next Refresh. A null root makes the top level a list of the model's types.
void TOMTreeManager::SetRootAddr(std::unique_ptr<TOMAddr> address) { rootAddr_ = std::move(address); }

// Two nulls are equal, one null is not. For two attribute addresses the element numbers must match
// as well, so a whole attribute (Elem 0) and its element 2 remain different items.
bool TOMTreeManager::SameAddr(const TOMAddr* a, const TOMAddr* b) {
  if (!a || !b) return !a && !b;
  if (!TCustomValue::IsEqual(a, b)) return false;
  const TOMAttrAddr* attrA = AsAttrAddr(a);
  const TOMAttrAddr* attrB = AsAttrAddr(b);
  return !attrA || !attrB || attrA->Elem == attrB->Elem;
}

bool TOMTreeManager::InList(const TOMAddrList* list, const TOMAddr& address) const {
  if (!list) return false;
  return std::any_of(list->begin(), list->end(), [&](const TOMAddr* a) { return SameAddr(a, &address); });
}

// An item without an address is enabled, since there is nothing to look up.
bool TOMTreeManager::IsItemEnabled(TKxCustomTreeItem* item) const {
  const TOMAddr* address = item ? GetControlEntityAddr(item) : nullptr;
  return !address || !InList(DisabledAddrs, *address);
}

bool TOMTreeManager::ShowsElements(const TOMAttr& attr) const {
  if (!(Flags & tfElements) || !attr.Attr) return false;
  // Elements are offered for arrays and for back relation ends whose multiplicity exceeds 1; a
  // back relation that is no array and has multiplicity 1 has none.
  if (!attr.Attr->IsArray() && !(attr.IsBackRelationBase() && attr.GetMultiplicity() > 1)) return false;
  // Compares the resolved attributes, not the addresses, so a listed attribute is excluded
  // whatever path leads to it.
  if (NoElementsAttrs)
    for (const TOMAddr* a : *NoElementsAttrs) {
      const TOMAttrAddr* listed = AsAttrAddr(a);
      if (listed && GetOMGlobal().GetAttrByAddr(*listed) == &attr) return false;
    }
  return true;
}

// A disabled address is still accepted when it has children, because the user must be able to open
// it to reach them; its item is then made unselectable by the enabled rule. Without children it is
// dropped. GetChildren calls back here for each child attribute, so the probe goes deeper only
// through disabled ones. With no OnFilter set, the rest is accepted.
bool TOMTreeManager::IsAccepted(const TOMAddr& address) {
  if (InList(DisabledAddrs, address) && !GetChildren(&address, nullptr)) return false;
  return !OnFilter || OnFilter(address);
}

// The early returns are vetoes; an attribute that passes them needs at least one matching flag in
// the final test. A relation end that is not a list is therefore listed under tfExpandSingleRefs
// even without tfDirectRelations or tfBackRelations.
bool TOMTreeManager::Candidate(const TOMAttr& attr) const {
  if (attr.IsDeleted()) return false;
  const bool relation = attr.IsRelationBase();
  if (!(Flags & tfSuperclassRefs) && relation && attr.ValueType && attr.ValueType->Index == kIdtSuperclass)
    return false;
  if (!(Flags & tfHiddenAttrs) && attr.Attr && attr.Attr->isHidden) return false;
  if (!(Flags & tfStdAttrs) && attr.Index >= 1 && attr.Index <= 3) return false;
  // Embeddings have to pass twice: a direct list embedding needs tfDirectEmbeddings here and then,
  // for instance, tfDirectRelations in the final test.
  if (relation && attr.GetRelationKind() == rkEmbedding) {
    if (attr.IsDirectRelationBase() && !(Flags & tfDirectEmbeddings)) return false;
    if (attr.IsBackRelationBase() && !(Flags & tfBackEmbeddings)) return false;
  }
  return ((Flags & tfPlainAttrs) && !relation) || ((Flags & tfBackRelations) && attr.IsBackRelationBase()) ||
         ((Flags & tfDirectRelations) && attr.IsDirectRelationBase()) ||
         ((Flags & tfSortingAttrs) && attr.IsSortingAttr()) || ((Flags & tfExpandSingleRefs) && IsRefNotList(attr));
}

// Gives the number of slots GetChildren walks, so it is an upper limit and not the number of items
// shown. Keep the two methods in step: GetChildren numbers its children from 1 to this count.
int32_t TOMTreeManager::GetChildCount(const TOMAddr* address) {
  TOMGlobal& om = GetOMGlobal();
  if (!address) return om.GetTypeCount();
  if (IsTypeAddrOnly(address)) {
    // With none of these four flags a type opens to nothing, even when tfExpandSingleRefs is set.
    if (!(Flags & (tfPlainAttrs | tfDirectRelations | tfBackRelations | tfSortingAttrs))) return 0;
    return SlotCount(om.GetTypeByAddr(static_cast<const TOMTypeAddr&>(*address)));
  }
  const TOMAttrAddr* attrAddr = AsAttrAddr(address);
  TOMAttr* attr = AttrOf(address);
  if (!attrAddr || !attr || !attr->Attr) return 0;
  const bool relation = attr->IsRelationBase();
  // A plain array as a whole opens to its elements or to nothing; it does not go on to the
  // attributes of its value type.
  if (attr->Attr->IsArray() && !relation && attrAddr->Elem == 0)
    return ShowsElements(*attr) ? attr->Attr->ElementCount : 0;
  if (!relation && !IsSingleUserClassAttr(*attr)) return 0;
  // One more slot is counted for the reversed entry when the address is in ReversedElemAttrs:
  // multiplicity 3 gives 4 slots.
  if (attrAddr->Elem == 0 && ShowsElements(*attr))
    return attr->GetMultiplicity() + (InList(ReversedElemAttrs, *address) ? 1 : 0);
  const bool direct = attr->IsDirectRelationBase();
  const bool back = attr->IsBackRelationBase();
  // An embedding needs its own expand flag before the general ones are tried. With only
  // tfExpandDirectEmbeddings and tfExpandSingleRefs set, a direct embedding that is not a list
  // opens to its value type's attributes, while a list embedding that shows no elements gives 0.
  if (relation && attr->GetRelationKind() == rkEmbedding) {
    if (direct && !(Flags & tfExpandDirectEmbeddings)) return 0;
    if (back && !(Flags & tfExpandBackEmbeddings)) return 0;
  }
  if ((direct && (Flags & tfExpandDirectRelations)) || (back && (Flags & tfExpandBackRelations)) ||
      ((Flags & tfExpandSingleRefs) && (IsRefNotList(*attr) || IsSingleUserClassAttr(*attr))))
    return SlotCount(attr->ValueType);
  return 0;
}

// With a list, appends every accepted child. With a null list it is a probe that returns true at
// the first one, which is how items learn whether to show as expandable without building the level
// below.
bool TOMTreeManager::GetChildren(const TOMAddr* address, TOMAddrCopies* list) {
  TOMGlobal& om = GetOMGlobal();
  bool found = false;
  if (!address) {
    for (int32_t idt = 1; idt <= om.GetTypeCount(); ++idt) {
      TOMType* type = om.GetType(idt);
      if (!type || type->IsDeleted()) continue;
      const TOMTypeAddr child(idt);
      if (!IsAccepted(child)) continue;
      found = true;
      if (!list) return true;
      list->push_back(child.Clone());
    }
    return found;
  }
  TOMEntity* entity = om.GetEntity(*address);
  if (!entity || entity->IsDeleted() || entity->IsHidden()) return false;
  const TOMAttrAddr* attrAddr = AsAttrAddr(address);
  // In this mode only types open, so the tree stops at the attributes of the root class.
  if (RootAttrsOnly && attrAddr) {
    if (list) list->clear();
    return false;
  }
  TOMAttr* parentAttr = attrAddr ? static_cast<TOMAttr*>(entity) : nullptr;
  // The children of an attribute are the attributes of its value type; those of a type are its
  // own.
  TOMType* owner = parentAttr ? parentAttr->ValueType : dynamic_cast<TOMType*>(entity);
  const bool elements = attrAddr && attrAddr->Elem == 0 && parentAttr && ShowsElements(*parentAttr);
  const bool reversed = elements && InList(ReversedElemAttrs, *address);
  const int32_t count = GetChildCount(address);
  for (int32_t i = 1; i <= count; ++i) {
    std::unique_ptr<TOMAddr> child;
    if (elements) {
      auto element = std::make_unique<TOMAttrAddr>(*attrAddr);
      // With the reversed entry, slot 1 becomes -1 and the others shift down by one: for a
      // relation of multiplicity 3 the slots 1, 2, 3, 4 give the elements -1, 1, 2, 3. Element
      // children skip Candidate and IsAccepted, so the filter does not remove them.
      element->Elem = reversed ? (i == 1 ? -1 : i - 1) : i;
      child = std::move(element);
    } else {
      TOMAttr* candidate = owner ? owner->GetAttr(i) : nullptr;
      if (!candidate || !Candidate(*candidate)) continue;
      if (!attrAddr) {
        child = candidate->GetAddr().Clone();
      } else {
        // The parent's attribute and element become the last path step, and the child takes their
        // place at the end. Below an attribute with IDA 7 and Elem 2, a child with Index 4 gets
        // the extra step (7, 2), IDA 4 and Elem 0.
        auto nested = std::make_unique<TOMAttrAddr>(*attrAddr);
        nested->AddStep(attrAddr->IDA, attrAddr->Elem);
        nested->IDA = candidate->Index;
        nested->Elem = 0;
        child = std::move(nested);
      }
      if (!IsAccepted(*child)) continue;
    }
    found = true;
    if (!list) return true;
    list->push_back(std::move(child));
  }
  return found;
}

// Icon, text and bound address are set separately for attributes: the icon and caption come from
// the attribute, but the item must be bound to the full address, whose path and element the
// attribute alone does not carry.
void TOMTreeManager::ShowNode(TKxCustomTreeItem& item, const TOMAddr& address, const TKxCustomTreeItem* parent) {
  auto* treeItem = dynamic_cast<TKxTreeItem*>(&item);
  if (!treeItem) return;
  const TOMAttrAddr* attrAddr = AsAttrAddr(&address);
  if (!attrAddr) {
    ShowEntityOnControl(treeItem, &address, kShowIcon | kShowCaption | kShowBind);
    return;
  }
  TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*attrAddr);
  const TOMAttrAddr* parentAddr = parent ? AsAttrAddr(GetControlEntityAddr(const_cast<TKxCustomTreeItem*>(parent)))
                                         : nullptr;
  // An item counts as an element only below the item of the same attribute, with the same path and
  // Elem 0. An element address shown elsewhere, such as at the top level, gets the attribute's
  // caption instead.
  const bool elementNode = attr && attr->Attr && attrAddr->Elem != 0 && parentAddr && parentAddr->Elem == 0 &&
                           parentAddr->IDA == attrAddr->IDA && parentAddr->Path == attrAddr->Path &&
                           (attr->Attr->IsArray() || (attr->IsBackRelationBase() && attr->GetMultiplicity() > 1));
  if (elementNode) {
    std::string text;
    if (attrAddr->Elem == -1) {
      text = std::string(kReversedElementCaption);
    } else {
      const TAttr* source = attr->Attr;
      // For a back relation that is no embedding, the element names come from the opposite end
      // when it resolves; otherwise the attribute's own are used.
      if (attr->IsBackRelationBase() && attr->GetRelationKind() != rkEmbedding)
        if (TOMAttr* opposite = attr->GetOppositeAttr(); opposite && opposite->Attr) source = opposite->Attr;
      text = source->GetElementName(attrAddr->Elem);
    }
    // Also removes an image left from an earlier showing, since items are reused.
    treeItem->GetImageContainer().SetImage(nullptr);
    treeItem->SetText(text);
  } else if (attr) {
    ShowEntityOnControl(treeItem, attr, kShowIcon);
    treeItem->SetText(attr->GetCaption());
  }
  // Reached for unresolved attributes too, so the item still carries its address, although its
  // icon and text stay as they were.
  ShowEntityOnControl(treeItem, &address, kShowBind);
}

// Brings one level in line with the model instead of rebuilding it. Items whose address is still
// among the children are kept, along with what hangs below them; missing ones are created and the
// rest deleted.
void TOMTreeManager::SyncItems(TObject* container, TKxTreeItemList& items, const TOMAddr* address) {
  TOMAddrCopies children;
  GetChildren(address, &children);
  TKxCustomTree* tree = Tree();
  auto* parentItem = dynamic_cast<TKxCustomTreeItem*>(container);
  tree->BeginUpdate();
  try {
    std::vector<TKxCustomTreeItem*> kept;
    for (const auto& child : children) {
      TKxCustomTreeItem* item = nullptr;
      for (int32_t i = 0; i < items.Count() && !item; ++i) {
        TKxCustomTreeItem* candidate = items.GetItem(i);
        // An item already matched is passed over, so two equal child addresses get two items
        // instead of sharing one.
        if (std::find(kept.begin(), kept.end(), candidate) == kept.end() &&
            SameAddr(GetControlEntityAddr(candidate), child.get()))
          item = candidate;
      }
      if (!item) item = TKxTreeItem::CreateIn<TKxTreeItem>(container);
      kept.push_back(item);
      ShowNode(*item, *child, parentItem);
      // Both calls follow ShowNode, because the enabled handler reads the address that ShowNode
      // has just bound. With no handler set, the item is selectable.
      item->SetHasChildren(GetChildren(child.get(), nullptr));
      item->SetUnselectable(OnItemEnabled && !OnItemEnabled(item));
    }
    // Runs from the end so that deleting an item does not shift the indexes still to be visited.
    for (int32_t i = items.Count() - 1; i >= 0; --i)
      if (std::find(kept.begin(), kept.end(), items.GetItem(i)) == kept.end()) delete items.GetItem(i);
  } catch (...) {
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
}

// Updates a single level, either the item's children or the top level. Deeper levels that were
// loaded before are brought up to date when their item is next expanded.
void TOMTreeManager::Fill(TKxCustomTreeItem* item) {
  TKxCustomTree* tree = Tree();
  if (!tree) RaiseKxError(kNoTreeGiven);
  // The handlers are installed here and not in TreeChanged, so a tree that was set but never
  // refreshed does not yet load children on expansion.
  tree->OnExpanding = [this](TKxCustomTreeItem* it, bool& allow) { Expanding(it, allow); };
  tree->OnSelecting = [this](TKxCustomTreeItem* it, bool& select) { CanSelectItem(it, select); };
  if (item)
    SyncItems(item, item->Items(), GetControlEntityAddr(item));
  else
    SyncItems(tree, tree->Items(), rootAddr_.get());
}

// Synchronises on each expansion, so the children reflect the model as it is now. If none are
// left, the expandable mark is withdrawn.
void TOMTreeManager::Expanding(TKxCustomTreeItem* item, bool& allow) {
  if (!allow || !item) return;
  SyncItems(item, item->Items(), GetControlEntityAddr(item));
  if (item->GetCount() == 0) item->SetHasChildren(false);
}

// The old tree loses its signal connection and both handlers, so it can no longer call this
// manager. The cached selection goes as well, since it was read from the old tree.
void TOMTreeManager::TreeChanged(TKxCustomTree* oldTree) {
  if (oldTree) {
    GetConnections().Disconnect(&oldTree->SelectionSignal());
    oldTree->OnExpanding = nullptr;
    oldTree->OnSelecting = nullptr;
  }
  selection_.reset();
  if (TKxCustomTree* tree = Tree())
    GetConnections().Connect(&tree->SelectionSignal(), SignalMethod<&TOMTreeManager::SelectionChanged>(this));
}

void TOMTreeManager::SelectionChanged(platform::TComponent*, void*) {
  // The cache is dropped before the handler runs, so a handler that calls GetSelectedAddrs gets
  // the new selection.
  selection_.reset();
  if (OnSelectionChanged) OnSelectionChanged(*this);
}

// Built on first request and kept until the selection or the tree changes, which also ends the
// life of the returned list. Items without an address are left out. The reversed entry comes out
// with Elem 0 here, whereas GetSelectedAddr returns the bound address with its -1.
const TOMAddrCopies& TOMTreeManager::GetSelectedAddrs() {
  if (!selection_) {
    selection_ = std::make_unique<TOMAddrCopies>();
    if (TKxCustomTree* tree = Tree())
      for (int32_t i = 0; i < tree->GetSelectedCount(); ++i)
        if (const TOMAddr* address = GetControlEntityAddr(tree->GetSelectedAt(i)))
          selection_->push_back(NormalisedElemCopy(*address));
  }
  return *selection_;
}

// Works only with RootAttrsOnly and only ever withdraws permission. The item itself is skipped in
// the comparison, so one that is already selected does not block itself.
void TOMTreeManager::CanSelectItem(TKxCustomTreeItem* item, bool& select) {
  if (!select || !RootAttrsOnly || !item || !Tree()) return;
  const TOMAddr* address = GetControlEntityAddr(item);
  TKxCustomTree* tree = Tree();
  for (int32_t i = 0; i < tree->GetSelectedCount(); ++i) {
    TKxCustomTreeItem* selected = tree->GetSelectedAt(i);
    if (selected != item && SameAddr(GetControlEntityAddr(selected), address)) {
      select = false;
      return;
    }
  }
}

// ---- TOMTypeHierarchyTreeManager ----

TOMTypeHierarchyTreeManager::TOMTypeHierarchyTreeManager(platform::TComponent* owner)
    : TCustomTreeManager(owner), rootAddr_(std::make_unique<TOMTypeAddr>(kIdtClassRoot)) {}

TOMTypeHierarchyTreeManager::~TOMTypeHierarchyTreeManager() = default;

void TOMTypeHierarchyTreeManager::SetRootAddr(std::unique_ptr<TOMTypeAddr> address) { rootAddr_ = std::move(address); }

// Types refer only to their ancestors here, so the descendants are found by scanning all types for
// those that list the parent directly. A type with two parents appears below both. Existing items
// are reused by address, and if the parent does not resolve, every item of this level is deleted.
void TOMTypeHierarchyTreeManager::FillDescendants(TObject* container, TKxTreeItemList& items, int32_t idt,
                                                  int32_t depth) {
  if (depth > kMaxHierarchyDepth) return;
  TOMGlobal& om = GetOMGlobal();
  TOMType* parent = om.GetType(idt);
  std::vector<TKxCustomTreeItem*> kept;
  if (parent && parent->Type) {
    for (int32_t i = 1; i <= om.GetTypeCount(); ++i) {
      TOMType* type = om.GetType(i);
      if (!type || !type->Type || type->IsDeleted() || i == idt) continue;
      const TTypeList& ancestors = type->Type->Ancestors;
      bool direct = false;
      for (int32_t a = 1; a <= ancestors.GetCount() && !direct; ++a) direct = ancestors.GetItem(a) == parent->Type;
      // A type refused by OnFilter takes its whole branch with it, because the recursion goes only
      // through kept items.
      if (!direct || (OnFilter && !OnFilter(*type))) continue;
      const TOMTypeAddr address(i);
      TKxCustomTreeItem* item = nullptr;
      for (int32_t k = 0; k < items.Count() && !item; ++k)
        if (TCustomValue::IsEqual(GetControlEntityAddr(items.GetItem(k)), &address)) item = items.GetItem(k);
      if (!item) item = TKxTreeItem::CreateIn<TKxTreeItem>(container);
      ShowEntityOnControl(item, &address, kShowIcon | kShowCaption | kShowBind);
      kept.push_back(item);
    }
  }
  for (int32_t k = items.Count() - 1; k >= 0; --k)
    if (std::find(kept.begin(), kept.end(), items.GetItem(k)) == kept.end()) delete items.GetItem(k);
  // Recursion starts after the stale items are gone and reads each class from the address bound to
  // its item.
  for (TKxCustomTreeItem* item : kept) {
    const auto* address = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(item));
    if (address) FillDescendants(item, item->Items(), address->IDT, depth + 1);
  }
}

void TOMTypeHierarchyTreeManager::Fill(TKxCustomTreeItem* item) {
  TKxCustomTree* tree = Tree();
  if (!tree) RaiseKxError(kNoTreeGiven);
  if (item) {
    const auto* address = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(item));
    // Only the given item's branch is updated; an item not bound to a type address is left alone.
    if (address) FillDescendants(item, item->Items(), address->IDT, 0);
    return;
  }
  // A null or invalid root empties the tree; it does not fall back to listing all types.
  if (!rootAddr_ || !rootAddr_->IsValid()) {
    tree->Items().Clear();
    return;
  }
  if (ShowRoot) {
    TKxCustomTreeItem* top = nullptr;
    // Keeps one item for the root and deletes the other top-level items, going backwards because
    // the list shrinks.
    for (int32_t k = tree->Items().Count() - 1; k >= 0; --k) {
      if (!top && TCustomValue::IsEqual(GetControlEntityAddr(tree->Items().GetItem(k)), rootAddr_.get()))
        top = tree->Items().GetItem(k);
      else
        delete tree->Items().GetItem(k);
    }
    if (!top) top = TKxTreeItem::CreateIn<TKxTreeItem>(tree);
    ShowEntityOnControl(top, rootAddr_.get(), kShowIcon | kShowCaption | kShowBind);
    FillDescendants(top, top->Items(), rootAddr_->IDT, 0);
  } else {
    // If the root itself was shown before, its item is removed here, since it is not among its own
    // descendants.
    FillDescendants(tree, tree->Items(), rootAddr_->IDT, 0);
  }
}

std::unique_ptr<TOMTypeAddr> TOMTypeHierarchyTreeManager::GetSelectedTypeAddr() const {
  const auto* address = dynamic_cast<const TOMTypeAddr*>(GetSelectedAddr());
  return address ? std::make_unique<TOMTypeAddr>(address->IDT) : nullptr;
}

void TOMTypeHierarchyTreeManager::SelectType(const TOMTypeAddr& address) { SelectAddr(&address); }

// ---- TOMAncestorsTreeManager ----

TOMAncestorsTreeManager::TOMAncestorsTreeManager(platform::TComponent* owner) : TCustomTreeManager(owner) {}

TOMAncestorsTreeManager::~TOMAncestorsTreeManager() = default;

void TOMAncestorsTreeManager::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { typeAddr_ = std::move(address); }

// Creates one item per direct ancestor and repeats the step below it. An ancestor shared by two
// branches is shown in both: if A has the ancestors B and C, and both have D, then D appears under
// each. Nothing is matched or reused, so the container has to be empty at the start.
void TOMAncestorsTreeManager::AddAncestors(TObject* container, int32_t idt, int32_t depth) {
  if (depth > kMaxHierarchyDepth) return;
  TOMType* type = GetOMGlobal().GetType(idt);
  if (!type || !type->Type) return;
  const TTypeList& ancestors = type->Type->Ancestors;
  for (int32_t a = 1; a <= ancestors.GetCount(); ++a) {
    const TType* ancestor = ancestors.GetItem(a);
    if (!ancestor) continue;
    const TOMTypeAddr address(ancestor->IDT);
    TKxTreeItem* item = TKxTreeItem::CreateIn<TKxTreeItem>(container);
    ShowEntityOnControl(item, &address, kShowIcon | kShowCaption | kShowBind);
    AddAncestors(item, ancestor->IDT, depth + 1);
  }
}

// Always rebuilds from the top, so refreshing a single item is refused with an error. Without a
// class the tree ends up empty.
void TOMAncestorsTreeManager::Fill(TKxCustomTreeItem* item) {
  if (item) RaiseKxError(kItemNotNil);
  TKxCustomTree* tree = Tree();
  if (!tree) RaiseKxError(kNoTreeGiven);
  tree->Items().Clear();
  if (typeAddr_) AddAncestors(tree, typeAddr_->IDT, 0);
}

}  // namespace kx
