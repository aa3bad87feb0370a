#pragma once
// The period lock: keeps objects of closed periods from being changed.
//
// Configured by section "locker" (event class, its date attribute, a fixed lock date and/or a path from
// the root object to a date value). On the first checked action of a declaration the lock prepares it:
// the event class is marked period-locked on its date attribute, and the mark spreads to descendant
// classes and to classes whose date is copied from a marked date by a simple-equality incoming
// functional. An action on an object of a marked class whose date is on or before a lock date raises
// ETransactError "<message> / Ограничено датой = <date>". Objects changed less than the grace days ago,
// replayed actions and actions run on behalf of another one are never refused. Any other failure inside
// the lock is logged ("Ошибка в блокераторе модификации: ...") and the action goes on.
//
// Threads: Prepare runs under the lock's mutex; the per-declaration prepared mark is published with
// release and read with acquire, so a checker that sees it also sees the type marks written before it.
// CheckAction takes no lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "foundation/text.h"

namespace kx {

class TDataEngine;
class TDataEngineParams;
class TDeclaration;
class TKxGlobalInfo;
class TOMDataAction;
class TType;

inline constexpr std::string_view kLockDefaultMessage = "Запрещено модифицировать объекты прошлых периодов."_cp;
inline constexpr std::string_view kLockLimitedBy = " / Ограничено датой = "_cp;
inline constexpr std::string_view kLockFailurePrefix = "Ошибка в блокераторе модификации: "_cp;
inline constexpr std::string_view kLockCutoffFmt = "Дата отсечки событий: %s.%s"_cp;

// The engine's parameters from sections "locker", "debug" and "objtrash". An unreadable lock date
// raises the date's parse error; an unreadable lock date path is dropped and its error raised.
std::unique_ptr<TDataEngineParams> MakeDataEngineParams(const TKxGlobalInfo& info);

class TModifyLocker {
 public:
  // Before each action: nothing for no declaration, a replaying session or an action run on behalf of
  // another; otherwise Prepare, then CheckAction when active. A refusal (ETransactError) passes on; any
  // other error is logged and swallowed.
  void Check(TDataEngine& engine, TDeclaration* declaration, TOMDataAction& action);
  // Once per declaration (see the header comment).
  void Prepare(TDataEngine& engine, TDeclaration& declaration);
  // The test of one action; raises ETransactError on refusal.
  void CheckAction(TDataEngine& engine, TDeclaration& declaration, TOMDataAction& action);

  bool IsActive() const { return active_.load(std::memory_order_acquire) != 0; }
  bool IsPrepared(const TDeclaration& declaration) const {
    return prepared_.load(std::memory_order_acquire) == &declaration;
  }
  // The engine's declaration was replaced: the next check prepares again (also a new declaration that
  // happens to live at the old one's address).
  void ForgetDeclaration() { prepared_.store(nullptr, std::memory_order_release); }
  // How many preparations ran to the end (tests).
  int32_t PrepareCount() const { return prepareCount_.load(std::memory_order_relaxed); }

  // The type marks the lock keeps in the type's run-time words.
  static bool IsPeriodLocked(const TType& type);
  static int32_t LockedDateAttr(const TType& type);

 private:
  std::atomic<uint8_t> active_{0};
  std::atomic<const TDeclaration*> prepared_{nullptr};
  std::atomic<int32_t> prepareCount_{0};
  std::mutex section_;
};

}  // namespace kx
