#pragma once
// TKxProgressDialog: a small captioned window over the main form showing a progress bar and, on request,
// the total, the count done and the speed of a long operation. The caller creates it shown, drives it
// from its own loop and frees it when the work ends; it has no buttons and no close button.
//
// The bar repaints on every change. The numbers are refreshed at most every 100 ms (tick count), and each
// such refresh lets the application process its pending messages, so the window stays painted while the
// caller's loop runs. "Всего :" shows the bar's maximum, which is the total less one.
//
// User-interface thread only.
#include <cstdint>

#include "controls/kx_form.h"
#include "controls/progress_bar.h"
#include "controls/scroll_box.h"

namespace kx {

inline constexpr std::string_view kProgressTotalCaption = "Всего :"_cp;
inline constexpr std::string_view kProgressDoneCaption = "Сделано :"_cp;
inline constexpr std::string_view kProgressSpeedCaption = "Скорость (оп/сек) :"_cp;
// Milliseconds between two refreshes of the numbers.
inline constexpr uint32_t kProgressRefreshInterval = 100;

class TKxProgressDialog : public TKxForm {
  KX_CLASS(TKxProgressDialog, TKxForm)

 public:
  explicit TKxProgressDialog(platform::TComponent* owner);
  ~TKxProgressDialog() override;

  // Without owner, captioned, in the main form, centred on it, shown and painted at once.
  static TKxProgressDialog* CreateShown(std::string_view caption);

  int32_t GetTotal() const { return bar_->Max() + 1; }
  int32_t GetDone() const { return bar_->Position(); }
  // A negative total counts as 0.
  void SetTotal(int32_t n);
  void SetDone(int32_t n);
  // The bar's maximum becomes max(total - 1, 0) and its position done; then Refresh.
  void SetState(int32_t done, int32_t total);
  using TKxCustomPanel::SetState;  // the panel's visual state bits
  bool NumbersShown() const { return numbersShown_; }
  void SetNumbersShown(bool shown);
  // With numbers shown and more than 100 ms since the last refresh: the speed and the labels.
  void Refresh();

  double Speed() const { return speed_; }
  TKxProgressBar* Bar() const { return bar_; }
  TKxLabel* TotalLabel() const { return labels_[0]; }
  TKxLabel* DoneLabel() const { return labels_[1]; }
  TKxLabel* SpeedLabel() const { return labels_[2]; }
  TKxLayout* NumbersRow() const { return numbersRow_; }

  void FirstShow() override;

 private:
  void UpdateSpeed(uint32_t now);
  void ShowNumbersRow(bool shown);

  TKxProgressBar* bar_ = nullptr;
  TKxLabel* labels_[3] = {};
  TKxLayout* numbersRow_ = nullptr;
  bool numbersShown_ = false;
  bool started_ = false;
  uint32_t startTick_ = 0;
  uint32_t lastRefreshTick_ = 0;
  double speed_ = 0;
};

}  // namespace kx
