/*
 * Implements the reference-counted values that script code computes with, the lists and named
 * arguments that hold them, and the exception that carries a returned value. Ownership drives the
 * code: a container or iterator holds one reference per value, and a method that takes a value
 * owns its reference even when it then raises. Values over stored data read through a view kept in
 * a shared holder, and their elements leave as detached atom copies. Type descriptions made by the
 * values' GetPhys are compared by PhysMatches.
 */
#include "script/runtime/script_values.h"

#include "foundation/format.h"
#include "platform/codepage.h"
#include "script/runtime/script_context.h"
#include "script/runtime/script_errors.h"

namespace kx {

// ---- kinds ----

void SetValuePhys(TValuePhys& phys, uint8_t kind, std::string_view typeName) {
  phys.Kind = kind;
  phys.TypeName.assign(typeName);
}

// The kinds are compared as bits: required vpAny (7) against a list (2) gives 2 and passes, an
// atom (1) against a list gives 0 and fails. An actual kind of vpUnknown shares no bit, so it
// satisfies only a required vpUnknown.
bool PhysMatches(const TValuePhys& required, const TValuePhys& actual) {
  if (required.Kind == vpUnknown) return true;
  if ((required.Kind & actual.Kind) == 0) return false;
  if (!required.TypeName.empty() && !actual.TypeName.empty()) return required.TypeName == actual.TypeName;
  return true;
}

// ---- TValue ----

TValue* TValue::AddRef(TValue* value) {
  if (value != nullptr) ++value->refCount_;
  return value;
}

// The caller must not touch the value after this unless it holds another reference. Containers
// release their elements in their destructors, so one call can free a whole tree.
void TValue::Release(TValue* value) {
  if (value != nullptr && --value->refCount_ <= 0) delete value;
}

void TValue::CheckWritable() const {
  if (Constant) throw Exception(std::string(kConstValueText));
}

std::string ValueText(const TValue* value) {
  if (value == nullptr) return "<nil>";
  std::string text = value->GetInfoText();
  // An atom whose text is empty is shown by its class name, so it stays visible in diagnostics.
  return text.empty() ? value->ClassName() : text;
}

namespace {
// Nil, lists and calls all fail the cast and give null, which spares the three readers below their
// own kind checks.
const TAtomValue* AtomOf(const TValue* value) {
  auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  return atomValue ? atomValue->GetAtom() : nullptr;
}
}  // namespace

std::string AtomText(const TValue* value) {
  const TAtomValue* atom = AtomOf(value);
  return atom ? atom->GetText() : std::string();
}

long double AtomFloat(const TValue* value) {
  auto* atom = dynamic_cast<const TAtomFloat*>(AtomOf(value));
  return atom ? atom->AsFloat() : 0;
}

bool AtomBool(const TValue* value) {
  return TAtomLogic::GetValue(dynamic_cast<const TAtomLogic*>(AtomOf(value)));
}

// ---- atoms ----

std::string TValueAtomCustom::GetInfoText() const {
  const TAtomValue* atom = GetAtom();
  return atom ? atom->GetText() : std::string("OMVal=nil");
}

void TValueAtomCustom::GetPhys(TContext*, TValuePhys& phys) {
  const TAtomValue* atom = GetAtom();
  // Without an atom the type name stays empty, which PhysMatches takes as no constraint on the
  // type.
  SetValuePhys(phys, vpAtom, atom ? std::string_view(atom->ClassName()) : std::string_view());
}

TValue* NewAtomValueCopy(const TAtomValue* atom) { return new TValueAtom(TAtomValue::Clone(atom)); }

TValue* TValueAtom::Clone() const { return NewAtomValueCopy(atom_.get()); }

const TAtomValue* TValueAtomOM::GetAtom() const {
  auto* view = holder_.GetAs<TOMAtomView>();
  return view ? view->GetAtom() : nullptr;
}

TValue* TValueAtomOM::Clone() const { return NewAtomValueCopy(GetAtom()); }

// ---- lists ----

std::string TValueListCustom::GetInfoText() const {
  std::string items;
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    // GetItem hands over a new reference, so it has to be held and dropped on each pass.
    TValueRef item(GetItem(i));
    if (i > 0) items += "; ";
    items += ValueText(item.get());
  }
  return Format("<%s: %s>", {ClassName(), items});
}

namespace {
class TValueListIteratorSimple : public TValueListIteratorCustom {
 public:
  // Keeps a plain reference to the list and takes no count on it, so the list must outlive the
  // iterator.
  explicit TValueListIteratorSimple(const TValueListSimple& list) : list_(list) {}
  bool Next() override { return ++index_ < list_.GetCount(); }
  TValue* Current() override {
    // The index starts at -1, so calling Current before the first Next raises the same error as
    // calling it past the end.
    if (index_ < 0 || index_ >= list_.GetCount())
      throw Exception(std::string("Список пуст или достигнут его конец"_cp));
    return list_.Item(index_);
  }

 private:
  const TValueListSimple& list_;
  int32_t index_ = -1;
};

// The position lives in the view's own cursor, so iterating relies on nothing else moving that
// cursor meanwhile; TValueListOM::GetItem on the same view does move it.
class TValueListIteratorOM : public TValueListIteratorCustom {
 public:
  explicit TValueListIteratorOM(TOMListView* view) : view_(view) {}
  ~TValueListIteratorOM() override { TValue::Release(current_); }
  bool Next() override {
    DropCurrent();
    if (view_ == nullptr) return false;
    if (!started_) {
      started_ = true;
      onElement_ = view_->GetCount() > 0 && view_->MoveFirst();
    } else if (onElement_) {
      onElement_ = view_->MoveNext();
    }
    return onElement_;
  }
  TValue* Current() override {
    if (!onElement_) throw Exception(std::string("Список пуст или достигнут его конец"_cp));
    // The copy is made on first request and reused until Next drops it, so repeated calls on one
    // element give the same value.
    if (current_ == nullptr) current_ = NewAtomValueCopy(view_->CurrentAtom());
    return current_;
  }

 private:
  void DropCurrent() {
    TValue::Release(current_);
    current_ = nullptr;
  }
  TOMListView* view_;
  bool started_ = false;
  bool onElement_ = false;  // the cursor stands on an element
  TValue* current_ = nullptr;
};
}  // namespace

TValueListSimple::~TValueListSimple() {
  for (TValue* v : items_) Release(v);
}

TValue* TValueListSimple::Clone() const {
  auto* copy = new TValueListSimple();
  // Elements are cloned in depth, so changing the copy's elements leaves this list's alone. The
  // copy starts with Constant false even when this list is constant.
  for (TValue* v : items_) copy->items_.push_back(CloneValue(v));
  return copy;
}

void TValueListSimple::CheckIndex(int32_t index) const {
  if (index < 0 || index >= GetCount()) throw Exception(Format("List index out of bounds (%d)", {index}));
}

TValue* TValueListSimple::GetItem(int32_t index) const {
  CheckIndex(index);
  return AddRef(items_[static_cast<size_t>(index)]);
}

std::unique_ptr<TValueListIteratorCustom> TValueListSimple::CreateIterator() const {
  return std::make_unique<TValueListIteratorSimple>(*this);
}

void TValueListSimple::Add(TValue* value) {
  // Owning the reference before the check means a constant list's exception still releases the
  // value.
  TValueRef taken(value);  // released if the list refuses it
  CheckWritable();
  items_.push_back(taken.release());
  elementTypeKnown_ = false;
}

void TValueListSimple::Delete(int32_t index) {
  CheckWritable();
  CheckIndex(index);
  TValue* gone = items_[static_cast<size_t>(index)];
  // The element leaves the vector before its reference is dropped, so the list never holds a
  // pointer to a freed value.
  items_.erase(items_.begin() + index);
  elementTypeKnown_ = false;
  Release(gone);
}

void TValueListSimple::Insert(int32_t index, TValue* value) {
  TValueRef taken(value);
  CheckWritable();
  if (items_.empty()) {
    Add(taken.release());
    return;
  }
  // An index equal to the count is allowed and appends: with 3 elements 0 to 3 pass, while 4
  // reaches CheckIndex and raises. An empty list has taken the Add path above, where the index is
  // ignored.
  if (index < 0 || index > GetCount()) CheckIndex(index);
  items_.insert(items_.begin() + index, taken.release());
  elementTypeKnown_ = false;
}

// Names A, none, A give "A"; A, B give "var" at once. When no element names a type the result is
// empty, which PhysMatches treats as no constraint, whereas "var" is compared like an ordinary
// name.
std::string ListElementTypeName(const TValueListSimple& list, TContext* context) {
  std::string name;
  bool have = false;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    TValue* item = list.Item(i);
    if (item == nullptr) continue;
    TValuePhys phys;
    item->GetPhys(context, phys);
    if (phys.TypeName.empty()) continue;  // names no type: does not count
    if (!have) {
      name = phys.TypeName;
      have = true;
    } else if (phys.TypeName != name) {
      return "var";
    }
  }
  return name;
}

void TValueListSimple::GetPhys(TContext* context, TValuePhys& phys) {
  if (!elementTypeKnown_) {
    elementTypeName_ = ListElementTypeName(*this, context);
    elementTypeKnown_ = true;
  }
  SetValuePhys(phys, vpList, elementTypeName_);
}

TValueListOM::TValueListOM(TOMListView* view) : holder_(view), view_(view) {
  if (view_ != nullptr) elementClass_ = view_->ElementClassName();
}

TValueListOM::TValueListOM(const TSharedObj& holder) {
  // The holder must be shared first, because view_ is fetched from it and stays valid through it.
  holder_.ShareWith(&holder);
  view_ = holder_.GetAs<TOMListView>();
  if (view_ != nullptr) elementClass_ = view_->ElementClassName();
}

TValue* TValueListOM::Clone() const {
  auto* copy = new TValueListSimple();
  // Current keeps its reference in the iterator while Add takes one over, hence the AddRef. A
  // copied element goes from 1 reference to 2, then back to 1 when the iterator moves on.
  for (auto it = CreateIterator(); it->Next();) copy->Add(AddRef(it->Current()));
  return copy;
}

void TValueListOM::GetPhys(TContext*, TValuePhys& phys) { SetValuePhys(phys, vpList, elementClass_); }

int32_t TValueListOM::GetCount() const { return view_ ? view_->GetCount() : 0; }

TValue* TValueListOM::GetItem(int32_t index) const {
  if (view_ == nullptr || index < 0 || index >= view_->GetCount())
    throw Exception(Format("List index out of bounds (%d)", {index}));
  view_->MoveTo(index);
  return NewAtomValueCopy(view_->CurrentAtom());
}

std::unique_ptr<TValueListIteratorCustom> TValueListOM::CreateIterator() const {
  return std::make_unique<TValueListIteratorOM>(view_);
}

void TValueListOM::Add(TValue* value) {
  // The caller has already given its reference away, so it must be dropped before raising or the
  // value would leak.
  Release(value);
  throw Exception(std::string(kOMListAddText));
}

void TValueListOM::Insert(int32_t, TValue* value) {
  Release(value);
  throw Exception(std::string(kOMListAddText));
}

void TValueListOM::Delete(int32_t) { throw Exception(std::string(kOMListDeleteText)); }

// ---- TParams ----

void TParams::SetParam(std::string_view name, TValue* value) {
  // The old value has to be looked up before SetValue overwrites the entry, or its reference could
  // no longer be released.
  TValue* old = FindParam(name);
  map_.SetValue(name, value);
  // The old value's reference goes; when the same value is set again, the map keeps one reference.
  TValue::Release(old);
}

void TParams::AssignParams(const TParams& other) {
  // Without this test, assigning a map to itself would empty it before anything was copied.
  if (&other == this) return;
  Clear();
  for (int32_t i = 0; i < other.GetCount(); ++i) map_.SetValue(other.NameAt(i), TValue::AddRef(other.ValueAt(i)));
}

void TParams::Clear() {
  // The pointers are collected first because emptying the map loses them, and released last so
  // that the map never holds a freed value.
  std::vector<TValue*> gone;
  for (int32_t i = 0; i < map_.GetCount(); ++i) gone.push_back(ValueAt(i));
  map_.Clear();
  for (TValue* v : gone) TValue::Release(v);
}

std::string TParams::GetInfoText() const {
  std::string text;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (i > 0) text += ", ";
    text += Format("%s:%s", {NameAt(i), ValueText(ValueAt(i))});
  }
  return text;
}

TValue* TParams::FindParam(std::string_view name) const {
  // Calls have a few parameters: comparing the bytes of each name finds what the map's search would
  // (its collation holds only byte-identical names equal) without collating.
  const int32_t count = map_.GetCount();
  if (count <= 8) {
    for (int32_t i = 0; i < count; ++i) {
      const TStrMapRec& rec = map_.GetItem(i);
      if (rec.Name == name) return static_cast<TValue*>(rec.Value);
    }
    return nullptr;
  }
  return static_cast<TValue*>(map_.Find(name));
}

TValue* TParams::EvalParam(const TParams* params, std::string_view name, TContext* context) {
  TValue* value = params ? params->FindParam(name) : nullptr;
  // Nil can mean either that the parameter is absent or that it evaluated to nil; callers who must
  // tell these apart need FindParam.
  return value ? value->Evaluate(context) : nullptr;
}

// ---- exceptions ----

EScriptReturn::EScriptReturn(TValue* value) : EScriptHidden("return"), value_(value) {}
// Each copy of the exception holds its own reference, since each destructor releases one.
EScriptReturn::EScriptReturn(const EScriptReturn& other)
    : EScriptHidden(other), value_(TValue::AddRef(other.value_)) {}
EScriptReturn::~EScriptReturn() { TValue::Release(value_); }
// Takes over the caller's reference, as the constructor does.
void EScriptReturn::SetReturnValue(TValue* value) {
  TValue::Release(value_);
  value_ = value;
}

}  // namespace kx
