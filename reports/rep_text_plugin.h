#pragma once
// The design commands of text reports: TRepTextPlugin ("Текстовые отчеты") adds six design actions
// that create lines, labels, special symbols, lists and the two containers under the designer's
// selection; TRepTextActionMapper offers each only where it makes sense (a container holds either
// lines, stacked, or elements, side by side, never both from the commands).
//
// Every command announces its design change, creates the entity with the selection's entity as owner
// and parent, builds its control and selects it; on an error the half-built entity is freed and the
// error passes on. Nothing happens without a selection.
//
// UI thread only.
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class TCustomDataSource;
class TDesignAction;
class TDSList;
class TRepTextBoolContainer;
class TRepTextLabel;
class TRepTextLine;
class TRepTextList;
class TRepTextSpecSymbol;
class TRepTextXMLContainer;
class TScenarioEntity;

inline constexpr std::string_view kRepTextPluginCaption = "Текстовые отчеты"_cp;
inline constexpr std::string_view kRepTextPluginDescription = "Работа с отчетами, выгружаемыми в текстовом виде"_cp;
inline constexpr std::string_view kRepTextPluginCategory = "Дизайн"_cp;
inline constexpr std::string_view kRepTextPluginImage = "list:printer";
inline constexpr uint8_t kRepTextActionKinds = 16;

inline constexpr std::string_view kNewTextLineAction = "A3CB82990C3D144219C55D249DF9BC726";
inline constexpr std::string_view kNewTextLabelAction = "D94EDA72D2E04986BD8460323D743EE9";
inline constexpr std::string_view kNewTextSymbolAction = "CAC408AE55234277B0B303A01DAB9F8D";
inline constexpr std::string_view kPlaceTextListAction = "A1DD58815C87F4CE6B04F5996C1BDA44D";
inline constexpr std::string_view kPlaceTextXMLAction = "BE026CBE4A5D4442A6AAF6C6DE357B38";
inline constexpr std::string_view kPlaceTextBoolAction = "BB6B648FE47D45BE924BF5AD81DA63A2";

inline constexpr std::string_view kNewTextLineChange = "Создание строки в текстовом отчёте"_cp;
inline constexpr std::string_view kNewTextLabelChange = "Создание метки в текстовом отчёте"_cp;
inline constexpr std::string_view kNewTextSymbolChange = "Создание специального символа"_cp;
inline constexpr std::string_view kPlaceTextListChange = "Размещение списка в текстовом отчёте"_cp;
inline constexpr std::string_view kPlaceTextXMLChange = "Размещение XML контейнера в текстовом отчёте"_cp;
inline constexpr std::string_view kPlaceTextBoolChange = "Размещение логического контейнера в текстовом отчёте"_cp;
// The formulas new containers start with.
inline constexpr std::string_view kNewXMLContainerFormula = "\"XML_тег\""_cp;
inline constexpr std::string_view kNewBoolContainerFormula = "true";

// Chooses the data source a new list shows among the list data sources of the form, offered at a
// point of the screen; none when the user cancels. By default the grid placing dialog asks.
using TTextListChooser = std::function<TCustomDataSource*(TDSList& lists, TPoint screenPoint)>;
// Installs the chooser (none: the default again); answers the previous one. Tests answer for the user.
TTextListChooser SetTextListChooser(TTextListChooser chooser);

inline constexpr size_t kRepTextActionCount = 6;

class TRepTextPlugin : public TCoreClientPlugin {
  KX_CLASS(TRepTextPlugin, TCoreClientPlugin)

 public:
  explicit TRepTextPlugin(platform::TComponent* owner);
  // The six actions join the session's actions.
  void SessionStarted() override;

  // After the selected line (same place in the control and entity order) or last in the selected list
  // or container.
  TRepTextLine* NewLine(IEntitySession& session);
  TRepTextLabel* NewLabel(IEntitySession& session);
  TRepTextSpecSymbol* NewSpecSymbol(IEntitySession& session);
  // The form's list data sources offered through the chooser; none when cancelled.
  TRepTextList* PlaceList(IEntitySession& session);
  TRepTextXMLContainer* PlaceXMLContainer(IEntitySession& session);
  TRepTextBoolContainer* PlaceBoolContainer(IEntitySession& session);

  TDesignAction* Action(size_t index) const { return actions_.at(index); }

 private:
  std::array<TDesignAction*, kRepTextActionCount> actions_{};
};

class TRepTextActionMapper : public TCustomActionMapper {
  KX_CLASS(TRepTextActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The plugin into the plugin registry and the mapper into the action-mapper registry.
void RegisterRepTextPlugin();

}  // namespace kx
