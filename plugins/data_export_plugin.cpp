#include "plugins/data_export_plugin.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/kx_action.h"
#include "engine/data_starter.h"
#include "engine/quick_actions.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/routes.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "plugins/export_task.h"
#include "scenario/client_session.h"
#include "scenario/designer_actions.h"
#include "scenario/main_form.h"
#include "scenario/server_session.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// The text a value is written as: an atomic value's own text once it holds one, so a false logic value
// reads "false" and a zero "0" (the view's emptiness counts the kind's zero as empty); a value never
// written, or written empty, gives empty text, so that the table tells it from a zero.
std::string ValueText(const TCustomVal* value) {
  if (!value) return {};
  if (const auto* atomic = dynamic_cast<const TAtomVal*>(value))
    return TAtomVal::IsEmptyValue(atomic) ? std::string() : atomic->GetText();
  return value->IsEmpty() ? std::string() : value->GetText();
}

// The views one object's row reads from: the object itself, and the object each path leads to, walked
// once per row however many attributes share the path.
class TRowViews {
 public:
  explicit TRowViews(std::unique_ptr<TStructValEx> object) : object_(std::move(object)) {}

  // The text of the attribute address's value: the path's steps walked through references (a step that
  // cannot be taken, such as an empty reference, gives empty text), then the last attribute's value.
  std::string Text(const TOMAttrAddr* address) {
    if (!address || !object_) return {};
    TStructValEx* view = address->Path.empty() ? object_.get() : Walked(address->Path);
    if (!view) return {};
    return ValueText(view->GetAttrVal(address->IDA, address->Elem).get());
  }

 private:
  TStructValEx* Walked(const std::vector<TOMStep>& path) {
    for (auto& [walkedPath, view] : walked_)
      if (walkedPath == path) return view.get();
    walked_.emplace_back(path, Walk(path));
    return walked_.back().second.get();
  }

  // The view at the end of the path, none when a step cannot be taken. A reference step opens a view of
  // the referenced object straight from the value read once (no copy of the view, no second read).
  std::unique_ptr<TStructValEx> Walk(const std::vector<TOMStep>& path) const {
    std::unique_ptr<TStructValEx> view;
    const TStructValEx* from = object_.get();
    for (const TOMStep& step : path) {
      TStructValEx& at = view ? *view : const_cast<TStructValEx&>(*from);
      if (at.IsRefAttr(step.IDA)) {  // an attribute of the map whose value is another object's address
        std::unique_ptr<TCustomVal> value = at.GetAttrVal(step.IDA, step.Elem);
        const auto* reference = AtomOfView<TAtomDataAddr>(value.get());
        if (!reference || reference->GetObjectID() == 0) return nullptr;
        view = TStructValEx::CreateByAddr(*reference);
        continue;
      }
      if (!view) view = from->CloneView();
      if (!view->CanStep(step.IDA, step.Elem)) return nullptr;
      view->StepInto(step.IDA, step.Elem);
    }
    return view ? std::move(view) : from->CloneView();
  }

  std::unique_ptr<TStructValEx> object_;
  std::vector<std::pair<std::vector<TOMStep>, std::unique_ptr<TStructValEx>>> walked_;
};

void ExportClass(TDeclaration& declaration, TEDSClass& record, int32_t number, const TExportSend& send) {
  const TOMTypeAddr* address = record.Class();
  const int32_t idt = address ? address->IDT : 0;
  TType* type = idt > 0 && idt <= declaration.Types().GetCount() ? declaration.Types().GetType(idt) : nullptr;
  if (!type) RaiseKxErrorFmt(kExportNoClass, {number, idt});
  std::unique_ptr<TCustomVal> value = RootListValue(*type);
  auto* list = dynamic_cast<TListVal*>(value.get());
  const int32_t count = list ? list->Count() : 0;
  send(kExportClassStart, {number, count});
  if (count == 0) return;
  const int32_t attrs = record.AttrCount();
  std::vector<const TOMAttrAddr*> addresses;
  for (int32_t k = 1; k <= attrs; ++k) addresses.push_back(record.Attr(k)->Attr());
  // Field k of a row is the k-th attribute's text: the fields are stored in one go below the root.
  std::vector<TRouteId> ids;
  for (int32_t k = 1; k <= attrs; ++k) {
    ids.push_back(static_cast<TRouteId>(k));
    ids.push_back(0);
  }
  std::vector<PCell> cells(static_cast<size_t>(attrs));
  std::vector<std::string> texts(cells.size());
  int32_t position = 0;
  list->First();
  do {
    ++position;
    const auto* objectAddr = dynamic_cast<const TAtomDataAddr*>(list->GetData());
    TRowViews views(objectAddr && objectAddr->GetObjectID() != 0 ? TStructValEx::CreateByAddr(*objectAddr) : nullptr);
    TCellPtr row(CreateObject(CELL_OBJECT, 0));
    for (size_t k = 0; k < cells.size(); ++k) texts[k] = views.Text(addresses[k]);  // a failed read makes no cell
    for (size_t k = 0; k < cells.size(); ++k) cells[k] = MakeStrCell(texts[k]);
    SetObjectCellsBelow(row.get(), EmptyRoute(), ids.data(), cells.data(), cells.size());
    send(kExportRow, {TMakerValue(CompactObjectCopy(row.get())), position});
  } while (MoveListValNext(*list, true));
}

}  // namespace

void RunExportOnServer(TTransactionEngine& engine, uint32_t userIDO, TExportDataScheme& task, const TExportSend& send) {
  engine.BeginRead(static_cast<int32_t>(userIDO));
  try {
    TDeclaration* declaration = engine.GetDeclaration();
    if (!declaration) RaiseKxError(kNoSessionDeclaration);
    for (int32_t n = 1, count = task.ClassCount(); n <= count; ++n) ExportClass(*declaration, *task.Class(n), n, send);
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
}

void ServeExportCommand(TTransactionEngine& engine, const TExportRequester& requester, const TObjMaker& request,
                        const TExportSend& send) {
  if (requester.UserKind != 2) RaiseKxError(kExportNotDesigner);
  std::unique_ptr<TExportDataScheme> task = ReadExportTaskCell(request.FindCell(1));
  RunExportOnServer(engine, requester.UserIDO, *task, send);
}

// ---- the plugin ----

TAppExportPlugin::TAppExportPlugin(platform::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = std::string(kDataExportAction);
  Description = std::string(kDataExportAction);
  Group = std::string(kDataExportCategory);
  ImageName = std::string(kDataExportImage);
}

TAppExportPlugin::~TAppExportPlugin() {
  connection_.reset();  // unregisters the endpoint
}

void TAppExportPlugin::AfterConstruction() {
  // The endpoint is the connection's name on both sides, not the class name the base would register.
  TCoreCustomPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  if (client) {
    action_ = TKxAction::CreateInCategory(this, kDataExportCategory, kDataExportAction, kDataExportAction,
                                          kDataExportImage, [this](TObject*) { OpenExportDialog(); });
    action_->SetEnabled(false);
    if (client->GetDesktop()) client->AddActions({action_});
  }
  if (!application_ || !application_->Transport()) return;
  const std::string name(kDataExportEndpoint);
  connection_ = std::make_unique<TTransportConnection>(
      application_->Transport(), name, name,
      [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleExportMessage(command, request, reply); });
}

void TAppExportPlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  if (!action_) return;
  TClientApplication* client = GetClientApplication();
  OfferToDesignersOnly(client ? client->GetClientSession() : nullptr, action_);
}

void TAppExportPlugin::SessionStopped() {
  TCoreNetworkPlugin::SessionStopped();
  if (action_) action_->SetEnabled(false);
}

void TAppExportPlugin::CallExport(const TExportDataScheme& task) {
  if (!connection_) return;
  connection_->Call(kExportRun, {TMakerValue(CompactObjectCopy(task.Object()))});
}

void TAppExportPlugin::HandleExportMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  (void)reply;
  switch (command) {
    case kExportRun: {
      // The sending session: the in-process one in local mode, else the connection's on the server.
      auto* session = dynamic_cast<TServerSession*>(GetServerSession());
      if (!session) session = GetCurrentServerSession();
      TTransactionEngine* engine = engine_ ? engine_ : GetTransactionEngine();
      if (!session || !engine) RaiseKxError(kExportNoSession);
      const TExportRequester requester{session->GetUserIDO(), session->LoginInfo().UserKind};
      ServeExportCommand(*engine, requester, request, [this](int32_t c, const TTransportArgs& args) {
        if (connection_) connection_->Post(c, args);
      });
      break;
    }
    case kExportClassStart:
    case kExportRow:
      if (dialog_) ExportDialogMessage(*dialog_, command, request);
      break;
    default:
      TSysLog::WriteTo(kDataExportChannel, kExportUnknownCommand);
      break;
  }
}

void RegisterDataExportPlugin() {
  if (!PluginClassesStarted()) return;
  TClassList& plugins = PluginClasses();
  if (!plugins.FindClassOrNil(TAppExportPlugin::StaticClass().Name())) plugins.Register<TAppExportPlugin>();
}

}  // namespace kx
