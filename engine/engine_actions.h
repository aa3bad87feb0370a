#pragma once
// The data engine's transaction actions: every change of data is one of these, run through the
// session's data engine (RunAction), journaled with its fields when it changed something, and replayed
// from those fields.
//
// Journal fields (doc/engine_actions.md): field k is the raw cell at child k of the action's point
// (field 0 the point's own cell); an object address or attribute path is the raw data of its atom, an
// event the raw data of an event atom, integers are 4 bytes little endian, value, key and data bytes the
// raw atom data of the attribute's types. Fields are written in the order listed:
//   TActionDObjSetCurrent, TActionDObjDelete, TActionDObjRestore, TActionDObjDestroy,
//   TActionObjReLateFill    1 object address
//   TActionSetAtomValue     1 attribute path; 3 value bytes; 5 outgoing-functional number
//   TActionListInsert/Delete 1 attribute path; 2 key bytes; 3 data bytes
//   TActionRecalc, TActionClear, TActionScenarioClear  0 attribute path
//   TActionPeriodClosing    1 first event; 2 second event
//   TActionCreateNewObject  1 IDT*; 2 IDO*
//   TActionFillEmpty, TActionBlinkValue, TActionRecalc2  2 attribute path; 1 object address
//   TActionRecalcPath, TActionClearPath  as TActionFillEmpty, then 3 type filter IDT* (0 = all)
//   TActionSetAtomValue2    as TActionSetAtomValue, then 4 object address
//   TDisappearObj           1 IDO*
// Reading: a missing path or address is an empty one; a missing field 5 reads as 0 (the default
// functional). A field that does not parse (an address or path whose length is no whole number of
// steps, an event of a wrong size, an integer cell that is not 4 bytes) and a missing starred field
// raise an error naming the class and the field; the action then is not run.
//
// The engine's own actions (TActionDObjDeleteOptional, TActionDObjDeleteEx, TActionNewObjState,
// TActionValSetState, TActionValClearing, TActionObjInit) are never registered and never journaled:
// the engine runs them directly or as follow-ups, and replay repeats them by re-running their cause.
//
// Each action runs on the thread of its session through the session's data engine.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objmodel/data_actions.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {

class TClassList;
class TStructValEx;

inline constexpr std::string_view kTrActionLogChannel = "omTrActionRealization";
// "Действие %s: поле %d: %s" — the class, the field and what is wrong with it.
inline constexpr std::string_view kActionFieldErrorFmt = "Действие %s: поле %d: %s"_cp;
inline constexpr std::string_view kActionFieldMissing = "поле отсутствует"_cp;
inline constexpr std::string_view kActionFieldSize = "неверный размер"_cp;

// Starts and ends the unit's log channel "omTrActionRealization".
void InitTrActionUnit();
void DoneTrActionUnit();
// The 23 registered action classes (the data engine's 20 and the three metadata actions), by name.
const TClassList& EngineActionClassList();

// Base of the actions that concern one addressed object.
class TActionDObjCustom : public TCustomTransactionAction {
  KX_CLASS(TActionDObjCustom, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  std::unique_ptr<TAtomDataAddr> GetObjectAddr() override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  std::unique_ptr<TAtomDataAddr> Object;
};

class TActionDObjSetCurrent : public TActionDObjCustom {
  KX_CLASS(TActionDObjSetCurrent, TActionDObjCustom)

 public:
  using TActionDObjCustom::TActionDObjCustom;
  // The object already current sets the no-effect flag.
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  bool RefersToObject() override { return false; }
};

// Writes true into the object's "Удален".
class TActionDObjDelete : public TActionDObjCustom {
  KX_CLASS(TActionDObjDelete, TActionDObjCustom)

 public:
  using TActionDObjCustom::TActionDObjCustom;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

// Writes false into "Удален".
class TActionDObjRestore : public TActionDObjCustom {
  KX_CLASS(TActionDObjRestore, TActionDObjCustom)

 public:
  using TActionDObjCustom::TActionDObjCustom;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

class TActionDObjDestroy : public TActionDObjCustom {
  KX_CLASS(TActionDObjDestroy, TActionDObjCustom)

 public:
  using TActionDObjCustom::TActionDObjCustom;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

// The late fill of the addressed object (the initialisation pass for its isLateFill attributes).
class TActionObjReLateFill : public TActionDObjCustom {
  KX_CLASS(TActionObjReLateFill, TActionDObjCustom)

 public:
  using TActionDObjCustom::TActionDObjCustom;
  void Execute() override;
  void GetDetails(std::string& text) override { GetCaption(text); }
  void GetCaption(std::string& text) override;
};

// Base of the actions on one attribute path from the session's current object (path at field 1).
class TActionCustomSingleAttr : public TCustomTransactionAction {
  KX_CLASS(TActionCustomSingleAttr, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;
  void SetPath(int32_t ida, int32_t element);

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
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  void SetBytes(const void* data, int32_t size);

  std::string Bytes;  // raw atom data; empty writes an empty value
  int32_t FuncNumber = 0;
};

class TActionSetAtomValue2 : public TActionSetAtomValue {
  KX_CLASS(TActionSetAtomValue2, TActionSetAtomValue)

 public:
  using TActionSetAtomValue::TActionSetAtomValue;
  // The wave at the path from the object of field 4 through the default functional (the stored number
  // is kept and journaled, never used).
  void Execute() override;
  void GetDetails(std::string& text) override;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;
  std::unique_ptr<TAtomDataAddr> GetObjectAddr() override;

  std::unique_ptr<TAtomDataAddr> Object;
};

// Base of the list actions: key bytes at field 2, data bytes at field 3.
class TActionListCustom : public TActionCustomSingleAttr {
  KX_CLASS(TActionListCustom, TActionCustomSingleAttr)

 public:
  using TActionCustomSingleAttr::TActionCustomSingleAttr;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;
  void SetKey(const void* data, int32_t size);
  void SetData(const void* data, int32_t size);

  std::string Key;
  std::string Data;
};

// Inserts (key, data) into the list at the path through the list's default functional.
class TActionListInsert : public TActionListCustom {
  KX_CLASS(TActionListInsert, TActionListCustom)

 public:
  using TActionListCustom::TActionListCustom;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

class TActionListDelete : public TActionListCustom {
  KX_CLASS(TActionListDelete, TActionListCustom)

 public:
  using TActionListCustom::TActionListCustom;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

// Base of the actions whose only field is the attribute path, kept in the point's own cell (field 0).
class TActionOnlyAttrPathData : public TCustomTransactionAction {
  KX_CLASS(TActionOnlyAttrPathData, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;
  void SetPath(int32_t ida, int32_t element);

  std::unique_ptr<TAtomPath> Path;
};

// Recalculates the element at the path; nothing recalculated sets the no-effect flag.
class TActionRecalc : public TActionOnlyAttrPathData {
  KX_CLASS(TActionRecalc, TActionOnlyAttrPathData)

 public:
  using TActionOnlyAttrPathData::TActionOnlyAttrPathData;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

// Clears the value at the path (clear kind 2); nothing cleared sets the no-effect flag.
class TActionClear : public TActionOnlyAttrPathData {
  KX_CLASS(TActionClear, TActionOnlyAttrPathData)

 public:
  using TActionOnlyAttrPathData::TActionOnlyAttrPathData;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

// The lenient clear of a scenario (clear kind 0).
class TActionScenarioClear : public TActionOnlyAttrPathData {
  KX_CLASS(TActionScenarioClear, TActionOnlyAttrPathData)

 public:
  using TActionOnlyAttrPathData::TActionOnlyAttrPathData;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override;
};

// Stores and replays its two events; the engine closes no periods, so running it raises "пусто".
class TActionPeriodClosing : public TCustomTransactionAction {
  KX_CLASS(TActionPeriodClosing, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  std::unique_ptr<TAtomEvent> First;
  std::unique_ptr<TAtomEvent> Second;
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
  // Copies IDT and IDO; the without-late-fill byte is memory only and not copied.
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  // Also clears the identifier.
  void ResetMark() override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  int32_t IDT = 0;
  uint32_t IDO = 0;
  uint8_t WithoutLateFill = 0;  // memory only: no late fill deferred for the new object
};

// Base of the actions on an attribute path from an addressed object: path at field 2, then the
// address at field 1 (written in this order). An empty address starts at the session's current object.
class TActionAttrOfObjectCustom : public TCustomTransactionAction {
  KX_CLASS(TActionAttrOfObjectCustom, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  std::unique_ptr<TAtomDataAddr> GetObjectAddr() override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;
  void SetPath(int32_t ida, int32_t element);

  std::unique_ptr<TAtomDataAddr> Object;
  std::unique_ptr<TAtomPath> Path;
};

class TActionFillEmpty : public TActionAttrOfObjectCustom {
  KX_CLASS(TActionFillEmpty, TActionAttrOfObjectCustom)

 public:
  using TActionAttrOfObjectCustom::TActionAttrOfObjectCustom;
  // An empty slot gets a new linked object; a filled one sets the no-effect flag.
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

// Clears a filled value and writes it back, so that every dependant sees a change.
class TActionBlinkValue : public TActionAttrOfObjectCustom {
  KX_CLASS(TActionBlinkValue, TActionAttrOfObjectCustom)

 public:
  using TActionAttrOfObjectCustom::TActionAttrOfObjectCustom;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override;
};

class TActionRecalc2 : public TActionAttrOfObjectCustom {
  KX_CLASS(TActionRecalc2, TActionAttrOfObjectCustom)

 public:
  using TActionAttrOfObjectCustom::TActionAttrOfObjectCustom;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

// Recalculates every element the path reaches from the object (only objects of the filter type or its
// descendants when the filter is not 0).
class TActionRecalcPath : public TActionAttrOfObjectCustom {
  KX_CLASS(TActionRecalcPath, TActionAttrOfObjectCustom)

 public:
  using TActionAttrOfObjectCustom::TActionAttrOfObjectCustom;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  int32_t TypeFilter = 0;
};

// Clears (clear kind 1) every element the path reaches, as TActionRecalcPath collects them.
class TActionClearPath : public TActionRecalcPath {
  KX_CLASS(TActionClearPath, TActionRecalcPath)

 public:
  using TActionRecalcPath::TActionRecalcPath;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
};

// The final release of object IDO and its lists.
class TDisappearObj : public TCustomTransactionAction {
  KX_CLASS(TDisappearObj, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void Execute() override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;
  bool RefersToObject() override { return false; }

  uint32_t IDO = 0;
};

// ---- the engine's own actions ----

// A deletion run as an optional block: its failure is swallowed and its effects discarded.
class TActionDObjDeleteOptional : public TActionDObjDelete {
  KX_CLASS(TActionDObjDeleteOptional, TActionDObjDelete)

 public:
  using TActionDObjDelete::TActionDObjDelete;
  bool IsBlock() override { return true; }
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override;
};

// Deletion that comes from another object's deletion through a relation.
class TActionDObjDeleteEx : public TActionDObjCustom {
  KX_CLASS(TActionDObjDeleteEx, TActionDObjCustom)

 public:
  using TActionDObjCustom::TActionDObjCustom;
  void Execute() override;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;

  int32_t RelationIDA = 0;
  std::unique_ptr<TAtomDataAddr> Source;  // the object whose deletion caused this one
};

// The object's state after its "Удален" changed: 1 deleted, 0 normal, through the engine's
// object-state change.
class TActionNewObjState : public TActionDObjDeleteEx {
  KX_CLASS(TActionNewObjState, TActionDObjDeleteEx)

 public:
  using TActionDObjDeleteEx::TActionDObjDeleteEx;
  void Execute() override;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;

  uint8_t NewState = 0;
};

// Sets the data state (hidden or not) of element (IDA, Element) of the session's current object.
class TActionValSetState : public TCustomTransactionAction {
  KX_CLASS(TActionValSetState, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;

  int32_t IDA = 0;
  int32_t Element = 0;
  uint8_t State = 0;  // 1 hidden, 0 normal
};

// On the session's current object: a list loses the element (Key, Data), another value is cleared;
// written back without a wave.
class TActionValClearing : public TCustomTransactionAction {
  KX_CLASS(TActionValClearing, TCustomTransactionAction)

 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void Execute() override;
  void GetDetails(std::string& text) override;
  void GetCaption(std::string& text) override;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;

  int32_t IDA = 0;
  int32_t Element = 0;
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomValue> Data;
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
