// The client file list: the record form and the text form both ways, damaged records from a peer,
// text lines that are skipped or dropped, and scanning a client folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/errors.h"
#include "foundation/md5.h"
#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "scenario/file_list.h"

namespace kx::testing {
namespace {

// The digits are upper case because the text form is compared exactly and a line with a lower-case
// digest is skipped on loading.
const std::string kFileListDigestA = "00112233445566778899AABBCCDDEEFF";
const std::string kFileListDigestB = "0123456789ABCDEF0123456789ABCDEF";

// The three entries cover the awkward values: the init flag set, a name with a backslash, a blank
// and Cyrillic letters, a size of 0, and an all-zero digest.
TFileList& FillFileList(TFileList& list) {
  list.Add(std::make_unique<TFileInfo>("kestrovane", HexToDigest(kFileListDigestA), 1024, true));
  list.Add(std::make_unique<TFileInfo>(std::string("Forms\\главная форма.fr"_cp), HexToDigest(kFileListDigestB), 0, false));
  list.Add(std::make_unique<TFileInfo>("empty", TMD5Digest{}, 7, false));
  return list;
}

// A failed ASSERT_EQ returns from this helper only, which keeps the loop from reading past the
// shorter list; the calling test goes on.
void ExpectSameFileEntries(const TFileList& a, const TFileList& b, bool withInit) {
  ASSERT_EQ(a.GetCount(), b.GetCount());
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.GetItem(i).Name, b.GetItem(i).Name);
    EXPECT_EQ(a.GetItem(i).Size, b.GetItem(i).Size);
    EXPECT_EQ(DigestToHex(a.GetItem(i).MD5), DigestToHex(b.GetItem(i).MD5));
    if (withInit) {
      EXPECT_EQ(a.GetItem(i).Init, b.GetItem(i).Init);
    }
  }
}

TEST(FileList, RecordFormRoundTripsWithTheInitFlag) {
  TFileList list;
  FillFileList(list);
  TCellPtr cell(list.MakeCell());
  TFileList back;
  // An entry already in the list proves that loading a record replaces the content, whereas
  // LoadFromTextContent appends.
  back.Add(std::make_unique<TFileInfo>("stale", TMD5Digest{}, 1, false));
  back.LoadFromCell(cell.get());
  ExpectSameFileEntries(list, back, true);
  EXPECT_EQ(back.Find("stale"), nullptr);  // loading replaces
  ASSERT_NE(back.Find("Forms\\главная форма.fr"_cp), nullptr);
  EXPECT_EQ(back.Find("KESTROVANE"), nullptr);  // names are exact
}

TEST(FileList, MissingDigestAndInitFieldsReadAsZeroAndFalse) {
  TObjMaker record;
  // Entries are nested records numbered from 1. Inside one, field 1 is the name, 2 the digest, 3
  // the size and 4 the init flag; here 2 and 4 are left out.
  record.Enter(1);
  record.SetStr(1, "a.txt");
  record.SetInt(3, 5);
  record.Leave();
  TFileList list;
  list.LoadFromRecord(record);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_TRUE(IsNullDigest(list.GetItem(0).MD5));
  EXPECT_FALSE(list.GetItem(0).Init);
  EXPECT_EQ(list.GetItem(0).Size, 5);
  // Loading steps into the entries of the caller's own maker, so it has to step out again;
  // otherwise the caller's next access would land inside an entry.
  EXPECT_EQ(record.LevelCount(), 0u);
}

TEST(FileList, DamagedRecordsFromAPeerRaiseAndAppendNothing) {
  struct TCase {
    const char* Name;
    // Called between Enter(2) and Leave, so the field numbers it uses are those of the second
    // entry. The first entry stays valid, so a loader that appended while reading would leave it
    // in the list.
    std::function<void(TObjMaker&)> Damage;  // applied to the second entry
    std::string Error;
  } cases[] = {
      {"name not text", [](TObjMaker& m) { m.SetInt(1, 3); }, "Список файлов: элемент 2, поле 1 неверного типа"},
      {"digest of 15 bytes", [](TObjMaker& m) { m.SetCell(2, CreateCell(CELL_NONE, "123456789012345", 15)); },
       "Список файлов: элемент 2, контрольная сумма не 16 байт"},
      {"digest as text", [](TObjMaker& m) { m.SetStr(2, "0123456789ABCDEF"); },
       "Список файлов: элемент 2, поле 2 неверного типа"},
      {"size as text", [](TObjMaker& m) { m.SetStr(3, "12"); }, "Список файлов: элемент 2, поле 3 неверного типа"},
      {"init as number", [](TObjMaker& m) { m.SetInt(4, 1); }, "Список файлов: элемент 2, поле 4 неверного типа"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileList source;
    FillFileList(source);
    TObjMaker record;
    source.SaveToRecord(record);
    record.Enter(2);
    c.Damage(record);
    record.Leave();
    TFileList list;
    // This entry must outlive the failed load, so the list may be neither cleared nor extended
    // until the whole record has been checked.
    list.Add(std::make_unique<TFileInfo>("kept", TMD5Digest{}, 1, false));
    try {
      list.LoadFromRecord(record);
      ADD_FAILURE() << "no error";
    } catch (const EKxException& e) {
      // The message is in code page 1251 and the expected text in UTF-8, so it is converted first.
      EXPECT_EQ(platform::Cp1251ToUtf8(e.what()), c.Error);
    }
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0).Name, "kept");
    // The levels must be left on the error path as well.
    EXPECT_EQ(record.LevelCount(), 0u);
  }
  TObjMaker notRecord;
  // Field 1 is a text where an entry's nested record belongs.
  notRecord.SetStr(1, "a plain field");
  TFileList list;
  EXPECT_THROW(list.LoadFromRecord(notRecord), EKxException);
  EXPECT_THROW(list.LoadFromCell(nullptr), EKxException);
}

TEST(FileList, TextFormRoundTripsNamesWithBlanksButNotTheInitFlag) {
  TempFolder tmp;
  TFileList list;
  FillFileList(list);
  // The name has blanks, two of them in a row, and ends in a number, so its line reads "a b  c 12
  // 33 <digest>". Size and digest must be taken from the right end, or 12 would pass for the size.
  list.Add(std::make_unique<TFileInfo>("a b  c 12", HexToDigest(kFileListDigestA), 33, true));
  list.SaveToText("list.txt");
  TFileList back;
  back.LoadFromText("list.txt");
  ExpectSameFileEntries(list, back, false);
  for (int32_t i = 0; i < back.GetCount(); ++i) EXPECT_FALSE(back.GetItem(i).Init);
  // 50 is the length of the whole first line: 10 for the name, 1 blank, 4 for the size, 1 blank,
  // 32 for the digest and 2 for the line end.
  EXPECT_EQ(list.MakeText().substr(0, 50), "kestrovane 1024 " + kFileListDigestA + "\r\n");
  // Saving replaces the file.
  TFileList one;
  // The file held four lines; appending would give five on the next load, not one.
  one.Add(std::make_unique<TFileInfo>("x", TMD5Digest{}, 1, false));
  one.SaveToText("list.txt");
  TFileList again;
  again.LoadFromText("list.txt");
  EXPECT_EQ(again.GetCount(), 1);
}

TEST(FileList, TextLinesThatDoNotMatchAreSkippedAndFailedConversionsDropped) {
  TFileList list;
  list.Add(std::make_unique<TFileInfo>("before", TMD5Digest{}, 1, false));
  // The first line ends in a bare \n and others in \r\n; both are accepted. The size 99999999999
  // has the right shape but is beyond 32 bits, so that line is lost without an error.
  list.LoadFromTextContent("good 10 " + kFileListDigestA + "\n" +                  // taken
                           "lower 10 " + std::string("0123456789abcdef0123456789abcdef") + "\r\n" +  // skipped
                           "huge 99999999999 " + kFileListDigestB + "\r\n" +      // size does not convert: dropped
                           "nosize " + kFileListDigestB + "\r\n" +                // skipped
                           "short 1 0123\r\n" +                           // skipped
                           "\r\n" +                                        // skipped
                           "last one 0 " + kFileListDigestB);                      // taken, no line end
  // One entry from before plus the two lines taken.
  ASSERT_EQ(list.GetCount(), 3);  // appended to what was there
  EXPECT_EQ(list.GetItem(1).Name, "good");
  EXPECT_EQ(list.GetItem(1).Size, 10);
  EXPECT_EQ(list.GetItem(2).Name, "last one");
  EXPECT_EQ(DigestToHex(list.GetItem(2).MD5), kFileListDigestB);
}

TEST(FileList, EqualityIgnoresTheInitFlagOnly) {
  // Each comparison below changes a single field, except that the flag also differs in the first,
  // so a failure points at that field.
  const TFileInfo base("a", HexToDigest(kFileListDigestA), 3, true);
  EXPECT_TRUE(base.IsEqual(TFileInfo("a", HexToDigest(kFileListDigestA), 3, false)));
  EXPECT_FALSE(base.IsEqual(TFileInfo("A", HexToDigest(kFileListDigestA), 3, true)));
  EXPECT_FALSE(base.IsEqual(TFileInfo("a", HexToDigest(kFileListDigestB), 3, true)));
  EXPECT_FALSE(base.IsEqual(TFileInfo("a", HexToDigest(kFileListDigestA), 4, true)));
}

TEST(FileList, ScanningAClientFolderNamesFilesRelativeWithBackslashes) {
  TempFolder tmp;
  namespace fs = std::filesystem;
  fs::create_directories(tmp.Path() / "Client" / "Update" / "Формы");
  fs::create_directories(tmp.Path() / "Client" / "Init");
  std::ofstream(tmp.Path() / "Client" / "Update" / "README", std::ios::binary) << "abc";
  // An empty file is still listed, with size 0 and the digest of no bytes.
  std::ofstream(tmp.Path() / "Client" / "Update" / "Формы" / "a b.fr", std::ios::binary) << "";
  TFileList list;
  ScanClientFolder("Client\\Init", list, true);
  EXPECT_EQ(list.GetCount(), 0);  // an empty folder adds nothing
  // A folder that does not exist is treated like an empty one and raises nothing.
  ScanClientFolder("Client\\Missing", list, true);
  EXPECT_EQ(list.GetCount(), 0);
  ScanClientFolder("Client\\Update", list, false);
  ASSERT_EQ(list.GetCount(), 2);
  // Entries are looked up by name, so the test does not depend on the order in which the folder is
  // read.
  const TFileInfo* readme = list.Find("README");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->Size, 3);
  EXPECT_EQ(readme->MD5, MD5OfText("abc"));
  EXPECT_FALSE(readme->Init);
  // The name starts below the scanned folder, without "Client\Update", and is in code page 1251
  // whatever the disk uses.
  const TFileInfo* form = list.Find("Формы\\a b.fr"_cp);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Size, 0);
  EXPECT_EQ(form->MD5, MD5OfText(""));
}

}  // namespace
}  // namespace kx::testing
