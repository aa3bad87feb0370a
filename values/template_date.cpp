// Date templates: an event text written through a date body and read back from it.
#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "foundation/text.h"
#include "values/date_engine.h"
#include "values/template_internal.h"
#include "values/templates.h"

namespace kx {

namespace {


// The field byte of an event that a date field item stands for.
uint8_t* FieldOf(TEventRec& e, const TMaskItem& item) {
  if (item.Is(mfCentury)) return &e.Date.Century;
  if (item.Is(mfYear)) return &e.Date.Year;
  if (item.Is(mfMonth)) return &e.Date.Month;
  if (item.Is(mfDay)) return &e.Date.Day;
  if (item.Is(mfHour)) return &e.Time.Hour;
  if (item.Is(mfMinute)) return &e.Time.Minute;
  if (item.Is(mfSecond)) return &e.Time.Second;
  return nullptr;
}

// The month whose name, in either form, stands at the position; the longest name wins, so that
// "марта" is not read as "март" followed by "а". 0 when none.
int MatchMonthName(std::string_view text, size_t pos, size_t& length) {
  int month = 0;
  length = 0;
  const std::string_view rest = text.substr(pos);
  for (int m = 1; m <= 12; ++m)
    for (int form = 0; form <= 1; ++form) {
      const std::string_view name = MonthName(form, m);
      if (rest.substr(0, name.size()) == name && name.size() > length) {
        month = m;
        length = name.size();
      }
    }
  return month;
}

}  // namespace

std::string FormatDateByMask(const TMaskTemplate& t, std::string_view value) {
  TEventRec e = value.empty() ? ZeroEvent : TextToEvent(value);
  bool hasDay = false;
  for (const TMaskItem& item : t.Items)
    if (item.Is(mfDay)) hasDay = true;
  std::string r;
  for (const TMaskItem& item : t.Items) {
    if (uint8_t* field = FieldOf(e, item)) {
      r += Format("%.2d", {int(*field)});
    } else if (item.Is(mfMonthName)) {
      r += MonthName(hasDay ? 1 : 0, e.Date.Month);
    } else if (item.Is(mfLiteral)) {
      r += item.Ch;
    }
  }
  return r;
}

bool ParseDateByMask(const TMaskTemplate& t, std::string_view text, std::string& out) {
  TEventRec e{{255, 255, 255, 255}, {255, 255, 255}};
  size_t pos = 0;
  for (const TMaskItem& item : t.Items) {
    if (uint8_t* field = FieldOf(e, item)) {
      if (pos + 2 > text.size() || !IsAsciiDigit(text[pos]) || !IsAsciiDigit(text[pos + 1])) return false;
      *field = static_cast<uint8_t>((text[pos] - '0') * 10 + (text[pos + 1] - '0'));
      pos += 2;
    } else if (item.Is(mfMonthName)) {
      size_t length = 0;
      const int month = MatchMonthName(text, pos, length);
      if (month == 0) return false;
      e.Date.Month = static_cast<uint8_t>(month);
      pos += length;
    } else {
      if (pos >= text.size() || !AcceptMaskChar(t, item, text[pos])) return false;
      ++pos;
    }
  }
  out = EventToText(e);
  return true;
}

}  // namespace kx
