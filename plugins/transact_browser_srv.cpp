/*
 * Answers the two commands of the transaction browser: the last transaction's number, and one
 * journaled transaction rendered as text lines. HandleMessage finds the sender's session and
 * passes it to ServeTransactBrowserCommand, which checks the sender before it builds a renderer
 * for that one command. The renderer replays the transaction's actions in journal order, because
 * many of them name no object and apply to the current one, which an earlier action set. The
 * current object and one reusable object view are state shared by the text methods, and both are
 * valid only between BeginRead and EndRead in Render. Detailed lines turn failures into error
 * texts, while short lines let most of them reach the caller.
 */
#include "plugins/transact_browser_srv.h"

#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/om_users.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "engine/value_engine.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_actions.h"
#include "objmodel/obj_journal.h"
#include "objmodel/obj_service.h"
#include "objmodel/om_addresses.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"
#include "scenario/client_application.h"
#include "scenario/entity_addresses.h"
#include "scenario/server_session.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

bool SameAddress(const TAtomDataAddr& a, const TAtomDataAddr& b) {
  // Sizes are compared first, so memcmp stays within both buffers; two empty addresses are equal
  // without their data pointers being touched.
  return a.DataSize() == b.DataSize() &&
         (a.DataSize() == 0 || std::memcmp(a.DataPtr(), b.DataPtr(), static_cast<size_t>(a.DataSize())) == 0);
}

// Copies the raw bytes, so the result outlives its source; Render needs this because each action
// is destroyed at the end of its loop pass.
std::unique_ptr<TAtomDataAddr> CopyAddress(const TAtomDataAddr& address) {
  auto copy = std::make_unique<TAtomDataAddr>();
  copy->PutData(address.DataPtr(), address.DataSize());
  return copy;
}

// The class name of an entry the registry could not make.
std::string EntryClassName(int32_t classId) {
  // Class ids count from 1 and the name table from 0, so id 1 reads entry 0. An id of 0, a
  // negative one or one past the table is shown as its number.
  if (classId < 1 || static_cast<size_t>(classId) > kTransactionActionClassNames.size()) return std::to_string(classId);
  return std::string(kTransactionActionClassNames[static_cast<size_t>(classId) - 1]);
}

}  // namespace

// Keeps only a reference to the engine, which must therefore outlive the renderer.
TTransactionRenderer::TTransactionRenderer(TTransactionEngine& engine, uint32_t userIDO)
    : engine_(engine), userIDO_(userIDO) {}

TTransactionRenderer::~TTransactionRenderer() = default;

uint32_t TTransactionRenderer::LastNumber() { return engine_.ObjService->GetLastTransactionID(); }

// The object that actions without an address apply to, set by Render. When no action has set one
// yet this raises: DetailedLine turns that into an error text, ShortLine passes it on.
const TAtomDataAddr& TTransactionRenderer::RequireCurrent() const {
  if (!current_) RaiseKxError("нет текущего объекта"_cp);
  return *current_;
}

// Moves the single shared view to the address and returns it. A repeated address keeps the view
// where it is, which suits runs of actions on one object. The returned reference is the shared
// view itself, so the next call with another address, including one made through Caption, changes
// what an earlier caller sees; take the texts out first.
TStructValEx& TTransactionRenderer::PositionView(const TAtomDataAddr& address) {
  if (!view_) {
    view_ = TStructValEx::CreateByAddr(address);
    if (!view_) RaiseKxError("объект не найден"_cp);
  } else if (!viewAddress_ || !SameAddress(*viewAddress_, address)) {
    view_->SetAddr(address);
  }
  viewAddress_ = CopyAddress(address);
  return *view_;
}

std::string TTransactionRenderer::Caption(const TAtomDataAddr& address) { return PositionView(address).GetCaption(); }

// An idt of 0 or below, or a missing declaration, gives GetTypeName a null type instead of a
// lookup.
std::string TTransactionRenderer::TypeName(int32_t idt) {
  TDeclaration* declaration = engine_.GetDeclaration();
  TType* type = declaration && idt > 0 ? declaration->Types().GetType(idt) : nullptr;
  return GetTypeName(type);
}

namespace {

// The users' password attribute, known by its GUID.
bool IsPasswordAttr(const TAttr& attr) {
  const std::string_view guid = attr.GUID;
  return guid.size() == kUserPasswordAttrGUID.size() && guid.compare(kUserPasswordAttrGUID) == 0;
}

}  // namespace

// Builds an atom of the attribute's value type from the journaled bytes and takes its text. The
// password test stands before any decoding, so both the detailed and the short form get the fixed
// text. No failure leaves this method from the decoding on: it becomes "<error>". Passing
// withCaption can move the shared view.
std::string TTransactionRenderer::ValueText(TAttr& attr, const TAtomPath& path, const std::string& bytes,
                                            bool withCaption) {
  (void)path;  // an element of an array and a whole single value read alike: one atom of the type
  // A user's stored password (its hash) is never shown or saved with the list.
  if (IsPasswordAttr(attr)) return std::string(kHiddenPasswordText);
  try {
    TType* type = attr.GetValueType();
    if (!type) return "<error>";
    // Empty bytes are handed over as a null pointer with size 0, and an interval attribute is
    // marked by the 1.
    std::unique_ptr<TAtomValue> atom =
        CreateTypeAtom(*type, attr.IsInterval() ? 1 : 0, bytes.empty() ? nullptr : bytes.data(),
                       static_cast<int32_t>(bytes.size()));
    if (!atom) return "<error>";
    std::string text = atom->GetText();
    if (!withCaption) return text;
    TDeclaration* declaration = engine_.GetDeclaration();
    TType* classRoot = declaration ? declaration->Types().GetType(kIdtClassRoot) : nullptr;
    // Only values whose type is the class root or inherits from it are looked up as objects, and a
    // zero object id has no caption to find. An address text "A" with caption "B" becomes "A (B)";
    // an empty caption leaves "A". If the lookup raises, the whole value reads "<error>".
    if (classRoot && (type == classRoot || type->InheritsFrom(classRoot)))
      if (const auto* address = dynamic_cast<const TAtomDataAddr*>(atom.get()); address && address->GetObjectID()) {
        const std::string caption = Caption(*address);
        if (!caption.empty()) text = Format("%s (%s)", {text, caption});
      }
    return text;
  } catch (const std::exception&) {
    return "<error>";
  }
}

// Follows the path from the start object to the structure that holds the last attribute, and
// describes that owner rather than the start. The texts are copies, so they stay valid when the
// view moves later.
TTransactionRenderer::TOwnerTexts TTransactionRenderer::OwnerTexts(const TAtomDataAddr& start, const TAtomPath& path) {
  TOwnerTexts texts;
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructVal> owner = PositionView(start).FollowPathToOwner(path, attr, element);
  // The cast of a null owner is null too, so the one test below covers both a failed walk and an
  // owner of another class.
  auto* ownerView = dynamic_cast<TStructValEx*>(owner.get());
  if (!ownerView || !attr) RaiseKxError("путь не ведет к атрибуту"_cp);
  texts.Attribute = attr;
  texts.Attr = AttrAddrToText(TOMAttrAddr(ownerView->GetIDT(), attr->IDA, element));
  texts.Type = GetTypeName(ownerView->Type);
  texts.Name = ownerView->GetCaption();
  const TAtomDataAddr* ownerAddress = ownerView->GetAddr();
  texts.Address = std::to_string(ownerAddress ? ownerAddress->GetObjectID() : start.GetObjectID());
  // Appends the path to the object id, with the index only where it is not zero: object 120 with
  // items 3 and 5, the latter with index 2, gives "120.3.5:2".
  for (int32_t i = 1; i <= path.GetCount(); ++i) {
    const TPathItem item = path.GetItem(i);
    texts.Address += item.Index != 0 ? Format(".%d:%d", {item.Id, item.Index}) : "." + std::to_string(item.Id);
  }
  return texts;
}

// Names a path for the short lines by walking the declared types alone, without reading the
// object. One item gives "attr=A ida=3 elem=2"; a longer path gives "path=A-B.2". An empty path
// gives just "path=".
std::string TTransactionRenderer::PathText(TType* start, const TAtomPath& path) {
  auto attrOf = [](TType* type, uint32_t ida) -> TAttr* {
    // Attribute numbers run from 1 to the type's count; anything else yields null instead of a
    // lookup out of range.
    if (!type || ida == 0 || ida > static_cast<uint32_t>(type->Attrs().GetCount())) return nullptr;
    return type->GetAttr(static_cast<int32_t>(ida));
  };
  if (path.GetCount() == 1) {
    const TPathItem item = path.GetItem(1);
    TAttr* attr = attrOf(start, item.Id);
    std::string text = Format("attr=%s ida=%d", {attr ? attr->Name : std::string("?"), item.Id});
    if (item.Index != 0) text += " elem=" + std::to_string(item.Index);
    return text;
  }
  std::string text = "path=";
  TType* type = start;
  for (int32_t i = 1; i <= path.GetCount(); ++i) {
    const TPathItem item = path.GetItem(i);
    TAttr* attr = attrOf(type, item.Id);
    if (i > 1) text += "-";
    text += attr ? attr->Name : std::string("?");
    if (item.Index != 0) text += "." + std::to_string(item.Index);
    // The next item is looked up in this attribute's value type. After an unknown attribute the
    // type is null, so all later names read "?" too, while their indexes are still shown.
    type = attr ? attr->GetValueType() : nullptr;
  }
  return text;
}

// One line of the detailed form. An empty result means that the action gets no line. Any standard
// exception ends in "Error:" with the class name, so one unreadable action doesn't stop the rest
// of the transaction.
std::string TTransactionRenderer::DetailedLine(TOMDataAction& action) {
  try {
    if (auto* create = dynamic_cast<TActionCreateNewObject*>(&action)) {
      std::string caption;
      // Caught here and not by the outer handler, so an unreadable name still leaves the type and
      // the IDO in the line. Render has already made the created object current.
      try {
        caption = Caption(RequireCurrent());
      } catch (const std::exception&) {
        caption = "<err>";
      }
      return Format("New: Type=%s, Name=%s, IDO=%d", {TypeName(create->IDT), caption, create->IDO});
    }
    if (auto* set = dynamic_cast<TActionSetAtomValue*>(&action)) {
      static const TAtomPath kNoPath;
      const TAtomPath& path = set->Path ? *set->Path : kNoPath;
      // The owner's texts must be taken before ValueText, which may move the shared view to the
      // object that the value refers to.
      const TOwnerTexts owner = OwnerTexts(RequireCurrent(), path);
      const std::string value = ValueText(*owner.Attribute, path, set->Bytes, true);
      return Format("Set: Val=\"%s\", Attr=%s, Type=%s, Name=%s, IDO=%s",
                    {value, owner.Attr, owner.Type, owner.Name, owner.Address});
    }
    if (auto* del = dynamic_cast<TActionDObjDelete*>(&action)) {
      std::string type, name;
      const uint32_t ido = del->Object ? del->Object->GetObjectID() : 0;
      // The object may no longer be readable. Both parts are then cleared, even if the type had
      // been found, and the line keeps only the IDO read beforehand.
      try {
        if (!del->Object) RaiseKxError("нет адреса"_cp);
        TStructValEx& view = PositionView(*del->Object);
        type = Format("Type=%s ", {GetTypeName(view.Type)});
        name = Format("Name=%s ", {view.GetCaption()});
      } catch (const std::exception&) {
        type.clear();
        name.clear();
      }
      return Format("Delete: %s%s IDO=%d", {type, name, ido});
    }
    if (auto* meta = dynamic_cast<TActionNewMeta*>(&action)) {
      // Divides by 1048576 (2 to the 20th), so a size of 1572864 shows as 1.50; an action without
      // a cell shows 0.00.
      const double size = meta->GetCell() ? static_cast<double>(GetCellSize(meta->GetCell())) : 0.0;
      return Format("New meta: Size=%2.2f Mb", {size / 1048576.0});
    }
    if (std::string_view(action.ClassName()) == "TActionRecalcPath" || dynamic_cast<TActionRecalc2*>(&action)) {
      auto& of = dynamic_cast<TActionAttrOfObjectCustom&>(action);
      static const TAtomPath kNoPath;
      const TAtomPath& path = of.Path ? *of.Path : kNoPath;
      // The action's own object comes first; a missing one or one with id 0 falls back to the
      // current object, which must then exist.
      const TAtomDataAddr& start = of.Object && of.Object->GetObjectID() ? *of.Object : RequireCurrent();
      const TOwnerTexts owner = OwnerTexts(start, path);
      if (auto* recalcPath = dynamic_cast<TActionRecalcPath*>(&action)) {
        const std::string skip =
            recalcPath->TypeFilter != 0 ? Format("SkipType=%s, ", {TypeName(recalcPath->TypeFilter)}) : std::string();
        return Format("RecalcPath: Attr=%s, Type=%s, Name=%s, %sIDO=%s",
                      {owner.Attr, owner.Type, owner.Name, skip, owner.Address});
      }
      return Format("Recalc2: Attr=%s, Type=%s, Name=%s, IDO=%s", {owner.Attr, owner.Type, owner.Name, owner.Address});
    }
    if (auto* clear = dynamic_cast<TActionScenarioClear*>(&action)) {
      static const TAtomPath kNoPath;
      const TOwnerTexts owner = OwnerTexts(RequireCurrent(), clear->Path ? *clear->Path : kNoPath);
      return Format("Clear: Attr=%s, Type=%s, Name=%s, IDO=%s", {owner.Attr, owner.Type, owner.Name, owner.Address});
    }
    // These produce no line. Setting the current object still takes effect, since Render does that
    // before it asks for the text.
    if (dynamic_cast<TActionDObjSetCurrent*>(&action) || dynamic_cast<TActionObjReLateFill*>(&action)) return {};
    return action.ClassName();
  } catch (const std::exception& e) {
    return Format("Error: %s", {std::string(action.ClassName())});
  }
}

// One line of the short form. There is no handler here: a missing address or an unreadable object
// raises through Render to the caller of the command. Only value decoding still ends in "<error>".
// Classes not handled here show their own description.
std::string TTransactionRenderer::ShortLine(TOMDataAction& action) {
  static const TAtomPath kNoPath;
  if (auto* create = dynamic_cast<TActionCreateNewObject*>(&action))
    return Format("new: %s(%d) ido=%d", {TypeName(create->IDT), create->IDT, create->IDO});
  // Tested before TActionSetAtomValue, so an action that matches both is shown with the object it
  // carries and not with the current one.
  if (auto* set2 = dynamic_cast<TActionSetAtomValue2*>(&action)) {
    if (!set2->Object) RaiseKxError("нет адреса"_cp);
    TStructValEx& view = PositionView(*set2->Object);
    TType* type = view.Type;
    const TAtomPath& path = set2->Path ? *set2->Path : kNoPath;
    const std::string object = Format("obj=%s(%s)", {set2->Object->GetText(), GetTypeName(type)});
    TAttr* attr = nullptr;
    int32_t element = 0;
    std::unique_ptr<TStructVal> owner = view.FollowPathToOwner(path, attr, element);
    const std::string value = attr ? ValueText(*attr, path, set2->Bytes, false) : std::string("<error>");
    return Format("set: %s %s val=%s", {object, PathText(type, path), value});
  }
  if (auto* set = dynamic_cast<TActionSetAtomValue*>(&action)) {
    // The type is read from the view at the current object, and ValueText is asked for no caption,
    // so the view stays there while the line is built.
    TStructValEx& view = PositionView(RequireCurrent());
    const TAtomPath& path = set->Path ? *set->Path : kNoPath;
    TType* type = view.Type;
    TAttr* attr = nullptr;
    int32_t element = 0;
    std::unique_ptr<TStructVal> owner = view.FollowPathToOwner(path, attr, element);
    const std::string value = attr ? ValueText(*attr, path, set->Bytes, false) : std::string("<error>");
    return Format("set: %s val=%s", {PathText(type, path), value});
  }
  return action.GetDescription();
}

// Fills the lines of one transaction. False means that there is no such transaction: number 0, a
// number past the last one, or no parts found. True with no lines is possible, when no action
// produced a text.
bool TTransactionRenderer::Render(uint32_t number, bool detailed, std::vector<TRenderedLine>& lines) {
  lines.clear();
  std::unique_ptr<TJournalCursor> cursor = engine_.ObjService->OpenJournalCursor();
  if (number == 0 || number > engine_.ObjService->GetLastTransactionID()) return false;
  // A session journaled as a chain of parts is shown whole: every part's actions, in order.
  std::vector<TObjectPtr> parts = cursor->LoadTransactionParts(number);
  if (parts.empty()) return false;
  std::vector<const TCell*> cells;
  for (const TObjectPtr& part : parts) cells.push_back(part.get());
  // The cells are borrowed from the parts, so this has to come before the parts are moved into the
  // transaction below.
  CheckJournalChain(cells, &ActionClasses());

  engine_.BeginRead(static_cast<int32_t>(userIDO_));
  // Runs on every exit, exceptions included. The view and the addresses are dropped before the
  // read ends and don't carry over to the next Render. The transaction is declared later, so it is
  // destroyed before this runs.
  auto end = ScopeExit([&] {
    view_.reset();
    viewAddress_.reset();
    current_.reset();
    engine_.EndRead();
  });
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateFromParts(std::move(parts));
  const double time = transaction->GetTime();
  std::string user(kTBSystemUser);
  // User 0 stays the system user. The name is looked up once and, like the time, is repeated in
  // each line.
  if (const int32_t userIDO = transaction->GetUser(); userIDO != 0) {
    try {
      TOMUser who(static_cast<uint32_t>(userIDO));
      if (!who.Name.empty()) user = who.Name;
    } catch (const std::exception&) {
      // an unreadable user shows as the system
    }
  }
  // The current object is a member, so it carries over from part to part: an action in a later
  // part may rely on an object set in an earlier one.
  transaction->ForEachPart([&](TTransaction& part) {
    TActionList& list = *part.List1;
    for (int32_t i = 1, count = list.Count(); i <= count; ++i) {
      std::unique_ptr<TOMDataAction> action;
      try {
        action = list.GetAction(i);
      } catch (const std::exception&) {
        // The short form gives up on the first action that can't be made. The detailed form names
        // its class in an error line and goes on, with the current object unchanged.
        if (!detailed) throw;
        lines.push_back({time, user, Format("Error: %s", {EntryClassName(list.GetEntry(i).ClassId)})});
        continue;
      }
      if (!action) continue;
      // Updated before the line is made, so that the line of a new object can read that object's
      // caption. An action that sets no address leaves the previous object current.
      if (auto* current = dynamic_cast<TActionDObjSetCurrent*>(action.get()); current && current->Object)
        current_ = CopyAddress(*current->Object);
      else if (auto* create = dynamic_cast<TActionCreateNewObject*>(action.get()))
        current_ = TAtomDataAddr::CreateForObject(create->IDO);
      std::string line = detailed ? DetailedLine(*action) : ShortLine(*action);
      if (!line.empty()) lines.push_back({time, user, std::move(line)});
    }
  });
  return true;
}

// Packs the lines as fields 1, 2, 3 and so on, each a record of time, user and text. Null means no
// such transaction; otherwise the caller owns the returned cell.
PCell TTransactionRenderer::RenderTransaction(uint32_t number, bool detailed) {
  std::vector<TRenderedLine> lines;
  if (!Render(number, detailed, lines)) return nullptr;
  TObjMaker record;
  uint32_t field = 0;
  for (const TRenderedLine& line : lines) {
    ++field;
    record.Enter(field);
    record.SetFloat(1, line.Time);
    record.SetStr(2, line.User);
    record.SetStr(3, line.Line);
    record.Leave();
  }
  // With no lines nothing has been entered in the maker, so an empty object is created; this keeps
  // a transaction without lines distinct from the null of a missing one.
  if (field == 0) record.CreateNewObject(CELL_OBJECT, true, 0);
  return record.ExtractObject(true);
}

// Other commands are ignored before any check. For the two known ones the session and the engine
// are checked first, then the user kind, and only then is anything read from the journal.
void ServeTransactBrowserCommand(TTransactionEngine* engine, const TTBRequester& requester, int32_t command,
                                 const TObjMaker& request, TObjMaker* reply) {
  if (command != kTBLastNumber && command != kTBTransaction) return;
  if (!requester.HasSession || !engine) RaiseKxError(kTBNoSession);
  if (requester.UserKind != 2 && requester.UserKind != 3) RaiseKxError(kTBNotAllowed);
  TTransactionRenderer renderer(*engine, requester.UserIDO);
  if (command == kTBLastNumber) {
    if (reply) reply->SetCardinal(1, renderer.LastNumber());
    return;
  }
  const TCell* number = request.FindCell(1);
  if (!number || GetCellType(number) != CELL_INT) RaiseKxError(kTBBadRequest);
  const TCell* flag = request.FindCell(2);
  // The flag is optional: when absent or not a boolean it counts as false, the short form. The
  // number above is required and must be an integer cell.
  const bool detailed = flag && GetCellType(flag) == CELL_BOOL && request.GetBool(2);
  PCell rendered = renderer.RenderTransaction(request.GetCardinal(1), detailed);
  // The reply takes over the cell; without a reply it has to be freed here. For a missing
  // transaction field 1 simply stays unset.
  if (reply && rendered) reply->SetCell(1, rendered);
  else if (rendered) FreeCell(rendered);
}

TTransactBrowserSrvPlugin::TTransactBrowserSrvPlugin(platform::TComponent* owner) : TCoreNetworkServerPlugin(owner) {
  ownName_ = std::string(kTransactBrowserSrvEndpoint);
  remoteName_ = std::string(kTransactBrowserClEndpoint);
}

void TTransactBrowserSrvPlugin::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) {
  TCoreNetworkServerPlugin::HandleMessage(command, request, reply);
  // The sending session: the in-process one in local mode, else the connection's on the server.
  TServerSession* session = nullptr;
  // Outside a client application the cast gives null; the current server session is then used, as
  // it also is when the client holds no TServerSession. If neither exists, HasSession stays false
  // and the command is refused.
  if (auto* app = dynamic_cast<TClientApplication*>(application_))
    session = dynamic_cast<TServerSession*>(app->GetServerSession());
  if (!session) session = GetCurrentServerSession();
  TTBRequester requester;
  if (session) {
    requester.HasSession = true;
    requester.UserIDO = session->GetUserIDO();
    requester.UserKind = session->LoginInfo().UserKind;
  }
  // The plugin's own engine comes before the global one. If both are null, the command raises the
  // same error as for a missing session.
  ServeTransactBrowserCommand(engine_ ? engine_ : GetTransactionEngine(), requester, command, request, reply);
}

void RegisterTransactBrowserSrv() {
  // Does nothing until the plugin class list is started, so it must be called after that. The
  // lookup by name below lets repeated calls register the class only once.
  if (!PluginClassesStarted()) return;
  TClassList& plugins = PluginClasses();
  if (!plugins.FindClassOrNil(TTransactBrowserSrvPlugin::StaticClass().Name())) plugins.Register<TTransactBrowserSrvPlugin>();
}

}  // namespace kx
