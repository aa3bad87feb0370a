#pragma once
// Pickers of the object model: modal list dialogs through which a designer chooses an entity. They
// give the choice back as model addresses and never change the model.
//
//   TOMSelectEntityDialog  "Выбор сущности": the model tree of a TOMTreeManager (the caller sets its
//                          root, flags and lists before showing); OK only on an enabled node.
//   TOMSelectDialog        "Выбор": a flat list of the caller's entities, in the caller's order.
//   TOMPlaceEntityDialog   "Размещение сущности": attributes of a class to place on a form (several may
//                          be chosen), and whether a reference goes as a button or as a panel.
//   TKxTypeHierarchySelectDialog  "Выбор класса": the class hierarchy below "Класс".
//   TOMTypeAncestorSelectDialog   the ancestors of one class, each with its own ancestors below it.
//
// Both keep their size and place in the configuration store, hide the list dialog's toolbar, and run OK
// on a double click or Enter in the tree; OK is enabled only while the tree has a usable selection.
// User-interface thread only; the outward object model must be open.
#include <memory>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "designdialogs/om_tree_managers.h"

namespace kx {

class TCustomDataSource;
class TKxButton;
class TKxComboBox;

inline constexpr std::string_view kSelectEntityCaption = "Выбор сущности"_cp;
inline constexpr std::string_view kSelectCaption = "Выбор"_cp;
inline constexpr std::string_view kSelectClassCaption = "Выбор класса"_cp;
inline constexpr std::string_view kPlaceEntityCaption = "Размещение сущности"_cp;
inline constexpr std::string_view kAsButtonKey = "AsButton";
// tfPlainAttrs, tfDirectRelations, tfBackRelations, tfElements, tfDirectEmbeddings, tfBackEmbeddings,
// tfExpandSingleRefs, tfExpandDirectEmbeddings.
inline constexpr uint32_t kPlaceEntityFlags = 0x87F0;
inline constexpr std::string_view kPickerImage = "view";
// tfSuperclassRefs, tfPlainAttrs, tfDirectRelations, tfBackRelations, tfElements, tfDirectEmbeddings,
// tfExpandSingleRefs, tfExpandDirectEmbeddings.
inline constexpr uint32_t kSelectEntityDefaultFlags = 0x85F8;
inline constexpr int32_t kSelectDialogWidth = 300;

class TOMSelectEntityDialog : public TKxCustomListDialog {
  KX_CLASS(TOMSelectEntityDialog, TKxCustomListDialog)

 public:
  explicit TOMSelectEntityDialog(platform::TComponent* owner);
  ~TOMSelectEntityDialog() override;

  TOMTreeManager& Manager() const { return *manager_; }
  // Type nodes; attribute nodes unless they stand for a whole array (element 0 of an array).
  bool IsItemEnabled(TKxCustomTreeItem* item) const;
  // Attributes offered besides the manager's tree (copied): each one the tree does not show at its top
  // level already gets a top-level item of its own, which opens and is enabled as the manager's items.
  void SetExtraAddrs(const std::vector<const TOMAttrAddr*>& addresses);
  // Fills the tree and adds the extra entries, selects the first item when none is, updates OK and
  // focuses the tree.
  void FirstShow() override;
  // The selected item's address (not owned); none.
  const TOMAddr* GetSelectedAddr() const { return manager_->GetSelectedAddr(); }

 private:
  void UpdateOk();
  void AddExtraItems();
  TOMTreeManager* manager_;
  std::vector<std::unique_ptr<TOMAttrAddr>> extra_;
};

class TOMSelectDialog : public TKxCustomListDialog {
  KX_CLASS(TOMSelectDialog, TKxCustomListDialog)

 public:
  explicit TOMSelectDialog(platform::TComponent* owner);
  ~TOMSelectDialog() override;

  // The entities offered (outward entities or addresses; not owned, must live until the dialog shows).
  void SetEntities(std::vector<const TObject*> entities) { entities_ = std::move(entities); }
  // One item per entity (its icon and caption, its address bound), the first selected.
  void FirstShow() override;
  // The address bound to the selected item (not owned); none.
  const TOMAddr* GetSelected() const;

 private:
  void UpdateOk();
  std::vector<const TObject*> entities_;
};

class TOMPlaceEntityDialog : public TKxPropDialog {
  KX_CLASS(TOMPlaceEntityDialog, TKxPropDialog)

 public:
  explicit TOMPlaceEntityDialog(platform::TComponent* owner);
  ~TOMPlaceEntityDialog() override;

  // The class whose attributes are offered (taken over).
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> address) { classAddr_ = std::move(address); }
  // In class mode the tree lists the class's attributes, one level only, and no address twice.
  void SetClassMode(bool on);
  bool ClassMode() const { return classMode_; }
  // Addresses that may not be placed (not owned; must outlive the dialog's showing).
  void SetExcludedAddrs(const TOMAddrList* addresses) { excluded_ = addresses; }
  // The data sources offered outside class mode (not owned).
  void SetDataSources(std::vector<TCustomDataSource*> sources) { sources_ = std::move(sources); }

  void FirstShow() override;
  // "AsButton": whether "Как кнопка" is down.
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  // In class mode the manager's root becomes a copy of the class address; then the tree is refreshed.
  void RefreshTree();

  const TOMAddrCopies& GetSelectedAddrs() { return manager_->GetSelectedAddrs(); }
  bool IsAsButton() const;
  TOMTreeManager& Manager() const { return *manager_; }
  TKxTree* Tree() const { return tree_; }
  TKxComboBox* SourceCombo() const { return sources_combo_; }
  TKxButton* AsButton() const { return asButton_; }
  TKxButton* AsPanel() const { return asPanel_; }

 private:
  void UpdateOk();
  TOMTreeManager* manager_;
  TKxComboBox* sources_combo_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxButton* asButton_ = nullptr;
  TKxButton* asPanel_ = nullptr;
  std::unique_ptr<TOMTypeAddr> classAddr_;
  bool classMode_ = false;
  const TOMAddrList* excluded_ = nullptr;
  std::vector<TCustomDataSource*> sources_;
};

class TKxTypeHierarchySelectDialog : public TKxCustomListDialog {
  KX_CLASS(TKxTypeHierarchySelectDialog, TKxCustomListDialog)

 public:
  explicit TKxTypeHierarchySelectDialog(platform::TComponent* owner);
  ~TKxTypeHierarchySelectDialog() override;

  TOMTypeHierarchyTreeManager& Manager() const { return *manager_; }
  // Fills the tree when it has no items yet, then selects the class and expands its parents.
  void SelectType(const TOMTypeAddr& address);
  void FirstShow() override;
  std::unique_ptr<TOMTypeAddr> GetSelectedTypeAddr() const { return manager_->GetSelectedTypeAddr(); }

 private:
  void UpdateOk();
  TOMTypeHierarchyTreeManager* manager_;
};

class TOMTypeAncestorSelectDialog : public TKxCustomListDialog {
  KX_CLASS(TOMTypeAncestorSelectDialog, TKxCustomListDialog)

 public:
  explicit TOMTypeAncestorSelectDialog(platform::TComponent* owner);
  ~TOMTypeAncestorSelectDialog() override;

  // The class whose ancestors are offered.
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { manager_->SetTypeAddr(std::move(address)); }
  void FirstShow() override;
  // The selected item's address as a type address; none.
  std::unique_ptr<TOMTypeAddr> GetSelectedTypeAddr() const;

 private:
  void UpdateOk();
  TOMAncestorsTreeManager* manager_;
};

}  // namespace kx
