#pragma once
// The report rows of a client data source (other data sources have none), as the report parts read them:
// StartReportRows asks the server half to start a report pass, NextReportRow moves to the next row (false
// at the end). Generation (reports/report_generate.h) also repeats a row that did not fit on a sheet.
namespace kx {

class TCustomDataSource;

void StartReportRows(TCustomDataSource* dataSource);
bool NextReportRow(TCustomDataSource* dataSource);

}  // namespace kx
