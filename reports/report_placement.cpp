/*
 * Builds the path for a new report listing: PlaceReportListing gets the folder and the configured
 * cap, PlaceReportListingIn joins the folder with a name made from the title, and
 * RotateFolderFiles settles the final path. A folder that cannot be created raises an error before
 * that.
 */
#include "reports/report_placement.h"

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/global_settings.h"
#include "platform/codepage.h"

namespace kx {

std::string ReportListingFolder() {
  const std::string folder = ExpandFromStartDir("reports");
  if (!ForceDirectories(folder)) RaiseKxErrorFmt("Cannot create folder \"%s\"", {folder});
  return folder;
}

std::string ReportListingBaseName(std::string_view title) {
  return Format("отчет_'%s'.krp"_cp, {ReplaceInvalidFileNameChars(title, '_')});
}

std::string PlaceReportListingIn(std::string_view folder, std::string_view title, int cap) {
  return RotateFolderFiles(JoinPath(folder, ReportListingBaseName(title)), cap);
}

std::string PlaceReportListing(std::string_view title) {
  return PlaceReportListingIn(ReportListingFolder(), title, GetGlobalInfo().ReportFilesCount());
}

}  // namespace kx
