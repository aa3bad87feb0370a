/*
 * Holds the properties of types, attributes, sockets and resources as plain values detached from
 * the declaration, so that they can be compared and written back. LoadFrom turns links into
 * numbers and functionals into property sets, DiffersFrom compares in that form, and StoreTo finds
 * the numbers again in the declaration it writes to. The three must cover the same fields, so a
 * new property belongs in each of them. What can be refused is mostly prepared before the first
 * write, with new functionals held by a guard until the entity takes them.
 */
#include "construction/decl_props.h"

#include <string>

#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// The entity as the declaration class a set describes; another class is a caller's mistake.
template <class E>
const E& EntityOfSetClass(const TDeclEntity& entity, const TDeclEntityProps& set, std::string_view operation) {
  if (const auto* typed = dynamic_cast<const E*>(&entity)) return *typed;
  RaiseKxError("Invalid class typecast: " + set.ClassName() + "." + std::string(operation) + " needs " +
               E::StaticClass().Name() + ", got " + entity.ClassName());
}

// A missing link becomes the number 0, here and in the two helpers below, so links are compared
// without touching the entities.
int32_t IdaOf(const TAttr* attr) { return attr ? attr->IDA : 0; }
int32_t IdsOf(const TSocket* socket) { return socket ? socket->IDS : 0; }
int32_t IdfOf(const TResource* resource) { return resource ? resource->IDF : 0; }

// No type gives no address, which keeps an absent type apart from a present one.
std::unique_ptr<TTypeAddr> AddressOfType(const TType* type) {
  return type ? std::make_unique<TTypeAddr>(type->IDT) : nullptr;
}

// A number without a slot in this type answers none, so a form that the type lacks clears the link
// instead of failing.
TResource* ResourceOfType(const TType& type, int32_t idf) {
  return type.HasResourceSlot(idf) ? type.Resources().GetResource(idf) : nullptr;
}

// Accepts a missing attribute, so a link whose attribute was not found loses its socket as well.
TSocket* SocketOfAttr(const TAttr* attr, int32_t ids) {
  return attr && attr->Sockets().HasSlot(ids) ? attr->Sockets().GetSocket(ids) : nullptr;
}

// Answers an object even when there is no functional, which lets the sets call their functional
// properties without a null check.
std::unique_ptr<TFuncProps> FuncPropsOf(const TFunctional* func) {
  auto props = std::make_unique<TFuncProps>();
  props->LoadFrom(func);
  return props;
}

// The answer of MakeFunc held until it is handed to the entity: a new object is freed if something
// fails before that.
struct TFuncAnswer {
  // MakeFunc may answer the existing functional, which still belongs to the entity; only a
  // different object is owned here.
  TFuncAnswer(const TFuncProps& props, TFunctional* existing, int kind)
      : Func(props.MakeFunc(existing, kind)), Owned(Func != existing ? Func : nullptr) {}
  // Gives up ownership without freeing, so the answer must go straight to the setter of the
  // entity.
  TFunctional* Release() {
    Owned.release();
    return Func;
  }
  // Has to stay declared before Owned: members are initialized in this order, and the initializer
  // of Owned reads Func.
  TFunctional* Func;
  std::unique_ptr<TFunctional> Owned;
};

// Socket options carried by a property set: 0 to 5 and 7.
constexpr uint16_t kCarriedSocketOptions = 0xBF;

}  // namespace

// Every name is followed by a line end, the last one too, so a list with one empty name differs
// from an empty list.
std::string ElementNamesText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += name;
    text += "\r\n";
  }
  return text;
}

// Takes CR, LF or CR LF as one line end. For "a\r\n\r\nb" the names are "a", an empty one and "b";
// a line end at the very end of the text adds no further name, so the text made by
// ElementNamesText gives back the same list.
std::vector<std::string> ElementNamesFromText(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    names.emplace_back(text.substr(start, end - start));
    // The two tests run in this order so that a CR LF pair is consumed as one line end.
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    start = end;
  }
  return names;
}

// ---- TDeclEntityProps ----

void TDeclEntityProps::LoadBase(const TDeclEntity& entity) {
  Deleted = entity.Deleted;
  UID = entity.UID;
  Hidden = entity.isHidden;
}

void TDeclEntityProps::StoreBase(TDeclEntity& entity) const {
  entity.Deleted = Deleted;
  entity.isHidden = Hidden;
  // An entity that already has a UID keeps it; the stored one only fills a UID that is still 0.
  if (entity.UID == 0) entity.UID = UID;
}

// Checks the class first, then the marks common to all entities, and leaves the rest to the set's
// own DiffersFrom. The UID is not compared, so a different UID alone is no difference.
bool TDeclEntityProps::DiffersFromEntity(const TDeclEntity& entity) const {
  if (!entity.ClassType().InheritsFrom(EntityClass()))
    RaiseKxError("Invalid class typecast: " + ClassName() + ".DiffersFromEntity needs " + EntityClass().Name() +
                 ", got " + entity.ClassName());
  if (Deleted != entity.Deleted || Hidden != entity.isHidden) return true;
  return DiffersFrom(entity);
}

// ---- TTypeProps ----

void TTypeProps::Init(std::string_view typeName, uint8_t typeKind, const TType* ancestor, int16_t exactness,
                      int32_t priorAnc) {
  name = typeName;
  kind = typeKind;
  Exactness = exactness;
  PriorAnc = priorAnc;
  // Adds to the ancestors already in the set and does not replace them; without an ancestor the
  // list stays as it is.
  if (ancestor) Ancestors.AddType(ancestor);
}

void TTypeProps::LoadFrom(const TDeclEntity& entity) {
  const TType& type = EntityOfSetClass<TType>(entity, *this, "LoadFrom");
  LoadBase(type);
  name = type.name;
  kind = type.kind;
  Exactness = type.Exactness;
  Ancestors.LoadFromTypeList(&type.Ancestors);
  PriorAnc = type.PriorAnc;
  // The set keeps its own copy of the icon, so later changes to the type do not reach it.
  Icon_.reset(CloneCell(type.GetIcon()));
  NameAttr = IdaOf(type.NameAttr);
  PrimaryAttr = IdaOf(type.PrimaryAttr);
  FormCreate = IdfOf(type.FormCreate);
  FormModify = IdfOf(type.FormModify);
  FormList = IdfOf(type.FormList);
  FormSelect = IdfOf(type.FormSelect);
  IOMask = type.IOMask;
  Task = type.Task;
  GUID = type.GUID;
}

void TTypeProps::StoreTo(const TDeclaration& declaration, TType& type) const {
  // The ancestors are resolved and the icon copied before the first write, so an exception in
  // either leaves the type unchanged.
  TTypeList ancestors;
  Ancestors.StoreToTypeList(declaration, ancestors);
  TCellPtr icon(CloneCell(Icon_.get()));
  StoreBase(type);
  type.name = name;
  type.kind = kind;
  type.Exactness = Exactness;
  type.Ancestors.Assign(ancestors);
  type.PriorAnc = PriorAnc;
  // Ownership of the copied icon passes to the type here.
  type.SetIcon(icon.release());
  // The numbers are looked up in the type being written, which need not be the one they were
  // loaded from.
  type.NameAttr = type.GetAttr(NameAttr);
  type.PrimaryAttr = type.GetAttr(PrimaryAttr);
  type.FormCreate = ResourceOfType(type, FormCreate);
  type.FormModify = ResourceOfType(type, FormModify);
  type.FormList = ResourceOfType(type, FormList);
  type.FormSelect = ResourceOfType(type, FormSelect);
  type.IOMask = IOMask;
  type.Task = Task;
  type.GUID = GUID;
}

const TClassInfo& TTypeProps::EntityClass() const { return TType::StaticClass(); }

// Compares every value that StoreTo writes except the common marks, which DiffersFromEntity has
// already checked. The icon is compared as a cell value, since the set holds a copy and the
// pointers would never be equal.
bool TTypeProps::DiffersFrom(const TDeclEntity& entity) const {
  const TType& type = EntityOfSetClass<TType>(entity, *this, "DiffersFrom");
  return name != type.name || kind != type.kind || !Ancestors.SameAsTypeList(type.Ancestors) ||
         Exactness != type.Exactness || !CellsEqual(Icon_.get(), type.GetIcon()) ||
         NameAttr != IdaOf(type.NameAttr) || PrimaryAttr != IdaOf(type.PrimaryAttr) ||
         FormCreate != IdfOf(type.FormCreate) || FormModify != IdfOf(type.FormModify) ||
         FormList != IdfOf(type.FormList) || FormSelect != IdfOf(type.FormSelect) || IOMask != type.IOMask ||
         Task != type.Task || GUID != type.GUID || PriorAnc != type.PriorAnc;
}

// ---- TAttrProps ----

TAttrProps::TAttrProps()
    : InitFunc(std::make_unique<TFuncProps>()),
      CalcFunc(std::make_unique<TFuncProps>()),
      LimitFunc(std::make_unique<TFuncProps>()) {}

TAttrProps::~TAttrProps() = default;

void TAttrProps::Init(std::string_view attrName, uint8_t physic, int16_t exactness, const TType& type) {
  Name = attrName;
  Physic = physic;
  Exactness = exactness;
  // Only the type's number is kept, so the set does not depend on the lifetime of the type object.
  AType = std::make_unique<TTypeAddr>(type.IDT);
}

// None is replaced by an empty set, here and in the next two setters, because StoreTo and
// DiffersFrom use the three pointers unchecked.
void TAttrProps::SetInitFunc(std::unique_ptr<TFuncProps> func) {
  InitFunc = func ? std::move(func) : std::make_unique<TFuncProps>();
}
void TAttrProps::SetCalcFunc(std::unique_ptr<TFuncProps> func) {
  CalcFunc = func ? std::move(func) : std::make_unique<TFuncProps>();
}
void TAttrProps::SetLimitFunc(std::unique_ptr<TFuncProps> func) {
  LimitFunc = func ? std::move(func) : std::make_unique<TFuncProps>();
}

// Kinds 0 and 4 are valid but have no functional in this set, so they answer none; any other
// unknown kind raises.
TFuncProps* TAttrProps::GetFunc(int funcKind) const {
  switch (funcKind) {
    case 0: return nullptr;
    case kInitFunc: return InitFunc.get();
    case kCalcFunc: return CalcFunc.get();
    case kLimitFunc: return LimitFunc.get();
    case 4: return nullptr;
    default: RaiseCaseOutOfRange("AKind");
  }
}

// A kind without a functional here answers index 0.
int32_t TAttrProps::GetFuncIndex(int funcKind) const {
  const TFuncProps* func = GetFunc(funcKind);
  return func ? func->FuncIndex : 0;
}

void TAttrProps::SetFuncIndex(int funcKind, int32_t index) {
  // Narrower than GetFunc: kind 4 raises here, while kind 0 passes and changes nothing.
  if (funcKind < 0 || funcKind > 3) RaiseCaseOutOfRange("AKind");
  if (TFuncProps* func = GetFunc(funcKind)) func->FuncIndex = index;
}

void TAttrProps::LoadFrom(const TDeclEntity& entity) {
  const TAttr& attr = EntityOfSetClass<TAttr>(entity, *this, "LoadFrom");
  LoadBase(attr);
  Name = attr.Name;
  Physic = attr.Physic;
  AType = AddressOfType(attr.AType);
  Exactness = attr.Exactness;
  isDynamic = attr.isDynamic();
  isAutoFill = attr.isAutoFill();
  isLateFill = attr.isLateFill();
  InitFunc = FuncPropsOf(attr.GetInFunc(kInitFunc));
  CalcFunc = FuncPropsOf(attr.GetInFunc(kCalcFunc));
  LimitFunc = FuncPropsOf(attr.GetInFunc(kLimitFunc));
  ElementCount = attr.ElementCount;
  ElementNames = ElementNamesText(attr.ElementNames);
  KeyType = AddressOfType(attr.KeyType);
  KeyComplex = attr.KeyComplex;
  KeyEtn = attr.KeyEtn;
  KeyUnique = attr.KeyUnique();
  // The 64-bit word is kept as two halves: 0x0000000500000003 gives RelationWord 3 and
  // RelationLink 5.
  RelationWord = static_cast<uint32_t>(attr.X1 & 0xFFFFFFFFu);
  RelationLink = static_cast<uint32_t>(attr.X1 >> 32);
  VTL_LEGAL.LoadFromTypeList(&attr.VTL_LEGAL);
  VTL_TABOO.LoadFromTypeList(&attr.VTL_TABOO);
  DelTrigger = attr.DelTrigger;
  RstrDelTrgr = attr.RstrDelTrgr;
  RstrLackTrgr = attr.RstrLackTrgr;
  IOMask = attr.IOMask;
  Store = attr.Store;
  EVisibility = attr.EVisibility;
  isObjHEntry = attr.isObjHEntry();
  GUID = attr.GUID;
}

void TAttrProps::StoreTo(const TDeclaration& declaration, TAttr& attr) const {
  // Everything that can fail comes first, so a refused set writes nothing into the attribute.
  TType* atype = TTypeAddr::GetType(AType.get(), declaration);
  TType* keyType = TTypeAddr::GetType(KeyType.get(), declaration);
  TTypeList legal, taboo;
  VTL_LEGAL.StoreToTypeList(declaration, legal);
  VTL_TABOO.StoreToTypeList(declaration, taboo);
  // If a later one of the three fails, the guards free the new functionals made before it, and the
  // attribute still has its old ones.
  TFuncAnswer init(*InitFunc, attr.GetInFunc(kInitFunc), kFuncKindIncoming);
  TFuncAnswer calc(*CalcFunc, attr.GetInFunc(kCalcFunc), kFuncKindIncoming);
  TFuncAnswer limit(*LimitFunc, attr.GetInFunc(kLimitFunc), kFuncKindIncoming);

  StoreBase(attr);
  attr.Name = Name;
  attr.Physic = Physic;
  attr.AType = atype;
  attr.Exactness = Exactness;
  attr.SetOption(kOptIsDynamic, isDynamic);
  attr.SetOption(kOptIsAutoFill, isAutoFill);
  attr.SetOption(kOptIsLateFill, isLateFill);
  attr.ElementCount = ElementCount;
  attr.ElementNames = ElementNamesFromText(ElementNames);
  attr.KeyType = keyType;
  attr.KeyComplex = KeyComplex;
  attr.KeyEtn = KeyEtn;
  attr.SetOption(kOptKeyUnique, KeyUnique);
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  attr.X1 = static_cast<uint64_t>(RelationWord) | (static_cast<uint64_t>(RelationLink) << 32);
  // From here on the attribute is answerable for the functionals; each guard has let go of its
  // object.
  attr.SetInitFunc(init.Release());
  attr.SetCalcFunc(calc.Release());
  attr.SetLimitFunc(limit.Release());
  attr.VTL_LEGAL.Assign(legal);
  attr.VTL_TABOO.Assign(taboo);
  attr.DelTrigger = DelTrigger;
  attr.RstrDelTrgr = RstrDelTrgr;
  attr.RstrLackTrgr = RstrLackTrgr;
  attr.IOMask = IOMask;
  attr.Store = Store;
  attr.EVisibility = EVisibility;
  attr.SetOption(kOptIsObjHEntry, isObjHEntry);
  // A longer GUID is cut to the limit and not refused.
  attr.GUID = GUID.substr(0, kMaxAttrGUIDLength);
}

const TClassInfo& TAttrProps::EntityClass() const { return TAttr::StaticClass(); }

// Types are compared by number and functionals by their properties, so no declaration is needed.
// Element names are compared as text, which is why LoadFrom and this method must build it through
// the same function.
bool TAttrProps::DiffersFrom(const TDeclEntity& entity) const {
  const TAttr& attr = EntityOfSetClass<TAttr>(entity, *this, "DiffersFrom");
  return Name != attr.Name || Physic != attr.Physic || TTypeAddr::GetIDT(AType.get()) != GetTypeID(attr.AType) ||
         Exactness != attr.Exactness || isDynamic != attr.isDynamic() || isAutoFill != attr.isAutoFill() ||
         isLateFill != attr.isLateFill() || !InitFunc->SameAs(attr.GetInFunc(kInitFunc)) ||
         !CalcFunc->SameAs(attr.GetInFunc(kCalcFunc)) || !LimitFunc->SameAs(attr.GetInFunc(kLimitFunc)) ||
         ElementCount != attr.ElementCount || ElementNames != ElementNamesText(attr.ElementNames) ||
         TTypeAddr::GetIDT(KeyType.get()) != GetTypeID(attr.KeyType) || KeyComplex != attr.KeyComplex ||
         KeyEtn != attr.KeyEtn || KeyUnique != attr.KeyUnique() ||
         RelationWord != static_cast<uint32_t>(attr.X1 & 0xFFFFFFFFu) ||
         RelationLink != static_cast<uint32_t>(attr.X1 >> 32) || !VTL_LEGAL.SameAsTypeList(attr.VTL_LEGAL) ||
         !VTL_TABOO.SameAsTypeList(attr.VTL_TABOO) || DelTrigger != attr.DelTrigger ||
         RstrDelTrgr != attr.RstrDelTrgr || RstrLackTrgr != attr.RstrLackTrgr || IOMask != attr.IOMask ||
         Store != attr.Store || EVisibility != attr.EVisibility || isObjHEntry != attr.isObjHEntry() ||
         GUID != attr.GUID;
}

// ---- TSocketProps ----

TSocketProps::TSocketProps() : Func(std::make_unique<TFuncProps>()), SourceFunc(std::make_unique<TFuncProps>()) {}

TSocketProps::~TSocketProps() = default;

// Fills the set for a new socket; the link numbers, the source functional and the options not
// passed in keep the values they had.
void TSocketProps::Init(uint8_t socketKind, int32_t elem, bool option4, bool option3, bool option2, const TType* type,
                        const TClassInfo* funcClass, int32_t paramIndex, uint8_t funcKind, uint8_t vector,
                        bool option0) {
  Kind = socketKind;
  Elem = elem;
  SetOption(4, option4);
  SetOption(3, option3);
  SetOption(2, option2);
  TypeIDT = GetTypeID(type);
  // The class is stored as its index among the outgoing functionals, so a class must be looked up
  // under that same kind.
  Func->FuncIndex = TFuncManager::Instance().IndexOfClass(funcClass, kFuncKindOutgoing);
  ParamIndex = paramIndex;
  FuncKind = funcKind;
  Vector = vector;
  SetOption(0, option0);
}

// Option 6 reads as off, like a number outside 0 to 7, because the set does not carry it.
bool TSocketProps::HasOption(int n) const {
  return n >= 0 && n <= 7 && n != 6 && (Options & (1u << n)) != 0;
}

// Example: turning option 3 on in 0x05 gives 0x0D, and turning it off again gives 0x05. Option 6
// and numbers out of range are ignored without an error.
void TSocketProps::SetOption(int n, bool on) {
  if (n < 0 || n > 7 || n == 6) return;
  if (on) Options = static_cast<uint8_t>(Options | (1u << n));
  else Options = static_cast<uint8_t>(Options & ~(1u << n));
}

void TSocketProps::LoadFrom(const TDeclEntity& entity) {
  const TSocket& socket = EntityOfSetClass<TSocket>(entity, *this, "LoadFrom");
  LoadBase(socket);
  Kind = socket.Kind;
  Vector = socket.Vector;
  Elem = socket.Elem;
  // The mask drops option 6 and everything above option 7: 0x01C5 becomes 0x85.
  Options = static_cast<uint8_t>(socket.Options & kCarriedSocketOptions);
  GetA = IdaOf(socket.GetA);
  SetA = IdaOf(socket.SetA);
  GetCtxA = IdaOf(socket.GetCtxA);
  GetCtxA2 = IdaOf(socket.GetCtxA2);
  GetS = IdsOf(socket.GetS);
  SetS = IdsOf(socket.SetS);
  GetCtxS = IdsOf(socket.GetCtxS);
  GetCtxS2 = IdsOf(socket.GetCtxS2);
  FuncKind = socket.FuncKind;
  Func = FuncPropsOf(socket.GetOutFunc());
  SourceFunc = FuncPropsOf(socket.GetSourceFunc());
  TypeIDT = GetTypeID(socket.LinkType);
  ParamIndex = socket.FuncParam;
  Byte25 = socket.Setting;
}

// Writes the set into a socket of attribute ida in the owner type and turns the link numbers back
// into pointers. With makeOwn the attributes involved are first made the types' own through the
// alteration; without it they are taken as the types give them.
void TSocketProps::StoreTo(TMetaStructAlteration& alteration, TType& owner, bool makeOwn, TSocket& socket,
                           int32_t ida) const {
  // The kind is checked before anything is written, since the switch below treats a kind it does
  // not name as one without links.
  if (Kind > skConstant) RaiseCaseOutOfRange("AKind");
  TDeclaration* declaration = owner.GetDeclaration();
  if (!declaration) RaiseAlgorithmError("TSocketProps.StoreTo: тип без декларации"_cp);
  TType* linkType = declaration->GetTypeOrNone(TypeIDT);
  // Both functionals are made before the socket is touched, and the guards free new ones if an
  // exception comes before they are handed over.
  TFuncAnswer out(*Func, socket.GetOutFunc(), kFuncKindOutgoing);
  TFuncAnswer source(*SourceFunc, socket.GetSourceFunc(), kFuncKindSource);

  StoreBase(socket);
  TAttr* owning = makeOwn ? alteration.MakeOwnAttr(owner, ida, amrsRedefined) : owner.GetAttr(ida);
  TType* attrType = owning ? owning->AType : nullptr;
  socket.Kind = Kind;
  socket.Elem = Elem;
  // Options are set one at a time, here and below, so that option 6 of the socket, which the set
  // does not carry, is not overwritten.
  socket.SetOption(0, HasOption(0));
  socket.SetOption(1, HasOption(1));

  // The attribute of a link in the chosen type (its own copy under the flag) and the socket taken from it.
  auto link = [&](TType* in, int32_t linkIda, int32_t linkIds, TAttr*& attrOut, TSocket*& socketOut) {
    // No type, number 0 or a missing slot gives no attribute, and then both pointers are cleared,
    // so an earlier link cannot remain.
    TAttr* attr = nullptr;
    if (in && linkIda != 0 && in->HasAttrSlot(linkIda))
      attr = makeOwn ? alteration.MakeOwnAttr(*in, linkIda, amrsRedefined) : in->GetAttr(linkIda);
    attrOut = attr;
    socketOut = SocketOfAttr(attr, linkIds);
  };
  // The far side of a step is the socket's link type when it has one, otherwise the type of the
  // attribute that holds the socket.
  TType* typeOrAttrType = linkType ? linkType : attrType;
  TType* getIn = nullptr;
  TType* setIn = nullptr;
  // Decides in which type each direction is looked up. A main socket has both links in the owner
  // and a parameter socket only the outgoing one. A get step reads in the type across the relation
  // and passes the value on in the owner; a set step does the reverse.
  switch (Kind) {
    case skMain: getIn = &owner, setIn = &owner; break;
    case skParam: setIn = &owner; break;
    case skTrpGet: getIn = typeOrAttrType, setIn = &owner; break;
    case skTrpSet: getIn = &owner, setIn = typeOrAttrType; break;
    default: break;  // skConstant: no links in either direction
  }
  link(getIn, GetA, GetS, socket.GetA, socket.GetS);
  link(setIn, SetA, SetS, socket.SetA, socket.SetS);
  // Context links are looked up in the owner whatever the kind of socket.
  link(&owner, GetCtxA, GetCtxS, socket.GetCtxA, socket.GetCtxS);
  link(&owner, GetCtxA2, GetCtxS2, socket.GetCtxA2, socket.GetCtxS2);

  socket.SetOption(3, HasOption(3));
  socket.SetOption(4, HasOption(4));
  socket.Vector = Vector;
  socket.SetOption(2, HasOption(2));
  socket.FuncKind = FuncKind;
  socket.FuncParam = ParamIndex;
  socket.SetOption(5, HasOption(5));
  socket.SetOutFunc(out.Release());
  socket.SetSourceFunc(source.Release());
  socket.Setting = Byte25;
  socket.LinkType = linkType;
  socket.SetOption(7, HasOption(7));
}

const TClassInfo& TSocketProps::EntityClass() const { return TSocket::StaticClass(); }

// The socket's options are masked before the comparison, otherwise one with option 6 on would
// differ from its own freshly loaded set.
bool TSocketProps::DiffersFrom(const TDeclEntity& entity) const {
  const TSocket& socket = EntityOfSetClass<TSocket>(entity, *this, "DiffersFrom");
  return Kind != socket.Kind || Elem != socket.Elem || Options != (socket.Options & kCarriedSocketOptions) ||
         GetA != IdaOf(socket.GetA) || SetA != IdaOf(socket.SetA) || GetCtxA != IdaOf(socket.GetCtxA) ||
         GetCtxA2 != IdaOf(socket.GetCtxA2) || GetS != IdsOf(socket.GetS) || SetS != IdsOf(socket.SetS) ||
         GetCtxS != IdsOf(socket.GetCtxS) || GetCtxS2 != IdsOf(socket.GetCtxS2) || Vector != socket.Vector ||
         FuncKind != socket.FuncKind || ParamIndex != socket.FuncParam || Byte25 != socket.Setting ||
         !Func->SameAs(socket.GetOutFunc()) || !SourceFunc->SameAs(socket.GetSourceFunc()) ||
         TypeIDT != GetTypeID(socket.LinkType);
}

// ---- TResourceProps ----

void TResourceProps::LoadFrom(const TDeclEntity& entity) {
  const TResource& resource = EntityOfSetClass<TResource>(entity, *this, "LoadFrom");
  LoadBase(resource);
  name = resource.name;
  Value1 = resource.Value1;
  Value2 = resource.Value2;
  Value3 = resource.Value3;
}

// Needs no declaration, unlike the other sets, because a resource is written from plain values
// without links.
void TResourceProps::StoreTo(TResource& resource) const {
  StoreBase(resource);
  resource.name = name;
  resource.Value1 = Value1;
  resource.Value2 = Value2;
  resource.Value3 = Value3;
}

const TClassInfo& TResourceProps::EntityClass() const { return TResource::StaticClass(); }

// The common marks are left to DiffersFromEntity, so a direct call does not notice a resource that
// differs only in being deleted or hidden.
bool TResourceProps::DiffersFrom(const TDeclEntity& entity) const {
  const TResource& resource = EntityOfSetClass<TResource>(entity, *this, "DiffersFrom");
  return name != resource.name || Value1 != resource.Value1 || Value2 != resource.Value2 ||
         Value3 != resource.Value3;
}

}  // namespace kx
