#pragma once
// Tree managers of the object model: non-visual components that fill a tree control with nodes of the
// outward object model (objmodel/om_entities.h), decide which nodes exist, what each shows and which
// may be chosen, and fill deeper levels when the user opens a node. Every item carries the address of
// what it shows bound to it (scenario/entity_addresses.h), so a selection is read back as addresses.
//
//   TCustomTreeManager           the base: the tree (not owned), refresh, the selected address.
//   TOMTreeManager               the general model tree under a root address, with filter flags (types,
//                                their attributes, attributes reached through references and
//                                embeddings, elements of arrays).
//   TOMTypeHierarchyTreeManager  the class hierarchy below a root class, built whole at once.
//   TOMAncestorsTreeManager      the ancestors of one class, each with its own ancestors below it.
//
// Ownership: a manager is owned by its component owner; it owns its root address and the addresses
// bound to the items it makes (through the items); the lists DisabledAddrs, NoElementsAttrs and
// ReversedElemAttrs are the caller's and must outlive the manager's use. Addresses GetChildren appends
// are the caller's. A disabled item is made unselectable.
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "objmodel/signals.h"
#include "platform/component.h"

namespace kx {

class TKxCustomTree;
class TKxCustomTreeItem;
class TKxTreeItemList;
class TOMAttr;
class TOMType;

inline constexpr std::string_view kNoTreeGiven = "Не указано дерево"_cp;
inline constexpr std::string_view kItemNotNil = "Item <> nil";
inline constexpr std::string_view kReversedElementCaption = "[ Элемент-перевёртыш ]"_cp;

// Filter flags of TOMTreeManager::Flags.
inline constexpr uint32_t tfStdAttrs = 0x2, tfHiddenAttrs = 0x4, tfSuperclassRefs = 0x8, tfPlainAttrs = 0x10,
                          tfDirectRelations = 0x20, tfBackRelations = 0x40, tfElements = 0x80,
                          tfDirectEmbeddings = 0x100, tfBackEmbeddings = 0x200, tfExpandSingleRefs = 0x400,
                          tfSortingAttrs = 0x1000, tfExpandDirectRelations = 0x2000,
                          tfExpandBackRelations = 0x4000, tfExpandDirectEmbeddings = 0x8000,
                          tfExpandBackEmbeddings = 0x10000;

using TOMAddrList = std::vector<const TOMAddr*>;
using TOMAddrCopies = std::vector<std::unique_ptr<TOMAddr>>;

class TCustomTreeManager : public platform::TComponent {
  KX_CLASS(TCustomTreeManager, platform::TComponent)

 public:
  explicit TCustomTreeManager(platform::TComponent* owner);
  ~TCustomTreeManager() override;

  // ---- virtual operations added, in slot order
  // Fills the item's children, or the top level for none.
  virtual void Fill(TKxCustomTreeItem* item) = 0;
  virtual void TreeChanged(TKxCustomTree* oldTree) { (void)oldTree; }

  TKxCustomTree* Tree() const { return tree_; }
  // When it differs from the current one: stores it and calls TreeChanged with the previous tree.
  void SetTree(TKxCustomTree* tree);
  // Fill between the tree's begin and end update; "Не указано дерево" without a tree.
  void Refresh(TKxCustomTreeItem* item = nullptr);
  // The address bound to the tree's first selected item; none when nothing is selected.
  const TOMAddr* GetSelectedAddr() const;
  // Selects the item that shows the address (the selection is emptied when none does).
  void SelectAddr(const TOMAddr* address);
  TSignalConnections& GetConnections();

 protected:
  // A tree freed before the manager is forgotten.
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TKxCustomTree* tree_ = nullptr;
  TSignalConnections* connections_ = nullptr;
};

class TOMTreeManager : public TCustomTreeManager {
  KX_CLASS(TOMTreeManager, TCustomTreeManager)

 public:
  explicit TOMTreeManager(platform::TComponent* owner = nullptr);
  ~TOMTreeManager() override;

  // ---- virtual operations added, in slot order
  virtual void Expanding(TKxCustomTreeItem* item, bool& allow);

  void Fill(TKxCustomTreeItem* item) override;
  void TreeChanged(TKxCustomTree* oldTree) override;

  // Frees the previous root and takes the new one (none: every type at the top).
  void SetRootAddr(std::unique_ptr<TOMAddr> address);
  const TOMAddr* RootAddr() const { return rootAddr_.get(); }

  // The children of the address (none: the types). With a list, copies are appended to it; without one
  // the walk stops at the first child. True when one exists.
  bool GetChildren(const TOMAddr* address, TOMAddrCopies* list);
  int32_t GetChildCount(const TOMAddr* address);
  // Copies of the selected items' addresses in selection order, element -1 made 0 (also along the path);
  // built on first use after each selection change.
  const TOMAddrCopies& GetSelectedAddrs();
  // Both none, or both present and equal; attribute addresses must also agree on the element.
  static bool SameAddr(const TOMAddr* a, const TOMAddr* b);
  // False when the item's address is listed in DisabledAddrs.
  bool IsItemEnabled(TKxCustomTreeItem* item) const;
  // tfElements is set, the attribute is an array or a back relation of multiplicity above 1, and no
  // address of NoElementsAttrs names it.
  bool ShowsElements(const TOMAttr& attr) const;
  // Refuses selecting an item whose address is already selected while RootAttrsOnly is set.
  void CanSelectItem(TKxCustomTreeItem* item, bool& select);
  // The tree's selection-changed signal.
  void SelectionChanged(platform::TComponent* sender, void* parameter);

  std::function<bool(const TOMAddr&)> OnFilter;
  std::function<bool(TKxCustomTreeItem*)> OnItemEnabled;
  uint32_t Flags = 0;
  const TOMAddrList* DisabledAddrs = nullptr;
  const TOMAddrList* NoElementsAttrs = nullptr;
  bool RootAttrsOnly = false;
  const TOMAddrList* ReversedElemAttrs = nullptr;
  std::function<void(TOMTreeManager&)> OnSelectionChanged;

 private:
  bool IsAccepted(const TOMAddr& address);
  bool InList(const TOMAddrList* list, const TOMAddr& address) const;
  bool Candidate(const TOMAttr& attr) const;
  // Child items of the address under the container (an item or the tree) made to match its children.
  void SyncItems(TObject* container, TKxTreeItemList& items, const TOMAddr* address);
  void ShowNode(TKxCustomTreeItem& item, const TOMAddr& address, const TKxCustomTreeItem* parent);

  std::unique_ptr<TOMAddr> rootAddr_;
  std::unique_ptr<TOMAddrCopies> selection_;
};

class TOMTypeHierarchyTreeManager : public TCustomTreeManager {
  KX_CLASS(TOMTypeHierarchyTreeManager, TCustomTreeManager)

 public:
  // The root is the standard type 29 "Класс".
  explicit TOMTypeHierarchyTreeManager(platform::TComponent* owner = nullptr);
  ~TOMTypeHierarchyTreeManager() override;

  void Fill(TKxCustomTreeItem* item) override;
  void SetRootAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* RootAddr() const { return rootAddr_.get(); }
  // A copy of the selected address as a type address; none.
  std::unique_ptr<TOMTypeAddr> GetSelectedTypeAddr() const;
  // Finds the class's item, expands its ancestors' items and selects it.
  void SelectType(const TOMTypeAddr& address);

  bool ShowRoot = false;
  std::function<bool(TOMType&)> OnFilter;

 private:
  void FillDescendants(TObject* container, TKxTreeItemList& items, int32_t idt, int32_t depth);
  std::unique_ptr<TOMTypeAddr> rootAddr_;
};

class TOMAncestorsTreeManager : public TCustomTreeManager {
  KX_CLASS(TOMAncestorsTreeManager, TCustomTreeManager)

 public:
  explicit TOMAncestorsTreeManager(platform::TComponent* owner = nullptr);
  ~TOMAncestorsTreeManager() override;

  // Accepts no item ("Item <> nil").
  void Fill(TKxCustomTreeItem* item) override;
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);

 private:
  void AddAncestors(TObject* container, int32_t idt, int32_t depth);
  std::unique_ptr<TOMTypeAddr> typeAddr_;
};

// A copy of the address with element -1 made 0, in the address and along its path.
std::unique_ptr<TOMAddr> NormalisedElemCopy(const TOMAddr& address);

}  // namespace kx
