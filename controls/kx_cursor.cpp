#include "controls/kx_cursor.h"

#include "controls/custom_panel.h"
#include "platform/ui/control_host.h"

namespace kx {

using namespace platform;

TCursor KxCursorShape(uint8_t mode, std::string_view name) {
  switch (mode) {
    case 0:
      if (name == "sizew") return crSizeWE;
      if (name == "sizeh") return crSizeNS;
      if (name == "hand") return crHandPoint;
      if (name == "help") return crHelp;
      return crArrow;
    case 2: return crHandPoint;
    case 3: return crSizeAll;
    case 4: return crSizeWE;
    case 5: return crSizeNS;
    case 6: return crSizeNWSE;
    case 7: return crSizeNESW;
    default: return crArrow;
  }
}

void TKxCursor::SetName(std::string_view name) {
  if (name == name_) return;
  name_.assign(name);
  Load();
}

void TKxCursor::SetMode(uint8_t mode) {
  if (mode == mode_) return;
  mode_ = mode;
  Load();
}

void TKxCursor::Load() {
  cursor_ = KxCursorShape(mode_, name_);
  if (!owner_) return;
  // A panel keeps the name as its own cursor, tells CursorChanged and shows it at once when the mouse
  // is over it.
  if (auto* panel = AsPanel(owner_)) {
    // Other modes by the names the panel knows (the move and diagonal shapes have none: the arrow).
    const char* byMode = cursor_ == crHandPoint ? "hand" : cursor_ == crSizeWE ? "sizew" : cursor_ == crSizeNS ? "sizeh" : "arrow";
    panel->SetCursorName(mode_ == 0 ? name_ : std::string(byMode));
    return;
  }
  if (ControlHost().MouseControl() == owner_ || ControlHost().CaptureControl() == owner_)
    ControlHost().SetCursorShape(cursor_);
}

}  // namespace kx
