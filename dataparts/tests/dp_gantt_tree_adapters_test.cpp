// The property adapters of the Gantt tree and of its band definitions, and the label-place property.
#include <gtest/gtest.h>

#include <string>

#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/tests/gantt_fixture.h"
#include "foundation/errors.h"

namespace kx {
namespace {

// Checks that a property addressed by a string id reaches the right field of a TGanttBand, or of
// the chart behind an IGanttChartOwner. The adapters are const and hold no target: every read or
// write passes the object in. Numbers, colours, flags and choices travel as integers through
// SetValue and GetValue, names and templates as text through SetTextValue and GetTextValue, and
// reading an entry through the wrong pair throws. The band tests need no chart, while the tree
// tests borrow the one GanttFixture provides.
TEST(GanttBandAdapter, EntriesCarryTheirIdsCategoriesAndKinds) {
  const TDPGanttBandPropAdapter adapter;
  const struct {
    std::string_view id, category, image, caption;
    TComPropKind kind;
  } expected[] = {
      {kGanttBandColorId, "Полоска"_cp, "", "Цвет полоски"_cp, cpkColor},
      {kGanttBandShowId, "Полоска"_cp, "xeyes", "Показывать"_cp, cpkBoolean},
      {kGanttLabelShowId, "Подпись"_cp, "xeyes", "Показывать"_cp, cpkBoolean},
      {kGanttLabelTemplateId, "Подпись"_cp, "", "Шаблон"_cp, cpkText},
      {kGanttLabelPlaceId, "Подпись"_cp, "format-left", "Размещение"_cp, cpkChoice},
      {kGanttFontNameId, "Подпись\\Шрифт"_cp, "", "Имя"_cp, cpkText},
      {kGanttFontSizeId, "Подпись\\Шрифт"_cp, "", "Размер"_cp, cpkInteger},
      {kGanttFontColorId, "Подпись\\Шрифт"_cp, "", "Цвет"_cp, cpkColor},
      {kGanttFontBoldId, "Подпись\\Шрифт"_cp, "format-text-bold", "Жирный"_cp, cpkBoolean},
      {kGanttFontItalicId, "Подпись\\Шрифт"_cp, "format-text-italic", "Наклонный"_cp, cpkBoolean},
      {kGanttLabelShadowId, "Подпись\\Шрифт"_cp, "shadow", "Тень"_cp, cpkBoolean},
  };
  const std::vector<TComPropCustom> entries = adapter.Entries();
  // Entries are compared by position, so their order is part of the check; the size is asserted
  // first because the loop indexes both lists.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Id, expected[i].id) << i;
    EXPECT_EQ(entries[i].Category, expected[i].category) << i;
    EXPECT_EQ(entries[i].Image, expected[i].image) << i;
    EXPECT_EQ(entries[i].Caption, expected[i].caption) << i;
    EXPECT_EQ(entries[i].Kind, expected[i].kind) << i;
  }
  // Index 4 is the row of kGanttLabelPlaceId in the table above, so an entry inserted before it
  // shifts this index too.
  const TComPropCustom place = entries[4];
  ASSERT_EQ(place.Choices.size(), 3u);
  EXPECT_EQ(place.Choices[0].second, "Слева"_cp);
  EXPECT_EQ(place.Choices[1].second, "Справа"_cp);
  EXPECT_EQ(place.Choices[2].second, "Внутри по центру"_cp);
  EXPECT_EQ(TCPropLabelPos::ChoiceImage(2), "format-center");
  // The choices run from 0 to 2; one past the last gives an empty image name instead of a failure.
  EXPECT_EQ(TCPropLabelPos::ChoiceImage(3), "");
}

TEST(GanttBandAdapter, WritesReachTheBandAndReadBack) {
  const TDPGanttBandPropAdapter adapter;
  TGanttBand band;
  EXPECT_TRUE(adapter.Serves(band));
  const struct {
    std::string_view id;
    int64_t value;
  } writes[] = {{kGanttBandColorId, 0x123456}, {kGanttBandShowId, 0},   {kGanttLabelShowId, 0},
                {kGanttLabelPlaceId, 0},       {kGanttFontSizeId, 14}, {kGanttFontColorId, 0x0000FF},
                {kGanttFontBoldId, 1},         {kGanttFontItalicId, 1}, {kGanttLabelShadowId, 1}};
  for (const auto& w : writes) {
    // The read follows its own write at once, so this loop cannot notice one id overwriting the
    // field of another. The checks on the band's own fields below cover part of that.
    adapter.SetValue(band, w.id, w.value);
    EXPECT_EQ(adapter.GetValue(band, w.id), w.value) << w.id;
  }
  EXPECT_EQ(band.Color, 0x123456u);
  EXPECT_FALSE(band.ShowBand);
  EXPECT_FALSE(band.ShowLabel);
  // Choice 0 has to mean kGanttLabelLeft, because the adapter passes the choice's index as the
  // stored place.
  EXPECT_EQ(band.LabelPlace, kGanttLabelLeft);
  EXPECT_EQ(band.LabelOpts().Font()->Size(), 14);
  EXPECT_EQ(band.LabelOpts().TextStyle() & tsShadow, tsShadow);
  adapter.SetTextValue(band, kGanttLabelTemplateId, "dd.mm.yyyy");
  adapter.SetTextValue(band, kGanttFontNameId, "Arial");
  EXPECT_EQ(band.LabelTemplate, "dd.mm.yyyy");
  EXPECT_EQ(adapter.GetTextValue(band, kGanttFontNameId), "Arial");
  // The font and the shadow reach the band record.
  TGanttBand back;
  const TCellPtr record(band.SaveToRecord());
  back.LoadFromRecord(record.get());
  EXPECT_EQ(back.LabelOpts().Font()->Name(), "Arial");
  // Bold and italic were set by two separate writes of 1, so the second must add its bit without
  // clearing the first; the comparison is exact.
  EXPECT_EQ(back.LabelOpts().Font()->Style(), platform::fsBold | platform::fsItalic);
  EXPECT_EQ(back.LabelOpts().TextStyle() & tsShadow, tsShadow);
}

TEST(GanttBandAdapter, BadValuesAndUnknownIdsAreRefused) {
  const TDPGanttBandPropAdapter adapter;
  TGanttBand band;
  // With three places numbered 0 to 2, 3 and -1 are the nearest values outside. A refused write
  // must leave the field as it was.
  EXPECT_THROW(adapter.SetValue(band, kGanttLabelPlaceId, 3), EKxException);
  EXPECT_THROW(adapter.SetValue(band, kGanttLabelPlaceId, -1), EKxException);
  EXPECT_EQ(band.LabelPlace, kGanttBandInitialLabelPlace);
  // Unlike the label place, a size that is too large is cut to the limit and does not throw.
  adapter.SetValue(band, kGanttFontSizeId, 1'000'000);
  EXPECT_EQ(band.LabelOpts().Font()->Size(), kGanttMaxFontSize);
  EXPECT_THROW(adapter.GetValue(band, "00000000000000000000000000000000"), EKxException);
  EXPECT_THROW(adapter.GetValue(band, kGanttFontNameId), EKxException);  // a text entry read as a number
  EXPECT_THROW(adapter.GetTextValue(band, kGanttBandColorId), EKxException);
}

// A target whose only content is the chart it answers with. The pointer is not owned and starts
// null, which gives the test a holder without a chart.
class ChartHolder : public TObject, public IGanttChartOwner {
 public:
  TKxGanttPanel* Chart = nullptr;
  TKxGanttPanel* GanttChart() const override { return Chart; }
};

class GanttTreeAdapter : public testing::GanttFixture {};

TEST_F(GanttTreeAdapter, TheMarkerColourIsTheChartsOwn) {
  const TGanttTreePropAdapter adapter;
  ChartHolder holder;
  EXPECT_TRUE(adapter.Serves(holder));
  // The colour lives in the chart, yet the adapter works on the chart's owner and turns the chart
  // itself away.
  EXPECT_FALSE(adapter.Serves(Chart()));
  const std::vector<TComPropCustom> entries = adapter.Entries();
  ASSERT_EQ(entries.size(), 1u);
  // The id is spelled out instead of using kGanttCurDateColorId, so a change of the constant fails
  // here.
  EXPECT_EQ(entries[0].Id, "B2CB44016C794FFD8C10B2ED08F11558");
  // The two spaces before the last two words belong to the expected caption.
  EXPECT_EQ(entries[0].Caption, "Цвет полоски  текущей даты"_cp);
  EXPECT_EQ(entries[0].Category, "Визуальные"_cp);
  // Without a chart: nothing to change.
  EXPECT_THROW(adapter.SetValue(holder, kGanttCurDateColorId, 0xFF), EKxException);
  // The same holder now succeeds: the adapter asks it for the chart at each call.
  holder.Chart = &Chart();
  adapter.SetValue(holder, kGanttCurDateColorId, 0x00FF00);
  EXPECT_EQ(Chart().CurDateColor(), 0x00FF00u);
  EXPECT_EQ(adapter.GetValue(holder, kGanttCurDateColorId), 0x00FF00);
}

TEST_F(GanttTreeAdapter, TheLabelPlaceEditorOffersTheThreePlaces) {
  TLabelPlaceListEditor editor(nullptr);
  EXPECT_EQ(editor.Height(), 21);
  ASSERT_EQ(editor.GetCount(), 3);
  editor.SetValue(2);
  EXPECT_EQ(editor.Value(), 2);
  // A value outside the list clears the choice to -1; the earlier 2 does not stay selected.
  editor.SetValue(5);
  EXPECT_EQ(editor.Value(), -1);
}

}  // namespace
}  // namespace kx
