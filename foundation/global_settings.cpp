/*
 * Turns configuration keys into typed values. A getter names a section and a key, usually with a
 * default, and a small helper fetches the value and converts it to text, integer or boolean; the
 * folder helper builds on the text one and makes the result absolute. Nothing is cached here, so
 * two calls can differ if the configuration changes between them, and a caller that needs one
 * steady value must keep its own copy. A few getters do more: the display size is parsed from
 * text, and the rollback folder is derived from the work area when it has no key of its own.
 */
#include "foundation/global_settings.h"

#include "foundation/config.h"
#include "foundation/conversion.h"
#include "foundation/file_services.h"
#include "foundation/reg_expr.h"
#include "foundation/sys_log.h"

namespace kx {

namespace {

std::string Text(std::string_view section, std::string_view key, std::string_view def = {}) {
  return GetConfigValue(section, key).GetString(def);
}
int32_t Int(std::string_view section, std::string_view key, int32_t def) {
  return GetConfigValue(section, key).GetInt(def);
}
bool Bool(std::string_view section, std::string_view key, bool def) {
  return GetConfigValue(section, key).GetBool(def);
}
// The default is expanded in the same way as a configured text, so defaults can be written
// relative to the working folder.
std::string Folder(std::string_view section, std::string_view key, std::string_view def = {}) {
  return ExpandFromStartDir(Text(section, key, def));
}

}  // namespace

// The instance is built on the first call, so it can be used from the initializers of other static
// objects; the language makes that first construction thread-safe.
TKxGlobalInfo& GetGlobalInfo() {
  static TKxGlobalInfo instance;
  return instance;
}

std::string TKxGlobalInfo::AppIcon() const {
  // An empty text is returned unexpanded, because expanding it would give the working folder and
  // callers could no longer tell that no icon is set.
  const std::string icon = Text("common", "AppIcon");
  return icon.empty() ? icon : ExpandFromStartDir(icon);
}
std::string TKxGlobalInfo::AppTitle() const { return Text("common", "AppTitle"); }

void TKxGlobalInfo::DisplaySize(int32_t& width, int32_t& height) const {
  const std::string text = Text("common", "DisplaySize", "320x240");
  // The pattern is anchored at both ends: "800x600" gives 800 and 600, while "800 x 600" or
  // "800x600x32" does not match. An unset key yields the default text, which parses, so it logs
  // nothing.
  TRegExpr re("^(\\d+)x(\\d+)$");
  // Digits alone do not guarantee success: "99999999999x600" matches the pattern but does not fit
  // 32 bits, so the conversion fails.
  if (re.Exec(text) && TryStrToInt(re.Match(1), width) && TryStrToInt(re.Match(2), height)) return;
  // Both sides are set again, since the width may already have been converted when the height
  // failed.
  width = 320;
  height = 240;
  TSysLog::WriteTo(kGlobalChannel, "Ошибка в синтаксисе [Common] DisplaySize в конфигурационном файле"_cp);
}

std::string TKxGlobalInfo::ImageCaptureFolder() const { return Text("common", "ImageCaptureFolder"); }
std::string TKxGlobalInfo::LogInitAddr() const { return Text("common", "LogInitAddr", "127.0.0.1:10000"); }
int32_t TKxGlobalInfo::NetworkPort() const { return Int("common", "NetworkPort", 11000); }
int32_t TKxGlobalInfo::NetworkTimeout() const { return Int("common", "NetworkTimeout", 20000); }
int32_t TKxGlobalInfo::Priority() const { return Int("common", "Priority", 0); }
int32_t TKxGlobalInfo::RollBackPointFrequency() const { return Int("common", "RollBackPointFrequency", 2000); }

int32_t TKxGlobalInfo::ArchiveDeep() const { return Int("object_service", "ArchiveDeep", 5); }
bool TKxGlobalInfo::CanMultiCut() const { return Bool("object_service", "CanMultiCut", false); }
int32_t TKxGlobalInfo::CellTryCount() const { return Int("object_service", "CellTryCount", 3); }
int32_t TKxGlobalInfo::CellTryPause() const { return Int("object_service", "CellTryPause", 400); }
bool TKxGlobalInfo::ClearTrans() const { return Bool("object_service", "ClearTrans", false); }
bool TKxGlobalInfo::ConvertPersonalToKxS2007() const {
  return Bool("object_service", "ConvertPersonalToKxS2007", false);
}
bool TKxGlobalInfo::Personal() const { return Bool("object_service", "Personal", false); }
int32_t TKxGlobalInfo::SimpleStoreKind() const { return Int("object_service", "SimpleStoreKind", 1); }

std::string TKxGlobalInfo::BlobsPath() const { return Folder("blobs", "path", "blobs"); }

int32_t TKxGlobalInfo::ErrorsFilesLimit() const { return Int("clearing", "errorsfileslimit", 200); }
// The defaults are 3 x 1048576 = 3145728 here and 2 x 1048576 = 2097152 for the next getter.
// Nothing here keeps the second below the first when they are configured.
int32_t TKxGlobalInfo::LogFilesSizeMax() const { return Int("clearing", "logfilessizemax", 0x300000); }
int32_t TKxGlobalInfo::LogFilesSizeTrunc() const { return Int("clearing", "logfilessizetrunc", 0x200000); }

bool TKxGlobalInfo::DebugActions() const { return Bool("debug", "actions", false); }
bool TKxGlobalInfo::LogDataModify() const { return Bool("debug", "LogDataModify", false); }
bool TKxGlobalInfo::LogDataModifySkipNum() const { return Bool("debug", "LogDataModifySkipNum", false); }
bool TKxGlobalInfo::LogListDataModify() const { return Bool("debug", "LogListDataModify", false); }
bool TKxGlobalInfo::LogModifyBegin() const { return Bool("debug", "LogModifyBegin", false); }
int32_t TKxGlobalInfo::LogInFuncCalcTime() const { return Int("debug", "LogInFuncCalcTime", 0); }

std::string TKxGlobalInfo::LockerErrorStr() const { return Text("locker", "errorstr"); }
int32_t TKxGlobalInfo::LockerEventAttr() const { return Int("locker", "eventattr", 0); }
int32_t TKxGlobalInfo::LockerEventClass() const { return Int("locker", "eventclass", 0); }
std::string TKxGlobalInfo::LockDate() const { return Text("locker", "lockdate"); }
std::string TKxGlobalInfo::LockDatePath() const { return Text("locker", "lockdatepath"); }

std::string TKxGlobalInfo::MetaPath() const { return Folder("meta", "path", "meta"); }
bool TKxGlobalInfo::Idvlock() const { return Bool("meta", "Idvlock", false); }
// The only switch in this class that is on when its key is absent.
bool TKxGlobalInfo::IdvSavePosition() const { return Bool("meta", "IdvSavePosition", true); }
bool TKxGlobalInfo::DoSocketOptimization() const { return Bool("meta", "DoSocketOptimization", false); }
// Returned as written: unlike the meta path, a relative text stays relative, and an unset key
// gives an empty text.
std::string TKxGlobalInfo::BackUpDir() const { return Text("meta", "BackUpDir"); }
std::string TKxGlobalInfo::TransactionsFile() const { return Text("meta", "TransactionsFile"); }
std::string TKxGlobalInfo::ServerUpdatePath() const { return Folder("meta", "ServerUpdatePath", "Client\\Update\\meta"); }

int32_t TKxGlobalInfo::ReportFilesCount() const { return Int("reperts", "filescount", 5); }

std::string TKxGlobalInfo::ScenarioPath() const { return Folder("scenario", "path"); }

// With the defaults a bank takes 262144 x 64 = 16777216 bytes. The two keys are independent, so
// setting only the cluster size to 32 halves the bank to 8388608 bytes.
int32_t TKxGlobalInfo::ClastersByBank() const { return Int("standart_store", "clastersbybank", kNewStoreClustersByBank); }
int32_t TKxGlobalInfo::ClasterSize() const { return Int("standart_store", "clastersize", kNewStoreClusterSize); }
bool TKxGlobalInfo::NotArc() const { return Bool("standart_store", "notarc", false); }
int32_t TKxGlobalInfo::PointsLimit() const { return Int("standart_store", "pointslimit", 20); }
int32_t TKxGlobalInfo::PointsLimit2() const { return Int("standart_store", "pointslimit2", 100); }

std::string TKxGlobalInfo::WorkPath() const {
  const std::string configured = Text("standart_store", "workpath");
  if (configured.empty()) return JoinPath(ExpandFromStartDir("kxs"), "WorkArea");
  return ExpandFromStartDir(configured);
}

std::string TKxGlobalInfo::RollbackPath() const {
  std::string path = Text("standart_store", "rollbackpath");
  // Derived from the work area, so moving that moves this folder too: a work area of D:\data\work
  // gives D:\data\RollBack.
  if (path.empty()) path = JoinPath(ExtractFilePath(WorkPath()), "RollBack");
  return ExpandFromStartDir(path);
}

std::string TKxGlobalInfo::FullJournalPath() const {
  std::string path = Text("standart_store", "fulljournalpath");
  // The second key is consulted only when the first gives an empty text, so the first wins when
  // both are set.
  if (path.empty()) path = Text("standart_store", "rollback2path");
  // Empty has to stay empty here; expansion would turn "not configured" into the working folder.
  return path.empty() ? path : ExpandFromStartDir(path);
}

bool TKxGlobalInfo::ObjTrashAutoClear() const { return Bool("objtrash", "autoclear", false); }
int32_t TKxGlobalInfo::ObjTrashClearMinimum() const { return Int("objtrash", "clearminimum", 200); }
int32_t TKxGlobalInfo::ObjTrashKeepMinimum() const { return Int("objtrash", "keepminimum", 1000); }

std::string TKxGlobalInfo::BuiltInPassword() const { return Text("users", "BuiltInPassword", "830517"); }

}  // namespace kx
