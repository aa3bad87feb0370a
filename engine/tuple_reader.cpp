/*
 * Reads the attribute values named by a query from one object into a single container, then finds
 * each value again by the route it was stored under. Building walks the query tree and the object
 * together, entering (IDA, element) on a point, then slot 1 for functions or slot 2 for the nested
 * set. GetValue rebuilds that route, so its query must number functions as the building one did.
 * Separate functions read one value along a path without a query and can leave it with a cached
 * reader.
 */
#include "engine/tuple_reader.h"

#include "engine/data_engine.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/routes.h"
#include "foundation/sys_log.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// Enters (a, b) on the point for the scope; the point comes back also when the scope ends by an error.
class TTupleStep {
 public:
  // Leave runs only after an Enter that returned: when Enter throws, the object was never
  // constructed and its destructor is skipped.
  TTupleStep(THDSPoint& point, int32_t a, int32_t b = 0) : point_(point) { point_.Enter(a, b); }
  ~TTupleStep() { point_.Leave(); }
  TTupleStep(const TTupleStep&) = delete;
  TTupleStep& operator=(const TTupleStep&) = delete;

 private:
  THDSPoint& point_;
};

[[noreturn]] void RaiseTupleBadIndex() { RaiseKxError(kTupleBadIndex); }

// The step's IDA and element as the signed numbers the query and the views use (a path keeps them
// unsigned; one beyond the signed range becomes negative and is refused where it is used).
int32_t TupleStepIda(const TAtomCustomPath& path, int32_t i) { return static_cast<int32_t>(path.GetId(i)); }
int32_t TupleStepElement(const TAtomCustomPath& path, int32_t i) { return static_cast<int32_t>(path.GetIndex(i)); }

void AppendTupleRouteId(TRoute& route, uint32_t id) {
  if (id == 0) RaiseKxError(kBadTupleRoute);
  RouteAppend(route, id);
}

// The functions of one element at the point: slot k of the point's NODE gets function k's value.
void ReadTupleFuncs(TDataEngine& engine, TStructValEx& object, int32_t ida, int32_t element, const TCFuncs& funcs,
                    THDSPoint& point) {
  // k counts every function, read or not, so a failed one leaves a gap: with three functions and
  // the second failing, the values still lie in slots 1 and 3, where GetValue looks for them.
  for (int32_t k = 1; k <= funcs.Count(); ++k) {
    TCFunc& func = funcs.Get(k);
    std::unique_ptr<TCustomVal> value;
    try {
      value = engine.ReadThroughOutFunc(object, ida, element, func.FuncIndex, func.NearValue.get(),
                                        func.FarValue.get());
    } catch (const std::exception&) {
      // The error itself is reported where it was raised; the tuple goes on without this value.
      TSysLog::WriteTo(kDataReaderLogChannel, kTupleValueFailed);
      value.reset();
    }
    if (!value) continue;
    // Saving is outside the try, so an error raised by SaveTo ends the whole read rather than
    // skipping one value.
    TTupleStep step(point, k);
    value->SaveTo(point);
  }
}

// One attribute set of the query for the object, below the point's route.
void ReadTupleAttrs(TDataEngine& engine, TStructValEx& object, const TCAttrs& attrs, int32_t readerElem,
                    THDSPoint& point) {
  for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
    const TCAttr* attr = attrs.Get(ida);
    if (!attr) continue;
    for (int32_t j = 0; j <= attr->ElemCount(); ++j) {
      const TCElem* elem = j == 0 ? attr : attr->GetElem(j);
      if (!elem || (!elem->HasFuncs() && !elem->HasAttrs())) continue;
      // Only the number read changes, not the place stored: with readerElem 5, a flagged query at
      // j = 2 reads element 5 and saves under (ida, 2), the route GetValue builds from the path.
      const int32_t element = elem->UseReaderElem ? readerElem : j;
      TTupleStep node(point, ida, j);
      if (elem->HasFuncs()) {
        TTupleStep funcs(point, kTupleFuncSlot);
        ReadTupleFuncs(engine, object, ida, element, *elem->GetFuncs(), point);
      }
      if (elem->HasAttrs()) {
        TTupleStep nested(point, kTupleNestedSlot);
        // An element that cannot be stepped into is no error; nothing is saved for its nested
        // fields and the walk goes on.
        if (object.CanStep(ida, element)) {
          std::unique_ptr<TStructValEx> next = object.StepCopy(ida, element);
          ReadTupleAttrs(engine, *next, *elem->GetAttrs(), readerElem, point);
        }
      }
    }
  }
}

}  // namespace

// ---- the query ----

int32_t TCFuncs::Find(int32_t funcIndex, const TObject* tag) const {
  for (size_t k = 0; k < items_.size(); ++k)
    if (items_[k]->FuncIndex == funcIndex && items_[k]->Tag == tag) return static_cast<int32_t>(k) + 1;
  return 0;
}

TCFunc& TCFuncs::Add(std::unique_ptr<TCFunc> func) {
  items_.push_back(std::move(func));
  return *items_.back();
}

TCElem::TCElem() = default;
TCElem::~TCElem() = default;

TCAttrs& TCElem::EnsureAttrs() {
  if (!attrs_) attrs_ = std::make_unique<TCAttrs>();
  return *attrs_;
}

TCFuncs& TCElem::EnsureFuncs() {
  if (!funcs_) funcs_ = std::make_unique<TCFuncs>();
  return *funcs_;
}

TCElem* TCAttr::GetElem(int32_t j) const {
  if (j < 1 || j > ElemCount()) return nullptr;
  return elems_[static_cast<size_t>(j - 1)].get();
}

// Growing leaves the slots in between null: EnsureElem(3) on an empty list gives three slots and
// one query, in the third. Resizing moves pointers only, so references to queries handed out
// earlier stay good.
TCElem& TCAttr::EnsureElem(int32_t j) {
  if (j < 1) RaiseTupleBadIndex();
  if (j > ElemCount()) elems_.resize(static_cast<size_t>(j));
  std::unique_ptr<TCElem>& slot = elems_[static_cast<size_t>(j - 1)];
  if (!slot) slot = std::make_unique<TCElem>();
  return *slot;
}

TCAttr* TCAttrs::Get(int32_t ida) const {
  if (ida < 1 || ida > Count()) return nullptr;
  return items_[static_cast<size_t>(ida - 1)].get();
}

TCAttr& TCAttrs::Ensure(int32_t ida) {
  if (ida < 1) RaiseTupleBadIndex();
  if (ida > Count()) items_.resize(static_cast<size_t>(ida));
  std::unique_ptr<TCAttr>& slot = items_[static_cast<size_t>(ida - 1)];
  if (!slot) slot = std::make_unique<TCAttr>();
  return *slot;
}

TCElem* TCQuery::FindElem(const TAtomCustomPath& path, bool create) {
  TCAttrs* attrs = &attrs_;
  TCElem* found = nullptr;
  for (int32_t i = 1; i <= path.GetCount(); ++i) {
    if (!attrs) return nullptr;  // the previous element leads to nothing the query holds
    const int32_t ida = TupleStepIda(path, i);
    const int32_t element = TupleStepElement(path, i);
    if (create) {
      TCAttr& attr = attrs->Ensure(ida);
      found = element == 0 ? static_cast<TCElem*>(&attr) : &attr.EnsureElem(element);
      // The last step gets no nested set, since an empty one would turn HasAttrs true and make the
      // read step into an object with nothing to read there.
      attrs = i < path.GetCount() ? &found->EnsureAttrs() : nullptr;
    } else {
      TCAttr* attr = attrs->Get(ida);
      if (!attr) return nullptr;
      found = element == 0 ? attr : attr->GetElem(element);
      if (!found) return nullptr;
      attrs = found->GetAttrs();
    }
  }
  return found;
}

void TCQuery::AddFunc(const TAtomCustomPath& path, int32_t funcIndex, const TObject* tag,
                      std::unique_ptr<TAtomValue> nearValue, std::unique_ptr<TAtomValue> farValue) {
  // Checked first because FindElem answers null for a path without steps, and its result is
  // dereferenced below.
  if (path.GetCount() == 0) RaiseKxError(kBadTupleRoute);
  TCElem* elem = FindElem(path, true);
  TCFuncs& funcs = elem->EnsureFuncs();
  // A repeated index and tag keep their number k, so replacing the parameter values does not shift
  // the slots of other functions.
  const int32_t k = funcs.Find(funcIndex, tag);
  TCFunc* func = k != 0 ? &funcs.Get(k) : nullptr;
  if (!func) {
    auto made = std::make_unique<TCFunc>();
    made->FuncIndex = funcIndex;
    made->Tag = tag;
    func = &funcs.Add(std::move(made));
  }
  func->NearValue = std::move(nearValue);
  func->FarValue = std::move(farValue);
}

void TCQuery::MarkElem(const TAtomCustomPath& path, bool flag) {
  if (TCElem* elem = FindElem(path, false)) elem->UseReaderElem = flag ? 1 : 0;
}

// ---- the reader ----

TCortegeReader::TCortegeReader() : point_(std::make_unique<HDSPPtr>(nullptr, false)) {}

TCortegeReader::~TCortegeReader() { DropResult(); }

void TCortegeReader::DropResult() {
  // The point lets go of the container before it is freed, so it is never left over a dead cell.
  point_->SetContainer(nullptr);
  if (ownsResult_) FreeObject(result_);
  result_ = nullptr;
  ownsResult_ = 0;
}

void TCortegeReader::SetQuery(std::unique_ptr<TCQuery> query) { query_ = std::move(query); }

void TCortegeReader::Read(TStructValEx& object) {
  TDataEngine& engine = SessionDataEngine();
  // Building happens on a separate point, so an error during the walk leaves result_ and point_
  // untouched; the old result is dropped only once the new container has been taken.
  auto build = std::make_unique<HDSPPtr>(true);
  if (query_) ReadTupleAttrs(engine, object, query_->GetAttrs(), ReaderElem, *build);
  PObject made = build->TakeContainer();
  DropResult();
  result_ = made;
  ownsResult_ = 1;
  point_->SetContainer(result_);
  point_->ResetPoint();
}

TObjectPtr TCortegeReader::TakeResult() {
  if (!ownsResult_) return nullptr;
  TObjectPtr taken(result_);
  ownsResult_ = 0;
  result_ = nullptr;
  point_->SetContainer(nullptr);
  return taken;
}

TObjectPtr TCortegeReader::ReadTuple(TStructValEx& object) {
  Read(object);
  return TakeResult();
}

void TCortegeReader::SetResult(PObject container) {
  DropResult();
  // DropResult has cleared ownsResult_, and leaving it at 0 keeps the destructor and TakeResult
  // off the caller's container.
  result_ = container;
  point_->SetContainer(result_);
  point_->ResetPoint();
}

void TCortegeReader::GetValue(const TType*, TCustomVal& value, const TAtomCustomPath& path, int32_t funcIndex,
                              const TObject* tag) {
  // Mirrors the nesting of ReadTupleAttrs. For the steps (5, 0), (2, 3) and function 1 the ids are
  // 5, then 2 for the nested set, 2 and 3 for the second step, and 1, 1 for function slot and
  // number; element 0 adds no id.
  TRoute route = CopyRoute(EmptyRoute());
  try {
    for (int32_t i = 1; i <= path.GetCount(); ++i) {
      if (i > 1) AppendTupleRouteId(route, kTupleNestedSlot);
      AppendTupleRouteId(route, path.GetId(i));
      if (path.GetIndex(i) != 0) AppendTupleRouteId(route, path.GetIndex(i));
    }
    const TCElem* elem = query_ ? query_->FindElem(path, false) : nullptr;
    const int32_t k = elem && elem->GetFuncs() ? elem->GetFuncs()->Find(funcIndex, tag) : 0;
    AppendTupleRouteId(route, kTupleFuncSlot);
    // A function the query does not hold has k = 0, which is refused here as a route id.
    AppendTupleRouteId(route, static_cast<uint32_t>(k));
  } catch (...) {
    FreeRoute(route);
    throw;
  }
  point_->ResetPoint();
  point_->SetRoute(route);
  value.LoadFrom(point_, false);
}

TObjectPtr TupleFromBytes(const void* data, size_t size) {
  // The check comes first because reading the header and computing size - 4 both need at least
  // four bytes. A block of 20 bytes yields its header plus 16 bytes of payload.
  CheckObjectBlock(data, size);
  const auto* bytes = static_cast<const uint8_t*>(data);
  return TObjectPtr(CreateCell(CellTypeOfHeader(ReadCellHeader(bytes)), bytes + 4, size - 4));
}

std::string TupleBytes(const TCell* tuple) {
  TObjectPtr compact(CompactObjectCopy(tuple));
  return std::string(reinterpret_cast<const char*>(compact.get()), GetCellSize(compact.get()));
}

// ---- single reads ----

namespace {

// The object's text for the failure line; a text that cannot be made does not hide the failure.
std::string PathReadObjectText(const TStructValEx& object) {
  try {
    return DescribeVal(&object, true);
  } catch (const std::exception&) {
    return std::string(kCaptionError);
  }
}

}  // namespace

std::unique_ptr<TCustomVal> ReadValueByPath(TStructValEx& object, const TAtomCustomPath& path, int32_t funcIndex,
                                            TAtomValue* nearValue, TAtomValue* farValue) {
  try {
    // Only the steps before the last are tested, as the last names the attribute to read. A path
    // broken earlier answers none, without a failure line; a one-step path skips the test.
    if (path.GetCount() > 1 && !object.CanFollowPath(path, path.GetCount() - 1)) return nullptr;
    std::unique_ptr<TStructValEx> owner = object.CloneView();
    TAttr* attr = nullptr;
    int32_t element = 0;
    owner->WalkToOwner(path, attr, element);
    if (!attr) RaiseKxError(kPathOwnerNoAttr);
    return SessionDataEngine().ReadThroughOutFunc(*owner, attr->IDA, element, funcIndex, nearValue, farValue);
  } catch (const std::exception&) {
    TSysLog::WriteFmtTo(kPathReadLogChannel, kPathReadFailedFmt,
                        {PathReadObjectText(object), TAtomValue::GetDescription(&path, true)});
    throw;
  }
}

TSharedObj* TCachedReader::Keep(std::unique_ptr<TSharedObj> holder) {
  if (!values_) values_ = std::make_unique<std::vector<std::unique_ptr<TSharedObj>>>();
  values_->push_back(std::move(holder));
  return values_->back().get();
}

TSharedObj* ReadValueByPathShared(TCachedReader& reader, const TAtomDataAddr& address, const TAtomCustomPath& path,
                                  int32_t funcIndex, TAtomValue* nearValue, TAtomValue* farValue) {
  // Declared outside the block so that the value survives the object view, which is freed at the
  // closing brace.
  std::unique_ptr<TCustomVal> value;
  {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(address);
    value = ReadValueByPath(*object, path, funcIndex, nearValue, farValue);
  }
  auto holder = std::make_unique<TSharedObj>();
  // With no value the holder is still kept, empty, so the caller gets a holder either way.
  if (value) holder->SetSharedObject(value.release());
  return reader.Keep(std::move(holder));
}

}  // namespace kx
