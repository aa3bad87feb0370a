#pragma once
// Runs of incoming members by hand, shared by the tests of the comparison, logic and string members: the
// registry bound with the members, a test declaration with one attribute of each kind the members
// compute, the stand-in parameter walk of in_service_fixture.h, and a calculation record that carries an
// impulse, its parameter index and an element number.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/engine_library.h"
#include "engine/incoming_funcs.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/types.h"
#include "values/atoms.h"
#include "values/date_atoms.h"

namespace kx::testing {

// A calculation record with an impulse (none: a full calculation), the parameter it arrived at and the
// element being computed.
class TMemberExec : public TServiceExec {
 public:
  TMemberExec(TType* type, TAttr* attr, std::unique_ptr<TCustomVal> old) : TServiceExec(type, attr, nullptr, std::move(old)) {}
  TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
  int32_t GetParamIndex() override { return Impulse.Number; }
  int32_t GetElemNum() override { return Element; }

  TIncomingImpulse Impulse;
  int32_t Element = 0;
};

// The engine's units, started before the walk the test installs over the engine's own.
struct TMemberUnits {
  TStartup startup;
  TMemberUnits() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  ~TMemberUnits() { TFuncManager::Instance().Clear(); }
};

class MemberRun : public ::testing::Test {
 protected:
  TMemberUnits units;
  TTestDeclaration d;
  TServiceParams params;
  TScopedParamSourceWalker walker{&params};
  TTypes& types = d.Decl->Types();
  TAttr* text = AddTestAttr(*d.Person, "Текст"_cp, types.GetStringType());
  TAttr* number = AddTestAttr(*d.Person, "Число"_cp, types.GetNumberType());
  TAttr* logic = AddTestAttr(*d.Person, "Флаг"_cp, types.GetLogicType());
  TAttr* date = AddTestAttr(*d.Person, "Дата"_cp, types.GetDateType());

  // The registered incoming functional of that number, as a computing one.
  static std::unique_ptr<TCalcIncomingFunc> Make(int32_t number) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindIncoming, number);
    auto* calc = dynamic_cast<TCalcIncomingFunc*>(func.get());
    if (!calc) {
      ADD_FAILURE() << "incoming " << number << " is no computing functional";
      return nullptr;
    }
    func.release();
    return std::unique_ptr<TCalcIncomingFunc>(calc);
  }

  static std::unique_ptr<TCustomVal> Text(std::string_view value) {
    return std::make_unique<TAtomVal>(TAtomString::CreateValue(value), nullptr);
  }
  static std::unique_ptr<TCustomVal> Num(long double value) {
    return std::make_unique<TAtomVal>(TAtomFloat::CreateValue(value), nullptr);
  }
  static std::unique_ptr<TCustomVal> Logic(bool value) {
    return std::make_unique<TAtomVal>(TAtomLogic::CreateValue(value), nullptr);
  }
  static std::unique_ptr<TCustomVal> Op(uint8_t code) {
    return std::make_unique<TAtomVal>(TAtomOperation::CreateValue(code), nullptr);
  }
  static std::unique_ptr<TCustomVal> Day(int32_t day) {
    auto atom = std::make_unique<TAtomDate>();
    if (day != 0) atom->SetValue(day);
    return std::make_unique<TAtomVal>(std::move(atom), nullptr);
  }
  static std::unique_ptr<TValRef> Ref(std::unique_ptr<TCustomVal> view) {
    return std::make_unique<TValRef>(view.release(), true);
  }

  // Puts the views on parameter N as its sources, in order (none: a source that delivers nothing).
  void Sources(int32_t n, std::vector<std::unique_ptr<TCustomVal>> views) { params.Views[n] = std::move(views); }
  template <class... V>
  void On(int32_t n, V... views) {
    std::vector<std::unique_ptr<TCustomVal>> list;
    (list.push_back(std::move(views)), ...);
    params.Views[n] = std::move(list);
  }

  // Runs the functional on the attribute over the old value, with the impulse data arriving at parameter
  // `param` (no data: a full calculation); answers the new value as Shown.
  std::string Run(TCalcIncomingFunc& func, TAttr* attr, std::unique_ptr<TCustomVal> old,
                  std::unique_ptr<TInImpulseData> data = nullptr, int32_t param = 1) {
    TMemberExec rec(d.Person, attr, std::move(old));
    rec.Impulse.SetImpulseData(data.get());
    rec.Impulse.SetImpulseNumber(param);
    func.CalcResult(rec, data ? kCalcByImpulse : kCalcFull);
    return Shown(rec.NewValue());
  }

  // The text a view holds: "nil" for no view, "empty" for an empty atom.
  static std::string Shown(const TCustomVal* view) {
    if (!view) return "nil";
    const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(view));
    if (!atom) return "no atom";
    if (atom->IsEmpty()) return "empty";
    return atom->GetText();
  }
};

}  // namespace kx::testing
