// The image type plugin over the test constructor: find-only and create modes, the declaration's image
// slot, failures that leave the metadata as it was, and the registration by the library's start-up.
#include "scenario/image_type_plugin.h"

#include <gtest/gtest.h>

#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"

namespace kx {
namespace {

using testing::TTestConstructor;
using testing::TTestDeclaration;

class ImageTypePluginTest : public ::testing::Test {
 protected:
  // The external-value type that image types descend from: an atomic type of the standard tree.
  ImageTypePluginTest() { td.Decl->Types().GetUnboundedRoot()->GUID = kExternalValueTypeGUID; }
  TTypes& Types() { return td.Decl->Types(); }

  TTestDeclaration td;
  TTestConstructor constructor{td.Decl.get()};
  TImageTypePlugin plugin;
};

TEST_F(ImageTypePluginTest, FindOnlyCreatesNothingAndLeavesTheSlotEmpty) {
  const int32_t count = Types().GetCount();
  Types().ImageType = Types().GetStringType();  // left from an earlier declaration
  plugin.BindType(constructor, true);
  EXPECT_EQ(Types().ImageType, nullptr);
  EXPECT_EQ(Types().GetCount(), count);
  EXPECT_TRUE(constructor.Calls.empty());
}

TEST_F(ImageTypePluginTest, CreateModeMakesTheTypeOnceUnderTheExternalValueType) {
  plugin.BindType(constructor, false);
  TType* image = Types().ImageType;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GUID, kImageTypeGUID);
  EXPECT_EQ(image->name, kImageTypeName);
  EXPECT_TRUE(image->InheritsFrom(Types().GetUnboundedRoot()));
  EXPECT_EQ(constructor.Calls, (std::vector<std::string>{"begin", "create type " + std::string(kImageTypeName), "apply"}));
  // Bound again, in either mode, the type is found: no session, no second type.
  const int32_t count = Types().GetCount();
  constructor.Calls.clear();
  for (bool noCreate : {false, true}) {
    Types().ImageType = nullptr;
    plugin.BindType(constructor, noCreate);
    EXPECT_EQ(Types().ImageType, image) << noCreate;
  }
  EXPECT_EQ(Types().GetCount(), count);
  EXPECT_TRUE(constructor.Calls.empty());
}

TEST_F(ImageTypePluginTest, FailuresLeaveTheMetadataUnchanged) {
  const int32_t count = Types().GetCount();
  struct TFailing : TTestConstructor {
    using TTestConstructor::TTestConstructor;
    TType* CreateTypeWithGUID(std::string_view, std::string_view, int32_t, uint8_t) override {
      Calls.push_back("create");
      RaiseKxError("нет места");
    }
  } failing(td.Decl.get());
  EXPECT_THROW(plugin.BindType(failing, false), EKxException);
  EXPECT_EQ(failing.Calls, (std::vector<std::string>{"begin", "create", "discard"}));
  EXPECT_EQ(Types().ImageType, nullptr);
  EXPECT_EQ(Types().GetCount(), count);
  // A missing ancestor, or one that is not atomic, is refused with its text before any session.
  struct TCase {
    const char* What;
    TType* Holder;  // the type that carries the external-value GUID, none for no such type
    std::string_view Message;
  };
  for (const TCase& c : {TCase{"missing", nullptr, kNoAncestorForType}, TCase{"a class", td.Person, kAncestorNotAtomic}}) {
    Types().GetUnboundedRoot()->GUID.clear();
    if (c.Holder) c.Holder->GUID = kExternalValueTypeGUID;
    try {
      plugin.BindType(constructor, false);
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), c.Message) << c.What;
    }
    if (c.Holder) c.Holder->GUID.clear();
  }
  EXPECT_TRUE(constructor.Calls.empty());
  EXPECT_EQ(Types().GetCount(), count);
  EXPECT_EQ(Types().ImageType, nullptr);
}

TEST_F(ImageTypePluginTest, TheStartUpRegistersTheClassTheConstructorRuns) {
  InitTypePluginsUnit();
  RegisterImageTypePlugin();
  const TClassInfo* registered = TypePluginClasses().FindClassOrNil("TImageTypePlugin");
  ASSERT_NE(registered, nullptr);
  // As the constructor runs every registered plugin: made by its class, bound, freed.
  std::unique_ptr<TObject> made(registered->CreatePlain());
  auto* madePlugin = dynamic_cast<TCustomTypePlugin*>(made.get());
  ASSERT_NE(madePlugin, nullptr);
  madePlugin->BindType(constructor, false);
  EXPECT_NE(Types().ImageType, nullptr);
  DoneTypePluginsUnit();
}

}  // namespace
}  // namespace kx
