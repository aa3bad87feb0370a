#pragma once
// TAddrConverter: moves addresses between the numbering of one metadata and a form that names every type
// and attribute by its UID, so that a form resource can go to other metadata and back.
//
// UID form of an address: a copy whose numbers are UIDs, with the textual mark set and a readable text:
//   type address       the IDT and every path step's IDA become UIDs; text: "Type", then for each step
//                      that is a relation base -"ValueType" and ":n" for an element n
//   attribute address  the same and the final IDA; text: the type text, ".", then @"ValueType" for a
//                      relation base or "Name" for another attribute, and ":n" for an element n
//   form address       the IDT becomes a UID; text: Type."Form name" (the form GUID's 32 hex digits when
//                      the form has no name)
// An invalid address gets an empty text; any other kind of address raises "Неподдерживаемый тип адреса".
// Back (FromUIDForm) every UID is looked up in the current declaration and must lie on the way: a type
// ("Не удалось найти тип по UID"), each attribute ("Не найден атрибут по UID") in the type reached so far
// ("Атрибут не найден в классе"), a form of the type ("Не удалось найти форму по UID"); the result has
// the textual mark clear and no text. Both directions work on the outward model's declaration.
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/om_addresses.h"

namespace kx {

inline constexpr std::string_view kUnsupportedAddrKind = "Неподдерживаемый тип адреса"_cp;
inline constexpr std::string_view kNoTypeByUID = "Не удалось найти тип по UID"_cp;
inline constexpr std::string_view kNoAttrByUID = "Не найден атрибут по UID"_cp;
inline constexpr std::string_view kAttrNotInClass = "Атрибут не найден в классе"_cp;
inline constexpr std::string_view kNoFormByUID = "Не удалось найти форму по UID"_cp;

class TAddrConverter {
 public:
  // A new address in UID form (the caller owns it).
  static std::unique_ptr<TOMAddr> ToUIDForm(const TOMAddr& address);
  // A new address in current numbering (the caller owns it).
  static std::unique_ptr<TOMAddr> FromUIDForm(const TOMAddr& address);
};

}  // namespace kx
