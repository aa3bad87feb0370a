// The registry store's access layer: handles, linked stores, the global store and its lock.
#include "foundation/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "foundation/sys_log.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// Each test gets a freshly opened global store. The tmp_ member is built before SetUp and
// destroyed after TearDown, so the folder outlives the open store, and the relative name "kx.kxr"
// lands in it.
class GlobalRegistry : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the bodies may rely on an open store.
  void SetUp() override { ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0)) << RegistryStoreLastError(); }
  void TearDown() override { CloseRegistryStore(); }
  testing::TempFolder tmp_;
};

// Collects the entry names under a handle. The set makes comparisons independent of enumeration
// order, but it would also hide a name yielded twice. If the first step fails, as on an empty key,
// the result is an empty set.
std::set<std::string> Names(int32_t handle) {
  std::set<std::string> names;
  TRegEnumRecord rec;
  for (bool ok = RegistryEnumFirst(handle, rec); ok; ok = RegistryEnumNext(rec)) names.insert(rec.Name);
  return names;
}

TEST_F(GlobalRegistry, HandlesAreNumberedAndTheRootStays) {
  const int32_t a = OpenRegistryKey(0, "A\\B");
  ASSERT_GT(a, 0);
  const int32_t same = OpenRegistryKey(a, "");  // empty path: a new handle to the parent key
  // The second handle gets a higher number although it leads to the same key, so a handle stands
  // for one opening and not for the key. The value written through one is read through the other
  // below.
  ASSERT_GT(same, a);
  ASSERT_TRUE(WriteRegistryInt(a, "n", 5));
  int32_t v = 0;
  EXPECT_TRUE(ReadRegistryInt(same, "n", v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(CloseRegistryKey(0));  // the root cannot be closed
  EXPECT_TRUE(CloseRegistryKey(a));
  EXPECT_FALSE(CloseRegistryKey(a));  // gone
  EXPECT_FALSE(ReadRegistryInt(a, "n", v));
  // "A" already exists as the parent made on the way to "A\\B". Its handle must exceed the highest
  // number given so far, even though the number in a is free again.
  const int32_t next = OpenRegistryKey(0, "A");
  EXPECT_GT(next, same);  // numbers are never reused
  EXPECT_EQ(OpenExistingRegistryKey(0, "A\\missing"), -1);
  EXPECT_EQ(OpenExistingRegistryKey(0, "A\\B\\n"), -1);  // a value is not a key
}

TEST_F(GlobalRegistry, ValuesOfEveryKind) {
  const int32_t k = OpenRegistryKey(0, "Kinds");
  ASSERT_TRUE(WriteRegistryString(k, "s", "text"));
  // The length is passed explicitly because the data holds a zero byte, and a length taken from
  // the C string would stop after two bytes. The comparison below builds its string with a count
  // of 4 for the same reason.
  ASSERT_TRUE(WriteRegistryBuffer(k, "b", "\x01\x02\x00\x03", 4));
  ASSERT_TRUE(WriteRegistryInt(k, "i", -7));
  std::string s, b;
  int32_t i = 0;
  EXPECT_TRUE(ReadRegistryString(k, "s", s));
  EXPECT_EQ(s, "text");
  EXPECT_TRUE(ReadRegistryBuffer(k, "b", b));
  EXPECT_EQ(b, std::string("\x01\x02\x00\x03", 4));
  EXPECT_TRUE(ReadRegistryInt(k, "i", i));
  EXPECT_EQ(i, -7);
  EXPECT_FALSE(ReadRegistryInt(k, "s", i));  // wrong kind
  // Writing an integer over a string is refused and does not convert the value, so a value has to
  // be deleted before its name can take another kind.
  EXPECT_FALSE(WriteRegistryInt(k, "s", 1));
  EXPECT_EQ(GetRegistryValueSize(k, "b"), 4);
  EXPECT_EQ(GetRegistryValueSize(k, "none"), -1);
  TRegValueInfo info;
  ASSERT_TRUE(GetRegistryValueInfo(k, "i", info));
  EXPECT_EQ(info.Kind, rkInteger);
  EXPECT_EQ(Names(k), (std::set<std::string>{"s", "b", "i"}));
  EXPECT_TRUE(DeleteRegistryValue(k, "b"));
  EXPECT_FALSE(DeleteRegistryValue(k, "b"));
  EXPECT_EQ(Names(k), (std::set<std::string>{"s", "i"}));
  EXPECT_TRUE(DeleteRegistryValue(0, "Kinds"));  // a sub-key with everything in it
  EXPECT_EQ(OpenExistingRegistryKey(0, "Kinds"), -1);
  EXPECT_TRUE(CheckRegistryStore());
}

TEST(RegistryAccess, EveryFunctionFailsWithoutAnOpenStore) {
  testing::TempFolder tmp;
  std::filesystem::create_directory(tmp.Path() / "folder");
  // The failed opening must leave no store behind but keep its reason readable. The calls below
  // then report failure in their own way: -1 where a handle or size is returned, false elsewhere.
  EXPECT_FALSE(OpenRegistryStore("folder", 0));  // a folder cannot be a store file
  EXPECT_FALSE(RegistryStoreLastError().empty());
  int32_t v;
  std::string s;
  TRegEnumRecord rec;
  TRegValueInfo info;
  EXPECT_EQ(OpenRegistryKey(0, "A"), -1);
  EXPECT_EQ(OpenExistingRegistryKey(0, ""), -1);
  EXPECT_FALSE(CloseRegistryKey(1));
  EXPECT_FALSE(WriteRegistryBuffer(0, "x", "a", 1));
  EXPECT_FALSE(ReadRegistryInt(0, "x", v));
  EXPECT_FALSE(ReadRegistryString(0, "x", s));
  EXPECT_FALSE(ReadRegistryBuffer(0, "x", s));
  EXPECT_EQ(GetRegistryValueSize(0, "x"), -1);
  EXPECT_FALSE(GetRegistryValueInfo(0, "x", info));
  EXPECT_FALSE(RegistryEnumFirst(0, rec));
  EXPECT_FALSE(DeleteRegistryValue(0, "x"));
  // An earlier failed opening does not block a later good one, while a second opening over an open
  // store is refused.
  ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
  EXPECT_GT(OpenRegistryKey(0, "A"), 0);
  EXPECT_FALSE(OpenRegistryStore("kx.kxr", 0));  // opened once: not again
  // The store is global to the process, so leaving it open would make the opening in the next
  // fixture's SetUp fail.
  CloseRegistryStore();
}

TEST(RegistryAccess, StartupOpeningFailsQuietlyOnAForeignFile) {
  testing::TempFolder tmp;
  {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the store tries to open it.
    std::ofstream(tmp.Path() / "kx.kxr") << "not a registry";
  }
  try {
    OpenStartupRegistryStore();
    FAIL() << "opened a foreign file";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message, "реестр не инициализирован"_cp);
    EXPECT_TRUE(e.Quiet);
  }
  // A failed start leaves nothing half open. That is why the same call can succeed once the
  // foreign file is removed, this time making a new store.
  EXPECT_FALSE(IsRegistryStoreOpen());
  std::filesystem::remove(tmp.Path() / "kx.kxr");
  OpenStartupRegistryStore();
  EXPECT_TRUE(IsRegistryStoreOpen());
  CloseRegistryStore();
}

TEST_F(GlobalRegistry, LinkEntryOpensASecondStoreAndIsReused) {
  const int32_t k = OpenRegistryKey(0, "Images");
  ASSERT_TRUE(AddRegistryLink(k, "Shared", "reg\\second.kxr"));
  // The walk passes from the local key "Images" through the link entry "Shared" into second.kxr,
  // and "Icons" is created at the root of that second store.
  const int32_t inner = OpenRegistryKey(0, "Images\\Shared\\Icons");
  ASSERT_GE(inner, 0) << RegistryStoreLastError();
  ASSERT_TRUE(WriteRegistryBuffer(inner, "one", "1234", 4));
  // The same key is reached from k instead of the root. Reading back "1234" shows that both paths
  // end in one opened store.
  const int32_t again = OpenExistingRegistryKey(k, "Shared\\Icons");
  ASSERT_GE(again, 0);
  std::string b;
  EXPECT_TRUE(ReadRegistryBuffer(again, "one", b));
  EXPECT_EQ(b, "1234");
  EXPECT_EQ(Names(again), std::set<std::string>{"one"});
  TRegValueInfo info;
  // Asking about the link entry itself does not follow the link: the answer describes the entry in
  // the first store.
  ASSERT_TRUE(GetRegistryValueInfo(k, "Shared", info));
  EXPECT_EQ(info.Kind, kRegLinkKind);
  EXPECT_TRUE(std::filesystem::exists(tmp_.Path() / "second.kxr"));
  // The value lives in the second file, not in kx.kxr.
  EXPECT_EQ(OpenExistingRegistryKey(0, "Icons"), -1);
  TRegStatistics st;
  ASSERT_TRUE(GetRegistryStatistics(st));
  EXPECT_EQ(st.MappedSize, 10240);

  // Deleting the link closes the second store: handles into it stop working.
  EXPECT_TRUE(DeleteRegistryValue(k, "Shared"));
  EXPECT_FALSE(ReadRegistryBuffer(again, "one", b));
  EXPECT_EQ(OpenExistingRegistryKey(k, "Shared\\Icons"), -1);
  // The file is opened directly here, without the link, so "Icons" is found right under its root.
  // This also shows that deleting the link removed the entry but kept the linked file and its
  // data.
  TRegistry second("second", "second.kxr", 0);
  ASSERT_TRUE(second.Open()) << second.LastError;  // closed, so it can be opened here
  const int32_t h = second.OpenKey(0, "Icons");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(second.ReadBuffer(h, "one", b));
}

TEST(RegistryStore, ASecondPathThroughTheSameLinkReusesTheStore) {
  testing::TempFolder tmp;
  // The tests that follow links in a TRegistry of their own make this call first; those without
  // links do not need it.
  InitRegistryUnit();
  TRegistry store("kx.kxr", "kx.kxr", 0);
  ASSERT_TRUE(store.Open());
  ASSERT_TRUE(store.AddLink(0, "L", "reg\\b.kxr"));
  const int32_t h1 = store.CreateKey(0, "L\\x");
  const int32_t h2 = store.CreateKey(0, "L\\y");
  ASSERT_GE(h1, 0);
  ASSERT_GE(h2, 0);
  // Both keys were created through handle 0, which belongs to this store, so the calls do not
  // count as forwarded although their paths cross the link. The write through h1 below starts from
  // a handle of the linked store and sets the flag.
  EXPECT_TRUE(store.Forwarded == false);
  EXPECT_EQ(store.Linked.size(), 1u);
  EXPECT_TRUE(store.WriteInteger(h1, "v", 1));
  EXPECT_TRUE(store.Forwarded);
  // Handles into the linked store are kept in the outer store's table, so callers use one
  // numbering for both.
  EXPECT_EQ(store.Handles.size(), 3u);  // root and the two keys of the linked store
  EXPECT_EQ(store.Linked[0]->Owner, &store);
}

TEST_F(GlobalRegistry, LinksMayOnlyNameAFileOfTheWorkingFolder) {
  std::filesystem::create_directory(tmp_.Path() / "sub");
  const int32_t k = OpenRegistryKey(0, "L");
  // The cases cover a parent folder, a subfolder, an absolute path after the prefix, an empty
  // name, a bare "..", a drive letter, the store's own file and an unknown prefix.
  const char* bad[] = {"reg\\..\\escape.kxr", "reg\\sub\\inner.kxr", "reg\\/tmp/escape.kxr", "reg\\", "reg\\..",
                       "reg\\c:escape.kxr", "reg\\kx.kxr" /* the store itself */, "other\\x.kxr"};
  for (const char* link : bad) {
    // Adding a link stores its text unjudged, even a bad one. The refusal comes when a path is
    // walked through the link, which is why the next line is the one expected to fail.
    ASSERT_TRUE(AddRegistryLink(k, "bad", link));
    EXPECT_EQ(OpenRegistryKey(k, "bad\\inner"), -1) << link;
    EXPECT_FALSE(RegistryStoreLastError().empty()) << link;
    // Frees the name "bad" for the next case.
    ASSERT_TRUE(DeleteRegistryValue(k, "bad"));
  }
  // The refusal has to come before a file is made: an opening that fails after creating its file
  // would leave one of these behind.
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path().parent_path() / "escape.kxr"));
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path() / "sub" / "inner.kxr"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/escape.kxr"));
  EXPECT_TRUE(CheckRegistryStore());
}

TEST_F(GlobalRegistry, ValueNameSplitting) {
  // The split is at the last backslash: everything before it is the key path, the rest is the
  // value name. Without a backslash the path is empty and the whole text is the name.
  EXPECT_EQ(ExtractRegistryKeyPath("Config\\Store\\x"), "Config\\Store");
  EXPECT_EQ(ExtractRegistryValueName("Config\\Store\\x"), "x");
  EXPECT_EQ(ExtractRegistryKeyPath("x"), "");
  EXPECT_EQ(ExtractRegistryValueName("x"), "x");
}

// Several threads read and write at once through the access functions; the heap must hold together
// and every thread must read back what it wrote last.
TEST_F(GlobalRegistry, ConcurrentReadersAndWritersKeepTheStoreConsistent) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable changes and ends while the
    // threads run; the atomic counter is shared by reference and outlives them through the joins
    // below.
    threads.emplace_back([t, &failures] {
      const std::string own = "T" + std::to_string(t);
      for (int r = 0; r < kRounds; ++r) {
        const int32_t h = OpenRegistryKey(0, own + "\\Round" + std::to_string(r % 7));
        if (h < 0) { ++failures; continue; }
        // Lengths run from 1 to 900 and change with each round, so blocks of many sizes are taken
        // and freed. For example r = 25 and t = 3 give (925 + 3) % 900 = 28, so 29 bytes.
        const std::string value(static_cast<size_t>(1 + (r * 37 + t) % 900), static_cast<char>('a' + t));
        // The pair r % 7 and r % 20 repeats only after 140 rounds, and the thread's key is deleted
        // every 50, so this write makes a new value each time. The overwriting happens in the
        // integers under "Shared".
        if (!WriteRegistryBuffer(h, "v" + std::to_string(r % 20), value.data(), static_cast<int32_t>(value.size())))
          ++failures;
        std::string back;
        if (!ReadRegistryBuffer(h, "v" + std::to_string(r % 20), back) || back != value) ++failures;
        // A key shared by every thread: counters and removals interleave.
        const int32_t shared = OpenRegistryKey(0, "Shared");
        // Each thread writes under its own name in the shared key, so the value read back must be
        // its own r however the threads interleave.
        WriteRegistryInt(shared, own, r);
        int32_t n = -1;
        if (!ReadRegistryInt(shared, own, n) || n != r) ++failures;
        // Runs in rounds 49, 99 and so on up to 299, removing the thread's key with all its
        // sub-keys while h is still open on one of them. The next round's opening creates the path
        // again. As 299 is the last round, no "T" key remains at the root.
        if (r % 50 == 49 && !DeleteRegistryValue(0, own)) ++failures;
        CloseRegistryKey(shared);
        CloseRegistryKey(h);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(CheckRegistryStore()) << RegistryStoreLastError();
  TRegStatistics st;
  // The statistics must be taken before the last check, which opens a handle to "Shared" and would
  // raise the count to 2.
  ASSERT_TRUE(GetRegistryStatistics(st));
  EXPECT_EQ(st.Handles, 1);  // only the root is left open
  EXPECT_EQ(Names(OpenRegistryKey(0, "Shared")).size(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST_F(GlobalRegistry, CellsByPath) {
  TCellPtr cell(MakeStrCell("значение"_cp));
  // The last part of the path is the value name and the parts before it are the key, which is
  // created as needed.
  ASSERT_TRUE(WriteRegistryCellByPath("Config\\Store\\Form\\Caption", cell.get()));
  TCellPtr back(ReadRegistryCellByPath("Config\\Store\\Form\\Caption"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(CellsEqual(back.get(), cell.get()));
  // A missing key gives a null pointer, while a missing value in an existing key raises an error,
  // as the next step shows. Callers have to handle both.
  EXPECT_EQ(ReadRegistryCellByPath("Config\\Missing\\Caption"), nullptr);
  try {
    ReadRegistryCellByPath("Config\\Store\\Form\\Missing");
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Sz < 0");
  }
  // Bytes that are not one whole cell are refused rather than handed out as a cell.
  const int32_t h = OpenRegistryKey(0, "Config\\Store\\Form");
  // Six bytes are stored: a four-byte header whose size part says 16, and two bytes of content.
  // The stored size and the claimed size disagree, so both ways of reading must refuse the value.
  ASSERT_TRUE(WriteRegistryBuffer(h, "Short", "\x10\x00\x00\x08xy", 6));  // header claims 16 bytes
  EXPECT_THROW(ReadRegistryCellByPath("Config\\Store\\Form\\Short"), EKxException);
  TKxRegistry key("Config\\Store\\Form");
  EXPECT_THROW(key.ReadCell("Short"), EKxException);
}

TEST_F(GlobalRegistry, KxRegistryRaisesOnFailures) {
  TKxRegistry key("Settings\\Grid");
  TCellPtr cell(MakeIntCell(42));
  key.WriteCell("Width", cell.get());
  TCellPtr back(key.ReadCell("Width"));
  EXPECT_EQ(ReadIntCell(back.get()), 42);
  ASSERT_TRUE(WriteRegistryString(key.Handle(), "Empty", ""));
  ASSERT_TRUE(WriteRegistryString(key.Handle(), "Text", "abc"));
  ASSERT_TRUE(WriteRegistryInt(key.Handle(), "Number", 9));
  EXPECT_EQ(key.ReadString("Empty"), "");
  // A missing string reads as "", just like a stored empty one, so ReadString alone cannot tell
  // them apart; ValueExists can. A value of another kind still raises an error, as the table below
  // checks with "Number".
  EXPECT_EQ(key.ReadString("Missing"), "");
  EXPECT_EQ(key.ReadString("Text"), "abc");
  EXPECT_EQ(key.ReadInt("Number"), 9);
  OpenRegistryKey(key.Handle(), "Child");
  EXPECT_TRUE(key.ValueExists("Text"));
  // A sub-key does not count as a value here, although GetValueKind below knows it and reports
  // kind 4.
  EXPECT_FALSE(key.ValueExists("Child"));
  EXPECT_FALSE(key.ValueExists("Missing"));
  EXPECT_EQ(key.GetValueKind("Width"), 1);
  EXPECT_EQ(key.GetValueKind("Text"), 2);
  EXPECT_EQ(key.GetValueKind("Number"), 3);
  EXPECT_EQ(key.GetValueKind("Child"), 4);

  // The lambdas capture key and cell by reference, so the table must be used while both are alive.
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const Case registryErrors[] = {
      {[&] { key.ReadInt("Text"); }, std::string("Не удалось прочесть целое число"_cp)},
      {[&] { key.ReadString("Number"); }, std::string("Не удалось прочесть строку"_cp)},
      {[&] { key.ReadCell("Missing"); }, std::string("Не удалось получить размер ячейки"_cp)},
      {[&] { key.ReadCell("Text"); }, std::string("Не удалось прочесть ячейку"_cp)},
      {[&] { key.DeleteValue("Missing"); }, std::string("Ошибка удаления"_cp)},
      {[&] { key.WriteCell("Text", cell.get()); }, std::string("Не удалось записать ячейку"_cp)},
  };
  for (const Case& c : registryErrors) {
    try {
      c.call();
      // Reached when the call did not throw. It records the failure without leaving the test, so
      // the remaining cases still run.
      ADD_FAILURE() << ToUtf8(c.message);
    } catch (const ERegistry& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
  try {
    key.GetValueKind("Missing");
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "Не удалось получить информацию о значении"_cp);
  }

  // Next starts the enumeration by itself on its first call and fills Name and Kind. "Text" must
  // still appear with kind 2, so the refused WriteCell above left the string as it was.
  std::set<std::string> seen;
  while (key.Next()) seen.insert(key.Name + ":" + std::to_string(key.Kind));
  EXPECT_EQ(seen, (std::set<std::string>{"Width:1", "Empty:2", "Text:2", "Number:3", "Child:4"}));
  // After the end, Next keeps returning false until ResetEnum starts the enumeration over.
  EXPECT_FALSE(key.Next());
  key.ResetEnum();
  EXPECT_TRUE(key.Next());
  // DeleteValue also removes sub-keys, although ValueExists does not report them.
  key.DeleteValue("Child");
  EXPECT_FALSE(key.ValueExists("Child"));
}

TEST(RegistryAccess, KxRegistryWithoutAStoreCannotCreateItsKey) {
  try {
    // The key is created in the constructor, so without an open store the object never comes to
    // exist and the error leaves the constructor itself.
    TKxRegistry key("Anything");
    FAIL();
  } catch (const ERegistry& e) {
    EXPECT_EQ(e.Message, "Не удалось создать ключ"_cp);
  }
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(RegistryStore, CheckNamesTheBadBlockOfADamagedFile) {
  testing::TempFolder tmp;
  {
    // The inner scope closes the store before its file is changed below from outside.
    TRegistry store("kx.kxr", "kx.kxr", 0);
    ASSERT_TRUE(store.Open());
    ASSERT_TRUE(store.WriteString(0, "a", "text"));
    std::vector<int> progress;
    store.OnProgress = [&](int position, int total) {
      EXPECT_EQ(total, 1000);
      progress.push_back(position);
    };
    EXPECT_TRUE(store.Check());
    // Must be fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 500);
  }
  // Break the header of the name block that follows the root key block (heap offset 284).
  {
    std::fstream f(tmp.Path() / "kx.kxr", std::ios::binary | std::ios::in | std::ios::out);
    // The heap starts 12 bytes into the file, so heap offset 284 is file offset 296.
    f.seekp(12 + 284);
    const char bad[4] = {3, 0, 0, 0};
    f.write(bad, 4);
  }
  TRegistry store("kx.kxr", "kx.kxr", 0);
  // Opening a damaged file still succeeds, with the reason in LastError, so the result of Open
  // alone does not say that the store can be written.
  ASSERT_TRUE(store.Open()) << store.LastError;
  EXPECT_NE(store.LastError.find("284"), std::string::npos) << ToUtf8(store.LastError);  // open, read only
  EXPECT_FALSE(store.WriteString(0, "b", "more"));
  EXPECT_FALSE(store.Check());
  EXPECT_NE(store.LastError.find("284"), std::string::npos) << ToUtf8(store.LastError);
  std::string v;
  EXPECT_FALSE(store.ReadString(0, "a", v));  // the damage stops the read, with the reason kept
  EXPECT_FALSE(store.LastError.empty());
}

// A key block whose next link points at itself: the enumeration ends with the damaged-file error
// instead of yielding the same entries forever.
TEST(RegistryStore, EnumeratingALoopingKeyChainEnds) {
  testing::TempFolder tmp;
  {
    TRegistry store("kx.kxr", "kx.kxr", 0);
    ASSERT_TRUE(store.Open());
    ASSERT_TRUE(store.WriteString(0, "a", "text"));
  }
  {
    // The root key block's payload is at heap offset 12 (file offset 24); its next link follows.
    std::fstream f(tmp.Path() / "kx.kxr", std::ios::binary | std::ios::in | std::ios::out);
    // Skips the first four bytes of the payload at file offset 24 to reach the next link at 28.
    f.seekp(24 + 4);
    // The link is a little-endian heap offset. The value 12 is the payload's own offset, so
    // following the chain leads back to the same block.
    const char self[4] = {12, 0, 0, 0};
    f.write(self, 4);
  }
  TRegistry store("kx.kxr", "kx.kxr", 0);
  ASSERT_TRUE(store.Open()) << store.LastError;
  TRegEnumRecord rec;
  int yielded = 0;
  // The cap turns an endless enumeration into a failed check instead of a hanging test.
  for (bool ok = store.EnumFirst(0, rec); ok && yielded < 100000; ok = store.EnumNext(rec)) ++yielded;
  EXPECT_LT(yielded, 100000);
  // The entries met before the loop is noticed are still handed out, so a caller must look at
  // LastError to tell a damaged end from a normal one.
  EXPECT_GE(yielded, 1);
  EXPECT_FALSE(store.LastError.empty());
}

TEST(RegistryStore, WritingSetsTheFilesLastWriteTimeToNow) {
  testing::TempFolder tmp;
  TRegistry store("kx.kxr", "kx.kxr", 0);
  ASSERT_TRUE(store.Open());
  const auto file = tmp.Path() / "kx.kxr";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // Without setting the time back by a year, the file's creation a moment ago would satisfy the
  // check even if writing left the time alone.
  std::filesystem::last_write_time(file, old);
  ASSERT_TRUE(store.WriteInteger(0, "n", 1));
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto written = std::filesystem::last_write_time(file);
  // The absolute difference allows the file's time to fall slightly before or after the clock
  // reading.
  EXPECT_LT(std::chrono::abs(now - written), std::chrono::minutes(1));
}

// A linked store whose every key operation fails and says why: the key "k" opens, nothing else does.
class TFailingStore : public TAbstractRegistry {
 public:
  TFailingStore() : TAbstractRegistry("failing", 0) {}
  // Touches no file: it marks the store opened and adds its first handle.
  bool Open() override {
    Opened = true;
    AddHandle(this, 1);
    return true;
  }
  bool Flush() override { return true; }

 protected:
  TRegPathWalk DoWalkPath(uint32_t, std::string_view path, bool) override {
    // The match is exact, so "k" is the one path that yields a key. The test needs it to get a
    // handle inside this store; "sub" and other paths fail.
    if (path == "k") return {TRegPathWalk::Key, 2, {}, {}};
    return Failed(TRegPathWalk{});
  }
  bool DoWriteValue(uint32_t, std::string_view, uint32_t, const void*, uint32_t) override { return Failed(false); }
  bool DoReadValue(uint32_t, std::string_view, uint32_t, std::string&) override { return Failed(false); }
  int32_t DoDataSize(uint32_t, std::string_view) override { return Failed(-1); }
  bool DoValueInfo(uint32_t, std::string_view, TRegValueInfo&) override { return Failed(false); }
  bool DoSetTag(uint32_t, std::string_view, uint32_t) override { return Failed(false); }
  bool DoRename(uint32_t, std::string_view, std::string_view) override { return Failed(false); }
  bool DoDelete(uint32_t, std::string_view) override { return Failed(false); }
  bool DoEnumStep(uint32_t&, uint32_t&, uint32_t&, TRegValueInfo&) override { return Failed(false); }
  bool DoStatistics(TRegStatistics&) override { return false; }
  bool DoCheck() override { return false; }

 private:
  // A template because the overrides return bool, int32_t or TRegPathWalk; each passes its own
  // failure value through and leaves the same error text.
  template <class T>
  T Failed(T result) {
    LastError = "linked store refused";
    return result;
  }
};

TEST(RegistryStore, EveryForwardedOperationReportsTheLinkedStoresError) {
  testing::TempFolder tmp;
  InitRegistryUnit();
  // A factory gets the link text and answers with a null pointer for text that is not its own.
  // Here it claims just "failing" and opens the store before handing it over.
  RegisterRegistryFactory([](TAbstractRegistry&, const std::string& linkText) -> std::unique_ptr<TAbstractRegistry> {
    if (linkText != "failing") return nullptr;
    auto store = std::make_unique<TFailingStore>();
    store->Open();
    return store;
  });
  TRegistry store("kx.kxr", "kx.kxr", 0);
  ASSERT_TRUE(store.Open());
  ASSERT_TRUE(store.AddLink(0, "F", "failing"));
  const int32_t h = store.OpenKey(0, "F\\k");
  ASSERT_GE(h, 0) << store.LastError;

  std::string text;
  int32_t number = 0;
  TRegValueInfo info;
  TRegEnumRecord record;
  // Each lambda turns its operation's own failure value, -1 or false, into true, so one loop can
  // check them all.
  const struct {
    const char* Operation;
    std::function<bool()> Fails;
  } cases[] = {
      {"OpenKey", [&] { return store.OpenKey(h, "sub") == -1; }},
      {"CreateKey", [&] { return store.CreateKey(h, "sub") == -1; }},
      {"AddLink", [&] { return !store.AddLink(h, "l", "reg\\c.kxr"); }},
      {"RenameValue", [&] { return !store.RenameValue(h, "a", "b"); }},
      {"DeleteValue", [&] { return !store.DeleteValue(h, "a"); }},
      {"SetTag", [&] { return !store.SetTag(h, "a", 7); }},
      {"WriteInteger", [&] { return !store.WriteInteger(h, "a", 1); }},
      {"ReadInteger", [&] { return !store.ReadInteger(h, "a", number); }},
      {"WriteString", [&] { return !store.WriteString(h, "a", "x"); }},
      {"ReadString", [&] { return !store.ReadString(h, "a", text); }},
      {"WriteBuffer", [&] { return !store.WriteBuffer(h, "a", "xy", 2); }},
      {"ReadBuffer", [&] { return !store.ReadBuffer(h, "a", text); }},
      {"GetDataSize", [&] { return store.GetDataSize(h, "a") == -1; }},
      {"GetValueInfo", [&] { return !store.GetValueInfo(h, "a", info); }},
      {"EnumFirst", [&] { return !store.EnumFirst(h, record); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Operation);
    // Resetting the text for each case matters: the previous case left the same message, so an
    // operation that forgot to report would otherwise pass.
    store.LastError = "stale";
    EXPECT_TRUE(c.Fails());
    EXPECT_TRUE(store.Forwarded);
    EXPECT_EQ(store.LastError, "linked store refused");
  }
  // A local failure still reports nothing from the linked store.
  EXPECT_FALSE(store.ReadInteger(0, "absent", number));
  // The flag describes the latest call, so a call on the local root clears it again.
  EXPECT_FALSE(store.Forwarded);
  // A value that is simply absent is no error of the store: the call returns false and the linked
  // store's earlier message must be gone.
  EXPECT_EQ(store.LastError, "");
}

}  // namespace
}  // namespace kx
