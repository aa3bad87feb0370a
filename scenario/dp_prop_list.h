#pragma once
// Data-bound properties of an entity: a label's caption, whether a button is visible or unlocked,
// whether a field is editable. Each is a TDPProp with a fixed id, an image and a caption; the designer
// gives it a data part (scenario/data_part.h) that reads the value from the entity's data source, and
// the list (TDPPropList) tells its entity when a property's value changes.
//
// Saved form of a list (the entity's key "DPPropList"): fields 1..n, field i for the i-th property of
// the list (empty for an unbound one), each
//   field 1  STR   the property id
//   field 2        the property record: "DataPartClass" (STR, the part's class name) and "DataPart"
//                  (the part's record)
// A list without any bound property saves nothing. Loading finds each entry's property by id; an entry
// that is no record, holds no id or names a property the list does not have is skipped; a
// "DataPartClass" that is not a text, a class that is not registered or a "DataPart" that is no record
// is refused (kDPPropListDamagedFmt, or the registry's error).
//
// TDPListPropPanel is the designer's page that assigns data parts to the properties; it reaches the
// list through IDPPropListHolder. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "scenario/core_component.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TClDataSource;
class TCustomDataPart;
class TDPPropList;
class TKxAction;
class TKxToolBar;
class TKxTree;
class TObjMaker;

inline constexpr std::string_view kVisibilityPropId = "5BEE8C83D7F44E1FAAE5F2473FE73DC9";
inline constexpr std::string_view kCaptionPropId = "40AC46044E40470C911DDACE6E1AD190";
inline constexpr std::string_view kUnlockedPropId = "9AD04765D2A14F1DB57823A08C5BBA03";
inline constexpr std::string_view kEditablePropId = "B13D2BCC46FA44C8B093FE8640789461";
inline constexpr std::string_view kVisibilityPropImage = "xeyes", kCaptionPropImage = "caption",
                                  kUnlockedPropImage = "res>ok", kEditablePropImage = "edit";
inline constexpr std::string_view kVisibilityPropCaption = "Видимость"_cp;
inline constexpr std::string_view kCaptionPropCaption = "Заголовок"_cp;
inline constexpr std::string_view kUnlockedPropCaption = "Разблокированность"_cp;
inline constexpr std::string_view kEditablePropCaption = "Редактируемость"_cp;
inline constexpr std::string_view kKeyDataPartClass = "DataPartClass", kKeyDataPart = "DataPart";
inline constexpr std::string_view kDPPropListDamagedFmt = "Повреждена запись свойств получателей: %s"_cp;

inline constexpr std::string_view kDPListPanelCaption = "Список получателей свойств"_cp;
inline constexpr std::string_view kDPListPanelImage = "scroll";
inline constexpr std::string_view kDPPropEditCaption = "Изменить"_cp;
inline constexpr std::string_view kDPPropClearCaption = "Очистить"_cp;
inline constexpr std::string_view kDPPropColumnCaption = "Свойство"_cp;
inline constexpr std::string_view kDPReceiverColumnCaption = "Получатель"_cp;
inline constexpr std::string_view kDPPropAssigned = "Назначен"_cp;
inline constexpr std::string_view kDPPropEditDialogName = "EditDPPropDP";

class TDPProp : public TObject {
  KX_CLASS(TDPProp, TObject)

 public:
  TDPProp(std::string_view id, std::string_view image, std::string_view caption);
  // The four shared kinds of properties.
  static std::unique_ptr<TDPProp> Visibility();
  static std::unique_ptr<TDPProp> Caption();
  static std::unique_ptr<TDPProp> Unlocked();
  static std::unique_ptr<TDPProp> Editable();
  // Frees the data part.
  ~TDPProp() override;

  // Frees the old part, takes the new one (none unbinds), wires its value-changed event to the list's
  // PropChanged and binds it.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  TCustomDataPart* GetDataPart() const { return part_.get(); }
  void SetList(TDPPropList* list);
  TDPPropList* GetList() const { return list_; }
  // With a part and a list, the part gets the list's data source.
  void Bind();
  bool IsAssigned() const { return part_ != nullptr; }
  // The part's value as text; empty without a part.
  std::string GetText();
  // The part's value read as a logic value; false without a part, when reading fails or when the value
  // is no logic value.
  bool GetBool();
  // Nothing without a part.
  void SaveToMaker(TObjMaker& record) const;
  // Nothing without "DataPartClass"; else a new part of that class replaces this one, read with its
  // loading flag set, then AfterLoad.
  void LoadFromMaker(TObjMaker& record);

  const std::string& Id() const { return id_; }
  const std::string& Image() const { return image_; }
  const std::string& CaptionText() const { return caption_; }

 private:
  TDPPropList* list_ = nullptr;
  std::string caption_;
  std::string image_;
  std::string id_;
  std::unique_ptr<TCustomDataPart> part_;
};

class TDPPropList : public TCoreComponent {
  KX_CLASS(TDPPropList, TCoreComponent)

 public:
  using TPropChanged = std::function<void(TDPProp& property)>;
  explicit TDPPropList(platform::TComponent* owner);
  ~TDPPropList() override;

  // Appends the properties (taken over) in order and attaches each one.
  void AddProps(std::vector<std::unique_ptr<TDPProp>> props);
  // First property with exactly that id; none.
  TDPProp* FindProp(std::string_view id) const;
  int32_t GetCount() const { return static_cast<int32_t>(props_.size()); }
  TDPProp* GetProp(int32_t index) const { return props_.at(static_cast<size_t>(index)).get(); }

  TClDataSource* GetDataSource() const { return dataSource_; }
  // Stores it and rebinds every property.
  void SetDataSource(TClDataSource* dataSource);
  void BindAll();
  // Each bound part's Activate.
  void ActivateAll();
  // Each bound part's loading flag cleared and AfterLoad run.
  void LoadedAll();
  // A new record cell; none when no property is bound.
  PCell SaveToRecord() const;
  void LoadFromRecord(const TCell* cell);
  // Fires the property-changed event when it is set.
  void PropChanged(TDPProp& property);

  TPropChanged OnPropChanged;
  TScenarioEntity* OwningEntity = nullptr;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TClDataSource* dataSource_ = nullptr;  // free notification
  std::vector<std::unique_ptr<TDPProp>> props_;
};

// What the designer's page needs of an entity: its property list.
class IDPPropListHolder {
 public:
  // {E1BD1A5A-384B-4E32-BE58-6138579CA1F4}
  static constexpr std::string_view kInterfaceId = "{E1BD1A5A-384B-4E32-BE58-6138579CA1F4}";
  virtual ~IDPPropListHolder() = default;
  virtual TDPPropList* GetPropList() const = 0;
};

// The designer's page that assigns data parts to the properties of the edited entity.
class TDPListPropPanel : public TSEPropPanel {
  KX_CLASS(TDPListPropPanel, TSEPropPanel)

 public:
  explicit TDPListPropPanel(platform::TComponent* owner);

  // One item per property: its caption and image, and the part's source caption ("Назначен" when that is
  // empty, nothing for an unbound property).
  void LoadValues() override;
  void EntityChanged() override { LoadValues(); }
  // "Изменить" with an item selected, "Очистить" when the selected property has a part.
  void UpdateActions();
  // Opens the host dialog "EditDPPropDP" over a "Получатель" page editing the property's part; OK puts
  // the page's part in.
  void EditSelected();
  // Removes (frees) the selected property's part.
  void ClearSelected();
  // The property of the selected item; none.
  TDPProp* SelectedProp() const;
  TKxTree* Tree() const { return tree_; }
  TKxToolBar* ToolBar() const { return toolBar_; }
  TKxAction* EditAction() const { return editAction_; }
  TKxAction* ClearAction() const { return clearAction_; }
  TDPPropList* PropList() const;

 private:
  void ShowProp(int32_t index);

  TKxTree* tree_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
  TKxAction* editAction_ = nullptr;
  TKxAction* clearAction_ = nullptr;
};

}  // namespace kx
