// The listing the report writer makes from report items, read back by the viewer's reader: the
// compressed and the plain file give the same sheets, and the sheets hold what the items said (the
// lifted children at their page places).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/streams.h"
#include "platform/tests/temp_folder.h"
#include "reports/tests/listing_tree_fixture.h"
#include "tools/repview/listing_reader.h"

namespace kx {
namespace {

std::vector<TListingSheet> ReadWrittenListing(const std::string& path, std::string& title) {
  TFileStream file(path, fmOpenRead);
  TListingReader reader(file);
  std::vector<TListingSheet> sheets;
  TListingSheet sheet;
  while (reader.NextSheet(sheet)) sheets.push_back(sheet);
  title = reader.Title();
  return sheets;
}

void ExpectSameSheets(const std::vector<TListingSheet>& a, const std::vector<TListingSheet>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t s = 0; s < a.size(); ++s) {
    EXPECT_EQ(a[s].Number, b[s].Number);
    EXPECT_EQ(a[s].Width, b[s].Width);
    EXPECT_EQ(a[s].Height, b[s].Height);
    EXPECT_EQ(a[s].PrintRect, b[s].PrintRect);
    EXPECT_EQ(a[s].Align, b[s].Align);
    EXPECT_EQ(a[s].PrintDate, b[s].PrintDate);
    ASSERT_EQ(a[s].Items.size(), b[s].Items.size()) << "sheet " << s + 1;
    for (size_t i = 0; i < a[s].Items.size(); ++i) {
      const TListingItem &x = a[s].Items[i], &y = b[s].Items[i];
      EXPECT_EQ(x.Level, y.Level);
      EXPECT_EQ(x.Rect, y.Rect);
      EXPECT_EQ(x.HasBackground, y.HasBackground);
      EXPECT_EQ(x.Background, y.Background);
      EXPECT_EQ(x.HasFrame, y.HasFrame);
      EXPECT_EQ(x.FrameSides, y.FrameSides);
      EXPECT_EQ(x.Text, y.Text);
      EXPECT_EQ(x.FontName, y.FontName);
      EXPECT_EQ(x.ImageCell, y.ImageCell);
    }
  }
}

class WrittenListingTest : public testing::ListingTreeFixture {};

TEST_F(WrittenListingTest, CompressedListingReadsBackToTheSameSheetsAsThePlainOne) {
  testing::TempFolder tmp;
  auto root = BuildTwoSheetTree();
  root->Compressed = 0;
  root->SaveToFile(tmp.File("plain.krp"));
  root->Compressed = 1;
  root->SaveToFile(tmp.File("packed.krp"));

  std::string plainTitle, packedTitle;
  const auto plain = ReadWrittenListing(tmp.File("plain.krp"), plainTitle);
  const auto packed = ReadWrittenListing(tmp.File("packed.krp"), packedTitle);
  EXPECT_EQ(plainTitle, "Остатки \"Склад\""_cp);
  EXPECT_EQ(packedTitle, plainTitle);
  ExpectSameSheets(packed, plain);

  // What the reader sees of the writer's work: the red child of the title inside it, the label lifted
  // out of the transparent one at its page place, the landscape sheet turned.
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_GE(plain[0].Items.size(), 3u);
  EXPECT_EQ(plain[0].Items[1].Rect, (TRect{120, 120, 280, 280}));
  EXPECT_EQ(plain[0].Items[1].Background, 255u);
  EXPECT_EQ(plain[0].Items[2].Level, 1);
  EXPECT_EQ(plain[0].Items[2].Rect, (TRect{150, 350, 1000, 550}));
  EXPECT_EQ(plain[0].Items[2].Text, "Строка 1\nСтрока 2 \\ конец"_cp);
  EXPECT_EQ(plain[1].Width, 2970);
  EXPECT_EQ(plain[1].Align, 1);
}

}  // namespace
}  // namespace kx
