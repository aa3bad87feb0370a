/*
 * Shows a progress window with a bar and a row of three captioned numbers: total, done and speed.
 * New counts go through SetState into the bar, and Refresh reads them back from there for the
 * labels. Refresh acts only when the numbers are switched on and the refresh interval has passed;
 * it then works out the speed, reveals the row and handles waiting messages. The speed is an
 * average since the first measurement.
 */
#include "controls/progress_dialog.h"

#include "controls/form_builder.h"
#include "foundation/format.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kx {

using namespace platform;

TKxProgressDialog::TKxProgressDialog(TComponent* owner) : TKxForm(owner) {
  TKxLayout* column = NewLayout(this, lmColumn, -1, -1);
  numbersRow_ = NewSubLayout(lmRow, 0, -1);
  numbersRow_->SetHeightSizing(kSizingContent);
  const std::string_view captions[3] = {kProgressTotalCaption, kProgressDoneCaption, kProgressSpeedCaption};
  for (int i = 0; i < 3; ++i) {
    labels_[i] = AddCaptionedControl<TKxLabel>(captions[i], ckLeft);
    labels_[i]->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
    // A count the dialog reports, not a field to type into: on the dialog's own background.
    labels_[i]->SetParentColor(true);
    TKxImagePanel* caption = GetCaptionLabel(labels_[i]);
    caption->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignRight);
  }
  // Stays hidden until the first Refresh that has numbers to show.
  ShowNumbersRow(false);
  // Back to the column, or the bar would land in the numbers row.
  SetCurrentLayout(column);
  bar_ = AddControl<TKxProgressBar>();
  bar_->SetHeightSizing(kSizingFixed);  // a share of nothing would leave the bar no height
  SetHeightSizing(kSizingContent);
  Header()->IconButton()->SetVisible(false);
  Header()->CloseButton()->SetVisible(false);
}

TKxProgressDialog::~TKxProgressDialog() = default;

TKxProgressDialog* TKxProgressDialog::CreateShown(std::string_view caption) {
  auto* dialog = new TKxProgressDialog(nullptr);
  if (TKxTextContainer* text = dialog->GetCaption()) text->SetText(caption);
  if (Application && Application->MainForm()) dialog->SetParent(Application->MainForm());
  // The parent is set first, as the placement centres on it.
  dialog->SetPlacement(kplParentCenter);
  dialog->Show();
  // Paints now, since the caller's work may keep messages waiting.
  dialog->Repaint();
  return dialog;
}

void TKxProgressDialog::SetTotal(int32_t n) {
  if (n < 0) n = 0;
  if (n != GetTotal()) SetState(GetDone(), n);
}

void TKxProgressDialog::SetDone(int32_t n) {
  if (n != bar_->Position()) SetState(n, GetTotal());
}

void TKxProgressDialog::SetState(int32_t done, int32_t total) {
  // Done counts from zero: a total of 10 gives a maximum of 9, so 9 fills the bar. Totals of 0 and
  // 1 give 0, which fills nothing.
  bar_->SetMax(total > 1 ? total - 1 : 0);
  bar_->SetPosition(done);
  Refresh();
}

void TKxProgressDialog::SetNumbersShown(bool shown) {
  if (shown == numbersShown_) return;
  numbersShown_ = shown;
  Refresh();
}

void TKxProgressDialog::ShowNumbersRow(bool shown) {
  // A layout hands its visibility on to its items only inside an update.
  numbersRow_->BeginUpdate();
  numbersRow_->SetVisible(shown);
  numbersRow_->EndUpdate();
}

void TKxProgressDialog::UpdateSpeed(uint32_t now) {
  if (!started_) {
    started_ = true;
    startTick_ = now;
  }
  const uint32_t elapsed = TickSpan(startTick_, now);
  // 50 done after 2000 ms gives 25 per second. The first call has no elapsed time and gives 0
  // instead of dividing by it.
  speed_ = elapsed != 0 ? bar_->Position() / (elapsed / 1000.0) : 0.0;
}

void TKxProgressDialog::Refresh() {
  if (!numbersShown_) return;
  const uint32_t now = GetTickCount();
  if (TickSpan(lastRefreshTick_, now) <= kProgressRefreshInterval) return;
  // Stored before messages are handled below, so a Refresh called from one of them returns early.
  lastRefreshTick_ = now;
  UpdateSpeed(now);
  if (!numbersRow_->GetVisible()) ShowNumbersRow(true);
  labels_[0]->Text().SetText(Format("%d", {bar_->Max()}));
  labels_[1]->Text().SetText(Format("%d", {bar_->Position()}));
  labels_[2]->Text().SetText(Format("%2.2f", {speed_}));
  // Keeps the window alive during long work. Other handlers can run inside this call, so callers
  // of the setters must expect that.
  if (Application) Application->ProcessMessages();
}

void TKxProgressDialog::FirstShow() {
  TKxForm::FirstShow();
  Refresh();
  // Starts the clock even when Refresh returned early.
  UpdateSpeed(GetTickCount());
}

}  // namespace kx
