// The minimum and the regular expression inside the data engine's wave: the minimum follows changes of
// its sources in committed sessions (at once when a value goes below it, by a walk over the stored
// sources otherwise), and a search that cannot finish fails the modification, so the session stores
// nothing of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/struct_val.h"
#include "engine/tests/wave_model.h"
#include "foundation/reg_expr.h"
#include "functionals/in_compare_funcs.h"
#include "functionals/in_string_funcs.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"

namespace kx::testing {
namespace {

class ChoiceWave : public ::testing::Test {
 protected:
  TWaveSession s;
  TTypes& types = s.declaration.Decl->Types();

  TAttr* Add(std::string_view name, TType* type, TFunctional* calc = nullptr) {
    TType& owner = *s.declaration.Calc;
    TAttr* attr = AddNumberedTestAttr(owner, name, type);
    if (calc) attr->SetCalcFunc(calc);
    return attr;
  }
  // The source's value feeds parameter `param` of the dependant, which reads it back through the
  // standard equality when it walks its sources.
  void Wire(TAttr* from, TAttr* to, int32_t param) {
    TSocket& out = s.declaration.Feed(from->IDA, to->IDA);
    out.SetS->FuncParam = param;
    out.SetS->GetA = from;
    out.SetS->GetS = &out;
    TFuncManager& registry = TFuncManager::Instance();
    out.SetOutFunc(
        registry.CreateFunc(kFuncKindOutgoing, registry.IndexOfClass(&TOutFunc_AtomEqual::StaticClass(), kFuncKindOutgoing))
            .release());
  }
  void SetText(uint32_t ido, TAttr* attr, std::string_view text) {
    s.Modify([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      TAtomVal atom(TAtomString::CreateValue(text), nullptr);
      s.Data().AssignValue(*object, *attr, 0, &atom, 0, nullptr);
    });
  }
  std::string Text(uint32_t ido, TAttr* attr) {
    std::string text = "nil";
    s.Read([&] {
      std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(ido)->GetAttrVal(attr->IDA, 0);
      if (value && !value->IsEmpty()) text = value->GetText();
    });
    return text;
  }
};

TEST_F(ChoiceWave, TheMinimumFollowsItsSourcesThroughTheWave) {
  TAttr* other = Add("Б"_cp, types.GetNumberType());
  TAttr* least = Add("Мин"_cp, types.GetNumberType(), new TInFunc_AtomMinimum);
  Wire(&s.declaration.Attr(kWaveSum), least, 1);
  Wire(other, least, 1);
  s.declaration.Sort();
  s.Start();
  s.Create(100);
  s.Modify([&] {
    s.SetNumberHere(100, kWaveSum, 5);
    s.SetNumberHere(100, other->IDA, 3);
  });
  EXPECT_EQ(s.Number(100, least->IDA), 3);
  s.SetNumber(100, kWaveSum, 1);  // below the minimum
  EXPECT_EQ(s.Number(100, least->IDA), 1);
  s.SetNumber(100, kWaveSum, 8);  // the minimum rises: the other source is read
  EXPECT_EQ(s.Number(100, least->IDA), 3);
  s.SetNumber(100, other->IDA, 9);
  EXPECT_EQ(s.Number(100, least->IDA), 8);
}

TEST_F(ChoiceWave, ASearchThatCannotFinishFailsTheModification) {
  TAttr* source = Add("Текст"_cp, types.GetStringType());
  TAttr* expression = Add("Выражение"_cp, types.GetStringType());
  TAttr* parsed = Add("Разбор"_cp, types.GetStringType(), new TInFunc_RegExpr);
  Wire(source, parsed, 1);
  Wire(expression, parsed, 2);
  s.declaration.Sort();
  s.Start();
  s.Create(100);
  SetText(100, expression, "^(\\w+\\s?)*$");
  SetText(100, source, "ok");
  EXPECT_EQ(Text(100, parsed), "ok");

  EXPECT_THROW(SetText(100, source, std::string(40, 'a') + "!"), ERegExpr);
  EXPECT_EQ(Text(100, source), "ok");
  EXPECT_EQ(Text(100, parsed), "ok");
  SetText(100, source, "fine words");
  EXPECT_EQ(Text(100, parsed), "words");
}

}  // namespace
}  // namespace kx::testing
