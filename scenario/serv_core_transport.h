#pragma once
// TServCoreTransport: the server side of one client connection. It sends and receives through one
// TTransportClient that has taken over an accepted socket, answers a handler's exception with an error
// answer (text and quiet flag) instead of letting it propagate, and dispatches every cell on the thread
// that serves the connection (Serve). A handler may call back into the client: the call reads the
// connection itself, on the same thread, and dispatches the client's requests that arrive meanwhile.
//
// The first frame of a client is the STR cell "client" (ReceiveIdentification); every later frame is a
// message, checked before it is read (CheckMessageCell).
//
// Before the login a server may hold a connection to small frames charged to a budget that all such
// connections share (LimitUntilLogin); the login lifts both (LoggedIn).
//
// Threads: one thread serves the connection; Disconnect may come from any other thread and ends Serve.
#include <atomic>

#include "scenario/socket_client.h"
#include "scenario/transport.h"

namespace kx {

// The largest frame a connection takes before its login (the login and ping messages are far smaller),
// and the bytes that the frames of all connections not logged in may hold together.
inline constexpr uint32_t kFrameLimitBeforeLogin = 64 * 1024;
inline constexpr size_t kFrameBudgetBeforeLogin = 16 * 1024 * 1024;

class TServCoreTransport : public TCustomTransport {
  KX_CLASS(TServCoreTransport, TCustomTransport)

 public:
  explicit TServCoreTransport(platform::TComponent* owner);
  ~TServCoreTransport() override;

  // Takes over a connected socket (raises "Соединение уже установлено" when connected).
  void Attach(platform::TSocket connected);
  // Reads the first frame: true when it is the STR cell "client"; false for anything else, or when
  // the connection ended first.
  bool ReceiveIdentification();
  // Dispatches every message until the connection ends. A message that fails the checks, or whose
  // answer cannot be sent, is logged and the connection goes on.
  void Serve();
  // Closes the connection; safe from any thread.
  void Disconnect() { client_.Disconnect(); }
  bool IsConnected() const { return client_.IsConnected(); }
  // Frames of at most kFrameLimitBeforeLogin bytes, charged to the shared budget, until LoggedIn.
  void LimitUntilLogin(TFrameBudget* budget);
  // Lifts the limits of LimitUntilLogin (any frame up to 8 MiB, no budget).
  void LoggedIn();
  bool BeforeLogin() const { return beforeLogin_.load(); }
  TTransportClient& Client() { return client_; }

  // Sends the whole cell (the caller keeps it).
  void SendCell(PCell& cell, uint32_t callId) override;
  // The next frame that is not a keep-alive; nil when the connection is gone.
  PCell ReceiveCell() override;

 private:
  TTransportClient client_;
  std::atomic<bool> beforeLogin_{false};
};

}  // namespace kx
