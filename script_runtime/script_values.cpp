/*
 * Implements the values scripts compute with: atoms, lists, named parameters and the exception
 * that carries a RETURN value. Values are reference-counted; the list and parameter setters take
 * over the caller's reference, and a borrowed pointer needs AddRef to outlive its holder. Bare
 * numbers and truths travel in TScriptResult until a caller takes a value. Walks over nested lists
 * use explicit stacks instead of recursion. A list whose last reference goes is freed through a
 * per-thread chain, while lists that may hold one another wait as candidates until Collect finds
 * those reachable only from inside their group.
 */
#include "script_runtime/script_values.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "foundation/format.h"
#include "platform/codepage.h"
#include "script_runtime/script_context.h"
#include "script_runtime/script_errors.h"

namespace kx {

// ---- kinds ----

void SetValuePhys(TValuePhys& phys, uint8_t kind, std::string_view typeName) {
  phys.Kind = kind;
  phys.TypeName.assign(typeName);
}

// The kinds are bit masks, so one shared bit is enough. Type names are compared when both sides
// have one; an atom value without an atom has an empty name and so fits any required atom type.
bool PhysMatches(const TValuePhys& required, const TValuePhys& actual) {
  if (required.Kind == vpUnknown) return true;
  if ((required.Kind & actual.Kind) == 0) return false;
  if (!required.TypeName.empty() && !actual.TypeName.empty()) return required.TypeName == actual.TypeName;
  return true;
}

// ---- TValue ----

void TValue::CheckWritable() const {
  if (Constant) throw Exception(std::string(kConstValueText));
}

TScriptResult TValue::Run(TContext* context, TRunState& run, TWant) {
  run.Impure = true;
  try {
    return TScriptResult::OfValue(Evaluate(context));
  } catch (const EScriptBreak&) {
    run.Completion = TCompletion::ccBreak;
  } catch (const EScriptContinue&) {
    run.Completion = TCompletion::ccContinue;
  } catch (const EScriptReturn& e) {
    run.Completion = TCompletion::ccReturn;
    // The exception releases its own reference when it is destroyed, so the run needs another.
    run.Returned = TScriptResult::OfValue(AddRef(e.ReturnValue()));
  }
  return {};
}

// ---- results ----

namespace {
const TAtomValue* AtomOf(const TValue* value);
}  // namespace

// Reads without consuming; on false, number is left untouched. The exact class is compared, so a
// class derived from TAtomFloat gives false here though AtomFloat would accept it.
bool TScriptResult::GetNumber(long double& number) const {
  if (kind_ == rkNumber || kind_ == rkInteger) {
    number = Number();
    return true;
  }
  if (kind_ != rkValue) return false;
  const TAtomValue* atom = AtomOf(value_);
  if (atom == nullptr || &atom->AtomClass() != &TAtomFloat::Class) return false;
  number = static_cast<const TAtomFloat*>(atom)->GetValue();
  return true;
}

TScriptResult TScriptResult::ShareValue(TWant want) const {
  if (want == TWant::wNumber || want == TWant::wTruth) {
    if (const TAtomValue* atom = AtomOf(value_)) {
      if (want == TWant::wNumber && &atom->AtomClass() == &TAtomFloat::Class)
        return OfNumeric(static_cast<const TAtomFloat*>(atom)->GetValue());
      if (want == TWant::wTruth && &atom->AtomClass() == &TAtomLogic::Class)
        return OfLogic(static_cast<const TAtomLogic*>(atom)->GetValue());
    }
  }
  return OfValue(TValue::AddRef(value_));
}

// Gives the caller a reference to own. A bare number or truth becomes a new atom here; a held
// value is moved out, leaving null, so it is not released twice.
TValue* TScriptResult::TakeValue() {
  switch (kind_) {
    case rkNumber:
    case rkInteger: {
      const long double number = Number();
      kind_ = rkValue;
      return new TValueAtom(number);
    }
    case rkLogic:
      kind_ = rkValue;
      return new TValueAtom(std::make_unique<TAtomLogic>(logic_));
    default:
      return std::exchange(value_, nullptr);
  }
}

bool TScriptResult::TakeTruth() {
  if (kind_ == rkLogic) return logic_;
  if (kind_ == rkNumber || kind_ == rkInteger) throw EInvalidCast(std::string(kInvalidCastText));
  // Owned locally, so the reference is released even when ValueTruth throws.
  TValueRef value(std::exchange(value_, nullptr));
  return ValueTruth(value.get());
}

// Nil counts as false, but a list, a number or an atom value without an atom raises EInvalidCast
// instead of being converted.
bool ValueTruth(const TValue* value) {
  if (value == nullptr) return false;
  const TAtomValue* atom = AtomOf(value);
  if (atom == nullptr || &atom->AtomClass() != &TAtomLogic::Class) throw EInvalidCast(std::string(kInvalidCastText));
  return static_cast<const TAtomLogic*>(atom)->GetValue();
}

std::string ValueText(const TValue* value) {
  if (value == nullptr) return "<nil>";
  std::string text = value->GetInfoText();
  return text.empty() ? value->ClassName() : text;
}

namespace {
const TAtomValue* AtomOf(const TValue* value) {
  if (value == nullptr || !value->InheritsFrom(TValueAtomCustom::StaticClass())) return nullptr;
  return static_cast<const TValueAtomCustom*>(value)->GetAtom();
}
}  // namespace

std::string AtomText(const TValue* value) {
  const TAtomValue* atom = AtomOf(value);
  return atom ? atom->GetText() : std::string();
}

long double AtomFloat(const TValue* value) {
  auto* atom = dynamic_cast<const TAtomFloat*>(AtomOf(value));
  return atom ? atom->AsFloat() : 0;
}

bool AtomBool(const TValue* value) {
  return TAtomLogic::GetValue(dynamic_cast<const TAtomLogic*>(AtomOf(value)));
}

// ---- atoms ----

std::string TValueAtomCustom::GetInfoText() const {
  const TAtomValue* atom = GetAtom();
  return atom ? atom->GetText() : std::string("OMVal=nil");
}

TScriptResult TValueAtomCustom::Run(TContext*, TRunState&, TWant want) {
  if (want == TWant::wNumber || want == TWant::wTruth) {
    if (const TAtomValue* atom = GetAtom()) {
      if (want == TWant::wNumber && &atom->AtomClass() == &TAtomFloat::Class)
        return TScriptResult::OfNumeric(static_cast<const TAtomFloat*>(atom)->GetValue());
      if (want == TWant::wTruth && &atom->AtomClass() == &TAtomLogic::Class)
        return TScriptResult::OfLogic(static_cast<const TAtomLogic*>(atom)->GetValue());
    }
  }
  return TScriptResult::OfValue(AddRef(this));
}

void TValueAtomCustom::GetPhys(TContext*, TValuePhys& phys) {
  const TAtomValue* atom = GetAtom();
  SetValuePhys(phys, vpAtom, atom ? std::string_view(atom->ClassName()) : std::string_view());
}

TValue* NewAtomValueCopy(const TAtomValue* atom) {
  // A filled float atom's copy is the number kept inside the value; the float's bits are copied as
  // they are (an empty float, or a float kept in another place, is cloned as any atom).
  if (atom != nullptr && &atom->AtomClass() == &TAtomFloat::Class && !atom->IsEmpty()) {
    // Built from a number to get the atom stored inside the value; the next line overwrites the 0.
    auto* copy = new TValueAtom(0.0L);
    std::memcpy(const_cast<void*>(copy->Atom()->DataPtr()), atom->DataPtr(), 10);
    return copy;
  }
  return new TValueAtom(TAtomValue::Clone(atom));
}

TValueAtom::~TValueAtom() {
  // The inside atom was not allocated by itself, so its destructor is run in place; deleting it
  // would free memory inside this object.
  if (numberInside_) atom_->~TAtomValue();
  else delete atom_;
}

TValue* TValueAtom::Clone() const { return NewAtomValueCopy(atom_); }

const TAtomValue* TValueAtomOM::GetAtom() const {
  auto* view = holder_.GetAs<TOMAtomView>();
  return view ? view->GetAtom() : nullptr;
}

TValue* TValueAtomOM::Clone() const { return NewAtomValueCopy(GetAtom()); }

// ---- lists ----

namespace {

// Compares the exact class, which makes the casts to TValueListSimple valid. Clone, the type walk
// and the cycle collector descend into these lists only.
bool IsSimpleList(const TValue* value) {
  return value != nullptr && &value->ClassType() == &TValueListSimple::StaticClass();
}

std::atomic<int64_t> gListsAlive{0};

}  // namespace

int64_t ScriptListsAlive() { return gListsAlive.load(std::memory_order_relaxed); }

std::string TValueListCustom::GetInfoText() const {
  // One level per list being written, so nesting of any depth takes no stack; the text is written in
  // one pass, so its cost is linear in its length. The lists on the way down are kept in a set to
  // notice a list inside itself.
  struct TLevel {
    const TValueListCustom* List;
    int32_t Next;
    int32_t Count;
  };
  std::vector<TLevel> levels;
  std::unordered_set<const TValueListCustom*> onTheWay;
  std::vector<TValueRef> kept;  // the nested lists being written, held while they are
  std::string out;
  auto open = [&](const TValueListCustom* list) {
    out += '<';
    out += list->ClassName();
    out += ": ";
  };
  // For a list of an item reading a and a list of b, the text grows to <C: a; <C: b>>, C being the
  // class name: the inner > is written when its level ends, then the outer one.
  levels.push_back({this, 0, GetCount()});
  onTheWay.insert(this);
  open(this);
  for (;;) {
    // This reference dies when levels grows, so the loop starts over after the push_back below.
    TLevel& top = levels.back();
    if (top.Next >= top.Count) {
      out += '>';
      onTheWay.erase(top.List);
      levels.pop_back();
      if (levels.empty()) return out;
      kept.pop_back();
      continue;
    }
    const int32_t index = top.Next++;
    TValueRef item(top.List->GetItem(index));
    if (index > 0) out += "; ";
    if (item && item->InheritsFrom(TValueListCustom::StaticClass())) {
      auto* nested = static_cast<const TValueListCustom*>(item.get());
      // Only a list still open counts as inside itself: one list standing twice side by side is
      // written twice, since it was erased from the set on completion.
      if (!onTheWay.insert(nested).second) throw Exception(std::string(kListContainsItselfText));
      const int32_t count = nested->GetCount();
      kept.push_back(std::move(item));
      levels.push_back({nested, 0, count});
      open(nested);
      continue;
    }
    out += ValueText(item.get());
    CheckScriptTextSize(out.size());
  }
}

namespace {
// Holds a plain reference, so the list must outlive the iterator. It starts before the first item,
// and Current gives a borrowed pointer.
class TValueListIteratorSimple : public TValueListIteratorCustom {
 public:
  explicit TValueListIteratorSimple(const TValueListSimple& list) : list_(list) {}
  bool Next() override { return ++index_ < list_.GetCount(); }
  TValue* Current() override {
    if (index_ < 0 || index_ >= list_.GetCount())
      throw Exception(std::string("Список пуст или достигнут его конец"_cp));
    return list_.Item(index_);
  }

 private:
  const TValueListSimple& list_;
  int32_t index_ = -1;
};

// Walks with the view's own cursor, which TValueListOM::GetItem moves too, so an index read in the
// middle of a walk changes where it goes on. Current copies the atom on first request and keeps
// the copy; the pointer is borrowed and is given up at the following Next unless the caller adds a
// reference.
class TValueListIteratorOM : public TValueListIteratorCustom {
 public:
  explicit TValueListIteratorOM(TOMListView* view) : view_(view) {}
  ~TValueListIteratorOM() override { TValue::Release(current_); }
  bool Next() override {
    DropCurrent();
    if (view_ == nullptr) return false;
    if (!started_) {
      started_ = true;
      onElement_ = view_->GetCount() > 0 && view_->MoveFirst();
    } else if (onElement_) {
      onElement_ = view_->MoveNext();
    }
    return onElement_;
  }
  TValue* Current() override {
    if (!onElement_) throw Exception(std::string("Список пуст или достигнут его конец"_cp));
    if (current_ == nullptr) current_ = NewAtomValueCopy(view_->CurrentAtom());
    return current_;
  }

 private:
  void DropCurrent() {
    TValue::Release(current_);
    current_ = nullptr;
  }
  TOMListView* view_;
  bool started_ = false;
  bool onElement_ = false;  // the cursor stands on an element
  TValue* current_ = nullptr;
};
}  // namespace

TValueListSimple::TValueListSimple() { gListsAlive.fetch_add(1, std::memory_order_relaxed); }

TValueListSimple::~TValueListSimple() {
  // Free and Collect empty items_ before deleting, so there this loop releases nothing and does
  // not recurse.
  for (TValue* v : items_) Release(v);
  gListsAlive.fetch_sub(1, std::memory_order_relaxed);
}

namespace {
// Lists whose last reference went while another list of the thread was being freed: they wait in a
// chain (through the list's own link) instead of being freed inside it, so nesting takes no stack.
thread_local TValueListSimple* tWaitingToFree = nullptr;
thread_local bool tFreeingLists = false;
}  // namespace

// Finds lists that keep one another alive by counting which references come from inside the
// examined group. Its work fields lie in the lists: gcNext_ links the waiting chain in Free, but
// holds the address of the owning TCandidates while gcBuffered_ is set, so the two uses must not
// overlap.
class TCycleCollector {
 public:
  // A candidate list whose reference went: kept for the next collection.
  static void Note(TValueListSimple* list);
  // A candidate that is being freed.
  static void Forget(TValueListSimple* list);
  static void Collect();
  // Frees the list and, through the chain of waiting lists, whatever it alone held.
  static void Free(TValueListSimple* list);
  // The thread ends: a last collection, and the candidates left wait nowhere any more.
  static void ThreadEnds();
};

void TValueListSimple::Destroy() { TCycleCollector::Free(this); }

void TCycleCollector::Free(TValueListSimple* list) {
  // Must come before the next line: Forget reads the owner from gcNext_, which the chain then
  // overwrites.
  if (list->gcBuffered_) Forget(list);
  list->gcNext_ = tWaitingToFree;
  tWaitingToFree = list;
  if (tFreeingLists) return;
  tFreeingLists = true;
  while (TValueListSimple* next = tWaitingToFree) {
    tWaitingToFree = next->gcNext_;
    // If A alone holds B and B alone holds C, A is deleted, then releasing B calls Free again,
    // which queues B and returns; this loop then takes B, and C the same way. Moving the items out
    // first keeps the destructor from releasing them.
    std::vector<TValue*> items = std::move(next->items_);
    next->items_.clear();
    delete next;
    for (TValue* v : items) TValue::Release(v);  // nested lists that go join the chain
  }
  tFreeingLists = false;
}

// A list that never entered another cannot lie on a cycle, so only entered ones are marked. Delete
// leaves the mark set.
void TValueListSimple::Entering(TValue* value) {
  if (IsSimpleList(value)) static_cast<TValueListSimple*>(value)->cycleCandidate_ = true;
}

// A list met twice side by side gives two separate copies, so sharing is not carried over.
TValue* TValueListSimple::Clone() const {
  // One level per list being copied; nested lists are copied as the items they are, without recursion.
  struct TLevel {
    const TValueListSimple* Source;
    TValueListSimple* Copy;
    size_t Next;
  };
  // Owns the whole copy while it is built: nested copies are attached before they are filled, so
  // an exception in the middle frees them too.
  TValueRef root(new TValueListSimple());
  std::vector<TLevel> levels;
  std::unordered_set<const TValueListSimple*> onTheWay;
  levels.push_back({this, static_cast<TValueListSimple*>(root.get()), 0});
  onTheWay.insert(this);
  CheckScriptListSize(items_.size());
  static_cast<TValueListSimple*>(root.get())->items_.reserve(items_.size());
  while (!levels.empty()) {
    TLevel& top = levels.back();
    if (top.Next >= top.Source->items_.size()) {
      onTheWay.erase(top.Source);
      levels.pop_back();
      continue;
    }
    TValue* item = top.Source->items_[top.Next++];
    if (IsSimpleList(item)) {
      auto* nested = static_cast<const TValueListSimple*>(item);
      if (!onTheWay.insert(nested).second) throw Exception(std::string(kListContainsItselfText));
      CheckScriptListSize(nested->items_.size());
      auto* copy = new TValueListSimple();
      // Set by hand, because pushing into items_ directly goes past Entering.
      copy->cycleCandidate_ = true;
      copy->items_.reserve(nested->items_.size());
      top.Copy->items_.push_back(copy);
      levels.push_back({nested, copy, 0});
      continue;
    }
    top.Copy->items_.push_back(CloneValue(item));
  }
  return root.release();
}

void TValueListSimple::CheckIndex(int32_t index) const {
  if (index < 0 || index >= GetCount()) throw Exception(Format("List index out of bounds (%d)", {index}));
}

TValue* TValueListSimple::GetItem(int32_t index) const {
  CheckIndex(index);
  return AddRef(items_[static_cast<size_t>(index)]);
}

std::unique_ptr<TValueListIteratorCustom> TValueListSimple::CreateIterator() const {
  return std::make_unique<TValueListIteratorSimple>(*this);
}

void TValueListSimple::Add(TValue* value) {
  TValueRef taken(value);  // released if the list refuses it
  CheckWritable();
  CheckScriptListSize(items_.size() + 1);
  Grow();
  // The reference is given up after push_back has succeeded, so a throw there still releases the
  // value.
  items_.push_back(taken.get());
  Entering(taken.release());
  elementTypeKnown_ = false;
}

void TValueListSimple::Delete(int32_t index) {
  CheckWritable();
  CheckIndex(index);
  TValue* gone = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  elementTypeKnown_ = false;
  Release(gone);
}

void TValueListSimple::Insert(int32_t index, TValue* value) {
  TValueRef taken(value);
  CheckWritable();
  // An empty list takes the item whatever index was given.
  if (items_.empty()) {
    Add(taken.release());
    return;
  }
  // An index equal to the count appends: with 3 items, 3 is accepted, while 4 makes CheckIndex
  // raise.
  if (index < 0 || index > GetCount()) CheckIndex(index);
  CheckScriptListSize(items_.size() + 1);
  items_.insert(items_.begin() + index, taken.get());
  Entering(taken.release());
  elementTypeKnown_ = false;
}

// Gives the one type name the elements share, "var" when they differ, and an empty name when none
// of them names a type. Nil items and empty names are skipped. ((1, 2), 3) gives the same name as
// (1, 2, 3), because a nested list stands for its own elements' name.
std::string ListElementTypeName(const TValueListSimple& list, TContext* context) {
  // A nested list's type name is its own elements' one: the lists are walked depth first with their
  // names computed on the way back up, and a list met again on the way down names no type.
  struct TLevel {
    const TValueListSimple* List;
    int32_t Next;
    std::string Name;
    bool Have;
    bool Mixed;
  };
  std::vector<TLevel> levels;
  std::unordered_set<const TValueListSimple*> onTheWay;
  levels.push_back({&list, 0, {}, false, false});
  onTheWay.insert(&list);
  std::string finished;  // the name of the level just completed
  bool returning = false;
  auto take = [](TLevel& level, const std::string& name) {
    if (name.empty() || level.Mixed) return;
    if (!level.Have) {
      level.Name = name;
      level.Have = true;
    } else if (name != level.Name) {
      level.Mixed = true;
    }
  };
  for (;;) {
    TLevel& top = levels.back();
    // The level that just ended was popped, so top is now its parent and takes the child's name.
    if (returning) {
      take(top, finished);
      returning = false;
    }
    if (top.Mixed || top.Next >= top.List->GetCount()) {
      finished = top.Mixed ? std::string("var") : top.Name;
      onTheWay.erase(top.List);
      levels.pop_back();
      if (levels.empty()) return finished;
      returning = true;
      continue;
    }
    TValue* item = top.List->Item(top.Next++);
    if (item == nullptr) continue;
    if (IsSimpleList(item)) {
      auto* nested = static_cast<const TValueListSimple*>(item);
      if (!onTheWay.insert(nested).second) continue;  // inside itself: names no type
      levels.push_back({nested, 0, {}, false, false});
      continue;
    }
    TValuePhys phys;
    item->GetPhys(context, phys);
    take(top, phys.TypeName);
  }
}

void TValueListSimple::GetPhys(TContext* context, TValuePhys& phys) {
  // The walk is done once; Add, Insert and Delete on this list make the name unknown again.
  if (!elementTypeKnown_) {
    elementTypeName_ = ListElementTypeName(*this, context);
    elementTypeKnown_ = true;
  }
  SetValuePhys(phys, vpList, elementTypeName_);
}

// ---- cycles of lists ----

namespace {

// Number of waiting candidates on one thread that sets off a collection: noting the 10000th starts
// it.
constexpr size_t kCollectEvery = 10000;

// The thread's candidates. A list remembers that it waits here (gcBuffered_), so each is here once; a
// list freed meanwhile is taken out. Locked, since the last reference to a list may go on another thread.
struct TCandidates {
  std::mutex Lock;
  std::vector<TValueListSimple*> Lists;
  bool Collecting = false;
  ~TCandidates();
};
thread_local TCandidates tCandidates;

// At rest a list is unmarked. During a collection gray means in the group and undecided, black
// held from outside, white garbage. Survivors must go back to unmarked, or the next collection
// would skip them.
enum : uint8_t { kUnmarked = 0, kGray = 1, kBlack = 2, kWhite = 3 };

}  // namespace

void TValue::NoteCycleCandidate(TValue* value) {
  if (IsSimpleList(value)) TCycleCollector::Note(static_cast<TValueListSimple*>(value));
}

void TCycleCollector::Note(TValueListSimple* list) {
  if (list->gcBuffered_) return;
  bool collect = false;
  {
    std::lock_guard lock(tCandidates.Lock);
    list->gcBuffered_ = true;
    list->gcNext_ = reinterpret_cast<TValueListSimple*>(&tCandidates);  // whose candidate it is
    tCandidates.Lists.push_back(list);
    collect = tCandidates.Lists.size() >= kCollectEvery && !tCandidates.Collecting && !tFreeingLists;
  }
  // Called after the block ends, since Collect takes the same lock and std::mutex is not
  // recursive.
  if (collect) Collect();
}

void TCycleCollector::Forget(TValueListSimple* list) {
  // The owner may be another thread's candidates, so its lock is taken, not this thread's.
  auto* owner = reinterpret_cast<TCandidates*>(list->gcNext_);
  std::lock_guard lock(owner->Lock);
  auto& lists = owner->Lists;
  for (size_t i = lists.size(); i-- > 0;) {
    if (lists[i] == list) {
      lists[i] = lists.back();
      lists.pop_back();
      break;
    }
  }
  list->gcBuffered_ = false;
  list->gcNext_ = nullptr;
}

void TCycleCollector::Collect() {
  if (tFreeingLists || tCandidates.Collecting) return;
  std::unique_lock lock(tCandidates.Lock);
  // Stays set until the end, so a release below that notes a candidate cannot start a second
  // collection.
  tCandidates.Collecting = true;
  std::vector<TValueListSimple*> roots;
  roots.swap(tCandidates.Lists);
  for (TValueListSimple* list : roots) {
    list->gcBuffered_ = false;
    list->gcNext_ = nullptr;
  }
  // Every list reachable from a candidate, marked gray with its count of references.
  std::vector<TValueListSimple*> group;
  std::vector<TValueListSimple*> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    TValueListSimple* list = pending.back();
    pending.pop_back();
    if (list->gcColor_ != kUnmarked) continue;
    list->gcColor_ = kGray;
    // Example: A and B hold each other and a variable holds A, giving counts 2 and 1. Taking away
    // the inner references leaves 1 and 0; A is held from outside and B is reached from it, so
    // both stay. Without the variable both fall to 0 and are garbage.
    list->gcCount_ = list->RefCount();
    group.push_back(list);
    for (TValue* item : list->items_)
      if (IsSimpleList(item)) pending.push_back(static_cast<TValueListSimple*>(item));
  }
  // Take away the references the group holds to itself: what is left comes from outside.
  for (TValueListSimple* list : group)
    for (TValue* item : list->items_)
      if (IsSimpleList(item)) --static_cast<TValueListSimple*>(item)->gcCount_;
  // Whatever a list held from outside reaches stays alive.
  for (TValueListSimple* list : group) {
    // A count of 0 does not yet mean garbage: the list may still be reached from a held one,
    // whatever their order in the group.
    if (list->gcColor_ != kGray || list->gcCount_ <= 0) continue;
    pending.push_back(list);
    while (!pending.empty()) {
      TValueListSimple* alive = pending.back();
      pending.pop_back();
      if (alive->gcColor_ == kBlack) continue;
      alive->gcColor_ = kBlack;
      for (TValue* item : alive->items_)
        if (IsSimpleList(item) && static_cast<TValueListSimple*>(item)->gcColor_ == kGray)
          pending.push_back(static_cast<TValueListSimple*>(item));
    }
  }
  std::vector<TValueListSimple*> garbage;
  for (TValueListSimple* list : group) {
    if (list->gcColor_ == kGray) {
      list->gcColor_ = kWhite;
      garbage.push_back(list);
    } else {
      list->gcColor_ = kUnmarked;
    }
  }
  // Forget and Note take a candidates' lock themselves, so this one is given up before lists are
  // deleted and values released.
  lock.unlock();
  // The garbage lists hold one another only: each drops what it holds from outside the group, then
  // all of them go.
  std::vector<TValue*> outside;
  // White items are dropped without Release, since they are deleted below. The garbage lists are
  // emptied before the first delete, because the test reads the colour of other lists, which must
  // still exist.
  for (TValueListSimple* list : garbage) {
    for (TValue* item : list->items_)
      if (!(IsSimpleList(item) && static_cast<TValueListSimple*>(item)->gcColor_ == kWhite)) outside.push_back(item);
    // Leaves the destructor nothing to release; it would otherwise touch lists already deleted.
    list->items_.clear();
  }
  for (TValueListSimple* list : garbage) {
    list->gcColor_ = kUnmarked;
    if (list->gcBuffered_) Forget(list);  // a candidate of another thread
    delete list;
  }
  // These releases may free further lists through Free or note new candidates, so they wait until
  // the garbage is gone.
  for (TValue* item : outside) TValue::Release(item);
  std::lock_guard again(tCandidates.Lock);
  tCandidates.Collecting = false;
}

void TCycleCollector::ThreadEnds() {
  Collect();
  std::lock_guard lock(tCandidates.Lock);
  // The releases at the end of Collect may have noted new candidates. Their gcNext_ points to the
  // object being destroyed, so it is cleared before a later Free could follow it.
  for (TValueListSimple* list : tCandidates.Lists) {
    list->gcBuffered_ = false;
    list->gcNext_ = nullptr;
  }
  tCandidates.Lists.clear();
}

// The body runs before the members are destroyed, so the lock and the vector still work here.
TCandidates::~TCandidates() { TCycleCollector::ThreadEnds(); }

void CollectScriptCycles() { TCycleCollector::Collect(); }

TValueListOM::TValueListOM(TOMListView* view) : holder_(view), view_(view) {
  if (view_ != nullptr) elementClass_ = view_->ElementClassName();
}

TValueListOM::TValueListOM(const TSharedObj& holder) {
  holder_.ShareWith(&holder);
  view_ = holder_.GetAs<TOMListView>();
  if (view_ != nullptr) elementClass_ = view_->ElementClassName();
}

// Gives a plain list that can be changed, apart from the view. Current is borrowed and Add takes a
// reference over, hence AddRef.
TValue* TValueListOM::Clone() const {
  auto* copy = new TValueListSimple();
  for (auto it = CreateIterator(); it->Next();) copy->Add(AddRef(it->Current()));
  return copy;
}

void TValueListOM::GetPhys(TContext*, TValuePhys& phys) { SetValuePhys(phys, vpList, elementClass_); }

int32_t TValueListOM::GetCount() const { return view_ ? view_->GetCount() : 0; }

TValue* TValueListOM::GetItem(int32_t index) const {
  if (view_ == nullptr || index < 0 || index >= view_->GetCount())
    throw Exception(Format("List index out of bounds (%d)", {index}));
  view_->MoveTo(index);
  return NewAtomValueCopy(view_->CurrentAtom());
}

std::unique_ptr<TValueListIteratorCustom> TValueListOM::CreateIterator() const {
  return std::make_unique<TValueListIteratorOM>(view_);
}

void TValueListOM::Add(TValue* value) {
  // The reference was handed over, so it is released before refusing, as a failed
  // TValueListSimple::Add does.
  Release(value);
  throw Exception(std::string(kOMListAddText));
}

void TValueListOM::Insert(int32_t, TValue* value) {
  Release(value);
  throw Exception(std::string(kOMListAddText));
}

void TValueListOM::Delete(int32_t) { throw Exception(std::string(kOMListDeleteText)); }

// ---- TParams ----

void TParams::SetParam(std::string_view name, TValue* value) {
  // Looked up before the map overwrites the entry, or the old reference would be lost.
  TValue* old = FindParam(name);
  map_.SetValue(name, value);
  // The old value's reference goes; when the same value is set again, the map keeps one reference.
  TValue::Release(old);
}

void TParams::AssignParams(const TParams& other) {
  // Without this, Clear would empty the source before it is copied.
  if (&other == this) return;
  Clear();
  for (int32_t i = 0; i < other.GetCount(); ++i) map_.SetValue(other.NameAt(i), TValue::AddRef(other.ValueAt(i)));
}

void TParams::Clear() {
  // The map is emptied before anything is released, so freeing a value cannot meet entries that
  // point to freed values.
  std::vector<TValue*> gone;
  for (int32_t i = 0; i < map_.GetCount(); ++i) gone.push_back(ValueAt(i));
  map_.Clear();
  for (TValue* v : gone) TValue::Release(v);
}

std::string TParams::GetInfoText() const {
  std::string text;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (i > 0) text += ", ";
    text += Format("%s:%s", {NameAt(i), ValueText(ValueAt(i))});
  }
  return text;
}

TValue* TParams::FindParam(std::string_view name) const {
  // Calls have a few parameters: comparing the bytes of each name finds what the map's search would
  // (its collation holds only byte-identical names equal) without collating.
  const int32_t count = map_.GetCount();
  // Upper and lower case count as different, so the name must be spelled as it was stored.
  if (count <= 8) {
    for (int32_t i = 0; i < count; ++i) {
      const TStrMapRec& rec = map_.GetItem(i);
      if (rec.Name == name) return static_cast<TValue*>(rec.Value);
    }
    return nullptr;
  }
  return static_cast<TValue*>(map_.Find(name));
}

// An absent parameter and one that evaluates to nil look the same to the caller, who releases the
// result.
TValue* TParams::EvalParam(const TParams* params, std::string_view name, TContext* context) {
  TValue* value = params ? params->FindParam(name) : nullptr;
  return value ? value->Evaluate(context) : nullptr;
}

// ---- exceptions ----

EScriptReturn::EScriptReturn(TValue* value) : EScriptHidden("return"), value_(value) {}
// Each copy of the exception holds a reference of its own, so copies can be destroyed in any
// order.
EScriptReturn::EScriptReturn(const EScriptReturn& other)
    : EScriptHidden(other), value_(TValue::AddRef(other.value_)) {}
EScriptReturn::~EScriptReturn() { TValue::Release(value_); }
void EScriptReturn::SetReturnValue(TValue* value) {
  TValue::Release(value_);
  value_ = value;
}

}  // namespace kx
