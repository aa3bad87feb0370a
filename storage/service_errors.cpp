/*
 * Logs a service error and then throws it, in that order, so the text reaches the log even when a
 * handler swallows the exception. A hidden error skips the log and is thrown as EKxServiceHidden,
 * which a handler of EKxService still catches.
 */
#include "storage/service_errors.h"

#include "foundation/sys_log.h"

namespace kx {

void RaiseServiceError(TServiceControl*, std::string_view text, int32_t code, bool critical, bool hidden, bool raise) {
  if (!hidden) TSysLog::WriteTo(kControlAccessLogChannel, "Error #" + std::to_string(code) + " : " + std::string(text));
  if (!raise) return;
  if (hidden) throw EKxServiceHidden(std::string(text), code, hidden, critical);
  throw EKxService(std::string(text), code, hidden, critical);
}

void RaiseServiceInfo(TServiceControl*, std::string_view text, bool raise, bool hidden) {
  if (!hidden) TSysLog::WriteTo(kControlAccessLogChannel, "Error or Info : " + std::string(text));
  if (!raise) return;
  if (hidden) throw EKxServiceHidden(std::string(text), secInfo, hidden, true);
  throw EKxService(std::string(text), secInfo, hidden, true);
}

// The raise flag is fixed to true here, so the helper always throws and [[noreturn]] holds.
void ServiceError(std::string_view text, int32_t code, bool critical, bool hidden) {
  RaiseServiceError(nullptr, text, code, critical, hidden, true);
  throw EKxService(std::string(text), code);  // not reached
}

void ServiceInfo(std::string_view text) {
  RaiseServiceInfo(nullptr, text, true, false);
  throw EKxService(std::string(text), secInfo);  // not reached
}

void InitServiceErrorsUnit() { RegisterIgnoredException<EKxServiceHidden>(); }

}  // namespace kx
