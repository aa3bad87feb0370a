/*
 * Resolves numeric addresses to types, attributes and sockets of a given declaration, and
 * compares, copies and lists such addresses. Resolving is layered: the path leads to a type, the
 * type's slot to an attribute, the attribute's slot to a socket, and a miss at one layer comes out
 * of the next as null. Assign, IsEqual and IsSameEntity follow the class hierarchy in the same
 * way, each override running its parent's part before its own number. Clone depends on that,
 * because it fills a new object of the same class through the virtual Assign.
 */
#include "objmodel/meta_addresses.h"

#include "foundation/errors.h"
#include "objmodel/declaration.h"

namespace kx {

namespace {

[[noreturn]] void MetaAddressIndexError() { RaiseKxError("TIndexList.CheckIndex: неверный индекс"_cp); }

template <class T>
T& ItemAt(const std::vector<std::unique_ptr<T>>& items, int32_t index) {
  // Checked while the index is still signed: 0 would turn into a huge size_t after the
  // subtraction. With three items, index 3 is accepted and reads items[2].
  if (index < 1 || index > static_cast<int32_t>(items.size())) MetaAddressIndexError();
  return *items[static_cast<size_t>(index - 1)];
}

template <class T>
void DeleteAt(std::vector<std::unique_ptr<T>>& items, int32_t index) {
  // Erasing moves later entries down, so their indexes drop by one: after deleting 2 of 4, the
  // former item 3 answers to index 2.
  if (index < 1 || index > static_cast<int32_t>(items.size())) MetaAddressIndexError();
  items.erase(items.begin() + (index - 1));
}

// The attribute of a slot of the type's map; none for a type that is none, a slot outside the map or
// a hole.
TAttr* AttrOfSlot(const TType* type, int32_t ida) {
  // HasAttrSlot is asked first so that a slot outside the map gives null instead of reaching
  // GetAttr.
  return type && type->HasAttrSlot(ida) ? type->Attrs().GetAttr(ida) : nullptr;
}

}  // namespace

// ---- TMetaPath ----

int32_t TMetaPath::Add(std::unique_ptr<TMetaPathElem> step) {
  Steps_.push_back(std::move(step));
  return GetCount();
}

TMetaPathElem& TMetaPath::GetItem(int32_t n) const { return ItemAt(Steps_, n); }

void TMetaPath::Assign(const TMetaPath* source) {
  // Without this check, assigning a path to itself would clear the very steps it is about to copy.
  if (source == this) return;
  Steps_.clear();
  // The static GetCount gives 0 for a null source, so the loop body never dereferences it and the
  // path just ends up empty.
  for (int32_t n = 1; n <= GetCount(source); ++n) Steps_.push_back(source->GetItem(n).Clone());
}

std::unique_ptr<TMetaPath> TMetaPath::Clone(const TMetaPath* path) {
  if (!path) return nullptr;
  auto copy = std::make_unique<TMetaPath>();
  copy->Assign(path);
  return copy;
}

bool TMetaPath::Equal(const TMetaPath* a, const TMetaPath* b) {
  const int32_t count = GetCount(a);
  // Once the counts match, a null path can only meet another path of count 0, so the loop below
  // never touches a null pointer.
  if (count != GetCount(b)) return false;
  for (int32_t n = 1; n <= count; ++n)
    if (!(a->GetItem(n) == b->GetItem(n))) return false;
  return true;
}

// ---- resolving ----

TType* FindTypeByAddr(const TDeclaration& declaration, const TTypeAddr& address) {
  TType* type = declaration.GetType(address.IDT);  // IDT 0 or beyond the list: the list's index error
  const TMetaPath* path = address.GetPath();
  // Example: IDT 5 with steps (IDA 3, IDT 0) and (IDA 0, IDT 9) starts at type 5, moves to the
  // declared type of its attribute 3, then switches to type 9. If attribute 3 is missing, type
  // becomes null and the walk stops there; the later switch to 9 is not reached and the result is
  // null.
  for (int32_t n = 1; type && n <= TMetaPath::GetCount(path); ++n) {
    const TMetaPathElem& step = path->GetItem(n);
    if (step.IDT != 0) {
      type = declaration.GetType(step.IDT);
    } else {
      const TAttr* attr = AttrOfSlot(type, step.IDA);
      type = attr ? attr->AType : nullptr;
    }
  }
  return type;
}

TAttr* FindAttrByAddr(const TDeclaration& declaration, const TAttrAddr& address) {
  // The path ends at the type that owns the attribute, so IDA is looked up in the type reached,
  // not necessarily in the type numbered IDT.
  return AttrOfSlot(FindTypeByAddr(declaration, address), address.IDA);
}

TSocket* FindSocketByAddr(const TDeclaration& declaration, const TSocketAddr& address) {
  const TAttr* attr = FindAttrByAddr(declaration, address);
  return attr && attr->Sockets().HasSlot(address.IDS) ? attr->Sockets().GetSocket(address.IDS) : nullptr;
}

// ---- TTypeAddr ----

void TTypeAddr::GetText(const TDeclaration& declaration, std::string& text) const {
  // IDT 0 is handled before resolving because GetType would raise the index error for it.
  text = IDT == 0 ? std::string(kTypeNotSetText) : GetTypeName(FindTypeByAddr(declaration, *this));
}

void TTypeAddr::Assign(const TTypeAddr& source) {
  // Returns early for the object itself; the path is otherwise replaced by a deep copy, so two
  // addresses never share steps.
  if (&source == this) return;
  IDT = source.IDT;
  Path_ = TMetaPath::Clone(source.GetPath());
}

bool TTypeAddr::TypePartEqual(const TTypeAddr& other) const {
  return IDT == other.IDT && TMetaPath::Equal(GetPath(), other.GetPath());
}

bool TTypeAddr::IsEqual(const TTypeAddr* other) const { return other && TypePartEqual(*other); }

TDeclEntity* TTypeAddr::Resolve(const TDeclaration& declaration) const { return FindTypeByAddr(declaration, *this); }

std::unique_ptr<TTypeAddr> TTypeAddr::Clone() const {
  // CreatePlain is called on the dynamic class, so cloning a socket address through a TTypeAddr
  // reference yields a socket address. The object stays in made until the cast has succeeded,
  // which frees it if the error is raised; only then does ownership move to copy.
  std::unique_ptr<TObject> made(ClassType().CreatePlain());
  auto* address = dynamic_cast<TTypeAddr*>(made.get());
  if (!address) RaiseKxError("Invalid class typecast");
  made.release();
  std::unique_ptr<TTypeAddr> copy(address);
  copy->Assign(*this);
  return copy;
}

bool TTypeAddr::IsSameEntity(const TDeclaration& declaration, const TTypeAddr* other) const {
  if (!other) return false;
  const TType* mine = FindTypeByAddr(declaration, *this);
  // Two unresolved addresses are not the same entity: mine must be non-null before the pointers
  // are compared. Addresses with different numbers do match here if their paths end at one type.
  return mine && mine == FindTypeByAddr(declaration, *other);
}

std::unique_ptr<TTypeAddr> TTypeAddr::CopyTypeAddr(const TTypeAddr& address) {
  // Makes a plain TTypeAddr whatever the class of the argument, so an IDA, Elem or IDS is dropped;
  // Clone is the one that keeps them.
  auto copy = std::make_unique<TTypeAddr>();
  copy->Assign(address);
  return copy;
}

TType* TTypeAddr::GetType(const TTypeAddr* address, const TDeclaration& declaration) {
  return address ? FindTypeByAddr(declaration, *address) : nullptr;
}

int32_t TTypeAddr::GetTargetIDT(const TDeclaration& declaration) const {
  return GetTypeID(FindTypeByAddr(declaration, *this));
}

TMetaPath& TTypeAddr::EnsurePath() {
  // An empty path compares equal to an absent one, so creating it here doesn't change the result
  // of IsEqual.
  if (!Path_) Path_ = std::make_unique<TMetaPath>();
  return *Path_;
}

// ---- TAttrAddr ----

std::unique_ptr<TAttrAddr> TAttrAddr::CreateFrom(const TTypeAddr& type, int32_t ida) {
  auto address = std::make_unique<TAttrAddr>();
  // The qualified call copies only IDT and path, even if type is really an attribute address; IDA
  // then comes from the argument alone.
  address->TTypeAddr::Assign(type);
  address->IDA = ida;
  return address;
}

std::unique_ptr<TAttrAddr> TAttrAddr::CopyAttrAddr(const TTypeAddr& address) {
  auto copy = std::make_unique<TAttrAddr>();
  copy->Assign(address);
  return copy;
}

void TAttrAddr::GetText(const TDeclaration& declaration, std::string& text) const {
  TTypeAddr::GetText(declaration, text);
  // When the path leads to no type, the text stays as the base wrote it and gets no attribute
  // suffix.
  if (!FindTypeByAddr(declaration, *this)) return;
  if (IDA == 0) {
    text += kAttrNotSetText;
  } else {
    const TAttr* attr = GetAttr(declaration);
    text += ".";
    // For a non-zero IDA that names no attribute, nothing follows the dot, so the text ends in
    // ".".
    if (attr) text += attr->Name;
  }
}

void TAttrAddr::Assign(const TTypeAddr& source) {
  TTypeAddr::Assign(source);
  // A source without an IDA leaves the current one in place: assigning type address 7 to (5, 3)
  // gives (7, 3).
  if (const auto* a = dynamic_cast<const TAttrAddr*>(&source)) IDA = a->IDA;
}

bool TAttrAddr::IsEqual(const TTypeAddr* other) const {
  // The type part is compared directly, then the cast demands that other has an IDA. This makes
  // the comparison depend on the receiver: type address 5 equals attribute address (5, 3), but (5,
  // 3) does not equal type address 5.
  if (!other || !TypePartEqual(*other)) return false;
  const auto* a = dynamic_cast<const TAttrAddr*>(other);
  return a && a->IDA == IDA;
}

TDeclEntity* TAttrAddr::Resolve(const TDeclaration& declaration) const { return GetAttr(declaration); }

bool TAttrAddr::IsSameEntity(const TDeclaration& declaration, const TTypeAddr* other) const {
  if (!TTypeAddr::IsSameEntity(declaration, other)) return false;
  const auto* a = dynamic_cast<const TAttrAddr*>(other);
  // Only the owning types are resolved; the attributes are compared by IDA within that one type
  // and are not looked up.
  return a && a->IDA == IDA;
}

TAttr* TAttrAddr::GetAttr(const TDeclaration& declaration) const { return FindAttrByAddr(declaration, *this); }

// ---- TElemAddr ----

std::unique_ptr<TElemAddr> TElemAddr::CreateFrom(const TAttrAddr& attr, int32_t elem) {
  auto address = std::make_unique<TElemAddr>();
  // Qualified for the same reason as in TAttrAddr::CreateFrom: the element number must come from
  // elem, not from attr's own class.
  address->TAttrAddr::Assign(attr);
  address->Elem = elem;
  return address;
}

std::unique_ptr<TElemAddr> TElemAddr::CopyElemAddr(const TTypeAddr& address) {
  auto copy = std::make_unique<TElemAddr>();
  copy->Assign(address);
  return copy;
}

void TElemAddr::Assign(const TTypeAddr& source) {
  TAttrAddr::Assign(source);
  // Socket and element addresses are siblings, so assigning a socket address here copies the type
  // part and IDA but leaves Elem unchanged.
  if (const auto* e = dynamic_cast<const TElemAddr*>(&source)) Elem = e->Elem;
}

bool TElemAddr::IsEqual(const TTypeAddr* other) const {
  if (!TAttrAddr::IsEqual(other)) return false;
  const auto* e = dynamic_cast<const TElemAddr*>(other);
  return e && e->Elem == Elem;
}

bool TElemAddr::IsSameEntity(const TDeclaration& declaration, const TTypeAddr* other) const {
  if (!TAttrAddr::IsSameEntity(declaration, other)) return false;
  const auto* e = dynamic_cast<const TElemAddr*>(other);
  return e && e->Elem == Elem;
}

bool TElemAddr::IsArrayMain(const TDeclaration& declaration) const {
  // The cheap test on Elem comes first, so an address of a numbered element is rejected without
  // resolving anything.
  if (Elem != 0) return false;
  const TAttr* attr = GetAttr(declaration);
  return attr && attr->IsArray();
}

// ---- TSocketAddr ----

std::unique_ptr<TSocketAddr> TSocketAddr::CreateFrom(const TAttrAddr& attr, int32_t ids) {
  auto address = std::make_unique<TSocketAddr>();
  address->TAttrAddr::Assign(attr);
  address->IDS = ids;
  return address;
}

std::unique_ptr<TSocketAddr> TSocketAddr::CopySocketAddr(const TTypeAddr& address) {
  auto copy = std::make_unique<TSocketAddr>();
  copy->Assign(address);
  return copy;
}

void TSocketAddr::Assign(const TTypeAddr& source) {
  TAttrAddr::Assign(source);
  // IDS changes only if the source is a socket address; from an element address just the parts up
  // to IDA are taken.
  if (const auto* s = dynamic_cast<const TSocketAddr*>(&source)) IDS = s->IDS;
}

bool TSocketAddr::IsEqual(const TTypeAddr* other) const {
  if (!TAttrAddr::IsEqual(other)) return false;
  const auto* s = dynamic_cast<const TSocketAddr*>(other);
  return s && s->IDS == IDS;
}

TDeclEntity* TSocketAddr::Resolve(const TDeclaration& declaration) const { return GetSocket(declaration); }

bool TSocketAddr::IsSameEntity(const TDeclaration& declaration, const TTypeAddr* other) const {
  if (!TAttrAddr::IsSameEntity(declaration, other)) return false;
  const auto* s = dynamic_cast<const TSocketAddr*>(other);
  return s && s->IDS == IDS;
}

TSocket* TSocketAddr::GetSocket(const TDeclaration& declaration) const {
  return FindSocketByAddr(declaration, *this);
}

// ---- TTypeAddrL ----

void TTypeAddrL::Add(std::unique_ptr<TTypeAddr> address) { Items_.push_back(std::move(address)); }

void TTypeAddrL::AddIDT(int32_t idt) {
  if (idt != 0) Add(std::make_unique<TTypeAddr>(idt));
}

void TTypeAddrL::AddType(const TType* type) {
  if (type) Add(std::make_unique<TTypeAddr>(type->IDT));
}

TTypeAddr& TTypeAddrL::GetItem(int32_t index) const { return ItemAt(Items_, index); }

int32_t TTypeAddrL::IndexOfIDT(int32_t idt) const {
  // Compares the starting IDT and ignores the path, so an address with IDT 5 whose path ends at
  // type 9 is found under 5, not 9.
  for (int32_t i = 1; i <= GetCount(); ++i)
    if (Items_[static_cast<size_t>(i - 1)]->IDT == idt) return i;
  return 0;
}

void TTypeAddrL::Delete(int32_t index) { DeleteAt(Items_, index); }

void TTypeAddrL::Remove(int32_t idt, bool raiseWhenMissing) {
  // With duplicates only the first match goes: removing 4 from 4, 7, 4 leaves 7, 4.
  if (const int32_t index = IndexOfIDT(idt); index != 0) Delete(index);
  else if (raiseWhenMissing) RaiseKxError(kTypeNotInList);
}

void TTypeAddrL::Assign(const TTypeAddrL& source) {
  if (&source == this) return;
  Items_.clear();
  // Clone keeps each entry's own class, so an attribute address held in the list stays one in the
  // copy.
  for (const auto& address : source.Items_) Items_.push_back(address->Clone());
}

std::unique_ptr<TTypeAddrL> TTypeAddrL::Clone() const {
  std::unique_ptr<TObject> made(ClassType().CreatePlain());
  auto* list = dynamic_cast<TTypeAddrL*>(made.get());
  if (!list) RaiseKxError("Invalid class typecast");
  made.release();
  std::unique_ptr<TTypeAddrL> copy(list);
  copy->Assign(*this);
  return copy;
}

void TTypeAddrL::LoadFromTypeList(const TTypeList* types) {
  Items_.clear();
  if (!types) return;
  // Entries are built from the IDT alone and have no path; a null type is skipped by AddType, so
  // the count can be lower than that of the source.
  for (int32_t i = 1; i <= types->GetCount(); ++i) AddType(types->GetItem(i));
}

void TTypeAddrL::StoreToTypeList(const TDeclaration& declaration, TTypeList& types) const {
  types.Clear();
  // An IDT that is 0 or beyond the type list raises the index error here, after types has been
  // cleared and partly refilled.
  for (const auto& address : Items_) types.Add(declaration.GetType(address->IDT));
}

bool TTypeAddrL::SameAsTypeList(const TTypeList& types) const {
  if (GetCount() != types.GetCount()) return false;
  const TType* first = TTypeList::First(&types);
  const TDeclaration* declaration = first ? first->GetDeclaration() : nullptr;
  for (const auto& address : Items_) {
    // Two empty lists are the same, as the loop doesn't run. Otherwise every address must resolve
    // to a listed type, in any order; repeats aren't counted, so addresses of A, A match the types
    // A, B.
    if (!declaration || !types.Contains(FindTypeByAddr(*declaration, *address))) return false;
  }
  return true;
}

// ---- TAddrList ----

void TAddrList::Add(std::unique_ptr<TTypeAddr> address) { Items_.push_back(std::move(address)); }

bool TAddrList::AddUnique(std::unique_ptr<TTypeAddr>& address) {
  int32_t index = 0;
  // A null address is refused as well as a listed one. In both cases the caller's pointer is left
  // untouched.
  if (!address || IndexOf(*address, index)) return false;
  Add(std::move(address));
  return true;
}

TTypeAddr& TAddrList::GetItem(int32_t index) const { return ItemAt(Items_, index); }

void TAddrList::Delete(int32_t index) { DeleteAt(Items_, index); }

bool TAddrList::IndexOf(const TTypeAddr& address, int32_t& index) const {
  for (int32_t i = 1; i <= GetCount(); ++i) {
    // The entry is the receiver, so its class decides how much is compared: a plain type entry 5
    // also matches a searched attribute address (5, 3). When nothing matches, index keeps its
    // previous value.
    if (Items_[static_cast<size_t>(i - 1)]->IsEqual(&address)) {
      index = i;
      return true;
    }
  }
  return false;
}

bool TAddrList::FindByUID(const TDeclaration& declaration, int32_t uid, int32_t& index) const {
  // Runs from the end, so of several entries reaching the same UID the highest index is returned.
  // Entries that resolve to null are passed over, but one whose IDT is 0 or too large raises the
  // index error.
  for (int32_t i = GetCount(); i >= 1; --i) {
    const TDeclEntity* entity = Items_[static_cast<size_t>(i - 1)]->Resolve(declaration);
    if (entity && entity->UID == uid) {
      index = i;
      return true;
    }
  }
  return false;
}

}  // namespace kx
