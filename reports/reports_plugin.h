#pragma once
// The reports plugin, TReportsPlugin ("Отчеты"): the form plugin of report forms (forms of kind 2,
// built as TReportForm owned by the load request's owner), and the designer's five actions that place
// report elements:
//   "PlaceReportButton"    on a data form (entity kind 2): a report button through TPlaceReportMaster;
//   "PlaceReportMainPanel" on a report page: a main band (no grid placing);
//   "PlaceReportLabel"     on a report item: a text decoration;
//   "PlaceReportPanel"     on a report item: a frame decoration;
//   "PlaceReportTable"     on a report item: a table with its data line, then TReportPlaceTableDialog;
//                          confirmed, the table is 50 high per band; cancelled, the table goes.
// Every placing announces its design change first, builds the new entity, places it on the grid of the
// target's report page (report elements) or at the default step (the button), and focuses it; a failure
// frees the new entity and passes on. A target of the wrong class raises kReportTargetClassFmt (the
// mapper offers each action only where it fits).
//
// TRepActionMapper decides which actions the selected entity offers, in the order of its rules (see
// MapActions). UI thread only.
#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/text.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_selection.h"

namespace kx {

class IEntitySession;
class TDReportButton;
class TDesignAction;
class TReportDecor;
class TReportPanel;
class TReportTable;

inline constexpr std::string_view kReportsPluginCaption = "Отчеты"_cp;
inline constexpr std::string_view kReportsPluginDescription = "Предоставляет набор действий для работы с отчетами"_cp;
inline constexpr std::string_view kReportsPluginGroup = "Дизайн"_cp;
inline constexpr std::string_view kReportsPluginImage = "list:printer";

inline constexpr std::string_view kPlaceReportButtonAction = "PlaceReportButton";
inline constexpr std::string_view kPlaceReportMainPanelAction = "PlaceReportMainPanel";
inline constexpr std::string_view kPlaceReportLabelAction = "PlaceReportLabel";
inline constexpr std::string_view kPlaceReportPanelAction = "PlaceReportPanel";
inline constexpr std::string_view kPlaceReportTableAction = "PlaceReportTable";

inline constexpr std::string_view kReportButtonChange = "Создание отчетной кнопки"_cp;
inline constexpr std::string_view kReportMainPanelChange = "Создание основной панели"_cp;
inline constexpr std::string_view kReportLabelChange = "Создание метки"_cp;
inline constexpr std::string_view kReportTableChange = "Создание таблицы"_cp;
// A placing action on an entity of another class (the entity's class and the class needed follow).
inline constexpr std::string_view kReportTargetClassFmt = "Неверный класс сущности: %s вместо %s"_cp;
// The report button wizard on a form without data sources.
inline constexpr std::string_view kReportButtonNoSources =
    "На форме нет источников данных: отчетной кнопке не с чем связать отчет"_cp;
// The height a new table band gets (0.1 mm).
inline constexpr int32_t kReportTableBandHeight = 50;

inline constexpr size_t kReportsActionCount = 5;

class TReportsPlugin : public TCustomFormPlugin {
  KX_CLASS(TReportsPlugin, TCustomFormPlugin)

 public:
  explicit TReportsPlugin(platform::TComponent* owner);

  // A new TReportForm owned by the owner of the request being served.
  TCustomFormEntity* CreateFormEntity() override;
  // The base only for a form declared of kind 2.
  void LoadForm() override;
  // The five actions join the session's actions.
  void SessionStarted() override;

  // The placings on the session's selected entity (see the header comment); none when nothing is
  // selected or the wizard is cancelled.
  TDReportButton* PlaceReportButton(IEntitySession& session);
  TReportPanel* PlaceMainPanel(IEntitySession& session);
  TReportDecor* PlaceDecor(IEntitySession& session, bool label);
  TReportTable* PlaceTable(IEntitySession& session);

  TDesignAction* Action(size_t index) const { return actions_.at(index); }

 private:
  std::array<TDesignAction*, kReportsActionCount> actions_{};
};

class TRepActionMapper : public TCustomActionMapper {
  KX_CLASS(TRepActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  // For the selected entity E, in order:
  //   1. kind 2 and a container (1 or 2): allow PlaceReportButton;
  //   2. a report page: allow PlaceReportMainPanel;
  //   3. a band or decoration: allow PlaceReportLabel, PlaceReportPanel, PlaceReportTable;
  //   4. a data line band or a page: deny the delete action;
  //   5. kind 4 (text reports): deny the visual properties and the decoration panel actions;
  //   6. a page, a table, or a band of the running titles, main or footer: allow the data-source page;
  //   7. a band or decoration: allow the placing action; a table: deny it.
  void MapActions() override;
};

// The report button, the plugin and the mapper into their registries.
void RegisterReportsPlugin();

}  // namespace kx
