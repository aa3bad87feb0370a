// Band definitions of the Gantt tree: the band record (keys written only away from their initial
// values, round trips, bad stored input) and the chart's date and zoom rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/tests/gantt_fixture.h"
#include "foundation/obj_maker.h"
#include "objmodel/value_views.h"
#include "scenario/sc_registries.h"
#include "values/component_saver.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

// Runs band definitions through their stored record and checks the functions that carry dates
// between data parts, bands and the chart. SaveBand, KeysOf and WithKey produce a record, list its
// keys or damage one of them, and the record tests load the result into a second band and compare
// fields or bytes. The date rules are plain functions on day numbers, where 1.0 is a day. The
// current-date tests work in both directions between StubDatePart, which logs what is written to
// it, and the fixture's chart.
TCellPtr SaveBand(const TGanttBand& band) { return TCellPtr(band.SaveToRecord()); }

// The names of the keys a band record holds, in record order.
std::string KeysOf(const TCell* record) {
  // The view only reads: with false the cell stays with the caller, whose TCellPtr still holds it.
  // The cast is needed because TObjMaker takes a non-const cell.
  TObjMaker view(const_cast<PCell>(record), false);
  std::string keys;
  // Fields count from 1 and the last is included; the keys begin at field 2. Each Enter needs its
  // Leave, or the next index would be taken inside the nested field.
  for (uint32_t i = 2, n = view.GetFieldCount(0); i <= n; ++i) {
    view.Enter(i);
    keys += (keys.empty() ? "" : " ") + view.GetStr(1);
    view.Leave();
  }
  return keys;
}

// A band record with one key replaced by the cell.
TCellPtr WithKey(const TGanttBand& band, std::string_view key, PCell cell) {
  // Starting from a complete saved record keeps the other keys readable, so whatever a test sees
  // comes from the one replaced key.
  TObjMaker record(band.SaveToRecord(), true);
  TComponentSaver(&record).SetValue(key, cell);
  return TCellPtr(record.ExtractObject(true));
}

// The name is the mark by which the tests recognise a part again after loading or cloning.
std::unique_ptr<TCustomDataPart> NamedAttrPart(const std::string& name) {
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetName(name);
  return part;
}

class GanttBandRecord : public ::testing::Test {
 protected:
  // A record names the class of each data part, so the classes must be registered before
  // LoadFromRecord can create one.
  void SetUp() override {
    StartClientClassLists();
    RegisterDataFields();
  }
};

TEST_F(GanttBandRecord, NewBandWritesOnlyTheAlwaysKeys) {
  TGanttBand band;
  EXPECT_EQ(band.Color, 0xFF0000u);
  EXPECT_EQ(band.LabelOpts().Font()->Name(), "Tahoma");
  const TCellPtr record = SaveBand(band);
  // These three keys are written even at their initial values. The comparison also fixes the
  // alphabetical order of the keys.
  EXPECT_EQ(KeysOf(record.get()), "Color LabelOpts Name");
}

TEST_F(GanttBandRecord, EveryFieldAwayFromItsInitialValueRoundTrips) {
  TGanttBand band;
  band.SetPart(gbpStart, NamedAttrPart("start"));
  band.SetPart(gbpEnd, NamedAttrPart("end"));
  band.SetPart(gbpLabel, NamedAttrPart("label"));
  band.SetPart(gbpColor, NamedAttrPart("colour"));
  band.SetPart(gbpEnabled, NamedAttrPart("enabled"));
  band.Color = 0x00FF00;
  band.Name = "план"_cp;
  band.VertTop = 10;
  band.VertBottom = 60;
  band.AddOneDay = true;
  band.LabelOpts().Font()->SetName("Arial");
  band.LabelOpts().SetTextStyle(tsShadow);
  band.ShowLabel = false;
  band.ShowBand = false;
  band.LabelTemplate = "dd.mm";
  band.LabelPlace = kGanttLabelInside;
  band.AllowedMoves = kGanttMoveLeft;
  band.MouseTransparent = true;
  const TCellPtr record = SaveBand(band);
  // Seventeen settings give sixteen keys, because VertTop and VertBottom share VertRange. The
  // order is that of the names, not the order in which the fields were set above.
  EXPECT_EQ(KeysOf(record.get()),
            "AddOneDay AllowedMoves Color ColorDP EnabledDP EndDP LabelDP LabelOpts LabelPlace LabelTemplate "
            "MouseTransparent Name ShowBand ShowLabel StartDP VertRange");

  TGanttBand back;
  back.LoadFromRecord(record.get());
  for (int i = 0; i < kGanttBandPartCount; ++i) {
    // The assertion stops the test before the next line dereferences a missing part. The cast
    // relies on the part numbers running from 0 without gaps.
    ASSERT_NE(back.Part(static_cast<TGanttBandPart>(i)), nullptr) << i;
    EXPECT_EQ(back.Part(static_cast<TGanttBandPart>(i))->ClassName(), "TDPAttr");
  }
  EXPECT_EQ(back.StartDP()->Name(), "start");
  EXPECT_EQ(back.EnabledDP()->Name(), "enabled");
  EXPECT_EQ(back.Color, 0x00FF00u);
  EXPECT_EQ(back.Name, "план"_cp);
  EXPECT_EQ(back.VertTop, 10);
  EXPECT_EQ(back.VertBottom, 60);
  EXPECT_TRUE(back.AddOneDay);
  EXPECT_EQ(back.LabelOpts().Font()->Name(), "Arial");
  EXPECT_EQ(back.LabelOpts().TextStyle(), tsShadow);
  EXPECT_FALSE(back.ShowLabel);
  EXPECT_FALSE(back.ShowBand);
  EXPECT_EQ(back.LabelTemplate, "dd.mm");
  EXPECT_EQ(back.LabelPlace, kGanttLabelInside);
  EXPECT_EQ(back.AllowedMoves, kGanttMoveLeft);
  EXPECT_TRUE(back.MouseTransparent);
  // Saved again it gives the same bytes.
  const TCellPtr again = SaveBand(back);
  // Comparing bytes also covers what the field checks pass over, such as the names of the end,
  // label and colour parts.
  EXPECT_EQ(CellToHex(again.get()), CellToHex(record.get()));
}

TEST_F(GanttBandRecord, AbsentKeysGiveInitialValuesButShowFlagsStay) {
  TGanttBand changed;
  changed.AddOneDay = true;
  changed.LabelPlace = kGanttLabelLeft;
  changed.VertTop = 5;
  changed.VertBottom = 7;
  changed.SetPart(gbpStart, NamedAttrPart("start"));
  changed.ShowLabel = false;
  changed.ShowBand = false;
  const TGanttBand fresh;
  // A fresh band saves only Color, LabelOpts and Name, so every field changed above is absent from
  // this record.
  const TCellPtr record = SaveBand(fresh);
  changed.LoadFromRecord(record.get());
  EXPECT_FALSE(changed.AddOneDay);
  EXPECT_EQ(changed.LabelPlace, kGanttBandInitialLabelPlace);
  EXPECT_EQ(changed.VertTop, 0);
  EXPECT_EQ(changed.VertBottom, 0);
  EXPECT_EQ(changed.StartDP(), nullptr);
  // Absent show flags keep what the band had before loading, so loading into a reused band can
  // leave it hidden, whereas the fields above go back to their initial values.
  EXPECT_FALSE(changed.ShowLabel);
  EXPECT_FALSE(changed.ShowBand);
}

TEST_F(GanttBandRecord, CellsOfVertRangeAndAllowedMovesArePinned) {
  TGanttBand band;
  band.VertTop = 20;
  band.VertBottom = 80;
  band.AllowedMoves = kGanttMoveRight;
  const TCellPtr record = SaveBand(band);
  TObjMaker view(record.get(), false);
  TComponentSaver saver(&view);
  // Type 0, 12 bytes: top and bottom as little-endian 32-bit integers.
  EXPECT_EQ(CellToHex(saver.GetValue("VertRange")), "0c00000014000000" "50000000");
  // A one-byte FLAGS cell.
  EXPECT_EQ(CellToHex(saver.GetValue("AllowedMoves")), "05000009" "02");
}

TEST_F(GanttBandRecord, DamagedStoredKeysGiveInitialValues) {
  const TGanttBand source;
  // Six bytes hold one whole integer and half of the second, two short of the eight a range needs.
  const uint8_t six[6] = {1, 0, 0, 0, 2, 0};
  const struct {
    const char* what;
    std::string_view key;
    PCell cell;
  } cases[] = {
      {"a vertical range of 6 bytes", "VertRange", CreateCell(CELL_NONE, six, 6)},
      {"a top beyond 100 %", "VertRange", MakePointCell(TPoint{101, 50})},
      {"a negative bottom", "VertRange", MakePointCell(TPoint{0, -1})},
      {"an empty vertical range cell", "VertRange", CreateCell(CELL_NONE, nullptr, 0)},
      {"a label place of 7", "LabelPlace", MakeIntCell(7)},
      {"a text for the label place", "LabelPlace", MakeStrCell("1")},
      {"moves of four bytes", "AllowedMoves", MakeIntCell(1)},
      {"a colour as text", "Color", MakeStrCell("red")},
      {"options that are no record", "LabelOpts", MakeIntCell(3)},
  };
  // Some cells hold a value that would be in range but have the wrong type or size, such as the
  // text "1" for a label place, so a range check alone would not be enough. The same checks run
  // for each case, which also shows that one damaged key does not disturb the other fields.
  for (const auto& c : cases) {
    const TCellPtr record = WithKey(source, c.key, c.cell);
    TGanttBand band;
    band.VertTop = 1;  // a value the damaged key must not leave behind
    band.VertBottom = 2;
    ASSERT_NO_THROW(band.LoadFromRecord(record.get())) << c.what;
    EXPECT_EQ(band.VertTop, 0) << c.what;
    EXPECT_EQ(band.VertBottom, 0) << c.what;
    EXPECT_EQ(band.LabelPlace, kGanttBandInitialLabelPlace) << c.what;
    EXPECT_EQ(band.AllowedMoves, kGanttBandInitialMoves) << c.what;
    EXPECT_EQ(band.Color, kGanttBandInitialColor) << c.what;
    EXPECT_EQ(band.LabelOpts().Font()->Name(), "Tahoma") << c.what;
  }
}

TEST_F(GanttBandRecord, AnUnknownPartClassFailsTheReadingAndChangesNothing) {
  TObjMaker part;
  part.SetStr(1, "TNoSuchDataPart");
  TGanttBand source;
  // A damaged plain value falls back to its initial one, but a part that cannot be created fails
  // the whole load.
  const TCellPtr record = WithKey(source, "EndDP", part.ExtractObject(true));
  TGanttBand band;
  band.Name = "kept";
  EXPECT_THROW(band.LoadFromRecord(record.get()), EKxException);
  // The record carries the source's own Name, so "kept" surviving shows that nothing was applied
  // before the failure.
  EXPECT_EQ(band.Name, "kept");
  // A part record that is no record, and a band record that is none.
  const TCellPtr noRecord = WithKey(source, "StartDP", MakeStrCell("TDPAttr"));
  EXPECT_THROW(band.LoadFromRecord(noRecord.get()), EKxException);
  const TCellPtr text(MakeStrCell("band"));
  EXPECT_THROW(band.LoadFromRecord(text.get()), EKxException);
}

TEST_F(GanttBandRecord, AssignClonesTheParts) {
  TGanttBand source;
  source.SetPart(gbpLabel, NamedAttrPart("label"));
  source.Name = "факт"_cp;
  source.AllowedMoves = 0;
  TGanttBand copy;
  copy.SetPart(gbpStart, NamedAttrPart("old"));
  copy.Assign(source);
  // Assign replaces the whole set of parts: the source has no start part, so the copy's old one
  // must go.
  EXPECT_EQ(copy.StartDP(), nullptr);
  ASSERT_NE(copy.LabelDP(), nullptr);
  // A band owns its parts, so the copy needs its own object; a shared pointer would be deleted by
  // both bands.
  EXPECT_NE(copy.LabelDP(), source.LabelDP());
  EXPECT_EQ(copy.LabelDP()->Name(), "label");
  EXPECT_EQ(copy.Name, source.Name);
  EXPECT_EQ(copy.AllowedMoves, 0);
}

// ---- date rules

double Day(int y, int m, int d, int h = 0, int n = 0) { return ScaleDate(y, m, d, h, n); }

TEST(GanttDateRules, ValuesGiveDatesAndEverythingElseIsAnEmptyDate) {
  const TAtomVal date(TAtomDate::CreateFromPacked(MakeDate(2026, 12, 10)), nullptr);
  EXPECT_DOUBLE_EQ(GanttValueDateTime(&date), Day(2026, 12, 10));
  const TAtomVal event(TAtomEvent::CreateFromRecord(MakeEvent(MakeDate(2026, 12, 10), TPackedTime{6, 0, 0})),
                       nullptr);
  EXPECT_DOUBLE_EQ(GanttValueDateTime(&event), Day(2026, 12, 10, 6));
  const TAtomVal emptyDate(std::make_unique<TAtomDate>(), nullptr);
  const TAtomVal text(std::make_unique<TAtomString>("10.12.2026"), nullptr);
  // No value, a date atom without a date, and a text all count as empty, even though this text
  // reads like a date. A year below 2 is the test for emptiness, so no exact number is demanded.
  for (const TAtomVal* nothing : {static_cast<const TAtomVal*>(nullptr), &emptyDate, &text})
    EXPECT_LT(GanttDateYear(GanttValueDateTime(nothing)), 2);
}

TEST(GanttDateRules, AnEmptyEndHidesTheBand) {
  // Starting at -1 shows that the function really sets both results to 0 and does not just leave
  // them alone.
  double s = -1, e = -1;
  GanttBandSpan(Day(2026, 12, 1), kScaleMinDate, false, s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);
  // An empty start hides the band as well, and AddOneDay must not turn the missing date into a
  // one-day band.
  GanttBandSpan(kScaleMinDate, Day(2026, 12, 1), true, s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);
  GanttBandSpan(Day(2026, 12, 1), Day(2026, 12, 3), false, s, e);
  EXPECT_EQ(s, Day(2026, 12, 1));
  EXPECT_EQ(e, Day(2026, 12, 3));
}

TEST(GanttDateRules, AddOneDayDrawsToTheNextDayAndADragStoresTheDayBefore) {
  double s = 0, e = 0;
  GanttBandSpan(Day(2026, 12, 1), Day(2026, 12, 10), true, s, e);
  // With AddOneDay the stored end is the last day included, so 10 December is drawn up to the
  // start of the 11th.
  EXPECT_EQ(e, Day(2026, 12, 11));
  // The second argument marks the right edge. Dropping it on the 15th stores the 14th, which is
  // drawn as 14 + 1 = 15, so the band ends where it was dropped.
  EXPECT_EQ(GanttMovedDay(Day(2026, 12, 15), true, true), Day(2026, 12, 14));
  EXPECT_EQ(GanttMovedDay(Day(2026, 12, 15), true, false), Day(2026, 12, 15));
  // The left edge stores the day only, the time dropped; AddOneDay plays no part there.
  EXPECT_EQ(GanttMovedDay(Day(2026, 12, 3, 17), false, true), Day(2026, 12, 3));
  EXPECT_EQ(GanttMovedDay(Day(2026, 12, 3, 17), true, false), Day(2026, 12, 3));
}

TEST(GanttDateRules, ABandChangesWhenAnEndMovesMoreThanASecond) {
  const double d = Day(2026, 12, 1);
  // Half a second, 0.5 / 86400 of a day, counts as rounding noise; the two seconds in the next
  // check count as a move.
  EXPECT_FALSE(GanttBandChanged(d, d + 1, d + 0.5 / 86400, d + 1));
  EXPECT_TRUE(GanttBandChanged(d, d + 1, d, d + 1 + 2.0 / 86400));
  // The span 0, 0 is that of a hidden band, so a band that becomes visible counts as changed.
  EXPECT_TRUE(GanttBandChanged(0, 0, d, d + 1));
}

TEST(GanttDateRules, ZoomStaysWithinThePresets) {
  // True zooms in towards finer presets. At either end of the list the preset is returned
  // unchanged, so callers need no check of their own.
  EXPECT_EQ(GanttZoomPreset(tsMinutes, true), tsMinutes);
  EXPECT_EQ(GanttZoomPreset(tsHalfYear, false), tsHalfYear);
  EXPECT_EQ(GanttZoomPreset(tsDays, true), tsHours);
  EXPECT_EQ(GanttZoomPreset(tsDays, false), tsDays2);
}

class GanttZoom : public testing::GanttFixture {};

TEST_F(GanttZoom, TheLeftEdgeDateStaysWhereItWas) {
  Chart().SetStartDate(Day(2026, 1, 1));
  Chart().SetEndDate(Day(2027, 1, 1));
  Chart().SetScalePreset(tsDays);
  Chart().EnsureLayout();
  Chart().ScrollToDate(Day(2026, 6, 1));
  // The left date is read back instead of assuming 1 June, since the scroll may settle beside the
  // requested day.
  const double left = Chart().GetLeftDate();
  EXPECT_EQ(GanttZoomChart(Chart(), false), tsDays2);
  EXPECT_NEAR(Chart().GetLeftDate(), left, 1.0);
  EXPECT_EQ(GanttZoomChart(Chart(), true), tsDays);
  EXPECT_EQ(GanttZoomChart(Chart(), true), tsHours);
  // The tolerance shrinks from a day to an hour with the finer preset, and it is still measured
  // from the first left date, so three zooms may not add up to a drift.
  EXPECT_NEAR(Chart().GetLeftDate(), left, 1.0 / 24);
  Chart().SetScalePreset(tsMinutes);
  EXPECT_EQ(GanttZoomChart(Chart(), true), tsMinutes);
}

// A data part holding a date (or an event) of its own: what it writes is kept for the test.
class StubDatePart : public TCustomDataPart {
 public:
  explicit StubDatePart(bool event = false) : TCustomDataPart(nullptr), event_(event) {}
  // Gives an empty value of the part's kind: a date atom, which has no room for a time, or an
  // event atom, which has. With noValue set it returns null, as a part without a value class.
  std::unique_ptr<TAtomVal> CreateValue() override {
    if (noValue) return nullptr;
    if (event_) return std::make_unique<TAtomVal>(std::make_unique<TAtomEvent>(), nullptr);
    return std::make_unique<TAtomVal>(std::make_unique<TAtomDate>(), nullptr);
  }
  // Logs the text of the part's current value, or "-" when there is none.
  void WriteValue() override { written.push_back(CurrentValue() ? CurrentValue()->GetText() : "-"); }
  bool CanEdit() const override { return editable; }
  // Logs into the same list as WriteValue but also remembers the object; the part's current value
  // stays untouched.
  void SetValueOf(const TCustomVal* object, const TAtomVal* value) override {
    writtenFor = object;
    written.push_back(value ? value->GetText() : "-");
  }
  std::vector<std::string> written;
  const TCustomVal* writtenFor = nullptr;
  bool editable = true;
  bool noValue = false;

 private:
  bool event_;
};

TEST(GanttMovedDates, TheDayOfTheDragIsWrittenForTheRowsObject) {
  StubDatePart part;
  const TAtomVal object;
  // The right edge with AddOneDay turns the 15th into 14.12.2026; the left edge below only loses
  // its 17:30 and stays on the 3rd.
  GanttWriteMovedDate(part, &object, Day(2026, 12, 15), true, true);
  GanttWriteMovedDate(part, &object, Day(2026, 12, 3, 17, 30), false, true);
  EXPECT_EQ(part.writtenFor, &object);
  EXPECT_EQ(part.written, (std::vector<std::string>{"14.12.2026", "3.12.2026"}));
}

class GanttCurrentDate : public testing::GanttFixture {
 protected:
  void SetUp() override {
    // The base set-up runs first because Chart() comes from the fixture. The range of December
    // holds every date these tests give the marker.
    GanttFixture::SetUp();
    Chart().SetStartDate(Day(2026, 12, 1));
    Chart().SetEndDate(Day(2026, 12, 31));
  }
  int fired = 0;
  // Attached after a test has placed the marker itself, so that only moves made by the function
  // under test are counted.
  void CountEvents() {
    Chart().OnCurrentDateChanged = [this](TObject*) { ++fired; };
  }
};

TEST_F(GanttCurrentDate, ADateOnlyPartSnapsTheMarkerToTheStartOfTheDay) {
  StubDatePart part;
  Chart().SetCurrentDate(Day(2026, 12, 15, 14, 24));  // where the drag left the marker
  CountEvents();
  // The marker takes back what the part's value could hold: 14:24 is lost in a date atom, so it
  // lands on the start of the 15th.
  EXPECT_TRUE(GanttWriteCurrentDate(&part, Chart()));
  EXPECT_EQ(part.written, std::vector<std::string>{"15.12.2026"});
  EXPECT_DOUBLE_EQ(Chart().CurrentDate(), Day(2026, 12, 15));
  // The correction must stay silent, or a handler that writes the date would be called again by
  // its own write.
  EXPECT_EQ(fired, 0);
}

TEST_F(GanttCurrentDate, AnEventPartKeepsTheTime) {
  StubDatePart part(true);
  Chart().SetCurrentDate(Day(2026, 12, 15, 14, 24));
  EXPECT_TRUE(GanttWriteCurrentDate(&part, Chart()));
  // Equality is only asked to within a second, 1 / 86400 of a day, because the time goes through
  // the event atom and back.
  EXPECT_NEAR(Chart().CurrentDate(), Day(2026, 12, 15, 14, 24), 1.0 / 86400);
}

TEST_F(GanttCurrentDate, WithoutAPartOrAValueClassNothingIsWritten) {
  Chart().SetCurrentDate(Day(2026, 12, 15, 14, 24));
  EXPECT_FALSE(GanttWriteCurrentDate(nullptr, Chart()));
  StubDatePart part;
  part.noValue = true;
  // The part exists but CreateValue gives null, so nothing is logged and the marker keeps even its
  // time of day.
  EXPECT_FALSE(GanttWriteCurrentDate(&part, Chart()));
  EXPECT_TRUE(part.written.empty());
  EXPECT_DOUBLE_EQ(Chart().CurrentDate(), Day(2026, 12, 15, 14, 24));
}

TEST_F(GanttCurrentDate, ThePartsValueMovesTheMarkerWhichMovesWhenThePartMayChange) {
  StubDatePart part;
  part.SetValue(std::make_unique<TAtomVal>(TAtomDate::CreateFromPacked(MakeDate(2026, 12, 20)), nullptr));
  part.editable = false;
  CountEvents();
  // This is the opposite direction, from part to chart. It raises no event, so merely showing a
  // value cannot cause a write.
  GanttShowCurrentDate(part, Chart());
  EXPECT_DOUBLE_EQ(Chart().CurrentDate(), Day(2026, 12, 20));
  EXPECT_FALSE(Chart().MarkerMovable());
  EXPECT_EQ(fired, 0);
  part.editable = true;
  // Whether the marker can be dragged follows the part's CanEdit at the time of the call, so a
  // changed permission takes effect with this second call.
  GanttShowCurrentDate(part, Chart());
  EXPECT_TRUE(Chart().MarkerMovable());
}

TEST(GanttSetDateMenu, TheCaptionShowsTheDateAsThePartsValueWouldHoldIt) {
  StubDatePart date;
  // The 9 hours disappear because the caption is built from a date value; the event below keeps
  // them and prints its time without leading zeros.
  EXPECT_EQ(GanttSetDateCaption(&date, Day(2026, 12, 15, 9)), "Установить текущую дату: 15.12.2026"_cp);
  StubDatePart event(true);
  EXPECT_EQ(GanttSetDateCaption(&event, Day(2026, 12, 15, 9, 30)), "Установить текущую дату: 15.12.2026 9:30:0"_cp);
  // Without a part there is no value to format, and the caption ends after the colon and space.
  EXPECT_EQ(GanttSetDateCaption(nullptr, Day(2026, 12, 15)), "Установить текущую дату: "_cp);
}

}  // namespace
}  // namespace kx
