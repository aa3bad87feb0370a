/*
 * Runs actions on behalf of an invoker and keeps lists in which they are found by name or
 * shortcut. A shortcut goes from the list's ExecuteShortCut to ExecuteFor, which records the
 * control, and on to Execute, which clears that record whatever the outcome. Lists and disablers
 * hold plain pointers to actions they do not own. They register for free notification and drop the
 * pointer when the notice arrives, so each stored pointer must stay paired with a registration.
 */
#include "controls/kx_action.h"

#include <algorithm>

namespace kx {

// ---- TKxCustomAction ----

TKxCustomAction::~TKxCustomAction() = default;

// An index outside the range makes at() throw std::out_of_range; a negative one does too, as it
// converts to a huge unsigned value.
TShortCut TKxCustomAction::GetShortCut(int i) const {
  if (i == 0) return ShortCut();
  return extraShortCuts_.at(i - 1);
}

bool TKxCustomAction::HasShortCut(TShortCut shortCut) const {
  if (ShortCut() == shortCut) return true;
  return std::find(extraShortCuts_.begin(), extraShortCuts_.end(), shortCut) != extraShortCuts_.end();
}

void TKxCustomAction::SetImageName(std::string_view name) {
  if (imageName_ == name) return;
  imageName_.assign(name);
  // Clients of neither link type are passed over here. The name is stored before the links are
  // told, so a link that asks the action back already sees the new one.
  for (int i = 0; i < ClientCount(); ++i)
    if (auto* link = dynamic_cast<TKxCustomActionLink*>(Clients(i))) link->SetImageName(imageName_);
    else if (auto* menuLink = dynamic_cast<TKxCustomMenuActionLink*>(Clients(i))) menuLink->SetImageName(imageName_);
  Change();
}

bool TKxCustomAction::Execute() {
  // The invoker was set before this call, so a refused execution must forget it too, or it would
  // linger until the next run.
  if (!Enabled() || !Visible()) {
    invokingControl_ = nullptr;
    invokingObject_ = nullptr;
    return false;
  }
  // The destructor does the clearing, so the invoker is also forgotten when a handler throws, yet
  // stays readable while the handlers run.
  struct TClear {
    TControl*& c;
    TObject*& o;
    ~TClear() {
      c = nullptr;
      o = nullptr;
    }
  } clear{invokingControl_, invokingObject_};
  return TCustomAction::Execute();
}

bool TKxCustomAction::ExecuteFor(TControl* control) {
  SetInvokingControl(control);
  return Execute();
}

bool TKxCustomAction::ExecuteForObject(TObject* object) {
  // For an object that is not a control the cast gives null, so handlers find the invoker only
  // through InvokingObject.
  invokingControl_ = dynamic_cast<TControl*>(object);
  invokingObject_ = object;
  return Execute();
}

// ---- TKxAction ----

TKxAction* TKxAction::CreateInCategory(TComponent* owner, std::string_view category, std::string_view caption,
                                       std::string_view hint, std::string_view imageName, TNotifyEvent handler) {
  auto* a = new TKxAction(owner);
  a->SetCategory(category);
  a->SetCaption(caption);
  a->SetHint(hint);
  a->SetImageName(imageName);
  a->OnExecute = std::move(handler);
  return a;
}

TKxAction* TKxAction::CreateNamedInCategory(TComponent* owner, std::string_view name, std::string_view category,
                                            std::string_view caption, std::string_view hint,
                                            std::string_view imageName, TNotifyEvent handler) {
  auto* a = CreateInCategory(owner, category, caption, hint, imageName, std::move(handler));
  a->SetName(name);
  return a;
}

TKxAction* TKxAction::CreateWithShortCut(TComponent* owner, std::string_view caption, std::string_view imageName,
                                         TShortCut shortCut, TNotifyEvent handler) {
  auto* a = new TKxAction(owner);
  a->SetCaption(caption);
  // The caption doubles as the hint, since this form takes no separate one.
  a->SetHint(caption);
  a->SetImageName(imageName);
  a->SetShortCut(shortCut);
  a->OnExecute = std::move(handler);
  return a;
}

TKxAction* TKxAction::CreateNamedWithShortCut(TComponent* owner, std::string_view caption, std::string_view name,
                                              std::string_view imageName, TShortCut shortCut, TNotifyEvent handler) {
  auto* a = new TKxAction(owner);
  a->SetCaption(caption);
  a->SetName(name);
  a->SetHint(caption);
  a->SetImageName(imageName);
  a->SetShortCut(shortCut);
  a->OnExecute = std::move(handler);
  return a;
}

// ---- TKxActionList ----

TKxActionList::~TKxActionList() { Clear(); }

void TKxActionList::Add(TKxCustomAction* action) {
  if (!action) return;
  // Unnamed actions are exempt, so several of them fit into a list with unique names. The lookup
  // works before the vector exists because GetCount answers 0 then.
  if (UniqueNames && FindByName(action->Name()) && !action->Name().empty())
    throw EKxException(std::string(kActionNameTaken));
  if (!list_) list_ = std::make_unique<std::vector<TKxCustomAction*>>();
  if (std::find(list_->begin(), list_->end(), action) != list_->end()) return;
  list_->push_back(action);
  action->FreeNotification(this);
}

void TKxActionList::AddActions(std::initializer_list<TKxCustomAction*> actions) {
  for (auto* a : actions) Add(a);
}

// An action that is not in the list, null included, is left alone.
void TKxActionList::Remove(TKxCustomAction* action) {
  if (!list_) return;
  auto it = std::find(list_->begin(), list_->end(), action);
  if (it == list_->end()) return;
  list_->erase(it);
  action->RemoveFreeNotification(this);
}

// Withdrawing the notifications matters most when the destructor calls this: an action freed later
// must not notify a list that is gone.
void TKxActionList::Clear() {
  if (!list_) return;
  for (auto* a : *list_) a->RemoveFreeNotification(this);
  list_->clear();
}

TKxCustomAction* TKxActionList::FindByName(std::string_view name) const {
  for (int i = 0; i < GetCount(); ++i)
    if ((*list_)[i]->Name() == name) return (*list_)[i];
  return nullptr;
}

TKxCustomAction* TKxActionList::FindByShortCut(TShortCut shortCut) const {
  for (int i = 0; i < GetCount(); ++i)
    if ((*list_)[i]->HasShortCut(shortCut)) return (*list_)[i];
  return nullptr;
}

bool TKxActionList::ExecuteShortCut(TShortCut shortCut, TControl* control) {
  // A copy: a handler may change the list.
  const std::vector<TKxCustomAction*> actions = list_ ? *list_ : std::vector<TKxCustomAction*>{};
  for (auto* a : actions) {
    // The pointer is only compared until its membership is confirmed, as it may no longer point to
    // a live object. Actions that a handler merely removed from the list are skipped as well.
    if (list_ && std::find(list_->begin(), list_->end(), a) == list_->end()) continue;  // freed meanwhile
    // A disabled or invisible action answers false, so the search goes on. If two actions share a
    // shortcut and the first is disabled, the second one runs.
    if (a->HasShortCut(shortCut) && a->ExecuteFor(control)) return true;
  }
  return false;
}

void TKxActionList::Assign(const TKxActionList& other) {
  // Without this test, Clear would empty the source before it is copied.
  if (&other == this) return;
  Clear();
  // Going through Add registers this list with every action and applies this list's own
  // UniqueNames, which is not taken from the other list.
  for (int i = 0; i < other.GetCount(); ++i) Add(other.GetAction(i));
}

void TKxActionList::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != platform::opRemove || !list_) return;
  // The component is being destroyed, so it is only compared by address and erased.
  auto it = std::find(list_->begin(), list_->end(), component);
  if (it != list_->end()) list_->erase(it);
}

// ---- TKxActionDisabler ----

TKxActionDisabler::TKxActionDisabler(TComponent* owner, platform::TCustomAction* action)
    : TComponent(owner), action_(action) {
  // A null action is accepted and makes the disabler do nothing.
  if (action_) {
    action_->SetEnabled(false);
    action_->FreeNotification(this);
  }
}

TKxActionDisabler::~TKxActionDisabler() {
  if (action_) {
    action_->RemoveFreeNotification(this);
    action_->SetEnabled(true);
  }
}

void TKxActionDisabler::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  // Forgetting the action keeps the destructor from enabling an object that has already been
  // freed.
  if (operation == platform::opRemove && component == action_) action_ = nullptr;
}

}  // namespace kx
