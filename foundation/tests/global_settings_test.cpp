// Global settings: every key's default and type, reading from the configuration, derived folders.
#include "foundation/global_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>

#include "foundation/config.h"
#include "foundation/conversion.h"
#include "foundation/file_services.h"
#include "foundation/sys_log.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

// Guards gLogLines. It isn't recursive, so it must not be held while calling code that may log.
std::mutex gLogLock;
// Lines pile up across calls and tests; a test that checks them has to clear them first.
std::vector<std::string> gLogLines;

// The callbacks capture nothing, which is why the lines go to variables outside the fixture. Each
// line is stored as channel|text.
const TLogSinkEntries kCaptureSink{[](int32_t, const char*, const char*) -> int32_t { return 1; },
                                   [](const char* channel, int32_t, const char* text) {
                                     std::lock_guard lock(gLogLock);
                                     gLogLines.push_back(std::string(channel) + "|" + text);
                                   },
                                   [] {}};

// Returns a copy made under the lock, so the caller can compare it without holding the lock.
std::vector<std::string> LogLines() {
  std::lock_guard lock(gLogLock);
  return gLogLines;
}

// Members are built in declaration order, with the temporary folder first, and destroyed in
// reverse, so the log capture and the configuration end before the folder does.
class GlobalSettings : public ::testing::Test {
 protected:
  // Runs after the members are built, so the capturing sink is already in place when logging is
  // initialised.
  void SetUp() override { InitSysLog(sloOption1 | sloOption2); }
  // Replaces the whole config.ini, then drops the loaded configuration so that the next getter
  // reads the new text. The file has to be written before the drop; keys from an earlier call
  // don't survive.
  void Configure(const std::string& ini) {
    std::ofstream(tmp_.Path() / "config.ini", std::ios::binary) << ini;
    FreeAppConfig();
  }
  std::string Under(std::string_view name) { return JoinPath(GetStartDir(), name); }
  testing::TempFolder tmp_;
  TScopedConfig config_;
  TScopedLogSink capture_{&kCaptureSink};
};

const TKxGlobalInfo& G() { return GetGlobalInfo(); }

// One row ties a section and key to its getter. The getter is a function rather than a stored
// value, so it can be called again after the configuration changes.
struct IntSetting {
  const char* section;
  const char* key;
  std::function<int32_t()> get;
  // Serves both as the expected default and as the base for a different value to write.
  int32_t def;
};

// Section and key texts go into the generated configuration just as they are spelled here, apart
// from case. A row whose spelling differs from what the getter looks up fails the reading test,
// not the default one.
std::vector<IntSetting> IntSettings() {
  return {
      {"common", "NetworkPort", [] { return G().NetworkPort(); }, 11000},
      {"common", "NetworkTimeout", [] { return G().NetworkTimeout(); }, 20000},
      {"common", "Priority", [] { return G().Priority(); }, 0},
      {"common", "RollBackPointFrequency", [] { return G().RollBackPointFrequency(); }, 2000},
      {"object_service", "ArchiveDeep", [] { return G().ArchiveDeep(); }, 5},
      {"object_service", "CellTryCount", [] { return G().CellTryCount(); }, 3},
      {"object_service", "CellTryPause", [] { return G().CellTryPause(); }, 400},
      {"object_service", "SimpleStoreKind", [] { return G().SimpleStoreKind(); }, 1},
      {"clearing", "errorsfileslimit", [] { return G().ErrorsFilesLimit(); }, 200},
      {"clearing", "logfilessizemax", [] { return G().LogFilesSizeMax(); }, 3145728},
      {"clearing", "logfilessizetrunc", [] { return G().LogFilesSizeTrunc(); }, 2097152},
      {"debug", "LogInFuncCalcTime", [] { return G().LogInFuncCalcTime(); }, 0},
      {"locker", "eventattr", [] { return G().LockerEventAttr(); }, 0},
      {"locker", "eventclass", [] { return G().LockerEventClass(); }, 0},
      {"reperts", "filescount", [] { return G().ReportFilesCount(); }, 5},
      {"standart_store", "clastersbybank", [] { return G().ClastersByBank(); }, 262144},
      {"standart_store", "clastersize", [] { return G().ClasterSize(); }, 64},
      {"standart_store", "pointslimit", [] { return G().PointsLimit(); }, 20},
      {"standart_store", "pointslimit2", [] { return G().PointsLimit2(); }, 100},
      {"objtrash", "clearminimum", [] { return G().ObjTrashClearMinimum(); }, 200},
      {"objtrash", "keepminimum", [] { return G().ObjTrashKeepMinimum(); }, 1000},
  };
}

struct BoolSetting {
  const char* section;
  const char* key;
  std::function<bool()> get;
  bool def;
};

// IdvSavePosition is the only row that defaults to true, and so the only one that is written as
// "no".
std::vector<BoolSetting> BoolSettings() {
  return {
      {"object_service", "CanMultiCut", [] { return G().CanMultiCut(); }, false},
      {"object_service", "ClearTrans", [] { return G().ClearTrans(); }, false},
      {"object_service", "ConvertPersonalToKxS2007", [] { return G().ConvertPersonalToKxS2007(); }, false},
      {"object_service", "Personal", [] { return G().Personal(); }, false},
      {"debug", "actions", [] { return G().DebugActions(); }, false},
      {"debug", "LogDataModify", [] { return G().LogDataModify(); }, false},
      {"debug", "LogDataModifySkipNum", [] { return G().LogDataModifySkipNum(); }, false},
      {"debug", "LogListDataModify", [] { return G().LogListDataModify(); }, false},
      {"debug", "LogModifyBegin", [] { return G().LogModifyBegin(); }, false},
      {"meta", "Idvlock", [] { return G().Idvlock(); }, false},
      {"meta", "IdvSavePosition", [] { return G().IdvSavePosition(); }, true},
      {"meta", "DoSocketOptimization", [] { return G().DoSocketOptimization(); }, false},
      {"standart_store", "notarc", [] { return G().NotArc(); }, false},
      {"objtrash", "autoclear", [] { return G().ObjTrashAutoClear(); }, false},
  };
}

// The default is a std::string, so the comparison goes by content and not by pointer.
struct TextSetting {
  const char* section;
  const char* key;
  std::function<std::string()> get;
  std::string def;
};

std::vector<TextSetting> TextSettings() {
  return {
      {"common", "AppTitle", [] { return G().AppTitle(); }, ""},
      {"common", "ImageCaptureFolder", [] { return G().ImageCaptureFolder(); }, ""},
      {"common", "LogInitAddr", [] { return G().LogInitAddr(); }, "127.0.0.1:10000"},
      {"locker", "errorstr", [] { return G().LockerErrorStr(); }, ""},
      {"locker", "lockdate", [] { return G().LockDate(); }, ""},
      {"locker", "lockdatepath", [] { return G().LockDatePath(); }, ""},
      {"meta", "BackUpDir", [] { return G().BackUpDir(); }, ""},
      {"meta", "TransactionsFile", [] { return G().TransactionsFile(); }, ""},
  };
}

// No configuration is written here, so each getter has to fall back to its built-in value.
TEST_F(GlobalSettings, EveryKeyHasItsDefault) {
  for (const auto& s : IntSettings()) EXPECT_EQ(s.get(), s.def) << s.key;
  for (const auto& s : BoolSettings()) EXPECT_EQ(s.get(), s.def) << s.key;
  for (const auto& s : TextSettings()) EXPECT_EQ(s.get(), s.def) << s.key;
  EXPECT_EQ(G().StateOpenTryCount(), 3);
  EXPECT_EQ(G().AppIcon(), "");
  EXPECT_EQ(G().BlobsPath(), Under("blobs"));
  EXPECT_EQ(G().MetaPath(), Under("meta"));
  // The backslashes stay in the returned path; only the joint with the start folder is made by
  // JoinPath.
  EXPECT_EQ(G().ServerUpdatePath(), Under("Client\\Update\\meta"));
  EXPECT_EQ(G().ScenarioPath(), GetStartDir());
  EXPECT_EQ(G().WorkPath(), JoinPath(Under("kxs"), "WorkArea"));
  EXPECT_EQ(G().RollbackPath(), JoinPath(Under("kxs"), "RollBack"));
  // An unset journal path stays empty and isn't expanded to the start folder.
  EXPECT_EQ(G().FullJournalPath(), "");
  int32_t w = 0, h = 0;
  G().DisplaySize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST_F(GlobalSettings, EveryKeyIsReadWithItsTypeWhateverTheCase) {
  std::string ini;
  std::string lastSection;
  // Upper-cases the section and lower-cases the key, so both usually differ from the spelling in
  // the tables and lookup has to ignore case.
  auto line = [&](const char* section, const char* key, const std::string& value) {
    // A header is written only when the section changes. Sections such as common and meta return
    // in a later table, so their header appears twice and the reader has to take keys from both
    // places.
    if (lastSection != section) ini += "[" + UpperText(section) + "]\n";
    lastSection = section;
    ini += LowerText(key) + "=" + value + "\n";
  };
  // The written value must differ from the default, or a getter that ignores the file would pass.
  // NetworkPort, for example, is written as 11007 against a default of 11000.
  for (const auto& s : IntSettings()) line(s.section, s.key, std::to_string(s.def + 7));
  for (const auto& s : BoolSettings()) line(s.section, s.key, s.def ? "no" : "yes");
  // The key is part of the value, as in "vAppTitle", so a getter that reads the wrong key is
  // caught.
  for (const auto& s : TextSettings()) line(s.section, s.key, "v" + std::string(s.key));
  Configure(ini);
  for (const auto& s : IntSettings()) EXPECT_EQ(s.get(), s.def + 7) << s.key;
  for (const auto& s : BoolSettings()) EXPECT_EQ(s.get(), !s.def) << s.key;
  for (const auto& s : TextSettings()) EXPECT_EQ(s.get(), "v" + std::string(s.key)) << s.key;
}

TEST_F(GlobalSettings, PresentButBadValuesRaise) {
  // A key that is present but blank isn't the same as an absent one: NetworkPort= raises instead
  // of giving 11000, and the blank flag raises instead of giving true.
  Configure("[common]\nNetworkPort=\nPriority=high\n[meta]\nIdvSavePosition=\n");
  EXPECT_THROW(G().NetworkPort(), EConvertError);
  EXPECT_THROW(G().Priority(), EConvertError);
  EXPECT_THROW(G().IdvSavePosition(), EKxException);
}

// Bad sizes don't raise as other settings do: the getter falls back to 320 x 240 and logs a
// message.
TEST_F(GlobalSettings, DisplaySizeNeedsTwoNumbersAndALowerCaseX) {
  struct Case {
    const char* text;
    int32_t w, h;
    bool logged;
  };
  // A capital X, another separator, a space, a missing number and blank text are all refused.
  // 99999999999 is well formed but exceeds the largest 32-bit value, 2147483647.
  const Case cases[] = {{"640x480", 640, 480, false}, {"1024x768", 1024, 768, false}, {"640X480", 320, 240, true},
                        {"640*480", 320, 240, true},  {"640 x480", 320, 240, true},  {"x480", 320, 240, true},
                        {"99999999999x1", 320, 240, true}, {"", 320, 240, true}};
  for (const Case& c : cases) {
    Configure(std::string("[Common]\nDisplaySize=") + c.text + "\n");
    {
      // The block ends the lock before DisplaySize runs; its message goes through the sink, which
      // takes the same mutex and would otherwise deadlock. Clearing after Configure leaves only
      // the lines of this case.
      std::lock_guard lock(gLogLock);
      gLogLines.clear();
    }
    int32_t w = 0, h = 0;
    G().DisplaySize(w, h);
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
    // The whole list is compared, so an extra line or a repeated message fails too.
    const std::vector<std::string> expected =
        c.logged ? std::vector<std::string>{"kxGlobal|" + std::string("Ошибка в синтаксисе [Common] DisplaySize в конфигурационном файле"_cp)}
                 : std::vector<std::string>{};
    EXPECT_EQ(LogLines(), expected) << c.text;
  }
}

TEST_F(GlobalSettings, DerivedFolders) {
  Configure("[standart_store]\nworkpath=/data/store/work\n");
  // An absolute path is used as it stands, without the start folder.
  EXPECT_EQ(G().WorkPath(), "/data/store/work");
  // With no path of its own, the rollback folder sits next to the work folder: /data/store/work
  // gives /data/store/RollBack.
  EXPECT_EQ(G().RollbackPath(), "/data/store/RollBack");
  Configure("[standart_store]\nworkpath=mywork\nrollback2path=journal\n");
  EXPECT_EQ(G().WorkPath(), Under("mywork"));
  // mywork lies directly under the start folder, so its sibling RollBack does too.
  EXPECT_EQ(G().RollbackPath(), Under("RollBack"));
  // rollback2path supplies the journal path when fulljournalpath is absent, and doesn't affect
  // RollbackPath.
  EXPECT_EQ(G().FullJournalPath(), Under("journal"));
  // Sets both journal keys to show that fulljournalpath wins, and an explicit rollbackpath to show
  // that it replaces the folder derived from the work path.
  Configure("[standart_store]\nfulljournalpath=/full\nrollback2path=journal\nrollbackpath=rb\n[blobs]\npath=/b\n"
            "[scenario]\npath=sc\n[common]\nAppIcon=app.ico\n");
  EXPECT_EQ(G().FullJournalPath(), "/full");
  EXPECT_EQ(G().RollbackPath(), Under("rb"));
  EXPECT_EQ(G().BlobsPath(), "/b");
  EXPECT_EQ(G().ScenarioPath(), Under("sc"));
  EXPECT_EQ(G().AppIcon(), Under("app.ico"));
}

}  // namespace
}  // namespace kx
