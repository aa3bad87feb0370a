// The starter's derived values as a user's session meets them: a form's write of a value the engine
// calculates is refused with its reason and stores nothing, while a price written through the same list
// reaches the supplier's stock sum and the deliveries' line totals at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/tests/starter_session.h"
#include "engine/data_starter.h"
#include "foundation/cells.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "scenario/cl_data_source.h"
#include "scenario/srv_data_source.h"
#include "values/atoms.h"
#include "values/typed_values.h"

namespace kx {
namespace {

class StarterDerivedSession : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
  }
  TClDataSource* Goods() const {
    for (TCustomDataSource* source : desktop_->OwnDataSources())
      if (source->GetName() == kSampleGoodsSourceName) return dynamic_cast<TClDataSource*>(source);
    return nullptr;
  }
  static TOMAttrAddr GoodsAttr(std::string_view name) {
    const TType* goods = GetOMGlobal().Declaration()->Types().FindByName(kSampleGoodsClass);
    return TOMAttrAddr(goods->IDT, goods->FindAttrByName(name)->IDA, 0);
  }
  static TCellPtr Number(long double value) {
    TAtomFloat atom(value);
    return TCellPtr(WriteAtomValueToRecord(&atom));
  }
};

TEST_F(StarterDerivedSession, AWriteOfTheAmountIsRefusedAndAWrittenPriceReachesTheSums) {
  TClDataSource* goods = Goods();
  ASSERT_NE(goods, nullptr);
  // The first good, Карандаш (12.5 × 100), is current.
  goods->BeginModify(1, nullptr, false);
  const std::string refused =
      testing::MessageOf([&] { goods->SetAttrValue(GoodsAttr(kSampleGoodsAmount), Number(1).get(), false, 0); });
  goods->EndModify(false, false);
  EXPECT_EQ(refused.rfind(std::string(kSrvDSCalculated), 0), 0u) << platform::Cp1251ToUtf8(refused);
  goods->BeginModify(1, nullptr, false);
  goods->SetAttrValue(GoodsAttr(kSampleGoodsPrice), Number(20).get(), false, 0);
  goods->Apply();
  app_->StopSession();
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  std::vector<std::string> suppliers, deliveries;
  for (const std::string& line : StarterSupplierLines()) suppliers.push_back(platform::Cp1251ToUtf8(line));
  for (const std::string& line : StarterDeliveryTotalLines()) deliveries.push_back(platform::Cp1251ToUtf8(line));
  DataStarter()->Stop();
  EXPECT_EQ(suppliers,
            (std::vector<std::string>{"Северный склад | 2000", "Уральская фабрика | 1800", "Южная торговля | 0"}));
  EXPECT_EQ(deliveries, (std::vector<std::string>{"Карандаш | 10 | 200", "Тетрадь в клетку | 4 | 180",
                                                  "Карандаш | 6 | 120", "Тетрадь в клетку | 8 | 360"}));
}

}  // namespace
}  // namespace kx
