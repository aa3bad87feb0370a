#pragma once
// The object service: the one door through which the data engine reaches stored objects.
//
// TCustomObjService is abstract; the enterprise (multi-user) and the personal (single-user) services
// implement it. It is the sum of its roles, each in a header of its own, and a caller holds only the
// roles it uses:
//   TObjStates          states and object reads (objmodel/obj_states.h): what sessions hold
//   TObjJournal         the transaction journal and its cursors (objmodel/obj_journal.h)
//   TReexecSource       the re-execution journal replayed at start-up (objmodel/service_roles.h)
//   TObjServiceControl  start, stop, clearing, checkpoints and archives
//   TOptimizerControl   the store's background optimiser
//   TReservedOperations the two reserved operations
// The service itself adds its parameters, its name and instance identifier, and the started flag.
//
// Threads: one service instance is shared by every session thread (see each role for more).
#include <memory>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "objmodel/obj_journal.h"
#include "objmodel/obj_states.h"
#include "objmodel/service_roles.h"
#include "platform/kx_object.h"

namespace kx {

inline constexpr std::string_view kDestroyedInstanceText = "РАЗРУШЕН!!!!"_cp;
inline constexpr std::string_view kDestroyedNameText = "РАЗРУШЕН!!!"_cp;

// The parameters of an object service; owned by the service it is given to. The defaults are the
// creation defaults; the engine's start-up fills them from the global settings.
class TObjServParams : public TObject {
  KX_CLASS(TObjServParams, TObject)

 public:
  int32_t ObjectLoadWait = 200;             // ms of pause while an object is being loaded
  int32_t StateOpenWait = 3;                // ms of wait for a free state slot
  int32_t TempStateCloseWait = 10000;       // ms of wait for temporary states to close
  int32_t CacheSize = 10485760;             // object cache size in bytes
  int32_t LargestCachedObject = 1048576;    // bytes
  int32_t CellTableSize = 50000;            // number of object cells
  int32_t StateCount = 100;                 // states open at once (the enterprise service uses 16 bits)
  std::string WorkPath;                     // bank store work area
  std::string RollbackPath;
  std::string SecondRollbackPath;
  int32_t PointsLimit = 1;
  int32_t SecondPointsLimit = 1;
  int32_t ClusterSize = kNewStoreClusterSize;
  int32_t ClustersPerBank = kNewStoreClustersByBank;
  int32_t RollbackPointFrequency = 2000;
  uint8_t ReadOnly = 0;
  uint8_t NoArchiving = 0;
  std::string BackupFolder;                 // personal service backups
  int32_t ArchiveDepth = 0;                 // above 0 the personal service keeps dated backups
  std::string TransactionsFile;             // personal service journal file
  int32_t ObjectRetryCount = 3;             // tries of ObjGet and ObjPut
  int32_t ObjectRetryPause = 100;           // ms; the i-th retry sleeps i times this
  int32_t StateOpenTries = 2;               // tries of OpenState
  int32_t SimpleStoreKind = 1;              // personal store variant
  uint8_t MultiCutAllowed = 0;
  uint8_t ClearTransactions = 0;
};

// A new parameter record with the creation defaults.
std::unique_ptr<TObjServParams> CreateObjServParams();

// ---- The service ----
class TCustomObjService : public TObject,
                          public TObjStates,
                          public TObjJournal,
                          public TReexecSource,
                          public TObjServiceControl,
                          public TOptimizerControl,
                          public TReservedOperations {
  KX_CLASS(TCustomObjService, TObject)

 public:
  // Adopts the parameters (null takes the creation defaults); gives the instance a fresh GUID text.
  explicit TCustomObjService(std::unique_ptr<TObjServParams> params);
  ~TCustomObjService() override;

  void SetParams(std::unique_ptr<TObjServParams> params);
  TObjServParams& Params() const { return *params_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& InstanceID() const { return instanceId_; }
  bool Started() const { return started_; }
  void SetStarted(bool started) { started_ = started; }

 private:
  std::string name_;
  std::unique_ptr<TObjServParams> params_;
  std::string instanceId_;
  bool started_ = false;
};

}  // namespace kx
