#pragma once
// TEditableDataFieldCustom: the base of every form field that shows and edits one value (edit, combo and
// check fields, reference buttons, grid columns ...). The field owns one data part that provides and
// writes the value, binds it to the field's data source, reacts to the part's events, moves the form's
// edit chain from one edit stop to the next, and saves the part with its class name. It also owns a
// value-change notifier and three data-part properties (visibility, unlocked, editable).
//
// Saved keys, after those of the base classes:
//   "DataPartClass"        STR, the part's class name             (only with a part)
//   "DataPart"             the part's record                      (only with a part)
//   "ValueChangeNotifier"  the notifier's record                  (with a part and a non-empty notifier)
// "DataPart" and "ValueChangeNotifier" are read only when "DataPartClass" is present; an unregistered
// class fails the load with the class registry's message.
//
// Field kinds register in DataFieldClasses so the designer can offer those that fit a value.
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/scenario_notifier.h"
#include "foundation/text.h"
#include "scenario/data_part.h"
#include "scenario/dp_list_entity.h"

namespace kx {

class TDecorLabel;
class TKxCheckBox;

inline constexpr std::string_view kDataFieldNoPartCaption = "Поле ввода/вывода"_cp;
inline constexpr std::string_view kDataFieldReceiverHintFmt = "\rПолучатель: %s"_cp;
inline constexpr std::string_view kDataFieldPanelCaption = "Свойства поля ввода/вывода"_cp;
inline constexpr std::string_view kDataFieldPanelImage = "list:apply";
inline constexpr std::string_view kForceUpdateCaption =
    "Насильно обновлять данные на форме после редакции значения"_cp;

// How editing was last started.
inline constexpr uint8_t kStartEditByPart = 1, kStartEditByChain = 2;

class TEditableDataFieldCustom : public TDPListEntity {
  KX_CLASS(TEditableDataFieldCustom, TDPListEntity)

 public:
  static void DefineProperties(TPropertyBuilder<TEditableDataFieldCustom>& p);
  // Sets behaviour bit kEntityFollowsSelection and registers the three properties.
  explicit TEditableDataFieldCustom(platform::TComponent* owner);
  // Frees the part, then the notifier.
  ~TEditableDataFieldCustom() override;

  // ---- new virtual operations, in slot order ----
  virtual void StartEditing() {}                                      // 1
  virtual void DisconnectDataPart() {}                                // 2
  virtual void ConnectDataPart();                                     // 3
  virtual void ValueChanged() {}                                      // 4
  virtual void DataPartChanged() { UpdateCaptionLabel(); }            // 5
  // Class functions (6..10): they read nothing of the instance, so DataFieldClassesFor asks a
  // throwaway instance of each registered kind.
  virtual bool AcceptsValue(const TValueDescriptor& descriptor) const = 0;  // 6
  virtual bool CanPlaceOn(const TCustomScenarioEntity* entity) const = 0;   // 7
  virtual void KindCaption(std::string& text) const;                        // 8: the class name here
  virtual void KindImage(std::string& text) const { text.clear(); }         // 9
  virtual int32_t PlacingOrder() const { return 2; }                        // 10

  // ---- overrides ----
  void ControlCreated() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  bool InEditChain() const override;
  void UpdateView() override;
  void UpdateHint() override;
  std::string GetCaptionText() const override;
  std::string GetHintText() const override;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;

  // ---- interfaces ----
  TCustomDataPart* GetDataPart() const { return part_.get(); }
  // Nothing when unchanged; else DisconnectDataPart, the old part freed, the new one taken (it learns its
  // owning entity), ConnectDataPart, and the part activated when the control is already built.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  // A part whose CanModify is true.
  bool CanModifyField() const;
  // Nothing when the field cannot be modified; else remembers the kind, opens a modification of the data
  // source when the part modifies automatically and none is open, then StartEditing.
  void StartEdit(uint8_t kind);
  // Moves to the next edit stop of the form after this field, or at the end of the chain applies the
  // form's client data sources whose auto-apply mode asks for it.
  void GoToNextEditStop();
  // With ForceUpdateAfterEdit every data source of the directory is refreshed with its dependents.
  void AfterEdit();
  // Only when not loading and not yet a master: a label with GetCaptionText beside the field (0 left,
  // 1 above, 2 right, 3 below), following it; none otherwise.
  TDecorLabel* CreateCaptionLabel(int32_t side);
  // The first follower (a label) gets GetCaptionText as its default caption.
  void UpdateCaptionLabel();
  // The control of the form holding the field (the owner of its data-source directory) is enabled or
  // disabled: a part's action that runs modally keeps the form out of reach meanwhile.
  void SetFormControlEnabled(bool enabled);

  uint8_t StartEditKind() const { return startEditKind_; }
  TScenarioNotifier& Notifier() { return notifier_; }
  bool GetForceUpdateAfterEdit() const { return forceUpdateAfterEdit_; }
  void SetForceUpdateAfterEdit(bool value) { forceUpdateAfterEdit_ = value; }

 private:
  std::unique_ptr<TCustomDataPart> part_;
  uint8_t startEditKind_ = 0;
  TScenarioNotifier notifier_;
  bool forceUpdateAfterEdit_ = false;
};

// The field kinds (descendants of TEditableDataFieldCustom), made on first use.
TClassList& DataFieldClasses();
// The kinds of DataFieldClasses, in registry order, that accept the value and may be placed on the entity.
std::vector<const TClassInfo*> DataFieldClassesFor(const TValueDescriptor& descriptor,
                                                   const TCustomScenarioEntity* entity);

// The field's own page: the ForceUpdateAfterEdit check box.
class TDataFieldPropPanel : public TSEPropPanel {
  KX_CLASS(TDataFieldPropPanel, TSEPropPanel)

 public:
  explicit TDataFieldPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TKxCheckBox* ForceUpdateBox() const { return forceUpdate_; }

 private:
  TEditableDataFieldCustom* Field() const;
  TKxCheckBox* forceUpdate_ = nullptr;
};

// Hosts the notifier page for the field's notifier and takes its caption and image.
class TDataFieldNotifyPropPanel : public TSEPropPanel {
  KX_CLASS(TDataFieldNotifyPropPanel, TSEPropPanel)

 public:
  explicit TDataFieldNotifyPropPanel(platform::TComponent* owner);
  void LoadValues() override;
  void ApplyChanges() override;
  TScenarioNotifierPropPanel* NotifierPanel() const { return notifierPanel_; }

 private:
  TScenarioNotifierPropPanel* notifierPanel_ = nullptr;
};

}  // namespace kx
