// The limit functionals inside the data engine's wave: a refused value reads as a limit violation and
// changes nothing, a change of a bound passes and the next value is checked against it; an object whose
// prohibition holds refuses changes of its other attributes (only logged in replay).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/modify_wave.h"
#include "engine/transact_error.h"
#include "engine/tests/wave_model.h"
#include "engine/wave_point.h"
#include "foundation/tests/log_capture.h"
#include "functionals/in_limit_funcs.h"
#include "functionals/out_equal_funcs.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "objmodel/types.h"

namespace kx::testing {
namespace {

constexpr int32_t kLimitLow = 12, kLimitHigh = 13, kLimitFrozen = 14, kLimitControl = 15;

// "Расчет" of the wave model with the bounds of "Сумма", and the prohibition flag with its control.
struct TLimitWave : TWaveSession {
  TLimitWave() {
    TType& calc = *declaration.Calc;
    TTypes& types = declaration.Decl->Types();
    for (std::string_view name : {"Минимум"_cp, "Максимум"_cp, "Заморожен"_cp, "Контроль"_cp}) {
      AddNumberedTestAttr(calc, name, name == "Заморожен"_cp || name == "Контроль"_cp ? types.GetLogicType()
                                                                                     : types.GetNumberType());
    }
  }
  // Parameter `param` of the limit of `to` reads `from`; with `emits` a change of `from` reaches the
  // limit as a condition check.
  void LimitSource(int32_t from, int32_t to, int32_t param, bool emits) {
    TSocket& in = declaration.Socket(to, 0, 1, {}, kLimitFunc, param);
    TSocket& out = declaration.Socket(from, 0, 0, emits ? std::initializer_list<int>{2} : std::initializer_list<int>{});
    TFuncManager& registry = TFuncManager::Instance();
    out.SetOutFunc(registry
                       .CreateFunc(kFuncKindOutgoing,
                                   registry.IndexOfClass(&TOutFunc_AtomEqual::StaticClass(), kFuncKindOutgoing))
                       .release());
    out.SetA = &declaration.Attr(to);
    out.SetS = &in;
    in.GetA = &declaration.Attr(from);
    in.GetS = &out;
  }
  void SetLogicHere(uint32_t ido, int32_t ida, bool value) {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    TAtomVal atom(TAtomLogic::CreateValue(value), nullptr);
    Data().AssignValue(*object, *object->GetAttr(ida), 0, &atom, 0, nullptr);
  }
  // The message and quiet flag of the refusal of a change of the number; "" when it passes.
  std::pair<std::string, bool> TrySetNumber(uint32_t ido, int32_t ida, long double value) {
    try {
      SetNumber(ido, ida, value);
    } catch (const ETransactError& e) {
      return {e.Message, e.Quiet};
    }
    return {"", false};
  }
};

TEST(LimitWave, ARefusedValueChangesNothingAndANewBoundPasses) {
  TLimitWave s;
  s.declaration.Attr(kWaveSum).SetLimitFunc(new TInLimit_NumInterval);
  s.LimitSource(kLimitLow, kWaveSum, 1, true);
  s.LimitSource(kLimitHigh, kWaveSum, 2, true);
  s.declaration.Sort();
  s.Start();
  s.Create(100);
  s.Modify([&] {
    s.SetNumberHere(100, kLimitLow, 1);
    s.SetNumberHere(100, kLimitHigh, 10);
    s.SetNumberHere(100, kWaveSum, 5);
  });
  EXPECT_EQ(s.TrySetNumber(100, kWaveSum, 11),
            std::make_pair(std::string(kLimitViolationPrefix) +
                               std::string("Значение должно быть больше 1,00 и меньше 10,00, текущее значение = 11,00"_cp),
                           false));
  EXPECT_EQ(s.Number(100, kWaveSum), 5);
  // The bound moves (the stored 5 is not checked again); the next value is checked against it.
  EXPECT_EQ(s.TrySetNumber(100, kLimitHigh, 20).first, "");
  EXPECT_EQ(s.TrySetNumber(100, kWaveSum, 11).first, "");
  EXPECT_EQ(s.Number(100, kWaveSum), 11);
  EXPECT_EQ(s.TrySetNumber(100, kLimitHigh, 10).first, "");
  EXPECT_EQ(s.TrySetNumber(100, kWaveSum, 12).first.rfind(std::string(kLimitViolationPrefix), 0), 0u);
  EXPECT_EQ(s.Number(100, kWaveSum), 11);
}

TEST(LimitWave, AnObjectWhoseProhibitionHoldsRefusesChangesOfItsOtherAttributes) {
  TLimitWave s;
  s.LimitSource(kLimitControl, kLimitFrozen, 2, false);
  // Until metadata construction subscribes it, the flag listens to its type's before-modify event here.
  s.declaration.Calc->AddEventHandler(1, new TTypeEventHandler(kLimitFrozen, kLimitFunc));
  s.declaration.Sort();
  s.Start();
  s.Create(200);  // control on, frozen
  s.Create(201);  // control off, frozen
  s.Create(202);  // control on, not frozen
  s.Modify([&] {
    s.SetLogicHere(200, kLimitControl, true);
    s.SetLogicHere(200, kLimitFrozen, true);
    s.SetLogicHere(201, kLimitFrozen, true);
    s.SetLogicHere(202, kLimitControl, true);
  });
  s.declaration.Attr(kLimitFrozen).SetLimitFunc(new TInLimit_FixObjectModify);

  EXPECT_EQ(s.TrySetNumber(200, kWaveSum, 3), std::make_pair(std::string("Модификация запрещена"_cp), true));
  EXPECT_EQ(s.Number(200, kWaveSum), -1);
  EXPECT_EQ(s.TrySetNumber(201, kWaveSum, 3).first, "");
  EXPECT_EQ(s.TrySetNumber(202, kWaveSum, 3).first, "");
  EXPECT_EQ(s.Number(202, kWaveSum), 3);
  // The flag itself is refused as well: it is another change of the frozen object.
  try {
    s.Modify([&] { s.SetLogicHere(200, kLimitFrozen, false); });
    ADD_FAILURE() << "the flag was cleared";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Message, "Модификация запрещена"_cp);
  }

  // In replay the refusal is only logged.
  {
    TLogCapture log;
    s.Modify([&] {
      ThreadContext->ReexecMode = 1;
      s.SetNumberHere(200, kWaveSum, 4);
      ThreadContext->ReexecMode = 0;
    });
    const std::vector<std::string> lines = log.Get();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "omInFuncSimplest: Ограничение обнаружено, но проигнорировано: Модификация запрещена"),
              lines.end());
  }
  EXPECT_EQ(s.Number(200, kWaveSum), 4);

  // "Объект", "Тип" and an embedded structure are never refused; another attribute, a reference to an
  // object among them, is.
  TDeclaration& decl = *s.declaration.Decl;
  TType* details = AddTestType(decl, "Реквизиты"_cp, tkStructure, decl.Types().GetClassRoot());
  TAttr* embedded = AddNumberedTestAttr(*s.declaration.Calc, "Реквизиты"_cp, details);
  auto* fix = static_cast<TInLimit_FixObjectModify*>(s.declaration.Attr(kLimitFrozen).GetInFunc(kLimitFunc));
  s.Modify([&] {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(200);
    TEventAttrBeforModifyParams point(object.get(), kLimitFunc, 0, kLimitFrozen);
    for (int32_t ida : {kIdaObject, kIdaType, embedded->IDA, kWaveSum, kWaveSource}) {
      TWavePnt changing(object.get(), kCalcFunc, 0, ida);
      TWavePnt* saved = ThreadContext->CurrentWavePoint;
      ThreadContext->CurrentWavePoint = &changing;
      bool refused = false;
      try {
        fix->BeforeModify(point);
      } catch (const ETransactError& e) {
        refused = true;
        EXPECT_EQ(e.GetAttr(), &s.declaration.Attr(kLimitFrozen));
      }
      ThreadContext->CurrentWavePoint = saved;
      EXPECT_EQ(refused, ida == kWaveSum || ida == kWaveSource) << ida;
    }
  });
}

}  // namespace
}  // namespace kx::testing
