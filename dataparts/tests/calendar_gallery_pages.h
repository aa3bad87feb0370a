#pragma once
// The calendar pages of the data-part gallery (tools/kx_dataparts_gallery.cpp), shared with the tests
// that compare their shots and drive them in a real window.
//   "calendar"       the calendar on 9 December 2026 with today 14 December 2026 (its blended
//                    background), red weekends and the grey days of November and January.
//   "calendar_form"  the calendar form opened on 3 April 2020, today 14 December 2026 (the gallery's
//                    fixed now).
//   "calendar_live"  the calendar of the first page with a line below it that shows the last chosen
//                    date ("Выбрано: dd.mm.yyyy"), to drive with the mouse and keys.
#include <string>

#include "controls/image_panel.h"
#include "dataparts/kx_calendar.h"
#include "platform/codepage.h"
#include "values/date_engine.h"

namespace kx::gallery {

inline constexpr int kCalendarPageW = 260, kCalendarPageH = 240;
inline constexpr int kCalendarFormPageW = 250, kCalendarFormPageH = 220;
inline constexpr int kCalendarLivePageW = 260, kCalendarLivePageH = 270;
inline constexpr int kCalendarMargin = 10;
inline constexpr std::string_view kCalendarChosenPrefix = "Выбрано: "_cp;

// The gallery's fixed now: 14 December 2026, 15:30.
inline TEventRec CalendarGalleryNow() { return {MakeDate(2026, 12, 14), {15, 30, 0}}; }

inline TKxCalendar* BuildCalendarPage(platform::TWinControl* view) {
  auto* calendar = new TKxCalendar(view);
  calendar->SetBounds(kCalendarMargin, kCalendarMargin, kCalendarPageW - 2 * kCalendarMargin,
                      kCalendarPageH - 2 * kCalendarMargin);
  calendar->SetParent(view);
  calendar->SetToday(CalendarEncode(2026, 12, 14));
  calendar->SetDate(CalendarEncode(2026, 12, 9));
  return calendar;
}

inline TKxCalendarForm* BuildCalendarFormPage(platform::TWinControl* view) {
  auto* form = new TKxCalendarForm(view);
  form->SetParent(view);
  form->SetBounds(kCalendarMargin, kCalendarMargin, 200, 200);
  form->Date = CalendarEncode(2020, 4, 3);
  form->Show();
  return form;
}

// The live page's calendar and the line showing the chosen date.
struct TCalendarLivePage {
  TKxCalendar* calendar = nullptr;
  TKxImagePanel* chosen = nullptr;
};

inline TCalendarLivePage BuildCalendarLivePage(platform::TWinControl* view) {
  TCalendarLivePage page;
  page.calendar = BuildCalendarPage(view);
  page.chosen = new TKxImagePanel(view);
  page.chosen->SetBounds(kCalendarMargin, kCalendarPageH, kCalendarLivePageW - 2 * kCalendarMargin, 20);
  page.chosen->SetParent(view);
  page.chosen->Text().SetText(std::string(kCalendarChosenPrefix) + "-");
  TKxCalendar* calendar = page.calendar;
  TKxImagePanel* chosen = page.chosen;
  calendar->OnDateChosen = [calendar, chosen](platform::TControl*) {
    chosen->Text().SetText(std::string(kCalendarChosenPrefix) + CalendarShortDate(calendar->GetSelectedDate()));
  };
  return page;
}

}  // namespace kx::gallery
