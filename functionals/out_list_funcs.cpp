/*
 * Answers single facts about a stored list, or reads one element of an array attribute. The list
 * members fetch the list through StoredListOf, then count it or move its current position to an
 * end or a matching key and build new views of what stands there. That position is state of the
 * list object itself and is not put back afterwards. Each FillDecl runs the inherited one first
 * and then overwrites fields of the same declaration. A stored value that is no list raises, while
 * a missing list gives a count of 0 or a result without a view.
 */
#include "functionals/out_list_funcs.h"

#include "engine/data_engine.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_member_tools.h"
#include "objmodel/attrs.h"
#include "objmodel/impulses.h"
#include "objmodel/types.h"

namespace kx {

namespace {

constexpr uint8_t kListFactMask = kKindEveryAttr | kKindSingle | kKindAtomic;  // 168

// Call it after the inherited FillDecl, so that these values win over what the base wrote. The
// caption also serves as the description.
void FillListFactDecl(TFuncDecl& decl, std::string_view caption, std::string_view shortName) {
  TOutFuncDecl& d = OutMemberDecl(decl);
  SetOutMemberCaptions(d, caption, caption, shortName);
  d.SourceType = 1;
  d.SkipsOldValue = 1;
}

// A missing list counts as 0, so the count member answers 0 and the "more than zero" member
// answers false instead of giving no value.
int32_t StoredListCount(const TOutComputeRec& request) {
  TListVal* list = StoredListOf(request);
  return list ? list->Count() : 0;
}

// The stored list moved to its first or last element; none when no list is stored or it is empty.
TListVal* StoredListAtEnd(const TOutComputeRec& request, bool last) {
  // The empty test must come before the move: with Count() 0 the last position would work out as
  // -1.
  TListVal* list = StoredListOf(request);
  if (!list || list->Count() == 0) return nullptr;
  // Positions start at 0, so a list of 3 elements has its last one at position 2.
  if (last) list->SetPosition(list->Count() - 1);
  else list->First();
  return list;
}

// Both views are built from the list's current position, so StoredListAtEnd has to run first and
// nothing may move the list between the two calls.
std::unique_ptr<TOutResult> ListElementWithKey(const TOutComputeRec& request, bool last) {
  TListVal* list = StoredListAtEnd(request, last);
  if (!list) return NoViewResult();
  std::unique_ptr<TCustomVal> value = list->NewDataView(true);
  std::unique_ptr<TCustomVal> key = list->NewKeyView(true);
  // release() ends the hold of the unique_ptrs, so the views now belong to the references built
  // here. The value goes first and the key second.
  return std::make_unique<TOutResult>(std::make_unique<TValRef>(value.release(), true),
                                      std::make_unique<TValRef>(key.release(), true));
}

// The key is the answer itself here, so it goes out as the result's value and not as the key
// beside a value.
std::unique_ptr<TOutResult> ListKeyAtEnd(const TOutComputeRec& request, bool last) {
  TListVal* list = StoredListAtEnd(request, last);
  if (!list) return NoViewResult();
  return OwnedResult(list->NewKeyView(true));
}

// Only the low bit of the key's complex byte reaches ComplexKindMask, so other bits in it cannot
// affect the choice. A simple key gives 160 + 8 = 168, an interval key 160 + 4 = 164.
uint8_t KeyResultKinds(const TFuncPnt& point) {
  return static_cast<uint8_t>(kKindEveryAttr | kKindSingle | ComplexKindMask(point.GetKeyComplex() & 1));
}

}  // namespace

bool FindListElementByKey(TListVal& list, const TAtomValue& key) {
  // The sought atom goes in the second argument for a keyed list and in the third for a list
  // without keys; the other one stays null. Callers read the list's position after a true answer.
  return list.HasKey() ? list.Find(0, &key, nullptr) : list.Find(0, nullptr, &key);
}

// ---- 8, 11 ----

void TOutFunc_ListElementCount::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  FillListFactDecl(decl, "Количество элементов в списке"_cp, "Count");
}

std::unique_ptr<TOutResult> TOutFunc_ListElementCount::Compute(TOutComputeRec& request) {
  // The point supplies the result type, so a call without one raises even when there is no list to
  // count.
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  return OwnedResult(NewNumberResultValue(*this, *request.Point, StoredListCount(request)));
}

void TOutFunc_ListElementCountMoreZero::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  FillListFactDecl(decl, "Количество элементов в списке больше нуля"_cp, "Count > 0");
}

std::unique_ptr<TOutResult> TOutFunc_ListElementCountMoreZero::Compute(TOutComputeRec& request) {
  if (!request.Point) RaiseKxError(kOutInvalidCall);
  return OwnedResult(NewResultLogic(*this, *request.Point, StoredListCount(request) > 0));
}

// ---- 25, 66 ----

void TOutFunc_LastListKey::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  FillListFactDecl(decl, "Значение последнего ключа"_cp, "Last Key");
}

uint8_t TOutFunc_LastListKey::ResultKindsFor(const TFuncPnt& point) const { return KeyResultKinds(point); }

std::unique_ptr<TOutResult> TOutFunc_LastListKey::Compute(TOutComputeRec& request) {
  return ListKeyAtEnd(request, true);
}

void TOutFunc_FirtsListKey::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  FillListFactDecl(decl, "Значение первого ключа"_cp, "First Key");
}

uint8_t TOutFunc_FirtsListKey::ResultKindsFor(const TFuncPnt& point) const { return KeyResultKinds(point); }

std::unique_ptr<TOutResult> TOutFunc_FirtsListKey::Compute(TOutComputeRec& request) {
  return ListKeyAtEnd(request, false);
}

// ---- 28, 29 ----

void TOutFunc_ListLastElement::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  FillListFactDecl(decl, "Последний элемент списка"_cp, "Last");
  // Set only for the two members that hand out an element together with its key; the shared
  // declaration helper leaves it alone.
  OutMemberDecl(decl).ElementLink = 1;
}

uint8_t TOutFunc_ListLastElement::ResultKindsFor(const TFuncPnt& point) const {
  return KindMaskFromPhysics(point.GetPhysic(), true);
}

std::unique_ptr<TOutResult> TOutFunc_ListLastElement::Compute(TOutComputeRec& request) {
  return ListElementWithKey(request, true);
}

void TOutFunc_ListFirstElement::FillDecl(TFuncDecl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  FillListFactDecl(decl, "Первый элемент списка"_cp, "1st");
  OutMemberDecl(decl).ElementLink = 1;
}

uint8_t TOutFunc_ListFirstElement::ResultKindsFor(const TFuncPnt& point) const {
  return KindMaskFromPhysics(point.GetPhysic(), true);
}

std::unique_ptr<TOutResult> TOutFunc_ListFirstElement::Compute(TOutComputeRec& request) {
  return ListElementWithKey(request, false);
}

// ---- positions ----

void TOutFunc_ListElementPosCustom::FillDecl(TFuncDecl& decl) const {
  // The derived members call this and then replace the captions, so the parameter settings below
  // are common to them while the CUSTOM texts are not.
  TListOutgoingFunc::FillDecl(decl);
  FillListFactDecl(decl, "CUSTOM Позиция элемента в списке с заданым ключом"_cp, "Custom Pos");
  TOutFuncDecl& d = OutMemberDecl(decl);
  d.FarParamMode = 2;
  d.FarParamCaption = "Ключ"_cp;
}

void TOutFunc_ListElementPosCustom::GetFarParamType(const TFuncPnt& point, const TTypeAndKind*,
                                                    TTypeAndKind& pair) const {
  // The choice of key type before value type mirrors FindListElementByKey, which compares keys in
  // a keyed list and values in a list without keys. Without an attribute the type number is 0.
  const TType* type = point.GetAttr() ? (point.GetKeyType() ? point.GetKeyType() : point.GetValueType()) : nullptr;
  pair.TypeNumber = type ? type->IDT : 0;
  pair.Kind = kListFactMask;
}

int32_t TOutFunc_ListElementPosCustom::KeyPosition(const TOutComputeRec& request) {
  TListVal* list = StoredListOf(request);
  // The class check makes the static_cast below valid. It runs before the list is tested, so a
  // parameter that is no atom view raises even when nothing is stored.
  if (request.FarParam && !dynamic_cast<const TAtomVal*>(request.FarParam)) RaiseInvalidCast();
  const TAtomValue* key = TAtomVal::GetValue(static_cast<const TAtomVal*>(request.FarParam));
  if (!list || !key || list->Count() == 0) return 0;
  if (!FindListElementByKey(*list, *key)) return 0;
  // The list counts from 0 and the answer from 1, which keeps 0 free to mean "not found". A match
  // at list position 2 is returned as 3.
  return list->GetPosition() + 1;
}

void TOutFunc_ListElementPosByKey::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  SetOutMemberCaptions(OutMemberDecl(decl), "Позиция элемента в списке с заданым ключом"_cp,
                       "Позиция элемента в списке с заданым ключом"_cp, "Pos");
}

std::unique_ptr<TOutResult> TOutFunc_ListElementPosByKey::Compute(TOutComputeRec& request) {
  const int32_t position = KeyPosition(request);
  // A missing point gives no value here, unlike the count members, which raise.
  if (position == 0 || !request.Point) return NoViewResult();
  return OwnedResult(NewNumberResultValue(*this, *request.Point, position));
}

void TOutFunc_ListElementPosByMoreEqualKey::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  const std::string_view caption = "Позиция элемента в списке с большим или равным ключом"_cp;
  SetOutMemberCaptions(OutMemberDecl(decl), caption, caption, "Pos");
}

// The search is by equality, as in TOutFunc_ListElementPosByKey. With keys 10, 20, 30 a parameter
// of 20 answers 2, and 15 answers no value.
std::unique_ptr<TOutResult> TOutFunc_ListElementPosByMoreEqualKey::Compute(TOutComputeRec& request) {
  const int32_t position = KeyPosition(request);
  if (position == 0 || !request.Point) return NoViewResult();
  return OwnedResult(NewNumberResultValue(*this, *request.Point, position));
}

void TOutFunc_ListElementPosByMoreKey::FillDecl(TFuncDecl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  const std::string_view caption = "Позиция элемента в списке с большим ключом"_cp;
  SetOutMemberCaptions(OutMemberDecl(decl), caption, caption, "Pos");
}

std::unique_ptr<TOutResult> TOutFunc_ListElementPosByMoreKey::Compute(TOutComputeRec& request) {
  // The result is dropped, but the call still has effects: it raises for a stored value that is no
  // list or a parameter that is no atom view, and a search can move the list's position.
  KeyPosition(request);  // searched, as the stored behaviour does, and never answered
  return NoViewResult();
}

// ---- 102 ----

void TOutFunc_ArrayGetValByIndex::FillDecl(TFuncDecl& decl) const {
  TArrayAtomOutgoingFunc::FillDecl(decl);
  TOutFuncDecl& d = OutMemberDecl(decl);
  const std::string_view caption = "Значение элемента массива по номеру"_cp;
  // ShortName is not touched here, so it keeps what the inherited FillDecl left in it.
  d.Caption = caption;
  d.Description = caption;
  d.SourceType = 1;
  d.FarParamMode = 2;
  d.FarParamCaption = "Номер элемента массива"_cp;
}

void TOutFunc_ArrayGetValByIndex::GetFarParamType(const TFuncPnt&, const TTypeAndKind*, TTypeAndKind& pair) const {
  pair.TypeNumber = 14;
  pair.Kind = kListFactMask;
}

std::unique_ptr<TOutResult> TOutFunc_ArrayGetValByIndex::Compute(TOutComputeRec& request) {
  // Halves go to the even number: 2.5 reads element 2 and 3.5 reads element 4. An absent parameter
  // counts as 0, and 0.5 also rounds to 0, so both fail the range test below.
  const int64_t number = RoundHalfEvenToInt(ParamNumber(request.FarParam));
  TAttr* attr = request.Point ? request.Point->GetAttr() : nullptr;
  auto* object = dynamic_cast<TStructValEx*>(request.Object);
  // The range is tested on the 64-bit number, before the cast to int32_t. A number such as
  // 4294967297 is therefore refused here and not cut down to 1.
  if (!attr || !object || number < 1 || number > attr->ElementCount) return NoViewResult();
  return OwnedResult(SessionDataEngine().ReadSlot(*object, *attr, static_cast<int32_t>(number), nullptr, nullptr));
}

}  // namespace kx
