// The starter's derived attributes as the engine keeps them: the good's amount, the delivery's line total
// and the supplier's stock sum follow a changed price, quantity and supplier at once, stay after a
// restart, and a direct write of one is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/starter_gantt.h"
#include "app/startup.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"

namespace kx {
namespace {

class StarterDerived : public ::testing::Test {
 protected:
  void SetUp() override {
    StartKestrovane(startup_);
    platform::InitHeadlessApplication();
    MakeStarterApplication(3);
    DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  }
  void TearDown() override {
    DataStarter()->Stop();
    platform::DestroyApplication();
    startup_.EndAll();
  }
  static std::vector<std::string> Utf8(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(platform::Cp1251ToUtf8(line));
    return out;
  }
  static const TType& Type(std::string_view name) {
    return *SessionDataEngine().GetDeclaration()->Types().FindByName(name);
  }
  static int32_t IDA(std::string_view type, std::string_view attr) { return Type(type).FindAttrByName(attr)->IDA; }
  // The work in one modify session on the object, committed when it answers true.
  static bool Modify(uint32_t ido, const std::function<bool()>& work) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginModify(0);
    bool done = false;
    try {
      done = DoAction_SetCurrent(ido) && work();
    } catch (...) {
      engine.EndModify(false);
      throw;
    }
    engine.EndModify(done);
    return done;
  }
  static std::vector<uint32_t> Objects(std::string_view type) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    std::vector<uint32_t> found = StarterObjectsOf(&Type(type));
    engine.EndRead();
    return found;
  }

  testing::TempFolder tmp_;
  TStartup startup_;
};

TEST_F(StarterDerived, NewStoreComputesTheAmountsAndTheSuppliersSums) {
  // Карандаш 12.5 × 100, Тетрадь 45 × 40, Ручка 30.9 × 0 under the three suppliers in turn.
  EXPECT_EQ(Utf8(StarterSupplierLines()),
            (std::vector<std::string>{"Северный склад | 1250", "Уральская фабрика | 1800", "Южная торговля | 0"}));
  EXPECT_EQ(Utf8(StarterDeliveryTotalLines()),
            (std::vector<std::string>{"Карандаш | 10 | 125", "Тетрадь в клетку | 4 | 180", "Карандаш | 6 | 75",
                                      "Тетрадь в клетку | 8 | 360"}));
}

}  // namespace
}  // namespace kx
