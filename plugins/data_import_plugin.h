#pragma once
// TDataImportPlugin (unit "DP_DataImport"): the action that opens the data import, and both halves of
// the endpoint "DP_DataImport" (numbered-field records, doc/data_import_channel.md):
//   command 4  apply a row: field 1 the row's transaction in its stored form (a journal record,
//              engine/transaction.h); reply field 2 the IDO the transaction ended on, field 3 the error
//   command 5  find an object: field 1 IDT, 2 IDA, 3 element (not read), 4 the text; reply field 1 the
//              IDO of the first object of the class whose attribute reads exactly as the text, or 0
// In a network session the server half runs in the application server, in a local session in-process;
// both answer through ServeImportCommand.
//
// Safety (the server half answers any caller, while only designers get the action):
//   - commands 4 and 5 are served only for a session whose user has the designer kind (2): any other
//     caller, or a call without a server session, is refused (kImportNotDesigner / kImportNoSession);
//   - command 4 applies only the three actions the client half builds (TActionCreateNewObject,
//     TActionDObjSetCurrent, TActionSetAtomValue) in list 1 of the record, none nested and nothing in
//     list 2; any other refuses the whole transaction before anything runs;
//   - the modify session is opened for the user of the requesting session.
// Bad input: field 1 of command 4 that is not a sound journal record, or fields of command 5 that are
// missing or of the wrong type, give a clear error (command 4: in field 3; command 5: raised, so the
// transport answers it) and apply nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "plugins/import_sync.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"

namespace kx {

class TKxAction;
class TObjMaker;
class TTransactionEngine;
class TTransportConnection;

inline constexpr std::string_view kDataImportEndpoint = "DP_DataImport";
inline constexpr std::string_view kDataImportAction = "Импорт данных"_cp;
inline constexpr std::string_view kDataImportImage = "base::::down2";
inline constexpr std::string_view kDataImportCategory = "Системные"_cp;
inline constexpr int32_t kImportApplyRow = 4;
inline constexpr int32_t kImportFindByKey = 5;

// Log lines and errors (Windows-1251).
inline constexpr std::string_view kEmptyTransactionLog =
    "получен пустой транзакционный объект. Это ошибка. но исполнение продолжается"_cp;
inline constexpr std::string_view kIdoZero = "ошибка... IDO = 0"_cp;
inline constexpr std::string_view kServerSideError = " ошибка на серверной стороне ... "_cp;
inline constexpr std::string_view kUnknownCommandLog = "Серверная сторона плагина "_cp;
inline constexpr std::string_view kUnknownCommandLog2 = "получила неивестную команду: "_cp;
// Our own.
inline constexpr std::string_view kImportNotDesigner = "Импорт данных разрешен только разработчику"_cp;
inline constexpr std::string_view kImportNoSession = "Импорт данных: нет сеанса сервера"_cp;
inline constexpr std::string_view kImportActionRefused = "Импорт данных: недопустимое действие в транзакции: %s"_cp;
inline constexpr std::string_view kImportNotTransaction = "Импорт данных: поле 1 не является транзакцией: %s"_cp;
inline constexpr std::string_view kImportBadRequest = "Импорт данных: неверный запрос поиска: поле %d %s"_cp;
inline constexpr std::string_view kImportActionFailed = "Импорт данных: действие не выполнено: %s"_cp;

// Who sends a command: the user of the server session.
struct TImportRequester {
  uint32_t UserIDO = 0;
  int32_t UserKind = 0;
};

// The server half of one command on the engine (see the header comment). A refusal or bad input of
// command 5 raises EKxException; command 4 answers every failure in field 3. Another command writes
// the log line (named after className) and answers nothing.
void ServeImportCommand(TTransactionEngine& engine, const TImportRequester& requester, int32_t command,
                        const TObjMaker& request, TObjMaker* reply, std::string_view className = "TDataImportPlugin");
// Command 4 and command 5 directly (the server half's work after the requester check).
TImportApplyReply ApplyImportTransaction(TTransactionEngine& engine, uint32_t userIDO, const TCell* transaction);
uint32_t FindImportObject(TTransactionEngine& engine, uint32_t userIDO, int32_t idt, int32_t ida, std::string_view text);

// The client half's calls over a transport connection.
class TConnectionImportServer : public TImportServer {
 public:
  explicit TConnectionImportServer(TTransportConnection& connection) : connection_(connection) {}
  uint32_t FindByKey(int32_t idt, int32_t ida, int32_t element, std::string_view text) override;
  TImportApplyReply ApplyRow(PCell transaction) override;

 private:
  TTransportConnection& connection_;
};

class TDataImportPlugin : public TCoreNetworkPlugin {
  KX_CLASS(TDataImportPlugin, TCoreNetworkPlugin)
 public:
  // The action (client side; disabled until a designer's session starts).
  explicit TDataImportPlugin(platform::TComponent* owner);
  ~TDataImportPlugin() override;

  // Registers the handler of "DP_DataImport" on the application's transport; on the client the action
  // goes into the main window's action list.
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;

  // The action's handler: the data import dialog, modal on the desktop (none without a desktop or server).
  void OpenImportDialog();
  // The endpoint's handler.
  void HandleImportMessage(int32_t command, TObjMaker& request, TObjMaker* reply);

  TKxAction* ImportAction() const { return action_; }
  TTransportConnection* ImportConnection() const { return connection_.get(); }
  // The client half's server over the connection (none without a transport).
  TImportServer* Server() const { return server_.get(); }
  // The engine the server half works on: the one set here (tests), else the data starter's.
  void SetEngine(TTransactionEngine* engine) { engine_ = engine; }

 private:
  TKxAction* action_ = nullptr;
  std::unique_ptr<TTransportConnection> connection_;
  std::unique_ptr<TConnectionImportServer> server_;
  TTransactionEngine* engine_ = nullptr;
};

// Unit "DP_DataImport": the plugin class in the plugin registry and the log channel.
void RegisterDataImportPlugin();

}  // namespace kx
