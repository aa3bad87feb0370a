#pragma once
// Typed access, with defaults, to the configuration keys that several parts of the system share.
// TKxGlobalInfo keeps nothing: every getter reads the configuration (foundation/config.h) when called.
// A default applies only when no source defines the key; a key present with a text that does not
// convert raises the conversion error of its type. No getter checks a range. Section and key names are
// matched without regard to case. Folder settings are made absolute against the working folder.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// The geometry of a new bank store unless the configuration says otherwise: 64-byte clusters in banks
// of 16 MiB. A store keeps the geometry its map records for life, so stores made with other clusters
// (a smaller `clastersize` wastes less of a small record's last cluster) open with their own.
inline constexpr int32_t kNewStoreClusterSize = 64;
inline constexpr int32_t kNewStoreClustersByBank = 0x40000;

class TKxGlobalInfo {
 public:
  // [common]
  std::string AppIcon() const;               // file of the main window's icon, made absolute; empty when unset
  std::string AppTitle() const;
  // "<width>x<height>", default 320x240; a text of another form gives 320 x 240 and a line in the log
  // (channel "kxGlobal").
  void DisplaySize(int32_t& width, int32_t& height) const;
  std::string ImageCaptureFolder() const;
  std::string LogInitAddr() const;           // "127.0.0.1:10000"
  int32_t NetworkPort() const;               // 11000
  int32_t NetworkTimeout() const;            // 20000
  int32_t Priority() const;                  // 0
  int32_t RollBackPointFrequency() const;    // 2000
  // [object_service]
  int32_t ArchiveDeep() const;               // 5
  bool CanMultiCut() const;
  int32_t CellTryCount() const;              // 3
  int32_t CellTryPause() const;              // 400
  // Tries to open a state; no key, always 3 (taken right after CellTryPause).
  int32_t StateOpenTryCount() const { return 3; }
  bool ClearTrans() const;
  bool ConvertPersonalToKxS2007() const;
  bool Personal() const;
  int32_t SimpleStoreKind() const;           // 1
  // [blobs]
  std::string BlobsPath() const;             // "blobs", made absolute
  // [clearing]
  int32_t ErrorsFilesLimit() const;          // 200
  int32_t LogFilesSizeMax() const;           // 0x300000
  int32_t LogFilesSizeTrunc() const;         // 0x200000
  // [debug]
  bool DebugActions() const;
  bool LogDataModify() const;
  bool LogDataModifySkipNum() const;
  bool LogListDataModify() const;
  bool LogModifyBegin() const;
  int32_t LogInFuncCalcTime() const;         // 0
  // [locker]
  std::string LockerErrorStr() const;
  int32_t LockerEventAttr() const;
  int32_t LockerEventClass() const;
  std::string LockDate() const;
  std::string LockDatePath() const;
  // [meta]
  std::string MetaPath() const;              // "meta", made absolute
  bool Idvlock() const;
  bool IdvSavePosition() const;              // true
  bool DoSocketOptimization() const;
  std::string BackUpDir() const;
  std::string TransactionsFile() const;
  std::string ServerUpdatePath() const;      // "Client\Update\meta", made absolute
  // [reperts] (so spelt)
  int32_t ReportFilesCount() const;          // 5
  // [scenario]
  std::string ScenarioPath() const;          // made absolute; empty gives the working folder
  // [standart_store]
  int32_t ClastersByBank() const;            // kNewStoreClustersByBank
  int32_t ClasterSize() const;               // kNewStoreClusterSize
  bool NotArc() const;
  int32_t PointsLimit() const;               // 20
  int32_t PointsLimit2() const;              // 100
  // The work area: the configured folder, or "kxs\WorkArea" under the working folder.
  std::string WorkPath() const;
  // The configured folder, or "RollBack" beside the work area.
  std::string RollbackPath() const;
  // The configured folder, or else the text of `rollback2path`; empty when neither is set.
  std::string FullJournalPath() const;
  // [objtrash]
  bool ObjTrashAutoClear() const;
  int32_t ObjTrashClearMinimum() const;      // 200
  int32_t ObjTrashKeepMinimum() const;       // 1000
  // [users]
  std::string BuiltInPassword() const;        // "830517": the password the built-in users get
};

// The one instance.
TKxGlobalInfo& GetGlobalInfo();

}  // namespace kx
