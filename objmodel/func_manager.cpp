/*
 * Implements the base behaviour of functionals and the registry that numbers, describes and
 * creates them. For a given kind, entries_ and decls_ run in parallel, and number N means slot N -
 * 1 of both. A name may be registered ahead of its class; BindClass then supplies the class and a
 * real declaration, and until that happens CreateFunc refuses the entry. CreateFunc gives an
 * instance its default parameters and a pointer to the registry's declaration. The family base
 * classes answer what they can from the point or the declaration and raise an abstract-call error
 * for the rest.
 */
#include "objmodel/func_manager.h"

#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/func_point.h"
#include "objmodel/impulses.h"
#include "objmodel/out_func_records.h"
#include "objmodel/types.h"

namespace kx {

namespace {
// Kinds index entries_ and decls_ directly, so an unchecked one would reach outside the arrays.
// AddEntry does not check again; it relies on RegisterClass and RegisterName having done so.
void CheckKind(int kind) {
  if (kind < 0 || kind >= kFuncKindCount) RaiseCaseOutOfRange("AKind");
}
}  // namespace

void TFuncEx::ToText(std::string& text) const { text = ClassName(); }

TFunctional* TFuncEx::Assign(const TFunctional& source) {
  TFunctional::Assign(source);
  const auto* s = dynamic_cast<const TFuncEx*>(&source);
  // A source that is not a TFuncEx has no declaration or parameters to give, so only the
  // TFunctional part is taken over.
  if (!s) return this;
  Decl = s->Decl;
  StoredClassName = s->StoredClassName;
  StoredParamTexts = s->StoredParamTexts;
  for (int32_t n = 1; n <= GetParamCount(); ++n) {
    const TAtomValue* from = s->GetParamValue(n);
    TAtomValue* to = GetParamValue(n);
    // When both sides have a value object, the target's is kept and assigned in place; otherwise
    // the slot itself is replaced.
    if (from && to) to->Assign(*from);
    else SetParamValue(n, TAtomValue::Clone(from));
  }
  return this;
}

std::unique_ptr<TFuncDecl> TFuncEx::CreateDecl() const { RaiseKxError(kAbstractCall); }

void TFuncEx::GetParamName(int32_t, std::string&) const { RaiseKxError(kAbstractCall); }

void TFuncEx::GetParamDomainText(int32_t, std::string& text) const { text = kNoParamDomainText; }

std::unique_ptr<TAtomValue> TFuncEx::GetDefaultParamValue(int32_t) const { RaiseKxError(kAbstractCall); }

// ClassType() answers the instance's actual class, so a descendant that inherits this method still
// gets its own FuncClass.
void TFuncEx::FillDecl(TFuncDecl& decl) const { decl.FuncClass = &ClassType(); }

void TFuncEx::SetParam(int32_t n, std::unique_ptr<TAtomValue> value) {
  // The check comes before any change, so a refused value leaves the old one in force. It also
  // sees a null value.
  if (!CheckParamValue(n, value.get())) RaiseKxError(kParamValueRefused);
  TAtomValue* stored = GetParamValue(n);
  // The value is copied into the existing object, which keeps its address; the passed object is
  // freed on return.
  if (stored && value) stored->Assign(*value);
  else SetParamValue(n, std::move(value));
}

void TFuncEx::InitParams() {
  // Defaults pass through the same check as other values. A class that has parameters must
  // override GetDefaultParamValue, or its creation through CreateFunc raises here.
  for (int32_t n = 1; n <= GetParamCount(); ++n) SetParam(n, GetDefaultParamValue(n));
}

std::string FuncToText(const TFuncEx* func) {
  if (!func) return std::string(kNilFunctionalName);
  std::string text;
  func->ToText(text);
  return text;
}

namespace {
// The families' base declaration: Caption, and Description and ShortName equal to it.
void FillFamilyDecl(TFuncDecl& decl, std::string_view caption) {
  decl.Caption = caption;
  decl.Description = caption;
  decl.ShortName = caption;
}

template <class TDecl>
std::unique_ptr<TFuncDecl> MakeDecl(const TFuncEx& func) {
  // The family chooses the declaration type and the instance fills it, so an incoming functional
  // yields a TInFuncDecl with all of its fields available to FillDecl.
  auto decl = std::make_unique<TDecl>();
  func.FillDecl(*decl);
  return decl;
}
}  // namespace

std::unique_ptr<TFuncDecl> TIncomingFunc::CreateDecl() const { return MakeDecl<TInFuncDecl>(*this); }

void TIncomingFunc::FillDecl(TFuncDecl& decl) const {
  TFuncEx::FillDecl(decl);
  decl.Icon.clear();
  FillFamilyDecl(decl, "Custom входящий функционал"_cp);
  // The argument is only known to be a TFuncDecl; one of another family gets the common part above
  // and skips these fields.
  if (auto* in = dynamic_cast<TInFuncDecl*>(&decl)) {
    in->ValueType = 0;
    in->KindMask = kInFuncAllKinds;
    in->ReverseAfterOutput = 0;
  }
}

void TIncomingFunc::RaiseAbstract(std::string_view operation) const {
  RaiseKxError(std::string(kAbstractCall) + ": " + ClassName() + "." + std::string(operation));
}

void TIncomingFunc::BeforeModify(TEventAttrBeforModifyParams&) { RaiseAbstract("BeforeModify"); }

TType* TIncomingFunc::GetParamType(int32_t, const TFuncPnt&) const { RaiseAbstract("GetParamType"); }

uint8_t TIncomingFunc::GetParamKindMask(int32_t, const TFuncPnt&) const { RaiseAbstract("GetParamKindMask"); }

bool TIncomingFunc::GetParamKeyType(const TFuncPnt& point, int32_t, TTypeAndKind& pair) const {
  const TAttr* attr = point.GetAttr();
  const TType* keyType = attr ? attr->KeyType : nullptr;
  // On false the pair is left untouched: the point has no attribute, or its attribute has no key
  // type.
  if (!keyType) return false;
  pair.TypeNumber = keyType->IDT;
  pair.Kind = attr->KeyComplex;
  return true;
}

void TIncomingFunc::CalcParamValue(TParamValueRec&) { RaiseAbstract("CalcParamValue"); }

bool TIncomingFunc::IsIterativeReverseParam(int32_t n) const {
  const TInFuncDecl* decl = GetInFuncDecl();
  // A missing declaration or a number out of range means no here, whereas GetParam raises for the
  // same input.
  if (!decl || n < 1 || n > decl->Params.GetCount()) return false;
  return decl->Params.GetParam(n).IterativeReverse != 0;
}

TInParam& TIncomingFunc::GetParam(int32_t n) const {
  const TInFuncDecl* decl = GetInFuncDecl();
  if (!decl) RaiseKxError(std::string("Функционал без описания: "_cp) + ClassName());
  // This is the parameter inside the declaration, not a copy, so a change made through the
  // reference shows in other functionals that share the declaration.
  return decl->Params.GetParam(n);
}

std::unique_ptr<TFuncDecl> TOutgoingFunc::CreateDecl() const { return MakeDecl<TOutFuncDecl>(*this); }

void TOutgoingFunc::FillDecl(TFuncDecl& decl) const {
  TFuncEx::FillDecl(decl);
  FillFamilyDecl(decl, "Custom исходящий функционал"_cp);
}

void TOutgoingFunc::RaiseAbstract(std::string_view operation) const {
  RaiseKxError(std::string(kAbstractCall) + ": " + ClassName() + "." + std::string(operation));
}

uint8_t TOutgoingFunc::DeclMode(uint8_t TOutFuncDecl::*field) const {
  const TOutFuncDecl* decl = GetDecl();
  // A functional without a declaration reads as mode 0, which the callers treat as a parameter
  // that is not used.
  return decl ? decl->*field : 0;
}

void TOutgoingFunc::GetResultKeyType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind&) const {}

void TOutgoingFunc::BeginIteration(TMemIterateParams&) { RaiseAbstract("BeginIteration"); }

bool TOutgoingFunc::IterationStep(TMemIterateParams&) { RaiseAbstract("IterationStep"); }

void TOutgoingFunc::GetFirstNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind&) const {
  // Separates two failures: mode 0 means the functional has no such parameter, while any other
  // mode means it declares one but its class does not override this method.
  if (DeclMode(&TOutFuncDecl::NearParamMode) == 0) RaiseKxError(kNoNearParam);
  RaiseAbstract("GetFirstNearParamType");
}

void TOutgoingFunc::GetSecondNearParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind&) const {
  if (DeclMode(&TOutFuncDecl::NearParam2Mode) == 0) RaiseKxError(kNoNearParam2);
  RaiseAbstract("GetSecondNearParamType");
}

// TFuncManager::GetOutResultType asks this of a temporary instance with default parameters, so an
// override must not depend on parameters set by a user.
TType* TOutgoingFunc::ResultTypeFor(const TFuncPnt& point) const { return point.GetValueType(); }

uint8_t TOutgoingFunc::ResultKindsFor(const TFuncPnt& point) const {
  return KindMaskFromPhysics(point.GetPhysic(), false);
}

std::unique_ptr<TOutResult> TOutgoingFunc::Compute(TOutComputeRec&) { RaiseAbstract("Compute"); }

void TOutgoingFunc::ReverseExec(TOutReverseExec&) { RaiseAbstract("ReverseExec"); }

std::unique_ptr<TInImpulseData> TOutgoingFunc::TranslateListImpulse(TOutListRequest&) {
  RaiseAbstract("TranslateListImpulse");
}

std::unique_ptr<TCustomVal> TOutgoingFunc::NewResultValue(const TFuncPnt& point) const {
  // The type is the functional's result type but the physics byte is the point's own, so this
  // suits functionals that keep the physics of what they read.
  return ValueViewServices().CreateEmptyValue(GetResultType(point), point.GetPhysic());
}

void TOutgoingFunc::GetNearParamType(const TFuncPnt& point, const TTypeAndKind* hint, TTypeAndKind& pair,
                                     bool second) const {
  if (second) GetSecondNearParamType(point, hint, pair);
  else GetFirstNearParamType(point, hint, pair);
}

void TOutgoingFunc::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind&) const {
  if (DeclMode(&TOutFuncDecl::FarParamMode) == 0) RaiseKxError(kNoFarParam);
  RaiseAbstract("GetFarParamType");
}

int16_t TOutgoingFunc::GetExactness(const TFuncPnt& point) const { return static_cast<int16_t>(point.GetExactness()); }

bool TOutgoingFunc::PassesPhase(const TModifier& modifier) const { return modifier.StopPropagation == 0; }

std::unique_ptr<TFuncDecl> TSourceFunc::CreateDecl() const { return MakeDecl<TSourceFuncDecl>(*this); }

void TSourceFunc::FillDecl(TFuncDecl& decl) const {
  TFuncEx::FillDecl(decl);
  decl.Caption = "Custom Source Function";
}

void TSourceFunc::RaiseAbstract(std::string_view operation) const {
  RaiseKxError(std::string(kAbstractCall) + ": " + ClassName() + "." + std::string(operation));
}

std::unique_ptr<TCustomVal> TSourceFunc::GetValue(TStructVal*, TType*) { RaiseAbstract("GetValue"); }

TType* TSourceFunc::GetValueType(const TTypes&) const { RaiseAbstract("GetValueType"); }

namespace {

// A default-made instance of outgoing entry N (0: the point's default), for class-level questions.
std::unique_ptr<TOutgoingFunc> OutClassInstance(const TFuncManager& registry, int32_t number, const TFuncPnt& point) {
  const TAttr* attr = point.GetAttr();
  // Number 0 becomes the default, for example listEqual_ for a list attribute; a point without an
  // attribute counts as not a list. If that default is not registered, n stays 0, CreateFunc gives
  // null and the cast check below raises.
  const int32_t n = registry.OutFuncOrDefault(number, attr && attr->IsList());
  std::unique_ptr<TFuncEx> func = registry.CreateFunc(kFuncKindOutgoing, n);
  auto* out = dynamic_cast<TOutgoingFunc*>(func.get());
  if (!out) RaiseKxErrorFmt("Нет функционала с номером %d (вид %d)"_cp, {n, kFuncKindOutgoing});
  // Released only after the cast has succeeded: on a raise func still owns the object and frees
  // it.
  func.release();
  return std::unique_ptr<TOutgoingFunc>(out);
}

}  // namespace

uint8_t TFuncManager::GetOutResultKinds(int32_t number, const TFuncPnt& point) const {
  return OutClassInstance(*this, number, point)->ResultKindsFor(point);
}

TType* TFuncManager::GetOutResultType(int32_t number, const TFuncPnt& point) const {
  return OutClassInstance(*this, number, point)->ResultTypeFor(point);
}

TFuncManager& TFuncManager::Instance() {
  // Built on the first call; the language guarantees one initialisation even when several threads
  // arrive together.
  static TFuncManager manager;
  return manager;
}

namespace {

// An empty declaration of the kind's declaration class, for an entry whose class is not bound yet.
std::unique_ptr<TFuncDecl> UnboundDecl(int kind) {
  // The type has to match the kind even before binding, because readers cast: GetDefaultInFuncDecl
  // would get null from a declaration of another type.
  switch (kind) {
    case kFuncKindIncoming: return std::make_unique<TInFuncDecl>();
    case kFuncKindOutgoing: return std::make_unique<TOutFuncDecl>();
    default: return std::make_unique<TSourceFuncDecl>();
  }
}

// The class's declaration, made through an instance of it (class-level operations need one).
std::unique_ptr<TFuncDecl> DeclOfClass(const TClassInfo& funcClass) {
  // This test also covers CreateFunc, whose static_cast depends on it: both RegisterClass and
  // BindClass obtain a declaration here before they store a class in an entry.
  if (!funcClass.InheritsFrom(TFuncEx::StaticClass()) || !funcClass.CanCreatePlain())
    RaiseKxError(std::string("Не функционал: "_cp) + funcClass.Name());
  std::unique_ptr<TObject> probe(funcClass.CreatePlain());
  std::unique_ptr<TFuncDecl> decl = static_cast<const TFuncEx&>(*probe).CreateDecl();
  if (!decl) RaiseKxError(std::string("Функционал не дал описания: "_cp) + funcClass.Name());
  return decl;
}

}  // namespace

void TFuncManager::RegisterStandardClasses() {
  // Starting from empty lists makes a repeated call give the same numbers as the first.
  Clear();
  // Numbers follow the order of the names, so a name inserted in the middle shifts the numbers of
  // those after it. The names must include the three base classes, since BindClass raises for a
  // class whose name is not registered.
  for (int kind = 0; kind < kFuncKindCount; ++kind)
    for (std::string_view name : StandardFuncClassNames(kind)) RegisterName(kind, name);
  BindClass(kFuncKindIncoming, TIncomingFunc::StaticClass());
  BindClass(kFuncKindOutgoing, TOutgoingFunc::StaticClass());
  BindClass(kFuncKindSource, TSourceFunc::StaticClass());
}

int32_t TFuncManager::AddEntry(int kind, TEntry entry, std::unique_ptr<TFuncDecl> decl) {
  // Both lists grow by one in the same call, which keeps them parallel: the third registration
  // gets declaration Index 3 and number 3.
  decls_[kind].Add(std::move(decl));
  entries_[kind].push_back(std::move(entry));
  const auto number = static_cast<int32_t>(entries_[kind].size());
  RememberStandardNumber(kind, entries_[kind].back().Name, number);
  return number;
}

void TFuncManager::RememberStandardNumber(int kind, std::string_view name, int32_t number) {
  struct TStandard {
    int Kind;
    std::string_view Name;
    int32_t TFuncManager::*Field;
  };
  static const TStandard kStandards[] = {
      {kFuncKindOutgoing, "TOutFunc_AtomEqual", &TFuncManager::atomEqual_},
      {kFuncKindOutgoing, "TOutFunc_ListEqual", &TFuncManager::listEqual_},
      {kFuncKindOutgoing, "TOutFunc_AtomEqualContext", &TFuncManager::atomEqualContext_},
      {kFuncKindOutgoing, "TOutFunc_HaveData", &TFuncManager::haveData_},
      {kFuncKindOutgoing, "TOutFunc_NotHaveData", &TFuncManager::notHaveData_},
      {kFuncKindOutgoing, "TOutFunc_EqualWithLogicLocker", &TFuncManager::equalWithLogicLocker_},
      {kFuncKindOutgoing, "TOutFunc_LogicNot", &TFuncManager::logicNot_},
      {kFuncKindIncoming, "TInFunc_AnySimpleEqualWithoutUnset", &TFuncManager::inSimpleEqualWithoutUnset_},
      {kFuncKindIncoming, "TInFunc_ListOfValues", &TFuncManager::inListOfValues_},
  };
  // The test for 0 lets the first registration win: with TOutFunc_AtomEqual registered as 5 and
  // again as 9, atomEqual_ stays 5.
  for (const TStandard& standard : kStandards)
    if (standard.Kind == kind && standard.Name == name && this->*standard.Field == 0) this->*standard.Field = number;
}

int32_t TFuncManager::RegisterClass(int kind, const TClassInfo& funcClass) {
  CheckKind(kind);
  // Made before AddEntry, so a class that gives no declaration leaves the registry as it was.
  // Registering a class twice is allowed and makes two entries, of which IndexOfClass finds the
  // first.
  std::unique_ptr<TFuncDecl> decl = DeclOfClass(funcClass);
  return AddEntry(kind, TEntry{funcClass.Name(), &funcClass}, std::move(decl));
}

int32_t TFuncManager::RegisterName(int kind, std::string_view className) {
  CheckKind(kind);
  // IndexOfClassName answers 0 for an empty name, so such an entry could not be found by name.
  if (className.empty()) RaiseKxError("Пустое имя класса функционала"_cp);
  return AddEntry(kind, TEntry{std::string(className), nullptr}, UnboundDecl(kind));
}

int32_t TFuncManager::BindClass(int kind, const TClassInfo& funcClass) {
  CheckKind(kind);
  std::vector<int32_t> unbound;
  int32_t named = 0;
  for (size_t i = 0; i < entries_[kind].size(); ++i) {
    const TEntry& entry = entries_[kind][i];
    if (entry.Name != funcClass.Name()) continue;
    // Counts entries that are already bound too. With the name at 4 and 9, and 4 bound to this
    // class before, only 9 is bound now and the result is 2.
    ++named;
    if (entry.Class && entry.Class != &funcClass)
      RaiseKxError(std::string("Функционал уже связан с другим классом: "_cp) + entry.Name);
    if (!entry.Class) unbound.push_back(static_cast<int32_t>(i) + 1);
  }
  if (named == 0) RaiseKxError(std::string("Функционал не зарегистрирован: "_cp) + funcClass.Name());
  // Every declaration is made before any entry changes, so a failure binds nothing.
  std::vector<std::unique_ptr<TFuncDecl>> made;
  // One declaration for each entry, not a shared one, because the list owns it and Replace writes
  // the entry's own number into its Index.
  for (size_t i = 0; i < unbound.size(); ++i) made.push_back(DeclOfClass(funcClass));
  for (size_t i = 0; i < unbound.size(); ++i) {
    // This frees the placeholder declaration. CreateFunc refuses unbound entries, so no functional
    // it made has its Decl pointing there.
    decls_[kind].Replace(unbound[i], std::move(made[i]));
    entries_[kind][static_cast<size_t>(unbound[i] - 1)].Class = &funcClass;
  }
  return named;
}

void TFuncManager::Clear() {
  for (auto& list : entries_) list.clear();
  // Functionals made by CreateFunc point into these lists through Decl, so they must not be used
  // after this.
  for (auto& decls : decls_) decls.Clear();
  // Zero means not registered. Without the reset RememberStandardNumber would keep numbers that
  // belong to the cleared lists.
  atomEqual_ = listEqual_ = atomEqualContext_ = haveData_ = notHaveData_ = equalWithLogicLocker_ = logicNot_ = 0;
  inSimpleEqualWithoutUnset_ = inListOfValues_ = 0;
}

int32_t TFuncManager::GetCount(int kind) const {
  CheckKind(kind);
  return static_cast<int32_t>(entries_[kind].size());
}

const TClassInfo* TFuncManager::GetClass(int kind, int32_t number) const {
  CheckKind(kind);
  // Null is also the answer for an entry registered by name and not bound yet; GetClassName still
  // gives the name of such an entry.
  if (number < 1 || number > GetCount(kind)) return nullptr;
  return entries_[kind][static_cast<size_t>(number - 1)].Class;
}

std::string TFuncManager::GetClassName(int kind, int32_t number) const {
  CheckKind(kind);
  if (number < 1 || number > GetCount(kind)) return {};
  return entries_[kind][static_cast<size_t>(number - 1)].Name;
}

const TFuncDelcList& TFuncManager::GetDecls(int kind) const {
  CheckKind(kind);
  return decls_[kind];
}

std::unique_ptr<TFuncEx> TFuncManager::CreateFunc(int kind, int32_t number) const {
  CheckKind(kind);
  // Zero stands for no functional and gives null, while other numbers without an entry raise, so
  // callers must be ready for null.
  if (number == 0) return nullptr;
  if (number < 0 || number > GetCount(kind))
    RaiseKxErrorFmt("Нет функционала с номером %d (вид %d)"_cp, {number, kind});
  const TEntry& entry = entries_[kind][static_cast<size_t>(number - 1)];
  if (!entry.Class)
    RaiseKxErrorFmt("Класс функционала %s (номер %d, вид %d) не подключен"_cp, {entry.Name, number, kind});
  std::unique_ptr<TFuncEx> func(static_cast<TFuncEx*>(entry.Class->CreatePlain()));
  // Runs before Decl is set, so code that checks or stores default parameters cannot rely on the
  // declaration.
  func->InitParams();
  // Points at the registry's own declaration for this number, so two registrations of one class
  // give instances with different declarations.
  func->Decl = &decls_[kind].GetDecl(number);
  return func;
}

int32_t TFuncManager::IndexOfClass(const TClassInfo* funcClass, int kind) const {
  CheckKind(kind);
  if (!funcClass) return 0;
  for (size_t i = 0; i < entries_[kind].size(); ++i)
    if (entries_[kind][i].Class == funcClass) return static_cast<int32_t>(i) + 1;
  return 0;
}

int32_t TFuncManager::IndexOfClassName(std::string_view className, int kind) const {
  CheckKind(kind);
  // These two names are looked up under another name, so GetClassName of the number found gives a
  // different name from the one asked for.
  if (className == "TOutFunc_WeightByInterval") className = "TOutFunc_IntegralWeightByInterval";
  else if (className == "TOutFunc_GetDateByWeight") className = "TOutFunc_IntegralGetSecondDate";
  if (className.empty()) return 0;
  for (size_t i = 0; i < entries_[kind].size(); ++i)
    if (entries_[kind][i].Name == className) return static_cast<int32_t>(i) + 1;
  return 0;
}

std::unique_ptr<TFuncEx> TFuncManager::CreateFuncByName(int kind, std::string_view className) const {
  // An unknown name becomes number 0 and so gives null instead of raising; a known name without a
  // bound class still raises.
  return CreateFunc(kind, IndexOfClassName(className, kind));
}

std::unique_ptr<TFuncEx> TFuncManager::CreateSubstitute(std::string_view className, int kind) const {
  CheckKind(kind);
  // Indexed by kind, so the order must follow the values of the kFuncKind constants.
  static const TClassInfo* const kBases[kFuncKindCount] = {
      &TIncomingFunc::StaticClass(), &TOutgoingFunc::StaticClass(), &TSourceFunc::StaticClass()};
  const TClassInfo* base = kBases[kind];
  // Through its number when the base is registered; the class itself otherwise.
  std::unique_ptr<TFuncEx> func;
  // A base registered by name only has no class in its entry, so IndexOfClass gives 0 and the
  // direct way is taken rather than running into CreateFunc's raise. Made directly, the functional
  // gets neither InitParams nor a Decl here.
  if (int32_t number = IndexOfClass(base, kind)) func = CreateFunc(kind, number);
  else func.reset(static_cast<TFuncEx*>(base->CreatePlain()));
  // Keeps the requested name on an object whose own class is only the family base; TFuncEx::Assign
  // carries it on to copies.
  func->StoredClassName = className;
  return func;
}

int32_t TFuncManager::IndexOfClassAnyKind(const TClassInfo* funcClass) const {
  // Numbers are counted separately in each kind and the kind found is not returned, so the result
  // alone does not identify an entry. The lowest kind that has the class wins.
  for (int kind = 0; kind < kFuncKindCount; ++kind)
    if (int32_t number = IndexOfClass(funcClass, kind)) return number;
  return 0;
}

int32_t TFuncManager::GetDefaultOutFunc(bool list, bool context) const {
  // For lists the context flag makes no difference; it only chooses between the two atom
  // functionals.
  if (list) return listEqual_;
  return context ? atomEqualContext_ : atomEqual_;
}

int32_t TFuncManager::OutFuncOrDefault(int32_t number, bool list) const {
  // A number other than 0 is passed through unchecked, and the result is still 0 when the default
  // is not registered.
  return number != 0 ? number : GetDefaultOutFunc(list, false);
}

int32_t TFuncManager::GetDefaultInFunc(bool list) const {
  return list ? inListOfValues_ : inSimpleEqualWithoutUnset_;
}

const TInFuncDecl* TFuncManager::GetDefaultInFuncDecl(bool list) const {
  const int32_t number = GetDefaultInFunc(list);
  // Zero, meaning the standard functional is not registered, ends here as null instead of raising
  // in GetDecl.
  if (number < 1 || number > decls_[kFuncKindIncoming].GetCount()) return nullptr;
  return dynamic_cast<const TInFuncDecl*>(&decls_[kFuncKindIncoming].GetDecl(number));
}

int32_t TFuncManager::GetDeletedInFunc() const { return IndexOfClassName("TInFunc_Deleted", kFuncKindIncoming); }

bool TFuncManager::IsPlainOutFunc(int32_t number) const {
  // Zero counts as plain because OutFuncOrDefault turns it into one of the equality functionals
  // listed below. The context variant atomEqualContext_ is not in that list.
  if (number == 0) return true;
  for (int32_t plain : {atomEqual_, listEqual_, haveData_, notHaveData_, equalWithLogicLocker_, logicNot_})
    if (plain != 0 && plain == number) return true;
  return false;
}

bool TFuncManager::IsEqualityOutFunc(int32_t number) const {
  // Unregistered standards hold 0 as well, so without the first test number 0 would match them.
  // Unlike in IsPlainOutFunc, 0 is not resolved to the default here.
  return number != 0 && (number == atomEqual_ || number == listEqual_);
}

bool TFuncManager::IsEqualityInFunc(const TFunctional* func) {
  if (!func) return false;
  static constexpr std::string_view kEqualities[] = {"TInFunc_AnySimpleEqual", "TInFunc_AnyMultySimpleEqualWithClearing",
                                                     "TInFunc_AnySimpleEqualWithoutUnset", "TInFunc_ListOfValues"};
  // Climbs from the actual class through its parents, so a descendant of a listed class counts as
  // well. Names are compared, not numbers, so the answer does not depend on what is registered.
  for (const TClassInfo* c = &func->ClassType(); c; c = c->Parent())
    for (std::string_view name : kEqualities)
      if (c->Name() == name) return true;
  return false;
}

bool TFuncManager::IsBaseClass(const TClassInfo* funcClass) {
  // Compares identity, so a class derived from a base gives false. This tells the bare family
  // bases, which CreateSubstitute falls back on, from concrete functionals.
  return funcClass == &TIncomingFunc::StaticClass() || funcClass == &TOutgoingFunc::StaticClass() ||
         funcClass == &TSourceFunc::StaticClass();
}

}  // namespace kx
