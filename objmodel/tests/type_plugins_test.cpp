// The type-plugin base over the test constructor: a missing type is created under an atomic ancestor in
// a session of its own; a failed creation ends that session without apply.
#include "objmodel/type_plugins.h"

#include <gtest/gtest.h>

#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"

namespace kx {
namespace {

using testing::TTestConstructor;
using testing::TTestDeclaration;

// The tests look types up by this value; a type has it only after a test creates it or assigns it.
constexpr const char* kGUID = "{0F6E1D2C-3B4A-4958-8776-A5B4C3D2E1F0}";

// The recorded calls show the order: the session opens, the type is added, and the session closes
// with apply.
TEST(TypePluginBase, CreatesAMissingTypeInASessionOfItsOwn) {
  TTestDeclaration td;
  TTestConstructor constructor(td.Decl.get());
  const TType* ancestor = td.Decl->GetType(9);
  TType* created = TCustomTypePlugin::FindOrCreateType(constructor, false, ancestor, kGUID, "Схема"_cp);
  ASSERT_NE(created, nullptr);
  // The declaration already holds 31 standard types and three classes numbered 32 to 34, so the
  // next type gets 35.
  EXPECT_EQ(created->IDT, 35);
  EXPECT_EQ(created->GUID, kGUID);
  EXPECT_EQ(created->kind, ancestor->kind);
  EXPECT_EQ(constructor.Calls, (std::vector<std::string>{"begin", "create type " + std::string("Схема"_cp), "apply"}));
  constructor.Calls.clear();
  // The GUID alone decides the match: the other name is ignored and the type made above comes back
  // without a new session.
  EXPECT_EQ(TCustomTypePlugin::FindOrCreateType(constructor, false, ancestor, kGUID, "другое"), created);
  EXPECT_TRUE(constructor.Calls.empty());
}

TEST(TypePluginBase, AFailedCreationEndsTheSessionWithoutApply) {
  TTestDeclaration td;
  // Overrides only the creation step, so the inherited session calls are still recorded and
  // counted around the error.
  struct TFailing : TTestConstructor {
    using TTestConstructor::TTestConstructor;
    TType* CreateTypeWithGUID(std::string_view, std::string_view, int32_t, uint8_t) override {
      Calls.push_back("create");
      RaiseKxError("no room");
    }
  } failing(td.Decl.get());
  EXPECT_THROW(TCustomTypePlugin::FindOrCreateType(failing, false, td.Decl->GetType(10), kGUID, "x"), EKxException);
  EXPECT_EQ(failing.Calls, (std::vector<std::string>{"begin", "create", "discard"}));
  // Zero depth shows that the one opened session was closed although the error went on to the
  // caller.
  EXPECT_EQ(failing.Depth, 0);
}

// The GUID lookup comes before the ancestor checks, which is why a null ancestor does no harm when
// the type exists.
TEST(TypePluginBase, FindsByGUIDAndRefusesAMissingOrNonAtomicAncestorBeforeAnySession) {
  TTestDeclaration td;
  TTestConstructor constructor(td.Decl.get());
  td.Person->GUID = kGUID;
  EXPECT_EQ(TCustomTypePlugin::FindOrCreateType(constructor, false, nullptr, kGUID, "x"), td.Person);
  const std::string other = "{11111111-2222-3333-4444-555555555555}";
  // With the flag set, a missing type gives null instead of being created, and the absent ancestor
  // is not reported.
  EXPECT_EQ(TCustomTypePlugin::FindOrCreateType(constructor, true, nullptr, other, "x"), nullptr);
  struct TCase {
    const TType* Ancestor;
    std::string_view Message;
  };
  // A null ancestor and a class as ancestor are refused with different messages, so the text is
  // compared as well as the exception type.
  for (const TCase& c : {TCase{nullptr, kNoAncestorForType}, TCase{td.Person, kAncestorNotAtomic}}) {
    try {
      TCustomTypePlugin::FindOrCreateType(constructor, false, c.Ancestor, other, "x");
      ADD_FAILURE() << "no error";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
  // No "begin" was recorded in any of these calls, so the refusals came before a session could
  // open.
  EXPECT_TRUE(constructor.Calls.empty());
  EXPECT_EQ(td.Decl->Types().FindByGUID(other), nullptr);
}

// The registry is global state: the test expects it not started on entry and ends it again, so
// tests running later in the same process find it as before.
TEST(TypePluginBase, TheRegistryExistsBetweenItsUnitsStartAndEnd) {
  EXPECT_FALSE(TypePluginClassesStarted());
  EXPECT_THROW(TypePluginClasses(), EKxException);
  InitTypePluginsUnit();
  EXPECT_TRUE(TypePluginClassesStarted());
  EXPECT_EQ(TypePluginClasses().GetCount(), 0);
  DoneTypePluginsUnit();
  EXPECT_FALSE(TypePluginClassesStarted());
}

}  // namespace
}  // namespace kx
