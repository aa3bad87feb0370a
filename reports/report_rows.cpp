/*
 * Steps a client data source through its report rows; for any other source, or null, starting does
 * nothing and no row is found.
 */
#include "reports/report_rows.h"

#include "scenario/cl_data_source.h"

namespace kx {

void StartReportRows(TCustomDataSource* dataSource) {
  if (auto* client = dynamic_cast<TClDataSource*>(dataSource)) client->StartReport();
}

bool NextReportRow(TCustomDataSource* dataSource) {
  auto* client = dynamic_cast<TClDataSource*>(dataSource);
  if (!client) return false;
  client->ReportStep();
  return (client->ReportState() & kReportTook) != 0;
}

}  // namespace kx
