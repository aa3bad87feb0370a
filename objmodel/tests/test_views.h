/*
 * These views keep their values in ordinary memory, so code written against atoms, lists and
 * objects can run without a store. A list template supplies storage, cursor and search for both
 * the inner and the outer list. An object view holds no values itself: it reads a table shared by
 * all views made over it and follows address atoms from one object id to the next. The services
 * object installs itself when constructed and then answers requests for new views from that same
 * table. The table is held by pointer or reference, so it must outlive the views and the services
 * built on it.
 */
#pragma once
// Small value views for tests: an atomic view stored as the atom's raw data, an in-memory list, an
// object view over a map of objects, and view services over that map. They stand for the data
// engine's views, which these tests must not need.
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/hds_point.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "values/path_atoms.h"

namespace kx::test {

class TTestAtomVal : public TAtomVal {
  KX_CLASS(TTestAtomVal, TAtomVal)

 public:
  TTestAtomVal() = default;
  explicit TTestAtomVal(std::unique_ptr<TAtomValue> atom) { SetValue(std::move(atom)); }
  // The bytes are put into the atom the view already holds, so a view made by the default
  // constructor or NewOfSameClass needs an atom of the right class before it is loaded.
  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool) override {
    uint32_t size = 0;
    const uint8_t* data = point->GetData(size);
    GetValue()->SetData(data, static_cast<int32_t>(size));
  }
  void SaveToPoint(THDSPoint& point) override {
    const TAtomValue* a = GetValue();
    point.WriteDataKind(TAtomValue::GetDataPtr(a), TAtomValue::GetDataSize(a), PresentOrEmpty(TAtomValue::GetDataPtr(a)));
  }
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TTestAtomVal>(); }
};

inline std::unique_ptr<TTestAtomVal> AtomView(std::unique_ptr<TAtomValue> atom) {
  return std::make_unique<TTestAtomVal>(std::move(atom));
}
inline std::unique_ptr<TTestAtomVal> TextView(std::string_view text) {
  return AtomView(std::make_unique<TAtomString>(text));
}

// Keyed lists keep ascending key order (new after equal keys); keyless lists put new elements first.
template <class Base>
class TTestListOf : public Base {
 public:
  int32_t Count() override { return static_cast<int32_t>(items_.size()); }
  // The atom stays owned by the list, and deleting the element frees it. At the end position, or
  // in an empty list, the answer is null.
  const TAtomValue* GetData() override { return Valid() ? items_[pos_].second.get() : nullptr; }
  // Null has two causes here: no current element, or a current element that was stored without a
  // key.
  const TAtomValue* GetKey() override { return Valid() ? items_[pos_].first.get() : nullptr; }
  int32_t GetPosition() override { return static_cast<int32_t>(pos_); }
  // The position just past the last element is accepted as well: with two elements 0, 1 and 2 are
  // valid and 3 raises.
  void SetPosition(int32_t p) override {
    if (p < 0 || p > Count()) RaiseKxError("невозможно установить заданную позицию"_cp);
    pos_ = static_cast<size_t>(p);
  }
  // The scan passes every key not greater than the new one: 3 put into 1, 3, 5 passes two elements
  // and lands at index 2. Without a key the index stays 0. Key and data are cloned, so the caller
  // keeps its own atoms, and the cursor ends on the new element.
  void Insert(const TAtomValue* key, const TAtomValue& data) override {
    size_t at = 0;
    if (key)
      while (at < items_.size() && TAtomValue::Compare(items_[at].first.get(), key) != 2) ++at;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at),
                  {TAtomValue::Clone(key), TAtomValue::Clone(&data)});
    pos_ = at;
  }
  // The index is left alone, so the cursor now stands on the element that followed, or at the end
  // position when the last one was deleted.
  void DeleteCurrent() override {
    if (!Valid()) RaiseKxError("Count = 0");
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos_));
  }
  // A linear search from the first element, where a null key or null data places no condition on
  // that part. The cursor moves along with the scan, so a failed search in a non-empty list leaves
  // it on the last element; a caller that needs the old place must push it first.
  bool Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) override {
    if (mode != 0) RaiseCaseOutOfRange("Mode");
    if (!key && !data) return false;
    for (size_t i = 0; i < items_.size(); ++i) {
      pos_ = i;
      if (key && !TAtomValue::CompareWithOperation(items_[i].first.get(), coEqual, key)) continue;
      if (data && !TAtomValue::CompareWithOperation(items_[i].second.get(), coEqual, data)) continue;
      return true;
    }
    return false;
  }
  // Returns the distance really moved after clamping to the existing elements: of three, from
  // position 1 a move by 5 stops at 2 and returns 1. The end position is never a result, so from
  // position 3 even a move by 0 steps back to 2 and returns -1.
  int32_t MoveBy(int32_t n) override {
    if (items_.empty()) return 0;
    // The sum is made in 64 bits so that a large step cannot overflow before it is clamped.
    const int64_t old = static_cast<int64_t>(pos_);
    int64_t p = old + n;
    if (p < 0) p = 0;
    if (p > Count() - 1) p = Count() - 1;
    pos_ = static_cast<size_t>(p);
    return static_cast<int32_t>(p - old);
  }
  void First() override {
    if (items_.empty()) RaiseKxError("Count = 0");
    pos_ = 0;
  }
  void Last() override {
    if (items_.empty()) RaiseKxError("Count = 0");
    pos_ = items_.size() - 1;
  }
  // An index is saved, not an element, so inserting or deleting before it in the meantime makes
  // the restored cursor stand on a different element.
  void PushPosition() override { stack_.push_back(pos_); }
  void PopPosition() override {
    if (stack_.empty()) RaiseKxError("empty position stack");
    pos_ = stack_.back();
    stack_.pop_back();
  }
  void LoadFromPoint(std::unique_ptr<THDSPoint>&, bool) override { RaiseNotImplemented(); }
  void SaveToPoint(THDSPoint&) override { RaiseNotImplemented(); }
  // Element by element from the first, as the engine's inner list copies.
  void Assign(const TCustomVal& source, bool) override {
    this->AssignContext(source);
    // Walking the source moves its cursor, hence the cast away from const; the old position is not
    // put back. A source that is not a list makes the reference cast throw.
    auto& list = const_cast<TListVal&>(dynamic_cast<const TListVal&>(source));
    // First raises on an empty list, so this return has to come before it.
    if (list.Count() == 0) return;
    list.First();
    // Keyless elements are appended because Insert without a key puts each one in front, which
    // would turn a, b into b, a.
    do list.GetKey() ? Insert(list.GetKey(), *list.GetData()) : Append(*list.GetData());
    while (MoveListValNext(list));
  }
  // Unlike Insert, this leaves the cursor where it was.
  void Append(const TAtomValue& data) {
    items_.push_back({nullptr, TAtomValue::Clone(&data)});
  }
  // Joins the data texts in list order and leaves keys out: keyless inserts of b and then a give
  // "a,b".
  std::string Texts() {
    std::string s;
    for (auto& [k, d] : items_) s += (s.empty() ? "" : ",") + d->GetText();
    return s;
  }

 private:
  // False for an empty list and at the end position, the two states in which there is no element
  // to read or delete.
  bool Valid() const { return pos_ < items_.size(); }
  // GetData and GetKey above answer the items themselves; the cached loads are not used.
  void LoadCurrentData(TAtomValue& atom) override {
    if (Valid()) atom.Assign(*items_[pos_].second);
  }
  void LoadCurrentKey(TAtomValue& atom) override {
    if (Valid() && items_[pos_].first) atom.Assign(*items_[pos_].first);
  }
  // Each pair is key, then data; the key is null for an element added without one.
  std::vector<std::pair<std::unique_ptr<TAtomValue>, std::unique_ptr<TAtomValue>>> items_;
  std::vector<size_t> stack_;
  size_t pos_ = 0;
};

class TTestInnerList : public TTestListOf<TInnerListVal> {
  KX_CLASS(TTestInnerList, TInnerListVal)

 public:
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TTestInnerList>(); }
};

class TTestOuterList : public TTestListOf<TOuterListVal> {
  KX_CLASS(TTestOuterList, TOuterListVal)

 public:
  explicit TTestOuterList(uint32_t id = 0) : id_(id) {}
  uint32_t GetListId() const override { return id_; }
  void SetListId(uint32_t idl) override { id_ = idl; }
  // Id 0 means that the list has no storage yet. An id already present is kept; otherwise one
  // fixed non-zero value is given, so ids do not tell such lists apart.
  void EnsureList() override {
    if (id_ == 0) id_ = 0x7FFFFFFF;
  }
  void EnsureCursor() override {}
  void DropStorage() override { id_ = 0; }
  // The new list takes over the id but none of the elements.
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TTestOuterList>(id_); }

 private:
  uint32_t id_;
};

// Objects by id: attribute element -> view; an attribute marked broken raises when read.
struct TTestObjects {
  // Object id, then (IDA, element), to the view that the table owns.
  std::map<uint32_t, std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TCustomVal>>> Values;
  // Object id to the IDAs that raise when read, whichever element is asked for.
  std::map<uint32_t, std::vector<int32_t>> Broken;
  std::map<int32_t, std::unique_ptr<TAttr>> Attrs;  // by IDA
  std::map<uint32_t, int32_t> Types;                 // IDT by object id; 0 when not given
  // Counts object views constructed with an id over this table, including the temporary ones made
  // while a path is followed.
  int Opened = 0;

  // Setting the same object, attribute and element again replaces the view. The attribute
  // description is made once per IDA and shared by all objects: IDA 5 gets the name "a5" on its
  // first use.
  void Set(uint32_t ido, int32_t ida, std::unique_ptr<TCustomVal> view, int32_t element = 0) {
    Values[ido][{ida, element}] = std::move(view);
    if (!Attrs.count(ida)) {
      auto attr = std::make_unique<TAttr>();
      attr->IDA = ida;
      attr->Name = "a" + std::to_string(ida);
      Attrs[ida] = std::move(attr);
    }
  }
};

class TTestStructVal : public TStructVal {
  KX_CLASS(TTestStructVal, TStructVal)

 public:
  TTestStructVal(TTestObjects& objects, uint32_t ido) : objects_(&objects), ido_(ido) { ++objects.Opened; }
  TTestStructVal() = default;
  // The broken mark is checked first, so it raises even where no value was set. An absent value
  // gives null; a present one is cloned, since the caller owns the result while the table keeps
  // its own view.
  std::unique_ptr<TCustomVal> GetAttrVal(int32_t ida, int32_t element) override {
    for (int32_t b : objects_->Broken[ido_])
      if (b == ida) RaiseKxError("damaged");
    auto& values = objects_->Values[ido_];
    auto it = values.find({ida, element});
    return it == values.end() ? nullptr : it->second->Clone(true);
  }
  // Items count from 1, and the last names the attribute instead of being followed. From object 1,
  // where attribute 5 holds the address of object 2, the path 5, 7 returns a view of object 2 with
  // attribute 7. An empty path returns a view of the starting object and a null attribute.
  std::unique_ptr<TStructVal> FollowPathToOwner(const TAtomPath& path, TAttr*& attr, int32_t& element) override {
    attr = nullptr;
    element = 0;
    uint32_t at = ido_;
    for (int32_t i = 1; i < path.GetCount(); ++i) {
      // Each step opens a view of its own, so a path of three items adds 3 to Opened: two steps
      // and the returned owner.
      TTestStructVal step(*objects_, at);
      std::unique_ptr<TCustomVal> v = step.GetAttrVal(static_cast<int32_t>(path.GetId(i)),
                                                      static_cast<int32_t>(path.GetIndex(i)));
      const auto* address = dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(dynamic_cast<TAtomVal*>(v.get())));
      // Only an object address can be followed, so a value holding an atom of another class ends
      // the walk here.
      if (!address) RaiseKxError("обращение к отсутствующему объекту"_cp);
      at = address->GetObjectID();
    }
    if (path.GetCount() > 0) {
      // The lookup is by IDA alone, so the owner need not hold a value for it, but an IDA missing
      // from the table makes at() throw.
      attr = objects_->Attrs.at(static_cast<int32_t>(path.GetLastItem().Id)).get();
      element = static_cast<int32_t>(path.GetLastItem().Index);
    }
    return std::make_unique<TTestStructVal>(*objects_, at);
  }
  int32_t GetIDT() const override {
    auto it = objects_->Types.find(ido_);
    return it == objects_->Types.end() ? 0 : it->second;
  }
  std::string GetCaption() override { return "obj" + std::to_string(ido_); }
  std::string GetAddrText() override { return std::to_string(ido_); }
  void LoadFromPoint(std::unique_ptr<THDSPoint>&, bool) override { RaiseNotImplemented(); }
  void SaveToPoint(THDSPoint&) override { RaiseNotImplemented(); }
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TTestStructVal>(*objects_, ido_); }
  uint32_t Id() const { return ido_; }

 private:
  TTestObjects* objects_ = nullptr;
  uint32_t ido_ = 0;
};

// While an instance lives, code that asks the view services for objects or lists gets the test
// views.
class TTestServices : public TValueViewServices {
 public:
  explicit TTestServices(TTestObjects& objects) : objects_(objects), installed_(this) {}
  std::unique_ptr<TStructVal> CreateStructById(uint32_t ido) override {
    return std::make_unique<TTestStructVal>(objects_, ido);
  }
  std::unique_ptr<TStructVal> CreateStructByAddr(const TAtomDataAddr& address) override {
    return CreateStructById(address.GetObjectID());
  }
  std::unique_ptr<TInnerListVal> CreateInnerList() override { return std::make_unique<TTestInnerList>(); }
  // Nothing is looked up by the id: two calls with the same one give two separate empty lists.
  std::unique_ptr<TOuterListVal> CreateOuterList(uint32_t idl) override { return std::make_unique<TTestOuterList>(idl); }
  // The atom class of an atomic type; an address for any other.
  std::unique_ptr<TAtomValue> CreateTypeAtom(const TType& type, uint8_t) override {
    const TAtomClass* atomClass = GetTypeAtomClass(&type);
    return atomClass ? atomClass->Create() : std::make_unique<TAtomDataAddr>();
  }
  void ListUniqueViolation(const TListVal&, const TAtomValue& key, const TAtomValue&) override {
    RaiseKxError("duplicate key " + key.GetText());
  }

 private:
  TTestObjects& objects_;
  // Declared last, so the installation is undone before the other members go away.
  TScopedValueViewServices installed_;
};

// Stored under an attribute with Set, such a view is the link that FollowPathToOwner follows to
// the object with this id.
inline std::unique_ptr<TTestAtomVal> AddressView(uint32_t ido) {
  return AtomView(TAtomDataAddr::CreateForObject(ido));
}

}  // namespace kx::test
