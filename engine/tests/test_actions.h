#pragma once
// Actions for the session tests, under the names of the registry so that a record's class ids are
// the real ones. Only a few do something:
//   TActionDObjSetCurrent (id 1)  makes its object the block's current object
//   TActionSetAtomValue  (id 5)   writes a number into its object (child 1 of the stored container);
//                                 writing the number already there is a no-effect action
//   TActionRecalc        (id 8)   fails with ETransactError
//   TActionFillEmpty     (id 13)  defers its nested list's actions to the block's end (each defers the
//                                 next of the chain by its number field: n > 0 defers a TActionFillEmpty
//                                 of n - 1); records the order of runs in TestRuns()
//   TActionClear         (id 14)  does nothing (an action with no object of its own)
// The other registry places hold the engine's own actions, which these tests never run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/transact_error.h"
#include "engine/transaction.h"
#include "engine/tests/registry_actions.h"
#include "engine/tests/test_data_engine.h"
#include "foundation/class_registry.h"
#include "objmodel/meta_actions.h"
#include "objmodel/tests/test_views.h"

namespace kx::testing {

inline test::TTestObjects& TestObjects() {
  static test::TTestObjects objects;
  return objects;
}
// How many of the captured log lines hold the text.
inline int CountLines(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

inline std::vector<std::string>& TestRuns() {
  static std::vector<std::string> runs;
  return runs;
}

// An action over one object and one number, both saved as two int32 at child 1 of the field point.
class TTestActionBase : public TCellFieldsAction {
  KX_CLASS(TTestActionBase, TCellFieldsAction)

 public:
  int32_t Number = 0;

 protected:
  std::string Fields() const override {
    std::string f(8, '\0');
    EncodeFixed32(f.data(), Object);
    EncodeFixed32(f.data() + 4, static_cast<uint32_t>(Number));
    return f;
  }
  void SetFields(const std::string& f) override {
    if (f.size() != 8) RaiseKxError("test action fields damaged");
    Object = DecodeFixed32(f.data());
    Number = static_cast<int32_t>(DecodeFixed32(f.data() + 4));
  }
};

#define KX_TEST_ACTION(Name)                  \
  class Name : public TTestActionBase {       \
    KX_CLASS(Name, TTestActionBase)           \
  };

class TActionDObjSetCurrent : public TTestActionBase {
  KX_CLASS(TActionDObjSetCurrent, TTestActionBase)

 public:
  void Execute() override { ThreadContext->SetCurrentObject(std::make_unique<test::TTestStructVal>(TestObjects(), Object)); }
};

// The stored number of an object in a state; -1 when the object has none.
inline int32_t StoredNumber(TState2& state, uint32_t id) {
  std::unique_ptr<TObjAccess2> access = state.ObjGet(id);
  PObject o = access->GetObject();
  if (!o) return -1;
  HDSPPtr p(o, false);
  uint32_t size = 0;
  const uint8_t* b = p.GetData(size, 1);
  return b && size == 4 ? static_cast<int32_t>(DecodeFixed32(b)) : -1;
}

class TActionSetAtomValue : public TTestActionBase {
  KX_CLASS(TActionSetAtomValue, TTestActionBase)

 public:
  void Execute() override {
    auto& state = dynamic_cast<TCustomWriteState2&>(*ThreadContext->GetState());
    TestRuns().push_back("set " + std::to_string(Object) + "=" + std::to_string(Number));
    if (StoredNumber(state, Object) == Number) {
      NotJournaled = 1;
      return;
    }
    std::unique_ptr<TObjAccess2> access = state.ObjGet(Object);
    PObject o = access->GetObject() ? CompactObjectCopy(access->GetObject()) : CreateObjectWithHeader(nullptr);
    EncodeFixed32(GetObjHeader(o), Object);
    HDSPPtr p(o, false);
    uint8_t b[4];
    EncodeFixed32(b, static_cast<uint32_t>(Number));
    p.WriteDataKind(b, 4, kFlagPresent, 1);
    state.ObjPut(Object, o);
  }
};

class TActionRecalc : public TTestActionBase {
  KX_CLASS(TActionRecalc, TTestActionBase)

 public:
  void Execute() override { throw ETransactError("recalc refused"); }
};

class TActionFillEmpty : public TTestActionBase {
  KX_CLASS(TActionFillEmpty, TTestActionBase)

 public:
  void Execute() override {
    TestRuns().push_back("fill " + std::to_string(Number));
    if (Number > 0) {
      auto next = std::make_unique<TActionFillEmpty>();
      next->Number = Number - 1;
      ThreadContext->DeferAction(std::move(next));
    }
  }
};

using kx::TActionDObjDelete;
using kx::TActionDObjRestore;
using kx::TActionDObjDestroy;
using kx::TActionListInsert;
using kx::TActionListDelete;
using kx::TActionPeriodClosing;
using kx::TActionCreateNewObject;
using kx::TActionNewMeta;
using kx::TActionNewScenario;
KX_TEST_ACTION(TActionClear)
using kx::TActionBlinkValue;
using kx::TActionRecalc2;
using kx::TActionRecalcPath;
using kx::TActionMetaOnNewMetaAfter;
using kx::TActionSetAtomValue2;
using kx::TActionScenarioClear;
using kx::TActionObjReLateFill;
using kx::TDisappearObj;
using kx::TActionClearPath;
KX_TEST_ACTION(TUnregisteredAction)

// A class list holding the 23 test actions.
inline const TClassList& TestActionClassList() {
  static const TClassList* list = KX_REGISTRY_ACTION_CLASSES();
  return *list;
}

inline std::unique_ptr<TActionSetAtomValue> SetAction(uint32_t object, int32_t number) {
  auto a = std::make_unique<TActionSetAtomValue>();
  a->Object = object;
  a->Number = number;
  return a;
}

// Registers the test actions and installs the test object views for the test's life.
struct ActionsFixture : ::testing::Test {
  test::TTestServices views{TestObjects()};
  ActionsFixture() {
    RegisterTransactionActions(TestActionClassList());
    TestRuns().clear();
  }
};

}  // namespace kx::testing
