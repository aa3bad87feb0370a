#pragma once
// The starter's deliveries and their Gantt chart: the class «Поставка» (a good, a supplier, the planned
// and the actual start and end dates, the expected date), a few deliveries in a new store, the list form
// «Поставки» of the class holding a Gantt tree with two bands a delivery (the planned one from its start
// to the end of its last day with the supplier's name beside it, and the actual one under it, none while
// the actual end is empty) whose current date is the current delivery's expected date, and the button
// «Поставки» under the desktop's goods grid that opens it.
//
// The button opens the form through the session, unlinked to anything of the desktop (its list holds
// every delivery); an open one is brought to the front instead of a second. Each part is made only where
// its classes exist (a declaration without «Поставка», such as the test server's, gets none of it) and
// only when it is missing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/action_buttons.h"
#include "foundation/text.h"

namespace kx {

class TDesignDesktop;
class TMetaConstructor;

inline constexpr std::string_view kSampleDeliveryClass = "Поставка"_cp;
inline constexpr std::string_view kSampleDeliveryGoods = "Товар"_cp;
inline constexpr std::string_view kSampleDeliverySupplier = "Поставщик"_cp;
inline constexpr std::string_view kSampleDeliveryPlannedStart = "Начало по плану"_cp;
inline constexpr std::string_view kSampleDeliveryPlannedEnd = "Окончание по плану"_cp;
inline constexpr std::string_view kSampleDeliveryStart = "Начало"_cp;
inline constexpr std::string_view kSampleDeliveryEnd = "Окончание"_cp;
inline constexpr std::string_view kSampleDeliveryExpected = "Ожидаемая дата"_cp;
inline constexpr std::string_view kStarterDeliveriesCaption = "Поставки"_cp;
// The two band definitions of a delivery and the tree's one column.
inline constexpr std::string_view kStarterPlannedBandName = "План"_cp;
inline constexpr std::string_view kStarterActualBandName = "Факт"_cp;
inline constexpr std::string_view kStarterDeliveryColumn = "Товар"_cp;
inline constexpr std::string_view kStarterDeliveryTotalColumn = "Сумма"_cp;
// The opener stands in the row of buttons under the goods grid.
inline constexpr int32_t kStarterGanttButtonLeft = 900, kStarterGanttButtonWidth = 100;

// The button «Поставки» that opens the deliveries' Gantt form (the list form of «Поставка»); without
// that form or a client session it raises kStarterNoGanttForm.
class TStarterDeliveriesButton : public TDActionButton {
  KX_CLASS(TStarterDeliveriesButton, TDActionButton)

 public:
  using TDActionButton::TDActionButton;
  void CreateControl() override;
  void Execute() override;
};
inline constexpr std::string_view kStarterNoGanttForm = "Форма поставок не найдена"_cp;

// TStarterDeliveriesButton into the entity class registry (once).
void RegisterStarterGanttClasses();

// «Поставка» with its attributes when it is missing, inside the caller's alteration session; the
// references only to the classes that exist.
void AddStarterDeliveryClass(TMetaConstructor& constructor);
// In a designer start of local mode, for a store this making made: the sample deliveries of the first
// two goods (in their own modify session). True when it made them.
bool MakeStarterDeliveries(bool newStore);
// With the data started: one line a delivery, in the order they were made: the good's and the
// supplier's names, the planned start and end, the actual start and end and the expected date joined by
// " | " (an empty date gives an empty field; the walk reads what a drag and the chart's menu stored).
std::vector<std::string> StarterDeliveryLines();
// The list form «Поставки» of «Поставка» with its Gantt tree when the class has no list form yet; needs
// what MakeStarterDesktopForm needs. True when it made it.
bool MakeStarterGanttForm();
// The button «Поставки» under the goods grid (nothing without the class or its Gantt form).
void PlaceStarterGanttButton(TDesignDesktop& desktop);

}  // namespace kx
