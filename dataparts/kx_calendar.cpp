/*
 * Turns date-time values into whole calendar days and builds a month grid, a calendar panel and a
 * drop-down form on them. The grid stores no date for its cells: a cell's date is the shown
 * month's first Monday plus its position, so the same cell means another day once the month
 * changes. In the calendar, toolbar and menu actions compute a target date and hand it to SetDate,
 * which switches the month before it moves the current cell. Cell moves come back through a grid
 * handler that refreshes the caption or follows a grey day into its month. The form takes its
 * starting date when first shown and hands back the chosen one in Date together with a modal
 * result.
 */
#include "dataparts/kx_calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/form_builder.h"
#include "controls/kx_form.h"
#include "foundation/format.h"
#include "values/atoms.h"
#include "values/date_engine.h"

namespace kx {

using namespace platform;

// ---- whole-day arithmetic

double CalendarDay(double date) { return std::trunc(date); }

double CalendarEncode(int year, int month, int day) {
  return PackedDateToDateTime(MakeDate(year, month, day));
}

void CalendarDecode(double date, int& year, int& month, int& day) {
  // The time of day is cut off toward zero before decoding, for negative values too: -1.25 becomes
  // day -1, which is 29.12.1899.
  const TPackedDate d = DateTimeToPackedDate(CalendarDay(date));
  year = PackedYear(d);
  month = d.Month;
  day = d.Day;
}

int CalendarDayOfWeek(double date) {
  // 30.12.1899 (day 0) was a Saturday.
  const int64_t n = static_cast<int64_t>(CalendarDay(date));
  // Day 0 gives (0 + 5) % 7 + 1 = 6, Saturday. The second + 7 and % 7 repair the negative
  // remainder C++ gives for days before 1899: n = -6 leaves -1, which becomes 6 and so Sunday, 7.
  return static_cast<int>(((n + 5) % 7 + 7) % 7) + 1;
}

// Works on a running count of months, so a step across a year end needs no special case.
// 31.01.2023 plus 1 counts 2023 * 12 + 0 + 1, which splits back into year 2023, month 2, and the
// day drops from 31 to 28.
double CalendarIncMonth(double date, int months) {
  int y, m, d;
  CalendarDecode(date, y, m, d);
  const int64_t count = static_cast<int64_t>(y) * 12 + (m - 1) + months;
  // Division rounded down, so that the month stays within 1..12 for a negative count as well: -1
  // gives year -1 and month 12.
  const int64_t ty = count >= 0 ? count / 12 : (count - 11) / 12;
  const int tm = static_cast<int>(count - ty * 12) + 1;
  // Clamped while still 64-bit, so a huge step cannot wrap into a valid year when narrowed to int.
  // 0 and 10000 are kept as values just outside the range, and MonthDayCount is not asked about
  // them.
  const int ny = static_cast<int>(std::clamp<int64_t>(ty, 0, 10000));
  if (ny < 1 || ny > 9999) return CalendarEncode(ny, tm, 1);  // the encoder refuses it
  return CalendarEncode(ny, tm, std::min(d, MonthDayCount(ny, tm)));
}

double CalendarStartOfMonth(double date) {
  int y, m, d;
  CalendarDecode(date, y, m, d);
  return CalendarEncode(y, m, 1);
}

double CalendarStartOfQuarter(double date) {
  int y, m, d;
  CalendarDecode(date, y, m, d);
  // Integer division groups the months by three: August gives (8 - 1) / 3 + 1 = 3, and the quarter
  // then starts in month (3 - 1) * 3 + 1 = 7.
  const int quarter = (m - 1) / 3 + 1;
  return CalendarEncode(y, (quarter - 1) * 3 + 1, 1);
}

double CalendarEndOfQuarter(double date) {
  int y, m, d;
  CalendarDecode(date, y, m, d);
  const int quarter = (m - 1) / 3 + 1;
  // The day before the first day of the next quarter (January of the next year after the fourth).
  const double next = quarter == 4 ? CalendarEncode(y + 1, 1, 1) : CalendarEncode(y, quarter * 3 + 1, 1);
  // Stepping back from the next quarter avoids a table of month lengths: 15.05 is in quarter 2,
  // the next one starts on 01.07, and the result is 30.06.
  return next - 1;
}

std::string CalendarShortDate(double date) {
  int y, m, d;
  CalendarDecode(date, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", d, m, y);
  return text;
}

TColor CalendarBlend(TColor a, TColor b) {
  TColor out = 0;
  // Each channel is summed and halved on its own before it is shifted back, so a carry cannot
  // spill into its neighbour. 0xE06828 with 0xFFFFFF gives 0xEFB393. Bits above the lowest 24 are
  // dropped.
  for (int shift = 0; shift < 24; shift += 8) out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  return out;
}

// ---- TMonthGrid

TMonthGrid::TMonthGrid(TComponent* owner) : TKxCellGrid(owner) {
  AutoCreateCells = true;
  SetFixedColumnCount(0);
  SetColumnCount(7);
  SetColumnSizing(1);
  for (int i = 0; i < 7; ++i) {
    GetColumn(i)->Caption().SetText(kCalendarDayHeaders[i]);
    GetColumn(i)->Caption().SetTextStyle(tsHorizAlignCenter | tsVertAlignCenter);
  }
  Constraints().SetMinWidth(160);
  Constraints().SetMinHeight(98);
  SetOptions(Options() | kpoFocusable);
  SetTabStop(true);
  // The day fonts are separate copies of the grid's font, so a later change to that font has to be
  // applied to them too, as ChangeScale does for the scale.
  boldFont_.Assign(Font());
  boldFont_.SetStyle(fsBold);
  boldFont_.SetColor(clBlack);
  weekendFont_.Assign(boldFont_);
  weekendFont_.SetColor(kCalendarWeekendColor);
  otherMonthFont_.Assign(Font());
  otherMonthFont_.SetStyle(0);
  otherMonthFont_.SetColor(kCalendarOtherMonthColor);
  // No rows exist until a month is drawn; SetShownMonth and UpdateRowHeight both test for this
  // state.
  SetRowCount(0);
}

TMonthGrid::~TMonthGrid() = default;

void TMonthGrid::SetToday(double date) {
  date = CalendarDay(date);
  if (date == today_) return;
  today_ = date;
  DrawMonth();
}

void TMonthGrid::SetShownMonth(double date) {
  const double first = CalendarStartOfMonth(date);
  // The row test makes an empty grid draw itself even if the month is already the stored one.
  if (first == shownMonth_ && RowCount() > 0) return;
  shownMonth_ = first;
  DrawMonth();
}

// For May 2024 the 1st is a Wednesday, 3, so the grid starts two days earlier, on Monday 29.04.
double TMonthGrid::FirstDay() const { return shownMonth_ - CalendarDayOfWeek(shownMonth_) + 1; }

double TMonthGrid::LastDay() const {
  // The last day of the month is the day before the first of the next one. For May 2024 that is
  // Friday 31.05, and adding 7 - 5 days ends the grid on Sunday 02.06.
  const double last = CalendarIncMonth(shownMonth_, 1) - 1;
  return last + 7 - CalendarDayOfWeek(last);
}

TPoint TMonthGrid::CellOfDate(double date) const {
  const int64_t n = static_cast<int64_t>(CalendarDay(date) - FirstDay());
  // Rounded down so that dates before the grid get a negative row but still a column of 0..6: the
  // day before FirstDay has n = -1 and lands in row -1, column 6.
  const int64_t row = n >= 0 ? n / 7 : (n - 6) / 7;
  return {static_cast<int32_t>(n - row * 7), static_cast<int32_t>(row)};
}

double TMonthGrid::DateOfCell(TPoint cell) const { return FirstDay() + 7.0 * cell.Y + cell.X; }

TColor TMonthGrid::DayColor(double date) const {
  // The month is tested before the weekday, so a Saturday of an adjacent month is grey and not
  // red.
  if (CalendarStartOfMonth(date) != shownMonth_) return kCalendarOtherMonthColor;
  return CalendarDayOfWeek(date) >= 6 ? kCalendarWeekendColor : clBlack;
}

void TMonthGrid::DrawMonth() {
  // Both ends lie on week borders, so the division is exact: 29.04 to 02.06.2024 is 35 days, 5
  // rows. The count varies from 4 to 6 with the month.
  const int32_t rows = static_cast<int32_t>((LastDay() - FirstDay() + 1) / 7);
  SetRowCount(rows);
  const TColor todayBack = CalendarBlend(kCalendarTodayAccent, Color());
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < 7; ++c) {
      TGridCell* cell = CellAt({c, r});
      if (cell == nullptr) continue;
      const double date = DateOfCell({c, r});
      int y, m, d;
      CalendarDecode(date, y, m, d);
      TKxTextContainer& text = cell->GetText();
      text.SetText(std::to_string(d));
      text.SetTextStyle(tsHorizAlignCenter | tsVertAlignCenter);
      const TColor colour = DayColor(date);
      // The font is picked by comparing colours, so the weekend and other-month colours must stay
      // different from each other and from black.
      text.SetFont(colour == kCalendarOtherMonthColor ? &otherMonthFont_
                   : colour == kCalendarWeekendColor  ? &weekendFont_
                                                      : &boldFont_);
      cell->SetColor(date == today_ ? todayBack : 0);
    }
  // The row count may have changed, and the row height depends on it.
  UpdateRowHeight();
  InvalidateRows();
}

void TMonthGrid::ChangeScale(int num, int den) {
  // Copies of the grid's font made at the plain scale: without this the days kept their plain size.
  for (TFont* font : {&boldFont_, &weekendFont_, &otherMonthFont_})
    font->SetPixelsPerInch(ScaleSize(font->PixelsPerInch(), num, den));
  TKxCellGrid::ChangeScale(num, den);
}

void TMonthGrid::UpdateRowHeight() {
  // Guards the division below while no month is drawn.
  if (RowCount() <= 0) return;
  const int32_t height = std::max(0, ClientPanel().GetContentRect().Height());
  // The rows share the space under the header: 200 pixels with a header of 20 give 36 each for 5
  // rows and 30 for 6. A remainder of the division stays unused.
  SetRowHeight((height - GetHeaderOffset()) / RowCount());
  RequestScrollBarUpdate();
}

void TMonthGrid::ClientResized() {
  TKxCellGrid::ClientResized();
  UpdateRowHeight();
}

void TMonthGrid::CellChanging(TPoint& cell) {
  // Skipped without rows, as std::clamp needs an upper bound that is not below the lower one.
  if (RowCount() > 0) cell.Y = std::clamp(cell.Y, 0, RowCount() - 1);
  cell.X = std::clamp(cell.X, 0, 6);
  TKxCellGrid::CellChanging(cell);
}

// ---- TKxCalendar

namespace {

struct TCalendarActionInfo {
  std::string_view caption;
  std::string_view image;
};
// Indexed by TCalendarAction, so the entries must keep the order of that enum; a swapped pair
// would put one action's caption and image on another.
constexpr TCalendarActionInfo kCalendarActions[TKxCalendar::caCount] = {
    {"Предыдущий год"_cp, "left_fast"}, {"Следующий год"_cp, "right_fast"}, {"Предыдущий месяц"_cp, "left"},
    {"Следующий месяц"_cp, "right"},    {"Начало квартала"_cp, ""},         {"Конец квартала"_cp, ""},
    {"Начало года"_cp, ""},             {"Конец года"_cp, ""},              {"Сегодняшнее число"_cp, "new"},
    {"Выбрать дату"_cp, "res>ok"},
};
constexpr std::string_view kCalendarCategory = "Календарь"_cp;

// The month grid of a calendar: Enter without modifiers and a double click choose, a right click opens
// the popup.
class TCalendarMonthGrid : public TMonthGrid {
 public:
  explicit TCalendarMonthGrid(TComponent* owner) : TMonthGrid(owner) {}
  std::function<void()> OnChoose;
  TKxPopupMenu* Popup = nullptr;

  void DblClick(const TKxClickRecord& click) override {
    TMonthGrid::DblClick(click);
    if (OnChoose) OnChoose();
  }

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override {
    if (key == VK_RETURN && shift == 0) {
      // Enter is consumed here and does not reach the base grid; with a modifier held it goes on
      // to the base as usual.
      key = 0;
      if (OnChoose) OnChoose();
      return;
    }
    TMonthGrid::KeyDown(key, shift);
  }
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override {
    TMonthGrid::MouseUp(button, shift, x, y);
    if (button != mbRight || Popup == nullptr) return;
    // The mouse position is relative to the grid, while the popup is opened at a screen position.
    const TPoint at = ClientToScreen(TPoint{x, y});
    Popup->PopupComponent = this;
    Popup->Popup(at.X, at.Y);
  }
};

}  // namespace

TKxCalendar::TKxCalendar(TComponent* owner) : TKxCustomPanel(owner) {
  SetColor(clWhite);
  for (int i = 0; i < caCount; ++i) {
    // Copied into the handler by value, so each action keeps its own number after the loop has
    // moved on.
    const auto which = static_cast<TCalendarAction>(i);
    actions_[i] = TKxAction::CreateInCategory(this, kCalendarCategory, kCalendarActions[i].caption,
                                              kCalendarActions[i].caption, kCalendarActions[i].image,
                                              [this, which](TObject* sender) {
                                                if (which == caSelect)
                                                  Choose(static_cast<TKxCustomAction*>(sender)->InvokingControl());
                                                else
                                                  Navigate(which);
                                              });
  }
  PushLayout();
  NewLayout(this, lmColumn, 0, 2);
  topBar_ = AddToolBar(kToolBarHorizontal, 0, 0);
  topBar_->AddActionButton(actions_[caPriorYear]);
  topBar_->AddActionButton(actions_[caPriorMonth]);
  caption_ = new TKxImagePanel(topBar_);
  caption_->SetOptions(caption_->Options() | kpoNoFrame);
  caption_->SetFrameWidth(0);
  caption_->SetParentColor(true);
  caption_->Font().SetStyle(fsBold);
  caption_->Font().SetSize(10);
  caption_->Text().SetTextStyle(tsHorizAlignCenter | tsVertAlignCenter);
  caption_->SetWidthSizing(kSizingShare);
  topBar_->AddControl(caption_);
  topBar_->AddActionButton(actions_[caNextMonth]);
  topBar_->AddActionButton(actions_[caNextYear]);

  // The local pointer keeps the derived type, because Popup and OnChoose below are not reachable
  // through grid_.
  auto* grid = AddControl<TCalendarMonthGrid>();
  grid_ = grid;
  grid_->SetOptions(grid_->Options() | kpoNoFrame);
  grid_->SetFrameWidth(0);

  bottomBar_ = AddToolBar(kToolBarHorizontal, 0, 0);
  // Text only: no image, as wide as its text.
  todayButton_ = bottomBar_->AddImageButton("", "", [this](TObject*) { actions_[caToday]->ExecuteFor(todayButton_); });
  todayButton_->SetWidthSizing(kSizingContent);
  bottomBar_->AddSpacer();
  bottomBar_->AddActionButton(actions_[caSelect]);
  PopLayout();

  popup_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(popup_, actions_[caSelect]);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, actions_[caToday]);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, actions_[caQuarterStart]);
  TKxMenuItem::CreateForAction(popup_, actions_[caQuarterEnd]);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, actions_[caYearStart]);
  TKxMenuItem::CreateForAction(popup_, actions_[caYearEnd]);
  grid->Popup = popup_;
  grid->OnChoose = [this] { actions_[caSelect]->ExecuteFor(grid_); };
  // Attached after the bars are built, since the handler writes to both the caption and the today
  // button.
  grid_->OnCurrentCellChanged = [this](TObject*) { GridCellChanged(); };
}

TKxCalendar::~TKxCalendar() = default;

void TKxCalendar::SetToday(double date) {
  grid_->SetToday(date);
  UpdateCaption();
}

void TKxCalendar::SetDate(double date) {
  const double day = CalendarDay(date);
  // The month must be set first: CellOfDate counts from the first day of the month then shown.
  grid_->SetShownMonth(day);
  grid_->SetCurrentCell(grid_->CellOfDate(day));
  // Called directly because the cell handler cannot be relied on here: it returns at once while
  // followingGrid_ is set.
  UpdateCaption();
}

// The target is worked out completely before SetDate touches the grid, so an error raised by the
// date arithmetic leaves the selection as it was.
void TKxCalendar::Navigate(TCalendarAction which) {
  const double selected = GetSelectedDate();
  int y, m, d;
  CalendarDecode(selected, y, m, d);
  double target = selected;
  switch (which) {
    case caPriorYear: target = CalendarIncMonth(selected, -12); break;
    case caNextYear: target = CalendarIncMonth(selected, 12); break;
    case caPriorMonth: target = CalendarIncMonth(selected, -1); break;
    case caNextMonth: target = CalendarIncMonth(selected, 1); break;
    case caQuarterStart: target = CalendarStartOfQuarter(selected); break;
    case caQuarterEnd: target = CalendarEndOfQuarter(selected); break;
    case caYearStart: target = CalendarEncode(y, 1, 1); break;
    case caYearEnd: target = CalendarEncode(y, 12, 31); break;
    case caToday: target = GetToday(); break;
    default: return;
  }
  SetDate(target);
}

void TKxCalendar::UpdateCaption() {
  int y, m, d;
  CalendarDecode(GetSelectedDate(), y, m, d);
  caption_->Text().SetText(Format(kCalendarCaptionFmt, {MonthName(m - 1), y}));
  todayButton_->Text().SetText(Format(kCalendarTodayFmt, {CalendarShortDate(GetToday())}));
}

void TKxCalendar::GridCellChanged() {
  // While a grey day switches the month the grid's handler stays out (the switch moves the cell again).
  if (followingGrid_) return;
  // Read before the month switches, after which the same cell stands for another day. With May
  // 2024 shown, column 5 of row 4 is 01.06; SetDate then shows June, whose grid starts on 27.05,
  // and selects column 5 of row 0.
  const double date = GetSelectedDate();
  if (CalendarStartOfMonth(date) == grid_->ShownMonth()) {
    UpdateCaption();
    return;
  }
  followingGrid_ = true;
  struct TReattach {
    bool& flag;
    // Runs on an exception as well; a flag left set would stop the calendar from reacting to cell
    // moves.
    ~TReattach() { flag = false; }
  } reattach{followingGrid_};
  SetDate(date);
}

void TKxCalendar::Choose(TControl* invoker) {
  if (OnDateChosen) OnDateChosen(invoker);
}

// ---- TKxCalendarForm

TKxCalendarForm::TKxCalendarForm(TComponent* owner) : TKxStoredForm(owner) {
  GetCaption()->SetText(kCalendarFormCaption);
  GetIcon()->SetImageAddr("date");
  Header()->SetVisible(false);
  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetColor(clWhite);
  SetBounds(Left(), Top(), 200, 200);
  calendar_ = new TKxCalendar(this);
  calendar_->SetParent(ClientPanel());
  calendar_->SetAlign(alClient);
  cancel_ = TKxAction::CreateInCategory(this, kCalendarCategory, "Отмена"_cp, "Отмена"_cp, "res>cancel",
                                        [this](TObject*) {
                                          // A modal result only ends a modal run, so a form shown
                                          // otherwise is closed instead. Date keeps its value in
                                          // both cases.
                                          if (FormState() & kfsModal)
                                            SetModalResult(mrCancel);
                                          else
                                            Close();
                                        });
  clear_ = TKxAction::CreateInCategory(this, kCalendarCategory, "Очистить"_cp, "Очистить"_cp, "eraser",
                                       [this](TObject*) {
                                         // Clearing ends with mrOk just like choosing, so a caller
                                         // has to test Date for 0 before using it as a day.
                                         Date = 0;
                                         SetModalResult(mrOk);
                                       });
  calendar_->BottomBar()->AddActionButton(cancel_);
  calendar_->BottomBar()->AddSpacer();
  calendar_->BottomBar()->AddActionButton(clear_);
  // The bars take their widths once their buttons can be measured: the form grows to them then.
  calendar_->TopBar()->OnResize = [this](TObject*) { FitToBars(); };
  calendar_->BottomBar()->OnResize = [this](TObject*) { FitToBars(); };
  calendar_->OnDateChosen = [this](TControl*) {
    Date = calendar_->GetSelectedDate();
    SetModalResult(mrOk);
  };
}

TKxCalendarForm::~TKxCalendarForm() = default;

void TKxCalendarForm::FirstShow() {
  TKxStoredForm::FirstShow();
  const double now = CalendarDay(EventToDateTime(CurrentEvent()));
  calendar_->SetToday(now);
  // The calendar takes Date over only here, so a starting date must be set before the form is
  // first shown; 0 opens it on today.
  calendar_->SetDate(Date != 0 ? Date : now);
}

void TKxCalendarForm::ShowingChanged() {
  TKxStoredForm::ShowingChanged();
  FitToBars();
}

// Only widens the form, and does so again only if its width has since been changed from the one it
// grew to.
void TKxCalendarForm::FitToBars() {
  // Made 200 by 200; it grows once its bars are measured (in a window).
  if (Width() == grownTo_ || IsDestroying() || !calendar_ || calendar_->IsDestroying()) return;
  const int need = std::max(calendar_->TopBar()->GetPreferredSize().cx, calendar_->BottomBar()->GetPreferredSize().cx);
  const int room = calendar_->ClientWidth();
  // A room of zero or less means the calendar has no usable width yet, so there is nothing to
  // compare with.
  if (need <= room || room <= 0) return;
  // Adds just the missing part and keeps what the form needs around the calendar: width 200, room
  // 198 and need 260 give 262. It is stored before SetBounds, because resizing the bars calls this
  // method again and the width test must then stop it.
  grownTo_ = Width() + need - room;
  SetBounds(Left(), Top(), grownTo_, Height());
}

}  // namespace kx
