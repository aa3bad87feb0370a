/*
 * Wraps the metadata of the current declaration in cached objects for types, attributes and
 * sockets, and keeps the model's variables next to them. A single TOMGlobal owns the types, each
 * type its attributes and each attribute its sockets; wrappers are made on first request and
 * looked up by number afterwards. Lookups start at TOMGlobal::GetType or an address and walk down
 * from there. Changes go through the metadata constructor between BeginUpdate and EndUpdate, which
 * also writes the model data back into the declaration. Signals from the constructor clear or
 * rebuild the caches, so a wrapper pointer must not be held across them.
 */
#include "objmodel/om_entities.h"

#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/global_settings.h"
#include "foundation/sys_log.h"
#include "objmodel/engine_services.h"
#include "objmodel/om_forms.h"
#include "objmodel/value_views.h"
#include "platform/collation.h"
#include "platform/scope_exit.h"
#include "values/component_saver.h"

namespace kx {

namespace {

TCellPtr GuidBytesCell(const TGUID& g) { return TCellPtr(MakeFlagsCell(g.Bytes, 16)); }

// The attribute's socket by number; none for a number outside its map (an address from outside may
// name one), a hole or no attribute.
TSocket* EntitySocketAt(const TAttr* attr, int32_t number) {
  return attr && attr->Sockets().HasSlot(number) ? attr->Sockets().GetSocket(number) : nullptr;
}

// The captions the address texts show: the type's name, the attribute's caption, the variable's name;
// empty for a textual address or one that names nothing.
std::string OMAddrCaption(const TOMAddr& a) {
  // The lookups below raise an error on a textual address, so it has to be turned away first.
  if (a.IsText) return {};
  TOMGlobal& om = GetOMGlobal();
  // An attribute address is also a type address, so this cast must come first; the other way round
  // an attribute would be captioned with the name of its type.
  if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(&a)) {
    const TOMAttr* found = om.GetAttrByAddr(*attr);
    return found ? found->GetCaption() : std::string();
  }
  if (const auto* type = dynamic_cast<const TOMTypeAddr*>(&a)) {
    const TOMType* found = om.GetTypeByAddr(*type);
    return found && found->Type ? found->Type->name : std::string();
  }
  return {};
}

std::string OMVarName(const TOMAddr& a) {
  const auto* var = dynamic_cast<const TOMVarAddr*>(&a);
  if (!var || var->IsText) return {};
  const TOMCustomVar* found = GetOMGlobal().GetVarByAddr(*var);
  return found ? found->GetName() : std::string();
}

}  // namespace

// ---- entity ----

TOMEntity::~TOMEntity() = default;

void TOMEntity::SaveTo(TObjMaker& record) const { TComponentSaver::WriteComponent(*this, record); }

void TOMEntity::LoadFrom(TObjMaker& record) { TComponentSaver::ReadComponent(*this, record); }

// Accepts null, so results of a failed lookup can be passed straight in; AddressText and
// TOMRefVar::GetText rely on this and show "[nil]".
std::string TOMEntity::EntityText(const TOMEntity* entity) {
  if (!entity) return "[nil]";
  std::string text;
  entity->GetText(text);
  return text;
}

// ---- type ----

TOMType::TOMType(TType* type) : Type(type) {
  if (type) Index = type->IDT;
}

TOMType::~TOMType() = default;

// Index outlives the metadata pointer: when Refresh finds no type 7 any more, the text becomes
// "Type=(7)".
void TOMType::GetText(std::string& text) const {
  text = Format("Type=%s(%d)", {Type ? Type->name : std::string(), Index});
}

// Keeps the wrapper and its Index and looks the metadata up again, so pointers to the wrapper stay
// good. Type must be renewed before the attributes, because each of them finds its own metadata
// through the owner's Type. A number outside 1..count leaves Type null, and the attributes then
// lose their metadata as well.
void TOMType::Refresh() {
  TOMMetaConstructor* c = GetMetaConstructor();
  TDeclaration* decl = c ? c->CurrentDeclaration() : nullptr;
  Type = decl && Index > 0 && Index <= decl->Types().GetCount() ? decl->GetType(Index) : nullptr;
  for (auto& [ida, attr] : attrs_) attr->Refresh();
  ResetForms();
}

// Only asks the constructor to delete the metadata; the wrapper itself stays in the cache. Without
// a constructor nothing happens.
void TOMType::DeleteEntity() {
  if (TOMMetaConstructor* c = GetMetaConstructor()) c->DeleteType(Index);
}

// Returns a pointer owned by attrs_. A failed lookup is not remembered, so an attribute that
// appears later is still found.
TOMAttr* TOMType::GetAttr(int32_t IDA) {
  auto it = attrs_.find(IDA);
  if (it != attrs_.end()) return it->second.get();
  TAttr* attr = Type ? Type->GetAttr(IDA) : nullptr;
  if (!attr) return nullptr;
  auto made = std::make_unique<TOMAttr>(this, attr);
  made->Index = IDA;
  // GetType makes the value type without its attributes, so types that refer to each other, or to
  // themselves, do not recurse here.
  if (attr->AType) made->ValueType = GetOMGlobal().GetType(attr->AType->IDT);
  return attrs_.emplace(IDA, std::move(made)).first->second.get();
}

// Start with null and pass the previous result back in to get the next one. The metadata pointer
// is the cursor, so deleted attributes and those without a wrapper are stepped over without losing
// the place.
bool TOMType::NextAttr(TOMAttr*& attr) {
  if (!Type) return false;
  TAttr* a = attr ? attr->Attr : nullptr;
  while (Type->NextAttr(a)) {
    if (a->Deleted) continue;
    attr = GetAttr(a->IDA);
    if (attr) return true;
  }
  return false;
}

bool TOMType::NextChild(TOMType*& child) {
  if (!Type) return false;
  TType* t = child ? child->Type : nullptr;
  if (!Type->NextChildType(t)) return false;
  child = GetOMGlobal().GetType(t->IDT);
  return child != nullptr;
}

// The ancestor reported by GetPriorAnc wins; when it reports 0, the first item of the ancestor
// list is taken. Null means a type with no ancestors or no metadata.
TOMType* TOMType::GetParentType() {
  if (!Type || Type->Ancestors.GetCount() == 0) return nullptr;
  const int32_t prior = Type->GetPriorAnc();
  return GetOMGlobal().GetType(prior ? prior : Type->Ancestors.GetItem(1)->IDT);
}

bool TOMType::HasChildren() const {
  TType* t = nullptr;
  return Type && Type->NextChildType(t);
}

// Finds the first relation attribute whose value type is one that the given type inherits from, so
// an attribute declared for a base type also matches its descendants. Sorting attributes are
// passed over even when they count as relations.
TOMAttr* TOMType::FindRelationAttrTo(const TOMType* type) {
  if (!type || !type->Type) return nullptr;
  TOMAttr* attr = nullptr;
  while (NextAttr(attr)) {
    if (!attr->IsRelationBase() || attr->IsSortingAttr()) continue;
    const TType* vt = attr->Attr->GetValueType();
    if (vt && type->Type->InheritsFrom(vt)) return attr;
  }
  return nullptr;
}

TOMAttr* TOMType::GetSuperObjectAttr() {
  const TAttr* attr = Type ? Type->GetSuperObjectAttr() : nullptr;
  return attr ? GetAttr(attr->IDA) : nullptr;
}

// True for atomic types except the string type and its descendants. The equality test stands
// beside InheritsFrom so that the string type itself is covered whichever way InheritsFrom treats
// a type and itself.
bool TOMType::ExactnessApplies() const {
  if (!Type || !Type->IsAtomic()) return false;
  const TDeclaration* d = Type->GetDeclaration();
  const TType* text = d ? d->Types().GetStringType() : nullptr;
  return !(text && (Type == text || Type->InheritsFrom(text)));
}

bool TOMType::HasMarkedAttr() const {
  TAttr* a = nullptr;
  while (Type && Type->NextAttr(a))
    if (a->EVisibility == 1) return true;
  return false;
}

// ---- attribute ----

TOMAttr::TOMAttr(TOMType* owner, TAttr* attr) : Attr(attr), Owner(owner) {
  if (attr) Index = attr->IDA;
}

TOMAttr::~TOMAttr() = default;

const TOMAttrAddr& TOMAttr::GetAddr() const { return KeptAddr<TOMAttrAddr>(Owner ? Owner->Index : 0, Index, 0); }

// Each part falls back to an empty name or 0 when its metadata is gone, so the text can be built
// for a stale wrapper too. An attribute that is no relation base ends in "[]".
void TOMAttr::GetText(std::string& text) const {
  std::string marks;
  if (IsDirectRelationBase()) marks = "IsDirect";
  if (IsBackRelationBase()) marks += marks.empty() ? "IsBackward" : ", IsBackward";
  const TType* owner = Owner ? Owner->Type : nullptr;
  const TType* vt = Attr ? Attr->AType : nullptr;
  text = Format("Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]",
                    {owner ? owner->name : std::string(), Owner ? Owner->Index : 0, Attr ? Attr->Name : std::string(),
                     Index, vt ? vt->name : std::string(), vt ? vt->IDT : 0, marks});
}

// Attr is renewed first because each socket looks itself up through it. The owner's Type must
// already be current, which TOMType::Refresh ensures.
void TOMAttr::Refresh() {
  Attr = Owner && Owner->Type ? Owner->Type->GetAttr(Index) : nullptr;
  for (auto& [number, socket] : sockets_) socket->Refresh();
}

void TOMAttr::DeleteEntity() {
  if (TOMMetaConstructor* c = GetMetaConstructor()) c->DeleteAttr(Owner ? Owner->Index : 0, Index);
}

// A sorting attribute counts as hidden whether or not its own flag is set.
bool TOMAttr::IsHidden() const { return Attr && (Attr->isHidden || IsSortingAttr()); }

// The relation queries here ask the constructor, so without one they answer false, 0 or null
// instead of failing.
bool TOMAttr::IsRelationBase() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  return c && Attr && c->IsRelationAttr(*Attr);
}

bool TOMAttr::IsDirectRelationBase() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  // IsRelationBase is false when the constructor or Attr is null, so the order of this test guards
  // both dereferences after it.
  return IsRelationBase() && !c->IsBackwardAttr(*Attr);
}

bool TOMAttr::IsBackRelationBase() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  return IsRelationBase() && c->IsBackwardAttr(*Attr);
}

bool TOMAttr::IsSortingAttr() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  return c && Attr && c->IsSortingAttr(*Attr);
}

uint8_t TOMAttr::GetRelationKind() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  return c && Attr ? c->GetRelKind(*Attr) : 0;
}

uint8_t TOMAttr::GetMultiplicity() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  return c && Attr ? c->GetMultiplicity(*Attr) : 0;
}

bool TOMAttr::IsInternalRelation() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  return c && Attr && c->IsInternalRelAttr(*Attr);
}

// The opposite number belongs to the value type, not to the owner. If attribute 5 of type 4 has
// value type 9 and the constructor answers 3, the result is attribute 3 of type 9. An answer of 0
// means there is no opposite.
TOMAttr* TOMAttr::GetOppositeAttr() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  if (!c || !Attr || !Owner || !Attr->AType || !c->HasRelation(*Attr)) return nullptr;
  const int32_t opposite = c->GetOppositeIDAByIDT(Owner->Index, Index);
  if (opposite == 0) return nullptr;
  TOMType* other = GetOMGlobal().GetType(Attr->AType->IDT);
  return other ? other->GetAttr(opposite) : nullptr;
}

// Both ends of a relation lead to the same attribute, the direct one: a direct attribute returns
// itself, a backward one its opposite. Null comes back for other attributes, and also when a
// backward one has no opposite to be found.
TOMAttr* TOMAttr::GetRelationBaseAttr() {
  if (!IsRelationBase()) return nullptr;
  return IsBackRelationBase() ? GetOppositeAttr() : this;
}

// Holds for a single reference to a class value; lists and intervals of objects do not count. A
// true result also guarantees that Attr is not null, which IsOutsideObjectRef depends on.
bool TOMAttr::IsObjectRef() const {
  const TType* vt = Attr ? Attr->GetValueType() : nullptr;
  return vt && vt->IsClass() && !Attr->IsList() && !Attr->IsInterval();
}

bool TOMAttr::IsOutsideObjectRef() const { return IsObjectRef() && Attr->GetMethod() == 1; }

bool TOMAttr::IsSystemAttr() const { return !IsUserAttr() || (Attr && Attr->IsSuperclassRef()); }

bool TOMAttr::IsInputAttr() const { return Attr && DataEngineServices().IsAttrEntered(*Attr, nullptr); }

std::unique_ptr<TFuncPnt> TOMAttr::CreateFuncPnt(uint8_t kind, int32_t elem) const {
  return std::make_unique<TFuncPnt>(Owner ? Owner->Type : nullptr, Attr, kind, elem);
}

// Used like TOMType::NextAttr: null starts the walk and the last result continues it. On false the
// argument keeps the last socket found.
bool TOMAttr::NextSocket(TOMSocket*& socket) {
  if (!Attr) return false;
  TSocket* s = socket ? socket->Socket : nullptr;
  while (Attr->NextSocket(s, 0)) {
    if (TOMSocket* found = GetSocket(s->IDS)) {
      socket = found;
      return true;
    }
  }
  return false;
}

TOMSocket* TOMAttr::GetSocket(int32_t number) {
  auto it = sockets_.find(number);
  if (it != sockets_.end()) return it->second.get();
  TSocket* s = EntitySocketAt(Attr, number);
  if (!s) return nullptr;
  auto made = std::make_unique<TOMSocket>(this, s);
  made->Index = number;
  return sockets_.emplace(number, std::move(made)).first->second.get();
}

bool TOMAttr::IsInheritedAttr() const {
  return Owner && Owner->Type && Owner->Type->Attrs().GetState(Index) == amrsInherited;
}

// An attribute without a caption of its own shows the name of its value type; the result is empty
// only if that is missing or unnamed too.
std::string TOMAttr::GetCaption() const {
  if (!Attr) return {};
  std::string caption = Attr->GetCaption();
  if (caption.empty() && Attr->AType) caption = Attr->AType->name;
  return caption;
}

// ---- socket ----

const TOMSocketAddr& TOMSocket::GetAddr() const {
  return KeptAddr<TOMSocketAddr>(Owner && Owner->Owner ? Owner->Owner->Index : 0, Owner ? Owner->Index : 0, Index);
}

// Looks the socket up by its kept number in the owner's current Attr, so the attribute has to be
// refreshed beforehand.
void TOMSocket::Refresh() { Socket = EntitySocketAt(Owner ? Owner->Attr : nullptr, Index); }

void TOMSocket::DeleteEntity() {
  TOMMetaConstructor* c = GetMetaConstructor();
  if (!c || !Owner || !Owner->Owner) return;
  const int32_t idt = Owner->Owner->Index;
  // Inheritance of either the whole attribute or just this socket is enough. Such a socket is
  // altered in this type instead of deleted, since its definition comes from an ancestor.
  const bool inherited = Owner->IsInheritedAttr() ||
                         (Owner->Attr && Owner->Attr->Sockets().GetState(Index) == amrsInherited);
  if (inherited)
    c->AlterSocket(idt, Owner->Index, 1, 1, Index);
  else
    c->DeleteSocket(idt, Owner->Index, Index);
}

// ---- variables ----

void TOMCustomVar::GetText(std::string& text) const {
  text = Format("%s: \"%s\" (%d)", {ClassName(), GetName(), Index});
}

// Writes the part shared by all variables. The derived versions call this first and stop if
// Deleted is set, so a deleted variable keeps only its base data, GUID and mark.
void TOMCustomVar::SaveTo(TObjMaker& record) const {
  TOMEntity::SaveTo(record);
  TComponentSaver::StoreValue(record, "GUID", GuidBytesCell(GUID).release());
  if (Deleted) TComponentSaver::StoreValue(record, "Deleted", MakeBoolCell(-1));
}

// A record without a GUID leaves the present one untouched, while a missing "Deleted" field reads
// as false. Derived versions test Deleted right after this call, so it must run before they read
// their own fields.
void TOMCustomVar::LoadFrom(TObjMaker& record) {
  TOMEntity::LoadFrom(record);
  if (const TCell* g = TComponentSaver::FindValue(record, "GUID")) ReadCellInto(g, GUID.Bytes, 16);
  Deleted = ReadBoolCell(TComponentSaver::FindValue(record, "Deleted"), false);
}

// Hands the object over to the global list, which from then on owns it. A new variable must
// therefore live on the heap with no other owner when this is called. New is cleared first, so a
// second call does nothing.
void TOMCustomVar::Store() {
  if (New) {
    New = false;
    GetOMGlobal().AddVar(std::unique_ptr<TOMCustomVar>(this));
  }
}

void TOMStoredVar::SaveTo(TObjMaker& record) const {
  TOMCustomVar::SaveTo(record);
  if (Deleted) return;
  TComponentSaver::StoreValue(record, "Name", MakeStrCell(Name));
  TComponentSaver::StoreValue(record, "About", MakeStrCell(About));
  // The type is saved by number, with 0 for none; on loading GetType(0) gives null again, so the
  // round trip holds.
  TComponentSaver::StoreValue(record, "Type", MakeIntCell(VarType ? VarType->Index : 0));
  if (!TCustomValue::IsNilOrEmpty(InitValue.get()))
    TComponentSaver::StoreValue(record, "InitValue", TCustomValue::SaveToCell(InitValue.get()));
  TComponentSaver::StoreValue(record, "ValPhys", MakeIntCell(ValPhys));
}

void TOMStoredVar::LoadFrom(TObjMaker& record) {
  TOMCustomVar::LoadFrom(record);
  if (Deleted) return;
  Name = ReadStrCell(TComponentSaver::FindValue(record, "Name"));
  About = ReadStrCell(TComponentSaver::FindValue(record, "About"));
  const TCell* type = TComponentSaver::FindValue(record, "Type");
  VarType = type ? GetOMGlobal().GetType(ReadIntCell(type)) : nullptr;
  InitValue = CreateCustomValueFromCell(TComponentSaver::FindValue(record, "InitValue"));
  const TCell* phys = TComponentSaver::FindValue(record, "ValPhys");
  ValPhys = static_cast<uint8_t>(phys ? ReadIntCell(phys) : 0);
}

void TOMGlobalVar::DefineProperties(TPropertyBuilder<TOMGlobalVar>& p) {
  p.Boolean("SaveValue", [](const TOMGlobalVar& v) { return v.SaveValue; },
            [](TOMGlobalVar& v, bool value) { v.SaveValue = value; }, false);
}

void TOMRefVar::GetText(std::string& text) const {
  TOMCustomVar::GetText(text);
  text = Format("%s GV: %s", {text, EntityText(GlobalVar)});
}

// The global variable is saved by its Index, and the field is left out when there is none.
// LoadFrom then reads 0, which GetVar turns into null.
void TOMRefVar::SaveTo(TObjMaker& record) const {
  TOMCustomVar::SaveTo(record);
  if (Deleted) return;
  if (GlobalVar) TComponentSaver::StoreValue(record, "GlobalVar", MakeIntCell(GlobalVar->Index));
  TComponentSaver::StoreValue(record, "InitMode", MakeIntCell(InitMode));
}

void TOMRefVar::LoadFrom(TObjMaker& record) {
  TOMCustomVar::LoadFrom(record);
  if (Deleted) return;
  const TCell* gv = TComponentSaver::FindValue(record, "GlobalVar");
  // Only the number is kept at this point, because the global variable may not be loaded yet.
  // LoadModelData turns it into a pointer once the whole list is read.
  LoadedIndex = gv ? ReadIntCell(gv) : 0;
  const TCell* mode = TComponentSaver::FindValue(record, "InitMode");
  InitMode = mode ? ReadIntCell(mode) : 0;
}

// A reference takes its type, description and physical kind from the global variable, so these
// setters raise an error instead of storing a value that would not be read.
void TOMRefVar::SetName(std::string_view) { throw Exception(std::string(kRefVarName)); }
TOMType* TOMRefVar::GetVarType() const { return GlobalVar ? GlobalVar->GetVarType() : nullptr; }
void TOMRefVar::SetVarType(TOMType*) { throw Exception(std::string(kRefVarType)); }
std::string TOMRefVar::GetAbout() const { return GlobalVar ? GlobalVar->GetAbout() : std::string(); }
void TOMRefVar::SetAbout(std::string_view) { throw Exception(std::string(kRefVarAbout)); }
uint8_t TOMRefVar::GetValPhys() const { return GlobalVar ? GlobalVar->GetValPhys() : 0; }
void TOMRefVar::SetValPhys(uint8_t) { throw Exception(std::string(kRefVarValPhys)); }

// ---- global ----

TOMGlobal& GetOMGlobal() {
  static TOMGlobal global;
  return global;
}

TOMGlobal::TOMGlobal() = default;

TOMGlobal::~TOMGlobal() {
  // Variables refer to types; both go before the manager.
  vars_.clear();
  types_.clear();
}

// For work that cannot go on without a constructor; it raises an error where Declaration returns
// null and leaves the choice to the caller.
TOMMetaConstructor& TOMGlobal::Constructor() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  if (!c) RaiseKxError("Нет конструктора метаданных"_cp);
  return *c;
}

TDeclaration* TOMGlobal::Declaration() const {
  TOMMetaConstructor* c = GetMetaConstructor();
  return c ? c->CurrentDeclaration() : nullptr;
}

// Mode 0 opens the designer's forms, mode 1 the ordinary ones, and a higher mode none. Signals are
// connected before the model data is loaded. Any exception that gets this far undoes the partial
// setup through Done and is passed on.
void TOMGlobal::Init(uint8_t mode) {
  try {
    mode_ = mode;
    TOMMetaConstructor& c = Constructor();
    connections_.reset(TSignalConnections::CreateFor(this));
    connections_->Connect(c.OnReplaced, SignalMethod<&TOMGlobal::MetadataReplaced>(this));
    connections_->Connect(c.OnChanged, SignalMethod<&TOMGlobal::TypesChanged>(this));
    connections_->Connect(c.OnRolledBack, SignalMethod<&TOMGlobal::MetadataReloaded>(this));
    SetOMAddrCaptionFunc(&OMAddrCaption);
    SetOMVarNameFunc(&OMVarName);
    if (mode <= 1) {
      const std::string folder = GetGlobalInfo().ScenarioPath();
      const std::string mainFile = JoinPath(folder, mode == 0 ? "ScenarioDesigner.stg" : "Scenario.stg");
      const std::string formsFolder = JoinPath(folder, mode == 0 ? "FormsDesigner" : "Forms");
      try {
        formsConf_ = std::make_unique<TFRConfManager>(mainFile, formsFolder,
                                                      [this](TFRConfManager&) { ResetFormCaches(); });
      } catch (const EKxException& e) {
        // The file stays as it is; everything but the forms goes on.
        formsError_ = e.Message;
        TSysLog::WriteTo(kFormResManLog, std::string("Конфигурация форм не открыта: "_cp) + e.Message);
      }
      const std::string wanted = GetConfigValue("Scenario", "FormsConf").GetString("");
      if (formsConf_ && !wanted.empty())
        if (TFRConfiguration* conf = formsConf_->FindConfigurationByName(wanted))
          formsConf_->SetCurrentConfiguration(conf);
    }
    LoadModelData();
  } catch (...) {
    Done();
    throw;
  }
}

void TOMGlobal::Done() {
  // Goes first so that no signal can call back into the caches while they are being taken down.
  connections_.reset();  // disconnects from every signal still alive
  SetOMAddrCaptionFunc(nullptr);
  SetOMVarNameFunc(nullptr);
  ClearCaches();
  formsConf_.reset();
  formsError_.clear();
}

TFRConfManager* TOMGlobal::RequireFormsConf() const {
  // Null without an error therefore means that the forms were not opened at all, for example in a
  // mode above 1.
  if (!formsConf_ && !formsError_.empty()) RaiseKxError(formsError_);
  return formsConf_.get();
}

void TOMGlobal::ClearCaches() {
  // Variables go first because they hold plain pointers to the types.
  vars_.clear();
  types_.clear();
}

void TOMGlobal::MetadataReplaced(TComponent*, void*) {
  // Clearing cannot be left to LoadModelData: it returns early when the new declaration has no
  // model data, and the old variables would stay.
  ClearCaches();
  LoadModelData();
}

void TOMGlobal::TypesChanged(TComponent*, void*) {
  // Stored variables point at outward types: they are pointed at the new ones by IDT, so that clearing
  // the type cache leaves nothing dangling.
  std::vector<std::pair<TOMStoredVar*, int32_t>> typed;
  for (auto& v : vars_)
    if (auto* stored = dynamic_cast<TOMStoredVar*>(v.get()); stored && stored->VarType)
      typed.emplace_back(stored, stored->VarType->Index);
  types_.clear();
  for (auto& [var, idt] : typed) var->VarType = GetType(idt);
}

void TOMGlobal::MetadataReloaded(TComponent*, void*) {}

// Returns a pointer owned by types_, valid until the cache is cleared. Numbers run from 1 to the
// declaration's count: with 5 types, 0 and 6 both give null, and nothing is cached for them.
TOMType* TOMGlobal::GetType(int32_t IDT) {
  auto it = types_.find(IDT);
  if (it != types_.end()) return it->second.get();
  TDeclaration* decl = Declaration();
  TType* t = decl && IDT > 0 && IDT <= decl->Types().GetCount() ? decl->GetType(IDT) : nullptr;
  if (!t) return nullptr;
  return types_.emplace(IDT, std::make_unique<TOMType>(t)).first->second.get();
}

int32_t TOMGlobal::GetTypeCount() const {
  TDeclaration* decl = Declaration();
  return decl ? decl->Types().GetCount() : 0;
}

bool TOMGlobal::NextType(TOMType*& type) {
  TDeclaration* decl = Declaration();
  if (!decl) return false;
  TType* t = type ? type->Type : nullptr;
  if (!decl->NextType(t)) return false;
  type = GetType(t->IDT);
  return type != nullptr;
}

// Yields a type only for a valid data object address; the number is read from the structure stored
// there, so it is the type of the actual object.
TOMType* TOMGlobal::GetTypeByValue(const TCustomValue* value) {
  const auto* dobj = dynamic_cast<const TOMDObjAddr*>(value);
  if (!dobj || !dobj->IsValid()) return nullptr;
  std::unique_ptr<TStructVal> view = TStructVal::CreateByAddr(dobj->DataAddr());
  return view ? GetType(view->GetIDT()) : nullptr;
}

int32_t TOMGlobal::GetTypeIDTByAddr(const TOMTypeAddr& address) {
  TOMType* type = GetTypeByAddr(address);
  return type ? type->Index : 0;
}

TOMEntity* TOMGlobal::GetEntity(const TOMAddr& a) {
  // The top bit of the class id is masked off before the comparison. The id decides the static
  // casts below, and a textual address still raises an error in the lookup it reaches.
  switch (a.GetClassId() & 0x7F) {
    case kOMTypeAddrId: return GetTypeByAddr(static_cast<const TOMTypeAddr&>(a));
    case kOMAttrAddrId: return GetAttrByAddr(static_cast<const TOMAttrAddr&>(a));
    case kOMSocketAddrId: return GetSocketByAddr(static_cast<const TOMSocketAddr&>(a));
    case kOMVarAddrId: return GetVarByAddr(static_cast<const TOMVarAddr&>(a));
    case kOMFormAddrId: return GetFormByAddr(static_cast<const TOMFormAddr&>(a));
    default: return nullptr;
  }
}

namespace {

// The type reached from the address's type along its path, without the textual check.
TOMType* FollowTypePath(TOMGlobal& om, const TOMTypeAddr& a) {
  TOMType* type = om.GetType(a.IDT);
  // Each step moves to the value type of an attribute. From type 4 with steps 2 and 3, attribute 2
  // of type 4 gives the next type, and attribute 3 of that one gives the result. An empty path
  // returns the starting type; a missing attribute gives null.
  for (const TOMStep& step : a.Path) {
    TOMAttr* attr = type ? type->GetAttr(step.IDA) : nullptr;
    if (!attr) return nullptr;
    type = attr->ValueType;
  }
  return type;
}

}  // namespace

TOMType* TOMGlobal::GetTypeByAddr(const TOMTypeAddr& a) {
  if (a.IsText) RaiseKxError("TA.IsText !");
  return FollowTypePath(*this, a);
}

TOMAttr* TOMGlobal::GetAttrByAddr(const TOMAttrAddr& a) {
  if (a.IsText) RaiseKxError("AA.IsText !");
  TOMType* t = FollowTypePath(*this, a);
  return t ? t->GetAttr(a.IDA) : nullptr;
}

TOMSocket* TOMGlobal::GetSocketByAddr(const TOMSocketAddr& a) {
  if (a.IsText) RaiseKxError("SA.IsText !");
  TOMType* t = FollowTypePath(*this, a);
  TOMAttr* attr = t ? t->GetAttr(a.IDA) : nullptr;
  return attr ? attr->GetSocket(a.IDS) : nullptr;
}

TOMForm* TOMGlobal::GetFormByAddr(const TOMFormAddr& a) {
  if (a.IsText) RaiseKxError("FA.IsText !");
  TOMType* t = GetType(a.IDT);
  return t ? t->FindForm(a.UIDF) : nullptr;
}

TOMCustomVar* TOMGlobal::GetVarByAddr(const TOMVarAddr& a) {
  if (a.IsText) RaiseKxError("VA.IsText !");
  return GetVar(a.VarID);
}

TOMAttr* TOMGlobal::GetAttrByTAttrAddr(const TAttrAddr& address) {
  return GetAttrByAddr(*TOMAttrAddr::FromMetaAddr(address));
}

TOMSocket* TOMGlobal::GetSocketByTSocketAddr(const TSocketAddr& address) {
  return GetSocketByAddr(*TOMSocketAddr::FromMetaAddr(address));
}

TOMAttr* TOMGlobal::GetAttrByPath(TOMType* type, const TAtomCustomPath& path) {
  TOMAttr* attr = nullptr;
  for (int32_t i = 1; i <= path.GetCount(); ++i) {
    // Tested at the start of a step, so only attributes inside the path need a value type; the
    // last one may lack it. An empty path returns null.
    if (!type) return nullptr;
    attr = type->GetAttr(static_cast<int32_t>(path.GetId(i)));
    if (!attr) return nullptr;
    type = attr->ValueType;
  }
  return attr;
}

void TOMGlobal::DeleteAtAddr(const TOMAddr& a) {
  if (TOMEntity* e = GetEntity(a)) e->DeleteEntity();
}

// Variable numbers start at 1 while the vector starts at 0. Null means either a number out of
// range or an empty slot.
TOMCustomVar* TOMGlobal::GetVar(int32_t index) const {
  return index >= 1 && index <= GetVarCount() ? vars_[index - 1].get() : nullptr;
}

// Puts the variable in its slot and destroys what was there; null empties the slot. The list grows
// as needed, so setting number 5 in a list of 2 leaves 3 and 4 empty, and code that walks vars_
// must expect nulls.
void TOMGlobal::SetVar(int32_t index, std::unique_ptr<TOMCustomVar> var) {
  if (index < 1) RaiseKxError(kPosNoIndex);
  if (index > GetVarCount()) vars_.resize(static_cast<size_t>(index));
  if (var) {
    var->Index = index;
    // The number has just changed, so an address kept from before would no longer match it.
    var->ResetAddr();
  }
  vars_[index - 1] = std::move(var);
}

// Starts after the given variable's Index, or at 1 for null, and passes over empty slots and
// deleted variables. On false the argument is unchanged.
bool TOMGlobal::NextVar(TOMCustomVar*& var) const {
  for (int32_t i = var ? var->Index + 1 : 1; i <= GetVarCount(); ++i)
    if (TOMCustomVar* v = GetVar(i); v && !v->IsDeleted()) {
      var = v;
      return true;
    }
  return false;
}

TOMCustomVar* TOMGlobal::AddVar(std::unique_ptr<TOMCustomVar> var) {
  const int32_t index = GetVarCount() + 1;
  SetVar(index, std::move(var));
  return GetVar(index);
}

// Names are compared without regard to case against every declared type, including the one being
// renamed. With allowUsed only the check for an empty name remains.
void TOMGlobal::CheckTypeName(std::string_view name, bool allowUsed) const {
  if (name.empty()) RaiseKxError(kEmptyName);
  if (allowUsed) return;
  TDeclaration* decl = Declaration();
  TType* t = nullptr;
  while (decl && decl->NextType(t))
    if (platform::SameNamesNoCase(t->name, name)) RaiseKxError(kNameNotUnique);
}

void TOMGlobal::BeginUpdate() {
  if (++updateDepth_ == 1) {
    // If the constructor is missing or BeginAlteration raises, the depth goes back to 0. Otherwise
    // it would stay at 1 and the next BeginUpdate would never open an alteration.
    auto undo = ScopeExit([this] { --updateDepth_; });
    Constructor().BeginAlteration();
    undo.Dismiss();
  }
}

// Calls nest: after two BeginUpdate calls the first EndUpdate only lowers the depth from 2 to 1,
// and the second one saves and closes. A call without a matching BeginUpdate is ignored.
void TOMGlobal::EndUpdate() {
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0) {
    // Saving comes before the alteration is closed, so the model data goes into the declaration as
    // part of the same change.
    SaveModelData();
    Constructor().EndAlteration(true);
  }
}

void TOMGlobal::CancelUpdate() {
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0) {
    Constructor().EndAlteration(false);
    // The rollback may have replaced metadata that the wrappers point at, so they look it up
    // again; unlike ClearCaches this keeps the wrappers themselves alive.
    RefreshTypes();
  }
}

void TOMGlobal::ResetFormCaches() {
  for (auto& [idt, type] : types_) type->ResetForms();
}

void TOMGlobal::RefreshTypes() {
  for (auto& [idt, type] : types_) type->Refresh();
}

std::string TOMGlobal::AddressText(const TOMAddr& a) { return TOMEntity::EntityText(GetEntity(a)); }

void TOMGlobal::LoadModelData() {
  TDeclaration* decl = Declaration();
  if (!decl || !decl->GetOMData()) return;
  // Reading works on a clone, so moving through the record leaves the declaration's own data
  // alone.
  TObjMaker record(CloneCell(decl->GetOMData()), true);
  record.Enter(1);
  for (int32_t idt = GetTypeCount(); idt >= 1; --idt) {
    if (!record.IsNode(idt)) continue;
    if (TOMType* t = GetType(idt)) {
      record.Enter(idt);
      t->LoadFrom(record);
      record.Leave();
    }
  }
  record.Leave();
  record.Enter(2);
  // Each variable takes two fields, its class name and its body. Six fields make three variables,
  // and the last one, with i = 2, has its name in field 5 and its body in field 6.
  const int32_t count = static_cast<int32_t>(record.GetFieldCount(0) / 2);
  vars_.clear();
  // Going from the last to the first lets the first SetVar size the list at once. An unknown class
  // name is skipped and its number stays free, so the other variables keep their numbers.
  for (int32_t i = count - 1; i >= 0; --i) {
    const std::string cls = record.GetStr(2 * i + 1);
    std::unique_ptr<TOMCustomVar> var;
    if (cls == "TOMLocalVar") var = std::make_unique<TOMLocalVar>();
    else if (cls == "TOMGlobalVar") var = std::make_unique<TOMGlobalVar>();
    else if (cls == "TOMRefVar") var = std::make_unique<TOMRefVar>();
    else continue;
    record.Enter(2 * i + 2);
    var->LoadFrom(record);
    record.Leave();
    SetVar(i + 1, std::move(var));
  }
  record.Leave();
  // A second pass is needed because a reference may point to a variable that was read after it.
  // The cast gives null when the number is 0 or belongs to a variable of another class.
  for (auto& v : vars_)
    if (auto* ref = dynamic_cast<TOMRefVar*>(v.get()))
      ref->GlobalVar = dynamic_cast<TOMGlobalVar*>(GetVar(ref->LoadedIndex));
}

// Writes the layout LoadModelData reads: types under field 1 by their number, variables under
// field 2 as pairs of class name and body. GetType creates the wrappers not yet cached, so types
// nobody has asked for are written as well.
void TOMGlobal::SaveModelData() {
  TDeclaration* decl = Declaration();
  if (!decl) return;
  TObjMaker record;
  record.Enter(1);
  for (int32_t idt = 1; idt <= GetTypeCount(); ++idt) {
    TOMType* t = GetType(idt);
    if (!t) continue;
    record.Enter(idt);
    t->SaveTo(record);
    record.Leave();
  }
  record.Leave();
  record.Enter(2);
  int32_t i = 0;
  for (const auto& v : vars_) {
    if (!v) continue;
    record.SetStr(2 * i + 1, v->ClassName());
    record.Enter(2 * i + 2);
    v->SaveTo(record);
    record.Leave();
    ++i;
  }
  record.Leave();
  decl->SetOMData(record.ExtractObject(true));
}

}  // namespace kx
