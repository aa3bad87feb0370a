// The structure alteration object: conglomerates and the CID counter, the declaration behind its
// reference, and the keeper forwarders over an in-memory keeper.
#include <gtest/gtest.h>

#include "construction/memory_decl_keeper.h"
#include "construction/struct_alteration.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "foundation/errors.h"
#include "foundation/index_keeper.h"
#include "foundation/obj_maker.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/meta_obj.h"

namespace kx::testing {
namespace {

// The alteration object over a declaration whose highest CID is 7 (a socket).
class StructAlteration : public ::testing::Test {
 protected:
  // The reference is set before the counter is initialised because InitCIDCounter takes the
  // highest CID from the declaration behind it: of 3, 5 and 7 it keeps 7.
  StructAlteration() {
    fixture = std::make_unique<TDeclFixture>(
        "type Персона : 31 cid=3\n"
        "  attr Имя : строка cid=5\n"
        "  socket Имя cid=7\n");
    alteration.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture->Decl(), false, true));
    alteration.InitCIDCounter();
  }
  // Declared before the alteration object, so it is destroyed after it and the declaration
  // outlives the reference held there.
  std::unique_ptr<TDeclFixture> fixture;
  TMetaStructAlteration alteration;
};

TEST_F(StructAlteration, TheCounterStartsAtTheHighestCIDOfTheDeclaration) {
  EXPECT_EQ(alteration.LastCID, 7);
  EXPECT_EQ(alteration.GetDeclaration(), &fixture->Decl());
  TMetaStructAlteration none;
  EXPECT_EQ(none.GetDeclaration(), nullptr);
  // Without a declaration the counter becomes 0 and nothing is raised.
  none.InitCIDCounter();
  EXPECT_EQ(none.LastCID, 0);
}

TEST_F(StructAlteration, NestedConglomeratesShareTheOutermostCID) {
  TAttr& attr = *fixture->Attr("Персона.Имя");
  alteration.StampCID(attr);
  EXPECT_EQ(attr.ChangeVersion, 0);  // outside a conglomerate
  // Passing 0 asks for a new CID: the counter goes from 7 to 8, and 8 becomes the current CID.
  alteration.BeginConglomerate(0);
  EXPECT_EQ(alteration.CurrentCID, 8);
  EXPECT_EQ(alteration.LastCID, 8);
  alteration.BeginConglomerate(0);
  // Only the outermost call chooses the CID, so 42 is ignored here and merely deepens the nesting
  // to 3.
  alteration.BeginConglomerate(42);
  EXPECT_EQ(alteration.CurrentCID, 8);
  alteration.StampCID(attr);
  EXPECT_EQ(attr.ChangeVersion, 8);
  // Each begin needs its own end. After two of the three the conglomerate is still open; the last
  // one closes it and resets CurrentCID to 0, while LastCID stays 8.
  alteration.EndConglomerate();
  alteration.EndConglomerate();
  EXPECT_TRUE(alteration.InConglomerate());
  alteration.EndConglomerate();
  EXPECT_FALSE(alteration.InConglomerate());
  EXPECT_EQ(alteration.CurrentCID, 0);

  // A given CID is taken as it is and leaves the counter alone.
  alteration.BeginConglomerate(3);
  EXPECT_EQ(alteration.CurrentCID, 3);
  EXPECT_EQ(alteration.LastCID, 8);
  alteration.EndConglomerate();
  // The counter goes on from 8, not from the given 3, so the next new CID is 9.
  alteration.BeginConglomerate(0);
  EXPECT_EQ(alteration.CurrentCID, 9);
  alteration.EndConglomerate();
}

// A refused end must not drive the depth below zero, or the next begin would not count as
// outermost. The begin after the first refusal still gets a new CID, 8.
TEST_F(StructAlteration, AnExtraEndIsRefusedAndChangesNothing) {
  EXPECT_EQ(ErrorOf([&] { alteration.EndConglomerate(); }), "ConglomerateLockDeep = 0");
  EXPECT_EQ(alteration.ConglomerateLockDeep, 0);
  alteration.BeginConglomerate(0);
  alteration.EndConglomerate();
  EXPECT_EQ(ErrorOf([&] { alteration.EndConglomerate(); }), "ConglomerateLockDeep = 0");
  EXPECT_EQ(alteration.ConglomerateLockDeep, 0);
  EXPECT_EQ(alteration.LastCID, 8);
}

TEST_F(StructAlteration, ADeclarationWithoutCIDsRefusesAConglomerate) {
  TDeclFixture plain("type Персона : 31\n");
  alteration.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&plain.Decl(), false, true));
  alteration.InitCIDCounter();
  ASSERT_EQ(alteration.LastCID, 0);
  // With the counter at 0 a new CID would be 1, and 1 is refused in a declaration that already has
  // types, whether asked for by 0 or given outright. The refusal comes before any state changes,
  // so no end is due for it.
  EXPECT_EQ(ErrorOf([&] { alteration.BeginConglomerate(0); }), "Отсутствие CID.");
  EXPECT_EQ(ErrorOf([&] { alteration.BeginConglomerate(1); }), "Отсутствие CID.");
  EXPECT_EQ(alteration.ConglomerateLockDeep, 0);
  EXPECT_EQ(alteration.CurrentCID, 0);
  EXPECT_EQ(alteration.LastCID, 0);
  alteration.BeginConglomerate(2);  // a CID of its own is accepted
  EXPECT_EQ(alteration.CurrentCID, 2);
  alteration.EndConglomerate();

  // An empty declaration has nothing a first CID could clash with.
  TDeclaration empty;
  alteration.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&empty, false, true));
  alteration.BeginConglomerate(0);
  EXPECT_EQ(alteration.CurrentCID, 1);
  alteration.EndConglomerate();
  // The alteration object outlives this test's local declarations, so the reference is dropped
  // before they are destroyed.
  alteration.SetMetaRef(nullptr);
}

TEST(KeeperForwarders, ReachTheKeepersOperations) {
  TMemoryDeclKeeper keeper;
  // A non-empty start value shows that an empty keeper overwrites the string with an empty one.
  std::string uid = "x";
  ReadSavedMetaUID(keeper, uid);
  EXPECT_EQ(uid, "");
  EXPECT_EQ(ReadRawMetadata(keeper), nullptr);
  EXPECT_EQ(ErrorOf([&] { LoadDeclaration(keeper); }), "Переданы пустые метаданные");

  TDeclFixture fixture("type Персона : 31\n  attr Имя : строка store=1 idv=3\n");
  fixture.Decl().MetaUID = "{1}";
  SaveDeclaration(keeper, fixture.Decl(), true);
  // Cancelling after the save does not take it back: the UID and the declaration are still read
  // below.
  CancelSave(keeper);
  WaitSaved(keeper);
  ReadSavedMetaUID(keeper, uid);
  EXPECT_EQ(uid, "{1}");
  std::unique_ptr<TDeclaration> loaded = LoadDeclaration(keeper);
  EXPECT_EQ(loaded->MetaUID, "{1}");
  // The type is found under IDT 32 and its attribute under 5; the description's store=1 and idv=3
  // must return as Store and as the attribute's order.
  const TType& person = *loaded->GetType(32);
  EXPECT_EQ(ToUtf8(person.name), "Персона");
  EXPECT_EQ(person.GetAttr(5)->Store, 1);
  EXPECT_EQ(person.Attrs().GetOrder(5), 3);
  TCellPtr raw(ReadRawMetadata(keeper));
  ASSERT_NE(raw, nullptr);
  // The reader works on the cell held by raw, which must outlive it; the UID is read without
  // building a declaration.
  TContainerIndexKeeper reader(std::make_unique<TObjMaker>(raw.get(), false));
  EXPECT_EQ(TomDeclarationKeeper::ReadMetaUID(reader), "{1}");
}

}  // namespace
}  // namespace kx::testing
