#pragma once
// The smaller roles of an object service: replaying the re-execution journal, controlling the service
// (start, stop, checkpoints, archives), the store's background optimiser, and the two reserved
// operations. The states and the journal have headers of their own (obj_states.h, obj_journal.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/obj_container.h"

namespace kx {

inline constexpr std::string_view kNoInfoText = "Информация не задана"_cp;
inline constexpr std::string_view kNotImplementedLower = "не реализовано"_cp;

// The transaction number in the first 32-bit field of a record's header data; 0 for no record or a
// header too short to hold one.
uint32_t RecordTransactionID(const TCell* record);

// A journal of transactions that the data has not caught up with, waiting to be replayed. The replay
// walks it with NextReexecRecord; the walk keeps its own current record (no journal cursor shares it).
class TReexecSource {
 public:
  TReexecSource() = default;
  TReexecSource(const TReexecSource&) = delete;
  TReexecSource& operator=(const TReexecSource&) = delete;
  virtual ~TReexecSource() = default;

  virtual bool IsReexecPending() { return false; }
  virtual uint32_t GetReexecLastID() = 0;
  virtual uint32_t GetReexecFirstID() = 0;  // 0 when there is none
  // Advances the walk (to the first record when the current id is 0) and makes a copy of that record
  // current; false at the end.
  virtual bool NextReexecRecord() = 0;
  virtual PObject GetReexecRecord() = 0;  // not owned by the caller
  virtual uint32_t GetReexecRecordID() = 0;
  // Drops the walk's current record: the next NextReexecRecord starts from the first record.
  virtual void ClearCurrentRecord() = 0;
  // Retires a replayed re-execution journal. Base: nothing.
  virtual void EndReexec() {}
  // Where the retired journal lies (a file or folder), for the log. Base: nothing known.
  virtual std::string ReexecSourcePlace() { return {}; }
  // Ends a replay that stopped on a failed record before the journal's end. The records applied must
  // not run again, and those after the failure are kept whole: a retired journal goes under a name of
  // its own that no later retirement takes. Answers where the records lie and whether they were retired
  // (set aside, for a person to look at) or stay pending where they are (the next start replays them
  // from the failed record). Base: EndReexec, then ReexecSourcePlace, retired.
  struct TStoppedSource {
    std::string Place;  // empty: not known
    bool Retired = true;
  };
  virtual TStoppedSource EndStoppedReexec() {
    EndReexec();
    return {ReexecSourcePlace(), true};
  }

 protected:
  // The walk's current record; SetReexecRecord takes the record over and frees the previous one.
  void SetReexecRecord(PObject record) { reexecRecord_.reset(record); }
  PObject ReexecRecord() const { return reexecRecord_.get(); }

 private:
  TObjectPtr reexecRecord_;
};

// Why a service is stopped: BeforeRestart when it is started again at once (after its re-execution
// journal was replayed). The services stop alike either way.
enum class TServiceStop : uint8_t { Plain = 0, BeforeRestart = 1 };

// Starting, stopping and keeping copies of the store behind a service.
class TObjServiceControl {
 public:
  TObjServiceControl() = default;
  TObjServiceControl(const TObjServiceControl&) = delete;
  TObjServiceControl& operator=(const TObjServiceControl&) = delete;
  virtual ~TObjServiceControl() = default;

  // Opens the store described by the parameters and makes the service usable.
  virtual void Start() = 0;
  // Closes the store.
  virtual void Stop(TServiceStop why) = 0;
  // Erases every stored object and leaves an empty store.
  virtual void ClearData() = 0;
  // Creates a rollback point with the caption. Base: nothing.
  virtual void CreateCheckpoint(std::string_view, int32_t) {}
  // Writes an archive copy of the store and journal into the folder.
  virtual void MakeArchive(std::string_view folder, std::string_view caption) = 0;
  virtual void GetInfo(std::string& text) { text = kNoInfoText; }
};

// The store's background optimiser. Base: none runs.
class TOptimizerControl {
 public:
  TOptimizerControl() = default;
  TOptimizerControl(const TOptimizerControl&) = delete;
  TOptimizerControl& operator=(const TOptimizerControl&) = delete;
  virtual ~TOptimizerControl() = default;

  virtual bool IsOptimizerActive() { return false; }
  virtual void StartOptimizer() {}
  virtual void StopOptimizer() {}
};

// The two reserved operations of the service's interface.
class TReservedOperations {
 public:
  TReservedOperations() = default;
  TReservedOperations(const TReservedOperations&) = delete;
  TReservedOperations& operator=(const TReservedOperations&) = delete;
  virtual ~TReservedOperations() = default;

  virtual void Reserved() {}  // no caller relies on it
  // Base: raises "не реализовано".
  virtual void ReservedWithArgument(int32_t argument);
};

}  // namespace kx
