/*
 * Converts type, attribute and form addresses between model numbers (IDT, IDA) and UIDs, and
 * builds a readable text when going to UIDs. Both directions work on a clone, so the given address
 * stays unchanged and element numbers carry over. A path is walked from the root type through the
 * type of each attribute on it, because an attribute number or UID is checked against the type
 * reached so far. The walk reads the global declaration, while forms are looked up through the
 * global object model. A missing or deleted entity raises an error rather than giving a partly
 * converted address.
 */
#include "scenario/addr_converter.h"

#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// Raises when no declaration is loaded, so callers can use the reference without a null check.
TDeclaration& ConverterDeclaration() {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  if (!declaration) RaiseKxError(kNoTypeByUID);
  return *declaration;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string TypeNameOf(const TType* type) { return type ? type->name : std::string(); }

// The attribute of the type (by number), raising the converter's message when it is missing.
const TAttr& AttrOfType(const TType* type, int32_t ida) {
  // A null type is allowed here: it is what a path gives after an attribute that has no type, and
  // it ends in the same error as a missing attribute.
  const TAttr* attr = type ? type->GetAttr(ida) : nullptr;
  if (!attr || attr->Deleted) RaiseKxError(kAttrNotInClass);
  return *attr;
}

// Without a meta constructor the answer is false, so the attribute is then treated as an ordinary
// one in the text.
bool IsRelationBaseAttr(const TAttr& attr) {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  return constructor && constructor->IsRelationAttr(attr);
}

// The type address part: numbers to UIDs, and its readable text. Returns the type the path reaches.
const TType* TypePartToUID(const TOMTypeAddr& source, TOMTypeAddr& target, std::string& text) {
  TDeclaration& declaration = ConverterDeclaration();
  // Type numbers run from 1 to the count inclusive: with 5 types, 5 is looked up, while 0 and 6
  // become null and raise below.
  const TType* type = declaration.Types().GetCount() >= source.IDT && source.IDT > 0
                          ? declaration.Types().GetType(source.IDT)
                          : nullptr;
  if (!type || type->Deleted) RaiseKxError(kNoTypeByUID);
  target.IDT = type->UID;
  text = Quoted(type->name);
  for (size_t i = 0; i < source.Path.size(); ++i) {
    const TAttr& attr = AttrOfType(type, source.Path[i].IDA);
    target.Path[i].IDA = attr.UID;
    // Only relation steps show in the text, by the name of the type they lead to. A step from "A"
    // to "B" with element 2 gives "A"-"B":2; element 0 adds no suffix. Other steps are converted
    // without leaving a trace in the text.
    if (IsRelationBaseAttr(attr)) {
      text += "-" + Quoted(TypeNameOf(attr.AType));
      if (source.Path[i].Elem != 0) text += Format(":%d", {source.Path[i].Elem});
    }
    type = attr.AType;
  }
  return type;
}

const TType* TypeByUID(int32_t uid) {
  // The UID may belong to another kind of entity; the cast turns that into null, so it raises like
  // an unknown UID.
  auto* type = dynamic_cast<TType*>(ConverterDeclaration().GetEntity(uid));
  if (!type || type->Deleted) RaiseKxError(kNoTypeByUID);
  return type;
}

// The attribute with the UID, which must be the type's own (or inherited) attribute.
const TAttr& AttrByUID(const TType* type, int32_t uid) {
  auto* attr = dynamic_cast<TAttr*>(ConverterDeclaration().GetEntity(uid));
  if (!attr || attr->Deleted) RaiseKxError(kNoAttrByUID);
  // Attribute numbers are looked up per type, so finding one with this number is not enough: it
  // must be the very same object.
  if (!type || type->GetAttr(attr->IDA) != attr) RaiseKxError(kAttrNotInClass);
  return *attr;
}

const TType* TypePartFromUID(const TOMTypeAddr& source, TOMTypeAddr& target) {
  const TType* type = TypeByUID(source.IDT);
  target.IDT = type->IDT;
  for (size_t i = 0; i < source.Path.size(); ++i) {
    const TAttr& attr = AttrByUID(type, source.Path[i].IDA);
    target.Path[i].IDA = attr.IDA;
    type = attr.AType;
  }
  return type;
}

// Two upper-case digits per byte, high half first, in the order the bytes lie in memory and
// without separators.
std::string GUIDDigits(const TGUID& guid) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* bytes = reinterpret_cast<const uint8_t*>(&guid);
  std::string text;
  for (size_t i = 0; i < sizeof guid; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

}  // namespace

std::unique_ptr<TOMAddr> TAddrConverter::ToUIDForm(const TOMAddr& address) {
  const uint8_t kind = address.GetClassId();
  if (kind != kOMTypeAddrId && kind != kOMAttrAddrId && kind != kOMFormAddrId) RaiseKxError(kUnsupportedAddrKind);
  std::unique_ptr<TOMAddr> result = address.Clone();
  result->IsText = true;
  result->Text.clear();
  // An invalid address comes back marked as text with an empty text and its numbers unconverted.
  if (!address.IsValid()) return result;
  std::string text;
  if (kind == kOMFormAddrId) {
    const auto& form = static_cast<const TOMFormAddr&>(address);
    auto& target = static_cast<TOMFormAddr&>(*result);
    TDeclaration& declaration = ConverterDeclaration();
    const TType* type = form.IDT > 0 && form.IDT <= declaration.Types().GetCount() ? declaration.Types().GetType(form.IDT) : nullptr;
    if (!type || type->Deleted) RaiseKxError(kNoTypeByUID);
    target.IDT = type->UID;
    // The lookup takes the source address, since the target's IDT already holds a UID. The form's
    // own UIDF needs no conversion.
    TOMForm* outward = GetOMGlobal().GetFormByAddr(form);
    const TFormDecl* decl = outward ? outward->GetFormDecl() : nullptr;
    if (!decl) RaiseKxError(kNoFormByUID);
    text = type->name + "." + Quoted(decl->Name.empty() ? GUIDDigits(form.UIDF) : decl->Name);
  } else {
    // Attribute addresses take this branch too: their type part is converted first, and the type
    // it reaches is the one that must own the final attribute.
    const auto& typed = static_cast<const TOMTypeAddr&>(address);
    auto& target = static_cast<TOMTypeAddr&>(*result);
    const TType* reached = TypePartToUID(typed, target, text);
    if (kind == kOMAttrAddrId) {
      const auto& attrAddr = static_cast<const TOMAttrAddr&>(address);
      const TAttr& attr = AttrOfType(reached, attrAddr.IDA);
      static_cast<TOMAttrAddr&>(*result).IDA = attr.UID;
      text += ".";
      text += IsRelationBaseAttr(attr) ? "@" + Quoted(TypeNameOf(attr.AType)) : Quoted(attr.Name);
      if (attrAddr.Elem != 0) text += Format(":%d", {attrAddr.Elem});
    }
  }
  result->Text = text;
  return result;
}

std::unique_ptr<TOMAddr> TAddrConverter::FromUIDForm(const TOMAddr& address) {
  const uint8_t kind = address.GetClassId();
  if (kind != kOMTypeAddrId && kind != kOMAttrAddrId && kind != kOMFormAddrId) RaiseKxError(kUnsupportedAddrKind);
  std::unique_ptr<TOMAddr> result = address.Clone();
  result->IsText = false;
  result->Text.clear();
  if (kind == kOMFormAddrId) {
    const auto& form = static_cast<const TOMFormAddr&>(address);
    const TType* type = TypeByUID(form.IDT);
    static_cast<TOMFormAddr&>(*result).IDT = type->IDT;
    TOMType* outward = GetOMGlobal().GetType(type->IDT);
    // The form is searched by its unchanged UIDF within the type just resolved, so a form of
    // another type is not accepted.
    TOMForm* found = outward ? outward->FindForm(form.UIDF) : nullptr;
    if (!found || found->IsDeleted()) RaiseKxError(kNoFormByUID);
    return result;
  }
  const TType* reached = TypePartFromUID(static_cast<const TOMTypeAddr&>(address), static_cast<TOMTypeAddr&>(*result));
  if (kind == kOMAttrAddrId) {
    const TAttr& attr = AttrByUID(reached, static_cast<const TOMAttrAddr&>(address).IDA);
    static_cast<TOMAttrAddr&>(*result).IDA = attr.IDA;
  }
  return result;
}

}  // namespace kx
