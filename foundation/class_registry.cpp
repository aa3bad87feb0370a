/*
 * Keeps each registry as a vector of class pointers sorted by name, so one binary search through
 * TClassFind serves lookups, duplicate checks and the choice of insertion point. The global
 * registry is such a list behind a file-level pointer, reachable only between StartGlobalClassList
 * and EndGlobalClassList.
 */
#include "foundation/class_registry.h"

#include "foundation/errors.h"
#include "platform/collation.h"

namespace kx {

namespace {
std::unique_ptr<TClassList> gGlobalClassList;
}  // namespace

int TClassFind::Compare(const void* key, int32_t index) {
  // classes_ is dereferenced unchecked: RegisterClass creates the vector before searching, and
  // FindClassOrNil returns early for an empty list.
  return platform::CompareNames(*static_cast<const std::string_view*>(key),
                                (*list_.classes_)[static_cast<std::size_t>(index)]->Name());
}

int32_t TClassFind::Count() { return list_.GetCount(); }

void TClassList::RegisterClasses(std::initializer_list<const TClassInfo*> classes) {
  for (const TClassInfo* cls : classes) {
    if (cls == nullptr) RaiseKxError("Класс не задан"_cp);
    RegisterClass(*cls);
  }
}

void TClassList::RegisterClass(const TClassInfo& cls) {
  // Both refusals, wrong base and duplicate name, come before the insert, so a rejected class
  // leaves the registered ones untouched.
  if (base_ != nullptr && !cls.InheritsFrom(*base_))
    RaiseKxErrorFmt("Попытка зарегистрировать класс \"%s\" в списке, котором разрешены наследники \"%s\""_cp,
                    {cls.Name(), base_->Name()});
  if (!classes_) classes_ = std::make_unique<std::vector<const TClassInfo*>>();
  TClassFind find(*this);
  find.Mode = TBinaryFindMode::First;
  const std::string_view name = cls.Name();
  int32_t index = 0;
  if (find.Find(&name, index)) RaiseKxErrorFmt("Класс \"%s\" уже зарегистрирован"_cp, {cls.Name()});
  // After a miss, index is the place where the name belongs, and inserting there keeps the order
  // later searches depend on. With "TA" and "TC" registered, "TB" goes in at 1 and "TC" moves to
  // 2.
  classes_->insert(classes_->begin() + index, &cls);
}

const TClassInfo* TClassList::FindClassOrNil(std::string_view name) const {
  if (GetCount() == 0) return nullptr;
  TClassFind find(*this);
  int32_t index = 0;
  return find.Find(&name, index) ? (*classes_)[static_cast<std::size_t>(index)] : nullptr;
}

const TClassInfo& TClassList::FindClass(std::string_view name) const {
  const TClassInfo* cls = FindClassOrNil(name);
  if (cls == nullptr) RaiseKxErrorFmt("Класс \"%s\" не зарегистрирован"_cp, {name});
  return *cls;
}

const TClassInfo& TClassList::GetItem(int32_t i) const {
  if (i < 0 || i >= GetCount()) RaiseKxErrorFmt("Индекс списка вне границ (%d)"_cp, {i});
  return *(*classes_)[static_cast<std::size_t>(i)];
}

void StartGlobalClassList() {
  // A repeated start keeps the existing registry and its classes.
  if (!gGlobalClassList) gGlobalClassList = std::make_unique<TClassList>();
}

void EndGlobalClassList() { gGlobalClassList.reset(); }

bool GlobalClassListStarted() { return gGlobalClassList != nullptr; }

TClassList& GlobalClassList() {
  if (!gGlobalClassList) RaiseKxError("Глобальный список классов не создан"_cp);
  return *gGlobalClassList;
}

}  // namespace kx
