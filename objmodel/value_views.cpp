#include "objmodel/value_views.h"

#include "foundation/errors.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

TValueViewServices* gServices = nullptr;

}  // namespace

void RaiseInvalidCast() { throw EInvalidCast(std::string(kInvalidCastText)); }

// ---- TCustomVal ----

void TCustomVal::SetText(std::string_view) { RaiseKxError("нет реализации"_cp); }

void TCustomVal::AssignContext(const TCustomVal& source) {
  Type = source.Type;
  Method = source.Method;
  Complex = source.Complex;
}

std::unique_ptr<TCustomVal> TCustomVal::Clone(const TCustomVal* view, bool deep) {
  if (!view) return nullptr;
  std::unique_ptr<TCustomVal> copy = view->NewOfSameClass();
  copy->Assign(*view, deep);
  return copy;
}

// ---- TAtomVal ----

bool TAtomVal::IsEqual(const TAtomVal& other) const {
  return TAtomValue::CompareWithOperation(atom_.get(), coEqual, other.atom_.get());
}

bool TAtomVal::IsEmptyValue(const TAtomVal* view) {
  return !view || !view->atom_ || view->atom_->IsEmpty();
}

void TAtomVal::Assign(const TCustomVal& source, bool deep) {
  TCustomVal::Assign(source, deep);
  const auto* atomSource = dynamic_cast<const TAtomVal*>(&source);
  atom_ = atomSource ? TAtomValue::Clone(atomSource->atom_.get()) : nullptr;
}

int32_t TAtomVal::GetValDate(const TCustomVal* view, int32_t defaultValue) {
  if (!view) return defaultValue;
  const TAtomDate* atom = AtomOfView<TAtomDate>(view);
  return atom ? atom->GetValue() : defaultValue;
}

long double TAtomVal::GetValFloat(const TCustomVal* view, long double defaultValue) {
  if (!view) return defaultValue;
  const TAtomFloat* atom = AtomOfView<TAtomFloat>(view);
  return atom ? atom->GetValue() : defaultValue;
}

std::string TAtomVal::GetValText(const TCustomVal* view, const std::string& defaultValue) {
  if (!view) return defaultValue;
  const TAtomString* atom = AtomOfView<TAtomString>(view);
  return atom ? atom->GetValue() : defaultValue;
}

bool TAtomVal::GetValLogic(const TCustomVal* view, bool defaultValue) {
  if (!view) return defaultValue;
  const TAtomLogic* atom = AtomOfView<TAtomLogic>(view);
  return atom ? atom->GetValue() : defaultValue;
}

// ---- TStructVal ----

std::unique_ptr<TStructVal> TStructVal::CreateById(uint32_t ido) {
  return ValueViewServices().CreateStructById(ido);
}

std::unique_ptr<TStructVal> TStructVal::CreateByAddr(const TAtomDataAddr& address) {
  return ValueViewServices().CreateStructByAddr(address);
}

// ---- TListVal ----

std::string TListVal::GetText() const {
  auto* self = const_cast<TListVal*>(this);
  const int32_t n = self->Count();
  std::string text = Format("Count=%d", {n});
  if (n == 0) return text;
  const int32_t saved = self->GetPosition();
  text += "\r\n";
  try {
    self->First();
    for (int32_t i = 0; i < n; ++i) {
      if (i > 0) self->MoveBy(1);
      const TAtomValue* key = self->GetKey();
      const TAtomValue* data = self->GetData();
      text += Format("%s  /  %s", {key ? key->GetText() : std::string("[nil]"),
                                       data ? data->GetText() : std::string("[nil]")});
      text += "\r\n";
    }
  } catch (...) {
    if (saved >= 0) self->SetPosition(saved);
    throw;
  }
  if (saved >= 0) self->SetPosition(saved);
  return text;
}

void TListVal::DeleteByKeyData(const TAtomValue* key, const TAtomValue& data, bool mustExist) {
  if (Find(0, key, &data))
    DeleteCurrent();
  else if (mustExist)
    RaiseKxError(kElementNotFound);
}

bool MoveListValNext(TListVal& list, bool strict) {
  if (!strict) {
    const int32_t n = list.Count();
    if (n > 0 && list.GetPosition() == n - 1) {
      list.SetPosition(n);
      return true;
    }
  }
  return list.MoveBy(1) == 1;
}

std::unique_ptr<TInnerListVal> TInnerListVal::Create() { return ValueViewServices().CreateInnerList(); }

// ---- references ----

void TValRef::SetVal(TCustomVal* view) {
  if (owned_ && view_ != view) delete view_;
  view_ = view;
}

void TValRef::MakeOwned() {
  if (owned_) return;
  if (view_) view_ = TCustomVal::Clone(view_, false).release();
  owned_ = true;
}

TCustomVal* TValRef::Release() {
  owned_ = false;
  return view_;
}

void TDObjRef::SetVal(TStructVal* view) {
  if (owned_ && view_ != view) delete view_;
  view_ = view;
}

TStructVal* TDObjRef::Release() {
  if (!owned_) return nullptr;
  TStructVal* v = view_;
  view_ = nullptr;
  owned_ = false;
  return v;
}

// ---- services ----

TValueViewServices* SetValueViewServices(TValueViewServices* services) {
  TValueViewServices* previous = gServices;
  gServices = services;
  return previous;
}

TValueViewServices& ValueViewServices() {
  if (!gServices) RaiseKxError("TValueViewServices: не установлены"_cp);
  return *gServices;
}

}  // namespace kx
