#pragma once
// The tuple reader: the values of a fixed set of attribute paths of one object, read through outgoing
// functionals into one object container (a tuple; the classes call it a cortege), and taken out again
// field by field.
//
// A query (TCQuery) names the fields: for each path of (IDA, element) steps, the functions to read there,
// each an outgoing functional number (0: the attribute's default), a tag told apart by identity, and an
// optional near and far parameter value. The server half of a data source reads one tuple per object
// (ReadTuple) and sends its compact bytes; the client half builds the same query, is handed each received
// tuple (SetResult, after TupleFromBytes has checked the bytes) and answers each field with GetValue.
// The layout of a tuple is in doc/tuple.md.
//
// Failure rules: a value that fails to read while a tuple is built is logged on "omDataReader"
// ("Ошибка при получении значения") and its slot left empty; the tuple is still built. A read that fails
// otherwise frees the new tuple and keeps the previous result. GetValue on a received tuple loads the
// value view from the cell found at the field's route: no cell gives an empty value, a damaged cell
// (a NODE where a value belongs, a payload of the wrong size) raises the value's own clear error and
// leaves the view as it was.
//
// ReadValueByPath reads one value along a path; ReadValueByPathShared keeps what it read in a cached
// reader (TCachedReader) until that is cleared.
//
// Ownership: a query owns its attribute and element queries, functions and their values; a reader owns
// its query and the tuples it read itself, never one it is given. Everything is used by one thread, the
// one of the session the reads run in.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "objmodel/hds_point.h"
#include "objmodel/shared_obj.h"
#include "objmodel/value_views.h"
#include "values/atoms.h"

namespace kx {

class TAtomCustomPath;
class TAtomDataAddr;
class TStructValEx;
class TType;

inline constexpr std::string_view kDataReaderLogChannel = "omDataReader";
// The blank channel name of the path-read failure line.
inline constexpr std::string_view kPathReadLogChannel = " ";
inline constexpr std::string_view kTupleValueFailed = "Ошибка при получении значения"_cp;
inline constexpr std::string_view kPathReadFailedFmt = "Obj=%s Path=%s";
inline constexpr std::string_view kBadTupleRoute = "некорректный индекс для маршрута (для Route)"_cp;
inline constexpr std::string_view kPathOwnerNoAttr = "Attr = nil";
inline constexpr std::string_view kTupleBadIndex = "некорректный индекс (NO_INDEX)"_cp;

// Slots below an element's node in a tuple.
inline constexpr int32_t kTupleFuncSlot = 1;
inline constexpr int32_t kTupleNestedSlot = 2;

// One function of an element query.
class TCFunc : public TObject {
  KX_CLASS(TCFunc, TObject)

 public:
  int32_t FuncIndex = 0;               // outgoing functional number; 0 the attribute's default
  const TObject* Tag = nullptr;        // compared by identity, never used otherwise
  std::unique_ptr<TAtomValue> NearValue;  // owned, may be none
  std::unique_ptr<TAtomValue> FarValue;   // owned, may be none
};

// The functions of an element query, in the order they were added (numbered from 1).
class TCFuncs : public TObject {
  KX_CLASS(TCFuncs, TObject)

 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Function k (1..Count).
  TCFunc& Get(int32_t k) const { return *items_.at(static_cast<size_t>(k - 1)); }
  // The number of the function with this index and tag; 0 when there is none.
  int32_t Find(int32_t funcIndex, const TObject* tag) const;
  TCFunc& Add(std::unique_ptr<TCFunc> func);

 private:
  std::vector<std::unique_ptr<TCFunc>> items_;
};

class TCAttrs;

// The query of one attribute element: what to read there, and what to read in the object it leads to.
class TCElem : public TObject {
  KX_CLASS(TCElem, TObject)

 public:
  TCElem();
  ~TCElem() override;

  // The nested attribute set (for the object this element leads to) and the functions; none until made.
  TCAttrs* GetAttrs() const { return attrs_.get(); }
  TCAttrs& EnsureAttrs();
  TCFuncs* GetFuncs() const { return funcs_.get(); }
  TCFuncs& EnsureFuncs();
  bool HasFuncs() const { return funcs_ && funcs_->Count() > 0; }
  bool HasAttrs() const { return attrs_ != nullptr; }

  // Read the element number set in the reader instead of this element's own number (values are still
  // stored under the own number).
  uint8_t UseReaderElem = 0;

 private:
  std::unique_ptr<TCAttrs> attrs_;
  std::unique_ptr<TCFuncs> funcs_;
};

// The query of one attribute: itself the element-0 query, and the queries of elements 1..n.
class TCAttr : public TCElem {
  KX_CLASS(TCAttr, TCElem)

 public:
  int32_t ElemCount() const { return static_cast<int32_t>(elems_.size()); }
  // The query of element j (1..ElemCount); none for an empty slot or j outside.
  TCElem* GetElem(int32_t j) const;
  // Grows the list to j; j below 1 raises "некорректный индекс (NO_INDEX)".
  TCElem& EnsureElem(int32_t j);

 private:
  std::vector<std::unique_ptr<TCElem>> elems_;
};

// Attribute queries indexed by IDA (1-based, with empty slots).
class TCAttrs : public TObject {
  KX_CLASS(TCAttrs, TObject)

 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // None for an empty slot or an IDA outside.
  TCAttr* Get(int32_t ida) const;
  // Grows the list to the IDA; an IDA below 1 raises "некорректный индекс (NO_INDEX)".
  TCAttr& Ensure(int32_t ida);

 private:
  std::vector<std::unique_ptr<TCAttr>> items_;
};

class TCQuery : public TObject {
  KX_CLASS(TCQuery, TObject)

 public:
  TCAttrs& GetAttrs() { return attrs_; }
  const TCAttrs& GetAttrs() const { return attrs_; }

  // Finds or makes the element query of the path and gives it the function: one with the same index
  // and tag takes the new values (the old ones are freed), else a new one is appended. The query owns
  // the values. A path without steps raises "некорректный индекс для маршрута (для Route)".
  void AddFunc(const TAtomCustomPath& path, int32_t funcIndex, const TObject* tag,
               std::unique_ptr<TAtomValue> nearValue, std::unique_ptr<TAtomValue> farValue);
  // Sets the use-reader-element flag of the path's element query; nothing when the query has none.
  void MarkElem(const TAtomCustomPath& path, bool flag);
  // The element query of the path: each step (IDA, element) takes the attribute query at IDA (element
  // 0) or its element query, and the next step searches that one's nested set. With create the missing
  // queries are made; without, a step the query does not hold answers none. None for no steps.
  TCElem* FindElem(const TAtomCustomPath& path, bool create);

 private:
  TCAttrs attrs_;
};

class TCortegeReader : public TObject {
  KX_CLASS(TCortegeReader, TObject)

 public:
  TCortegeReader();
  ~TCortegeReader() override;
  TCortegeReader(const TCortegeReader&) = delete;
  TCortegeReader& operator=(const TCortegeReader&) = delete;

  // Frees the held query and holds the given one.
  void SetQuery(std::unique_ptr<TCQuery> query);
  TCQuery* GetQuery() const { return query_.get(); }

  // Builds the tuple of the object in the calling thread's session and holds it as its own result (the
  // previous result is dropped, freed when owned). Without a query the tuple is empty. On a failure
  // other than a value's read the new tuple is freed and the previous result stays.
  void Read(TStructValEx& object);
  // The result the reader owns, given up (the reader then holds none); none when it holds none or holds
  // one it was given (that one is the caller's already).
  TObjectPtr TakeResult();
  // Read, then TakeResult.
  TObjectPtr ReadTuple(TStructValEx& object);
  // Drops the held result (freed when owned) and holds the given one, which stays the caller's: it must
  // live while the reader uses it. None holds nothing.
  void SetResult(PObject container);
  PObject GetResult() const { return result_; }
  bool OwnsResult() const { return ownsResult_ != 0; }

  // Loads the value view from the field's slot of the held tuple: the slot of the function with this
  // index and tag at the path (see doc/tuple.md). A path the query holds no element query for, a
  // function that element does not hold, or an IDA 0 raise "некорректный индекс для маршрута (для
  // Route)"; the object type is not needed to find the slot.
  void GetValue(const TType* objectType, TCustomVal& value, const TAtomCustomPath& path, int32_t funcIndex,
                const TObject* tag);

  // The element number read for elements flagged to use it; set by the caller before Read.
  int32_t ReaderElem = 0;

 private:
  void DropResult();

  PObject result_ = nullptr;
  uint8_t ownsResult_ = 0;
  std::unique_ptr<TCQuery> query_;
  std::unique_ptr<THDSPoint> point_;  // an HDSPPtr over the result, never owning it
};

// A new tuple container from received bytes: the bytes are checked as a container (CheckObjectBlock:
// "Объект поврежден: ...") before anything is copied.
TObjectPtr TupleFromBytes(const void* data, size_t size);
// The compact bytes of a tuple, as they are sent.
std::string TupleBytes(const TCell* tuple);

// The value at the path from the object, read through outgoing functional funcIndex with the near and
// far values (neither owned): a new view the caller owns, or none (no value, or a path whose steps but
// the last cannot be taken). A last step that names no attribute raises "Attr = nil". Any failure writes
// "Obj=%s Path=%s" (the object's text, the path) under the channel " " and passes on.
std::unique_ptr<TCustomVal> ReadValueByPath(TStructValEx& object, const TAtomCustomPath& path, int32_t funcIndex,
                                            TAtomValue* nearValue, TAtomValue* farValue);

// Holds values read by scripts until cleared.
class TCachedReader : public TObject {
  KX_CLASS(TCachedReader, TObject)

 public:
  // Keeps the holder (its list made on first use); answers it.
  TSharedObj* Keep(std::unique_ptr<TSharedObj> holder);
  // Frees every held value.
  void Clear() { values_.reset(); }
  int32_t Count() const { return values_ ? static_cast<int32_t>(values_->size()) : 0; }

 private:
  std::unique_ptr<std::vector<std::unique_ptr<TSharedObj>>> values_;
};

// Opens the object of the address, reads ReadValueByPath and frees the object view; the value (or none)
// goes into a new shared holder that the reader keeps. Answers the holder (the reader's).
TSharedObj* ReadValueByPathShared(TCachedReader& reader, const TAtomDataAddr& address, const TAtomCustomPath& path,
                                  int32_t funcIndex, TAtomValue* nearValue, TAtomValue* farValue);

}  // namespace kx
