// The program's start-up runs every library's units in order and ends them in reverse; an unreadable
// "kx.kxr" ends the start quietly, with every unit that did start ended again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "foundation/class_registry.h"
#include "foundation/registry.h"
#include "foundation/sys_log.h"
#include "objmodel/func_manager.h"
#include "objmodel/type_plugins.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "scenario/data_part.h"
#include "scenario/sc_registries.h"
#include "script/script_root.h"

namespace kx {
namespace {

// Keeps the names a TStartup reports, in call order, with starts apart from ends. The callback
// from Trace() holds this recorder's address, so the recorder must stay in place and outlive the
// start-up object; both tests declare it before that object, so it is destroyed after it.
struct TRecorder {
  std::vector<std::string> starts, ends;
  TStartup::TTrace Trace() {
    // The view is copied into a string of the recorder's own, so the name need not outlive the
    // call.
    return [this](bool starting, std::string_view unit) { (starting ? starts : ends).emplace_back(unit); };
  }
};

// The whole expected sequence, compared element by element, so adding, removing or moving a unit
// in the program needs the same change here. The failure test takes the first ten names, up to
// "Startup", as its prefix; a unit inserted among them shifts that count.
const std::vector<std::string> kUnitOrder = {
    "RegistryStore", "RegistryAccess", "DataCore",   "JobManager", "Files",        "SysLog",
    "Config",        "GlobalSettings", "ExceptionHook", "Startup", "TimeEngine",   "FloatEngine",
    "KxMask",        "Atoms",          "AtomCells",  "Images",     "OMAddresses",  "TypePlugins",
    "FuncManager",   "ScriptRuntime", "KxServiceErrors", "KxBlobStore", "KxTracedValues", "ValueEngine",
    "omStoreFunctional", "omIncomingFuncs", "omOutgoingFuncs", "omTrActionRealization", "omDataEngine", "Functionals", "KxControls", "SC_Base", "SC_Client", "SC_Server", "AppOptions", "SC_Sessions", "ScreenShots", "FormLoadOptions", "omValue", "ImageTypePlugin", "ScriptDialogs", "DecorEntities", "StdScenarioActions", "SC_DataSources", "DP_Login", "DP_FileUpdaterCl", "DataFields", "DP_ValueParts", "DP_ActionButtons", "DP_Grid", "TreeCustom", "DP_Tree", "DP_GanttTree", "StarterGantt", "StarterMap", "DP_ListReader", "DP_Design", "KxReports", "RepText", "ReportGantt", "ReportFields", "DP_PrintCounters", "DP_ReportsPlugin", "DP_Map", "MetaStructAlteration", "MetaConstructor", "RouteScaner", "SourceManager", "MetaConstructorStarter", "DesignDialogs", "DesignForms", "DP_ToolBars", "ComProps", "kxAdapterCustom", "kxCmdServer", "kxShtrihMFrkAdapter", "uFRDriver", "FunctionUnitFR", "FunctionUnitShtrihMFRK", "VCap", "TableDriver", "DP_Recalc", "DP_Search", "DP_ExecuteInfo", "DP_AppOptions", "DP_DesktopOptions", "DP_PluginMan", "DP_ScreenShot", "DP_DataImport", "DP_BlobStore", "DP_UserHelp", "DP_WindowList", "OmImagesStore", "DP_Calculator", "DP_DataAnalysis", "DP_Halt", "DP_TransactBrowserSrv", "DP_TransactBrowser", "FirstAppTaskDVAlt", "SecondAppTaskDVAlt", "ThirdAppTaskDVAlt", "DP_Export", "DP_Blob", "DP_Users", "omAnalyser", "DP_OMAnalize", "DataStarter"};

// Built from reverse iterators: {"A", "B", "C"} gives {"C", "B", "A"}, and an empty list stays
// empty.
std::vector<std::string> Reversed(std::vector<std::string> v) { return {v.rbegin(), v.rend()}; }

TEST(Startup, UnitsStartInOrderAndEndInReverse) {
  testing::TempFolder tmp;
  TRecorder rec;
  {
    // Destroyed at the closing brace below, while rec is still alive to receive the end calls.
    TStartup startup(rec.Trace());
    StartKestrovane(startup);
    EXPECT_EQ(rec.starts, kUnitOrder);
    EXPECT_EQ(startup.StartedUnits(), kUnitOrder);
    EXPECT_TRUE(IsRegistryStoreOpen());  // "kx.kxr" made in the working folder
    EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "kx.kxr"));
    EXPECT_TRUE(SysLogInitialized());
    EXPECT_TRUE(GlobalClassListStarted());
    // An exact count: one outgoing functional more or fewer fails here until the number is
    // changed.
    EXPECT_EQ(TFuncManager::Instance().GetCount(kFuncKindOutgoing), 103);  // the functionals' standard order
    EXPECT_NE(TypePluginClasses().FindClassOrNil("TImageTypePlugin"), nullptr);
    // Streaming the name tells which class is missing, since all passes of the loop fail at the
    // same line.
    for (const char* part : {"TDPCalc", "TDPVar", "TDPListValue", "TDPCalcExt"})
      EXPECT_NE(DataPartClasses().FindClassOrNil(part), nullptr) << part;
    for (const char* entity : {"TReportForm", "TReportPage", "TReportPanel", "TReportTable"})
      EXPECT_NE(EntityClassList().FindClassOrNil(entity), nullptr) << entity;
    for (const char* entity : {"TReportGanttHeaderField", "TReportGanttItemField", "TReportGanttBand", "TReportGanttMarker"})
      EXPECT_NE(EntityClassList().FindClassOrNil(entity), nullptr) << entity;
    // The grid and its columns load from stored forms.
    for (const char* entity : {"TDGrid", "TDGridEdit", "TDGridCheck"})
      EXPECT_NE(EntityClassList().FindClassOrNil(entity), nullptr) << entity;
    // The devices library gives the full script context its units FR and SHTRIHMFRK.
    EXPECT_NE(FindScriptUnitFactory("FR"), nullptr);
    EXPECT_NE(FindScriptUnitFactory("SHTRIHMFRK"), nullptr);
    EXPECT_TRUE(rec.ends.empty());
  }  // the end of the start-up object ends everything
  EXPECT_EQ(rec.ends, Reversed(kUnitOrder));
  EXPECT_FALSE(IsRegistryStoreOpen());
  EXPECT_FALSE(SysLogInitialized());
  EXPECT_FALSE(GlobalClassListStarted());
  // The manager can still be reached after the end, so this checks that the registrations
  // themselves were withdrawn, from 103 back to none.
  EXPECT_EQ(TFuncManager::Instance().GetCount(kFuncKindOutgoing), 0);
  EXPECT_EQ(FindScriptUnitFactory("FR"), nullptr);
  EXPECT_EQ(FindScriptUnitFactory("SHTRIHMFRK"), nullptr);
}

TEST(Startup, UnreadableRegistryStoreEndsTheStartQuietly) {
  testing::TempFolder tmp;
  std::filesystem::create_directory(tmp.Path() / "kx.kxr");  // a folder where the store file should be
  TRecorder rec;
  TStartup startup(rec.Trace());
  try {
    StartKestrovane(startup);
    // FAIL() returns from the test at once, so the checks after the catch run only when an EAbort
    // was raised.
    FAIL() << "the start went on without the registry store";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message, "реестр не инициализирован"_cp);
  }
  // The start-up unit was the last to start; everything before it has ended again, last first.
  const std::vector<std::string> started(kUnitOrder.begin(), kUnitOrder.begin() + 10);
  // A name is traced before its unit has finished starting: "Startup", the tenth, is listed
  // although its start fails.
  EXPECT_EQ(rec.starts, started);
  // The failing unit gets no end call, so nine names are expected, from "ExceptionHook" back to
  // "RegistryStore".
  EXPECT_EQ(rec.ends, Reversed({started.begin(), started.end() - 1}));
  // The start-up object is still alive here, so the units were ended during the failed start and
  // not by the destructor.
  EXPECT_TRUE(startup.StartedUnits().empty());
  EXPECT_FALSE(SysLogInitialized());
  EXPECT_FALSE(GlobalClassListStarted());
}

}  // namespace
}  // namespace kx
