#pragma once
// Placing grids in design mode. TGridPlugin ("Сценарная сетка") gives the designer three commands:
// "PlaceGridAction" asks in TGridPlaceDialog for one of the list data sources of the nearest entity that
// owns data sources and places a new grid bound to it; "ColumnMoveLeft" (Ctrl+Left) and
// "ColumnMoveRight" (Ctrl+Right) move the selected grid column one place, never past the grid's ends.
// TGridActionMapper offers them: placing on a design form or a decoration panel, the moves and
// "EditTextAction" on a column, "CreateLabelAction" on a grid.
//
// The wizard needs the designer's data-source tree (design_dialogs.h); without the design dialogs there is
// no wizard and placing raises kGridNoDesignDialogs. UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/master_dialog.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class IDSListTree;
class IEntitySession;
class TCustomDataSource;
class TDesignAction;
class TDGrid;
class TDSList;
class TScenarioEntity;

inline constexpr std::string_view kGridPluginName = "Сценарная сетка"_cp;
inline constexpr std::string_view kGridPluginDescription = "Сценарная сетка и все что с ней связано"_cp;
inline constexpr std::string_view kGridPluginGroup = "Дизайн"_cp;
inline constexpr std::string_view kGridPluginImage = "classes";
inline constexpr std::string_view kPlaceGridActionName = "PlaceGridAction";
inline constexpr std::string_view kPlaceGridCaption = "Разместить сетку"_cp;
inline constexpr std::string_view kColumnMoveLeftName = "ColumnMoveLeft";
inline constexpr std::string_view kColumnMoveLeftCaption = "Переместить колонку влево"_cp;
inline constexpr std::string_view kColumnMoveRightName = "ColumnMoveRight";
inline constexpr std::string_view kColumnMoveRightCaption = "Переместить колонку вправо"_cp;
inline constexpr std::string_view kGridPlaceDialogCaption = "Размещение сетки"_cp;
inline constexpr std::string_view kGridPlacePageCaption = "Укажите источник данных"_cp;
inline constexpr std::string_view kGridNoDesignDialogs = "Диалоги дизайнера не загружены"_cp;
// The design actions' entity-kind bits.
inline constexpr uint8_t kGridDesignActionKinds = 4;

// The list data sources of the nearest entity, from `entity` upwards, that owns data sources (a list
// that does not own them; empty when none has any).
std::unique_ptr<TDSList> CollectListDataSources(TScenarioEntity* entity);
// Shows the wizard modally at the screen point (on the main form) over the list; the chosen data source,
// none when cancelled.
TCustomDataSource* AskListDataSource(TDSList& list, TPoint screenPoint);

// The wizard: one page holding the data-source tree; Finish (OK) only while a data source is selected.
class TGridPlaceDialog : public TKxMasterDialog {
  KX_CLASS(TGridPlaceDialog, TKxMasterDialog)

 public:
  // Raises kGridNoDesignDialogs without the design dialogs.
  explicit TGridPlaceDialog(platform::TComponent* owner);
  ~TGridPlaceDialog() override;

  // The data sources offered (not owned; outlives the dialog's use).
  void SetDSList(TDSList* list) { list_ = list; }
  TKxMasterPage* GetNextPage() override;
  void PageChanged() override;
  // Takes the selected data source as the result.
  void Apply() override;
  // Finish enabled exactly while a data source is selected.
  void UpdateFinish();

  TKxMasterPage* SourcePage() const { return page_; }
  IDSListTree& Tree() const { return *tree_; }
  TCustomDataSource* Result() const { return result_; }

 private:
  void EnterSourcePage();

  TKxMasterPage* page_ = nullptr;
  std::unique_ptr<IDSListTree> tree_;
  TDSList* list_ = nullptr;
  TCustomDataSource* result_ = nullptr;
};

class TGridPlugin : public TCoreClientPlugin {
  KX_CLASS(TGridPlugin, TCoreClientPlugin)

 public:
  explicit TGridPlugin(platform::TComponent* owner);
  // The three actions join the session's design actions.
  void SessionStarted() override;

  // The wizard over the list data sources; on Finish a new grid under the selected entity, bound, placed
  // at the selection's point, shown and focused. None when cancelled or nothing is selected; a failure
  // frees the new grid and passes the error on.
  TDGrid* PlaceGrid(IEntitySession& session);
  // Nothing in run mode; otherwise the selected column moves one place left (delta -1) or right (+1)
  // when it is not at that end already.
  void MoveColumn(IEntitySession& session, int32_t delta);

  TDesignAction* PlaceAction() const { return place_; }
  TDesignAction* MoveLeftAction() const { return moveLeft_; }
  TDesignAction* MoveRightAction() const { return moveRight_; }

 protected:
  // Shows the wizard modally at the screen point over the list; the chosen data source, none.
  virtual TCustomDataSource* AskDataSource(TDSList& list, TPoint screenPoint);

 private:
  TDesignAction* place_ = nullptr;
  TDesignAction* moveLeft_ = nullptr;
  TDesignAction* moveRight_ = nullptr;
};

class TGridActionMapper : public TCustomActionMapper {
  KX_CLASS(TGridActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The grid plugin and mapper into their registries.
void RegisterGridPlacing();

}  // namespace kx
