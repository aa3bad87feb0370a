#include "script/runtime/script_context.h"

#include <algorithm>
#include <atomic>

#include "foundation/format.h"
#include "platform/codepage.h"
#include "platform/collation.h"
#include "script/runtime/script_functions.h"

namespace kx {

TContext::TContext(TContext* parent) {
  if (parent != nullptr) AddParent(parent);
}

void TContext::AddParent(TContext* parent) {
  if (parent == nullptr) return;
  parents_.push_back(parent);
  int32_t highest = -1;
  for (const TContext* p : parents_) highest = std::max(highest, p->level_);
  level_ = highest + 1;
  if (level_ > kMaxContextLevel)
    throw Exception(std::string("Превышен максимальный уровень вложенности контекстов исполнения"_cp));
}

TContext::TNameSort TContext::SortOf(std::string_view name) {
  if (name.starts_with(kFuncsPrefix)) return nsFunction;
  if (name.starts_with("vars/")) return nsVariable;
  return nsOther;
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
    if (start->parents_.size() != 1 || steps > kMaxContextLevel) break;
    start = start->parents_.front();
  }
  if (start->parents_.empty()) {
    if (foundIn) *foundIn = nullptr;
    return nullptr;
  }
  // The rest depth first from there. Contexts searched above may be met again: they fail again.
  static std::atomic<uint64_t> lastSearch{0};
  const uint64_t search = ++lastSearch;
  start->searchMark_ = search;
  // The lookup calls nothing that looks up again, so one list of pending contexts serves the thread.
  thread_local std::vector<const TContext*> pending;
  pending.assign(start->parents_.begin(), start->parents_.end());
  while (!pending.empty()) {
    const TContext* context = pending.back();
    pending.pop_back();
    if (context->searchMark_ == search) continue;
    context->searchMark_ = search;
    if (TObject* object = context->FindOwn(key)) {
      if (foundIn) *foundIn = const_cast<TContext*>(context);
      return object;
    }
    pending.insert(pending.end(), context->parents_.begin(), context->parents_.end());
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
  target->names_.SetValue(name, object);
  if (target->index_.insert_or_assign(std::string(name), object).second) ++target->sortCounts_[SortOf(name)];
}

void TContext::RemoveObject(std::string_view name) {
  if (names_.IndexOf(name) < 0) return;
  if (index_.erase(std::string(name)) > 0) --sortCounts_[SortOf(name)];
  names_.Delete(name);
}

std::string TContext::GetInfoText() const {
  std::string text;
  for (int32_t i = 0; i < names_.GetCount(); ++i) {
    const TStrMapRec& rec = names_.GetItem(i);
    auto* object = static_cast<TObject*>(rec.Value);
    std::string objectText;
    if (auto* info = dynamic_cast<TObjectInfo*>(object)) objectText = info->GetInfoText();
    else if (object != nullptr) objectText = object->ClassName();
    if (i > 0) text += ", ";
    text += rec.Name + ":" + objectText;
  }
  return text;
}

std::vector<std::string> TContext::ListNames() const {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(names_.GetCount()));
  for (int32_t i = 0; i < names_.GetCount(); ++i) names.push_back(names_.GetItem(i).Name);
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
  for (int32_t i = 0; i < context->names_.GetCount(); ++i) {
    std::string_view name = context->names_.GetItem(i).Name;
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
