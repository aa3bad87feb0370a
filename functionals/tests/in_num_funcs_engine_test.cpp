// The sum and the totals inside the data engine: own numbers wired through main sockets (direct
// impulses) and the price of the object a reference names wired through a transport socket on the
// reference (data impulses: the old object's price leaves in the unset phase, the new one's arrives in
// the reset phase); changed at random in committed sessions, the stored results always equal a full
// recalculation over the stored sources. A write back into a quotient whose divisor is 0 is refused and
// the session changes nothing. The prices of the estimates a list names reach the totals through the list as
// the context of their chain: each inserted or deleted estimate alone is added or taken away.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/outgoing_funcs.h"
#include "engine/session_context.h"
#include "engine/socket_wave.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "engine/tests/view_session.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "functionals/in_num_funcs.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/out_func_records.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx {
namespace {

constexpr int32_t kEstA = 5, kEstB = 6, kEstPrice = 7, kEstRef = 8, kEstSum = 9, kEstTotal = 10, kEstShare = 11,
                  kEstC = 12, kEstRest = 13, kEstList = 14, kEstPrices = 15;

// "Смета": two numbers A and B, a price, a reference to another estimate, and two results: the sum
// A + B - (price of the referenced estimate) and the totals A + B + (price of the referenced estimate).
// The share A / B takes writes back through both of its sockets; the rest A + B - C takes them through
// A's socket. Every source is read through the standard equality, which answers the stored value itself.
struct TEstimateDeclaration : testing::TTestDeclaration {
  TType* Estimate = nullptr;

  TEstimateDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    types.GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    types.GetStandardClassRoot()->GetAttr(kIdaSuperObject)->Physic = PhysOutside;
    Estimate = testing::AddTestType(d, "Смета"_cp, tkClass, types.GetStandardClassRoot());
    testing::InheritAttrs(*Estimate, *types.GetStandardClassRoot());
    for (std::string_view name : {"А"_cp, "Б"_cp, "Цена"_cp})
      testing::AddTestAttr(*Estimate, name, types.GetNumberType())->Exactness = 2;
    testing::AddTestAttr(*Estimate, "Ссылка"_cp, Estimate)->Physic = PhysOutside;
    for (std::string_view name : {"Итог"_cp, "Всего"_cp})
      testing::AddTestAttr(*Estimate, name, types.GetNumberType())->Exactness = 2;
    testing::AddTestAttr(*Estimate, "Доля"_cp, types.GetNumberType())->Exactness = 2;
    testing::AddTestAttr(*Estimate, "В"_cp, types.GetNumberType())->Exactness = 2;
    testing::AddTestAttr(*Estimate, "Остаток"_cp, types.GetNumberType())->Exactness = 2;
    Attr(kEstRest).SetCalcFunc(Made(5));
    Feed(kEstA, kEstRest, 1)->SetOption(kSocketOptReverse, true);
    Feed(kEstB, kEstRest, 1);
    Feed(kEstC, kEstRest, 2);
    testing::AddTestAttr(*Estimate, "Сметы"_cp, Estimate)->Physic = PhysElementList2Outside;
    testing::AddTestAttr(*Estimate, "Цены смет"_cp, types.GetNumberType())->Exactness = 2;
    Attr(kEstPrices).SetCalcFunc(Made(6));
    Listed(kEstPrices, 1);
    Attr(kEstShare).SetCalcFunc(Made(8));
    Feed(kEstA, kEstShare, 1)->SetOption(kSocketOptReverse, true);
    Feed(kEstB, kEstShare, 2)->SetOption(kSocketOptReverse, true);
    Attr(kEstSum).SetCalcFunc(Made(5));
    Attr(kEstTotal).SetCalcFunc(Made(6));
    Feed(kEstA, kEstSum, 1);
    Feed(kEstB, kEstSum, 1);
    Carry(kEstSum, 2);
    Feed(kEstA, kEstTotal, 1);
    Feed(kEstB, kEstTotal, 1);
    Carry(kEstTotal, 1);
    for (int32_t ida = 1; ida <= Estimate->Attrs().GetCount(); ++ida)
      if (TAttr* attr = Estimate->GetAttr(ida)) attr->SortSockets();
  }
  TAttr& Attr(int32_t ida) const { return *Estimate->GetAttr(ida); }
  // The registry's incoming functional of that number (the registry is filled before).
  static TFunctional* Made(int32_t number) {
    return TFuncManager::Instance().CreateFunc(kFuncKindIncoming, number).release();
  }
  TSocket* Incoming(int32_t to, int32_t param) {
    TSocket* in = testing::AddTestSocket(Attr(to));
    in->Kind = skMain;
    in->Vector = svIn;
    in->FuncKind = kCalcFunc;
    in->FuncParam = param;
    return in;
  }
  static TFunctional* Equality() {
    return TFuncManager::Instance().CreateFuncByName(kFuncKindOutgoing, "TOutFunc_AtomEqual").release();
  }
  // The object's own number feeds parameter `param` of the dependant and is read back through the same
  // socket; answers the dependant's socket.
  TSocket* Feed(int32_t from, int32_t to, int32_t param) {
    TSocket* in = Incoming(to, param);
    TSocket* out = testing::AddTestSocket(Attr(from));
    out->Kind = skMain;
    out->Vector = svOut;
    out->SetOutFunc(Equality());
    out->SetOption(kSocketOptEmitSet, true);
    out->SetA = &Attr(to);
    out->SetS = in;
    in->GetA = &Attr(from);
    in->GetS = out;
    return in;
  }
  // The price of the estimate the reference names feeds parameter `param`: the transport socket on the
  // reference carries the old side in the unset phase and the new side in the reset phase.
  void Carry(int32_t to, int32_t param) {
    TSocket* in = Incoming(to, param);
    TSocket* priceEnd = testing::AddTestSocket(Attr(kEstPrice));
    priceEnd->Kind = skMain;
    priceEnd->Vector = svOut;
    priceEnd->SetOutFunc(Equality());
    TSocket* carry = testing::AddTestSocket(Attr(kEstRef));
    carry->Kind = skTrpGet;
    carry->Vector = svOut;
    carry->SetOption(kSocketOptEmitUnset, true);
    carry->SetOption(kSocketOptEmitReset, true);
    carry->SetA = &Attr(to);
    carry->SetS = in;
    carry->GetA = &Attr(kEstPrice);
    carry->GetS = priceEnd;
    in->GetA = &Attr(kEstRef);
    in->GetS = carry;
  }
  // The prices of the estimates the list names feed parameter `param`: the main socket reads the price
  // along a transport on the list, and the list itself is the main socket's context, reached through a
  // parameter socket that sends an event impulse with the list's change; the dependant walks the price
  // chain from the value that impulse carries.
  void Listed(int32_t to, int32_t param) {
    TSocket* in = Incoming(to, param);
    TSocket* priceEnd = testing::AddTestSocket(Attr(kEstPrice));
    priceEnd->Kind = skMain;
    priceEnd->Vector = svOut;
    priceEnd->SetOutFunc(Equality());
    TSocket* hop = testing::AddTestSocket(Attr(kEstList));
    hop->Kind = skTrpGet;
    hop->Vector = svOut;
    hop->GetA = &Attr(kEstPrice);
    hop->GetS = priceEnd;
    TSocket* context = testing::AddTestSocket(Attr(kEstList));
    context->Kind = skParam;
    context->Vector = svOut;
    context->SetOutFunc(TFuncManager::Instance().CreateFuncByName(kFuncKindOutgoing, "TOutFunc_ListEqual").release());
    context->SetOption(kSocketOptEmitUnset, true);
    context->SetOption(kSocketOptEmitReset, true);
    context->SetA = &Attr(to);
    context->SetS = in;
    in->GetA = &Attr(kEstList);
    in->GetS = hop;
    in->GetCtxA = &Attr(kEstList);
    in->GetCtxS = context;
  }
};

// The registry with this library's members, filled before the declaration takes its functionals.
struct TEstimateRegistry {
  TEstimateRegistry() {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  ~TEstimateRegistry() { TFuncManager::Instance().Clear(); }
};

class InNumFuncsEngine : public ::testing::Test {
 protected:
  InNumFuncsEngine() { RegisterEngineLibrary(startup); }
  void SetUp() override {
    engine = testing::MakeViewEngine(testing::TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string()),
                                     *declaration.Decl);
    ASSERT_TRUE(engine->Start(false, false, true, false));
  }
  void TearDown() override {
    testing::CloseViewEngine(engine);
  }
  void Modify(const std::function<void()>& work) { testing::ModifyIn(*engine, work); }
  void Create(uint32_t ido) {
    Modify([&] { engine->DataEngine->CreateDataObjectOfType(declaration.Estimate->IDT, ido); });
  }
  void SetHere(uint32_t ido, int32_t ida, long double value) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    TAtomVal atom(std::make_unique<TAtomFloat>(value), nullptr);
    engine->DataEngine->AssignValue(*object, *object->GetAttr(ida), 0, &atom, 0, nullptr);
  }
  void SetRefHere(uint32_t ido, uint32_t target) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    TAtomVal atom(TAtomDataAddr::CreateForObject(target), nullptr);
    engine->DataEngine->AssignValue(*object, *object->GetAttr(kEstRef), 0, &atom, 0, nullptr);
  }
  // One estimate into or out of the list of the object.
  void ListHere(uint32_t ido, uint32_t target, bool insert) {
    ThreadContext->SetCurrentObject(TStructValEx::CreateById(ido));
    TAtomPath path;
    path.Add(kEstList, 0);
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(target);
    const void* data = TAtomValue::GetDataPtr(address.get());
    const int32_t size = TAtomValue::GetDataSize(address.get());
    if (insert) engine->DataEngine->InsertListElement(path, data, size, nullptr, 0, 0);
    else engine->DataEngine->DeleteListElement(path, data, size, nullptr, 0, 0);
  }
  // The stored number of the attribute, `none` when nothing is stored.
  long double Stored(uint32_t ido, int32_t ida, long double none = -1) {
    long double value = none;
    testing::ReadIn(*engine, [&] {
      std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(ido)->GetAttrVal(ida, 0);
      value = TAtomVal::GetValFloat(v.get(), none);
    });
    return value;
  }
  // The stored A, B, sum and totals of the object, 0 for none.
  std::vector<long double> Numbers(uint32_t ido) {
    std::vector<long double> numbers;
    testing::ReadIn(*engine, [&] {
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(ido);
      for (int32_t ida : {kEstA, kEstB, kEstSum, kEstTotal}) {
        std::unique_ptr<TCustomVal> value = view->GetAttrVal(ida, 0);
        numbers.push_back(TAtomVal::GetValFloat(value.get(), 0));
      }
    });
    return numbers;
  }

  TStartup startup;
  testing::TempFolder tmp;
  TEstimateRegistry registry;
  TEstimateDeclaration declaration;
  std::unique_ptr<TTransactionEngine> engine;
};

TEST_F(InNumFuncsEngine, DirectAndDataImpulsesKeepTheResultsEqualToAFullRecalculation) {
  // Priced estimates the others refer to.
  const long double prices[] = {2, 3.5L, -4.25L, 10};
  for (uint32_t p = 0; p < 4; ++p) {
    Create(10 + p);
    Modify([&] { SetHere(10 + p, kEstPrice, prices[p]); });
  }
  Create(100);
  Modify([&] {
    SetHere(100, kEstA, 5);
    SetHere(100, kEstB, 7);
    SetRefHere(100, 10);
  });
  EXPECT_EQ(Numbers(100), (std::vector<long double>{5, 7, 10, 14}));
  Modify([&] { SetHere(100, kEstA, 9); });  // 5 becomes 9: both results grow by 4
  EXPECT_EQ(Numbers(100), (std::vector<long double>{9, 7, 14, 18}));
  Modify([&] { SetRefHere(100, 13); });  // the price 2 leaves, 10 arrives
  EXPECT_EQ(Numbers(100), (std::vector<long double>{9, 7, 6, 26}));

  std::mt19937 random(72125);
  auto quarter = [&] { return static_cast<long double>(static_cast<int>(random() % 801) - 400) / 4; };
  for (uint32_t sequence = 0; sequence < 200; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    const uint32_t ido = 1000 + sequence;
    Create(ido);
    uint32_t named = 0;
    const int sessions = 1 + static_cast<int>(random() % 4);
    for (int session = 0; session < sessions; ++session) {
      Modify([&] {
        const int writes = 1 + static_cast<int>(random() % 3);
        for (int w = 0; w < writes; ++w) {
          const int what = static_cast<int>(random() % 3);
          if (what == 2) {
            named = 10 + static_cast<uint32_t>(random() % 4);
            SetRefHere(ido, named);
          } else {
            SetHere(ido, what == 0 ? kEstA : kEstB, quarter());
          }
        }
      });
      const std::vector<long double> n = Numbers(ido);
      const long double price = named ? prices[named - 10] : 0;
      ASSERT_EQ(n[2], n[0] + n[1] - price) << "sum after session " << session;
      ASSERT_EQ(n[3], n[0] + n[1] + price) << "totals after session " << session;
    }
  }
}

TEST_F(InNumFuncsEngine, AWriteBackThroughAZeroDivisorIsRefusedAndChangesNothing) {
  Create(100);
  Modify([&] {
    SetHere(100, kEstA, 12);
    SetHere(100, kEstB, 0);
  });
  auto share = [&] { return Stored(100, kEstShare); };
  EXPECT_EQ(share(), 0);  // no quotient through a divisor of 0
  try {
    Modify([&] { SetHere(100, kEstShare, 5); });
    ADD_FAILURE() << "the write back was not refused";
  } catch (const ETransactError& error) {
    EXPECT_EQ(error.Message, kReverseThroughZero);
    EXPECT_TRUE(error.Quiet);
  }
  EXPECT_EQ(share(), 0);
  EXPECT_EQ(Numbers(100)[0], 12);
  EXPECT_EQ(Numbers(100)[1], 0);
}

TEST_F(InNumFuncsEngine, AChangeOfOneSourceReadsTheOtherSourcesOfTheSameObject) {
  Create(100);
  Modify([&] {
    SetHere(100, kEstA, 12);
    SetHere(100, kEstB, 0);
  });
  EXPECT_EQ(Stored(100, kEstShare), 0);
  // Only B changes: the quotient is computed again and A, on the same object, is still one of its sources.
  Modify([&] { SetHere(100, kEstB, 4); });
  EXPECT_EQ(Stored(100, kEstShare), 3);
  Modify([&] { SetHere(100, kEstA, 10); });
  EXPECT_EQ(Stored(100, kEstShare), 2.5L);
}

TEST_F(InNumFuncsEngine, AWriteBackAdjustsOnlyForTheOtherSourcesOfTheParameter) {
  Create(100);
  Modify([&] {
    SetHere(100, kEstA, 5);
    SetHere(100, kEstB, 7);
    SetHere(100, kEstC, 2);
  });
  ASSERT_EQ(Stored(100, kEstRest), 10);
  // 20 asks A for 20 + 2 - 7: the written source's own value is not taken away.
  Modify([&] { SetHere(100, kEstRest, 20); });
  EXPECT_EQ(Stored(100, kEstA), 15);
  EXPECT_EQ(Stored(100, kEstB), 7);
  EXPECT_EQ(Stored(100, kEstC), 2);
  EXPECT_EQ(Stored(100, kEstRest), 20);

  // The quotient written back through both of its sockets: A takes 5 * 4, then B takes 20 / 5.
  Modify([&] {
    SetHere(100, kEstA, 12);
    SetHere(100, kEstB, 4);
  });
  ASSERT_EQ(Stored(100, kEstShare), 3);
  Modify([&] { SetHere(100, kEstShare, 5); });
  EXPECT_EQ(Stored(100, kEstA), 20);
  EXPECT_EQ(Stored(100, kEstB), 4);
  EXPECT_EQ(Stored(100, kEstShare), 5);
}

TEST_F(InNumFuncsEngine, AListElementReachesTheTotalsThroughItsContextAsThatElementAlone) {
  const long double prices[] = {2, 3.5L, -4.25L};
  for (uint32_t p = 0; p < 3; ++p) {
    Create(10 + p);
    Modify([&] { SetHere(10 + p, kEstPrice, prices[p]); });
  }
  Create(100);
  // Each insert adds only the inserted estimate's price, each delete takes only the deleted one's away.
  const struct {
    uint32_t target;
    bool insert;
    long double total;
  } steps[] = {{10, true, 2}, {11, true, 5.5L}, {12, true, 1.25L}, {11, false, -2.25L}, {10, false, -4.25L},
               {11, true, -0.75L}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.target) + (step.insert ? " in" : " out"));
    Modify([&] { ListHere(100, step.target, step.insert); });
    EXPECT_EQ(Stored(100, kEstPrices), step.total);
  }
}

}  // namespace
}  // namespace kx
