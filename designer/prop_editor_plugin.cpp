/*
 * Keeps the property dialog and the property tools on toolbars in step with the designer's
 * selection. A selection change, a timer tick or an edit leads to RebuildSelection, which replaces
 * selection_, copies values into the placed tools and signals the dialog's bind. Edits from a tool
 * or from the grid meet in WriteValue, which finds the selection's property by id, assigns the
 * value and rebuilds. Tools point at properties taken from allProps_, so they must be freed before
 * that list.
 */
#include "designer/prop_editor_plugin.h"

#include <memory>

#include "controls/dialogs.h"
#include "controls/dock_toolbar.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "designer/kx_prop_editor.h"
#include "designer/property_framework.h"
#include "designer/scenario_control.h"
#include "foundation/sys_log.h"
#include "objmodel/signals.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/sc_selection.h"
#include "scenario/scenario_entity.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "scenario/dialog_parent.h"

namespace kx {
namespace {

constexpr std::string_view kWriteUnknownId = "Свойство %s не найдено в выделении: значение не записано"_cp;

// Set by the constructor, so it names the plugin made last.
TPropEditorPlugin* gPlugin = nullptr;

// What a property tool's placement owns: the toolbar editor. The editor owns its control, which lies on
// the toolbar panel; when the panel frees the control first, the editor leaves its property so that a
// later value never reaches the freed control.
class TPropToolEditorHolder : public platform::TComponent {
 public:
  TPropToolEditorHolder(props::TComPropEditor* editor, platform::TComponent* control)
      : TComponent(nullptr), editor_(editor), control_(control) {
    FreeNotification(control_);
  }
  ~TPropToolEditorHolder() override {
    // A control still alive is forgotten before the editor is freed, because the editor takes the
    // control with it and this object must not react to that.
    if (control_) RemoveFreeNotification(control_);
    control_ = nullptr;
    editor_->Free();
  }
  // A copy would free the same editor twice.
  TPropToolEditorHolder(const TPropToolEditorHolder&) = delete;
  TPropToolEditorHolder& operator=(const TPropToolEditorHolder&) = delete;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != platform::opRemove || component != control_) return;
    control_ = nullptr;
    // The editor itself stays allocated until the holder goes; from here on it merely has no
    // property.
    if (editor_->Prop) {
      editor_->Prop->DetachEditor(*editor_);
      editor_->Prop = nullptr;
    }
  }

 private:
  props::TComPropEditor* editor_;
  platform::TComponent* control_;
};

}  // namespace

TPropEditorPlugin* PropEditorPlugin() { return gPlugin; }

// =============================================================================================
// TPropTool

TPropTool::TPropTool(platform::TComponent* owner, props::TComPropCustom* prop) : TSCTBTool(owner), prop_(prop) {
  if (prop_) {
    // The property's id doubles as the tool's GUID. RebuildSelection and FindTool match on it, so
    // the two must stay equal.
    SetGUID(prop_->Id);
    enabled_ = prop_->Enabled();
  }
}

void TPropTool::GetCaption(std::string& text) { text = prop_ ? prop_->GetCaption() : std::string(); }

void TPropTool::GetCategory(std::string& text) {
  text.assign(kPropToolCategory);
  // The backslash separates the common category from the property's own. Without a property the
  // text ends in the backslash.
  text += '\\';
  if (prop_) text += prop_->Category;
}

void TPropTool::GetImageName(std::string& text) { text = prop_ ? prop_->Image : std::string(); }

void TPropTool::CreateControl(TToolLink& link) {
  TDockToolbar* panel = link.Toolbar() ? link.Toolbar()->Panel() : nullptr;
  if (!panel || !prop_) return;
  props::TComPropEditor* editor = prop_->NewToolbarEditor();
  if (!editor) return;  // a kind without a toolbar editor places nothing
  auto* control = dynamic_cast<TKxCustomPanel*>(editor->GetControl());
  if (!control) {
    // No holder exists yet, so the editor has to be freed by hand.
    editor->Free();
    return;
  }
  // The link takes ownership before the control goes onto the panel, so no later step has to free
  // the editor.
  link.SetOwnedObject(std::make_unique<TPropToolEditorHolder>(editor, control));
  panel->AddToolControl(control);
  link.SetControl(control);
  control->SetEnabled(enabled_);
  // The property holds the value of the last rebuild: a new placement shows it at once.
  if (prop_->Enabled()) editor->ShowValue();
}

void TPropTool::DestroyControl(TToolLink& link) {
  // The link drops its pointer first, since releasing the holder frees the control it points at.
  link.SetControl(nullptr);
  link.SetOwnedObject(nullptr);  // the editor, and with it its control
}

void TPropTool::SetEnabled(bool enabled) {
  // RebuildSelection sets the state again on each pass; an unchanged one stops here without
  // touching the controls.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  EnabledChanged();
}

void TPropTool::EnabledChanged() {
  // A tool may lie on several toolbars, with one link for each; links without a control are passed
  // over.
  for (int i = 0; i < GetLinkCount(); ++i)
    if (TKxCustomPanel* control = GetLink(i)->Control()) control->SetEnabled(enabled_);
  // The property follows the tool because CreateControl asks the property whether a new placement
  // should show a value.
  if (prop_) prop_->SetEnabled(enabled_);
}

// =============================================================================================
// TPropEditorPlugin

TPropEditorPlugin::TPropEditorPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kPropEditorCaption);
  Description = std::string(kPropEditorCaption);
  Group = std::string(kSystemGroup);
  ImageName = std::string(kPropEditorImage);
  action_ = TKxAction::CreateNamedWithShortCut(this, kPropEditorCaption, kPropEditorActionName, kPropEditorImage,
                                               platform::ShortCut(platform::VK_F11, 0),
                                               [this](TObject*) { ShowDialog(); });
  action_->SetCategory(std::string(kSystemGroup));
  // Stays disabled until a designer user's session starts.
  action_->SetEnabled(false);
  selectionRebuilt_ = new TSignal(this);
  timer_ = new platform::TTimer(this);
  // RebuildSelection switches the timer on once the selection has common properties.
  timer_->SetEnabled(false);
  timer_->SetInterval(kPropRefreshIntervalMs);
  timer_->OnTimer = [this](TObject*) { TimerTick(); };
  valuesChanged_ = new TSignal(this);
  gPlugin = this;
}

TPropEditorPlugin::~TPropEditorPlugin() {
  // A plugin made later may have taken the slot, and its entry must stay.
  if (gPlugin == this) gPlugin = nullptr;
  timer_->SetEnabled(false);
  if (bind_) {
    // The bind belongs to the dialog and dies with it, so the dialog is fetched and the bind
    // forgotten before Free.
    TKxPropHostDialog* dialog = bind_->Dialog();
    RemoveFreeNotification(bind_);
    bind_ = nullptr;
    dialog->Free();
  }
  FreeTools();
  // Deleted after the dialog, whose grid was working on this selection.
  delete selection_;
  selection_ = nullptr;
  delete allProps_;
  allProps_ = nullptr;
}

void TPropEditorPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop()) app->AddActions({action_});
}

TClientSession* TPropEditorPlugin::Session() const {
  TClientApplication* app = GetClientApplication();
  return app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr;
}

void TPropEditorPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientSession* session = Session();
  // For other users nothing is connected or registered, and the action stays disabled.
  if (!session || !session->IsDesignerUser()) return;
  session->AddToolActions({action_});
  Connections()->Connect(&session->Selection().OnChanged(),
                         SignalMethod<&TPropEditorPlugin::SelectionChangedSlot>(this));
  action_->SetEnabled(true);
  // Leftover tools go before the list their properties came from is replaced, so a second start
  // without a stop does not pile them up.
  FreeTools();
  delete allProps_;
  // Without a property manager an empty list stands in, so the loop below needs no null check.
  allProps_ = props::PropMan() ? props::PropMan()->GetAllProperties() : new props::TPropList();
  for (int32_t i = 0; i < allProps_->GetCount(); ++i) {
    props::TComPropCustom* prop = props::PropAt(*allProps_, i);
    // Made without an owner: tools_ is what keeps them, and FreeTools has to free them.
    auto* tool = new TPropTool(nullptr, prop);
    tools_.push_back(tool);
    session->ToolbarManager().RegisterTool(tool);
    // An edit in a toolbar editor arrives through this signal and goes on to WriteValue.
    Connections()->Connect(prop->OnChange, SignalMethod<&TPropEditorPlugin::ToolPropChanged>(this));
    // Off until a rebuild finds the same property in the selection.
    tool->SetEnabled(false);
  }
}

void TPropEditorPlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  if (HasConnections()) {
    // Both slots are cut off first, so that nothing signalled during the teardown starts a rebuild
    // through them.
    Connections()->DisconnectMethod(SignalMethod<&TPropEditorPlugin::SelectionChangedSlot>(this));
    Connections()->DisconnectMethod(SignalMethod<&TPropEditorPlugin::ToolPropChanged>(this));
  }
  timer_->SetEnabled(false);
  if (bind_) {
    TKxPropHostDialog* dialog = bind_->Dialog();
    RemoveFreeNotification(bind_);
    bind_ = nullptr;
    dialog->Free();
  }
  action_->SetEnabled(false);
  delete selection_;
  selection_ = nullptr;
  FreeTools();
  delete allProps_;
  allProps_ = nullptr;
}

void TPropEditorPlugin::FreeTools() {
  std::vector<TPropTool*> tools;
  // The member is emptied before the first Free, so code running meanwhile, such as FindTool, does
  // not meet a tool already freed.
  tools.swap(tools_);
  for (TPropTool* tool : tools) tool->Free();
}

TPropTool* TPropEditorPlugin::FindTool(std::string_view id) const {
  for (TPropTool* tool : tools_)
    if (tool->GUID() == id) return tool;
  return nullptr;
}

TKxPropHostDialog* TPropEditorPlugin::Dialog() const { return bind_ ? bind_->Dialog() : nullptr; }

props::TPropList* TPropEditorPlugin::GetCommonProps() const { return selection_ ? selection_->CommonProps() : nullptr; }

void TPropEditorPlugin::ShowDialog() {
  // A non-null bind means the dialog is open; a second call raises it and makes no new one.
  if (bind_) {
    TKxPropHostDialog* open = bind_->Dialog();
    open->BringToFront();
    FormManager().BringToFront(open);
    return;
  }
  // The shortcut reaches a disabled action's handler only through a direct call: check again.
  TClientSession* session = Session();
  if (!session || !session->IsDesignerUser()) return;
  TClientApplication* app = GetClientApplication();
  auto* dialog = new TKxPropHostDialog(this);
  try {
    if (platform::TWinControl* parent = DesktopDialogParent(app)) dialog->SetParent(parent);
    if (action_->InvokingControl()) dialog->SetPlacementAnchor(action_->InvokingControl());
    dialog->SetSpacerVisible(false);
    dialog->SetButtons(0);
    dialog->ClientLayout()->SetMargin(0);
    auto* grid = new props::TPropEditorPanel(dialog);
    dialog->SetPanel(grid);
    // The dialog opens on the current values, not on those of the next tick.
    if (!selection_) RebuildSelection();
    // Also needed when the selection existed already, as its values may date from an earlier
    // rebuild.
    if (selection_) selection_->Refresh();
    // Given directly because the bind does not exist yet, so the signal of the rebuild above did
    // not reach this grid.
    grid->SetSelection(selection_);
    dialog->KeepState = true;
    dialog->Show();
    bind_ = new TPropPluginDialogBind(dialog, grid, this);
    // Closing the dialog frees the bind; this notice lets Notification clear bind_, or the next
    // ShowDialog would use a dead pointer.
    FreeNotification(bind_);
  } catch (...) {
    // The bind is forgotten before the dialog, its owner, is freed.
    if (bind_) RemoveFreeNotification(bind_);
    bind_ = nullptr;
    dialog->Free();
    throw;
  }
}

void TPropEditorPlugin::RebuildSelection() {
  std::vector<TObject*> components;
  if (TClientSession* session = Session()) {
    TScenarioSelection& selection = session->Selection();
    for (int32_t i = 0; i < selection.GetCount(); ++i)
      if (TScenarioEntity* entity = selection.GetItem(i)) components.push_back(entity);
  }
  // The new one is made before the old one goes, so that a failure leaves the grid on a live selection.
  props::TSelectionProps* rebuilt = props::PropMan() ? props::PropMan()->GetSelectionProps(components) : nullptr;
  delete selection_;
  selection_ = rebuilt;

  props::TPropList* common = GetCommonProps();
  // True once the whole selection has been read, which spares the loop below a read for each
  // property.
  bool valuesRead = false;
  // A full read is made only when someone listens, such as the open dialog. Otherwise just the
  // properties placed on toolbars are read.
  if (selection_ && selectionRebuilt_->HasConnections()) {
    selection_->Refresh();
    valuesRead = true;
  }
  for (TPropTool* tool : tools_) {
    if (tool->GetLinkCount() == 0) continue;  // on no toolbar: nothing shows it
    props::TComPropCustom* prop = common ? props::FindProp(*common, tool->GUID()) : nullptr;
    if (!prop || !tool->Prop()) {
      // The property is not common to the selected entities, so the tool has nothing to show or to
      // write to.
      tool->SetEnabled(false);
      continue;
    }
    tool->SetEnabled(true);
    TSignal* change = tool->Prop()->OnChange;
    // The change is held back while the tool's property takes the value. OnChange would otherwise
    // lead through ToolPropChanged to WriteValue, and from there into another rebuild.
    change->Lock();
    try {
      if (!valuesRead) prop->RequestRead();
      tool->Prop()->AssignAndNotify(*prop);
    } catch (...) {
      // Unlocked on failure as well, or later edits through this tool would remain held back.
      change->Unlock(1);
      throw;
    }
    change->Unlock(1);
  }
  // With no common property there is nothing to poll, so the timer stops until a later rebuild
  // finds one.
  timer_->SetEnabled(common && common->GetCount() > 0);
  // Sent even when selection_ is null: the bind answers by giving the grid the current selection
  // in place of the deleted one.
  selectionRebuilt_->Emit(nullptr);
}

// `edited` is a tool's property or a copy held by the grid, never taken as the target itself: the
// target is the selection's property with the same id. An id the selection lacks is logged and the
// value dropped.
void TPropEditorPlugin::WriteValue(props::TComPropCustom& edited) {
  if (selection_) {
    props::TPropList* common = GetCommonProps();
    props::TComPropCustom* prop = common ? props::FindProp(*common, edited.Id) : nullptr;
    if (prop)
      prop->AssignAndNotify(edited);
    else
      TSysLog::WriteFmtTo(kPropEditorChannel, kWriteUnknownId, {edited.Id});
  }
  valuesChanged_->Emit(nullptr);
  // Rebuilding brings the placed tools to the values the selection now holds, which may differ
  // from what was typed.
  RebuildSelection();
}

void TPropEditorPlugin::TimerTick() {
  if (!Session()) return;
  // Picks up values changed elsewhere without a signal. The rebuild may also switch this timer
  // off.
  RebuildSelection();
  valuesChanged_->Emit(nullptr);
}

void TPropEditorPlugin::SelectionChangedSlot(platform::TComponent*, void*) { RebuildSelection(); }

void TPropEditorPlugin::ToolPropChanged(platform::TComponent* sender, void*) {
  // A sender that is not a property is ignored.
  if (auto* prop = dynamic_cast<props::TComPropCustom*>(sender)) WriteValue(*prop);
}

void TPropEditorPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  // Reached when the dialog is closed and takes its bind along; ShowDialog may then open a new
  // one.
  if (operation == platform::opRemove && component == bind_) bind_ = nullptr;
}

// =============================================================================================
// TPropPluginDialogBind

TPropPluginDialogBind::TPropPluginDialogBind(TKxPropHostDialog* dialog, props::TPropEditorPanel* grid,
                                             TPropEditorPlugin* plugin)
    : TComponent(dialog), dialog_(dialog), grid_(grid), plugin_(plugin) {
  // The bind is owned by the dialog, so these connections last exactly as long as the dialog does.
  // Two bring plugin changes to the grid, the third brings grid edits back.
  connections_ = new TSignalConnections(this);
  connections_->Connect(&plugin_->SelectionRebuiltSignal(), SignalMethod<&TPropPluginDialogBind::SelectionRebuilt>(this));
  connections_->Connect(&plugin_->ValuesChangedSignal(), SignalMethod<&TPropPluginDialogBind::ValuesChanged>(this));
  connections_->Connect(&grid_->ChangeSignal(), SignalMethod<&TPropPluginDialogBind::GridChanged>(this));
}

TPropPluginDialogBind::~TPropPluginDialogBind() {
  // Disconnected before the rest of the component goes, so that no plugin signal reaches a
  // half-destroyed bind.
  delete connections_;
  connections_ = nullptr;
}

void TPropPluginDialogBind::SelectionRebuilt(platform::TComponent*, void*) {
  // Each rebuild makes a new selection object, so the grid needs the new pointer before it loads
  // values.
  grid_->SetSelection(plugin_->SelectionProps());
  grid_->LoadValues();
}

void TPropPluginDialogBind::ValuesChanged(platform::TComponent*, void*) {
  grid_->SetSelection(plugin_->SelectionProps());
  grid_->ReloadCopies();
}

void TPropPluginDialogBind::GridChanged(platform::TComponent* sender, void*) {
  // The sender is the grid's copy, so the value goes through the plugin, which writes it to the
  // selection and brings the toolbar tools up to date.
  if (auto* copy = dynamic_cast<props::TComPropCustom*>(sender)) plugin_->WriteValue(*copy);
}

}  // namespace kx
