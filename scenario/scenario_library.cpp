#include "scenario/scenario_library.h"

#include "foundation/startup.h"
#include "scenario/app_options.h"
#include "scenario/form_load_options.h"
#include "scenario/image_type_plugin.h"
#include "scenario/om_value.h"
#include "scenario/ref_val_setting_selector.h"
#include "scenario/client_session.h"
#include "scenario/decor_entities.h"
#include "scenario/error_snap.h"
#include "scenario/sc_base.h"
#include "scenario/sc_registries.h"
#include "scenario/script_dialogs.h"
#include "scenario/server_session.h"
#include "scenario/server_setting.h"
#include "scenario/std_scenario_actions.h"

namespace kx {

void RegisterScenarioLibrary(TStartup& startup) {
  startup.Start("SC_Base", StartPluginClasses, EndPluginClasses);
  startup.Start("SC_Client", StartClientClassLists, EndClientClassLists);
  startup.Start("SC_Server", StartServerPluginClassList, EndServerPluginClassList);
  // The option pages of the options dialog, registered by the units of the designer tools and plugins.
  startup.Start("AppOptions", StartAppOptPages, EndAppOptPages);
  // The client application's sessions: the client session and, in local mode, the server session.
  startup.Start("SC_Sessions", [] {
    RegisterClientSessionFactory();
    RegisterServerSessionFactory();
    RegisterServerSettingFactory();
    RegisterRefValSettingSelector();
  }, [] {
    UnregisterRefValSettingSelector();
    SetServerSettingFactory(nullptr);
    UnregisterServerSessionFactory();
    UnregisterClientSessionFactory();
  });
  startup.Start("ScreenShots", nullptr, DoneScreenShots);
  RegisterFormLoadOptionsUnit(startup);
  startup.Start("omValue", RegisterOMValueClass, nullptr);
  startup.Start("ImageTypePlugin", RegisterImageTypePlugin, nullptr);
  startup.Start("ScriptDialogs", StartScriptDialogs, EndScriptDialogs);
  // Labels, images and panels placed on forms, and the plugin whose actions create them.
  startup.Start("DecorEntities", RegisterDecorEntityClasses, nullptr);
  // The designer's everyday commands on selected entities and their mapper.
  startup.Start("StdScenarioActions", RegisterStdScenarioActions, nullptr);
}

}  // namespace kx
