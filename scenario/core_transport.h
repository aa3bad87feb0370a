#pragma once
// The client's core transport (TClientCoreTransport) and its receive thread (TRecvThread): how the
// messages of scenario/transport.h travel between the client and the application server.
//
// Network mode: messages go out over a TTransportClient (doc/socket_framing.md; the first frame is the
// STR cell "client"). The receive thread reads every incoming cell. While a call waits on the
// user-interface thread the thread hands each cell over to it (WaitForCell); otherwise it posts the cell
// to the user-interface thread as window message 1034 with parameter 1, where HandleWindowMessage
// dispatches it. So requests of the server that arrive during a call are dispatched inside the call,
// before packets posted earlier and still queued. When the thread ends by itself (the server closed,
// the connection broke) it posts 1034 with parameter 2 and OnConnectionLost runs on the user-interface
// thread; a stop the program asks for (Disconnect, StopReceiving, a new Connect, destruction) reports
// nothing.
//
// Hand-over: one mutex and condition variable guard the hand-over flag, the cell slot and the thread's
// finished mark. The thread offers a cell in the slot only while the flag is on, and then waits until
// the slot is empty again. A wait that times out raises "Не дождались ответа"; when the outermost call
// ends in any way the flag goes off under the lock and a cell offered meanwhile is posted, so the thread
// never stays blocked. A thread that ends while a call waits fails the call at once.
//
// Local mode (the server halves run in this process): no socket and no thread. A call's request is
// dispatched in-process to the endpoints of this transport after the packets this transport posted and
// that wait in the queue are handled (so posts sent before a call run before it); the handler's answer
// is kept and read by the waiting call, and a handler's exception reaches the caller. A post is posted
// as 1034 and dispatched later by the message loop. A call also handles the packets posted during it
// before it returns.
//
// Window messages go to the application's queue with no window (the platform's PostMessage); wParam is
// a key into the transport's table of posted cells (TPostedCells). Until the client application routes
// them, the transport takes its messages from the application's message hook (TAppMessageHook).
//
// Threads: everything but the receive thread runs on the user-interface thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/named_thread.h"
#include "platform/ui/application.h"
#include "scenario/app_message_hook.h"
#include "scenario/posted_cells.h"
#include "scenario/socket_client.h"
#include "scenario/transport.h"

namespace kx {

inline constexpr uint32_t WM_KX_CORE_TRANSPORT = platform::WM_USER + 10;  // 1034
inline constexpr intptr_t kCorePacket = 1;          // lParam: one packet to dispatch
inline constexpr intptr_t kCoreConnectionLost = 2;  // lParam: the connection was lost

inline constexpr std::string_view kNoAnswer = "Не дождались ответа"_cp;
inline constexpr std::string_view kSlowConnectFmt = "Внимание: Соединение происходило долго: %d мсек"_cp;
inline constexpr std::string_view kConnectChannel = "Connect";
inline constexpr std::string_view kRecvThreadName = "Приемный поток транспорта"_cp;
inline constexpr std::string_view kClientIdentification = "client";
// A connect (with the identification frame) slower than this is logged.
inline constexpr uint64_t kSlowConnectMs = 2000;

// The waits of the core transport. Only tests choose other values (through a derived class).
struct TCoreTransportTimings {
  // How long a network call waits for each incoming cell (0: without limit).
  uint32_t AnswerWaitMs = 1200000;
  // The keep-alive interval and wait step of the socket clients it creates.
  TTransportTimings Socket;
};

class TClientCoreTransport;

// The receive thread of one connection. Created not started; the transport starts it, stops it and
// frees it.
class TRecvThread : public platform::TNamedThread {
 public:
  TRecvThread(TClientCoreTransport& transport, TTransportClient& client);
  // Stops and joins the thread; a cell still offered is freed.
  ~TRecvThread() override;

  // On the calling (user-interface) thread: the next cell the thread offers (the caller owns it).
  // Raises "Не дождались ответа" when none comes within timeoutMs (0: without limit) or when the thread
  // has ended (at once).
  PCell WaitForCell(uint32_t timeoutMs);
  // While on, cells are offered to WaitForCell; switched off, a cell offered and not taken is posted.
  void SetHandOver(bool on);
  // Whether the thread's end is reported as a lost connection (on at creation).
  void SetReportLoss(bool on) { reportLoss_ = on; }
  // Asks the thread to end, also out of a hand-over wait; the socket client is disconnected by the
  // owner so that a read ends too.
  void RequestStop();
  bool Ended() const;

 protected:
  void Execute() override;

 private:
  // Runs when the loop has ended: the loss is posted (when reported), then waiting calls fail.
  void DoTerminate();
  // Offers the cell to a waiting call, or posts it when no call waits; false when the thread was asked
  // to stop meanwhile (the cell is then freed).
  void Deliver(PCell cell);

  TClientCoreTransport& transport_;
  TTransportClient& client_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool handOver_ = false;
  PCell cell_ = nullptr;  // the offered cell, owned until taken
  bool ended_ = false;
  std::atomic<bool> reportLoss_{true};
};

class TClientCoreTransport : public TCustomTransport {
  KX_CLASS(TClientCoreTransport, TCustomTransport)

 public:
  explicit TClientCoreTransport(platform::TComponent* owner)
      : TClientCoreTransport(owner, TCoreTransportTimings{}) {}
  // Stops receiving, frees the socket client, the kept answer and the packets never handled.
  ~TClientCoreTransport() override;

  // Connects to "host" or "host:port" (the port from [common] NetworkPort when none is named) with a
  // new socket client, sends the identification cell, logs "Внимание: Соединение происходило долго:
  // %d мсек" under "Connect" when that took over 2000 ms on the clock in use, switches no-delay on,
  // starts the receive thread and marks the transport active. A previous connection is stopped first
  // without a report. Errors of the socket client (an unknown host, a refused connection) propagate.
  void Connect(std::string_view address);
  // A socket client exists and is connected.
  bool IsConnected() const;
  // StopReceiving, then the transport is inactive: posts and calls are silent no-ops.
  void Disconnect();
  // Ends the receive thread and closes the connection without reporting a loss.
  void StopReceiving();

  // Network mode: the cell goes out over the socket (raises "Соединение не установлено" with no
  // connection). Local mode: the answer of an in-process call is kept for its caller; a call's request
  // is dispatched in-process; a post is posted.
  void SendCell(PCell& cell, uint32_t callId) override;
  // Local mode: the kept answer. Network mode: the next cell of the receive thread within the answer
  // wait ("Не дождались ответа" otherwise, or at once when no thread runs).
  PCell ReceiveCell() override;
  // The call of the base with the hand-over on (network mode), or followed by the packets posted during
  // it (local mode).
  void Call(std::string_view receiver, int32_t command, const TTransportArgs& args) override;

  // Message 1034 of this transport: a packet is dispatched (and freed, also when its handler raises;
  // the exception goes on into the message loop), a lost connection runs OnConnectionLost. Answers
  // whether the message was this transport's.
  bool HandleWindowMessage(platform::TMsg& msg);
  // The client application routes the transport's messages (HandleWindowMessage): the transport stops
  // taking them from the application's message hook.
  void DetachMessageHook() { hook_.Detach(); }
  // Posts message 1034 with the cell (taken over) and parameter 1; any thread.
  void PostCell(PCell cell);
  // Posts message 1034 with parameter 2; any thread.
  void PostConnectionLost();

  bool Local() const { return local_; }
  // Set by the client application at every session start.
  void SetLocal(bool local) { local_ = local; }
  // Packets posted by this transport and not handled yet.
  int32_t Pending() const { return pending_.load(); }
  // The socket client of the current connection (null before the first Connect).
  TTransportClient* SocketClient() const { return client_.get(); }
  // Runs on the user-interface thread when the receive thread ended by itself.
  platform::TNotifyEvent OnConnectionLost;

 protected:
  TClientCoreTransport(platform::TComponent* owner, const TCoreTransportTimings& timings);

 private:
  struct TLocalCall {
    uint32_t CallId;
    PCell Answer;  // owned once the answer arrived
  };
  void DispatchLocalCall(PCell& request, uint32_t callId);
  // Handles messages until no packet of this transport is pending (or the queue is empty).
  void HandlePendingPackets();
  void SetHandOverDepth(int depth);

  const TCoreTransportTimings timings_;
  bool local_ = false;
  std::unique_ptr<TTransportClient> client_;
  std::unique_ptr<TRecvThread> thread_;
  bool inCall_ = false;
  PCell localAnswer_ = nullptr;  // owned
  std::vector<TLocalCall> localCalls_;  // innermost last
  std::atomic<int32_t> pending_{0};
  int handOverDepth_ = 0;  // network calls waiting, nested ones included
  TPostedCells posted_;
  TAppMessageHook hook_;
};

}  // namespace kx
