/*
 * Checks a one-byte descriptor packed from four fields: array in bit 7, element in bits 4 to 6,
 * method in bit 3 and complex in bit 2. Bits 0 and 1 carry nothing; packing and cleaning drop
 * them, setters leave them alone and comparison ignores them.
 */
#include "values/physics.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(Physics, PredefinedFormsHaveTheirBytes) {
  struct Case {
    uint8_t constant, byte;
    uint8_t array, element, method, complex;
  } cases[] = {
      {PhysSimple, 0x00, 0, 0, 0, 0},
      {PhysInterval, 0x04, 0, 0, 0, 1},
      {PhysOutside, 0x08, 0, 0, 1, 0},
      {PhysElementList1, 0x10, 0, 1, 0, 0},
      {PhysElementList2, 0x20, 0, 2, 0, 0},
      {PhysElementList2Outside, 0x28, 0, 2, 1, 0},
      {PhysArray, 0x80, 1, 0, 0, 0},
      {PhysArrayOutside, 0x88, 1, 0, 1, 0},
      {PhysArrayList2Outside, 0xA8, 1, 2, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.constant, c.byte);
    EXPECT_EQ(Phys_Get_Array(c.byte), c.array);
    EXPECT_EQ(Phys_Get_Element(c.byte), c.element);
    EXPECT_EQ(Phys_Get_Method(c.byte), c.method);
    EXPECT_EQ(Phys_Get_Complex(c.byte), c.complex);
  }
}

TEST(Physics, FieldsOfEveryByteSurvivePackingExceptTheUnusedBits) {
  for (int b = 0; b < 256; ++b) {
    const uint32_t u = UnpackPhysicsByte(uint8_t(b));
    EXPECT_EQ(u & 0xFF, Phys_Get_Array(uint8_t(b)));
    EXPECT_EQ(u >> 8 & 0xFF, Phys_Get_Element(uint8_t(b)));
    EXPECT_EQ(u >> 16 & 0xFF, Phys_Get_Method(uint8_t(b)));
    EXPECT_EQ(u >> 24, Phys_Get_Complex(uint8_t(b)));
    EXPECT_EQ(PackPhysicsByte(u), b & 0xFC) << b;
    EXPECT_EQ(Phys_Clean(uint8_t(b)), b & 0xFC);
    EXPECT_EQ(IsPhysicsList(uint8_t(b)), ((b >> 4 & 7) == 1 || (b >> 4 & 7) == 2)) << b;
  }
  // 0xA8 has array 1, element 2, method 1 and complex 0, which go into separate bytes from the
  // lowest up.
  EXPECT_EQ(UnpackPhysicsByte(0xA8), 0x00010201u);
}

TEST(Physics, SettersReplaceOneFieldAndKeepTheRest) {
  uint8_t b = 0xFF;
  // Traced from 0xFF: element 0 gives 0x8F, element 5 gives 0xDF, then clearing array, method and
  // complex gives 0x5F, 0x57 and 0x53.
  Phys_Set_Element(b, 0);
  EXPECT_EQ(b, 0x8F);
  Phys_Set_Element(b, 5);
  EXPECT_EQ(Phys_Get_Element(b), 5);
  EXPECT_FALSE(IsPhysicsList(b));
  Phys_Set_Array(b, 0);
  Phys_Set_Method(b, 0);
  Phys_Set_Complex(b, 0);
  EXPECT_EQ(b, 0x53);  // the unused bits stay as they were
  EXPECT_EQ(Phys_Make(1, 7, 1, 1), 0xFC);
}

// Element values 1 and 2 count as lists, whatever the other fields hold; 0x30 has element 3 and
// does not.
TEST(Physics, SameIgnoresTheUnusedBits) {
  EXPECT_TRUE(Phys_Same(0x2B, 0x28));
  EXPECT_FALSE(Phys_Same(0x28, 0x20));
  EXPECT_TRUE(Phys_Same(0x03, 0x00));
  EXPECT_FALSE(IsPhysicsList(PhysSimple));
  EXPECT_TRUE(IsPhysicsList(PhysElementList1));
  EXPECT_TRUE(IsPhysicsList(PhysArrayList2Outside));
  EXPECT_FALSE(IsPhysicsList(0x30));
}

}  // namespace
}  // namespace kx
