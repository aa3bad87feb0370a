#pragma once
// ScopeExit: a clean-up that runs when the scope holding it ends, by return or by exception. It lives in
// the lowest library, so that every layer uses the same one.
//
//   auto restore = ScopeExit([&] { depth_ = saved; });       // always
//   auto undo = ScopeExit([&] { entries_.pop_back(); });      // only when an error leaves early:
//   ...                                                       //   the work that may raise
//   undo.Dismiss();                                           //   done, keep the entry
//
// The clean-up runs in a destructor, possibly while an exception unwinds, so it must not raise (a raise
// there ends the program). A clean-up that may fail belongs in the code path itself.
#include <utility>

namespace kx {

template <class F>
class [[nodiscard]] TScopeExit {
 public:
  explicit TScopeExit(F f) : f_(std::move(f)) {}
  ~TScopeExit() {
    if (active_) f_();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

  // The clean-up will not run.
  void Dismiss() noexcept { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

template <class F>
[[nodiscard]] TScopeExit<F> ScopeExit(F f) {
  return TScopeExit<F>(std::move(f));
}

}  // namespace kx
