/*
 * Turns a source list, or one inserted address, into a plan of create and set actions, and runs
 * the plan through the session's engine only once it is complete. The functional classes pick the
 * source out of the impulse or a parameter and answer the questions that shape the plan: which
 * attribute to fill, which type to create, which sources to skip. The second generation first
 * hands impulses of parameter 1 to its list-of-values base. Parameter numbers come from the order
 * in which the FillDecl chain adds parameters, base class first, and the DeclaredParam overrides
 * must keep to the same numbers.
 */
#include "functionals/in_detalization_funcs.h"

#include <utility>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/socket_queries.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/func_decl.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// Type numbers that DeclaredParam answers and GetParamType resolves through StdType; 29 is also
// the value type that both generations declare for their result.
constexpr int32_t kDetailLogic = 4;
constexpr int32_t kDetailClass = 29;
constexpr int32_t kDetailStandardClass = 31;

// The parameters live only in the incoming kind of declaration, so another kind raises an invalid
// cast here instead of being filled halfway.
TInFuncDecl& DetailDecl(TFuncDecl& decl) {
  auto* in = dynamic_cast<TInFuncDecl*>(&decl);
  if (!in) RaiseInvalidCast();
  return *in;
}

// A parameter with the designer's first and third flags, and the second one when asked.
TInParam& AddDetailParam(TFuncDecl& decl, std::string_view name, std::string_view hint, bool multi, bool second) {
  // A new parameter takes the next number, so the order of these calls fixes the numbers used in
  // ReadParam and DeclaredParam. The flags become 1, 0, 1 for a source list (second is false) and
  // 1, 1, 1 for the optional parameters.
  TInParam& param = DetailDecl(decl).Params.AddParam(name, hint, multi, false);
  param.DesignFlagA = 1;
  param.DesignFlagB = second ? 1 : 0;
  param.DesignFlagC = 1;
  param.CanReverse = 0;
  return param;
}

void DetailCaptions(TFuncDecl& decl, std::string_view caption, std::string_view description) {
  decl.Caption = caption;
  decl.Description = description;
}

// The attribute linked to parameter n at the point and the link's element, as the engine reports it;
// 0 for no link.
int32_t DetailLinkedAttr(TInExec& point, int32_t n, int32_t& element) {
  // Cleared first so that a caller gets element 0 together with the answer 0 when the parameter
  // has no link.
  element = 0;
  TSocket* socket = nullptr;
  if (!FindPointSocket(point, n, socket)) return 0;
  const TAttr* attr = ChainSource(*socket, element);
  // ChainSource receives the element by reference and may have set it even without finding an
  // attribute; clearing it keeps the pair at 0 and 0.
  if (!attr) element = 0;
  return attr ? attr->IDA : 0;
}

// The value of the sorted-list parameter when it is a list; otherwise the metadata line and none.
std::unique_ptr<TCustomVal> DetailSortedList(TCalcIncomingFunc& func, TInExec& point, int32_t n,
                                             std::string_view line) {
  // Ownership passes to the caller, which must keep the value alive while it searches the list.
  // When none is returned, Detalize has nothing to search and details sources that already have a
  // detail object.
  std::unique_ptr<TCustomVal> value = func.ReadParam(point, n);
  if (dynamic_cast<TListVal*>(value.get())) return value;
  TSysLog::WriteTo(kDetalizationLogChannel, line);
  return nullptr;
}

// Accepts the base type itself or a descendant of it; a null on either side never fits, so callers
// may pass types they have not checked.
bool DetailTypeFits(const TType* type, const TType* base) {
  return type && base && (type == base || type->InheritsFrom(base));
}

// Null, empty and zero addresses all count as no source. Detalize applies this to list elements
// and to the single address alike.
bool DetailAddressGiven(const TAtomValue* address) { return address && !address->IsEmpty() && !address->IsZero(); }

// Whether the sorted list holds the address as its key (as its value in a keyless list).
bool DetailListHolds(TListVal& list, const TAtomValue& address) {
  // An empty list is answered before Find is called. With a key the address goes in as the second
  // argument, without one as the third, so the same question works for both list layouts.
  if (list.Count() == 0) return false;
  return list.HasKey() ? list.Find(0, &address, nullptr) : list.Find(0, nullptr, &address);
}

// The action names an attribute and an element but no object, so its effect depends on which
// object is current when it runs.
std::unique_ptr<TActionSetAtomValue> DetailSetAction(int32_t ida, int32_t element, const TAtomValue& value) {
  auto action = std::make_unique<TActionSetAtomValue>();
  action->SetPath(ida, element);
  action->SetBytes(TAtomValue::GetDataPtr(&value), TAtomValue::GetDataSize(&value));
  return action;
}

// Gives the session's current object back when the run ends, also when an action fails.
class TDetailCurrentKeeper {
 public:
  // A clone is kept because the actions that follow work on the session's current object and
  // replace it.
  TDetailCurrentKeeper() {
    if (TStructVal* current = ThreadContext->GetCurrentObject()) saved_ = current->Clone(true);
  }
  ~TDetailCurrentKeeper() {
    // Ownership moves in one step: the saved pointer is released before a new unique_ptr takes it,
    // so the object never has two owners. A clone that is not a TStructVal stays in saved_ and is
    // freed there.
    if (auto* back = dynamic_cast<TStructVal*>(saved_.get())) {
      saved_.release();
      ThreadContext->SetCurrentObject(std::unique_ptr<TStructVal>(back));
    }
  }
  TDetailCurrentKeeper(const TDetailCurrentKeeper&) = delete;
  TDetailCurrentKeeper& operator=(const TDetailCurrentKeeper&) = delete;

 private:
  std::unique_ptr<TCustomVal> saved_;
};

}  // namespace

// ---- the shared routine ----

void Detalize(TDetalizationQuestions& questions, TInExec& rec, TListVal* list, TType* sourceType,
              const TAtomValue* address) {
  // Without a session there is no engine to run actions, and in replay the recorded actions bring
  // the objects back, so building them here would double them.
  if (!ThreadContext || ThreadContext->ReexecMode) return;
  // An empty list does not end the call by itself: a given single address is still detailed, which
  // is how an insert impulse arrives.
  const bool listHasSources = list && list->Count() > 0;
  if (!listHasSources && !DetailAddressGiven(address)) return;
  auto* owner = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  // The owner's address is written into the link of the new objects, so an owner without one is an
  // error and not a case to pass over.
  if (!owner || !owner->GetAddr()) RaiseAlgorithmError("детализация без объекта"_cp);

  // The owner link: the partner of the point's attribute as the owner's type has it.
  TAttr* pointAttr = rec.GetAttr();
  // The owner's actual type may hold its own version of the attribute under the same IDA, with
  // another partner or value type, and that version is preferred.
  if (owner->Type && pointAttr)
    if (TAttr* own = owner->Type->GetAttr(pointAttr->IDA)) pointAttr = own;
  if (!pointAttr) RaiseAlgorithmError("детализация без атрибута"_cp);
  const TAttr* partner = pointAttr->RelatedAttr;
  // Without a partner attribute the link is 0 and the set action for it is left out; the objects
  // are still created.
  const int32_t ownerLink = partner ? partner->IDA : 0;
  TType* defaultType = pointAttr->AType;

  // The questions are asked once, before any object exists. The sorted list is therefore read
  // ahead of all creations, and an address that occurs twice in the source list gives two detail
  // objects even in a class that skips existing ones.
  int32_t autoFillElement = 0;
  const int32_t autoFill = questions.GetAutoFillAttr(rec, defaultType, autoFillElement, sourceType);
  const int32_t typeAttr = questions.GetTypeAttr(rec);
  std::unique_ptr<TCustomVal> existingView = questions.GetExistingList(rec);
  // Only a borrowed pointer: existingView owns the list and must outlive the searches in
  // addSource.
  auto* existing = dynamic_cast<TListVal*>(existingView.get());

  std::vector<std::unique_ptr<TOMDataAction>> actions;
  // Only collects actions. An error raised while collecting, such as a missing detail type, thus
  // leaves no object created.
  const auto addSource = [&](const TAtomValue& source) {
    if (!DetailAddressGiven(&source)) return;
    if (questions.SkipsExisting() && existing && DetailListHolds(*existing, source)) return;
    TType* detailType = defaultType;
    // The type is looked up per source, since source objects may belong to different classes in
    // which the same attribute has different types. For example, if the default is A and the
    // attribute's type is B derived from A, a B is created; an unrelated type, a missing attribute
    // or an object that cannot be obtained leaves A.
    if (typeAttr != 0) {
      const auto* sourceAddress = dynamic_cast<const TAtomDataAddr*>(&source);
      std::unique_ptr<TStructValEx> sourceObject =
          sourceAddress ? TStructValEx::CreateByAddr(*sourceAddress) : nullptr;
      const TAttr* attr = sourceObject && sourceObject->Type ? sourceObject->Type->GetAttr(typeAttr) : nullptr;
      if (attr && DetailTypeFits(attr->AType, defaultType)) detailType = attr->AType;
    }
    if (!detailType) RaiseAlgorithmError("детализация без класса элемента"_cp);
    // The order inside a group matters: the set actions name no object, so they must directly
    // follow the create action whose object they fill. With a link and an auto-fill attribute, two
    // sources give create, link, fill, create, link, fill.
    auto create = std::make_unique<TActionCreateNewObject>();
    create->IDT = detailType->IDT;
    actions.push_back(std::move(create));
    if (ownerLink != 0) {
      const TAttr* link = detailType->GetAttr(ownerLink);
      // An array link is addressed at element 1, a single one at element 0.
      actions.push_back(DetailSetAction(ownerLink, link && link->IsArray() ? 1 : 0, *owner->GetAddr()));
    }
    if (autoFill != 0) actions.push_back(DetailSetAction(autoFill, autoFillElement, source));
  };
  if (listHasSources) {
    // First is safe to call because listHasSources has shown at least one element; the do loop
    // relies on the same fact.
    list->First();
    do {
      if (const TAtomValue* element = list->GetData()) {
        // The source is copied so that it does not depend on the list's cursor while addSource
        // searches another list and loads objects.
        std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(element);
        addSource(*copy);
      }
    } while (MoveListValNext(*list));
  }
  // Comes after the list, so its detail object is created last when both are given.
  if (DetailAddressGiven(address)) addSource(*address);
  if (list) list->CloseCursor();

  TDataEngine& engine = SessionDataEngine();
  // Must be declared before the loop: its destructor then gives the current object back both on
  // normal return and when RunAction throws.
  TDetailCurrentKeeper keeper;
  for (std::unique_ptr<TOMDataAction>& action : actions) engine.RunAction(*action, kRecordIntoAction);
}

bool DetalizationValueIsEmpty(const TRefillRequest& request) {
  auto* object = dynamic_cast<TStructValEx*>(request.Object);
  if (!object || !request.Attr) return true;
  const int32_t ida = request.Attr->IDA;
  // Only the two low bits of the state tell how the value is held; the other bits are masked off
  // before the comparison.
  const uint8_t fill = object->GetState(ida, request.Element) & 3;
  if (IsNoValueFill(fill)) return true;
  // A pending list modification decides ahead of the stored value: with three elements in its list
  // the answer is false, with none or without a list it is true. A parked value with another kind
  // of modifier falls through to the stored value.
  if (fill == kFillParked) {
    if (auto* pending = dynamic_cast<TListModifier*>(object->GetModifier(ida, request.Element)))
      return !pending->GetList() || pending->GetList()->Count() == 0;
  }
  // A stored list is judged by its count and any other value by its own IsEmpty; no value at all
  // counts as empty.
  std::unique_ptr<TCustomVal> value = object->GetAttrVal(ida, request.Element);
  if (auto* stored = dynamic_cast<TListVal*>(value.get())) return stored->Count() == 0;
  return !value || value->IsEmpty();
}

// ---- first generation ----

void TInFunc_DetalizationCustom::FillDecl(TFuncDecl& decl) const {
  // The base fills the declaration first, so the value type and mask set below override whatever
  // it put there.
  TListIncomingFunc::FillDecl(decl);
  TInFuncDecl& d = DetailDecl(decl);
  d.ValueType = kDetailClass;
  d.KindMask = 152;
  AddDetailParam(decl, "исходный список"_cp, "", true, false);
}

// One lookup serves both GetParamType and GetParamKindMask, so type and mask cannot drift apart.
// Overrides answer for their own numbers and pass the rest down; on false the outputs are left
// untouched.
bool TInFunc_DetalizationCustom::DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const {
  if (n != 1) return false;
  idt = kDetailStandardClass;
  mask = 152;
  return true;
}

TType* TInFunc_DetalizationCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  int32_t idt = 0;
  uint8_t mask = 0;
  if (!DeclaredParam(n, idt, mask)) RaiseCaseOutOfRange("Param");
  return point.StdType(idt);
}

uint8_t TInFunc_DetalizationCustom::GetParamKindMask(int32_t n, const TFuncPnt&) const {
  int32_t idt = 0;
  uint8_t mask = 0;
  if (!DeclaredParam(n, idt, mask)) RaiseCaseOutOfRange("Index");
  return mask;
}

// By default the new objects get no source address, only the link to the owner.
int32_t TInFunc_DetalizationCustom::GetAutoFillAttr(TInExec&, TType*, int32_t& element, TType*) {
  element = 0;
  return 0;
}

void TInFunc_DetalizationCustom::DetalizeView(TInExec& rec, const TCustomVal* view) {
  // The const is cast away because walking the list moves its cursor; Detalize closes the cursor
  // when it has collected the sources.
  auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(view));
  if (!list) return;
  Detalize(*this, rec, list, list->Type, nullptr);
}

void TInFunc_DetalizationCustom::Calc_Again(TInExec& rec) {
  std::unique_ptr<TCustomVal> source = ReadParam(rec, SourceParam());
  DetalizeView(rec, source.get());
}

void TInFunc_DetalizationCustom::Calc_Direct(TInExec& rec) {
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* data = impulse ? dynamic_cast<TDirectIID*>(impulse->Data) : nullptr;
  if (data) DetalizeView(rec, TValRef::GetVal(data->Third.get()));
}

void TInFunc_DetalizationCustom::Calc_UREvent(TInExec& rec) {
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* event = impulse ? dynamic_cast<TUREventIID*>(impulse->Data) : nullptr;
  // An impulse without event data gets 0xFF, which matches neither phase and so raises, whereas
  // Calc_Direct ignores missing data.
  const uint8_t phase = event ? event->EventCode : 0xFF;
  if (phase == wpUnset) return;
  if (phase != wpReset) RaiseCaseOutOfRange("D.Phase");
  Calc_Again(rec);
}

void TInFunc_DetalizationCustom::Calc_URData(TInExec& rec) {
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* data = impulse ? dynamic_cast<TURDataIID*>(impulse->Data) : nullptr;
  const uint8_t phase = data ? data->EventCode : 0xFF;
  if (phase == wpUnset) return;
  if (phase != wpReset) RaiseCaseOutOfRange("D.Phase");
  // Takes the list from the impulse instead of reading the parameter again, unlike Calc_UREvent,
  // whose impulse brings only the phase.
  DetalizeView(rec, TValRef::GetVal(data->First()));
}

void TInFunc_DetalizationSimple::FillDecl(TFuncDecl& decl) const {
  TInFunc_DetalizationCustom::FillDecl(decl);
  DetailCaptions(decl, "Детализация простая"_cp,
                 "Создание списка объектов по исходному списку с поиском атрибута автозаполнения"_cp);
  AddDetailParam(decl, "автозаполнение"_cp, "Если не задано, то TRUE"_cp, false, true);
}

bool TInFunc_DetalizationSimple::DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const {
  if (n != 2) return TInFunc_DetalizationCustom::DeclaredParam(n, idt, mask);
  idt = kDetailLogic;
  mask = 168;
  return true;
}

int32_t TInFunc_DetalizationSimple::GetAutoFillAttr(TInExec& point, TType* detailType, int32_t& element,
                                                    TType* sourceType) {
  element = 0;
  std::unique_ptr<TCustomVal> wanted = ReadParam(point, 2);
  const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(wanted.get()));
  const auto* logic = dynamic_cast<const TAtomLogic*>(atom);
  if (!logic || logic->IsEmpty() || !logic->GetValue() || !detailType) return 0;
  const TAttrs& attrs = detailType->Attrs();
  // NextLive may answer an attribute beyond the slot asked for, so slot is moved to where it was
  // found; the increment then continues after it and no attribute is tested twice.
  for (int32_t slot = 1; slot <= attrs.GetCount(); ++slot) {
    TAttr* attr = attrs.NextLive(slot);
    if (!attr) break;
    slot = attrs.SlotOf(attr, attr->IDA);
    // The first match in slot order wins, so the order of attributes in the class matters when
    // several fit. The attribute's type must be the source type or derive from it; an unknown
    // source type matches nothing.
    if (DetailTypeFits(attr->AType, sourceType)) return attr->IDA;
  }
  return 0;
}

namespace {

// The extended detalizations' two parameters: the attribute to fill automatically and the attribute whose
// type the created object takes; `first` is the number of the first of them.
void AddAutoFillAndTypeParams(TFuncDecl& decl) {
  // These two take the next free numbers: 2 and 3 in the first generation, 3 and 4 in the second,
  // where the list of values comes first. The `first` passed to AutoFillAndTypeParam must agree.
  AddDetailParam(decl, "атриубт для автозаполнения"_cp, "", true, true);
  AddDetailParam(decl, "Атриубт - тип создаваемого объекта."_cp,
                 "Берется тип атрибута. Атрибут должен располагаться в классе, чей список используется, как "
                 "источник значения."_cp,
                 true, true);
}

bool AutoFillAndTypeParam(int32_t n, int32_t first, int32_t& idt, uint8_t& mask) {
  if (n != first && n != first + 1) return false;
  idt = kDetailClass;
  // With first = 2, parameter 2 gets mask 168 and parameter 3 gets 252; both have type 29.
  mask = n == first ? 168 : 252;
  return true;
}

}  // namespace

void TInFunc_DetalizationEx::FillDecl(TFuncDecl& decl) const {
  TInFunc_DetalizationCustom::FillDecl(decl);
  DetailCaptions(decl, "Детализация расширенная"_cp,
                 "Создание списка объектов по исходному списку с указанием атрибута заполнения"_cp);
  AddAutoFillAndTypeParams(decl);
}

bool TInFunc_DetalizationEx::DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const {
  // Its own two numbers are tried first; parameter 1 then falls through to the base, and a number
  // such as 5 ends as false, which the callers turn into a range error.
  return AutoFillAndTypeParam(n, 2, idt, mask) || TInFunc_DetalizationCustom::DeclaredParam(n, idt, mask);
}

int32_t TInFunc_DetalizationEx::GetAutoFillAttr(TInExec& point, TType*, int32_t& element, TType*) {
  // What counts is the attribute the parameter is linked to, not its value, so the parameter is
  // never read here.
  return DetailLinkedAttr(point, 2, element);
}

int32_t TInFunc_DetalizationEx::GetTypeAttr(TInExec& point) {
  int32_t element = 0;
  // The element is dropped because Detalize looks the type attribute up by IDA alone.
  return DetailLinkedAttr(point, 3, element);
}

void TInFunc_DetalizationExActive::FillDecl(TFuncDecl& decl) const {
  TInFunc_DetalizationEx::FillDecl(decl);
  decl.Caption = "НЕ Использовать (просто свободный индекс)"_cp;
  // Marks the source list; the sorted list is added afterwards and so becomes parameter 4, the
  // number used by DeclaredParam and GetExistingList.
  DetailDecl(decl).Params.GetParam(1).ListParam = 1;
  AddDetailParam(decl, "Список, сортированный по адресу объекта"_cp, "", false, true);
}

bool TInFunc_DetalizationExActive::DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const {
  if (n != 4) return TInFunc_DetalizationEx::DeclaredParam(n, idt, mask);
  idt = kDetailClass;
  mask = 152;
  return true;
}

std::unique_ptr<TCustomVal> TInFunc_DetalizationExActive::GetExistingList(TInExec& point) {
  return DetailSortedList(*this, point, 4, kDetalizationNoSortedList);
}

// ---- second generation ----

void TInFunc_DetalizationCustom2::FillDecl(TFuncDecl& decl) const {
  // The list-of-values base must fill its declaration first, so that its own parameter is 1 and
  // the source list becomes 2.
  TInFunc_ListOfValues::FillDecl(decl);
  TInFuncDecl& d = DetailDecl(decl);
  d.ValueType = kDetailClass;
  d.KindMask = 152;
  AddDetailParam(decl, "Исходный список"_cp, "", true, false);
}

bool TInFunc_DetalizationCustom2::DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const {
  // Parameter 1 is answered false here as well, which is why GetParamType and GetParamKindMask
  // hand it to the list-of-values base before asking.
  if (n != 2) return false;
  idt = kDetailStandardClass;
  mask = 152;
  return true;
}

TType* TInFunc_DetalizationCustom2::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return TInFunc_ListOfValues::GetParamType(n, point);
  int32_t idt = 0;
  uint8_t mask = 0;
  if (!DeclaredParam(n, idt, mask)) RaiseCaseOutOfRange("Param");
  return point.StdType(idt);
}

uint8_t TInFunc_DetalizationCustom2::GetParamKindMask(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return TInFunc_ListOfValues::GetParamKindMask(n, point);
  int32_t idt = 0;
  uint8_t mask = 0;
  if (!DeclaredParam(n, idt, mask)) RaiseCaseOutOfRange("Index");
  return mask;
}

void TInFunc_DetalizationCustom2::DetalizeView(TInExec& rec, const TCustomVal* view) {
  auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(view));
  if (!list) return;
  Detalize(*this, rec, list, list->Type, nullptr);
}

void TInFunc_DetalizationCustom2::Calc_Again(TInExec& rec) {
  // The index tells which parameter sent the impulse. Only those not from parameter 1 build detail
  // objects; the other Calc methods split in the same way.
  if (rec.GetParamIndex() == 1) return TInFunc_ListOfValues::Calc_Again(rec);
  std::unique_ptr<TCustomVal> source = ReadParam(rec, 2);
  DetalizeView(rec, source.get());
}

void TInFunc_DetalizationCustom2::Calc_Direct(TInExec& rec) {
  if (rec.GetParamIndex() == 1) return TInFunc_ListOfValues::Calc_Direct(rec);
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* data = impulse ? dynamic_cast<TDirectIID*>(impulse->Data) : nullptr;
  if (data) DetalizeView(rec, TValRef::GetVal(data->Third.get()));
}

void TInFunc_DetalizationCustom2::Calc_UREvent(TInExec& rec) {
  if (rec.GetParamIndex() == 1) return TInFunc_ListOfValues::Calc_UREvent(rec);
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* event = impulse ? dynamic_cast<TUREventIID*>(impulse->Data) : nullptr;
  const uint8_t phase = event ? event->EventCode : 0xFF;
  if (phase == wpUnset) return;
  if (phase != wpReset) RaiseCaseOutOfRange("D.Phase");
  std::unique_ptr<TCustomVal> source = ReadParam(rec, 2);
  DetalizeView(rec, source.get());
}

void TInFunc_DetalizationCustom2::Calc_URData(TInExec& rec) {
  if (rec.GetParamIndex() == 1) return TInFunc_ListOfValues::Calc_URData(rec);
  TIncomingImpulse* impulse = rec.GetInImpulse();
  auto* data = impulse ? dynamic_cast<TURDataIID*>(impulse->Data) : nullptr;
  const uint8_t phase = data ? data->EventCode : 0xFF;
  if (phase == wpUnset) return;
  if (phase != wpReset) RaiseCaseOutOfRange("D.Phase");
  DetalizeView(rec, TValRef::GetVal(data->First()));
}

void TInFunc_DetalizationCustom2::Calc_ListInsert(TInExec& rec) {
  if (rec.GetParamIndex() == 1) return TInFunc_ListOfValues::Calc_ListInsert(rec);
  TIncomingImpulse* impulse = rec.GetInImpulse();
  // A single insert goes to the SourceInserted hook without rereading the whole source list, so a
  // class that does not override the hook ignores it.
  if (auto* insert = impulse ? dynamic_cast<TListInsertIID*>(impulse->Data) : nullptr) SourceInserted(rec, *insert);
}

void TInFunc_DetalizationCustom2::Calc_ListDelete(TInExec& rec) {
  // A deletion from the source list has no effect on detail objects already made; only the list of
  // values reacts.
  if (rec.GetParamIndex() == 1) TInFunc_ListOfValues::Calc_ListDelete(rec);
}

void TInFunc_DetalizationEx2::FillDecl(TFuncDecl& decl) const {
  TInFunc_DetalizationCustom2::FillDecl(decl);
  DetailCaptions(decl, "Детализация расширенная"_cp,
                 "Создание списка объектов по исходному списку с указанием атрибута заполнения"_cp);
  decl.Icon = "scroll";
  AddAutoFillAndTypeParams(decl);
}

bool TInFunc_DetalizationEx2::DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const {
  return AutoFillAndTypeParam(n, 3, idt, mask) || TInFunc_DetalizationCustom2::DeclaredParam(n, idt, mask);
}

int32_t TInFunc_DetalizationEx2::GetAutoFillAttr(TInExec& point, TType*, int32_t& element, TType*) {
  return DetailLinkedAttr(point, 3, element);
}

int32_t TInFunc_DetalizationEx2::GetTypeAttr(TInExec& point) {
  int32_t element = 0;
  return DetailLinkedAttr(point, 4, element);
}

void TInFunc_DetalizationExActive2::FillDecl(TFuncDecl& decl) const {
  TInFunc_DetalizationEx2::FillDecl(decl);
  DetailCaptions(decl, "Детализация активная 2"_cp,
                 "Можно ставить вместо обратной ссылки! Поддерживает целевой список в актуальном состоянии"_cp);
  // The source list is parameter 2 in this generation, and the sorted list added next becomes 5.
  DetailDecl(decl).Params.GetParam(2).ListParam = 1;
  AddDetailParam(decl, "Список, сортированный по адресу объекта"_cp, "", false, true);
}

bool TInFunc_DetalizationExActive2::DeclaredParam(int32_t n, int32_t& idt, uint8_t& mask) const {
  if (n != 5) return TInFunc_DetalizationEx2::DeclaredParam(n, idt, mask);
  idt = kDetailClass;
  mask = 152;
  return true;
}

std::unique_ptr<TCustomVal> TInFunc_DetalizationExActive2::GetExistingList(TInExec& point) {
  return DetailSortedList(*this, point, 5, kDetalizationNoSortedList2);
}

void TInFunc_DetalizationExActive2::SourceInserted(TInExec& rec, const TListInsertIID& insert) {
  TType* sourceType = insert.List ? insert.List->Type : nullptr;
  // An insert without a typed list falls back to the declared type of parameter 2, standard type
  // 31.
  if (!sourceType) sourceType = GetParamType(2, rec);
  // Passes no list, only the inserted address, so at most one object is created. An address
  // already in the sorted list is skipped by the usual test, and a null, empty or zero one ends
  // the call early.
  Detalize(*this, rec, nullptr, sourceType, insert.Value);
}

}  // namespace kx
