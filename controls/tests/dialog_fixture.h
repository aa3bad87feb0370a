#pragma once
// Dialogs shown modally in the desktop of a headless main window, with the configuration store open in
// a temporary folder, the errors the application would display collected, and a 10 ms step that drives
// a modal run (the virtual clock jumps to it while the run waits).
#include <functional>
#include <string>
#include <vector>

#include "controls/dialogs.h"
#include "controls/form_builder.h"
#include "controls/tests/form_fixture.h"
#include "foundation/registry.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {

class DialogFixture : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0));
    Application->SetMainForm(form);
    Application->OnException = [this](const std::exception& e) { shownErrors.push_back(e.what()); };
  }
  void TearDown() override {
    while (LayoutStackDepth() > 0) PopLayout();
    SetCurrentLayout(nullptr);
    FormFixture::TearDown();
    CloseRegistryStore();
  }
  // Runs the steps one per 10 ms tick while a modal run waits; answers the timer id.
  uint32_t Steps(std::vector<std::function<void()>> steps) {
    backend->SetAutoAdvance(true);
    auto list = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<size_t>(0);
    timer_ = Application->AddTimer(10, [list, next] {
      if (*next < list->size()) (*list)[(*next)++]();
    });
    return timer_;
  }
  void StopSteps() {
    if (timer_) Application->RemoveTimer(timer_);
    timer_ = 0;
  }
  // Successive clicks land on alternate corners, so two quick ones never make a double click.
  void ClickOn(TControl* c) {
    flip_ = !flip_;
    backend->Click(flip_ ? At(c, 3, 3) : At(c, c->Width() - 4, c->Height() - 4));
  }

  TempFolder tmp;
  std::vector<std::string> shownErrors;
  uint32_t timer_ = 0;
  bool flip_ = false;
};

}  // namespace kx::testing
