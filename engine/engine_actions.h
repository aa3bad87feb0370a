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

// The shapes the actions share, so that a member states only what differs. They carry no class name of
// their own: each member's class name and chain are those its KX_CLASS states.

// One attribute path at journal field PathField (0: the point's own cell): copied by AssignFrom from a
// source of the same shape, written and read as that field, made from one step by SetPath.
template <int32_t PathField>
class TPathFieldAction : public TCustomTransactionAction {
 public:
  using TCustomTransactionAction::TCustomTransactionAction;
  void GetKindName(std::string& text) override { GetCaption(text); }
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;
  void SetPath(int32_t ida, int32_t element);

  std::unique_ptr<TAtomPath> Path;
};

// Base's fields, then one object address at journal field ObjectField; the address is the action's
// object.
template <class Base, int32_t ObjectField>
class TObjectFieldAction : public Base {
 public:
  using Base::Base;
  void AssignFrom(const TOMDataAction& source, uint8_t deep) override;
  std::unique_ptr<TAtomDataAddr> GetObjectAddr() override;
  void SaveToPoint(THDSPoint& point) override;
  void LoadFromPoint(THDSPoint& point) override;

  std::unique_ptr<TAtomDataAddr> Object;
};

extern template class TPathFieldAction<0>;
extern template class TPathFieldAction<1>;
extern template class TPathFieldAction<2>;
extern template class TObjectFieldAction<TCustomTransactionAction, 1>;
extern template class TObjectFieldAction<TPathFieldAction<2>, 1>;

// A member that states its run, its details and its caption, then what else it declares (the extra
// arguments, if any).
#define KX_ENGINE_ACTION(T, Parent, ...)            \
  class T : public Parent {                         \
    KX_CLASS(T, Parent)                             \
                                                    \
   public:                                          \
    using Parent::Parent;                           \
    void Execute() override;                        \
    void GetDetails(std::string& text) override;    \
    void GetCaption(std::string& text) override;    \
    __VA_ARGS__                                     \
  }

// A member that also copies fields of its own (AssignFrom) and names its kind by its caption.
#define KX_ENGINE_ACTION_WITH_FIELDS(T, Parent, ...)                                             \
  KX_ENGINE_ACTION(T, Parent, void GetKindName(std::string& text) override { GetCaption(text); } \
                   void AssignFrom(const TOMDataAction& source, uint8_t deep) override; __VA_ARGS__)

// A member whose own fields are also journaled (SaveToPoint, LoadFromPoint).
#define KX_ENGINE_JOURNALED_ACTION(T, Parent, ...)                                                     \
  KX_ENGINE_ACTION_WITH_FIELDS(T, Parent, void SaveToPoint(THDSPoint& point) override;                \
                               void LoadFromPoint(THDSPoint& point) override; __VA_ARGS__)

// Base of the actions that concern one addressed object (address at field 1).
class TActionDObjCustom : public TObjectFieldAction<TCustomTransactionAction, 1> {
  KX_CLASS(TActionDObjCustom, TCustomTransactionAction)

 public:
  using TObjectFieldAction::TObjectFieldAction;
  void GetKindName(std::string& text) override { GetCaption(text); }
};

// The object already current sets the no-effect flag.
KX_ENGINE_ACTION(TActionDObjSetCurrent, TActionDObjCustom, bool RefersToObject() override { return false; });
// Writes true into the object's "Удален".
KX_ENGINE_ACTION(TActionDObjDelete, TActionDObjCustom);
// Writes false into "Удален".
KX_ENGINE_ACTION(TActionDObjRestore, TActionDObjCustom);
KX_ENGINE_ACTION(TActionDObjDestroy, TActionDObjCustom);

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
class TActionCustomSingleAttr : public TPathFieldAction<1> {
  KX_CLASS(TActionCustomSingleAttr, TCustomTransactionAction)

 public:
  using TPathFieldAction::TPathFieldAction;
};

// The wave with the bytes (raw atom data; empty writes an empty value) through functional FuncNumber
// (0: the default); no change sets the no-effect flag.
KX_ENGINE_JOURNALED_ACTION(TActionSetAtomValue, TActionCustomSingleAttr,
  void SetBytes(const void* data, int32_t size);

  std::string Bytes;
  int32_t FuncNumber = 0;);

extern template class TObjectFieldAction<TActionSetAtomValue, 4>;

// The wave at the path from the object of field 4 through the default functional (the stored number is
// kept and journaled, never used).
class TActionSetAtomValue2 : public TObjectFieldAction<TActionSetAtomValue, 4> {
  KX_CLASS(TActionSetAtomValue2, TActionSetAtomValue)

 public:
  using TObjectFieldAction::TObjectFieldAction;
  void Execute() override;
  void GetDetails(std::string& text) override;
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
KX_ENGINE_ACTION(TActionListInsert, TActionListCustom);
KX_ENGINE_ACTION(TActionListDelete, TActionListCustom);

// Base of the actions whose only field is the attribute path, kept in the point's own cell (field 0).
class TActionOnlyAttrPathData : public TPathFieldAction<0> {
  KX_CLASS(TActionOnlyAttrPathData, TCustomTransactionAction)

 public:
  using TPathFieldAction::TPathFieldAction;
};

// Recalculates the element at the path; nothing recalculated sets the no-effect flag.
KX_ENGINE_ACTION(TActionRecalc, TActionOnlyAttrPathData);
// Clears the value at the path (clear kind 2); nothing cleared sets the no-effect flag.
KX_ENGINE_ACTION(TActionClear, TActionOnlyAttrPathData);
// The lenient clear of a scenario (clear kind 0).
KX_ENGINE_ACTION(TActionScenarioClear, TActionOnlyAttrPathData, void GetKindName(std::string& text) override;);

// Stores and replays its two events; the engine closes no periods, so running it raises "пусто".
KX_ENGINE_JOURNALED_ACTION(TActionPeriodClosing, TCustomTransactionAction,
  std::unique_ptr<TAtomEvent> First;
  std::unique_ptr<TAtomEvent> Second;);

// Creates an object of IDT under IDO (0: the next one), makes it current and keeps the IDO it got.
// AssignFrom copies IDT and IDO (the without-late-fill byte is memory only: no late fill deferred for
// the new object); ResetMark also clears the identifier.
KX_ENGINE_JOURNALED_ACTION(TActionCreateNewObject, TCustomTransactionAction,
  void ResetMark() override;

  int32_t IDT = 0;
  uint32_t IDO = 0;
  uint8_t WithoutLateFill = 0;);

// Base of the actions on an attribute path from an addressed object: path at field 2, then the
// address at field 1 (written in this order). An empty address starts at the session's current object.
class TActionAttrOfObjectCustom : public TObjectFieldAction<TPathFieldAction<2>, 1> {
  KX_CLASS(TActionAttrOfObjectCustom, TCustomTransactionAction)

 public:
  using TObjectFieldAction::TObjectFieldAction;
};

// An empty slot gets a new linked object; a filled one sets the no-effect flag.
KX_ENGINE_ACTION(TActionFillEmpty, TActionAttrOfObjectCustom);
// Clears a filled value and writes it back, so that every dependant sees a change.
KX_ENGINE_ACTION(TActionBlinkValue, TActionAttrOfObjectCustom, void GetKindName(std::string& text) override;);
KX_ENGINE_ACTION(TActionRecalc2, TActionAttrOfObjectCustom);

// Recalculates every element the path reaches from the object (only objects of the filter type or its
// descendants when the filter is not 0).
KX_ENGINE_JOURNALED_ACTION(TActionRecalcPath, TActionAttrOfObjectCustom,
  int32_t TypeFilter = 0;);

// Clears (clear kind 1) every element the path reaches, as TActionRecalcPath collects them.
KX_ENGINE_ACTION(TActionClearPath, TActionRecalcPath);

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
KX_ENGINE_ACTION_WITH_FIELDS(TActionDObjDeleteEx, TActionDObjCustom,
  int32_t RelationIDA = 0;
  std::unique_ptr<TAtomDataAddr> Source;);  // the object whose deletion caused this one

// The object's state after its "Удален" changed: 1 deleted, 0 normal, through the engine's
// object-state change.
KX_ENGINE_ACTION_WITH_FIELDS(TActionNewObjState, TActionDObjDeleteEx,
  uint8_t NewState = 0;);

// Sets the data state (State: 1 hidden, 0 normal) of element (IDA, Element) of the session's current
// object.
KX_ENGINE_ACTION_WITH_FIELDS(TActionValSetState, TCustomTransactionAction,
  int32_t IDA = 0;
  int32_t Element = 0;
  uint8_t State = 0;);

// On the session's current object: a list loses the element (Key, Data), another value is cleared;
// written back without a wave.
KX_ENGINE_ACTION_WITH_FIELDS(TActionValClearing, TCustomTransactionAction,
  int32_t IDA = 0;
  int32_t Element = 0;
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomValue> Data;);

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
