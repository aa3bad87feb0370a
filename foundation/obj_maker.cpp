/*
 * Reads and writes the fields of one object container through a movable position. A call appends
 * its field number to the current route, hands the route to the container functions and cuts it
 * back. Typed setters go through the virtual PutCell, while bulk writes bypass it only when it is
 * not overridden. Sub-makers and cached children share the container without owning it, so
 * operations that replace the container also drop the children. Each Enter needs a matching Leave,
 * also when an exception passes.
 */
#include "foundation/obj_maker.h"

#include <map>
#include <typeinfo>

#include "foundation/errors.h"
#include "foundation/index_list.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "platform/scope_exit.h"

namespace kx {

namespace {

const TSysLog& MakerLog() {
  static const TSysLog log("ObjectMaker");
  return log;
}

// Appends a field number to a route for the duration of one call (nothing for field 0); the route is
// cut back when the scope ends, also by an exception.
class TFieldStep {
 public:
  // Holds the route by reference because appending may move it. At route 3.2, field 5 addresses
  // 3.2.5 for the length of the scope, and field 0 addresses 3.2 itself.
  TFieldStep(TRoute& route, uint32_t field) : route_(route), field_(field) {
    if (field_ != 0) RouteAppend(route_, field_);
  }
  ~TFieldStep() {
    if (field_ != 0) RouteDropLast(route_, 1);
  }
  TFieldStep(const TFieldStep&) = delete;
  TFieldStep& operator=(const TFieldStep&) = delete;

 private:
  TRoute& route_;
  uint32_t field_;
};

TRoute NewEmptyRoute() { return AllocRoute(0); }

// A route freed at scope end that may still grow (and move) meanwhile.
struct TOwnedRoute {
  explicit TOwnedRoute(TRoute r) : Route(r) {}
  ~TOwnedRoute() { FreeRoute(Route); }
  TOwnedRoute(const TOwnedRoute&) = delete;
  TOwnedRoute& operator=(const TOwnedRoute&) = delete;
  TRoute Route;
};

}  // namespace

// ---- construction ----

void TObjMaker::Init() {
  // Overwrites both routes without freeing them, so a maker that already has routes must free them
  // first, as Detach does.
  base_ = NewEmptyRoute();
  current_ = NewEmptyRoute();
}

TObjMaker::TObjMaker() {
  Init();
  owns_ = true;
  object_ = CreateObjectCell(0);
}

TObjMaker::TObjMaker(CreateEmptyTag) { Init(); }

TObjMaker::TObjMaker(CreateWithTag, bool createNew, uint8_t type, bool owns) {
  Init();
  owns_ = owns;
  if (createNew) object_ = CreateObject(type, 0);
}

TObjMaker::TObjMaker(CreateOfTypeTag, bool createNew, bool owns, uint8_t type)
    : TObjMaker(CreateWith, createNew, type, owns) {}

TObjMaker::TObjMaker(PCell container, bool owns) {
  Init();
  owns_ = owns;
  object_ = container;
}

TObjMaker::TObjMaker(CreateSubTag, TObjMaker* source, uint32_t a, uint32_t b) {
  Init();
  auto freeRoutes = ScopeExit([this] {  // no destructor runs for a maker that was not made
    FreeRoute(base_);
    FreeRoute(current_);
  });
  // Virtual calls made during construction stay in this class, so the Reset at the end of
  // AttachSub does not reach a descendant's override.
  TObjMaker::AttachSub(source, a, b);
  freeRoutes.Dismiss();
}

TObjMaker::~TObjMaker() {
  // Child makers share this container, so they go while it still exists.
  children_.reset();
  FreeOwned();
  FreeRoute(base_);
  FreeRoute(current_);
}

void TObjMaker::FreeOwned() {
  if (owns_ && object_) FreeObject(object_);
  object_ = nullptr;
}

// ---- virtual operations ----

void TObjMaker::Reset() { ClearChildren(); }

void TObjMaker::DoCompact() {
  // Compaction may put a new block in object_; children attached to the old one would keep its
  // address, so they are dropped afterwards.
  CompactObject(object_);
  ClearChildren();
}

void TObjMaker::ChildCreated(uint32_t, TObjMaker*) {}

void TObjMaker::AttachSub(TObjMaker* source, uint32_t a, uint32_t b) {
  if (source == nullptr) RaiseKxError(kNoMakerGiven);
  TRoute route = CopyRoute(source->current_);
  // At most one step is added, and b counts only when a is 0: from route 3, (5, 7) gives 3.5 and
  // (0, 7) gives 3.7.
  if (a != 0) RouteAppend(route, a);
  else if (b != 0) RouteAppend(route, b);
  // When both makers already use the same container it must stay alive, because the source goes on
  // using it.
  if (object_ != source->object_) FreeOwned();
  owns_ = false;
  object_ = source->object_;
  FreeRoute(base_);
  FreeRoute(current_);
  base_ = route;
  current_ = CopyRoute(base_);
  Reset();
}

void TObjMaker::Detach() {
  FreeOwned();
  FreeRoute(base_);
  FreeRoute(current_);
  Init();
  Reset();
}

void TObjMaker::PutCell(uint32_t field, PCell cell) {
  // Holds the cell so that it is freed if the container is absent or the route cannot grow. Once
  // released into SetObjectCell it belongs to that call, even when the store is refused.
  TCellPtr owned(cell);
  RequireContainer();
  TFieldStep step(current_, field);
  SetObjectCell(object_, current_, owned.release());
}

void TObjMaker::ShowInViewer(bool currentRecordOnly) {
  try {
    if (!currentRecordOnly) {
      ShowObject(object_, true);
      return;
    }
    // The current record is copied to the root of a temporary container, which this local maker
    // owns and frees after the viewer has ended.
    TObjMaker copy;
    CopyTo(0, copy, 0);
    ShowObject(copy.object_, true);
  } catch (const std::exception& e) {
    MakerLog().Write(e.what());
  }
}

void TObjMaker::ClearChildren() {
  if (children_) children_->Clear();
}

void TObjMaker::RequireContainer() const {
  if (object_ == nullptr) RaiseKxError(kNoContainerToWrite);
}

// ---- attachment ----

void TObjMaker::SetObject(PCell container) {
  // Setting the same container again keeps the position and the children. For a different one,
  // owns_ is left as it was and from then on applies to the new container.
  if (container == object_) return;
  FreeOwned();
  object_ = container;
  SetBaseRoute(nullptr);
  Reset();
}

void TObjMaker::AttachObject(PCell container, TConstRoute route, bool freePrevious) {
  // The argument decides here, not owns_: a borrowed container is freed when it is true, and an
  // owned one is left to the caller when it is false.
  if (freePrevious && object_ && object_ != container) FreeObject(object_);
  object_ = container;
  SetBaseRoute(route);
  Reset();
}

void TObjMaker::CreateNewObject(uint8_t type, bool freePrevious, uint32_t headerSize) {
  // The new container is made first, so a failure leaves the maker attached to the old one.
  PCell fresh = CreateObject(type, headerSize);
  AttachObject(fresh, nullptr, freePrevious);
}

PCell TObjMaker::ExtractObject(bool compactFirst) {
  if (compactFirst && object_) CompactObject(object_);
  // The caller becomes the owner. Clearing object_ keeps the destructor from freeing the
  // container, whatever owns_ says.
  PCell out = object_;
  object_ = nullptr;
  Reset();
  return out;
}

// ---- position ----

void TObjMaker::SetBaseRoute(TConstRoute route) {
  // Both copies are made before the old routes are freed, since the route given may be base_ or
  // current_ itself.
  TRoute fresh = route ? CopyRoute(route) : NewEmptyRoute();
  TRoute current = CopyRoute(fresh);
  FreeRoute(base_);
  FreeRoute(current_);
  base_ = fresh;
  current_ = current;
}

void TObjMaker::SetCurrentRoute(TConstRoute route) {
  if (RoutesEqual(route, current_)) return;
  TRoute fresh = route ? CopyRoute(route) : NewEmptyRoute();
  FreeRoute(current_);
  current_ = fresh;
}

void TObjMaker::Enter(uint32_t field) {
  // The level records the route's length, not the step, so Enter(0) also pushes a level and needs
  // its own Leave.
  levels_.push_back(GetRouteLength(current_));
  Step(field);
}

void TObjMaker::Step(uint32_t field) {
  if (field != 0) RouteAppend(current_, field);
}

void TObjMaker::EnterPath(std::initializer_list<uint32_t> ids, bool push) {
  // Without push the steps belong to the enclosing level and are undone by its Leave. Zero ids add
  // nothing, so one level may cover fewer steps than ids given.
  if (push) levels_.push_back(GetRouteLength(current_));
  for (uint32_t id : ids) Step(id);
}

void TObjMaker::EnterPath(TConstRoute ids, bool push) {
  if (push) levels_.push_back(GetRouteLength(current_));
  const uint32_t n = GetRouteLength(ids);
  for (uint32_t i = 0; i < n; ++i) Step(ids[i]);
}

void TObjMaker::Leave() { LeaveLevels(1); }

void TObjMaker::LeaveLevels(uint32_t count) {
  if (count == 0) return;
  if (count > levels_.size()) RaiseKxError(kTooManyLeaves);
  // The oldest of the levels left gives the length to return to. With levels 1, 2, 4 and a route
  // of 5 ids, leaving two levels picks 2, keeps level 1 and drops 3 ids.
  const uint32_t length = levels_[levels_.size() - count];
  levels_.resize(levels_.size() - count);
  const uint32_t now = GetRouteLength(current_);
  // SetCurrentRoute can shorten the route without touching the levels; the test keeps the unsigned
  // difference from wrapping, and the shorter route stays.
  if (now > length) RouteDropLast(current_, now - length);
}

// ---- fields ----

const TCell* TObjMaker::FindCell(uint32_t field) const {
  if (object_ == nullptr) return nullptr;
  // Even this const read changes current_ for a moment, so two threads must not read through one
  // maker.
  TFieldStep step(current_, field);
  return GetObjectCell(object_, current_);
}

const TCell* TObjMaker::FindCellAt(TConstRoute relative) const {
  if (object_ == nullptr) return nullptr;
  TOwnedRoute route(CopyRoute(current_));
  RouteConcat(route.Route, relative);
  return GetObjectCell(object_, route.Route);
}

const TCell* TObjMaker::GetCell(uint32_t field) const { return FindCell(field); }

int32_t TObjMaker::GetInt(uint32_t field) const { return ReadIntCell(FindCell(field)); }
std::string TObjMaker::GetStr(uint32_t field) const { return ReadStrCell(FindCell(field)); }
bool TObjMaker::GetBool(uint32_t field) const { return ReadBoolCell(FindCell(field), false); }
double TObjMaker::GetFloat(uint32_t field) const {
  return static_cast<double>(ReadFloatCell(FindCell(field), 0));
}

void TObjMaker::SetInt(uint32_t field, int32_t value) { PutCell(field, MakeIntCell(value)); }
void TObjMaker::SetStr(uint32_t field, std::string_view value) { PutCell(field, MakeStrCell(value)); }
void TObjMaker::SetBool(uint32_t field, bool value) { PutCell(field, MakeBoolCell(value ? -1 : 0)); }
void TObjMaker::SetFloat(uint32_t field, double value) { PutCell(field, MakeFloatCell(value)); }
void TObjMaker::SetCell(uint32_t field, PCell cell) { PutCell(field, cell); }

uint32_t TObjMaker::GetFieldCount(uint32_t field) const {
  if (object_ == nullptr) return 0;
  TFieldStep step(current_, field);
  return GetNodeCountAt(object_, current_);
}

bool TObjMaker::IsNode(uint32_t field) const { return GetCellType(FindCell(field)) == CELL_NODE; }

// Looks at the base route, so the answer does not depend on where Enter has moved the position.
bool TObjMaker::IsEmpty() const { return object_ == nullptr || GetObjectCell(object_, base_) == nullptr; }

// Removing field 2 of 4 turns fields 3 and 4 into 2 and 3; clearing it leaves the numbering alone.
// Field 0 acts on the current place itself. Without a container nothing happens, whereas a write
// raises.
void TObjMaker::DeleteField(uint32_t field, bool remove) {
  if (object_ == nullptr) return;
  TFieldStep step(current_, field);
  if (remove) DeleteObjectCell(object_, current_);
  else ClearObjectCell(object_, current_);
}

void TObjMaker::InsertField(uint32_t pos, PCell cell) {
  TCellPtr owned(cell);
  if (pos == 0) RaiseKxError(kPosNoIndex);
  // Past the end a plain store is enough, as it widens the NODE: with 3 fields, position 6 leaves
  // 4 and 5 empty. Position 2 instead inserts a slot and moves fields 2 and 3 to 3 and 4.
  if (pos > GetFieldCount(0)) {
    PutCell(pos, owned.release());
    return;
  }
  RequireContainer();
  InsertNodeSlotAt(object_, current_, pos);
  if (owned) PutCell(pos, owned.release());
}

void TObjMaker::DeleteItem(uint32_t field, uint32_t pos, bool clearOnly) {
  Enter(field);
  try {
    DeleteField(pos, !clearOnly);
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
  // Removal renumbers later items while cached makers keep their old routes, so the field's whole
  // cache is dropped once the deletion has succeeded. The message is logged when a cached maker
  // stood at pos or beyond.
  if (children_ && children_->ClearField(field, pos))
    MakerLog().Write("TChildRecords.Clear... метода БЫЛ рассинхронизирован с Get методом"_cp);
}

void TObjMaker::ClearField(uint32_t field) {
  DeleteField(field, false);
  if (children_) children_->ClearField(field);
}

// Tells whether PutCell is still this class's own, so that bulk writes may skip it. GCC compares
// the function a virtual call would reach with that of a plain probe. Elsewhere the exact type is
// compared, so a descendant that does not override PutCell also takes the slower path, with the
// same cells stored.
bool TObjMaker::PutCellIsPlain() const {
#if defined(__GNUC__) && !defined(__clang__)
  // GCC gives the function a virtual call on this object would reach.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
  using TPut = void (*)(TObjMaker*, uint32_t, PCell);
  static const TPut plain = [] {
    TObjMaker probe(CreateEmpty);
    return (TPut)(probe.*(&TObjMaker::PutCell));
  }();
  auto* self = const_cast<TObjMaker*>(this);
  const TPut own = (TPut)(self->*(&TObjMaker::PutCell));
#pragma GCC diagnostic pop
  return own == plain;
#else
  return typeid(*this) == typeid(TObjMaker);
#endif
}

// Takes over every cell whatever the outcome. Callers must not free them afterwards, even though
// the vector may still hold the old pointers.
void TObjMaker::PutCellsBelow(uint32_t field, std::vector<TRouteId>& ids, std::vector<PCell>& cells) {
  size_t handedOver = 0;
  auto freeRest = ScopeExit([&] {  // the cells not handed over are freed whatever happens
    for (size_t k = handedOver; k < cells.size(); ++k)
      if (cells[k]) FreeCell(cells[k]);
  });
  if (cells.empty()) return;
  RequireContainer();
  TFieldStep step(current_, field);
  if (PutCellIsPlain()) {
    handedOver = cells.size();  // SetObjectCellsBelow frees what it does not store
    SetObjectCellsBelow(object_, current_, ids.data(), cells.data(), cells.size());
    return;
  }
  const TRouteId* relative = ids.data();
  for (size_t k = 0; k < cells.size(); ++k) {
    const uint32_t length = GetRouteLength(current_);
    uint32_t n = 0;
    // Each relative route ends at its 0. For ids 1 2 0 3 0 the first cell goes to 1.2 and
    // `relative` moves on by 3; the second goes to 3.
    for (; relative[n] != 0; ++n) RouteAppend(current_, relative[n]);
    PCell cell = cells[k];
    // PutCell owns the cell from its first line, even if it raises, so the cell leaves freeRest's
    // range just before the call.
    cells[k] = nullptr;
    handedOver = k + 1;
    auto back = ScopeExit([&] { RouteDropLast(current_, GetRouteLength(current_) - length); });
    PutCell(0, cell);
    relative += n + 1;
  }
}

void TObjMaker::CopyLeaves(const TCell* source, TObjMaker& destination, TRoute& target) const {
  // The sub-tree is read from its cells directly, never by walking from the root for each leaf, and
  // every leaf is read before any is written (the destination may be this very container, whose NODEs
  // a write may move). The copies are then stored below the target route.
  std::vector<TRouteId> ids;
  std::vector<PCell> cells;
  auto freeHeld = ScopeExit([&] {  // until they are handed over
    for (PCell c : cells)
      if (c) FreeCell(c);
  });
  // The walk keeps its own stack of the NODEs it is in, each with the slot it has reached, so a deeply
  // nested record costs no call stack; a leaf's relative route is the slots on the stack.
  struct TFrame {
    const TCell* node;
    uint32_t slot;
    uint32_t count;
  };
  std::vector<TFrame> stack;
  auto take = [&](const TCell* cell) {
    // Empty slots and NODEs without leaves produce no entry. A list of 5 slots whose last filled
    // one is 3 is therefore copied as a list of 3.
    if (cell == nullptr) return;
    if (GetCellType(cell) == CELL_NODE) {
      stack.push_back({cell, 0, GetNodeSlotCount(cell)});
      return;
    }
    // Each frame's slot is the one being visited, so a leaf in slot 3 of the NODE in slot 2 gives
    // ids 2 3 0. A source that is itself a leaf gives just 0, the target place.
    for (const TFrame& f : stack) ids.push_back(f.slot);
    ids.push_back(0);
    // The place is made before the clone, so a failing push_back cannot lose a cell that nobody
    // holds yet.
    cells.push_back(nullptr);
    cells.back() = CloneCell(cell);
  };
  take(source);
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.slot == f.count) {
      stack.pop_back();
      continue;
    }
    // Advanced before the visit because slots count from 1 and `take` reads this number for the
    // route. `take` may also grow the stack and invalidate f, so f is not used after it.
    ++f.slot;
    take(GetNodeSlotCell(object_, f.node, f.slot));
  }
  // The target route is the destination's current route (and field) as the copy was asked for.
  TRoute saved = destination.current_;
  // The destination works on the target route for the duration of the write. Appending may move
  // that route, so the restore step passes the final pointer back to its owner before putting the
  // saved one in place.
  destination.current_ = target;
  freeHeld.Dismiss();
  auto restore = ScopeExit([&] {
    target = destination.current_;
    destination.current_ = saved;
  });
  destination.PutCellsBelow(0, ids, cells);
}

void TObjMaker::CopyTo(uint32_t field, TObjMaker& destination, uint32_t destinationField) const {
  TOwnedRoute target(CopyRoute(destination.current_));
  if (destinationField != 0) RouteAppend(target.Route, destinationField);
  // Only leaves are written later, so fields missing from the source would survive without this
  // clearing. A source without a container leaves the destination place empty.
  destination.DeleteField(destinationField, false);
  if (object_ == nullptr) return;
  CopyLeaves(FindCell(field), destination, target.Route);
}

void TObjMaker::WriteValuesAt(uint32_t field, const TMakerValue* values, size_t count) {
  // An unsupported kind is refused before anything is written; the cells given are freed.
  for (size_t i = 0; i < count; ++i) {
    if (values[i].kind() != TMakerValue::Kind::Float) continue;
    for (size_t k = 0; k < count; ++k)
      if (values[k].kind() == TMakerValue::Kind::Cell) {
        PCell c = values[k].AsCell();
        if (c) FreeCell(c);
      }
    RaiseKxError(kUnsupportedParamType);
  }
  if (field != 0) Enter(field);
  size_t i = 0;
  try {
    for (; i < count; ++i) {
      const TMakerValue& v = values[i];
      // The number follows the position in the list even when a value writes nothing: an integer,
      // an empty maker and a string fill fields 1 and 3 and leave 2 as it was. Fields beyond the
      // list are kept too.
      const auto n = static_cast<uint32_t>(i + 1);
      switch (v.kind()) {
        case TMakerValue::Kind::Int: SetInt(n, v.AsInt()); break;
        case TMakerValue::Kind::Bool: SetBool(n, v.AsInt() != 0); break;
        case TMakerValue::Kind::Str: SetStr(n, v.AsStr()); break;
        case TMakerValue::Kind::Cell: SetCell(n, v.AsCell()); break;
        case TMakerValue::Kind::Maker:
          if (v.AsMaker()) v.AsMaker()->CopyTo(0, *this, n);
          break;
        case TMakerValue::Kind::OtherObject: break;
        case TMakerValue::Kind::Float: break;
      }
    }
  } catch (...) {
    // Cell i was already handed to SetCell, which frees it on failure, so only the cells after it
    // are still to be freed.
    for (size_t k = i + 1; k < count; ++k)
      if (values[k].kind() == TMakerValue::Kind::Cell) {
        PCell c = values[k].AsCell();
        if (c) FreeCell(c);
      }
    if (field != 0) Leave();
    throw;
  }
  if (field != 0) Leave();
}

void TObjMaker::WriteValues(uint32_t field, std::initializer_list<TMakerValue> values) {
  WriteValuesAt(field, values.begin(), values.size());
}

void TObjMaker::WriteValues(uint32_t field, const std::vector<TMakerValue>& values) {
  WriteValuesAt(field, values.data(), values.size());
}

std::vector<int32_t> TObjMaker::ReadIntValues(uint32_t field) const {
  // The list's NODE is found once; its slots are read from there.
  const TCell* list = FindCell(field);
  // A missing cell or one that is not a NODE counts 0 slots and gives an empty result. Empty slots
  // keep their entry, so element i - 1 always belongs to field i.
  const uint32_t count = GetNodeSlotCount(list);
  std::vector<int32_t> out;
  out.reserve(count);
  for (uint32_t i = 1; i <= count; ++i) out.push_back(ReadIntCell(GetNodeSlotCell(object_, list, i)));
  return out;
}

void TObjMaker::WriteIntValues(uint32_t field, const std::vector<int32_t>& values) {
  // The old list goes first, so a shorter one leaves no tail behind and an empty one just clears
  // the field.
  ClearField(field);
  if (values.empty()) return;
  if (!PutCellIsPlain()) {  // an overriding PutCell sees every field as SetInt gives it
    Enter(field);
    try {
      for (size_t i = 0; i < values.size(); ++i) SetInt(static_cast<uint32_t>(i + 1), values[i]);
    } catch (...) {
      Leave();
      throw;
    }
    Leave();
    return;
  }
  std::vector<TRouteId> ids;
  std::vector<PCell> cells;
  // Two ids per value, the field number and its closing 0: the values 10 and 20 give 1 0 2 0.
  // Reserving the cells as well means push_back cannot fail after MakeIntCell has made one.
  ids.reserve(2 * values.size());
  cells.reserve(values.size());
  try {
    for (size_t i = 0; i < values.size(); ++i) {
      ids.push_back(static_cast<TRouteId>(i + 1));
      ids.push_back(0);
      cells.push_back(MakeIntCell(values[i]));
    }
  } catch (...) {
    for (PCell c : cells) FreeCell(c);
    throw;
  }
  PutCellsBelow(field, ids, cells);
}

std::unique_ptr<TIndexList> TObjMaker::ReadIntList(uint32_t field) const {
  auto list = std::make_unique<TIndexList>();
  // The cast keeps the 32 bits, so a stored -1 enters the list as 4294967295; WriteIntList casts
  // the other way.
  for (int32_t v : ReadIntValues(field)) list->AddValue(static_cast<uint32_t>(v));
  return list;
}

void TObjMaker::WriteIntList(uint32_t field, const TIndexList& list) {
  std::vector<int32_t> values;
  values.reserve(static_cast<size_t>(list.Count()));
  for (int32_t i = 1; i <= list.Count(); ++i) values.push_back(static_cast<int32_t>(list.GetValue(i)));
  WriteIntValues(field, values);
}

const TCell* TObjMaker::FindRootField(const TCell* container, uint32_t field) {
  if (container == nullptr) return nullptr;
  TOwnedRoute route(AllocRoute(1));
  if (field != 0) RouteAppend(route.Route, field);
  return GetObjectCell(const_cast<PCell>(container), route.Route);
}

// ---- whole record ----

void TObjMaker::Compact() {
  if (object_) DoCompact();
}

void TObjMaker::SaveToFile(const std::string& fileName) { SaveObjectToFile(object_, fileName); }

void TObjMaker::LoadFromFile(const std::string& fileName) {
  PCell loaded = LoadObjectFromFile(fileName);
  // owns_ is set only after SetObject, which frees the previous container by the old flag; set
  // earlier, it would free a borrowed one. A failed load changes nothing.
  SetObject(loaded);
  // Nobody else holds the loaded container: the maker frees it.
  owns_ = true;
}

// ---- child objects ----

TChildRecords& TObjMaker::GetChildren() {
  if (!children_) children_ = std::make_unique<TChildRecords>(this);
  return *children_;
}

TChildRecords::~TChildRecords() { Clear(); }

void TChildRecords::RegisterClass(uint32_t field, TObjMakerClass makerClass) {
  // Registering a field again replaces its class for makers created later; those already cached
  // stay.
  for (auto& entry : classes_)
    if (entry.first == field) {
      entry.second = makerClass;
      return;
    }
  classes_.emplace_back(field, makerClass);
}

TObjMaker* TChildRecords::GetChild(uint32_t field, uint32_t pos) {
  if (pos == 0) RaiseKxError(kPosNoIndex);
  auto& elements = children_[field];
  if (auto it = elements.find(pos); it != elements.end()) return it->second.get();
  TObjMakerClass makerClass = nullptr;
  for (const auto& entry : classes_)
    if (entry.first == field) makerClass = entry.second;
  if (makerClass == nullptr) RaiseKxError(kNoClassForProperty);
  // The maker stands at the field during creation, because AttachSub starts from the source's
  // current route: at 4, field 2 and position 3 give 4.2.3.
  maker_->Enter(field);
  std::unique_ptr<TObjMaker> child;
  try {
    child = makerClass(maker_, pos, 0);
  } catch (...) {
    maker_->Leave();
    throw;
  }
  maker_->Leave();
  // The cache owns the child; the pointer returned is valid until the field or the whole cache is
  // cleared, which Reset also does.
  TObjMaker* made = child.get();
  elements[pos] = std::move(child);
  maker_->ChildCreated(field, made);
  return made;
}

void TChildRecords::Clear() { children_.clear(); }

bool TChildRecords::ClearField(uint32_t field, uint32_t pos) {
  auto it = children_.find(field);
  if (it == children_.end()) return false;
  // Positions are sorted, so the last key is the highest. With 1 and 4 cached, pos 3 gives true
  // and pos 5 false; pos 0 is false too. The field's makers are dropped in every case.
  const bool covered = pos >= 1 && !it->second.empty() && it->second.rbegin()->first >= pos;
  children_.erase(it);
  return covered;
}

}  // namespace kx
