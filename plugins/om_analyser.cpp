/*
 * Runs a fixed set of checks over the metadata and the engine's counters and collects the findings
 * as signs, some with an action that fixes or resets something. The unit's start fills a registry
 * of sign classes; the analyser's run clears its list and lets each class append to it in
 * registration order. Signs keep addresses instead of pointers into the declaration, so the
 * metadata fixes resolve them anew and then change the model through the meta constructor's Alter.
 * The checks share module state: the registry and an optional engine override, while the
 * declaration is asked from the meta constructor each time.
 */
#include "plugins/om_analyser.h"

#include <memory>

#include "construction/meta_constructor.h"
#include "construction/virtual_attr.h"
#include "construction/decl_props.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/index_list.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/obj_states.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"

namespace kx {

namespace {

// Null before the unit starts and after it ends; the analyser takes null as having no checks to
// run.
std::unique_ptr<TOMSignRegList> gRegistry;
std::unique_ptr<TSysLog> gChannel;
// An override that is not owned here; null means that the global transaction engine is used.
TTransactionEngine* gEngine = nullptr;

const std::string kBreak(kOMSignLineBreak);

std::string Join(const std::vector<std::string>& lines) {
  // Breaks go between lines only, never after the last. An empty string in the list therefore
  // shows as a blank line: "a", "", "b" gives a, two breaks, b.
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += kBreak;
    text += lines[i];
  }
  return text;
}

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string Num(uint32_t value) { return std::to_string(value); }

// The type at the slot; none for an empty slot.
TType* TypeAt(const TDeclaration& declaration, int32_t idt) { return declaration.Types().GetType(idt); }

// Three things must hold: not an object attribute, a class as its type, and that class not the
// superclass type. The owning class is not compared, so an attribute pointing back to its own
// class passes too.
bool IsReferenceToOtherClass(const TDeclaration& declaration, const TAttr& attr) {
  return !attr.IsObjectAttr() && attr.AType && attr.AType->IsClass() &&
         attr.AType != declaration.Types().GetSuperclassType();
}

TDeclaration& CurrentDeclaration() {
  // Raises instead of returning null, so the analyses and fixes built on it can work with a plain
  // reference.
  TDeclaration* declaration = OMAnalyserDeclaration();
  if (!declaration) RaiseKxError(kNoDeclarationForSession);
  return *declaration;
}

TMetaConstructor& FixingConstructor() {
  // The global constructor is held by its base type, while the fixes need the derived class with
  // Alter; a constructor of another kind raises the same error as none.
  auto* constructor = dynamic_cast<TMetaConstructor*>(GetMetaConstructor());
  if (!constructor) RaiseKxError(kOMNoMetaConstructor);
  return *constructor;
}

std::string AddressText(const TDeclaration& declaration, const TTypeAddr& address) {
  std::string text;
  address.GetText(declaration, text);
  return text;
}

// "- 1 name" lines of one family of the functional registry, in registration order.
void AddFunctionalLines(std::vector<std::string>& lines, int kind) {
  // Registry numbers run from 1 to the count inclusive, and the same number is printed in front of
  // the caption.
  const TFuncDelcList& decls = TFuncManager::Instance().GetDecls(kind);
  for (int32_t i = 1; i <= decls.GetCount(); ++i) lines.push_back(Format("- %d ", {i}) + decls.GetDecl(i).Caption);
}

}  // namespace

// ---- lists ----

TOMSignAction& TOMSignActionList::Add(int32_t id, std::string_view caption) {
  // Each action is allocated on its own, so the returned reference stays valid when the vector
  // grows.
  items_.push_back(std::make_unique<TOMSignAction>(id, caption));
  return *items_.back();
}

TOMSignAction& TOMSignActionList::GetItem(int32_t index) const {
  // Indexes start at 1: with three items, 1 reads the first element and 3 the last, while 0 and 4
  // raise. The other lists here keep the same rule.
  if (index < 1 || index > GetCount()) RaiseBadListIndex();
  return *items_[static_cast<size_t>(index - 1)];
}

TOMSign& TOMSignList::Add(std::unique_ptr<TOMSign> sign) {
  // The list takes the sign over. The checks go on filling a sign after it has been added, which
  // works because growing the vector moves only the pointers.
  items_.push_back(std::move(sign));
  return *items_.back();
}

TOMSign& TOMSignList::GetItem(int32_t index) const {
  if (index < 1 || index > GetCount()) RaiseBadListIndex();
  return *items_[static_cast<size_t>(index - 1)];
}

const TOMSignClass& TOMSignRegList::GetItem(int32_t index) const {
  if (index < 1 || index > GetCount()) RaiseBadListIndex();
  return *items_[static_cast<size_t>(index - 1)];
}

const TAttrAddr& TOMSignWithAddr::AttrAddr() const {
  // A sign without an address raises the same cast error as one holding an address of another
  // kind, since the cast of null is null.
  const auto* address = dynamic_cast<const TAttrAddr*>(addr_.get());
  if (!address) RaiseInvalidCast();
  return *address;
}

const TSocketAddr& TOMSignWithAddr::SocketAddr() const {
  const auto* address = dynamic_cast<const TSocketAddr*>(addr_.get());
  if (!address) RaiseInvalidCast();
  return *address;
}

// ---- 1. statistics of the metadata ----

void TOMSignStatistics::Analyse(TOMSignList& list) {
  const TDeclaration& declaration = CurrentDeclaration();
  // Counted into a sign of its own first: a bad record state leaves the list as it was.
  auto sign = std::make_unique<TOMSignStatistics>();
  TOMSignStatistics& s = *sign;
  s.DeclarationGUID = declaration.MetaUID;
  const TTypes& types = declaration.Types();
  s.TypeSlots = static_cast<uint32_t>(types.GetCount());
  // Walks slot numbers and not live types, because empty slots belong to the total and deleted
  // types have to be counted.
  for (int32_t idt = 1; idt <= types.GetCount(); ++idt) {
    const TType* type = TypeAt(declaration, idt);
    if (!type) continue;
    if (type->Deleted) ++s.DeletedTypes;
    // Summed in bytes and turned into kilobytes only in the description: 1536 bytes show as 1.50.
    if (const TCell* icon = type->GetIcon()) s.IconBytes += GetCellSize(icon);
    const TAttrs& attrs = type->Attrs();
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      const uint8_t state = attrs.GetState(ida);
      const TAttr* attr = attrs.GetAttr(ida);
      switch (state) {
        case amrsBase:
          ++s.AttrBase;
          // Deleted and dynamic are extra marks on a base attribute and not separate classes. A
          // deleted base attribute with Store equal to 1 raises all three counters by one, so they
          // must not be added up to a total.
          if (attr && attr->Deleted) ++s.AttrDeleted;
          if (attr && attr->Store == 1) ++s.AttrBaseDynamic;
          break;
        case amrsInherited: ++s.AttrInherited; break;
        case amrsRedefined: ++s.AttrRedefined; break;
        case amrsHole: ++s.AttrHoles; continue;  // a hole's sockets are not visited
        default: RaiseCaseOutOfRange(kOMAttrStateTable);
      }
      // The state has been counted by now even when the slot yields no attribute; only the sockets
      // need the object itself.
      if (!attr) continue;
      const TSockets& sockets = attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
        switch (sockets.GetState(ids)) {
          case srsInherited: ++s.SocketInherited; break;
          case srsHole: ++s.SocketHoles; break;
          case srsBase:
            // A base socket under an inherited attribute counts as inherited, so a subtype that
            // merely inherits the attribute does not raise the base count again. Under a base or
            // redefined attribute it counts as base, and only there is its deletion counted.
            if (state == amrsInherited) {
              ++s.SocketInherited;
            } else {
              ++s.SocketBase;
              const TSocket* socket = sockets.GetSocket(ids);
              if (socket && socket->Deleted) ++s.SocketDeleted;
            }
            break;
          default: RaiseCaseOutOfRange(kOMSocketStateTable);
        }
      }
    }
    const TResources& resources = type->Resources();
    for (int32_t idf = 1; idf <= resources.GetCount(); ++idf) {
      switch (resources.GetState(idf)) {
        case rrsBase: {
          ++s.FormBase;
          const TResource* resource = resources.GetResource(idf);
          // As with attributes, deletion is counted on top of the base count and only for base
          // forms.
          if (resource && resource->Deleted) ++s.FormDeleted;
          break;
        }
        case rrsInherited: ++s.FormInherited; break;
        case rrsRedefined: ++s.FormRedefined; break;
        case rrsHole: ++s.FormHoles; break;
        default: RaiseCaseOutOfRange(kOMResourceStateTable);
      }
    }
  }
  list.Add(std::move(sign));
}

std::string TOMSignStatistics::GetDescription() const {
  std::vector<std::string> lines = {
      "GUID = " + DeclarationGUID,
      "",
      std::string("ТИПЫ"_cp),
      std::string("- всего: "_cp) + Num(TypeSlots),
      std::string("- удал.: "_cp) + Num(DeletedTypes),
      std::string("- икон : "_cp) + Format("%2.2f", {static_cast<double>(IconBytes) / 1024}) + std::string(" Кб"_cp),
      "",
      std::string("АТРИБУТЫ"_cp),
      std::string("- базовые: "_cp) + Num(AttrBase),
      std::string("- баз+дин: "_cp) + Num(AttrBaseDynamic),
      std::string("- переопр: "_cp) + Num(AttrRedefined),
      std::string("- унаслед: "_cp) + Num(AttrInherited),
      std::string("- дырки..: "_cp) + Num(AttrHoles),
      std::string("- удален.: "_cp) + Num(AttrDeleted),
      "",
      std::string("СОЕДИНИТЕЛИ"_cp),
      std::string("- базовые: "_cp) + Num(SocketBase),
      std::string("- унаслед: "_cp) + Num(SocketInherited),
      std::string("- дырки..: "_cp) + Num(SocketHoles),
      std::string("- удален.: "_cp) + Num(SocketDeleted),
      "",
      std::string("ФОРМЫ"_cp),
      std::string("- базовые: "_cp) + Num(FormBase),
      std::string("- переопр: "_cp) + Num(FormRedefined),
      std::string("- унаслед: "_cp) + Num(FormInherited),
      std::string("- дырки..: "_cp) + Num(FormHoles),
      std::string("- удален.: "_cp) + Num(FormDeleted),
      "",
      "",
      std::string("ВХОДЯЩИЕ ФУНКЦИОНАЛЫ: "_cp),
  };
  // The three functional lists are read from the registry when the description is asked for,
  // unlike the counters above, which were fixed by the analysis.
  AddFunctionalLines(lines, kFuncKindIncoming);
  lines.insert(lines.end(), {"", "", std::string("ИСХОДЯЩИЕ ФУНКЦИОНАЛЫ: "_cp)});
  AddFunctionalLines(lines, kFuncKindOutgoing);
  lines.insert(lines.end(), {"", "", std::string("ФУНКЦИОНАЛЫ \"внешний источник\": "_cp)});
  AddFunctionalLines(lines, kFuncKindSource);
  return Join(lines);
}

// ---- 2. unused classes ----

void TOMSignUnusedClass::Analyse(TOMSignList& list) {
  const TDeclaration& declaration = CurrentDeclaration();
  for (int32_t idt = 1; idt <= declaration.Types().GetCount(); ++idt) {
    const TType* type = TypeAt(declaration, idt);
    if (!type || !type->IsUserType() || type->Deleted) continue;
    bool related = false;
    // Only the class's own attributes decide: a class that others refer to is still listed when it
    // holds no such reference itself. The flag is tested before the iterator moves on, so the walk
    // stops at the first hit.
    for (TAttr* attr = nullptr; !related && type->NextAttr(attr);) related = IsReferenceToOtherClass(declaration, *attr);
    if (related) continue;
    auto& sign = CreateIn<TOMSignUnusedClass>(list);
    sign.SetAddr(std::make_unique<TTypeAddr>(type->IDT));
    sign.Text = type->name;
  }
}

std::string TOMSignUnusedClass::GetDescription() const {
  return std::string(kOMUnusedClassDescription) + Repeat(kBreak, 4);
}

// ---- 3. logic-locker equalities inside a class ----

void TOMSignEqualWithLogicBlockInClass::Analyse(TOMSignList& list) {
  // Here a missing constructor or declaration simply yields no signs, whereas the fix raises an
  // error. The declaration is the constructor's own, the one its locker search belongs to.
  auto* constructor = dynamic_cast<TMetaConstructor*>(GetMetaConstructor());
  if (!constructor || !constructor->GetDeclaration()) return;
  const TDeclaration& declaration = *constructor->GetDeclaration();
  std::unique_ptr<TAddrList> found = constructor->FindLockerSources();
  for (int32_t i = 1; i <= found->GetCount(); ++i) {
    const auto* address = dynamic_cast<const TSocketAddr*>(&found->GetItem(i));
    if (!address) continue;
    auto& sign = CreateIn<TOMSignEqualWithLogicBlockInClass>(list);
    // A new address is built because the found list, which owns the originals, ends with this
    // method.
    sign.SetAddr(std::make_unique<TSocketAddr>(address->IDT, address->IDA, address->IDS));
    sign.Actions().Add(kOMSignFixAction, kOMSignFixCaption);
    const TType* type = TypeAt(declaration, address->IDT);
    const TAttr* attr = type ? type->GetAttr(address->IDA) : nullptr;
    // A type or attribute that cannot be resolved leaves its half empty, so the text may read
    // "Name." or just a dot.
    sign.Text = (type ? type->name : std::string()) + "." + (attr ? attr->GetCaption() : std::string());
  }
}

std::string TOMSignEqualWithLogicBlockInClass::GetDescription() const {
  return std::string(kOMLockerEqualDescription) + Repeat(kBreak, 2);
}

void TOMSignEqualWithLogicBlockInClass::Execute(int32_t actionId) {
  // Unknown action ids are ignored without an error, before the constructor is asked for.
  if (actionId != kOMSignFixAction) return;
  TMetaConstructor& constructor = FixingConstructor();
  const TSocketAddr& address = SocketAddr();
  constructor.Alter([&] {
    // The address is resolved again: a socket gone or changed since the analysis is not touched.
    TDeclaration& declaration = CurrentDeclaration();
    // The slot number comes from an earlier analysis and may no longer fit the declaration, so it
    // is checked against the current range before the type list is asked; out of range counts as
    // gone.
    TType* type = address.IDT >= 1 && address.IDT <= declaration.Types().GetCount() ? TypeAt(declaration, address.IDT)
                                                                                    : nullptr;
    // Checked within the same Alter call as the fix and directly before it, so the socket that was
    // tested is the one that gets changed.
    if (!type || type->Deleted || !constructor.IsLockerSourceToFix(*type, address.IDA, address.IDS))
      RaiseKxError(std::string(kOMSignElementGone) + AddressText(declaration, address));
    constructor.FixLockerSource(address.IDT, address.IDA, address.IDS);
  });
}

// ---- 4. key uniqueness differing from the ancestor ----

namespace {

// The first direct ancestor holding a live record of the attribute; none.
TType* FirstAncestorWith(const TType& type, int32_t ida) {
  // The iterator starts from null and a single step gives the nearest match; the fix below
  // continues the same kind of walk further up.
  TType* ancestor = nullptr;
  return type.NextAncestorWith(ancestor, ida) ? ancestor : nullptr;
}

}  // namespace

void TOMSign_HierListUniqueDifference::Analyse(TOMSignList& list) {
  const TDeclaration& declaration = CurrentDeclaration();
  for (TType* type = nullptr; declaration.NextType(type);)
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      // Other states are passed over: only a redefined record stands beside an ancestor's record
      // with a flag of its own to compare.
      if (type->Attrs().GetState(attr->IDA) != amrsRedefined) continue;
      const TType* ancestor = FirstAncestorWith(*type, attr->IDA);
      const TAttr* inherited = ancestor ? ancestor->GetAttr(attr->IDA) : nullptr;
      // Compared with the first ancestor only. If that one is unique and this record is not, a
      // sign is made; if both agree, none is, whatever ancestors further up hold.
      if (!inherited || inherited->KeyUnique() == attr->KeyUnique()) continue;
      auto& sign = CreateIn<TOMSign_HierListUniqueDifference>(list);
      sign.SetAddr(std::make_unique<TAttrAddr>(type->IDT, attr->IDA));
      sign.Actions().Add(kOMSignFixAction, kOMSignFixCaption);
      sign.Text = type->name + "." + attr->GetCaption();
    }
}

std::string TOMSign_HierListUniqueDifference::GetDescription() const {
  return std::string(kOMKeyUniqueDescription) + Repeat(kBreak, 2);
}

void TOMSign_HierListUniqueDifference::Execute(int32_t actionId) {
  if (actionId != kOMSignFixAction) return;
  TMetaConstructor& constructor = FixingConstructor();
  TDeclaration& declaration = CurrentDeclaration();
  const TAttrAddr& address = AttrAddr();
  TType* type = address.IDT >= 1 && address.IDT <= declaration.Types().GetCount() ? TypeAt(declaration, address.IDT)
                                                                                : nullptr;
  // Deletion and the slot are tested before the attribute is fetched, so a type or attribute
  // removed since the analysis ends in the error below with its address in the text.
  const TAttr* attr = type && !type->Deleted && type->HasAttrSlot(address.IDA) ? type->GetAttr(address.IDA) : nullptr;
  if (!attr) RaiseKxError(std::string(kOMSignElementGone) + AddressText(declaration, address));
  const TType* first = FirstAncestorWith(*type, address.IDA);
  const TAttr* firstAttr = first ? first->GetAttr(address.IDA) : nullptr;
  // The difference is tested again because the flags may have been made equal since the analysis;
  // there is then nothing to fix, and the action stops before altering.
  if (!firstAttr || firstAttr->KeyUnique() == attr->KeyUnique()) RaiseAlgorithmError(kOMKeyUniqueNoDifference);
  // The ancestor whose own record (base or redefined) gives the value; the last one visited when none.
  TType* source = nullptr;
  // Ancestors that merely inherit the attribute are passed over. If the nearest one inherits it
  // and the next has it as base, the value comes from the second. The source is set before the
  // state is tested, so it is never null here: the check above has already found one ancestor.
  for (TType* ancestor = nullptr; type->NextAncestorWith(ancestor, address.IDA);) {
    source = ancestor;
    const uint8_t state = ancestor->Attrs().GetState(address.IDA);
    if (state == amrsBase || state == amrsRedefined) break;
  }
  // Read out as a plain bool before Alter, so that the change does not rely on an ancestor's
  // record while the declaration is being altered.
  const bool keyUnique = source->GetAttr(address.IDA)->KeyUnique();
  constructor.Alter([&] {
    TVAttr virtualAttr(&constructor, true, std::make_unique<TAttrAddr>(address.IDT, address.IDA));
    // The new flag has to be set before Apply, which is the step that carries the edited
    // properties over to the model.
    virtualAttr.Props->KeyUnique = keyUnique;
    virtualAttr.Apply();
  });
}

// ---- 5. statistics of the data ----

void TOMSignDataInfo::Analyse(TOMSignList& list) {
  TTransactionEngine* engine = OMAnalyserEngine();
  if (!engine) return;
  auto sign = std::make_unique<TOMSignDataInfo>();
  // The thread's context is read between BeginRead and EndRead. EndRead has to follow on both ways
  // out, hence the catch that closes the read and throws on.
  engine->BeginRead(0);
  try {
    TSessionContext* context = ThreadContext;
    // Without a context or its state the totals keep their initial values; the sign is still
    // produced.
    if (context && context->GetState()) sign->ObjectsTotal = context->GetState()->GetLastObjectID();
    if (context) sign->DatabaseState = static_cast<uint32_t>(context->StateVersion);
  } catch (...) {
    engine->EndRead();
    throw;
  }
  engine->EndRead();
  // These counters are loaded one after another outside the read, so with sessions running they
  // need not describe one single moment.
  sign->ModifySessions = static_cast<uint32_t>(engine->ModifySessionCount.load());
  sign->ReadSessions = static_cast<uint32_t>(engine->ReadSessionCount.load());
  sign->Transactions = static_cast<uint32_t>(engine->TransactionCount.load());
  sign->LastTransactionNumber = static_cast<uint32_t>(engine->LastId.load());
  if (engine->DataEngine) {
    sign->ObjectsCreated = engine->DataEngine->ObjectCount;
    sign->ActionsExecuted = engine->DataEngine->ActionCount;
  }
  // Uses the same action id as the fixes but with the reset caption; for this sign Execute clears
  // counters and leaves the metadata alone.
  sign->Actions().Add(kOMSignFixAction, kOMSignResetCaption);
  list.Add(std::move(sign));
}

std::string TOMSignDataInfo::GetDescription() const {
  return Join({
      std::string("- всего объектов: "_cp) + Num(ObjectsTotal),
      std::string("- Состояние базы: "_cp) + Num(DatabaseState),
      std::string("- сессий модификайии: "_cp) + Num(ModifySessions),
      std::string("- сессий чтения: "_cp) + Num(ReadSessions),
      std::string("- транзакций: "_cp) + Num(Transactions),
      "- LastTransActionNumber: " + Num(LastTransactionNumber),
      std::string("- создано объектов: "_cp) + Num(ObjectsCreated),
      std::string("- исполнено действий: "_cp) + Num(ActionsExecuted),
  });
}

void TOMSignDataInfo::Execute(int32_t actionId) {
  if (actionId != kOMSignFixAction) return;
  TTransactionEngine* engine = OMAnalyserEngine();
  // A missing engine skips only the engine's counters; those kept on the declaration are still
  // reset below.
  if (engine) {
    engine->ResetStatistics();
    if (engine->DataEngine) engine->DataEngine->ResetCounters();
  }
  TDeclaration* declaration = OMAnalyserDeclaration();
  if (declaration) TDataEngine::ResetDeclarationCounters(*declaration);
  // The engine keeps its counters on its own declaration when it is another one.
  if (engine && engine->GetDeclaration() && engine->GetDeclaration() != declaration)
    TDataEngine::ResetDeclarationCounters(*engine->GetDeclaration());
}

// ---- 6. objects created per class ----

void TOMSignDObjCreated::Analyse(TOMSignList& list) {
  const TDeclaration& declaration = CurrentDeclaration();
  for (int32_t idt = 1; idt <= declaration.Types().GetCount(); ++idt) {
    const TType* type = TypeAt(declaration, idt);
    if (!type || !type->IsUserType() || type->Deleted) continue;
    const uint32_t created = TDataEngine::TypeObjectsCreated(*type);
    // Classes without created objects get no sign, so right after a reset of these counters the
    // check adds nothing.
    if (created == 0) continue;
    auto& sign = CreateIn<TOMSignDObjCreated>(list);
    sign.SetAddr(std::make_unique<TTypeAddr>(type->IDT));
    // Copied at analysis time: the description keeps showing this number while the engine counts
    // on.
    sign.Created = created;
    sign.Text = type->name + ": " + Num(created);
  }
}

std::string TOMSignDObjCreated::GetDescription() const { return Num(Created) + Repeat(kBreak, 4); }

// ---- 7. modifications per attribute ----

void TOMSignAttrModify::Analyse(TOMSignList& list) {
  const TDeclaration& declaration = CurrentDeclaration();
  for (int32_t idt = 1; idt <= declaration.Types().GetCount(); ++idt) {
    const TType* type = TypeAt(declaration, idt);
    if (!type || !type->IsUserType() || type->Deleted) continue;
    for (TAttr* attr = nullptr; type->NextAttr(attr);) {
      // The applied count decides. An attribute with 5 begun and 0 applied is left out, while 5
      // begun and 3 applied is listed with the ending "5/3".
      if (attr->RunTimeB == 0 || !IsReferenceToOtherClass(declaration, *attr)) continue;
      auto& sign = CreateIn<TOMSignAttrModify>(list);
      sign.SetAddr(std::make_unique<TAttrAddr>(type->IDT, attr->IDA));
      sign.Begun = static_cast<uint32_t>(attr->RunTimeA);
      sign.Applied = static_cast<uint32_t>(attr->RunTimeB);
      sign.Text = Format("%s.%s %d/%d", {type->name, attr->GetCaption(), static_cast<long long>(sign.Begun),
                                         static_cast<long long>(sign.Applied)});
    }
  }
}

// ---- the analyser and the unit ----

void TOmAnalyser::Run() {
  // Cleared before the registry is looked at, so without one the list ends up empty. References to
  // signs of an earlier run are invalid from here on.
  signs_.Clear();
  TOMSignRegList* registry = OMSignRegistry();
  if (!registry) return;
  // An error raised by one check leaves the loop: signs added before it stay in the list and later
  // checks do not run.
  for (int32_t i = 1; i <= registry->GetCount(); ++i) registry->GetItem(i).Analyse(signs_);
}

TOMSignRegList* OMSignRegistry() { return gRegistry.get(); }

void StartOMAnalyserUnit() {
  // A repeated start changes nothing, so no class is registered twice.
  if (gRegistry) return;
  gChannel = std::make_unique<TSysLog>(std::string(kOMAnalyserChannel));
  gRegistry = std::make_unique<TOMSignRegList>();
  // The order of registration is the order in which the signs appear in the list.
  gRegistry->Register(OMSignClass<TOMSignStatistics>());
  gRegistry->Register(OMSignClass<TOMSignUnusedClass>());
  gRegistry->Register(OMSignClass<TOMSignEqualWithLogicBlockInClass>());
  gRegistry->Register(OMSignClass<TOMSign_HierListUniqueDifference>());
  gRegistry->Register(OMSignClass<TOMSignDataInfo>());
  gRegistry->Register(OMSignClass<TOMSignDObjCreated>());
  gRegistry->Register(OMSignClass<TOMSignAttrModify>());
}

void EndOMAnalyserUnit() {
  // Registry pointers handed out earlier are invalid after this. The engine override is left as it
  // is, and a new start builds the registry again.
  gRegistry.reset();
  gChannel.reset();
}

TDeclaration* OMAnalyserDeclaration() {
  // Asked anew at each call, so a fix may meet another declaration than the analysis did; this is
  // why the fixes resolve their addresses again.
  TOMMetaConstructor* constructor = GetMetaConstructor();
  return constructor ? constructor->CurrentDeclaration() : nullptr;
}

TTransactionEngine* SetOMAnalyserEngine(TTransactionEngine* engine) {
  // The previous override is returned so that a caller can put it back later. Passing null returns
  // to the global engine, and ownership stays with the caller.
  TTransactionEngine* previous = gEngine;
  gEngine = engine;
  return previous;
}

TTransactionEngine* OMAnalyserEngine() { return gEngine ? gEngine : GetTransactionEngine(); }

}  // namespace kx
