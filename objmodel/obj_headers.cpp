/*
 * Creates containers that carry a header and reads single attribute values out of stored objects.
 * Scalar reads by object id open a temporary object view and go through the reader over a view,
 * which fetches one value view, converts it and frees it. Path reads end in the same attribute
 * read, and the list search opens the elements' objects in turn until one matches. No state is
 * kept here between calls, but the list search moves the position of the list it is given.
 */
#include "objmodel/obj_headers.h"

#include <cstring>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/hds_point.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {

// ---- header containers ----

namespace {

// The size sets both the header length and the number of bytes copied, so a given source must hold
// at least 32 readable bytes for an object and 20 for a record.
PObject CreateWithHeader(uint32_t size, const void* source) {
  PObject c = CreateObject(CELL_OBJECT, size);
  if (source) std::memcpy(GetObjectHeaderData(c), source, size);
  return c;
}

}  // namespace

PObject CreateObjectWithHeader(const void* source) { return CreateWithHeader(kObjectHeaderDataSize, source); }

PObject CreateRecordWithHeader(const void* source) { return CreateWithHeader(kRecordHeaderDataSize, source); }

uint8_t* GetObjHeader(PObject container) { return GetObjectHeaderData(container); }

uint32_t GetObjCellID(const TCell* container) {
  if (!container || GetObjectHeaderDataSize(container) < 4) return 0;
  uint32_t id = 0;
  // Copying the word puts no demand on the alignment of the header data; the cast only drops const
  // for the accessor, and nothing is written.
  std::memcpy(&id, GetObjectHeaderData(const_cast<TCell*>(container)), 4);
  return id;
}

// The reference points into the container's own header, so it must not be used after the container
// is freed. With no word to refer to, a bad container raises here instead of giving 0.
uint32_t& GetObjCellIDRef(PObject container) {
  if (!container) RaiseKxError(kNullPointer);
  if (GetObjectHeaderDataSize(container) < 4) RaiseKxError(kObjectDamaged);
  return *reinterpret_cast<uint32_t*>(GetObjectHeaderData(container));
}

// ---- readers over a view ----

std::unique_ptr<TCustomVal> ReadAttrVal(TStructVal& view, int32_t ida, int32_t element) {
  return view.GetAttrVal(ida, element);
}


int32_t ReadAttrDate(TStructVal& view, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> v = view.GetAttrVal(ida, element);
  return TAtomVal::GetValDate(v.get(), 0);
}

long double ReadAttrFloat(TStructVal& view, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> v = view.GetAttrVal(ida, element);
  return TAtomVal::GetValFloat(v.get(), 0);
}

std::string ReadAttrText(TStructVal& view, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> v = view.GetAttrVal(ida, element);
  return TAtomVal::GetValText(v.get(), std::string());
}

uint32_t ReadAttrObjectID(TStructVal& view, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> v = view.GetAttrVal(ida, element);
  const TAtomDataAddr* address = AtomOfView<TAtomDataAddr>(v.get());
  return address ? address->GetObjectID() : 0;
}

int32_t ReadAttrListCount(TStructVal& view, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> v = view.GetAttrVal(ida, element);
  if (!v) return 0;
  auto* list = dynamic_cast<TListVal*>(v.get());
  if (!list) RaiseInvalidCast();
  return list->Count();
}

bool ReadAttrLogic(TStructVal& view, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> v = view.GetAttrVal(ida, element);
  return TAtomVal::GetValLogic(v.get(), false);
}

// ---- readers by object id ----

std::unique_ptr<TCustomVal> ReadObjectAttributeValue(uint32_t ido, int32_t ida, int32_t element) {
  return TStructVal::CreateById(ido)->GetAttrVal(ida, element);
}

int32_t ReadObjAttrDate(uint32_t ido, int32_t ida, int32_t element) {
  // The temporary object view lives until the end of the full expression, so it is still open
  // while ReadAttrDate works; the typed readers below rely on the same rule.
  return ReadAttrDate(*TStructVal::CreateById(ido), ida, element);
}

long double ReadObjAttrFloat(uint32_t ido, int32_t ida, int32_t element) {
  return ReadAttrFloat(*TStructVal::CreateById(ido), ida, element);
}

uint32_t ReadObjAttrObjectID(uint32_t ido, int32_t ida, int32_t element) {
  return ReadAttrObjectID(*TStructVal::CreateById(ido), ida, element);
}

int32_t ReadObjAttrListCount(uint32_t ido, int32_t ida, int32_t element) {
  return ReadAttrListCount(*TStructVal::CreateById(ido), ida, element);
}

bool ReadObjAttrLogic(uint32_t ido, int32_t ida, int32_t element) {
  return ReadAttrLogic(*TStructVal::CreateById(ido), ida, element);
}

TPackedDate ReadObjAttrPackedDate(uint32_t ido, int32_t ida, int32_t element) {
  return DayNumberToPackedDate(ReadObjAttrDate(ido, ida, element));
}

double ReadObjAttrDateTime(uint32_t ido, int32_t ida, int32_t element) {
  // The value passes through a whole day number first, so a time of day in the attribute does not
  // reach the result. An empty attribute goes in as day 0.
  return PackedDateToDateTime(ReadObjAttrPackedDate(ido, ida, element));
}

std::unique_ptr<TStructVal> ReadObjAttrObject(uint32_t ido, int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> v = ReadObjectAttributeValue(ido, ida, element);
  const TAtomDataAddr* address = AtomOfView<TAtomDataAddr>(v.get());
  if (!address || address->GetObjectID() == 0) return nullptr;
  return TStructVal::CreateByAddr(*address);
}

// ---- object references ----

std::unique_ptr<TDObjRef> MakeObjectRef(const TKxVariant& value) {
  if (value.Kind() != TVariantKind::Integer) RaiseCaseOutOfRange("VarType(ADObj)");
  std::unique_ptr<TStructVal> view = TStructVal::CreateById(static_cast<uint32_t>(value.AsInteger()));
  return std::make_unique<TDObjRef>(view.release(), true);
}

std::unique_ptr<TDObjRef> MakeObjectRef(TObject* value) {
  // The caller's view is only borrowed, so it must outlive the returned reference; a view opened
  // from an address below is handed over to the reference instead.
  if (auto* view = dynamic_cast<TStructVal*>(value)) return std::make_unique<TDObjRef>(view, false);
  if (auto* address = dynamic_cast<TAtomDataAddr*>(value)) {
    std::unique_ptr<TStructVal> view = TStructVal::CreateByAddr(*address);
    return std::make_unique<TDObjRef>(view.release(), true);
  }
  throw EInvalidArgument(std::string(kObjIsText));
}

// ---- paths and lists ----

std::unique_ptr<TCustomVal> ReadViewByPath(TStructVal& view, const TAtomPath& path) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructVal> owner = view.FollowPathToOwner(path, attr, element);
  // A path that yields no owner or no attribute gives none rather than an error; the null set
  // above keeps attr testable if it was not filled in.
  if (!owner || !attr) return nullptr;
  return owner->GetAttrVal(attr->IDA, element);
}

std::unique_ptr<TCustomVal> ReadByPath(uint32_t ido, const TAtomPath& path) {
  return ReadViewByPath(*TStructVal::CreateById(ido), path);
}

namespace {

// The current element's object view when its attribute element is an atom equal to the value.
std::unique_ptr<TStructVal> MatchCurrent(TListVal& list, int32_t ida, int32_t element, const TAtomValue& value) {
  const auto* address = dynamic_cast<const TAtomDataAddr*>(list.GetData());
  if (!address) RaiseInvalidCast();
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(*address);
  std::unique_ptr<TCustomVal> v = object->GetAttrVal(ida, element);
  const auto* atom = dynamic_cast<const TAtomVal*>(v.get());
  // A missing value or a view that is not an atom is simply no match, whereas an element that is
  // not an address raises above.
  if (atom && TAtomValue::CompareWithOperation(atom->GetValue(), coEqual, &value)) return object;
  return nullptr;
}

}  // namespace

// The loop looks at an element before moving on, hence the empty check and First ahead of it. With
// three elements, where reading the second throws and the third matches, one line is logged and
// the third's object is returned, leaving the list on that element. An error from MoveListValNext
// falls outside the try and ends the search.
std::unique_ptr<TStructVal> FindInList(TListVal* list, int32_t ida, int32_t element, const TAtomValue& value) {
  if (!list || list->Count() == 0) return nullptr;
  list->First();
  do {
    try {
      if (std::unique_ptr<TStructVal> found = MatchCurrent(*list, ida, element, value)) return found;
    } catch (const std::exception& e) {
      // One unreadable element does not stop the search.
      TSysLog::WriteTo(kObjUtilsLogChannel, Format("FindInList: %s", {e.what()}));
    }
  } while (MoveListValNext(*list));
  return nullptr;
}

std::unique_ptr<TStructVal> FindInListByFloat(TListVal* list, int32_t ida, int32_t element, long double number) {
  TAtomFloat value(number);
  return FindInList(list, ida, element, value);
}

}  // namespace kx
