#include "script/date_debug_units.h"

#include <gtest/gtest.h>

#include <map>

#include "script_runtime/script_param_rec.h"
#include "script/tests/script_test_support.h"
#include "script/tests/unit_roots.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

class DateDebugUnitsTest : public testing::LogCaptureTest {};

TEST_F(DateDebugUnitsTest, DateFunctionsReadTheirParts) {
  auto root = testing::UnitsRoot();
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      // The atoms' own text forms: day, month and year without leading zeros.
      {"USE DATE; STRTODATE(\"05.03.2024\")", "5.3.2024"},
      {"USE DATE; STRTOEVENT(\"5.3.2024 10:20:30\")", "5.3.2024 10:20:30"},
      {"USE DATE; STRTOEVENT(\"10:20:30\")", "1.1.1 10:20:30"},  // on 01.01.0001
      {"USE DATE; STRTOTIME(\"5.3.2024 10:20:30\")", "10:20:30"},
      {"USE DATE; STRTOTIME(\"7:05\")", "7:5:0"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(root.get(), c.text), Cp(c.result)) << c.text;
  for (const char* text : {"USE DATE; STRTODATE(\"10:20:30\")", "USE DATE; STRTOEVENT(\"abc\")",
                           "USE DATE; STRTOTIME(\"5.3.2024\")"}) {
    EXPECT_TRUE(RunText(root.get(), text).starts_with(Cp("Внутренняя ошибка скрипта@"))) << text;
  }
  EXPECT_TRUE(Logged(kDebugChannel, Cp("Ошибка перевода")));
}

// Days added in a loop change the variable's own date, never one another variable holds; whatever is
// not a date plus whole days is left to ADD, with its errors.
TEST_F(DateDebugUnitsTest, DaysAddedInALoopGiveThePlainResults) {
  auto root = testing::UnitsRoot();
  struct Case {
    const char* text;
    const char* result;
  };
  const std::string start = "USE DATE; $d := STRTODATE(\"01.01.2000\"); $i := 0; ";
  const Case cases[] = {
      {"WHILE $i < 1000 DO ($d := $d + 1; $i := $i + 1); $d", "27.9.2002"},
      {"WHILE $i < 10 DO ($d := $d + 1.7; $i := $i + 1); $d", "11.1.2000"},
      {"WHILE $i < 10 DO ($d := $d + -36500; $i := $i + 1); $d", "31.8.1000"},
      {"$e := $d; WHILE $i < 3 DO ($d := $d + 5; $i := $i + 1); $e", "1.1.2000"},
      {"WHILE $i < 3 DO ($d := $d + 1; $i := $i + 1); $d < $d + 1", "true"},
      {"WHILE $i < 10 DO ($d := $d - 1; $i := $i + 1); $d", "Внутренняя ошибка скрипта@81"},
      {"WHILE $i < 10 DO ($d := $d + 2147483647; $i := $i + 1); $d", "Внутренняя ошибка скрипта@90"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(root.get(), start + c.text), Cp(c.result)) << c.text;
}

TEST_F(DateDebugUnitsTest, SysLogWritesOneLineUnderItsModule) {
  auto root = testing::UnitsRoot();
  EXPECT_EQ(RunText(root.get(), "USE DEBUG; SYSLOG()"), "<nil>");
  EXPECT_TRUE(Logged("no module", "no message"));
  EXPECT_EQ(RunText(root.get(), Cp("USE DEBUG; SYSLOG(\"запись\", \"Модуль\"); IF TRUE THEN SYSLOG(\"x\")")), "<nil>");
  EXPECT_TRUE(Logged(Cp("Модуль"), Cp("запись")));
  EXPECT_TRUE(Logged("no module", "x"));
  // It declares no result kind, so it cannot be the body of WHILE.
  EXPECT_TRUE(RunText(root.get(), "USE DEBUG; WHILE FALSE DO SYSLOG(\"x\")").starts_with("parse:"));
}

// The script functional's parameters, as a stand-in gives them: parameter n is the atom stored for n.
class TTestParamRec : public TScriptGetParamRec {
 public:
  TTestParamRec() : TScriptGetParamRec(nullptr, nullptr) {}
  std::unique_ptr<TAtomValue> ComputeParam(int32_t number) override {
    auto it = Params.find(number);
    return it == Params.end() ? nullptr : TAtomValue::Clone(it->second.get());
  }
  std::map<int32_t, std::unique_ptr<TAtomValue>> Params;
};

TEST_F(DateDebugUnitsTest, OMParamsReadTheFunctionalsParameters) {
  auto root = testing::UnitsRoot(true);
  auto* record = new TTestParamRec();
  record->Params[2] = std::make_unique<TAtomString>(Cp("текст"));
  record->Params[6] = std::make_unique<TAtomString>("5");
  record->Params[7] = std::make_unique<TAtomFloat>(2.5L);
  record->Params[12] = TAtomDate::CreateFromPacked({20, 24, 3, 5});
  record->Params[17] = std::make_unique<TAtomLogic>(true);
  root->SetObject(kOMGetParamsKey, record, true);
  // OMPARAMS is a parent of this root: no USE.
  EXPECT_EQ(RunText(root.get(), "PARAMSTR1"), Cp("текст"));
  EXPECT_EQ(RunText(root.get(), "PARAMSTR5"), "5");
  EXPECT_EQ(RunText(root.get(), "PARAMNUM6 * 2"), "5");
  EXPECT_EQ(RunText(root.get(), "PARAMDATE11"), "5.3.2024");
  EXPECT_EQ(RunText(root.get(), "NOT PARAMLOGIC16"), "false");
  EXPECT_EQ(RunText(root.get(), "OMPARAMS::PARAMLOGIC16"), "true");
  record->Params.erase(7);  // an empty parameter 7
  EXPECT_EQ(RunText(root.get(), "ISNIL(PARAMNUM6)"), "true");
  EXPECT_EQ(RunText(root.get(), "ParamNum10"), "<nil>");

  root->RemoveObject(kOMGetParamsKey);
  EXPECT_EQ(RunText(root.get(), "PARAMSTR1"), Cp("Внутренняя ошибка скрипта@10"));
  EXPECT_TRUE(Logged(kDebugChannel, kNoOMParamsText));
}

}  // namespace
}  // namespace kx
