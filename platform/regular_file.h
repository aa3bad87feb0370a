#pragma once
// Reading a whole file that must be an ordinary file: a FIFO, a device, a socket or a folder is
// refused at once instead of being read (opening a FIFO for reading would wait for a writer; a device
// may never end).
#include <cstdint>
#include <string>

namespace kx::platform {

enum class RegularRead { Done, NotRegular, TooLarge, Failed };

// Reads the file at the OS path into `content` when it is a regular file of at most maxSize bytes.
// Failed leaves the errno of the step that failed in `error`; the other answers set it to 0.
RegularRead ReadRegularFile(const std::string& osPath, int64_t maxSize, std::string& content, int& error);

}  // namespace kx::platform
