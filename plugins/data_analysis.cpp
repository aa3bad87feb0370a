/*
 * Checks the references between stored objects on a background thread and shows the outcome in a
 * modal dialog. The dialog's button posts the start command; the plugin's message handler looks up
 * the session and engine and starts the runner, whose thread walks the objects and queues status
 * and result records. DeliverPending empties that queue onto the connection, and the same handler,
 * at the dialog's end, turns each record into text. The two threads share the mutex-guarded outbox
 * and a few atomic flags. A run must be joined before the runner is destroyed.
 */
#include "plugins/data_analysis.h"

#include <exception>
#include <utility>

#include "controls/button.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_panel.h"
#include "controls/kx_tool_bar.h"
#include "controls/scroll_box.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/dobj_trash.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/obj_headers.h"
#include "objmodel/obj_states.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/clock.h"
#include "platform/clock_setter.h"
#include "platform/date_time_text.h"
#include "platform/scope_exit.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "scenario/client_session.h"
#include "scenario/designer_actions.h"
#include "scenario/main_form.h"
#include "scenario/server_application.h"
#include "scenario/server_session.h"
#include "scenario/transport.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

double ClockDateTime() {
  platform::LocalDateTimeMs now;
  now.Time = platform::Clock().Now();
  return platform::LocalToDateTime(now);
}

// The time of day of a general date-time text ("dd.mm.yyyy h:mm:ss"): the part after the blank; a text
// of a date alone is midnight; another text shows as it came.
std::string LongTimeOf(const std::string& text) {
  // "dd.mm.yyyy 7:08:09" gives "7:08:09". An empty text passes through unchanged, so a result
  // field that is absent shows as nothing.
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) return text.substr(blank + 1);
  // The size is tested first so that positions 2 and 5 exist. Only the two dots are looked at, not
  // the digits.
  if (text.size() == 10 && text[2] == '.' && text[5] == '.') return "0:00:00";
  return text;
}

bool Deleted(TStructValEx& object) { return ObjStateFlag(object, kHeaderDeletedFlag) != 0; }
bool Destroyed(TStructValEx& object) { return ObjStateFlag(object, kHeaderDestroyedFlag) != 0; }

// The objects each element of the reference attribute holds, in element order.
void ForEachReference(TDataEngine& engine, TStructValEx& object, TAttr& attr,
                      const std::function<void(int32_t element, uint32_t target)>& visit) {
  // Array elements count from 1 and a plain attribute has the single element 0. With ElementCount
  // 3 the loop visits 1, 2, 3; with ElementCount 0 it runs from 1 to 0 and visits nothing.
  const int32_t first = attr.IsArray() ? 1 : 0;
  const int32_t last = attr.IsArray() ? attr.ElementCount : 0;
  for (int32_t e = first; e <= last; ++e) {
    if (IsNoValueFill(object.GetState(attr.IDA, e))) continue;
    std::unique_ptr<TCustomVal> value = engine.ReadSlot(object, attr, e, nullptr, nullptr);
    // A list is visited entry by entry under the same element number, so several targets can be
    // reported for one element.
    if (auto* list = dynamic_cast<TListVal*>(value.get())) {
      const int32_t count = list->Count();
      // Closes the cursor on the way out even when a read or the visitor throws.
      auto close = ScopeExit([&] { list->CloseCursor(); });
      for (int32_t i = 0; i < count; ++i) {
        list->SetPosition(i);
        // Entries that are no object address, or whose object number is 0, refer to nothing and
        // are passed over without a report.
        if (const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetData()); address && address->GetObjectID())
          visit(e, address->GetObjectID());
      }
    } else if (const auto* atom = dynamic_cast<const TAtomVal*>(value.get())) {
      if (const auto* address = dynamic_cast<const TAtomDataAddr*>(atom->GetValue()); address && address->GetObjectID())
        visit(e, address->GetObjectID());
    }
  }
}

// When Held is false the other two flags were not read and stay false, so test Held first.
struct TTargetState {
  bool Held = false, Deleted = false, Destroyed = false;
};

TTargetState TargetState(uint32_t ido) {
  TTargetState state;
  // The store is asked before a view is made, so a missing target comes back as a plain state and
  // not as a failed read of the referring object.
  if (!SessionHoldsObject(ido)) return state;
  state.Held = true;
  std::unique_ptr<TStructValEx> target = TStructValEx::CreateById(ido);
  if (!target) return state;
  state.Deleted = Deleted(*target);
  state.Destroyed = Destroyed(*target);
  return state;
}

// Adds the violations of one object to the result. An exception leaves through here to the walk,
// which counts the object as unreadable; violations found before the throw stay counted.
void CheckObject(TDataEngine& engine, uint32_t ido, TIntegrityResult& result) {
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
  if (!object || !object->Type) RaiseKxErrorFmt(kNoSuchType, {object ? object->GetIDT() : 0});
  // Returning normally means the caller still counts the object as checked.
  if (Destroyed(*object)) return;  // waits for its release; holds nothing live
  const bool deleted = Deleted(*object);
  for (TAttr* attr = nullptr; object->Type->NextAttr(attr);) {
    // Passes over the object's own kIdaObject attribute, dynamic attributes and attributes that
    // hold no reference.
    if (attr->IDA == kIdaObject || attr->isDynamic() || !object->IsRefAttr(attr->IDA)) continue;
    ForEachReference(engine, *object, *attr, [&](int32_t element, uint32_t target) {
      const TTargetState state = TargetState(target);
      // The dangling case is tested first and the cascade case only otherwise, so one reference
      // adds at most one violation.
      if (!state.Held || state.Destroyed) {
        ++result.Violations;
        result.Problems.push_back(Format(kIntegrityDangling, {int32_t(ido), attr->IDA, element, int32_t(target)}));
      } else if (deleted && (attr->DelTrigger == 1 || attr->DelTrigger == 2) && !state.Deleted) {
        // A deleted object 5 whose DelTrigger is 1 and whose target 9 is held but not deleted
        // lands here; with DelTrigger 0 it would not. A live object that refers to a deleted but
        // not destroyed one is no violation.
        ++result.Violations;
        result.Problems.push_back(Format(kIntegrityNoCascade, {int32_t(ido), attr->IDA, element, int32_t(target)}));
      }
    });
  }
}

}  // namespace

// ---- the check ----

TIntegrityResult CheckReferentialIntegrity(TTransactionEngine& engine, uint32_t userIDO,
                                           const TIntegrityProgress& progress) {
  TIntegrityResult result;
  result.Start = ClockDateTime();
  engine.BeginRead(static_cast<int32_t>(userIDO));
  // Made after BeginRead has returned, so EndRead runs just for a session that was opened, and
  // also when the walk stops early or throws.
  auto end = ScopeExit([&] { engine.EndRead(); });
  TState2* state = ThreadContext->GetState();
  // Without a state the last number is 0, the walk is empty and Total is 0.
  const uint32_t last = state ? state->GetLastObjectID() : 0;
  std::vector<uint32_t> held;
  // The test for 0 ends the loop if last is 4294967295: the increment then wraps to 0, which is
  // still not above last.
  for (uint32_t ido = 1; ido <= last && ido != 0; ++ido)
    if (SessionHoldsObject(ido)) held.push_back(ido);
  // The numbers are gathered before the first object is read, so progress reports can give the
  // total from the start.
  result.Total = static_cast<int32_t>(held.size());
  TDataEngine& data = SessionDataEngine();
  for (uint32_t ido : held) {
    try {
      CheckObject(data, ido, result);
      // Reached only when CheckObject did not throw, so Checked + Unreadable is the number of
      // objects walked so far.
      ++result.Checked;
    } catch (const std::exception& e) {
      // One object that fails to read does not end the run; the walk goes on with the next.
      ++result.Unreadable;
      result.Problems.push_back(Format(kIntegrityUnreadable, {int32_t(ido), std::string(e.what())}));
      TSysLog::WriteTo(kDObjEnumerationChannel, result.Problems.back());
    }
    // Asked after each object, read or not. On false the result is still completed and returned,
    // with Checked + Unreadable possibly below Total.
    if (progress && !progress(result)) break;
  }
  for (const std::string& problem : result.Problems) TSysLog::WriteTo(kIntegrityMonitoringChannel, problem);
  result.End = ClockDateTime();
  return result;
}

// The field numbers are the contract with IntegrityResultText, so change both together. The
// problem texts are not sent; they go only to the log.
void WriteIntegrityResult(const TIntegrityResult& result, TObjMaker& record) {
  record.SetStr(1, platform::GeneralDateTimeText(result.Start));
  record.SetStr(2, platform::GeneralDateTimeText(result.End));
  record.SetInt(3, result.Checked);
  record.SetInt(4, result.Violations);
  record.SetInt(5, result.Unreadable);
  record.SetInt(6, result.Total);
}

std::string IntegrityResultText(const TObjMaker& record) {
  // The cell's type is checked before the read, so a missing or differently typed field shows as
  // empty text, or as 0 in the number reader below.
  auto str = [&](uint32_t field) {
    const TCell* cell = record.FindCell(field);
    return cell && GetCellType(cell) == CELL_STR ? record.GetStr(field) : std::string();
  };
  auto num = [&](uint32_t field) {
    const TCell* cell = record.FindCell(field);
    return cell && GetCellType(cell) == CELL_INT ? record.GetInt(field) : 0;
  };
  const std::string crlf = "\r\n";
  // The lines follow the display order, not the field order: fields 1, 6, 3, 4, 5, 2.
  return Format(kResultStarted, {LongTimeOf(str(1))}) + crlf + Format(kResultTotal, {num(6)}) + crlf +
         Format(kResultChecked, {static_cast<uint32_t>(num(3))}) + crlf +
         Format(kResultViolations, {num(4)}) + crlf + Format(kResultUnknown, {num(5)}) + crlf +
         Format(kResultEnded, {LongTimeOf(str(2))});
}

// ---- the server half's runner ----

TIntegrityCheckRunner::~TIntegrityCheckRunner() {
  // The flag makes the next progress call answer false, so the walk ends after the object in hand.
  // The join must follow because the thread uses this runner's members.
  stop_ = true;
  Join();
}

void TIntegrityCheckRunner::Join() {
  // A thread not yet started or already joined is not joinable, so repeated calls do nothing. Join
  // does not raise stop_ itself.
  if (thread_.joinable()) thread_.join();
}

void TIntegrityCheckRunner::Queue(int32_t command, TObjMaker& record) {
  TMessage message;
  message.Command = command;
  // The message takes ownership of the record's object before the lock is taken, which keeps the
  // lock to the push alone. Both the check thread and the starting thread come through here.
  message.Record.reset(record.ExtractObject(true));
  std::lock_guard<std::mutex> hold(lock_);
  outbox_.push_back(std::move(message));
}

void TIntegrityCheckRunner::Status(std::string_view text) {
  TObjMaker record;
  record.SetStr(1, text);
  Queue(kDataAnalysisStatus, record);
}

std::vector<TIntegrityCheckRunner::TMessage> TIntegrityCheckRunner::TakeMessages() {
  std::lock_guard<std::mutex> hold(lock_);
  // Swaps in an empty list under the lock, so each message is handed out once and in the order
  // queued.
  return std::exchange(outbox_, {});
}

// Each refusal only queues a status text and returns, leaving a run in progress untouched. The
// caller must deliver the outbox afterwards. The engine is kept as a bare pointer and must outlive
// the run.
void TIntegrityCheckRunner::Start(TTransactionEngine* engine, bool hasSession, uint32_t userIDO, int32_t userKind) {
  // The designer kind before anything runs.
  if (!hasSession || !engine) return Status(kIntegrityNoSession);
  if (userKind != 2) return Status(kIntegrityNotDesigner);
  // The exchange tests and claims the runner in one step, so two starts cannot both get past it.
  if (running_.exchange(true)) return Status(kIntegrityRunning);
  // Needed even though running_ was false: assigning to a std::thread that is still joinable
  // terminates the program.
  Join();  // the run before has ended
  stop_ = false;
  // Each run gets a fresh flag, so a waiter still holding the previous one keeps seeing that run
  // as ended.
  finished_ = std::make_shared<std::atomic<bool>>(false);
  // Queued before the thread exists, so it precedes any progress or result of this run.
  Status(kIntegrityStarted);
  thread_ = std::thread([this, engine, userIDO, finished = finished_] {
    uint64_t lastStatus = platform::Clock().TickMs();
    try {
      const TIntegrityResult result = CheckReferentialIntegrity(*engine, userIDO, [&](const TIntegrityResult& sofar) {
        const uint64_t now = platform::Clock().TickMs();
        // At most one text a second: with lastStatus 5000, a tick of 5999 sends nothing and 6000
        // does.
        if (now - lastStatus >= 1000) {
          lastStatus = now;
          Status(Format(kIntegrityProgress, {sofar.Checked + sofar.Unreadable, sofar.Total, sofar.Violations}));
        }
        return !stop_.load();
      });
      // A run stopped through stop_ also comes here and queues its partial result.
      TObjMaker record;
      WriteIntegrityResult(result, record);
      Queue(kDataAnalysisResult, record);
    } catch (const std::exception& e) {
      // An exception leaving the thread function would end the process, so it becomes a log entry
      // and a status text.
      TSysLog::WriteTo(kDataAnalysisChannel, e.what());
      Status(Format(kIntegrityFailed, {std::string(e.what())}));
    }
    // Both flags change after the last message is queued, so whoever sees them set finds the run's
    // whole output in the outbox.
    running_ = false;
    finished->store(true);
  });
}

// ---- the dialog ----

TDataAnalysisDialog::TDataAnalysisDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kDataAnalysisDialogCaption);
  SetButtons(dbOk);
  SetBounds(0, 0, 380, 260);
  // The content lives in a panel of the client layout: aligned straight into the form's client panel it
  // would cover the row of dialog buttons.
  SetCurrentLayout(ClientLayout());
  auto* host = AddControl<TKxPanel>();
  host->SetOptions(host->Options() | kpoNoFrame);
  host->SetFrameWidth(0);
  auto* bar = new TKxToolBar(this);
  bar->SetParent(host);
  bar->SetAlign(platform::alTop);
  runButton_ = bar->AddImageButton(kDataAnalysisRunImage, kDataAnalysisRunHint, [this](TObject*) { RunCheck(); });
  label_ = new TKxLabel(this);
  label_->SetParent(host);
  label_->SetAlign(platform::alClient);
  label_->SetWidth(350);
  label_->SetHint(std::string(kDataAnalysisTextCaption));
  // Must come after label_ is made, since SetText writes to it.
  SetText(kDataAnalysisInitialText);
}

void TDataAnalysisDialog::RunCheck() {
  // Only posts the request; the answers arrive later as messages that call SetText.
  if (plugin_ && plugin_->AnalysisConnection()) plugin_->AnalysisConnection()->PostCommand(kDataAnalysisStart);
}

void TDataAnalysisDialog::SetText(std::string_view text) {
  text_ = text;
  label_->Text().SetText(text_);
  label_->Invalidate();
}

// ---- the plugin ----

TAppDataAnalysisPlugin::TAppDataAnalysisPlugin(platform::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = std::string(kDataAnalysisCaption);
  Description = std::string(kDataAnalysisCaption);
  Group = std::string(kAdministratorGroup);
  ImageName = std::string(kDataAnalysisImage);
}

TAppDataAnalysisPlugin::~TAppDataAnalysisPlugin() {
  // The check thread must be done before the members it works with go, and the connection's
  // handler refers to this plugin.
  runner_.Join();
  connection_.reset();
}

void TAppDataAnalysisPlugin::AfterConstruction() {
  // The endpoint is the unit's name on both sides.
  TCoreCustomPlugin::AfterConstruction();
  // Only a client application gets the menu action; elsewhere action_ stays null, which the
  // session methods test for.
  if (TClientApplication* client = GetClientApplication()) {
    action_ = TKxAction::CreateWithShortCut(this, kDataAnalysisCaption, kDataAnalysisImage,
                                            platform::ShortCut('D', ssCtrl | ssAlt), [this](TObject*) { OpenDialog(); });
    action_->SetHint(std::string(kDataAnalysisCaption));
    action_->SetCategory(std::string(kAdministratorGroup));
    // Stays disabled until SessionStarted offers it to the user.
    action_->SetEnabled(false);
    if (client->GetDesktop()) client->AddActions({action_});
  }
  if (!application_ || !application_->Transport()) return;
  const std::string name(kDataAnalysisEndpoint);
  // One handler serves both directions; the command number tells which end is being addressed.
  connection_ = std::make_unique<TTransportConnection>(
      application_->Transport(), name, name,
      [this](int32_t command, TObjMaker& request, TObjMaker* reply) { HandleAnalysisMessage(command, request, reply); });
  timer_ = new platform::TTimer(this);
  timer_->SetInterval(100);
  timer_->OnTimer = [this](TObject*) { DeliverPending(); };
}

void TAppDataAnalysisPlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  if (!action_) return;
  TClientApplication* client = GetClientApplication();
  OfferToDesignersOnly(client ? client->GetClientSession() : nullptr, action_);
}

void TAppDataAnalysisPlugin::SessionStopped() {
  TCoreNetworkPlugin::SessionStopped();
  if (action_) action_->SetEnabled(false);
}

void TAppDataAnalysisPlugin::OpenDialog() {
  TClientApplication* client = GetClientApplication();
  auto* dialog = new TDataAnalysisDialog(nullptr);
  // Messages that arrive while the dialog is open find it through this pointer.
  dialog_ = dialog;
  auto done = ScopeExit([&] {
    // Cleared before the dialog is freed, so a late message is dropped instead of reaching a dead
    // dialog. Closing the dialog does not stop the check.
    dialog_ = nullptr;
    dialog->Free();
  });
  dialog->SetPlugin(this);
  if (client && client->GetDesktop()) dialog->SetParent(client->GetDesktop());
  if (ModalHook)
    ModalHook(*dialog);
  else
    dialog->ShowModal();
}

void TAppDataAnalysisPlugin::HandleAnalysisMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  (void)reply;
  switch (command) {
    case kDataAnalysisStart: {
      // The sending session: the in-process one in local mode, else the connection's on the server.
      auto* session = dynamic_cast<TServerSession*>(GetServerSession());
      if (!session) session = GetCurrentServerSession();
      TTransactionEngine* engine = engine_ ? engine_ : GetTransactionEngine();
      // A missing session or engine is passed on as it is, because Start words the refusal.
      runner_.Start(engine, session != nullptr, session ? session->GetUserIDO() : 0,
                    session ? session->LoginInfo().UserKind : 0);
      DeliverPending();  // the refusal or the start
      auto* server = dynamic_cast<TServerApplication*>(application_);
      // A server with a work runner delivers through it; otherwise the timer polls the outbox.
      if (server && server->LoginHashRunner())
        ScheduleServerDelivery();
      else if (timer_)
        timer_->SetEnabled(true);
      break;
    }
    case kDataAnalysisResult:
      if (dialog_) dialog_->SetText(IntegrityResultText(request));
      break;
    case kDataAnalysisStatus:
      if (dialog_) {
        const TCell* text = request.FindCell(1);
        dialog_->SetText(text && GetCellType(text) == CELL_STR ? request.GetStr(1) : std::string());
      }
      break;
    default:
      TSysLog::WriteTo(kDataAnalysisChannel, kDataAnalysisUnknownCommand);
      break;
  }
}

void TAppDataAnalysisPlugin::DeliverPending() {
  std::vector<TIntegrityCheckRunner::TMessage> messages = runner_.TakeMessages();
  if (timer_ && messages.empty() && !runner_.Running()) timer_->SetEnabled(false);
  // The messages have already been taken, so without a connection they are discarded.
  if (!connection_) return;
  for (TIntegrityCheckRunner::TMessage& message : messages) {
    TObjMaker record;
    // Ownership moves from the message to this record, which is why the cells are cloned for the
    // post below.
    record.SetObject(message.Record.release());
    TTransportArgs args;
    const uint32_t count = record.GetFieldCount(0);
    for (uint32_t f = 1; f <= count; ++f) {
      const TCell* cell = record.FindCell(f);
      // A missing field is sent as null to keep the later ones in place: with fields 1 and 3 set,
      // three arguments go out.
      args.push_back(cell ? TMakerValue(CloneCell(cell)) : TMakerValue(nullptr));
    }
    connection_->Post(message.Command, args);
  }
}

void TAppDataAnalysisPlugin::ScheduleServerDelivery() {
  auto* server = dynamic_cast<TServerApplication*>(application_);
  if (!server || !server->LoginHashRunner()) return;
  std::shared_ptr<std::atomic<bool>> finished = runner_.Finished();
  // The wait runs on a pool thread and touches only the shared flag; the delivery runs on the dispatch
  // thread, and never once the connection (and this plugin) has gone.
  server->LoginHashRunner()(
      [finished] {
        // Waits at most 20 times 50 ms, one second, and then gives the pool thread back even if
        // the check goes on.
        for (int i = 0; i < 20 && !finished->load(); ++i) platform::Clock().Sleep(50);
        return finished->load();
      },
      [this](bool ended) {
        // The flag was read before this delivery, so when ended is true the final message is
        // already in the outbox and no further wait is needed.
        DeliverPending();
        if (!ended) ScheduleServerDelivery();
      });
}

void RegisterDataAnalysisPlugin() {
  if (!PluginClassesStarted()) return;
  TClassList& plugins = PluginClasses();
  // The look-up by class name makes a second call do nothing.
  if (!plugins.FindClassOrNil(TAppDataAnalysisPlugin::StaticClass().Name())) plugins.Register<TAppDataAnalysisPlugin>();
}

}  // namespace kx
