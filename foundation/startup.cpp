/*
 * Starts the foundation's units in a fixed order and keeps their end functions on a stack, so that
 * shutdown undoes them in reverse. StartFoundation fills the TStartup; a unit listed with a null
 * start is there only to fix when its end runs. The single-instance step keeps its own
 * process-wide guard and flag, which no unit's end releases. It reads the configuration, so it
 * belongs after StartFoundation.
 */
#include "foundation/startup.h"

#include <atomic>

#include "foundation/class_registry.h"
#include "foundation/config.h"
#include "foundation/file_services.h"
#include "foundation/global_settings.h"
#include "foundation/job_manager.h"
#include "foundation/registry.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"

namespace kx {

namespace {

const TSysLog kStartupLog("Startup");

std::unique_ptr<platform::TProcessSingleton> gGuard;
std::atomic<bool> gSingleInstanceRun{false};

void StartStartupUnit() {
  OpenStartupRegistryStore();
  // The first lookup builds the configuration, now that its first source (the store) is open.
  const std::string address = GetGlobalInfo().LogInitAddr();
  InitSysLog(sloOption1 | sloOption2, {}, address);
  RegisterQuietTest(KxQuietTest);
}

}  // namespace

void TStartup::Start(std::string unit, const std::function<void()>& start, std::function<void()> end) {
  if (trace_) trace_(true, unit);
  if (start) start();
  started_.push_back({std::move(unit), std::move(end)});
}

void TStartup::EndAll() {
  while (!started_.empty()) {
    // The entry leaves the list before its end runs, so a failing end is not tried again when the
    // destructor calls EndAll.
    TEntry entry = std::move(started_.back());
    started_.pop_back();
    if (trace_) trace_(false, entry.Unit);
    if (!entry.End) continue;
    try {
      entry.End();
    } catch (const std::exception& e) {
      kStartupLog.WriteFmt("end of unit %s failed: %s", {entry.Unit, e.what()});
    }
  }
}

std::vector<std::string> TStartup::StartedUnits() const {
  std::vector<std::string> names;
  for (const TEntry& e : started_) names.push_back(e.Unit);
  return names;
}

void StartFoundation(TStartup& startup) {
  startup.Start("RegistryStore", InitRegistryUnit, DoneRegistryUnit);
  // The store is opened by the "Startup" unit below; this entry makes CloseRegistryStore run just
  // before DoneRegistryUnit.
  startup.Start("RegistryAccess", nullptr, CloseRegistryStore);
  startup.Start("DataCore", StartGlobalClassList, EndGlobalClassList);
  startup.Start("JobManager", [] { InitJobManagerUnit(); }, DoneJobManagerUnit);
  startup.Start("Files", InitFileServices, nullptr);
  // The "Startup" unit starts the log, but its end stands here so that it runs after
  // DoneExceptionHook and FreeAppConfig.
  startup.Start("SysLog", nullptr, DoneSysLogUnit);
  startup.Start("Config", nullptr, FreeAppConfig);
  startup.Start("GlobalSettings", [] { (void)GetGlobalInfo(); }, nullptr);
  startup.Start("ExceptionHook", InitExceptionHook, DoneExceptionHook);
  startup.Start("Startup", StartStartupUnit, nullptr);
}

std::string ConfiguredAppName() {
  return GetConfigValue("common", "appname").GetString("kestrovane");
}

bool TakeSingleInstanceGuard() {
  auto guard = std::make_unique<platform::TProcessSingleton>(ConfiguredAppName());
  // An empty name skips the search for another instance, and the run still counts as the single
  // one. On false the local guard is destroyed and gGuard stays as it was.
  if (!guard->AppName().empty() && guard->ActivateOtherInstance()) return false;
  // No handler yet: requests that come before the program sets its own are kept for it.
  gGuard = std::move(guard);
  SetSingleInstanceRun();
  // An invalid level raises with the guard and the flag already set; they stay until
  // ReleaseSingleInstanceGuard.
  SetProcessPriority(GetGlobalInfo().Priority());
  return true;
}

platform::TProcessSingleton* SingleInstanceGuard() { return gGuard.get(); }

void ReleaseSingleInstanceGuard() {
  gGuard.reset();
  gSingleInstanceRun = false;
}

void SetSingleInstanceRun() { gSingleInstanceRun = true; }
bool IsSingleInstanceRun() { return gSingleInstanceRun; }

}  // namespace kx
