#pragma once
// Errors of the enterprise object service: EKxService carries a code (its help context), a hidden flag
// (the error is not logged) and a critical flag (the object-service layer must not retry it). It is a
// plain exception (derived from Exception alone): a handler of EKxException does not catch it.
// EKxServiceHidden is never logged by the exception hook (InitServiceErrorsUnit registers it).
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "platform/kx_exception.h"

namespace kx {

class TServiceControl;

inline constexpr std::string_view kControlAccessLogChannel = "ControlAccess";

// Codes in use.
enum TServiceErrorCode : int32_t {
  secInfo = 1,            // every RaiseServiceInfo
  secWriteManager = 2,    // write manager started twice or its thread not created
  secBusy = 9,            // the state table stayed full; a cell stayed in loading
  secInconsistent = 10,   // inconsistent cell at apply, write or queueing
  secTempIdsUsedUp = 70,  // temporary identifiers used up
  secBadCellIndex = 90,
  secBadCellCount = 91,
  secWrongCellState = 92,
  secNoFreeCells = 93,
  secBadSID = 110,
};

class EKxService : public Exception {
 public:
  EKxService(std::string message, int32_t code, bool hidden = false, bool critical = true)
      : Exception(std::move(message), code), Hidden(hidden), Critical(critical) {}
  int32_t Code() const { return HelpContext; }

  bool Hidden = false;
  bool Critical = true;
};

class EKxServiceHidden : public EKxService {
 public:
  using EKxService::EKxService;
};

// When not hidden, logs "Error #<code> : <text>" on "ControlAccess"; with raise, raises an
// EKxServiceHidden (hidden) or EKxService with the text, the code and the flags.
void RaiseServiceError(TServiceControl* control, std::string_view text, int32_t code, bool critical, bool hidden,
                       bool raise = true);
// When not hidden, logs "Error or Info : <text>"; with raise, raises with code 1, critical.
void RaiseServiceInfo(TServiceControl* control, std::string_view text, bool raise = true, bool hidden = false);
[[noreturn]] void ServiceError(std::string_view text, int32_t code, bool critical = true, bool hidden = false);
[[noreturn]] void ServiceInfo(std::string_view text);

// Registers EKxServiceHidden with the exception hook as never logged (start-up of the storage units).
void InitServiceErrorsUnit();

}  // namespace kx
