#pragma once
// Report generation: TReportForm::Generate turns a report form and the data of its data sources into a
// report listing (reports/report_stream.h) and hands the listing to the report viewer program.
//
// A report page is laid out into as many sheets as its data needs. Items keep their design places
// except below and around dynamic content (tables, items marked dynamic): items below a growing zone
// move down by its growth, items spanning it stretch. What does not fit above a sheet's limit goes on
// the next sheet; a data row that did not fit is delivered again there. A text page goes to the text
// report printer (SetPrintTextPageHook).
//
// Generation runs on the UI thread; the message loop runs only inside the data sources' waits for
// report rows. The sheet and row counters below are valid while a generation runs.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/geometry_types.h"
#include "reports/report_rows.h"

namespace kx {

class TCustomDataSource;
class TCustomScenarioEntity;
class TExpander;
class TKxReportItem;
class TKxReportPageCustom;
class TRepStreamItem;
class TReportForm;
class TReportPage;
class TReportStream;

inline constexpr std::string_view kReportJobID = "C132E785-EDFD-4D75-A37B-9D5A037AADFB";
inline constexpr std::string_view kReportJobCaption = "Генерация отчёта"_cp;
inline constexpr std::string_view kNoReportViewer = "Отсутствует утилита просмотра отчётов "_cp;
// A report printed directly while no printer can take it: the listing's file name and the reason.
inline constexpr std::string_view kReportNotPrintedFmt = "Отчёт \"%s\" не напечатан: %s."_cp;
inline constexpr std::string_view kReportPrintCaption = "Печать отчёта"_cp;
inline constexpr std::string_view kReportPrintChannel = "reports";
inline constexpr std::string_view kReportNotYet = "Отчёт пока не реализован"_cp;
inline constexpr std::string_view kTableHeaderTwice = "Повтор заголовка"_cp;
inline constexpr std::string_view kTableFooterTwice = "Повтор подвала"_cp;
inline constexpr std::string_view kTableLineTwice = "Повтор строки"_cp;
// A top-level item of a report page, or a child of a table, that is no band (followed by its name).
inline constexpr std::string_view kItemNotBand = "Компонент отчёта должен быть полосой: "_cp;
// A band whose bottom lies above its top (followed by its name).
inline constexpr std::string_view kNegativeBandHeight = "Отрицательная высота полосы отчёта: "_cp;
// Content that does not fit even on an empty sheet (followed by the item's name): without this check
// every next sheet would overflow the same way and generation would never end.
inline constexpr std::string_view kItemFitsNoSheet = "Компонент отчёта не помещается на пустой лист: "_cp;

// The viewer program's file name: section "reperts", key "viewer"; default "kxrepview". Taken against
// the working folder.
inline constexpr std::string_view kDefaultReportViewer = "kxrepview";
std::string ReportViewerName();
// The viewer's argument vector for a listing: [listing], or ["-q", listing] to print without showing.
std::vector<std::string> ReportViewerArguments(const std::string& listing, bool printDirectly);
// Starts the viewer on the listing without waiting. A missing viewer raises kNoReportViewer + its name
// (the listing stays); a start that fails raises the system's error. To print directly through the
// system's own viewer while no printer can take the report, the viewer is not started:
// kReportNotPrintedFmt is logged and shown in an error box (the listing stays).
void StartReportViewer(const std::string& listing, bool printDirectly);

// Prints a text page of a report form (the text report engine installs it); none: text pages print
// nothing. Answers the previous hook.
using TPrintTextPageHook = std::function<void(TCustomScenarioEntity* page)>;
TPrintTextPageHook SetPrintTextPageHook(TPrintTextPageHook hook);
// Whether a child entity of a report form is a text page (the text report engine installs it; none: no
// entity is).
using TIsTextPageHook = std::function<bool(const TCustomScenarioEntity* entity)>;
TIsTextPageHook SetIsTextPageHook(TIsTextPageHook hook);

// Both counters back to 0 (a generation starts so).
void StartReportCounters();
// Sheets made since the generation started, across all pages (read by the page-number part).
uint32_t ReportSheetCounter();
// Data rows delivered on the current report page (read by the line-number part).
uint32_t ReportRowCounter();
// The path of the listing the last generation wrote; empty when it wrote none.
const std::string& LastReportListing();

// Lays one report page control out into sheets appended to the root (the row counter starts from 0;
// the sheet counter goes on). Uses the current print manager, or one of its own while it runs.
void GenerateReportSheets(TReportStream& root, TKxReportPageCustom* page, bool printDate);

// The report rows of a client data source: StartReportRows and NextReportRow (reports/report_rows.h);
// RepeatReportRow makes the next NextReportRow keep the current row and tells the current print manager.
void RepeatReportRow(TCustomDataSource* dataSource);

// The data sources whose report rows a generation starts, in order: from the directory (indices 1 to
// count, empty slots passed over) every non-list root, each followed depth first by the non-list root
// slaves of its slave links. A data source reached twice is listed twice; a link cycle is not followed
// back into a data source already on the path.
std::vector<TCustomDataSource*> CollectReportDataSources(TReportForm& form);

// A readable name of a report item for error messages: its entity's display name, else its caption,
// else its class name; with the design rectangle.
std::string ReportItemName(TKxReportItem* item);

}  // namespace kx
