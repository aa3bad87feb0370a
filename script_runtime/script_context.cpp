#include "script_runtime/script_context.h"

#include <algorithm>
#include <atomic>

#include "foundation/format.h"
#include "platform/codepage.h"
#include "platform/collation.h"
#include "platform/sanitizers.h"
#include "script_runtime/script_functions.h"

namespace kx {

namespace script_detail {
std::atomic<uint64_t> gBindingGeneration{1};
std::atomic<uint64_t> gVariableGeneration{1};
std::atomic<uint64_t> gTierChanges[kLastVariableTier + 1];
std::atomic<bool> gTiersHold{true};
// The highest tier a context has had: a change adds to the counts of its tier up to this one only (no
// lookup reads a higher tier's count before a context of that tier exists, and then counts from there).
std::atomic<int32_t> gHighestTier{0};
}  // namespace script_detail

namespace {

// Serial numbers: each thread takes them from blocks it reserves, so making a context costs no
// shared write.
std::atomic<uint64_t> gNextSerialBlock{1};
constexpr uint64_t kSerialBlock = uint64_t(1) << 16;
thread_local uint64_t tNextSerial = 0;
thread_local uint64_t tSerialEnd = 0;

uint64_t NewSerial() {
  if (tNextSerial == tSerialEnd) {
    tNextSerial = gNextSerialBlock.fetch_add(kSerialBlock, std::memory_order_relaxed);
    tSerialEnd = tNextSerial + kSerialBlock;
  }
  return tNextSerial++;
}

// Up to this many entries a context is searched entry by entry; above it through its hash table.
constexpr size_t kLinearEntries = 8;

}  // namespace

void NewBindingGeneration() { script_detail::gBindingGeneration.fetch_add(1, std::memory_order_relaxed); }

// ---- frames ----

TScriptFrame::~TScriptFrame() {
  for (int32_t i = 0; i < count_; ++i) delete params_[i].Holder;
  if (slotNames_ != nullptr) slotNames_->Release();
}

TVariableSlotNames::TVariableSlotNames() : serial_(NewSerial()) {}

int32_t TVariableSlotNames::Number(std::string_view key, size_t hash) {
  for (int32_t i = 0; i < count_; ++i)
    if (hashes_[i] == hash && keys_[i] == key) return i;
  if (count_ == kMaxSlots) return -1;
  keys_[count_] = key;
  hashes_[count_] = hash;
  return count_++;
}

TScriptFrame::TParam* TScriptFrame::Find(std::string_view key, size_t hash) {
  for (int32_t i = 0; i < count_; ++i) {
    TParam& param = params_[i];
    if (!param.Hidden && param.Hash == hash && param.Key == key) return &param;
  }
  return nullptr;
}

TObject* TScriptFrame::HolderOf(TParam& param) {
  if (param.Holder == nullptr) param.Holder = MakeHolder(param);
  return param.Holder;
}

namespace {
struct TParamStack {
  std::vector<std::unique_ptr<TScriptFrame::TParam[]>> Chunks;
  std::vector<size_t> Sizes;
  size_t Chunk = 0;  // the chunk in use
  size_t Used = 0;   // parameters taken from it
};
// The thread's stack, reached through a plain pointer (no check of a thread-local object's start on
// every call); made on the thread's first call and freed when the thread ends.
constinit thread_local TParamStack* tParamStack = nullptr;
struct TParamStackOwner {
  std::unique_ptr<TParamStack> Stack = std::make_unique<TParamStack>();
  TParamStackOwner() { tParamStack = Stack.get(); }
  ~TParamStackOwner() { tParamStack = nullptr; }
};
[[gnu::noinline]] TParamStack& MakeParamStack() {
  thread_local TParamStackOwner owner;
  return *owner.Stack;
}
inline TParamStack& ParamStack() { return tParamStack != nullptr ? *tParamStack : MakeParamStack(); }
constexpr size_t kParamChunk = 1024;
}  // namespace

TScriptParams::TScriptParams(size_t count) : count_(count) {
  if (count == 0) return;
  TParamStack& stack = ParamStack();
  chunk_ = stack.Chunk;
  used_ = stack.Used;
  if (stack.Chunks.empty() || stack.Used + count > stack.Sizes[stack.Chunk]) {
    // The next chunk that takes them all, made when there is none.
    size_t next = stack.Chunks.empty() ? 0 : stack.Chunk + 1;
    while (next < stack.Chunks.size() && stack.Sizes[next] < count) ++next;
    if (next == stack.Chunks.size()) {
      const size_t size = std::max(kParamChunk, count);
      stack.Chunks.push_back(std::make_unique<TScriptFrame::TParam[]>(size));
      stack.Sizes.push_back(size);
    }
    stack.Chunk = next;
    stack.Used = 0;
  }
  params_ = stack.Chunks[stack.Chunk].get() + stack.Used;
  stack.Used += count;
}

TScriptParams::~TScriptParams() {
  if (count_ == 0) return;
  for (size_t i = 0; i < count_; ++i) params_[i] = TScriptFrame::TParam();
  TParamStack& stack = ParamStack();
  stack.Chunk = chunk_;
  stack.Used = used_;
}

TScriptResult ReadScriptParam(TScriptFrame::TParam& param, TRunState& run, TWant want) {
  if (param.Memo == TScriptFrame::kMemoKept) return param.Kept.Share(want);
  if (param.Argument == nullptr) return {};
  // The argument runs in the caller's context; whether it read anything that may change is noted
  // apart from what the reader itself noted.
  TScriptCallGuard guard;
  const bool readerImpure = run.Impure;
  run.Impure = false;
  TScriptResult result = RunValue(param.Argument, param.Caller, run, TWant::wValue);
  const bool impure = run.Impure;
  run.Impure = readerImpure || impure;
  if (run.Completion != TCompletion::ccNormal) return result;
  if (impure) {
    param.Memo = TScriptFrame::kMemoNever;
    return result;
  }
  param.Memo = TScriptFrame::kMemoKept;
  param.Kept = std::move(result);
  return param.Kept.Share(want);
}

// ---- contexts ----

TContext::TContext(TContext* parent) : serial_(NewSerial()), hostSerial_(serial_) {
  if (parent != nullptr) AttachParent(parent);
}

TContext::TContext(TContext* parent, TScopeTag, TScriptFrame* frame)
    : frame_(frame), serial_(NewSerial()), hostSerial_(parent ? parent->hostSerial_ : serial_) {
  if (parent != nullptr) {
    firstParent_ = parent;
    parentCount_ = 1;
    level_ = parent->level_ + 1;
    tier_ = std::min(parent->tier_ + 1, kLastVariableTier);
    for (int32_t highest = script_detail::gHighestTier.load(std::memory_order_relaxed); tier_ > highest;)
      if (script_detail::gHighestTier.compare_exchange_weak(highest, tier_, std::memory_order_relaxed)) break;
    if (level_ > kMaxContextLevel)
      throw Exception(std::string("Превышен максимальный уровень вложенности контекстов исполнения"_cp));
  }
}

TContext::~TContext() {
  // Calls that found a function here must look again.
  if (sortCounts_[nsFunction] > 0) NewBindingGeneration();
  if (sortCounts_[nsVariable] > 0) {
    VariablesChanged();
    if (frame_ != nullptr) frame_->ClearSlots();
  }
  if (store_) {
    for (size_t i = store_->Entries.size(); i-- > 0;) delete store_->Entries[i].Object;
    FreeStore(std::move(store_));
  }
}

// The thread's spare stores; a context freed after the thread's end began frees its store directly.
struct TContext::TSpareStores {
  std::vector<std::unique_ptr<TStore>> Spare;
  TSpareStores() { spareStores_ = this; }
  ~TSpareStores() {
    spareStores_ = nullptr;
    spareStoresGone_ = true;
  }
};
constinit thread_local TContext::TSpareStores* TContext::spareStores_ = nullptr;
constinit thread_local bool TContext::spareStoresGone_ = false;

TContext::TSpareStores* TContext::SpareStores() {
  if (spareStores_ != nullptr || spareStoresGone_) return spareStores_;
  thread_local TSpareStores spares;
  return spareStores_;
}

namespace {
// Stores kept at most, and the most entries a kept one may have room for (a larger one is freed). Under
// the address sanitizer none is kept, so that a use of a store after its context's end is seen.
#if defined(KX_ADDRESS_SANITIZER)
constexpr size_t kSpareStores = 0;
#else
constexpr size_t kSpareStores = 64;
#endif
constexpr size_t kSpareStoreEntries = 32;
}  // namespace

std::unique_ptr<TContext::TStore> TContext::NewStore() {
  if (TSpareStores* spares = SpareStores(); spares != nullptr && !spares->Spare.empty()) {
    std::unique_ptr<TStore> store = std::move(spares->Spare.back());
    spares->Spare.pop_back();
    return store;
  }
  auto store = std::make_unique<TStore>();
  // A scope of a running script stores its few variables without growing the vector each time.
  store->Entries.reserve(kLinearEntries);
  return store;
}

void TContext::FreeStore(std::unique_ptr<TStore> store) {
  TSpareStores* spares = SpareStores();
  if (spares == nullptr || spares->Spare.size() >= kSpareStores || store->Entries.capacity() > kSpareStoreEntries) return;
  store->Entries.clear();
  store->Table.clear();
  spares->Spare.push_back(std::move(store));
}

void TContext::AddParent(TContext* parent) {
  if (parent == nullptr) return;
  // Lookups through this context may now find something else.
  NewBindingGeneration();
  AttachParent(parent);
}

void TContext::AttachParent(TContext* parent) {
  // A parent of a higher tier than 0 besides a scope's first breaks the order of tiers (see
  // VariableChangesUpTo): from then on every change counts for every lookup.
  if (parent->tier_ > 0) script_detail::gTiersHold.store(false, std::memory_order_relaxed);
  if (parentCount_ == parentCapacity_) {
    const uint32_t capacity = parentCapacity_ * 2;
    auto more = std::make_unique<TContext*[]>(capacity);
    std::copy(parents_, parents_ + parentCount_, more.get());
    moreParents_ = std::move(more);
    parents_ = moreParents_.get();
    parentCapacity_ = capacity;
  }
  parents_[parentCount_++] = parent;
  int32_t highest = -1;
  for (uint32_t i = 0; i < parentCount_; ++i) highest = std::max(highest, parents_[i]->level_);
  level_ = highest + 1;
  if (level_ > kMaxContextLevel)
    throw Exception(std::string("Превышен максимальный уровень вложенности контекстов исполнения"_cp));
}

TContext::TNameSort TContext::SortOf(std::string_view name) {
  if (name.starts_with(kFuncsPrefix)) return nsFunction;
  if (name.starts_with(kVarsPrefix)) return nsVariable;
  return nsOther;
}

int32_t TContext::IndexOf(const TNameKey& key) const {
  if (!store_) return -1;
  const std::vector<TEntry>& entries = store_->Entries;
  const std::vector<int32_t>& table = store_->Table;
  if (table.empty()) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const TEntry& entry = entries[i];
      if (entry.Hash == key.Hash && entry.Name == key.Name) return static_cast<int32_t>(i);
    }
    return -1;
  }
  const size_t mask = table.size() - 1;
  for (size_t slot = key.Hash & mask;; slot = (slot + 1) & mask) {
    const int32_t i = table[slot];
    if (i < 0) return -1;
    const TEntry& entry = entries[static_cast<size_t>(i)];
    if (entry.Hash == key.Hash && entry.Name == key.Name) return i;
  }
}

void TContext::TableAdded() {
  std::vector<TEntry>& entries = store_->Entries;
  std::vector<int32_t>& table = store_->Table;
  if (entries.size() <= kLinearEntries) return;
  // The last entry goes into the table while it stays at most half full; a fuller one is made anew.
  if (table.empty() || table.size() < entries.size() * 2) {
    RebuildTable();
    return;
  }
  const size_t mask = table.size() - 1;
  size_t slot = entries.back().Hash & mask;
  while (table[slot] >= 0) slot = (slot + 1) & mask;
  table[slot] = static_cast<int32_t>(entries.size() - 1);
}

void TContext::RebuildTable() {
  std::vector<TEntry>& entries = store_->Entries;
  std::vector<int32_t>& table = store_->Table;
  if (entries.size() <= kLinearEntries) {
    table.clear();
    return;
  }
  size_t size = 16;
  while (size < entries.size() * 2) size *= 2;
  table.assign(size, -1);
  const size_t mask = size - 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t slot = entries[i].Hash & mask;
    while (table[slot] >= 0) slot = (slot + 1) & mask;
    table[slot] = static_cast<int32_t>(i);
  }
}

TObject* TContext::FindOwn(const TNameKey& key) const {
  if (frame_ != nullptr && key.Sort == nsFunction) {
    if (TScriptFrame::TParam* param = frame_->Find(key.Name, key.Hash)) return frame_->HolderOf(*param);
  }
  if (sortCounts_[key.Sort] == 0) return nullptr;
  const int32_t i = IndexOf(key);
  return i < 0 ? nullptr : store_->Entries[static_cast<size_t>(i)].Object;
}

void TContext::Changed(TNameSort sort) {
  if (sort == nsFunction) {
    NewBindingGeneration();
  } else if (sort == nsVariable) {
    ++variableVersion_;
    VariablesChanged();
  }
}

void TContext::VariablesChanged() {
  script_detail::gVariableGeneration.fetch_add(1, std::memory_order_relaxed);
  const int32_t highest = script_detail::gHighestTier.load(std::memory_order_relaxed);
  for (int32_t tier = tier_; tier <= highest; ++tier)
    script_detail::gTierChanges[tier].fetch_add(1, std::memory_order_relaxed);
}

TObject* TContext::FindObject(std::string_view name, TContext** foundIn) const {
  return FindObjectHashed(name, HashName(name), foundIn);
}

TObject* TContext::FindObjectHashed(std::string_view name, size_t hash, TContext** foundIn) const {
  // Depth first, the last added parent first, without recursion (chains may be 10000 deep). A context
  // reached twice (shared ancestors, or a loop of parents) is searched once: a second search could
  // only fail again.
  const TNameKey key = MakeKey(name, hash);
  // Most chains are single-parent runs (scopes of blocks and loops up to the root): followed directly,
  // as far as a context with several parents or none. A loop of single parents is cut after
  // kMaxContextLevel steps and left to the general search, which stops in loops.
  const TContext* start = this;
  for (int32_t steps = 0;; ++steps) {
    if (TObject* own = start->FindOwn(key)) {
      if (foundIn) *foundIn = const_cast<TContext*>(start);
      return own;
    }
    if (start->parentCount_ != 1 || steps > kMaxContextLevel) break;
    start = start->parents_[0];
  }
  if (start->parentCount_ == 0) {
    if (foundIn) *foundIn = nullptr;
    return nullptr;
  }
  // The rest depth first from there. Contexts searched above may be met again: they fail again.
  static std::atomic<uint64_t> lastSearch{0};
  const uint64_t search = ++lastSearch;
  start->searchMark_ = search;
  // The lookup calls nothing that looks up again, so one list of pending contexts serves the thread.
  thread_local std::vector<const TContext*> pending;
  pending.assign(start->parents_, start->parents_ + start->parentCount_);
  while (!pending.empty()) {
    const TContext* context = pending.back();
    pending.pop_back();
    if (context->searchMark_ == search) continue;
    context->searchMark_ = search;
    if (TObject* object = context->FindOwn(key)) {
      if (foundIn) *foundIn = const_cast<TContext*>(context);
      return object;
    }
    pending.insert(pending.end(), context->parents_, context->parents_ + context->parentCount_);
  }
  if (foundIn) *foundIn = nullptr;
  return nullptr;
}

void TContext::SetObject(std::string_view name, TObject* object, bool local) {
  TContext* target = this;
  if (!local) {
    TContext* foundIn = nullptr;
    FindObject(name, &foundIn);
    if (foundIn != nullptr) target = foundIn;
  }
  const TNameKey key = MakeKey(name, HashName(name));
  // A function stored in a call's scope under a parameter's name takes the parameter's place.
  if (target->frame_ != nullptr && key.Sort == nsFunction) {
    if (TScriptFrame::TParam* param = target->frame_->Find(key.Name, key.Hash)) {
      param->Hidden = true;
      NewBindingGeneration();
    }
  }
  const int32_t i = target->IndexOf(key);
  if (i >= 0) {
    TEntry& entry = target->store_->Entries[static_cast<size_t>(i)];
    TObject* old = entry.Object;
    if (old == object) return;
    entry.Object = object;
    if (key.Sort == nsVariable && target->frame_ != nullptr) target->frame_->OwnVariableChanged(name, key.Hash, object);
    target->Changed(key.Sort);
    delete old;
    return;
  }
  if (!target->store_) target->store_ = NewStore();
  target->store_->Entries.emplace_back(name, key.Hash, object, key.Sort);
  ++target->sortCounts_[key.Sort];
  target->TableAdded();
  if (key.Sort == nsVariable && target->frame_ != nullptr) target->frame_->OwnVariableChanged(name, key.Hash, object);
  target->Changed(key.Sort);
}

void TContext::AddVariable(std::string_view name, size_t hash, TObject* object, int32_t number, bool marked) {
  if (!store_) store_ = NewStore();
  // The entry is made in place: no name is built apart and moved in.
  store_->Entries.emplace_back(name, hash, object, nsVariable);
  ++sortCounts_[nsVariable];
  TableAdded();
  if (frame_ != nullptr) frame_->OwnVariableChanged(name, hash, object, number, marked);
  ++variableVersion_;
  VariablesChanged();
}

void TContext::RemoveObject(std::string_view name) {
  const TNameKey key = MakeKey(name, HashName(name));
  const int32_t i = IndexOf(key);
  if (i < 0) {
    if (frame_ != nullptr && key.Sort == nsFunction) {
      if (TScriptFrame::TParam* param = frame_->Find(key.Name, key.Hash)) {
        param->Hidden = true;
        NewBindingGeneration();
      }
    }
    return;
  }
  TObject* gone = store_->Entries[static_cast<size_t>(i)].Object;
  if (key.Sort == nsVariable && frame_ != nullptr) frame_->OwnVariableChanged(name, key.Hash, nullptr);
  store_->Entries.erase(store_->Entries.begin() + i);
  --sortCounts_[key.Sort];
  RebuildTable();
  Changed(key.Sort);
  delete gone;
}

namespace {
// The own names with their objects, the parameters of a call's scope among them, in name order.
std::vector<std::pair<std::string, TObject*>> OwnEntries(TScriptFrame* frame,
                                                         std::vector<std::pair<std::string, TObject*>> entries) {
  if (frame != nullptr) {
    for (int32_t i = 0; i < frame->Count(); ++i) {
      TScriptFrame::TParam& param = frame->Param(i);
      if (!param.Hidden) entries.emplace_back(std::string(param.Key), frame->HolderOf(param));
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return platform::CompareNames(a.first, b.first) < 0; });
  return entries;
}
}  // namespace

std::string TContext::GetInfoText() const {
  std::vector<std::pair<std::string, TObject*>> own;
  if (store_)
    for (const TEntry& entry : store_->Entries) own.emplace_back(entry.Name, entry.Object);
  std::string text;
  bool first = true;
  for (const auto& [name, object] : OwnEntries(frame_, std::move(own))) {
    std::string objectText;
    if (auto* info = dynamic_cast<TObjectInfo*>(object)) objectText = info->GetInfoText();
    else if (object != nullptr) objectText = object->ClassName();
    if (!first) text += ", ";
    first = false;
    text += name + ":" + objectText;
  }
  return text;
}

std::vector<std::string> TContext::ListNames() const {
  std::vector<std::pair<std::string, TObject*>> own;
  if (store_)
    for (const TEntry& entry : store_->Entries) own.emplace_back(entry.Name, entry.Object);
  std::vector<std::string> names;
  for (auto& entry : OwnEntries(frame_, std::move(own))) names.push_back(std::move(entry.first));
  return names;
}

void TContext::RegisterFunction(TContext* context, TFunctionDecl* declaration) {
  std::string unitName;
  if (auto* ref = dynamic_cast<TRefObj*>(context->FindOwnObject("unit")))
    if (auto* unit = dynamic_cast<TFuncUnitCustom*>(ref->Object())) unitName = unit->Name();
  const std::string name = platform::UpperCase1251(declaration->Name());
  auto* holder = new TSharedObj(declaration);
  context->SetObject(std::string(kFuncsPrefix) + name, holder, true);
  if (!unitName.empty())
    context->SetObject(Format("%s%s::%s", {kFuncsPrefix, platform::UpperCase1251(unitName), name}),
                       TSharedObj::CreateShared(holder), true);
  declaration->SetBoundContext(context);
}

TFunctionDecl* TContext::FindFunction(const TContext* context, std::string_view name) {
  const std::string key = std::string(kFuncsPrefix) + std::string(name);
  return FindFunctionByKey(context, key, HashName(key));
}

TFunctionDecl* TContext::FindFunctionByKey(const TContext* context, std::string_view key, size_t hash) {
  // Class references rather than dynamic_cast: this runs for every call a script makes.
  TObject* object = context->FindObjectHashed(key, hash);
  if (object == nullptr || &object->ClassType() != &TSharedObj::StaticClass()) return nullptr;
  TObject* declaration = static_cast<TSharedObj*>(object)->GetSharedObject();
  if (declaration == nullptr || !declaration->ClassType().InheritsFrom(TFunctionDecl::StaticClass())) return nullptr;
  return static_cast<TFunctionDecl*>(declaration);
}

std::vector<std::string> TContext::ListFunctions(const TContext* context) {
  std::vector<std::string> names;
  for (std::string_view name : context->ListNames()) {
    if (name.size() <= kFuncsPrefix.size() || !name.starts_with(kFuncsPrefix)) continue;
    name.remove_prefix(kFuncsPrefix.size());
    if (name.find("::") == std::string_view::npos) names.emplace_back(name);
  }
  return names;
}

void TContext::SetUnitMan(TContext* context, TFuncUnitMan* manager) { context->SetObject("unitman", manager, true); }

TFuncUnitMan* TContext::GetUnitMan(const TContext* context) {
  return dynamic_cast<TFuncUnitMan*>(context->FindObject("unitman"));
}

}  // namespace kx
