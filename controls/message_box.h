#pragma once
// The message interface the whole program uses: modal message boxes (error, information, question, or
// any image and button set), with an optional auto-close countdown, and a modal one-line input dialog.
// Each box is a dialog (controls/dialogs.h) inside the main form (Application->MainForm()), created for
// one call and freed at its end, also when showing it raises; the exception then goes on to the caller.
//
// The countdown of a box counts only the time the mouse is not over it: every 100 ms the span since the
// last tick reading is added unless the cursor lies inside the box, and the box closes (result 2) once
// the elapsed time exceeds the auto-close time. Tick readings wrap at 2^32 (TickSpan).
//
// Texts are Windows-1251; an empty string counts as absent. User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "controls/check_box.h"
#include "controls/dialogs.h"
#include "controls/kx_edit.h"
#include "controls/progress_bar.h"

namespace kx {

namespace platform {
class TTimer;
}

inline constexpr std::string_view kDontAskAgain = "Больше не спрашивать"_cp;

class TKxMessageBox : public TKxCustomDialog {
  KX_CLASS(TKxMessageBox, TKxCustomDialog)

 public:
  explicit TKxMessageBox(platform::TComponent* owner);
  ~TKxMessageBox() override;

  TKxImagePanel* ImagePanel() const { return imagePanel_; }
  TKxImagePanel* TextPanel() const { return textPanel_; }
  TKxProgressBar* CountdownStrip() const { return strip_; }
  // Created hidden; nothing here shows it.
  TKxCheckBox* DontAskCheckBox() const { return dontAsk_; }
  platform::TTimer* Timer() const { return timer_; }

  // Milliseconds, 0 = never.
  int32_t AutoCloseTime = 0;
  int32_t ElapsedTime() const { return elapsed_; }

  void FirstShow() override;
  void ModalResultChanging(int32_t& newResult) override;
  void TimerTick();

 private:
  TKxImagePanel* imagePanel_ = nullptr;
  TKxImagePanel* textPanel_ = nullptr;
  TKxProgressBar* strip_ = nullptr;
  TKxCheckBox* dontAsk_ = nullptr;
  platform::TTimer* timer_ = nullptr;
  uint32_t lastTick_ = 0;
  int32_t elapsed_ = 0;
};

// Option bit of ShowInputDialog: confirming needs a non-empty text.
inline constexpr uint8_t idoNonEmpty = 1;

class TKxInputDialog : public TKxPropDialog {
  KX_CLASS(TKxInputDialog, TKxPropDialog)

 public:
  explicit TKxInputDialog(platform::TComponent* owner);
  ~TKxInputDialog() override;

  TKxEdit* Edit() const { return edit_; }
  std::string ResultText;
  uint8_t Options() const { return options_; }
  // With bit 1 the OK action is enabled exactly while the edit's text is not empty.
  void SetOptions(uint8_t options);
  void Apply() override;
  void FirstShow() override;

 private:
  void UpdateOk();
  TKxEdit* edit_ = nullptr;
  uint8_t options_ = 0;
};

// A box set up as ShowMessageBox shows it, in the parent, at its preferred size, not yet shown; the
// caller owns it.
TKxMessageBox* NewMessageBox(std::string_view imageAddr, std::string_view caption, std::string_view text,
                             TKxDialogButtons buttons, TObject* anchor, int32_t autoCloseMs, TWinControl* parent);
// An input dialog set up as ShowInputDialog shows it, in the parent, not yet shown; the caller owns it.
TKxInputDialog* NewInputDialog(std::string_view caption, std::string_view initialText, TKxCustomAction* anchor,
                               uint8_t options, TWinControl* parent);

// The general modal box; answers its modal result. The anchor (none allowed) is a component near which
// the box is placed; without one it is centred in the main form.
int32_t ShowMessageBox(std::string_view imageAddr, std::string_view caption, std::string_view text,
                       TKxDialogButtons buttons, TObject* anchor, int32_t autoCloseMs);
// Note the text comes first.
void ShowErrorBox(std::string_view text, std::string_view caption);
void ShowInfoBox(std::string_view caption, std::string_view text, int32_t autoCloseMs);
// True exactly when answered Yes.
bool ShowQuestion(std::string_view caption, std::string_view text, TObject* anchor);
// Modal input of one line; true when confirmed, and only then is `result` written.
bool ShowInputDialog(std::string_view caption, std::string_view initialText, std::string& result,
                     TKxCustomAction* anchor, uint8_t options);

}  // namespace kx
