/*
 * Implements the process halt and three client plugins: one that fires the halt, one that shows a
 * small panel while a metadata save is pending, and one that opens a window of traced values. The
 * halt and statistics plugins build an action while being constructed, leave it disabled, offer it
 * to designers when a session starts and disable it when the session stops. The save indicator has
 * no action; a timer polls the keeper and flips the panel. Halt work and the replaceable process
 * end are shared state behind one mutex.
 */
#include "plugins/halt_save_stat.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "controls/tree_search.h"
#include "foundation/sys_log.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_decl_keeper.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "scenario/client_session.h"
#include "scenario/designer_actions.h"
#include "scenario/main_form.h"
#include "storage/traced_values.h"

namespace kx {

// ---- the pending save ----

bool MetaSavePending() {
  // A missing constructor or keeper counts as no save pending, so callers need no check of their
  // own.
  TOMMetaConstructor* constructor = GetMetaConstructor();
  TCustomMetaDeclKeeper* keeper = constructor ? constructor->GetKeeper() : nullptr;
  return keeper && keeper->IsSaving();
}

// ---- halt ----

namespace {

std::mutex& HaltLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::function<void()>>& HaltWork() {
  static auto* work = new std::vector<std::function<void()>>();  // lives to the very end
  return *work;
}
// Empty by default, which HaltProgram takes as a plain exit. Like the work list it is never
// deleted, so no static destructor can remove it before a late halt.
THaltProcessEnd& HaltEnd() {
  static auto* end = new THaltProcessEnd();
  return *end;
}

}  // namespace

void AddHaltEndWork(std::function<void()> work) {
  std::lock_guard<std::mutex> hold(HaltLock());
  HaltWork().push_back(std::move(work));
}

// Passing the answered function back in restores the earlier state, including the empty default.
THaltProcessEnd SetHaltProcessEnd(THaltProcessEnd end) {
  std::lock_guard<std::mutex> hold(HaltLock());
  return std::exchange(HaltEnd(), std::move(end));
}

// The work and the end are copied under the lock and run with it released. A work item may
// therefore call AddHaltEndWork without deadlocking on the non-recursive mutex, but what it adds
// is not part of this run.
void HaltProgram() {
  std::vector<std::function<void()>> work;
  THaltProcessEnd end;
  {
    std::lock_guard<std::mutex> hold(HaltLock());
    work = HaltWork();
    end = HaltEnd();
  }
  for (const auto& w : work) {
    try {
      // Calling an empty std::function would throw, so an empty entry is passed over.
      if (w) w();
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kGlobalChannel, e.what());  // the rest still runs
    }
  }
  // std::_Exit runs no static destructors and no atexit handlers; whatever must still happen has
  // to be registered as end work.
  if (!end) std::_Exit(0);
  end();
  // Reached only if a replaced end returns. The throw keeps the [[noreturn]] promise, since
  // returning from here would be undefined behaviour.
  throw EAbort("");
}

THaltAppPlugin::THaltAppPlugin(platform::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = std::string(kHaltCaption);
  Description = std::string(kHaltDescription);
  Group = std::string(kSystemGroup);
  ImageName = std::string(kHaltImage);
}

void THaltAppPlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Without a client application action_ stays null, which is why both session methods test it.
  if (!client) return;
  action_ = TKxAction::CreateInCategory(this, kSystemGroup, kHaltCaption, kHaltDescription, kHaltImage,
                                        [](TObject*) { HaltProgram(); });
  action_->SetEnabled(false);
  if (client->GetDesktop()) client->AddActions({action_});
}

void THaltAppPlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  if (!action_) return;
  TClientApplication* client = GetClientApplication();
  OfferToDesignersOnly(client ? client->GetClientSession() : nullptr, action_);
}

void THaltAppPlugin::SessionStopped() {
  TCoreNetworkPlugin::SessionStopped();
  if (action_) action_->SetEnabled(false);
}

// ---- save indicator ----

TSaveIndicatorPlugin::TSaveIndicatorPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {}

void TSaveIndicatorPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // The timer is made before the desktop check because SessionStarted uses it without a null test.
  // With no desktop the panel stays null and Tick returns at once.
  timer_ = new platform::TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(kSaveIndicatorInterval);
  timer_->OnTimer = [this](TObject*) { Tick(); };
  TClientApplication* client = GetClientApplication();
  if (!client || !client->GetDesktop()) return;
  panel_ = new TKxImagePanel(this);
  panel_->SetVisible(false);
  panel_->SetParent(client->GetDesktop());
  panel_->Image().SetImageAddr(kSaveIndicatorImage);
  panel_->Image().SetStyle(kSaveIndicatorImageStyle);
  panel_->SetOptions(kSaveIndicatorPanelOptions);
}

void TSaveIndicatorPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* client = GetClientApplication();
  timer_->SetEnabled(client && client->IsLocal());
}

void TSaveIndicatorPlugin::Tick() {
  if (!panel_) return;
  const bool pending = MetaSavePending();
  // Nothing is done while the state is unchanged, so the panel is not moved and raised again on
  // each tick.
  if (pending == panel_->Visible()) return;
  if (pending) {
    platform::TWinControl* desktop = panel_->Parent();
    // The place is worked out at each showing, so it follows a resized desktop: a width of 1000
    // puts the left edge at 980.
    panel_->SetBounds(desktop ? desktop->Width() - 20 : 0, 0, 20, 20);
    panel_->Show();
    panel_->BringToFront();
  } else {
    panel_->Hide();
  }
}

// ---- statistics ----

TKxStatisticDialog::TKxStatisticDialog(platform::TComponent* owner) : TKxStoredForm(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kStatisticCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kStatisticImage);
  KeepState = true;
  SetBounds(0, 0, 360, 300);
  tree_ = new TKxTree(this);
  tree_->SetParent(GetClientContainer());
  tree_->SetAlign(platform::alClient);
  tree_->AddColumn(kStatisticParamColumn, "", 180);
  tree_->AddColumn(kStatisticValueColumn, "", 140);
  tree_->SetHeaderVisible(true);
  tree_->SetRowSelect(true);
  tree_->SetStripedRows(true);
  StateControls.push_back(tree_);
  timer_ = new platform::TTimer(this);
  timer_->SetInterval(kStatisticInterval);
  timer_->OnTimer = [this](TObject*) { RefreshValues(); };
}

void TKxStatisticDialog::FirstShow() {
  TKxStoredForm::FirstShow();
  // Fills the tree at once; otherwise it would stay empty until the first timer tick.
  RefreshValues();
}

// Recurses through nested groups: a group gets its name and child rows, a plain value its name and
// text. Members are numbered from 1, and a null member gets no row.
void TKxStatisticDialog::AddMembers(TObject* parent, TTracedValueGroup& group) {
  for (int32_t i = 1; i <= group.Count(); ++i) {
    TTracedValue* member = group.Item(i);
    if (!member) continue;
    auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(parent);
    // Value i stands in column i: the name under «Параметр», the value under «Значение».
    item->GetItemValue(0).Text().SetText(member->Name());
    if (auto* inner = dynamic_cast<TTracedValueGroup*>(member))
      AddMembers(item, *inner);
    else
      item->GetItemValue(1).Text().SetText(member->ValueText());
  }
}

// Clearing destroys the row objects, so their state is carried over as positions. With rows A, B,
// C and C selected, position 2 is kept; if a new value appears before A, position 2 is now B and B
// becomes selected.
void TKxStatisticDialog::RefreshValues() {
  tree_->BeginUpdate();
  // Selected and expanded rows by their position among all rows.
  std::vector<size_t> selected, expanded;
  {
    const std::vector<TKxCustomTreeItem*>& all = tree_->GetAllItems();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i]->Selected()) selected.push_back(i);
      if (all[i]->Expanded()) expanded.push_back(i);
    }
  }
  tree_->ClearSelection();
  tree_->Items().Clear();
  if (TTracedValueGroup* global = GlobalTracedGroup()) {
    // The values are refreshed before they are read into rows; without a global group the tree
    // stays empty.
    global->Refresh();
    AddMembers(tree_, *global);
  }
  const std::vector<TKxCustomTreeItem*> all = tree_->GetAllItems();
  for (size_t i : expanded)
    if (i < all.size()) all[i]->SetExpanded(true);
  for (size_t i : selected)
    if (i < all.size()) tree_->SelectItem(all[i]);
  tree_->EndUpdate();
}

TStatistic::TStatistic(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kStatisticCaption);
  Description = std::string(kStatisticCaption);
  Group = std::string(kSystemGroup);
  ImageName = std::string(kStatisticImage);
}

void TStatistic::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  if (!client) return;
  action_ = TKxAction::CreateWithShortCut(this, kStatisticCaption, kStatisticImage,
                                          platform::ShortCut('C', ssCtrl | ssAlt), [this](TObject*) { OpenWindow(); });
  action_->SetHint(std::string(kStatisticCaption));
  action_->SetCategory(std::string(kSystemGroup));
  action_->SetEnabled(false);
  if (client->GetDesktop()) client->AddActions({action_});
}

void TStatistic::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (!action_) return;
  TClientApplication* client = GetClientApplication();
  OfferToDesignersOnly(client ? client->GetClientSession() : nullptr, action_);
}

void TStatistic::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  if (action_) action_->SetEnabled(false);
}

// Each call makes another window, owned by the client session, or by nothing when there is none.
TKxStatisticDialog* TStatistic::OpenWindow() {
  TClientApplication* client = GetClientApplication();
  TCustomSession* session = client ? client->GetClientSession() : nullptr;
  auto* window = new TKxStatisticDialog(session);
  if (client && client->GetDesktop()) window->SetParent(client->GetDesktop());
  window->SetPlacementAnchor(action_);
  window->Show();
  return window;
}

// Can be called repeatedly: a class already found by name is not registered again. Before the
// plugin class list is started the call does nothing.
void RegisterHaltSaveStatPlugins() {
  if (!PluginClassesStarted()) return;
  TClassList& plugins = PluginClasses();
  if (!plugins.FindClassOrNil(THaltAppPlugin::StaticClass().Name())) plugins.Register<THaltAppPlugin>();
  if (!plugins.FindClassOrNil(TSaveIndicatorPlugin::StaticClass().Name())) plugins.Register<TSaveIndicatorPlugin>();
  if (!plugins.FindClassOrNil(TStatistic::StaticClass().Name())) plugins.Register<TStatistic>();
}

}  // namespace kx
