/*
 * Carries message cells between a socket, or endpoints in the same process, and the thread that
 * runs calls and handlers. In network mode a receive thread reads cells and either hands them to a
 * waiting call through a one-cell slot or posts them as window messages, which are later
 * dispatched. In local mode a call dispatches its own request and picks up the answer the handler
 * left behind. Each posted cell is kept in a table and travels as a key, and a counter of pending
 * packets lets a local call drain earlier posts first. The thread refers to the socket client, so
 * it must be joined before the client is replaced or freed.
 */
#include "scenario/core_transport.h"

#include <chrono>

#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "platform/clock.h"

namespace kx {

namespace {

// The log is built on first use; C++ makes that initialisation thread-safe, which matters because
// the receive thread writes here too.
const TSysLog& CoreLog() {
  static const TSysLog log(std::string{kTransportChannel});
  return log;
}

const TSysLog& ConnectLog() {
  static const TSysLog log(std::string{kConnectChannel});
  return log;
}

// A socket client with the transport's timings (the constructor that takes them is for derived
// classes).
class TTimedTransportClient : public TTransportClient {
 public:
  explicit TTimedTransportClient(const TTransportTimings& timings) : TTransportClient(timings) {}
};

}  // namespace

// ---- TRecvThread ----

TRecvThread::TRecvThread(TClientCoreTransport& transport, TTransportClient& client)
    : TNamedThread(std::string(kRecvThreadName)), transport_(transport), client_(client) {}

TRecvThread::~TRecvThread() {
  RequestStop();
  WaitFor();
  std::lock_guard lock(lock_);
  // A cell is still in the slot when the stop ended the wait in Deliver before a call took the
  // cell.
  if (cell_) FreeCell(cell_);
  cell_ = nullptr;
}

void TRecvThread::RequestStop() {
  Terminate();
  // The lock closes a gap: without it the notification could fall between the waiter's check of
  // Terminated() and its going to sleep, and the waiter would miss it.
  std::lock_guard lock(lock_);
  changed_.notify_all();
}

bool TRecvThread::Ended() const {
  std::lock_guard lock(lock_);
  return ended_;
}

void TRecvThread::Execute() {
  while (client_.IsConnected() && !Terminated()) {
    PCell cell = nullptr;
    try {
      cell = client_.ReceiveCell();  // nil: the connection is gone, and the loop ends
    } catch (const std::exception& e) {
      // Closed by the owner meanwhile; otherwise a read that failed leaves the stream at an unknown
      // place, and the connection cannot go on.
      if (!client_.IsConnected()) continue;
      CoreLog().Write(e.what());
      client_.Disconnect();
    }
    // A null cell sends control back to the loop condition, which sees the closed connection or
    // the stop request.
    if (!cell) continue;
    try {
      Deliver(cell);
    } catch (const std::exception& e) {
      // A failed delivery costs only this cell; the stream is still at a frame boundary, so
      // reading goes on.
      CoreLog().Write(e.what());
    }
  }
  DoTerminate();
}

void TRecvThread::Deliver(PCell cell) {
  std::unique_lock lock(lock_);
  if (!handOver_) {
    // Posting happens outside the lock, so the mutex is not held while the message queue and the
    // cell table are at work.
    lock.unlock();
    transport_.PostCell(cell);
    return;
  }
  cell_ = cell;
  changed_.notify_all();
  // Until the call takes it, or the flag goes off (the cell is then posted by whoever switched it off).
  changed_.wait(lock, [this] { return cell_ == nullptr || Terminated(); });
}

// The loss is posted before ended_ is set, so by the time a waiting call fails the message has
// already been queued.
void TRecvThread::DoTerminate() {
  if (reportLoss_) {
    try {
      transport_.PostConnectionLost();
    } catch (const std::exception& e) {
      CoreLog().Write(e.what());
    }
  }
  std::lock_guard lock(lock_);
  ended_ = true;
  changed_.notify_all();
}

PCell TRecvThread::WaitForCell(uint32_t timeoutMs) {
  std::unique_lock lock(lock_);
  const auto ready = [this] { return cell_ != nullptr || ended_; };
  if (timeoutMs == 0)
    changed_.wait(lock, ready);
  else
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  // Only the slot is tested, so a cell offered just before the thread ended is still returned; an
  // empty slot means a timeout or an ended thread.
  if (!cell_) RaiseKxError(kNoAnswer);
  PCell cell = cell_;
  cell_ = nullptr;
  // Wakes the receive thread, which stays in Deliver until the slot is empty.
  changed_.notify_all();
  return cell;
}

void TRecvThread::SetHandOver(bool on) {
  PCell offered = nullptr;
  {
    std::lock_guard lock(lock_);
    handOver_ = on;
    if (!on && cell_) {
      offered = cell_;
      cell_ = nullptr;
      changed_.notify_all();
    }
  }
  if (offered) transport_.PostCell(offered);
}

// ---- TClientCoreTransport ----

TClientCoreTransport::TClientCoreTransport(platform::TComponent* owner, const TCoreTransportTimings& timings)
    : TCustomTransport(owner), timings_(timings), hook_([this](platform::TMsg& msg) {
        return msg.hwnd == 0 && HandleWindowMessage(msg);
      }) {}

TClientCoreTransport::~TClientCoreTransport() {
  StopReceiving();
  client_.reset();
  if (localAnswer_) FreeObject(localAnswer_);
  for (TLocalCall& call : localCalls_)
    if (call.Answer) FreeObject(call.Answer);
}

void TClientCoreTransport::Connect(std::string_view address) {
  // Joins the old thread first, because it holds a reference to the client that the next line
  // destroys.
  StopReceiving();
  client_.reset();
  client_ = std::make_unique<TTimedTransportClient>(timings_.Socket);
  client_->SetPort(GetGlobalInfo().NetworkPort());
  const uint64_t start = platform::Clock().TickMs();
  client_->Connect(address);
  try {
    TCellPtr identification(MakeStrCell(kClientIdentification));
    client_->SendCell(identification.get());
  } catch (...) {
    client_->Disconnect();  // a connection that could not introduce itself is not used
    throw;
  }
  const uint64_t took = platform::Clock().TickMs() - start;
  if (took > kSlowConnectMs) ConnectLog().WriteFmt(kSlowConnectFmt, {static_cast<int64_t>(took)});
  client_->SetNoDelay(true);
  thread_ = std::make_unique<TRecvThread>(*this, *client_);
  // A Connect made while a network call is still on the stack must start with hand-over already
  // on, since SetHandOverDepth reports only changes to an existing thread.
  thread_->SetHandOver(handOverDepth_ > 0);
  thread_->Start();
  SetActive(true);
}

bool TClientCoreTransport::IsConnected() const { return client_ && client_->IsConnected(); }

void TClientCoreTransport::Disconnect() {
  StopReceiving();
  SetActive(false);
}

// The order matters: reporting goes off before the stop, so DoTerminate posts no loss, and the
// client is disconnected before the join, so a blocked read ends. Without a thread nothing is
// done, and the client is left as it is.
void TClientCoreTransport::StopReceiving() {
  if (!thread_) return;
  std::unique_ptr<TRecvThread> thread = std::move(thread_);
  thread->SetReportLoss(false);
  thread->RequestStop();
  if (client_) client_->Disconnect();
  thread.reset();  // joins
}

void TClientCoreTransport::SetHandOverDepth(int depth) {
  const bool was = handOverDepth_ > 0;
  handOverDepth_ = depth;
  // Only the step between zero and non-zero reaches the thread: depths 0, 1, 2, 1, 0 switch
  // hand-over on once at the first step and off once at the last.
  if (thread_ && was != (depth > 0)) thread_->SetHandOver(depth > 0);
}

void TClientCoreTransport::Call(std::string_view receiver, int32_t command, const TTransportArgs& args) {
  struct TRestore {
    bool& Flag;
    bool Was;
    ~TRestore() { Flag = Was; }
  } restoreInCall{inCall_, inCall_};
  inCall_ = true;
  if (local_) {
    TCustomTransport::Call(receiver, command, args);
    HandlePendingPackets();
    return;
  }
  struct THandOver {
    TClientCoreTransport& Transport;
    ~THandOver() { Transport.SetHandOverDepth(Transport.handOverDepth_ - 1); }
  };
  SetHandOverDepth(handOverDepth_ + 1);
  THandOver handOver{*this};
  TCustomTransport::Call(receiver, command, args);
}

PCell TClientCoreTransport::ReceiveCell() {
  if (local_) {
    PCell answer = localAnswer_;
    // The kept answer is given out once; a second read, or a call whose handler sent no answer,
    // gets null.
    localAnswer_ = nullptr;
    return answer;
  }
  if (!thread_) RaiseKxError(kNoAnswer);
  return thread_->WaitForCell(timings_.AnswerWaitMs);
}

void TClientCoreTransport::SendCell(PCell& cell, uint32_t callId) {
  // This search comes before the mode check and runs from the innermost call outwards. A match
  // means the cell is an answer, not a new request.
  if (callId != 0)
    for (auto it = localCalls_.rbegin(); it != localCalls_.rend(); ++it)
      if (it->CallId == callId) {
        // The answer of an in-process call: kept for the call waiting in DispatchLocalCall.
        if (it->Answer) FreeObject(it->Answer);
        it->Answer = cell;
        cell = nullptr;
        return;
      }
  if (!local_) {
    if (!client_) RaiseKxError(kNotConnected);
    client_->SendCell(cell);
    return;
  }
  if (inCall_ && callId != 0) {
    DispatchLocalCall(cell, callId);
    return;
  }
  PCell posted = cell;
  cell = nullptr;
  PostCell(posted);
}

void TClientCoreTransport::DispatchLocalCall(PCell& request, uint32_t callId) {
  HandlePendingPackets();
  localCalls_.push_back({callId, nullptr});
  // While the handler runs, a cell it sends under another call id is posted rather than dispatched
  // at once; a nested Call sets the flag again for itself.
  inCall_ = false;
  // The record goes and "in call" comes back on every path, a handler's exception included.
  struct TEnd {
    TClientCoreTransport& T;
    uint32_t Id;
    ~TEnd() {
      for (auto it = T.localCalls_.rbegin(); it != T.localCalls_.rend(); ++it)
        if (it->CallId == Id) {
          if (it->Answer) FreeObject(it->Answer);
          // A reverse iterator's base() points one element past it, so the step forward is needed
          // to erase the matching record itself.
          T.localCalls_.erase(std::next(it).base());
          break;
        }
      T.inCall_ = true;
    }
  } end{*this, callId};
  PCell taken = request;
  request = nullptr;
  Dispatch(taken);
  for (auto it = localCalls_.rbegin(); it != localCalls_.rend(); ++it)
    if (it->CallId == callId) {
      if (localAnswer_) FreeObject(localAnswer_);
      localAnswer_ = it->Answer;
      it->Answer = nullptr;
      break;
    }
}

void TClientCoreTransport::HandlePendingPackets() {
  platform::TApplication* application = hook_.Application();
  if (!application) return;
  // The counter drops as each packet is taken, so the loop ends at zero or when ProcessMessage
  // finds nothing to do. Other messages met on the way are processed too.
  while (pending_.load() > 0 && application->ProcessMessage()) {
  }
}

void TClientCoreTransport::PostCell(PCell cell) {
  platform::TApplication* application = hook_.Application();
  if (!application) {
    // No message queue to deliver through (a program without an application object).
    CoreLog().Write("Нет очереди сообщений: пакет транспорта отброшен"_cp);
    if (cell) FreeCell(cell);
    return;
  }
  const intptr_t key = posted_.Add(cell);
  // Counted before the message is posted, so the handling side cannot decrease the counter first.
  ++pending_;
  application->PostMessage(0, WM_KX_CORE_TRANSPORT, key, kCorePacket);
}

void TClientCoreTransport::PostConnectionLost() {
  platform::TApplication* application = hook_.Application();
  if (!application) {
    CoreLog().Write("Нет очереди сообщений: потеря соединения не передана"_cp);
    return;
  }
  application->PostMessage(0, WM_KX_CORE_TRANSPORT, posted_.Add(nullptr), kCoreConnectionLost);
}

bool TClientCoreTransport::HandleWindowMessage(platform::TMsg& msg) {
  if (msg.message != WM_KX_CORE_TRANSPORT) return false;
  PCell cell = nullptr;
  // A key missing from this transport's table means the message is not its own, so the answer is
  // false and others may handle it.
  if (!posted_.Take(msg.wParam, cell)) return false;
  if (msg.lParam == kCorePacket) {
    // Decreased before Dispatch, so a local call made by the handler does not wait for the packet
    // being handled.
    --pending_;
    if (cell) Dispatch(cell);  // frees the cell, also when the handler raises
    return true;
  }
  if (cell) FreeCell(cell);
  if (msg.lParam == kCoreConnectionLost && OnConnectionLost) OnConnectionLost(this);
  return true;
}

}  // namespace kx
