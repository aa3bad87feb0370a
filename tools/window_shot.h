#pragma once
// Shared by the window programs: run the shown main form until it closes, or, with a shot file, let it
// appear and be painted, read back what the desktop shows of it (its popups included) and save it as PNG.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/graphics.h"
#include "platform/ui/sdl_backend.h"

namespace kx::tools {

// 0 when done; 3 when the window could not be read back (the message names the program).
inline int RunOrShoot(platform::TSdlBackend* backend, platform::TForm* form, const std::string& shot,
                      const char* program) {
  using namespace kx::platform;
  if (shot.empty()) {
    Application->Run();
    return 0;
  }
  for (int i = 0; i < 30; ++i) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  TBitmap image;
  if (!backend->CaptureScreen(form->ClientToScreen(form->ClientRect()), image)) {
    std::fprintf(stderr, "%s: the window could not be read back\n", program);
    return 3;
  }
  image.SaveToFile(shot);
  return 0;
}

}  // namespace kx::tools
