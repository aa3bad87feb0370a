/*
 * Turns edited property sets into changes of the declaration. A bound object fills Props from the
 * stored entity, the caller edits them, and Store hands them to the constructor, which creates or
 * updates the entity. Objects keep a model address, not a pointer: each operation resolves it
 * again, and a number that fails to resolve or a deleted entity counts as missing. TVType passes
 * StoredPrimaryAttr from Validate to AfterStore, so the two must run in one Apply.
 */
#include "construction/virtual_meta.h"

#include <exception>
#include <set>

#include "construction/meta_constructor.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

// ---- the base ----

void TVirtualMeta::Describe(std::string& text) {
  text = ClassName();
  if (IsNew) text += " isNew";
}

void TVirtualMeta::Apply() {
  Validate();
  Store();
  AfterStore();
  // Cleared last, so Store and AfterStore can still tell a creation from an update.
  IsNew = false;
}

void TVirtualMeta::Delete() {
  if (IsNew) RaiseKxError(kDeleteNewVirtual);
  // The address and IsNew stay as they were, so the object goes on naming the entity that was
  // erased.
  Erase();
}

void TVirtualMeta::Refresh() {
  if (IsNew) RaiseKxError(kRefreshNewVirtual);
  Load();
}

void TVirtualMeta::DescribeSafe(std::string& text) {
  try {
    Describe(text);
  } catch (const std::exception& e) {
    // Assignment, not appending: whatever Describe had written before it failed is dropped.
    text = std::string(kDescribeFailed) + e.what();
  }
}

TDeclaration& TVirtualMeta::GetDeclaration() const {
  // A null constructor and a constructor without a declaration end in the same error, so callers
  // may use the reference unchecked.
  TDeclaration* declaration = Constructor ? Constructor->GetDeclaration() : nullptr;
  if (!declaration) RaiseKxError(kNoDeclarationForSession);
  return *declaration;
}

// ---- types ----

namespace {

// The type an address reaches, or none: a number beyond the list or a deleted type names nothing.
TType* VirtualTypeOf(const TDeclaration& declaration, const TTypeAddr* address) {
  if (!address) return nullptr;
  TType* type = nullptr;
  // Only EKxException is read as "names nothing"; other exceptions pass on to the caller.
  try {
    type = TTypeAddr::GetType(address, declaration);
  } catch (const EKxException&) {
    return nullptr;
  }
  return type && !type->Deleted ? type : nullptr;
}

// Builds the address part of error messages, one number per level the object really has: type 25
// gives "25", its attribute 3 gives "25.3". A null address is allowed, because the refusals are
// also raised when no address was ever set.
std::string VirtualAddrText(const TTypeAddr* address) {
  if (!address) return "nil";
  std::string text = Format("%d", {address->IDT});
  if (const auto* attr = dynamic_cast<const TAttrAddr*>(address)) text += Format(".%d", {attr->IDA});
  if (const auto* socket = dynamic_cast<const TSocketAddr*>(address)) text += Format(".%d", {socket->IDS});
  return text;
}

}  // namespace

TVType::TVType(TMetaConstructor* constructor) : TVirtualMeta(constructor), Props(std::make_unique<TTypeProps>()) {}

TVType::TVType(TMetaConstructor* constructor, bool load, std::unique_ptr<TTypeAddr> address) : TVType(constructor) {
  TypeAddr = std::move(address);
  // Refresh passes because the base constructor left IsNew false. A refusal here leaves the
  // constructor by exception, so no half-loaded object remains.
  if (load) Refresh();
}

std::unique_ptr<TVType> TVType::CreateForIDT(TMetaConstructor* constructor, bool load, int32_t IDT) {
  return std::make_unique<TVType>(constructor, load, std::make_unique<TTypeAddr>(IDT));
}

std::unique_ptr<TVType> TVType::CreateNewType(TMetaConstructor* constructor, bool apply, int16_t exactness,
                                              const TType* ancestor, uint8_t kind, std::string_view name) {
  auto type = std::make_unique<TVType>(constructor);
  // The constructor makes a bound object, so IsNew must be set before Apply, or Store would look
  // for an existing type to update. If Apply raises, the object is freed and the caller gets only
  // the exception.
  type->IsNew = true;
  type->Props->Init(name, kind, ancestor, exactness, 0);
  if (apply) type->Apply();
  return type;
}

TType* TVType::GetType() const { return VirtualTypeOf(GetDeclaration(), TypeAddr.get()); }

TType& TVType::BoundType() const {
  TType* type = GetType();
  if (!type) RaiseKxError(std::string(kVirtualTypeMissing) + VirtualAddrText(TypeAddr.get()));
  return *type;
}

void TVType::Load() { Props->LoadFrom(BoundType()); }

void TVType::Store() {
  if (IsNew) {
    // The address is set while IsNew is still true. If AfterStore then fails, the object stays
    // new, and the next Apply creates a type again and replaces this address.
    TypeAddr = Constructor->CreateType(*Props);
  } else {
    // Resolving the address first makes a missing type raise before the constructor is asked to
    // update anything.
    Constructor->UpdateType(BoundType().IDT, *Props);
  }
}

void TVType::Erase() { Constructor->Alteration().DeleteType(BoundType()); }

void TVType::ValidateAncestor() {
  TDeclaration& declaration = GetDeclaration();
  const TTypes& types = declaration.Types();
  // A new type without an ancestor has no place in the tree once the standard types exist.
  const TType* ancestor = VirtualTypeOf(declaration, Props->Ancestors.First());
  if (!ancestor) RaiseKxError(kBadAncestor);
  // The first ancestor decides the kind, so the kind given to CreateNewType is overwritten here.
  // Validate tests the kind only after this call and therefore sees the inherited one. Props keeps
  // the new kind even when a check below refuses.
  Props->kind = ancestor->kind;
  if (ancestor->kind != tkAtomicGroup && ancestor->kind != tkScalar && ancestor->kind != tkClass)
    RaiseKxError(kBadAncestor);
  // While the standard types are being built, the two restrictions below do not apply; the kind
  // test above still does.
  if (declaration.BuildingStandard) return;
  if (ancestor->IDT == 20 || ancestor->InheritsFrom(types.GetStandardType(16))) RaiseKxError(kBadAncestor2);
  if (ancestor->IDT == 9) RaiseKxError(kBadAncestor3);
}

void TVType::ValidateBound(const TType& stored) {
  // The ancestor list is frozen only for a type that is not a user class and already has an
  // ancestor; one stored without ancestors may still receive them.
  if (!stored.IsUserClass() && stored.Ancestors.GetCount() >= 1 && !Props->Ancestors.SameAsTypeList(stored.Ancestors))
    RaiseKxError(kStandardAncestorsFixed);
  if (Props->kind != stored.kind) RaiseKxError(kKindFixed);
}

void TVType::Validate() {
  TVirtualMeta::Validate();
  TDeclaration& declaration = GetDeclaration();
  TTypes& types = declaration.Types();
  const TType* stored = IsNew ? nullptr : &BoundType();
  if (IsNew && types.GetCount() >= kStandardTypeCount) ValidateAncestor();
  // The result replaces Props->name, so after Validate the name can differ from the one the caller
  // set.
  Props->name = types.MakeUniqueName(Props->name, stored);
  if ((Props->kind == tkEnumeration || Props->kind == tkScalar) && Props->Ancestors.GetCount() > 1)
    RaiseKxError(kAtomicOneAncestor);
  if (stored) ValidateBound(*stored);
  // Recorded before Store can change the type, with 0 standing for no primary attribute.
  // AfterStore compares against it. The attribute may go from 0 to 7, but a stored 7 can become
  // neither 0 nor 9.
  StoredPrimaryAttr = stored && stored->PrimaryAttr ? stored->PrimaryAttr->IDA : 0;
  if (!stored || Props->PrimaryAttr == StoredPrimaryAttr) return;
  if (StoredPrimaryAttr != 0) RaiseKxError(kPrimaryAttrFixed);
  // Depth first through the descendants: none may already have another primary attribute.
  std::set<const TType*> seen;
  auto walk = [&](auto& self, const TType& type) -> void {
    for (TType* child = nullptr; type.NextChildType(child);) {
      // A type with several ancestors can be reached along more than one path; the set makes sure
      // its branch is walked once.
      if (!seen.insert(child).second) continue;
      // A descendant with the same attribute passes. With 7 requested, a child holding 7 or none
      // is accepted and a child holding 9 raises, before anything is stored.
      if (child->PrimaryAttr && child->PrimaryAttr->IDA != Props->PrimaryAttr)
        RaiseKxErrorFmt(kPrimaryAttrConflict, {stored->name, stored->IDT, child->name, child->IDT});
      self(self, *child);
    }
  };
  walk(walk, *stored);
}

void TVType::AfterStore() {
  TVirtualMeta::AfterStore();
  // This works for a new type because Store has just set TypeAddr and GetType does not look at
  // IsNew.
  TType& type = BoundType();
  std::string message;
  // The check needs the stored type, since it asks which standard types it inherits from. That is
  // why it runs after Store and relies on the session to undo the change.
  if (!GetDeclaration().BuildingStandard && !CheckExactness(type, Props->Exactness, &message)) RaiseKxError(message);
  Constructor->NarrowObjectAttr(type);
  if (Props->PrimaryAttr != StoredPrimaryAttr) Constructor->AssignPrimaryAttr(type, Props->PrimaryAttr);
}

// ---- sockets ----

TVSocket::TVSocket(TMetaConstructor* constructor)
    : TVirtualMeta(constructor), Props(std::make_unique<TSocketProps>()) {}

TVSocket::TVSocket(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> address)
    : TVSocket(constructor) {
  AssignSocketAddr(std::move(address), load);
}

void TVSocket::AssignSocketAddr(std::unique_ptr<TSocketAddr> address, bool load) {
  SocketAddr = std::move(address);
  if (load) Refresh();
  IsNew = false;
}

TSocket* TVSocket::GetSocket() const {
  // While IsNew is set there is no socket to return, even after Store has filled SocketAddr; it
  // resolves only once Apply has cleared the flag.
  if (IsNew || !SocketAddr) return nullptr;
  TSocket* socket = nullptr;
  try {
    socket = SocketAddr->GetSocket(GetDeclaration());
  } catch (const EKxException&) {
    return nullptr;
  }
  return socket && !socket->Deleted ? socket : nullptr;
}

TSocket& TVSocket::BoundSocket() const {
  TSocket* socket = GetSocket();
  if (!socket)
    RaiseKxError(std::string(kVirtualSocketMissing) + VirtualAddrText(SocketAddr.get()));
  return *socket;
}

void TVSocket::Load() { Props->LoadFrom(BoundSocket()); }

void TVSocket::Store() {
  TDeclaration& declaration = GetDeclaration();
  if (IsNew) {
    // A new socket needs SetAttrAddr before Apply. Without it the type is null, the test below
    // stops before reading AttrAddr, and the message ends in "nil".
    const TType* type = VirtualTypeOf(declaration, AttrAddr.get());
    if (!type || !type->GetAttr(AttrAddr->IDA))
      RaiseKxError(std::string(kVirtualSocketMissing) + VirtualAddrText(AttrAddr.get()));
    SocketAddr = Constructor->CreateSocket(type->IDT, AttrAddr->IDA, *Props);
  } else {
    // Called only for its refusal, so that a missing or deleted socket stops here before the
    // update.
    BoundSocket();
    const TType* type = VirtualTypeOf(declaration, SocketAddr.get());
    Constructor->UpdateSocket(type->IDT, SocketAddr->IDA, *Props, SocketAddr->IDS);
  }
}

void TVSocket::Erase() {
  BoundSocket();
  TType* type = VirtualTypeOf(GetDeclaration(), SocketAddr.get());
  Constructor->Alteration().DeleteSocket(*type, SocketAddr->IDA, SocketAddr->IDS, false);
}

// ---- exactness ----

bool CheckExactness(const TType& type, int32_t exactness, std::string* message) {
  if (type.kind != tkEnumeration && type.kind != tkScalar) return true;
  const TDeclaration* declaration = type.GetDeclaration();
  // Without a declaration, or when the standard type is absent, this is false, so no range applies
  // and any exactness passes.
  auto under = [&](int32_t idt) {
    const TType* standard = declaration ? declaration->Types().GetStandardType(idt) : nullptr;
    return standard && type.InheritsFrom(standard);
  };
  // Dates, times and events look at this byte alone, numbers at the whole value. For example 261
  // (0x105) gives 5, which suits a time but not a date, and -1 gives 255, which fails all three.
  const auto unit = static_cast<uint8_t>(exactness & 0xFF);
  std::string_view failure;
  if (under(kIdtNumericRoot) && (exactness < -10 || exactness > 10))
    failure = kNumberExactness;
  else if (under(11) && unit > 3)
    failure = kDateExactness;
  else if (under(12) && (unit < 4 || unit > 6))
    failure = kTimeExactness;
  else if (under(13) && unit >= 7)
    failure = kEventExactness;
  if (failure.empty()) return true;
  if (message) *message = std::string(failure);
  return false;
}

}  // namespace kx
