#include "scenario/sc_seance.h"

#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/obj_states.h"

namespace kx {

namespace {

// Installs a context as the thread's current one and puts the previous one back when it ends.
class TSeanceContextSwap {
 public:
  explicit TSeanceContextSwap(TSessionContext* context) : previous_(ThreadContext) { ThreadContext = context; }
  ~TSeanceContextSwap() { ThreadContext = previous_; }
  TSeanceContextSwap(const TSeanceContextSwap&) = delete;
  TSeanceContextSwap& operator=(const TSeanceContextSwap&) = delete;

 private:
  TSessionContext* previous_;
};

}  // namespace

TSCSeance::TSCSeance(TTransactionEngine& engine, int32_t userIDO) : engine_(engine), user_(userIDO) {}

TSCSeance::~TSCSeance() {
  while (enterCount_ > 0) Leave();
  if (openCount_ == 0) return;
  openCount_ = 1;
  try {
    Close(false);
  } catch (const std::exception& error) {
    TSysLog::WriteTo(kDataEngineLogChannel, error.what());
  }
}

void TSCSeance::Open(bool modify) {
  if (openCount_ == 0) {
    if (modify) RaiseKxError(kSeanceModifyOpen);
    modify_ = false;
    context_ = engine_.CreateReadContext(user_);
  } else if (modify && !modify_) {
    RaiseKxError(kSeanceModifyInRead);
  }
  ++openCount_;
}

void TSCSeance::OpenTrial(const std::function<void()>& prepare) {
  if (openCount_ > 0) {
    Open(false);
    return;
  }
  std::unique_ptr<TSessionContext> context = engine_.CreateModifyContext(user_, false, 0);
  try {
    TSeanceContextSwap swap(context.get());
    if (prepare) prepare();
  } catch (...) {
    try {
      engine_.Apply(std::move(context), false);
    } catch (const std::exception& error) {
      TSysLog::WriteTo(kDataEngineLogChannel, error.what());
    }
    throw;
  }
  context_ = std::move(context);
  modify_ = false;
  trial_ = true;
  ++openCount_;
}

void TSCSeance::Close(bool commit) {
  if (openCount_ <= 0) RaiseKxError(kSeanceCounterError);
  if (--openCount_ > 0) return;
  // Closed while still entered: the saved context goes back first, so the thread never keeps a freed one.
  while (enterCount_ > 0) Leave();
  std::unique_ptr<TSessionContext> context = std::move(context_);
  TSeanceContextSwap swap(context.get());
  FreeTempStates();
  // Only a modifying seance could commit; a read context is closed either way, a trial one discarded.
  (void)commit;
  if (trial_) {
    trial_ = false;
    engine_.Apply(std::move(context), false);
    return;
  }
  engine_.CloseReadContext(std::move(context));
}

void TSCSeance::AddTempState(std::unique_ptr<TTempState2> state) {
  if (!state) return;
  if (openCount_ <= 0) RaiseKxError(kSeanceCounterError);
  tempStates_.push_back(std::move(state));
}

std::unique_ptr<TTempState2> TSCSeance::TakeTempState(TTempState2* state) {
  for (auto it = tempStates_.begin(); it != tempStates_.end(); ++it) {
    if (it->get() != state) continue;
    std::unique_ptr<TTempState2> taken = std::move(*it);
    tempStates_.erase(it);
    return taken;
  }
  return nullptr;
}

void TSCSeance::FreeTempStates() {
  // Every state is freed even when resetting one fails; the failure is logged.
  while (!tempStates_.empty()) {
    std::unique_ptr<TTempState2> state = std::move(tempStates_.back());
    tempStates_.pop_back();
    try {
      if (state->IsOpen()) state->CloseIfNot(TTempStateEnd::Reset);
    } catch (const std::exception& error) {
      TSysLog::WriteTo(kDataEngineLogChannel, error.what());
    }
  }
}

void TSCSeance::Enter() {
  // Entering a seance that is not open would install no context at all.
  if (!context_) RaiseKxError(kSeanceCounterError);
  if (enterCount_++ > 0) return;
  saved_.push_back(ThreadContext);
  ThreadContext = context_.get();
  // While entered the seance holds a depth of its context, so that a session the engine reuses inside
  // it (a script's TRANSREAD or TRANSWRITE) ends without closing or applying the seance's own context,
  // and a modification begun inside a read seance is refused.
  if (trial_)
    ++context_->FModifyDeep;
  else
    ++context_->FReadDeep;
}

void TSCSeance::Leave() {
  if (enterCount_ <= 0) RaiseKxError(kSeanceCounterError);
  if (--enterCount_ > 0) return;
  if (context_) {
    if (trial_)
      --context_->FModifyDeep;
    else
      --context_->FReadDeep;
  }
  ThreadContext = saved_.back();
  saved_.pop_back();
}

}  // namespace kx
