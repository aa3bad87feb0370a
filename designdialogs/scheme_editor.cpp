/*
 * Holds the registry of scheme actions and the drawing-independent part of an editor: the root
 * element, the selection, the history and the parameters handed to actions.
 * RefreshAvailableActions replaces the parameters and asks the registered actions about them;
 * FindAvailableAction then searches the list that results. Selected and to-show elements are kept
 * as ids and looked up from the root at each use, so an element deleted meanwhile yields null
 * instead of a stale pointer.
 */
#include "designdialogs/scheme_editor.h"

#include "foundation/errors.h"
#include "foundation/index_list.h"

namespace kx {

namespace {

// The global action registry: made on the first registration, freed at program end.
std::vector<std::unique_ptr<TKxschAction>>& ActionRegistry() {
  static std::vector<std::unique_ptr<TKxschAction>> registry;
  return registry;
}

}  // namespace

// ---- the registry ----

TKxschAction* TKxschemeManager::RegisterAction(const TClassInfo& actionClass, std::string_view caption) {
  std::unique_ptr<TObject> made(actionClass.CreatePlain());
  // The smart pointer owns the object until the cast has proved its class, so an object of a wrong
  // class is freed when the error is raised.
  auto* action = dynamic_cast<TKxschAction*>(made.get());
  if (action == nullptr) RaiseKxError("Алгоритмическая ошибка: класс не является действием схемы "_cp);
  made.release();
  action->Name = actionClass.Name();
  action->Caption = caption;
  ActionRegistry().emplace_back(action);
  return action;
}

int32_t TKxschemeManager::GetActionCount() { return static_cast<int32_t>(ActionRegistry().size()); }

TKxschAction* TKxschemeManager::GetAction(int32_t i) {
  if (i < 1 || i > GetActionCount()) RaiseBadListIndex();
  return ActionRegistry()[static_cast<size_t>(i - 1)].get();
}

// Frees the action objects themselves: pointers obtained from GetAction or kept in an editor's
// list of available actions must not be used afterwards.
void TKxschemeManager::ClearActions() { ActionRegistry().clear(); }

void TKxschemeManager::CollectToShow(const TKxSchemeElementCustom& element, TKxschActionParams& params,
                                     bool recursive) {
  CollectToShow(element, params.ToShow(), recursive);
}

// ---- parameters ----

int32_t TKxschActionParams::SelectionCount() const { return Selection ? Selection->Count() : 0; }

TKxSchemeElementCustom* TKxschActionParams::Resolve(const TKxSchemeElementRefs* refs, int32_t i) const {
  if (refs == nullptr || Root == nullptr || i < 1 || i > refs->Count()) return nullptr;
  return Root->FindById(refs->Get(i));
}

TKxSchemeElementCustom* TKxschActionParams::GetSelected(int32_t i) const { return Resolve(Selection, i); }

int32_t TKxschActionParams::TotalCount() const {
  // Each selected id counts on its own. With a box of 3 children and one of those leaf children
  // selected too, the total is (1 + 3) + (1 + 0) = 5.
  int32_t total = 0;
  for (int32_t i = 1; i <= SelectionCount(); ++i)
    if (const TKxSchemeElementCustom* element = GetSelected(i)) total += 1 + element->DescendantCount();
  return total;
}

TKxSchemeElementRefs& TKxschActionParams::ToShow() {
  if (!toShow_) toShow_ = std::make_unique<TKxSchemeElementRefs>();
  return *toShow_;
}

void TKxschActionParams::AddToShow(const TKxSchemeElementCustom& element) { ToShow().Add(element.Id); }

void TKxschActionParams::ClearToShow() {
  if (toShow_) toShow_->Clear();
}

TKxSchemeElementCustom* TKxschActionParams::GetToShow(int32_t i) const { return Resolve(toShow_.get(), i); }

// ---- lists ----

TKxschAction* TKxschActionRefList::Get(int32_t i) const {
  if (i < 1 || i > Count()) RaiseBadListIndex();
  return actions_[static_cast<size_t>(i - 1)];
}

void TKxschemeNavigationList::Add(std::string_view name) {
  // Only the last entry is compared: A, A gives one entry, but A, B, A gives three.
  if (!entries_.empty() && entries_.back()->Name == name) return;
  entries_.push_back(std::make_unique<TNavigationElement>(TNavigationElement{std::string(name)}));
  current_ = GetCount();
}

const TNavigationElement& TKxschemeNavigationList::GetEntry(int32_t i) const {
  if (i < 1 || i > GetCount()) RaiseBadListIndex();
  return *entries_[static_cast<size_t>(i - 1)];
}

const TNavigationElement* TKxschemeNavigationList::GetCurrent() const {
  return current_ == 0 ? nullptr : entries_[static_cast<size_t>(current_ - 1)].get();
}

const TNavigationElement* TKxschemeNavigationList::GetLast() const {
  return entries_.empty() ? nullptr : entries_.back().get();
}

// ---- the editor ----

TKxschemeEditorCustom::TKxschemeEditorCustom(std::unique_ptr<TKxschemeManager> manager)
    : manager_(std::move(manager)) {
  if (!manager_) manager_ = std::make_unique<TKxschemeManager>();
  history_ = std::make_unique<TKxschemeNavigationList>();
  selection_ = std::make_unique<TKxSchemeElementRefs>();
  root_ = manager_->NewSchemeElement(kSchemeNewSchemeCaption);
  history_->Add(root_->Name);
}

// Members go in the reverse of their declaration: available actions, parameters, selection, history,
// the root with its tree, the manager, the store.
TKxschemeEditorCustom::~TKxschemeEditorCustom() = default;

TKxschActionRefList& TKxschemeEditorCustom::AvailableActions() {
  if (!available_) available_ = std::make_unique<TKxschActionRefList>();
  return *available_;
}

void TKxschemeEditorCustom::UpdateParams() {
  // New parameters start with no elements to show and Changed false. They hold raw pointers, so
  // after SetStore has replaced the store they must be made again before an action uses them.
  params_ = std::make_unique<TKxschActionParams>(root_.get(), selection_.get(), manager_.get(), store_.get(), ClickX,
                                                 ClickY, Anchor);
}

void TKxschemeEditorCustom::RefreshAvailableActions() {
  TKxschActionRefList& available = AvailableActions();
  // Cleared before the virtual UpdateParams runs, so if that raises, no action judged by the old
  // parameters stays on offer.
  available.Clear();
  UpdateParams();
  for (int32_t i = 1; i <= TKxschemeManager::GetActionCount(); ++i) {
    TKxschAction* action = TKxschemeManager::GetAction(i);
    if (action->CanExecute(*params_)) available.Add(action);
  }
}

TKxschAction* TKxschemeEditorCustom::FindAvailableAction(const TClassInfo& actionClass) {
  if (!available_) return nullptr;
  for (int32_t i = 1; i <= available_->Count(); ++i)
    if (&available_->Get(i)->ClassType() == &actionClass) return available_->Get(i);
  return nullptr;
}

void TKxschemeEditorCustom::LoadScheme(const std::string& name) {
  if (!store_ || !store_->Exists(name)) RaiseKxError(std::string(kSchemeNotFound) + name);
  // The ids belong to the content about to be replaced. The selection stays empty even if reading
  // then fails and the root keeps its old content.
  selection_->Clear();
  std::unique_ptr<TCustomIndexKeeper> keeper = store_->Load(name);
  // The root's children are replaced only by a whole read (ReadFrom changes nothing when it fails).
  root_->ReadFrom(*store_, *keeper);
}

void TKxschemeEditorCustom::OpenScheme(const std::string& name) {
  // An error raised here skips the next line, so a scheme that failed to load never enters the
  // history.
  LoadScheme(name);
  history_->Add(name);
}

}  // namespace kx
