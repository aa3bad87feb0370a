#pragma once
// The statistics of the running object service: a traced-value group "Сервис данных" in the global
// group, whose Refresh copies the service's state and access counters and rebuilds one member group
// showing the inside of the service: "Enterprise Service" (the state table, the store cache, the cell
// table, every SID in use) or "Personal Service" (the object cache, the data store, the journal and
// every state of the simple service).
//
// The service comes from a source the engine installs (the object service of its running transaction
// engine); without one, or while it answers none, the counters read 0 and no member group is shown.
// Refresh may run while service threads work: the state table is copied under its table lock, the cell
// chains are counted under the cell lock and the simple service is copied under its own locks.
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/text.h"
#include "storage/traced_values.h"

namespace kx {

class TCustomObjService;
class TEnterpriseObjectService;
class TPersonalObjectService;

inline constexpr std::string_view kServiceStatisticsName = "Сервис данных"_cp;
inline constexpr std::string_view kEnterpriseGroupName = "Enterprise Service";
inline constexpr std::string_view kPersonalGroupName = "Personal Service";

using TStatisticsServiceSource = std::function<TCustomObjService*()>;

// Installs the source that TServiceTracedValues without a source of its own reads (empty: none).
void SetServiceStatisticsSource(TStatisticsServiceSource source);

class TServiceTracedValues : public TTracedValueGroup {
  KX_CLASS(TServiceTracedValues, TTracedValueGroup)

 public:
  // Six integer members with value 0: "Всего открытых состояний", "Состояний чтения", "Состояний записи",
  // "Состояний временных", "Ячеек доступа актуальных", "Обращений к ячейкам". An empty source reads the
  // installed one.
  explicit TServiceTracedValues(std::string_view name, TStatisticsServiceSource source = {});
  // Refreshes the members, copies the counters and replaces the member group (the previous one is freed).
  void Refresh() override;

 private:
  TCustomObjService* Service() const;

  TStatisticsServiceSource source_;
  TIntegerTracedValue *total_, *read_, *write_, *temp_, *liveAccesses_, *createdAccesses_;
  TTracedValueGroup* serviceGroup_ = nullptr;
};

// The member groups, built from the service as it stands.
std::unique_ptr<TTracedValueGroup> MakeEnterpriseServiceGroup(TEnterpriseObjectService& service);
std::unique_ptr<TTracedValueGroup> MakePersonalServiceGroup(TPersonalObjectService& service);

// Adds a TServiceTracedValues "Сервис данных" to the global group (the data engine's start calls it once)
// and returns it; raises when the storage library is not started.
TServiceTracedValues* RegisterServiceStatistics();

}  // namespace kx
