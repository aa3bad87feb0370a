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

class TDataPartDesignDialogs : public TScriptedDesignDialogs {
 public:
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
