// The DBTRASH unit over the trash of a real engine, and the ERRORS unit's block that skips errors.
#include "script/trash_errors_units.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/tuple_reader.h"
#include "script/db_unit.h"
#include "script_runtime/script_param_rec.h"
#include "script/tests/script_test_support.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

class DBTrashUnitTest : public testing::LogCaptureTest {
 protected:
  std::unique_ptr<testing::TViewSession> session;
  std::unique_ptr<TContext> root;

  void SetUp() override {
    LogCaptureTest::SetUp();
    session = std::make_unique<testing::TViewSession>();
    view_actions::RegisterViewActions();
    // The engine work below goes through ThreadContext, so it has to stand between BeginModify and
    // EndModify; the scripts later open their own sessions with TRANSREAD and TRANSWRITE.
    session->engine->BeginModify(7);
    // The super object holds the trash that deletion fills.
    ThreadContext->DataEngine->CreateDataObjectOfType(session->declaration.Types().GetSuperclassType()->IDT, 1);
    for (uint32_t ido = 1000; ido < 1004; ++ido)
      ThreadContext->ExecuteAction(*view_actions::CreateAction(*session->declaration.Doc, ido));
    session->engine->EndModify(true);
    root = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitDB, TFuncUnitDBTrash>(),
                                   {kSystemUnitName});
    auto* record = new TFuncGetParams(std::make_unique<TCachedReader>(), nullptr, 7, session->declaration.Doc->IDT);
    record->Engine = session->engine.get();
    root->SetObject(kFuncGetParamsKey, record, true);
    // Objects 1000 to 1003 become the script variables $D0 to $D3, so DELETE($D0) acts on object
    // 1000.
    for (uint32_t ido = 1000; ido < 1004; ++ido)
      root->SetObject(std::string(kVarsPrefix) + "D" + std::to_string(ido - 1000),
                      new TVarValueHolder(new TValueAtom(TAtomDataAddr::CreateForObject(ido))), true);
  }
  void TearDown() override {
    // The record in root keeps a plain pointer to the session's engine, so root has to go first.
    root.reset();
    session.reset();
    LogCaptureTest::TearDown();
  }
  std::string Run(const std::string& text) { return RunText(root.get(), "USE DB; USE DBTRASH; " + text); }
};

// The steps build on each other: three deletions fill the trash to 3, releasing 2 leaves 1, and
// asking for 5 releases that last one. Each Run is its own script over the same engine, so the
// order of the lines matters.
TEST_F(DBTrashUnitTest, CountsAndReleasesTrashedObjects) {
  EXPECT_EQ(Run("TRANSREAD(OBJCOUNT())"), "0");
  EXPECT_EQ(Run("TRANSWRITE((DELETE($D0); DELETE($D1); DELETE($D2))); TRANSREAD(OBJCOUNT())"), "3");
  // COUNT is rounded, halves to the even neighbour: 0.5 releases nothing, 1.5 two objects.
  EXPECT_EQ(Run("TRANSWRITE(RELEASE(0.5))"), "0");
  EXPECT_EQ(Run("TRANSWRITE(RELEASE(1.5))"), "2");
  EXPECT_EQ(Run("TRANSREAD(OBJCOUNT())"), "1");
  // More than there are: the trash answers how many it released.
  EXPECT_EQ(Run("TRANSWRITE(RELEASE(5))"), "1");
  EXPECT_EQ(Run("TRANSREAD(OBJCOUNT())"), "0");
  EXPECT_EQ(ThreadContext, nullptr);
}

// The number asked for matters before the session does: RELEASE(0) answers 0 outside any
// transaction, while RELEASE(1) and OBJCOUNT there fail with the no-session text.
TEST_F(DBTrashUnitTest, ReleasingNothingNeedsNoSessionButCountingDoes) {
  EXPECT_EQ(Run("RELEASE(0)"), "0");
  for (const char* text : {"OBJCOUNT()", "RELEASE(1)"}) {
    const std::string result = Run(text);
    EXPECT_EQ(result.substr(0, result.rfind('@')), kNoDBSessionText) << text;
  }
}

class ErrorsUnitTest : public testing::LogCaptureTest {
 protected:
  std::unique_ptr<TContext> root =
      CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitERRORS>(), {kSystemUnitName});
};

TEST_F(ErrorsUnitTest, SkipLogsAnErrorAndGivesNil) {
  // $b is 1 when ERROR strikes, and the assignment of 2 is not reached, so SKIP keeps what was
  // done before the error and does not undo it. The script gives -1 if $a is anything but nil.
  EXPECT_EQ(RunText(root.get(), Cp("USE ERRORS; $b := 0; $a := SKIP(($b := 1; ERROR(\"нет связи\"); $b := 2)); "
                                   "IF ISNIL($a) THEN $b ELSE -1")),
            "1");
  EXPECT_TRUE(Logged(kErrorsChannel, std::string(kSkippedErrorText) + Cp("нет связи")));
  EXPECT_EQ(RunText(root.get(), "USE ERRORS; SKIP(2 + 3)"), "5");
}

TEST_F(ErrorsUnitTest, ControlFlowPassesThroughSkip) {
  struct Case {
    const char* text;
    const char* result;
  };
  // RETURN(7) leaves the script before 8; BREAK ends the loop in its first pass, with $i at 1;
  // CONTINUE skips the addition for 2, so $s is 1 + 3 = 4.
  const Case cases[] = {
      {"USE ERRORS; SKIP((1; RETURN(7))); 8", "7"},
      {"USE ERRORS; $i := 0; WHILE $i < 5 DO ($i := $i + 1; SKIP(($i; BREAK))); $i", "1"},
      {"USE ERRORS; $s := 0; FOREACH [1, 2, 3] DO (SKIP(($s; IF $CUR = 2 THEN CONTINUE)); $s := $s + $CUR); $s", "4"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunText(root.get(), c.text), c.result) << c.text;
  EXPECT_TRUE(LinesOf(kErrorsChannel).empty());
}

}  // namespace
}  // namespace kx
