/*
 * Shows errors and load warnings as message boxes through the platform's UI services.
 */
#include "app/user_notices.h"

#include "foundation/sys_log.h"
#include "platform/ui_services.h"

namespace kx {

void ShowErrorBox(const std::exception& e) {
  // The pointer cast gives null for other exceptions, which go on to the box.
  if (dynamic_cast<const EAbort*>(&e)) return;
  platform::UiServices().MessageBox(e.what(), std::string(), platform::MB_OK | platform::MB_ICONERROR);
}

void ShowLoadWarningBox(const std::string& text) {
  platform::UiServices().MessageBox(text, std::string(), platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace kx
