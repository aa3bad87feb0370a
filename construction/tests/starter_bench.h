#pragma once
// The data starter in local designer mode on a temporary working folder, with metadata construction's
// units (the maker of the global constructor and the commit hook among them) and the counting start
// constructor in place of the library's one. The object service is chosen per test (the personal one or
// the enterprise one), so one test body runs on both. A base is a folder with its configuration and,
// when a model is given, its metadata file; objects are made and read back through the engine the
// starter publishes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "construction/construction_library.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/start_constructor.h"
#include "construction/tests/stored_model_objects.h"
#include "engine/data_starter.h"
#include "engine/engine_library.h"
#include "engine/transaction_engine.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/type_plugins.h"
#include "storage/service_factory.h"
#include "values/kx_image.h"

namespace kx::testing {

// The object service a base runs on.
inline std::string StarterServiceName(int32_t kind) { return kind == kPersonalServiceKind ? "Personal" : "Enterprise"; }

class StarterBench : public ::testing::Test {
 protected:
  struct TPluginsUnit {
    TPluginsUnit() { InitTypePluginsUnit(); }
    ~TPluginsUnit() { DoneTypePluginsUnit(); }
  };

  StarterBench() {
    startup.Start("Images", InitImageUnit, DoneImageUnit);  // the icons of the standard types
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    RegisterConstructionLibrary(startup);
    // The library's maker stays what it makes; the start constructor only counts the upgrades.
    libraryMaker = SetMetaConstructorMaker(MakeStartConstructor);
    Configure("");
  }
  ~StarterBench() override {
    if (starter.IsStarted()) starter.Stop();
    SetMetaConstructorMaker(libraryMaker);
    startup.EndAll();
    TFuncManager::Instance().Clear();
  }

  // The configuration in the folder (the test's own unless another is given): the chosen object
  // service, then the text.
  void Configure(const std::string& text, const std::filesystem::path* folder = nullptr) {
    config.reset();
    std::ofstream((folder ? *folder : tmp.Path()) / "config.ini", std::ios::binary)
        << "[object_service]\r\nPersonal=" << (ServiceKind == kPersonalServiceKind ? 1 : 0) << "\r\n"
        << text;
    config = std::make_unique<TScopedConfig>();
  }
  // A base in the folder: its configuration and the described model as its metadata file.
  void MakeBase(const std::filesystem::path& folder, std::string_view model, const std::string& configText = "") {
    SaveBase(folder, *BuildDeclaration(model), configText);
  }
  // The same with the model made through the constructor's operations over the standard declaration;
  // unless idvlock, every attribute has its IDV as a designer's applied metadata has.
  void MakeBaseThroughConstructor(const std::filesystem::path& folder, std::string_view model, bool idvlock,
                                  const std::string& configText = "") {
    SaveBase(folder, *BuildThroughConstructor(model, idvlock), configText);
  }
  void SaveBase(const std::filesystem::path& folder, const TDeclaration& model, const std::string& configText) {
    Configure(configText, &folder);
    std::filesystem::create_directories(folder / "meta");
    TFileMetaDeclKeeper::SaveDeclarationToFile(model, LocalFile());
  }

  void Start() { starter.Start(kStarterModeLocal, kDesignerSubmode, 3); }
  void Stop() { starter.Stop(); }
  void Restart() {
    Stop();
    Start();
  }

  TStartConstructor& Constructor() {
    auto* made = dynamic_cast<TStartConstructor*>(starter.Constructor());
    if (!made) throw std::runtime_error("the starter holds no start constructor");
    return *made;
  }
  const TDeclaration& Decl() { return *Constructor().GetDeclaration(); }
  TTransactionEngine& Engine() {
    if (!GetTransactionEngine()) throw std::runtime_error("no engine is published");
    return *GetTransactionEngine();
  }
  // The local metadata file of the base the working folder is now.
  std::string LocalFile() const { return MetaFileOfMode(kStarterModeLocal); }
  // The lines of the log holding the text.
  int Lines(std::string_view text) const {
    int count = 0;
    for (const std::string& line : log.Get()) count += line.find(ToUtf8(text)) != std::string::npos;
    return count;
  }

  // Objects made and read through the engine and the constructor the starter runs now (both change at
  // every start).
  TStoredModelObjects Objects() {
    return TStoredModelObjects{[this]() -> TTransactionEngine& { return Engine(); },
                               [this]() -> const TDeclaration& { return Decl(); }};
  }
  // Every object of the store that reads, by IDO (the root, the built-in users and the model's objects).
  std::map<uint32_t, TStoredObjectSeen> ReadEvery(TStoredModelObjects& stored) { return ReadEveryObject(stored); }

  int32_t ServiceKind = kPersonalServiceKind;
  TempFolder tmp;
  TStartup startup;
  TPluginsUnit plugins;
  TLogCapture log;
  std::unique_ptr<TScopedConfig> config;
  TMetaConstructorMaker libraryMaker;
  TDataStarter starter;
};

// The same bench with the object service as the test's parameter.
class StarterOnService : public StarterBench, public ::testing::WithParamInterface<int32_t> {
 protected:
  StarterOnService() {
    ServiceKind = GetParam();
    Configure("");
  }
};

inline std::string ServiceParamName(const ::testing::TestParamInfo<int32_t>& info) { return StarterServiceName(info.param); }

}  // namespace kx::testing
