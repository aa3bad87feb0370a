#pragma once
// A list dialog's remembered choice: the entity address its tree's selected item stands for, kept in the
// dialog's configuration under a key and selected again when the dialog loads. TAddr is the address
// class the dialog lists (a class address, a form address...).
#include <memory>
#include <string_view>

#include "controls/kx_tree.h"
#include "foundation/config.h"
#include "scenario/entity_addresses.h"
#include "values/typed_values.h"

namespace kx {

// A copy of the selected item's address when it is a TAddr; none otherwise.
template <class TAddr>
std::unique_ptr<TAddr> SelectedTreeEntity(TKxTree* tree) {
  TKxCustomTreeItem* item = tree ? tree->GetSelectedItem() : nullptr;
  if (!item) return nullptr;
  const auto* address = dynamic_cast<const TAddr*>(GetControlEntityAddr(item));
  return address ? std::make_unique<TAddr>(*address) : nullptr;
}

template <class TAddr>
void SaveTreeChoice(TKxTree* tree, TConfigStore& store, std::string_view key) {
  if (std::unique_ptr<TAddr> selected = SelectedTreeEntity<TAddr>(tree))
    store.WriteValue(key, TCustomValue::SaveToCell(selected.get()));
}

// Selects and focuses the item of the stored address when the tree holds it. A stored value of another
// class raises the value's error; the stored form's loading logs it.
template <class TAddr>
void LoadTreeChoice(TKxTree* tree, TConfigStore& store, std::string_view key) {
  const TCell* cell = store.ReadValue(key);
  if (!cell || !tree) return;
  std::unique_ptr<TAddr> stored = TCustomValue::CreateFromCell<TAddr>(cell);
  if (TKxCustomTreeItem* item = FindEntityTreeItem(*tree, stored.get())) {
    tree->SelectItem(item);
    tree->FocusItem(item);
  }
}

}  // namespace kx
