#pragma once
// Form pickers and the form-configuration tree: reusable pieces with which other designer panels choose
// forms and form configurations.
//
//   TFormSelectCombo     a combo of the forms of one class (optionally only one form type and kind), with
//                        the special items "[Форма запрещена]" (data 1) and "[Форма по умолчанию]" (data 2)
//                        and two buttons: "Просмотреть форму" opens the chosen form (else the class's form
//                        for the picker's default-form kind) in the designer, "Создать форму" declares a
//                        new one through TFormCreateDialog. It refills itself after every change of the
//                        metadata (the constructor's OnChanged), keeping the chosen form.
//   TFormLoadOptPanel    edits a TFormLoadOptions tree in place (scenario/form_load_options.h): a tree
//                        "Классы" of the node classes and, per default-form kind 0..3, a picker whose
//                        choice is written into the selected node's slot at once (a form, empty for the
//                        default, the forbidden marker).
//   TFormConfsTree       a tree of the form configurations (FillConfsTree and its helpers).
//   TConfSelectMasterPage  a wizard page "Укажите целевую конфигурацию форм." over such a tree.
//
// Ownership: a picker owns its class address; the load-options panel never owns its options tree, whose
// life the caller keeps longer than the panel's use. User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string_view>

#include "controls/kx_panel.h"
#include "controls/master_dialog.h"
#include "controls/prop_panel.h"
#include "controls/tree_search.h"
#include "foundation/text.h"
#include "objmodel/signals.h"

namespace kx {

class TFormLoadOptions;
class TFRConfiguration;
class TKxButton;
class TKxComboBox;
class TKxSpacer;
class TOMFormAddr;
class TOMTypeAddr;

inline constexpr std::string_view kForbiddenFormItem = "[Форма запрещена]"_cp;
inline constexpr std::string_view kDefaultFormItem = "[Форма по умолчанию]"_cp;
inline constexpr std::string_view kViewFormCaption = "Просмотреть форму"_cp;
inline constexpr std::string_view kNewFormCaption = "Создать форму"_cp;
inline constexpr std::string_view kOpenReportFormInRunMode =
    "Нельзя открывать отчетную форму при исполнении. \rПерейдите в режим редакции"_cp;
inline constexpr std::string_view kLoadOptClassesCaption = "Классы"_cp;
inline constexpr std::string_view kConfSelectPageCaption = "Укажите целевую конфигурацию форм."_cp;
inline constexpr intptr_t kForbiddenItemData = 1, kDefaultItemData = 2;
inline constexpr int32_t kPickerHeight = 24;

class TFormSelectCombo : public TKxCustomPanel {
  KX_CLASS(TFormSelectCombo, TKxCustomPanel)

 public:
  explicit TFormSelectCombo(platform::TComponent* owner);
  ~TFormSelectCombo() override;

  // Nothing when it is the held object; else the held address is freed, the new one taken, and the
  // combo refilled.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> address);
  const TOMTypeAddr* ClassAddr() const { return classAddr_.get(); }
  // Empties the combo and adds the special items and the offered forms.
  void Refill();
  // A copy of the form bound to the selected item; none for a special item or no selection.
  std::unique_ptr<TOMFormAddr> GetSelectedForm() const;
  // The item bound to the form; without one the default item (or, when forbidden is offered and the
  // choice is not allowed, the forbidden item). A form not among the items leaves nothing selected.
  void SelectForm(const TOMFormAddr* form);
  void SetAllowed(bool allowed) { Allowed = allowed; }
  // The constructor's OnChanged: refill, keeping the chosen form.
  void MetadataChanged(platform::TComponent* sender, void* parameter);

  TKxComboBox* Combo() const { return combo_; }
  TKxAction* ViewAction() const { return view_; }
  TKxAction* NewAction() const { return new_; }

  uint8_t TypeFilter = 0;
  uint8_t KindFilter = 0;
  uint8_t KindIndex = 0;
  bool OfferForbidden = false;
  bool OfferDefault = true;
  bool Allowed = false;
  std::function<void(TFormSelectCombo&)> OnChange;

 private:
  void ArrangeRow();
  void ComboChanged();
  void UpdateViewAction();
  void ViewForm();
  void NewForm();

  std::unique_ptr<TOMTypeAddr> classAddr_;
  TKxComboBox* combo_ = nullptr;
  TKxButton* viewButton_ = nullptr;
  TKxButton* newButton_ = nullptr;
  TKxAction* view_ = nullptr;
  TKxAction* new_ = nullptr;
  TSignalConnections* connections_ = nullptr;
  bool refilling_ = false;
};

class TFormLoadOptPanel : public TKxPropPanelCustom {
  KX_CLASS(TFormLoadOptPanel, TKxPropPanelCustom)

 public:
  explicit TFormLoadOptPanel(platform::TComponent* owner);
  ~TFormLoadOptPanel() override;

  // Shows the pickers of VisibleKinds, the tree only when the root class has descendants, rebuilds the
  // tree and loads the pickers for its selected node.
  void LoadValues() override;
  // The picker of kind 0..3; none for 4.
  TFormSelectCombo* Picker(int32_t kind) const { return kind >= 0 && kind < 4 ? pickers_[kind] : nullptr; }
  TKxTree* ClassTree() const { return tree_; }
  TKxSpacer* Spacer() const { return spacer_; }

  TFormLoadOptions* Options = nullptr;
  std::set<int32_t> VisibleKinds{0, 1, 2, 3};

 private:
  void LoadPickers();
  void PickerChanged(TFormSelectCombo& picker);
  TFormLoadOptions* SelectedNode() const;

  TKxTree* tree_ = nullptr;
  TKxSpacer* spacer_ = nullptr;
  TKxCustomPanel* pickerColumn_ = nullptr;
  TFormSelectCombo* pickers_[4] = {};
  TKxImagePanel* captions_[4] = {};
};

class TFormConfsTree : public TKxTree {
  KX_CLASS(TFormConfsTree, TKxTree)

 public:
  using TKxTree::TKxTree;
  bool ShowActive = false;
};

// Empties the tree, adds the configuration manager's root configuration with all its descendants,
// selects the first item when none is and expands every item.
void FillConfsTree(TFormConfsTree& tree);
// An item for the configuration under the parent (an item or the tree), then items for its children.
void AddConfItems(TFormConfsTree& tree, TObject* parent, TFRConfiguration& conf);
// The configuration's name; with ShowActive, the image "res>ok" on the active one and none on others.
void ShowConfItem(TFormConfsTree& tree, TKxCustomTreeItem& item);
// The first shown item whose data is the configuration; none.
TKxCustomTreeItem* FindConfItem(TFormConfsTree& tree, const TFRConfiguration* conf);

class TConfSelectMasterPage : public TKxMasterPage {
  KX_CLASS(TConfSelectMasterPage, TKxMasterPage)

 public:
  explicit TConfSelectMasterPage(platform::TComponent* owner);
  ~TConfSelectMasterPage() override;

  // Fills the tree when the page is entered.
  void Enter();
  TFRConfiguration* GetSelectedConf() const;
  TFormConfsTree* Tree() const { return tree_; }

 private:
  TFormConfsTree* tree_;
  TKxAction* next_;
};

}  // namespace kx
