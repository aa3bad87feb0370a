#pragma once
// The print queue: hands a finished file (a PDF) to the default queue of the CUPS scheduler. The
// scheduler is the one the environment names (CUPS_SERVER, the client configuration) or the local one.
// The file goes as it is; the scheduler's filters turn it into what the printer takes.
#include <string>
#include <string_view>

#include "platform/kx_exception.h"

namespace kx::platform {

// A file that could not be queued: no scheduler answers, no default queue, or the scheduler refused
// the job. The message names the file and the scheduler's reason.
class EPrintError : public EKxException {
 public:
  using EKxException::EKxException;
};

// Why nothing printed now would reach a printer (Windows-1251): no print scheduler answers, or it has
// no default queue; empty when the default queue is there. Asks the scheduler.
std::string DefaultPrintQueueProblem();

// Queues the file on the default queue with the job title (both Windows-1251) and answers the job
// number; raises EPrintError.
int PrintFileToDefaultQueue(std::string_view cp1251Path, std::string_view cp1251Title);

}  // namespace kx::platform
