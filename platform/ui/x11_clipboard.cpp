/*
 * Offering a picture makes no X call: it stores the bytes under the mutex, raises a flag and
 * writes a byte to a pipe. One worker thread sleeps on that pipe and on the display connection,
 * then takes or gives up the selection and answers askers from the stored bytes. Setup finishes
 * before the thread starts, and teardown joins it before freeing what it uses.
 */
#include "platform/ui/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kx::platform {

struct TX11ImageClipboard::TImpl {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, png = 0;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::string bytes;     // the picture offered
  bool owned = false;    // the selection is ours
  bool pending = false;  // a new offer waits for the thread

  void Run();
  void TakeSelection();
  void Answer(const XSelectionRequestEvent& request);
};

void TX11ImageClipboard::TImpl::TakeSelection() {
  std::lock_guard<std::mutex> lock(mutex);
  if (!pending) return;
  pending = false;
  if (bytes.empty()) {
    if (owned) XSetSelectionOwner(display, clipboard, None, CurrentTime);
    owned = false;
    return;
  }
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  // XSetSelectionOwner reports no outcome, so the server is asked who holds the selection now.
  owned = XGetSelectionOwner(display, clipboard) == window;
}

void TX11ImageClipboard::TImpl::Answer(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // None refuses the request; it is replaced only once the data has been written to the asker's
  // window.
  reply.property = None;
  // An old asker names no property: the target is the property then.
  const Atom property = request.property != None ? request.property : request.target;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (owned && request.selection == clipboard) {
      if (request.target == targets) {
        const Atom list[2] = {targets, png};
        // Format 32 makes Xlib read an array of longs, which Atom matches even where a long has 64
        // bits.
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 2);
        reply.property = property;
      } else if (request.target == png) {
        // One request carries at most the display's limit (in 4-byte units), less its header.
        long limit = XExtendedMaxRequestSize(display);
        if (limit == 0) limit = XMaxRequestSize(display);
        // With a limit of 65535 units the picture must stay below (65535 - 64) * 4 = 261884 bytes;
        // otherwise the property stays None.
        if (static_cast<long>(bytes.size()) < (limit - 64) * 4) {
          XChangeProperty(display, request.requestor, property, png, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
          reply.property = property;
        }
      }
    }
  }
  // Sent after a refusal too, so the asker is not left waiting.
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
}

void TX11ImageClipboard::TImpl::Run() {
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
  while (!stop.load()) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) {
        Answer(event.xselectionrequest);
      } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) {
        std::lock_guard<std::mutex> lock(mutex);
        owned = false;
        bytes.clear();
      }
    }
    TakeSelection();
    XFlush(display);
    // Events Xlib has already queued do not make the socket readable, so the queue is emptied
    // first, and the 500 ms limit brings the loop back for any read in during TakeSelection.
    if (poll(fds, 2, 500) > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      // Ends when the non-blocking pipe is empty, so several wake-ups cost one pass.
      while (read(wake[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

TX11ImageClipboard::TX11ImageClipboard() : impl_(std::make_unique<TImpl>()) {
  TImpl& m = *impl_;
  m.display = XOpenDisplay(nullptr);
  if (!m.display) return;
  if (pipe2(m.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    XCloseDisplay(m.display);
    m.display = nullptr;
    return;
  }
  m.window = XCreateSimpleWindow(m.display, DefaultRootWindow(m.display), 0, 0, 1, 1, 0, 0, 0);
  m.clipboard = XInternAtom(m.display, "CLIPBOARD", False);
  m.targets = XInternAtom(m.display, "TARGETS", False);
  m.png = XInternAtom(m.display, "image/png", False);
  XFlush(m.display);
  // Started last because the thread reads the window and atoms without the lock.
  m.thread = std::thread([&m] { m.Run(); });
}

TX11ImageClipboard::~TX11ImageClipboard() {
  TImpl& m = *impl_;
  if (!m.display) return;
  // Set before the wake-up byte, so the woken loop sees it and ends.
  m.stop = true;
  const char c = 1;
  (void)!write(m.wake[1], &c, 1);
  if (m.thread.joinable()) m.thread.join();
  XDestroyWindow(m.display, m.window);
  XCloseDisplay(m.display);
  close(m.wake[0]);
  close(m.wake[1]);
}

bool TX11ImageClipboard::Usable() const { return impl_->display != nullptr; }

void TX11ImageClipboard::Offer(const std::string& png) {
  TImpl& m = *impl_;
  if (!m.display) return;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.bytes = png;
    m.pending = true;
  }
  const char c = 1;
  (void)!write(m.wake[1], &c, 1);
}

std::string TX11ImageClipboard::Offered() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // A pending offer counts too, so the picture is returned even before the thread has taken the
  // selection.
  return impl_->owned || impl_->pending ? impl_->bytes : std::string();
}

}  // namespace kx::platform
