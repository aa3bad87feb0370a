/*
 * Hands the start-up object the application's plugins and services as a series of named units,
 * each with a start routine and either an end routine or nullptr when there is nothing to undo.
 * Most start routines live with their plugin; the lambdas here put class descriptors into the
 * plugin class list, and three of them also add a page to the options dialog. Those three are
 * paired with an end routine that removes the page again.
 */
#include "plugins/plugins_library.h"

#include "foundation/startup.h"
#include "plugins/action_list_page.h"
#include "plugins/app_data_version_tasks.h"
#include "plugins/app_options_plugin.h"
#include "plugins/blob_attr.h"
#include "plugins/blob_store_plugin.h"
#include "plugins/calculator.h"
#include "plugins/data_analysis.h"
#include "plugins/data_export_plugin.h"
#include "plugins/data_import_plugin.h"
#include "plugins/desktop_options.h"
#include "plugins/exec_info.h"
#include "plugins/halt_save_stat.h"
#include "plugins/object_search.h"
#include "plugins/om_analyze_dialog.h"
#include "plugins/om_image_store.h"
#include "plugins/recalc_button.h"
#include "plugins/screenshot_plugin.h"
#include "plugins/table_drivers.h"
#include "plugins/transact_browser.h"
#include "plugins/transact_browser_srv.h"
#include "plugins/user_help.h"
#include "plugins/users_plugin.h"
#include "plugins/window_list.h"
#include "scenario/app_options.h"
#include "scenario/sc_base.h"

namespace kx {

void RegisterPluginsLibrary(TStartup& startup) {
  startup.Start("TableDriver", InitTableDriverUnit, DoneTableDriverUnit);
  // The routine looks each class up by name before adding it, so a repeated call adds nothing
  // twice. If the plugin class list is not started, it leaves the plugin class out without an
  // error, yet still registers the button and its action mapper.
  startup.Start("DP_Recalc", RegisterRecalcButton, nullptr);
  startup.Start("DP_Search", RegisterObjectSearch, nullptr);
  // The unit's own start comes before the registration, and the end routine belongs to that first
  // step.
  startup.Start("DP_ExecuteInfo", [] {
    StartExecuteInfoUnit();
    RegisterExecuteInfo();
  }, EndExecuteInfoUnit);
  startup.Start("DP_AppOptions", [] { PluginClasses().RegisterClasses({&TAppOptionsPlugin::StaticClass()}); },
                nullptr);
  startup.Start("DP_DesktopOptions", [] {
    PluginClasses().RegisterClasses({&TDesktopUserOptPlugin::StaticClass()});
    AppOptPages().Register<TDesktopAppOptPanel>();
  }, [] {
    // The page list may already be gone when this end routine runs, so it is asked for only after
    // the started check. The start half has no such check and needs the list to be there. Only the
    // page is withdrawn here; the plugin class stays in its list.
    if (AppOptPagesStarted()) AppOptPages().Unregister(TDesktopAppOptPanel::StaticClass());
  });
  startup.Start("DP_PluginMan", [] {
    PluginClasses().RegisterClasses({&TActionManPlugin::StaticClass()});
    AppOptPages().Register<TActionListPropPanel>();
  }, [] {
    if (AppOptPagesStarted()) AppOptPages().Unregister(TActionListPropPanel::StaticClass());
  });
  startup.Start("DP_ScreenShot", [] {
    PluginClasses().RegisterClasses({&TScreenShotPlugin::StaticClass()});
    AppOptPages().Register<TScreenShotPropPanel>();
  }, [] {
    if (AppOptPagesStarted()) AppOptPages().Unregister(TScreenShotPropPanel::StaticClass());
  });
  startup.Start("DP_DataImport", RegisterDataImportPlugin, nullptr);
  startup.Start("DP_BlobStore", RegisterBlobStorePlugin, nullptr);
  startup.Start("DP_UserHelp", RegisterUserHelp, nullptr);
  startup.Start("DP_WindowList", [] { PluginClasses().RegisterClasses({&TWindowListPlugin::StaticClass()}); },
                nullptr);
  // Succeeds without adding a store when the image manager is not started yet or when slot 4 is
  // already taken, so a missing "om" store shows up as no error from this unit.
  startup.Start("OmImagesStore", RegisterOMImageStore, nullptr);
  startup.Start("DP_Calculator", [] { PluginClasses().RegisterClasses({&TCalcPlugin::StaticClass()}); }, nullptr);
  startup.Start("DP_DataAnalysis", RegisterDataAnalysisPlugin, nullptr);
  startup.Start("DP_Halt", RegisterHaltSaveStatPlugins, nullptr);
  startup.Start("DP_TransactBrowserSrv", RegisterTransactBrowserSrv, nullptr);
  startup.Start("DP_TransactBrowser", RegisterTransactBrowser, nullptr);
  startup.Start("FirstAppTaskDVAlt", InitFirstAppTaskDVAltUnit, DoneFirstAppTaskDVAltUnit);
  startup.Start("SecondAppTaskDVAlt", InitSecondAppTaskDVAltUnit, DoneSecondAppTaskDVAltUnit);
  startup.Start("ThirdAppTaskDVAlt", InitThirdAppTaskDVAltUnit, DoneThirdAppTaskDVAltUnit);
  startup.Start("DP_Export", RegisterDataExportPlugin, nullptr);
  startup.Start("DP_Blob", RegisterBlobAttrUnit, nullptr);
  startup.Start("DP_Users", RegisterUsersPlugin, nullptr);
  // The analyser has two units: this one has an end routine, while the plugin registration after
  // it has none.
  startup.Start("omAnalyser", StartOMAnalyserUnit, EndOMAnalyserUnit);
  startup.Start("DP_OMAnalize", RegisterOMAnalizePlugin, nullptr);
}

}  // namespace kx
