#pragma once
// The loopback application server of kxtestserver (--dir): one dispatch thread (the caller of
// TAppServer::Run, the thread that started the data engine) runs every server half, as the client's
// user-interface thread does in local mode. The accepting thread hands it each new socket; each
// connection's receive thread hands it every cell that arrives. A server half that calls its client
// (a selection setting's command 4) waits on its own connection's cells and dispatches the client's
// nested requests meanwhile; cells of other connections wait in the queue.
//
// Before its login a connection takes only small frames, charged to one budget that all connections
// not logged in share (scenario/serv_core_transport.h), has at most one cell waiting in the queue (its
// receive thread reads the next frame only when the dispatch thread has handled the one before, so a flood
// of one peer queues behind every other peer's message, not before it), and after repeated wrong
// logins its receive thread waits out the login pace (scenario/server_application.h) before reading on.
//
// The password hashing of a login runs on a small pool of hashing threads, not on the dispatch thread:
// command 2 reads the user's stored form, hands the hashing to the pool and returns; the pool hands the
// result back through the queue and the dispatch thread answers the call then. Meanwhile that
// connection reads no further frame (one login of a connection in the hashing at a time) and the
// dispatch thread serves the other connections.
//
// Per connection a TServerApplication (scenario/server_application.h) owns the transport. A closed
// socket (the receive thread ends) frees the application with its session, its variables, its
// data-source group and data sources. --close-after N closes a connection after N messages.
//
// Stop (SIGTERM, SIGINT or the end of standard input with --end-with-input): the accepting thread
// ends, every connection is closed, its receive thread joined and its application freed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "platform/net_socket.h"
#include "platform/stop_request.h"
#include "scenario/app_login_plugin.h"
#include "scenario/serv_core_transport.h"
#include "scenario/server_application.h"
#include "scenario/server_session.h"

namespace kx::testserver {

// Everything the dispatch thread is handed, in arrival order.
class TDispatchQueue {
 public:
  enum class TKind { Accepted, Cell, Closed, Stop, Task };
  struct TItem {
    TKind Kind = TKind::Stop;
    uint64_t Connection = 0;
    platform::TSocket Socket = platform::kNoSocket;
    PCell Cell = nullptr;  // owned while queued
    std::function<void()> Task;  // run for the connection while it is open (Task)
  };

  ~TDispatchQueue() {
    for (TItem& item : items_) {
      FreeCell(item.Cell);
      if (item.Socket != platform::kNoSocket) platform::SocketClose(item.Socket);  // accepted, never opened
    }
  }

  void Push(TItem item) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      items_.push_back(std::move(item));
      if (item.Kind == TKind::Cell) ++waiting_[item.Connection];
    }
    changed_.notify_all();
  }

  // Waits until no cell of the connection waits in the queue or is being handled; false when goOn ended
  // the wait first.
  bool WaitTaken(uint64_t connection, const std::function<bool()>& goOn) {
    std::unique_lock<std::mutex> guard(lock_);
    while (waiting_.count(connection) != 0) {
      if (!goOn()) return false;
      taken_.wait_for(guard, std::chrono::milliseconds(50));
    }
    return true;
  }

  // The next item of any connection (waits). A cell counts as waiting until Handled: what its handling
  // starts (a login's hashing) is under way before the connection's next frame is read.
  TItem Next() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return !items_.empty(); });
    TItem item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  // The dispatch thread is done with an item Next gave.
  void Handled(const TItem& item) {
    if (item.Kind != TKind::Cell) return;
    std::lock_guard<std::mutex> guard(lock_);
    Taken(item.Connection);
  }

  // The next cell of one connection, for a call waiting on it; nil when the connection closed or the
  // server stops (the marks stay queued for the dispatch loop).
  PCell NextOf(uint64_t connection) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->Kind == TKind::Stop) return nullptr;
        if (it->Connection != connection) continue;
        if (it->Kind == TKind::Closed) return nullptr;
        if (it->Kind == TKind::Cell) {
          PCell cell = it->Cell;
          items_.erase(it);
          Taken(connection);
          return cell;
        }
      }
      changed_.wait(guard);
    }
  }

 private:
  // The caller holds lock_.
  void Taken(uint64_t connection) {
    auto found = waiting_.find(connection);
    if (found != waiting_.end() && --found->second == 0) waiting_.erase(found);
    taken_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable taken_;
  std::deque<TItem> items_;
  std::map<uint64_t, int32_t> waiting_;  // cells queued per connection
};

// The threads that hash the passwords of logins; jobs run in arrival order. Jobs not started when the
// pool is freed are dropped.
class THashPool {
 public:
  explicit THashPool(int32_t threads) {
    for (int32_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~THashPool() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  THashPool(const THashPool&) = delete;
  THashPool& operator=(const THashPool&) = delete;

  void Push(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_one();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// The hashing threads of the server: few, the hashing is meant to be slow.
inline constexpr int32_t kLoginHashThreads = 2;

// The server side of one connection whose cells the receive thread queues for the dispatch thread.
class TQueuedServTransport : public TServCoreTransport {
 public:
  TQueuedServTransport(TDispatchQueue& queue, uint64_t connection)
      : TServCoreTransport(nullptr), queue_(queue), connection_(connection) {}
  // Until the identification frame was read (on the receive thread) straight from the socket; then
  // on the dispatch thread, inside a call to the client, from the connection's queue.
  PCell ReceiveCell() override {
    return identified_.load() ? queue_.NextOf(connection_) : TServCoreTransport::ReceiveCell();
  }
  // On the receive thread: the identification frame, then every cell straight from the socket.
  bool Identify() {
    identified_ = ReceiveIdentification();
    return identified_.load();
  }
  PCell ReceiveFromSocket() { return TServCoreTransport::ReceiveCell(); }

 private:
  TDispatchQueue& queue_;
  uint64_t connection_;
  std::atomic<bool> identified_{false};
};

class TAppServer {
 public:
  // closeAfter: messages after which a connection is closed (0: never).
  explicit TAppServer(int32_t closeAfter) : closeAfter_(closeAfter) {}

  // Called for each new connection's application: what it answers lives as long as the connection and
  // is freed before the application (endpoints of further server plugins on the application's transport).
  std::function<std::shared_ptr<void>(TServerApplication&)> OnOpen;
  ~TAppServer() { CloseAll(); }

  // Listens on the loopback listener until a stop is requested; answers the exit code.
  int Run(platform::TSocket listener) {
    std::thread acceptor([this, listener] { Accept(listener); });
    for (;;) {
      TDispatchQueue::TItem item = queue_.Next();
      if (item.Kind == TDispatchQueue::TKind::Stop) break;
      try {
        Handle(item);
      } catch (const std::exception& e) {
        Log(e.what());
      }
      queue_.Handled(item);
    }
    acceptor.join();
    CloseAll();
    return 0;
  }

 private:
  struct TConnection {
    uint64_t Id = 0;
    TQueuedServTransport* Transport = nullptr;  // owned by the application
    std::unique_ptr<TServerApplication> Application;
    std::shared_ptr<void> Extra;  // after the application: freed before it
    std::thread Receiver;
    int32_t Handled = 0;
  };

  static void Log(std::string_view text) { TSysLog::WriteTo(kServerAppChannel, text); }

  // "127.0.0.1_<port>" of the peer (only loopback peers connect).
  static std::string PeerName(platform::TSocket socket) {
    platform::TIPv4Address address;
    if (!platform::SocketPeerAddress(socket, address)) return "peer";
    return "127.0.0.1_" + std::to_string(address.Port);
  }

  void Accept(platform::TSocket listener) {
    for (;;) {
      const int r = platform::WaitReadableOrStop(listener, -1);
      if (r < 0) break;
      const platform::TSocket accepted = platform::SocketAccept(listener);
      if (accepted == platform::kNoSocket) continue;
      queue_.Push({TDispatchQueue::TKind::Accepted, 0, accepted, nullptr, {}});
    }
    queue_.Push({TDispatchQueue::TKind::Stop, 0, platform::kNoSocket, nullptr, {}});
  }

  void Handle(TDispatchQueue::TItem& item) {
    switch (item.Kind) {
      case TDispatchQueue::TKind::Accepted:
        Open(item.Socket);
        return;
      case TDispatchQueue::TKind::Closed:
        Close(item.Connection);
        return;
      case TDispatchQueue::TKind::Cell: {
        auto found = connections_.find(item.Connection);
        if (found == connections_.end()) {
          FreeCell(item.Cell);
          return;
        }
        TConnection& connection = *found->second;
        try {
          connection.Application->DispatchMessage(item.Cell);
        } catch (const std::exception& e) {
          Log(std::string(e.what()) + " (" + connection.Application->Peer() + ")");
        }
        ++connection.Handled;
        if (closeAfter_ > 0 && connection.Handled >= closeAfter_) connection.Transport->Disconnect();
        return;
      }
      case TDispatchQueue::TKind::Task: {
        // The end of a login's hashing: dropped when its connection closed meanwhile.
        auto found = connections_.find(item.Connection);
        if (found == connections_.end() || !item.Task) return;
        SetCurrentServerSession(found->second->Application->ServerSession());
        item.Task();
        return;
      }
      case TDispatchQueue::TKind::Stop:
        return;
    }
  }

  void Open(platform::TSocket socket) {
    auto connection = std::make_unique<TConnection>();
    connection->Id = ++lastId_;
    connection->Transport = new TQueuedServTransport(queue_, connection->Id);
    connection->Transport->Attach(socket);
    connection->Transport->LimitUntilLogin(&budgetBeforeLogin_);
    connection->Application = std::make_unique<TServerApplication>(connection->Transport, PeerName(socket));
    connection->Application->Initialize();
    if (OnOpen) connection->Extra = OnOpen(*connection->Application);
    const uint64_t hashed = connection->Id;
    connection->Application->SetLoginHashRunner(
        [this, hashed](std::function<bool()> work, std::function<void(bool)> done) {
          hashPool_.Push([this, hashed, work = std::move(work), done = std::move(done)] {
            const bool result = work();
            TDispatchQueue::TItem item;
            item.Kind = TDispatchQueue::TKind::Task;
            item.Connection = hashed;
            item.Task = [done, result] { done(result); };
            queue_.Push(std::move(item));
          });
        });
    TQueuedServTransport* transport = connection->Transport;
    TLoginPace* pace = &connection->Application->LoginPace();
    const uint64_t id = connection->Id;
    connection->Receiver = std::thread([this, transport, pace, id] { Receive(*transport, *pace, id); });
    connections_[id] = std::move(connection);
  }

  // The receive thread of one connection (the application it serves lives until the thread is joined).
  void Receive(TQueuedServTransport& transport, const TLoginPace& pace, uint64_t id) {
    const auto connected = [&transport] { return transport.IsConnected(); };
    try {
      if (transport.Identify()) {
        for (;;) {
          // Before the login one cell at a time, and the pace of wrong logins.
          if (transport.BeforeLogin() && !queue_.WaitTaken(id, connected)) break;
          if (!pace.Wait(connected)) break;
          PCell cell = transport.ReceiveFromSocket();
          if (!cell) break;
          queue_.Push({TDispatchQueue::TKind::Cell, id, platform::kNoSocket, cell, {}});
        }
      }
    } catch (const std::exception& e) {
      Log(e.what());  // the stream cannot be followed after a failed read
    }
    transport.Disconnect();
    queue_.Push({TDispatchQueue::TKind::Closed, id, platform::kNoSocket, nullptr, {}});
  }

  void Close(uint64_t id) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return;
    std::unique_ptr<TConnection> connection = std::move(found->second);
    connections_.erase(found);
    Free(*connection);
  }

  void Free(TConnection& connection) {
    connection.Transport->Disconnect();
    if (connection.Receiver.joinable()) connection.Receiver.join();
    const std::string peer = connection.Application->Peer();
    connection.Extra.reset();
    connection.Application.reset();  // the session, its variables and data sources, then the transport
    SetCurrentServerSession(nullptr);
    Log(std::string("Соединение закрыто: "_cp) + peer);
  }

  void CloseAll() {
    for (auto& [id, connection] : connections_) Free(*connection);
    connections_.clear();
  }

  const int32_t closeAfter_;
  // Declared before the connections: their clients give their charges back when they are freed.
  TFrameBudget budgetBeforeLogin_{kFrameBudgetBeforeLogin};
  TDispatchQueue queue_;
  // After the queue: its jobs hand their results to the queue, so the pool goes first.
  THashPool hashPool_{kLoginHashThreads};
  std::map<uint64_t, std::unique_ptr<TConnection>> connections_;
  uint64_t lastId_ = 0;
};

// Writes the desktop list of the user of that name (any letter case) into the started store, in one
// modify session; an unknown user raises.
inline void WriteUserDesktops(const std::string& name, const std::string& list) {
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  try {
    const uint32_t found = FindLoginUser(name);
    if (found == 0) RaiseKxError(std::string("--user-desktops: нет пользователя "_cp) + name);
    SetSessionUserDesktops(found, list);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

}  // namespace kx::testserver
