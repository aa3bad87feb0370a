// The server half of the documents' endpoint on a file blob store in a temporary folder: the commands
// as two users send them, the refusals that keep a document to its holder, stray ids and bad requests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "plugins/blob_store_plugin.h"
#include "storage/file_blob_store.h"

namespace kx::blob_server_test {

// Each test drives a file store through numbered commands and judges the outcome by the reply
// record, the raised text or a one-line snapshot of the store. A command gets a server object of
// its own, made for the user who sends it, while the store lives for the whole test, so a
// check-out made for one user is met by the next command of the other. The snapshot reads the
// store directly and not through the server, which lets a test show that a refused command left
// names, versions and holders as they were.
constexpr int32_t kAnna = 101, kBoris = 102;

class BlobServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<TKxFileBlobStore>(tmp.File("R"));
    store->Start();
  }
  // The store is stopped only while it is at work, so a test may stop it itself.
  void TearDown() override {
    if (store->WorkStarted()) store->Stop();
  }

  // Runs one command as the user; the reply's record, or raises.
  std::unique_ptr<TObjMaker> Run(int32_t user, int32_t command, const std::vector<TMakerValue>& args) {
    TObjMaker request;
    // The first argument lands in field 1: {id, 2, kAnna} sends the id in field 1, the version in
    // field 2 and kAnna in field 3.
    request.WriteValues(0, args);
    auto reply = std::make_unique<TObjMaker>();
    // The user is fixed in the server object and not read from the request, so a command cannot
    // name another sender. The name function turns 101 into "user101".
    TBlobStoreServer server(*store, user, [](int32_t id) { return "user" + std::to_string(id); });
    server.Handle(command, request, *reply);
    return reply;
  }
  // Catches only EKxException; another exception type fails the test. Where the exact text does
  // not matter, a test compares with "no error" to see just that the command was refused.
  std::string ErrorOf(int32_t user, int32_t command, const std::vector<TMakerValue>& args) {
    try {
      Run(user, command, args);
    } catch (const EKxException& e) {
      return platform::Cp1251ToUtf8(e.Message);
    }
    return "no error";
  }
  // An untyped cell, unlike the string value a plain text argument makes; the server refuses the
  // latter as content.
  static PCell Content(const std::string& bytes) { return CreateCell(CELL_NONE, bytes.data(), bytes.size()); }
  uint32_t Create(int32_t user, const std::string& name, const std::string& bytes) {
    return Run(user, kBlobCmdCreate, {name, Content(bytes)})->GetCardinal(1);
  }
  // What a command may change: the documents' names, versions and holders.
  std::string State() {
    // One document reads "1:plan.txt:2:0:two;" for id 1, two versions, no holder (0) and the last
    // content "two". The closing "list=" counts the store's check-out list, so a holder and that
    // list can be seen to change together. An empty store gives "list=0".
    std::string text;
    for (uint32_t id : store->ExistingBlobIDs()) {
      std::unique_ptr<TKxBlobCustom> blob = store->GetBlob(id);
      text += std::to_string(id) + ":" + blob->Caption() + ":" + std::to_string(blob->VersionCount()) + ":" +
              std::to_string(blob->GetCheckOutUser()) + ":" + GetValueText(blob->LastVersion().get()) + ";";
    }
    return text + "list=" + std::to_string(store->CheckOutList().Count());
  }
  // Version 0 asks for the last version, whatever its number.
  void CheckOut(int32_t user, uint32_t id) { Run(user, kBlobCmdGetVersion, {id, 0, kBlobModeModify}); }

  // Declared before the store and so destroyed after it: the folder outlives the store that works
  // in it.
  testing::TempFolder tmp;
  std::unique_ptr<TKxFileBlobStore> store;
};

std::string Utf8(std::string_view cp1251) { return platform::Cp1251ToUtf8(std::string(cp1251)); }

TEST_F(BlobServerTest, CheckOutCheckInAndTheVersionsOfTwoUsers) {
  const uint32_t id = Create(kAnna, "C:\\docs\\plan.txt", "one");
  EXPECT_EQ(id, 1u);
  // Field 9 says whether the document exists. Fields 6 and 7 are 0 and empty while it is free,
  // although the name function would have made "user0" of a 0.
  auto info = Run(kBoris, kBlobCmdInfo, {id});
  EXPECT_TRUE(info->GetBool(9));
  EXPECT_EQ(info->GetStr(1), "plan.txt");  // only the name part is kept
  EXPECT_EQ(info->GetInt(2), kAnna);
  EXPECT_EQ(info->GetStr(3), "user101");
  EXPECT_GT(info->GetFloat(4), 0.0);
  EXPECT_EQ(info->GetInt(5), 1);
  EXPECT_EQ(info->GetInt(6), 0);
  EXPECT_EQ(info->GetStr(7), "");
  EXPECT_NE(info->GetInt(10), 0);

  // Viewing leaves it free; modifying checks it out to the caller.
  auto view = Run(kBoris, kBlobCmdGetVersion, {id, 0, kBlobModeView});
  // Field 4 tells whether the caller has the document checked out after the call, field 5 whether
  // the caller had it already. Viewing gives false and false, the first modify true and false, a
  // repeated one true and true.
  EXPECT_EQ(view->GetInt(1), kBoris);
  EXPECT_FALSE(view->GetBool(4));
  EXPECT_FALSE(view->GetBool(5));
  auto modify = Run(kBoris, kBlobCmdGetVersion, {id, 0, kBlobModeModify});
  EXPECT_TRUE(modify->GetBool(4));
  EXPECT_FALSE(modify->GetBool(5));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetCellData(modify->FindCell(3))), 3), "one");
  // Naming version 1 is accepted here because it is still the last one. The same request is
  // refused at the end of the test, when version 2 exists.
  auto again = Run(kBoris, kBlobCmdGetVersion, {id, 1, kBlobModeModify});
  EXPECT_TRUE(again->GetBool(4));
  EXPECT_TRUE(again->GetBool(5));
  EXPECT_EQ((ErrorOf(kAnna, kBlobCmdGetVersion, {id, 0, kBlobModeModify})), Utf8(kBlobHeldByOther));
  // A check-out does not stop others from viewing; this fails only because there is no version 2
  // yet.
  EXPECT_EQ(ErrorOf(kAnna, kBlobCmdGetVersion, {id, 2, kBlobModeView}), Utf8(kBlobVersionNotFound));
  // Anybody may ask for anybody's list, and user 0 stands for all holders.
  EXPECT_EQ(Run(kAnna, kBlobCmdListHeld, {kBoris})->ReadIntValues(1), std::vector<int32_t>{1});
  EXPECT_EQ(Run(kAnna, kBlobCmdListHeld, {kAnna})->ReadIntValues(1), std::vector<int32_t>{});
  EXPECT_EQ(Run(kAnna, kBlobCmdListHeld, {0})->ReadIntValues(1), std::vector<int32_t>{1});

  // The holder checks in: the holder is the author; equal content ends the check-out without a version.
  Run(kBoris, kBlobCmdStore, {id, Content("two")});
  auto version = Run(kAnna, kBlobCmdVersionInfo, {id, 2});
  EXPECT_EQ(version->GetInt(1), kBoris);
  EXPECT_EQ(version->GetStr(2), "user102");
  // Storing the same "two" again leaves the count at 2 and still frees the document, hence
  // "2:0:two" below.
  CheckOut(kBoris, id);
  Run(kBoris, kBlobCmdStore, {id, Content("two")});
  EXPECT_EQ(State(), "1:plan.txt:2:0:two;list=0");

  // An old version is not opened for writing.
  EXPECT_EQ((ErrorOf(kAnna, kBlobCmdGetVersion, {id, 1, kBlobModeModify})), Utf8(kBlobOldVersionForWrite));
  EXPECT_EQ(State(), "1:plan.txt:2:0:two;list=0");
}

TEST_F(BlobServerTest, RollbackReleaseAndAccessFlags) {
  const uint32_t id = Create(kAnna, "a.txt", "one");
  CheckOut(kAnna, id);
  Run(kAnna, kBlobCmdStore, {id, Content("two")});
  // The flags are the first byte of the cell in reply field 1.
  const auto flags = [&](uint32_t of) {
    return static_cast<int>(GetCellData(Run(kAnna, kBlobCmdAccess, {of})->FindCell(1))[0]);
  };
  EXPECT_EQ(flags(id), 0x13);
  // Id 0 is answered with no flags instead of an error; other ids without a document are refused.
  EXPECT_EQ(flags(0), 0);
  // Rolling back to the version equal to the last adds nothing; to the first, a version by the caller
  // (field 3 names somebody else and is not read).
  Run(kBoris, kBlobCmdRollback, {id, 2, kAnna});
  EXPECT_EQ(State(), "1:a.txt:2:0:two;list=0");
  // Version 1 holds "one" and the last holds "two", so the old content is added as version 3 and
  // the versions between are kept.
  Run(kBoris, kBlobCmdRollback, {id, 1, kAnna});
  EXPECT_EQ(State(), "1:a.txt:3:0:one;list=0");
  EXPECT_EQ(Run(kAnna, kBlobCmdVersionInfo, {id, 3})->GetInt(1), kBoris);
  // Version 0 does not mean the last one here, as it does when getting a version; it counts as a
  // missing parameter.
  EXPECT_EQ((ErrorOf(kAnna, kBlobCmdRollback, {id, 0, 0})), Utf8(kBlobNoParams));
  // A held document is not rolled back; releasing a free one is refused by the store.
  CheckOut(kAnna, id);
  // Against the 0x13 of the free document, 0x0C is added while the asker holds it.
  EXPECT_EQ(flags(id), 0x1F);
  // The asker is the holder, and the rollback is refused all the same.
  EXPECT_NE(ErrorOf(kAnna, kBlobCmdRollback, {id, 1, 0}), "no error");
  Run(kAnna, kBlobCmdRelease, {id});
  EXPECT_EQ(State(), "1:a.txt:3:0:one;list=0");
  EXPECT_EQ(ErrorOf(kAnna, kBlobCmdRelease, {id}), Format(Utf8(kCancelOfFreeBlob), {std::string("a.txt")}));
  EXPECT_EQ(ErrorOf(kAnna, kBlobCmdTakeOver, {id}), Format(Utf8(kCancelOfFreeBlob), {std::string("a.txt")}));
}

// Release, check-in and rename belong to the holder; taking over is open to all and logged.
TEST_F(BlobServerTest, OnlyTheHolderReleasesStoresAndRenames) {
  const uint32_t id = Create(kAnna, "a.txt", "one");
  CheckOut(kAnna, id);
  const std::string held = State();
  // The refusal names the document, and all three commands must give the same text.
  const std::string refused = Format(Utf8(kBlobNotHolder), {std::string("a.txt")});
  struct TCase {
    const char* What;
    int32_t Command;
    std::vector<TMakerValue> Args;
  };
  for (const TCase& c : std::initializer_list<TCase>{{"release", kBlobCmdRelease, {id}},
                                                     {"store", kBlobCmdStore, {id, Content("boris")}},
                                                     {"rename", kBlobCmdRename, {id, "b.txt"}}}) {
    EXPECT_EQ((ErrorOf(kBoris, c.Command, c.Args)), refused) << c.What;
    // Compared after each case, so that a partly done command is caught at the one that did it.
    EXPECT_EQ(State(), held) << c.What;
  }
  // The holder renames; a free document is renamed by anybody.
  Run(kAnna, kBlobCmdRename, {id, std::string("dir/b.txt")});
  EXPECT_EQ(State(), "1:b.txt:1:101:one;list=1");
  testing::TLogCapture log;
  // Taking over frees the document and does not hand it to the caller: the holder becomes 0, not
  // 102.
  Run(kBoris, kBlobCmdTakeOver, {id});
  EXPECT_EQ(State(), "1:b.txt:1:0:one;list=0");
  bool logged = false;
  for (const std::string& line : log.Get())
    logged = logged || line.find(Format(Utf8(kBlobTakeOverLog), {kBoris, 1, std::string("b.txt"), kAnna})) != std::string::npos;
  EXPECT_TRUE(logged);
  // The same user was refused a rename above, while Anna held the document.
  Run(kBoris, kBlobCmdRename, {id, std::string("c.txt")});
  EXPECT_EQ(State(), "1:c.txt:1:0:one;list=0");
}

TEST_F(BlobServerTest, NamesKeepTheirLastPartAndEmptyDotsAreRefused) {
  // The rule applies to the part after the last slash or backslash: "dir/" leaves nothing, "a\.."
  // leaves "..". Control characters are refused too. The message quotes the name as it was sent,
  // not the part.
  for (const char* name : {"", ".", "..", "dir/", "a\\..", "x/.", "dir/line\r.txt", "tab\t"}) {
    EXPECT_EQ((ErrorOf(kAnna, kBlobCmdCreate, {std::string(name), Content("x")})),
              Format(Utf8(kBlobBadName), {std::string(name)}))
        << name;
  }
  EXPECT_EQ(State(), "list=0");  // nothing made, no id taken
  const uint32_t id = Create(kAnna, "../../etc/passwd", "x");
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(State(), "1:passwd:1:0:x;list=0");
  EXPECT_NE(ErrorOf(kAnna, kBlobCmdRename, {id, std::string("..")}), "no error");
  EXPECT_EQ(State(), "1:passwd:1:0:x;list=0");
}

// No command takes an id no document has: nothing is made there and the next new id is not moved.
TEST_F(BlobServerTest, AnUnknownIdIsRefusedByEveryCommand) {
  Create(kAnna, "a.txt", "one");
  const std::string before = State();
  // The id 0, a positive id not given out yet and a negative one.
  for (int32_t stray : {0, 7, -3}) {
    const std::string refused = Format(Utf8(kBlobNoDocument), {stray});
    struct TCase {
      int32_t Command;
      std::vector<TMakerValue> Args;
    };
    for (const TCase& c : std::initializer_list<TCase>{{kBlobCmdGetVersion, {stray, 0, kBlobModeModify}},
                                                       {kBlobCmdRelease, {stray}},
                                                       {kBlobCmdStore, {stray, Content("x")}},
                                                       {kBlobCmdVersionInfo, {stray, 1}},
                                                       {kBlobCmdRollback, {stray, 1, 0}},
                                                       {kBlobCmdRename, {stray, "n.txt"}},
                                                       {kBlobCmdTakeOver, {stray}}}) {
      const std::string error = (ErrorOf(kAnna, c.Command, c.Args));
      // Rollback checks for a zero id or version before it looks the document up, so id 0 gets the
      // missing-parameter text, while 7 and -3 get the one for no document.
      if (stray == 0 && c.Command == kBlobCmdRollback)
        EXPECT_EQ(error, Utf8(kBlobNoParams));
      else
        EXPECT_EQ(error, refused) << "command " << c.Command << " id " << stray;
    }
    if (stray != 0) {
      EXPECT_EQ(ErrorOf(kAnna, kBlobCmdAccess, {stray}), refused);
    }
    // Info is the exception that does not raise: field 9 is false and the name field is absent.
    auto info = Run(kAnna, kBlobCmdInfo, {stray});
    EXPECT_FALSE(info->GetBool(9));
    EXPECT_EQ(info->FindCell(1), nullptr);
  }
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Create(kAnna, "b.txt", "two"), 2u);
}

TEST_F(BlobServerTest, BadRequestsAreRefusedAndChangeNothing) {
  const uint32_t id = Create(kAnna, "a.txt", "one");
  // Anna holds the document, so her store and rename requests below cannot fail for want of a
  // check-out.
  CheckOut(kAnna, id);
  const std::string before = State();
  struct TCase {
    const char* What;
    int32_t Command;
    std::vector<TMakerValue> Args;
  };
  const TCase cases[] = {
      {"info without id", kBlobCmdInfo, {}},
      {"info id as text", kBlobCmdInfo, {"1"}},
      {"create without content", kBlobCmdCreate, {"b.txt"}},
      {"create with a text content", kBlobCmdCreate, {"b.txt", "bytes"}},
      {"create with an int name", kBlobCmdCreate, {5, Content("x")}},
      {"create with an int content", kBlobCmdCreate, {"b.txt", 5}},
      {"get version without mode", kBlobCmdGetVersion, {id, 0}},
      {"mode 2", kBlobCmdGetVersion, {id, 1, 2}},
      {"mode 7", kBlobCmdGetVersion, {id, 0, 7}},
      {"store a bool content", kBlobCmdStore, {id, true}},
      {"store without content", kBlobCmdStore, {id}},
      {"store a text content", kBlobCmdStore, {id, "two"}},
      {"version info without number", kBlobCmdVersionInfo, {id}},
      {"rollback without version", kBlobCmdRollback, {id}},
      {"list held without user", kBlobCmdListHeld, {}},
      {"rename without name", kBlobCmdRename, {id}},
      {"rename to an int", kBlobCmdRename, {id, 4}},
      {"take over a text id", kBlobCmdTakeOver, {"1"}},
  };
  for (const TCase& c : cases) {
    EXPECT_NE(ErrorOf(kAnna, c.Command, c.Args), "no error") << c.What;
    EXPECT_EQ(State(), before) << c.What;
  }
  // A float where an int belongs.
  TObjMaker request, reply;
  // The value equals the document's id, 1, and Anna is its holder, so only the field's type can be
  // the reason for the refusal.
  request.SetFloat(1, 1.0);
  TBlobStoreServer server(*store, kAnna, nullptr);
  EXPECT_THROW(server.Handle(kBlobCmdRelease, request, reply), EKxException);
  // Mode 2 of a free document's old version checks nothing out.
  Run(kAnna, kBlobCmdRelease, {id});
  EXPECT_NE(ErrorOf(kBoris, kBlobCmdGetVersion, {id, 1, 2}), "no error");
  EXPECT_EQ(State(), "1:a.txt:1:0:one;list=0");
  // An unknown command answers nothing.
  EXPECT_EQ(Run(kAnna, 99, {id})->FindCell(1), nullptr);
  // The answer comes from the server's own user, as the request is empty.
  EXPECT_EQ(Run(kAnna, kBlobCmdCurrentUser, {})->GetInt(1), kAnna);
  EXPECT_EQ(Run(kAnna, kBlobCmdListAll, {})->ReadIntValues(1), std::vector<int32_t>{1});
}

TEST(BlobNames, LocalFileNamesAreSafe) {
  // The folder part is cut first, so the colon of "C:\a\b.xls" leaves no underscore; each
  // forbidden character that remains becomes one. Names with nothing usable left, and
  // "Caption.ini", fall back to the id with ".txt". A tab is replaced here, while the server
  // refuses it in a document's name.
  const struct {
    const char* Name;
    const char* Expected;
  } cases[] = {
      {"report.doc", "report.doc"},       {"C:\\a\\b.xls", "b.xls"},   {"../../x.txt", "x.txt"},
      {"a:b*c?.txt", "a_b_c_.txt"},       {"q\"<>|.txt", "q____.txt"}, {"", "42.txt"},
      {"..", "42.txt"},                   {".", "42.txt"},             {"dir/", "42.txt"},
      {"Caption.ini", "42.txt"},          {"tab\there", "tab_here"},
  };
  for (const auto& c : cases) EXPECT_EQ(BlobLocalFileName(c.Name, 42), c.Expected) << c.Name;
}

}  // namespace kx::blob_server_test
