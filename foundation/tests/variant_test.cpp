/*
 * Checks that a variant gives its value back through the accessor that fits its kind and raises
 * EKxException through one that does not, with no conversion between text, numbers and booleans. A
 * second test pins how the error classes relate, by seeing which handler receives what is thrown.
 */
#include "foundation/variant.h"

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/registry.h"

namespace kx {
namespace {

TEST(Variant, EachKindKeepsItsValueAndRefusesAnother) {
  EXPECT_TRUE(TKxVariant().IsEmpty());
  EXPECT_EQ(TKxVariant(5).AsInteger(), 5);
  // 2 to the power 40 does not fit in 32 bits, so a narrowed integer would show here.
  EXPECT_EQ(TKxVariant(int64_t(1) << 40).AsInteger(), int64_t(1) << 40);
  EXPECT_DOUBLE_EQ(TKxVariant(2.5).AsFloat(), 2.5);
  EXPECT_EQ(TKxVariant::FromDate(45000.5).Kind(), TVariantKind::Date);
  EXPECT_DOUBLE_EQ(TKxVariant::FromDate(45000.5).AsFloat(), 45000.5);
  EXPECT_TRUE(TKxVariant(true).AsBoolean());
  EXPECT_EQ(TKxVariant("abc").AsText(), "abc");
  EXPECT_EQ(TKxVariant("abc").Kind(), TVariantKind::Text);

  EXPECT_THROW(TKxVariant("5").AsInteger(), EKxException);
  EXPECT_THROW(TKxVariant(5).AsText(), EKxException);
  EXPECT_THROW(TKxVariant().AsFloat(), EKxException);
  EXPECT_THROW(TKxVariant(1).AsBoolean(), EKxException);
  EXPECT_NE(TKxVariant(1), TKxVariant(true));
  // The number is the same, so the inequality can come only from the kind.
  EXPECT_NE(TKxVariant(1.0), TKxVariant::FromDate(1.0));
}

TEST(ExceptionRoot, PlainErrorsShareTheRootButNotTheSystemClass) {
  // Handlers are tried in order, so the narrower EKxException comes first: if ERegistry descended
  // from it, that handler would take the error.
  bool caughtAsKx = false, caughtAsRoot = false;
  try {
    throw ERegistry("x");
  } catch (const EKxException&) {
    caughtAsKx = true;
  } catch (const Exception& e) {
    caughtAsRoot = e.Message == "x";
  }
  EXPECT_FALSE(caughtAsKx);
  EXPECT_TRUE(caughtAsRoot);

  try {
    RaiseKxError("y");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "y");
    EXPECT_EQ(e.HelpContext, 0);
  }
}

}  // namespace
}  // namespace kx
