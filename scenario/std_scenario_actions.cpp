/*
 * Builds the six design commands as actions and runs them on the designer's selection. The
 * constructor creates the actions, SessionStarted hands them to the client session, and a
 * triggered action looks the session up again before calling the matching command method. Commands
 * begin from the selection's primary entity and do nothing without one; visual properties and
 * delete also walk the whole selected list. The plugin keeps state between commands only for the
 * open visual editor, held as a face and a separate owner component. The mapper decides apart from
 * this which actions are allowed or denied, and the registration function at the end makes both
 * classes known.
 */
#include "scenario/std_scenario_actions.h"

#include <algorithm>
#include <vector>

#include "controls/caption_editor.h"
#include "controls/custom_panel.h"
#include "controls/desktop_panel.h"
#include "controls/grid.h"
#include "controls/image_panel.h"
#include "controls/kx_object.h"
#include "controls/message_box.h"
#include "controls/scroll_panel.h"
#include "platform/ui/control.h"
#include "platform/ui/messages.h"
#include "scenario/client_session.h"
#include "scenario/decor_entities.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_session.h"
#include "scenario/sc_base.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/scenario_entity.h"

namespace kx {

namespace {

// Entity kind bits of the six commands (bit k: shown in the design menu of entity kind k).
constexpr uint8_t kStdVisualPropsKinds = 14;
// 12 is binary 1100, so bits 2 and 3 are set and the move commands show for kinds 2 and 3.
constexpr uint8_t kStdMoveKinds = 12;
// 30 is binary 11110: kinds 1 to 4, the widest of these masks.
constexpr uint8_t kStdDeleteKinds = 30;
constexpr uint8_t kStdEditTextKinds = 4;
constexpr uint8_t kStdCreateLabelKinds = 4;

// Null for a missing entity, for an entity without a control and for a control object that is not
// a TControl, so callers need to test only this one result.
platform::TControl* StdActionsControlOf(const TCustomScenarioEntity* entity) {
  return entity ? dynamic_cast<platform::TControl*>(entity->GetControl()) : nullptr;
}

// The selection's entities, the last selected first; the primary entity alone when the list is empty.
std::vector<TScenarioEntity*> StdActionsSelected(TScenarioSelection& selection) {
  std::vector<TScenarioEntity*> entities;
  for (int32_t i = 0; i < selection.GetCount(); ++i) entities.push_back(selection.GetItem(i));
  return entities;
}

}  // namespace

TStdScenarioActionsPlugin::TStdScenarioActionsPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kStdActionsPluginCaption);
  Group = std::string(kStdActionsPluginGroup);
  // Each handler finds the session when it runs; without one it does nothing.
  auto run = [this](void (TStdScenarioActionsPlugin::*command)(IEntitySession&)) {
    // The member pointer is captured by value, because the parameter is gone by the time the
    // handler runs.
    return [this, command](TObject*) {
      if (IEntitySession* session = CurrentSession()) (this->*command)(*session);
    };
  };
  const std::string_view visual = "Визуальные свойства"_cp, top = "Переместить наверх"_cp,
                         bottom = "Переместить вниз"_cp, remove = "Удалить"_cp, edit = "Редактировать текст"_cp,
                         label = "Создать метку"_cp;
  visualProps_ = TDesignAction::CreateNamed(this, kStdVisualPropsKinds, kVisualPropsActionName, visual, visual,
                                            "design", run(&TStdScenarioActionsPlugin::ShowVisualProps), 0);
  moveToTop_ = TDesignAction::CreateNamed(this, kStdMoveKinds, kMoveToTopActionName, top, top, "up",
                                          run(&TStdScenarioActionsPlugin::MoveToTop), 0);
  moveToBottom_ = TDesignAction::CreateNamed(this, kStdMoveKinds, kMoveToBottomActionName, bottom, bottom, "down",
                                             run(&TStdScenarioActionsPlugin::MoveToBottom), 0);
  // Written out instead of using run, whose parameter takes only commands returning void;
  // DeleteSelected returns bool. CreateLabel below has its own handler for the same reason.
  delete_ = TDesignAction::CreateNamed(
      this, kStdDeleteKinds, kDeleteActionName, remove, remove, "cancel",
      [this](TObject*) {
        if (IEntitySession* session = CurrentSession()) DeleteSelected(*session);
      },
      platform::TextToShortCut("Del"));
  editText_ = TDesignAction::CreateNamed(this, kStdEditTextKinds, kEditTextActionName, edit, edit, "edit",
                                         run(&TStdScenarioActionsPlugin::EditText), 0);
  createLabel_ = TDesignAction::CreateNamed(
      this, kStdCreateLabelKinds, kStdCreateLabelActionName, label, label, "font::::new",
      [this](TObject*) {
        if (IEntitySession* session = CurrentSession()) CreateLabel(*session);
      },
      0);
  // The question is a replaceable field, so a caller can answer without a message box. Left empty
  // it counts as No in DeleteSelected.
  AskDelete = [](std::string_view caption, std::string_view text) { return ShowQuestion(caption, text, nullptr); };
}

// Closing here keeps the order face first, then control, while the plugin that owns the editor's
// owner still exists.
TStdScenarioActionsPlugin::~TStdScenarioActionsPlugin() { CloseVisualEditor(); }

// Null without an application, without a session, or when the session is not a TClientSession; the
// cast of a null session simply gives null.
IEntitySession* TStdScenarioActionsPlugin::CurrentSession() const {
  return Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
}

void TStdScenarioActionsPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session) session->AddActions({visualProps_, moveToTop_, moveToBottom_, delete_, editText_, createLabel_});
}

void TStdScenarioActionsPlugin::CloseVisualEditor() {
  // The face steers the control; the control goes with its owner.
  visualEditor_.reset();
  if (visualEditorOwner_) {
    platform::TComponent* owner = visualEditorOwner_;
    // Cleared before Free, so that a nested call during the freeing finds no owner and cannot free
    // it twice.
    visualEditorOwner_ = nullptr;
    owner->Free();
  }
}

void TStdScenarioActionsPlugin::ShowVisualProps(IEntitySession& session) {
  IDesignDialogs* dialogs = DesignDialogs();
  TScenarioEntity* main = session.Selection().GetPrimary();
  // These checks come before CloseVisualEditor, so a call that cannot show anything leaves an
  // already open editor in place.
  if (!dialogs || !main || !main->GetControl()) return;
  TControlList list;
  auto addOnce = [&list](TObject* control) {
    if (control && std::find(list.Items.begin(), list.Items.end(), control) == list.Items.end())
      list.Items.push_back(control);
  };
  // The main control goes first whatever its place in the selection: with main A and selection B,
  // A the list becomes A, B. Entities without a control are skipped.
  addOnce(main->GetControl());
  for (TScenarioEntity* entity : StdActionsSelected(session.Selection())) addOnce(entity->GetControl());

  CloseVisualEditor();
  // Each editor gets an owner of its own, so freeing that one component takes the editor's control
  // down without touching anything else the plugin owns.
  visualEditorOwner_ = new platform::TComponent(this);
  visualEditor_ = dialogs->CreateVisualEditor(visualEditorOwner_);
  if (!visualEditor_) {
    // Frees the owner just made, so a failed creation leaves both fields empty.
    CloseVisualEditor();
    return;
  }
  platform::TWinControl& editor = visualEditor_->Control();
  auto* clientSession = dynamic_cast<TClientSession*>(&session);
  platform::TWinControl* desktop =
      clientSession ? clientSession->DesktopPanel() : nullptr;
  if (desktop) editor.SetParent(desktop);
  // Anchored under the main entity's control's left edge.
  if (platform::TControl* anchor = StdActionsControlOf(main); anchor && anchor->Parent()) {
    // The point starts in the client coordinates of the anchor's parent: left 40, top 100 and
    // height 25 give (40, 125). It goes through screen coordinates because the editor may have a
    // different parent; an editor without a parent keeps the screen point.
    TPoint point = anchor->Parent()->ClientToScreen(TPoint{anchor->Left(), anchor->Top() + anchor->Height()});
    if (editor.Parent()) point = editor.Parent()->ScreenToClient(point);
    editor.SetBounds(point.X, point.Y, editor.Width(), editor.Height());
  }
  visualEditor_->SetControls(list);
  editor.Show();
}

void TStdScenarioActionsPlugin::MoveToTop(IEntitySession& session) {
  TScenarioEntity* main = session.Selection().GetPrimary();
  if (!main) return;
  // Sibling order and the control's stacking are changed separately. Indexes start at 0, so among
  // 5 children the last place is 4. Without a parent entity only the control moves.
  if (TCustomScenarioEntity* parent = main->GetParentEntity()) main->SetIndex(parent->GetChildCount() - 1);
  if (platform::TControl* control = StdActionsControlOf(main)) control->BringToFront();
}

void TStdScenarioActionsPlugin::MoveToBottom(IEntitySession& session) {
  TScenarioEntity* main = session.Selection().GetPrimary();
  if (!main) return;
  // Index 0 is the first place for any number of siblings, so no parent has to be asked for a
  // count.
  main->SetIndex(0);
  if (platform::TControl* control = StdActionsControlOf(main)) control->SendToBack();
}

bool TStdScenarioActionsPlugin::DeleteSelected(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  if (!selection.GetPrimary()) return false;
  // A copy, since releasing entities changes the selection during the last loop. The copy can then
  // hold pointers to freed entities, so an entity must be looked up in the selection before it is
  // used there.
  std::vector<TScenarioEntity*> entities = StdActionsSelected(selection);
  // Del reaches this command whatever control has the focus: it acts only when the designer is working
  // on the selected entities themselves.
  const bool onEntities = std::any_of(entities.begin(), entities.end(), [](TScenarioEntity* entity) {
    TObject* control = entity->GetControl();
    // For a custom panel focus alone decides; it never falls through to the next test. One match
    // among the selected entities is enough to delete them all.
    if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) return panel->Focused();
    // A TKxObject counts by its type, with no focus test. Any other control, or none, does not
    // count.
    return dynamic_cast<TKxObject*>(control) != nullptr;
  });
  if (!onEntities) return false;
  int32_t components = 0;
  // One entity without children gives 1 and goes without a question; one with a single child gives
  // 2 and asks. A child selected along with its parent is counted twice, which does no harm
  // because only reaching 2 matters.
  for (TScenarioEntity* entity : entities) components += 1 + entity->GetChildCount();
  if (components >= 2 && !(AskDelete && AskDelete(kDeleteQuestionCaption, kDeleteQuestionText))) return false;
  // Releasing a parent frees its selected children with it; the selection forgets freed entities, so
  // only those it still holds are released.
  for (TScenarioEntity* entity : entities)
    if (selection.Contains(entity) || selection.GetPrimary() == entity) entity->Release();
  return true;
}

void TStdScenarioActionsPlugin::EditText(IEntitySession& session) {
  TScenarioEntity* main = session.Selection().GetPrimary();
  if (!main) return;
  TObject* control = main->GetControl();
  // The grid column is tried before the image panel, and a null control matches neither.
  if (auto* column = dynamic_cast<TGridColumn*>(control))
    column->EditCaption();
  else if (auto* panel = dynamic_cast<TKxImagePanel*>(control))
    StartCaptionEditor(panel);
}

TDecorLabel* TStdScenarioActionsPlugin::CreateLabel(IEntitySession& session) {
  TScenarioEntity* main = session.Selection().GetPrimary();
  if (!main) return nullptr;
  TDecorLabel* label = CreateCaptionLabel(*main, main->GetCaptionText(), kCaptionAbove);
  // CreateCaptionLabel can give null, so the focus moves only when there is a label.
  if (label) label->FocusControl();
  return label;
}

// ---- TStdActionsMapper ----

void TStdActionsMapper::MapActions() {
  IEntitySession* session = GetSession();
  // Stands before the entity check so that the denial also applies with nothing selected or
  // without a session.
  if (!DesignDialogOffered(TDesignDialog::VisualEditor)) DenyAction(kVisualPropsActionName);
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  if (!entity) return;
  // Text editing is decided by the entity's class, the move commands below by the class of its
  // control.
  if (dynamic_cast<TDecorEntity*>(entity)) AllowAction(kEditTextActionName);
  TObject* control = entity->GetControl();
  const bool movable = dynamic_cast<TKxImagePanel*>(control) || dynamic_cast<TKxCustomScrollPanel*>(control);
  auto* clientSession = dynamic_cast<TClientSession*>(session);
  // A session that is not a TClientSession counts as having no design desktop, so movable controls
  // keep their move commands there.
  const bool designDesktop = clientSession && clientSession->DesignDesktopSwitch();
  if (movable && !designDesktop) {
    AllowAction(kMoveToTopActionName);
    AllowAction(kMoveToBottomActionName);
  }
}

void RegisterStdScenarioActions() {
  // PluginClasses is asked only once it has started. A call made earlier registers just the
  // mapper, and a later call can still add the plugin; the lookups keep repeated calls from
  // registering twice.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TStdScenarioActionsPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TStdScenarioActionsPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TStdActionsMapper::StaticClass().Name()))
    mappers.RegisterClass(TStdActionsMapper::StaticClass());
}

}  // namespace kx
