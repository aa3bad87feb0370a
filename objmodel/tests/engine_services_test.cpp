#include "objmodel/engine_services.h"

#include <gtest/gtest.h>

#include "values/date_atoms.h"
#include "values/physics.h"

namespace kx {
namespace {

TEST(EngineServices, EmptyValueFollowsTheComplexBit) {
  auto simple = CreateEmptyValueOfPhysics(TAtomDate::Class, PhysSimple);
  EXPECT_EQ(&simple->AtomClass(), &TAtomDate::Class);
  EXPECT_TRUE(simple->IsEmpty());
  // Only the complex bit counts: an outside list of intervals still gives a range.
  for (uint8_t physics : {PhysInterval, static_cast<uint8_t>(PhysInterval | PhysArrayList2Outside)}) {
    auto range = CreateEmptyValueOfPhysics(TAtomDate::Class, physics);
    ASSERT_EQ(&range->AtomClass(), &TAtomRange::Class);
    auto& r = static_cast<TAtomRange&>(*range);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.ElementClass(), &TAtomDate::Class);
    EXPECT_EQ(r.DataSize(), 8);
  }
  auto list = CreateEmptyValueOfPhysics(TAtomString::Class, PhysElementList2Outside);
  EXPECT_EQ(&list->AtomClass(), &TAtomString::Class);
  // A range needs an element class of fixed size.
  EXPECT_THROW(CreateEmptyValueOfPhysics(TAtomString::Class, PhysInterval), EKxException);
}

}  // namespace
}  // namespace kx
