#pragma once
// Links between the data sources of a form in the designer, and pickers of data sources.
//
//   CollectDSLinkAttrs     the link-attribute rule: which attributes of a master class can link it to a
//                          slave class (one address per element of a multiple or embedding relation).
//   CollectCandidateMasters  the data sources of a source's directory that may become its master.
//   TDSListTree            a flat list of data sources (not owned), one item per source.
//   TDSSelectCombo         a combo box of data sources (not owned).
//   TDSSelectDialog        "Выбор источника значения": one data source of a given list.
//   TDSLinkCreateDialog    "Создание связи": a master and a link attribute for a new link; the caller
//                          adds the link after OK.
//   TDSLinkPropDialog      "Свойства связи": changes the link attribute of a link, written on apply.
//   TDSSortConflictDialog  "Конфликты (отсутствующие сортировки, фильтры)": for each relation list of a
//                          class, the allowed sorting keys the model holds no sorting for.
//
// Lists and data sources handed to these controls are the caller's and must outlive them; an item
// remembers its data source only as long as the held list still holds it (a source taken out of the list
// reads as none). Addresses handed over are owned. User-interface thread only; the outward object model
// must be open.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/combo_box.h"
#include "controls/dialogs.h"
#include "controls/kx_tree.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TCustomDataSource;
class TDSLink;
class TDSList;
class TDSSortingProps;
class TKxAction;
class TKxData;
class TKxPopupMenu;
class TOMAttr;
class TOMType;

inline constexpr std::string_view kDSSelectCaption = "Выбор источника значения"_cp;
inline constexpr std::string_view kDSLinkCreateCaption = "Создание связи"_cp;
inline constexpr std::string_view kDSLinkPropCaption = "Свойства связи"_cp;
inline constexpr std::string_view kDSSortConflictCaption = "Конфликты (отсутствующие сортировки, фильтры)"_cp;
inline constexpr std::string_view kDSLinkAttrCaption = "Укажите ссылку для связи"_cp;
inline constexpr std::string_view kDSLinkAttrDialogName = "SelectAttrForDSLink";
inline constexpr std::string_view kDSConflictMissing = "Отсутствует"_cp;
inline constexpr std::string_view kDSConflictDynamic = "Динамический"_cp;

// ---- the link-attribute rule ----

// The attributes of the master class through which it can lead to the slave class, in attribute order
// without repeats: a single object reference for an object slave, a backward relation end for a list
// slave; a multiple or embedding relation gives one address per element 1..multiplicity.
std::vector<std::unique_ptr<TOMAttrAddr>> CollectDSLinkAttrs(TOMType* master, TOMType* slave, bool slaveIsList);
// The rule for the classes of two data sources and the slave's list flag; empty when either has no class.
std::vector<std::unique_ptr<TOMAttrAddr>> CollectDSLinkAttrs(const TCustomDataSource& master,
                                                             const TCustomDataSource& slave);
// The class a data source's class address names; none when it names none.
TOMType* DSClassType(const TCustomDataSource& source);
// One class is the other or descends from it.
bool ClassesRelated(const TOMType& a, const TOMType& b);
// The other data sources of the source's directory, in directory order, that have a class related to
// the source's or at least one link attribute towards it.
std::vector<TCustomDataSource*> CollectCandidateMasters(TCustomDataSource& source);

// ---- pickers ----

class TDSListTree : public TKxTree {
  KX_CLASS(TDSListTree, TKxTree)

 public:
  explicit TDSListTree(platform::TComponent* owner);
  // A different list is held and shown (icon and caption of each source, list order).
  void SetDSList(TDSList* list);
  TDSList* GetDSList() const { return list_; }
  // Shows the held list again.
  void Refill();
  // The selected item's data source; none.
  TCustomDataSource* GetSelected() const;
  // Selects the first item of the source unless it is selected already; none clears the selection.
  void SelectDataSource(TCustomDataSource* source);

 private:
  TDSList* list_ = nullptr;
};

class TDSSelectCombo : public TKxComboBox {
  KX_CLASS(TDSSelectCombo, TKxComboBox)

 public:
  explicit TDSSelectCombo(platform::TComponent* owner);
  void SetDSList(TDSList* list);
  TDSList* GetDSList() const { return list_; }
  void Refill();
  TCustomDataSource* GetSelected() const;
  void SelectDataSource(TCustomDataSource* source);

 private:
  TDSList* list_ = nullptr;
};

class TDSSelectDialog : public TKxCustomDialog {
  KX_CLASS(TDSSelectDialog, TKxCustomDialog)

 public:
  explicit TDSSelectDialog(platform::TComponent* owner);
  ~TDSSelectDialog() override;
  // The sources offered (not owned).
  TDSList* List = nullptr;
  void FirstShow() override;
  TCustomDataSource* GetSelected() const { return tree_->GetSelected(); }
  TDSListTree* Tree() const { return tree_; }

 private:
  void UpdateOk();
  TDSListTree* tree_;
};

class TDSLinkCreateDialog : public TKxPropDialog {
  KX_CLASS(TDSLinkCreateDialog, TKxPropDialog)

 public:
  explicit TDSLinkCreateDialog(platform::TComponent* owner);
  ~TDSLinkCreateDialog() override;

  // The slave, set by the caller.
  TCustomDataSource* Source = nullptr;
  TCustomDataSource* Master() const { return master_; }
  const TOMAttrAddr* LinkAttr() const { return linkAttr_.get(); }

  void FirstShow() override;
  // Makes the source the master and takes its first link attribute.
  void ChooseMaster(TCustomDataSource* master);
  // The buttons of the two edits.
  void PickMaster();
  void PickLinkAttr();

  TKxData* MasterEdit() const { return masterEdit_; }
  TKxData* LinkEdit() const { return linkEdit_; }

 private:
  void ShowLinkAttr();
  TKxData* masterEdit_;
  TKxData* linkEdit_;
  TCustomDataSource* master_ = nullptr;
  std::unique_ptr<TOMAttrAddr> linkAttr_;
};

class TDSLinkPropDialog : public TKxPropDialog {
  KX_CLASS(TDSLinkPropDialog, TKxPropDialog)

 public:
  explicit TDSLinkPropDialog(platform::TComponent* owner);
  ~TDSLinkPropDialog() override;

  // The link edited, set by the caller.
  TDSLink* Link = nullptr;
  const TOMAttrAddr* LinkAttr() const { return linkAttr_.get(); }
  void SetLinkAttr(std::unique_ptr<TOMAttrAddr> address);

  void FirstShow() override;
  void PickLinkAttr();
  // Writes the chosen attribute as the master reference and its opposite end as the slave reference.
  void Apply() override;
  TKxData* LinkEdit() const { return linkEdit_; }

 private:
  void ShowLinkAttr();
  TKxData* linkEdit_;
  std::unique_ptr<TOMAttrAddr> linkAttr_;
};

class TDSSortConflictDialog : public TKxPropDialog {
  KX_CLASS(TDSSortConflictDialog, TKxPropDialog)

 public:
  enum TConflictAction { caEditSortings, caCreateSorting, caCount };
  explicit TDSSortConflictDialog(platform::TComponent* owner);
  ~TDSSortConflictDialog() override;

  void SetClassAddr(std::unique_ptr<TOMTypeAddr> address) { classAddr_ = std::move(address); }
  // The sorting properties checked (not owned; entries are added to it).
  TDSSortingProps* Props = nullptr;

  void FirstShow() override;
  void Fill();
  void UpdateActions();
  void EditSortings();
  void CreateSorting();

  TKxTree* Tree() const { return tree_; }
  TKxAction* Action(TConflictAction which) const { return actions_[which]; }

 private:
  // The outward attribute bound to an item; none.
  TOMAttr* ItemAttr(TKxCustomTreeItem* item) const;
  TKxTree* tree_;
  TKxPopupMenu* popup_;
  TKxAction* actions_[caCount] = {};
  std::unique_ptr<TOMTypeAddr> classAddr_;
};

}  // namespace kx
