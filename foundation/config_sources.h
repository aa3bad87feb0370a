#pragma once
// The files behind the numbered sources of the global configuration (foundation/config.h), for readers
// that must check the file a value came from (a password must sit in a file its owner alone may read).
#include <cstdint>
#include <string>

namespace kx {

// 2 "kestrovane.ini", 3 "config.ini", made absolute against the working folder; empty for source 1
// (the registry store's text) and any other number.
std::string ConfigSourceFileName(int32_t source);

}  // namespace kx
