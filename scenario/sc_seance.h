#pragma once
// The seance: a counted read session of the transaction engine that scenario code opens and closes
// around its reads, and installs as the thread's current engine session context (ThreadContext) while
// it works inside it.
//
// Open counts up; the first open makes the engine's read context for the seance's user. The last Close
// ends that context with it installed as the thread's current context for the duration (the previous
// one is restored afterwards, also when ending raises). Enter / Leave nest: the first Enter saves the
// thread's current context and installs the seance's, the last Leave puts the saved one back; the
// thread's context changes only between Enter and Leave and around the last Close.
//
// Temporary states opened for the seance's work may be handed to it: it owns them until they are taken
// back, and the last Close (or the destructor) resets and frees those still held, newest first, before
// the engine context ends.
//
// Modify seances are refused: changes go through transaction actions in modify sessions. A trial open
// (OpenTrial) is the one exception: its context is a modify context whose changes are never committed,
// so that readers see the data as a set of changes not yet applied would leave them.
// A seance belongs to the thread that opened it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace kx {

class TTransactionEngine;
class TSessionContext;
class TTempState2;

inline constexpr std::string_view kSeanceModifyOpen = "попытка нетранзакционного открытия сессии модификации..."_cp;
inline constexpr std::string_view kSeanceModifyInRead = "Недопустимо модифицировать в состоянии чтения"_cp;
inline constexpr std::string_view kSeanceCounterError = "Ошибка счетчика"_cp;

class TSCSeance {
 public:
  // The engine must outlive the seance; user is the user object's id the context is made for.
  TSCSeance(TTransactionEngine& engine, int32_t userIDO);
  // A seance still open is closed (without commit); an error there is logged.
  ~TSCSeance();
  TSCSeance(const TSCSeance&) = delete;
  TSCSeance& operator=(const TSCSeance&) = delete;

  // See above; a modify open raises kSeanceModifyOpen (first open) or kSeanceModifyInRead (nested).
  void Open(bool modify);
  // As Open(false), except that a first open makes a modify context for the seance's user and runs
  // `prepare` in it (entered as the thread's context); the last Close discards whatever was changed in
  // it. A nested trial open is a plain open: it sees what the outer open sees. When `prepare` raises, the
  // context is discarded, the seance stays closed and the error goes on. The context's write state
  // holds the store's writer lock until that last Close: keep trial opens as short as a read.
  void OpenTrial(const std::function<void()>& prepare);
  bool IsTrial() const { return trial_; }
  // A close without open raises "Ошибка счетчика".
  void Close(bool commit);
  void CloseRead() { Close(false); }
  void Enter();
  // A leave without enter raises "Ошибка счетчика".
  void Leave();

  // Takes the state over; a seance that is not open raises "Ошибка счетчика" (and frees the state).
  void AddTempState(std::unique_ptr<TTempState2> state);
  // Gives a held state back to the caller; none when the seance does not hold it.
  std::unique_ptr<TTempState2> TakeTempState(TTempState2* state);
  int32_t TempStateCount() const { return static_cast<int32_t>(tempStates_.size()); }

  int32_t OpenCount() const { return openCount_; }
  int32_t EnterCount() const { return enterCount_; }
  bool IsModify() const { return modify_; }
  TSessionContext* Context() const { return context_.get(); }
  TTransactionEngine& Engine() const { return engine_; }
  int32_t User() const { return user_; }

 private:
  TTransactionEngine& engine_;
  int32_t user_;
  int32_t openCount_ = 0;
  bool modify_ = false;
  bool trial_ = false;
  int32_t enterCount_ = 0;
  std::unique_ptr<TSessionContext> context_;
  std::vector<std::unique_ptr<TTempState2>> tempStates_;
  void FreeTempStates();
  std::vector<TSessionContext*> saved_;  // the thread's contexts saved by the first Enter
};

}  // namespace kx
