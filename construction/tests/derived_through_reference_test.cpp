// A stored calculated attribute fed through a reference, wired as a designer's change wires it: the
// calculation set on the attribute, a connection from the line's own quantity and a connection that
// carries the price of the good the line refers to (a step through the reference, the good's list of
// lines its back attribute). The line keeps quantity × price (the multiplicative functional, which
// recomputes from every source on each impulse) and, on the same chains, quantity + price (the additive
// one, which adds what the impulse brings). A changed quantity, a changed price, the reference moved to
// another good, a full recalculation and a restart all leave the values a fresh calculation gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "construction/connection.h"
#include "construction/tests/derived_connection.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/starter_bench.h"
#include "construction/tests/stored_model_objects.h"
#include "engine/engine_actions.h"
#include "engine/struct_val.h"
#include "functionals/in_num_funcs.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_routes.h"

namespace kx::testing {
namespace {

constexpr const char* kDeliveryModel =
    "type Товар : 31\n"
    "  attr Цена : Число\n"
    "  attr Произведение : Число\n"
    "type Поставка : 31\n"
    "  attr Количество : Число\n"
    "  attr Сумма : Число\n"
    "  attr Контроль : Число\n"
    "relate Поставка.Товар : Товар.Поставки kind=1\n";

class DerivedThroughReference : public StarterOnService {
 protected:
  void SetUp() override {
    MakeBaseThroughConstructor(tmp.Path(), kDeliveryModel, false);
    Start();
    good = Decl().Types().FindByName("Товар"_cp)->IDT;
    line = Decl().Types().FindByName("Поставка"_cp)->IDT;
    price = Ida(good, "Цена"_cp);
    quantities = Ida(good, "Произведение"_cp);
    lines = Ida(good, "Поставки"_cp);
    quantity = Ida(line, "Количество"_cp);
    ref = Ida(line, "Товар"_cp);
    product = Ida(line, "Сумма"_cp);
    sum = Ida(line, "Контроль"_cp);
    // The designer's change. The constructor refuses a source through a reference for the additive
    // functional (it takes no link source), so both results get the product's chains here and the sum
    // its own functional once the model is loaded (TakeSumFunctional).
    Constructor().Alter([&] {
      Derive(product);
      Derive(sum);
      MultiplyQuantities();
    });
    TakeSumFunctional();
  }

  int32_t Ida(int32_t idt, std::string_view name) { return Decl().GetType(idt)->FindAttrByName(name)->IDA; }

  // The multiplicative calculation on the result, its parameter fed by the line's own quantity and by
  // the price read through the line's reference to its good.
  void Derive(int32_t result) {
    testing::ConnectProductThroughReference(Constructor(), line, result, quantity, price, ref, lines);
  }
  // The good's product of the quantities of its lines, read through its list of lines.
  void MultiplyQuantities() {
    TStartConstructor& c = Constructor();
    c.SetInFunc(good, quantities, kCalcFunc, &TInFunc_NumMultiplicative::StaticClass());
    auto connection = TCustomSource::CreateNew<TConnection>(&c);
    connection->SetTargetAddr(std::make_unique<TElemAddr>(good, quantities, 0));
    connection->FuncKind = kCalcFunc;
    connection->ParamNo = 1;
    connection->Activity = 0;
    auto route = TMetaRoute::CreateTo(quantity, 0, 0, false);
    route->Path.AddStep(lines, 0, 0, false, 0, 0, false);
    route->Path.GetItem(1).BackIDA = ref;
    connection->SetMainRoute(std::move(route));
    connection->Apply();
  }
  // The sum's calculation becomes the additive functional in the declaration the engine runs.
  void TakeSumFunctional() {
    Decl().GetType(line)->GetAttr(sum)->SetCalcFunc(
        TFuncManager::Instance().CreateFuncByName(kFuncKindIncoming, "TInFunc_NumAdditive").release());
  }
  void Restart() {
    StarterOnService::Restart();
    TakeSumFunctional();
  }

  void Commit(const std::function<void()>& work) {
    Engine().BeginModify(1);
    const std::string error = ErrorOf(work);
    Engine().EndModify(error == "(no error)");
    ASSERT_EQ(error, "(no error)");
  }
  void SetNumber(uint32_t ido, int32_t ida, long double value) {
    TAtomFloat number(value);
    stored.Run(*view_actions::SetAction(ido, ida, &number));
  }
  long double Number(uint32_t ido, int32_t ida) {
    Engine().BeginRead(0);
    long double value = 0;
    {
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(ido);
      std::unique_ptr<TCustomVal> read = view->GetAttrVal(ida, 0);
      value = TAtomVal::GetValFloat(read.get(), -1);
    }
    Engine().EndRead();
    return value;
  }
  // The line's product and sum.
  std::pair<long double, long double> Results(uint32_t ido) { return {Number(ido, product), Number(ido, sum)}; }
  // Both results recalculated in full (RecalcSlot through the engine's recalculation action).
  void RecalcBoth(uint32_t ido) {
    Commit([&] {
      for (int32_t ida : {product, sum}) {
        auto recalc = std::make_unique<TActionRecalc2>();
        recalc->Object = TAtomDataAddr::CreateForObject(ido);
        recalc->SetPath(ida, 0);
        stored.Run(*recalc);
      }
    });
  }

  int32_t good = 0, line = 0, price = 0, quantities = 0, lines = 0, quantity = 0, ref = 0, product = 0, sum = 0;
  TStoredModelObjects stored = Objects();
};

TEST_P(DerivedThroughReference, ThePriceCarriedThroughTheReferenceCountsOnceAfterEveryChange) {
  uint32_t first = 0, second = 0, delivery = 0, other = 0;
  Commit([&] {
    first = stored.Create(good);
    SetNumber(first, price, 4);
    second = stored.Create(good);
    SetNumber(second, price, 25);
    delivery = stored.Create(line);
    stored.SetRef(delivery, ref, first);
    other = stored.Create(line);
    SetNumber(other, quantity, 3);
    stored.SetRef(other, ref, first);
  });
  using TResults = std::pair<long double, long double>;
  const struct {
    const char* What;
    std::function<void()> Change;
    TResults Delivery, Other;
  } steps[] = {
      {"quantity 5", [&] { SetNumber(delivery, quantity, 5); }, {20, 9}, {12, 7}},
      {"price 99", [&] { SetNumber(first, price, 99); }, {495, 104}, {297, 102}},
      {"quantity 4", [&] { SetNumber(delivery, quantity, 4); }, {396, 103}, {297, 102}},
      // The line's own reference moves: the new good's price arrives through the reference once.
      {"to the second good", [&] { stored.SetRef(delivery, ref, second); }, {100, 29}, {297, 102}},
      {"second price 7", [&] { SetNumber(second, price, 7); }, {28, 11}, {297, 102}},
      {"back to the first", [&] { stored.SetRef(delivery, ref, first); }, {396, 103}, {297, 102}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.What);
    Commit(step.Change);
    EXPECT_EQ(Results(delivery), step.Delivery);
    EXPECT_EQ(Results(other), step.Other);
    // A full recalculation reads every source once and agrees.
    RecalcBoth(delivery);
    RecalcBoth(other);
    EXPECT_EQ(Results(delivery), step.Delivery);
    EXPECT_EQ(Results(other), step.Other);
  }
  Restart();
  EXPECT_EQ(Results(delivery), TResults(396, 103));
  Commit([&] { stored.SetRef(delivery, ref, second); });
  EXPECT_EQ(Results(delivery), TResults(28, 11));
}

// The good's product over the quantities of the lines in its list: a line joining or leaving the list
// counts once.
TEST_P(DerivedThroughReference, ALineJoiningTheGoodsListCountsOnceInTheProductOverTheList) {
  uint32_t item = 0;
  std::vector<uint32_t> made;
  Commit([&] {
    item = stored.Create(good);
    for (long double amount : {2, 3, 5}) {
      made.push_back(stored.Create(line));
      SetNumber(made.back(), quantity, amount);
    }
  });
  const struct {
    const char* What;
    uint32_t Line, Good;
    long double Product;
  } steps[] = {
      {"first joins", made[0], item, 2},
      {"second joins", made[1], item, 6},
      {"third joins", made[2], item, 30},
      {"second leaves", made[1], 0, 10},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.What);
    Commit([&] { stored.SetRef(step.Line, ref, step.Good); });
    EXPECT_EQ(Number(item, quantities), step.Product);
  }
  Commit([&] { SetNumber(made[2], quantity, 7); });
  EXPECT_EQ(Number(item, quantities), 14);
}

INSTANTIATE_TEST_SUITE_P(BothServices, DerivedThroughReference,
                         ::testing::Values(kPersonalServiceKind, kEnterpriseServiceKind), ServiceParamName);

}  // namespace
}  // namespace kx::testing
