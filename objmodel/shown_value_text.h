#pragma once
// The text a user is shown of a value view, where the view's own text would mislead: an empty date, time
// or event has the zero moment ("1.1.1") as its own text, but shows as nothing.
#include <string>

namespace kx {

class TCustomVal;

// Empty for no view and for an empty date, time or event; otherwise the view's own text.
std::string ShownValueText(const TCustomVal* view);

}  // namespace kx
