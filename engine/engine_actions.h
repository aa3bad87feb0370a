#pragma once
// The data engine's own transaction actions: creation, initialisation, the current object, set-value,
// the deferred late fill and the object-state change the wave queues.
//
// Journal fields: field k is the raw cell at child k of the action's point (field 0 the point's own
// cell); an object address or attribute path is the raw data of its atom, integers are 4 bytes little
// endian, value bytes the raw atom data of the attribute's value type. A missing address or path reads
// as an empty one.
//   TActionDObjSetCurrent   1 object address
//   TActionSetAtomValue     1 attribute path; 3 value bytes; 5 outgoing-functional number (read only
//                           when the cell is present and 4 bytes long, else 0)
//   TActionSetAtomValue2    as TActionSetAtomValue, then 4 object address (the path starts there; the
//                           functional number is kept but the default one writes)
//   TActionCreateNewObject  1 IDT; 2 IDO (both always written)
//   TActionFillEmpty        2 attribute path; 1 object address (written in this order)
// TActionNewObjState and TActionObjInit are the engine's own: never registered, never journaled.
//
// Each action runs on the thread of its session through the session's data engine.
#include <cstdint>
#include <memory>
#include <string>

#include "objmodel/data_actions.h"
#include "values/path_atoms.h"

namespace kx {

class TStructValEx;

// Base of the actions that concern one addressed object.
class TActionDObjCustom : public TCustomTransactionAction {
  KX_CLASS(TActionDObjCustom, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  std::unique_ptr<TAtomDataAddr> GetObjectAddr() override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  std::unique_ptr<TAtomDataAddr> Object;
};

class TActionDObjSetCurrent : public TActionDObjCustom {
  KX_CLASS(TActionDObjSetCurrent, TActionDObjCustom)

 public:
  // The object already current sets the no-effect flag.
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }
  bool RefersToObject() override { return false; }
};

// Base of the actions on one attribute path from the session's current object.
class TActionCustomSingleAttr : public TCustomTransactionAction {
  KX_CLASS(TActionCustomSingleAttr, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  std::unique_ptr<TAtomPath> Path;
};

class TActionSetAtomValue : public TActionCustomSingleAttr {
  KX_CLASS(TActionSetAtomValue, TActionCustomSingleAttr)

 public:
  using TActionCustomSingleAttr::TActionCustomSingleAttr;
  // The wave with the bytes through functional FuncNumber (0: the default); no change sets the
  // no-effect flag.
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  void SetBytes(const void* data, int32_t size);
  void SetPath(int32_t ida, int32_t element);

  std::string Bytes;  // raw atom data; empty writes an empty value
  int32_t FuncNumber = 0;
};

class TActionSetAtomValue2 : public TActionSetAtomValue {
  KX_CLASS(TActionSetAtomValue2, TActionSetAtomValue)

 public:
  using TActionSetAtomValue::TActionSetAtomValue;
  // The wave at the path from the object of field 4 through the default functional.
  void Execute() override;
  void GetDetails(std::string& text) override;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;
  std::unique_ptr<TAtomDataAddr> GetObjectAddr() override;

  std::unique_ptr<TAtomDataAddr> Object;
};

class TActionCreateNewObject : public TCustomTransactionAction {
  KX_CLASS(TActionCreateNewObject, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  // Creates an object of IDT under IDO (0: the next one), makes it current and keeps the IDO it got.
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  // Also clears the identifier.
  void ResetMark() override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  int32_t IDT = 0;
  uint32_t IDO = 0;
  uint8_t WithoutLateFill = 0;  // memory only: no late fill deferred for the new object
};

class TActionFillEmpty : public TActionDObjCustom {
  KX_CLASS(TActionFillEmpty, TActionDObjCustom)

 public:
  using TActionDObjCustom::TActionDObjCustom;
  // An empty slot gets a new linked object; a filled one sets the no-effect flag.
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  std::unique_ptr<TAtomPath> Path;
};

// Deletion that comes from another object's deletion through a relation.
class TActionDObjDeleteEx : public TActionDObjCustom {
  KX_CLASS(TActionDObjDeleteEx, TActionDObjCustom)

 public:
  using TActionDObjCustom::TActionDObjCustom;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }

  int32_t RelationIDA = 0;
  std::unique_ptr<TAtomDataAddr> Source;  // the object whose deletion caused this one
};

// The object's state after its "Удален" changed: 1 deleted, 0 normal. Its triggers and integrity rules
// come with deletion and restoration; the state itself is already written by the wave.
class TActionNewObjState : public TActionDObjDeleteEx {
  KX_CLASS(TActionNewObjState, TActionDObjDeleteEx)

 public:
  using TActionDObjDeleteEx::TActionDObjDeleteEx;
  void Execute() override {}
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;

  uint8_t NewState = 0;
};

// Initialises a new object view (not owned): every live slot in fill state 0 becomes 2 (embedded class
// values excepted), then the engine's initialisation pass.
class TActionObjInit : public TCustomTransactionAction {
  KX_CLASS(TActionObjInit, TCustomTransactionAction)

 public:
  TActionObjInit() = default;
  explicit TActionObjInit(TStructValEx* object) : Object(object) {}
  void Execute() override;
  void GetCaption(std::string& text) override;
  void GetDetails(std::string& text) override { GetCaption(text); }
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  bool RefersToObject() override { return false; }

  TStructValEx* Object = nullptr;
};

}  // namespace kx
