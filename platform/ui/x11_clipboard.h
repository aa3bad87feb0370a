#pragma once
// A picture on the X clipboard. SDL carries clipboard text only, so pictures are offered by a small
// owner of our own: its own connection to the display ($DISPLAY) and an unmapped window, served by a
// thread of its own. Offer takes the CLIPBOARD selection and answers requests for "TARGETS" and
// "image/png" with the PNG bytes until another program (or the program's own text) takes the selection.
// A picture larger than the display accepts in one request is refused to the asker (no incremental
// transfer). Any thread may call it; the thread is stopped and joined when the owner ends.
#include <memory>
#include <string>

namespace kx::platform {

class TX11ImageClipboard {
 public:
  TX11ImageClipboard();
  // Stops the thread and closes the connection (the selection then goes back to nobody).
  ~TX11ImageClipboard();
  TX11ImageClipboard(const TX11ImageClipboard&) = delete;
  TX11ImageClipboard& operator=(const TX11ImageClipboard&) = delete;

  // False when no display could be opened (nothing is offered then).
  bool Usable() const;
  // Takes the selection with the picture (empty gives it up).
  void Offer(const std::string& png);
  // The picture offered while the selection is still ours, else empty.
  std::string Offered() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace kx::platform
