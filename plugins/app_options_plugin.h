#pragma once
// The program's options dialog. TAppOptionsPlugin offers the action "Настройка приложения"
// (Ctrl+Alt+O, image "configure", category "Системные"), which joins the desktop's action list when the
// plugin is made and becomes a toolbar tool of every session at its start. The action opens
// TAppOptionsDialog "Настройки программы" over the desktop, placed at the invoking control, without a
// modal loop; while the dialog exists the action stays disabled (an action disabler the dialog owns), so
// a second Ctrl+Alt+O does nothing.
//
// The dialog is a tree-page dialog: at creation it walks the option-page registry
// (scenario/app_options.h) in registration order, asks each class IsAvailable and adds a page of each
// class that is; the first page is selected. A page class whose constructor fails is left out with a
// log line, so one broken page does not keep the dialog from opening.
//
// User-interface thread only.
#include <string_view>
#include <vector>

#include "controls/tree_page_dialog.h"
#include "foundation/text.h"
#include "scenario/app_options.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;

inline constexpr std::string_view kAppOptionsChannel = "DP_AppOptions";
inline constexpr std::string_view kAppOptionsPluginCaption = "Настройки приложения"_cp;
inline constexpr std::string_view kAppOptionsPluginHint = "Отображает окно с настройками приложения."_cp;
inline constexpr std::string_view kAppOptionsActionName = "A373F3C3372C24C33A15817F12858C696";
inline constexpr std::string_view kAppOptionsActionCaption = "Настройка приложения"_cp;
inline constexpr std::string_view kAppOptionsImage = "configure";
inline constexpr std::string_view kAppOptionsDialogCaption = "Настройки программы"_cp;
inline constexpr std::string_view kPluginsSystemCategory = "Системные"_cp;

class TAppOptionsDialog : public TKxTreePageDialog {
  KX_CLASS(TAppOptionsDialog, TKxTreePageDialog)

 public:
  // Adds a page of every available registered class (see the header comment) and selects the first.
  explicit TAppOptionsDialog(platform::TComponent* owner);
  ~TAppOptionsDialog() override;

  // The pages in the order they were added.
  const std::vector<TAppOptPropPanelCustom*>& Pages() const { return pages_; }
  // The page of a class; none when the dialog has none of it.
  TAppOptPropPanelCustom* FindPage(const TClassInfo& cls) const;

 private:
  std::vector<TAppOptPropPanelCustom*> pages_;
};

class TAppOptionsPlugin : public TCoreClientPlugin {
  KX_CLASS(TAppOptionsPlugin, TCoreClientPlugin)

 public:
  explicit TAppOptionsPlugin(platform::TComponent* owner);
  ~TAppOptionsPlugin() override;

  void AfterConstruction() override;
  void SessionStarted() override;

  // Opens the dialog (see the header comment); nothing while one exists.
  void ShowOptions();

  TKxAction* OptionsAction() const { return action_; }
  // The open dialog; none when it is closed.
  TAppOptionsDialog* Dialog() const { return dialog_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TKxAction* action_ = nullptr;
  TAppOptionsDialog* dialog_ = nullptr;
};

}  // namespace kx
