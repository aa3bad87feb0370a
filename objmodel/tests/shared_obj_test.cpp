/*
 * Checks shared ownership in TSharedObj, and the non-owning TRefObj, by counting destructions:
 * tests hand a TCountedObject to a holder and watch a local int rise when it dies. The object
 * keeps a reference to that int, so freed is declared first and outlives every holder. Counts are
 * read between single ownership steps, which ties a premature or missing free to one call.
 */
#include "objmodel/shared_obj.h"

#include <gtest/gtest.h>

#include <memory>

#include "objmodel/tests/object_test_support.h"
#include "platform/codepage.h"

namespace kx {
namespace {

using testing::PlainMessageOf;
using testing::TCountedObject;

TEST(SharedObjTest, TheObjectLivesUntilItsLastHolderIsFreed) {
  int freed = 0;
  auto* object = new TCountedObject(freed);
  auto first = std::make_unique<TSharedObj>(object);
  std::unique_ptr<TSharedObj> second(TSharedObj::CreateShared(first.get()));
  EXPECT_EQ(second->GetSharedObject(), object);
  EXPECT_EQ(first->ShareCount(), 2);
  first.reset();
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(second->GetSharedObject(), object);
  second.reset();
  EXPECT_EQ(freed, 1);
}

TEST(SharedObjTest, SharingWithAnEmptyHolderEmptiesThisOne) {
  int freed = 0;
  TSharedObj holder(new TCountedObject(freed));
  TSharedObj empty;
  holder.ShareWith(&empty);
  // The holder had the only share, so adopting emptiness destroys the object at once.
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(holder.GetSharedObject(), nullptr);
  EXPECT_EQ(TSharedObj::GetSharedObject(nullptr), nullptr);
  holder.ShareWith(nullptr);
  EXPECT_EQ(holder.ShareCount(), 0);
}

TEST(SharedObjTest, SharingWithItselfKeepsTheObject) {
  int freed = 0;
  TSharedObj holder(new TCountedObject(freed));
  // Dropping the old share before taking the new one would bring the count from 1 to 0 and destroy
  // the object.
  holder.ShareWith(&holder);
  EXPECT_EQ(freed, 0);
  EXPECT_NE(holder.GetSharedObject(), nullptr);
  EXPECT_EQ(holder.ShareCount(), 1);
}

TEST(SharedObjTest, AHolderThatHoldsAnObjectRefusesANewOne) {
  int freed = 0;
  TSharedObj holder(new TCountedObject(freed));
  // The unique_ptr keeps ownership during the refused assignment.
  auto other = std::make_unique<TCountedObject>(freed);
  EXPECT_EQ(PlainMessageOf([&] { holder.SetSharedObject(other.get()); }),
            "Нельзя присвоить новый объект т.к. старый еще используется"_cp);
  holder.ReleaseShared();
  EXPECT_EQ(freed, 1);
  holder.SetSharedObject(other.release());  // an emptied holder takes a new object
  EXPECT_EQ(holder.ShareCount(), 1);
}

TEST(SharedObjTest, AReferenceOwnsNothing) {
  int freed = 0;
  TCountedObject object(freed);
  { TRefObj ref(&object); EXPECT_EQ(ref.Object(), &object); }
  EXPECT_EQ(freed, 0);
}

}  // namespace
}  // namespace kx
