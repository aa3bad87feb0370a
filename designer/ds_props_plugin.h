#pragma once
// TDSPropsPlugin: the design action "ShowDSProps" ("Предоставляемые источники данных", image "ds"),
// offered in the design menus of entity kinds 2, 3 and 4, which opens the data-source list dialog
// (designdialogs/ds_dialogs.h) modally for the selected entity on the desktop. TDSPropsActionMapper allows
// it when the selected entity is a design form or a decoration panel: the entities that provide data
// sources. User-interface thread only.
#include <string_view>

#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class IEntitySession;
class TDesignAction;
class TDSListDialog;

inline constexpr std::string_view kDSPropsPluginCaption = "Список источников данных"_cp;
inline constexpr std::string_view kDSPropsPluginDescription =
    "Редактирование и просмотр списка источников данных компонента"_cp;
inline constexpr std::string_view kShowDSPropsActionName = "ShowDSProps";
inline constexpr std::string_view kShowDSPropsCaption = "Предоставляемые источники данных"_cp;
inline constexpr std::string_view kShowDSPropsImage = "ds";

class TDSPropsPlugin : public TCoreClientPlugin {
  KX_CLASS(TDSPropsPlugin, TCoreClientPlugin)

 public:
  explicit TDSPropsPlugin(platform::TComponent* owner);
  // The action joins the session's design actions.
  void SessionStarted() override;
  // The list dialog for the session's selected entity, modal, on the session's desktop; nothing without
  // a selected entity.
  void ShowDSProps(IEntitySession& session);

  TDesignAction* ShowDSPropsAction() const { return action_; }
  // The list dialog while it shows; none.
  TDSListDialog* Dialog() const { return dialog_; }

 private:
  TDesignAction* action_;
  TDSListDialog* dialog_ = nullptr;
};

// Allows "ShowDSProps" for a design form or a decoration panel.
class TDSPropsActionMapper : public TCustomActionMapper {
  KX_CLASS(TDSPropsActionMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The plugin into PluginClasses (when started) and the mapper into ActionMapperClassList, once.
void RegisterDSPropsPlugin();

}  // namespace kx
