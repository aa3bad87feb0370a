/*
 * Builds the standard lines of a report listing as strings and returns them to the caller without
 * writing anything. The small forms for rectangle and time are reused by the larger ones: the head
 * lines show the time and the sheet lines show the print rectangle. No state is kept between
 * calls, so their order is free.
 */
#include "reports/listing_forms.h"

#include "foundation/format.h"
#include "foundation/string_tools.h"
#include "platform/codepage.h"
#include "platform/date_time_text.h"

namespace kx {

// The mask limits the number to six digits, so the text with its "$" and closing zero fills the
// eight bytes exactly: 0xFF00000F gives "$00000F".
std::string ListingColorText(uint32_t color) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "$%06X", color & 0xFFFFFFu);
  return buf;
}

std::string ListingRectText(const TRect& r) {
  return Format("%d,%d,%d,%d", {r.Left, r.Top, r.Right, r.Bottom});
}

std::string ListingTimeText(double creationTime) { return platform::GeneralDateTimeText(creationTime); }

// The title stands raw in the first comment line but is escaped in the last line, where it sits
// between quotes. The time is formed once, so both places agree.
std::vector<std::string> ListingHeadLines(std::string_view title, double creationTime) {
  const std::string time = ListingTimeText(creationTime);
  return {
      "; " + std::string(title),
      std::string("; Отчет сформирован: "_cp) + time,
      ";",
      std::string("; Синтаксис файла отчета:"_cp),
      ";",
      std::string(";   - описание отчета"_cp),
      std::string(";     report name=\"имя отчёта\" date=\"дата формирования отчета\""_cp),
      std::string(";   - описание страницы"_cp),
      std::string(";     page size=[размеры страницы] printrect=[размеры области печати] align=[0 - портрет,1 - альбом]"_cp),
      std::string(";   - элемент отчета"_cp),
      std::string(";     rect=[координаты] bkcolor=[цвет фона]"_cp),
      std::string(";       frame=ширина,стиль,стороны,цвет"_cp),
      std::string(";       text=\"Текст\",расположение,\"шрифт...\",размер,стиль,цвет"_cp),
      std::string(";       image=\"тело\",стиль"_cp),
      ";",
      std::string("; Родительские отношения между элементами выражены отступом."_cp),
      "report name=\"" + EscapeText(title) + "\" date=\"" + time + "\"",
  };
}

std::vector<std::string> ListingSheetLines(int32_t number, int32_t width, int32_t height, const TRect& printRect,
                                           int32_t align, bool printDate) {
  return {
      "",
      Format("; страница %d"_cp, {number}),
      Format("page size=%d,%d printrect=%s align=%d printdate=%d",
             {width, height, ListingRectText(printRect), align, printDate ? 1 : 0}),
  };
}

}  // namespace kx
