#pragma once
// Value views, object references and the view services of the data engine, as far as the object-model
// core calls them.
//
// A value view is a short-lived typed view of one stored value: an atomic value (TAtomVal), a data
// object (TStructVal) or a list with a cursor (TListVal). Every read gives a new view that the caller
// owns. The classes here are the abstract bases; the data engine derives its views from them and
// installs TValueViewServices, through which this layer opens object views by id or address and makes
// detached inner lists. TValRef and TDObjRef are plain holders and are complete here.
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

// Base of value views.
class TCustomVal : public TObject {
  KX_CLASS(TCustomVal, TObject)

 public:
  // ---- virtual operations, in order ----
  // Reads the value from the point; with `take` the view may take the point over (and clear it).
  virtual void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) = 0;
  virtual void SaveToPoint(THDSPoint& point) = 0;
  virtual std::string GetText() const { return std::string("[не реализовано]"_cp); }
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

// The view of one atomic value; holds the atom (owned, may be none). Storing it is the engine's.
class TAtomVal : public TSingleVal {
  KX_CLASS(TAtomVal, TSingleVal)

 public:
  const TAtomValue* GetValue() const { return atom_.get(); }
  TAtomValue* GetValue() { return atom_.get(); }
  static const TAtomValue* GetValue(const TAtomVal* view) { return view ? view->atom_.get() : nullptr; }
  void SetValue(std::unique_ptr<TAtomValue> atom) { atom_ = std::move(atom); }
  std::unique_ptr<TAtomValue> ExtractValue() { return std::move(atom_); }
  // Equality of the two atoms (comparison operation 8); raises for atoms of different classes.
  bool IsEqual(const TAtomVal& other) const;
  // True for no view or an empty atom.
  static bool IsEmptyValue(const TAtomVal* view);
  // The attribute context number the engine hands to a new value (element of the value being set).
  virtual void SetAtomContext(int32_t number) { AtomContext = number; }
  int32_t AtomContext = 0;

  std::string GetText() const override { return atom_ ? atom_->GetText() : std::string(); }
  void Assign(const TCustomVal& source, bool deep) override;
  bool IsEmpty() const override { return TAtomValue::IsEmptyOrZero(atom_.get()); }
  void MakeEmpty() override {
    if (atom_) atom_->SetData(nullptr, 0);
  }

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
