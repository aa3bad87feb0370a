#pragma once
// Action buttons: a form element that runs one action when clicked. TDActionButton makes the button
// control (70 x 25 when new), applies its data-bound caption, visibility and unlocked properties, shows
// its notifier's messages before and after the action and runs Execute:
//   in run mode the before message comes first, and a No to it ends the click;
//   only the left mouse button runs the action (a right click shows the messages and runs nothing);
//   in run mode the after message follows.
// TDModalFormButton opens an object's form through a modal form caller with its form options, `Modal`
// and `UpdateAfterClose`; rebinding it to a data source of another class drops the options.
//
// Saved form: the published properties, the property list, then "ValueChangeNotifier" (the notifier's
// record, unless empty) and, for a form button, "FormOptions" (unless none or empty). A stored record of
// the wrong shape leaves the defaults and sets the form's load-error mark; loading goes on.
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/kx_object.h"
#include "dataparts/scenario_notifier.h"
#include "foundation/text.h"
#include "scenario/dp_list_entity.h"
#include "scenario/form_load_options.h"
#include "scenario/scenario_entity.h"

namespace kx {

class IFormLoadOptPanel;

class TDPProp;
class TFormLoadOptions;
class TKxButton;
class TKxCheckBox;
class TSCModalFormCaller;

inline constexpr std::string_view kActionButtonHintFmt = "%s\rПодпись: %s"_cp;
inline constexpr int32_t kActionButtonWidth = 70, kActionButtonHeight = 25;
inline constexpr std::string_view kButtonsFormPanelCaption = "Формы"_cp;
inline constexpr std::string_view kButtonsFormPanelImage = "forms";
inline constexpr std::string_view kShowFormModalCaption = "Показывать форму модально"_cp;
inline constexpr std::string_view kUpdateAfterCloseCaption = "Обновить исходную форму после закрытия"_cp;

class TDActionButton : public TDPListEntity {
  KX_CLASS(TDActionButton, TDPListEntity)

 public:
  // Registers the caption, visibility and unlocked properties; the notifier; unlocked.
  explicit TDActionButton(platform::TComponent* owner);
  ~TDActionButton() override;

  // ---- new virtual operations, in slot order ----
  // Whether the button may run: the unlocked state here.
  virtual bool CanExecute();
  // The action; nothing here.
  virtual void Execute() {}
  // Before the messages: the notifier is anchored at the button.
  virtual void BindNotifier();

  // ---- overrides ----
  // A hidden TKxButton (options 0x08, 0x20, 0x80) on the parent's client panel, 70 x 25 at 0, 0 unless
  // loading; its clicks go to Click.
  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  void UserHintChanged() override;
  void DPPropChanged(TDPProp& property) override;
  // Design mode: the design caption back, the button shown and enabled; run mode: the bound caption's
  // design text kept.
  void UpdateHint() override;
  std::string GetHintText() const override;
  std::unique_ptr<TKxImage> GetImage() const override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;

  // See the header comment.
  void Click(const TKxClickRecord& click);
  // The button enabled by CanExecute.
  void UpdateEnabled();

  TKxButton* Button() const { return button_; }
  TScenarioNotifier& Notifier() { return notifier_; }
  TDPProp& CaptionProp() const { return *captionProp_; }
  TDPProp& VisibilityProp() const { return *visibilityProp_; }
  TDPProp& UnlockedProp() const { return *unlockedProp_; }
  bool Unlocked() const { return unlocked_; }
  const std::string& DesignCaption() const { return designCaption_; }

 protected:
  bool InRunModeNow() const;
  // Marks the form the button lives in as loaded with errors (a damaged stored record).
  void MarkLoadError(std::string_view what);

 private:
  void ButtonClicked(platform::TComponent* sender, void* parameter);

  TKxButton* button_ = nullptr;  // owned as a component
  TDPProp* captionProp_;
  TDPProp* visibilityProp_;
  TDPProp* unlockedProp_;
  TScenarioNotifier notifier_;
  std::string designCaption_;
  bool unlocked_ = true;
};

class TDModalFormButton : public TDActionButton {
  KX_CLASS(TDModalFormButton, TDActionButton)

 public:
  static void DefineProperties(TPropertyBuilder<TDModalFormButton>& p);

  // The caller: its entity the button; its closed event gives the focus back to the button.
  explicit TDModalFormButton(platform::TComponent* owner);
  ~TDModalFormButton() override;

  // 0 here, 1 the create button, 2 the modify button.
  virtual int32_t OptionsKind() const { return 0; }

  // The caller gets the options, Modal and UpdateAfterClose, and runs.
  void Execute() override;
  // The caller gets the data source; options made for another class are dropped.
  void DataSourceChanged(TCustomDataSource* old) override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;

  // Empty options for the data source's class when there are none.
  void EnsureFormOptions();
  TFormLoadOptions* FormOptions() const { return formOptions_.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);
  TSCModalFormCaller& Caller() const { return *caller_; }

  bool GetModal() const { return modal_; }
  void SetModal(bool value) { modal_ = value; }
  bool GetUpdateAfterClose() const { return updateAfterClose_; }
  void SetUpdateAfterClose(bool value) { updateAfterClose_ = value; }

 private:
  TSCModalFormCaller* caller_;  // owned as a component
  std::unique_ptr<TFormLoadOptions> formOptions_;
  bool modal_ = true;
  bool updateAfterClose_ = false;
};

// The forms page of a form button: the form-choice panel (once the design dialogs install it; its
// pickers shown by the button's OptionsKind) and the two flags. The pickers edit a copy of the button's
// form options, written back on apply while it is still for the class of the button's data source: the
// data-source page of the same dialog may drop the button's options, which the pickers must not
// outlive.
class TButtonsFormPanel : public TSEPropPanel {
  KX_CLASS(TButtonsFormPanel, TSEPropPanel)

 public:
  explicit TButtonsFormPanel(platform::TComponent* owner);
  ~TButtonsFormPanel() override;
  // Ensures the button's form options, gives a copy to the form-choice panel and shows the two flags.
  void LoadValues() override;
  void ApplyChanges() override;

  TKxCheckBox* ModalCheck() const { return modal_; }
  TKxCheckBox* UpdateCheck() const { return update_; }
  IFormLoadOptPanel* OptionsPanel() const { return options_.get(); }
  // The copy the pickers edit; none before a load.
  TFormLoadOptions* EditedOptions() const { return edited_.get(); }

 private:
  TDModalFormButton* Button() const;

  std::unique_ptr<IFormLoadOptPanel> options_;
  std::unique_ptr<TFormLoadOptions> edited_;
  TKxCheckBox* modal_ = nullptr;
  TKxCheckBox* update_ = nullptr;
};

// The notifier page of an action button, hosting TScenarioNotifierPropPanel with its caption and image.
class TABNotifyPropPanel : public TSEPropPanel {
  KX_CLASS(TABNotifyPropPanel, TSEPropPanel)

 public:
  explicit TABNotifyPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TScenarioNotifierPropPanel* NotifierPanel() const { return panel_; }

 private:
  TScenarioNotifierPropPanel* panel_ = nullptr;
};

}  // namespace kx
