// Document attributes: the document type plugin over the test constructor; the data part's document id
// and action states over a local session's real document store; writing an id through a scripted data
// source.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/transaction_engine.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "foundation/format.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "plugins/blob_attr.h"
#include "plugins/blob_dialogs.h"
#include "plugins/blob_store_plugin.h"
#include "plugins/tests/plugin_ds_world.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "storage/blob_store.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx::testing::blob_attr_test {

// Wraps raw bytes as an external value. The atom is handed over to the value, so the caller owns a
// single object; an empty vector gives a value with zero bytes, which is different from no value
// at all.
std::unique_ptr<TCustomVal> External(const std::vector<uint8_t>& bytes) {
  auto atom = std::make_unique<TAtomExternal>();
  atom->SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
  return std::make_unique<TAtomVal>(std::move(atom), nullptr);
}

// Copies the number as it lies in memory. On a little-endian machine the low byte comes first, so
// 7 becomes 7, 0, 0, 0, the same form as the literal bytes in the tests.
std::vector<uint8_t> IdBytes(int32_t id) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &id, 4);
  return bytes;
}

TEST(BlobIdOfValue, OnlyAFourByteExternalValueNamesADocument) {
  struct TCase {
    const char* What;
    std::unique_ptr<TCustomVal> Value;
    // BadSize is the length reported for an external value of the wrong size; -1 means there is
    // nothing to report. Absent and empty values give -1 too, since they are ordinary cases of
    // having no document.
    int32_t Id, BadSize;
  };
  // Filled with push_back because a case holds a unique_ptr and can only be moved, while an
  // initializer list would have to copy it.
  std::vector<TCase> cases;
  cases.push_back({"none", nullptr, 0, -1});
  cases.push_back({"empty", std::make_unique<TAtomVal>(std::make_unique<TAtomExternal>(), nullptr), 0, -1});
  cases.push_back({"no bytes", External({}), 0, -1});
  cases.push_back({"id 7", External({7, 0, 0, 0}), 7, -1});
  // The low byte comes first: 4 + 3*256 + 2*65536 + 1*16777216 is 0x01020304. Four different bytes
  // would reveal a swapped order, which the id 7 alone shows less fully.
  cases.push_back({"id 0x01020304", External({4, 3, 2, 1}), 0x01020304, -1});
  cases.push_back({"3 bytes", External({7, 0, 0}), 0, 3});
  cases.push_back({"5 bytes", External({7, 0, 0, 0, 0}), 0, 5});
  // Four characters long, yet not an external atom. The length alone must not turn a value into an
  // id, and a value of another kind is not reported as a bad size.
  cases.push_back({"a string", std::make_unique<TAtomVal>(std::make_unique<TAtomString>("1234"), nullptr), 0, -1});
  for (const TCase& c : cases) {
    // Starts at a value that no case expects, so the function has to write the size even when it
    // has nothing to report.
    int32_t bad = 99;
    EXPECT_EQ(BlobIdOfValue(c.Value.get(), &bad), c.Id) << c.What;
    EXPECT_EQ(bad, c.BadSize) << c.What;
  }
}

TEST(BlobActionStates, FollowSessionModeDocumentAndHolder) {
  using S = TBlobActionStates;
  // Holder 0 means that nobody holds the document. The cases go from the strongest condition to
  // the weakest: without a session or in design mode everything is off, even for the holder, and
  // only then do the document and its holder count.
  struct TCase {
    const char* What;
    bool Session, Run, Exists;
    int32_t Holder, User;
    S Want;
  } cases[] = {
      {"no session", false, true, true, 0, 5, S{}},
      {"design mode", true, false, true, 5, 5, S{}},
      {"no document", true, true, false, 0, 5, S{.New = true, .Select = true}},
      {"free", true, true, true, 0, 5, S{true, true, true, false, false, true, true}},
      {"held by another", true, true, true, 6, 5, S{true, true, false, false, false, true, true}},
      {"held by me", true, true, true, 5, 5, S{true, true, true, true, true, true, true}},
  };
  // With user 5, holder 0 allows modifying but not applying or cancelling, holder 6 allows none of
  // the three, and holder 5 allows all of them. Viewing depends only on the document's existence.
  for (const TCase& c : cases) EXPECT_EQ(BlobActionStates(c.Session, c.Run, c.Exists, c.Holder, c.User), c.Want) << c.What;
}

// ---- the type ----

class BlobTypePluginTest : public ::testing::Test {
 protected:
  // Gives the root type the GUID of external values before the plugin is bound; the document type
  // made later is expected to descend from this root.
  BlobTypePluginTest() { td.Decl->Types().GetUnboundedRoot()->GUID = kExternalValueTypeGUID; }
  TTypes& Types() { return td.Decl->Types(); }
  // Must stay above the constructor member, which is built from this declaration; members are
  // initialized in the order they are declared.
  TTestDeclaration td;
  TTestConstructor constructor{td.Decl.get()};
  TBlobTypePlugin plugin;
};

TEST_F(BlobTypePluginTest, MadeOnceFoundAfterwardsAndOnlyLookedUpWithTheFlag) {
  const int32_t count = Types().GetCount();
  // With the flag set a missing type is not an error: nothing is made, the type count stays the
  // same and the constructor receives no call.
  plugin.BindType(constructor, true);
  EXPECT_EQ(FindDocumentType(Types()), nullptr);
  EXPECT_EQ(Types().GetCount(), count);
  EXPECT_TRUE(constructor.Calls.empty());

  plugin.BindType(constructor, false);
  TType* document = FindDocumentType(Types());
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->GUID, kDocumentTypeGUID);
  EXPECT_EQ(document->name, kDocumentTypeName);
  EXPECT_TRUE(document->InheritsFrom(Types().GetUnboundedRoot()));
  // The creation is enclosed between begin and apply, and the exact list also shows that nothing
  // else was changed in the model.
  EXPECT_EQ(constructor.Calls, (std::vector<std::string>{"begin", "create type " + std::string(kDocumentTypeName), "apply"}));
  // A second start finds it, in either mode.
  constructor.Calls.clear();
  for (bool noCreate : {false, true}) {
    plugin.BindType(constructor, noCreate);
    EXPECT_EQ(FindDocumentType(Types()), document) << noCreate;
  }
  // One more than at the start after three further bindings, two of which were allowed to create:
  // a type that is found is not made a second time.
  EXPECT_EQ(Types().GetCount(), count + 1);
  EXPECT_TRUE(constructor.Calls.empty());
}

TEST_F(BlobTypePluginTest, TheUnitRegistersThePartAndThePlugin) {
  // The plugin class registry has to be started before the unit registers its classes in it.
  InitTypePluginsUnit();
  RegisterBlobAttrUnit();
  EXPECT_NE(DataPartClasses().FindClassOrNil("TDPBlob"), nullptr);
  const TClassInfo* registered = TypePluginClasses().FindClassOrNil("TBlobTypePlugin");
  ASSERT_NE(registered, nullptr);
  // Made through the registry as a plain object, so the test depends on the registered class and
  // not on the C++ type. The unique_ptr owns it; the cast below gives only a second pointer to the
  // same object.
  std::unique_ptr<TObject> made(registered->CreatePlain());
  auto* madePlugin = dynamic_cast<TCustomTypePlugin*>(made.get());
  ASSERT_NE(madePlugin, nullptr);
  madePlugin->BindType(constructor, false);
  EXPECT_NE(FindDocumentType(Types()), nullptr);
  DoneTypePluginsUnit();
}

// ---- the part in a local session ----

// The part with its attribute's value given by the test (the data source's command 22 elsewhere).
class TBlobTestPart : public TDPBlob {
 public:
  using TDPBlob::TDPBlob;
  // Builds a new value at each call, because the caller takes ownership of it. The counter lets a
  // test tell a cached id from a repeated read.
  std::unique_ptr<TCustomVal> ReadAttrValue() override {
    ++Reads;
    return Value ? External(*Value) : nullptr;
  }
  // Null stands for an empty selection, an empty vector for a value without bytes, and anything
  // else is the raw content of the value.
  std::unique_ptr<std::vector<uint8_t>> Value;
  int Reads = 0;
};

class BlobAttrTest : public PluginSessionFixture {
 protected:
  // The hook is global and captures this fixture, so it answers each question from the "answer"
  // field and keeps the text as "caption|question" for the tests.
  void SetUp() override {
    PluginSessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TBlobStorePlugin::StaticClass()});
    BlobQuestionHook() = [this](std::string_view caption, std::string_view text) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
  }
  // The hook is cleared first because it points into this fixture. The part is freed before the
  // base ends the session the part refers to; it is null when Start was not called or failed
  // early.
  void TearDown() override {
    BlobQuestionHook() = nullptr;
    if (part) part->Free();
    PluginSessionFixture::TearDown();
  }
  // Returns false at the first step that fails, since the fatal assertions of the test library
  // cannot be used in a function that returns a value. Callers wrap the call in ASSERT_TRUE.
  bool Start() {
    MakeInitializedApp();
    if (StartError(Designer()) != "") return false;
    store = Plugin<TBlobStorePlugin>();
    if (!store) return false;
    // Records the path in place of opening the document, and reports success so that the plugin
    // goes on as if it had been opened.
    store->OpenFile = [this](const std::string& path) {
      opened.push_back(path);
      return true;
    };
    part = new TBlobTestPart(nullptr);
    part->SetSession(ClientSession());
    return true;
  }
  // Returns the id of the new document; the callers treat 0 as failure. The stream is a temporary
  // and is closed before the store reads the file, and a later call overwrites the same file.
  uint32_t NewDocument(const std::string& bytes) {
    std::ofstream(platform::ToOsPath(tmp.File("passport.txt")), std::ios::binary | std::ios::trunc) << bytes;
    return store->CreateFromFile(tmp.File("passport.txt"));
  }
  // Shows the value as a new selection would: the cached id goes, the states are worked out again.
  std::string States(std::unique_ptr<std::vector<uint8_t>> value) {
    // The value is replaced before ValueChanged, so that the part cannot work out its states from
    // the previous one.
    part->Value = std::move(value);
    part->ValueChanged();
    std::string s;
    // This list fixes the position of each digit. For example, "1100011" has the view action on
    // while modify, apply and cancel are off.
    for (TDPAction* a : {part->NewBlobAction(), part->OpenViewAction(), part->OpenModifyAction(), part->ApplyModifyAction(),
                         part->CancelModifyAction(), part->SelectExistAction(), part->DialogInfoAction()})
      s += a->Enabled() ? '1' : '0';
    return s;
  }
  // The store's ids are unsigned and the stored form is a signed number of the same four bytes.
  std::unique_ptr<std::vector<uint8_t>> Id(uint32_t id) {
    return std::make_unique<std::vector<uint8_t>>(IdBytes(static_cast<int32_t>(id)));
  }

  TBlobStorePlugin* store = nullptr;
  TBlobTestPart* part = nullptr;
  std::vector<std::string> opened, questions;
  bool answer = true;
};

TEST_F(BlobAttrTest, TheActionsAndTheirOrder) {
  ASSERT_TRUE(Start());
  struct TRow {
    const char *Name, *Caption, *Image;
  } rows[] = {{"aNewBlob", "Поместить новый документ", "add"},
              {"aOpenView", "Просмотр документа", "view"},
              {"aOpenModify", "Редакция документа", "edit"},
              {"aApplyModify", "Применить редакцию", "res>ok"},
              {"aCancelModify", "Отменить редакцию", "res>cancel"},
              {"aSelectExistBlob", "Выбрать существующий документ из каталога", "scroll::::view"},
              {"aDialog", "Информация", "res>info"}};
  // After the attribute part's six.
  ASSERT_EQ(part->Actions().GetCount(), 13);
  // Index 6 is the first action after the inherited ones, and 6 + 7 gives the 13 counted above, so
  // the document actions fill the list to its end.
  for (int i = 0; i < 7; ++i) {
    auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(6 + i));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Name(), rows[i].Name);
    // The table is written in UTF-8 and the captions are kept in code page 1251, hence the
    // conversion before comparing.
    EXPECT_EQ(action->Caption(), platform::Utf8ToCp1251(rows[i].Caption));
    EXPECT_EQ(action->Hint(), action->Caption());
    EXPECT_EQ(action->ImageName(), rows[i].Image);
    EXPECT_EQ(action->ShortCut(), 0);
  }
  std::string kind, description;
  part->KindCaption(kind);
  part->KindDescription(description);
  EXPECT_EQ(kind, std::string(kBlobKindName));
  EXPECT_EQ(description, std::string(kBlobKindName));
  // Editable, yet closed to typed text: the value changes by choosing or storing a document.
  EXPECT_TRUE(part->CanEdit());
  EXPECT_FALSE(part->AcceptsText());
}

// The order is new, view, modify, apply, cancel, select, card.
TEST_F(BlobAttrTest, TheStatesFollowTheDocumentAndWhoHoldsIt) {
  ASSERT_TRUE(Start());
  const uint32_t id = NewDocument("v1");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(States(nullptr), "1000010") << "an empty selection";
  // Starts as "?" so that an empty result proves GetText wrote to it and did not just leave it
  // alone.
  std::string shown = "?";
  part->GetText(shown);
  EXPECT_EQ(shown, "") << "no document: the field shows nothing";
  EXPECT_EQ(States(std::make_unique<std::vector<uint8_t>>()), "1000010") << "an empty value";
  EXPECT_EQ(States(Id(id)), "1110011") << "free";
  part->GetText(shown);
  EXPECT_EQ(shown, "passport.txt") << "the field shows the document's name, not the value's id";
  // Fetching in modify mode makes the current user the holder. This goes past the part, so the
  // states are worked out afresh by the next call.
  store->FetchVersion(id, 0, kBlobModeModify);
  EXPECT_EQ(States(Id(id)), "1111111") << "held by the session's user";
  // Held by the designer while a plain user's session runs.
  const int32_t designer = store->GetCurrentUser();
  // The hold outlives the session that took it. The part still refers to the stopped session until
  // it is given the new one, so no states are asked for in between.
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  part->SetSession(ClientSession());
  // Guards the next check: if both logins had the same user id, the document would count as held
  // by the current user.
  ASSERT_NE(store->GetCurrentUser(), designer);
  EXPECT_EQ(States(Id(id)), "1100011") << "held by another user";
  // Design mode: nothing.
  ClientSession()->SetDesignMode(true);
  EXPECT_EQ(States(Id(id)), "0000000");
  ClientSession()->SetDesignMode(false);
  // No client session: nothing.
  part->SetSession(nullptr);
  EXPECT_EQ(States(Id(id)), "0000000");
}

TEST_F(BlobAttrTest, AValueThatNamesNoDocumentShowsNoneAndIsLogged) {
  ASSERT_TRUE(Start());
  TLogCapture log;
  // Three bytes cannot be an id. The states are those of an empty selection, so a new document can
  // still be put in its place.
  EXPECT_EQ(States(std::make_unique<std::vector<uint8_t>>(std::vector<uint8_t>{1, 0, 0})), "1000010");
  // The right size this time, but the store has no document with this number. It is logged with a
  // message of its own, checked separately below.
  EXPECT_EQ(States(Id(987654)), "1000010");
  std::string lines;
  for (const std::string& line : log.Get()) lines += line + "\n";
  const std::string channel = std::string(kBlobAttrChannel) + ": ";
  // The message texts are formatted in code page 1251 and the capture holds UTF-8, so the expected
  // text is converted and the channel name put in front.
  EXPECT_NE(lines.find(channel + platform::Cp1251ToUtf8(Format(kBlobBadValueLog, {3}))), std::string::npos) << lines;
  EXPECT_NE(lines.find(channel + platform::Cp1251ToUtf8(Format(kBlobMissingLog, {987654}))), std::string::npos) << lines;
  // The value is read once per selection, not at every state update.
  const int reads = part->Reads;
  // Neither update may read the value again, as a read can mean a request to the data source.
  part->UpdateActions();
  part->UpdateActions();
  EXPECT_EQ(part->Reads, reads);
  // With no document nothing is sent; the questions are still asked.
  States(nullptr);
  // Counts the store's calls so far; the four actions below must leave the number unchanged.
  const int32_t calls = store->CallCount();
  part->ViewDocument();
  part->ModifyDocument();
  part->ApplyModify();
  part->CancelModify();
  EXPECT_EQ(store->CallCount(), calls);
  // Modify, apply and cancel each ask once, and viewing asks nothing, which makes three.
  EXPECT_EQ(questions.size(), 3u);
  EXPECT_TRUE(opened.empty());
}

TEST_F(BlobAttrTest, ViewModifyApplyAndCancelThroughTheActions) {
  ASSERT_TRUE(Start());
  const uint32_t id = NewDocument("v1");
  States(Id(id));
  part->OpenViewAction()->Execute();
  ASSERT_EQ(opened.size(), 1u);
  // A document opened for viewing is a read-only file, so changes cannot be saved into it by
  // mistake.
  EXPECT_EQ(platform::FileReadOnly(platform::ToOsPath(opened[0])), 1);
  // A declined question changes nothing.
  answer = false;
  part->OpenModifyAction()->Execute();
  // Still 1, from the viewing: after a "no" the document is neither fetched nor opened.
  EXPECT_EQ(opened.size(), 1u);
  answer = true;
  part->OpenModifyAction()->Execute();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(questions.back(), std::string(kBlobModifyCaption) + "|" + std::string(kBlobModifyQuestion));
  // The states follow at once, without a new selection, because the user has become the holder.
  EXPECT_TRUE(part->ApplyModifyAction()->Enabled());
  // Writes the changed content into the working copy that was opened, as an editor would; applying
  // then stores it as a version.
  std::ofstream(platform::ToOsPath(opened[1]), std::ios::binary | std::ios::trunc) << "v2";
  part->ApplyModifyAction()->Execute();
  EXPECT_EQ(questions.back(), std::string(kBlobModifyCaption) + "|" + std::string(kBlobApplyQuestion));
  TBlobInfo info;
  ASSERT_TRUE(store->GetInfo(id, info, true));
  // Version 1 came from the file and version 2 from applying. Holder 0 shows that applying also
  // gave the document up.
  EXPECT_EQ(info.VersionCount, 2);
  EXPECT_EQ(info.HolderId, 0);
  EXPECT_FALSE(part->ApplyModifyAction()->Enabled());
  // Modify, then cancel: the document is free again with no new version.
  part->OpenModifyAction()->Execute();
  part->CancelModifyAction()->Execute();
  EXPECT_EQ(questions.back(), std::string(kBlobModifyCaption) + "|" + std::string(kBlobCancelQuestion));
  ASSERT_TRUE(store->GetInfo(id, info, true));
  // Still 2: the cancelled modification added no version but released the hold, so the document
  // can be modified again.
  EXPECT_EQ(info.VersionCount, 2);
  EXPECT_EQ(info.HolderId, 0);
  EXPECT_TRUE(part->OpenModifyAction()->Enabled());
}

// ---- writing an id ----

class BlobAttrWriteTest : public test::PluginDSFixture {};

TEST_F(BlobAttrWriteTest, AnIdIsWrittenAsFourRawBytesInsideAModification) {
  TClDataSource* ds = AddDataSource(false);
  auto* part = new TDPBlob(nullptr);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(10, 5, 0));
  part->SetDataSource(ds);
  // Without a current object there is nothing to write into: a clear error, nothing sent.
  calls.clear();
  EXPECT_THROW(part->SetDocument(5), EKxException);
  // Command 4 carries the written value. The missing object has to be noticed before it is sent,
  // not after.
  EXPECT_TRUE(CallsOf(4).empty());
  // Refreshing gives the source its rows and with them a current object; the calls this makes are
  // cleared before the write is examined.
  group->RefreshAll();
  ASSERT_TRUE(ds->HasRows());
  calls.clear();
  part->SetDocument(0x01020304);
  // A copy, so the order can be examined by index: the modification must come first, ahead of the
  // write.
  const std::vector<test::TTwinCall> sent = calls;
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].Command, 8);  // the modification, edit mode
  EXPECT_EQ(sent[0].First, 1);
  EXPECT_EQ(CallsOf(4).size(), 1u);
  // The length is given explicitly because the value is raw bytes and not text. The low byte comes
  // first, as in the ids read back from a value.
  EXPECT_EQ(written, std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(writtenFlags, std::vector<bool>({true, true}));
  // A modification already open is not opened again.
  calls.clear();
  part->SetDocument(7);
  // The first SetDocument left its modification open, so the second one sends only the write.
  EXPECT_TRUE(CallsOf(8).empty());
  // Without the explicit length the zero bytes would end the literal after one character, and the
  // comparison would expect a one-byte value.
  EXPECT_EQ(written, std::string("\x07\x00\x00\x00", 4));
  part->Free();
}

}  // namespace kx::testing::blob_attr_test
