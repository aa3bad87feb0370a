/*
 * Builds the splash form, counts its time down on an application timer and listens to the form
 * manager for changes. ShowSplash arms the timer and Tick uses up ticks_. The mouse handler, the
 * last tick and FormsChanged end in HideSplash, which drops the timer before hiding the form.
 */
#include "scenario/splash_window.h"

#include "controls/form_builder.h"
#include "controls/layout.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"

namespace kx {

TSplashWindow::TSplashWindow(platform::TComponent* owner) : TKxForm(owner) {
  Header()->SetVisible(false);
  SetFrameWidth(0);
  SetPlacement(kplScreenCenter);
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 0, 0);
  picture_ = AddControl<TKxImagePanel>();
  SetCurrentLayout(saved);
  picture_->SetFrameWidth(0);
  picture_->DoubleBuffered = true;
  picture_->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) { HideSplash(); };
  FormManager().ChangeSignal().Connect(SignalMethod<&TSplashWindow::FormsChanged>(this));
}

TSplashWindow::~TSplashWindow() {
  StopTimer();
  // The form manager's signal holds a connection to this object, so it has to go before the object
  // does.
  FormManager().ChangeSignal().DisconnectObject(this);
}

void TSplashWindow::SetImage(std::string_view imageName) { picture_->Image().SetImageAddr(imageName); }

void TSplashWindow::ShowSplash() {
  ticks_ = kSplashTicks;
  Show();
  BringToFront();
  // Without this a second ShowSplash would overwrite timer_ and leave the earlier timer running
  // with its id lost.
  StopTimer();
  if (platform::Application) {
    timer_ = platform::Application->AddTimer(kSplashTickMs, [this] { Tick(); });
    platform::Application->ProcessMessages();
  }
}

void TSplashWindow::HideSplash() {
  StopTimer();
  if (Visible()) Hide();
}

void TSplashWindow::Tick() {
  if (--ticks_ > 0) {
    BringToFront();  // z-order only: no activation, no move, no resize
    return;
  }
  HideSplash();
}

void TSplashWindow::StopTimer() {
  if (timer_ && platform::Application) platform::Application->RemoveTimer(timer_);
  timer_ = 0;
}

void TSplashWindow::FormsChanged(platform::TComponent*, void* parameter) {
  const auto* change = static_cast<const TKxFormChange*>(parameter);
  if (!change || change->Kind != 1 || change->Form == this || !Visible()) return;
  if (FormManager().ActiveForm() == change->Form) HideSplash();
}

}  // namespace kx
