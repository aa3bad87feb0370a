// The report listing written from report items: the whole file against a listing written by hand from
// the line forms (data/listing/two_sheets_written.krp), the compressed form, the child slots, and the
// walk leaving the tree as it found it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/streams.h"
#include "foundation/zstream.h"
#include "platform/tests/temp_folder.h"
#include "reports/tests/listing_tree_fixture.h"

namespace kx {
namespace {

// Binary mode keeps line ends as they are on disk. A file that can't be opened gives an empty
// string and no error, so callers must check for that where it matters.
std::string FileBytesOfListing(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string HandWrittenTwoSheets() {
  return FileBytesOfListing(KX_TEST_DATA_DIR "/listing/two_sheets_written.krp");
}

class ReportStreamTest : public testing::ListingTreeFixture {};

TEST_F(ReportStreamTest, ListingOfTwoSheetsIsTheHandWrittenFileByteForByte) {
  testing::TempFolder tmp;
  auto root = BuildTwoSheetTree();
  const std::string path = tmp.File("written.krp");
  root->SaveToFile(path);
  const std::string expected = HandWrittenTwoSheets();
  // An unreadable reference would come back empty and could match an empty listing, so the test
  // stops here.
  ASSERT_FALSE(expected.empty());
  const std::string written = FileBytesOfListing(path);
  EXPECT_EQ(written, expected);
  // Line by line too, so that a difference names its line.
  std::istringstream a(written), b(expected);
  std::string la, lb;
  // The loop follows the reference, so surplus lines at the end of the written listing are caught
  // only by the whole comparison above. That one is an EXPECT so that this loop still runs after a
  // mismatch.
  for (int n = 1; std::getline(b, lb); ++n) {
    ASSERT_TRUE(std::getline(a, la)) << "written listing ends before line " << n;
    EXPECT_EQ(la, lb) << "line " << n;
  }
}

TEST_F(ReportStreamTest, SavingTwiceWritesTheSameListing) {
  // Skipped nodes shift their children while the tree is walked; the walk must not move them for good.
  testing::TempFolder tmp;
  auto root = BuildTwoSheetTree();
  root->SaveToFile(tmp.File("1.krp"));
  root->SaveToFile(tmp.File("2.krp"));
  // Only the second file is compared: a shift left over from the first walk would show in its
  // coordinates.
  EXPECT_EQ(FileBytesOfListing(tmp.File("2.krp")), HandWrittenTwoSheets());
}

TEST_F(ReportStreamTest, CompressedListingIsAKxZLFileOfTheSameTextAtLevelThree) {
  testing::TempFolder tmp;
  auto root = BuildTwoSheetTree();
  root->Compressed = 1;
  const std::string path = tmp.File("packed.krp");
  root->SaveToFile(path);
  const std::string packed = FileBytesOfListing(path);
  // Four bytes of signature and two of zlib header are read below, so a shorter file must end the
  // test first.
  ASSERT_GE(packed.size(), 6u);
  EXPECT_EQ(packed.substr(0, 4), "KxZL");
  // zlib's header for level 9 (index 3): 78 DA.
  EXPECT_EQ(static_cast<uint8_t>(packed[4]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(packed[5]), 0xDA);

  auto z = TZDecompressionStream::OpenFile(path);
  std::string text;
  char buf[4096];
  // Reading goes on until Read returns zero or less; a text of 5000 bytes could come as 4096 and
  // then 904.
  for (int64_t n; (n = z->Read(buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(text, HandWrittenTwoSheets());
}

TEST(RepStreamItem, SetChildAppendsFillsSlotsAndRefusesATakenOne) {
  TRepStreamItem parent;
  EXPECT_EQ(parent.SetChild(-1, new TRepStreamRect()), 0);
  // Filling slot 3 of a parent with one child stretches it to four slots, and slots 1 and 2 stay
  // null until they are set.
  EXPECT_EQ(parent.SetChild(3, new TRepStreamRect()), 3);
  EXPECT_EQ(parent.Count(), 4);
  EXPECT_EQ(parent.Child(1), nullptr);
  EXPECT_EQ(parent.SetChild(1, new TRepStreamRect()), 1);
  // Appending goes after the last slot and does not look for gaps: slot 2 is still empty, yet the
  // new child gets index 4.
  EXPECT_EQ(parent.SetChild(-1, new TRepStreamRect()), 4);

  // The unique_ptr keeps the node because a SetChild that throws does not take it over; the nodes
  // passed as plain new belong to the parent.
  auto refused = std::make_unique<TRepStreamRect>();
  TRepStreamItem* before = parent.Child(3);
  try {
    parent.SetChild(3, refused.get());
    FAIL() << "a taken slot was overwritten";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("Уже есть !"_cp));
  }
  EXPECT_EQ(parent.Child(3), before);
  EXPECT_EQ(parent.Count(), 5);
}

TEST_F(ReportStreamTest, ASheetWithoutItsPageIsRefusedAndNothingIsWritten) {
  testing::TempFolder tmp;
  TReportStream root;
  root.Compressed = 0;
  // The sheet has a number but its Page is left unset, and the save must fail before the target
  // file is created.
  auto* sheet = new TRepStreamPage();
  sheet->Number = 4;
  root.SetChild(-1, sheet);
  EXPECT_THROW(root.SaveToFile(tmp.File("none.krp")), EKxException);
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "none.krp"));
}

TEST_F(ReportStreamTest, NodesWithoutASourceItemWriteOnlyWhatTheyHold) {
  TReportStream root;
  auto* sheet = new TRepStreamPage();
  sheet->Page = page;
  sheet->Number = 1;
  root.SetChild(-1, sheet);
  sheet->SetChild(-1, Node(nullptr, {0, 0, 50, 50}, "a\"b"));
  sheet->SetChild(-1, Node(nullptr, {0, 0, 50, 50}));
  const auto lines = root.CollectAllLines();
  // The sheet adds three lines to the 17 before it, and the two nodes add only one: a node with
  // neither a source item nor text writes nothing.
  ASSERT_EQ(lines.size(), 17u + 3u + 1u);
  // The quote inside the text is written as \22, its hexadecimal code, so it can't end the quoted
  // field. Font and margins are what a node without a source item gets.
  EXPECT_EQ(lines.back(), "  rect=0,0,50,50 text=\"a\\22b\",0,\"Arial\",10,0,$000000,(0,0,0,0)");
}

}  // namespace
}  // namespace kx
