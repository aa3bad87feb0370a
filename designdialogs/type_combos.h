#pragma once
// Combo boxes that choose a type of the object model from a drop-down tree.
//
//   TKxTypeHierarchyCombo  the class hierarchy below a root class (a TOMTypeHierarchyTreeManager on the
//                          drop-down tree; root "Класс", IDT 29, not shown, unless the owner changes it).
//   TOMTypesCombo          the types for a new attribute: a short list of four atomic types with their
//                          descendants, or, with "Показать все типы" checked below the tree, every
//                          atomic type and every class.
//
// The drop-down tree shows lines and expand buttons and selects no full row (the hierarchy's is sorted by
// text, the short list keeps its given order); every item shows its type's icon and caption with the type's address bound. A click on an item (not on its
// expand button) or Enter takes it: the combo then shows the type and holds a copy of its address bound
// to itself (TypeComboGetSelected reads it), and OnChange fires. A refill keeps the choice while the
// type is still offered and drops it otherwise.
// User-interface thread only; the outward object model must be open.
#include <memory>
#include <string_view>

#include "controls/combo_box.h"
#include "designdialogs/om_tree_managers.h"

namespace kx {

class TKxCheckBox;

inline constexpr std::string_view kShowAllTypesCaption = "Показать все типы"_cp;
inline constexpr int32_t kTypesComboDropDownHeight = 200;
// The tree's own indent (a tree made with no look of its own).
inline constexpr int32_t kTypeTreeIndent = 24;
// The short list of TOMTypesCombo: "строка", "Логика", "Дата", "Число".
inline constexpr int32_t kShortListTypes[] = {10, 4, 11, 15};
inline constexpr int32_t kAtomicRootIDT = 2;
inline constexpr int32_t kClassRootIDT = 29;

// What both combos share: the drop-down tree's look and the choice bound to the combo.
class TKxTypeTreeCombo : public TKxComboBox {
  KX_CLASS(TKxTypeTreeCombo, TKxComboBox)

 public:
  explicit TKxTypeTreeCombo(platform::TComponent* owner);
  ~TKxTypeTreeCombo() override;

  // Fills the drop-down tree (each descendant its own way), expands every item and keeps the choice
  // when an item still shows it.
  virtual void Refresh();

  // The chosen type's address (bound to the combo; not owned); none.
  const TOMTypeAddr* SelectedAddr() const;
  // Chooses the type whose item shows the address (none, or an address no item shows, clears the
  // choice); OnChange fires when the choice changes.
  void SelectAddr(const TOMAddr* address);

  // The focused tree item becomes the choice (an item without a type address is not taken), then the
  // drop-down closes.
  void AcceptHotItem() override;
  // Shows the chosen type (icon and caption), then OnChange.
  void SelectionChanged() override;
  void DropDown() override;

 protected:
  // Fills the tree's top level (the tree is emptied or synchronised by the descendant).
  virtual void FillTree() = 0;
  // Up and Down with the list closed walk the items in tree order.
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  void Choose(TKxCustomTreeItem* item);
};

class TKxTypeHierarchyCombo : public TKxTypeTreeCombo {
  KX_CLASS(TKxTypeHierarchyCombo, TKxTypeTreeCombo)

 public:
  explicit TKxTypeHierarchyCombo(platform::TComponent* owner);
  TOMTypeHierarchyTreeManager& Manager() const { return *manager_; }

 protected:
  void FillTree() override;

 private:
  TOMTypeHierarchyTreeManager* manager_;
};

class TOMTypesCombo : public TKxTypeTreeCombo {
  KX_CLASS(TOMTypesCombo, TKxTypeTreeCombo)

 public:
  explicit TOMTypesCombo(platform::TComponent* owner);
  ~TOMTypesCombo() override;

  // "строка", "Логика", "Дата", "Число" in that order, each with its descendants nested below it.
  void FillShortList();
  // The descendants of "Атомарные" and then of "Класс", nested, without the two roots.
  void FillAllTypes();
  TKxCheckBox* ShowAllBox() const { return showAll_; }
  // Always the fixed height.
  void GetDropDownSize(TSize& size) override;

 protected:
  void FillTree() override;

 private:
  // Items for the type's descendants under the container, each followed by its own descendants.
  void AddDescendants(TObject* container, int32_t idt, int32_t depth);
  TKxCheckBox* showAll_;
};

// The chosen type of either combo (a copy); none.
std::unique_ptr<TOMTypeAddr> TypeComboGetSelected(const TKxTypeTreeCombo& combo);
// Chooses the type whose item shows the address.
void TypeComboSelectAddr(TKxTypeTreeCombo& combo, const TOMAddr* address);

}  // namespace kx
