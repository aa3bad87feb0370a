/*
 * Tests the file systems that scripts see: a root that passes paths on to the file system named
 * before the colon, a tree kept in memory and stored as one record cell, and the disk reached
 * through drive letters or a base folder. Small helpers list a folder, write a text and turn an
 * exception into its message, so failures are compared like results. Disk tests make a TempFolder
 * first and then a TVFSFile over the working folder, which is that temporary folder while it
 * lives.
 */
#include "script/virtual_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "platform/tests/temp_folder.h"
#include "script/tests/script_test_support.h"

namespace kx {
namespace {

using testing::Cp;

std::vector<std::string> Listed(TVFSCustom& fs, std::string_view path) {
  std::vector<std::string> names;
  fs.List(path, names);
  return names;
}

std::string Text(const TCell* cell) { return ReadStrCell(cell); }

// The message of the exception the call raises, or "" when it raises none.
template <class F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message;
  }
  return {};
}

void PutText(TVFSCustom& fs, std::string_view path, std::string_view text) {
  TCellPtr cell(MakeStrCell(text));
  fs.WriteFile(path, cell.get());
}

TEST(VirtualFsTest, TheRootDispatchesByNameAndListsItsRoots) {
  TScriptFileStore store;
  EXPECT_EQ(Listed(store.Root(), ""), (std::vector<std::string>{"file:", "local:", "work:"}));
  EXPECT_TRUE(store.Root().IsFolder(""));
  EXPECT_TRUE(store.Root().IsFolder("local:"));
  // Without a colon there is no root name to look up, so the path itself is at fault; an unknown
  // name before the colon gets its own message.
  EXPECT_EQ(ErrorOf([&] { store.Root().Exists("main.kxl"); }), Cp("Ошибка в имени пути"));
  EXPECT_EQ(ErrorOf([&] { store.Root().Exists("nosuch:\\a"); }),
            Cp("Неизвестный корень файловой системы \"nosuch\""));
  // Root names are case-sensitive.
  EXPECT_NE(ErrorOf([&] { store.Root().Exists("LOCAL:\\a"); }), "");
  PutText(store.Root(), "local:\\main.kxl", "1 + 2");
  TCellPtr read(store.Root().ReadFile("local:\\main.kxl"));
  EXPECT_EQ(Text(read.get()), "1 + 2");
}

TEST(VirtualFsTest, LocalNamesIgnoreCaseAndEntriesKeepTheirPlaces) {
  TVFSLocal fs;
  PutText(fs, "\\main.kxl", "one");
  PutText(fs, Cp("\\Ёлка.kxl"), "two");
  fs.CreateFolder("\\lib");
  PutText(fs, "\\MAIN.KXL", "three");  // the same entry, rewritten in its place under the name as written
  EXPECT_EQ(Listed(fs, "\\"), (std::vector<std::string>{"MAIN.KXL", Cp("Ёлка.kxl"), "lib"}));
  TCellPtr main(fs.ReadFile("\\Main.Kxl"));
  EXPECT_EQ(Text(main.get()), "three");
  EXPECT_TRUE(fs.Exists(Cp("\\ёЛКА.KXL")));
  EXPECT_TRUE(fs.IsFolder("\\LIB"));
  EXPECT_FALSE(fs.IsFolder("\\main.kxl"));

  PutText(fs, "\\lib\\a.kxl", "a");
  EXPECT_EQ(Listed(fs, "\\Lib"), (std::vector<std::string>{"a.kxl"}));
  EXPECT_TRUE(FolderHasEntries(fs, "\\lib"));

  fs.Delete("\\main.kxl");  // the others move down
  EXPECT_EQ(Listed(fs, ""), (std::vector<std::string>{Cp("Ёлка.kxl"), "lib"}));
  // After main.kxl goes, lib stands one place earlier; its contents have to move with it, or this
  // read would miss them.
  TCellPtr a(fs.ReadFile("\\lib\\a.kxl"));
  EXPECT_EQ(Text(a.get()), "a");
}

TEST(VirtualFsTest, LocalErrorsLeaveTheTreeAsItWas) {
  TVFSLocal fs;
  PutText(fs, "\\main.kxl", "x");
  fs.CreateFolder("\\lib");
  TCellPtr before(fs.GetRecord());
  const std::string noPath = Cp("Путь не существует");
  EXPECT_EQ(ErrorOf([&] { PutText(fs, "\\missing\\a.kxl", "y"); }), noPath);
  EXPECT_EQ(ErrorOf([&] { fs.ReadFile("\\missing\\a.kxl"); }), noPath);
  EXPECT_EQ(ErrorOf([&] { Listed(fs, "\\missing"); }), noPath);
  // Exists answers false for a missing folder, where reading, writing and listing raise.
  EXPECT_FALSE(fs.Exists("\\missing\\a.kxl"));
  EXPECT_EQ(ErrorOf([&] { fs.ReadFile("\\other.kxl"); }), Cp("Файл с именем \"other.kxl\" не найден"));
  EXPECT_EQ(ErrorOf([&] { fs.Delete("\\other.kxl"); }), Cp("Файл с именем \"other.kxl\" не найден"));
  EXPECT_EQ(ErrorOf([&] { fs.IsFolder("\\other.kxl"); }), Cp("Файл с именем \"other.kxl\" не найден"));
  EXPECT_EQ(ErrorOf([&] { fs.CreateFolder("\\LIB"); }), Cp("Папка с именем \"LIB\" уже существует"));
  // A file already holds this name: files and folders share one set of names, compared without
  // case, although the message speaks of a folder.
  EXPECT_EQ(ErrorOf([&] { fs.CreateFolder("\\Main.kxl"); }), Cp("Папка с именем \"Main.kxl\" уже существует"));
  TCellPtr after(fs.GetRecord());
  EXPECT_TRUE(CellsEqual(before.get(), after.get()));
  // Every operation, failed ones included, leaves the record's cursor where it was: a write after the
  // errors still lands in the top level.
  PutText(fs, "\\b.kxl", "b");
  EXPECT_EQ(Listed(fs, ""), (std::vector<std::string>{"main.kxl", "lib", "b.kxl"}));
}

TEST(VirtualFsTest, LocalRecordRoundTripsAndADamagedOneIsRefused) {
  TVFSLocal fs;
  PutText(fs, "\\main.kxl", "main");
  fs.CreateFolder("\\lib");
  PutText(fs, "\\lib\\x.kxl", "x");
  TCellPtr record(fs.GetRecord());

  TVFSLocal copy;
  copy.SetRecord(record.get());
  TCellPtr x(copy.ReadFile("\\lib\\x.kxl"));
  EXPECT_EQ(Text(x.get()), "x");
  TCellPtr again(copy.GetRecord());
  EXPECT_TRUE(CellsEqual(again.get(), record.get()));

  // Bytes cut short, and a record of another shape (an entry whose name is not a text).
  TCellPtr cut(CloneCell(record.get()));
  // The clone is cut, not the record, which is still needed for the comparisons below. Its stated
  // size is now 4 bytes less.
  SetCellSize(cut.get(), GetCellSize(record.get()) - 4);
  TObjectPtr wrongShape(CreateObject(CELL_OBJECT, 0));
  TRoutePtr nameRoute(MakeRoute({1, 1}));
  // The number 5 takes the place of the first entry's name, so the record is well formed as an
  // object and yet no file tree.
  SetObjectCell(wrongShape.get(), nameRoute.get(), MakeIntCell(5));
  TCellPtr wrong(CompactObjectCopy(wrongShape.get()));
  for (const TCell* bad : {static_cast<const TCell*>(cut.get()), static_cast<const TCell*>(wrong.get())}) {
    EXPECT_TRUE(ErrorOf([&] { copy.SetRecord(bad); }).starts_with(Cp("Повреждена запись дерева файлов")));
    // A refused record must leave the earlier tree in place, so copy still gives the same record
    // after each attempt.
    TCellPtr kept(copy.GetRecord());
    EXPECT_TRUE(CellsEqual(kept.get(), record.get()));
  }
  // Null is accepted and empties the tree.
  copy.SetRecord(nullptr);
  EXPECT_TRUE(Listed(copy, "").empty());
}

TEST(VirtualFsTest, DrivesMapLettersToFolders) {
  // Blanks around letter and folder are dropped and the letter is made a capital. Of the five
  // parts, x has no folder and DD is no single letter, so both are left out, and the second c
  // gives way to the first: C is "/" and D is "/mnt/data".
  const TVfsDrives drives = ParseVfsDrives(" c = / ; D=/mnt/data;x;DD=/y;c=/other");
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].Letter, 'C');
  EXPECT_EQ(drives[0].Folder, "/");
  EXPECT_EQ(drives[1].Folder, "/mnt/data");

  TVFSFile disk({}, drives);
  EXPECT_EQ(disk.MapPath("\\c\\temp"), "/temp");
  EXPECT_EQ(disk.MapPath("\\D\\a\\b.txt"), "/mnt/data/a/b.txt");
  EXPECT_EQ(disk.MapPath("\\d"), "/mnt/data");
  EXPECT_EQ(ErrorOf([&] { disk.MapPath("\\q\\a"); }), Cp("Диск \"Q\" не сопоставлен ни одной папке"));
  EXPECT_EQ(Listed(disk, ""), (std::vector<std::string>{"C", "D"}));
  EXPECT_TRUE(disk.IsFolder("\\c"));
  EXPECT_TRUE(disk.IsFolder("\\D\\"));

  EXPECT_EQ(DiskPathToVfs("/data/a.txt", drives), "file:\\C\\data\\a.txt");
  // This path lies under both drives; the deeper folder wins, so D and not C with the longer rest.
  EXPECT_EQ(DiskPathToVfs("/mnt/data/a.txt", drives), "file:\\D\\a.txt");
  // "/mnt/database" begins with the letters of "/mnt/data" but is not inside it: a folder has to
  // match up to a separator. So C takes it.
  EXPECT_EQ(DiskPathToVfs("/mnt/database", drives), "file:\\C\\mnt\\database");
  EXPECT_EQ(VfsPathToDisk("file:\\C\\data\\a.txt", drives), "/data/a.txt");
  EXPECT_EQ(VfsPathToDisk("file:\\D\\a.txt", drives), "/mnt/data/a.txt");
  const TVfsDrives onlyD = ParseVfsDrives("D=/mnt/data");
  EXPECT_EQ(ErrorOf([&] { DiskPathToVfs("/data/a.txt", onlyD); }),
            Cp("Путь \"/data/a.txt\" не лежит ни на одном диске"));
  // The configured default: "C" is the file-system root.
  EXPECT_EQ(VfsPathToDisk("file:\\C\\data\\a.txt"), "/data/a.txt");
}

TEST(VirtualFsTest, DiskFilesRoundTripByteForByte) {
  testing::TempFolder temp;
  TVFSFile work(platform::WorkingFolder());
  // The length is given since the bytes hold a zero: 6 for the line with its break, the zero, 0xFF
  // and 5 for the tail, 13 in all.
  const std::string bytes("line\r\n\x00\xFF tail", 13);
  {
    std::ofstream out(temp.Path() / "in.bin", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TCellPtr read(work.ReadFile("\\in.bin"));
  EXPECT_EQ(GetCellType(read.get()), CELL_STR);
  // A text cell carries one closing zero after the file's 13 bytes, so 14 here; WriteFile leaves
  // that zero out again, which is why out.bin has 13. The check is an ASSERT because the next line
  // reads at that index.
  ASSERT_EQ(GetCellDataSize(read.get()), bytes.size() + 1);
  EXPECT_EQ(GetCellData(read.get())[bytes.size()], 0);
  work.WriteFile("out.bin", read.get());
  EXPECT_EQ(std::filesystem::file_size(temp.Path() / "out.bin"), bytes.size());
  TCellPtr back(work.ReadFile("out.bin"));
  EXPECT_TRUE(CellsEqual(back.get(), read.get()));

  // Other cells are written whole.
  TCellPtr number(MakeIntCell(7));
  work.WriteFile("int.bin", number.get());
  EXPECT_EQ(std::filesystem::file_size(temp.Path() / "int.bin"), 4u);

  EXPECT_TRUE(work.Exists("int.bin"));
  EXPECT_FALSE(work.Exists("none.bin"));
  EXPECT_THROW(TCellPtr(work.ReadFile("none.bin")), Exception);
}

TEST(VirtualFsTest, DiskFoldersAndRussianNames) {
  testing::TempFolder temp;
  TVFSFile work(platform::WorkingFolder());
  work.CreateFolder(Cp("\\Папка"));
  work.CreateFolder("\\no\\deeper");  // only one folder is made: this one's parent is missing
  EXPECT_FALSE(std::filesystem::exists(temp.Path() / "no"));
  TCellPtr text(MakeStrCell("x"));
  work.WriteFile(Cp("\\Папка\\Файл.txt"), text.get());
  EXPECT_TRUE(std::filesystem::exists(temp.Path() / "Папка" / "Файл.txt"));  // UTF-8 on disk
  EXPECT_EQ(Listed(work, Cp("Папка")), (std::vector<std::string>{Cp("Файл.txt")}));
  EXPECT_TRUE(work.IsFolder(Cp("Папка")));
  EXPECT_TRUE(FolderHasEntries(work, Cp("Папка")));
  EXPECT_FALSE(work.Exists(Cp("Папка")));  // a folder is not a file

  // The whole disk through the drive letter that maps the temporary folder.
  const std::string folder = platform::Utf8ToCp1251(temp.Path().string());
  // With an empty base folder the first part of the path is a drive letter; with a base, as in
  // work, the path starts inside that folder.
  TVFSFile disk({}, ParseVfsDrives("T=" + folder));
  EXPECT_TRUE(disk.Exists(Cp("\\T\\Папка\\Файл.txt")));
  EXPECT_EQ(DiskPathToVfs(folder + Cp("/Папка"), ParseVfsDrives("T=" + folder)), Cp("file:\\T\\Папка"));

  // The folder still holds a file, so Delete has to remove a folder together with its contents.
  work.Delete(Cp("Папка"));
  EXPECT_FALSE(std::filesystem::exists(temp.Path() / "Папка"));
}

TEST(VirtualFsTest, OnlyRegularFilesAreRead) {
  // Reading a FIFO would wait for a writer for ever and a device may never end: both are refused at
  // once, as is a folder; the message names the file.
  testing::TempFolder temp;
  ASSERT_EQ(::mkfifo((temp.Path() / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(temp.Path() / "folder");
  TVFSFile work(platform::WorkingFolder());
  TVFSFile devices({}, ParseVfsDrives("D=/dev"));
  struct Case {
    TVFSFile* fs;
    std::string path;
    std::string file;
  };
  const Case cases[] = {
      {&work, "pipe", temp.File("pipe")},
      {&work, "folder", temp.File("folder")},
      {&devices, "\\D\\zero", "/dev/zero"},
  };
  for (const Case& c : cases) {
    // The message gives the path on disk, not the script's path: "\D\zero" is reported as
    // "/dev/zero".
    EXPECT_EQ(ErrorOf([&] { TCellPtr(c.fs->ReadFile(c.path)); }),
              Cp("Файл \"") + c.file + Cp("\" не является обычным файлом"))
        << c.path;
  }
}

}  // namespace
}  // namespace kx
