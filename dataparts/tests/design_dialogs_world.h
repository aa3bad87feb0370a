#pragma once
// The scripted design dialogs with working stand-ins for the selectors the design pages of the data parts
// hold: a data-source tree (a plain tree of the sources' names), a form combo over a fixed list of forms
// and visual selectors that remember the controls bound to them. The stand-ins keep what they were given,
// so tests read back what a page asked of them.
#include <memory>
#include <string>
#include <vector>

#include "controls/combo_box.h"
#include "controls/kx_panel.h"
#include "controls/kx_tree.h"
#include "controls/prop_panel.h"
#include "objmodel/om_addresses.h"
#include "scenario/data_source.h"
#include "scenario/tests/scripted_design_dialogs.h"

namespace kx::test {

class TStandInDSListTree : public IDSListTree {
 public:
  explicit TStandInDSListTree(platform::TComponent* owner) : tree_(new TKxTree(owner)) {
    tree_->SetFlatListLook();
    tree_->OnChange = [this](TObject*) {
      if (OnSelectionChange) OnSelectionChange();
    };
    run_ = new TKxAction(owner);
    run_->OnExecute = [this](TObject*) {
      if (OnDefaultAction && GetSelected()) OnDefaultAction();
    };
    tree_->DblClickAction = run_;
    tree_->EnterAction = run_;
  }
  platform::TWinControl& Control() override { return *tree_; }
  void SetDSList(TDSList* list) override {
    tree_->BeginUpdate();
    tree_->Items().Clear();
    for (int32_t i = 0; i < TDSList::CountOf(list); ++i) {
      TCustomDataSource* ds = list->GetItem(i);
      TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "ds", ds->GetName());
      item->Data = ds;
    }
    tree_->EndUpdate();
  }
  TCustomDataSource* GetSelected() const override {
    TKxCustomTreeItem* item = tree_->GetSelectedItem();
    return item ? dynamic_cast<TCustomDataSource*>(item->Data) : nullptr;
  }
  void SelectDataSource(TCustomDataSource* source) override {
    tree_->SelectItem(source ? tree_->Items().FindByData(source) : nullptr);
  }
  TKxTree& Tree() const { return *tree_; }

 private:
  TKxTree* tree_;
  TKxAction* run_;
};

// The form-load options page: remembers the options and mode it was given, counts loads and applies.
class TStandInFormLoadOptPanel : public IFormLoadOptPanel {
 public:
  explicit TStandInFormLoadOptPanel(platform::TComponent* owner) : panel_(new TCountingPanel(owner)) {}
  TKxPropPanelCustom& Panel() override { return *panel_; }
  void SetOptions(TFormLoadOptions* options, uint8_t mode) override {
    Options = options;
    Mode = mode;
  }
  void ReloadPanelValues() override { ++panel_->Loads; }
  int Loads() const { return panel_->Loads; }
  int Applies() const { return panel_->Applies; }
  TFormLoadOptions* Options = nullptr;
  uint8_t Mode = 0;

 private:
  class TCountingPanel : public TKxPropPanelCustom {
   public:
    using TKxPropPanelCustom::TKxPropPanelCustom;
    void LoadValues() override { ++Loads; }
    void ApplyChanges() override { ++Applies; }
    int Loads = 0, Applies = 0;
  };
  TCountingPanel* panel_;
};

// The forms combo over the test's fixed list of forms (every class offers them all): remembers the class
// it was given and shows the selected form.
class TStandInFormSelectCombo : public IFormSelectCombo {
 public:
  TStandInFormSelectCombo(platform::TComponent* owner, const std::vector<std::unique_ptr<TOMFormAddr>>& forms)
      : combo_(new TKxComboBox(owner)), forms_(forms) {
    combo_->OnChange = [this](TObject*) {
      if (OnChange) OnChange();
    };
    // Viewing records the form it would open.
    view_ = TKxAction::CreateWithShortCut(owner, "Просмотреть форму"_cp, "view", 0, [this](TObject*) {
      Viewed.push_back(combo_->GetItemIndex());
    });
  }
  platform::TBasicAction* ViewFormAction() override { return view_; }
  platform::TWinControl& Control() override { return *combo_; }
  void SetClass(const TOMTypeAddr* classAddr) override {
    ClassIDT = classAddr ? classAddr->IDT : 0;
    combo_->Clear();
    if (!classAddr) return;
    for (size_t i = 0; i < forms_.size(); ++i) combo_->AddItem("form " + std::to_string(i), "form", static_cast<intptr_t>(i));
  }
  void SetTypeFilter(uint8_t formType) override { TypeFilter = formType; }
  void SelectForm(const TOMFormAddr* form) override {
    combo_->SetItemIndex(-1);
    for (size_t i = 0; form && i < forms_.size(); ++i)
      if (forms_[i]->IsEqualData(*form)) combo_->SetItemIndex(static_cast<int32_t>(i));
  }
  std::unique_ptr<TOMFormAddr> GetSelectedForm() const override {
    const int32_t index = combo_->GetItemIndex();
    if (index < 0 || index >= static_cast<int32_t>(forms_.size())) return nullptr;
    return std::unique_ptr<TOMFormAddr>(
        static_cast<TOMFormAddr*>(TCustomValue::Clone(forms_[static_cast<size_t>(index)].get()).release()));
  }
  TKxComboBox& Combo() const { return *combo_; }
  int32_t ClassIDT = 0;
  std::vector<int32_t> Viewed;  // the combo's item index at each view
  uint8_t TypeFilter = 0;

 private:
  TKxComboBox* combo_;
  TKxAction* view_;
  const std::vector<std::unique_ptr<TOMFormAddr>>& forms_;
};

class TDataPartDesignDialogs : public TScriptedDesignDialogs {
 public:
  std::unique_ptr<IFormSelectCombo> CreateFormSelectCombo(platform::TComponent* owner) override {
    auto combo = std::make_unique<TStandInFormSelectCombo>(owner, Forms);
    LastFormCombo = combo.get();
    return combo;
  }
  // The forms every form combo offers.
  std::vector<std::unique_ptr<TOMFormAddr>> Forms;
  TStandInFormSelectCombo* LastFormCombo = nullptr;
  std::unique_ptr<IFormLoadOptPanel> CreateFormLoadOptPanel(platform::TComponent* owner) override {
    auto panel = std::make_unique<TStandInFormLoadOptPanel>(owner);
    LastOptions = panel.get();
    return panel;
  }
  TStandInFormLoadOptPanel* LastOptions = nullptr;
  std::unique_ptr<IDSListTree> CreateDSListTree(platform::TComponent* owner) override {
    auto tree = std::make_unique<TStandInDSListTree>(owner);
    LastTree = tree.get();
    return tree;
  }
  TStandInDSListTree* LastTree = nullptr;
};

}  // namespace kx::test
