// The document members over a file blob store: the caption and the last version's text read, a caption
// written through the member renames the blob and keeps the stored identifier, values that name no blob
// read nothing, and a rename without a blob is refused with nothing changed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/session_context.h"
#include "functionals/out_blob_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "storage/file_blob_store.h"

namespace kx::testing {
namespace {

// Runs the two outgoing members that read a file blob, 67 for its caption and 68 for the text of
// its last version, against a file store in a temporary folder. The fixture adds a blob attribute
// to the document type, starts the store and publishes it through the thread's session, where the
// scoped source finds it. Reads pass a stored value that names a blob to Compute. A rename passes
// the old value and the new caption to ReverseExec, which changes the blob itself and stores the
// same identifier again. The store must be started and the session set before the first blob call.
class OutBlobFuncs : public OutMemberFixture {
 protected:
  OutBlobFuncs() {
    Blob = AddTestType(*d.Decl, "Документ-блоб"_cp, tkScalar, d.Types().GetUnboundedRoot());
    Blob->GUID = kExternalValueTypeGUID;
    File = AddTestAttr(*d.Doc, "Файл"_cp, Blob);
    store.Start();
    session.BlobStore = &store;
    // Set last, once the session already points to a started store, because the source below
    // dereferences this pointer on each call.
    ThreadContext = &session;
  }
  ~OutBlobFuncs() override {
    // Cleared first, so that the thread does not keep a pointer to the session, which is destroyed
    // with the fixture.
    ThreadContext = nullptr;
    store.Stop();
  }
  std::unique_ptr<TAtomVal> BlobView(uint32_t id) { return std::make_unique<TAtomVal>(MakeBlobAtom(id), Blob); }
  // The stored value is only borrowed and may be null, which stands for an attribute without a
  // value.
  std::string ReadThrough(int32_t member, TCustomVal* stored) {
    TFuncPnt point = Point(d.Doc, File->IDA);
    TOutComputeRec request = Request(point, stored);
    return Describe(Make(member)->Compute(request).get());
  }
  // Writes the caption through 67 over the old value; answers the stored value's text.
  std::string Rename(std::unique_ptr<TCustomVal> old, std::string_view caption) {
    TSingleModifier modifier(std::move(old), nullptr, nullptr);
    // The impulse keeps a raw pointer to this text, so it must live until ReverseExec has
    // returned.
    std::unique_ptr<TAtomVal> text = Text(caption);
    TSingleReverseImpulse impulse(text.get());
    TMemberReverseExec exec(&modifier);
    exec.Impulse = &impulse;
    Make(67)->ReverseExec(exec);
    return modifier.GetNewValue() ? modifier.GetNewValue()->GetText() : "none";
  }

  TempFolder tmp;
  // The folder is declared before the store, so it is destroyed after it. The path is converted to
  // code page 1251 before it reaches the store.
  TKxFileBlobStore store{platform::Utf8ToCp1251((tmp.Path() / "blobs").string())};
  TSessionContext session{5, false};
  // The lambda captures nothing and reads the thread's session when it is called, so it can be
  // installed before the constructor body sets that session.
  TScopedSessionBlobStoreSource source{[]() -> TKxBlobStoreCustom* { return ThreadContext->BlobStore; }};
  TType* Blob = nullptr;
  TAttr* File = nullptr;
};

TEST_F(OutBlobFuncs, DeclarationsAsWrittenDown) {
  const std::string_view content = "Сожержимое последней версии блоба"_cp;
  ExpectGoldenDecls({
      {.Number = 67, .ClassName = "TOutFunc_BlobCaption", .Parent = "TOutFunc_BlobCustom",
       .Caption = "Имя большого объекта"_cp, .Description = "Возвращает имя большого объекта, поддерживает реверс."_cp,
       .ShortName = "BlobCaption", .SourceType = 1, .KindMask = 172, .UsageFlags = 0, .SkipsOldValue = 1,
       .AcceptsReverse = 1},
      {.Number = 68, .ClassName = "TOutFunc_BlobLastVersionValue", .Parent = "TOutFunc_BlobCustom",
       .Caption = content, .Description = content, .ShortName = "Custom исходящий функционал"_cp, .SourceType = 1,
       .KindMask = 172, .UsageFlags = 0, .SkipsOldValue = 1},
  });
  EXPECT_TRUE(Make(67)->IsApplicableTo(Point(d.Doc, File->IDA)));
  EXPECT_FALSE(Make(68)->IsApplicableTo(Point(d.Doc, kDocNumber)));
  // The attribute has the blob type, but what the member delivers is text.
  EXPECT_EQ(Make(68)->GetResultType(Point(d.Doc, File->IDA)), d.Types().GetStringType());
}

TEST_F(OutBlobFuncs, CaptionAndLastVersionAreRead) {
  const uint32_t id = NewBlobFromText("первая"_cp, 5);
  // A second version is added so that reading the first one by mistake would show.
  AddBlobVersionText(id, "вторая"_cp, 5);
  store.GetBlob(id)->SetCaption("Договор"_cp);
  std::unique_ptr<TAtomVal> stored = BlobView(id);
  EXPECT_EQ(ReadThrough(67, stored.get()), "Договор"_cp);
  EXPECT_EQ(ReadThrough(68, stored.get()), "вторая"_cp);
}

TEST_F(OutBlobFuncs, ValuesThatNameNoBlobReadNoResult) {
  std::unique_ptr<TAtomVal> empty = EmptyAtomOf(MakeBlobAtom(1)), text = Text("12");
  // Three ways to name no blob: no value, an empty blob atom and a text. The text "12" looks like
  // an identifier but must not be taken for one. The casts give the list a single pointer type.
  for (TCustomVal* stored : {static_cast<TCustomVal*>(nullptr), static_cast<TCustomVal*>(empty.get()),
                             static_cast<TCustomVal*>(text.get())}) {
    EXPECT_EQ(ReadThrough(67, stored), "none");
    EXPECT_EQ(ReadThrough(68, stored), "none");
  }
}

TEST_F(OutBlobFuncs, AWrittenCaptionRenamesTheBlobAndKeepsTheIdentifier) {
  const uint32_t id = NewBlobFromText("тело"_cp, 5);
  // Taken before the rename, to compare with the value stored after it.
  const std::string storedText = BlobView(id)->GetText();
  EXPECT_EQ(Rename(BlobView(id), "Счет 7"_cp), storedText);
  EXPECT_EQ(store.GetBlob(id)->Caption(), "Счет 7"_cp);
  std::unique_ptr<TAtomVal> stored = BlobView(id);
  EXPECT_EQ(ReadThrough(67, stored.get()), "Счет 7"_cp);
  // The caption belongs to the blob and not to a version, so renaming must not add one.
  EXPECT_EQ(store.GetBlob(id)->VersionCount(), 1);
}

TEST_F(OutBlobFuncs, RenamingWithoutABlobIsRefused) {
  EXPECT_EQ(MessageOf([&] { Rename(nullptr, "x"); }), kBlobNoObjectToRename);
  EXPECT_EQ(MessageOf([&] { Rename(EmptyAtomOf(MakeBlobAtom(1)), "x"); }), kBlobNoObjectToRename);
  // The list is checked first because the next line dereferences it. A count of 0 shows that the
  // refused rename created no blob either.
  ASSERT_NE(store.AllBlobIDs(), nullptr);
  EXPECT_EQ(store.AllBlobIDs()->Count(), 0);
}

}  // namespace
}  // namespace kx::testing
