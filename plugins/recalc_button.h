#pragma once
// The recalculation button: a button that designers place on execution forms. In run mode a click asks
// the server to recalculate a configured list of attribute values, each on one data source of the
// form's directory, and then resets and refreshes the session's data-source group.
//
//   TRecalcOption        one recalculation: the 1-based directory index of the data source, the kind
//                        (0 re-initialisation, 1 one value, 2 a list of values) and the attribute
//                        address. Record {1 INT kind, 2 INT index, 3 value cell of the address, absent
//                        without one}. A damaged address cell loads as no address (the option is then
//                        not valid); a kind or index that is not an INT raises kStoredListDamaged.
//   TRecalcOptions       the stored list of options.
//   TRecalcButton        saves the list under "Options" in its property record (only when it has one).
//                        The click: nothing outside run mode or without a list; else, inside the long
//                        job "Пересчёт", options strictly in list order: an option without a valid
//                        address raises "Адрес атрибута некорректный" (the options before it stay done,
//                        no group refresh); a missing data source is logged under "DP_Recalc" and
//                        skipped; a data source with an open modification applies it first; then the
//                        server recalculates (its refusals stop the loop). After the loop: one reset
//                        and refresh of the group.
//   TRecalcPropPanel     "Пересчёт": the option list on a working copy; applying gives the button a copy.
//   TRecalcOptionDialog  "Перерасчет": kind, data source and attribute of one option (OK only with a
//                        valid attribute).
//   TRecalcPlugin        the design action "PlaceRecalcButton"; TRecalcActionMapper offers it on an
//                        execution form or desktop.
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/dialogs.h"
#include "dataparts/action_buttons.h"
#include "foundation/text.h"
#include "plugins/stored_list.h"
#include "scenario/client_application.h"
#include "scenario/scenario_entity.h"
#include "scenario/sc_selection.h"

namespace kx {

class TCustomDataSource;
class TDesignAction;
class TDSDirectory;
class TKxAction;
class TKxComboBox;
class TKxData;
class TKxTree;
class TKxTreeItem;
class TOMAttrAddr;

inline constexpr std::string_view kRecalcChannel = "DP_Recalc";
inline constexpr std::string_view kKeyRecalcOptions = "Options";
inline constexpr std::string_view kRecalcButtonJobID = "E09DE380C5AF4781BAEDD66D3A74CD76";
inline constexpr std::string_view kRecalcButtonJobCaption = "Пересчёт"_cp;
inline constexpr std::string_view kRecalcBadAttr = "Адрес атрибута некорректный"_cp;
inline constexpr std::string_view kRecalcMissingDataSource = "В настройках назначен отсутствующий источник данных"_cp;
inline constexpr std::string_view kRecalcButtonImage = "calc::::apply";
inline constexpr std::string_view kRecalcButtonText = "Пересчет"_cp;
inline constexpr std::string_view kRecalcPluginCaption = "Перерасчет"_cp;
inline constexpr std::string_view kRecalcPluginDescription = "Предоставляет возможность перерасчета"_cp;
inline constexpr std::string_view kRecalcPluginGroup = "Дизайн"_cp;
inline constexpr std::string_view kRecalcPluginImage = "button";
inline constexpr std::string_view kPlaceRecalcActionName = "PlaceRecalcButton";
inline constexpr std::string_view kPlaceRecalcActionCaption = "Перерасчет"_cp;
inline constexpr std::string_view kRecalcPageCaption = "Пересчёт"_cp;
inline constexpr std::string_view kRecalcAddCaption = "Добавить пересчет"_cp;
inline constexpr std::string_view kRecalcDeleteCaption = "Удалить пересчет"_cp;
inline constexpr std::string_view kRecalcColumnKind = "Тип перерасчета"_cp;
inline constexpr std::string_view kRecalcColumnDataSource = "Источник данных"_cp;
inline constexpr std::string_view kRecalcColumnAttr = "Атрибут"_cp;
inline constexpr std::string_view kRecalcColumnValueType = "Тип значения атрибута"_cp;
inline constexpr std::string_view kRecalcDialogCaption = "Перерасчет"_cp;
// The entity chooser's tree filter of the option dialog.
inline constexpr uint32_t kRecalcAttrFilter = 1840564;

// 0 "Реинициализация", 1 "Пересчет одиночного значния" (so spelled), 2 "Пересчет списка значений";
// any other kind an empty text.
std::string_view RecalcKindText(int32_t kind);

class TRecalcOption : public TStoredListItem {
  KX_CLASS(TRecalcOption, TStoredListItem)

 public:
  TRecalcOption();
  ~TRecalcOption() override;
  void SaveTo(TObjMaker& record) const override;
  void LoadFrom(TObjMaker& record) override;
  // Copies the three from another option (the address as a copy); other classes are ignored.
  void Assign(const TStoredListItem& source) override;
  std::unique_ptr<TStoredListItem> Clone() const override;

  const TOMAttrAddr* AttrAddr() const { return attr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  bool HasValidAttr() const;

  int32_t DSIndex = 0;
  uint8_t Kind = 0;

 private:
  std::unique_ptr<TOMAttrAddr> attr_;
};

class TRecalcOptions : public TStoredList {
  KX_CLASS(TRecalcOptions, TStoredList)

 public:
  std::unique_ptr<TStoredListItem> CreateItem() const override { return std::make_unique<TRecalcOption>(); }
  std::unique_ptr<TStoredList> CreateEmpty() const override { return std::make_unique<TRecalcOptions>(); }
  TRecalcOption* Option(int32_t index) const { return static_cast<TRecalcOption*>(Item(index)); }
  std::unique_ptr<TRecalcOptions> Copy() const;
};

class TRecalcButton : public TDActionButton {
  KX_CLASS(TRecalcButton, TDActionButton)

 public:
  explicit TRecalcButton(platform::TComponent* owner);
  ~TRecalcButton() override;

  // The base's pages, then TRecalcPropPanel.
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override;
  // After the base: image "calc::::apply", text "Пересчет".
  void CreateControl() override;
  // After the base: "Options" read when present; a value that is not a list of option records marks
  // the form's load errors and leaves the button without options.
  void LoadFromMaker(TObjMaker& record) override;
  // After the base: "Options" written when the button has a list.
  void SaveToMaker(TObjMaker& record) override;
  // See the header comment.
  void Execute() override;

  // None until options are set or loaded.
  TRecalcOptions* Options() const { return options_.get(); }
  void SetOptions(std::unique_ptr<TRecalcOptions> options) { options_ = std::move(options); }

 private:
  std::unique_ptr<TRecalcOptions> options_;
};

// The option list of a button on a working copy. The list shows one row per option: kind text, data
// source, attribute and the attribute's value type.
class TRecalcPropPanel : public TSEPropPanel {
  KX_CLASS(TRecalcPropPanel, TSEPropPanel)

 public:
  // Edits an option in a dialog over the directory; true on OK. Tests install their own.
  using TOptionEditor = std::function<bool(TRecalcOption& option, TDSDirectory* directory)>;
  static TOptionEditor& OptionEditor();

  explicit TRecalcPropPanel(platform::TComponent* owner);
  ~TRecalcPropPanel() override;
  // A clone of the button's list (an empty one without) becomes the working copy; rows and actions.
  void LoadValues() override;
  // The button gets a clone of the working copy.
  void ApplyChanges() override;

  // A new option on the button's own data source edited by OptionEditor; kept as a new selected row on
  // OK, freed on cancel.
  void AddOption();
  // The selected row's option leaves the working copy.
  void DeleteOption();
  void UpdateActions();

  TRecalcOptions* WorkingCopy() const { return working_.get(); }
  TKxTree* List() const { return list_; }
  TKxAction* AddAction() const { return add_; }
  TKxAction* DeleteAction() const { return delete_; }

 private:
  TRecalcButton* Button() const { return dynamic_cast<TRecalcButton*>(GetEntity()); }
  void ShowOption(TKxTreeItem* item, TRecalcOption* option);
  std::unique_ptr<TRecalcOptions> working_;
  TDSDirectory* directory_ = nullptr;
  TKxTree* list_ = nullptr;
  TKxAction* add_ = nullptr;
  TKxAction* delete_ = nullptr;
};

class TRecalcOptionDialog : public TKxPropDialog {
  KX_CLASS(TRecalcOptionDialog, TKxPropDialog)

 public:
  explicit TRecalcOptionDialog(platform::TComponent* owner);
  ~TRecalcOptionDialog() override;
  // The option edited and the directory offered; shows the option.
  void SetOption(TRecalcOption* option, TDSDirectory* directory);
  // The option takes the selected index, kind and a copy of the shown attribute.
  void Apply() override;
  // Changing the kind or the data source clears the attribute.
  void KindOrSourceChanged();
  // The entity chooser over the selected data source's class; a choice is shown.
  void ChooseAttribute();
  // Shows the address (none clears) and updates OK.
  void ShowAttr(std::unique_ptr<TOMAttrAddr> address);
  void UpdateOk();

  TKxComboBox* KindCombo() const { return kind_; }
  TKxComboBox* SourceCombo() const { return source_; }
  TKxData* AttrEdit() const { return attrEdit_; }
  const TOMAttrAddr* ShownAttr() const { return attr_.get(); }

 private:
  TCustomDataSource* SelectedSource() const;
  TRecalcOption* option_ = nullptr;
  TDSDirectory* directory_ = nullptr;
  std::vector<int32_t> indexes_;  // the directory index of each data-source combo entry
  std::unique_ptr<TOMAttrAddr> attr_;
  TKxComboBox* kind_ = nullptr;
  TKxComboBox* source_ = nullptr;
  TKxData* attrEdit_ = nullptr;
  bool filling_ = false;
};

class TRecalcPlugin : public TCoreClientPlugin {
  KX_CLASS(TRecalcPlugin, TCoreClientPlugin)

 public:
  explicit TRecalcPlugin(platform::TComponent* owner);
  // The action joins the session's design actions.
  void SessionStarted() override;
  // A button under the selection's entity, bound to `dataSource`, placed at the selection point on the
  // grid and shown; a failure frees it and passes the error on. None without a selected entity.
  static TRecalcButton* PlaceButton(IEntitySession& session, TCustomDataSource* dataSource);
  TDesignAction* PlaceAction() const { return place_; }

 private:
  TDesignAction* place_ = nullptr;
};

class TRecalcActionMapper : public TCustomActionMapper {
  KX_CLASS(TRecalcActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  // "PlaceRecalcButton" on an execution entity (kind 2) that is a desktop or a data form.
  void MapActions() override;
};

// Registers the plugin, the mapper and the button (once each).
void RegisterRecalcButton();

}  // namespace kx
