// The listing of the designer's classes that the walk's checks read: every class of the starter's model
// with its naming attribute (none for the goods) and its own attributes with their types, and none of the
// standard types or standard attributes.
#include "app/starter_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/startup.h"
#include "engine/data_starter.h"
#include "foundation/file_services.h"
#include "foundation/global_settings.h"
#include "objmodel/om_entities.h"
#include "scenario/entity_addresses.h"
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

TEST_F(StarterClasses, TheDesignersFormsAreListedOnceTheDesignersFormsFileHoldsThem) {
  MakeStarterApplication();
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  const std::string designerFile = JoinPath(GetGlobalInfo().ScenarioPath(), "ScenarioDesigner.stg");
  // No designer has logged in: nothing to list, and the listing makes no file.
  EXPECT_TRUE(StarterClassFormLines().empty());
  EXPECT_FALSE(FileExists(designerFile));
  GetOMGlobal().Init(0);
  TOMType* goods = nullptr;
  for (int32_t idt = 1; idt <= GetOMGlobal().GetTypeCount() && !goods; ++idt)
    if (TOMType* type = GetOMGlobal().GetType(idt); type && type->Type && type->Type->name == kSampleGoodsClass)
      goods = type;
  ASSERT_NE(goods, nullptr);
  CreateClassForm(*goods, "Карточка товара"_cp, ftClass, fkObject);
  GetOMGlobal().Done();
  const std::vector<std::string> lines = StarterClassFormLines();
  DataStarter()->Stop();
  const std::string wanted = std::string(kSampleGoodsClass) + " | " + std::string("Карточка товара"_cp);
  EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << lines.size() << " lines";
}

TEST_F(StarterClasses, EachStoredObjectOfADesignersClassIsOneLineOfItsOwnValuesInAttributeOrder) {
  MakeStarterApplication();
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  const std::vector<std::string> objects = StarterClassObjectLines();
  const std::vector<std::string> goods = StarterGoodsLines();
  DataStarter()->Stop();
  ASSERT_FALSE(goods.empty());
  const std::string prefix = std::string(kSampleGoodsClass) + " | ";
  EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                          [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }),
            static_cast<std::ptrdiff_t>(goods.size()));
  // Each good's name and price, its first two attributes, as the goods' own listing shows them.
  for (const std::string& good : goods) {
    const size_t second = good.find(" | ", good.find(" | ") + 3);
    const std::string wanted = prefix + good.substr(0, second) + " | ";
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(),
                            [&](const std::string& line) { return line.rfind(wanted, 0) == 0; }))
        << wanted;
  }
}

}  // namespace
}  // namespace kx
