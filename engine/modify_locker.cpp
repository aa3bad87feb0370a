/*
 * Refuses changes to objects whose own date falls in a closed period. Check is the entry: it has
 * Prepare mark the affected types once per declaration, then CheckAction compares the object's
 * date with the configured limits. The marks live in two run-time words of each type, one saying
 * that it is locked and one naming the attribute that holds its date. A refusal leaves as
 * ETransactError; other standard exceptions are logged and the action goes on.
 * MakeDataEngineParams supplies the limits, the starting class and its date attribute from the
 * global settings.
 */
#include "engine/modify_locker.h"

#include <cstring>
#include <string>

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "engine/socket_wave.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "foundation/format.h"
#include "foundation/global_settings.h"
#include "objmodel/data_actions.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/hds_point.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/byte_order.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The last-change time (days, float64) sits at byte 20 of the object header.
inline constexpr int kLockStampTimeOffset = 20;
// Guards the walk down the type tree against a damaged declaration with an ancestry cycle.
inline constexpr int kLockSpreadDepth = 256;

// An action runs on behalf of another one when a nested block is open or the block's action stack
// already holds the action that runs it (the check comes before the action itself is pushed).
bool LockExemptSession(const TSessionContext& context) {
  if (context.BlockDepth() > 1) return true;
  const TSessionBlock* block = context.GetCurrentBlock();
  return block && block->ActionStack && block->ActionStack->GetStackDepth() > 0;
}

// RunTimeC holds the attribute identifier cast to a pointer, so it must not be dereferenced;
// RunTimeB is just a flag. The stores can be relaxed because Prepare publishes them with its later
// release store of prepared_.
void MarkLockedType(TType& type, int32_t ida) {
  std::atomic_ref<void*>(type.RunTimeC).store(reinterpret_cast<void*>(static_cast<intptr_t>(ida)),
                                              std::memory_order_relaxed);
  std::atomic_ref<void*>(type.RunTimeB).store(reinterpret_cast<void*>(intptr_t{1}), std::memory_order_relaxed);
}

// A single, non-array attribute whose value type is "Дата" or descends from it.
bool IsLockDateAttr(TDeclaration& declaration, const TAttr& attr) {
  TType* dateType = declaration.Types().GetDateType();
  TType* valueType = attr.GetValueType();
  return attr.IsSingle() && !attr.IsArray() && dateType && valueType && valueType->InheritsFrom(dateType);
}

// Passes the mark down to every descendant not yet marked, depth first; answers whether it added one.
bool SpreadToDescendants(TType& type, int32_t ida, int depth) {
  // A branch cut off here is not lost: Prepare starts again at depth 0 from each marked type, so
  // deeper descendants are reached on a later pass.
  if (depth > kLockSpreadDepth) return false;
  bool added = false;
  for (TType* child = nullptr; type.NextChildType(child);) {
    // A marked child keeps its first mark and is not entered; its own descendants are handled when
    // Prepare's loop comes to that child.
    if (TModifyLocker::IsPeriodLocked(*child)) continue;
    MarkLockedType(*child, ida);
    added = true;
    SpreadToDescendants(*child, ida, depth + 1);
  }
  return added;
}

// Marks the classes that receive the marked date through a simple-equality incoming functional.
bool SpreadAlongSockets(TDeclaration& declaration, TType& type) {
  // Starts from the attribute this type was marked with, which may differ from the configured one
  // when the mark itself arrived through a socket.
  TAttr* dateAttr = type.GetAttr(TModifyLocker::LockedDateAttr(type));
  if (!dateAttr) return false;
  bool added = false;
  for (TSocket* socket = nullptr; dateAttr->NextSocket(socket, 1);) {
    if (!socket->IsMain() || !socket->IsOutgoing() || !socket->SetA) continue;
    TAttr* target = SocketTargetAttr(*socket);
    // The FuncKind bound is tested here because the next line passes it to GetInFunc.
    if (!target || !IsLockDateAttr(declaration, *target) || socket->FuncKind > 4) continue;
    // Only equality carries the date over unchanged; with another functional the target's value
    // need not be the source's date.
    if (!TFuncManager::IsEqualityInFunc(target->GetInFunc(socket->FuncKind))) continue;
    for (TType* owner = nullptr; declaration.NextType(owner);) {
      // The lookup must give this very attribute, so a class that has a different one, or none,
      // under the same identifier is not marked.
      if (!owner->IsClass() || TModifyLocker::IsPeriodLocked(*owner) || owner->GetAttr(target->IDA) != target) continue;
      // Stores the target's identifier, so that CheckAction reads the date from the receiving
      // object itself.
      MarkLockedType(*owner, target->IDA);
      added = true;
    }
  }
  return added;
}

// The value of the path from the root object; none when the path reads nothing.
std::unique_ptr<TAtomValue> ReadLockPathDate(TDataEngine& engine, const TAtomPath& path) {
  // Stops at the object owning the path's last attribute and reads the value there. Failures other
  // than ETransactError pass through to Check, which logs standard exceptions.
  try {
    std::unique_ptr<TStructValEx> root = engine.RootObject();
    if (!root) return nullptr;
    TAttr* attr = nullptr;
    int32_t element = 0;
    std::unique_ptr<TStructVal> owner = root->FollowPathToOwner(path, attr, element);
    if (!owner || !attr) return nullptr;
    std::unique_ptr<TCustomVal> value = owner->GetAttrVal(attr->IDA, element);
    auto* atom = dynamic_cast<TAtomVal*>(value.get());
    return atom ? atom->ExtractValue() : nullptr;
  } catch (const ETransactError&) {
    return nullptr;  // a missing object along the path: no date
  }
}

}  // namespace

std::unique_ptr<TDataEngineParams> MakeDataEngineParams(const TKxGlobalInfo& info) {
  auto params = std::make_unique<TDataEngineParams>();
  params->LockMessage = info.LockerErrorStr();
  params->EventAttr = info.LockerEventAttr();
  params->EventClass = info.LockerEventClass();
  params->LogDataModify = info.LogDataModify();
  params->LogListDataModify = info.LogListDataModify();
  params->LogInFuncCalcTime = info.LogInFuncCalcTime();
  params->LogModifyBegin = info.LogModifyBegin();
  params->LogDataModifySkipNum = info.LogDataModifySkipNum();
  params->TrashKeepMinimum = info.ObjTrashKeepMinimum();
  params->TrashClearMinimum = info.ObjTrashClearMinimum();
  params->LogActions = info.DebugActions();
  // Empty settings leave the date or the path unset; Prepare takes both being unset as the lock
  // being switched off.
  if (const std::string text = info.LockDate(); !text.empty()) {
    auto date = std::make_unique<TAtomDate>();
    date->SetText(text);
    params->SetLockDate(std::move(date));
  }
  if (const std::string text = info.LockDatePath(); !text.empty()) {
    auto path = std::make_unique<TAtomPath>();
    try {
      path->SetText(text);
    } catch (...) {
      params->SetLockDatePath(nullptr);
      throw;
    }
    params->SetLockDatePath(std::move(path));
  }
  return params;
}

bool TModifyLocker::IsPeriodLocked(const TType& type) {
  return std::atomic_ref<void*>(const_cast<TType&>(type).RunTimeB).load(std::memory_order_relaxed) != nullptr;
}

// Meaningful only for a type that IsPeriodLocked reports as marked.
int32_t TModifyLocker::LockedDateAttr(const TType& type) {
  void* word = std::atomic_ref<void*>(const_cast<TType&>(type).RunTimeC).load(std::memory_order_relaxed);
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(word));
}

void TModifyLocker::Check(TDataEngine& engine, TDeclaration* declaration, TOMDataAction& action) {
  if (!declaration) return;
  TSessionContext* context = ThreadContext;
  // No session context, re-execution, and actions run on behalf of another one all pass without a
  // check.
  if (!context || context->ReexecMode != 0 || LockExemptSession(*context)) return;
  try {
    Prepare(engine, *declaration);
    if (IsActive()) CheckAction(engine, *declaration, action);
  } catch (const ETransactError&) {
    throw;
  } catch (const std::exception& error) {
    WriteDataEngineLog(std::string(kLockFailurePrefix) + error.what());
  }
}

// Keeps one prepared declaration; a call with another one goes through the whole marking again.
void TModifyLocker::Prepare(TDataEngine& engine, TDeclaration& declaration) {
  if (IsPrepared(declaration)) return;
  std::lock_guard<std::mutex> guard(section_);
  // Another thread may have finished while this one waited for the mutex. Relaxed order is enough
  // here, as the mutex already orders the two.
  if (prepared_.load(std::memory_order_relaxed) == &declaration) return;
  active_.store(0, std::memory_order_relaxed);
  TDataEngineParams& params = engine.Params();
  if (params.EventClass == 0 || params.EventAttr == 0 || (!params.LockDate() && !params.LockDatePath())) {
    // Recorded as prepared although nothing is locked, so later actions take the quick exit above;
    // active_ stays 0 and Check goes no further.
    prepared_.store(&declaration, std::memory_order_release);
    prepareCount_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (params.LockMessage.empty()) params.LockMessage = std::string(kLockDefaultMessage);
  TType* eventType = declaration.GetTypeOrNone(params.EventClass);
  TAttr* dateAttr = eventType ? eventType->GetAttr(params.EventAttr) : nullptr;
  if (dateAttr && IsLockDateAttr(declaration, *dateAttr)) {
    MarkLockedType(*eventType, dateAttr->IDA);
    // Repeats until a full pass adds nothing, because each kind of spread can feed the other: a
    // class marked through a socket has descendants to mark, and its date may feed further
    // classes. It ends because every repeated pass has marked at least one more type.
    for (bool added = true; added;) {
      added = false;
      for (TType* type = nullptr; declaration.NextType(type);) {
        if (!IsPeriodLocked(*type)) continue;
        if (SpreadToDescendants(*type, LockedDateAttr(*type), 0)) added = true;
      }
      for (TType* type = nullptr; declaration.NextType(type);) {
        if (IsPeriodLocked(*type) && SpreadAlongSockets(declaration, *type)) added = true;
      }
    }
    WriteDataEngineLog(Format(kLockCutoffFmt, {eventType->name, dateAttr->GetCaption()}));
  }
  // Set before prepared_, so a thread that sees the declaration as prepared through an acquiring
  // load also sees this value and the marks. It becomes 1 even when no date attribute was found;
  // CheckAction then stops at types without a mark.
  active_.store(1, std::memory_order_release);
  prepared_.store(&declaration, std::memory_order_release);
  prepareCount_.fetch_add(1, std::memory_order_relaxed);
}

void TModifyLocker::CheckAction(TDataEngine& engine, TDeclaration& declaration, TOMDataAction& action) {
  (void)declaration;
  TSessionContext* context = ThreadContext;
  if (!context || LockExemptSession(*context)) return;
  std::unique_ptr<TStructVal> ownView;
  // Prefers the session's current object; otherwise a view is opened from the action's address,
  // and ownView keeps it alive to the end of the check.
  TStructVal* object = context->GetCurrentObject();
  if (!object) {
    std::unique_ptr<TAtomDataAddr> address = action.GetObjectAddr();
    if (!address) return;
    ownView = TStructValEx::CreateByAddr(*address);
    object = ownView.get();
  }
  if (!object || !object->Type || !IsPeriodLocked(*object->Type)) return;
  auto* stored = dynamic_cast<TStructValEx*>(object);

  const TDataEngineParams& params = engine.Params();
  if (stored) {
    TObjectHeaderData header;
    stored->CopyHeader(header);
    double changed = 0;
    const uint64_t bits = DecodeFixed64(header.Bytes + kLockStampTimeOffset);
    std::memcpy(&changed, &bits, sizeof changed);
    // A recently changed object stays open for GraceDays. With GraceDays 0.5, a stamp of 45000.25
    // and a present time of 45000.5, the difference 0.25 lets the change pass before any date is
    // read. A zero stamp gives no grace.
    if (changed != 0 && EventToDateTime(CurrentEvent()) - changed < params.GraceDays) return;
  }

  std::unique_ptr<TAtomValue> ownDate;
  bool dateRead = false;
  // Shared by both limits, so the object's date is read at most once, and not at all when no limit
  // is set. dateRead is kept apart from ownDate because a read may well find nothing.
  auto test = [&](const TAtomValue* limit) {
    if (!limit || TAtomValue::IsEmptyOrZero(limit)) return;
    if (!dateRead) {
      dateRead = true;
      std::unique_ptr<TCustomVal> value = object->GetAttrVal(LockedDateAttr(*object->Type), 0);
      if (auto* atom = dynamic_cast<TAtomVal*>(value.get())) ownDate = atom->ExtractValue();
    }
    if (!ownDate || ownDate->IsEmpty()) return;
    // The limit itself is closed: with a limit of 31 March, an object dated 31 March is refused
    // and one dated 1 April passes.
    if (!TAtomValue::CompareWithOperation(ownDate.get(), coLessEqual, limit)) return;
    std::unique_ptr<TAtomValue> address;
    // Cloned because the exception outlives the view that owns the address.
    if (stored && stored->GetAddr()) address = TAtomValue::Clone(stored->GetAddr());
    throw ETransactError(params.LockMessage + std::string(kLockLimitedBy) + limit->GetText(), std::move(address),
                         nullptr, 0, false);
  };
  test(params.LockDate());
  if (params.LockDatePath()) {
    // Read anew at each check that gets this far, so a changed date in the model takes effect
    // without another Prepare. When the fixed date already refuses, the path is not followed.
    std::unique_ptr<TAtomValue> pathDate = ReadLockPathDate(engine, *params.LockDatePath());
    test(pathDate.get());
  }
}

}  // namespace kx
