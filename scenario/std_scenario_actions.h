#pragma once
// The form designer's six everyday commands on the selected entities (TStdScenarioActionsPlugin):
// visual properties, move to the top or to the bottom of the sibling order, delete (Del), edit the text
// in place and create a caption label; and TStdActionsMapper, which says when some of them are offered.
//
// Every command acts on the session's designer selection: its primary ("main") entity and the list of
// selected entities. Each command is also public with the session it works on, so that callers without
// an application (and tests) run it directly; the actions' handlers find the session through the
// plugin's application and do nothing without one.
//
// Delete asks through AskDelete (the yes/no message box by default) before removing more than one
// component. Visual properties needs the design dialogs (scenario/design_dialogs.h): without them the
// command does nothing and the mapper hides it. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "scenario/sc_selection.h"
#include "scenario/client_application.h"

namespace kx {

class IEntitySession;
class IVisualEditor;
class TDecorLabel;
class TDesignAction;

inline constexpr std::string_view kVisualPropsActionName = "VisualProps";
inline constexpr std::string_view kMoveToTopActionName = "MoveToTop";
inline constexpr std::string_view kMoveToBottomActionName = "MoveToBottom";
inline constexpr std::string_view kDeleteActionName = "DeleteAction";
inline constexpr std::string_view kEditTextActionName = "EditTextAction";
// The same name as the decoration plugin's label command: the session keeps one action per name.
inline constexpr std::string_view kStdCreateLabelActionName = "CreateLabelAction";

inline constexpr std::string_view kStdActionsPluginCaption = "Стандартные действия со сценарными сущностями"_cp;
inline constexpr std::string_view kStdActionsPluginGroup = "Системные"_cp;
inline constexpr std::string_view kDeleteQuestionCaption = "Удаление"_cp;
inline constexpr std::string_view kDeleteQuestionText =
    "Внимание! Сейчас произойдет удаление нескольких компонентов!\r Продолжить ?"_cp;

class TStdScenarioActionsPlugin : public TCoreClientPlugin {
  KX_CLASS(TStdScenarioActionsPlugin, TCoreClientPlugin)

 public:
  explicit TStdScenarioActionsPlugin(platform::TComponent* owner);
  ~TStdScenarioActionsPlugin() override;
  // The six actions join the session's actions and the desktop panel.
  void SessionStarted() override;

  // The visual property editor over the main entity's control and those of every selected entity (each
  // once), its parent the desktop window, placed at the main entity's control. Nothing without a main
  // entity with a control or without the design dialogs. A second call replaces the open editor.
  void ShowVisualProps(IEntitySession& session);
  // The main entity becomes the last of its siblings and its control comes to the front.
  void MoveToTop(IEntitySession& session);
  // The main entity becomes the first of its siblings and its control goes to the back.
  void MoveToBottom(IEntitySession& session);
  // Releases every selected entity when one of them has a focused panel or a drawn object as its control
  // (a Del typed into another control deletes nothing). More than one component in all (an entity and
  // its children count) asks first; No keeps everything. Answers whether anything was released.
  bool DeleteSelected(IEntitySession& session);
  // The caption editor of the main entity's image panel, or the caption editing of its grid column;
  // nothing for other controls.
  void EditText(IEntitySession& session);
  // A caption label with the main entity's caption text above it, focused; none without a main entity
  // or when the entity has no parent.
  TDecorLabel* CreateLabel(IEntitySession& session);

  TDesignAction* VisualPropsAction() const { return visualProps_; }
  TDesignAction* MoveToTopAction() const { return moveToTop_; }
  TDesignAction* MoveToBottomAction() const { return moveToBottom_; }
  TDesignAction* DeleteAction() const { return delete_; }
  TDesignAction* EditTextAction() const { return editText_; }
  TDesignAction* CreateLabelAction() const { return createLabel_; }
  // The open visual property editor; none.
  IVisualEditor* VisualEditor() const { return visualEditor_.get(); }

  // The delete question (caption, text): true to go on. A yes/no message box by default.
  std::function<bool(std::string_view, std::string_view)> AskDelete;

 private:
  IEntitySession* CurrentSession() const;
  void CloseVisualEditor();

  TDesignAction* visualProps_;
  TDesignAction* moveToTop_;
  TDesignAction* moveToBottom_;
  TDesignAction* delete_;
  TDesignAction* editText_;
  TDesignAction* createLabel_;
  std::unique_ptr<IVisualEditor> visualEditor_;
  platform::TComponent* visualEditorOwner_ = nullptr;  // owns the editor's control; owned by the plugin
};

// Allows "EditTextAction" for a decoration entity, and "MoveToTop" and "MoveToBottom" for an entity whose
// control is an image panel or a scroll panel while no design desktop holds the session in design mode.
// Denies "VisualProps" while the design dialogs are absent.
class TStdActionsMapper : public TCustomActionMapper {
  KX_CLASS(TStdActionsMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The plugin into PluginClasses (when started) and the mapper into ActionMapperClassList, once.
void RegisterStdScenarioActions();

}  // namespace kx
