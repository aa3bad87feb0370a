#pragma once
// The date picker: TMonthGrid shows one month as weeks (Monday first) with the adjacent months' days in
// grey, TKxCalendar puts it under a toolbar of year and month steps and a caption, with a button for
// today, a popup of the quarter and year jumps and the choice action, and TKxCalendarForm is the
// drop-down form through which a data part picks a date or clears it (result 1 with date 0).
//
// Dates are the system's date-time values (days since 30.12.1899, the fraction is the time of day and is
// ignored: every date here is a whole day). Month and year steps keep the day of the month; a day beyond
// the end of the target month becomes its last day. Dates are kept within 01.01.0001..31.12.9999: a step
// beyond either end raises the date encoder's error and changes nothing.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/cell_grid.h"
#include "controls/custom_panel.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/stored_form.h"
#include "foundation/text.h"

namespace kx {

// Whole-day arithmetic on date-time values.
// The whole day of a date-time value (the fraction dropped toward zero).
double CalendarDay(double date);
double CalendarEncode(int year, int month, int day);
void CalendarDecode(double date, int& year, int& month, int& day);
// ISO day of the week: Monday 1 .. Sunday 7.
int CalendarDayOfWeek(double date);
// The date plus n months (n × 12 for years), the day clamped to the target month's last day.
double CalendarIncMonth(double date, int months);
double CalendarStartOfMonth(double date);
// First and last day of the date's quarter (the quarter of month m is (m − 1) div 3 + 1).
double CalendarStartOfQuarter(double date);
double CalendarEndOfQuarter(double date);
// "dd.mm.yyyy".
std::string CalendarShortDate(double date);

inline constexpr std::string_view kCalendarDayHeaders[7] = {"Пн"_cp, "Вт"_cp, "Ср"_cp, "Чт"_cp,
                                                           "Пт"_cp, "Сб"_cp, "Вс"_cp};
inline constexpr platform::TColor kCalendarWeekendColor = 0x0000FF;
inline constexpr platform::TColor kCalendarOtherMonthColor = 0xAFAFAF;
inline constexpr platform::TColor kCalendarTodayAccent = 0xE06828;
inline constexpr std::string_view kCalendarCaptionFmt = "%s %d";
inline constexpr std::string_view kCalendarTodayFmt = "Сегодня: %s"_cp;
inline constexpr std::string_view kCalendarFormCaption = "Календарь"_cp;

// Half-and-half blend of two colours, each channel (a + b) div 2.
platform::TColor CalendarBlend(platform::TColor a, platform::TColor b);

class TMonthGrid : public TKxCellGrid {
  KX_CLASS(TMonthGrid, TKxCellGrid)

 public:
  explicit TMonthGrid(platform::TComponent* owner);
  ~TMonthGrid() override;

  double Today() const { return today_; }
  // Stores the day; redraws the month when it differs.
  void SetToday(double date);
  // The first day of the month shown.
  double ShownMonth() const { return shownMonth_; }
  // Shows the date's month (its first day); redraws when it differs.
  void SetShownMonth(double date);

  // The Monday on or before the first day of the shown month.
  double FirstDay() const;
  // The Sunday on or after the last day of the shown month.
  double LastDay() const;
  // Column (date − first day) mod 7, row (date − first day) div 7, on whole days.
  TPoint CellOfDate(double date) const;
  // The grid's first day plus 7 × row plus column.
  double DateOfCell(TPoint cell) const;
  // The colour a day is drawn with (black, red at weekends, grey outside the shown month) and whether
  // its text is bold (days of the shown month).
  platform::TColor DayColor(double date) const;
  // The row count, the day texts, their fonts and today's background.
  void DrawMonth();

  void ClientResized() override;
  // The day fonts take the scale with the grid's own.
  void ChangeScale(int num, int den) override;
  // A row computed above the first row or below the last one is taken back to it.
  void CellChanging(TPoint& cell) override;

 private:
  void UpdateRowHeight();

  double today_ = 0;
  double shownMonth_ = 0;
  platform::TFont boldFont_, weekendFont_, otherMonthFont_;
};

class TKxCalendar : public TKxCustomPanel {
  KX_CLASS(TKxCalendar, TKxCustomPanel)

 public:
  // The actions in table order.
  enum TCalendarAction {
    caPriorYear,
    caNextYear,
    caPriorMonth,
    caNextMonth,
    caQuarterStart,
    caQuarterEnd,
    caYearStart,
    caYearEnd,
    caToday,
    caSelect,
    caCount
  };

  explicit TKxCalendar(platform::TComponent* owner);
  ~TKxCalendar() override;

  double GetToday() const { return grid_->Today(); }
  void SetToday(double date);
  double GetSelectedDate() const { return grid_->DateOfCell(grid_->CurrentCell()); }
  // Shows the date's month, makes its cell current and updates the captions.
  void SetDate(double date);

  TMonthGrid* Grid() const { return grid_; }
  TKxImagePanel* CaptionLabel() const { return caption_; }
  TKxButton* TodayButton() const { return todayButton_; }
  TKxAction* Action(TCalendarAction which) const { return actions_[which]; }
  TKxToolBar* TopBar() const { return topBar_; }
  TKxToolBar* BottomBar() const { return bottomBar_; }
  TKxPopupMenu* GridPopup() const { return popup_; }

  // Called by "Выбрать дату" with the invoking control (none when run from code).
  std::function<void(TControl* invoker)> OnDateChosen;

 private:
  // Runs a navigation action: the target date from the selected one.
  void Navigate(TCalendarAction which);
  void UpdateCaption();
  void GridCellChanged();
  void Choose(TControl* invoker);

  TMonthGrid* grid_ = nullptr;
  TKxImagePanel* caption_ = nullptr;
  TKxButton* todayButton_ = nullptr;
  TKxAction* actions_[caCount] = {};
  TKxToolBar* topBar_ = nullptr;
  TKxToolBar* bottomBar_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  bool followingGrid_ = false;
};

class TKxCalendarForm : public TKxStoredForm {
  KX_CLASS(TKxCalendarForm, TKxStoredForm)

 public:
  explicit TKxCalendarForm(platform::TComponent* owner);
  ~TKxCalendarForm() override;

  TKxCalendar* Calendar() const { return calendar_; }
  // 0 means no date.
  double Date = 0;
  TKxAction* CancelAction() const { return cancel_; }
  TKxAction* ClearAction() const { return clear_; }

  void FirstShow() override;
  // Grows the form to the width its bars ask for, so that no arrow or button is cut.
  void FitToBars();
  void ShowingChanged() override;

 private:
  TKxCalendar* calendar_ = nullptr;
  TKxAction* cancel_ = nullptr;
  TKxAction* clear_ = nullptr;
  int grownTo_ = 0;  // the width it grew to (the month's caption then takes what is left: no more growth)
};

}  // namespace kx
