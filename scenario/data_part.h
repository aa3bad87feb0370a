#pragma once
// Data parts: the value provider and edit logic behind a visual field. A part knows what it shows,
// reads that value from its client data source, writes changes back inside a modification of that data
// source, and offers actions (TDPAction) that its field shows in a popup menu. Concrete kinds register
// in DataPartClasses (a registry of TCustomDataPart descendants) and are created by class name when a
// form loads.
//
// The edit road: BeginEdit refuses with "Не допустима модификация" outside run mode and otherwise
// opens the data source's modification (mode 1, edit the current object) unless one is open; WriteValue
// keeps the value being written across the refresh that opening the modification causes; SetValue and
// CommitValue hand a new value on and tell the field (after-edit event).
//
// Saved form (a property record): the published properties (EditMode, Name, Tag), then "Actions", a
// record whose fields 1..n are the property records of the part's actions in list order. Loading reads
// each saved action by its "Name" into the action of that name; a saved action the part does not have is
// skipped, and a record that is not a record is refused (kDataPartRecordDamagedFmt).
//
// TDataPartPropPanel ("Редакция") and TSelectDataPartPropPanel ("Получатель") are the designer's pages
// of a part; the second edits a working copy, never the part itself. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/kx_action.h"
#include "controls/prop_panel.h"
#include "foundation/cells.h"
#include "foundation/class_registry.h"
#include "foundation/text.h"
#include "scenario/core_component.h"

namespace kx {

class IEntitySession;
class TAtomVal;
class TClDataSource;
class TCustomScenarioEntity;
class TCustomVal;
class TKxCheckBox;
class TKxComboBox;
class TKxGroupBox;
class TObjMaker;
class TType;

// What a field kind is asked to show: value option bits, value type and source; zero-filled by
// InitValueDescriptor before it is filled in.
struct TValueDescriptor {
  uint32_t Options = 0;
  const TType* Type = nullptr;
  uint32_t Source = 0;
};
inline void InitValueDescriptor(TValueDescriptor& descriptor) { descriptor = TValueDescriptor{}; }

enum TDPEditMode : int32_t { dpemAuto = 0, dpemAlwaysOff = 1, dpemAlwaysOn = 2 };

inline constexpr std::string_view kKeyActions = "Actions";
inline constexpr std::string_view kModificationNotAllowed = "Не допустима модификация"_cp;
inline constexpr std::string_view kSortNotAllowed = "Сортировка запрещена"_cp;
inline constexpr std::string_view kActionNameEmpty = "TDPAction.Name не заполнено"_cp;
inline constexpr std::string_view kActionNameMismatch = "TDPAction.Name при загрузке не совпало с родным"_cp;
inline constexpr std::string_view kInvalidValueType = "Недопустимый тип значения"_cp;
inline constexpr std::string_view kDataPartRecordDamagedFmt = "Повреждена запись части данных: %s"_cp;
inline constexpr std::string_view kEditBoxCaption = "Редакция"_cp;
inline constexpr std::string_view kReceiverCaption = "Получатель"_cp;
inline constexpr std::string_view kReceiverImage = "list:apply";
inline constexpr std::string_view kReceiverKindCaption = "Тип получателя"_cp;
inline constexpr std::string_view kReceiverPropsCaption = "Свойства получателя"_cp;
inline constexpr std::string_view kReceiverChangeCaption = "Изменение"_cp;
inline constexpr std::string_view kReceiverChangeQuestion =
    "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?"_cp;

// An action of a data part: saved by name with the part.
class TDPAction : public TKxAction {
  KX_CLASS(TDPAction, TKxAction)

 public:
  static void DefineProperties(TPropertyBuilder<TDPAction>& p);
  explicit TDPAction(platform::TComponent* owner) : TKxAction(owner) {}

  // Its property record; "TDPAction.Name не заполнено" without a name.
  virtual void SaveToMaker(TObjMaker& record);
  // Reads its property record; a record of another "Name" raises kActionNameMismatch.
  virtual void LoadFromMaker(TObjMaker& record);

  // Shown in the field's popup menu when it is also enabled.
  bool Selected = false;
  // The field takes the focus after the action.
  bool FocusAfter = false;
};

class TCustomDataPart : public TCoreComponent {
  KX_CLASS(TCustomDataPart, TCoreComponent)

 public:
  using TVirtualConstructor = TCustomDataPart*(platform::TComponent* owner);
  using TPartEvent = std::function<void(TCustomDataPart& part)>;
  using TActionEvent = std::function<void(TDPAction& action)>;
  using TActionFinishedEvent = std::function<void(TDPAction& action, bool success)>;
  // The owning field's class function: whether its kind shows a value so described.
  using TAcceptsValue = std::function<bool(const TValueDescriptor& descriptor)>;
  static void DefineProperties(TPropertyBuilder<TCustomDataPart>& p);

  // Follows the current row, automatic modify, the action list.
  explicit TCustomDataPart(platform::TComponent* owner);
  ~TCustomDataPart() override;

  // ---- virtual operations, in slot order ----
  virtual bool IsSorted() const { return false; }                          // 1
  virtual bool CanSort() const { return false; }                           // 2
  virtual void Sort(bool on);                                              // 3: raises kSortNotAllowed here
  virtual bool CanEdit() const { return false; }                           // 4
  virtual bool AcceptsText() const { return false; }                       // 5
  virtual std::unique_ptr<TAtomVal> CreateValue() = 0;                     // 6: none when the kind keeps none
  virtual void GetText(std::string& /*text*/) {}                           // 7
  virtual void SetText(std::string_view /*text*/) {}                       // 8
  virtual void ReadValue() {}                                              // 9: refresh from the data source
  virtual void WriteValue();                                               // 10
  virtual void GetSourceCaption(std::string& /*text*/) const {}            // 11
  virtual void ContextFlagChanged() {}                                     // 12
  virtual void DataSourceChanged(TClDataSource* old);                      // 13
  virtual void ActionStarted(TDPAction& action);                           // 14
  virtual void ActionFinished(TDPAction& action, bool success);            // 15
  virtual void ValueChanged();                                             // 16
  virtual void RowChanged() {}                                             // 17
  virtual void Changed();                                                  // 18
  virtual void EditModeChanged() {}                                        // 19
  virtual void DataSourceReset() {}                                        // 20
  virtual void AfterLoad() {}                                              // 21
  virtual void KindCaption(std::string& text) const;                       // 22: the class name here
  virtual void KindDescription(std::string& /*text*/) const {}             // 23
  virtual const TClassInfo* PropPanelClass() const { return nullptr; }     // 24
  virtual void SaveToMaker(TObjMaker& record);                             // 25
  virtual void LoadFromMaker(TObjMaker& record);                           // 26
  virtual void Activate() {}                                               // 27
  virtual void GetTemplate(std::string& /*text*/) const {}                 // 28
  // `object` is a value view that is also the object's address (a TOMDObjAddr); parts refuse another.
  virtual void SetValueOf(const TCustomVal* /*object*/, const TAtomVal* /*value*/) {}  // 29
  virtual void UpdateActions() {}                                          // 30
  virtual bool CanFilter() const { return false; }                         // 31
  virtual bool Filter(std::string_view /*text*/) { return false; }         // 32
  virtual bool IsFiltered() const { return false; }                        // 33
  virtual void ClearFilter() {}                                            // 34
  virtual void GetReceiverText(std::string& text) const;                   // 35: the class name here
  virtual void ModeChanged() { UpdateActions(); }                          // 36
  virtual void ViewChanged() { UpdateActions(); }                          // 37

  // ---- value ----
  // Creates the value when there is none, else refreshes it (ReadValue); none when the kind keeps none.
  TAtomVal* GetValue();
  TAtomVal* EnsureValue();
  TAtomVal* CurrentValue() const { return value_.get(); }
  // Takes the value over (the old one goes), then CommitValue.
  void SetValue(std::unique_ptr<TAtomVal> value);
  // WriteValue, then the after-edit event.
  void CommitValue();
  const TType* ValueType() const { return valueType_; }

  // ---- editing ----
  void BeginEdit();
  // False with dpemAlwaysOff, else CanEdit.
  bool CanModify() const;
  void RequestEdit();
  // The owning field class's AcceptsValue for the descriptor; true while no field class is set.
  bool FieldAcceptsValue(const TValueDescriptor& descriptor) const;

  // ---- settings ----
  TClDataSource* GetDataSource() const { return dataSource_; }
  void SetDataSource(TClDataSource* dataSource);
  bool FollowCurrentRow() const { return followCurrentRow_; }
  void SetFollowCurrentRow(bool flag) { followCurrentRow_ = flag; }
  bool ContextFlag() const { return contextFlag_; }
  void SetContextFlag(bool flag);
  int32_t RowIndex() const { return rowIndex_; }
  void SetRowIndex(int32_t index);
  TDPEditMode GetEditMode() const { return editMode_; }
  void SetEditMode(TDPEditMode mode);
  IEntitySession* GetSession() const { return session_; }
  void SetSession(IEntitySession* session) { session_ = session; }
  TCustomScenarioEntity* OwningEntity() const { return owningEntity_; }
  void SetOwningEntity(TCustomScenarioEntity* entity) { owningEntity_ = entity; }
  bool Loading() const { return loading_; }
  void SetLoading(bool flag) { loading_ = flag; }
  bool AutomaticModify() const { return automaticModify_; }
  void SetAutomaticModify(bool flag) { automaticModify_ = flag; }
  TKxActionList& Actions() const { return *actions_; }
  TDPAction* DefaultAction() const { return defaultAction_; }
  TObject* InvokingControl = nullptr;
  TAcceptsValue FieldClassAccepts = nullptr;

  // ---- saved form ----
  // A new record cell; the caller owns it.
  PCell SaveToRecord();
  // A record container (checked before use); another cell raises kDataPartRecordDamagedFmt.
  void LoadFromRecord(const TCell* cell);
  // Saves the source into a record and reads this part from it.
  void Assign(const TCustomDataPart& source);

  // ---- events (the owning field sets them) ----
  TActionFinishedEvent OnActionFinished;
  TActionEvent OnActionStarted;
  TPartEvent OnValueChanged;
  TPartEvent OnChanged;
  TPartEvent OnEditRequested;
  TPartEvent OnAfterEdit;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void SetValueType(const TType* type) { valueType_ = type; }
  void SetDefaultAction(TDPAction* action) { defaultAction_ = action; }
  // Replaces the value without committing it.
  void ReplaceValue(std::unique_ptr<TAtomVal> value);

 private:
  void DataSourceResetArrived(platform::TComponent* sender, void* parameter);

  int32_t rowIndex_ = 0;
  TClDataSource* dataSource_ = nullptr;  // free notification
  bool followCurrentRow_ = true;
  bool contextFlag_ = false;
  TKxActionList* actions_;  // owned as a component
  IEntitySession* session_ = nullptr;
  TDPEditMode editMode_ = dpemAuto;
  bool loading_ = false;
  TCustomScenarioEntity* owningEntity_ = nullptr;
  std::unique_ptr<TAtomVal> value_;
  const TType* valueType_ = nullptr;
  TDPAction* defaultAction_ = nullptr;
  bool automaticModify_ = true;
};

// A part shown through a text template.
class TDPCustomText : public TCustomDataPart {
  KX_CLASS(TDPCustomText, TCustomDataPart)

 public:
  static void DefineProperties(TPropertyBuilder<TDPCustomText>& p);
  using TCustomDataPart::TCustomDataPart;

  void GetTemplate(std::string& text) const override { text = template_; }
  // The value's own text; empty without a value.
  void GetText(std::string& text) override;
  // Creates the value when missing. A date, time or event value takes the components the text leaves
  // out from the current value ("15" into 03.04.2020 gives 15.04.2020); another value of a date kind is
  // refused with kInvalidValueType; any other value parses the text. Then CommitValue.
  void SetText(std::string_view text) override;

  const std::string& GetTemplateText() const { return template_; }
  // Changed when the text differs.
  void SetTemplate(std::string_view text);

 private:
  std::string template_;
};

// ---- the registry ----
// The data-part classes (descendants of TCustomDataPart), made on first use.
TClassList& DataPartClasses();
// A new part of the same class assigned from the given one; none for none.
std::unique_ptr<TCustomDataPart> CloneDataPart(const TCustomDataPart* part);
// A new part of the registered class of that name; raises for an unknown name.
std::unique_ptr<TCustomDataPart> CreateDataPart(std::string_view className);

// ---- property pages ----
// The edit-mode page: one check box "Редакция".
class TDataPartPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TDataPartPropPanel, TKxPropPanelCustom)

 public:
  using TVirtualConstructor = TDataPartPropPanel*(platform::TComponent* owner);
  explicit TDataPartPropPanel(platform::TComponent* owner);

  // Checked unless EditMode is dpemAlwaysOff.
  void LoadValues() override;
  // Checked gives dpemAuto, unchecked dpemAlwaysOff.
  void ApplyChanges() override;
  // Reloads the page.
  void SetDataPart(TCustomDataPart* part);
  TCustomDataPart* GetDataPart() const { return part_; }
  // The hosting page's wish: whether the part may show its editing options (the box among them).
  void SetEditBoxVisible(bool visible);
  bool EditOptionsShown() const { return editOptionsShown_; }
  TKxCheckBox* EditBox() const { return editBox_; }

 private:
  TCustomDataPart* part_ = nullptr;
  TKxCheckBox* editBox_ = nullptr;
  bool editOptionsShown_ = true;
};

// The "Получатель" page: chooses the part's kind on a working copy.
class TSelectDataPartPropPanel : public TKxPropPanelCustom {
  KX_CLASS(TSelectDataPartPropPanel, TKxPropPanelCustom)

 public:
  explicit TSelectDataPartPropPanel(platform::TComponent* owner);
  // Frees an untaken working copy.
  ~TSelectDataPartPropPanel() override;

  void LoadValues() override;
  // Applies the nested panel to the working copy.
  void ApplyChanges() override;

  // The part being edited (not owned) and the data source offered to new parts.
  void SetEditedPart(TCustomDataPart* part) { edited_ = part; }
  void SetDefaultDataSource(TClDataSource* dataSource) { defaultDataSource_ = dataSource; }
  void SetEditBoxVisible(bool visible) { editBoxVisible_ = visible; }
  // The working copy, else the edited part.
  TCustomDataPart* GetDataPart() const;
  // The working copy handed over; the page forgets it.
  std::unique_ptr<TCustomDataPart> TakeDataPart();
  TKxComboBox* KindCombo() const { return combo_; }
  TKxPropPanelCustom* NestedPanel() const { return nested_; }
  // Runs when another kind is chosen in the combo (the combo's change handler).
  void KindChosen();
  // The page's changed event.
  std::function<void()> OnChanged;

 private:
  void FillKinds();
  void SelectCurrentKind();
  void RebuildNestedPanel();

  TCustomDataPart* edited_ = nullptr;
  TClDataSource* defaultDataSource_ = nullptr;
  std::unique_ptr<TCustomDataPart> copy_;
  bool editBoxVisible_ = true;
  bool selecting_ = false;
  TKxComboBox* combo_ = nullptr;
  TKxGroupBox* group_ = nullptr;
  TKxPropPanelCustom* nested_ = nullptr;  // owned as a component of the group
};

}  // namespace kx
