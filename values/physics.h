#pragma once
// The value physics byte of an attribute declaration: how the attribute's value is built.
//   bit 7     array (0 no, 1 yes)
//   bits 4-6  element kind (0 a single value, 1 and 2 the two list kinds)
//   bit 3     method (TValMethod: vmInside, vmOutside)
//   bit 2     complex (TValComplex: vcSimple, vcInterval)
//   bits 0-1  unused: ignored by Phys_Same and cleared by Phys_Clean
// The unpacked form is a 32-bit value of four bytes, least significant first: array, element kind,
// method, complex. The accessors never fail; callers that switch on a field raise CaseOutOfRange with
// kPhysElementCaseText or kPhysComplexCaseText for values outside the known ones.
#include <cstdint>
#include <string_view>

namespace kx {

enum TValMethod : uint8_t { vmInside = 0, vmOutside = 1 };
enum TValComplex : uint8_t { vcSimple = 0, vcInterval = 1 };

inline constexpr std::string_view kPhysElementCaseText = "Phys_Get_Element(AValPhys)";
inline constexpr std::string_view kPhysComplexCaseText = "Phys_Get_Complex(AValPhys)";

constexpr uint8_t Phys_Get_Array(uint8_t AValPhys) { return AValPhys >> 7 & 1; }
constexpr uint8_t Phys_Get_Element(uint8_t AValPhys) { return AValPhys >> 4 & 7; }
constexpr uint8_t Phys_Get_Method(uint8_t AValPhys) { return AValPhys >> 3 & 1; }
constexpr uint8_t Phys_Get_Complex(uint8_t AValPhys) { return AValPhys >> 2 & 1; }

// The setters clear the field and put the value in place unmasked: pass 0 or 1 (0..7 for the element
// kind).
constexpr void Phys_Set_Array(uint8_t& AValPhys, uint8_t v) {
  AValPhys = uint8_t((AValPhys & ~0x80) | v << 7);
}
constexpr void Phys_Set_Element(uint8_t& AValPhys, uint8_t v) {
  AValPhys = uint8_t((AValPhys & ~0x70) | v << 4);
}
constexpr void Phys_Set_Method(uint8_t& AValPhys, uint8_t v) {
  AValPhys = uint8_t((AValPhys & ~0x08) | v << 3);
}
constexpr void Phys_Set_Complex(uint8_t& AValPhys, uint8_t v) {
  AValPhys = uint8_t((AValPhys & ~0x04) | v << 2);
}

constexpr uint8_t Phys_Make(uint8_t array, uint8_t element, uint8_t method, uint8_t complex) {
  uint8_t b = 0;
  Phys_Set_Array(b, array);
  Phys_Set_Element(b, element);
  Phys_Set_Method(b, method);
  Phys_Set_Complex(b, complex);
  return b;
}

constexpr uint32_t UnpackPhysicsByte(uint8_t b) {
  return uint32_t(Phys_Get_Array(b)) | uint32_t(Phys_Get_Element(b)) << 8 |
         uint32_t(Phys_Get_Method(b)) << 16 | uint32_t(Phys_Get_Complex(b)) << 24;
}
constexpr uint8_t PackPhysicsByte(uint32_t unpacked) {
  return Phys_Make(uint8_t(unpacked & 0xFF), uint8_t(unpacked >> 8 & 0xFF),
                   uint8_t(unpacked >> 16 & 0xFF), uint8_t(unpacked >> 24 & 0xFF));
}

constexpr bool IsPhysicsList(uint8_t b) {
  const uint8_t e = Phys_Get_Element(b);
  return e == 1 || e == 2;
}
constexpr uint8_t Phys_Clean(uint8_t b) { return uint8_t(b & ~0x03); }
constexpr bool Phys_Same(uint8_t a, uint8_t b) { return Phys_Clean(a) == Phys_Clean(b); }

// The predefined forms the metadata code gives to system attributes.
inline constexpr uint8_t PhysSimple = Phys_Make(0, 0, vmInside, vcSimple);
inline constexpr uint8_t PhysInterval = Phys_Make(0, 0, vmInside, vcInterval);
inline constexpr uint8_t PhysOutside = Phys_Make(0, 0, vmOutside, vcSimple);
inline constexpr uint8_t PhysElementList1 = Phys_Make(0, 1, vmInside, vcSimple);
inline constexpr uint8_t PhysElementList2 = Phys_Make(0, 2, vmInside, vcSimple);
inline constexpr uint8_t PhysElementList2Outside = Phys_Make(0, 2, vmOutside, vcSimple);
inline constexpr uint8_t PhysArray = Phys_Make(1, 0, vmInside, vcSimple);
inline constexpr uint8_t PhysArrayOutside = Phys_Make(1, 0, vmOutside, vcSimple);
inline constexpr uint8_t PhysArrayList2Outside = Phys_Make(1, 2, vmOutside, vcSimple);

}  // namespace kx
