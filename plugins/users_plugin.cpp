/*
 * Serves and asks for the list of users and their names, and shows that list in a dialog. A client
 * call goes from ListUsers or GetUserInfo through Call to the transport connection; on the serving
 * side HandleUsersMessage finds the session and engine, and ServeUsersCommand writes the answer
 * into field 1 of the reply. AfterConstruction makes the connection, so client operations raise
 * kUsersNoSession when the application had no transport then. TUserList draws its rows from the
 * plugin on first show, which is why SelectUser sets the plugin before ShowModal. Throughout, id 0
 * stands for no user.
 */
#include "plugins/users_plugin.h"

#include <algorithm>
#include <string>
#include <utility>

#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "controls/tree_search.h"
#include "designdialogs/modal_near.h"
#include "engine/om_users.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "platform/scope_exit.h"
#include "platform/ui/messages.h"
#include "platform/ui/application.h"
#include "plugins/blob_store_plugin.h"
#include "scenario/client_session.h"
#include "scenario/designer_actions.h"
#include "scenario/main_form.h"
#include "scenario/sc_base.h"
#include "scenario/server_session.h"

namespace kx {
namespace {

void UsersLogLine(std::string_view text) { TSysLog::WriteTo(kUsersChannel, text); }

// Runs `read` in the thread's session, or in a read session of the user's own.
template <class F>
void InReadSession(TTransactionEngine& engine, int32_t user, F&& read) {
  // A thread that already has a context reads inside it and leaves it open for its owner.
  // Otherwise the guard made after BeginRead ends the read session even when `read` throws.
  if (ThreadContext) {
    read();
    return;
  }
  engine.BeginRead(user);
  auto end = ScopeExit([&] { engine.EndRead(); });
  read();
}

// A null list is a failed read and raises, while an empty list is a valid answer. Ids keep their
// 32 bits in the cast: 3000000000 becomes -1294967296, and the cast back before GetSessionUserName
// restores it. Negative ids are therefore legitimate, and only 0 is special.
std::vector<int32_t> ReadUsers() {
  std::unique_ptr<std::vector<uint32_t>> list = GetUserList();
  if (!list) RaiseKxError(kUsersListUnread);
  std::vector<int32_t> ids;
  ids.reserve(list->size());
  for (uint32_t id : *list) ids.push_back(static_cast<int32_t>(id));
  return ids;
}

}  // namespace

void ServeUsersCommand(TTransactionEngine& engine, int32_t user, int32_t command, const TObjMaker& request,
                       TObjMaker& reply) {
  switch (command) {
    case kUsersCmdList: {
      // Declared outside the lambda so that the ids outlive the read session; the reply is written
      // after that session has ended.
      std::vector<int32_t> ids;
      InReadSession(engine, user, [&] { ids = ReadUsers(); });
      reply.WriteIntValues(1, ids);
      return;
    }
    case kUsersCmdName: {
      const TCell* cell = request.FindCell(1);
      // Type and size are checked before ReadIntCell touches the cell, so a missing field, another
      // type or an integer of another width raises with field number 1.
      if (!cell || GetCellType(cell) != CELL_INT || GetCellDataSize(cell) != 4) RaiseKxErrorFmt(kUsersBadField, {1});
      const int32_t id = ReadIntCell(cell);
      std::string name;
      InReadSession(engine, user, [&] {
        // Only users are named: the name attribute is never read from an object of another class.
        const std::vector<int32_t> ids = ReadUsers();
        if (id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end())
          name = GetSessionUserName(static_cast<uint32_t>(id));
      });
      // Field 1 is written even when no user matched, so the caller finds an empty name instead of
      // a missing field.
      reply.SetStr(1, name);
      return;
    }
    default:
      UsersLogLine(std::string("TDPUsers: неизвестная команда "_cp) + std::to_string(command));
      return;
  }
}

// ---- the plugin ----

TDPUsers::TDPUsers(platform::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = std::string(kUsersCaption);
  Description = std::string(kUsersCaption);
  ImageName = std::string(kUsersImage);
  Group = std::string(kUsersCategory);
}

TDPUsers::~TDPUsers() = default;

// The action exists only in a client application, while the endpoint is opened wherever there is a
// transport. Hence the other methods test action_ and connection_ separately.
void TDPUsers::AfterConstruction() {
  // The endpoint is the unit's name on both sides, not the class name the base would register.
  TCoreCustomPlugin::AfterConstruction();
  if (TClientApplication* client = GetClientApplication()) {
    action_ = TKxAction::CreateWithShortCut(this, Caption, ImageName, platform::ShortCut('U', ssCtrl | ssAlt),
                                            [this](TObject*) { ShowSessionUserDocuments(); });
    action_->SetHint(Description);
    action_->SetCategory(Group);
    // Stays disabled until SessionStarted hands the action to OfferToDesignersOnly; SessionStopped
    // disables it again.
    action_->SetEnabled(false);
    if (client->GetDesktop()) client->AddActions({action_});
  }
  if (!application_ || !application_->Transport()) return;
  const std::string name(kUsersEndpoint);
  // The handler captures this plugin. The plugin owns the connection, so the two are destroyed
  // together.
  connection_ = std::make_unique<TTransportConnection>(
      application_->Transport(), name, name,
      [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleUsersMessage(command, request, reply); });
}

void TDPUsers::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  if (!action_) return;
  TClientApplication* client = GetClientApplication();
  OfferToDesignersOnly(client ? client->GetClientSession() : nullptr, action_);
}

void TDPUsers::SessionStopped() {
  TCoreNetworkPlugin::SessionStopped();
  if (action_) action_->SetEnabled(false);
}

void TDPUsers::HandleUsersMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  // The cast gives null for a session of another class as well as for none, and both cases fall
  // back to the thread's current session.
  auto* session = dynamic_cast<TServerSession*>(GetServerSession());
  if (!session) session = GetCurrentServerSession();
  TTransactionEngine* engine = engine_ ? engine_ : GetTransactionEngine();
  if (!session || !engine) RaiseKxError(kUsersNoSession);
  // Takes the answer when the caller wants none, so ServeUsersCommand can write to a reply without
  // testing for null.
  TObjMaker none;
  ServeUsersCommand(*engine, static_cast<int32_t>(session->GetUserIDO()), command, request, reply ? *reply : none);
}

TObjMaker& TDPUsers::Call(int32_t command, const TTransportArgs& args) {
  if (!connection_) RaiseKxError(kUsersNoSession);
  return connection_->Call(command, args);
}

std::vector<int32_t> TDPUsers::ListUsers() {
  TObjMaker& reply = Call(kUsersCmdList, {});
  // A reply without field 1, or with a plain value there, counts as an empty list and not as an
  // error.
  if (!reply.FindCell(1) || !reply.IsNode(1)) return {};
  return reply.ReadIntValues(1);
}

// An id that belongs to no user comes back with an empty Name; only 0 raises here.
TUserInfo TDPUsers::GetUserInfo(int32_t id) {
  if (id == 0) RaiseKxError(kUsersNoId);
  TUserInfo info;
  info.Name = Call(kUsersCmdName, {id}).GetStr(1);
  return info;
}

int32_t TDPUsers::GetSessionUser() const {
  // A client application never asks for the thread's current session: without an in-process
  // TServerSession the answer is 0.
  if (GetClientApplication()) {
    auto* local = dynamic_cast<TServerSession*>(GetServerSession());
    return local ? static_cast<int32_t>(local->GetUserIDO()) : 0;
  }
  TServerSession* serving = GetCurrentServerSession();
  return serving ? static_cast<int32_t>(serving->GetUserIDO()) : 0;
}

int32_t TDPUsers::SelectUser(bool choose, TKxCustomAction* invoking, platform::TControl* near) {
  TClientApplication* client = GetClientApplication();
  auto* dialog = new TUserList(nullptr);
  // The dialog has no owner, so this guard is what frees it, also when ShowModal throws. The
  // return value is computed before the guard runs, so SelectedId still reads a living dialog.
  auto freeAtEnd = ScopeExit([&] { dialog->Free(); });
  auto* action = dynamic_cast<TKxAction*>(invoking);
  // An explicit `near` wins over the action's control. An invoking action that is not a TKxAction
  // gives no anchor, and the list is then centred in its parent.
  platform::TControl* anchor = near ? near : action ? action->InvokingControl() : nullptr;
  // Beside the anchor's form: a list chosen from a dialog over the desktop (the catalogue) would stand
  // under that dialog inside the desktop, unseen while it waits for an answer.
  if (anchor)
    dialog->SetParent(ModalParentNear(anchor));
  else if (client && client->GetDesktop())
    dialog->SetParent(client->GetDesktop());
  dialog->SetPlugin(this);
  dialog->SetChooseMode(choose);
  if (anchor) {
    dialog->SetPlacementAnchor(anchor);
    dialog->SetPlacement(kplAnchor);
  } else {
    dialog->SetPlacement(kplParentCenter);
  }
  // OK returns the selected id in browse mode too, and gives 0 when no row is selected.
  return dialog->ShowModal() == mrOk ? dialog->SelectedId() : 0;
}

void TDPUsers::ShowSessionUserDocuments() {
  if (TBlobStorePlugin* store = FindBlobStorePlugin()) store->ShowUser(GetSessionUser());
}

TDPUsers* FindUsersPlugin() {
  TCustomApplication* application = ClientApplication();
  if (!application) return nullptr;
  return dynamic_cast<TDPUsers*>(application->FindPluginByBase(TDPUsers::StaticClass()));
}

// ---- the user list ----

TUserList::TUserList(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kUserListCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(0, 0, 320, 400);
  SetCurrentLayout(ClientLayout());
  tree_ = AddTree(false, "", 0);
  tree_->SetRowSelect(true);
  tree_->AddColumn("№"_cp, "", 50);  // room for the row's line and its number
  tree_->AddColumn("Пользователь"_cp, "", 240);
  tree_->SetHeaderVisible(true);
  StateControls.push_back(tree_);
  // Has to follow AddTree, because SetChooseMode writes the tree's double-click action.
  SetChooseMode(false);
}

// Each branch sets the buttons, the OK caption, double-click and Enter, so a call overrides what
// the constructor's browse mode left there.
void TUserList::SetChooseMode(bool choose) {
  choose_ = choose;
  if (choose) {
    if (TKxTextContainer* caption = GetCaption()) caption->SetText(kUserChooseCaption);
    if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
    SetButtons(dbOk | dbCancel);
    // The list made in browse mode captioned OK "Закрыть": choosing takes the standard caption back.
    DialogAction(daOk)->SetCaption(std::string("Ок"_cp));
    AssignActiveControl(tree_);
    tree_->DblClickAction = DialogAction(daOk);
    SetEnterRunsOk(true);
  } else {
    SetButtons(dbOk);
    DialogAction(daOk)->SetCaption(std::string("Закрыть"_cp));
    tree_->DblClickAction = nullptr;
    SetEnterRunsOk(false);
  }
}

void TUserList::FirstShow() {
  TKxCustomDialog::FirstShow();
  Fill();
}

// Keeps ids_ parallel to the rows: for users 7 and 12 the rows are numbered 1 and 2, and ids_
// holds {7, 12}. SelectedId depends on this match, so a change that sorts or filters rows must do
// the same to ids_.
void TUserList::Fill() {
  ids_.clear();
  tree_->BeginUpdate();
  // Ends the update on the early return below and when a call to the server raises halfway.
  auto end = ScopeExit([&] { tree_->EndUpdate(); });
  tree_->ClearSelection();
  tree_->Items().Clear();
  if (!plugin_) return;
  const std::vector<int32_t> ids = plugin_->ListUsers();
  for (size_t p = 0; p < ids.size(); ++p) {
    // One call per user, made before its row is created: if it raises, the rows and ids_ filled so
    // far still agree.
    const TUserInfo info = plugin_->GetUserInfo(ids[p]);
    auto* row = TKxTreeItem::CreateIn<TKxTreeItem>(tree_);
    row->GetItemValue(0).Text().SetText(std::to_string(p + 1));
    row->GetItemValue(1).Text().SetText(info.Name);
    ids_.push_back(ids[p]);
  }
}

// Uses the row's index to look up ids_: the second row has index 1 and gives 12 in the example at
// Fill. No selection becomes -1, which the range test turns into 0.
int32_t TUserList::SelectedId() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  const int32_t row = item ? item->GetIndex() : -1;
  return row >= 0 && static_cast<size_t>(row) < ids_.size() ? ids_[static_cast<size_t>(row)] : 0;
}

void RegisterUsersPlugin() {
  if (!PluginClassesStarted()) return;
  TClassList& plugins = PluginClasses();
  // Looking the class up by name first makes a repeated call harmless to the registry: the class
  // is registered once.
  if (!plugins.FindClassOrNil(TDPUsers::StaticClass().Name())) plugins.Register<TDPUsers>();
}

}  // namespace kx
