#pragma once
// The standard buttons that drive a form's data source: create, modify, delete, OK, apply and cancel.
//
// Each may run (CanExecute) when unlocked and, in run mode only, when its data source allows it:
// create - the selection allows creating; modify - there is a current object (and the button's form
// options offer a modification form for its type); delete - the selection allows deleting; apply - a
// modification is open; OK and cancel - always. In design mode every button is enabled. The buttons that
// follow selections (all but OK and cancel) re-evaluate this on each selection and mode switch.
//
// OK, apply and cancel finish the data source in mode 0, 1 and 2; create and modify open the object's
// form; delete (run mode only) applies an open modification, deletes the current object and, when the
// data source is the form's own single-object source, finishes the form with mode 0.
//
// The delete button asks first: kind 8 "Удаление" / "Удаляется "#".\r\nПродолжить?", "#" the current
// object's caption; this default message is saved as empty and comes back when the button is made.
//
// TActionButtonsPlugin gives the designer the seven commands that place the buttons (and the script
// button); TActionButtonsMapper offers them on a form or a desktop. UI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataparts/action_buttons.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_base.h"
#include "scenario/sc_selection.h"

namespace kx {

class TClDataSource;
class TDesignAction;

inline constexpr std::string_view kDeleteButtonQuestionCaption = "Удаление"_cp;
inline constexpr std::string_view kDeleteButtonQuestionText = "Удаляется \"#\".\r\nПродолжить?"_cp;
inline constexpr uint8_t kDeleteQuestionKind = 8;
inline constexpr size_t kObjectCaptionLimit = 100;

inline constexpr std::string_view kActionButtonsPluginName = "Функциональные кнопки"_cp;
inline constexpr std::string_view kActionButtonsPluginDescription = "Предоставляет набор функциональных кнопок"_cp;
inline constexpr std::string_view kActionButtonsPluginGroup = "Дизайн"_cp;
inline constexpr std::string_view kActionButtonsPluginImage = "button";

// The caption of the data source's current object: its class's presentation attribute read through
// command 22, at most 100 characters ("..." in the middle of a longer one); empty without a data source
// or object.
std::string CurrentObjectCaption(TClDataSource* dataSource);
// A text cut to `limit` characters with "..." in the middle (unchanged when it fits).
std::string ShortenInMiddle(std::string_view text, size_t limit);

// What makes one of the six: its image and text (set at CreateControl), whether it follows selections
// (behaviour bit 2) and its run-mode condition on the data source.
class IStdButtonKind {
 public:
  virtual ~IStdButtonKind() = default;
  virtual std::string_view ButtonImage() const = 0;
  virtual std::string_view ButtonText() const = 0;
  virtual bool FollowsSelections() const { return true; }
  virtual bool DataSourceAllows(TClDataSource& dataSource) = 0;
};

// The base of delete, OK, apply and cancel.
class TDStdActionButton : public TDActionButton, public IStdButtonKind {
  KX_CLASS(TDStdActionButton, TDActionButton)

 public:
  using TDActionButton::TDActionButton;
  void CreateControl() override;
  bool CanExecute() override;
  void SelectionChanged() override;
  void UpdateHint() override;

 protected:
  // Finish of the data source with the mode (nothing without one).
  void FinishDataSource(int32_t mode);
};

// The base of create and modify.
class TDStdFormButton : public TDModalFormButton, public IStdButtonKind {
  KX_CLASS(TDStdFormButton, TDModalFormButton)

 public:
  using TDModalFormButton::TDModalFormButton;
  void CreateControl() override;
  bool CanExecute() override;
  void SelectionChanged() override;
  void UpdateHint() override;
};

class TDCreateButton : public TDStdFormButton {
  KX_CLASS(TDCreateButton, TDStdFormButton)
 public:
  // The caller creates.
  explicit TDCreateButton(platform::TComponent* owner);
  int32_t OptionsKind() const override { return 1; }

  std::string_view ButtonImage() const override { return "new"; }
  std::string_view ButtonText() const override;
  bool DataSourceAllows(TClDataSource& dataSource) override;
};

class TDModifyButton : public TDStdFormButton {
  KX_CLASS(TDModifyButton, TDStdFormButton)
 public:
  // The caller modifies.
  explicit TDModifyButton(platform::TComponent* owner);
  int32_t OptionsKind() const override { return 2; }
  void BindNotifier() override;

  std::string_view ButtonImage() const override { return "view"; }
  std::string_view ButtonText() const override;
  bool DataSourceAllows(TClDataSource& dataSource) override;
};

class TDDeleteButton : public TDStdActionButton {
  KX_CLASS(TDDeleteButton, TDStdActionButton)
 public:
  using TDStdActionButton::TDStdActionButton;
  // Base; the default delete question.
  void CreateControl() override;
  void Execute() override;
  void BindNotifier() override;
  // The default question is written as an empty message.
  void SaveToMaker(TObjMaker& record) override;

  std::string_view ButtonImage() const override { return "cancel"; }
  std::string_view ButtonText() const override;
  bool DataSourceAllows(TClDataSource& dataSource) override;
};

class TDOkButton : public TDStdActionButton {
  KX_CLASS(TDOkButton, TDStdActionButton)
 public:
  using TDStdActionButton::TDStdActionButton;
  void Execute() override { FinishDataSource(0); }

  std::string_view ButtonImage() const override { return "ok"; }
  std::string_view ButtonText() const override;
  bool FollowsSelections() const override { return false; }
  bool DataSourceAllows(TClDataSource&) override { return true; }
};

class TDApplyButton : public TDStdActionButton {
  KX_CLASS(TDApplyButton, TDStdActionButton)
 public:
  using TDStdActionButton::TDStdActionButton;
  void Execute() override { FinishDataSource(1); }

  std::string_view ButtonImage() const override { return "apply"; }
  std::string_view ButtonText() const override;
  bool DataSourceAllows(TClDataSource& dataSource) override;
};

class TDCancelButton : public TDStdActionButton {
  KX_CLASS(TDCancelButton, TDStdActionButton)
 public:
  using TDStdActionButton::TDStdActionButton;
  void Execute() override { FinishDataSource(2); }

  std::string_view ButtonImage() const override { return "cancel"; }
  std::string_view ButtonText() const override;
  bool FollowsSelections() const override { return false; }
  bool DataSourceAllows(TClDataSource&) override { return true; }
};

inline constexpr size_t kPlaceButtonActionCount = 7;
// Logged when the script button is to be placed while the designer's tools are absent.
inline constexpr std::string_view kNoScriptButtonWithoutDesigner = "Нет конструктора: кнопка \"Скрипт\" не размещена"_cp;

class TActionButtonsPlugin : public TCoreClientPlugin {
  KX_CLASS(TActionButtonsPlugin, TCoreClientPlugin)

 public:
  explicit TActionButtonsPlugin(platform::TComponent* owner);
  // The seven actions join the session's actions and the desktop panel.
  void SessionStarted() override;
  // The action's button under the designer selection's entity, bound to its data source, placed at the
  // selection point on the grid and shown; a failure frees it and passes the error on. None when nothing
  // is selected, and none (with a log line) for the script button while the designer's tools are absent.
  TScenarioEntity* PlaceButton(TDesignAction* action);

  TDesignAction* Action(size_t index) const { return actions_.at(index); }

 private:
  std::array<TDesignAction*, kPlaceButtonActionCount> actions_{};
};

class TActionButtonsMapper : public TCustomActionMapper {
  KX_CLASS(TActionButtonsMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  // The place commands on an execution entity that is a form or desktop (IsContainer 1 or 2), the script
  // button's only while the designer's tools are installed; on an action button "EditTextAction" and
  // "CreateLabelAction" too.
  void MapActions() override;
};

// The place action names, in the plugin's order.
extern const std::array<std::string_view, kPlaceButtonActionCount> kPlaceButtonActionNames;

// Registers the six buttons in the entity class registry, the plugin and the mapper.
void RegisterActionButtons();

}  // namespace kx
