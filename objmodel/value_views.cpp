/*
 * Implements value views that move one atomic value between a store cell and a typed atom, plus
 * the references that hold views. A load copies the cell's raw data into an atom the view must
 * already hold, the typed accessors then read or change that atom, and a save writes it back to a
 * point. Accessors check the class of view and atom at run time, so a mismatch raises instead of
 * being converted. Object views come from a process-wide services pointer, which must be installed
 * before they are requested.
 */
#include "objmodel/value_views.h"

#include "foundation/cells.h"
#include "foundation/errors.h"
#include "objmodel/hds_point.h"
#include "objmodel/types.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx {

namespace {

// Not owned: the installer keeps the object alive until another pointer replaces it.
TValueViewServices* gServices = nullptr;

}  // namespace

void RaiseInvalidCast() { throw EInvalidCast(std::string(kInvalidCastText)); }

// ---- TCustomVal ----

void TCustomVal::SetText(std::string_view) { RaiseKxError(kNoImplementation); }

// Type is copied as a pointer, so both views refer to the same type object. The value itself is
// left to Assign.
void TCustomVal::AssignContext(const TCustomVal& source) {
  Type = source.Type;
  Method = source.Method;
  Complex = source.Complex;
}

std::unique_ptr<TCustomVal> TCustomVal::Clone(const TCustomVal* view, bool deep) {
  if (!view) return nullptr;
  // The virtual factory keeps the dynamic class, so cloning through a base pointer does not slice.
  // If Assign raises, the unique_ptr frees the half-made copy.
  std::unique_ptr<TCustomVal> copy = view->NewOfSameClass();
  copy->Assign(*view, deep);
  return copy;
}

void TCustomVal::LoadFrom(std::unique_ptr<THDSPoint>& point, bool passOwnership) {
  LoadFromPoint(point, passOwnership);
  // A view that took the point over has already emptied this pointer, and the reset then does
  // nothing.
  if (passOwnership) point.reset();
}

// With owned true the reference deletes this view, so the view must be heap-allocated and have no
// other owner.
std::unique_ptr<TValRef> TCustomVal::MakeRef(bool owned) { return std::make_unique<TValRef>(this, owned); }

void ReleaseVal(TCustomVal* view) {
  if (view) view->Release();
}

std::string DescribeVal(const TCustomVal* view, bool textOnly) {
  if (!view) return "[nil]";
  if (textOnly) return view->GetText();
  std::string text = view->ClassName();
  text += "/";
  text += view->Type ? view->Type->name : std::string("Type=nil");
  text += view->Method == vmInside ? "/vmInside" : view->Method == vmOutside ? "/vmOutside" : "/vm?";
  text += view->Complex == vcSimple ? "/vcSimple" : view->Complex == vcInterval ? "/vcInterval" : "/vc?";
  text += "/val ... ";
  text += view->GetText();
  return text;
}

// ---- TAtomVal ----

bool TAtomVal::IsEqual(const TAtomVal& other) const {
  return TAtomValue::CompareWithOperation(atom_.get(), coEqual, other.atom_.get());
}

bool TAtomVal::CompareWith(TOperation operation, const TAtomVal& other) const {
  return TAtomValue::CompareWithOperation(atom_.get(), operation, other.atom_.get());
}

uint8_t TAtomVal::Compare(const TAtomVal& other) const { return TAtomValue::Compare(atom_.get(), other.atom_.get()); }

long double TAtomVal::AsFloat() const { return kx::GetValFloat(this, 0); }

void TAtomVal::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool /*take*/) {
  if (!atom_) RaiseKxError(kViewWithoutAtom);
  // Checked before the atom is touched, so a damaged cell leaves the old value in place.
  if (const TCell* cell = point->GetCell(); cell && GetCellType(cell) == CELL_NODE) RaiseKxError(kNodeInPlaceOfAtom);
  const uint8_t fill = point->GetKind();
  uint32_t size = 0;
  const uint8_t* data = point->GetData(size);
  atom_->SetData(data, static_cast<int32_t>(size));
  // Must follow SetData, so that the fill state has the last word on emptiness. State 3 is not
  // marked empty here; its payload stands as loaded.
  if (fill == kFlagAbsent || fill == kFlagEmpty) atom_->SetEmpty(true);
}

void TAtomVal::SaveToPoint(THDSPoint& point) {
  const void* data = TAtomValue::GetDataPtr(atom_.get());
  const int32_t size = TAtomValue::GetDataSize(atom_.get());
  // The data pointer decides the fill state: null writes size 0 whatever size was reported.
  point.WriteDataKind(data, data ? static_cast<uint32_t>(size) : 0, PresentOrEmpty(data));
}

void TAtomVal::Release() {
  TCustomVal::Release();
  // The atom is emptied but kept, because a later LoadFromPoint needs one of the right class.
  TAtomValue::Clear(atom_.get());
}

void TAtomVal::SetText(std::string_view text) {
  // The base version raises, so the next line runs only with an atom.
  if (!atom_) TCustomVal::SetText(text);
  atom_->SetText(text);
}

// Unlike IsEmpty, a stored zero does not count as empty here.
bool TAtomVal::IsEmptyValue(const TAtomVal* view) {
  return !view || !view->atom_ || view->atom_->IsEmpty();
}

void TAtomVal::Assign(const TCustomVal& source, bool deep) {
  TCustomVal::Assign(source, deep);
  const auto* atomSource = dynamic_cast<const TAtomVal*>(&source);
  // A source that is not atomic leaves this view without an atom.
  atom_ = atomSource ? TAtomValue::Clone(atomSource->atom_.get()) : nullptr;
}

int32_t TAtomVal::GetValDate(const TCustomVal* view, int32_t defaultValue) {
  // The kx:: qualifier is required: unqualified, the name would find this member and recurse
  // without end.
  return kx::GetValDate(view, defaultValue);
}

long double TAtomVal::GetValFloat(const TCustomVal* view, long double defaultValue) {
  return kx::GetValFloat(view, defaultValue);
}

std::string TAtomVal::GetValText(const TCustomVal* view, const std::string& defaultValue) {
  return GetValString(view, defaultValue);
}

bool TAtomVal::GetValLogic(const TCustomVal* view, bool defaultValue) {
  return kx::GetValLogic(view, defaultValue);
}

// ---- typed accessors ----

long double GetValFloat(const TCustomVal* view, long double defaultValue) {
  const TAtomFloat* atom = AtomOfView<TAtomFloat>(view);
  // The default replaces a missing atom only. With default 5, a view holding an empty atom answers
  // that atom's own GetValue, not 5.
  return atom ? atom->GetValue() : defaultValue;
}
long double GetRefValFloat(const TValRef* ref, long double defaultValue) {
  return GetValFloat(TValRef::GetVal(ref), defaultValue);
}
void SetValFloat(TCustomVal* view, long double value) { WritableAtomOfView<TAtomFloat>(view).SetValue(value); }

std::string GetValString(const TCustomVal* view, const std::string& defaultValue) {
  const TAtomString* atom = AtomOfView<TAtomString>(view);
  return atom ? atom->GetValue() : defaultValue;
}
void SetValString(TCustomVal* view, std::string_view value) { WritableAtomOfView<TAtomString>(view).SetValue(value); }

bool GetValLogic(const TCustomVal* view, bool defaultValue) {
  const TAtomLogic* atom = AtomOfView<TAtomLogic>(view);
  return atom ? atom->GetValue() : defaultValue;
}
bool GetRefValLogic(const TValRef* ref, bool defaultValue) { return GetValLogic(TValRef::GetVal(ref), defaultValue); }
void SetValLogic(TCustomVal* view, bool value) { WritableAtomOfView<TAtomLogic>(view).SetValue(value); }

int32_t GetValDate(const TCustomVal* view, int32_t defaultValue) {
  const TAtomDate* atom = AtomOfView<TAtomDate>(view);
  return atom ? atom->GetValue() : defaultValue;
}
void SetValDate(TCustomVal* view, int32_t dayNumber) { WritableAtomOfView<TAtomDate>(view).SetValue(dayNumber); }

int32_t GetValTime(const TCustomVal* view, int32_t defaultValue) {
  const TAtomTime* atom = AtomOfView<TAtomTime>(view);
  return atom ? atom->GetValue() : defaultValue;
}
void SetValTime(TCustomVal* view, int32_t second) { WritableAtomOfView<TAtomTime>(view).SetValue(second); }

int64_t GetValEvent(const TCustomVal* view, int64_t defaultValue) {
  const TAtomEvent* atom = AtomOfView<TAtomEvent>(view);
  return atom ? atom->GetValue() : defaultValue;
}
void SetValEvent(TCustomVal* view, int64_t count) { WritableAtomOfView<TAtomEvent>(view).SetValue(count); }

uint8_t GetValOperation(const TCustomVal* view, uint8_t defaultValue) {
  const TAtomOperation* atom = AtomOfView<TAtomOperation>(view);
  return atom ? atom->GetValue() : defaultValue;
}

// ---- TStructVal ----

std::unique_ptr<TStructVal> TStructVal::CreateById(uint32_t ido) {
  return ValueViewServices().CreateStructById(ido);
}

std::unique_ptr<TStructVal> TStructVal::CreateByAddr(const TAtomDataAddr& address) {
  return ValueViewServices().CreateStructByAddr(address);
}

// ---- references ----

void TValRef::SetVal(TCustomVal* view) {
  // Setting the view already held must not delete it, since the same pointer is stored again
  // below.
  if (owned_ && view_ != view) delete view_;
  view_ = view;
}

void TValRef::MakeOwned() {
  if (owned_) return;
  // The clone replaces a borrowed view, which stays with its owner. With no view only the flag
  // changes, so a view set later will be owned.
  if (view_) view_ = TCustomVal::Clone(view_, false).release();
  owned_ = true;
}

// The reference keeps pointing at the view, now as a borrower, so GetVal still answers it and must
// not be used after the new owner deletes it.
TCustomVal* TValRef::Release() {
  owned_ = false;
  return view_;
}

std::unique_ptr<TValRef> TValRef::NewRef(const TValRef* ref) {
  // The new reference borrows the view and must not outlive it, even when the source reference
  // owns it.
  return ref ? std::make_unique<TValRef>(ref->view_, false) : nullptr;
}

void TDObjRef::SetVal(TStructVal* view) {
  if (owned_ && view_ != view) delete view_;
  view_ = view;
}

// Unlike TValRef::Release, this gives nothing for a borrowed view and leaves that view in place.
TStructVal* TDObjRef::Release() {
  if (!owned_) return nullptr;
  TStructVal* v = view_;
  view_ = nullptr;
  owned_ = false;
  return v;
}

// ---- services ----

std::unique_ptr<TCustomVal> TValueViewServices::CreateEmptyValue(TType*, uint8_t) { RaiseKxError(kNoImplementation); }

// Returning the previous pointer allows nesting: installing B over A answers A, and passing A back
// restores it.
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
