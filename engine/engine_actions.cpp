/*
 * Wraps the session's data operations as objects that can be run, copied, described and journaled.
 * Execute checks the arguments and hands the work to the session's data engine; several actions
 * mark themselves as not journaled when the engine answers that nothing changed. SaveToPoint
 * writes the arguments to numbered fields of a journal point, and LoadFromPoint reads them back by
 * the same numbers and raises on a field of the wrong size. A class that extends another's fields
 * calls the base version first, so its own numbers must differ from those of the base. Changing a
 * number makes existing journal records unreadable or misread.
 */
#include "engine/engine_actions.h"

#include <mutex>

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/transact_error.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/hds_point.h"
#include "objmodel/meta_actions.h"
#include "objmodel/types.h"
#include "platform/byte_order.h"

namespace kx {

namespace {

// ---- the unit ----

std::mutex gTrActionUnitLock;
// Balance of starts and ends, guarded by the lock above. The log lives while it is above 0, so
// several users can start and end the unit independently.
int gTrActionUnitStarts = 0;
std::unique_ptr<TSysLog> gTrActionLog;

// ---- journal fields ----

[[noreturn]] void RaiseFieldError(const TOMDataAction& action, int32_t field, std::string_view what) {
  RaiseKxErrorFmt(kActionFieldErrorFmt, {std::string(action.ClassName()), field, std::string(what)});
}

// Field 0 is the point's own cell; field k > 0 its child k.
void WriteField(THDSPoint& point, const void* data, uint32_t size, int32_t field) {
  // The point's own cell is reached through the overload without a field number. Both calls pass
  // kFlagPresent, also for a null pointer of size 0, so an empty argument is still written.
  if (field == 0)
    point.WriteDataKind(data, size, kFlagPresent);
  else
    point.WriteDataKind(data, size, kFlagPresent, field);
}

// Must choose the cell the same way as WriteField. A null result means the field is not there;
// each reader decides whether that is damage or a default.
const uint8_t* GetField(THDSPoint& point, uint32_t& size, int32_t field) {
  return field == 0 ? point.GetData(size) : point.GetData(size, field);
}

// A null atom is written as null data of size 0 and comes back from ReadAtomField as an empty
// atom, not a null one. That is why RequirePath, RequireObject and StartOf test for both.
void WriteAtomField(THDSPoint& point, const TAtomValue* atom, int32_t field) {
  const void* data = TAtomValue::GetDataPtr(atom);
  const int32_t size = data ? TAtomValue::GetDataSize(atom) : 0;
  WriteField(point, data, static_cast<uint32_t>(size), field);
}

void WriteBytesField(THDSPoint& point, const std::string& bytes, int32_t field) {
  WriteField(point, bytes.data(), static_cast<uint32_t>(bytes.size()), field);
}

// The value travels as its 32-bit pattern: -1 is encoded as 4294967295, and ReadStarField casts it
// back to -1.
void WriteIntField(THDSPoint& point, int32_t value, int32_t field) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(value));
  WriteField(point, bytes, 4, field);
}

// A starred integer field: always written, so a missing one or one of another size is damage.
int32_t ReadStarField(const TOMDataAction& action, THDSPoint& point, int32_t field) {
  uint32_t size = 0;
  const uint8_t* data = GetField(point, size, field);
  // Tested before the size, so that a field that is not there is reported as missing and not as
  // one of the wrong size.
  if (!data) RaiseFieldError(action, field, kActionFieldMissing);
  if (size != 4) RaiseFieldError(action, field, kActionFieldSize);
  return static_cast<int32_t>(DecodeFixed32(data));
}

// A missing field and an empty one both give an empty string, so byte fields have no damage check
// and callers cannot tell the two apart.
std::string ReadBytesField(THDSPoint& point, int32_t field) {
  uint32_t size = 0;
  const uint8_t* data = GetField(point, size, field);
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// An atom field: a missing or empty one is an empty atom; a size that Parses refuses does not parse.
template <class A, class Parses>
std::unique_ptr<A> ReadAtomField(const TOMDataAction& action, THDSPoint& point, int32_t field, Parses parses) {
  uint32_t size = 0;
  const uint8_t* data = GetField(point, size, field);
  auto atom = std::make_unique<A>();
  // Size 0 returns before parses is asked, so the address rule of at least 8 bytes does not refuse
  // an empty address.
  if (!data || size == 0) return atom;
  // Only the size is checked; the content goes to the atom as it was stored.
  if (!parses(size)) RaiseFieldError(action, field, kActionFieldSize);
  atom->SetData(data, static_cast<int32_t>(size));
  return atom;
}

// An address is an object id and a relation, then whole 8-byte steps; a path whole 8-byte steps; an
// event 8 bytes. Anything else does not parse.
std::unique_ptr<TAtomDataAddr> ReadAddrField(const TOMDataAction& action, THDSPoint& point, int32_t field) {
  // 8, 16 and 24 bytes pass, being an object with no, one or two steps after it. 4 bytes fail the
  // first test and 12 the second.
  return ReadAtomField<TAtomDataAddr>(action, point, field, [](uint32_t size) { return size >= 8 && size % 8 == 0; });
}

std::unique_ptr<TAtomPath> ReadPathField(const TOMDataAction& action, THDSPoint& point, int32_t field) {
  // 16 bytes are a path of two steps; 20 would cut a third one short and are refused.
  return ReadAtomField<TAtomPath>(action, point, field, [](uint32_t size) { return size % 8 == 0; });
}

std::unique_ptr<TAtomEvent> ReadEventField(const TOMDataAction& action, THDSPoint& point, int32_t field) {
  return ReadAtomField<TAtomEvent>(action, point, field, [](uint32_t size) { return size == 8; });
}

// Bytes from a caller: none (or a null pointer) leaves them empty.
void AssignBytes(std::string& to, const void* data, int32_t size) {
  // A negative size also gives an empty string. The empty literal takes the place of a null
  // pointer, so assign never receives one. The bytes are copied, and the caller may free its
  // buffer afterwards.
  to.assign(static_cast<const char*>(data ? data : ""), data && size > 0 ? static_cast<size_t>(size) : 0);
}

template <class A>
std::unique_ptr<A> CloneAtomOf(const A* atom) {
  // A null source gives a null copy, so an argument that was never set stays unset in the copied
  // action.
  if (!atom) return nullptr;
  // Clone answers a plain TAtomValue, so the cast back relies on the clone having the class of its
  // source. Ownership passes from one pointer to the other without a gap.
  return std::unique_ptr<A>(static_cast<A*>(TAtomValue::Clone(atom).release()));
}

// Null gives an empty text, so GetDetails can describe an action whose arguments are not filled in
// yet.
std::string AtomText(const TAtomValue* atom) { return atom ? atom->GetText() : std::string(); }

// Builds a path of exactly one step, the attribute and its element. Longer paths have to be
// assigned to the action directly.
std::unique_ptr<TAtomPath> NewPath(int32_t ida, int32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
  return path;
}

// Sets the mark but never clears it: after a run that did change something, NotJournaled is what
// it was before the run.
void MarkNoEffect(TCustomTransactionAction& action, bool changed) {
  if (!changed) action.NotJournaled = 1;
}

// The reference points into the action's own atom, so it is good only while the action keeps that
// path. An empty path is refused like a null one, because a loaded action holds an empty atom
// where nothing was saved.
const TAtomPath& RequirePath(const std::unique_ptr<TAtomPath>& path) {
  if (!path || path->GetCount() == 0) RaiseKxError(kNoEngineAttr);
  return *path;
}

// Object 0 counts as no object. Actions that can fall back on the current object use StartOf
// instead.
const TAtomDataAddr& RequireObject(const std::unique_ptr<TAtomDataAddr>& address) {
  if (!address || address->GetObjectID() == 0) RaiseKxError(kNoDataObject);
  return *address;
}

// An empty address starts at the session's current object.
const TAtomDataAddr* StartOf(const std::unique_ptr<TAtomDataAddr>& address) {
  // Null is the answer for both a null address and object 0, so the engine sees a single form of
  // "no object given".
  return address && address->GetObjectID() != 0 ? address.get() : nullptr;
}

}  // namespace

void InitTrActionUnit() {
  std::lock_guard<std::mutex> lock(gTrActionUnitLock);
  if (gTrActionUnitStarts++ == 0) gTrActionLog = std::make_unique<TSysLog>(std::string(kTrActionLogChannel));
}

void DoneTrActionUnit() {
  std::lock_guard<std::mutex> lock(gTrActionUnitLock);
  // An end without a start leaves the count at 0; otherwise only the end that brings it to 0 goes
  // on to free the log.
  if (gTrActionUnitStarts == 0 || --gTrActionUnitStarts > 0) return;
  gTrActionLog.reset();
}

const TClassList& EngineActionClassList() {
  // Built on the first call, and just once even if threads call together, as the language
  // guarantees for a local static. The list is never deleted, so the reference stays good until
  // the process ends.
  static const TClassList* list = [] {
    auto* classes = new TClassList(&TOMDataAction::StaticClass());
    // The engine's own actions at the end of the file, such as TActionDObjDeleteEx and
    // TActionValSetState, are not registered here; they define no journal fields of their own
    // either. A new action that is to be registered needs its class added to this list.
    classes->RegisterClasses({
        &TActionDObjSetCurrent::StaticClass(),  &TActionDObjDelete::StaticClass(),
        &TActionDObjRestore::StaticClass(),     &TActionDObjDestroy::StaticClass(),
        &TActionSetAtomValue::StaticClass(),    &TActionListInsert::StaticClass(),
        &TActionListDelete::StaticClass(),      &TActionRecalc::StaticClass(),
        &TActionPeriodClosing::StaticClass(),   &TActionCreateNewObject::StaticClass(),
        &TActionNewMeta::StaticClass(),         &TActionNewScenario::StaticClass(),
        &TActionFillEmpty::StaticClass(),       &TActionClear::StaticClass(),
        &TActionBlinkValue::StaticClass(),      &TActionRecalc2::StaticClass(),
        &TActionRecalcPath::StaticClass(),      &TActionMetaOnNewMetaAfter::StaticClass(),
        &TActionSetAtomValue2::StaticClass(),   &TActionScenarioClear::StaticClass(),
        &TActionObjReLateFill::StaticClass(),   &TDisappearObj::StaticClass(),
        &TActionClearPath::StaticClass(),
    });
    return classes;
  }();
  return *list;
}

// ---- the shapes ----

template <int32_t PathField>
void TPathFieldAction<PathField>::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  // A source without this shape hands over the base part only and leaves Path as it was. The path
  // is cloned whatever deep says, so two actions never share one atom.
  if (const auto* s = dynamic_cast<const TPathFieldAction*>(&source)) Path = CloneAtomOf(s->Path.get());
}

template <int32_t PathField>
void TPathFieldAction<PathField>::SaveToPoint(THDSPoint& point) {
  // The path is the only field this shape writes. With PathField 0 it goes into the point's own
  // cell, with 1 or 2 into that child.
  WriteAtomField(point, Path.get(), PathField);
}

template <int32_t PathField>
void TPathFieldAction<PathField>::LoadFromPoint(THDSPoint& point) {
  // Replaces the path held so far. A record without the field leaves an empty path, which passes
  // here and is refused by RequirePath when the action runs.
  Path = ReadPathField(*this, point, PathField);
}

template <int32_t PathField>
void TPathFieldAction<PathField>::SetPath(int32_t ida, int32_t element) {
  Path = NewPath(ida, element);
}

template <class Base, int32_t ObjectField>
void TObjectFieldAction<Base, ObjectField>::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  Base::AssignFrom(source, deep);
  // The same template with another Base or field number is a different class, so the cast fails
  // for it and Object is kept as it was.
  if (const auto* s = dynamic_cast<const TObjectFieldAction*>(&source)) Object = CloneAtomOf(s->Object.get());
}

template <class Base, int32_t ObjectField>
std::unique_ptr<TAtomDataAddr> TObjectFieldAction<Base, ObjectField>::GetObjectAddr() {
  // Hands out a copy that the caller owns, null when no object is set; changing it does not affect
  // the action.
  return CloneAtomOf(Object.get());
}

template <class Base, int32_t ObjectField>
void TObjectFieldAction<Base, ObjectField>::SaveToPoint(THDSPoint& point) {
  Base::SaveToPoint(point);
  // ObjectField must be a number Base does not write, or the object would overwrite one of its
  // fields. With TPathFieldAction<2> as the base, the path takes 2 and the object 1.
  WriteAtomField(point, Object.get(), ObjectField);
}

template <class Base, int32_t ObjectField>
void TObjectFieldAction<Base, ObjectField>::LoadFromPoint(THDSPoint& point) {
  Base::LoadFromPoint(point);
  Object = ReadAddrField(*this, point, ObjectField);
}

// The template bodies are in this source file, so other sources can link only against the shapes
// instantiated here. A new base or field number needs its own line in this group.
template class TPathFieldAction<0>;
template class TPathFieldAction<1>;
template class TPathFieldAction<2>;
template class TObjectFieldAction<TCustomTransactionAction, 1>;
template class TObjectFieldAction<TPathFieldAction<2>, 1>;
template class TObjectFieldAction<TActionSetAtomValue, 4>;

// ---- TActionDObjCustom's family ----

void TActionDObjSetCurrent::Execute() { MarkNoEffect(*this, SessionDataEngine().SetCurrentObject(RequireObject(Object))); }
void TActionDObjSetCurrent::GetDetails(std::string& text) { text = Format("сurr: obj=%s"_cp, {AtomText(Object.get())}); }
void TActionDObjSetCurrent::GetCaption(std::string& text) { text = "установить текущий объект"_cp; }

// The result of the engine call is not looked at here, nor in restore, destroy and late fill, so
// these actions do not mark themselves as having had no effect.
void TActionDObjDelete::Execute() { SessionDataEngine().DeleteObject(RequireObject(Object)); }
void TActionDObjDelete::GetDetails(std::string& text) { text = "del: " + AtomText(Object.get()); }
void TActionDObjDelete::GetCaption(std::string& text) { text = "удалить объект"_cp; }

void TActionDObjRestore::Execute() { SessionDataEngine().RestoreObject(RequireObject(Object)); }
void TActionDObjRestore::GetDetails(std::string& text) { text = std::string("восстановить: "_cp) + AtomText(Object.get()); }
void TActionDObjRestore::GetCaption(std::string& text) { text = "восстановить объект"_cp; }

void TActionDObjDestroy::Execute() { SessionDataEngine().DestroyObject(RequireObject(Object)); }
void TActionDObjDestroy::GetDetails(std::string& text) { text = std::string("уничтожить: "_cp) + AtomText(Object.get()); }
void TActionDObjDestroy::GetCaption(std::string& text) { text = "уничтожить объект"_cp; }

void TActionObjReLateFill::Execute() { SessionDataEngine().LateFill(RequireObject(Object)); }
void TActionObjReLateFill::GetCaption(std::string& text) { text = "Отложенное заполнение LateFill атрибутов"_cp; }


void TActionSetAtomValue::SetBytes(const void* data, int32_t size) { AssignBytes(Bytes, data, size); }

void TActionSetAtomValue::Execute() {
  // Starts as false, so unless the engine sets it the action is marked as not journaled.
  bool done = false;
  // Empty bytes go to the engine as a null pointer with size 0, not as a pointer to an empty
  // buffer.
  SessionDataEngine().SetPathValue(RequirePath(Path), FuncNumber, Bytes.empty() ? nullptr : Bytes.data(),
                                   static_cast<int32_t>(Bytes.size()), &done);
  MarkNoEffect(*this, done);
}

void TActionSetAtomValue::GetDetails(std::string& text) {
  text = Format("set: path=%s size=%d outfunc=%d",
                {AtomText(Path.get()), static_cast<int32_t>(Bytes.size()), FuncNumber});
}
void TActionSetAtomValue::GetCaption(std::string& text) { text = "установить значение атомарного атрибута"_cp; }

void TActionSetAtomValue::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionCustomSingleAttr::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionSetAtomValue*>(&source)) {
    // Bytes is a string, so the copy has its own buffer and later changes to the source do not
    // reach it.
    Bytes = s->Bytes;
    FuncNumber = s->FuncNumber;
  }
}

void TActionSetAtomValue::SaveToPoint(THDSPoint& point) {
  TActionCustomSingleAttr::SaveToPoint(point);
  // Fields 3 and 5 leave 4 free for the object address that
  // TObjectFieldAction<TActionSetAtomValue, 4> adds to this record.
  WriteBytesField(point, Bytes, 3);
  WriteIntField(point, FuncNumber, 5);
}

void TActionSetAtomValue::LoadFromPoint(THDSPoint& point) {
  TActionCustomSingleAttr::LoadFromPoint(point);
  Bytes = ReadBytesField(point, 3);
  // A record without field 5 writes through the default functional; a field 5 that is there must be
  // a whole integer (it would not be written back as it was read otherwise).
  uint32_t size = 0;
  // The first read only tests presence; ReadStarField then checks the size. No field gives 0, four
  // bytes give their value, and two bytes raise.
  FuncNumber = point.GetData(size, 5) ? ReadStarField(*this, point, 5) : 0;
}

void TActionSetAtomValue2::Execute() {
  bool done = false;
  // Object and path are both required: an empty address raises before the engine is called and
  // does not fall back on the session's current object.
  SessionDataEngine().SetValueAt(RequireObject(Object), RequirePath(Path), Bytes.empty() ? nullptr : Bytes.data(),
                                 static_cast<int32_t>(Bytes.size()), 0, &done);
  MarkNoEffect(*this, done);
}

void TActionSetAtomValue2::GetDetails(std::string& text) {
  // The base call replaces the whole text, so it has to come before the object is appended.
  TActionSetAtomValue::GetDetails(text);
  text += " / obj = " + AtomText(Object.get());
}

void TActionListCustom::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionCustomSingleAttr::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionListCustom*>(&source)) {
    // Both are byte strings and are copied by value. A source that is not a list action leaves
    // them unchanged.
    Key = s->Key;
    Data = s->Data;
  }
}

void TActionListCustom::SaveToPoint(THDSPoint& point) {
  TActionCustomSingleAttr::SaveToPoint(point);
  // Key is field 2 and Data field 3 for insert and delete alike. Swapping them would turn the keys
  // of existing records into data without any error, as byte fields are not checked.
  WriteBytesField(point, Key, 2);
  WriteBytesField(point, Data, 3);
}

void TActionListCustom::LoadFromPoint(THDSPoint& point) {
  TActionCustomSingleAttr::LoadFromPoint(point);
  // A record without this field loads as an empty key, the same as one saved with an empty key.
  Key = ReadBytesField(point, 2);
  Data = ReadBytesField(point, 3);
}

void TActionListCustom::SetKey(const void* data, int32_t size) { AssignBytes(Key, data, size); }
void TActionListCustom::SetData(const void* data, int32_t size) { AssignBytes(Data, data, size); }

void TActionListInsert::Execute() {
  // The engine takes the data before the key, the reverse of the field order. Empty strings arrive
  // as a non-null pointer with size 0, unlike in TActionSetAtomValue, so here the size alone tells
  // that there is nothing.
  SessionDataEngine().InsertListElement(RequirePath(Path), Data.data(), static_cast<int32_t>(Data.size()), Key.data(),
                                        static_cast<int32_t>(Key.size()), 0);
}
void TActionListInsert::GetDetails(std::string& text) {
  text = Format("вставка в список: path=%s keyS=%d DataS=%d"_cp,
                {AtomText(Path.get()), static_cast<int32_t>(Key.size()), static_cast<int32_t>(Data.size())});
}
void TActionListInsert::GetCaption(std::string& text) { text = "добавить элемент в писок"_cp; }

void TActionListDelete::Execute() {
  // Same argument order as for the insert: data first, then key. Both are passed even when empty,
  // and the path must be set.
  SessionDataEngine().DeleteListElement(RequirePath(Path), Data.data(), static_cast<int32_t>(Data.size()), Key.data(),
                                        static_cast<int32_t>(Key.size()), 0);
}
void TActionListDelete::GetDetails(std::string& text) {
  text = Format("удаление из списка: path=%s keyS=%d DataS=%d"_cp,
                {AtomText(Path.get()), static_cast<int32_t>(Key.size()), static_cast<int32_t>(Data.size())});
}
void TActionListDelete::GetCaption(std::string& text) { text = "удалить элемент из списка"_cp; }

// ---- TActionOnlyAttrPathData's family ----

void TActionRecalc::Execute() { MarkNoEffect(*this, SessionDataEngine().RecalcPath(nullptr, RequirePath(Path))); }
void TActionRecalc::GetDetails(std::string& text) { text = Format("перерасчет: path=%s"_cp, {AtomText(Path.get())}); }
void TActionRecalc::GetCaption(std::string& text) { text = "перерасчет"_cp; }

// The same engine call as in TActionScenarioClear; only the last argument tells the two apart, 2
// here and 0 there.
void TActionClear::Execute() { MarkNoEffect(*this, SessionDataEngine().ClearValue(RequirePath(Path), 2)); }
void TActionClear::GetDetails(std::string& text) { text = Format("очистить: path=%s"_cp, {AtomText(Path.get())}); }
void TActionClear::GetCaption(std::string& text) { text = "очистка значения"_cp; }

void TActionScenarioClear::Execute() { MarkNoEffect(*this, SessionDataEngine().ClearValue(RequirePath(Path), 0)); }
void TActionScenarioClear::GetDetails(std::string& text) {
  text = Format("очистить сценарно: path=%s"_cp, {AtomText(Path.get())});
}
void TActionScenarioClear::GetCaption(std::string& text) { text = "очистка значения из сценария"_cp; }
void TActionScenarioClear::GetKindName(std::string& text) { text = "Очистка значения из сценария (с поблажками)"_cp; }

// ---- TActionPeriodClosing ----

void TActionPeriodClosing::Execute() { SessionDataEngine().ClosePeriod(First.get(), Second.get()); }
void TActionPeriodClosing::GetDetails(std::string& text) { text = "Закрытие периода"_cp; }
void TActionPeriodClosing::GetCaption(std::string& text) { text = "закрытие периода"_cp; }

void TActionPeriodClosing::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionPeriodClosing*>(&source)) {
    // The two events are cloned separately, and a null one stays null in the copy.
    First = CloneAtomOf(s->First.get());
    Second = CloneAtomOf(s->Second.get());
  }
}

void TActionPeriodClosing::SaveToPoint(THDSPoint& point) {
  // The order of the two events is carried by the field numbers alone: First is 1 and Second is 2,
  // on saving and on loading.
  WriteAtomField(point, First.get(), 1);
  WriteAtomField(point, Second.get(), 2);
}

void TActionPeriodClosing::LoadFromPoint(THDSPoint& point) {
  First = ReadEventField(*this, point, 1);
  Second = ReadEventField(*this, point, 2);
}

// ---- TActionCreateNewObject ----

void TActionCreateNewObject::Execute() {
  // An identifier given outside replay must be free: creating over a stored object would replace it.
  TSessionContext* context = ThreadContext;
  // The conditions run from left to right, so the store is asked only for a given identifier
  // outside replay. A replayed record names its identifier on purpose and passes. Without a
  // session context the check is skipped.
  if (IDO != 0 && context && !context->ReexecMode && SessionHoldsObject(IDO))
    throw ETransactError(Format(kCreateOverExistingFmt, {static_cast<int32_t>(IDO)}));
  // The engine's answer is kept in the action. If IDO was 0 and the engine gave 57, a SaveToPoint
  // after this writes 57, and a replay of that record asks for object 57 by number.
  IDO = SessionDataEngine().CreateDataObjectOfType(IDT, IDO);
}

void TActionCreateNewObject::GetDetails(std::string& text) {
  text = Format("new: type=%d ido=%d", {IDT, static_cast<int32_t>(IDO)});
}
void TActionCreateNewObject::GetCaption(std::string& text) { text = "создание нового объекта"_cp; }

void TActionCreateNewObject::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionCreateNewObject*>(&source)) {
    IDT = s->IDT;
    IDO = s->IDO;
  }
}

void TActionCreateNewObject::ResetMark() {
  TCustomTransactionAction::ResetMark();
  // Forgets the identifier of the earlier run. Otherwise running the action again would ask for
  // the object it had already made, and Execute would refuse it as existing.
  IDO = 0;
}

void TActionCreateNewObject::SaveToPoint(THDSPoint& point) {
  WriteIntField(point, IDT, 1);
  // The identifier is stored through a signed integer without loss: 4000000000 becomes -294967296
  // and is cast back to 4000000000 on loading.
  WriteIntField(point, static_cast<int32_t>(IDO), 2);
}

void TActionCreateNewObject::LoadFromPoint(THDSPoint& point) {
  // Both fields are always written, so a record that lacks either one raises instead of creating
  // an object of type 0.
  IDT = ReadStarField(*this, point, 1);
  IDO = static_cast<uint32_t>(ReadStarField(*this, point, 2));
}

// ---- TActionAttrOfObjectCustom's family ----

void TActionFillEmpty::Execute() {
  // The object is optional and the path is not: no object, or object 0, starts at the session's
  // current object. If nothing was filled, the action is marked as not journaled.
  MarkNoEffect(*this, SessionDataEngine().FillEmptySlot(StartOf(Object), RequirePath(Path)));
}
void TActionFillEmpty::GetDetails(std::string& text) {
  text = Format("[SYSTEM] заполнить, если пусто : obj=%s path=%s"_cp, {AtomText(Object.get()), AtomText(Path.get())});
}
void TActionFillEmpty::GetCaption(std::string& text) { text = "заполнение пустого значения"_cp; }

void TActionBlinkValue::Execute() {
  // Takes its starting object as TActionFillEmpty does, and likewise marks itself when the engine
  // answers that nothing changed.
  MarkNoEffect(*this, SessionDataEngine().BlinkValue(StartOf(Object), RequirePath(Path)));
}
void TActionBlinkValue::GetDetails(std::string& text) {
  text = Format("\"мигнуть\" значением: obj=%s path=%s"_cp, {AtomText(Object.get()), AtomText(Path.get())});
}
void TActionBlinkValue::GetCaption(std::string& text) { text = "мигнуть значением"_cp; }
void TActionBlinkValue::GetKindName(std::string& text) {
  text = "мигнуть значением: сохр. старое, очистить, вписать старое"_cp;
}

// TActionRecalc makes the same engine call with a fixed null start; with an empty address this
// action therefore does the same as that one.
void TActionRecalc2::Execute() { MarkNoEffect(*this, SessionDataEngine().RecalcPath(StartOf(Object), RequirePath(Path))); }
void TActionRecalc2::GetDetails(std::string& text) {
  text = Format("перерасчет персональный: obj=%s path=%s"_cp, {AtomText(Object.get()), AtomText(Path.get())});
}
void TActionRecalc2::GetCaption(std::string& text) { text = "перерасчет 2"_cp; }

void TActionRecalcPath::Execute() {
  // Needs a real object, where TActionRecalc2 can do without one. TypeFilter goes to the engine
  // unchecked.
  SessionDataEngine().RecalcAlongPath(RequireObject(Object), RequirePath(Path), TypeFilter);
}
void TActionRecalcPath::GetDetails(std::string& text) {
  text = Format("перерасчет пути: obj=%s path=%s"_cp, {AtomText(Object.get()), AtomText(Path.get())});
}
void TActionRecalcPath::GetCaption(std::string& text) { text = "пересчитать путь"_cp; }

void TActionRecalcPath::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionAttrOfObjectCustom::AssignFrom(source, deep);
  // The base call has already copied object and path; a source of another class leaves the filter
  // as it was.
  if (const auto* s = dynamic_cast<const TActionRecalcPath*>(&source)) TypeFilter = s->TypeFilter;
}

void TActionRecalcPath::SaveToPoint(THDSPoint& point) {
  TActionAttrOfObjectCustom::SaveToPoint(point);
  // Written after the base's fields and under a number of its own, also when the filter is 0.
  WriteIntField(point, TypeFilter, 3);
}

void TActionRecalcPath::LoadFromPoint(THDSPoint& point) {
  TActionAttrOfObjectCustom::LoadFromPoint(point);
  // SaveToPoint always writes this field, so a missing one raises. Compare field 5 of
  // TActionSetAtomValue, where a missing field means 0.
  TypeFilter = ReadStarField(*this, point, 3);
}

void TActionClearPath::Execute() {
  // Takes the same three arguments as TActionRecalcPath under the same checks, but has the engine
  // clear along the path instead of recalculating.
  SessionDataEngine().ClearAlongPath(RequireObject(Object), RequirePath(Path), TypeFilter);
}
void TActionClearPath::GetDetails(std::string& text) {
  text = Format("очистка пути: obj=%s path=%s"_cp, {AtomText(Object.get()), AtomText(Path.get())});
}
void TActionClearPath::GetCaption(std::string& text) { text = "очистить путь"_cp; }

// ---- TDisappearObj ----

void TDisappearObj::Execute() { SessionDataEngine().Disappear(IDO, *this); }
void TDisappearObj::GetCaption(std::string& text) { text = "Окончательное освобождение объекта. IDO и все списки."_cp; }

void TDisappearObj::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  // The identifier is a plain number, so there is nothing to clone.
  if (const auto* s = dynamic_cast<const TDisappearObj*>(&source)) IDO = s->IDO;
}

// The action holds a bare identifier and not an address, so field 1 is an integer here, while in
// actions with an Object at field 1 it is an address.
void TDisappearObj::SaveToPoint(THDSPoint& point) { WriteIntField(point, static_cast<int32_t>(IDO), 1); }

// A missing field or one that is not 4 bytes long raises, so a damaged record cannot turn into a
// release of object 0.
void TDisappearObj::LoadFromPoint(THDSPoint& point) { IDO = static_cast<uint32_t>(ReadStarField(*this, point, 1)); }

// ---- the engine's own actions ----

void TActionDObjDeleteOptional::GetDetails(std::string& text) {
  text = std::string("[SYSTEM] удалить опционально: "_cp) + AtomText(Object.get()) + " isOptional = " +
         (IsBlock() ? "-1" : "0");
}
void TActionDObjDeleteOptional::GetCaption(std::string& text) { text = "опциональное удаление объекта"_cp; }
void TActionDObjDeleteOptional::GetKindName(std::string& text) {
  text = "можно поставить признак отката удаления, в случае ошибки"_cp;
}

// Makes the same engine call as TActionDObjDelete. RelationIDA and Source stay with the action and
// are not passed on here.
void TActionDObjDeleteEx::Execute() { SessionDataEngine().DeleteObject(RequireObject(Object)); }

void TActionDObjDeleteEx::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionDObjCustom::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionDObjDeleteEx*>(&source)) {
    RelationIDA = s->RelationIDA;
    // Cloned like Object, so the copy stays whole when the source action is destroyed.
    Source = CloneAtomOf(s->Source.get());
  }
}

void TActionDObjDeleteEx::GetDetails(std::string& text) { text = std::string("[SYSTEM] удалить: "_cp) + AtomText(Object.get()); }
void TActionDObjDeleteEx::GetCaption(std::string& text) { text = "удалить объект 2"_cp; }

// NewState picks the direction: as GetDetails words it, nonzero takes the object from normal to
// deleted and 0 takes it back.
void TActionNewObjState::Execute() { SessionDataEngine().ChangeObjectState(RequireObject(Object), NewState); }

void TActionNewObjState::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  // Goes through TActionDObjDeleteEx, so the relation and the source address are copied along with
  // the object.
  TActionDObjDeleteEx::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionNewObjState*>(&source)) NewState = s->NewState;
}

void TActionNewObjState::GetDetails(std::string& text) {
  text = std::string("[SYSTEM] смена состояния объекта : "_cp) + AtomText(Object.get()) +
         std::string(NewState ? " / норама -> удален"_cp : " / удален -> норама"_cp);
}
void TActionNewObjState::GetCaption(std::string& text) { text = "[SYSTEM] obj new state"; }

namespace {
// The value actions below name no object of their own and work on the session's current one.
// Having no session, no current object, or one of another class raises the same error, so the
// reference returned is always to a real view.
TStructValEx& CurrentActionObject() {
  auto* view = ThreadContext ? dynamic_cast<TStructValEx*>(ThreadContext->GetCurrentObject()) : nullptr;
  if (!view) RaiseKxError(kNoDataObject);
  return *view;
}
}  // namespace

// State is reduced to on or off: 1 and 2 have the same effect, though GetDetails shows the number
// itself.
void TActionValSetState::Execute() { SessionDataEngine().SetValueState(CurrentActionObject(), IDA, State != 0, Element); }
void TActionValSetState::GetDetails(std::string& text) {
  text = Format("[SYSTEM]состояние ссылки: ida=%d ide=%d state=%d"_cp, {IDA, Element, static_cast<int32_t>(State)});
}
void TActionValSetState::GetCaption(std::string& text) { text = "Установка состояния значению атрибута"_cp; }

void TActionValSetState::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionValSetState*>(&source)) {
    IDA = s->IDA;
    Element = s->Element;
    State = s->State;
  }
}

void TActionValClearing::Execute() {
  TStructValEx& object = CurrentActionObject();
  // The attribute is looked up through the current object, so an IDA it does not know raises
  // before anything is cleared.
  TAttr* attr = object.GetAttr(IDA);
  if (!attr) RaiseKxError(kNoEngineAttr);
  // The engine gets bare pointers to Key and Data; the action goes on owning both, and they must
  // outlive the call.
  SessionDataEngine().ClearListValue(*attr, Element, Key.get(), Data.get());
}
void TActionValClearing::GetDetails(std::string& text) {
  text = Format("[SYSTEM]несобытийная очистка значения/элемента списка: ida=%d ide=%d key=%s data=%s"_cp,
                {IDA, Element, AtomText(Key.get()), AtomText(Data.get())});
}
void TActionValClearing::GetCaption(std::string& text) { text = "Очистка значения"_cp; }

void TActionValClearing::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionValClearing*>(&source)) {
    IDA = s->IDA;
    Element = s->Element;
    // Cloned as plain atoms: the action does not fix their class, so there is nothing to cast back
    // to.
    Key = TAtomValue::Clone(s->Key.get());
    Data = TAtomValue::Clone(s->Data.get());
  }
}

void TActionObjInit::Execute() {
  // Execute dereferences Object right after this, so an action without one has to stop here.
  if (!Object) RaiseKxError(kNoDataObject);
  SessionDataEngine().InitObject(*Object);
}

void TActionObjInit::GetCaption(std::string& text) { text = "[СЛУЖЕБНОЕ] инициализация объекта"_cp; }

void TActionObjInit::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  // Copies the reference and not the object: the source and its copy act on the same one, unlike
  // the cloned addresses of the other actions.
  if (const auto* s = dynamic_cast<const TActionObjInit*>(&source)) Object = s->Object;
}

}  // namespace kx
