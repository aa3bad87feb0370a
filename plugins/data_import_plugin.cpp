/*
 * Moves imported rows from the client's dialog into the model, with both ends of the exchange
 * here. OpenImportDialog hands the dialog server_, whose calls travel over connection_ to
 * HandleImportMessage; that resolves the session and engine and passes the command to
 * ServeImportCommand, which either applies one row's transaction or looks up an object by an
 * attribute's text. A failed lookup is raised to the caller, while a failed row comes back as text
 * in reply field 3. AfterConstruction has to run first, since it makes the action, the connection
 * and server_ that the other methods test for null.
 */
#include "plugins/data_import_plugin.h"

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/kx_action.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/geometry_types.h"
#include "platform/ui/actions.h"
#include "platform/ui/messages.h"
#include "plugins/import_dialog.h"
#include "scenario/client_session.h"
#include "scenario/designer_actions.h"
#include "scenario/main_form.h"
#include "scenario/server_session.h"
#include "scenario/transport.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

void ChannelLog(std::string_view text) { TSysLog::WriteTo(kDataImportChannel, text); }

// The class ids (1-based positions in the action-class registry) command 4 accepts.
bool AcceptedActionClass(int32_t classId) {
  // The range test comes before the index: id 1 reads entry 0 and an id equal to size() reads the
  // last one. Testing for less than 1 first keeps a negative id from turning into a huge size_t.
  if (classId < 1 || static_cast<size_t>(classId) > kTransactionActionClassNames.size()) return false;
  const std::string_view name = kTransactionActionClassNames[static_cast<size_t>(classId) - 1];
  return name == "TActionCreateNewObject" || name == "TActionDObjSetCurrent" || name == "TActionSetAtomValue";
}

std::string ActionClassName(int32_t classId) {
  // An id outside the registry is given as its number, so the refusal can still say which class
  // was asked for.
  if (classId < 1 || static_cast<size_t>(classId) > kTransactionActionClassNames.size())
    return std::to_string(classId);
  return std::string(kTransactionActionClassNames[static_cast<size_t>(classId) - 1]);
}

// The record checked whole, then its actions read: everything that can be refused is refused here,
// before a modify session opens.
std::vector<std::unique_ptr<TOMDataAction>> ReadAcceptedActions(const TCell* record) {
  // The record must not be null here; ApplyImportTransaction deals with that case before calling.
  if (GetCellType(record) != CELL_OBJECT)
    RaiseKxErrorFmt(kImportNotTransaction, {std::string("ячейка типа "_cp) + GetCellTypeName(record)});
  try {
    // A whole record: one part of a record of several parts is refused with the damage it is.
    CheckJournalChain({record}, &ActionClasses());
  } catch (const EKxException& e) {
    // The checker's own text is kept inside the import error, so the caller learns what was
    // damaged.
    RaiseKxErrorFmt(kImportNotTransaction, {std::string(e.what())});
  }
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateFromRecord(CompactObjectCopy(record), true);
  // A single entry in List2 refuses the whole record; it is not skipped.
  if (transaction->List2->Count() != 0) RaiseKxErrorFmt(kImportActionRefused, {"список 2"_cp});
  std::vector<std::unique_ptr<TOMDataAction>> actions;
  // Entries count from 1, hence the <=. A refusal at entry 3 throws away the two actions already
  // gathered, and none of them has run.
  for (int32_t i = 1, count = transaction->List1->Count(); i <= count; ++i) {
    const TActionEntry entry = transaction->List1->GetEntry(i);
    if (!AcceptedActionClass(entry.ClassId)) RaiseKxErrorFmt(kImportActionRefused, {ActionClassName(entry.ClassId)});
    // The class test above sees only top-level entries, so a nested action would get past it. An
    // empty nested list is accepted.
    if (transaction->List1->HasNested(i) && transaction->List1->Nested(i)->Count() != 0)
      RaiseKxErrorFmt(kImportActionRefused, {"вложенные действия"_cp});
    std::unique_ptr<TOMDataAction> action = transaction->List1->GetAction(i);
    // A row makes its object under the next free number; a number the client names would make the
    // store reserve every number up to it.
    if (const auto* create = dynamic_cast<const TActionCreateNewObject*>(action.get()); create && create->IDO != 0)
      RaiseKxErrorFmt(kImportActionRefused, {"номер нового объекта задан клиентом"_cp});
    actions.push_back(std::move(action));
  }
  return actions;
}

}  // namespace

// ---- the server half ----

TImportApplyReply ApplyImportTransaction(TTransactionEngine& engine, uint32_t userIDO, const TCell* record) {
  TImportApplyReply reply;
  // No record is not an error: the default reply goes back and no modify session is opened.
  if (!record) {
    ChannelLog(kEmptyTransactionLog);
    return reply;
  }
  std::vector<std::unique_ptr<TOMDataAction>> actions = ReadAcceptedActions(record);
  // Stands outside the try, so EndModify(false) is reached only for a session that did open.
  engine.BeginModify(static_cast<int32_t>(userIDO));
  try {
    for (auto& action : actions) {
      std::string caption;
      // Actions run in record order, and the first one that returns false ends the row; its
      // caption names it in the error.
      if (!ThreadContext->ExecuteAction(*action)) {
        action->GetCaption(caption);
        RaiseKxErrorFmt(kImportActionFailed, {caption});
      }
    }
    // The row's result is whatever object the actions left current, so a transaction has to end
    // with its object current. Without one, or without an address, the number is 0 and the raise
    // below undoes the row.
    auto* current = dynamic_cast<TStructValEx*>(ThreadContext->GetCurrentObject());
    const TAtomDataAddr* address = current ? current->GetAddr() : nullptr;
    reply.IDO = address ? address->GetObjectID() : 0;
    if (reply.IDO == 0) RaiseKxError(kIdoZero);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  // Kept out of the try: if the commit itself throws, the handler does not end the same session a
  // second time.
  engine.EndModify(true);
  return reply;
}

// Walks the class's root list in order and returns the first object whose attribute text equals
// the key exactly, or 0. With texts "A", "B", "B" the key "B" gives the second object. A key that
// is absent costs a pass over the whole list.
uint32_t FindImportObject(TTransactionEngine& engine, uint32_t userIDO, int32_t idt, int32_t ida, std::string_view text) {
  engine.BeginRead(static_cast<int32_t>(userIDO));
  uint32_t found = 0;
  try {
    TDeclaration* declaration = engine.GetDeclaration();
    // A class or attribute the model lacks has no object to find.
    TType* type = declaration && idt > 0 && idt <= declaration->Types().GetCount() ? declaration->Types().GetType(idt)
                                                                                    : nullptr;
    // The bounds are tested before GetAttr: with 5 attributes, 5 is looked up while 0 and 6 are
    // not. A valid position may still hold no attribute.
    const bool hasAttr = type && ida > 0 && ida <= type->Attrs().GetCount() && type->GetAttr(ida);
    std::unique_ptr<TCustomVal> value = hasAttr ? RootListValue(*type) : nullptr;
    auto* list = dynamic_cast<TListVal*>(value.get());
    // The loop reads an element before it tests for the next, so an empty list must be kept out.
    if (list && list->Count() > 0) {
      list->First();
      do {
        const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetData());
        // In a do-while, continue jumps to the condition, so a skipped element still moves the
        // list on.
        if (!address || address->GetObjectID() == 0) continue;
        std::unique_ptr<TStructValEx> object = TStructValEx::CreateByAddr(*address);
        if (!object) continue;
        std::unique_ptr<TCustomVal> attr = object->GetAttrVal(ida, 0);
        if (attr && attr->GetText() == text) {
          found = address->GetObjectID();
          break;
        }
      } while (MoveListValNext(*list, true));
    }
  } catch (...) {
    // The list and the values read from it are locals of the try block, so they are gone before
    // the read session ends, on this path and on the normal one.
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return found;
}

namespace {

// Field n of command 5 of the cell type, or the clear error.
const TCell* RequestField(const TObjMaker& request, uint32_t field, uint8_t type) {
  const TCell* cell = request.FindCell(field);
  if (!cell) RaiseKxErrorFmt(kImportBadRequest, {static_cast<int32_t>(field), "отсутствует"_cp});
  if (GetCellType(cell) != type)
    RaiseKxErrorFmt(kImportBadRequest, {static_cast<int32_t>(field), std::string("типа "_cp) + GetCellTypeName(cell)});
  return cell;
}

}  // namespace

void ServeImportCommand(TTransactionEngine& engine, const TImportRequester& requester, int32_t command,
                        const TObjMaker& request, TObjMaker* reply, std::string_view className) {
  // An unknown command is logged and the reply left untouched.
  if (command != kImportApplyRow && command != kImportFindByKey) {
    ChannelLog(std::string(kUnknownCommandLog) + std::string(className) + std::string(kUnknownCommandLog2) +
              std::to_string(command));
    return;
  }
  if (command == kImportFindByKey) {
    if (requester.UserKind != 2) RaiseKxError(kImportNotDesigner);
    // Types are checked before GetInt and GetStr read these fields, so a malformed request gets an
    // error naming the field.
    RequestField(request, 1, CELL_INT);
    RequestField(request, 2, CELL_INT);
    RequestField(request, 4, CELL_STR);
    const uint32_t ido =
        FindImportObject(engine, requester.UserIDO, request.GetInt(1), request.GetInt(2), request.GetStr(4));
    // 0 is sent as well, and means that no object matched.
    if (reply) reply->SetCardinal(1, ido);
    return;
  }
  TImportApplyReply answer;
  // The designer check sits inside the try, so a refused user gets the refusal as reply text, like
  // any other failed row.
  try {
    if (requester.UserKind != 2) RaiseKxError(kImportNotDesigner);
    answer = ApplyImportTransaction(engine, requester.UserIDO, request.FindCell(1));
  } catch (const std::exception& e) {
    ChannelLog(std::string(className) + std::string(kServerSideError) + e.what());
    answer.IDO = 0;
    answer.Error = e.what();
  }
  // Without a reply the row has still been applied or refused; only the answer is dropped.
  if (!reply) return;
  if (answer.Error.empty())
    reply->SetCardinal(2, answer.IDO);
  else
    reply->SetStr(3, answer.Error);
}

// ---- the client half's calls ----

uint32_t TConnectionImportServer::FindByKey(int32_t idt, int32_t ida, int32_t element, std::string_view text) {
  // The arguments become fields 1 to 4 in this order, so the text is the field 4 the server half
  // reads. A missing or non-integer answer gives 0, the same as not found.
  TObjMaker& reply = connection_.Call(kImportFindByKey, {idt, ida, element, text});
  const TCell* cell = reply.FindCell(1);
  return cell && GetCellType(cell) == CELL_INT ? reply.GetCardinal(1) : 0;
}

TImportApplyReply TConnectionImportServer::ApplyRow(PCell transaction) {
  TObjMaker& reply = connection_.Call(kImportApplyRow, {TMakerValue(transaction)});
  TImportApplyReply answer;
  // The server half fills field 2 or field 3, not both, so each is tested for presence and type
  // before it is read.
  if (const TCell* ido = reply.FindCell(2); ido && GetCellType(ido) == CELL_INT) answer.IDO = reply.GetCardinal(2);
  if (const TCell* error = reply.FindCell(3); error && GetCellType(error) == CELL_STR) answer.Error = reply.GetStr(3);
  return answer;
}

// ---- the plugin ----

TDataImportPlugin::TDataImportPlugin(platform::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = std::string(kDataImportAction);
  Description = std::string(kDataImportAction);
  Group = std::string(kDataImportCategory);
  ImageName = std::string(kDataImportImage);
}

TDataImportPlugin::~TDataImportPlugin() {
  // server_ works through a reference to the connection, so it has to go first.
  server_.reset();
  connection_.reset();  // unregisters the endpoint
}

void TDataImportPlugin::AfterConstruction() {
  // The endpoint is the unit's name on both sides, not the class name the base would register.
  TCoreCustomPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  // Without a client application no action is made and action_ stays null, which the session
  // handlers allow for.
  if (client) {
    action_ = TKxAction::CreateWithShortCut(this, kDataImportAction, kDataImportImage,
                                            platform::ShortCut('I', ssCtrl | ssAlt),
                                            [this](TObject*) { OpenImportDialog(); });
    action_->SetHint(std::string(kDataImportAction));
    action_->SetCategory(std::string(kDataImportCategory));
    action_->SetEnabled(false);
    if (client->GetDesktop()) client->AddActions({action_});
  }
  // Without a transport server_ also stays null, and OpenImportDialog then does nothing.
  if (!application_ || !application_->Transport()) return;
  const std::string name(kDataImportEndpoint);
  connection_ = std::make_unique<TTransportConnection>(
      application_->Transport(), name, name,
      [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleImportMessage(command, request, reply); });
  server_ = std::make_unique<TConnectionImportServer>(*connection_);
}

void TDataImportPlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  if (!action_) return;
  TClientApplication* client = GetClientApplication();
  // This governs only what the user is offered; ServeImportCommand checks the user kind again for
  // each command.
  OfferToDesignersOnly(client ? client->GetClientSession() : nullptr, action_);
}

void TDataImportPlugin::SessionStopped() {
  TCoreNetworkPlugin::SessionStopped();
  if (action_) action_->SetEnabled(false);
}

void TDataImportPlugin::OpenImportDialog() {
  TClientApplication* client = GetClientApplication();
  if (!client || !client->GetDesktop() || !server_) return;
  auto* dialog = new TKxImportDataDialog(client->GetDesktop(), *server_);
  // Frees the dialog on every way out, including an exception from the calls below.
  struct TFree {
    TKxImportDataDialog* d;
    ~TFree() { d->Free(); }
  } freeAtEnd{dialog};
  dialog->SetParent(client->GetDesktop());
  dialog->SetPlacement(kplParentCenter);
  dialog->ShowModal();
}

void TDataImportPlugin::HandleImportMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  // The sending session: the in-process one in local mode, else the connection's on the server.
  auto* session = dynamic_cast<TServerSession*>(GetServerSession());
  if (!session) session = GetCurrentServerSession();
  TImportRequester requester;
  if (session) {
    requester.UserIDO = session->GetUserIDO();
    requester.UserKind = session->LoginInfo().UserKind;
  }
  // Tested before the session and engine, so an unknown command is only logged even when both are
  // absent.
  if (command != kImportApplyRow && command != kImportFindByKey) {
    ChannelLog(std::string(kUnknownCommandLog) + ClassName() + std::string(kUnknownCommandLog2) + std::to_string(command));
    return;
  }
  // An engine set on the plugin takes precedence over the shared one.
  TTransactionEngine* engine = engine_ ? engine_ : GetTransactionEngine();
  if (!session || !engine) {
    // Same split as in ServeImportCommand: a lookup raises, a row gets its error in field 3.
    if (command == kImportFindByKey) RaiseKxError(kImportNoSession);
    ChannelLog(std::string(ClassName()) + std::string(kServerSideError) + std::string(kImportNoSession));
    if (reply) reply->SetStr(3, kImportNoSession);
    return;
  }
  ServeImportCommand(*engine, requester, command, request, reply, ClassName());
}

void RegisterDataImportPlugin() {
  // Does nothing until the plugin registry has started, and the name lookup keeps a second call
  // from registering the class twice.
  if (!PluginClassesStarted()) return;
  TClassList& plugins = PluginClasses();
  if (!plugins.FindClassOrNil(TDataImportPlugin::StaticClass().Name())) plugins.Register<TDataImportPlugin>();
}

}  // namespace kx
