/*
 * Keeps the one list of option page classes in a function-local slot that is filled by
 * StartAppOptPages and emptied by EndAppOptPages. Register checks an entry completely before
 * storing it, so a refused class leaves the list as it was.
 */
#include "scenario/app_options.h"

#include <algorithm>
#include <memory>

#include "foundation/errors.h"

namespace kx {
namespace {

std::unique_ptr<TAppOptPageList>& PageListSlot() {
  static std::unique_ptr<TAppOptPageList> list;
  return list;
}

}  // namespace

void TAppOptPageList::Register(TAppOptPageClass entry) {
  const TClassInfo& base = TAppOptPropPanelCustom::StaticClass();
  if (!entry.Class || !entry.Class->InheritsFrom(base) || !entry.Create)
    RaiseKxErrorFmt("Попытка зарегистрировать класс \"%s\" в списке, котором разрешены наследники \"%s\""_cp,
                    {entry.Class ? entry.Class->Name() : std::string(), base.Name()});
  for (const TAppOptPageClass& e : entries_)
    if (e.Class == entry.Class) RaiseKxErrorFmt("Класс \"%s\" уже зарегистрирован"_cp, {entry.Class->Name()});
  // An entry without its own test gets one that answers true, so readers of the list can call
  // IsAvailable without testing it for empty.
  if (!entry.IsAvailable) entry.IsAvailable = [] { return true; };
  entries_.push_back(std::move(entry));
}

void TAppOptPageList::Unregister(const TClassInfo& cls) {
  std::erase_if(entries_, [&](const TAppOptPageClass& e) { return e.Class == &cls; });
}

void StartAppOptPages() {
  // A second start keeps the list and its classes.
  if (!PageListSlot()) PageListSlot() = std::make_unique<TAppOptPageList>();
}

void EndAppOptPages() { PageListSlot().reset(); }

bool AppOptPagesStarted() { return PageListSlot() != nullptr; }

TAppOptPageList& AppOptPages() {
  if (!PageListSlot()) RaiseKxError(kAppOptPagesNotStarted);
  return *PageListSlot();
}

}  // namespace kx
