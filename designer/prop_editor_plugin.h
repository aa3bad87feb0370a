#pragma once
// The property editor: the designer edits the component properties of the entities selected on a form
// in two ways.
//
//  - The dialog "Свойства объекта" (action "Редактор свойств", F11): the property grid for the whole
//    selection. F11 while it is open brings it to the front.
//  - Property tools: one toolbar tool per property id known to the registered adapters (caption
//    without its order prefix, category "Свойства\" + the property's category). Placed on a toolbar, a
//    tool shows its property's toolbar editor; it is enabled, showing the current common value, while
//    the selection has its property, and disabled otherwise.
//
// TPropEditorPlugin keeps one selection-properties object for the current designer selection and
// rebuilds it when the selection changes, after every edit and, while the selection has properties,
// once a second (a window timer), so that values changed by other means reach the editors. Every edit
// (a grid copy or a tool's property) is written to the selection's common property of its id, which
// writes it to every selected component. An edit of an id the selection lacks is ignored and logged.
//
// Only designer sessions get an enabled action and the tools. One plugin instance exists at a time
// (PropEditorPlugin()). User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/toolbars.h"

namespace kx {
class TKxAction;
class TKxPropHostDialog;
class TSignal;
class TSignalConnections;
class TClientSession;
namespace platform {
class TTimer;
}
namespace props {
class TComPropCustom;
class TPropEditorPanel;
class TPropList;
class TSelectionProps;
}  // namespace props

inline constexpr std::string_view kPropEditorCaption = "Редактор свойств"_cp;
inline constexpr std::string_view kPropEditorImage = "object::::view";
inline constexpr std::string_view kPropEditorActionName = "A637EC816C16E4FE58708C2B5BEEB31F4";
inline constexpr std::string_view kPropToolCategory = "Свойства"_cp;
inline constexpr uint32_t kPropRefreshIntervalMs = 1000;
inline constexpr std::string_view kPropEditorChannel = "DP_PropEditor";

class TPropPluginDialogBind;

// The toolbar tool of one property (of the plugin's all-properties list, not owned).
class TPropTool : public TSCTBTool {
  KX_CLASS(TPropTool, TSCTBTool)

 public:
  // The id and the enabled flag come from the property.
  TPropTool(platform::TComponent* owner, props::TComPropCustom* prop);

  void GetCaption(std::string& text) override;
  void GetCategory(std::string& text) override;
  void GetImageName(std::string& text) override;
  // The property's toolbar editor, owned by the placement, its control at the end of the toolbar;
  // nothing when the property has no toolbar editor.
  void CreateControl(TToolLink& link) override;
  // Frees the placement's editor with its control.
  void DestroyControl(TToolLink& link) override;

  bool Enabled() const { return enabled_; }
  // EnabledChanged when the flag changes.
  void SetEnabled(bool enabled);
  // The placements' controls follow, then the property's enabled flag.
  virtual void EnabledChanged();

  props::TComPropCustom* Prop() const { return prop_; }

 private:
  props::TComPropCustom* prop_;
  bool enabled_ = true;
};

class TPropEditorPlugin : public TCoreClientPlugin {
  KX_CLASS(TPropEditorPlugin, TCoreClientPlugin)

 public:
  explicit TPropEditorPlugin(platform::TComponent* owner);
  ~TPropEditorPlugin() override;

  // The action goes into the main window's action list.
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;

  // The action's handler: brings an open dialog to the front, else opens one.
  void ShowDialog();
  // New selection properties for the session's selection; the placed tools follow them; the timer runs
  // exactly while they have a common property; then the selection-rebuilt signal.
  void RebuildSelection();
  // Writes the edited property's value to the selection's common property of its id (an id the
  // selection lacks is logged and ignored), then the values-changed signal and RebuildSelection.
  void WriteValue(props::TComPropCustom& edited);
  // The selection's common properties; none.
  props::TPropList* GetCommonProps() const;
  // What the timer does: a rebuild, then the values-changed signal (only while a session exists).
  void TimerTick();

  TKxAction* EditorAction() const { return action_; }
  // The open dialog; none.
  TKxPropHostDialog* Dialog() const;
  TPropPluginDialogBind* DialogBind() const { return bind_; }
  props::TSelectionProps* SelectionProps() const { return selection_; }
  props::TPropList* AllProperties() const { return allProps_; }
  const std::vector<TPropTool*>& Tools() const { return tools_; }
  TPropTool* FindTool(std::string_view id) const;
  TSignal& SelectionRebuiltSignal() const { return *selectionRebuilt_; }
  TSignal& ValuesChangedSignal() const { return *valuesChanged_; }
  platform::TTimer& RefreshTimer() const { return *timer_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TClientSession* Session() const;
  void SelectionChangedSlot(platform::TComponent* sender, void* parameter);
  void ToolPropChanged(platform::TComponent* sender, void* parameter);
  void FreeTools();

  TKxAction* action_ = nullptr;
  TPropPluginDialogBind* bind_ = nullptr;            // free notification
  props::TSelectionProps* selection_ = nullptr;      // owned
  props::TPropList* allProps_ = nullptr;             // owned
  std::vector<TPropTool*> tools_;                     // owned
  TSignal* selectionRebuilt_ = nullptr;              // owned component
  platform::TTimer* timer_ = nullptr;                // owned component
  TSignal* valuesChanged_ = nullptr;                 // owned component
};

// Ties an open dialog to the plugin: owned by the dialog, so it goes with it. A rebuild of the
// selection gives the grid the new selection and rebuilds it; a values change gives it the selection
// and reloads its copies; an edit in the grid goes to the plugin's WriteValue.
class TPropPluginDialogBind : public platform::TComponent {
  KX_CLASS(TPropPluginDialogBind, platform::TComponent)

 public:
  TPropPluginDialogBind(TKxPropHostDialog* dialog, props::TPropEditorPanel* grid, TPropEditorPlugin* plugin);
  ~TPropPluginDialogBind() override;

  TKxPropHostDialog* Dialog() const { return dialog_; }
  props::TPropEditorPanel* Grid() const { return grid_; }

 private:
  void SelectionRebuilt(platform::TComponent* sender, void* parameter);
  void ValuesChanged(platform::TComponent* sender, void* parameter);
  void GridChanged(platform::TComponent* sender, void* parameter);

  TKxPropHostDialog* dialog_;
  props::TPropEditorPanel* grid_;
  TPropEditorPlugin* plugin_;
  TSignalConnections* connections_ = nullptr;  // owned
};

// The plugin instance while it lives; none.
TPropEditorPlugin* PropEditorPlugin();

}  // namespace kx
