#pragma once
// TAppExportPlugin (unit "DP_Export"): the action that opens the data export, and both halves of the
// endpoint "DP_ExportPlugin" (numbered-field records, doc/export_task.md):
//   command 1  client to server, a call: field 1 the task record (a compacted copy); the reply is empty.
//              While the call runs the server streams, for each class of the task:
//   command 2  server to client, one way: field 1 the class number (from 1), 2 the number of objects
//   command 3  server to client, one way: field 1 the row record (field k the text of attribute k),
//              2 the object's position in the class's object list (from 1)
// In a network session the server half runs in the application server, in a local session in-process;
// both serve command 1 through ServeExportCommand. In a local session the dialog is in the same process
// and the call runs the server half on the user-interface thread: commands 2 and 3 are then handed to the
// dialog as they are made (ExportSender), in order, within the call, without building, queueing and
// checking a message per row; posted, every row of the export would wait in the message queue until the
// server half ends (in memory all at once) and pay for a message each. Their handling is the same.
//
// Safety (the server half answers any caller, while only designers get the action): command 1 is served
// only for a session whose user has the designer kind (2); any other caller, or a call without a server
// session, is refused with kExportNotDesigner / kExportNoSession before anything is read.
// Bad input: a task record that is not a task raises kExportTaskBad (the transport answers it), nothing
// is sent.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"

namespace kx {

class TExportDataScheme;
class TKxAction;
class TKxExportDataDialog;
class TObjMaker;
class TTransactionEngine;
class TTransportConnection;

inline constexpr std::string_view kDataExportEndpoint = "DP_ExportPlugin";
inline constexpr std::string_view kDataExportChannel = "DP_Export";
inline constexpr std::string_view kDataExportAction = "Экспорт данных"_cp;
inline constexpr std::string_view kDataExportImage = "base::::up2";
inline constexpr std::string_view kDataExportCategory = "Системные"_cp;
inline constexpr int32_t kExportRun = 1;
inline constexpr int32_t kExportClassStart = 2;
inline constexpr int32_t kExportRow = 3;

inline constexpr std::string_view kExportUnknownCommand = "получена неизвестная команда"_cp;
// Our own.
inline constexpr std::string_view kExportNotDesigner = "Экспорт данных разрешен только разработчику"_cp;
inline constexpr std::string_view kExportNoSession = "Экспорт данных: нет сеанса сервера"_cp;
inline constexpr std::string_view kExportNoClass = "Экспорт данных: класс %d задания не найден в модели (IDT %d)"_cp;

// Who sends command 1: the user of the server session.
struct TExportRequester {
  uint32_t UserIDO = 0;
  int32_t UserKind = 0;
};

// Where the server half's messages go (command, arguments).
using TExportSend = std::function<void(int32_t command, const TTransportArgs& args)>;

// The server half's work for a checked task: one read session of the user's; for each class its object
// list, command 2, then command 3 per object. The read session is closed at the end and on failure.
void RunExportOnServer(TTransactionEngine& engine, uint32_t userIDO, TExportDataScheme& task, const TExportSend& send);
// Command 1 as the endpoint receives it: the requester check, the task read from field 1 (without
// copying), then RunExportOnServer.
void ServeExportCommand(TTransactionEngine& engine, const TExportRequester& requester, const TObjMaker& request,
                        const TExportSend& send);

// The row record of command 3 made in one block: field k a text cell with texts[k-1]. The bytes are those
// of the record built cell by cell and compacted (no field: the empty record); a record beyond the cell
// size limit raises kCellTooLarge.
PObject MakeTextRowRecord(std::span<const std::string> texts);

// Hands a class start or a row from the server to the open dialog (plugins/export_dialog.cpp).
void ExportDialogMessage(TKxExportDataDialog& dialog, int32_t command, TObjMaker& request);
// The same for a message's arguments handed over in this process (the cells among them taken over).
void ExportDialogArgs(TKxExportDataDialog& dialog, int32_t command, const TTransportArgs& args);

// Where the server half's messages go: to the dialog in this process when one is given (a local
// session), else posted on the connection (none: dropped, their cells freed).
TExportSend ExportSender(TKxExportDataDialog* localDialog, TTransportConnection* connection);

class TAppExportPlugin : public TCoreNetworkPlugin {
  KX_CLASS(TAppExportPlugin, TCoreNetworkPlugin)
 public:
  explicit TAppExportPlugin(platform::TComponent* owner);
  ~TAppExportPlugin() override;

  // The action (client side, disabled until a designer's session starts) and the endpoint on the
  // application's transport.
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;

  // The action's handler: the export dialog, modal on the desktop (ModalHook in tests answers in its
  // place), freed afterwards. Defined in plugins/export_dialog.cpp.
  void OpenExportDialog();
  // The endpoint's handler: 1 the server half; 2 and 3 to the open dialog; anything else is logged.
  void HandleExportMessage(int32_t command, TObjMaker& request, TObjMaker* reply);
  // Command 1 with the task's compacted copy (raises what the server answers).
  void CallExport(const TExportDataScheme& task);

  TKxAction* ExportAction() const { return action_; }
  TTransportConnection* ExportConnection() const { return connection_.get(); }
  TKxExportDataDialog* Dialog() const { return dialog_; }
  // The dialog the server's messages go to (the open one; tests set their own).
  void SetDialog(TKxExportDataDialog* dialog) { dialog_ = dialog; }
  // The engine the server half works on: the one set here (tests), else the data starter's.
  void SetEngine(TTransactionEngine* engine) { engine_ = engine; }
  std::function<void(TKxExportDataDialog&)> ModalHook;

 private:
  TKxAction* action_ = nullptr;
  TKxExportDataDialog* dialog_ = nullptr;
  std::unique_ptr<TTransportConnection> connection_;
  TTransactionEngine* engine_ = nullptr;
};

// Unit "DP_Export": the plugin class in the plugin registry.
void RegisterDataExportPlugin();

}  // namespace kx
