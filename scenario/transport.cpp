#include "scenario/transport.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "platform/scope_exit.h"

namespace kx {

namespace {

const TSysLog& TransportLog() {
  static const TSysLog log(std::string{kTransportChannel});
  return log;
}

[[noreturn]] void MessageDamaged(std::string_view what) { RaiseKxError(std::string(kDamagedMessage) + std::string(what)); }

// The endpoint table's value: the handler, freed with its entry.
class THandlerEntry : public TObject {
 public:
  explicit THandlerEntry(TTransportHandler handler) : Handler(std::move(handler)) {}
  TTransportHandler Handler;
};

// A field that is present must be a cell of that type with the expected payload (0: any payload).
void CheckField(const TObjMaker& message, uint32_t field, uint8_t type, uint32_t payload, bool required) {
  const TCell* cell = message.GetCell(field);
  if (!cell) {
    if (required) MessageDamaged(Format("нет поля %d"_cp, {field}));
    return;
  }
  if (GetCellType(cell) != type || (payload != 0 && GetCellDataSize(cell) != payload))
    MessageDamaged(Format("поле %d неверного типа"_cp, {field}));
  // A text keeps its terminating zero: without it the reader would cut the text's last character.
  const uint32_t size = GetCellDataSize(cell);
  if (type == CELL_STR && size != 0 && GetCellData(cell)[size - 1] != 0)
    MessageDamaged(Format("поле %d: текст без завершающего нуля"_cp, {field}));
}

// A view of a checked message cell (never owning it).
TObjMaker ViewOf(const TCell* cell) { return TObjMaker(const_cast<PCell>(cell), false); }

bool IsAnswerMessage(const TObjMaker& message) {
  const TCell* flag = message.GetCell(kMsgAnswer);
  return flag && GetCellType(flag) == CELL_BOOL && GetCellDataSize(flag) == 4 && ReadBoolCell(flag, false);
}

void CheckMessageBlock(const TCell* cell) {
  if (!cell) MessageDamaged("нет данных"_cp);
  if (GetCellType(cell) != CELL_OBJECT) MessageDamaged("не объект"_cp);
  try {
    CheckObjectBlock(cell, GetCellSize(cell));
  } catch (const EKxException& e) {
    MessageDamaged(e.what());
  }
}

void CheckMessageFields(const TObjMaker& message) {
  CheckField(message, kMsgReceiver, CELL_STR, 0, true);
  CheckField(message, kMsgCommand, CELL_INT, 4, true);
  if (message.GetCell(kMsgParams) && !message.IsNode(kMsgParams)) MessageDamaged(Format("поле %d неверного типа"_cp, {kMsgParams}));
  CheckField(message, kMsgCallId, CELL_INT, 4, false);
  CheckField(message, kMsgAnswer, CELL_BOOL, 4, false);
  CheckField(message, kMsgError, CELL_STR, 0, false);
  CheckField(message, kMsgQuiet, CELL_BOOL, 4, false);
}

// Writes the argument list as the parameter record at field 3 of the message (at its root).
void WriteParameters(TObjMaker& message, const TTransportArgs& args) {
  for (const TMakerValue& v : args)
    if (v.kind() == TMakerValue::Kind::Float) {
      for (const TMakerValue& c : args)
        if (c.kind() == TMakerValue::Kind::Cell && c.AsCell()) {
          PCell owned = c.AsCell();
          FreeCell(owned);
        }
      RaiseKxError(kUnsupportedParamType);
    }
  size_t i = 0;
  try {
    for (; i < args.size(); ++i) {
      const TMakerValue& v = args[i];
      const auto n = static_cast<uint32_t>(i + 1);
      if (v.kind() == TMakerValue::Kind::Maker) {
        // The record's current sub-record becomes the whole parameter record.
        if (v.AsMaker()) v.AsMaker()->CopyTo(0, message, kMsgParams);
        continue;
      }
      if (v.kind() == TMakerValue::Kind::OtherObject) continue;
      message.Enter(kMsgParams);
      switch (v.kind()) {
        case TMakerValue::Kind::Int: message.SetInt(n, v.AsInt()); break;
        case TMakerValue::Kind::Bool: message.SetBool(n, v.AsInt() != 0); break;
        case TMakerValue::Kind::Str: message.SetStr(n, v.AsStr()); break;
        case TMakerValue::Kind::Cell: message.SetCell(n, v.AsCell()); break;
        default: break;
      }
      message.Leave();
    }
  } catch (...) {
    // The cells not yet stored stay ours to free; the message is dropped by the caller.
    for (size_t k = i + 1; k < args.size(); ++k)
      if (args[k].kind() == TMakerValue::Kind::Cell && args[k].AsCell()) {
        PCell owned = args[k].AsCell();
        FreeCell(owned);
      }
    throw;
  }
  // The parameter record is always there, empty or not.
  if (!message.IsNode(kMsgParams)) message.SetCell(kMsgParams, CreateNodeCell(0));
}

void LogSwallowed(std::string_view where, std::string_view what) {
  TransportLog().Write(std::string(where) + std::string(what));
}

}  // namespace

// ---- TCallResult ----

TCallResult::~TCallResult() {
  if (record_) FreeObject(record_);
}

PCell TCallResult::TakeRecord() {
  PCell out = record_;
  record_ = nullptr;
  return out;
}

// ---- TCustomTransport ----

TCustomTransport::TCustomTransport(platform::TComponent* owner) : TComponent(owner) {}

TCustomTransport::~TCustomTransport() = default;

PCell TCustomTransport::ReceiveCell() { return nullptr; }

void TCustomTransport::RegisterHandler(std::string_view name, TTransportHandler handler) {
  auto* entry = new THandlerEntry(std::move(handler));
  auto drop = ScopeExit([entry] { delete entry; });  // a refused Add leaves the value to us
  endpoints_.Add(name, entry);
  drop.Dismiss();
}

void TCustomTransport::UnregisterHandler(std::string_view name) { endpoints_.Delete(name); }

const TTransportHandler* TCustomTransport::FindHandler(std::string_view name) const {
  auto* entry = static_cast<THandlerEntry*>(static_cast<TObject*>(endpoints_.Find(name)));
  return entry ? &entry->Handler : nullptr;
}

void TCustomTransport::SendMessage(std::string_view receiver, int32_t command, const TTransportArgs& args,
                                   uint32_t callId, bool answer, std::string_view errorText, bool quiet) {
  TObjMaker message;
  message.SetStr(kMsgReceiver, receiver);
  message.SetInt(kMsgCommand, command);
  WriteParameters(message, args);
  if (callId != 0) {
    message.SetCardinal(kMsgCallId, callId);
    message.SetBool(kMsgAnswer, answer);
  }
  if (!errorText.empty()) message.SetStr(kMsgError, errorText);
  if (quiet) message.SetBool(kMsgQuiet, true);
  if (!active_) return;
  PCell cell = message.ExtractObject(true);
  auto freeCell = ScopeExit([&] {
    if (cell) FreeObject(cell);
  });
  SendCell(cell, callId);
}

void TCustomTransport::Post(std::string_view receiver, int32_t command, const TTransportArgs& args) {
  SendMessage(receiver, command, args, 0, false, {}, false);
}

uint32_t TCustomTransport::NextCallId() {
  ++lastCallId_;
  if (lastCallId_ == 0) lastCallId_ = 1;
  return lastCallId_;
}

bool TCustomTransport::IsWaitingFor(uint32_t callId) const {
  for (uint32_t id : waiting_)
    if (id == callId) return true;
  return false;
}

void TCustomTransport::Call(std::string_view receiver, int32_t command, const TTransportArgs& args) {
  const uint32_t id = NextCallId();
  SendMessage(receiver, command, args, id, false, {}, false);
  if (!active_) {
    // Nothing was sent and nothing answers: the reply must not show an earlier call's answer as this
    // call's result.
    reply_.SetObject(CreateObjectCell(0));
    reply_.SetOwns(true);
    return;
  }
  waiting_.push_back(id);
  auto pop = ScopeExit([this] { waiting_.pop_back(); });
  for (;;) {
    // Freed as a plain cell until it is checked: a damaged block may hold anything in its links.
    TCellPtr cell(ReceiveCell());
    if (!cell) RaiseKxError(kCallConnectionLost);
    // A block that cannot be read cannot be told apart: it may have been this call's answer.
    CheckMessageBlock(cell.get());
    const TObjMaker view = ViewOf(cell.get());
    if (IsAnswerMessage(view)) {
      CheckMessageFields(view);
      const uint32_t answerId = view.GetCardinal(kMsgCallId);
      if (answerId == id) {
        reply_.SetOwns(true);
        reply_.SetObject(cell.release());
        CompleteAnswer();
        return;
      }
      // An answer for an outer call waiting below this one is kept for it; any other has no caller.
      if (IsWaitingFor(answerId) && FindQueuedResult(answerId) < 0)
        queued_.push_back(std::make_unique<TCallResult>(answerId, cell.release()));
      else
        TransportLog().WriteFmt("Ответ на вызов %u, которого никто не ждет, отброшен"_cp, {answerId});
      continue;
    }
    // A request: the handler may call again (a nested call), so the request is held here, not in the
    // reply record, which that call replaces.
    TObjMaker request(cell.release(), true);
    try {
      CheckMessageFields(request);  // the block is checked already
      DispatchChecked(request);
    } catch (const std::exception& e) {
      LogSwallowed("Ошибка обработки запроса во время вызова: "_cp, e.what());
    } catch (...) {
      LogSwallowed("Ошибка обработки запроса во время вызова: "_cp, "неизвестное исключение"_cp);
    }
    const int32_t queued = FindQueuedResult(id);
    if (queued >= 0) {
      PCell record = queued_[static_cast<size_t>(queued)]->TakeRecord();
      queued_.erase(queued_.begin() + queued);
      reply_.SetOwns(true);
      reply_.SetObject(record);
      CompleteAnswer();
      return;
    }
  }
}

void TCustomTransport::CompleteAnswer() {
  reply_.SetBaseRoute(nullptr);
  const std::string error = reply_.GetStr(kMsgError);
  if (!error.empty()) throw EKxException(error, reply_.GetBool(kMsgQuiet));
  TRoutePtr params(MakeRoute({kMsgParams}));
  reply_.SetBaseRoute(params.get());
}

int32_t TCustomTransport::FindQueuedResult(uint32_t callId) const {
  for (size_t i = 0; i < queued_.size(); ++i)
    if (queued_[i]->CallId() == callId) return static_cast<int32_t>(i);
  return -1;
}

void TCustomTransport::Dispatch(PCell message) {
  TCellPtr owned(message);
  CheckMessageCell(owned.get());
  TObjMaker request(owned.release(), true);
  DispatchChecked(request);
}

void TCustomTransport::Dispatch(TObjMaker& request) {
  try {
    CheckMessageCell(request.Object());
  } catch (const EKxException&) {
    // A damaged block must not be freed as a container (its links may name anything).
    if (request.Owns()) {
      PCell block = request.ExtractObject(false);
      FreeCell(block);
    }
    throw;
  }
  DispatchChecked(request);
}

void TCustomTransport::DispatchChecked(TObjMaker& request) {
  request.SetBaseRoute(nullptr);
  const std::string receiver = request.GetStr(kMsgReceiver);
  const int32_t command = request.GetInt(kMsgCommand);
  if (IsAnswerMessage(request)) {
    // Answering an answer could bounce messages between two peers for ever.
    TransportLog().WriteFmt("Ответ на вызов %u вне вызова отброшен"_cp, {request.GetCardinal(kMsgCallId)});
    return;
  }
  const uint32_t callId = request.GetCardinal(kMsgCallId);
  std::unique_ptr<TObjMaker> reply;
  if (callId != 0) {
    reply = std::make_unique<TObjMaker>();
    if (lastCallId_ < callId) lastCallId_ = callId;
  }
  std::string errorText;
  bool quiet = false;
  THandling handling{{receiver, command, callId}, false};
  if (const TTransportHandler* found = FindHandler(receiver)) {
    // A copy: the handler may unregister its own endpoint.
    const TTransportHandler handler = *found;
    TRoutePtr params(MakeRoute({kMsgParams}));
    request.SetBaseRoute(params.get());
    THandling* outer = handling_;
    handling_ = &handling;
    try {
      handler(command, request, reply.get());
    } catch (const std::exception& e) {
      handling_ = outer;
      request.SetBaseRoute(nullptr);
      if (handling.Deferred) return;  // the deferred answer tells the error
      if (OnHandlerError) OnHandlerError(e);
      if (!answerErrors_) throw;
      errorText = e.what();
      quiet = IsQuietKxError(e);
      // An error must never travel as a success.
      if (errorText.empty()) errorText = "Ошибка без текста"_cp;
    }
    handling_ = outer;
    request.SetBaseRoute(nullptr);
  }
  if (handling.Deferred) return;
  if (callId != 0) SendMessage(receiver, command, {reply.get()}, callId, true, errorText, quiet);
}

TDeferredAnswer TCustomTransport::DeferAnswer() {
  if (!handling_) RaiseKxError("DeferAnswer вне обработчика сообщения"_cp);
  handling_->Deferred = true;
  return handling_->Call;
}

void TCustomTransport::Answer(const TDeferredAnswer& call, TObjMaker& reply) {
  if (call.CallId != 0) SendMessage(call.Receiver, call.Command, {&reply}, call.CallId, true, {}, false);
}

void TCustomTransport::AnswerError(const TDeferredAnswer& call, const std::exception& error) {
  if (OnHandlerError) OnHandlerError(error);
  std::string errorText = error.what();
  if (errorText.empty()) errorText = "Ошибка без текста"_cp;
  if (call.CallId != 0) SendMessage(call.Receiver, call.Command, {}, call.CallId, true, errorText, IsQuietKxError(error));
}

void CheckMessageCell(const TCell* cell) {
  CheckMessageBlock(cell);
  CheckMessageFields(ViewOf(cell));
}

// ---- TTransportConnection ----

namespace {

// Loop-back handles: a 32-bit number for every object that has a loop-back endpoint, unique among
// live objects (an address does not fit in 32 bits, and its low half can repeat). Never 0. Counted,
// so an object with endpoints on several transports keeps one number; freed with the last endpoint.
struct TLoopBackHandles {
  struct TEntry {
    uint32_t Handle;
    uint32_t Uses;
  };
  std::mutex Lock;
  std::unordered_map<const void*, TEntry> ByObject;
  std::unordered_set<uint32_t> InUse;
  uint32_t Last = 0;
};

TLoopBackHandles& Handles() {
  static auto* handles = new TLoopBackHandles;  // never freed: endpoints may outlive static objects
  return *handles;
}

}  // namespace

uint32_t AcquireLoopBackHandle(const void* object) {
  TLoopBackHandles& h = Handles();
  std::lock_guard lock(h.Lock);
  if (auto it = h.ByObject.find(object); it != h.ByObject.end()) {
    ++it->second.Uses;
    return it->second.Handle;
  }
  do {
    ++h.Last;
  } while (h.Last == 0 || h.InUse.contains(h.Last));
  h.InUse.insert(h.Last);
  h.ByObject.emplace(object, TLoopBackHandles::TEntry{h.Last, 1});
  return h.Last;
}

void ReleaseLoopBackHandle(const void* object) {
  TLoopBackHandles& h = Handles();
  std::lock_guard lock(h.Lock);
  auto it = h.ByObject.find(object);
  if (it == h.ByObject.end()) return;
  if (--it->second.Uses > 0) return;
  h.InUse.erase(it->second.Handle);
  h.ByObject.erase(it);
}

uint32_t FindLoopBackHandle(const void* object) {
  TLoopBackHandles& h = Handles();
  std::lock_guard lock(h.Lock);
  auto it = h.ByObject.find(object);
  return it == h.ByObject.end() ? 0 : it->second.Handle;
}

std::string LoopBackEndpointName(const void* object) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(FindLoopBackHandle(object)));
  return text;
}

TTransportConnection::TTransportConnection(TCustomTransport* transport, std::string localName,
                                           std::string remoteName, TTransportHandler handler)
    : transport_(transport), localName_(std::move(localName)), remoteName_(std::move(remoteName)) {
  transport_->RegisterHandler(localName_, std::move(handler));
}

std::unique_ptr<TTransportConnection> TTransportConnection::CreateLoopBack(TCustomTransport* transport,
                                                                           TTransportHandler handler,
                                                                           const void* object) {
  AcquireLoopBackHandle(object);
  std::unique_ptr<TTransportConnection> connection;
  try {
    const std::string name = LoopBackEndpointName(object);
    connection = std::make_unique<TTransportConnection>(transport, name, name, std::move(handler));
  } catch (...) {
    ReleaseLoopBackHandle(object);
    throw;
  }
  connection->loopBackObject_ = object;
  return connection;
}

TTransportConnection::~TTransportConnection() {
  try {
    transport_->UnregisterHandler(localName_);
  } catch (const std::exception& e) {
    TransportLog().Write(e.what());
  }
  if (loopBackObject_) ReleaseLoopBackHandle(loopBackObject_);
}

TObjMaker& TTransportConnection::Call(int32_t command, const TTransportArgs& args) {
  transport_->Call(remoteName_, command, args);
  return transport_->GetReply();
}

void TTransportConnection::Post(int32_t command, const TTransportArgs& args) {
  transport_->Post(remoteName_, command, args);
}

}  // namespace kx
