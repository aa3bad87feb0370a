/*
 * Checks class objects used as values: ancestry and name are queried, then one makes an instance
 * that its owner counts and later frees.
 */
#include <gtest/gtest.h>

#include "platform/ui/form.h"

namespace kx::platform {
namespace {

TEST(UiClasses, ComponentsShareTheRootClassAndAreMadeByClassWithTheirOwner) {
  EXPECT_TRUE(TForm::StaticClass().InheritsFrom(TComponent::StaticClass()));
  EXPECT_TRUE(TCustomControl::StaticClass().InheritsFrom(kx::TObject::StaticClass()));
  EXPECT_EQ(TCustomControl::StaticClass().Name(), "TCustomControl");

  auto* owner = new TComponent(nullptr);
  // The template argument only types the returned pointer; the class object decides what is built,
  // hence the name "TCustomControl" below.
  TComponent* made = TCustomControl::StaticClass().Create<TComponent>(owner);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "TCustomControl");
  EXPECT_EQ(made->Owner(), owner);
  EXPECT_EQ(owner->ComponentCount(), 1);
  owner->Free();  // frees what it owns
}

}  // namespace
}  // namespace kx::platform
