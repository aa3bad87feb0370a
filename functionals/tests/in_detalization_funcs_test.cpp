// The declarations of the detalization and additive analytic functionals as the registry makes them, and
// the answers for parameters the classes do not declare.
#include "functionals/in_detalization_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "foundation/startup.h"
#include "functionals/additive_analytic.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

class DetailDeclarations : public ::testing::Test {
 protected:
  DetailDeclarations() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  ~DetailDeclarations() override { TFuncManager::Instance().Clear(); }
  TStartup startup;
  TTestDeclaration d;
  TAttr* list = AddTestAttr(*d.Person, "Строки"_cp, d.Person);
};

// "name|hint|multi list A B C" of every parameter.
std::vector<std::string> DetailParams(const TInFuncDecl& decl) {
  std::vector<std::string> out;
  for (int32_t n = 1; n <= decl.Params.GetCount(); ++n) {
    const TInParam& p = decl.Params.GetParam(n);
    out.push_back(p.Name + "|" + p.Hint + "|" + std::to_string(p.Multi) + std::to_string(p.ListParam) + " " +
                  std::to_string(p.DesignFlagA) + std::to_string(p.DesignFlagB) + std::to_string(p.DesignFlagC) +
                  std::to_string(p.CanReverse));
  }
  return out;
}

TEST_F(DetailDeclarations, TheRegisteredClassesDeclareTheirCaptionsAndParameters) {
  const std::string source = std::string("исходный список"_cp) + "||";
  const std::string source2 = std::string("Исходный список"_cp) + "||";
  const std::string autoFill = std::string("атриубт для автозаполнения"_cp) + "||10 1110";
  const std::string typeAttr =
      std::string("Атриубт - тип создаваемого объекта."_cp) + "|" +
      std::string("Берется тип атрибута. Атрибут должен располагаться в классе, чей список используется, как "
                  "источник значения."_cp) +
      "|10 1110";
  const std::string sorted = std::string("Список, сортированный по адресу объекта"_cp) + "||00 1110";
  struct TRow {
    int32_t Number;
    std::string_view Caption, ShortName, Icon;
    std::vector<std::string> Params;
  } rows[] = {
      {23, "Детализация простая"_cp, "Custom входящий функционал"_cp, "",
       {source + "10 1010", std::string("автозаполнение"_cp) + "|" + std::string("Если не задано, то TRUE"_cp) + "|00 1110"}},
      {24, "Детализация расширенная"_cp, "Custom входящий функционал"_cp, "", {source + "10 1010", autoFill, typeAttr}},
      {68, "НЕ Использовать (просто свободный индекс)"_cp, "Custom входящий функционал"_cp, "",
       {source + "11 1010", autoFill, typeAttr, sorted}},
      {69, "Детализация активная 2"_cp, "L=", "scroll",
       {"=||11 0000", source2 + "11 1010", autoFill, typeAttr, sorted}},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Number);
    const auto& decl = dynamic_cast<const TInFuncDecl&>(TFuncManager::Instance().GetInFuncDecls().GetDecl(r.Number));
    EXPECT_EQ(decl.Caption, r.Caption);
    EXPECT_EQ(decl.ShortName, r.ShortName);
    EXPECT_EQ(decl.Icon, r.Icon);
    EXPECT_EQ(decl.ValueType, 29);
    EXPECT_EQ(decl.KindMask, 152);
    EXPECT_EQ(DetailParams(decl), r.Params);
  }
  // The unregistered second-generation class keeps the list of values' short name.
  TInFuncDecl in;
  TInFunc_DetalizationEx2().FillDecl(in);
  EXPECT_EQ(in.Caption, "Детализация расширенная"_cp);
  EXPECT_EQ(in.ShortName, "L=");
  EXPECT_EQ(in.Params.GetCount(), 4);
}

TEST_F(DetailDeclarations, ParameterTypesAndKindsAndTheUndeclaredOnes) {
  TFuncPnt point(d.Person, list, kCalcFunc, 0);
  const std::string index = std::string(kCaseOutOfRangePrefix) + "Index";
  const std::string param = std::string(kCaseOutOfRangePrefix) + "Param";
  struct TRow {
    int32_t Number;
    std::vector<std::pair<int, int>> TypeAndMask;  // parameters 1 .. N
  } rows[] = {
      {23, {{31, 152}, {4, 168}}},
      {24, {{31, 152}, {29, 168}, {29, 252}}},
      {68, {{31, 152}, {29, 168}, {29, 252}, {29, 152}}},
      {69, {{0, 184}, {31, 152}, {29, 168}, {29, 252}, {29, 152}}},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Number);
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindIncoming, r.Number);
    auto& in = dynamic_cast<TIncomingFunc&>(*func);
    for (size_t k = 0; k < r.TypeAndMask.size(); ++k) {
      const auto n = static_cast<int32_t>(k + 1);
      const auto [idt, mask] = r.TypeAndMask[k];
      // Parameter 1 of the second generation takes the attribute's own type, as the list of values.
      EXPECT_EQ(in.GetParamType(n, point), idt ? point.StdType(idt) : list->AType) << n;
      EXPECT_EQ(in.GetParamKindMask(n, point), mask) << n;
    }
    const auto undeclared = static_cast<int32_t>(r.TypeAndMask.size() + 1);
    EXPECT_EQ(MessageOf([&] { in.GetParamKindMask(undeclared, point); }), index);
    EXPECT_EQ(MessageOf([&] { in.GetParamType(undeclared, point); }), param);
    EXPECT_TRUE(in.ParamAllowsSoleLink(1));
  }
}

TEST_F(DetailDeclarations, TheAdditiveAnalyticsDeclareThemselves) {
  const auto& in = dynamic_cast<const TInFuncDecl&>(TFuncManager::Instance().GetInFuncDecls().GetDecl(38));
  EXPECT_EQ(in.Caption, "Аддитивная аналитика"_cp);
  EXPECT_EQ(in.Description, in.Caption);
  EXPECT_EQ(in.ShortName, "A+");
  EXPECT_EQ(in.Icon, "func_analytic_add");
  EXPECT_EQ(in.ValueType, 15);
  EXPECT_EQ(in.KindMask, 152);
  EXPECT_EQ(DetailParams(in), (std::vector<std::string>{"A+||11 0000", "A+(neg)||11 0000"}));
  TInFunc_AdditiveAnalytic analytic;
  TFuncPnt point(d.Person, list, kCalcFunc, 0);
  EXPECT_EQ(analytic.GetParamLinkMode(2), 1);
  EXPECT_EQ(analytic.GetParamKindMask(1, point), 184);
  EXPECT_EQ(analytic.GetParamType(2, point), point.StdType(14));

  const auto& out = dynamic_cast<const TOutFuncDecl&>(TFuncManager::Instance().GetOutFuncDecls().GetDecl(45));
  EXPECT_EQ(out.Caption, "аддитивная аналитика"_cp);
  EXPECT_EQ(out.ShortName, out.Caption);
  EXPECT_EQ(out.SourceType, 15);
  EXPECT_EQ(out.KindMask, 156);
  EXPECT_EQ(out.ListTransport, 1);
  EXPECT_EQ(out.ElementLink, 1);
  EXPECT_EQ(out.IteratesInMemory + out.SkipsOldValue + out.AcceptsReverse, 0);
  list->KeyType = d.Decl->Types().GetDateType();
  list->KeyComplex = 0;
  TTypeAndKind key;
  TOutFunc_AdditiveAnalytic().GetResultKeyType(point, nullptr, key);
  EXPECT_EQ(key.TypeNumber, 11);
}

}  // namespace
}  // namespace kx::testing
