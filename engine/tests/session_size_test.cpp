// Modify sessions of many actions on both object services: a session of 90,000 small actions (a record
// of nearly a cell's maximum) commits and its record reads back whole, and a session whose record would
// pass the maximum stops at the action that passes it, refuses its commit even when the caller asks for
// one, and leaves the store, the journal and the action ids as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_actions.h"
#include "engine/tests/engine_equalities.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "engine/transaction.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "objmodel/func_manager.h"

namespace kx::session_size_test {

using testing::TServiceKind;
using testing::TViewSession;

std::unique_ptr<TActionSetAtomValue> SetSum(long double value) {
  auto a = std::make_unique<TActionSetAtomValue>();
  a->SetPath(testing::kDocSum, 0);
  TAtomFloat atom(value);
  a->SetBytes(TAtomValue::GetDataPtr(&atom), TAtomValue::GetDataSize(&atom));
  return a;
}

class SessionSize : public ::testing::TestWithParam<TServiceKind> {
 protected:
  SessionSize() : s(GetParam()) {
    RegisterTransactionActions(EngineActionClassList());
    TFuncManager& registry = TFuncManager::Instance();
    registry.RegisterStandardClasses();
    registry.BindClass(kFuncKindOutgoing, testing::TOutFunc_AtomEqual::StaticClass());
    registry.BindClass(kFuncKindOutgoing, testing::TOutFunc_ListEqual::StaticClass());
  }
  ~SessionSize() override { TFuncManager::Instance().Clear(); }

  // Starts a modify session on document 500 (made by the first call).
  void Begin(bool create) {
    s.engine->BeginModify(7);
    if (create) {
      auto a = std::make_unique<TActionCreateNewObject>();
      a->IDT = s.declaration.Doc->IDT;
      a->IDO = 500;
      ThreadContext->ExecuteAction(*a);
    } else {
      auto a = std::make_unique<TActionDObjSetCurrent>();
      a->Object = TAtomDataAddr::CreateForObject(500);
      ThreadContext->ExecuteAction(*a);
    }
  }
  long double Sum() {
    long double value = -1;
    s.Read([&] {
      std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(500);
      std::unique_ptr<TCustomVal> v = doc->GetAttrVal(testing::kDocSum, 0);
      value = v && !v->IsEmpty() ? TAtomVal::GetValFloat(v.get(), -1) : -1;
    });
    return value;
  }

  TViewSession s;
};

TEST_P(SessionSize, ASessionNearTheRecordsMaximumCommitsAndItsRecordReadsBackWhole) {
  constexpr int kActions = 90000;
  Begin(true);
  for (int i = 1; i <= kActions; ++i) ThreadContext->ExecuteAction(*SetSum(i));
  s.engine->EndModify(true);
  EXPECT_EQ(Sum(), kActions);
  // The record holds every action: the creation and the values, ids without gaps.
  TCustomObjService& service = *s.engine->ObjService;
  std::unique_ptr<TJournalCursor> cursor = service.OpenJournalCursor();
  TObjectPtr owned(cursor->LoadTransaction(service.GetLastTransactionID()));
  const TCell* record = owned ? owned.get() : cursor->CurrentRecord();
  ASSERT_NE(record, nullptr);
  CheckJournalRecord(record, GetCellSize(record), &ActionClasses());
  std::unique_ptr<TTransaction> view = TTransaction::CreateFromRecord(const_cast<PCell>(record), false);
  EXPECT_EQ(view->List1->Count(), kActions + 1);
  EXPECT_EQ(view->GetLastId(), s.engine->GetLastId());
  EXPECT_EQ(view->GetFirstId() + kActions, s.engine->GetLastId());
}

TEST_P(SessionSize, ASessionPastTheRecordsMaximumStopsThereAndLeavesTheStoreAsItWas) {
  Begin(true);
  ThreadContext->ExecuteAction(*SetSum(1));
  s.engine->EndModify(true);
  TCustomObjService& service = *s.engine->ObjService;
  const uint32_t transactions = service.GetLastTransactionID();
  const int32_t lastId = s.engine->GetLastId();

  Begin(false);
  int executed = 0;
  std::string error;
  try {
    // Far more than fits: the session must stop once its record reaches the limit, not after all of it.
    for (int i = 2; i < 10000000; ++i) {
      ThreadContext->ExecuteAction(*SetSum(i));
      ++executed;
    }
  } catch (const EKxException& e) {
    error = e.what();
  }
  ASSERT_FALSE(error.empty()) << "no refusal after " << executed << " actions";
  EXPECT_EQ(error.rfind(std::string(kSessionTooLarge.substr(0, 40)), 0), 0u) << error;
  // Each action takes tens of bytes of the record: the refusal comes within a few hundred thousand.
  EXPECT_LT(executed, 1000000);
  // A caller that asks for the commit anyway gets none.
  s.engine->EndModify(true);
  EXPECT_EQ(Sum(), 1);
  EXPECT_EQ(service.GetLastTransactionID(), transactions);
  EXPECT_EQ(s.engine->GetLastId(), lastId);

  // The store goes on: the next session commits and continues the ids.
  Begin(false);
  ThreadContext->ExecuteAction(*SetSum(3));
  s.engine->EndModify(true);
  EXPECT_EQ(Sum(), 3);
  EXPECT_EQ(service.GetLastTransactionID(), transactions + 1);
  EXPECT_EQ(s.engine->GetLastId(), lastId + 2);
}

INSTANTIATE_TEST_SUITE_P(Services, SessionSize, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(testing::ServiceKindName(info.param)); });

}  // namespace kx::session_size_test
