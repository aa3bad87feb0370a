#pragma once
// Draws one sheet of a report listing on a page canvas (platform/ui/page_canvas.h), so that the PDF
// page and the PNG image of a sheet come from one drawing. Each item, parents before children: its
// background, its image (from its image resource cell, placed as an image container of its style places
// it), its text in its font inside the rectangle less the text borders, aligned and wrapped by its text
// style, and its frame: a pen of twice the frame width, with its style and sides. With the print-date
// flag the report date stands right-aligned in the top margin (above the print rectangle).
//
// The image unit (InitImageUnit) must be started. An image whose parts do not decode, or whose
// rectangle is far larger than a sheet, raises EListingError naming the item's line.
#include <string>

#include "platform/ui/page_canvas.h"
#include "tools/repview/listing_reader.h"

namespace kx {

void DrawListingSheet(const TListingSheet& sheet, const std::string& reportDate, platform::TPageCanvas& canvas);

// The DT_* flags of a listing text style (controls' TTextStyle).
uint32_t ListingTextFlags(uint16_t textStyle);

}  // namespace kx
