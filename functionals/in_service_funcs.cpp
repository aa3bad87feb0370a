/*
 * Implements small functionals that compute, limit, delay or equalise attribute values. Most of
 * them read their parameters from the calculation's record, build a view of the attribute's type
 * and hand it to the record's single-value modifier; the limit only answers whether a list passes,
 * and the last-change pair reads the stored object's header instead of parameters. The noise
 * filter works in two passes: it first keeps the old value and queues a recalculation, then takes
 * the source's value when that action runs. Blob making also changes the session's blob store, and
 * it sets the attribute anew only when the blob number changes.
 */
#include "functionals/in_service_funcs.h"

#include <cmath>
#include <cstring>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/modify_wave.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/text.h"
#include "foundation/utilities.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "platform/byte_order.h"
#include "storage/blob_store.h"
#include "storage/file_blob_store.h"
#include "values/date_engine.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

// Object header user data: the user of the last change at 12, its time (days, float64) at 20.
constexpr int kHeaderLastUser = 12;
// The time is eight bytes long, so a header must reach at least byte 28 to be read here.
constexpr int kHeaderLastTime = 20;

TInFuncDecl* AsInDecl(TFuncDecl& decl) {
  return dynamic_cast<TInFuncDecl*>(&decl);
}

void SetServiceFlags(TInParam& param, bool a, bool b, bool c) {
  param.DesignFlagA = a ? 1 : 0;
  param.DesignFlagB = b ? 1 : 0;
  param.DesignFlagC = c ? 1 : 0;
}

// Makes the view the record's new value; nothing without a single-value modifier.
void SetServiceNewValue(TInExec& rec, std::unique_ptr<TCustomVal> view) {
  // The view is passed by value, so without a modifier it is simply destroyed on return.
  if (TSingleModifier* modifier = rec.GetSingleModifier()) modifier->SetNewValue(std::move(view));
}

// The point's value type is the standard type of that number or descends from it.
bool ValueTypeIs(const TFuncPnt& point, int32_t idt) {
  // The attribute is tested before either type is asked for. A missing type on either side makes
  // the answer false.
  TType* value = point.GetAttr() ? point.GetValueType() : nullptr;
  TType* standard = point.GetAttr() ? point.StdType(idt) : nullptr;
  return value && standard && value->InheritsFrom(standard);
}

// The header of the stored object the record calculates; none for another view.
const uint8_t* ServiceObjectHeader(TInExec& rec) {
  auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  return object ? object->GetHeader() : nullptr;
}

// A null value or one that is not a list counts as 0 elements. The const_cast is there only to
// call Count, and the result is a long double so that it compares directly with the limit's
// maximum.
long double ServiceListCount(const TCustomVal* value) {
  auto* list = dynamic_cast<TListVal*>(const_cast<TCustomVal*>(value));
  return list ? list->Count() : 0;
}

}  // namespace

// Raising here instead of returning null lets callers use the reference without a check of their
// own.
TKxBlobStoreCustom& SessionContextBlobStore() {
  TKxBlobStoreCustom* store = ThreadContext ? ThreadContext->BlobStore : nullptr;
  if (!store) RaiseKxError("blob store is not available");
  return *store;
}

bool ValueTypeIsBoundType(const TFuncPnt& point, std::string_view guid) {
  TDeclaration* declaration = point.GetDeclaration();
  TType* value = point.GetAttr() ? point.GetValueType() : nullptr;
  // The type is looked up by GUID in the point's own declaration, so the answer depends on what
  // that declaration binds.
  TType* bound = declaration ? declaration->Types().FindByGUID(guid) : nullptr;
  return value && bound && value->InheritsFrom(bound);
}

// ---- CRC ----

void TInFunc_CRC::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "CRC от строки"_cp;
  decl.ShortName = decl.Caption;
  decl.Description = decl.Caption;
  decl.Icon = "filter";
  TInFuncDecl* in = AsInDecl(decl);
  if (!in) return;
  in->ValueType = 14;
  in->KindMask = 168;
  TInParam& text = in->Params.AddParam("Исходная строка"_cp, "", false, false);
  SetServiceFlags(text, true, false, true);
  text.CanReverse = 1;
}

TType* TInFunc_CRC::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.GetStringType();
}

void TInFunc_CRC::CalcResult(TInExec& rec, uint8_t) {
  const std::string text = TCustomVal::GetText(ReadParam(rec, GetMainParamIndex()).get());
  // An empty text gives 0 without calling the checksum. A 32-bit checksum fits a long double
  // exactly, so the conversion loses no digits.
  const uint32_t crc = text.empty() ? 0 : ComputeBufferChecksum(std::string_view(text));
  SetServiceNewValue(rec, NewPointFloat(rec, static_cast<long double>(crc)));
}

// ---- list count ----

void TInLimit_ListCount::FillDecl(TFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  decl.Caption = "Ограничение на количество элементов в списке"_cp;
  decl.ShortName = decl.Caption;
  decl.Description = decl.Caption;
  decl.Icon.clear();
  TInFuncDecl* in = AsInDecl(decl);
  if (!in) return;
  in->ValueType = 1;
  in->KindMask = 156;
  // The base declaration has already added parameter 1, so these two become 2 and 3, the numbers
  // that GetParamType and Passes use.
  SetServiceFlags(in->Params.AddParam("Активность ограничения"_cp, "", false, false), true, true, true);
  SetServiceFlags(in->Params.AddParam("Максимальное количество элементов"_cp, "", false, false), true, true,
                  true);
}

TType* TInLimit_ListCount::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 2) return point.GetLogicType();
  if (n == 3) return point.GetNumericRoot();
  return TStdLimitIncomingFunc::GetParamType(n, point);
}

// One body serves both checks, because the two record types differ only in where the list comes
// from. An absent activity parameter counts as true, so the limit is on by default.
template <class Rec>
bool TInLimit_ListCount::Passes(Rec& rec, const TCustomVal* list) {
  if (!GetValLogic(ReadParam(rec, 2).get(), true)) return true;
  // The maximum is cut towards zero: 3.9 becomes 3, so three elements pass and four do not. With
  // no maximum given only an empty list passes, and a maximum of -1 refuses even that.
  const long double maximum = std::trunc(GetValFloat(ReadParam(rec, 3).get(), 0));
  return maximum >= ServiceListCount(list);
}

bool TInLimit_ListCount::TestValue(TLimitValParams& rec) {
  // The list tested is the one about to be stored. Without a modifier it counts as empty.
  return Passes(rec, rec.Modifier ? rec.Modifier->GetNewValue() : nullptr);
}

bool TInLimit_ListCount::TestCondition(TLimitCondParams& rec) {
  return Passes(rec, rec.Value);
}

// ---- noise filter ----

void TInFunc_BlinkLocker::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Шумовой фильтр"_cp;
  decl.ShortName = "Фильтр"_cp;
  decl.Description =
      "Передает изменение атрибута 1 раз, когда источник его значения меняется несколько раз за одно "
      "транзакционное действие."_cp;
  decl.Icon = "filter";
  TInFuncDecl* in = AsInDecl(decl);
  if (!in) return;
  in->ValueType = 1;
  in->KindMask = 172;
  TInParam& main = in->Params.AddParam("=", "простое равно"_cp, false, false);
  main.DesignFlagC = 1;
  main.CanReverse = 1;
}

TType* TInFunc_BlinkLocker::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.GetValueType();
}

void TInFunc_BlinkLocker::CalcParamValue(TParamValueRec& rec) {
  TAttr* attr = rec.Point ? rec.Point->GetAttr() : nullptr;
  // Returning early leaves ParamValue as it was, so a refused source value does not replace one
  // accepted before it.
  if (!attr || !rec.SourceValue || !IsValueInDomain(*attr, rec.SourceValue, true)) return;
  rec.ParamValue = rec.SourceValue->Clone(true);
}

void TInFunc_BlinkLocker::Calc_Again(TInExec& rec) {
  // The kind of the current action tells the two passes apart. Outside a TActionRecalc2 the source
  // is not read at all, only the recalculation is queued; without this test the recalculation
  // would queue itself again instead of delivering the value.
  if (!ThreadContext || !dynamic_cast<TActionRecalc2*>(ThreadContext->GetCurrentAction())) {
    QueueRecalc(rec);
    return;
  }
  std::unique_ptr<TCustomVal> value = ReadParam(rec, GetMainParamIndex());
  // A source without a value still has to reach the attribute, so it is passed on as a new view of
  // the point's type.
  if (!value) value = NewPointValue(rec);
  SetServiceNewValue(rec, std::move(value));
}

void TInFunc_BlinkLocker::QueueRecalc(TInExec& rec) {
  // Until the recalculation runs the attribute keeps its value: an empty new value would pass on as a
  // change of its own.
  if (TSingleModifier* modifier = rec.GetSingleModifier())
    modifier->SetNewValue(modifier->GetOldValue() ? modifier->GetOldValue()->Clone(true)
                                                  : NewPointValue(rec));
  auto* object = dynamic_cast<TStructValEx*>(rec.GetExecStruct());
  // The action finds its target by address, so a record without a stored object and address cannot
  // be queued and raises.
  if (!object || !object->GetAddr()) RaiseAlgorithmError("шумовой фильтр без объекта"_cp);
  auto action = std::make_unique<TActionRecalc2>();
  // The action runs after the current one, when this record may be gone, so it gets its own copy
  // of the address.
  action->Object = CloneAtomDataAddr(object->GetAddr());
  // Attribute and element number together name the slot, so one element of a list is recalculated
  // rather than the whole attribute.
  action->SetPath(rec.GetExecAttr()->IDA, rec.GetElemNum());
  SessionDataEngine().QueueAction(std::move(action));
}

// ---- the base of minimum and maximum ----

void TInFunc_AtomMinMaxCustom::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "прототип для минимума и максимума"_cp;
  decl.ShortName = decl.Caption;
  decl.Description = decl.Caption;
  decl.Icon.clear();
  TInFuncDecl* in = AsInDecl(decl);
  if (!in) return;
  in->ValueType = 14;
  in->KindMask = 168;
  in->Params.AddParam("Значения"_cp, "значения"_cp, true, false);
}

void TInFunc_AtomMinMaxCustom::Bind(const TFuncPnt& point) {
  // Types 11, 12 and 13 are the temporal ones among those IsApplicableTo accepts. Type 14, the
  // enumerations and other types leave the flag at 0.
  IsTemporal = (ValueTypeIs(point, 11) || ValueTypeIs(point, 12) || ValueTypeIs(point, 13)) ? 1 : 0;
}

bool TInFunc_AtomMinMaxCustom::IsApplicableTo(const TFuncPnt& point) const {
  if (ValueTypeIs(point, 11) || ValueTypeIs(point, 12) || ValueTypeIs(point, 13) || ValueTypeIs(point, 14))
    return true;
  // Type 4 is tested apart because it would otherwise be let in as a descendant of type 3.
  return ValueTypeIs(point, 3) && !ValueTypeIs(point, 4);
}

TType* TInFunc_AtomMinMaxCustom::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.GetValueType();
}

bool TInFunc_AtomMinMaxCustom::LosesExactness(const TFuncPnt& point, int32_t, int16_t sourceExactness) const {
  // An attribute with exactness 2 fed by a source with exactness 4 reports a loss; equal exactness
  // does not. Without an attribute there is nothing to compare and the answer is false.
  return point.GetAttr() && point.GetAttr()->Exactness < sourceExactness;
}

void TInFunc_AtomMinMaxCustom::CalcExtreme(TInExec&) {
  // Both calculation entries of the base lead here, so a descendant that does not override this
  // raises on its first calculation.
  RaiseAbstract("CalcExtreme");
}

// ---- the user and the moment of the last change ----

void TInFunc_LastModifyUser::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Пользователь последней модификации объекта"_cp;
  decl.ShortName = decl.Caption;
  decl.Description = decl.Caption;
  decl.Icon = "accessuser";
  if (TInFuncDecl* in = AsInDecl(decl)) {
    in->ValueType = 0;
    in->KindMask = 168;
  }
}

bool TInFunc_LastModifyUser::IsApplicableTo(const TFuncPnt& point) const {
  return ValueTypeIsBoundType(point, kUsersTypeGUID);
}

void TInFunc_LastModifyUser::CalcResult(TInExec& rec, uint8_t) {
  const uint8_t* header = ServiceObjectHeader(rec);
  // Only a stored object has a header. A record over another view raises here and does not get an
  // empty user.
  if (!header) RaiseAlgorithmError("нет заголовка объекта"_cp);
  const uint32_t user = DecodeFixed32(header + kHeaderLastUser);
  std::unique_ptr<TAtomVal> view = NewAtomPointValue(rec);
  // User number 0 means that no reference is made: the new view is set with the content it was
  // created with.
  if (user != 0) view->SetValue(TAtomDataAddr::CreateForObject(user));
  TDeclaration* declaration = rec.GetDeclaration();
  // The view gets the users' type of the declaration even when the attribute is declared with a
  // descendant of it. If the declaration binds no such type, the view keeps its own.
  if (TType* users = declaration ? declaration->Types().FindByGUID(kUsersTypeGUID) : nullptr)
    view->Type = users;
  SetServiceNewValue(rec, std::move(view));
}

void TInFunc_LastModifyEvent::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Дата и время (событие) последней модификации объекта"_cp;
  decl.ShortName = decl.Caption;
  decl.Description = decl.Caption;
  decl.Icon = "accessuser";
  if (TInFuncDecl* in = AsInDecl(decl)) {
    in->ValueType = 13;
    in->KindMask = 168;
  }
}

void TInFunc_LastModifyEvent::Calc_Again(TInExec& rec) {
  const uint8_t* header = ServiceObjectHeader(rec);
  if (!header) RaiseAlgorithmError("нет заголовка объекта"_cp);
  // The eight bytes are decoded as an integer and then copied bit for bit into a double.
  // Converting the integer by value would give a meaningless number of days, and the static_assert
  // guards the equal sizes the copy needs.
  const uint64_t bits = DecodeFixed64(header + kHeaderLastTime);
  double days = 0;
  static_assert(sizeof days == sizeof bits);
  std::memcpy(&days, &bits, sizeof days);
  if (!std::isfinite(days)) days = 0;  // a damaged header reads as the zero moment
  std::unique_ptr<TAtomVal> view = NewAtomPointValue(rec);
  SetValEvent(view.get(), EventSeconds(DateTimeToEvent(days)));
  SetServiceNewValue(rec, std::move(view));
}

// ---- signal equal ----

void TInFunc_SignalEqual::FillDecl(TFuncDecl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  decl.Caption = "Равно по событию"_cp;
  decl.ShortName = decl.Caption;
  decl.Description = decl.Caption;
  decl.Icon = "func_equal";
  TInFuncDecl* in = AsInDecl(decl);
  if (!in) return;
  in->ValueType = 2;
  in->KindMask = 172;
  // The inherited declaration must already hold the main parameter, so that this one becomes
  // number 2, as LosesExactness expects.
  TInParam& events = in->Params.AddParam("События"_cp, "", true, false);
  events.DesignFlagC = 1;
  events.DesignFlagA = 0;
}

TType* TInFunc_SignalEqual::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == GetMainParamIndex()) return TInFunc_AnySimpleEqual::GetParamType(n, point);
  // The events only trigger a calculation and their values are never read here, so their type need
  // not match the attribute's.
  return point.GetTypesRoot();
}

uint8_t TInFunc_SignalEqual::GetParamKindMask(int32_t n, const TFuncPnt& point) const {
  if (n == GetMainParamIndex()) return TInFunc_AnySimpleEqual::GetParamKindMask(n, point);
  return kInFuncAllKinds;
}

bool TInFunc_SignalEqual::LosesExactness(const TFuncPnt&, int32_t n, int16_t) const {
  // The answer depends on the parameter number alone: exactness is not compared, and parameter 1
  // is never reported.
  return n == 2;
}

void TInFunc_SignalEqual::CalcResult(TInExec& rec, uint8_t) {
  // The parameter is read afresh on each calculation, so an impulse from the events takes the
  // current value of parameter 1.
  TakeValue(rec, ReadParam(rec, GetMainParamIndex()).get());
}

// ---- blob make ----

void TInFunc_Blob_Make::FillDecl(TFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Создание блоба"_cp;
  decl.ShortName = "BlobMake";
  decl.Description =
      "Создает новый блоб с переданным именем и телом. Возможна блокировка создания по условию. Если "
      "указано \"Всегда создавать\" то, даже если уже есть блоб, всегда создается новый."_cp;
  decl.Icon = "list:new";
  TInFuncDecl* in = AsInDecl(decl);
  if (!in) return;
  in->ValueType = 0;
  in->KindMask = 168;
  in->Params.AddParam("Имя"_cp, "", false, false);
  // The loop continues the numbering after the name: body 2, always 3, lock 4. CalcResult and
  // GetParamType use these numbers, so the order must stay.
  for (std::string_view name : {"Тело блоба"_cp, "Всегда создавать новый блоб (false)"_cp,
                                "Блокировка создания блоба (логика) (false)"_cp})
    SetServiceFlags(in->Params.AddParam(name, "", true, false), true, false, true);
}

bool TInFunc_Blob_Make::IsApplicableTo(const TFuncPnt& point) const {
  return ValueTypeIsBoundType(point, kExternalValueTypeGUID);
}

TType* TInFunc_Blob_Make::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
      return point.GetStringType();
    case 3:
    case 4:
      return point.GetLogicType();
    default:
      // Only numbers 1 to 4 are declared, so another one shows a mismatch with FillDecl and
      // raises.
      RaiseCaseOutOfRange("Param");
  }
}

void TInFunc_Blob_Make::CalcResult(TInExec& rec, uint8_t) {
  TSingleModifier* modifier = rec.GetSingleModifier();
  if (!modifier) return;
  const TCustomVal* old = modifier->GetOldValue();
  // The old value is set as the new one before anything else, so each later return, for the lock
  // or for an empty body, keeps the blob the attribute already holds.
  modifier->SetNewValue(old ? old->Clone(true) : NewPointValue(rec));
  if (GetValLogic(ReadParam(rec, 4).get(), false)) return;

  // The caption is used like a file name, so characters not allowed in one become underscores.
  const std::string name = ReplaceInvalidFileNameChars(TCustomVal::GetText(ReadParam(rec, 1).get()), '_');
  const std::string body = TCustomVal::GetText(ReadParam(rec, 2).get());
  const bool always = GetValLogic(ReadParam(rec, 3).get(), false);
  const uint32_t blob = BlobIDOfValue(old);
  // An empty body ends the work before the store is touched: no blob or version is made, and the
  // name is not applied either.
  if (body.empty()) return;

  TKxBlobStoreCustom& store = SessionContextBlobStore();
  // The check comes before any write, so a checked-out blob gets neither a version nor a caption.
  // With "always" it is skipped, because a changed body then goes into a new blob.
  if (!always && blob != 0 && store.GetBlob(blob)->IsCheckedOut()) RaiseKxError(kBlobBusyText);
  uint32_t result = blob;
  std::string last;
  if (blob != 0) BlobLastVersionText(blob, last);
  // The body is compared with the last version, so repeated calculations with the same text do not
  // pile up versions. Say the attribute holds blob 7 with the text "a". Body "b" adds a version to
  // 7, or with "always" makes a new blob, say 9; body "a" writes no text.
  if (blob == 0 || last != body) {
    const int32_t user = ThreadContext ? ThreadContext->UserIDO : 0;
    if (blob == 0 || always)
      result = NewBlobFromText(body, user);
    else
      AddBlobVersionText(blob, body, user);
  }
  // A new version keeps the blob number, so the attribute keeps the value set above. Only a newly
  // made blob, such as 9 in place of 7, needs a new atom.
  if (result != blob) {
    std::unique_ptr<TAtomVal> view = NewAtomPointValue(rec);
    view->SetValue(MakeBlobAtom(result));
    modifier->SetNewValue(std::move(view));
  }
  // By now result names a blob, either the old one or the one just made, so the caption is set
  // even when the body did not change.
  store.GetBlob(result)->SetCaption(name);
}

}  // namespace kx
