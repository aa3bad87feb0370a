// An attribute calculated by a script, end to end: the script functional of the attribute functionals
// runs real script texts through the host this library installs at its start-up, and the scripts read
// the functional's parameters through OMPARAMS and the object through __CUROBJECT.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/engine_library.h"
#include "engine/struct_val.h"
#include "foundation/startup.h"
#include "functionals/in_script_funcs.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/tests/test_declaration.h"
#include "script_runtime/script_functions.h"
#include "script/tests/script_test_support.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::Cp;

constexpr int32_t kPersonNameIda = 5;  // "Имя", a string

class FunctionalScript : public testing::LogCaptureTest {
 protected:
  TStartup startup;
  testing::TTestDeclaration d;
  testing::TServiceParams params;
  std::unique_ptr<TStructValEx> object =
      TStructValEx::CreateDetached(TAtomDataAddr::CreateForObject(10), d.Person);
  TInFunc_Script script;

  void SetUp() override {
    LogCaptureTest::SetUp();  // starts the script library
    RegisterEngineLibrary(startup);
    walker_.emplace(&params);
    // ParamStr1..5, ParamNum1..5, ParamDate1..5, ParamLogic1..5 are the functional's parameters 2 to 21.
    params.Text(2, Cp("первый"));
    params.Text(6, Cp("пятый"));
    params.Number(7, 3.5L);
    params.Number(11, 10);
    params.Set(12, TAtomDate::CreateFromPacked(MakeDate(2024, 3, 5)));
    params.Logic(17, false);
    params.Logic(21, true);
  }
  void TearDown() override {
    walker_.reset();
    LogCaptureTest::TearDown();
  }
  // The new value of "Имя" after the script ran; "<unchanged>" when it set none.
  std::string Run(std::string_view text) {
    params.Text(1, text);
    testing::TServiceExec rec(d.Person, d.Person->GetAttr(kPersonNameIda), object.get());
    script.CalcResult(rec, kCalcFull);
    return rec.NewValue() ? rec.NewValue()->GetText() : "<unchanged>";
  }

 private:
  std::optional<TScopedParamSourceWalker> walker_;
};

TEST_F(FunctionalScript, ScriptsReadTheParametersAndTheObject) {
  struct Case {
    std::string Text, Result;
  };
  const Case cases[] = {
      {"PARAMSTR1", Cp("первый")},
      {"PARAMSTR5", Cp("пятый")},
      {"PARAMNUM6 * 2", "7"},
      {"PARAMNUM10 - PARAMNUM6", "6,5"},
      {"PARAMDATE11", "5.3.2024"},
      {"PARAMLOGIC20 AND NOT PARAMLOGIC16", "true"},
      {"ISNIL(PARAMSTR2)", "true"},  // a parameter without a source
      {"$__CUROBJECT", object->GetAddr()->GetText()},
      {"$__curobject", object->GetAddr()->GetText()},
      {"IF PARAMLOGIC20 THEN PARAMSTR1 ELSE PARAMSTR5", Cp("первый")},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.Text), c.Result) << c.Text;
}

TEST_F(FunctionalScript, ABrokenOrSilentScriptLeavesTheValueAndIsLogged) {
  EXPECT_EQ(Run(""), "<unchanged>");
  EXPECT_EQ(Run("PARAMSTR1 +"), "<unchanged>");
  EXPECT_FALSE(LinesOf(kScriptChannel).empty());
  const size_t logged = LinesOf(kScriptChannel).size();
  EXPECT_EQ(Run("NOSUCHFUNCTION(1)"), "<unchanged>");
  EXPECT_GT(LinesOf(kScriptChannel).size(), logged);
  EXPECT_EQ(Run("NIL"), "<unchanged>");
}

}  // namespace
}  // namespace kx
