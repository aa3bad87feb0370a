#pragma once
// The wizard of "Разместить сущность". Its first page lists, in a multi-select tree, the attributes
// reachable from the chosen data source's class; with "Дополнительно" checked it also offers the output
// functions that apply to a single chosen attribute; "Тип поля" lists the views that can show the chosen
// attribute (through the chosen function) inside the parent entity. A second page, "Уточните класс",
// follows when exactly one attribute is chosen whose value class is a user class with descendants: the
// class or one of its descendants is chosen there.
//
// Finish is enabled when ("Тип поля" has a selection or several attributes are chosen) and, when the
// second page is needed, a class is selected on it. On Finish the chosen view, addresses, class and
// function are kept for the caller.
//
// The dialog owns its views and the master-link list attributes of its data source; the data sources
// and the parent entity are the caller's. UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/master_dialog.h"
#include "designdialogs/om_tree_managers.h"
#include "designer/place_views.h"
#include "foundation/text.h"

namespace kx {

class TCustomDataSource;
class TCustomScenarioEntity;
class TDSList;
class TDSSelectCombo;
class TKxCheckBox;
class TKxTree;
class TOMTypeAddr;
class TOMTypeHierarchyTreeManager;

inline constexpr std::string_view kPlaceWizardCaption = "Размещение сущности"_cp;
inline constexpr std::string_view kPlaceFirstPageCaption = "Укажите информацию, необходимую для размещения сущности"_cp;
inline constexpr std::string_view kPlaceClassPageCaption = "Уточните класс"_cp;
inline constexpr std::string_view kPlaceSourceCaption = "Источник данных"_cp;
inline constexpr std::string_view kPlaceTreeCaption = "Сущность"_cp;
inline constexpr std::string_view kPlaceOutFuncCaption = "Функция выхода"_cp;
inline constexpr std::string_view kPlaceFieldTypeCaption = "Тип поля"_cp;
inline constexpr std::string_view kPlaceAdvancedCaption = "Дополнительно"_cp;
inline constexpr std::string_view kPlaceNoFunction = "[Нет функции]"_cp;
inline constexpr std::string_view kPlaceLogChannel = "OMDesignEntity";
// The entity tree's filter flags, and the one "Дополнительно" adds (references to the superclass).
inline constexpr uint32_t kPlaceTreeFlags = 0x85F0, kPlaceTreeAdvancedFlags = 0x8;

class TOMDesignPlaceEntityDialog : public TKxMasterDialog {
  KX_CLASS(TOMDesignPlaceEntityDialog, TKxMasterDialog)

 public:
  explicit TOMDesignPlaceEntityDialog(platform::TComponent* owner);
  ~TOMDesignPlaceEntityDialog() override;

  // ---- set up before showing ----
  // The data sources offered (taken over; the list does not own them).
  void SetDataSources(std::unique_ptr<TDSList> list);
  // The data source chosen at first; one of those offered.
  void SetDataSource(TCustomDataSource* source);
  void SetParentEntity(TCustomScenarioEntity* parent) { parent_ = parent; }
  void SetViews(TPlaceViewList views) { views_ = std::move(views); }

  // ---- the wizard ----
  TKxMasterPage* GetNextPage() override;
  void PageChanged() override;
  void FirstShow() override;
  // Takes the chosen view, the refined class and the addresses.
  void Apply() override;

  // ---- state ----
  TCustomDataSource* DataSource() const { return source_; }
  TCustomScenarioEntity* ParentEntity() const { return parent_; }
  const TPlaceViewList& Views() const { return views_; }
  // The attributes chosen in the tree (copies, in selection order).
  const TOMAddrCopies& ChosenAddrs();
  // The one attribute chosen; none when none or several are.
  const TOMAttrAddr* SingleChosen();
  // The second page follows the first.
  bool NeedsClassPage();
  // The views of "Тип поля", in list order.
  const TPlaceViewRefs& OfferedViews() const { return offeredViews_; }
  // The function ids of "Функция выхода", in list order (0 for "[Нет функции]").
  const std::vector<int32_t>& OfferedFuncs() const { return offeredFuncs_; }
  int32_t OutFunc() const { return outFunc_; }
  // Set by Apply.
  TPlaceAttrView* ChosenView() const { return chosenView_; }
  const TOMTypeAddr* RefinedClass() const { return refined_.get(); }
  const TOMAddrCopies& Result() const { return result_; }
  bool FinishEnabled() const;

  // ---- controls ----
  TKxMasterPage* FirstPage() const { return first_; }
  TKxMasterPage* ClassPage() const { return classPage_; }
  TDSSelectCombo* SourceCombo() const { return sourceCombo_; }
  TKxTree* EntityTree() const { return entityTree_; }
  TOMTreeManager& EntityManager() const { return *entityManager_; }
  TKxTree* FuncList() const { return funcList_; }
  TKxTree* TypeList() const { return typeList_; }
  TKxCheckBox* AdvancedBox() const { return advanced_; }
  TKxTree* ClassTree() const { return classTree_; }

  // ---- reactions (the controls call them; tests may too) ----
  // The combo's choice becomes the data source; the tree is cleared and reloaded.
  void SourceChosen();
  // The tree again from the data source's class (empty without a valid class address).
  void ReloadEntityTree();
  void EntitySelectionChanged();
  void FuncChosen();
  void AdvancedToggled();
  void UpdateFinish();

 private:
  void FillFuncList();
  void FillTypeList();
  void EnterClassPage();
  int32_t SelectedRow(const TKxTree* list) const;
  // The value class of the single chosen attribute when it is a user class with descendants; 0 otherwise.
  int32_t RefinableClass();

  TKxMasterPage* first_ = nullptr;
  TKxMasterPage* classPage_ = nullptr;
  TDSSelectCombo* sourceCombo_ = nullptr;
  TKxTree* entityTree_ = nullptr;
  TOMTreeManager* entityManager_ = nullptr;  // owned as a component
  TKxTree* funcList_ = nullptr;
  TKxTree* typeList_ = nullptr;
  TKxCheckBox* advanced_ = nullptr;
  TKxTree* classTree_ = nullptr;
  TOMTypeHierarchyTreeManager* classManager_ = nullptr;  // owned as a component
  std::unique_ptr<TDSList> sources_;
  TCustomDataSource* source_ = nullptr;
  TCustomScenarioEntity* parent_ = nullptr;
  TPlaceViewList views_;
  TPlaceViewRefs offeredViews_;
  std::vector<int32_t> offeredFuncs_;
  int32_t outFunc_ = 0;
  std::vector<std::unique_ptr<TOMAttrAddr>> listLinkAttrs_;
  TOMAddrList listLinkView_;
  TPlaceAttrView* chosenView_ = nullptr;
  std::unique_ptr<TOMTypeAddr> refined_;
  TOMAddrCopies result_;
  int32_t classPageRoot_ = 0;  // the class the second page was filled for
};

}  // namespace kx
