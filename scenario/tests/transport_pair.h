#pragma once
// Two in-memory transports joined back to back, for the transport and distributed-record tests.
// SendCell moves the cell into the other side's inbox (and keeps a copy of every cell sent). ReceiveCell
// takes the next cell of the own inbox; when it is empty it first lets the other side dispatch what it
// has waiting (Pump), as a peer serving requests would; still nothing means the connection is gone (nil).
// The server side answers handler errors. A log capture collects the lines of the log channels.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "scenario/transport.h"

namespace kx::test {

class TMemoryTransport : public TCustomTransport {
 public:
  explicit TMemoryTransport(bool answerErrors) : TCustomTransport(nullptr) { SetAnswerErrors(answerErrors); }
  ~TMemoryTransport() override {
    for (PCell c : Inbox) FreeCell(c);
  }

  void SendCell(PCell& cell, uint32_t /*callId*/) override {
    Sent.emplace_back(CloneCell(cell));
    if (!Peer) return;  // nobody listens: the caller frees the cell
    Peer->Inbox.push_back(cell);
    cell = nullptr;
  }

  PCell ReceiveCell() override {
    if (Inbox.empty() && Peer) Peer->Pump();
    if (Inbox.empty()) return nullptr;
    PCell c = Inbox.front();
    Inbox.pop_front();
    return c;
  }

  // Dispatches every waiting cell as a request outside a call.
  void Pump() {
    while (!Inbox.empty()) {
      PCell message = Inbox.front();
      Inbox.pop_front();
      Dispatch(message);
    }
  }

  // The cell sent at that position as a message record (a copy the caller reads).
  TObjMaker SentRecord(size_t i) const { return TObjMaker(CloneCell(Sent.at(i).get()), true); }

  TMemoryTransport* Peer = nullptr;
  std::deque<PCell> Inbox;  // owned
  std::vector<TCellPtr> Sent;
};

// A client (errors propagate) and a server (errors answered), joined.
struct TTransportPair {
  TMemoryTransport Client{false};
  TMemoryTransport Server{true};
  TTransportPair() {
    Client.Peer = &Server;
    Server.Peer = &Client;
  }
};

// Collects log lines as "channel|text" while it lives.
class TLogCapture {
 public:
  TLogCapture() {
    InitSysLog(sloOption1);
    Lines().clear();
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  // True when some line of the channel holds the text.
  static bool Has(std::string_view channel, std::string_view text) {
    std::lock_guard lock(Lock());
    for (const std::string& line : Lines())
      if (line.rfind(std::string(channel) + "|", 0) == 0 && line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static constexpr TLogSinkEntries kSink{
      [](int32_t, const char*, const char*) -> int32_t { return 1; },
      [](const char* channel, int32_t, const char* text) {
        std::lock_guard lock(Lock());
        Lines().push_back(std::string(channel) + "|" + text);
      },
      [] {}};
  TScopedLogSink sink_{&kSink};
};

}  // namespace kx::test
