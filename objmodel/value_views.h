#pragma once
// Value views, object references and the view services of the data engine, as far as the object-model
// core calls them.
//
// A value view is a short-lived typed view of one stored value: an atomic value (TAtomVal), a data
// object (TStructVal) or a list with a cursor (TListVal). Every read gives a new view that the caller
// owns. TStructVal and TListVal are abstract here; the data engine derives its views from them and
// installs TValueViewServices, through which this layer opens object views by id or address and makes
// detached inner lists. TAtomVal is complete here: it needs nothing but a store point. TValRef and
// TDObjRef are plain holders.
//
// An atomic view reads and writes one cell through a store point (objmodel/hds_point.h). The cell's
// flag byte carries the fill state in bits 0-1 (0 never written, 1 a value, 2 explicitly empty, 3 a
// modifier of a running change parked in the cell) and the data engine's flags in bits 2-4, which
// every write here keeps. Fill states 0 and 2 read as an empty atom.
//
// Views are used by one thread at a time and must not outlive the session their store point lives in.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kx_object.h"
#include "platform/scoped_seam.h"
#include "values/atoms.h"

namespace kx {

class THDSPoint;
class TType;
class TAttr;
class TAtomDataAddr;
class TAtomPath;
class TValRef;

inline constexpr std::string_view kElementNotFound = "элемент не найден"_cp;
inline constexpr std::string_view kNotImplementedYet = "[не реализовано]"_cp;
inline constexpr std::string_view kNoImplementation = "нет реализации"_cp;
inline constexpr std::string_view kNodeInPlaceOfAtom = "Ячейка значения повреждена: на месте атома узел"_cp;
inline constexpr std::string_view kViewWithoutAtom = "Атомарное представление без атома"_cp;

// Base of value views.
class TCustomVal : public TObject {
  KX_CLASS(TCustomVal, TObject)

 public:
  // ---- virtual operations, in order ----
  // Reads the value from the point; with `take` the view may take the point over (and clear it).
  virtual void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) = 0;
  virtual void SaveToPoint(THDSPoint& point) = 0;
  virtual std::string GetText() const { return std::string(kNotImplementedYet); }
  virtual void Release() {}
  virtual void SetText(std::string_view text);
  // A copy of the source's value (deep: a detached copy; else one sharing the store point).
  virtual void Assign(const TCustomVal& source, bool /*deep*/) { AssignContext(source); }
  virtual void AssignContext(const TCustomVal& source);
  virtual bool IsEmpty() const { return false; }
  virtual void MakeEmpty() {}
  // A new, empty view of the same class (the engine's views override this).
  virtual std::unique_ptr<TCustomVal> NewOfSameClass() const = 0;

  // A new view of the same class given Assign(this, deep); none for none.
  static std::unique_ptr<TCustomVal> Clone(const TCustomVal* view, bool deep);
  std::unique_ptr<TCustomVal> Clone(bool deep) const { return Clone(this, deep); }
  // The view's text; empty for none.
  static std::string GetText(const TCustomVal* view) { return view ? view->GetText() : std::string(); }
  // SaveToPoint.
  void SaveTo(THDSPoint& point) { SaveToPoint(point); }
  // LoadFromPoint with the flag; when ownership is passed the point is freed afterwards unless the view
  // took it over.
  void LoadFrom(std::unique_ptr<THDSPoint>& point, bool passOwnership);
  // A new reference on this view.
  std::unique_ptr<TValRef> MakeRef(bool owned);

  TType* Type = nullptr;  // for a list the element type
  uint8_t Method = 0;     // TValMethod
  uint8_t Complex = 0;    // TValComplex
};

class TUnitaryVal : public TCustomVal {
  KX_CLASS(TUnitaryVal, TCustomVal)
};

class TSingleVal : public TUnitaryVal {
  KX_CLASS(TSingleVal, TUnitaryVal)
};

// The view of one atomic value; holds the atom (owned, may be none). Method and complex start at 0.
class TAtomVal : public TSingleVal {
  KX_CLASS(TAtomVal, TSingleVal)

 public:
  TAtomVal() = default;
  // Holds the atom itself.
  TAtomVal(std::unique_ptr<TAtomValue> atom, TType* type) : atom_(std::move(atom)) { Type = type; }
  // Holds a clone of the atom (none for none).
  TAtomVal(const TAtomValue* atom, TType* type) : atom_(TAtomValue::Clone(atom)) { Type = type; }

  const TAtomValue* GetValue() const { return atom_.get(); }
  TAtomValue* GetValue() { return atom_.get(); }
  static const TAtomValue* GetValue(const TAtomVal* view) { return view ? view->atom_.get() : nullptr; }
  // Frees the held atom and holds the given one.
  void SetValue(std::unique_ptr<TAtomValue> atom) { atom_ = std::move(atom); }
  std::unique_ptr<TAtomValue> ExtractValue() { return std::move(atom_); }
  // Equality of the two atoms (comparison operation 8); raises for atoms of different classes.
  bool IsEqual(const TAtomVal& other) const;
  // The comparison operation (codes 8 to 13) on the two atoms.
  bool CompareWith(kx::TOperation operation, const TAtomVal& other) const;
  // 0 less, 1 equal, 2 greater (an absent atom is less than a present one).
  uint8_t Compare(const TAtomVal& other) const;
  // True for no view or an empty atom.
  static bool IsEmptyValue(const TAtomVal* view);
  // The float value; 0 for no float (another atom class raises EInvalidCast).
  long double AsFloat() const;
  // The attribute context number the engine hands to a new value (element of the value being set).
  virtual void SetAtomContext(int32_t number) { AtomContext = number; }
  int32_t AtomContext = 0;

  // Sets the atom's raw data from the cell at the point (a cell written empty or absent gives no
  // data), then marks the atom empty when the fill state is 0 or 2. The point is never taken over.
  // A NODE where the cell should be, or a payload the atom class refuses, raises; the atom is then
  // left as it was.
  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // Writes the atom's raw data into the cell with fill state 1, or fill state 2 and no payload when the
  // atom has none; bits 2-4 of the flag byte stay.
  void SaveToPoint(THDSPoint& point) override;
  // The atom's text; empty without an atom.
  std::string GetText() const override { return atom_ ? atom_->GetText() : std::string(); }
  // Then clears the atom (no data, empty).
  void Release() override;
  // The atom's own parser; without an atom the base's refusal.
  void SetText(std::string_view text) override;
  // The context, then a clone of the source's atom (the deep flag does not matter).
  void Assign(const TCustomVal& source, bool deep) override;
  // Absent, empty or the kind's zero.
  bool IsEmpty() const override { return TAtomValue::IsEmptyOrZero(atom_.get()); }
  void MakeEmpty() override {
    if (atom_) atom_->SetData(nullptr, 0);
  }
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TAtomVal>(); }

  // Typed readers, each with a default for no view; another atom class raises EInvalidCast.
  static int32_t GetValDate(const TCustomVal* view, int32_t defaultValue);
  static long double GetValFloat(const TCustomVal* view, long double defaultValue);
  static std::string GetValText(const TCustomVal* view, const std::string& defaultValue);
  static bool GetValLogic(const TCustomVal* view, bool defaultValue);

 private:
  std::unique_ptr<TAtomValue> atom_;
};

[[noreturn]] void RaiseInvalidCast();  // EInvalidCast "Invalid class typecast"

// The atom of an atomic view, checked to be of class A; none for no view or no atom. A view that is
// not atomic or an atom of another class raises EInvalidCast.
template <class A>
const A* AtomOfView(const TCustomVal* view) {
  if (!view) return nullptr;
  const auto* atomView = dynamic_cast<const TAtomVal*>(view);
  if (!atomView) RaiseInvalidCast();
  if (!atomView->GetValue()) return nullptr;
  const auto* atom = dynamic_cast<const A*>(atomView->GetValue());
  if (!atom) RaiseInvalidCast();
  return atom;
}
// The same for writing: the view and its atom must be there.
template <class A>
A& WritableAtomOfView(TCustomVal* view) {
  auto* atomView = dynamic_cast<TAtomVal*>(view);
  if (!atomView || !atomView->GetValue()) RaiseInvalidCast();
  auto* atom = dynamic_cast<A*>(atomView->GetValue());
  if (!atom) RaiseInvalidCast();
  return *atom;
}

// ---- typed accessors of atomic views ----
// A reader answers the default for no view (and for a view without an atom); a view that is not atomic
// or whose atom has another class raises EInvalidCast. A writer needs an atomic view holding an atom of
// the class (else EInvalidCast) and marks the atom filled. The *Ref* readers read the view a reference
// holds.
long double GetValFloat(const TCustomVal* view, long double defaultValue);
long double GetRefValFloat(const TValRef* ref, long double defaultValue);
void SetValFloat(TCustomVal* view, long double value);
std::string GetValString(const TCustomVal* view, const std::string& defaultValue);
void SetValString(TCustomVal* view, std::string_view value);
bool GetValLogic(const TCustomVal* view, bool defaultValue);
bool GetRefValLogic(const TValRef* ref, bool defaultValue = false);
void SetValLogic(TCustomVal* view, bool value);
int32_t GetValDate(const TCustomVal* view, int32_t defaultValue);  // day number
void SetValDate(TCustomVal* view, int32_t dayNumber);
int32_t GetValTime(const TCustomVal* view, int32_t defaultValue);  // second of the day
void SetValTime(TCustomVal* view, int32_t second);
int64_t GetValEvent(const TCustomVal* view, int64_t defaultValue);  // count of seconds
void SetValEvent(TCustomVal* view, int64_t count);
uint8_t GetValOperation(const TCustomVal* view, uint8_t defaultValue);

// Release of the view; nothing for none.
void ReleaseVal(TCustomVal* view);
// "[nil]" for no view; with textOnly the view's text; else "<class>/<type name or Type=nil>/<method>/
// <complex>/val ... <text>".
std::string DescribeVal(const TCustomVal* view, bool textOnly);

// The view of a data object.
class TStructVal : public TSingleVal {
  KX_CLASS(TStructVal, TSingleVal)

 public:
  // A new view of one attribute element, made by the attribute's store functional; the caller owns
  // it (none when there is nothing to read).
  virtual std::unique_ptr<TCustomVal> GetAttrVal(int32_t ida, int32_t element) = 0;
  // A copy of the view moved along the attribute path to the owner of the last step, with that step's
  // attribute and element.
  virtual std::unique_ptr<TStructVal> FollowPathToOwner(const TAtomPath& path, TAttr*& attr,
                                                        int32_t& element) = 0;
  virtual int32_t GetIDT() const = 0;
  // The text of the view's data address (object, path, relation).
  virtual std::string GetAddrText() = 0;
  // The object's presentation text; "<error>" when reading fails.
  virtual std::string GetCaption() = 0;

  // Through the engine's view services.
  static std::unique_ptr<TStructVal> CreateById(uint32_t ido);
  static std::unique_ptr<TStructVal> CreateByAddr(const TAtomDataAddr& address);
};

// ---- list views ----
//
// A list view is a cursor over the elements of one list attribute value: each element a data atom and,
// in a keyed list, a key atom. Elements are numbered from 0 and Count is the end position. Two kinds
// share this interface: TInnerListVal keeps the elements as cells under a store point (a list kept
// inside its object), TOuterListVal works on list storage, a stored tree of list nodes that the object
// names by a list identifier (the engine's view). Keyed lists stay in ascending key order, a new element
// after the equal keys; a keyless inner list puts each new element first, a keyless outer list keeps
// its elements in ascending value order.
//
// Atoms answered by GetData and GetKey belong to the view and stay valid until the cursor moves or the
// list changes. Inner lists read stored cells: an element slot that is no NODE, a key cell in a keyless
// list or a cell the atom class refuses raises a clear error and changes nothing.

inline constexpr std::string_view kCannotSetPosition = "невозможно установить заданную позицию"_cp;
inline constexpr std::string_view kListCountZero = "Count = 0";
inline constexpr std::string_view kListUniqueViolationLogFmt = "нарушение униакльности списка... key=%s val=%s"_cp;
inline constexpr std::string_view kPositionStackEmpty = "Стек позиций списка пуст"_cp;
inline constexpr std::string_view kNoCurrentListElement = "Нет текущего элемента списка"_cp;
inline constexpr std::string_view kInnerListSlotNotNode = "Список поврежден: элемент %d не является узлом"_cp;
inline constexpr std::string_view kInnerListCellNotLeaf = "Список поврежден: на месте значения элемента %d узел"_cp;
inline constexpr std::string_view kInnerListKeyInKeyless = "Список поврежден: ключ у элемента %d списка без ключа"_cp;
inline constexpr std::string_view kInnerListNotNode = "Список поврежден: на месте списка ячейка"_cp;
inline constexpr std::string_view kListElementUnreadable = "Список поврежден: элемент %d не читается: %s"_cp;

class TListVal : public TUnitaryVal {
  KX_CLASS(TListVal, TUnitaryVal)

 public:
  // ---- virtual list operations, in order ----
  virtual int32_t Count() = 0;
  // The current element's data atom and key atom (none for a keyless list), held by the view.
  virtual const TAtomValue* GetData() = 0;
  virtual const TAtomValue* GetKey() = 0;
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t position) = 0;
  // Stores copies of both at the place that keeps the order. This base runs the uniqueness test (a
  // given, non-empty key already in a list with unique keys is reported to the view services, which
  // raise or, while the journal is re-executed, log); every list runs it before its own insert.
  virtual void Insert(const TAtomValue* key, const TAtomValue& data);
  virtual void DeleteCurrent() = 0;
  // Mode 0: the first element with this key (when given) and this data (when given); the other modes
  // differ between the kinds (see the classes). Positions the cursor; answers whether it found one.
  virtual bool Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) = 0;
  // Moves by n, clamped to the elements; answers the positions actually moved.
  virtual int32_t MoveBy(int32_t n) = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void PushPosition() = 0;
  virtual void PopPosition() = 0;
  // Drops a stored-list cursor and what it holds (outer lists); nothing here.
  virtual void CloseCursor() {}

  // "Count=%d"; with elements then one line "<key>  /  <data>" per element ("[nil]" for a missing
  // atom), every line ended by CR LF. The position is what it was before, also when listing fails.
  std::string GetText() const override;
  // One element per line: with a tab the data text before the first tab and (keyed list) the key text
  // after it, each trimmed; without a tab the whole line is the data. Every line is parsed before the
  // first insert, so a line the atoms refuse changes nothing. Existing elements stay.
  void SetText(std::string_view text) override;
  // The base, then key type, key complex and key unique of a source list.
  void AssignContext(const TCustomVal& source) override;
  bool IsEmpty() const override { return const_cast<TListVal*>(this)->Count() == 0; }
  // While there are elements: First, DeleteCurrent.
  void MakeEmpty() override;

  // ---- other operations ----
  bool HasKey() const { return KeyType != nullptr; }
  bool IsAtFirst() { return GetPosition() == 0; }
  bool IsAtLast() { return GetPosition() >= Count() - 1; }
  bool IsValidPosition();
  // A new empty atom of the data type and complex (through the view services); with fill a copy of the
  // current element's data.
  std::unique_ptr<TAtomValue> NewDataAtom(bool fill);
  // An atomic view of NewDataAtom with the list's type, complex and method.
  std::unique_ptr<TAtomVal> NewDataView(bool fill);
  // NewDataView without filling, holding the atom (take) or a copy of its value.
  std::unique_ptr<TAtomVal> NewDataViewFrom(std::unique_ptr<TAtomValue> atom);
  std::unique_ptr<TAtomVal> NewDataViewFrom(const TAtomValue& atom);
  // None for a keyless list; else a new empty atom of the key type and key complex, with fill a copy of
  // the current key.
  std::unique_ptr<TAtomValue> NewKeyAtom(bool fill);
  // An atomic view of NewKeyAtom (a view without an atom for a keyless list).
  std::unique_ptr<TAtomVal> NewKeyView(bool fill);
  // Find mode 0 with the key and no data (moves the cursor).
  bool ContainsKey(const TAtomValue& key) { return Find(0, &key, nullptr); }
  // Find mode 0 with both; found: DeleteCurrent; not found raises "элемент не найден" when mustExist.
  void DeleteByKeyData(const TAtomValue* key, const TAtomValue& data, bool mustExist);

  TType* KeyType = nullptr;  // none: a list without key
  uint8_t KeyComplex = 0;
  uint8_t KeyUnique = 0;

 protected:
  // Puts back a position GetText noted (an inner list's "no position" included).
  virtual void RestorePosition(int32_t position);
};

// Strict: true when the cursor moved by one. Not strict: at the last element moves to the end position
// and answers true.
bool MoveListValNext(TListVal& list, bool strict = true);
// True when MoveBy(-1) moved by one.
bool MoveListValPrev(TListVal& list);

// The current element's atoms cached by position: GetData and GetKey load the element once per
// position; Insert and DeleteCurrent forget the cache.
class TListValEx : public TListVal {
  KX_CLASS(TListValEx, TListVal)

 public:
  TListValEx() = default;
  const TAtomValue* GetData() override;
  const TAtomValue* GetKey() override;
  void Insert(const TAtomValue* key, const TAtomValue& data) override;
  // Forgets the cache; the classes then delete.
  void DeleteCurrent() override { InvalidateCaches(); }
  // Then frees both cached atoms.
  void Release() override;

 protected:
  void InvalidateCaches() { dataCachePosition_ = keyCachePosition_ = -1; }
  // Loads the current element's data / key into the atom (an element not there: an empty atom).
  virtual void LoadCurrentData(TAtomValue& atom) = 0;
  virtual void LoadCurrentKey(TAtomValue& atom) = 0;

 private:
  std::unique_ptr<TAtomValue> dataAtom_;
  std::unique_ptr<TAtomValue> keyAtom_;
  int32_t dataCachePosition_ = -1;
  int32_t keyCachePosition_ = -1;
};

// A list kept inside its object: element p is slot p+1 of the NODE at the store point, holding the key
// cell in its slot 1 (none in a keyless list) and the data cell in its slot 2, each an atom's raw data.
// The position starts at -1 (no position). Find compares each element in turn:
//   mode 0 the first match with key equal; mode 1 the last such; both answer false when none and then
//   stand on the last element of a non-empty list;
//   mode 2 stands on the last element whose key is less (none: 0), mode 3 after the last whose key is
//   less or equal (none: 0); both answer false;
//   a data given must be equal as well; with neither given nothing matches; other modes raise
//   CASE OUT OF RANGE "Mode" and leave the position.
// Insert puts the element at Find mode 3's place (a keyless list: first) and stands on it. A view made
// by the engine's factory is a detached copy (CreateCopyOf): its changes reach the object when the
// engine writes it back.
class TInnerListVal : public TListValEx {
  KX_CLASS(TInnerListVal, TListValEx)

 public:
  TInnerListVal();
  ~TInnerListVal() override;
  // An empty list over a new owned container, made by the engine's view services.
  static std::unique_ptr<TInnerListVal> Create();
  // Holds the point (take: the caller's variable is cleared) or a clone of it; no position.
  static std::unique_ptr<TInnerListVal> CreateOnPoint(std::unique_ptr<THDSPoint>& point, bool take);
  static std::unique_ptr<TInnerListVal> CreateEmpty();
  // A detached copy: a new owned container into which the cells below the point are copied.
  static std::unique_ptr<TInnerListVal> CreateCopyOf(THDSPoint& point);

  int32_t Count() override;
  int32_t GetPosition() override { return position_; }
  // 0 .. Count; otherwise "невозможно установить заданную позицию".
  void SetPosition(int32_t position) override;
  void Insert(const TAtomValue* key, const TAtomValue& data) override;
  // Needs a position on an element; the later elements move down, the position stays.
  void DeleteCurrent() override;
  bool Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) override;
  int32_t MoveBy(int32_t n) override;
  // "Count = 0" on an empty list.
  void First() override;
  void Last() override;
  void PushPosition() override;
  // Sets the popped position; an empty stack raises "Стек позиций списка пуст".
  void PopPosition() override;

  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // Inserts this list's elements into the list the target already holds (through a view over a clone
  // of the target point).
  void SaveToPoint(THDSPoint& point) override;
  // The context; without a point a new owned container; then the source's elements from its first to
  // its last inserted one by one (so a keyless list comes out reversed).
  void Assign(const TCustomVal& source, bool deep) override;
  // Then drops the point and the position stack.
  void Release() override;
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TInnerListVal>(); }
  THDSPoint* GetPoint() const { return point_.get(); }

 protected:
  void LoadCurrentData(TAtomValue& atom) override;
  void LoadCurrentKey(TAtomValue& atom) override;
  void RestorePosition(int32_t position) override { position_ = position; }

 private:
  // The raw data and fill kind of part 1 (key) or 2 (data) of element slot `slot`, checked; false when
  // the cell is not there.
  bool ReadElementPart(int32_t slot, int32_t part, std::string& data, uint8_t& kind);
  void LoadPart(int32_t part, TAtomValue& atom);
  // Writes element slot `slot` afresh: the key part (none: no cell) and the data part.
  void WriteElement(int32_t slot, const std::string* key, uint8_t keyKind, const std::string& data, uint8_t dataKind);
  void EnsurePoint();

  std::unique_ptr<THDSPoint> point_;
  std::unique_ptr<std::vector<int32_t>> stack_;
  int32_t position_ = -1;
};

// A list kept in list storage, named by its list identifier (0: no storage yet; every read then answers
// as an empty list, SetPosition, First and Last do nothing, and the first insert makes the storage).
// The engine's view (engine/outer_list_val.h) works through the stored-list cursor in the calling
// session's store state; its Find modes are the cursor's.
class TOuterListVal : public TListValEx {
  KX_CLASS(TOuterListVal, TListValEx)

 public:
  // A view of the stored list (0: none yet), made by the engine's view services.
  static std::unique_ptr<TOuterListVal> Create(uint32_t idl);

  virtual uint32_t GetListId() const = 0;
  // Nothing when equal; else drops the cursor, takes the identifier and forgets the cache.
  virtual void SetListId(uint32_t idl) = 0;
  // Without an identifier makes new list storage in the session's store state and takes its identifier
  // (the owner's cell must then be written again).
  virtual void EnsureList() = 0;
  // With an identifier and no cursor opens the cursor in the session's store state.
  virtual void EnsureCursor() = 0;
  // With an identifier deletes every node of the stored list and closes the cursor.
  virtual void DropStorage() = 0;
};

// A reference to a view that owns it or not.
class TValRef : public TObject {
  KX_CLASS(TValRef, TObject)

 public:
  TValRef(TCustomVal* view, bool owned) : view_(view), owned_(owned) {}
  ~TValRef() override { SetVal(nullptr); }
  TValRef(const TValRef&) = delete;
  TValRef& operator=(const TValRef&) = delete;

  TCustomVal* GetVal() const { return view_; }
  static TCustomVal* GetVal(const TValRef* ref) { return ref ? ref->view_ : nullptr; }
  // Frees the held view when owned, then holds the new one (the flag stays).
  void SetVal(TCustomVal* view);
  void SetOwned(bool owned) { owned_ = owned; }
  bool Owned() const { return owned_; }
  // Makes the reference exclusive: a reference that does not own its view holds a shallow clone.
  void MakeOwned();
  // Returns the view and clears the owned flag (the caller owns it then when it was owned).
  TCustomVal* Release();
  // A new reference, not owned, on the same view; none for no reference.
  static std::unique_ptr<TValRef> NewRef(const TValRef* ref);

 private:
  TCustomVal* view_;
  bool owned_;
};

// A reference to an object view that frees it when it owns it.
class TDObjRef : public TObject {
  KX_CLASS(TDObjRef, TObject)

 public:
  TDObjRef(TStructVal* view, bool owned) : view_(view), owned_(owned) {}
  ~TDObjRef() override { SetVal(nullptr); }
  TDObjRef(const TDObjRef&) = delete;
  TDObjRef& operator=(const TDObjRef&) = delete;

  TStructVal* GetVal() const { return view_; }
  static TStructVal* GetVal(const TDObjRef* ref) { return ref ? ref->view_ : nullptr; }
  void SetVal(TStructVal* view);
  void SetOwned(bool owned) { owned_ = owned; }
  bool Owned() const { return owned_; }
  // When owned: hands the view over and becomes empty and non-owning; otherwise answers none.
  TStructVal* Release();

 private:
  TStructVal* view_;
  bool owned_;
};

// What the object-model core needs the data engine to make. The engine installs one at start-up;
// without it the operations that need it raise.
class TValueViewServices {
 public:
  virtual ~TValueViewServices() = default;
  virtual std::unique_ptr<TStructVal> CreateStructById(uint32_t ido) = 0;
  virtual std::unique_ptr<TStructVal> CreateStructByAddr(const TAtomDataAddr& address) = 0;
  virtual std::unique_ptr<TInnerListVal> CreateInnerList() = 0;
  // A list view over list storage (0: none yet).
  virtual std::unique_ptr<TOuterListVal> CreateOuterList(uint32_t idl) = 0;
  // A new empty atom of the type (interval complex 1: a range), for list elements and keys.
  virtual std::unique_ptr<TAtomValue> CreateTypeAtom(const TType& type, uint8_t complex) = 0;
  // A key already in a unique list: raises the engine's uniqueness error with copies of key and data,
  // or, while the journal is re-executed, logs the pair and lets the insert go on.
  virtual void ListUniqueViolation(const TListVal& list, const TAtomValue& key, const TAtomValue& data) = 0;
  // A new empty view of the type with the packed physics (array, list kind, method, interval); raises
  // "нет реализации" where the services make none.
  virtual std::unique_ptr<TCustomVal> CreateEmptyValue(TType* type, uint8_t physics);
};

// Installs the services (not owned; none uninstalls). Returns the previous ones.
TValueViewServices* SetValueViewServices(TValueViewServices* services);
// Services installed for a scope (tests).
using TScopedValueViewServices = platform::TScopedSeam<TValueViewServices*, &SetValueViewServices>;
TValueViewServices& ValueViewServices();

}  // namespace kx
