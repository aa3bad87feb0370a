#pragma once
// The client application with real sessions (scenario/tests/session_fixture.h) and the option-page
// registry started, for the plugins' tests.
#include "scenario/app_options.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {

class PluginSessionFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    StartAppOptPages();
  }
  void TearDown() override {
    SessionFixture::TearDown();
    EndAppOptPages();
  }
  // A new start of the program: a new application over the same store.
  void Restart() {
    app.reset();
    DoneImageUnit();
    InitImageUnit();
    MakeInitializedApp();
  }
  static TUserLoginInfo User() { return {"user", "", 1}; }
  // The plugin of the class made by the application.
  template <class T>
  T* Plugin() const {
    return dynamic_cast<T*>(app->FindPlugin(T::StaticClass()));
  }
};

}  // namespace kx::testing
