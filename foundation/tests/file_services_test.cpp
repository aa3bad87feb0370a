/*
 * Exercises path handling, deletion, log trimming, unique names, listing, scanning and whole-file
 * writes against real files. Nearly every test builds a small tree in its own temporary folder,
 * calls the function with names relative to it, then looks at the disk through std::filesystem as
 * an independent check. The temporary folder object therefore has to exist before relative names
 * are used. Expected lists also fix the order of results, which callers such as file rotation
 * depend on.
 */
#include "foundation/file_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/directory.h"
#include "foundation/streams.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the content is on disk before the
// caller goes on. An existing file is overwritten.
void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileServices, JoinPathKeepsExactlyOneSeparator) {
  // One separator is taken off each side and a single forward slash put between, whichever kind
  // was there.
  EXPECT_EQ(JoinPath("dir\\", "\\name"), "dir/name");
  EXPECT_EQ(JoinPath("dir/", "name"), "dir/name");
  EXPECT_EQ(JoinPath("dir", "name"), "dir/name");
  // With one side empty the other comes back untouched, even with its leading backslash.
  EXPECT_EQ(JoinPath("", "\\name"), "\\name");
  EXPECT_EQ(JoinPath("dir", ""), "dir");
  EXPECT_EQ(JoinPath("/", "x"), "/x");
  // Only the part after the last separator is replaced; the backslashes before it are kept.
  EXPECT_EQ(CombineWithFilePath("a\\b\\c.txt", "d.ini"), "a\\b\\d.ini");
  EXPECT_EQ(ExtractFileNameNoExt("a/b.c/name.ext"), "name");
  // The dot in the folder name b.c must not be taken for the start of an extension.
  EXPECT_EQ(ExtractFileNameNoExt("a/b.c/name"), "name");
  EXPECT_EQ(ReplaceInvalidFileNameChars("a\"b*c/d:e<f>g?h\\i|jЖ\x01"_cp, '_'), "a_b_c_d_e_f_g_h_i_jЖ\x01"_cp);
}

TEST(FileServices, RelativePathsResolveAgainstTheWorkingFolder) {
  testing::TempFolder tmp;
  EXPECT_TRUE(IsRelativePath("data\\x.ini"));
  EXPECT_TRUE(IsRelativePath("c:\\States"));  // a drive path is a folder under the working folder
  EXPECT_FALSE(IsRelativePath("/etc/x"));
  EXPECT_FALSE(IsRelativePath("\\\\server\\share"));
  // Expansion only prepends the folder; the backslash stays in the text.
  EXPECT_EQ(ExpandFromStartDir("data\\x.ini"), GetStartDir() + "/data\\x.ini");
  EXPECT_EQ(ExpandFromStartDir("/abs/x"), "/abs/x");
  WriteFile(tmp.Path() / "data" / "x.ini", "12345");
  // The same backslash name still finds data/x.ini on disk, so separators are translated when the
  // file is accessed.
  EXPECT_EQ(GetFileSize64("data\\x.ini"), 5);
  EXPECT_THROW(GetFileSize64("missing.bin"), EOSError);
  EXPECT_FALSE(GetProgramDir().empty());
  EXPECT_EQ(GetTempDir().back(), '/');
  // Both ends of the range are tried, 4 here and -1 below; each raises instead of returning an
  // empty path.
  EXPECT_THROW(GetSpecialFolder(4), EKxException);
  try {
    GetSpecialFolder(-1);
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "CASE OUT OF RANGE: ");
  }
  EXPECT_TRUE(IsDriveReady("x\\y"));
  EXPECT_TRUE(IsDriveReady("c:\\y"));
}

TEST(FileServices, RemoveDirExDeletesTreeWithHiddenFilesAndNeverFollowsLinks) {
  testing::TempFolder tmp;
  WriteFile(tmp.Path() / "keep" / "precious.txt", "x");
  WriteFile(tmp.Path() / "tree" / ".hidden", "h");
  WriteFile(tmp.Path() / "tree" / "sub" / "deep" / "f.bin", "f");
  // The link points to a folder outside the tree. Deletion has to remove the link itself, since
  // descending into it would delete precious.txt.
  fs::create_symlink(tmp.Path() / "keep", tmp.Path() / "tree" / "link");
  RemoveDirEx("tree");
  EXPECT_FALSE(fs::exists(tmp.Path() / "tree"));
  EXPECT_TRUE(fs::exists(tmp.Path() / "keep" / "precious.txt"));

  RemoveFileOrDir("missing");  // nothing
  RemoveFileOrDir("keep/precious.txt");
  EXPECT_FALSE(fs::exists(tmp.Path() / "keep" / "precious.txt"));
}

TEST(FileServices, RemoveDirExReportsWhatItCouldNotDelete) {
  if (geteuid() == 0) GTEST_SKIP() << "root deletes anything";
  testing::TempFolder tmp;
  WriteFile(tmp.Path() / "tree" / "locked" / "f.txt", "x");
  // Without write permission the folder can still be listed, but nothing in it can be unlinked.
  fs::permissions(tmp.Path() / "tree" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  try {
    RemoveDirEx("tree");
    ADD_FAILURE() << "nothing raised";
  } catch (const EInOutError& e) {
    // Failures are listed from the inside out: f.txt stays, so locked isn't empty and can't go,
    // and then neither can tree.
    const std::string expected = std::string("RemoveDirEx: не удалось удалить файлы: "_cp) + "tree/locked/f.txt, tree/locked, tree";
    EXPECT_EQ(e.Message, expected);
  }
  // The folder needs write permission again before its content can be deleted.
  fs::permissions(tmp.Path() / "tree" / "locked", fs::perms::owner_all);
}

TEST(FileServices, DeleteFileWithRetryGivesUpQuietlyAndStopsWhenMissing) {
  testing::TempFolder tmp;
  int sleeps = 0;
  // The pause is passed in as a callback, so the test counts the pauses without really sleeping.
  auto countSleeps = [&](int ms) {
    EXPECT_EQ(ms, 100);
    ++sleeps;
  };
  // A file that is already gone counts as deleted, with no retry.
  EXPECT_TRUE(DeleteFileWithRetry("missing.txt", 1000, countSleeps));
  EXPECT_EQ(sleeps, 0);
  fs::create_directories(tmp.Path() / "folder");  // a folder cannot be deleted as a file
  // 500 ms in steps of 100 ms gives 5 attempts with 4 pauses between them; there is no pause after
  // the last one.
  EXPECT_FALSE(DeleteFileWithRetry("folder", 500, countSleeps));
  EXPECT_EQ(sleeps, 4);  // 5 attempts
  WriteFile(tmp.Path() / "f.txt", "x");
  EXPECT_TRUE(DeleteFileWithRetry("f.txt", 500, countSleeps));
  EXPECT_FALSE(fs::exists(tmp.Path() / "f.txt"));
}

TEST(FileServices, TruncateFileToTailKeepsTheLastBytes) {
  testing::TempFolder tmp;
  WriteFile(tmp.Path() / "a.log", "0123456789");
  TruncateFileToTail("a.log", 4, 20);  // below the limit: untouched
  EXPECT_EQ(ReadFile(tmp.Path() / "a.log"), "0123456789");
  // A size equal to the limit already triggers the cut: 10 bytes against 10, leaving the last 4.
  TruncateFileToTail("a.log", 4, 10);
  EXPECT_EQ(ReadFile(tmp.Path() / "a.log"), "6789");
  WriteFile(tmp.Path() / "b.log", "0123456789");
  // min(8, 6) = 6, so the last six bytes remain.
  TruncateFileToTail("b.log", 8, 6);  // keeps min(keep, limit)
  EXPECT_EQ(ReadFile(tmp.Path() / "b.log"), "456789");
  EXPECT_FALSE(fs::exists(tmp.Path() / "b.logtmp"));
  // A missing file is ignored without an exception.
  TruncateFileToTail("none.log", 1, 1);
}

TEST(FileServices, UniqueNamesCountPastTakenOnes) {
  testing::TempFolder tmp;
  EXPECT_EQ(MakeUniqueFileName("rep.txt", false), "rep.txt");
  WriteFile(tmp.Path() / "rep.txt", "");
  WriteFile(tmp.Path() / "rep_1.txt", "");
  // rep.txt and rep_1.txt are both taken, so counting goes on to 2.
  EXPECT_EQ(MakeUniqueFileName("rep.txt", false), "rep_2.txt");
  EXPECT_EQ(MakeUniqueFileName("sub/x", false), "sub/x");
  // An existing file nobody holds counts as free with the busy test.
  EXPECT_EQ(FirstFreeFileName("rep.txt"), "rep.txt");
  EXPECT_TRUE(CanOpenExclusively("rep.txt"));
  // A missing file counts as available, since nobody can be holding it.
  EXPECT_TRUE(CanOpenExclusively("missing.txt"));
}

TEST(FileServices, RotateFolderFilesDeletesTheFirstInListingOrder) {
  testing::TempFolder tmp;
  for (int i = 1; i <= 7; ++i) WriteFile(tmp.Path() / "logs" / ("f" + std::to_string(i) + ".log"), "x");
  fs::create_directories(tmp.Path() / "logs" / "sub");  // folders are not counted
  // Seven files against a limit of 5 means two go, f1 and f2 by name. Since f1.log was itself
  // deleted, its name is free again and is returned without a suffix.
  EXPECT_EQ(RotateFolderFiles("logs/f1.log", 5), "logs/f1.log");
  EXPECT_FALSE(fs::exists(tmp.Path() / "logs" / "f1.log"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "logs" / "f2.log"));
  EXPECT_TRUE(fs::exists(tmp.Path() / "logs" / "f3.log"));
  EXPECT_EQ(TDirectory("logs").FileCount(), 5);
  // f7.log is still on disk, so the returned name gets a counter.
  EXPECT_EQ(RotateFolderFiles("logs/f7.log", 5), "logs/f7_1.log");
}

TEST(FileServices, FilesEqual) {
  testing::TempFolder tmp;
  // Two full blocks of 0x40000 bytes plus 17 more, so the comparison has to go past one block and
  // handle a partial one at the end.
  std::string big(0x40000 * 2 + 17, 'a');
  WriteFile(tmp.Path() / "a", big);
  WriteFile(tmp.Path() / "b", big);
  EXPECT_TRUE(FilesEqual("a", "b"));
  big[0x40000 + 3] = 'b';  // differs in the second chunk
  WriteFile(tmp.Path() / "c", big);
  EXPECT_FALSE(FilesEqual("a", "c"));
  WriteFile(tmp.Path() / "d", big.substr(1));
  EXPECT_FALSE(FilesEqual("a", "d"));
  // Two missing files count as equal, but a missing and an existing one do not.
  EXPECT_TRUE(FilesEqual("none1", "none2"));
  EXPECT_FALSE(FilesEqual("a", "none2"));
}

TEST(Directory, ListsCountsAndDeletes) {
  testing::TempFolder tmp;
  WriteFile(tmp.Path() / "d" / "b.txt", "12345");
  WriteFile(tmp.Path() / "d" / "A.txt", "1");
  WriteFile(tmp.Path() / "d" / "c" / "x.txt", "1");
  fs::create_directories(tmp.Path() / "d" / "e");
  TDirectory dir("d");
  // Counts the direct entries A.txt, b.txt, c and e; x.txt inside c is left out. Item numbers
  // start at 1, so both 0 and 5 raise below.
  ASSERT_EQ(dir.Count(), 4);
  EXPECT_EQ(dir.Item(1).Name, "A.txt");  // case-insensitive name order
  EXPECT_EQ(dir.Item(2).Name, "b.txt");
  EXPECT_EQ(dir.FileCount(), 2);
  EXPECT_EQ(dir.FolderCount(), 2);
  EXPECT_EQ(dir.GetFile(2)->Name, "b.txt");
  EXPECT_EQ(dir.GetFile(2)->Size, 5);
  // Past the end GetFile returns null, where Item raises.
  EXPECT_EQ(dir.GetFile(3), nullptr);
  EXPECT_EQ(dir.LastFolder()->Name, "e");
  EXPECT_NE(dir.Item(2).Time, 0);
  EXPECT_THROW(dir.Item(5), EKxException);
  EXPECT_THROW(dir.Item(0), EKxException);
  // The totals cover this level only: 5 + 1 = 6 bytes, without the byte in c/x.txt.
  const TFolderStats s = dir.GetStats();
  EXPECT_EQ(s.FileCount, 2);
  EXPECT_EQ(s.FolderCount, 2);
  EXPECT_EQ(s.FilesSize, 6);
  // The entry leaves the list as well as the disk, so the count drops without a new listing.
  dir.DeleteEntry(3);  // folder "c" with its file
  EXPECT_EQ(dir.Count(), 3);
  EXPECT_FALSE(fs::exists(tmp.Path() / "d" / "c"));

  auto sub = dir.SubDirectory("new/deeper", true);
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "d" / "new" / "deeper"));
  EXPECT_EQ(sub->Count(), 0);
  WriteFile(tmp.Path() / "file", "");
  // An empty path stands for the working folder, where "file" is a regular file and so can't hold
  // a sub-folder.
  TDirectory top("");
  try {
    top.SubDirectory("file/x", true);
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "not ForceDirectories");
  }
  // The entry is changed in place, so GetStats meets a kind it doesn't know and must raise rather
  // than skip it.
  dir.Item(1).Kind = 7;
  try {
    dir.GetStats();
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, "CASE OUT OF RANGE: Rec[i].Kind");
  }
}

}  // namespace
}  // namespace kx

#include "foundation/file_scaner.h"
#include "foundation/utilities.h"

namespace kx {
namespace {

TEST(FileServices, FindFilesByMaskMatchesWholeNamesCaseInsensitively) {
  testing::TempFolder tmp;
  WriteFile(tmp.Path() / "f" / "a.LOG", "");
  WriteFile(tmp.Path() / "f" / "b.log.bak", "");
  WriteFile(tmp.Path() / "f" / "plain", "");
  WriteFile(tmp.Path() / "f" / "sub" / "c.log", "");
  // The name is UTF-8 on disk, while the results below are expected in the one-byte code page.
  WriteFile(tmp.Path() / "f" / "Отчёт.log", "");
  fs::create_directories(tmp.Path() / "f" / "dir.log");
  // The existing element shows that matches are appended; callers wanting a fresh list clear it
  // first.
  TStringVector list{"kept"};
  // The whole name must match, so b.log.bak is out. The folder dir.log is skipped although its
  // name fits, and sub isn't entered.
  FindFilesByMask("f/*.log", false, list);
  EXPECT_EQ(list, (TStringVector{"kept", "f/a.LOG", "f/" + std::string("Отчёт"_cp) + ".log"}));
  list.clear();
  // A backslash works as separator too. Sub-folders come after the folder's own files, which puts
  // c.log last.
  FindFilesByMask("f\\*.log", true, list);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.back(), "f/sub/c.log");
  list.clear();
  // Case is ignored for Cyrillic letters as well, not just for Latin ones.
  FindFilesByMask("f/отч*"_cp, false, list);
  EXPECT_EQ(list, (TStringVector{"f/" + std::string("Отчёт"_cp) + ".log"}));
}

TEST(FileServices, FileChecksum) {
  testing::TempFolder tmp;
  WriteFile(tmp.Path() / "one", std::string(1, '\x01'));
  WriteFile(tmp.Path() / "empty", "");
  EXPECT_EQ(FileChecksum("one"), 2u);
  // An empty file gives 1, which keeps it distinct from a missing one, which gives 0.
  EXPECT_EQ(FileChecksum("empty"), 1u);
  EXPECT_EQ(FileChecksum("missing"), 0u);
}

TEST(FileScaner, CollectsFoldersOnlyOrFilesRecursively) {
  testing::TempFolder tmp;
  WriteFile(tmp.Path() / "r" / "x.txt", "");
  WriteFile(tmp.Path() / "r" / "noext", "");
  WriteFile(tmp.Path() / "r" / "a" / "y.txt", "");
  WriteFile(tmp.Path() / "r" / "a" / "deep" / "z.dat", "");
  fs::create_directories(tmp.Path() / "r" / "b");
  TKxFileScaner s;
  s.RootFolder = "r";
  s.CollectFiles = false;
  s.CollectFolders = true;
  s.Scan();
  EXPECT_EQ(s.Result(), (TStringVector{"r/a", "r/b"}));  // only the direct sub-folders

  s.CollectFiles = true;
  s.CollectFolders = false;
  s.IncludeSubfolders = true;
  // Each scan starts a fresh result: the folders from the first one are gone. A folder's own
  // files, sorted by name, precede those of its sub-folders.
  s.Scan();
  EXPECT_EQ(s.Result(), (TStringVector{"r/noext", "r/x.txt", "r/a/y.txt", "r/a/deep/z.dat"}));

  s.FileMask = "*.TXT";
  s.Run();  // as a long job (shown nowhere without a job manager)
  EXPECT_EQ(s.Result(), (TStringVector{"r/x.txt", "r/a/y.txt"}));
  s.RootFolder = "missing";
  // A missing root raises nothing and leaves an empty result, not the previous one.
  s.Scan();
  EXPECT_TRUE(s.Result().empty());
  EXPECT_FALSE(s.Scanning());
}

TEST(FileServices, WholeFileWritesReplaceOrRaiseLeavingTheOldFile) {
  testing::TempFolder tmp;
  const std::string name = tmp.File("report.txt");
  WriteWholeFile(name, "old text");
  // The second write replaces the content instead of appending to it.
  WriteWholeFile(name, "new text");
  TMemoryStream back;
  back.LoadFromFile(name);
  EXPECT_EQ(std::string(back.Memory(), static_cast<size_t>(back.GetSize())), "new text");
  // A folder stands where the file should go: the error names the file, nothing else changes.
  fs::create_directory(tmp.Path() / "taken");
  try {
    WriteWholeFile(tmp.File("taken"), "x");
    FAIL() << "a folder cannot be replaced by a file";
  } catch (const EKxException& e) {
    EXPECT_NE(std::string(e.what()).find("taken"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "taken"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.Path())) ++entries;
  EXPECT_EQ(entries, 2);  // no temporary file left behind
}

}  // namespace
}  // namespace kx
