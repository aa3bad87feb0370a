#pragma once
// Device commands and the command envelope: what travels to a device command server and back
// (doc/device_commands.md). A device command (TKxAdapterCommand) is an object of a registered class with
// a result code, a result text and the class's own parameters; a list of them is sent to a named device
// in one envelope (TCmd, code 3, with a TCmdBodyTodevice body) and the server answers one envelope of the
// same shape, the same commands in the same order with their results filled in.
//
// Every record here is a numbered-field record compacted into an object container (type 100). A
// container that arrives from outside is checked whole (CheckObjectBlock) before any field is read, a
// nested container likewise before it is read, and a field of the wrong type raises; nothing reads past
// the data.
//
// The client calls open one connection a call and close it in every case; nothing is retried. The wire
// carries no authentication and the commands as they are (a receipt's password included): the server is
// reached on a trusted network only. Nothing here writes a command record to a log.
//
// The registries (TkxaCommands: command classes; TkxAdapters: adapter classes) are filled at start-up and
// only read afterwards, from any thread. A command or a list belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "platform/codepage.h"
#include "platform/kx_object.h"

namespace kx {

class TClassList;
class TObjMaker;

inline constexpr std::string_view kAdapterCustomChannel = "kxAdapterCustom";
inline constexpr std::string_view kCmdServerChannel = "kxCmdServer";

// The envelope code of a body for a device (requests and replies).
inline constexpr int32_t kCmdToDevice = 3;

// Messages (Windows-1251).
inline constexpr std::string_view kUnknownReplyCode = "Неизвестный код команды в ответе сервера: "_cp;
inline constexpr std::string_view kCommandNotDone = "Команда не выполнена сервером."_cp;
inline constexpr std::string_view kCommandFailedFmt = "%d: %s";
inline constexpr std::string_view kReplyMismatchFmt =
    "Ответ сервера не совпадает с запросом: команда %d отправлена как \"%s\", получена как \"%s\""_cp;
inline constexpr std::string_view kAssignMismatchFmt = "Нельзя присвоить команду \"%s\" команде \"%s\""_cp;
inline constexpr std::string_view kServerClosed = "Сервер устройств закрыл соединение, не ответив на команду"_cp;
inline constexpr std::string_view kDamagedCommandRecord = "Повреждена запись команды устройства: "_cp;

// Fields of the records.
inline constexpr uint32_t kCmdFieldCode = 1, kCmdFieldBody = 2, kCmdFieldText = 3;
inline constexpr uint32_t kBodyFieldDevice = 1, kBodyFieldCommands = 2;
inline constexpr uint32_t kCommandFieldResultCode = 1, kCommandFieldResultText = 2, kCommandFieldParams = 3;

class TKxAdapterCommand : public TObject {
  KX_CLASS(TKxAdapterCommand, TObject)
 public:
  TKxAdapterCommand() = default;

  int32_t ResultCode = -1;
  std::string ResultText;

  // The class's own parameters and results as fields of the record the maker stands at (field 3 of the
  // command record). Loading reads a missing field as nothing (0, "", false) and raises for a field of
  // another type. Nothing here.
  virtual void LoadParams(const TObjMaker& record);
  virtual void SaveParams(TObjMaker& record) const;

  bool Succeeded() const { return ResultCode == 0; }
  // A new container holding the command record; the caller owns it.
  PCell SaveToCell() const;
  // Reads the command record of a container (checked first; not taken over).
  void LoadFromCell(const TCell* container);
  // Takes the source's results and parameters; the source must be of this command's own class
  // (EKxException otherwise, nothing changed).
  void Assign(const TKxAdapterCommand& source);
  // A new command of the same class holding the same values.
  std::unique_ptr<TKxAdapterCommand> Clone() const;
};

class TKxAdapterCommands {
 public:
  TKxAdapterCommands() = default;
  TKxAdapterCommands(const TKxAdapterCommands&) = delete;
  TKxAdapterCommands& operator=(const TKxAdapterCommands&) = delete;

  // Appends; the list takes the command over.
  void Add(std::unique_ptr<TKxAdapterCommand> command);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Index from 1; raises for an index outside the list.
  TKxAdapterCommand& Items(int32_t index) const;

  // A new container holding the commands record: class name and command record for each command.
  PCell SaveToCell() const;
  // Clears the list, then reads every complete pair of the commands record (an odd last field is left
  // out): the class is looked up in TkxaCommands ("Класс "%s" не зарегистрирован" for an unknown name),
  // made and loaded. A failing command is freed; those read before it stay in the list.
  void LoadFromCell(const TCell* container);

 private:
  std::vector<std::unique_ptr<TKxAdapterCommand>> items_;
};

// The envelope.
class TCmd {
 public:
  // Takes the body container over (may be none).
  TCmd(int32_t code, PCell body, std::string text);
  ~TCmd();
  TCmd(const TCmd&) = delete;
  TCmd& operator=(const TCmd&) = delete;

  // Reads an envelope container (checked first): field 1 Code, a copy of field 2 (checked as a
  // container) as Body, field 3 Text. The container stays the caller's.
  static std::unique_ptr<TCmd> CreateFromCell(const TCell* container);
  // A new envelope container; the body is copied in.
  PCell SaveToCell() const;

  PCell Body = nullptr;
  int32_t Code = 0;
  std::string Text;
};

// The body of a code-3 envelope.
class TCmdBodyTodevice {
 public:
  // Takes the commands container over (may be none).
  TCmdBodyTodevice(std::string deviceName, PCell commands);
  ~TCmdBodyTodevice();
  TCmdBodyTodevice(const TCmdBodyTodevice&) = delete;
  TCmdBodyTodevice& operator=(const TCmdBodyTodevice&) = delete;

  static std::unique_ptr<TCmdBodyTodevice> CreateFromCell(const TCell* container);
  PCell SaveToCell() const;

  PCell Commands = nullptr;
  std::string DeviceName;
};

// A body container for the device and the commands; the commands container is taken over and freed.
PCell MakeDeviceBody(std::string_view deviceName, PCell commands);
// A copy of the commands container of a body (checked); the caller owns it. None when the body has none.
PCell ExtractCommands(const TCell* body);
// Checks a container that came from outside: a whole type-100 block of exactly its size. Raises
// "Объект поврежден: ..." otherwise.
void CheckReceivedContainer(const TCell* container);

// Sends the list to the device at a server and loads the answers into the same list (the sent objects
// are freed). The host text "name:port" overrides the port. A reply whose commands differ in class or
// order from those sent is refused (kReplyMismatchFmt) and the list then holds the reply as read. With
// the check flag, the first command that did not succeed raises "%d: %s" (code, text).
void SendAdapterCommands(std::string_view host, int32_t port, std::string_view deviceName, bool check,
                         TKxAdapterCommands& commands);
// Sends a copy of one command; its answer is assigned back to the caller's command, which is untouched
// until then. A reply of other than one command raises "Команда не выполнена сервером.".
void SendAdapterCommand(std::string_view host, int32_t port, std::string_view deviceName,
                        TKxAdapterCommand& command);

// The registry of command classes; raises EKxException when the unit has not started.
TClassList& TkxaCommands();
// The log channel kxAdapterCustom and the command registry: unit kxAdapterCustom's part of them
// (devices/kx_adapter.h starts and ends the unit with the adapters' registry).
void StartAdapterCommandRegistry();
void EndAdapterCommandRegistry();
// Unit kxCmdServer (its log channel).
void StartKxCmdServerUnit();
void EndKxCmdServerUnit();

}  // namespace kx
