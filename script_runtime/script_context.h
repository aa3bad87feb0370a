#pragma once
// Execution contexts of the script runtime.
//
// A context maps names to objects (owned: replacing or removing an entry, or freeing the context,
// frees the object) and has parent contexts (not owned). A name is looked up in the context itself
// first, then in each parent from the last added to the first, each parent searched the same way
// (depth first). The nesting level is the highest parent level + 1 (0 without parents); a level above
// kMaxContextLevel is refused, which bounds the depth of every lookup.
//
// Names in use: "funcs/NAME" (a TSharedObj holding a TFunctionDecl), "funcs/UNIT::NAME" (a second
// holder sharing it), "unit" (a TRefObj to the function unit owning the context), "unitman" (the
// TFuncUnitMan), and the language's own keys ("vars/NAME", "datasource", "filestore", ...).
//
// Contexts come in two kinds. A host context (the public constructor) is made by whoever runs a script
// or owns a unit. A scope is made by a construct of a running script for one run of it (a block, a
// loop, a call of a script function) and is cheap to make: it allocates nothing until something is
// stored in it, and a scope of a function call shows the call's parameters (TScriptFrame) without
// storing them. Every context has a serial number that no other context of the process ever has; a
// scope shares the host serial of its parent, a host context's host serial is its own. Calls keep the
// declaration they found (TValueFunction) as long as the binding generation and the host serial stay
// the same: every change that could make a lookup of a function find something else (a function
// stored, replaced or removed outside the setup of a new scope, a parent added later, a context with
// functions freed) starts a new binding generation.
// Not locked: one thread uses a context at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script_runtime/script_values.h"

namespace kx {

class TFunctionDecl;
class TFuncUnitMan;

inline constexpr int32_t kMaxContextLevel = 10000;
inline constexpr std::string_view kFuncsPrefix = "funcs/";
inline constexpr std::string_view kVarsPrefix = "vars/";

// The generation of function bindings: it changes whenever a lookup of a function might find
// something else than before.
namespace script_detail {
extern std::atomic<uint64_t> gBindingGeneration;
extern std::atomic<uint64_t> gVariableGeneration;
}  // namespace script_detail
inline uint64_t BindingGeneration() { return script_detail::gBindingGeneration.load(std::memory_order_relaxed); }
void NewBindingGeneration();
// The generation of variables: it changes whenever any context gains, loses or replaces a variable
// ("vars/" entry), so that a lookup of a variable from the same context finds the same holder while
// it stays (and the binding generation stays) the same.
inline uint64_t VariableGeneration() { return script_detail::gVariableGeneration.load(std::memory_order_relaxed); }

// Changes of variables counted by the depth of the context they were made in, so that a lookup kept
// for a context is still known good after changes made only in deeper contexts (the variables of
// another call of a script function, of a loop inside it): a change is counted at its context's tier,
// and a lookup from a context can only meet changes at its own tier or a lower one. A host context's
// tier is 0; a scope's is its first parent's + 1 (at most kLastVariableTier). Every ancestor of a
// context then has a tier no higher than its own, as long as every parent added besides a scope's first
// is of tier 0; once a context of a higher tier becomes such a parent, the tiers tell nothing any more
// and every change counts for every lookup (as the plain generation does).
inline constexpr int32_t kLastVariableTier = 15;
namespace script_detail {
extern std::atomic<uint64_t> gTierChanges[kLastVariableTier + 1];
extern std::atomic<bool> gTiersHold;
}  // namespace script_detail
// The number of changes of variables counted at the tier or a lower one (every change once the tiers
// no longer hold). A change adds to its own tier's count and every higher one, so that a lookup (far more
// frequent than a change) reads one count.
inline uint64_t VariableChangesUpTo(int32_t tier) {
  if (!script_detail::gTiersHold.load(std::memory_order_relaxed)) return VariableGeneration();
  return script_detail::gTierChanges[tier].load(std::memory_order_relaxed);
}

// Numbers for the variables the calls of one script function make in their own scope: a name gets the
// next number the first time a call makes it or a reference in the body asks for it, up to kMaxSlots
// names (a name past them has none and is only found by name). Counted references, not locked: the
// function holds one and each running call one; used by the thread that runs the function.
class TVariableSlotNames {
 public:
  static constexpr int32_t kMaxSlots = 16;
  TVariableSlotNames();
  TVariableSlotNames(const TVariableSlotNames&) = delete;
  TVariableSlotNames& operator=(const TVariableSlotNames&) = delete;
  // A number no other table of the process has.
  uint64_t Serial() const { return serial_; }
  // The number of a "vars/" key with its hash (TContext::HashName), given now when it has none; -1 when
  // no number is left.
  int32_t Number(std::string_view key, size_t hash);
  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }

 private:
  ~TVariableSlotNames() = default;
  std::string keys_[kMaxSlots];
  size_t hashes_[kMaxSlots] = {};
  int32_t count_ = 0;
  int32_t refs_ = 1;
  uint64_t serial_;
};

// The parameters of a running script function as its scope shows them: entries "funcs/NAME" that the
// call makes without storing them in the scope. The call owns the parameters and frees them when it ends.
// With a table of variable numbers the frame also holds the scope's own variables at their numbers (the
// scope tells it of every change of them), so that the body's references find them without a search.
class TScriptFrame {
 public:
  struct TParam {
    std::string_view Key;        // "funcs/NAME"
    size_t Hash = 0;             // TContext::HashName(Key)
    TValue* Argument = nullptr;  // the caller's argument, not owned (the call's parameter map holds it)
    TContext* Caller = nullptr;  // the context the call was evaluated in
    uint8_t Memo = 0;            // kMemoNone, kMemoKept, kMemoNever
    bool Hidden = false;         // a function of the same name was stored in the scope since
    TScriptResult Kept;          // the argument's result, when Memo is kMemoKept
    TObject* Holder = nullptr;   // owned; made when a lookup by name asks for it
  };
  static constexpr uint8_t kMemoNone = 0, kMemoKept = 1, kMemoNever = 2;

  // Takes a reference to the table of variable numbers when one is given.
  TScriptFrame(TParam* params, int32_t count, TVariableSlotNames* slotNames = nullptr)
      : params_(params), count_(count), slotNames_(slotNames) {
    if (slotNames_ != nullptr) slotNames_->AddRef();
  }
  virtual ~TScriptFrame();
  TScriptFrame(const TScriptFrame&) = delete;
  TScriptFrame& operator=(const TScriptFrame&) = delete;

  int32_t Count() const { return count_; }
  TParam& Param(int32_t index) { return params_[index]; }
  // The visible parameter under the key; null when none.
  TParam* Find(std::string_view key, size_t hash);
  // The object a lookup by name finds for the parameter (made on first use).
  TObject* HolderOf(TParam& param);
  // The table of variable numbers (null: the frame holds no variables), and the object of the scope's own
  // entry under the variable of a number (null when it has none).
  TVariableSlotNames* SlotNames() const { return slotNames_; }
  TObject* Slot(int32_t number) const { return slots_[number]; }
  // Whether the object at the number came marked (AddVariable): of the kind its maker's readers expect,
  // so that they need not check it.
  bool SlotMarked(int32_t number) const { return (marked_ >> number & 1) != 0; }
  // The scope's own entry under a "vars/" key now holds the object (null: the entry went), marked or not.
  void OwnVariableChanged(std::string_view key, size_t hash, TObject* object, int32_t number = -1, bool marked = false) {
    if (slotNames_ == nullptr) return;
    if (number < 0) number = slotNames_->Number(key, hash);
    if (number < 0) return;
    slots_[number] = object;
    const uint32_t bit = uint32_t(1) << number;
    marked_ = marked && object != nullptr ? marked_ | bit : marked_ & ~bit;
  }
  // The scope ends: it holds no variable any more.
  void ClearSlots() {
    for (TObject*& slot : slots_) slot = nullptr;
    marked_ = 0;
  }

 protected:
  // A new holder (a TSharedObj over a function declaration) for a lookup by name of the parameter.
  virtual TObject* MakeHolder(TParam& param) = 0;

 private:
  TParam* params_;
  int32_t count_;
  TVariableSlotNames* slotNames_;
  TObject* slots_[TVariableSlotNames::kMaxSlots] = {};
  uint32_t marked_ = 0;  // by number, a bit for each marked object
  static_assert(TVariableSlotNames::kMaxSlots <= 32);
};

// The parameters of one call, taken from a stack of blocks the thread keeps rather than from the C++
// stack (deep recursion then costs less of the thread's stack); given back, cleared, when it ends. Calls
// end in the reverse order of their start, as the blocks must.
class TScriptParams {
 public:
  explicit TScriptParams(size_t count);
  ~TScriptParams();
  TScriptParams(const TScriptParams&) = delete;
  TScriptParams& operator=(const TScriptParams&) = delete;
  TScriptFrame::TParam* Get() const { return params_; }

 private:
  TScriptFrame::TParam* params_ = nullptr;
  size_t count_;
  size_t chunk_ = 0;  // where the thread's stack of blocks stood before
  size_t used_ = 0;
};

// Reads a parameter of a running script function: its argument evaluated in the caller's context, or,
// when an earlier reading showed that the argument cannot change (made only of constants, operators
// that only compute and parameters of that kind), the result kept from the first reading.
TScriptResult ReadScriptParam(TScriptFrame::TParam& param, TRunState& run, TWant want);

class TContext : public TObjectInfo {
  KX_CLASS(TContext, TObjectInfo)

 public:
  // A host context; AddParent(parent) when a parent is given.
  explicit TContext(TContext* parent = nullptr);
  // A scope of a running script under `parent`, showing the frame's parameters when a frame is given.
  struct TScopeTag {};
  static constexpr TScopeTag kScope{};
  TContext(TContext* parent, TScopeTag, TScriptFrame* frame = nullptr);
  ~TContext() override;
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;

  // Appends the parent and recomputes the level; a level above kMaxContextLevel raises
  // "Превышен максимальный уровень вложенности контекстов исполнения" (the parent stays added).
  void AddParent(TContext* parent);
  std::span<TContext* const> Parents() const { return {parents_, parentCount_}; }
  int32_t Level() const { return level_; }

  // The object under the name in this context or its parents (see above); nil when absent. `foundIn`
  // receives the context that holds it.
  TObject* FindObject(std::string_view name, TContext** foundIn = nullptr) const;
  TObject* GetObjectByName(std::string_view name) const { return FindObject(name); }
  // Stores the object (taking it over). Not local: where the name is found in the chain, else here.
  // Local: always here. An existing entry is replaced (its object freed).
  void SetObject(std::string_view name, TObject* object, bool local);
  // Stores the object (taking it over) under a "vars/" name with its hash (HashName) that has no own
  // entry yet: SetObject(name, object, true) without its search. `number`: the name's number in the
  // table of the scope's frame when the caller knows it (-1: looked up there). `marked`: the frame notes
  // the object as of the kind its readers expect (TScriptFrame::SlotMarked).
  void AddVariable(std::string_view name, size_t hash, TObject* object, int32_t number = -1, bool marked = false);
  // The own entry's object, without searching parents; nil when absent.
  TObject* FindOwnObject(std::string_view name) const { return FindOwn(MakeKey(name, HashName(name))); }
  // FindObject with the name's hash (HashName) computed once by a caller that looks the name up often.
  TObject* FindObjectHashed(std::string_view name, size_t hash, TContext** foundIn = nullptr) const;
  // The own entry of a "vars/" name with its hash, without searching parents; nil when absent.
  TObject* FindOwnVariable(std::string_view name, size_t hash) const {
    return sortCounts_[nsVariable] == 0 ? nullptr : FindOwn({name, hash, nsVariable});
  }
  // Whether the context has an own entry under the "vars/" name with its hash: FindOwnVariable's answer,
  // the few entries of a small store compared where the caller stands.
  bool HoldsOwnVariable(std::string_view name, size_t hash) const {
    if (sortCounts_[nsVariable] == 0) return false;
    if (!store_->Table.empty()) return FindOwn({name, hash, nsVariable}) != nullptr;
    for (const TEntry& entry : store_->Entries)
      if (entry.Hash == hash && entry.Name == name) return true;
    return false;
  }
  // The position of the own entry among the entries (-1 when absent), and the entry's object when the
  // entry at a position still has that name (nil otherwise): a caller that found a name once checks
  // that place again instead of searching.
  int32_t OwnIndex(std::string_view name, size_t hash) const { return IndexOf(MakeKey(name, hash)); }
  TObject* OwnAt(int32_t index, std::string_view name, size_t hash) const {
    if (!store_ || index < 0 || static_cast<size_t>(index) >= store_->Entries.size()) return nullptr;
    const TEntry& entry = store_->Entries[static_cast<size_t>(index)];
    return entry.Hash == hash && entry.Name == name ? entry.Object : nullptr;
  }
  static size_t HashName(std::string_view name) { return std::hash<std::string_view>{}(name); }
  // Removes the own entry and frees its object; nothing when absent.
  void RemoveObject(std::string_view name);

  // "name:text" for each own entry in name order, joined by ", " (the info text of runtime objects,
  // else the class name).
  std::string GetInfoText() const override;
  // The own names in name order.
  std::vector<std::string> ListNames() const;

  // Stores the declaration (taking it over) under "funcs/NAME" and, when the context belongs to a
  // function unit, also under "funcs/UNIT::NAME" sharing it; the declaration remembers the context.
  static void RegisterFunction(TContext* context, TFunctionDecl* declaration);
  // The declaration under "funcs/" + name in the chain (the caller passes the name upper-cased); nil
  // when absent.
  static TFunctionDecl* FindFunction(const TContext* context, std::string_view name);
  // The same with the whole key ("funcs/" + name) and its HashName, for callers that keep both.
  static TFunctionDecl* FindFunctionByKey(const TContext* context, std::string_view key, size_t hash);
  // The names of the own "funcs/" entries that are not unit-qualified, in name order.
  static std::vector<std::string> ListFunctions(const TContext* context);
  // Stores the manager (taking it over) as "unitman", locally.
  static void SetUnitMan(TContext* context, TFuncUnitMan* manager);
  static TFuncUnitMan* GetUnitMan(const TContext* context);

  // ---- for the runtime's own lookups ----
  uint64_t Serial() const { return serial_; }
  uint64_t HostSerial() const { return hostSerial_; }
  TScriptFrame* Frame() const { return frame_; }
  // The number of own variables ("vars/" entries) and a counter that changes whenever the set of
  // them or the object under one of them changes.
  uint32_t VariableCount() const { return sortCounts_[nsVariable]; }
  uint32_t VariableVersion() const { return variableVersion_; }
  // The single parent, or null when the context has none or several.
  TContext* SingleParent() const { return parentCount_ == 1 ? parents_[0] : nullptr; }
  // The context a lookup of a variable from this one starts to find something in: up the single parents
  // past scopes that hold no variable (at most kMaxVariableHops of them); a lookup from either finds the
  // same while those scopes hold none.
  static constexpr int32_t kMaxVariableHops = 16;
  TContext* VariableStart() {
    TContext* at = this;
    for (int32_t hop = 0; hop < kMaxVariableHops && at->VariableCount() == 0; ++hop) {
      TContext* parent = at->SingleParent();
      if (parent == nullptr) break;
      at = parent;
    }
    return at;
  }
  // The tier at which changes of this context's variables are counted (VariableChangesUpTo).
  int32_t VariableTier() const { return tier_; }

 private:
  enum TNameSort : uint8_t { nsFunction, nsVariable, nsOther };
  static TNameSort SortOf(std::string_view name);
  struct TNameKey {
    std::string_view Name;
    size_t Hash;
    TNameSort Sort;
  };
  static TNameKey MakeKey(std::string_view name, size_t hash) { return {name, hash, SortOf(name)}; }
  struct TEntry {
    TEntry(std::string_view name, size_t hash, TObject* object, TNameSort sort)
        : Name(name), Hash(hash), Object(object), Sort(sort) {}
    std::string Name;
    size_t Hash;
    TObject* Object;
    TNameSort Sort;
  };
  TObject* FindOwn(const TNameKey& key) const;
  int32_t IndexOf(const TNameKey& key) const;
  void RebuildTable();
  // After an entry was appended: puts it into the table, or makes the table anew when it fills up.
  void TableAdded();
  void AttachParent(TContext* parent);
  void Changed(TNameSort sort);
  void VariablesChanged();
  size_t EntryCount() const { return store_ ? store_->Entries.size() : 0; }

  // The entries, made with the first one: a scope that stores nothing allocates nothing.
  struct TStore {
    std::vector<TEntry> Entries;  // in the order they were stored
    std::vector<int32_t> Table;   // open addressing over Entries by hash, once there are many
  };
  // Stores come from and go back to a small cache of the thread, their vectors' room kept: a call of a
  // script function makes one for its variables and frees it when it ends.
  static std::unique_ptr<TStore> NewStore();
  static void FreeStore(std::unique_ptr<TStore> store);
  struct TSpareStores;
  static TSpareStores* SpareStores();
  static constinit thread_local TSpareStores* spareStores_;  // made on the thread's first use
  static constinit thread_local bool spareStoresGone_;       // freed as the thread ends
  std::unique_ptr<TStore> store_;
  TContext* firstParent_ = nullptr;
  TContext** parents_ = &firstParent_;
  std::unique_ptr<TContext*[]> moreParents_;
  uint32_t parentCount_ = 0;
  uint32_t parentCapacity_ = 1;
  uint32_t sortCounts_[3] = {0, 0, 0};
  uint32_t variableVersion_ = 0;
  int32_t level_ = 0;
  int32_t tier_ = 0;
  TScriptFrame* frame_ = nullptr;
  uint64_t serial_;
  uint64_t hostSerial_;
  mutable uint64_t searchMark_ = 0;  // the last lookup that visited this context
};

}  // namespace kx
