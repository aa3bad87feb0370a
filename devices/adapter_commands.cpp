/*
 * Turns device commands into nested numbered-field records, exchanges them with a device server
 * and rebuilds the answers as objects. A request is built from the inside out: each command's
 * record, the list of name and record pairs, the body with the device name, then the envelope; a
 * reply is unpacked in the reverse order. Command classes are found by name in one registry, so
 * StartAdapterCommandRegistry must run before a list that holds commands is loaded. Containers are
 * owned by raw pointer: the records that go into an envelope are handed over or cloned, while
 * readers leave theirs to the caller.
 */
#include "devices/adapter_commands.h"

#include <memory>
#include <mutex>
#include <utility>

#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "platform/scope_exit.h"
#include "scenario/socket_client.h"

namespace kx {

namespace {

std::unique_ptr<TSysLog> gAdapterLog;  // channel kxAdapterCustom
// Null until StartKxCmdServerUnit runs. SendAdapterCommands tests it before writing, so a client
// call does not depend on that unit.
std::unique_ptr<TSysLog> gCmdServerLog;
std::unique_ptr<TClassList> gCommands;

// A maker reading a container that stays its owner's.
TObjMaker ReaderOf(const TCell* container) { return TObjMaker(const_cast<PCell>(container), false); }

// The nested container of a field, checked whole; none when the field is empty.
const TCell* NestedContainer(const TObjMaker& record, uint32_t field) {
  const TCell* cell = record.GetCell(field);
  // An empty field is no error here: the callers take null as "no body" or "no commands", and only
  // a container that is present gets checked.
  if (cell == nullptr) return nullptr;
  CheckReceivedContainer(cell);
  return cell;
}

PCell CopyOrNone(const TCell* cell) { return cell ? CloneCell(cell) : nullptr; }

}  // namespace

void CheckReceivedContainer(const TCell* container) {
  if (container == nullptr) RaiseKxError(std::string(kObjectDamaged) + ": " + std::string("нет контейнера"_cp));
  // The type is tested before the block check, so a plain number or text cell is reported as not
  // being a record rather than as a damaged one.
  if (GetCellType(container) != CELL_OBJECT)
    RaiseKxError(std::string(kObjectDamaged) + ": " + std::string("ячейка не является записью"_cp));
  CheckObjectBlock(container, GetCellSize(container));
}

// ---- TKxAdapterCommand ----

void TKxAdapterCommand::LoadParams(const TObjMaker&) {}
void TKxAdapterCommand::SaveParams(TObjMaker&) const {}

// The parameters go one level down, under field 3, so a derived class numbers its own fields
// without clashing with the result code and text in fields 1 and 2.
PCell TKxAdapterCommand::SaveToCell() const {
  TObjMaker record;
  record.SetInt(kCommandFieldResultCode, ResultCode);
  record.SetStr(kCommandFieldResultText, ResultText);
  // A class without parameters writes nothing here, so its record ends at field 2.
  record.Enter(kCommandFieldParams);
  SaveParams(record);
  record.Leave();
  return record.ExtractObject(true);
}

// Code and text are held in locals until LoadParams returns: if it raises, ResultCode and
// ResultText keep their old values, though parameters already read by the derived class may have
// changed.
void TKxAdapterCommand::LoadFromCell(const TCell* container) {
  CheckReceivedContainer(container);
  TObjMaker record = ReaderOf(container);
  const int32_t code = record.GetInt(kCommandFieldResultCode);
  std::string text = record.GetStr(kCommandFieldResultText);
  record.Enter(kCommandFieldParams);
  LoadParams(record);
  ResultCode = code;
  ResultText = std::move(text);
}

void TKxAdapterCommand::Assign(const TKxAdapterCommand& source) {
  // The record is read by this class's own LoadParams: a command of another class would be misread.
  if (&source.ClassType() != &ClassType())
    RaiseKxErrorFmt(kAssignMismatchFmt, {source.ClassName(), ClassName()});
  // The values travel through a saved record, so a derived class needs no copy code of its own. A
  // member that its SaveParams and LoadParams leave out is not carried over, here or in Clone.
  PCell cell = source.SaveToCell();
  auto freeCell = ScopeExit([&] { FreeObject(cell); });
  LoadFromCell(cell);
}

// The class descriptor makes the object, so the copy has the run-time class and passes the class
// test in Assign. The result owns it before Assign runs, so a raise there frees it.
std::unique_ptr<TKxAdapterCommand> TKxAdapterCommand::Clone() const {
  std::unique_ptr<TObject> made(ClassType().CreatePlain());
  auto* command = dynamic_cast<TKxAdapterCommand*>(made.get());
  if (command == nullptr) RaiseKxErrorFmt(kAssignMismatchFmt, {ClassName(), made->ClassName()});
  made.release();
  std::unique_ptr<TKxAdapterCommand> result(command);
  result->Assign(*this);
  return result;
}

// ---- TKxAdapterCommands ----

void TKxAdapterCommands::Add(std::unique_ptr<TKxAdapterCommand> command) {
  if (command) items_.push_back(std::move(command));
}

TKxAdapterCommand& TKxAdapterCommands::Items(int32_t index) const {
  if (index < 1 || index > Count()) RaiseKxErrorFmt("Индекс списка вне границ (%d)"_cp, {index});
  return *items_[static_cast<size_t>(index - 1)];
}

// Two commands fill four fields: name 1, record 2, name 3, record 4. LoadFromCell and the server
// both rely on this pairing.
PCell TKxAdapterCommands::SaveToCell() const {
  TObjMaker record;
  uint32_t field = 1;
  for (const auto& command : items_) {
    record.SetStr(field, command->ClassName());
    record.SetCell(field + 1, command->SaveToCell());
    field += 2;
  }
  return record.ExtractObject(true);
}

void TKxAdapterCommands::LoadFromCell(const TCell* container) {
  Clear();
  CheckReceivedContainer(container);
  TObjMaker record = ReaderOf(container);
  // Integer division drops an unpaired last field: 5 fields give 2 pairs, read from fields 1 to 4.
  const uint32_t pairs = record.GetFieldCount(0) / 2;
  for (uint32_t i = 0; i < pairs; ++i) {
    const std::string name = record.GetStr(2 * i + 1);
    const TClassInfo& cls = TkxaCommands().FindClass(name);
    std::unique_ptr<TObject> made(cls.CreatePlain());
    std::unique_ptr<TKxAdapterCommand> command(dynamic_cast<TKxAdapterCommand*>(made.get()));
    // On this raise the object still belongs to made, which frees it; ownership moves to command
    // only after the cast has succeeded.
    if (!command) RaiseKxErrorFmt("Класс \"%s\" не зарегистрирован"_cp, {name});
    made.release();
    const TCell* commandRecord = record.GetCell(2 * i + 2);
    if (commandRecord == nullptr)
      RaiseKxError(std::string(kDamagedCommandRecord) + Format("нет записи команды %d"_cp, {int32_t(i + 1)}));
    command->LoadFromCell(commandRecord);
    items_.push_back(std::move(command));
  }
}

// ---- envelope ----

TCmd::TCmd(int32_t code, PCell body, std::string text) : Body(body), Code(code), Text(std::move(text)) {}
TCmd::~TCmd() { FreeCell(Body); }

std::unique_ptr<TCmd> TCmd::CreateFromCell(const TCell* container) {
  CheckReceivedContainer(container);
  const TObjMaker record = ReaderOf(container);
  const int32_t code = record.GetInt(kCmdFieldCode);
  std::string text = record.GetStr(kCmdFieldText);
  // The body is copied last: a raise while the code, the text or the nested container is read
  // leaves no copy behind.
  PCell body = CopyOrNone(NestedContainer(record, kCmdFieldBody));
  return std::make_unique<TCmd>(code, body, std::move(text));
}

PCell TCmd::SaveToCell() const {
  TObjMaker record;
  record.SetInt(kCmdFieldCode, Code);
  // The record gets a clone because Body stays with this envelope, whose destructor frees it.
  if (Body) record.SetCell(kCmdFieldBody, CloneCell(Body));
  record.SetStr(kCmdFieldText, Text);
  return record.ExtractObject(true);
}

TCmdBodyTodevice::TCmdBodyTodevice(std::string deviceName, PCell commands)
    : Commands(commands), DeviceName(std::move(deviceName)) {}
TCmdBodyTodevice::~TCmdBodyTodevice() { FreeCell(Commands); }

std::unique_ptr<TCmdBodyTodevice> TCmdBodyTodevice::CreateFromCell(const TCell* container) {
  CheckReceivedContainer(container);
  const TObjMaker record = ReaderOf(container);
  std::string name = record.GetStr(kBodyFieldDevice);
  PCell commands = CopyOrNone(NestedContainer(record, kBodyFieldCommands));
  return std::make_unique<TCmdBodyTodevice>(std::move(name), commands);
}

PCell TCmdBodyTodevice::SaveToCell() const {
  TObjMaker record;
  record.SetStr(kBodyFieldDevice, DeviceName);
  if (Commands) record.SetCell(kBodyFieldCommands, CloneCell(Commands));
  return record.ExtractObject(true);
}

// The local body object takes the commands over and frees them on leaving, also when SaveToCell
// raises. The caller must not use or free them afterwards.
PCell MakeDeviceBody(std::string_view deviceName, PCell commands) {
  TCmdBodyTodevice body{std::string(deviceName), commands};
  return body.SaveToCell();
}

PCell ExtractCommands(const TCell* body) {
  CheckReceivedContainer(body);
  const TObjMaker record = ReaderOf(body);
  return CopyOrNone(NestedContainer(record, kBodyFieldCommands));
}

// ---- client ----

void SendAdapterCommands(std::string_view host, int32_t port, std::string_view deviceName, bool check,
                         TKxAdapterCommands& commands) {
  // The class names are noted before the exchange because loading the reply empties the list, and
  // nothing else would remain to compare the answers with.
  std::vector<std::string> sent;
  sent.reserve(static_cast<size_t>(commands.Count()));
  for (int32_t i = 1; i <= commands.Count(); ++i) sent.push_back(commands.Items(i).ClassName());
  {
    // The inner block ends the connection and frees the request and reply before the answers are
    // judged, so the checks below work only on the list.
    TTransportClient client;
    auto closeClient = ScopeExit([&] { client.Disconnect(); });
    client.SetPort(static_cast<uint16_t>(port));
    client.Connect(host);
    PCell request;
    {
      TCmd envelope(kCmdToDevice, MakeDeviceBody(deviceName, commands.SaveToCell()), {});
      request = envelope.SaveToCell();
    }
    auto freeRequest = ScopeExit([&] { FreeCell(request); });
    client.SendCell(request);
    PCell reply = client.ReceiveCell();
    auto freeReply = ScopeExit([&] { FreeCell(reply); });
    if (reply == nullptr) RaiseKxError(kServerClosed);
    std::unique_ptr<TCmd> answer = TCmd::CreateFromCell(reply);
    if (answer->Code != kCmdToDevice) RaiseKxError(std::string(kUnknownReplyCode) + std::to_string(answer->Code));
    PCell replyCommands = answer->Body ? ExtractCommands(answer->Body) : nullptr;
    auto freeCommands = ScopeExit([&] { FreeCell(replyCommands); });
    // A reply without commands leaves the list empty. That passes only if nothing was sent;
    // otherwise the count test below raises.
    if (replyCommands == nullptr) {
      commands.Clear();
    } else {
      commands.LoadFromCell(replyCommands);
    }
  }
  // The answers must be the commands sent: a command of another class would be read as something else.
  const size_t common = std::min(sent.size(), static_cast<size_t>(commands.Count()));
  // Classes are compared over the shorter length first, so a wrong class is reported ahead of a
  // wrong count. With A, B sent and only A returned, the one common position matches and the count
  // test then raises.
  for (size_t i = 0; i < common; ++i) {
    const std::string& got = commands.Items(static_cast<int32_t>(i + 1)).ClassName();
    if (got != sent[i]) RaiseKxErrorFmt(kReplyMismatchFmt, {int32_t(i + 1), sent[i], got});
  }
  if (sent.size() != static_cast<size_t>(commands.Count())) {
    if (gCmdServerLog)
      gCmdServerLog->WriteFmt("Сервер вернул %d команд вместо %d"_cp,
                              {commands.Count(), static_cast<int32_t>(sent.size())});
    RaiseKxError(kCommandNotDone);
  }
  // Without the flag a failed command is no exception: the caller has to look at each ResultCode.
  // With it, only the first failure is reported, and the list still holds the results of all the
  // commands.
  if (check) {
    for (int32_t i = 1; i <= commands.Count(); ++i) {
      const TKxAdapterCommand& command = commands.Items(i);
      if (!command.Succeeded()) RaiseKxErrorFmt(kCommandFailedFmt, {command.ResultCode, command.ResultText});
    }
  }
}

// The check flag is false, so a command that the device failed comes back as a result code and
// text in the caller's object. Exceptions are left for a failed exchange or a reply that does not
// fit.
void SendAdapterCommand(std::string_view host, int32_t port, std::string_view deviceName,
                        TKxAdapterCommand& command) {
  TKxAdapterCommands list;
  list.Add(command.Clone());
  SendAdapterCommands(host, port, deviceName, false, list);
  if (list.Count() != 1) RaiseKxError(kCommandNotDone);
  command.Assign(list.Items(1));
}

// ---- registries and units ----

TClassList& TkxaCommands() {
  // Raising here gives a start-up order mistake a readable message instead of a null dereference.
  if (!gCommands) RaiseKxError("Реестр команд устройств не создан"_cp);
  return *gCommands;
}

// Calling this again replaces the registry by an empty one, so command classes are to be
// registered after it. References obtained from TkxaCommands earlier would then dangle, as they do
// after EndAdapterCommandRegistry.
void StartAdapterCommandRegistry() {
  gAdapterLog = std::make_unique<TSysLog>(std::string(kAdapterCustomChannel));
  gCommands = std::make_unique<TClassList>(&TKxAdapterCommand::StaticClass());
}

void EndAdapterCommandRegistry() {
  gCommands.reset();
  gAdapterLog.reset();
}

void StartKxCmdServerUnit() { gCmdServerLog = std::make_unique<TSysLog>(std::string(kCmdServerChannel)); }
void EndKxCmdServerUnit() { gCmdServerLog.reset(); }

}  // namespace kx
