#include "platform/ui_services.h"

#include <atomic>

namespace kx::platform {

namespace {
std::atomic<IUiServices*> gInstalled{nullptr};
}

bool THeadlessUiServices::GetCursorPos(TPoint& pos) {
  pos = {-1, -1};
  return false;
}

// Characters add up per window in posting order; nothing here removes them, not even ResetScript.
void THeadlessUiServices::PostChar(TWindowHandle window, char c) {
  std::lock_guard<std::mutex> g(lock_);
  posted_[window] += c;
}

std::string THeadlessUiServices::PostedChars(TWindowHandle window) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = posted_.find(window);
  return it == posted_.end() ? std::string() : it->second;
}

TRect THeadlessUiServices::GetScreenRect(bool) { return {0, 0, 1024, 768}; }

void THeadlessUiServices::EmptyClipboard() {
  std::lock_guard<std::mutex> g(lock_);
  clipboard_.clear();
}

void THeadlessUiServices::SetClipboardData(uint32_t format, std::string_view bytes) {
  std::lock_guard<std::mutex> g(lock_);
  clipboard_[format] = std::string(bytes);
}

std::optional<std::string> THeadlessUiServices::GetClipboardData(uint32_t format) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = clipboard_.find(format);
  if (it == clipboard_.end()) return std::nullopt;
  return it->second;
}

// Masking with 0xF drops the icon bits: 0x24 (question icon, yes and no) gives 4, so the answer is
// IDYES. An unlisted button set answers IDOK.
int FirstButtonAnswer(uint32_t flags) {
  switch (flags & 0xF) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

int THeadlessUiServices::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  std::lock_guard<std::mutex> g(lock_);
  int answer = FirstButtonAnswer(flags);
  // A scripted answer is used once and is not checked against the buttons in flags.
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  asked_.push_back({text, caption, flags, answer});
  return answer;
}

void THeadlessUiServices::ProcessMessages() {
  std::lock_guard<std::mutex> g(lock_);
  ++processCalls_;
}

void THeadlessUiServices::ScriptMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> g(lock_);
  answers_.push_back(answer);
}

// Returns a copy made under the lock, so later boxes do not change what the caller holds.
std::vector<TAskedMessageBox> THeadlessUiServices::AskedMessageBoxes() {
  std::lock_guard<std::mutex> g(lock_);
  return asked_;
}

int THeadlessUiServices::ProcessMessagesCalls() {
  std::lock_guard<std::mutex> g(lock_);
  return processCalls_;
}

void THeadlessUiServices::ResetScript() {
  std::lock_guard<std::mutex> g(lock_);
  answers_.clear();
  asked_.clear();
  processCalls_ = 0;
}

THeadlessUiServices& HeadlessUiServices() {
  static THeadlessUiServices headless;
  return headless;
}

IUiServices& UiServices() {
  IUiServices* s = gInstalled.load(std::memory_order_acquire);
  return s != nullptr ? *s : HeadlessUiServices();
}

IUiServices* SetUiServices(IUiServices* services) { return gInstalled.exchange(services, std::memory_order_acq_rel); }

}  // namespace kx::platform
