/*
 * Checks the identifier arithmetic of the store, then the rules its base class enforces around the
 * virtual operations a concrete store supplies. A recording subclass stands in for real storage:
 * its hooks note their calls in one list, and the tests drive the public methods and compare that
 * list, the state and the raised errors. The hooks do no checking themselves, so each refusal seen
 * here comes from the base class. A store has to be opened before it is started, and stopped
 * before it is closed.
 */
#include "storage/custom_store.h"

#include <gtest/gtest.h>

#include "storage/tests/store_test_support.h"

namespace kx {
namespace {

// Kind 0 counts down from the top, so index i gives 0x80000000 - i and index 2 gives 0x7FFFFFFE;
// kind 1 uses the index itself. The split lies at 0x3FFFFFFF, the lowest identifier still read as
// kind 0. A step to the next identifier therefore subtracts one for kind 0 and adds one for kind
// 1.
TEST(StoreIds, KindsIndexesAndSteps) {
  EXPECT_EQ(MakeID(0, 1), 0x7FFFFFFFu);
  EXPECT_EQ(MakeID(0, 2), 0x7FFFFFFEu);
  EXPECT_EQ(MakeID(1, 5), 5u);
  EXPECT_EQ(IDIndex(0x7FFFFFFF, 0), 1u);
  EXPECT_EQ(IDIndex(0x7FFFFFFE, 0), 2u);
  EXPECT_EQ(IDIndexOf(0x7FFFFFFE), 2u);
  EXPECT_EQ(IDO2_gType(0x3FFFFFFE), 1);
  EXPECT_EQ(IDO2_gType(0x3FFFFFFF), 0);
  EXPECT_EQ(NextID(0, 0x7FFFFFFF), 0x7FFFFFFEu);
  EXPECT_EQ(PrevID(1, 7), 6u);
  EXPECT_THROW(MakeID(2, 1), EKxException);
  EXPECT_THROW(IDIndex(1, 3), EKxException);
}

// A store that records the virtual operations called.
class TRecordingStore : public TCustomKxStore {
 public:
  using TCustomKxStore::TCustomKxStore;
  std::vector<std::string> calls;
  uint8_t startState = kssWorking;
  TObjectPtr readAnswer;

  // The answer is moved out, so a test sets readAnswer again before each read that should find an
  // object.
  TObjectPtr DoObjRead(uint32_t) override { return std::move(readAnswer); }
  void DoObjWrite(uint32_t, const TCell*) override { calls.push_back("write"); }
  void DoTransWrite(uint32_t aid, const TCell* t, bool) override {
    calls.push_back("trans " + std::to_string(aid) + " " + std::to_string(ObjectHeaderID(t)));
  }
  const TCell* DoGetLastTrans() override { return nullptr; }
  uint32_t DoGetLastTransID() override { return 0; }
  bool DoNextTrans() override { return false; }
  void DoOpen() override { calls.push_back("open"); }
  // The version is set before the state is returned, which gives the tests a known floor of 10;
  // startState picks whether the store comes up working or in re-execution.
  uint8_t DoStart() override { SetDBVersionRaw(10); return startState; }
  void DoStop() override { calls.push_back("stop"); }
  void DoDeleteFiles() override {}
  void DoClose() override { calls.push_back("close"); }
  void DoMakeCheckpoint(const std::string& name, int32_t f) override {
    calls.push_back("checkpoint " + name + " " + std::to_string(f));
  }
  const TCell* DoGetCurrentTrans() override { return nullptr; }
  TObjectPtr DoReadTrans(uint32_t) override { return nullptr; }
  const TCell* DoGetCachedLastTrans() override { return nullptr; }
  bool DoEnumNext() override { return false; }
  void DoEnumReset() override {}
  bool DoObjExists(uint32_t) override { return false; }
  void DoStartOptimizer() override { calls.push_back("optimizer on"); }
  void DoStopOptimizer() override { calls.push_back("optimizer off"); }
  void DoTruncateJournal(uint32_t) override {}
  void DoDeleteWorkArea() override {}
  void DoFlushJournal() override {}
  void DoObjFree(uint32_t) override {}
};

// The text is compared as well as the type, because the header and version checks raise the same
// exception class.
void ExpectStateError(const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kStoreStateError));
  }
}

TEST(CustomKxStore, OperationsOutsideTheirStatesRaiseAndChangeNothing) {
  TRecordingStore s(TKxSParams{});
  ExpectStateError([&] { s.Start(); });
  ExpectStateError([&] { s.Close(); });
  ExpectStateError([&] { s.ObjRead(1); });
  EXPECT_EQ(s.State(), kssClosed);
  s.Open();
  ExpectStateError([&] { s.Open(); });
  ExpectStateError([&] { s.DeleteFiles(); });
  ExpectStateError([&] { s.NextTrans(); });
  s.Start();
  EXPECT_EQ(s.State(), kssWorking);
  ExpectStateError([&] { s.Start(); });  // state stays 2
  EXPECT_EQ(s.State(), kssWorking);
  ExpectStateError([&] { s.Close(); });
  ExpectStateError([&] { s.NextTrans(); });
  s.Stop();
  s.Close();
  EXPECT_EQ(s.State(), kssClosed);
  // Refused calls added nothing to the list. The optimiser is switched off before the stop even
  // though nobody asked for it.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"open", "checkpoint " + std::string(kAutoCheckpointName) + " 2000",
                                               "optimizer off", "stop", "close"}));
}

TEST(CustomKxStore, VersionFloorAndHeaderChecks) {
  TRecordingStore s(TKxSParams{});
  s.Open();
  s.Start();  // version 10 at start
  EXPECT_EQ(s.DBVersionByStart(), 10u);
  TObjectPtr t = testing::MakeObject(0);
  s.TransWrite(10, t.get(), true);  // equal to the floor: accepted
  EXPECT_EQ(s.LastTransID(), 10u);
  // The record was made with number 0: TransWrite stamps the transaction number into the caller's
  // object.
  EXPECT_EQ(ObjectHeaderID(t.get()), 10u);
  try {
    s.TransWrite(9, t.get(), true);
    ADD_FAILURE();
  } catch (const EKxException& e) {
    EXPECT_STREQ(e.what(), "DBVersion > AID");
  }
  EXPECT_EQ(s.LastTransID(), 10u);
  EXPECT_THROW(s.SetDBVersion(9), EKxException);
  s.SetDBVersion(12);
  EXPECT_EQ(s.DBVersion(), 12u);

  TObjectPtr o = testing::MakeObject(5);
  // Unlike TransWrite, ObjWrite does not stamp the header: an object carrying 5 is refused under
  // 6. ObjRead makes the same comparison on what the hook returns.
  EXPECT_THROW(s.ObjWrite(6, o.get()), EKxException);
  s.ObjWrite(5, o.get());
  s.readAnswer = testing::MakeObject(7);
  EXPECT_THROW(s.ObjRead(8), EKxException);
  s.readAnswer = testing::MakeObject(8);
  EXPECT_EQ(ObjectHeaderID(s.ObjRead(8).get()), 8u);
}

TEST(CustomKxStore, NewIdsAndReadOnlyStore) {
  TKxSParams p;
  p.ReadOnly = true;
  TRecordingStore s(p);
  // Identifiers are handed out here while the store is still closed; each call returns the current
  // value and moves it one step, down for lists and up for objects.
  s.SetNextIDs(1, 0x7FFFFFFF);
  EXPECT_EQ(s.NewIDL(), 0x7FFFFFFFu);
  EXPECT_EQ(s.NextIDL(), 0x7FFFFFFEu);
  EXPECT_EQ(s.NewIDO(), 1u);
  EXPECT_EQ(s.NextIDO(), 2u);
  s.EnableOptimizer();
  EXPECT_FALSE(s.OptimizerRequested());
  s.Open();
  s.Start();
  // No optimiser and no automatic checkpoint for a read-only store.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"open"}));

  TRecordingStore w(TKxSParams{});
  // The request is made while closed and kept: the hook runs only after the one for opening.
  w.EnableOptimizer();
  w.Open();
  w.startState = kssReexec;
  w.Start();  // re-execution: the optimiser starts, no checkpoint
  EXPECT_EQ(w.calls, (std::vector<std::string>{"open", "optimizer on"}));
}

}  // namespace
}  // namespace kx
