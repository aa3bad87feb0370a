#pragma once
// Placing object-model entities on data forms, desktops, reports and text reports. TDesignOMEntityPlugin
// owns two design actions (entity kinds 2, 3 and 4):
//   "PlaceAction"   "Разместить сущность": the wizard (designer/place_entity_dialog.h), then one field,
//                   class panel or table per chosen attribute, placed row by row from the menu point;
//                   the last one is focused.
//   "SEPropsAction" "Свойства сущности": the entity property dialog for the selected entity, anchored at
//                   its control; after OK the entity refreshes its view.
// TDOMEActionMapper offers them, with the decoration commands, for the selection. Entities made before a
// failing one stay on the form; the failing one is freed. UI thread only.
#include <cstdint>
#include <string_view>

#include "designdialogs/om_tree_managers.h"
#include "designer/place_views.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class TClientSession;
class TCustomDataSource;
class TDesignAction;
class TEntityPlacer;
class TOMDesignPlaceEntityDialog;
class TScenarioEntity;

inline constexpr std::string_view kOMEntityPluginCaption = "Компоненты объектной модели"_cp;
inline constexpr std::string_view kOMEntityPluginDescription =
    "Предоставляет набор компонентов объектной модели, таких какатрибуты, ссылки, классовые панели"_cp;
inline constexpr std::string_view kOMEntityPluginGroup = "Дизайн"_cp;
inline constexpr std::string_view kOMEntityPluginImage = "classes";
inline constexpr std::string_view kPlaceEntityActionName = "PlaceAction";
inline constexpr std::string_view kPlaceEntityActionCaption = "Разместить сущность"_cp;
inline constexpr std::string_view kSEPropsActionName = "SEPropsAction";
inline constexpr std::string_view kSEPropsActionCaption = "Свойства сущности"_cp;
inline constexpr std::string_view kNoDataSourceToPlace = "Нет источника данных"_cp;
inline constexpr std::string_view kNoFittingView = "Не удалось найти поле ввода/вывода подходящего типа"_cp;
inline constexpr std::string_view kPlacingChangeCaption = "Размещение сущности"_cp;
// Entity kinds 2, 3 and 4.
inline constexpr uint8_t kOMEntityActionKinds = (1 << 2) | (1 << 3) | (1 << 4);

// The data source a placement starts from: the one bound to the entity or its nearest ancestor with one,
// else the first own data source of the nearest entity up the chain that has some; none.
TCustomDataSource* PlacingDataSource(TScenarioEntity& entity);

// One entity per address, in order, each placed by the placer and shown: made by the chosen view when
// exactly one address is given, else by the first view of FindViewsForAttr (no output function); the
// base placement gives the data source, parent, refined class and function. No fitting view raises
// kNoFittingView; an entity whose creation or placement fails is freed and the error passes on, the
// entities made before it stay. Answers the last entity made; none.
TScenarioEntity* PlaceAttrEntities(const TPlaceViewList& views, TPlaceAttrView* chosen, const TOMAddrCopies& addresses,
                                   const TPlacement& base, TEntityPlacer& placer);

class TDesignOMEntityPlugin : public TCoreClientPlugin {
  KX_CLASS(TDesignOMEntityPlugin, TCoreClientPlugin)

 public:
  explicit TDesignOMEntityPlugin(platform::TComponent* owner);
  ~TDesignOMEntityPlugin() override;
  // Both actions join the session.
  void SessionStarted() override;

  // The commands on the session's selection.
  void PlaceEntity();
  void ShowEntityProps();

  TDesignAction* PlaceAction() const { return place_; }
  TDesignAction* SEPropsAction() const { return props_; }

 protected:
  // Shows the wizard modally; true on Finish.
  virtual bool RunWizard(TOMDesignPlaceEntityDialog& dialog);

 private:
  TClientSession* Session() const;
  TDesignAction* place_ = nullptr;
  TDesignAction* props_ = nullptr;
};

// The program's plugin; none.
TDesignOMEntityPlugin* DesignOMEntityPlugin();

class TDOMEActionMapper : public TCustomActionMapper {
  KX_CLASS(TDOMEActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The plugin and the mapper into their registries (each once).
void RegisterOMEntityPlacing();

}  // namespace kx
