#pragma once
// A seam installed for a scope. A seam is a process-wide replaceable part (the clock, the desktop
// services, the log sink, ...) whose setter gives back what it replaces; TScopedSeam installs a value
// and puts the replaced one back when the scope ends, by return or by exception, so a failed test
// leaves no dangling installation behind. Each seam names its own form beside its setter
// (TScopedClock in platform/clock.h, TScopedUiServices in platform/ui_services.h, ...).
#include <utility>

namespace kx::platform {

template <class T, T (*Set)(T)>
class [[nodiscard]] TScopedSeam {
 public:
  explicit TScopedSeam(T value) : previous_(Set(std::move(value))) {}
  ~TScopedSeam() { Set(std::move(previous_)); }
  TScopedSeam(const TScopedSeam&) = delete;
  TScopedSeam& operator=(const TScopedSeam&) = delete;

 private:
  T previous_;
};

}  // namespace kx::platform
