#pragma once
// The design-time companions of the attribute data part (dataparts/dp_attr.h):
//   TDPAttrPropPanel     its property page: the two allow boxes (mapped to EditMode and EditMethod, see
//                        below), the attribute and the edited reference with their choosers, AutoApply,
//                        DirectEdit, and the outgoing functional with its parameter rows (TOutFuncRows);
//   TDPAttrPlugin        "Получаеть данных из атрибута" (spelled so), whose design action
//                        "RefSettingAction" configures the selection scenario of a reference field;
//   TDPAttrActionMapper  offers that action on a field whose part is a reference edit.
//
// The allow boxes map to the part's modes thus (both unchecked keep EditMethod as it was):
//   edit  select   EditMode        EditMethod
//   yes   no       dpemAuto        dpaeDirect
//   no    yes      dpemAuto        dpaeSelect
//   yes   yes      dpemAuto        dpaeFindAndSelect
//   no    no       dpemAlwaysOff   unchanged
//
// Choosers come from the design dialogs (scenario/design_dialogs.h); without them a chooser button
// does nothing. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/data_part.h"
#include "scenario/sc_selection.h"

namespace kx {

class IEntitySession;
class TDesignAction;
class TDPAttr;
class TEditableDataFieldCustom;
class TKxCheckBox;
class TKxData;
class TOMAttrAddr;
class TOutFuncRows;
class TScenarioEntity;

namespace platform {
class TWinControl;
}  // namespace platform

inline constexpr std::string_view kAttrPageAllowEdit = "Разрешить редакцию значения"_cp;
inline constexpr std::string_view kAttrPageAllowSelect = "Разрешить выбор объекта"_cp;
inline constexpr std::string_view kAttrPageAttr = "Атрибут"_cp;
inline constexpr std::string_view kAttrPageEditRef = "Редактируемая ссылка"_cp;
inline constexpr std::string_view kAttrPageAutoApply = "Автоприменение модификации после завершения редакции"_cp;
inline constexpr std::string_view kAttrPageDirectEdit = "Прямое изменение значения без режима модификации"_cp;
inline constexpr std::string_view kAttrPageNoClass = "В источнике данных не назначен класс"_cp;
// The reference chooser's filter flags.
inline constexpr uint32_t kAttrPageRefFilter = 0x0011A3A0;

inline constexpr std::string_view kDPAttrPluginCaption = "Получаеть данных из атрибута"_cp;
inline constexpr std::string_view kRefSettingActionName = "RefSettingAction";
inline constexpr std::string_view kRefSettingActionCaption = "Сценарий выбора ссылки"_cp;
inline constexpr std::string_view kRefSettingActionImage = "ref16::::configure";
inline constexpr uint8_t kRefSettingActionKinds = 4;

// The EditMode and EditMethod the two boxes give, `current` kept when both are unchecked.
struct TAttrEditModes {
  TDPEditMode Mode;
  int32_t Method;
};
TAttrEditModes AttrEditModesFor(bool editAllowed, bool selectAllowed, int32_t currentMethod);

class TDPAttrPropPanel : public TDataPartPropPanel {
  KX_CLASS(TDPAttrPropPanel, TDataPartPropPanel)

 public:
  explicit TDPAttrPropPanel(platform::TComponent* owner);
  ~TDPAttrPropPanel() override;
  void LoadValues() override;
  void ApplyChanges() override;

  // "В источнике данных не назначен класс" without a class; else the entity chooser over the class
  // with the master links' list attributes. A choice becomes the working attribute: the function list
  // is rebuilt on "[Нет функции]" and the edited reference is the one a new part would derive.
  void ChooseAttribute();
  // The same check and chooser with the reference filter; a choice is shown as the edited reference.
  void ChooseEditRef();

  const TOMAttrAddr* WorkingAttr() const { return working_.get(); }
  const TOMAttrAddr* ShownEditRef() const { return editRef_.get(); }
  TKxCheckBox* AllowEditBox() const { return allowEdit_; }
  TKxCheckBox* AllowSelectBox() const { return allowSelect_; }
  TKxData* AttrEdit() const { return attr_; }
  TKxData* EditRefEdit() const { return editRefEdit_; }
  TKxCheckBox* AutoApplyBox() const { return autoApply_; }
  TKxCheckBox* DirectEditBox() const { return directEdit_; }
  TOutFuncRows& Functions() const { return *functions_; }

 private:
  TDPAttr* Part() const;
  // The chosen address of the entity chooser over the part's data source class; none when cancelled.
  std::unique_ptr<TOMAttrAddr> ChooseOverClass(uint32_t filterFlags);
  void ShowEditRef(std::unique_ptr<TOMAttrAddr> address);

  std::unique_ptr<TOMAttrAddr> working_;
  std::unique_ptr<TOMAttrAddr> editRef_;
  TKxCheckBox* allowEdit_ = nullptr;
  TKxCheckBox* allowSelect_ = nullptr;
  TKxData* attr_ = nullptr;
  TKxData* editRefEdit_ = nullptr;
  TKxCheckBox* autoApply_ = nullptr;
  TKxCheckBox* directEdit_ = nullptr;
  std::unique_ptr<TOutFuncRows> functions_;
};

// The attribute part of an editable data field; none when the entity is no such field.
TDPAttr* AttrPartOfField(TScenarioEntity* entity);

class TDPAttrPlugin : public TCoreClientPlugin {
  KX_CLASS(TDPAttrPlugin, TCoreClientPlugin)

 public:
  explicit TDPAttrPlugin(platform::TComponent* owner);
  // "RefSettingAction" joins the session's design actions.
  void SessionStarted() override;
  // Configure of the attribute part of the session's selected field; nothing for another entity.
  void RefSetting(IEntitySession& session);
  TDesignAction* RefSettingAction() const { return refSetting_; }

 private:
  TDesignAction* refSetting_ = nullptr;
};

class TDPAttrActionMapper : public TCustomActionMapper {
  KX_CLASS(TDPAttrActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  // "RefSettingAction" on an editable data field whose attribute part is a reference edit.
  void MapActions() override;
};

// The plugin and the mapper into their registries (once).
void RegisterDPAttrDesign();

// An attribute chooser on a property page: a caption line at `top`, under it the read-only edit with
// its "view" button, which runs `run`. The page owns both.
TKxData* MakeAttrChooser(platform::TWinControl* page, std::string_view caption, int32_t top, std::function<void()> run);

}  // namespace kx
