/*
 * Exercises a seance through two separate counts: opens, which share one engine session context
 * until the last close, and enters, which install that context as ThreadContext and put the
 * previous one back. An open has to come before an enter or a temporary state, and closes and
 * leaves have to match their counterparts. Calls out of order raise an error, whose text the tests
 * compare. Temporary states belong to the seance until they are taken back, the last close comes,
 * or the seance is destroyed.
 */
#include "scenario/sc_seance.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "objmodel/obj_states.h"
#include "objmodel/test_support/fake_obj_service.h"

namespace kx {
namespace {

class SeanceTest : public ::testing::Test {
 protected:
  SeanceTest()
      : engine(std::make_unique<TDataEngine>(), nullptr, 0, nullptr, nullptr,
               std::make_unique<testing::TFakeObjService>()) {}
  // Runs after the locals of a test are gone. A context still installed here would carry over into
  // the next test on this thread.
  ~SeanceTest() override { EXPECT_EQ(ThreadContext, nullptr) << "a test left a context installed"; }

  // Gives the message of a raised EKxException, or an empty string when nothing was raised.
  // Exceptions of other types pass through and fail the test.
  static std::string Raised(const std::function<void()>& action) {
    try {
      action();
    } catch (const EKxException& e) {
      return e.what();
    }
    return "";
  }

  TTransactionEngine engine;
};

TEST_F(SeanceTest, OpenedTwiceEndsTheEngineSessionAtTheSecondClose) {
  TSCSeance seance(engine, 5);
  seance.Open(false);
  TSessionContext* context = seance.Context();
  ASSERT_NE(context, nullptr);
  EXPECT_NE(context->GetCurrentBlock(), nullptr);
  seance.Open(false);
  EXPECT_EQ(seance.Context(), context);  // the nested open shares the context
  seance.CloseRead();
  EXPECT_EQ(seance.Context(), context);
  EXPECT_EQ(seance.OpenCount(), 1);
  seance.CloseRead();
  EXPECT_EQ(seance.Context(), nullptr);
  EXPECT_EQ(ThreadContext, nullptr);  // installed only around the end
  // The refused close does not push the count below zero, so the open that follows starts from
  // none.
  EXPECT_EQ(Raised([&] { seance.CloseRead(); }), std::string(kSeanceCounterError));
  // Opens again afresh.
  seance.Open(false);
  EXPECT_NE(seance.Context(), nullptr);
  seance.Close(true);
}

// The error depends on the state: one text when the seance is closed, another when a read is
// already open. In both cases the open count stays as it was.
TEST_F(SeanceTest, ModifyOpensAreRefused) {
  TSCSeance seance(engine, 5);
  EXPECT_EQ(Raised([&] { seance.Open(true); }), std::string(kSeanceModifyOpen));
  EXPECT_EQ(seance.OpenCount(), 0);
  EXPECT_EQ(seance.Context(), nullptr);
  seance.Open(false);
  EXPECT_EQ(Raised([&] { seance.Open(true); }), std::string(kSeanceModifyInRead));
  EXPECT_EQ(seance.OpenCount(), 1);
  seance.CloseRead();
}

TEST_F(SeanceTest, EnterAndLeaveNestAndRestoreThePreviousContext) {
  TSCSeance outer(engine, 5), inner(engine, 6);
  outer.Open(false);
  inner.Open(false);
  // Being open is not enough for Leave; it needs an Enter before it.
  EXPECT_EQ(Raised([&] { outer.Leave(); }), std::string(kSeanceCounterError));

  outer.Enter();
  EXPECT_EQ(ThreadContext, outer.Context());
  // The contexts now stack up as outer, outer, inner. The three leaves below uncover outer, then
  // outer again, then null.
  outer.Enter();
  inner.Enter();
  EXPECT_EQ(ThreadContext, inner.Context());
  inner.Leave();
  EXPECT_EQ(ThreadContext, outer.Context());
  outer.Leave();
  EXPECT_EQ(ThreadContext, outer.Context());  // still entered once
  outer.Leave();
  EXPECT_EQ(ThreadContext, nullptr);

  // Work that raises between Enter and Leave: the caller's Leave still restores.
  outer.Enter();
  try {
    inner.Enter();
    // The destructor runs while the exception unwinds the block, so inner has been left before the
    // handler is reached.
    struct TLeaveInner {
      TSCSeance& s;
      ~TLeaveInner() { s.Leave(); }
    } leave{inner};
    throw std::runtime_error("work failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ThreadContext, outer.Context());
  outer.Leave();
  EXPECT_EQ(ThreadContext, nullptr);

  // The last close installs the seance's context only for its duration.
  outer.Enter();
  // This is inner's last close, made while outer is entered, so outer's context has to be back
  // afterwards.
  inner.CloseRead();
  EXPECT_EQ(ThreadContext, outer.Context());
  outer.Leave();
  outer.CloseRead();
}

TEST_F(SeanceTest, EnteringAClosedSeanceIsRefused) {
  TSCSeance seance(engine, 5);
  EXPECT_EQ(Raised([&] { seance.Enter(); }), std::string(kSeanceCounterError));
  EXPECT_EQ(ThreadContext, nullptr);
}

TEST_F(SeanceTest, TemporaryStatesHeldByTheSeanceAreFreedAtTheLastClose) {
  testing::TFakeObjService service;
  TSCSeance seance(engine, 5);
  EXPECT_EQ(Raised([&] { seance.AddTempState(service.OpenTempState()); }), std::string(kSeanceCounterError));
  EXPECT_EQ(service.TempStateCount(), 0);  // a refused state is freed, not leaked

  seance.Open(false);
  seance.Open(false);
  seance.AddTempState(service.OpenTempState());
  std::unique_ptr<TTempState2> kept = service.OpenTempState();
  // The move below empties the smart pointer, so the plain address is kept to ask for this state
  // again.
  TTempState2* keptState = kept.get();
  seance.AddTempState(std::move(kept));
  seance.AddTempState(service.OpenTempState());
  EXPECT_EQ(service.TempStateCount(), 3);
  kept = seance.TakeTempState(keptState);
  EXPECT_EQ(kept.get(), keptState);
  EXPECT_EQ(seance.TakeTempState(keptState), nullptr);
  seance.CloseRead();  // not the last close
  // Three states were added and one was taken back, so the seance holds 2 while the service still
  // counts 3 alive.
  EXPECT_EQ(seance.TempStateCount(), 2);
  EXPECT_EQ(service.TempStateCount(), 3);
  seance.CloseRead();
  EXPECT_EQ(seance.TempStateCount(), 0);
  EXPECT_EQ(service.TempStateCount(), 1);  // only the one taken back lives
  kept.reset();
  EXPECT_EQ(service.TempStateCount(), 0);

  // A seance destroyed while open frees its states too.
  {
    // There is no close here: the end of the block destroys the seance with its count still at 1.
    TSCSeance open(engine, 5);
    open.Open(false);
    open.AddTempState(service.OpenTempState());
  }
  EXPECT_EQ(service.TempStateCount(), 0);
}

}  // namespace
}  // namespace kx
