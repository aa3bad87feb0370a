// The range functionals inside the data engine: a term's period is assembled from its start date and
// its length in days, and its length is read back through the length member into a number. A length
// that moves the period beyond the calendar fails the change and nothing of it is stored.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/socket_wave.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "values/date_atoms.h"
#include "values/physics.h"

namespace kx {
namespace {

constexpr int32_t kTermStart = 5, kTermDays = 6, kTermPeriod = 7, kTermLength = 8;

// The registry with this library's members, filled before the declaration takes its functionals.
struct TTermRegistry {
  TTermRegistry() {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  ~TTermRegistry() { TFuncManager::Instance().Clear(); }
};

// "Срок": a start date and a number of days assemble the period (incoming 49, parameters 1 and 4, day
// exactness); the period's length (outgoing 31) feeds the plain equality of "Длина".
struct TTermDeclaration : testing::TTestDeclaration {
  TType* Term = nullptr;

  TTermDeclaration() {
    TDeclaration& d = *Decl;
    TTypes& types = d.Types();
    types.GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    types.GetStandardClassRoot()->GetAttr(kIdaSuperObject)->Physic = PhysOutside;
    Term = testing::AddTestType(d, "Срок"_cp, tkClass, types.GetStandardClassRoot());
    testing::InheritAttrs(*Term, *types.GetStandardClassRoot());
    testing::AddTestAttr(*Term, "Начало"_cp, types.GetDateType())->Exactness = 3;
    testing::AddTestAttr(*Term, "Дней"_cp, types.GetNumberType());
    TAttr* period = testing::AddTestAttr(*Term, "Период"_cp, types.GetDateType());
    period->Physic = PhysInterval;
    period->Exactness = 3;
    testing::AddTestAttr(*Term, "Длина"_cp, types.GetNumberType());
    Attr(kTermPeriod).SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, 49).release());
    Attr(kTermLength).SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, 3).release());
    Feed(kTermStart, kTermPeriod, 1, "TOutFunc_AtomEqual");
    Feed(kTermDays, kTermPeriod, 4, "TOutFunc_AtomEqual");
    Feed(kTermPeriod, kTermLength, 1, "TOutFunc_RangeLen");
    for (int32_t ida = 1; ida <= Term->Attrs().GetCount(); ++ida)
      if (TAttr* attr = Term->GetAttr(ida)) attr->SortSockets();
  }
  TAttr& Attr(int32_t ida) const { return *Term->GetAttr(ida); }
  // The object's own value of `from` read through the outgoing member feeds parameter `param` of `to`.
  void Feed(int32_t from, int32_t to, int32_t param, const char* member) {
    TSocket* in = testing::AddTestSocket(Attr(to));
    in->Kind = skMain;
    in->Vector = svIn;
    in->FuncKind = kCalcFunc;
    in->FuncParam = param;
    TSocket* out = testing::AddTestSocket(Attr(from));
    out->Kind = skMain;
    out->Vector = svOut;
    out->SetOutFunc(TFuncManager::Instance().CreateFuncByName(kFuncKindOutgoing, member).release());
    out->SetOption(kSocketOptEmitSet, true);
    out->SetA = &Attr(to);
    out->SetS = in;
    in->GetA = &Attr(from);
    in->GetS = out;
  }
};

class RangeFuncsEngine : public ::testing::Test {
 protected:
  RangeFuncsEngine() { RegisterEngineLibrary(startup); }
  void SetUp() override {
    engine = testing::MakeViewEngine(testing::TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string()),
                                     *declaration.Decl);
    ASSERT_TRUE(engine->Start(false, false, true, false));
  }
  void TearDown() override {
    testing::CloseViewEngine(engine);
  }
  void Modify(const std::function<void()>& work) { testing::ModifyIn(*engine, work); }
  void Set(uint32_t ido, int32_t ida, std::unique_ptr<TAtomValue> value) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    TAtomVal atom(std::move(value), nullptr);
    engine->DataEngine->AssignValue(*object, *object->GetAttr(ida), 0, &atom, 0, nullptr);
  }
  // The stored value's text; "nil" for nothing stored.
  std::string Stored(uint32_t ido, int32_t ida) {
    std::string text = "nil";
    testing::ReadIn(*engine, [&] {
      std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(ido)->GetAttrVal(ida, 0);
      if (value && !value->IsEmpty()) text = value->GetText();
    });
    return text;
  }

  TStartup startup;
  testing::TempFolder tmp;
  TTermRegistry registry;
  TTermDeclaration declaration;
  std::unique_ptr<TTransactionEngine> engine;
};

TEST_F(RangeFuncsEngine, ThePeriodIsAssembledAndItsLengthReadBack) {
  Modify([&] { engine->DataEngine->CreateDataObjectOfType(declaration.Term->IDT, 100); });
  Modify([&] { Set(100, kTermStart, TAtomDate::CreateFromPacked(MakeDate(2024, 3, 10))); });
  // A start alone: both ends on it, and a length of 0 reads as no value.
  EXPECT_EQ(Stored(100, kTermPeriod), "10.3.2024..10.3.2024");
  EXPECT_EQ(Stored(100, kTermLength), "nil");
  Modify([&] { Set(100, kTermDays, TAtomFloat::CreateValue(21)); });
  EXPECT_EQ(Stored(100, kTermPeriod), "10.3.2024..31.3.2024");
  EXPECT_EQ(Stored(100, kTermLength), TAtomFloat::CreateValue(21)->GetText());

  // Beyond the calendar: the change fails and the session stores nothing of it.
  EXPECT_THROW(Modify([&] { Set(100, kTermDays, TAtomFloat::CreateValue(1e9L)); }), EKxException);
  EXPECT_EQ(Stored(100, kTermDays), TAtomFloat::CreateValue(21)->GetText());
  EXPECT_EQ(Stored(100, kTermPeriod), "10.3.2024..31.3.2024");
  EXPECT_EQ(Stored(100, kTermLength), TAtomFloat::CreateValue(21)->GetText());
}

}  // namespace
}  // namespace kx
