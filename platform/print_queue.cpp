/*
 * Sends files to the default CUPS queue and explains in words why that would fail. Both functions
 * ask cupsGetDefault first and, when it gives nothing, use cupsLastError to tell a silent
 * scheduler from a missing default. DefaultPrintQueueProblem returns its finding as text, while
 * PrintFileToDefaultQueue throws EPrintError. Text for CUPS is converted to UTF-8, and its replies
 * are converted back to Windows-1251.
 */
#include "platform/print_queue.h"

#include <cups/cups.h>

#include <string>

#include "platform/codepage.h"
#include "platform/file_io.h"

namespace kx::platform {

std::string DefaultPrintQueueProblem() {
  const char* queue = cupsGetDefault();
  if (queue == nullptr || *queue == 0) {
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL)
      return std::string("служба печати не отвечает"_cp);
    return std::string("не назначен принтер по умолчанию"_cp);
  }
  // The name may come from the environment alone: the scheduler must know the queue.
  const std::string name = queue;
  // Uses the copied name, since the pointer from cupsGetDefault belongs to the library and later
  // calls may reuse its buffer.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
  if (dest == nullptr) {
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL)
      return std::string("служба печати не отвечает"_cp);
    return std::string("служба печати не знает принтер \""_cp) + Utf8ToCp1251(name, '?') + "\"";
  }
  // The destination is a copy owned by the caller; only its existence mattered.
  cupsFreeDests(1, dest);
  return {};
}

int PrintFileToDefaultQueue(std::string_view cp1251Path, std::string_view cp1251Title) {
  const std::string file(cp1251Path);
  const char* queue = cupsGetDefault();
  if (queue == nullptr || *queue == 0) {
    const ipp_status_t status = cupsLastError();
    // cupsGetDefault answers nothing both when no scheduler answers and when it has no default queue.
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL)
      throw EPrintError("cannot print \"" + file + "\": no print scheduler answers (" +
                        Utf8ToCp1251(cupsLastErrorString(), '?') + ")");
    throw EPrintError("cannot print \"" + file + "\": there is no default printer");
  }
  const std::string title = Cp1251ToUtf8(cp1251Title);
  const int job = cupsPrintFile(queue, ToOsPath(cp1251Path).c_str(), title.c_str(), 0, nullptr);
  // Job numbers start at 1, and cupsPrintFile reports failure as 0.
  if (job <= 0)
    throw EPrintError("cannot print \"" + file + "\" on \"" + Utf8ToCp1251(queue, '?') + "\": " +
                      Utf8ToCp1251(cupsLastErrorString(), '?'));
  return job;
}

}  // namespace kx::platform
