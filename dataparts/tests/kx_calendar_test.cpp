// The calendar: the month table (first and last day, rows, cells), navigation and month arithmetic,
// the grey days that switch the month, the captions and colours, choosing by Enter and double click,
// and the calendar form's results.
#include "dataparts/kx_calendar.h"

#include <set>

#include <gtest/gtest.h>

#include "controls/tests/dialog_fixture.h"
#include "values/date_engine.h"

namespace kx::testing {
namespace {

double D(int day, int month, int year) { return CalendarEncode(year, month, day); }

TEventRec CalendarTestNow() { return {MakeDate(2026, 12, 14), {15, 30, 0}}; }

TEST(CalendarDates, Arithmetic) {
  struct TStep {
    double from;
    int months;
    double to;
  } steps[] = {
      {D(31, 1, 2027), 1, D(28, 2, 2027)},  {D(31, 1, 2028), 1, D(29, 2, 2028)},
      {D(29, 2, 2028), 12, D(28, 2, 2029)}, {D(31, 3, 2027), -1, D(28, 2, 2027)},
      {D(15, 1, 2027), -1, D(15, 12, 2026)}, {D(31, 12, 2026), 2, D(28, 2, 2027)},
  };
  for (const auto& s : steps) EXPECT_EQ(CalendarIncMonth(s.from, s.months), s.to) << CalendarShortDate(s.from);
  EXPECT_EQ(CalendarStartOfQuarter(D(15, 11, 2026)), D(1, 10, 2026));
  EXPECT_EQ(CalendarEndOfQuarter(D(15, 11, 2026)), D(31, 12, 2026));
  EXPECT_EQ(CalendarEndOfQuarter(D(1, 4, 2026)), D(30, 6, 2026));
  EXPECT_EQ(CalendarDayOfWeek(D(14, 12, 2026)), 1);
  EXPECT_EQ(CalendarDayOfWeek(D(13, 12, 2026)), 7);
  EXPECT_EQ(CalendarBlend(0xE06828, 0xFFFFFF), 0xEFB393u);
  // Past the last year the encoder refuses.
  EXPECT_ANY_THROW(CalendarIncMonth(D(15, 12, 9999), 1));
}

class CalendarTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    calendar = new TKxCalendar(form);
    calendar->SetParent(form);
    calendar->SetBounds(10, 10, 240, 220);
    calendar->SetToday(D(14, 12, 2026));
    calendar->SetDate(D(15, 11, 2026));
    calendar->OnDateChosen = [this](TControl* invoker) {
      chosen.push_back(calendar->GetSelectedDate());
      invokers.push_back(invoker);
    };
    Run();
  }
  TMonthGrid& Grid() { return *calendar->Grid(); }
  std::string Caption() { return calendar->CaptionLabel()->Text().Text(); }
  // A point in the middle of the cell, on the screen.
  TPoint CellPoint(TPoint cell) {
    const TRect r = Grid().CellRect(cell);
    return Grid().ClientPanel().ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  TKxCalendar* calendar = nullptr;
  std::vector<double> chosen;
  std::vector<TControl*> invokers;
};

TEST_F(CalendarTest, MonthTableHasWholeWeeksFromMonday) {
  // 1 February 2027 is a Monday: 28 days fill exactly four rows.
  struct TMonthCase {
    double month;
    double first, last;
    int rows;
  } months[] = {
      {D(10, 2, 2027), D(1, 2, 2027), D(28, 2, 2027), 4},
      {D(1, 11, 2026), D(26, 10, 2026), D(6, 12, 2026), 6},  // starts on a Sunday
      {D(29, 2, 2028), D(31, 1, 2028), D(5, 3, 2028), 5},
  };
  for (const auto& c : months) {
    auto& grid = *new TMonthGrid(form);
    grid.SetShownMonth(c.month);
    EXPECT_EQ(grid.ShownMonth(), CalendarStartOfMonth(c.month));
    EXPECT_EQ(grid.FirstDay(), c.first) << CalendarShortDate(c.month);
    EXPECT_EQ(grid.LastDay(), c.last) << CalendarShortDate(c.month);
    EXPECT_EQ(grid.RowCount(), c.rows) << CalendarShortDate(c.month);
    EXPECT_EQ(grid.CellOfDate(c.first + 9.75), (TPoint{2, 1}));  // the fraction is ignored
    EXPECT_EQ(grid.DateOfCell({2, 1}), c.first + 9);
  }
}

TEST_F(CalendarTest, ActionsMoveTheSelectedDateAndTheCaptionFollows) {
  EXPECT_EQ(Caption(), "Ноябрь 2026"_cp);
  EXPECT_EQ(calendar->TodayButton()->Text().Text(), "Сегодня: 14.12.2026"_cp);
  struct TCase {
    TKxCalendar::TCalendarAction action;
    double from, to;
  } cases[] = {
      {TKxCalendar::caPriorYear, D(15, 11, 2026), D(15, 11, 2025)},
      {TKxCalendar::caNextYear, D(29, 2, 2028), D(28, 2, 2029)},
      {TKxCalendar::caPriorMonth, D(31, 3, 2027), D(28, 2, 2027)},
      {TKxCalendar::caNextMonth, D(31, 1, 2028), D(29, 2, 2028)},
      {TKxCalendar::caQuarterStart, D(15, 11, 2026), D(1, 10, 2026)},
      {TKxCalendar::caQuarterEnd, D(15, 11, 2026), D(31, 12, 2026)},
      {TKxCalendar::caYearStart, D(15, 11, 2026), D(1, 1, 2026)},
      {TKxCalendar::caYearEnd, D(15, 11, 2026), D(31, 12, 2026)},
      {TKxCalendar::caToday, D(3, 3, 2020), D(14, 12, 2026)},
  };
  for (const auto& c : cases) {
    calendar->SetDate(c.from);
    calendar->Action(c.action)->Execute();
    EXPECT_EQ(calendar->GetSelectedDate(), c.to) << c.action;
    EXPECT_EQ(Grid().ShownMonth(), CalendarStartOfMonth(c.to)) << c.action;
  }
  EXPECT_EQ(Caption(), "Декабрь 2026"_cp);
  EXPECT_TRUE(chosen.empty());
}

TEST_F(CalendarTest, AGreyDaySwitchesTheMonthAndKeepsTheDaySelected) {
  // November 2026 begins with 26..31 October in row 0 and ends with 1..6 December in row 5.
  backend->Click(CellPoint({3, 5}));  // Thursday 3 December
  Run();
  EXPECT_EQ(Grid().ShownMonth(), D(1, 12, 2026));
  EXPECT_EQ(calendar->GetSelectedDate(), D(3, 12, 2026));
  EXPECT_EQ(Grid().CurrentCell(), Grid().CellOfDate(D(3, 12, 2026)));
  EXPECT_EQ(Caption(), "Декабрь 2026"_cp);
  // Arrows: from 1 December (Tuesday, row 0) Left reaches grey 30 November.
  calendar->SetDate(D(1, 12, 2026));
  backend->PressKey(VK_LEFT);
  Run();
  EXPECT_EQ(calendar->GetSelectedDate(), D(30, 11, 2026));
  EXPECT_EQ(Grid().ShownMonth(), D(1, 11, 2026));
  // Above the first row and below the last one stay in the table (February 2027 has no grey days).
  calendar->SetDate(D(10, 2, 2027));
  Grid().SetCurrentCell({1, -1});
  EXPECT_EQ(Grid().CurrentCell(), (TPoint{1, 0}));
  Grid().SetCurrentCell({1, 9});
  EXPECT_EQ(Grid().CurrentCell(), (TPoint{1, 3}));
  EXPECT_EQ(calendar->GetSelectedDate(), D(23, 2, 2027));
  // The handler is back after the switch: a day of the new month updates the caption.
  calendar->SetDate(D(15, 11, 2026));
  Grid().SetCurrentCell(Grid().CellOfDate(D(27, 10, 2026)));
  EXPECT_EQ(Caption(), "Октябрь 2026"_cp);
  Grid().SetCurrentCell(Grid().CellOfDate(D(2, 10, 2026)));
  EXPECT_EQ(calendar->GetSelectedDate(), D(2, 10, 2026));
}

TEST_F(CalendarTest, DaysAreDrawnInTheirColoursAndRowsFillTheGrid) {
  const TColor back = CalendarBlend(kCalendarTodayAccent, Grid().Color());
  struct TCase {
    double date;
    TColor colour;
    bool bold;
  } cases[] = {
      {D(2, 11, 2026), clBlack, true},                    // Monday
      {D(14, 11, 2026), kCalendarWeekendColor, true},     // Saturday
      {D(15, 11, 2026), kCalendarWeekendColor, true},     // Sunday
      {D(27, 10, 2026), kCalendarOtherMonthColor, false}, // grey, even on a weekday
      {D(6, 12, 2026), kCalendarOtherMonthColor, false},  // grey Sunday
  };
  for (const auto& c : cases) {
    TGridCell* cell = Grid().CellAt(Grid().CellOfDate(c.date));
    ASSERT_NE(cell, nullptr);
    int y, m, d;
    CalendarDecode(c.date, y, m, d);
    EXPECT_EQ(cell->GetText().Text(), std::to_string(d));
    ASSERT_NE(cell->GetText().Font(), nullptr);
    EXPECT_EQ(cell->GetText().Font()->Color(), c.colour) << CalendarShortDate(c.date);
    EXPECT_EQ((cell->GetText().Font()->Style() & fsBold) != 0, c.bold) << CalendarShortDate(c.date);
    EXPECT_EQ(cell->Color(), 0u);
  }
  // Today (14 December) is not in November's table; in December's it has the blended background.
  EXPECT_EQ(Grid().CellAt(Grid().CellOfDate(D(14, 12, 2026))), nullptr);  // not in November's table
  calendar->SetDate(D(1, 12, 2026));
  EXPECT_EQ(Grid().CellAt(Grid().CellOfDate(D(14, 12, 2026)))->Color(), back);
  calendar->SetToday(D(15, 12, 2026));
  EXPECT_EQ(Grid().CellAt(Grid().CellOfDate(D(14, 12, 2026)))->Color(), 0u);
  EXPECT_EQ(calendar->TodayButton()->Text().Text(), "Сегодня: 15.12.2026"_cp);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Grid().GetColumn(i)->Caption().Text(), kCalendarDayHeaders[i]);

  // Rows share the client height below the header, integer division; a resize recomputes it.
  auto expected = [&] {
    return (std::max(0, Grid().ClientPanel().GetContentRect().Height()) - Grid().HeaderHeight()) / Grid().RowCount();
  };
  EXPECT_EQ(Grid().RowHeight(), expected());
  calendar->SetBounds(10, 10, 240, 300);
  Run();
  EXPECT_EQ(Grid().RowHeight(), expected());
  EXPECT_GT(Grid().RowHeight(), 20);
}

TEST_F(CalendarTest, DaysGrowWithTheScale) {
  // Every kind of day (bold, weekend, another month's) is drawn at the grid's resolution once the window
  // takes twice the scale.
  Run();
  form->ScaleBy(2, 1);
  Run();
  ASSERT_EQ(Grid().Font().PixelsPerInch(), 2 * platform::kDefaultPixelsPerInch);
  std::set<const platform::TFont*> fonts;
  for (int32_t r = 0; r < Grid().RowCount(); ++r)
    for (int32_t c = 0; c < 7; ++c)
      if (TGridCell* cell = Grid().CellAt({c, r})) fonts.insert(cell->GetText().Font());
  ASSERT_EQ(fonts.size(), 3u);
  for (const platform::TFont* font : fonts) EXPECT_EQ(font->PixelsPerInch(), 2 * platform::kDefaultPixelsPerInch);
}

TEST_F(CalendarTest, EnterAndDoubleClickChooseButModifiedEnterDoesNot) {
  backend->Click(CellPoint({2, 2}));
  Run();
  const double clicked = calendar->GetSelectedDate();
  backend->PressKey(VK_RETURN, ssCtrl);
  Run();
  EXPECT_TRUE(chosen.empty());
  backend->PressKey(VK_RETURN);
  Run();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], clicked);
  EXPECT_EQ(invokers[0], &Grid());
  backend->DoubleClick(CellPoint({4, 3}));
  Run();
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[1], Grid().DateOfCell({4, 3}));
  // The popup: choose, today, the quarter and the year, with separators between.
  std::vector<std::string_view> items;
  platform::TMenuItem& root = calendar->GridPopup()->Items();
  for (int i = 0; i < root.Count(); ++i) {
    auto* item = static_cast<TKxMenuItem*>(root.Items(i));
    items.push_back(item->IsSeparator() ? "-" : std::string_view(item->CaptionContainer().Text()));
  }
  EXPECT_EQ(items, (std::vector<std::string_view>{"Выбрать дату"_cp, "-", "Сегодняшнее число"_cp, "-",
                                             "Начало квартала"_cp, "Конец квартала"_cp, "-", "Начало года"_cp,
                                             "Конец года"_cp}));
}

class CalendarFormTest : public DialogFixture {
 protected:
  // Runs the form modally with the step; answers its result.
  int32_t RunForm(TKxCalendarForm* f, std::function<void()> step) {
    Steps({[&] { shownToday = f->Calendar()->GetToday(); shownDate = f->Calendar()->GetSelectedDate(); },
           std::move(step)});
    const int32_t result = f->ShowModal();
    StopSteps();
    return result;
  }
  TScopedNowSource now{&CalendarTestNow};
  double shownToday = 0, shownDate = 0;
};

TEST_F(CalendarFormTest, ClearAnswersOneWithNoDateAndAChoiceGivesTheDate) {
  auto* f = new TKxCalendarForm(form);
  EXPECT_EQ(f->Width(), 200);  // as made; in a window it grows to its bars
  f->SetParent(form);
  EXPECT_EQ(f->GetCaption()->Text(), "Календарь"_cp);
  EXPECT_FALSE(f->Header()->Visible());
  f->Date = D(3, 4, 2020);
  EXPECT_EQ(RunForm(f, [&] { f->ClearAction()->Execute(); }), mrOk);
  EXPECT_EQ(f->Date, 0);
  EXPECT_EQ(shownToday, D(14, 12, 2026));  // the time of day is dropped
  EXPECT_EQ(shownDate, D(3, 4, 2020));
  delete f;

  // Without a date the calendar opens on today; choosing ends with the selected date.
  f = new TKxCalendarForm(form);
  f->SetParent(form);
  EXPECT_EQ(RunForm(f, [&] {
              f->Calendar()->Action(TKxCalendar::caNextMonth)->Execute();
              f->Calendar()->Action(TKxCalendar::caSelect)->Execute();
            }),
            mrOk);
  EXPECT_EQ(shownDate, D(14, 12, 2026));
  EXPECT_EQ(f->Date, D(14, 1, 2027));
  delete f;

  f = new TKxCalendarForm(form);
  f->SetParent(form);
  f->Date = D(1, 1, 2021);
  EXPECT_EQ(RunForm(f, [&] { f->CancelAction()->Execute(); }), mrCancel);
  EXPECT_EQ(f->Date, D(1, 1, 2021));
  delete f;
}

}  // namespace
}  // namespace kx::testing
