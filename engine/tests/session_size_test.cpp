// Modify sessions of many actions on both object services: a session of 110,000 small actions (a record
// past a cell's maximum) commits, is journaled in parts that read back as the whole record, and is
// there after a restart; an action that does not fit even an empty part is refused, the session's
// commit is refused even when the caller asks for one, and the store, the journal and the action ids
// stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_actions.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/journal_records.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "engine/transaction.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "objmodel/func_manager.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"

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

// Every record of the service's journal numbered as its last transaction, in journal order.
std::vector<TObjectPtr> LastTransactionParts(TCustomObjService& service) {
  const uint32_t last = service.GetLastTransactionID();
  std::vector<TObjectPtr> parts;
  for (TObjectPtr& record : testing::ServiceJournalRecords(service))
    if (DecodeFixed32(GetObjectHeaderData(record.get())) == last) parts.push_back(std::move(record));
  return parts;
}

TEST_P(SessionSize, ASessionPastAHundredThousandActionsCommitsInPartsAndReadsBackWhole) {
  constexpr int kActions = 110000;
  Begin(true);
  for (int i = 1; i <= kActions; ++i) ThreadContext->ExecuteAction(*SetSum(i));
  s.engine->EndModify(true);
  EXPECT_EQ(Sum(), kActions);
  const int32_t lastId = s.engine->GetLastId();

  // The journal holds the session as parts of one number that read back as the whole record: the
  // creation and every value, ids without gaps, the last part's last id the engine's.
  TCustomObjService& service = *s.engine->ObjService;
  const uint32_t transactions = service.GetLastTransactionID();
  std::vector<TObjectPtr> parts = LastTransactionParts(service);
  ASSERT_GE(parts.size(), 2u);
  for (const TObjectPtr& part : parts) EXPECT_LE(GetCellSize(part.get()), kMaxCellSize);
  std::unique_ptr<TTransaction> whole = TTransaction::CreateFromParts(std::move(parts));
  int64_t entries = 0;
  whole->ForEachPart([&](TTransaction& part) { entries += part.List1->Count(); });
  EXPECT_EQ(entries, kActions + 1);
  EXPECT_EQ(whole->GetLastId(), lastId);
  EXPECT_EQ(int64_t(DecodeFixed32(GetObjectHeaderData(whole->Parts.front().get()) + kJournalFirstIdOffset)) + kActions,
            lastId);

  // Reopened, the store holds the value and its ids go on after the session's.
  testing::CloseViewEngine(s.engine);
  s.engine = testing::MakeViewEngine(GetParam(), platform::Utf8ToCp1251(s.tmp.Path().string()), *s.declaration.Decl);
  ASSERT_TRUE(s.engine->Start(false, true, true, false));
  EXPECT_EQ(Sum(), kActions);
  EXPECT_EQ(s.engine->GetLastId(), lastId);
  Begin(false);
  ThreadContext->ExecuteAction(*SetSum(3));
  s.engine->EndModify(true);
  EXPECT_EQ(Sum(), 3);
  EXPECT_EQ(s.engine->ObjService->GetLastTransactionID(), transactions + 1);
  EXPECT_EQ(s.engine->GetLastId(), lastId + 2);
}

TEST_P(SessionSize, AnActionLargerThanAPartIsRefusedAndLeavesTheStoreAsItWas) {
  Begin(true);
  ThreadContext->ExecuteAction(*SetSum(1));
  s.engine->EndModify(true);
  TCustomObjService& service = *s.engine->ObjService;
  const uint32_t transactions = service.GetLastTransactionID();
  const int32_t lastId = s.engine->GetLastId();

  Begin(false);
  // Parts too small for any entry: the action closes the part holding the session's first entry and
  // does not fit the next, empty one either.
  ThreadContext->Transaction->PartLimit = 60;
  std::string error;
  try {
    ThreadContext->ExecuteAction(*SetSum(2));
  } catch (const EKxException& e) {
    error = e.what();
  }
  EXPECT_EQ(error.rfind(std::string(kSessionTooLarge.substr(0, 40)), 0), 0u) << error;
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
