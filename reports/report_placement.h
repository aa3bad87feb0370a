#pragma once
// Where a report listing is written: the folder "reports" under the working folder, the file
// "отчет_'<title>'.krp" (characters a file name cannot hold in the title replaced by "_"), the older
// listings cleaned up to the configured count first (section "reperts", key "filescount", default 5:
// TKxGlobalInfo::ReportFilesCount), then the first free name of "<name>_<n>.krp". Names are
// Windows-1251. File errors pass on as exceptions.
#include <string>
#include <string_view>

namespace kx {

// "reports" under the working folder, created with every missing parent; answers the folder.
std::string ReportListingFolder();
// "отчет_'<title>'.krp" with " * / : < > ? \ | in the title replaced by "_".
std::string ReportListingBaseName(std::string_view title);
// Deletes the first files of the folder (in the folder's listing order, whatever their names) until
// `cap` remain, then answers the first free listing name of the title in the folder.
std::string PlaceReportListingIn(std::string_view folder, std::string_view title, int cap);
// The same in ReportListingFolder() with the configured cap.
std::string PlaceReportListing(std::string_view title);

}  // namespace kx
