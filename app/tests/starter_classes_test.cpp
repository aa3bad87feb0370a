// The listing of the designer's classes that the walk's checks read: every class of the starter's model
// with its naming attribute (none for the goods) and its own attributes with their types, and none of the
// standard types or standard attributes.
#include "app/starter_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/startup.h"
#include "engine/data_starter.h"
#include "foundation/startup.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"

namespace kx {
namespace {

class StarterClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    StartKestrovane(startup_);
    platform::InitHeadlessApplication();
  }
  void TearDown() override {
    platform::DestroyApplication();
    startup_.EndAll();
  }
  testing::TempFolder tmp_;
  TStartup startup_;
};

TEST_F(StarterClasses, EachDesignersClassIsOneLineWithItsNamingAndOwnAttributes) {
  MakeStarterApplication();
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  const std::vector<std::string> lines = StarterClassLines();
  DataStarter()->Stop();
  // The sample's goods have no naming attribute: the second column is empty.
  const std::string goodsPrefix = std::string(kSampleGoodsClass) + " |  | ";
  const std::string* goods = nullptr;
  for (const std::string& line : lines) {
    if (line.rfind(goodsPrefix, 0) == 0) goods = &line;
    EXPECT_NE(line.rfind("Суперкласс |"_cp, 0), 0u) << "no standard type: " << line;
    EXPECT_EQ(line.find(" | Тип ("_cp), std::string::npos) << "no standard attribute: " << line;
  }
  ASSERT_NE(goods, nullptr) << "the goods class";
  EXPECT_EQ(goods->find(std::string(kSampleGoodsName) + std::string(" (строка"_cp)), goodsPrefix.size()) << *goods;
  EXPECT_NE(goods->find(", Дата поступления (Дата), "_cp), std::string::npos) << *goods;
  EXPECT_EQ(goods->find("суперобъект"_cp), std::string::npos) << *goods;
}

}  // namespace
}  // namespace kx
