// The file blob store: folder layout, versions, check-out and the check-out list, the local store and
// the blob functions of the data engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "foundation/file_services.h"
#include "foundation/index_list.h"
#include "objmodel/tests/test_views.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "storage/file_blob_store.h"
#include "storage/tests/store_test_support.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::ReadAll;
using testing::WriteAll;

TKxFileBlobValue Text(std::string_view s) { return TKxFileBlobValue(std::string(s)); }

// Runs f and returns the message of the EKxException it throws. When nothing is thrown, the text
// "no error" comes back, so an EXPECT_EQ on the expected message fails instead of passing
// unnoticed. Exceptions of other types are not caught here and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.Message;
  }
  return "no error";
}

// Gives each test a fresh temporary folder with a started store rooted at its subfolder R. The
// tests drive the store through its objects and then read or damage the files below root_
// directly, so they pin the file format as well as the behaviour.
class FileBlobStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.File("R");
    store_ = std::make_unique<TKxFileBlobStore>(root_);
    store_->Start();
  }
  void TearDown() override {
    // A test may leave the store stopped, for instance when an assertion ends it between Stop and
    // Start. Stop on a stopped store throws, so the state is asked first.
    if (store_->WorkStarted()) store_->Stop();
  }
  // Without a file name the result is the blob's folder itself, otherwise the path of that file
  // inside it.
  std::string Blob(uint32_t id, const std::string& file = "") const {
    const std::string folder = store_->BlobFolder(id);
    return file.empty() ? folder : folder + "/" + file;
  }
  // Stops and starts the store, so the check-out list is read again.
  void Restart() {
    store_->Stop();
    store_->Start();
  }
  uint32_t ListEntries() { return uint32_t(store_->CheckOutList().Count()); }

  // Members are destroyed in reverse order, so the store goes away before the folder object it
  // works in.
  testing::TempFolder tmp_;
  std::string root_;
  std::unique_ptr<TKxFileBlobStore> store_;
};

TEST_F(FileBlobStore, BlobFoldersAreGroupedByTwentyFiveAndByFive) {
  // The two outer folders carry the first ID of the group of 25 and of the group of 5, the
  // innermost the ID itself. For 7 that is (7-1)/25*25+1 = 1, then (7-1)/5*5+1 = 6, then 7; 25
  // still belongs to group 1 and 26 opens the next. The largest 32-bit ID fills all ten digits, so
  // no name outgrows the zero-filled width.
  const struct {
    uint32_t id;
    const char* folder;
  } cases[] = {
      {1, "0000000001/0000000001/0000000001"},  {5, "0000000001/0000000001/0000000005"},
      {6, "0000000001/0000000006/0000000006"},  {7, "0000000001/0000000006/0000000007"},
      {25, "0000000001/0000000021/0000000025"}, {26, "0000000026/0000000026/0000000026"},
      {4294967295u, "4294967276/4294967291/4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(store_->BlobFolder(c.id), root_ + "/blobs/" + c.folder) << c.id;
}

TEST_F(FileBlobStore, NewBlobsCountUpFromOneAndKeepTheirFirstVersion) {
  EXPECT_EQ(store_->MaxBlobID(), 0u);
  // Seven blobs cross the border between the first two groups of five, so counting up must also
  // work when a new group folder is needed.
  for (uint32_t expected = 1; expected <= 7; ++expected)
    EXPECT_EQ(store_->AddBlob(Text("v" + std::to_string(expected)), 3, 0), expected);
  EXPECT_EQ(store_->MaxBlobID(), 7u);
  EXPECT_EQ(ReadAll(Blob(7, "001")), "v7");
  auto blob = store_->GetBlob(7);
  EXPECT_EQ(blob->GetVersion(1)->GetUser(), 3);
  // The time argument 0 stands for the current time. Times count days: 45000.5 is noon on
  // 15.03.2023, so 40000 lies 5000 days earlier, in 2009.
  EXPECT_GT(blob->GetVersion(1)->GetTime(), 40000.0);  // now, not 0
  EXPECT_EQ(blob->Caption(), "не задано"_cp);
  std::unique_ptr<TIndexList> all = store_->AllBlobIDs();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Count(), 7);
  // A blob whose folder vanished is still enumerated up to the highest ID.
  std::filesystem::remove_all(platform::ToOsPath(Blob(3)));
  EXPECT_EQ(store_->AllBlobIDs()->Count(), 7);
}

// Four store objects on one root take 25 IDs each at the same time. A union of 100 IDs shows that
// none was given twice, and a highest ID of 100 shows that none was left out. The clients are not
// started, so NewBlobID has to work without Start.
TEST_F(FileBlobStore, ClientsSharingTheFolderNeverTakeTheSameNewID) {
  std::vector<std::set<uint32_t>> taken(4);
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    // c is captured by value because the loop changes it while the threads run. Each thread
    // inserts only into its own set, so the sets need no lock; they are read after the joins.
    clients.emplace_back([&, c] {
      TKxFileBlobStore client(root_);
      for (int i = 0; i < 25; ++i) taken[c].insert(client.NewBlobID());
    });
  }
  for (std::thread& t : clients) t.join();
  std::set<uint32_t> all;
  for (const auto& s : taken) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), 100u);
  EXPECT_EQ(*all.rbegin(), 100u);
}

TEST_F(FileBlobStore, OnlyNamesOfThreeToSixDigitsAreVersions) {
  const uint32_t id = store_->AddBlob(Text("one"), 1, 0);
  EXPECT_EQ(store_->GetBlob(id)->AddVersion(Text("two"), 1, 0), 2);
  // Each name breaks the rule differently: two digits, seven digits, digits with an extension, and
  // letters. The files must neither count as versions nor be altered, which the last loop of the
  // test checks.
  for (const char* other : {"12", "1234567", "001.bak", "abc"}) WriteAll(Blob(id, other), "x");
  auto blob = store_->GetBlob(id);
  // NextVersion takes the last number seen in n and replaces it with the next existing one, so a
  // walk starts at 0 and ends when it returns false.
  int32_t n = 0;
  EXPECT_TRUE(blob->NextVersion(n));
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(blob->NextVersion(n));
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(blob->NextVersion(n));
  EXPECT_EQ(blob->VersionCount(), 2);
  EXPECT_EQ(GetValueText(blob->GetVersion(1).get()), "one");
  EXPECT_EQ(GetValueText(blob->GetVersion(2).get()), "two");
  // Asking past the last version yields null, whereas 0 yields an object with the number 0.
  // Callers must test the first case before using the result.
  EXPECT_EQ(blob->GetVersion(3), nullptr);
  EXPECT_EQ(blob->GetVersion(0)->Number(), 0);
  for (const char* other : {"12", "1234567", "001.bak", "abc"}) EXPECT_EQ(ReadAll(Blob(id, other)), "x");
}

TEST_F(FileBlobStore, UnchangedContentWritesNoVersion) {
  const uint32_t id = store_->AddBlob(Text("same"), 1, 0);
  auto blob = store_->GetBlob(id);
  // The new content is compared with the last version; when equal, the result is 0 instead of a
  // version number and no file appears.
  EXPECT_EQ(blob->AddVersion(Text("same"), 2, 0), 0);
  EXPECT_FALSE(FileExists(Blob(id, "002")));
  EXPECT_EQ(blob->AddVersion(Text("other"), 2, 0), 2);
  // Restoring does not go back in the numbering: the content of version 1 is written again as
  // version 3, under the user who restores it. It counts as a change because the last version
  // holds "other".
  EXPECT_EQ(blob->RestoreVersion(1, 4, 0), 3);
  EXPECT_EQ(ReadAll(Blob(id, "003")), "same");
  EXPECT_EQ(blob->GetVersion(3)->GetUser(), 4);
  // A blob without versions always gets version 1, also for empty content.
  auto fresh = store_->GetBlob(store_->NewBlobID());
  EXPECT_EQ(fresh->AddVersion(Text(""), 1, 0), 1);
  EXPECT_TRUE(FileExists(Blob(fresh->BlobID(), "001")));
}

TEST_F(FileBlobStore, RefusalsNameTheCaptionAndChangeNothing) {
  const uint32_t id = store_->AddBlob(Text("doc"), 1, 0);
  auto blob = store_->GetBlob(id);
  blob->SetCaption("Договор"_cp);
  EXPECT_EQ(ErrorOf([&] { blob->CheckIn(Text("x"), 0); }),
            "невозможно выполнить check in для свободного ресурса [Договор]"_cp);
  EXPECT_EQ(ErrorOf([&] { blob->CheckCancel(); }),
            "невозможно выполнить Check Cancel для свободного ресурса [Договор]"_cp);
  blob->CheckOut(7, 0);
  // Both files are captured after the successful check-out by user 7. The refused calls of user 8
  // must leave them byte for byte the same, so the refusal has to come before anything is written.
  const std::string ini = ReadAll(Blob(id, "Caption.ini"));
  const std::string list = ReadAll(root_ + "/checkedout.txt");
  EXPECT_EQ(ErrorOf([&] { blob->CheckOut(8, 0); }), "ресурс [Договор] уже забран"_cp);
  EXPECT_EQ(ErrorOf([&] { blob->AddVersion(Text("y"), 8, 0); }),
            "невозможно добавить состояние для занятого ресурса [Договор]"_cp);
  EXPECT_EQ(ReadAll(Blob(id, "Caption.ini")), ini);
  EXPECT_EQ(ReadAll(root_ + "/checkedout.txt"), list);
  EXPECT_EQ(blob->VersionCount(), 1);
  EXPECT_EQ(blob->GetCheckOutUser(), 7);
}

TEST_F(FileBlobStore, CheckInWritesTheVersionUnderTheCheckOutUser) {
  const uint32_t id = store_->AddBlob(Text("draft"), 1, 0);
  auto blob = store_->GetBlob(id);
  blob->CheckOut(7, 45000.5);
  EXPECT_TRUE(blob->IsCheckedOut());
  EXPECT_DOUBLE_EQ(blob->GetCheckOutTime(), 45000.5);
  EXPECT_EQ(ListEntries(), 1u);
  // A user with nothing checked out gets an empty list, not null.
  EXPECT_EQ(store_->CheckedOutBlobsOf(7)->Count(), 1);
  EXPECT_EQ(store_->CheckedOutBlobsOf(8)->Count(), 0);
  // CheckIn takes no user. Version 2 is recorded under user 7, remembered from the check-out, but
  // with the time passed here.
  blob->CheckIn(Text("final"), 45001.25);
  EXPECT_FALSE(blob->IsCheckedOut());
  EXPECT_EQ(ListEntries(), 0u);
  auto v = blob->LastVersion();
  EXPECT_EQ(v->Number(), 2);
  EXPECT_EQ(v->GetUser(), 7);
  EXPECT_DOUBLE_EQ(v->GetTime(), 45001.25);
  // Cancelling frees the blob without a version.
  blob->CheckOut(9, 0);
  blob->CheckCancel();
  EXPECT_FALSE(blob->IsCheckedOut());
  EXPECT_EQ(blob->VersionCount(), 2);
  EXPECT_EQ(ListEntries(), 0u);
}

TEST_F(FileBlobStore, BlobObjectsNeverWriteBackAStaleCaptionIni) {
  auto ghost = store_->GetBlob(42);  // touches nothing
  EXPECT_FALSE(DirectoryExists(Blob(42)));
  EXPECT_EQ(ghost->VersionCount(), 0);
  const uint32_t id = store_->AddBlob(Text("a"), 1, 0);
  // This object stays alive while the version's user and time are written to the same Caption.ini
  // by another object. If its later CheckOut and SetProperty wrote out contents read earlier, user
  // 9 would be lost.
  auto blob = store_->GetBlob(id);
  blob->SetCaption("doc");
  EXPECT_EQ(blob->AddVersion(Text("b"), 9, 45000), 2);  // the version's user and time go in through another object
  blob->CheckOut(3, 0);
  blob->SetProperty("k", "v");
  // Fresh objects are used for the checks so the answers come from the folder, not from anything
  // the long-lived object still holds.
  EXPECT_EQ(store_->GetBlob(id)->GetVersion(2)->GetUser(), 9);
  EXPECT_EQ(store_->GetBlob(id)->Caption(), "doc");
  EXPECT_EQ(store_->GetBlob(id)->GetCheckOutUser(), 3);
}

TEST_F(FileBlobStore, CaptionIniAndListFileBytes) {
  const uint32_t id = store_->AddBlob(Text("a"), 12, 45000.5);  // 15.03.2023 12:00:00
  auto blob = store_->GetBlob(id);
  blob->SetCaption("Счёт"_cp);
  blob->SetProperty("kind", "invoice");
  EXPECT_EQ(blob->GetProperty("kind"), "invoice");
  EXPECT_EQ(blob->GetProperty("missing"), "");
  blob->CheckOut(5, 45000.75);
  // The version section comes first because AddBlob writes it before SetCaption creates [main];
  // later keys follow in the order they were set. The fraction of a time is the time of day: .5
  // gives 12:00:00 and .75 gives 18:00:00. The comparison is exact, so section spelling, line ends
  // and the blank line between sections are all part of the format.
  EXPECT_EQ(ReadAll(Blob(id, "Caption.ini")),
            std::string("[Verion001]\r\nuser=12\r\ntime=15.03.2023 12:00:00\r\n\r\n[main]\r\nname=") +
                std::string("Счёт"_cp) +
                "\r\nkind=invoice\r\ncheckout_user=5\r\ncheckout_time=15.03.2023 18:00:00\r\n");
  // Each list line: the user and the blob ID zero-filled to 11 digits around "->".
  store_->GetBlob(store_->AddBlob(Text("b"), 1, 0))->CheckOut(2147483647, 0);
  const std::string expected =
      "00000000005->00000000001\r\n"
      "02147483647->00000000002\r\n";
  // The list is kept twice with identical bytes; Start compares the two to detect damage.
  EXPECT_EQ(ReadAll(root_ + "/checkedout.txt"), expected);
  EXPECT_EQ(ReadAll(root_ + "/checkedout.txt2"), expected);
}

// Start takes over the list only when both files exist, agree and parse in full. Otherwise it
// builds the list anew from the blobs and writes both files again, so every kind of damage must
// end in the same bytes as before.
TEST_F(FileBlobStore, MissingOrDifferentCopyRebuildsTheList) {
  for (int i = 0; i < 3; ++i) store_->AddBlob(Text("x"), 1, 0);
  store_->GetBlob(1)->CheckOut(4, 0);
  store_->GetBlob(3)->CheckOut(6, 0);
  const std::string good = ReadAll(root_ + "/checkedout.txt");
  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"copy missing", [&] { DeleteFile(root_ + "/checkedout.txt2"); }},
      {"copies differ", [&] { WriteAll(root_ + "/checkedout.txt", "00000000004->00000000001\r\n"); }},
      {"list missing", [&] { DeleteFile(root_ + "/checkedout.txt"); }},
      {"line too short", [&] { WriteAll(root_ + "/checkedout.txt", "0004->0001\r\n"); WriteAll(root_ + "/checkedout.txt2", "0004->0001\r\n"); }},
      {"not numeric", [&] {
         // The second line has the right length of 24 but its arrow is shifted by one: its last 11
         // characters are ">0000000003", which is not a number.
         const std::string bad = "0000000000x->00000000001\r\n000000000006->0000000003\r\n";
         WriteAll(root_ + "/checkedout.txt", bad);
         WriteAll(root_ + "/checkedout.txt2", bad);
       }},
      {"beyond 32 bits", [&] {
         // Eleven digits can hold more than 32 bits. 99999999999 exceeds 4294967295 and must be
         // refused, not cut down to a smaller number.
         const std::string bad = "99999999999->00000000001\r\n";
         WriteAll(root_ + "/checkedout.txt", bad);
         WriteAll(root_ + "/checkedout.txt2", bad);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is read at Start, so the files are damaged while the store is stopped.
    store_->Stop();
    c.damage();
    store_->Start();
    EXPECT_EQ(ReadAll(root_ + "/checkedout.txt"), good);
    EXPECT_EQ(ReadAll(root_ + "/checkedout.txt2"), good);
    // This one is an ASSERT because the lines below access entry 2. Entries are numbered from 1,
    // so that is the second one.
    ASSERT_EQ(ListEntries(), 2u);
    EXPECT_EQ(store_->CheckOutList().User(2), 6);
    EXPECT_EQ(store_->CheckOutList().BlobID(2), 3u);
  }
  // An empty store with no list files writes none.
  TKxFileBlobStore empty(tmp_.File("E"));
  empty.Start();
  EXPECT_FALSE(FileExists(tmp_.File("E/checkedout.txt")));
  empty.Stop();
}

TEST(FileBlobCheckOutList, ReaderSkipsDamagedLines) {
  // A line needs at least 24 characters, 11 for each number and 2 for the arrow. The first 11 and
  // the last 11 are read as numbers and whatever stands between them is ignored. Blank lines are
  // neither entries nor counted as skipped. 42949672960 is ten times 2^32, so its low 32 bits are
  // 0; without the range check it would pass as user 0.
  const struct {
    const char* text;
    size_t entries;
    int32_t skipped;
  } cases[] = {
      {"", 0, 0},
      {"00000000001->00000000002", 1, 0},                    // no final line break
      {"00000000001->00000000002\n\n00000000003->00000000004\r\n", 2, 0},
      {"00000000001->0000000002\r\n", 0, 1},                 // 23 characters
      {"0000000000a->00000000002\r\n", 0, 1},
      {"00000000001->0000000000-\r\n", 0, 1},
      {"00000000001 and more ->00000000002\r\n", 1, 0},      // first and last 11 count
      {"42949672960->00000000001\r\n", 0, 1},                // above 32 bits
  };
  for (const auto& c : cases) {
    std::vector<TCheckOutEntry> entries;
    EXPECT_EQ(ParseCheckOutList(c.text, entries), c.skipped) << c.text;
    EXPECT_EQ(entries.size(), c.entries) << c.text;
  }
  std::vector<TCheckOutEntry> entries;
  // 4294967295 still fits in 32 bits and is accepted. User is signed, so the same bits read as -1,
  // while the blob ID stays unsigned.
  ParseCheckOutList("04294967295->00000000009\r\n", entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].User, -1);
  EXPECT_EQ(entries[0].BlobID, 9u);
}

TEST_F(FileBlobStore, DamagedCaptionIniAndMissingVersionFileReadDefaults) {
  const uint32_t id = store_->AddBlob(Text("content"), 1, 0);
  // Every value is unreadable in its own way: words in place of a number and of a date, and a date
  // with day 32 and month 13. The name key is absent altogether. Reading must fall back to 0 or
  // the default caption without throwing.
  WriteAll(Blob(id, "Caption.ini"),
           "[main]\r\ncheckout_user=seven\r\ncheckout_time=yesterday\r\n[Verion001]\r\nuser=x\r\ntime=32.13.2020\r\n");
  auto blob = store_->GetBlob(id);
  EXPECT_EQ(blob->Caption(), "не задано"_cp);
  EXPECT_EQ(blob->GetCheckOutUser(), 0);
  EXPECT_EQ(blob->GetCheckOutTime(), 0.0);
  EXPECT_EQ(blob->GetVersion(1)->GetUser(), 0);
  EXPECT_EQ(blob->GetVersion(1)->GetTime(), 0.0);
  // A version section without its file reads as empty content.
  auto ghost = blob->VersionObject(5);
  EXPECT_EQ(GetValueText(ghost.get()), "");
  EXPECT_EQ(ghost->GetChecksum(), 0);
  EXPECT_EQ(GetValueText(nullptr), "");
}

TEST_F(FileBlobStore, DeletedVersionFileIsGoneAndItsSectionStays) {
  const uint32_t id = store_->AddBlob(Text("1"), 1, 0);
  auto blob = store_->GetBlob(id);
  blob->AddVersion(Text("2"), 1, 0);
  blob->AddVersion(Text("3"), 1, 0);
  blob->DeleteVersion(2);
  EXPECT_FALSE(FileExists(Blob(id, "002")));
  EXPECT_EQ(blob->VersionCount(), 2);
  // GetVersion counts positions among the existing versions, not version numbers. With 002 gone,
  // position 2 is version 3, so a position kept from before a deletion may mean another version
  // afterwards.
  EXPECT_EQ(blob->GetVersion(2)->Number(), 3);
  EXPECT_NE(ReadAll(Blob(id, "Caption.ini")).find("[Verion002]"), std::string::npos);
}

TEST_F(FileBlobStore, TheThousandthVersionIsRefused) {
  const uint32_t id = store_->AddBlob(Text("first"), 1, 0);
  auto blob = store_->GetBlob(id);
  blob->SetCaption("Журнал"_cp);
  // Putting the file 999 in place by hand makes it the last version without writing 998 others
  // first.
  WriteAll(Blob(id, "999"), "last");
  const std::string ini = ReadAll(Blob(id, "Caption.ini"));
  EXPECT_EQ(ErrorOf([&] { blob->AddVersion(Text("more"), 1, 0); }),
            "у ресурса [Журнал] уже 999 версий: новая версия не может быть записана"_cp);
  EXPECT_FALSE(FileExists(Blob(id, "!!!")));
  EXPECT_EQ(ReadAll(Blob(id, "Caption.ini")), ini);
  // A check-in refused that way leaves the blob checked out, as it was.
  blob->CheckOut(3, 0);
  EXPECT_THROW(blob->CheckIn(Text("more"), 0), EKxException);
  EXPECT_EQ(blob->GetCheckOutUser(), 3);
  EXPECT_EQ(ListEntries(), 1u);
}

TEST_F(FileBlobStore, StartAndStopAreChecked) {
  EXPECT_EQ(ErrorOf([&] { store_->Start(); }), "Work_Started");
  store_->Stop();
  EXPECT_EQ(ErrorOf([&] { store_->Stop(); }), "not Work_Started");
  // The check-out list guards against a second Start on its own, with a message different from the
  // store's.
  TKxFileBlobCheckOutList list(*store_);
  list.SetFileName(root_ + "/checkedout.txt");
  list.Start();
  EXPECT_EQ(ErrorOf([&] { list.Start(); }), "попытка повторного запуска"_cp);
  store_->Start();
}

TEST(FileBlobValue, CellsAndClassesAreChecked) {
  TKxFileBlobValue v("bytes");
  PCell cell = v.ToCell();
  EXPECT_EQ(GetCellType(cell), CELL_NONE);
  // The cell is four bytes larger than the five characters it carries.
  EXPECT_EQ(GetCellSize(cell), 9u);
  TKxFileBlobValue back;
  back.LoadFromCell(cell);
  EXPECT_TRUE(back.Equals(v));
  // The caller owns the cell that ToCell returns and has to free it.
  FreeCell(cell);
  // A null cell is valid input and resets the value to empty text, dropping what was loaded
  // before.
  back.LoadFromCell(nullptr);
  EXPECT_EQ(back.GetText(), "");
  EXPECT_FALSE(back.Equals(v));
  // Its Equals returns true for everything, so the false expected below can only come from the
  // class check in TKxFileBlobValue.
  class TOtherValue : public TKxBlobValueCustom {
   public:
    bool Equals(const TKxBlobValueCustom&) const override { return true; }
    PCell ToCell() const override { return nullptr; }
    void LoadFromCell(const TCell*) override {}
  } other;
  EXPECT_FALSE(v.Equals(other));
  testing::TempFolder tmp;
  TKxFileBlobStore store(tmp.File("R"));
  auto version = store.GetBlob(1)->VersionObject(1);
  EXPECT_EQ(ErrorOf([&] { version->SetValue(other); }), "not (AValue is TKxFileBlobValue)");
}

// Runs each test on the local copy of blob 34 for user 12. The folders are the two IDs zero-filled
// to ten digits, without the grouping the main store uses. Store, user and blob are declared in
// the order they are obtained, so they are destroyed blob first.
class LocalBlobStore : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TKxFileLocalBlobStore>(tmp_.File("blobs/Local"));
    store_->Start();
    user_ = store_->GetUser(12);
    blob_ = user_->GetLocalBlob(34);
    folder_ = tmp_.File("blobs/Local/0000000012/0000000034");
  }
  void TearDown() override { store_->Stop(); }
  testing::TempFolder tmp_;
  std::unique_ptr<TKxFileLocalBlobStore> store_;
  std::unique_ptr<TKxLocalBlobUserCustom> user_;
  std::unique_ptr<TKxLocalBlobCustom> blob_;
  std::string folder_;
};

TEST_F(LocalBlobStore, CopyEditedOutsideReportsModified) {
  EXPECT_FALSE(blob_->Exists());
  EXPECT_FALSE(blob_->IsModified());
  // The first SetValue creates the copy. Until a file name is set, the data lies under the name
  // "datafile".
  blob_->SetValue(TKxFileBlobValue("report"));
  EXPECT_EQ(static_cast<TKxFileLocalBlob&>(*blob_).Folder(), folder_);
  EXPECT_EQ(ReadAll(folder_ + "/datafile"), "report");
  EXPECT_TRUE(blob_->Exists());
  EXPECT_FALSE(blob_->IsModified());
  // Only the part after the last separator is kept, also for a backslash path. The data is found
  // under the new name from then on, and renaming does not count as a modification.
  blob_->SetFileName("C:\\Documents\\report.doc");
  std::string name;
  blob_->GetFileName(name);
  EXPECT_EQ(name, "report.doc");
  EXPECT_FALSE(blob_->IsModified());
  // "edited" has as many characters as "report", so a comparison of file sizes alone would miss
  // this change.
  WriteAll(folder_ + "/report.doc", "edited");
  EXPECT_TRUE(blob_->IsModified());
  EXPECT_EQ(static_cast<TKxFileBlobValue&>(*blob_->GetValue()).GetText(), "edited");
  user_->DeleteLocalCopy(34);
  EXPECT_FALSE(DirectoryExists(folder_));
}

TEST_F(LocalBlobStore, DataFileNamedLikePartOfTheCaptionFileIsFound) {
  blob_->SetValue(TKxFileBlobValue("data"));
  // "ini" is also the tail of Caption.ini in the same folder. The data file must therefore be told
  // apart by its whole name; matching part of a name would confuse the two.
  blob_->SetFileName("ini");
  std::string name;
  blob_->GetFileName(name);
  EXPECT_EQ(name, "ini");
  EXPECT_EQ(static_cast<TKxFileBlobValue&>(*blob_->GetValue()).GetText(), "data");
  EXPECT_FALSE(blob_->IsModified());
}

TEST_F(LocalBlobStore, FileNamesFromDocumentsKeepOnlyTheirBaseName) {
  blob_->SetValue(TKxFileBlobValue("data"));
  // After cutting to the base name, these leave nothing, a folder reference, or the name of the
  // blob's own Caption.ini, which the data would collide with. "a/.." for example becomes "..",
  // and "x\\" becomes empty.
  for (const char* bad : {"", ".", "..", "a/..", "x\\", "Caption.ini", "dir/Caption.ini"})
    EXPECT_THROW(blob_->SetFileName(bad), EKxException) << bad;
  blob_->SetFileName("../../../outside.txt");
  EXPECT_TRUE(FileExists(folder_ + "/outside.txt"));
  EXPECT_FALSE(FileExists(tmp_.File("outside.txt")));
  // Followed literally, three steps up from the blob's folder lead to blobs, so this is where the
  // file would land if the path were not stripped.
  EXPECT_FALSE(FileExists(tmp_.File("blobs/outside.txt")));
}

TEST_F(LocalBlobStore, ReadOnlyAttributeSurvivesAWrite) {
  blob_->SetValue(TKxFileBlobValue("v1"));
  EXPECT_FALSE(blob_->IsReadOnly());
  blob_->SetReadOnly(true);
  EXPECT_TRUE(blob_->IsReadOnly());
  // Writing has to get past the read-only attribute and leave it set afterwards; the checks below
  // confirm both the new content and the attribute.
  blob_->SetValue(TKxFileBlobValue("v2"));
  EXPECT_TRUE(blob_->IsReadOnly());
  EXPECT_EQ(ReadAll(folder_ + "/datafile"), "v2");
  blob_->SetReadOnly(false);
  EXPECT_FALSE(blob_->IsReadOnly());
}

// Does not own the store. The session source below is a lambda without captures and reaches the
// store through this pointer.
TKxBlobStoreCustom* gSessionStore = nullptr;

TEST(BlobFunctions, TextsAndAtomsGoThroughTheSessionStore) {
  testing::TempFolder tmp;
  TKxFileBlobStore store(tmp.File("R"));
  store.Start();
  EXPECT_THROW(NewBlobFromText("x", 1), EKxException);  // no session store yet
  gSessionStore = &store;
  {
    // The source is in force only within this block, which ends before the store is stopped.
    TScopedSessionBlobStoreSource session([] { return gSessionStore; });
    const uint32_t id = NewBlobFromText("first text", 5);
    std::string text;
    BlobLastVersionText(id, text);
    EXPECT_EQ(text, "first text");
    EXPECT_EQ(AddBlobVersionText(id, "first text", 5), 0);
    EXPECT_EQ(AddBlobVersionText(id, "second", 6), 2);
    BlobLastVersionText(id, text);
    EXPECT_EQ(text, "second");
    // The blob has an ID but no version yet. The text must be overwritten with an empty one, since
    // it still holds "second" from the call before.
    BlobLastVersionText(store.NewBlobID(), text);
    EXPECT_EQ(text, "");
  }
  store.Stop();

  // The atom holds the ID's four bytes, low byte first.
  std::unique_ptr<TAtomExternal> atom = MakeBlobAtom(0x01020304);
  ASSERT_EQ(atom->GetSize(), 4);
  // The length 4 is given explicitly because the atom's bytes are not a terminated string.
  EXPECT_EQ(std::string(static_cast<const char*>(atom->GetData()), 4), "\x04\x03\x02\x01");
  test::TTestAtomVal view;
  view.SetValue(std::move(atom));
  EXPECT_EQ(BlobIDOfValue(&view), 0x01020304u);
  // An atom without data and a null value both mean no blob and give 0, an ID that new blobs never
  // get because they count from 1. An atom of another class is an error and throws instead.
  view.SetValue(std::make_unique<TAtomExternal>());
  EXPECT_EQ(BlobIDOfValue(&view), 0u);
  EXPECT_EQ(BlobIDOfValue(nullptr), 0u);
  view.SetValue(std::make_unique<TAtomString>());
  EXPECT_THROW(BlobIDOfValue(&view), EInvalidCast);
}

}  // namespace
}  // namespace kx
