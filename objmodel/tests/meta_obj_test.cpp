#include "objmodel/meta_obj.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "objmodel/declaration.h"
#include "objmodel/tests/object_test_support.h"

namespace kx {
namespace {

using testing::PlainMessageOf;

class TCountedDeclaration : public TDeclaration {
 public:
  explicit TCountedDeclaration(int& freed) : freed_(freed) {}
  ~TCountedDeclaration() override { ++freed_; }

 private:
  int& freed_;
};

// Records the parameter of every call, and the declaration the object held at that moment.
class TRecorder : public TObject {
 public:
  void Changed(TComponent*, void* parameter) {
    auto* meta = static_cast<TMetaObj*>(parameter);
    Parameters.push_back(meta);
    Seen.push_back(meta ? meta->GetDeclaration() : nullptr);
  }
  std::vector<TMetaObj*> Parameters;
  std::vector<TDeclaration*> Seen;
};

TEST(MetaObjTest, FreeingAnOwningObjectFreesTheDeclarationAndCallsEverySubscriberOnce) {
  int freed = 0;
  auto* meta = new TMetaObj(new TCountedDeclaration(freed), true);
  TRecorder first, second;
  meta->ChangeSignal().Connect(SignalMethod<&TRecorder::Changed>(&first));
  meta->ChangeSignal().Connect(SignalMethod<&TRecorder::Changed>(&second));
  delete meta;
  EXPECT_EQ(freed, 1);
  for (const TRecorder* r : {&first, &second}) {
    ASSERT_EQ(r->Parameters.size(), 1u);
    EXPECT_EQ(r->Parameters[0], meta);
    EXPECT_EQ(r->Seen[0], nullptr);  // the declaration is already gone when they hear of it
  }
}

TEST(MetaObjTest, ReplacingTheDeclarationSignalsOnceAndFreesTheOldOneOnlyWhenOwned) {
  int freedOld = 0, freedNew = 0;
  auto* old = new TCountedDeclaration(freedOld);
  auto* replacement = new TCountedDeclaration(freedNew);
  TRecorder r;  // outlives the object, which signals once more when it ends
  TMetaObj meta(old, true);
  meta.ChangeSignal().Connect(SignalMethod<&TRecorder::Changed>(&r));
  meta.SetDeclaration(replacement);
  EXPECT_EQ(freedOld, 1);
  ASSERT_EQ(r.Parameters.size(), 1u);
  EXPECT_EQ(r.Parameters[0], &meta);
  EXPECT_EQ(r.Seen[0], replacement);

  // Setting the same declaration again signals but keeps it alive.
  meta.SetDeclaration(replacement);
  EXPECT_EQ(freedNew, 0);
  EXPECT_EQ(r.Parameters.size(), 2u);

  // Taken out: no signal, the object holds none, the caller owns it.
  std::unique_ptr<TDeclaration> taken(meta.TakeDeclaration());
  EXPECT_EQ(taken.get(), replacement);
  EXPECT_EQ(meta.GetDeclaration(), nullptr);
  EXPECT_EQ(r.Parameters.size(), 2u);

  // A non-owning object never frees.
  int freedForeign = 0;
  TCountedDeclaration foreign(freedForeign);
  {
    TMetaObj borrowing(&foreign, false);
    borrowing.SetDeclaration(nullptr);
  }
  EXPECT_EQ(freedForeign, 0);
}

TEST(MetaObjectRefTest, OwnershipDecidesWhatIsFreedAndWhatMayBeTaken) {
  int freed = 0;
  {
    std::unique_ptr<TMetaObjectRef> ref(TMetaObjectRef::CreateWithDeclaration(new TCountedDeclaration(freed), true, true));
    ASSERT_NE(ref->GetMetaObj(), nullptr);
    EXPECT_TRUE(ref->OwnsMetaObj());
    EXPECT_TRUE(ref->GetMetaObj()->OwnsDeclaration());
    // Pointing at the same object again keeps it.
    ref->SetMetaObj(ref->GetMetaObj());
    EXPECT_NE(ref->GetDeclaration(), nullptr);
  }
  EXPECT_EQ(freed, 1);  // the reference freed its object, which freed the declaration

  TMetaObj meta(new TCountedDeclaration(freed), true);
  TMetaObjectRef borrowing(&meta, false);
  EXPECT_EQ(PlainMessageOf([&] { borrowing.TakeDeclaration(); }), "ссылка не владеет указателем"_cp);
  EXPECT_NE(meta.GetDeclaration(), nullptr);  // nothing was taken
  borrowing.SetMetaObj(nullptr);              // not owned: not freed
  EXPECT_EQ(freed, 1);

  auto* owned = new TMetaObj(new TDeclaration(), true);
  TMetaObjectRef owning(owned, true);
  std::unique_ptr<TDeclaration> taken(owning.TakeDeclaration());
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(owned->GetDeclaration(), nullptr);
}

}  // namespace
}  // namespace kx
