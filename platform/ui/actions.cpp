/*
 * Commands shared by several controls. An action keeps the list of its links, and each link points
 * back to its action; both ends are kept in step by SetAction and the two destructors, so either
 * may die first. A property setter on an action stores the new value, pushes it through the links
 * to their clients, then sends the general change notice. Executing a link runs the action's
 * handler.
 */
#include "platform/ui/actions.h"

#include <algorithm>

#include "platform/ui/control.h"

namespace kx::platform {

TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::~TBasicAction() {
  // Clearing each link's back pointer keeps a link that outlives the action from unregistering
  // itself from a destroyed object.
  while (!clients_.empty()) {
    TBasicActionLink* link = clients_.back();
    clients_.pop_back();
    link->action_ = nullptr;
  }
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::RegisterChanges(TBasicActionLink* link) {
  if (std::find(clients_.begin(), clients_.end(), link) == clients_.end()) clients_.push_back(link);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* link) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), link), clients_.end());
}

void TBasicAction::Change() {
  if (OnChange) OnChange(this);
  // Iterates over a copy because a link's Change may register or unregister links, which would
  // invalidate iterators into clients_.
  const auto copy = clients_;
  for (auto* link : copy) link->Change();
}

bool TCustomAction::Execute() {
  // Update comes first so that OnUpdate can still enable or disable the action for this very
  // execution.
  Update();
  if (!enabled_) return false;
  return TBasicAction::Execute();
}

namespace {
template <class F>
void ForLinks(TBasicAction* a, F f) {
  for (int i = 0; i < a->ClientCount(); ++i)
    if (auto* l = dynamic_cast<TActionLink*>(a->Clients(i))) f(l);
}
}  // namespace

void TCustomAction::SetCaption(std::string_view v) {
  // An unchanged value ends here, so a client or handler that sets the same caption back does not
  // start another round of notices.
  if (caption_ == v) return;
  caption_.assign(v);
  ForLinks(this, [&](TActionLink* l) { l->SetCaption(caption_); });
  Change();
}
void TCustomAction::SetHint(std::string_view v) {
  if (hint_ == v) return;
  hint_.assign(v);
  ForLinks(this, [&](TActionLink* l) { l->SetHint(hint_); });
  Change();
}
void TCustomAction::SetShortCut(TShortCut v) {
  if (shortCut_ == v) return;
  shortCut_ = v;
  ForLinks(this, [&](TActionLink* l) { l->SetShortCut(v); });
  Change();
}
void TCustomAction::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  ForLinks(this, [&](TActionLink* l) { l->SetEnabled(v); });
  Change();
}
void TCustomAction::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  ForLinks(this, [&](TActionLink* l) { l->SetVisible(v); });
  Change();
}
void TCustomAction::SetChecked(bool v) {
  if (checked_ == v) return;
  checked_ = v;
  ForLinks(this, [&](TActionLink* l) { l->SetChecked(v); });
  Change();
}
void TCustomAction::SetImageIndex(int v) {
  if (imageIndex_ == v) return;
  imageIndex_ = v;
  ForLinks(this, [&](TActionLink* l) { l->SetImageIndex(v); });
  Change();
}

TBasicActionLink::~TBasicActionLink() {
  if (action_) action_->UnRegisterChanges(this);
}

void TBasicActionLink::SetAction(TBasicAction* action) {
  if (action_ == action) return;
  if (action_) action_->UnRegisterChanges(this);
  action_ = action;
  // Registering does not push the action's current caption or flags to the client; only later
  // changes reach it through the link.
  if (action_) action_->RegisterChanges(this);
}

bool TBasicActionLink::Execute(TComponent*) { return action_ && action_->Execute(); }

void TControlActionLink::SetCaption(const std::string& v) { client_->SetCaption(v); }
void TControlActionLink::SetHint(const std::string& v) { client_->SetHint(v); }
void TControlActionLink::SetEnabled(bool v) { client_->SetEnabled(v); }
void TControlActionLink::SetVisible(bool v) { client_->SetVisible(v); }

}  // namespace kx::platform
