// The platform font is saved and loaded by the component saver through its property table.
#include <gtest/gtest.h>

#include "foundation/obj_maker.h"
#include "platform/codepage.h"
#include "platform/ui/graphics.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using platform::TFont;

TEST(FontSaver, AFontSurvivesWriteAndRead) {
  TFont font;
  font.SetName(std::string("Times New Roman"));
  font.SetHeight(-16);
  font.SetStyle(platform::fsBold | platform::fsUnderline);
  font.SetColor(platform::clRed);
  font.SetCharset(204);
  TCellPtr cell(TComponentSaver::WriteFont(font));
  ASSERT_EQ(GetCellType(cell.get()), CELL_OBJECT);

  // Read into a font that differs in every property.
  TFont back;
  back.SetName(std::string("Arial"));
  back.SetStyle(platform::fsItalic);
  int changes = 0;
  back.OnChange = [&] { ++changes; };
  TComponentSaver::ReadFont(back, cell.get());
  EXPECT_EQ(back.Name(), "Times New Roman");
  EXPECT_EQ(back.Height(), -16);
  EXPECT_EQ(back.Size(), 12);
  EXPECT_EQ(back.Style(), platform::fsBold | platform::fsUnderline);
  EXPECT_EQ(back.Color(), platform::clRed);
  EXPECT_EQ(back.Charset(), 204);
  EXPECT_GT(changes, 0);  // the control using the font hears of the change

  // What is stored: the record names the properties; Color and Charset at their defaults are left out.
  TFont plain;
  TCellPtr plainCell(TComponentSaver::WriteFont(plain));
  TObjMaker view(plainCell.get(), false);
  EXPECT_NE(TComponentSaver::FindValue(view, "Name"), nullptr);
  EXPECT_NE(TComponentSaver::FindValue(view, "Height"), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(view, "Color"), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(view, "Charset"), nullptr);
}

TEST(FontSaver, PointSizesSurviveTheHeightForm) {
  for (int size = 6; size <= 36; ++size) {
    TFont font;
    font.SetSize(size);
    TCellPtr cell(TComponentSaver::WriteFont(font));
    TFont back;
    TComponentSaver::ReadFont(back, cell.get());
    EXPECT_EQ(back.Size(), size);
  }
}

}  // namespace
}  // namespace kx
