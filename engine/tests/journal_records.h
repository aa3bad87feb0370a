#pragma once
// Every record of an object service's journal in order, for tests that read records of several parts:
// the personal journal through its cursor, the enterprise store's hot point journal walked directly
// (its cursor walks only while a replay runs).
#include <memory>
#include <vector>

#include "foundation/obj_container.h"
#include "objmodel/obj_service.h"
#include "storage/enterprise_service.h"
#include "storage/journal.h"
#include "storage/standart_store.h"

namespace kx::testing {

inline std::vector<TObjectPtr> ServiceJournalRecords(TCustomObjService& service) {
  std::vector<TObjectPtr> out;
  if (auto* eos = dynamic_cast<TEnterpriseObjectService*>(&service)) {
    eos->Control().WithJournal([&] {
      auto* store = dynamic_cast<TStandartKxStore*>(&eos->Control().Store());
      TKxSSafePoint* hot = store && store->RollBack() ? store->RollBack()->HotPoint() : nullptr;
      if (!hot) return;
      TKxsTransactBlock& journal = hot->Journal();
      journal.EnumReset();
      while (journal.EnumNext()) out.push_back(journal.EnumCurrent());
      journal.EnumReset();
    });
    return out;
  }
  std::unique_ptr<TJournalCursor> cursor = service.OpenJournalCursor();
  while (cursor->NextTransaction())
    if (const TCell* record = cursor->CurrentRecord()) out.emplace_back(CompactObjectCopy(record));
  return out;
}

}  // namespace kx::testing
