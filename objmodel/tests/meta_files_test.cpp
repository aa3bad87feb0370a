/*
 * Checks the keeper that holds metadata in a file and writes it on a thread of its own. A save is
 * handed to that thread, which compares the MetaUID already in the file and writes only if it
 * differs; a newer save cancels a running one, and loading waits for a save to finish. Several
 * tests hold the global metadata lock to keep the thread in the middle of a save while they act.
 * The last two work together as parent and child process, killing saves at varying moments and
 * checking that a whole file remains.
 */
#include "objmodel/meta_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/declaration.h"
#include "objmodel/tests/keeper_declaration.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

using testing::MessageOf;
using testing::TempFolder;
using testing::TKeeperDeclaration;

// The functional classes must be registered before a TKeeperDeclaration is built or read back. The
// registry is shared by the whole process, so it is cleared again after each test.
class MetaFiles : public ::testing::Test {
 protected:
  void SetUp() override { testing::RegisterKeeperTestFunctionals(); }
  void TearDown() override { TFuncManager::Instance().Clear(); }
  TempFolder temp_;
};

std::string StoredUID(const std::string& file) {
  // A new keeper is used so that the answer comes from the file and not from anything the keeper
  // under test remembers.
  TFileMetaDeclKeeper keeper(file);
  return keeper.GetStoredUID();
}

std::string FileBytes(const std::string& file) {
  // Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string.
  std::ifstream in(platform::ToOsPath(file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(MetaFiles, SaveThenLoadGivesTheDeclaration) {
  TKeeperDeclaration source;
  const std::string file = temp_.File("meta/MetaServer.xml");  // the folder is created
  TFileMetaDeclKeeper keeper(file);
  EXPECT_FALSE(keeper.Exists());
  // With true as the second argument SaveDecl returns only when the save has ended, so the file
  // can be checked at once.
  keeper.SaveDecl(*source.Decl, true);
  EXPECT_FALSE(keeper.IsSaving());
  EXPECT_TRUE(keeper.Exists());
  EXPECT_EQ(keeper.Thread().FilesWritten(), 1);
  std::unique_ptr<TDeclaration> read = keeper.LoadDecl();
  EXPECT_EQ(read->MetaUID, source.Decl->MetaUID);
  EXPECT_EQ(read->Types().GetCount(), source.Decl->Types().GetCount());
  EXPECT_EQ(keeper.GetStoredUID(), source.Decl->MetaUID);
  TCellPtr container(TFileMetaDeclKeeper::LoadContainerFromFile(file));
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(TomDeclarationKeeper::ReadFromContainer(container.get())->MetaUID, source.Decl->MetaUID);
}

TEST_F(MetaFiles, MissingFileGivesEmptyMetadata) {
  TFileMetaDeclKeeper keeper(temp_.File("MetaLocal.xml"));
  // A missing file is reported in three ways: loading raises, the stored UID is empty and the
  // container is null.
  EXPECT_EQ(MessageOf([&] { keeper.Load(); }), std::string(kEmptyMetadata));
  EXPECT_EQ(keeper.GetStoredUID(), "");
  EXPECT_EQ(keeper.LoadContainer(), nullptr);
}

TEST_F(MetaFiles, SameMetaUIDLeavesTheFileUntouched) {
  TKeeperDeclaration source;
  const std::string file = temp_.File("MetaServer.xml");
  // A file holding only the MetaUID stands for "this state is saved already".
  auto marker = TContainerIndexKeeper::CreateNew();
  // Value 1 of the record is the MetaUID, the only thing a save compares. With no types in this
  // file, any real save would change its bytes.
  marker->SetValue(1, source.Decl->MetaUID);
  marker->SaveToFile(file);
  const std::string before = FileBytes(file);
  TFileMetaDeclKeeper keeper(file);
  keeper.SaveDecl(*source.Decl, true);
  EXPECT_EQ(FileBytes(file), before);
  EXPECT_EQ(keeper.Thread().FilesWritten(), 0);
  // Nothing but the MetaUID changes, and that is enough for the save to go ahead.
  source.Decl->MetaUID = "other";
  keeper.SaveDecl(*source.Decl, true);
  EXPECT_NE(FileBytes(file), before);
}

TEST_F(MetaFiles, UnreadableFileIsReplacedBySave) {
  TKeeperDeclaration source;
  const std::string file = temp_.File("MetaServer.xml");
  WriteWholeFile(file, "not a container");
  testing::TLogCapture log;
  TFileMetaDeclKeeper keeper(file);
  // The stored MetaUID can't be read from such a file, so there is nothing to match, and the save
  // overwrites it after logging the problem.
  keeper.SaveDecl(*source.Decl, true);
  EXPECT_EQ(StoredUID(file), source.Decl->MetaUID);
  const auto lines = log.Get();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("не читается") != std::string::npos; }));
}

// The save thread waits for the global metadata lock, which the test holds, so a save is known to be
// running while the test acts.
TEST_F(MetaFiles, CancelledSaveLeavesTheFileAsItWas) {
  TKeeperDeclaration first;
  TKeeperDeclaration second;
  // Without a MetaUID of its own the second save would be skipped as already stored, and the test
  // would pass without any cancelling.
  second.Decl->MetaUID = "second";
  const std::string file = temp_.File("MetaServer.xml");
  TFileMetaDeclKeeper keeper(file);
  keeper.SaveDecl(*first.Decl, true);
  const std::string before = FileBytes(file);
  {
    std::unique_lock lock(GlobalMetadataLock());
    keeper.Save(*second.Decl);
    EXPECT_TRUE(keeper.IsSaving());
    // Calling CancelSave here would hang: it waits for the thread, and the thread waits for the
    // lock held by this block.
    keeper.Thread().Keeper().Cancel = true;  // what CancelSave sets, before it waits
  }
  // Must come after the block has released the lock, or the save could never end.
  keeper.WaitSaved();
  EXPECT_EQ(FileBytes(file), before);
  EXPECT_EQ(keeper.Thread().FilesWritten(), 1);
}

TEST_F(MetaFiles, SecondSaveCancelsTheFirst) {
  TKeeperDeclaration first;
  first.Decl->MetaUID = "first";
  TKeeperDeclaration second;
  second.Decl->MetaUID = "second";
  const std::string file = temp_.File("MetaServer.xml");
  TFileMetaDeclKeeper keeper(file);
  std::thread other;
  {
    std::unique_lock lock(GlobalMetadataLock());
    keeper.Save(*first.Decl);
    // This Save blocks until the first one has ended, which can't happen while this thread holds
    // the lock, so it needs a thread of its own.
    other = std::thread([&] { keeper.Save(*second.Decl); });
    // The second Save sets Cancel first and then waits for the first save to end.
    while (!keeper.Thread().Keeper().Cancel) std::this_thread::yield();
  }
  // Joining first makes sure that the second save has been handed over before WaitSaved looks for
  // one.
  other.join();
  keeper.WaitSaved();
  EXPECT_EQ(StoredUID(file), "second");
  EXPECT_EQ(keeper.Thread().FilesWritten(), 1);  // the first save never reached the file
}

TEST_F(MetaFiles, LoadWaitsForARunningSave) {
  TKeeperDeclaration source;
  const std::string file = temp_.File("MetaServer.xml");
  TFileMetaDeclKeeper keeper(file);
  std::unique_ptr<TDeclaration> loaded;
  std::thread reader;
  {
    std::unique_lock lock(GlobalMetadataLock());
    keeper.Save(*source.Decl);
    // There is no file yet, so a Load that did not wait would raise the empty metadata error
    // instead of returning the declaration.
    reader = std::thread([&] { loaded = keeper.Load(); });
  }
  reader.join();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->MetaUID, source.Decl->MetaUID);
}

TEST_F(MetaFiles, EmptyMetaUIDIsSavedToAFreshFile) {
  TKeeperDeclaration source;
  source.Decl->MetaUID.clear();  // equal to the "empty" answer for a missing file, yet not stored
  const std::string file = temp_.File("MetaLocal.xml");
  TFileMetaDeclKeeper::SaveDeclarationToFile(*source.Decl, file);
  ASSERT_TRUE(FileExists(file));
  TFileMetaDeclKeeper keeper(file);
  EXPECT_EQ(keeper.Load()->Types().GetCount(), source.Decl->Types().GetCount());
}

// A save that ends at once (the file holds this state) must not leave the idle signal reset: every
// WaitSaved returns.
TEST_F(MetaFiles, QuickSavesNeverLoseTheIdleSignal) {
  TKeeperDeclaration source;
  const std::string file = temp_.File("MetaServer.xml");
  TFileMetaDeclKeeper keeper(file);
  keeper.SaveDecl(*source.Decl, true);
  // The file already holds this MetaUID, so these saves finish almost as soon as they start. A
  // lost signal would show as a test that never ends.
  for (int i = 0; i < 300; ++i) keeper.SaveDecl(*source.Decl, true);
  EXPECT_FALSE(keeper.IsSaving());
  EXPECT_EQ(keeper.Thread().FilesWritten(), 1);
}

TEST_F(MetaFiles, IdleKeeperEndsWithoutWriting) {
  // The keeper is destroyed at the closing brace, so its thread has to end there without ever
  // having been given a save.
  const std::string file = temp_.File("MetaServer.xml");
  { TFileMetaDeclKeeper keeper(file); }
  EXPECT_FALSE(FileExists(file));
}

TEST_F(MetaFiles, ThreadServesSavesAfterAFailedOne) {
  TKeeperDeclaration source;
  // "plain" is a file, so the folder "plain/sub" can't be created and the save must fail.
  WriteWholeFile(temp_.File("plain"), "x");
  TFileMetaDeclKeeper keeper(temp_.File("plain/sub/MetaServer.xml"));  // a folder under a file
  // The failure stays on the save thread: nothing is raised here, the wait still ends and no file
  // is counted.
  keeper.SaveDecl(*source.Decl, true);
  EXPECT_FALSE(keeper.IsSaving());
  EXPECT_EQ(keeper.Thread().FilesWritten(), 0);
  // The same keeper and thread go on with a new path, which shows that the thread survived the
  // error.
  keeper.SetFileName(temp_.File("MetaServer.xml"));
  keeper.SaveDecl(*source.Decl, true);
  EXPECT_EQ(StoredUID(temp_.File("MetaServer.xml")), source.Decl->MetaUID);
}

TEST_F(MetaFiles, SaveContainerAndSaveDeclarationToFile) {
  TKeeperDeclaration source;
  const std::string file = temp_.File("MetaAuto.xml");
  TFileMetaDeclKeeper::SaveDeclarationToFile(*source.Decl, file);
  TCellPtr container(TFileMetaDeclKeeper::LoadContainerFromFile(file));
  const std::string other = temp_.File("copy/MetaClient.xml");
  TFileMetaDeclKeeper keeper(other);
  // SaveContainer is given a clone because container still owns and frees its cell. The equal
  // bytes below show that saving a container and saving its declaration give the same file.
  keeper.SaveContainer(CloneCell(container.get()));
  EXPECT_EQ(FileBytes(other), FileBytes(file));
}

// Child half of the kill test: saves two declarations in turn for ever, telling the parent after each.
TEST_F(MetaFiles, DISABLED_SavesForEverAsAChild) {
  const char* file = std::getenv("KX_META_KILL_FILE");
  // Without the variable, which the parent test sets, there is no file to write, and the endless
  // loop below must not start.
  if (!file) GTEST_SKIP();
  TKeeperDeclaration a;
  a.Decl->MetaUID = "A";
  TKeeperDeclaration b;
  b.Decl->MetaUID = "B";
  for (int i = 0;; ++i) {
    // Even passes save A and odd ones B, so the MetaUID differs from the stored one each time and
    // no save is skipped.
    TFileMetaDeclKeeper::SaveDeclarationToFile(i % 2 ? *b.Decl : *a.Decl, file);
    std::fputs("saved\n", stdout);
    // Standard output is a pipe here and would be buffered in blocks; without the flush the parent
    // would wait long for its reports.
    std::fflush(stdout);
  }
}

TEST_F(MetaFiles, SaveKilledAtRandomPointsLeavesAWholeFile) {
  const std::string file = temp_.File("MetaServer.xml");
  ::setenv("KX_META_KILL_FILE", file.c_str(), 1);  // an ASCII path
  // The child runs one test by name: a shard this program was given must not filter it away there.
  ::unsetenv("GTEST_SHARD_INDEX");
  ::unsetenv("GTEST_TOTAL_SHARDS");
  // The fixed seed repeats the same delays in each run, though the exact point of the kill still
  // depends on scheduling.
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    platform::ChildProcess child;
    platform::ProcessOptions options;
    options.pipeStdout = true;
    // On Linux this path is the running program itself, so the child is the same test binary with
    // another filter.
    ASSERT_TRUE(child.Start("/proc/self/exe",
                            {"--gtest_also_run_disabled_tests", "--gtest_filter=MetaFiles.DISABLED_SavesForEverAsAChild"},
                            options));
    // Wait for the first reports of whole saves, then kill somewhere inside a later one.
    std::string seen;
    char buf[256];
    // Waits for 1, 2, 3, 1, 2, 3 and so on reports, so the kill falls after either declaration.
    const size_t wanted = 1 + round % 3;
    auto saves = [&] {
      size_t count = 0;
      // Counts over all the text received so far, since one read may end in the middle of a line
      // or bring several.
      for (size_t p = seen.find("saved\n"); p != std::string::npos; p = seen.find("saved\n", p + 1)) ++count;
      return count;
    };
    while (saves() < wanted) {
      const int64_t n = child.ReadOutput(buf, sizeof buf);
      // Zero or less means that the child's output ended or failed before enough saves were
      // reported.
      ASSERT_GT(n, 0) << seen;
      seen.append(buf, static_cast<size_t>(n));
    }
    // Between 0 and 19999 microseconds, so a kill may land in any phase of a save or between two.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));  // the kill point
    child.Kill();
    TCellPtr container(TFileMetaDeclKeeper::LoadContainerFromFile(file));
    ASSERT_NE(container, nullptr);
    const std::string uid = TomDeclarationKeeper::ReadFromContainer(container.get())->MetaUID;
    // Either declaration is right, depending on whether the kill came before or after the file was
    // replaced. A half-written file would already fail to load above.
    EXPECT_TRUE(uid == "A" || uid == "B") << uid;
  }
  ::unsetenv("KX_META_KILL_FILE");
}

}  // namespace
}  // namespace kx
