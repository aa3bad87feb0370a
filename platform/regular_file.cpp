#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kx::platform {

RegularRead ReadRegularFile(const std::string& osPath, int64_t maxSize, std::string& content, int& error) {
  content.clear();
  error = 0;
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer; the type is then checked
  // on what was opened, so nothing can swap the file in between.
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return RegularRead::Failed;
  }
  struct stat st {};
  RegularRead answer = RegularRead::Done;
  if (::fstat(fd, &st) != 0) {
    error = errno;
    answer = RegularRead::Failed;
  } else if (!S_ISREG(st.st_mode)) {
    answer = RegularRead::NotRegular;
  } else if (st.st_size > maxSize) {
    answer = RegularRead::TooLarge;
  } else {
    // Up to one byte more than allowed, whatever the size said: a file that grew meanwhile is noticed.
    const size_t limit = static_cast<size_t>(maxSize) + 1;
    content.resize(std::min(static_cast<size_t>(st.st_size) + 1, limit));
    size_t done = 0;
    for (;;) {
      if (done == content.size()) {
        if (content.size() >= limit) break;
        content.resize(std::min(content.size() * 2, limit));
      }
      const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        answer = RegularRead::Failed;
        break;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    content.resize(done);
    if (answer == RegularRead::Done && static_cast<int64_t>(done) > maxSize) answer = RegularRead::TooLarge;
  }
  ::close(fd);
  if (answer != RegularRead::Done) content.clear();
  return answer;
}

}  // namespace kx::platform
