#pragma once
// The message transport: every exchange between a client half and its server half travels as a
// message between named endpoints. A message is one numbered-field record compacted into one object
// cell (doc/message_record.md):
//   1 STR  receiver endpoint name        4 INT  call id (calls and answers)
//   2 INT  command                       5 BOOL answer flag (calls and answers)
//   3 NODE parameter record (may be empty)  6 STR error text, 7 BOOL its quiet flag (answers, when set)
// A sender posts (one way) or calls (sends with a call id and waits for the answer with that id).
// TCustomTransport owns the layout, the endpoint table, the call/answer matching and the way errors
// travel back; a concrete transport only moves whole cells (SendCell / ReceiveCell).
//
// Outside input: every message that arrives (ReceiveCell inside a call, Dispatch) comes off the network
// and is checked as a container and field by field before it is read; a damaged message raises
// "Повреждено сообщение транспорта: ..." and is never read further.
//
// User-interface thread only; the transport holds no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/obj_maker.h"
#include "foundation/str_map.h"
#include "platform/component.h"

namespace kx {

inline constexpr std::string_view kTransportChannel = "Transport";
inline constexpr std::string_view kDamagedMessage = "Повреждено сообщение транспорта: "_cp;
inline constexpr std::string_view kCallConnectionLost = "Вызов не завершен: соединение разорвано, ответ не получен"_cp;

// Fields of the message record.
inline constexpr uint32_t kMsgReceiver = 1;
inline constexpr uint32_t kMsgCommand = 2;
inline constexpr uint32_t kMsgParams = 3;
inline constexpr uint32_t kMsgCallId = 4;
inline constexpr uint32_t kMsgAnswer = 5;
inline constexpr uint32_t kMsgError = 6;
inline constexpr uint32_t kMsgQuiet = 7;

// The argument list of a message: integers, booleans, strings, raw cells (taken over by the message,
// also when nothing is sent), records and other objects (TMakerValue::OtherObject, skipped: the field
// stays empty). A record (a TObjMaker) gives a copy of its current sub-record as the whole parameter
// record: what earlier arguments wrote is replaced, later ones add their fields; callers pass it as the
// only argument. A float raises "Неподдерживаемый тип параметра" and nothing is sent.
using TTransportArgs = std::vector<TMakerValue>;

// An endpoint's handler: (command, the request positioned at its parameter record (read only), the
// record to fill with the answer's fields 1..n, or null for a post).
using TTransportHandler = std::function<void(int32_t command, TObjMaker& request, TObjMaker* reply)>;

// A call whose handler answers later (TCustomTransport::DeferAnswer): what its answer needs.
struct TDeferredAnswer {
  std::string Receiver;
  int32_t Command = 0;
  uint32_t CallId = 0;  // 0: a post, nothing is answered
};

// An answer that arrived for another call than the one waiting: its id and its record (owned).
class TCallResult {
 public:
  TCallResult(uint32_t callId, PCell record) : callId_(callId), record_(record) {}
  ~TCallResult();
  TCallResult(const TCallResult&) = delete;
  TCallResult& operator=(const TCallResult&) = delete;
  uint32_t CallId() const { return callId_; }
  // Hands the record out once (the caller owns it); nil afterwards.
  PCell TakeRecord();

 private:
  uint32_t callId_;
  PCell record_;
};

class TCustomTransport : public platform::TComponent {
  KX_CLASS(TCustomTransport, platform::TComponent)

 public:
  explicit TCustomTransport(platform::TComponent* owner);
  ~TCustomTransport() override;

  // ---- virtual operations, in this order ----
  // Hands one compacted message cell to the medium. It may take the cell over (and set the variable to
  // nil); otherwise the caller frees it.
  virtual void SendCell(PCell& cell, uint32_t callId) = 0;
  // The next incoming message cell (the caller owns it), or nil when the medium has none (connection
  // gone). Nil here.
  virtual PCell ReceiveCell();
  // Sends a request with the next call id and waits for its answer; the answer's results are then read
  // from GetReply() as fields 1..n. An error answer raises EKxException with its text and quiet flag. On
  // an inactive transport nothing is sent and it returns at once with an empty reply. A nil
  // from ReceiveCell ends the wait with "Вызов не завершен: соединение разорвано, ответ не получен".
  virtual void Call(std::string_view receiver, int32_t command, const TTransportArgs& args);

  // ---- endpoints ----
  // Raises "В словаре уже имеется запись с таким именем '%s'" for a name registered already.
  void RegisterHandler(std::string_view name, TTransportHandler handler);
  // Raises "Запись в словаре не найдена '%s'" for a name not registered.
  void UnregisterHandler(std::string_view name);
  // The handler of the name (case-sensitive), or null.
  const TTransportHandler* FindHandler(std::string_view name) const;

  // ---- sending ----
  // Builds the message (arguments as above) and, when active, hands its compact cell to SendCell.
  // Call id 0 means a post (no fields 4 and 5); an empty error text and a false quiet flag are left out.
  void SendMessage(std::string_view receiver, int32_t command, const TTransportArgs& args, uint32_t callId,
                   bool answer, std::string_view errorText, bool quiet);
  void Post(std::string_view receiver, int32_t command, const TTransportArgs& args);

  // ---- receiving ----
  // Handles one received request (a compact message container, read at its root; the record stays the
  // caller's). The message is checked first; a damaged one raises, and when the record owns it the
  // block is taken out and freed as a plain cell (its links may name anything, so it must never be freed
  // as a container). A request carrying a call id raises the call counter to it and is answered (with an
  // empty reply when nobody handles the name). A handler's exception goes to OnHandlerError, then
  // propagates, or becomes the answer's error when AnswerErrors is set. An answer has nothing to do here
  // (no call waits for it): it is logged and dropped.
  void Dispatch(TObjMaker& request);
  // The same for a received cell, taken over: what concrete transports hand in.
  void Dispatch(PCell message);
  // Inside a handler: the message being handled is answered later, by Answer or AnswerError, instead of
  // when the handler returns (a post gives a call id 0 and needs no answer). What the handler wrote into
  // its reply record, or raised, is then dropped.
  TDeferredAnswer DeferAnswer();
  // The answer of a deferred call: the reply record's current sub-record as its fields 1..n.
  void Answer(const TDeferredAnswer& call, TObjMaker& reply);
  // The error answer of a deferred call, as a handler's exception would have given it.
  void AnswerError(const TDeferredAnswer& call, const std::exception& error);
  // The position of a queued answer with that id, or -1.
  int32_t FindQueuedResult(uint32_t callId) const;

  // The record received by the last call: after a successful call positioned at the answer's
  // parameter record.
  TObjMaker& GetReply() { return reply_; }
  uint32_t LastCallId() const { return lastCallId_; }
  void SetLastCallId(uint32_t id) { lastCallId_ = id; }
  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }
  // Server-side transports answer a handler's error instead of letting it propagate.
  bool AnswerErrors() const { return answerErrors_; }
  void SetAnswerErrors(bool on) { answerErrors_ = on; }

  std::function<void(const std::exception& error)> OnHandlerError;

 private:
  uint32_t NextCallId();
  void DispatchChecked(TObjMaker& request);
  // Completes the waiting call with the answer now in the reply record.
  void CompleteAnswer();
  bool IsWaitingFor(uint32_t callId) const;

  TStrMap endpoints_{okObjects};
  uint32_t lastCallId_ = 0;
  TObjMaker reply_;
  bool active_ = true;
  std::vector<std::unique_ptr<TCallResult>> queued_;
  std::vector<uint32_t> waiting_;  // ids of the calls waiting, outermost first
  bool answerErrors_ = false;
  // The message whose handler runs (innermost), and whether it deferred its answer.
  struct THandling {
    TDeferredAnswer Call;
    bool Deferred = false;
  };
  THandling* handling_ = nullptr;
};

// Checks a message cell from outside: a well-formed object container whose fields have the message's
// cell types (1 STR and 2 INT present; 3 a record when present; 4 INT, 5 BOOL, 6 STR, 7 BOOL when
// present). Raises "Повреждено сообщение транспорта: ..." otherwise.
void CheckMessageCell(const TCell* cell);

// How one object talks to its twin: registers the object's handler under the local name and sends
// everything to the remote name. The transport must outlive the connection.
class TTransportConnection {
 public:
  TTransportConnection(TCustomTransport* transport, std::string localName, std::string remoteName,
                       TTransportHandler handler);
  // Both names are the object's loop-back name (LoopBackEndpointName); the object holds a loop-back
  // handle while the connection lives.
  static std::unique_ptr<TTransportConnection> CreateLoopBack(TCustomTransport* transport,
                                                              TTransportHandler handler, const void* object);
  // Unregisters the local name.
  ~TTransportConnection();
  TTransportConnection(const TTransportConnection&) = delete;
  TTransportConnection& operator=(const TTransportConnection&) = delete;

  // The transport's call to the remote name; answers the transport's reply record.
  TObjMaker& Call(int32_t command, const TTransportArgs& args);
  TObjMaker& CallCommand(int32_t command) { return Call(command, {}); }
  void Post(int32_t command, const TTransportArgs& args);
  void PostCommand(int32_t command) { Post(command, {}); }

  TCustomTransport* Transport() const { return transport_; }
  const std::string& LocalName() const { return localName_; }
  const std::string& RemoteName() const { return remoteName_; }

 private:
  TCustomTransport* transport_;
  std::string localName_;
  std::string remoteName_;
  const void* loopBackObject_ = nullptr;  // holds a loop-back handle of this object
};

// Loop-back endpoints are named after their object: the object's 32-bit loop-back handle as eight
// upper-case hexadecimal digits. A handle is unique among live objects (an address would not fit in
// the name, and its low half can repeat) and never 0. Acquire gives the object its handle (the same
// one again while it holds one; uses are counted) and Release gives one use back; the handle is free
// again after the last. Safe from any thread.
uint32_t AcquireLoopBackHandle(const void* object);
void ReleaseLoopBackHandle(const void* object);
// The object's handle, or 0 when it holds none.
uint32_t FindLoopBackHandle(const void* object);
// The object's name: its handle in eight upper-case hexadecimal digits; "00000000" (a name no endpoint
// has) when it holds none, so a message to an object that is gone reaches nobody.
std::string LoopBackEndpointName(const void* object);

}  // namespace kx
