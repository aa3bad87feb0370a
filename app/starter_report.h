#pragma once
// The starter application's reports: two page reports of «Товар» (form type 2, a list) of one layout made
// by the builder with the program's own report entities, «Товары» and «Печать списка» (each name is
// its button's caption beside the printer, short enough for the button's slot under the grid, and the
// name of the listing and PDF files it makes), and the two report buttons under the desktop's goods grid
// that run them on the desktop's list of the goods, the first shown in the viewer, the second printed at
// once without showing it.
//
// The report's page, top to bottom: a header band with the title; a main band holding a table on the
// report's list of goods whose data line shows the line number, the name, the arrival date, the amount
// (price x quantity) as a text field and the same amount as a digit field, with a header of column
// captions and a footer with the sum of the prices; a bottom running title with the sheet number.
#include <cstdint>
#include <string_view>

#include "foundation/text.h"

namespace kx {

class TDesignDesktop;

inline constexpr std::string_view kStarterReportCaption = "Товары"_cp;
inline constexpr std::string_view kStarterReportTitle = "Список товаров"_cp;
inline constexpr std::string_view kStarterQuickReportCaption = "Печать списка"_cp;
// The report buttons stand right of «Создать», «Изменить», «Удалить» in their row, each wide enough for
// its printer and caption.
inline constexpr int32_t kStarterReportButtonLeft = 684, kStarterQuickReportButtonLeft = 772;
inline constexpr int32_t kStarterReportButtonWidth = 80, kStarterQuickReportButtonWidth = 120;

// The two report forms of «Товар», each when the class has no report form of its name yet; true when it
// made one. Needs what
// MakeStarterDesktopForm needs (app/starter_app.h).
bool MakeStarterReportForm();
// The two report buttons on the desktop's list of the goods (nothing without the list or the report
// forms). The report form is made first (MakeStarterReportForm): making a form reloads the model's forms,
// which the desktop's form being built must not see.
void PlaceStarterReportButtons(TDesignDesktop& desktop);

}  // namespace kx
