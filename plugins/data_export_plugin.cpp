#include "plugins/data_export_plugin.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "controls/kx_action.h"
#include "engine/atom_reader.h"
#include "engine/data_starter.h"
#include "engine/quick_actions.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "platform/byte_order.h"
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
std::string AtomText(const TAtomValue* atom) { return !atom || atom->IsEmpty() ? std::string() : atom->GetText(); }

std::string ValueText(const TCustomVal* value) {
  if (!value) return {};
  if (const auto* atomic = dynamic_cast<const TAtomVal*>(value)) return AtomText(atomic->GetValue());
  return value->IsEmpty() ? std::string() : value->GetText();
}

// Views of stored objects opened once in the export's read session and read again by later rows (the
// suppliers every good refers to, the previous good a good refers to): nothing changes the store under a
// read session, so a view stays valid until the session ends. Beyond kHeld views the oldest are let go
// between rows (never during one, whose views are in use), and the views let go are bound to the next
// objects opened instead of making new ones: the view keeps its object access, which the read state
// moves to the next object, so a row opens its new object without making or freeing anything. An object
// let go stays in the store's cache until the cache needs the room. The objects' types are resolved
// with the session's type rule, worked out once.
class TObjectViews {
 public:
  static constexpr size_t kHeld = 256;

  TObjectViews() : rule_(TStructValEx::TypeRule()) {}

  // The view of the object (its address with no steps), opened on the first request.
  TStructValEx& Get(uint32_t ido) {
    size_t at = Home(ido);
    for (; table_[at].Ido != 0; at = (at + 1) & mask_)
      if (table_[at].Ido == ido) return *table_[at].View;
    std::unique_ptr<TStructValEx> view;
    if (!spare_.empty()) {
      view = std::move(spare_.back());
      spare_.pop_back();
      if (!view->RebindById(ido, rule_)) view.reset();
    }
    if (!view) view = TStructValEx::CreateById(ido, rule_);
    TStructValEx& held = *view;
    order_.emplace_back(ido, std::move(view));
    table_[at] = {ido, &held};
    if (order_.size() * 2 > table_.size()) Grow();
    return held;
  }
  // Between rows: the oldest views beyond kHeld are closed.
  void Trim() {
    while (order_.size() > kHeld) {
      Erase(order_.front().first);
      if (spare_.size() < kSpare)
        spare_.push_back(std::move(order_.front().second));
      order_.pop_front();
    }
  }

 private:
  // The index from object to view: open addressing in a flat table kept at most half full (a row
  // looks up a few objects among thousands held; a node-based map missed the processor's cache on
  // nearly every look-up and removal). Object 0 is never stored: 0 marks a free slot.
  struct TSlot {
    uint32_t Ido = 0;
    TStructValEx* View = nullptr;
  };
  size_t Home(uint32_t ido) const { return (static_cast<size_t>(ido) * 0x9E3779B1u) & mask_; }
  void Grow() {
    std::vector<TSlot> old(table_.size() * 2);
    old.swap(table_);
    mask_ = table_.size() - 1;
    for (const TSlot& slot : old)
      if (slot.Ido != 0) {
        size_t at = Home(slot.Ido);
        while (table_[at].Ido != 0) at = (at + 1) & mask_;
        table_[at] = slot;
      }
  }
  // Removes the object's slot and moves later slots of the same run back, so no look-up stops early.
  void Erase(uint32_t ido) {
    size_t hole = Home(ido);
    while (table_[hole].Ido != ido) {
      if (table_[hole].Ido == 0) return;
      hole = (hole + 1) & mask_;
    }
    for (size_t next = (hole + 1) & mask_; table_[next].Ido != 0; next = (next + 1) & mask_) {
      const size_t home = Home(table_[next].Ido);
      // The slot stays when its home lies cyclically in (hole, next].
      const bool stays = hole < next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (stays) continue;
      table_[hole] = table_[next];
      hole = next;
    }
    table_[hole] = {};
  }

  TTypeRule rule_;
  std::vector<TSlot> table_ = std::vector<TSlot>(4 * kHeld);
  size_t mask_ = 4 * kHeld - 1;
  std::deque<std::pair<uint32_t, std::unique_ptr<TStructValEx>>> order_;  // owns the views, oldest first
  // Views let go, to be bound to other objects (each still holds its last object until then).
  static constexpr size_t kSpare = 16;
  std::vector<std::unique_ptr<TStructValEx>> spare_;
};

// The atom as an object address; its exact class is looked at first (a cast costs more than the read
// of the address it would give).
const TAtomDataAddr* AsAddress(const TAtomValue* atom) {
  if (atom && typeid(*atom) == typeid(TAtomDataAddr)) return static_cast<const TAtomDataAddr*>(atom);
  return dynamic_cast<const TAtomDataAddr*>(atom);
}

// The object a data address names when it is a plain object address (no steps, no relation), which
// the shared views serve; 0 otherwise.
uint32_t PlainObject(const TAtomDataAddr& address) {
  return address.GetCount() == 0 && address.GetRelation() == 0 ? address.GetObjectID() : 0;
}

// How a class's rows are read, made once per class: the distinct paths of the attribute addresses (each
// walked once per row however many attributes share it) and, for each path step and each column, a reader
// of the stored value that refills one atom instead of making a value view per read.
struct TReadPlan {
  struct TPath {
    std::vector<TOMStep> Steps;
    std::vector<TAtomReader> StepReaders;  // one a step
  };
  struct TColumn {
    bool Valid = false;  // an attribute address (else the cell stays empty)
    int32_t Path = -1;   // into Paths; -1: the row's object itself
    int32_t IDA = 0;
    int32_t Elem = 0;
    TAtomReader Reader;
  };
  std::vector<TPath> Paths;
  std::vector<TColumn> Columns;

  explicit TReadPlan(const std::vector<const TOMAttrAddr*>& addresses) {
    Columns.resize(addresses.size());
    for (size_t k = 0; k < addresses.size(); ++k) {
      const TOMAttrAddr* address = addresses[k];
      if (!address) continue;
      TColumn& column = Columns[k];
      column.Valid = true;
      column.IDA = address->IDA;
      column.Elem = address->Elem;
      if (address->Path.empty()) continue;
      for (size_t p = 0; p < Paths.size() && column.Path < 0; ++p)
        if (Paths[p].Steps == address->Path) column.Path = static_cast<int32_t>(p);
      if (column.Path < 0) {
        column.Path = static_cast<int32_t>(Paths.size());
        Paths.push_back({address->Path, std::vector<TAtomReader>(address->Path.size())});
      }
    }
  }
};

// The views one object's row reads from: the object itself, and the object each path leads to, walked
// once per row. Objects reached by a plain reference come from the shared views; an address with steps of
// its own, or an embedded structure, is a view of this row's. One is made per class and started again
// for each row, so a row allocates nothing for its bookkeeping.
class TRowViews {
 public:
  TRowViews(TObjectViews& shared, TReadPlan& plan)
      : shared_(shared), plan_(plan), walked_(plan.Paths.size(), nullptr), tried_(plan.Paths.size(), false) {}

  // Starts the row of the object: the previous row's own views are freed and no path counts as walked.
  void Start(const TAtomDataAddr* object) {
    owned_.clear();
    object_ = nullptr;
    std::fill(walked_.begin(), walked_.end(), nullptr);
    std::fill(tried_.begin(), tried_.end(), false);
    if (!object || object->GetObjectID() == 0) return;
    if (PlainObject(*object)) {
      object_ = &shared_.Get(object->GetObjectID());
    } else {
      owned_.push_back(TStructValEx::CreateByAddr(*object));
      object_ = owned_.back().get();
    }
  }

  // The text of column k's value: the path's steps walked through references (a step that cannot be
  // taken, such as an empty reference, gives empty text), then the last attribute's value.
  std::string Text(size_t k) {
    TReadPlan::TColumn& column = plan_.Columns[k];
    if (!column.Valid || !object_) return {};
    TStructValEx* view = column.Path < 0 ? object_ : Walked(static_cast<size_t>(column.Path));
    if (!view) return {};
    if (const TAtomValue* atom = column.Reader.Read(*view, column.IDA, column.Elem)) return AtomText(atom);
    return ValueText(view->GetAttrVal(column.IDA, column.Elem).get());
  }

 private:
  TStructValEx* Walked(size_t path) {
    if (!tried_[path]) {
      walked_[path] = Walk(plan_.Paths[path]);
      tried_[path] = true;
    }
    return walked_[path];
  }

  TStructValEx* Own(std::unique_ptr<TStructValEx> view) {
    owned_.push_back(std::move(view));
    return owned_.back().get();
  }

  // The object a reference step leads to, read once through the step's reader (or its value view).
  TStructValEx* Follow(TStructValEx& at, const TOMStep& step, TAtomReader& reader, bool& mine) {
    std::unique_ptr<TCustomVal> value;
    const TAtomDataAddr* reference = nullptr;
    if (const TAtomValue* atom = reader.Read(at, step.IDA, step.Elem)) {
      reference = AsAddress(atom);
    } else {
      value = at.GetAttrVal(step.IDA, step.Elem);
      reference = AtomOfView<TAtomDataAddr>(value.get());
    }
    if (!reference || reference->GetObjectID() == 0) return nullptr;
    if (PlainObject(*reference)) {
      mine = false;
      return &shared_.Get(reference->GetObjectID());
    }
    mine = true;
    return Own(TStructValEx::CreateByAddr(*reference));
  }

  // The view at the end of the path, none when a step cannot be taken. A reference step takes the
  // referenced object's view from the address read once (no copy of the view, no second read).
  TStructValEx* Walk(TReadPlan::TPath& path) {
    TStructValEx* at = object_;
    bool mine = false;  // `at` is this row's own copy, which an embedded step may move
    for (size_t i = 0; i < path.Steps.size(); ++i) {
      const TOMStep& step = path.Steps[i];
      if (at->IsRefAttr(step.IDA)) {  // an attribute of the map whose value is another object's address
        at = Follow(*at, step, path.StepReaders[i], mine);
        if (!at) return nullptr;
        continue;
      }
      if (!mine) {
        at = Own(at->CloneView());
        mine = true;
      }
      if (!at->CanStep(step.IDA, step.Elem)) return nullptr;
      at->StepInto(step.IDA, step.Elem);
    }
    return at;
  }

  TObjectViews& shared_;
  TReadPlan& plan_;
  TStructValEx* object_ = nullptr;
  std::vector<std::unique_ptr<TStructValEx>> owned_;
  std::vector<TStructValEx*> walked_;  // a path's view once walked (null: a step could not be taken)
  std::vector<char> tried_;
};

void ExportClass(TDeclaration& declaration, TEDSClass& record, int32_t number, TObjectViews& shared,
                 const TExportSend& send) {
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
  TReadPlan plan(addresses);
  std::vector<std::string> texts(addresses.size());
  TRowViews views(shared, plan);
  TTransportArgs args;  // kept between rows: its room is made once
  int32_t position = 0;
  list->First();
  do {
    ++position;
    shared.Trim();
    views.Start(AsAddress(list->GetData()));
    for (size_t k = 0; k < texts.size(); ++k) texts[k] = views.Text(k);
    args.clear();
    args.emplace_back(MakeTextRowRecord(texts));
    args.emplace_back(position);
    send(kExportRow, args);
  } while (MoveListValNext(*list, true));
}

}  // namespace

PObject MakeTextRowRecord(std::span<const std::string> texts) {
  if (texts.empty()) {
    TObjectPtr empty(CreateObject(CELL_OBJECT, 0));
    return CompactObjectCopy(empty.get());
  }
  // The compact layout (doc/object_container.md): the container's header, the root link, the empty
  // header cell, the root NODE with one link a field, then each field's STR cell in field order.
  const size_t fields = texts.size();
  const uint64_t nodeAt = kObjectHeaderSize;
  uint64_t total = nodeAt + 4 + 4 * static_cast<uint64_t>(fields);
  for (const std::string& text : texts) total += 5 + static_cast<uint64_t>(text.size());
  if (total > kMaxCellSize) RaiseKxError(kCellTooLarge);
  PCell block = CreateCell(CELL_OBJECT, nullptr, static_cast<size_t>(total) - 4);
  auto* b = reinterpret_cast<uint8_t*>(block);
  EncodeFixed32(b + 4, static_cast<uint32_t>(nodeAt));
  EncodeFixed32(b + 8, 4);
  EncodeFixed32(b + nodeAt, static_cast<uint32_t>(4 + 4 * fields) | (static_cast<uint32_t>(CELL_NODE) << 24));
  uint64_t at = nodeAt + 4 + 4 * fields;
  for (size_t k = 0; k < fields; ++k) {
    const std::string& text = texts[k];
    EncodeFixed32(b + nodeAt + 4 + 4 * k, static_cast<uint32_t>(at));
    EncodeFixed32(b + at, static_cast<uint32_t>(5 + text.size()) | (static_cast<uint32_t>(CELL_STR) << 24));
    if (!text.empty()) std::memcpy(b + at + 4, text.data(), text.size());
    b[at + 4 + text.size()] = 0;
    at += 5 + text.size();
  }
  return block;
}

void RunExportOnServer(TTransactionEngine& engine, uint32_t userIDO, TExportDataScheme& task, const TExportSend& send) {
  engine.BeginRead(static_cast<int32_t>(userIDO));
  try {
    TDeclaration* declaration = engine.GetDeclaration();
    if (!declaration) RaiseKxError(kNoSessionDeclaration);
    TObjectViews shared;  // closed before the session ends
    for (int32_t n = 1, count = task.ClassCount(); n <= count; ++n)
      ExportClass(*declaration, *task.Class(n), n, shared, send);
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
}

TExportSend ExportSender(TKxExportDataDialog* localDialog, TTransportConnection* connection) {
  if (localDialog)
    return [localDialog](int32_t command, const TTransportArgs& args) { ExportDialogArgs(*localDialog, command, args); };
  return [connection](int32_t command, const TTransportArgs& args) {
    if (connection) {
      connection->Post(command, args);
      return;
    }
    for (const TMakerValue& v : args)
      if (v.kind() == TMakerValue::Kind::Cell && v.AsCell()) {
        PCell cell = v.AsCell();
        FreeCell(cell);
      }
  };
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
      // A local session (its server session in this process) asks from this plugin's open dialog.
      ServeExportCommand(*engine, requester, request, ExportSender(GetServerSession() ? dialog_ : nullptr, connection_.get()));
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
