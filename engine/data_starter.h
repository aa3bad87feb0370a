#pragma once
// The data starter: brings the data side of the program up and down. One instance exists for the whole
// process (the unit "DataStarter" makes it with its log channel). Restart / Start with a mode
//   0 server, 1 network client, 2 local
// build the object service of the configured kind, the blob stores of the mode, the data engine and the
// transaction engine, publish the engine (GetTransactionEngine), make the metadata constructor with the
// keeper of the mode's metadata file, start the service and replay its journal when the mode keeps data
// locally (0 and 2), load the metadata of the mode, make the built-in users, run the data-version tasks
// and clean up old files. Stop takes all of it down again.
//
// A start that fails leaves the starter stopped, with its previous mode, submode and flags, nothing
// published and the service stopped; a start on a started starter is refused before anything is built.
// The engine parts are built on every start (also after a client start), while the service is started,
// replayed and read only in modes 0 and 2.
//
// One thread (the user-interface thread) uses the starter.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/transaction_engine.h"
#include "foundation/text.h"
#include "platform/component.h"

namespace kx {

class TFileMetaDeclKeeper;
class TOMMetaConstructor;
class TServiceTracedValues;
class TStartup;

inline constexpr std::string_view kDataStarterLogChannel = "DataStarter";
inline constexpr std::string_view kStarterNotStarted = "not isStarted";
inline constexpr std::string_view kStarterStartedTwice = "попытка повторного старта"_cp;
inline constexpr std::string_view kStarterServiceFailed = "не удалось запустить сервис... вылет"_cp;
inline constexpr std::string_view kNoStoredMetadata = "В базе данных отсутствую метаданные"_cp;
inline constexpr std::string_view kClientGotNoMetadata = "клиент не получил метаданных"_cp;
inline constexpr std::string_view kAutoMetaSameVersion =
    "Файл автоприменения содержит ту же версию метаданных... пропускается"_cp;
inline constexpr std::string_view kAutoMetaApplied = "Метаданные загружены из файла \"%s\""_cp;
inline constexpr std::string_view kAutoMetaDamaged = "Файл автоприменения не загружен: %s"_cp;
inline constexpr std::string_view kDesignerMetaLine = "Метаданные: модификация-%d изменены-%s"_cp;
inline constexpr std::string_view kCleanGarbageFailed = "Ошибка при зачистке мусора."_cp;
inline constexpr std::string_view kStopFailedOnStartFailure = "Остановка после неудачного старта: %s"_cp;
inline constexpr std::string_view kIdvPositionForced =
    "База уже содержит объекты: конструктор метаданных получает IdvSavePosition вопреки настройке, "
    "значения атрибутов остаются на своих местах"_cp;

inline constexpr std::string_view kConvertJobID = "{14607EB0-65A1-4E5A-9ACA-43CE87F92C14}";
inline constexpr std::string_view kConvertJobCaption = "Перенос данных"_cp;
inline constexpr std::string_view kMetaManagerJobID = "FA56EDA7-7B16-461C-8BBF-BCF34F3FEFB8";
inline constexpr std::string_view kMetaManagerJobCaption = "Запуск менеджера метаданных"_cp;
inline constexpr std::string_view kCleanGarbageJobID = "{31D5D9AD-DC40-4E24-912A-D3557C84A45B}";
inline constexpr std::string_view kCleanGarbageJobCaption = "Очистка мусора"_cp;
inline constexpr std::string_view kSocketOptimizationJobID = "{8038AA0B-91D5-4C18-8980-08FF81ED843E}";
inline constexpr std::string_view kSocketOptimizationJobCaption = "Оптимизация соединителей"_cp;

inline constexpr std::string_view kMetaServerFile = "MetaServer.xml";
inline constexpr std::string_view kMetaClientFile = "MetaClient.xml";
inline constexpr std::string_view kMetaLocalFile = "MetaLocal.xml";
inline constexpr std::string_view kMetaAutoFile = "MetaAuto.xml";
inline constexpr std::string_view kErrorsFolder = "Errors";
inline constexpr std::string_view kErrorFileMask = "*ошибка*.*"_cp;

inline constexpr uint8_t kStarterModeServer = 0;
inline constexpr uint8_t kStarterModeClient = 1;
inline constexpr uint8_t kStarterModeLocal = 2;
inline constexpr uint8_t kDesignerSubmode = 2;
inline constexpr uint8_t kStartFlagOpenAll = 4;  // StartFlags bit 2
inline constexpr uint8_t kStartedService = 1;    // StartedParts bit 0
inline constexpr uint8_t kStartedMetadata = 2;   // StartedParts bit 1

// The published transaction engine (none between Stop and Start).
TTransactionEngine* GetTransactionEngine();

// The data-version tasks run at every start in modes 0 and 2 (the tasks' unit installs them; none:
// nothing runs). Gives back the runner it replaces.
using TDataVersionTasksRunner = std::function<void(TTransactionEngine& engine)>;
TDataVersionTasksRunner SetDataVersionTasksRunner(TDataVersionTasksRunner runner);

// The flags the starter gives the metadata constructor it makes, from section "meta" (Idvlock, default
// false; IdvSavePosition, default true). Where the store already holds objects, their values live at
// the attributes' positions, so IdvSavePosition is given set whatever the setting says.
struct TMetaConstructorStartParams {
  bool Idvlock = false;
  bool IdvSavePosition = true;
};

// How the starter makes the global constructor (the caller owns it). Metadata construction, which lies
// above the engine, installs the maker at its start-up; without one the starter uses the object model's
// factory (CreateMetaConstructor), which tests fill with constructors of their own. Gives back the maker
// it replaces.
using TMetaConstructorMaker = std::function<TOMMetaConstructor*(const TMetaConstructorStartParams& params)>;
TMetaConstructorMaker SetMetaConstructorMaker(TMetaConstructorMaker maker);

// The metadata file of a mode under the metadata folder (meta\path); other modes raise
// "CASE OUT OF RANGE: AMode".
std::string MetaFileOfMode(uint8_t mode);
std::string AutoMetaFile();

class TDataStarter : public TComponent {
  KX_CLASS(TDataStarter, TComponent)

 public:
  TDataStarter();
  // Stops a started starter (a failure is logged).
  ~TDataStarter() override;

  // Nothing when started with the same mode and flags; otherwise Stop when started, then Start.
  void Restart(uint8_t mode, uint8_t submode, uint8_t startFlags);
  void Start(uint8_t mode, uint8_t submode, uint8_t startFlags);
  // Raises "not isStarted" when not started.
  void Stop();
  bool IsStarted() const { return Started != 0; }
  // The metadata UID of the client file "MetaClient.xml" (empty when it cannot be read).
  std::string GetClientMetaVersion();

  // The object-service parameters from the configuration; a ranged key outside its range raises
  // "Error <key>. Value must be  <min>..<max>".
  static std::unique_ptr<TObjServParams> MakeServiceParams();
  // Applies "MetaAuto.xml" when it loads and carries another metadata UID than the engine's.
  void ApplyAutoMetaFile();
  // Trims big log files and old error reports; a failure is logged and does not pass on.
  void CleanGarbage(uint8_t submode);

  // ---- fields, in order ----
  uint8_t Started = 0;
  uint8_t Mode = 0;
  uint8_t StartFlags = 0;
  uint8_t StartedParts = 0;
  uint8_t Submode = 0;
  std::unique_ptr<TFileMetaDeclKeeper> MetaKeeper;  // modes 1 and 2

  TOMMetaConstructor* Constructor() const { return constructor_.get(); }

 private:
  void BuildEngine();
  // Makes, publishes and gives the keeper to the constructor with the parameters (a previous one is
  // freed first).
  void MakeConstructor(const TMetaConstructorStartParams& params);
  void LoadMetadata(bool baseIsNew);
  void LoadServerMetadata(bool writeClientFile);
  void LoadDesignerMetadata(bool baseIsNew);
  bool ReadBaseIsNew();
  void TrimErrorFolder(const std::string& folder, int32_t limit);
  // Stop without the started check: what a failed start takes down.
  void TearDown();

  std::unique_ptr<TTransactionEngine> engine_;
  std::unique_ptr<TOMMetaConstructor> constructor_;
  TServiceTracedValues* statistics_ = nullptr;  // in the global traced group
  TCellPtr replayMeta_;                          // the designer's metadata while the journal replays
};

// The one instance (none outside the unit's life).
TDataStarter* DataStarter();

// The unit "DataStarter": makes the starter and its channel, frees them at its end.
void RegisterDataStarter(TStartup& startup);

}  // namespace kx
