/*
 * Brings up the program's libraries and class registrations in one fixed sequence on the caller's
 * TStartup, from the foundation through values, object model, storage and engine to controls, data
 * parts, reports, designer and plugins. Each step is either a library's own register function or a
 * named Start with a begin function and an end function, null where there is nothing to undo.
 * Later steps build on earlier ones, so the place of a line matters. If a step raises, the guard
 * set up first ends what has been started and the exception goes on to the caller.
 */
#include "app/startup.h"

#include "app/starter_gantt.h"
#include "app/starter_map.h"
#include "construction/construction_library.h"
#include "controls/controls_init.h"
#include "dataparts/data_fields.h"
#include "dataparts/datapart_design.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_grid.h"
#include "dataparts/dp_tree.h"
#include "dataparts/dp_tree_part.h"
#include "dataparts/list_reader.h"
#include "dataparts/std_buttons.h"
#include "dataparts/value_data_parts.h"
#include "designdialogs/designdialogs_library.h"
#include "designer/designer_library.h"
#include "devices/devices_library.h"
#include "engine/data_starter.h"
#include "engine/engine_library.h"
#include "functionals/functionals_library.h"
#include "objmodel/objmodel_library.h"
#include "platform/scope_exit.h"
#include "plugins/file_updater.h"
#include "plugins/plugins_library.h"
#include "reports/dmap.h"
#include "reports/print_counters.h"
#include "reports/rep_gantt_fields.h"
#include "reports/rep_text.h"
#include "reports/report_fields.h"
#include "reports/report_scale.h"
#include "reports/reports_plugin.h"
#include "scenario/app_login_plugin.h"
#include "scenario/cl_data_source.h"
#include "scenario/scenario_library.h"
#include "script_runtime/script_runtime_library.h"
#include "storage/storage_library.h"
#include "values/values_library.h"

namespace kx {

void StartKestrovane(TStartup& startup) {
  auto endStarted = ScopeExit([&] { startup.EndAll(); });  // a start that raised: the others end again
  StartFoundation(startup);
  RegisterValuesLibrary(startup);
  RegisterObjModelLibrary(startup);
  RegisterScriptRuntimeLibrary(startup);
  RegisterStorageLibrary(startup);
  RegisterEngineLibrary(startup);
  RegisterFunctionalsLibrary(startup);
  // The controls: skins, dialogs, built-in images and the image store "res" (the default system images
  // go into the store "sys" once the client application has registered it, RunClientApplication).
  startup.Start("KxControls", RegisterControls, DoneControls);
  RegisterScenarioLibrary(startup);
  // Two calls in one step: the class list is started before the classes are registered, and the
  // single end function then closes the list for both.
  startup.Start("SC_DataSources", [] {
    StartDataSourceClassList();
    RegisterDataSourceClasses();
  }, EndDataSourceClassList);
  startup.Start("DP_Login", RegisterAppLoginPlugin, nullptr);
  startup.Start("DP_FileUpdaterCl", RegisterFileUpdaterPlugin, nullptr);
  startup.Start("DataFields", RegisterDataFields, nullptr);
  startup.Start("DP_ValueParts", RegisterValueDataParts, nullptr);
  startup.Start("DP_ActionButtons", RegisterActionButtons, nullptr);
  startup.Start("DP_Grid", RegisterGridClasses, nullptr);
  startup.Start("TreeCustom", RegisterTreeTemplateClasses, nullptr);
  startup.Start("DP_Tree", RegisterTreeClasses, nullptr);
  startup.Start("DP_GanttTree", RegisterGanttTreeDesign, nullptr);
  startup.Start("StarterGantt", RegisterStarterGanttClasses, nullptr);
  startup.Start("StarterMap", RegisterStarterMapClasses, nullptr);
  startup.Start("DP_ListReader", RegisterListReader, nullptr);
  startup.Start("DP_Design", RegisterDataPartDesign, nullptr);
  RegisterReportsLibrary(startup);
  // Unlike its neighbours this step has an end function, since the hooks it is paired with have to
  // be taken out again when the startup ends.
  startup.Start("RepText", StartRepTextUnit, UnregisterRepTextHooks);
  startup.Start("ReportGantt", RegisterReportGanttClasses, nullptr);
  startup.Start("ReportFields", RegisterReportFieldClasses, nullptr);
  startup.Start("DP_PrintCounters", RegisterPrintCounterClasses, nullptr);
  startup.Start("DP_ReportsPlugin", RegisterReportsPlugin, nullptr);
  startup.Start("DP_Map", RegisterDMap, nullptr);
  RegisterConstructionLibrary(startup);
  RegisterDesignDialogsLibrary(startup);
  RegisterDesignerLibrary(startup);
  RegisterDevicesLibrary(startup);
  RegisterPluginsLibrary(startup);
  // The data starter makes the metadata constructor through the maker metadata construction installs, and
  // every commit waits through construction's hook for a pending save of the metadata.
  RegisterDataStarter(startup);
  // Reached only when every step has succeeded. From here the guard does nothing, and the started
  // parts stay up after the return; ending them is left to whoever holds the startup object. A new
  // step belongs above this line, or a failure in it would leave the earlier ones running.
  endStarted.Dismiss();
}

}  // namespace kx
