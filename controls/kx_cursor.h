#pragma once
// TKxCursor: the named mouse cursor a control owns. Mode 0 chooses by name ("sizew" west-east,
// "sizeh" north-south, "hand", "help", any other name the arrow); modes 2..7 are hand, four-way move,
// west-east, north-south, north-west–south-east and north-east–south-west; any other mode the arrow.
// A change shows at once when the mouse is over the owner or the owner holds the capture; a panel
// owner also gets CursorChanged and keeps the name as its own cursor. UI thread only.
#include <memory>
#include <string>

#include "platform/kx_object.h"
#include "platform/ui/control.h"

namespace kx {

// The shape a mode (and, in mode 0, a name) stands for.
platform::TCursor KxCursorShape(uint8_t mode, std::string_view name);

class TKxCursor {
 public:
  explicit TKxCursor(platform::TControl* owner) : owner_(owner) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string_view name);
  uint8_t Mode() const { return mode_; }
  void SetMode(uint8_t mode);
  // Copies the name.
  void Assign(const TKxCursor& other) { SetName(other.name_); }
  // An extra object owned with the cursor (the previous one is freed).
  void SetExtra(std::unique_ptr<TObject> extra) { extra_ = std::move(extra); }
  platform::TCursor Cursor() const { return cursor_; }

 private:
  void Load();

  std::string name_ = "arrow";
  uint8_t mode_ = 0;
  platform::TCursor cursor_ = platform::crArrow;
  std::unique_ptr<TObject> extra_;
  platform::TControl* owner_;
};

}  // namespace kx
