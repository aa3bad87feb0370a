#pragma once
// The fixed texts of a report listing (doc/report_listing.md) that need no report item: the colour and
// rectangle forms, the seventeen head lines and the three lines that open a sheet. Texts are
// Windows-1251; lines carry no indentation and no line end (the writer adds both).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry_types.h"

namespace kx {

// "$BBGGRR": the low three bytes of the colour value $00BBGGRR, upper-case hexadecimal (a system
// colour loses its high byte).
std::string ListingColorText(uint32_t color);
// "left,top,right,bottom".
std::string ListingRectText(const TRect& r);
// The creation time as the listing shows it: the general date-time text (the date alone at midnight).
std::string ListingTimeText(double creationTime);
// The head: the title unchanged, the creation time, the syntax comment and the "report" line (with the
// title escaped).
std::vector<std::string> ListingHeadLines(std::string_view title, double creationTime);
// A sheet's opening: the empty line, "; страница N" and the "page" line.
std::vector<std::string> ListingSheetLines(int32_t number, int32_t width, int32_t height, const TRect& printRect,
                                           int32_t align, bool printDate);

}  // namespace kx
