#pragma once
// TDMap ("Карта объектов"): an editable data field that shows one value of the model type "Схема" as a
// page of elements (reports/dmap_views.h) placed on a TMapCtrl. The value is the map layout value
// (reports/dmap_layout.h); the kinds of elements come from a scheme resource whose children are element
// templates (reports/dmap_templates.h).
//
// States: locked (initial; elements show data and take clicks themselves, page options 32 set and 8
// cleared) and layout editing (page options 8 set and 32 cleared: elements are selected and moved).
// Only a field the user may modify offers "Начать компоновку". Adding elements chooses a template,
// places the new view on the placing grid (TPutElemParams, configuration store "TPutElemParams") at the
// last mouse-release point and, for a view with one object slot, starts an object choice from the
// super-object; every chosen object fills the waiting view and a new view of the same template waits
// for the next one, so that a run of choices places a run of elements. Ending the choice without a
// choice after the first drops the view still waiting.
//
// Stored key (besides the data field's): "Props", a numbered-field record whose field 2 is the value
// cell of the scheme resource's form address. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/editable_data_field.h"
#include "objmodel/om_addresses.h"
#include "objmodel/type_plugins.h"
#include "reports/dmap_layout.h"
#include "reports/dmap_views.h"

namespace kx {

class TKxAction;
class TClientSetting;
class TClDataSource;
class TSettingOptions;
class TType;
class TKxPopupMenu;
class TDMapUserPropPanel;

inline constexpr std::string_view kMapTypeGUID = "{F730AF07-B0D4-4619-AF8B-EEE7705C69F3}";
inline constexpr std::string_view kMapTypeName = "Схема"_cp;
inline constexpr std::string_view kDMapCaption = "Карта объектов"_cp;
inline constexpr std::string_view kDMapKindImage = "ksirtet";
inline constexpr std::string_view kDMapFinishCaption = "Завершение компоновки"_cp;
inline constexpr std::string_view kDMapFinishQuestion = "Сохранить изменения ?"_cp;
inline constexpr std::string_view kDMapNotSupportedCaption = "Пока не поддерживается"_cp;
inline constexpr std::string_view kDMapNotSupportedText = "выбран"_cp;
inline constexpr std::string_view kDMapExpectedSuperObject = "ожидался выбор с суперобъекта"_cp;
inline constexpr std::string_view kDMapNoDataSource = "Источник данных не получен"_cp;
inline constexpr std::string_view kDMapNoCurrentObject = "нет текущего объекта данных"_cp;
inline constexpr std::string_view kDMapDeleteCaption = "Удаление нескольких элементов"_cp;
inline constexpr std::string_view kDMapDeleteQuestion = "Удалить %d элемента(ов) ?"_cp;
inline constexpr std::string_view kDMapOverwriteCaption = "Сохранение"_cp;
inline constexpr std::string_view kDMapOverwriteQuestion = "Файл \"%s\" существует. Перезаписать?"_cp;
inline constexpr std::string_view kDMapFilter = "Схемы (*.kxs)|*.kxs|Все файлы|*.*"_cp;
inline constexpr std::string_view kDMapPutElemStore = "TPutElemParams";
inline constexpr std::string_view kDMapNoFormSource = "Источник данных типа \"%s\" в загружаемой форме не найден"_cp;

// The map type of the model: found by GUID, or made under the external-value type, and kept as the
// declaration's map type (TTypes::MapType).
class TMapTypePlugin : public TCustomTypePlugin {
  KX_CLASS(TMapTypePlugin, TCustomTypePlugin)
 public:
  void BindType(TOMMetaConstructor& constructor, bool noCreate) override;
};

// The placing grid; absent or 0 values read as the defaults.
struct TPutElemParams {
  int32_t Width = 20, Height = 20, SpaceX = 0, SpaceY = 0, CountX = 10, CountY = 10;
  bool CBUseY = false;
  void Load();
  void Save() const;
};

// The scheme resource: its form address and the form loaded (without showing) whenever it is set. The
// form also belongs to the session that loaded it (one of its open forms, owned by its desktop): freed
// there first, the settings forget it instead of freeing it a second time.
class TDMapProps {
 public:
  TDMapProps();
  ~TDMapProps();
  const TOMFormAddr* FormAddr() const { return formAddr_.get(); }
  // Takes a copy and loads the form (none for none or an address that loads nothing).
  void SetFormAddr(const TOMFormAddr* address);
  TCustomScenarioEntity* Form() const { return form_; }
  // The template of the resource whose GUID text equals the text, or none.
  TCustomDMapAttr* FindTemplate(const std::string& guid) const;
  // Loads a resource form without showing it; the session's form loading unless a test installs one.
  // The caller owns what it answers.
  using TFormLoader = std::function<TCustomScenarioEntity*(const TOMFormAddr& address)>;
  static TFormLoader& FormLoader();

 private:
  void FreeForm();
  std::unique_ptr<TOMFormAddr> formAddr_;
  TCustomScenarioEntity* form_ = nullptr;  // owned unless freed elsewhere first
  platform::TComponent* watch_ = nullptr;  // owned; clears form_ when the form is freed elsewhere
};

class TDMap : public TEditableDataFieldCustom, public IDMapHost {
  KX_CLASS(TDMap, TEditableDataFieldCustom)
 public:
  explicit TDMap(platform::TComponent* owner);
  ~TDMap() override;

  // ---- data field ----
  bool AcceptsValue(const TValueDescriptor& descriptor) const override;
  bool CanPlaceOn(const TCustomScenarioEntity* entity) const override;
  void KindCaption(std::string& text) const override { text = kDMapCaption; }
  void KindImage(std::string& text) const override { text = kDMapKindImage; }
  void CreateControl() override;
  void DestroyControl() override;
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void ValueChanged() override;
  void UpdateHint() override;
  void UpdateView() override;
  // Adds the map's design page (TDMapPropPanel).
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;

  // ---- page ----
  TMapCtrl* Page() const { return page_; }
  void SetPageSize(int32_t width, int32_t height);
  TSize GetPageSize() const;
  TDMapProps& Settings() { return settings_; }
  TPutElemParams& PlacingGrid() { return grid_; }

  // ---- states ----
  bool Locked() const { return locked_; }
  void UpdateActions();
  void UpdateLook();
  void StartLayout();
  void FinishLayout();
  void SaveState();
  void RestoreState();
  // The layout differs from the stored value.
  bool IsChanged();
  // Shows which popup items apply now (the menu's OnPopup).
  void MenuPopup();

  // ---- layout value ----
  // A new cell the caller owns.
  PCell BuildLayoutValue();
  void LoadLayout();
  // Reads every view's values in one direct selection, then refreshes them.
  void ReadValues();
  // Answers a reader instead of the direct selection plugin (tests).
  using TReaderRequest = std::function<void(TListDataReader& reader)>;
  static TReaderRequest& ReaderRequestHook();

  // ---- elements ----
  void AddElement();
  // The view of a template's kind put on the page, or none ("Пока не поддерживается").
  TDMapViewCustom* CreateView(TCustomDMapAttr* element);
  void PlaceOnGrid(TDMapViewCustom& view);
  void DeleteElements();
  bool HasObjectSlots() const;
  void ChooseData();
  // "Свойства схемы": the page size in pixels and the background in a property host dialog.
  void EditMapProps();
  // The visual property editor over the selected elements, run modally; nothing without a selection or
  // without the design dialogs.
  void EditVisualProps();
  // OK of that dialog: the size converted back to page units and a copy of the picture.
  void ApplyMapProps(const TDMapUserPropPanel& panel);
  int32_t PlacedCount() const { return placedCount_; }
  const std::vector<TObjSelPoint>& ChoicePoints() const { return choicePoints_; }
  TCustomDMapAttr* PlacingTemplate() const { return placingTemplate_; }
  void SetMousePoints(TPoint down, TPoint up) { mouseDown_ = down, mouseUp_ = up; }
  TPoint MouseUpPoint() const { return mouseUp_; }

  // ---- object choice ----
  void StartChoiceForView(TDMapViewCustom& view);
  void StartObjectChoice(const TOMAttrAddr& typeAddress, const TSettingOptions* options);
  // The first client data source of the session's data-source group whose current object is the
  // super-object (the data engine's fixed address of the one object of the superclass type); none.
  TClDataSource* FindSuperObjectSource() const;
  // A client data source of the group whose class is the superclass type: it holds the super-object
  // once its selection arrives (a fresh start may ask before); none.
  TClDataSource* FindSuperclassSource() const;
  // A choice asked for before the super-object arrived, started when it does.
  bool ChoiceWaiting() const { return waitingType_ != nullptr; }
  // A choice result: an object gives it to the waiting points and places the next view; none ends the
  // run.
  void ChoiceResult(const TOMDObjAddr* object);
  void AssignChosenObject(const TOMDObjAddr& object);
  void DropPendingElements();
  bool ChoiceRunning() const { return choiceRunning_; }

  // ---- export and import ----
  void ExportLayout();
  void ImportLayout();
  const std::string& LastFileName() const { return lastFileName_; }

  // ---- IDMapHost ----
  bool SettingChoosesObject(TSelObjInfo& slot) override;
  // The class of a slot's object: the form options' class, else the value type of "Edit"; none.
  static const TType* SlotClass(const TSelObjInfo& slot);
  void OpenObjectForm(TDMapViewCustom& view, TSelObjInfo& slot) override;

  // ---- actions, in table order ----
  TKxAction* StartLayoutAction() const { return actions_[0]; }
  TKxAction* AddElementAction() const { return actions_[1]; }
  TKxAction* DeleteElementsAction() const { return actions_[2]; }
  TKxAction* VisualPropsAction() const { return actions_[3]; }
  TKxAction* ChooseDataAction() const { return actions_[4]; }
  TKxAction* MapPropsAction() const { return actions_[5]; }
  TKxAction* ExportAction() const { return actions_[6]; }
  TKxAction* ImportAction() const { return actions_[7]; }
  TKxAction* SaveStateAction() const { return actions_[8]; }
  TKxAction* RestoreStateAction() const { return actions_[9]; }
  TKxAction* FinishLayoutAction() const { return actions_[10]; }
  TKxPopupMenu* Popup() const { return popup_; }

  // Hooks of the parts that need a running session or a dialog (the map's own defaults otherwise):
  // choosing the template to place (none: cancelled; TDMapSelectElemKindDialog by default), and starting
  // a choice from the super-object (the client setting of the session).
  std::function<TCustomDMapAttr*(TDMap& map)> ChooseElementKind;
  std::function<void(TDMap& map, const TOMAttrAddr& typeAddress, const TSettingOptions* options)> StartChoiceHook;
  // Whether the data source has rows (the client data source's answer unless set).
  std::function<bool()> HasRowsHook;
  // The model's superclass type IDT (the standard type "Суперкласс"; from the declaration unless set).
  std::function<int32_t()> SuperclassIDTHook;

 private:
  void MakeActions();
  bool RunMode() const;
  void SettingResultArrived(platform::TComponent* sender, void* parameter);
  void SuperSourceArrived(platform::TComponent* sender, void* parameter);
  int32_t SuperclassIDT() const;
  void BuildPopup();
  bool DataSourceHasRows() const;
  void PageMouseDown(platform::TMouseButton button, int x, int y);
  void PageMouseUp(platform::TMouseButton button, int x, int y);
  void PageKeyUp(uint16_t key);
  void SetOwnMouse(bool own);

  TMapCtrl* page_ = nullptr;  // owned as a component
  TDMapProps settings_;
  TPutElemParams grid_;
  bool locked_ = true;
  std::string lastFileName_;
  TPoint mouseDown_, mouseUp_;
  std::vector<TObjSelPoint> choicePoints_;
  int32_t placedCount_ = 0;
  TCustomDMapAttr* placingTemplate_ = nullptr;
  bool firstResult_ = false;
  bool choiceRunning_ = false;
  TClientSetting* choiceSetting_ = nullptr;  // the running choice; released after its ending result
  // The choice waiting for the super-object's selection: its type address and options.
  std::unique_ptr<TOMAttrAddr> waitingType_;
  std::unique_ptr<TSettingOptions> waitingOptions_;
  std::vector<TKxAction*> actions_;  // owned as components
  TKxPopupMenu* popup_ = nullptr;    // owned as a component
};

// Unit "DP_Map": TDMap into EntityClassList and DataFieldClasses, TMapTypePlugin into the type plugins,
// the log channel; then the templates' unit.
void RegisterDMap();

}  // namespace kx
