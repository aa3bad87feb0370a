// Scripts reading and writing stored data through the DB unit, against a real transaction engine over a
// store in a temporary folder.
#include "script/db_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/engine_actions.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/tuple_reader.h"
#include "functionals/script_seam.h"
#include "script/list_unit.h"
#include "script_runtime/script_param_rec.h"
#include "script/tests/script_test_support.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

constexpr uint32_t kDoc = 1000;       // a "Документ"
constexpr uint32_t kRegister = 1001;  // a "Реестр" with three rates
constexpr int32_t kSum = testing::kDocSum;

// STEP(N) hands N to the test's callback: the threads of a test meet there.
class TFD_TestStep : public TFunctionDecl {
  KX_CLASS(TFD_TestStep, TFunctionDecl)

 public:
  explicit TFD_TestStep(std::function<void(int)> step) : step_(std::move(step)) { Declare("STEP", "test", {"N"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    step_(GetParamInt(params, context, "N"));
    return nullptr;
  }

 private:
  std::function<void(int)> step_;
};

class DBUnitTest : public testing::LogCaptureTest {
 protected:
  std::unique_ptr<testing::TViewSession> session;

  void SetUp() override {
    LogCaptureTest::SetUp();
    session = std::make_unique<testing::TViewSession>();
    view_actions::RegisterViewActions();
    session->engine->BeginModify(7);
    // The super object holds the trash that deletion fills.
    ThreadContext->DataEngine->CreateDataObjectOfType(session->declaration.Types().GetSuperclassType()->IDT, 1);
    ThreadContext->ExecuteAction(*view_actions::CreateAction(*session->declaration.Doc, kDoc));
    ThreadContext->ExecuteAction(*view_actions::CreateAction(*session->declaration.Register, kRegister));
    for (int i = 1; i <= 3; ++i) {
      TAtomFloat key(i), data(10 * i);
      ASSERT_TRUE(view_actions::ExecuteListActions<TActionListInsert>(kRegister, testing::kRegisterRates, &key, data));
    }
    session->engine->EndModify(true);
  }
  void TearDown() override {
    session.reset();
    LogCaptureTest::TearDown();
  }

  // A data-source root: SYSTEM as parent, LIST and DB through USE; with `access` the access record of
  // the document as current object (and $__CUROBJECT), sessions on the test's engine.
  std::unique_ptr<TContext> Root(bool access = true, uint32_t current = kDoc) {
    auto root = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitList, TFuncUnitDB>(),
                                        {kSystemUnitName});
    if (access) {
      auto* record = new TFuncGetParams(std::make_unique<TCachedReader>(),
                                        current ? TAtomDataAddr::CreateForObject(current) : nullptr, 7,
                                        session->declaration.Doc->IDT);
      record->Engine = session->engine.get();
      root->SetObject(kFuncGetParamsKey, record, true);
      if (current) {
        std::string key(kVarsPrefix);
        key += kCurObjectVariable;
        root->SetObject(key, new TVarValueHolder(new TValueAtom(TAtomDataAddr::CreateForObject(current))), true);
      }
    }
    return root;
  }
  // Sets the script variable of the root to the object's address.
  static void SetAddrVar(TContext* root, const char* name, uint32_t ido) {
    root->SetObject(std::string(kVarsPrefix) + name,
                    new TVarValueHolder(new TValueAtom(TAtomDataAddr::CreateForObject(ido))), true);
  }
  static TCachedReader& ReaderOf(TContext* root) {
    return *static_cast<TCachedReader*>(static_cast<TFuncGetParams*>(root->FindObject(kFuncGetParamsKey))->Reader.get());
  }

  // The stored text at the attribute of the object, read in a new read session of this thread.
  std::string Stored(uint32_t ido, int32_t ida = kSum) {
    std::string text = "<none>";
    session->Read([&] {
      auto path = std::make_unique<TAtomPath>();
      path->AddItem({static_cast<uint32_t>(ida), 0});
      std::unique_ptr<TCustomVal> value = ReadValueByPath(*TStructValEx::CreateById(ido), *path, 0, nullptr, nullptr);
      if (value) text = value->GetText();
    });
    return text;
  }
  bool DocDeleted(uint32_t ido) {
    return Stored(ido, kIdaDeleted) == "true";
  }
  bool HasLogLine(std::string_view text) {
    std::lock_guard lock(Lock());
    for (const Line& line : Lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(DBUnitTest, TransWriteCommitsOnSuccessAndReturnAndCancelsOnErrorsAndBreak) {
  auto root = Root();
  EXPECT_EQ(RunText(root.get(), "USE DB; TRANSWRITE(SET(%{6}, 10))"), "10");
  EXPECT_EQ(Stored(kDoc), "10");

  // An error after the change cancels it and is reported at the ERROR call.
  EXPECT_EQ(RunText(root.get(), Cp("USE DB; TRANSWRITE((SET(%{6}, 20); ERROR(\"стоп\")))")), Cp("стоп@49"));
  EXPECT_EQ(Stored(kDoc), "10");

  // RETURN keeps the change and is the script's result.
  EXPECT_EQ(RunText(root.get(), "USE DB; TRANSWRITE((SET(%{6}, 30); RETURN(1); SET(%{6}, 40))); 2"), "1");
  EXPECT_EQ(Stored(kDoc), "30");

  // BREAK leaves the loop and cancels the change.
  EXPECT_EQ(RunText(root.get(), "USE DB; $i := 0; WHILE $i < 3 DO ($i := $i + 1; TRANSWRITE((SET(%{6}, 50); BREAK))); $i"),
            "1");
  EXPECT_EQ(Stored(kDoc), "30");

  // Every session is closed again.
  EXPECT_EQ(ThreadContext, nullptr);
  EXPECT_EQ(session->engine->SavedContextCount(), 0u);
}

TEST_F(DBUnitTest, SessionsNestAsTheEngineAllows) {
  auto root = Root();
  const std::string before = Stored(kDoc);
  const std::string nested = RunText(root.get(), "USE DB; TRANSREAD(TRANSWRITE(SET(%{6}, 5)))");
  EXPECT_EQ(nested.substr(0, nested.find('@')), kInternalErrorText);
  EXPECT_TRUE(HasLogLine(kModifyInsideRead));
  EXPECT_EQ(Stored(kDoc), before);

  // The read inside the modify session sees the uncommitted value and leaves the session writable.
  EXPECT_EQ(RunText(root.get(), "USE DB; TRANSWRITE((SET(%{6}, 3); $a := TRANSREAD(GET(%{6})); SET(%{6}, $a + 1)))"),
            "4");
  EXPECT_EQ(Stored(kDoc), "4");
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(DBUnitTest, GetGivesValuesThatOutliveTheReader) {
  auto root = Root();
  RunText(root.get(), "USE DB; TRANSWRITE(SET(%{6}, 12))");
  // The inner TRANSREAD resets the reader; the value read before stays usable.
  EXPECT_EQ(RunText(root.get(), "USE DB; TRANSREAD(($v := GET(%{6}); TRANSREAD(1); $v + 1))"), "13");
  EXPECT_EQ(ReaderOf(root.get()).Count(), 0);
  // Outside TRANSREAD the reader keeps what GET read, in the host's session.
  SetAddrVar(root.get(), "DOC", kDoc);
  session->Read([&] { EXPECT_EQ(RunText(root.get(), "USE DB; GET(%{6}, $DOC)"), "12"); });
  EXPECT_EQ(ReaderOf(root.get()).Count(), 1);
}

TEST_F(DBUnitTest, AListAttributeIsReadOnly) {
  auto root = Root(true, kRegister);
  EXPECT_EQ(RunText(root.get(), "USE LIST; USE DB; TRANSREAD(($l := GET(%{5}); TRANSREAD(1); LIST::COUNT($l)))"), "3");
  EXPECT_EQ(RunText(root.get(), "USE LIST; USE DB; TRANSREAD(LIST::GET(GET(%{5}), 1))"), "20");
  struct Failure {
    const char* text;
    std::string_view logged;
  };
  const Failure failures[] = {
      {"USE LIST; USE DB; TRANSREAD(PUSH(GET(%{5}), 4))", kOMListAddText},
      {"USE LIST; USE DB; TRANSREAD(LIST::DELETE(GET(%{5}), 0))", kOMListDeleteText},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(RunText(root.get(), f.text).substr(0, kInternalErrorText.size()), kInternalErrorText) << f.text;
    EXPECT_TRUE(HasLogLine(f.logged)) << f.text;
  }
  EXPECT_EQ(RunText(root.get(), "USE LIST; USE DB; TRANSREAD(LIST::COUNT(GET(%{5})))"), "3");
  // A stored list read after its session closed is refused, never read from a closed state.
  const std::string late = RunText(root.get(), "USE LIST; USE DB; $l := TRANSREAD(GET(%{5})); LIST::COUNT($l)");
  EXPECT_EQ(late.substr(0, late.find('@')), kInternalErrorText);
}

TEST_F(DBUnitTest, ObjectsAreCreatedWrittenAndDeleted) {
  auto root = Root();
  const std::string created = RunText(root.get(), "USE DB; TRANSWRITE(($a := CREATE(" +
                                                      std::to_string(session->declaration.Doc->IDT) +
                                                      "); SET(%{6}, 8, $a); $a))");
  const uint32_t ido = static_cast<uint32_t>(std::stoul(created));
  EXPECT_GT(ido, kRegister);
  EXPECT_EQ(Stored(ido), "8");
  SetAddrVar(root.get(), "NEWDOC", ido);
  EXPECT_EQ(RunText(root.get(), "USE DB; TRANSREAD(GET(%{6}, $NEWDOC))"), "8");
  // CREATE without IDT takes the record's type.
  EXPECT_GT(std::stoul(RunText(root.get(), "USE DB; TRANSWRITE(CREATE())")), ido);

  EXPECT_EQ(RunText(root.get(), "USE DB; TRANSWRITE(DELETE($NEWDOC))"), "true");
  EXPECT_TRUE(DocDeleted(ido));
  EXPECT_FALSE(DocDeleted(kDoc));
}

TEST_F(DBUnitTest, AddressesPathsAndFlags) {
  session->declaration.Decl->MetaUID = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  auto root = Root();
  struct Case {
    const char* text;
    std::string result;
  };
  const Case cases[] = {
      // (1, 0), (2, 3) becomes (1, 0), (2, 7), and with position 1 (1, 7), (2, 3); the argument stays.
      {"USE DB; PATH_CHANGE_IDE(%{1.2:3}, 7, 0)", "1/2.7"},
      {"USE DB; PATH_CHANGE_IDE(%{1.2:3}, 7, 1)", "1.7/2.3"},
      {"USE DB; $p := %{1.2:3}; PATH_CHANGE_IDE($p, 7.4, 2); $p", "1/2.3"},
      {"USE DB; PATH_CHANGE_IDE(%{1.2:3}, 6.6, 2)", "1/2.7"},
      {"USE DB; SUPEROBJ()", "1 "},
      {"USE DB; TRANSREAD(ISREEXEC())", "false"},
      {"USE DB; ___CURO()", "1000 "},
      {"USE DB; ___CURO() = $__CUROBJECT", "true"},
      {"USE DB; TRANSREAD(METAGUID())", session->engine->GetMetaVersion()},
  };
  for (const Case& c : cases) EXPECT_EQ(RunText(root.get(), c.text), c.result) << c.text;
}

TEST_F(DBUnitTest, MissingAccessObjectOrPositionAreScriptErrors) {
  auto none = Root(false);
  auto noObject = Root(true, 0);
  SetAddrVar(noObject.get(), "DOC", kDoc);
  struct Case {
    TContext* root;
    const char* text;
    std::string_view message;
  };
  const Case cases[] = {
      {none.get(), "USE DB; GET(%{6})", kNoDBAccessText},
      {none.get(), "USE DB; TRANSREAD(1)", kNoDBAccessText},
      {none.get(), "USE DB; TRANSWRITE(1)", kNoDBAccessText},
      {none.get(), "USE DB; SET(%{6}, 1)", kNoDBAccessText},
      {none.get(), "USE DB; CREATE()", kNoDBAccessText},
      {noObject.get(), "USE DB; TRANSREAD(GET(%{6}))", kNoCurrentObjectText},
      {noObject.get(), "USE DB; TRANSWRITE(SET(%{6}, 1))", kNoCurrentObjectText},
      {noObject.get(), "USE DB; PATH_CHANGE_IDE(%{1.2}, 7, 3)", "3"},
      {noObject.get(), "USE DB; PATH_CHANGE_IDE(%{1.2}, 7, -1)", "-1"},
      {noObject.get(), "USE DB; SET(%{6}, 1, $DOC)", kNoDBSessionText},
  };
  for (const Case& c : cases) {
    const std::string result = RunText(c.root, c.text);
    EXPECT_NE(result.find(c.message), std::string::npos) << c.text << " -> " << result;
    EXPECT_EQ(result.find(kInternalErrorText), std::string::npos) << c.text;
  }
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(DBUnitTest, ADataErrorReachesTheScriptWithItsText) {
  auto root = Root();
  // The reference "Основание" is empty: the write cannot reach the referenced object's "Сумма".
  const std::string result = RunText(root.get(), "USE DB; TRANSWRITE(SET(%{14.6}, 1))");
  EXPECT_EQ(result.substr(0, result.find('@')), kMissingObjectAccess) << result;
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(DBUnitTest, TwoThreadsWorkInTheirOwnSessions) {
  std::mutex lock;
  std::condition_variable changed;
  int reached = 0;
  // Step 1: the writer has changed the sum; step 2: the reader has looked.
  auto step = [&](int n) {
    std::unique_lock guard(lock);
    reached = n;
    changed.notify_all();
    if (n == 1) changed.wait(guard, [&] { return reached >= 2; });
  };
  RunText(Root().get(), "USE DB; TRANSWRITE(SET(%{6}, 5))");
  // The writer changes the sum and waits inside its session until the reader has looked.
  std::string writer, reader;
  std::thread a([&] {
    auto root = Root();
    TContext::RegisterFunction(root.get(), new TFD_TestStep(step));
    writer = RunText(root.get(), "USE DB; TRANSWRITE((SET(%{6}, 77); STEP(1); GET(%{6}) + 0))");
  });
  std::thread b([&] {
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] { return reached >= 1; });
    }
    auto root = Root();
    reader = RunText(root.get(), "USE DB; TRANSREAD(GET(%{6}))");
    step(2);
  });
  a.join();
  b.join();
  EXPECT_EQ(reader, "5");  // the writer's change was not committed yet
  EXPECT_EQ(writer, "77");
  EXPECT_EQ(Stored(kDoc), "77");
}

}  // namespace
}  // namespace kx
