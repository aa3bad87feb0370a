#include "engine/engine_actions.h"

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/hds_point.h"
#include "objmodel/types.h"
#include "platform/byte_order.h"

namespace kx {

namespace {

void WriteAtomField(THDSPoint& point, const TAtomValue* atom, int32_t field) {
  const void* data = TAtomValue::GetDataPtr(atom);
  const int32_t size = data ? TAtomValue::GetDataSize(atom) : 0;
  point.WriteDataKind(data, static_cast<uint32_t>(size), kFlagPresent, field);
}

void WriteIntField(THDSPoint& point, int32_t value, int32_t field) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(value));
  point.WriteDataKind(bytes, 4, kFlagPresent, field);
}

// A 4-byte field; `present` false when the cell is missing or of another size.
int32_t ReadIntField(THDSPoint& point, int32_t field, bool& present) {
  uint32_t size = 0;
  const uint8_t* data = point.GetData(size, field);
  present = data && size == 4;
  return present ? static_cast<int32_t>(DecodeFixed32(data)) : 0;
}

std::unique_ptr<TAtomDataAddr> ReadAddrField(THDSPoint& point, int32_t field) {
  std::unique_ptr<TAtomValue> atom = LoadAtomFromPoint(point, TAtomDataAddr::Class, field, 0);
  return std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(atom.release()));
}

std::unique_ptr<TAtomPath> ReadPathField(THDSPoint& point, int32_t field) {
  std::unique_ptr<TAtomValue> atom = LoadAtomFromPoint(point, TAtomPath::Class, field, 0);
  return std::unique_ptr<TAtomPath>(static_cast<TAtomPath*>(atom.release()));
}

template <class A>
std::unique_ptr<A> CloneAtomOf(const A* atom) {
  if (!atom) return nullptr;
  return std::unique_ptr<A>(static_cast<A*>(TAtomValue::Clone(atom).release()));
}

std::string AtomText(const TAtomValue* atom) { return atom ? atom->GetText() : std::string(); }

void MarkNoEffect(TCustomTransactionAction& action, bool changed) {
  if (!changed) action.NotJournaled = 1;
}

}  // namespace

// ---- TActionDObjCustom ----

void TActionDObjCustom::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionDObjCustom*>(&source)) Object = CloneAtomOf(s->Object.get());
}

std::unique_ptr<TAtomDataAddr> TActionDObjCustom::GetObjectAddr() { return CloneAtomOf(Object.get()); }

void TActionDObjCustom::SaveToPoint(THDSPoint& point) { WriteAtomField(point, Object.get(), 1); }

void TActionDObjCustom::LoadFromPoint(THDSPoint& point) { Object = ReadAddrField(point, 1); }

// ---- TActionDObjSetCurrent ----

void TActionDObjSetCurrent::Execute() {
  if (!Object) RaiseKxError(kNoDataObject);
  MarkNoEffect(*this, SessionDataEngine().SetCurrentObject(*Object));
}

void TActionDObjSetCurrent::GetDetails(std::string& text) { text = Format("сurr: obj=%s"_cp, {AtomText(Object.get())}); }
void TActionDObjSetCurrent::GetCaption(std::string& text) { text = "установить текущий объект"_cp; }

// ---- TActionCustomSingleAttr ----

void TActionCustomSingleAttr::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionCustomSingleAttr*>(&source)) Path = CloneAtomOf(s->Path.get());
}

void TActionCustomSingleAttr::SaveToPoint(THDSPoint& point) { WriteAtomField(point, Path.get(), 1); }

void TActionCustomSingleAttr::LoadFromPoint(THDSPoint& point) { Path = ReadPathField(point, 1); }

// ---- TActionSetAtomValue ----

void TActionSetAtomValue::SetBytes(const void* data, int32_t size) {
  Bytes.assign(static_cast<const char*>(data ? data : ""), data && size > 0 ? static_cast<size_t>(size) : 0);
}

void TActionSetAtomValue::SetPath(int32_t ida, int32_t element) {
  Path = std::make_unique<TAtomPath>();
  Path->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
}

void TActionSetAtomValue::Execute() {
  if (!Path) RaiseKxError(kNoEngineAttr);
  bool done = false;
  SessionDataEngine().SetPathValue(*Path, FuncNumber, Bytes.empty() ? nullptr : Bytes.data(),
                                   static_cast<int32_t>(Bytes.size()), &done);
  MarkNoEffect(*this, done);
}

void TActionSetAtomValue::GetDetails(std::string& text) {
  text = Format("set: path=%s size=%d outfunc=%d", {AtomText(Path.get()), static_cast<int32_t>(Bytes.size()), FuncNumber});
}
void TActionSetAtomValue::GetCaption(std::string& text) { text = "установить значение атомарного атрибута"_cp; }

void TActionSetAtomValue::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionCustomSingleAttr::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionSetAtomValue*>(&source)) {
    Bytes = s->Bytes;
    FuncNumber = s->FuncNumber;
  }
}

void TActionSetAtomValue::SaveToPoint(THDSPoint& point) {
  TActionCustomSingleAttr::SaveToPoint(point);
  point.WriteDataKind(Bytes.data(), static_cast<uint32_t>(Bytes.size()), kFlagPresent, 3);
  WriteIntField(point, FuncNumber, 5);
}

void TActionSetAtomValue::LoadFromPoint(THDSPoint& point) {
  TActionCustomSingleAttr::LoadFromPoint(point);
  uint32_t size = 0;
  const uint8_t* data = point.GetData(size, 3);
  Bytes.assign(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), data ? size : 0);
  bool present = false;
  FuncNumber = ReadIntField(point, 5, present);
}

// ---- TActionSetAtomValue2 ----

void TActionSetAtomValue2::Execute() {
  if (!Path) RaiseKxError(kNoEngineAttr);
  if (!Object || Object->GetObjectID() == 0) RaiseKxError(kNoDataObject);
  bool done = false;
  SessionDataEngine().SetPathValueFrom(*Object, *Path, 0, Bytes.empty() ? nullptr : Bytes.data(),
                                       static_cast<int32_t>(Bytes.size()), &done);
  MarkNoEffect(*this, done);
}

void TActionSetAtomValue2::GetDetails(std::string& text) {
  TActionSetAtomValue::GetDetails(text);
  text += " / obj = " + AtomText(Object.get());
}

void TActionSetAtomValue2::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionSetAtomValue::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionSetAtomValue2*>(&source)) Object = CloneAtomOf(s->Object.get());
}

void TActionSetAtomValue2::SaveToPoint(THDSPoint& point) {
  TActionSetAtomValue::SaveToPoint(point);
  WriteAtomField(point, Object.get(), 4);
}

void TActionSetAtomValue2::LoadFromPoint(THDSPoint& point) {
  TActionSetAtomValue::LoadFromPoint(point);
  Object = ReadAddrField(point, 4);
}

std::unique_ptr<TAtomDataAddr> TActionSetAtomValue2::GetObjectAddr() { return CloneAtomOf(Object.get()); }

// ---- TActionCreateNewObject ----

void TActionCreateNewObject::Execute() { IDO = SessionDataEngine().CreateDataObjectOfType(IDT, IDO); }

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
  IDO = 0;
}

void TActionCreateNewObject::SaveToPoint(THDSPoint& point) {
  WriteIntField(point, IDT, 1);
  WriteIntField(point, static_cast<int32_t>(IDO), 2);
}

void TActionCreateNewObject::LoadFromPoint(THDSPoint& point) {
  bool typePresent = false, idPresent = false;
  IDT = ReadIntField(point, 1, typePresent);
  IDO = static_cast<uint32_t>(ReadIntField(point, 2, idPresent));
  if (!typePresent || !idPresent) RaiseKxError(kObjectDamaged);
}

// ---- TActionFillEmpty ----

void TActionFillEmpty::Execute() {
  if (!Path) RaiseKxError(kNoEngineAttr);
  MarkNoEffect(*this, SessionDataEngine().FillEmptySlot(Object.get(), *Path));
}

void TActionFillEmpty::GetDetails(std::string& text) {
  text = Format("[SYSTEM] заполнить, если пусто : obj=%s path=%s"_cp, {AtomText(Object.get()), AtomText(Path.get())});
}
void TActionFillEmpty::GetCaption(std::string& text) { text = "заполнение пустого значения"_cp; }

void TActionFillEmpty::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionDObjCustom::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionFillEmpty*>(&source)) Path = CloneAtomOf(s->Path.get());
}

void TActionFillEmpty::SaveToPoint(THDSPoint& point) {
  WriteAtomField(point, Path.get(), 2);
  TActionDObjCustom::SaveToPoint(point);
}

void TActionFillEmpty::LoadFromPoint(THDSPoint& point) {
  Path = ReadPathField(point, 2);
  TActionDObjCustom::LoadFromPoint(point);
}

// ---- TActionDObjDeleteEx, TActionNewObjState ----

void TActionDObjDeleteEx::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionDObjCustom::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionDObjDeleteEx*>(&source)) {
    RelationIDA = s->RelationIDA;
    Source = CloneAtomOf(s->Source.get());
  }
}

void TActionDObjDeleteEx::GetDetails(std::string& text) { text = std::string("[SYSTEM] удалить: "_cp) + AtomText(Object.get()); }
void TActionDObjDeleteEx::GetCaption(std::string& text) { text = "удалить объект 2"_cp; }

void TActionNewObjState::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TActionDObjDeleteEx::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionNewObjState*>(&source)) NewState = s->NewState;
}

void TActionNewObjState::GetDetails(std::string& text) {
  text = std::string("[SYSTEM] смена состояния объекта : "_cp) + AtomText(Object.get()) +
         std::string(NewState ? " / норама -> удален"_cp : " / удален -> норама"_cp);
}
void TActionNewObjState::GetCaption(std::string& text) { text = "[SYSTEM] obj new state"; }

// ---- TActionObjInit ----

void TActionObjInit::Execute() {
  if (!Object) RaiseKxError(kNoDataObject);
  TStructValEx& object = *Object;
  if (object.Type) {
    for (TAttr* attr = nullptr; object.Type->NextAttr(attr);) {
      if (!GetStore(*attr).IsStored() || (object.IsEmbeddedAttr(attr->IDA) && !attr->IsObjectAttr())) continue;
      const int32_t first = attr->IsArray() ? 1 : 0;
      const int32_t last = attr->IsArray() ? attr->ElementCount : 0;
      for (int32_t e = first; e <= last; ++e)
        if (object.GetState(attr->IDA, e) == kFillNever) object.SetState(attr->IDA, e, kFillEmpty);
    }
  }
  SessionDataEngine().InitObjectValues(object, 0);
}

void TActionObjInit::GetCaption(std::string& text) { text = "[СЛУЖЕБНОЕ] инициализация объекта"_cp; }

void TActionObjInit::AssignFrom(const TOMDataAction& source, uint8_t deep) {
  TCustomTransactionAction::AssignFrom(source, deep);
  if (const auto* s = dynamic_cast<const TActionObjInit*>(&source)) Object = s->Object;
}

}  // namespace kx
