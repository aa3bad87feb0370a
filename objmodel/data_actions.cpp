/*
 * Runs data actions and moves lists of them to and from store points. RunActionOnStack pushes an
 * action, executes it, then drains the follow-ups queued on its stack entry, recursing for each.
 * SaveActionList and LoadActionList form the other path: a class is written as its position in a
 * TTransactionActionList, so loading needs the classes registered in the same order as when
 * saving. Lists own their actions through unique_ptr, while the stack only borrows the running
 * ones. List and registry positions count from 1.
 */
#include "objmodel/data_actions.h"

#include <cstring>

#include "foundation/errors.h"
#include "objmodel/hds_point.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

[[noreturn]] void RaiseListIndex(int32_t i) {
  RaiseKxErrorFmt("Индекс списка вне границ (%d)"_cp, {i});
}

}  // namespace

// ---- TOMDataAction ----

TOMDataAction::TOMDataAction() = default;
// Defined here, where TOMDataActionList is a complete type, because the unique_ptr member must be
// able to delete it.
TOMDataAction::~TOMDataAction() = default;

// Only the mark is copied. The nested list stays with the source, so a clone starts without nested
// actions unless a descendant's override copies them.
void TOMDataAction::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  if (deep == 0) RaiseKxError(kCloneKindNotSupported);
  mark_ = source.mark_;
}

std::unique_ptr<TAtomDataAddr> TOMDataAction::GetObjectAddr() { return nullptr; }

// Creates the list when absent, so merely asking changes the action; GetNestedCount answers
// without creating anything.
TOMDataActionList& TOMDataAction::GetNestedList() {
  if (!nested_) nested_ = std::make_unique<TOMDataActionList>();
  return *nested_;
}

int32_t TOMDataAction::GetNestedCount() const { return nested_ ? nested_->GetActionCount() : 0; }

void TOMDataAction::SetNestedList(std::unique_ptr<TOMDataActionList> list) { nested_ = std::move(list); }

// Leaves the action with no list: GetNestedCount then gives 0, and the next GetNestedList makes a
// fresh one.
std::unique_ptr<TOMDataActionList> TOMDataAction::TakeNestedList() { return std::move(nested_); }

void TCustomTransactionAction::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TOMDataAction::AssignFrom(source, deep);
  // A source of an unrelated action class is accepted: the cast gives null and just the inherited
  // part is copied.
  if (const auto* s = dynamic_cast<const TCustomTransactionAction*>(&source)) {
    NotJournaled = s->NotJournaled;
    Composite = s->Composite;
  }
}

// ---- TOMDataActionList ----

TOMDataActionList::~TOMDataActionList() = default;

int32_t TOMDataActionList::AddAction(std::unique_ptr<TOMDataAction> action) {
  if (!items_) items_ = std::make_unique<std::vector<std::unique_ptr<TOMDataAction>>>();
  items_->push_back(std::move(action));
  return static_cast<int32_t>(items_->size());
}

TOMDataAction* TOMDataActionList::GetAction(int32_t i) const {
  if (i < 1 || i > GetActionCount()) RaiseListIndex(i);
  return (*items_)[static_cast<size_t>(i - 1)].get();
}

// The pointer is moved out before the erase, which would otherwise destroy the action along with
// its slot. Later actions shift down by one, so indexes held by a caller beyond i become stale.
std::unique_ptr<TOMDataAction> TOMDataActionList::ExtractAction(int32_t i) {
  if (i < 1 || i > GetActionCount()) RaiseListIndex(i);
  auto it = items_->begin() + (i - 1);
  std::unique_ptr<TOMDataAction> action = std::move(*it);
  items_->erase(it);
  return action;
}

// The action has already left the list when its destructor runs.
void TOMDataActionList::DeleteAction(int32_t i) { ExtractAction(i).reset(); }

void TOMDataActionList::DeleteFirstAction() { DeleteAction(1); }

// Order is kept: a target of A, B and a source of C, D give A, B, C, D. A null source leaves the
// target untouched.
void MoveActions(TOMDataActionList& target, std::unique_ptr<TOMDataActionList>& source) {
  if (!source) return;
  while (source->GetActionCount() > 0) target.AddAction(source->ExtractAction(1));
  source.reset();
}

void FreeActionList(std::unique_ptr<TOMDataActionList>& list) { list.reset(); }

// ---- TTransactionActionList ----

int32_t TTransactionActionList::RegisterActionClass(const TClassInfo& actionClass) {
  // Nothing checks for duplicates. A class registered twice gets two positions; saving uses the
  // lower one and both can be loaded.
  classes_.push_back(&actionClass);
  return static_cast<int32_t>(classes_.size());
}

const TClassInfo* TTransactionActionList::GetActionClass(int32_t position) const {
  if (position < 1 || position > Count()) return nullptr;
  return classes_[static_cast<size_t>(position - 1)];
}

// Compares addresses, so a class matches only through the very TClassInfo object that was
// registered. Positions start at 1, which leaves 0 free to mean absent.
int32_t TTransactionActionList::IndexOfActionClass(const TClassInfo& actionClass) const {
  for (size_t i = 0; i < classes_.size(); ++i)
    if (classes_[i] == &actionClass) return static_cast<int32_t>(i + 1);
  return 0;
}

TTransactionActionList& ActionClasses() {
  static TTransactionActionList list;
  return list;
}

// ---- TDataActionStack ----

void TDataActionStack::PushAction(TOMDataAction* action) {
  // Both vectors grow and shrink together, so the last follow-up list belongs to the last action.
  followUps_.push_back(std::make_unique<TOMDataActionList>());
  actions_.push_back(action);
}

TOMDataAction* TDataActionStack::PopAction() {
  if (actions_.empty()) return nullptr;
  TOMDataAction* top = actions_.back();
  actions_.pop_back();
  // Frees the follow-ups still held by this entry; the action itself is handed back, not freed.
  followUps_.pop_back();
  return top;
}

TOMDataAction* TDataActionStack::TopAction() const { return actions_.empty() ? nullptr : actions_.back(); }

TOMDataActionList* TDataActionStack::TopFollowUps() const {
  return followUps_.empty() ? nullptr : followUps_.back().get();
}

void TDataActionStack::QueueFollowUp(std::unique_ptr<TOMDataAction> action) {
  if (followUps_.empty()) RaiseAlgorithmError("TDataActionStack.QueueFollowUp");
  followUps_.back()->AddAction(std::move(action));
}

void TDataActionStack::ClearStack() {
  actions_.clear();
  followUps_.clear();
}

// ---- plain functions ----

std::unique_ptr<TOMDataAction> CloneAction(const TOMDataAction& action, uint8_t deep) {
  // The base pointer keeps ownership until the cast has succeeded, so an object that is no action
  // is freed when the error is raised. After release, result owns it and frees it if AssignFrom
  // raises.
  std::unique_ptr<TObject> made(action.ClassType().CreatePlain());
  auto* copy = dynamic_cast<TOMDataAction*>(made.get());
  if (!copy) RaiseKxError(kCloneKindNotSupported);
  made.release();
  std::unique_ptr<TOMDataAction> result(copy);
  result->AssignFrom(action, deep);
  return result;
}

void RunAction(TOMDataAction& action) {
  action.ResetMark();
  action.Execute();
}

namespace {

// Pops the entry when the run leaves, by return or by exception.
class TStackEntry {
 public:
  TStackEntry(TDataActionStack& stack, TOMDataAction& action) : stack_(stack) { stack_.PushAction(&action); }
  ~TStackEntry() { stack_.PopAction(); }
  TStackEntry(const TStackEntry&) = delete;
  TStackEntry& operator=(const TStackEntry&) = delete;

 private:
  TDataActionStack& stack_;
};

}  // namespace

// Follow-ups run depth first. If A queues B and C, and B queues D, the order is A, B, D, C. A's
// entry stays on the stack until all of them finish; if B raises, C is not run and both entries
// are popped.
void RunActionOnStack(TDataActionStack& stack, TOMDataAction& action) {
  TStackEntry entry(stack, action);
  // An action outside the TCustomTransactionAction family has no RecordedOnly flag and is
  // therefore executed.
  const auto* transaction = dynamic_cast<const TCustomTransactionAction*>(&action);
  if (!transaction || !transaction->RecordedOnly) RunAction(action);
  // Follow-ups queued while a follow-up runs go to that follow-up's own entry.
  TOMDataActionList* queue = stack.TopFollowUps();
  // The queue pointer survives the nested pushes: the vector may reallocate, but each list is a
  // separate heap object.
  for (int32_t i = 1; i <= queue->GetActionCount(); ++i) RunActionOnStack(stack, *queue->GetAction(i));
}

std::unique_ptr<TAtomValue> LoadAtomFromPoint(THDSPoint& point, const TAtomClass& atomClass, int32_t a,
                                              int32_t b) {
  uint32_t size = 0;
  const uint8_t* data = point.GetData(size, a, b);
  // Held by unique_ptr before it is filled, so the atom is freed if SetData raises.
  std::unique_ptr<TAtomValue> atom = atomClass.Create();
  atom->SetData(data, static_cast<int32_t>(size));
  return atom;
}

// ---- recording ----

namespace {

constexpr int32_t kEntryHead = 1;    // 8 bytes: class id, previous stamp
constexpr int32_t kEntryFields = 2;  // the action's own fields
constexpr int32_t kEntryNested = 3;  // the nested actions' list

}  // namespace

void SaveActionList(const TOMDataActionList& list, THDSPoint& point, const TTransactionActionList& classes) {
  for (int32_t i = 1; i <= list.GetActionCount(); ++i) {
    TOMDataAction* action = list.GetAction(i);
    uint8_t head[8] = {};
    const int32_t id = classes.IndexOfActionClass(action->ClassType());
    // The id takes bytes 0 to 3 in the machine's byte order and the rest stay zero. All 8 bytes
    // are written because the loader accepts no other size.
    std::memcpy(head, &id, 4);
    point.WriteDataKind(head, sizeof head, kFlagPresent, i, kEntryHead);
    std::unique_ptr<THDSPoint> fields = point.CreateChild(i, kEntryFields);
    action->SaveToPoint(*fields);
    // Testing the count first avoids creating empty lists in actions being saved, and leaves out
    // child 3 when there is nothing to store.
    if (action->GetNestedCount() > 0) {
      std::unique_ptr<THDSPoint> nested = point.CreateChild(i, kEntryNested);
      SaveActionList(action->GetNestedList(), *nested, classes);
    }
  }
}

namespace {

// Nesting deeper than this is taken for damage (it would only exhaust the stack).
constexpr int kMaxNestingDepth = 256;

std::unique_ptr<TOMDataActionList> LoadActionListAt(THDSPoint& point, const TTransactionActionList& classes,
                                                    int depth) {
  // The outermost list has depth 0, so depth 256 still loads and 257 raises.
  if (depth > kMaxNestingDepth) RaiseKxError(kObjectDamaged);
  auto list = std::make_unique<TOMDataActionList>();
  // No list length is stored; the number of children gives it. Entries must therefore be numbered
  // 1 to n without gaps, as SaveActionList writes them.
  const uint32_t n = point.GetChildCount();
  for (uint32_t i = 1; i <= n; ++i) {
    const auto e = static_cast<int32_t>(i);
    uint32_t size = 0;
    const uint8_t* head = point.GetData(size, e, kEntryHead);
    if (!head || size != 8) RaiseKxError(kObjectDamaged);
    int32_t id = 0;
    std::memcpy(&id, head, 4);
    const TClassInfo* info = classes.GetActionClass(id);
    // The stored id is checked against the registry before anything is created from it, and a
    // class without plain creation is refused here.
    if (!info || !info->CanCreatePlain()) RaiseKxErrorFmt("Неизвестный класс действия %d"_cp, {id});
    std::unique_ptr<TObject> made(info->CreatePlain());
    auto* raw = dynamic_cast<TOMDataAction*>(made.get());
    if (!raw) RaiseKxErrorFmt("Неизвестный класс действия %d"_cp, {id});
    made.release();
    std::unique_ptr<TOMDataAction> action(raw);
    std::unique_ptr<THDSPoint> fields = point.CreateChild(e, kEntryFields);
    action->LoadFromPoint(*fields);
    if (point.GetChildCount(e, kEntryNested) > 0) {
      std::unique_ptr<THDSPoint> nested = point.CreateChild(e, kEntryNested);
      action->SetNestedList(LoadActionListAt(*nested, classes, depth + 1));
    }
    // The action joins the list only once its fields and nested list are complete. If a step
    // before this raises, the action and the partly built list are freed on the way out.
    list->AddAction(std::move(action));
  }
  return list;
}

}  // namespace

std::unique_ptr<TOMDataActionList> LoadActionList(THDSPoint& point, const TTransactionActionList& classes) {
  return LoadActionListAt(point, classes, 0);
}

}  // namespace kx
