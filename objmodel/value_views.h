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
  bool CompareWith(TOperation operation, const TAtomVal& other) const;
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

// A list with a cursor. Elements are numbered from 0; Count is the end position.
class TListVal : public TUnitaryVal {
  KX_CLASS(TListVal, TUnitaryVal)

 public:
  virtual int32_t Count() = 0;
  // The current element's data atom and key atom (none for a keyless list), held by the view.
  virtual const TAtomValue* GetData() = 0;
  virtual const TAtomValue* GetKey() = 0;
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t position) = 0;
  // Stores copies of both at the place that keeps the order.
  virtual void Insert(const TAtomValue* key, const TAtomValue& data) = 0;
  virtual void DeleteCurrent() = 0;
  // Mode 0: the first element with this key (when given) and this data (when given); positions there.
  virtual bool Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) = 0;
  // Moves by n, clamped to the elements; answers the positions actually moved.
  virtual int32_t MoveBy(int32_t n) = 0;
  virtual void First() = 0;

  std::string GetText() const override;
  bool IsEmpty() const override { return const_cast<TListVal*>(this)->Count() == 0; }

  // Find mode 0 with both; not found raises "элемент не найден" when mustExist.
  void DeleteByKeyData(const TAtomValue* key, const TAtomValue& data, bool mustExist);
};

// Strict: true when the cursor moved by one. Not strict: at the last element moves to the end position
// and answers true.
bool MoveListValNext(TListVal& list, bool strict = true);

// A list kept inside the object.
class TInnerListVal : public TListVal {
  KX_CLASS(TInnerListVal, TListVal)

 public:
  // An empty list over a new owned container, through the engine's view services.
  static std::unique_ptr<TInnerListVal> Create();
};

// A list kept apart; its list ID is 0 while it is not stored.
class TOuterListVal : public TListVal {
  KX_CLASS(TOuterListVal, TListVal)

 public:
  virtual uint32_t GetListId() const = 0;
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
};

// Installs the services (not owned; none uninstalls). Returns the previous ones.
TValueViewServices* SetValueViewServices(TValueViewServices* services);
// Services installed for a scope (tests).
using TScopedValueViewServices = platform::TScopedSeam<TValueViewServices*, &SetValueViewServices>;
TValueViewServices& ValueViewServices();

}  // namespace kx
