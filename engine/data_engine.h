#pragma once
// The data engine: the one object that changes and reads the data of an open base.
//
// Every transaction action ends in one of its operations: create an object, make an object current,
// write an attribute value, insert into or delete from a list, clear, blink, fill an empty slot, change
// the state of a value. A write never touches a stored value directly: it is the reverse execution of the
// attribute's outgoing functional, which fills a modifier that the modification wave (engine/modify_wave.h)
// checks, announces, propagates and finally stores. Reads of dynamic attributes go forward through the same
// outgoing functional (ReadThroughOutFunc).
//
// The engine keeps no per-call state: the session, its current block, current object, action stack and
// recording lists come from the calling thread's ThreadContext at every call. Counters on declarations
// (TType::RunTimeA objects created, TAttr::RunTimeA modifications begun, TAttr::RunTimeB modifications
// propagated) and the engine's own two counters grow only while statistics are on (the default; a
// process-wide switch, SetStatisticsOn) and outside temporary store states. The model analyser reads
// and resets them.
//
// Hooks the sessions and the transaction engine call (kept virtual so that test engines can stand in):
//   - RunAction: the period lock (engine/modify_locker.h), recording of nested actions and the follow-up queue (see RunAction);
//   - ExchangeObjectStamp: writes the stamp into the object header through the engine's object view;
//   - RootNeedsLateFill/RecalcRootLateFills, TrashPurgeDue/PurgeTrashPass: the metadata check's late fill
//     of the root object and the trash purge; nothing to do until the trash exists.
// One data engine serves every session thread; its operations run on the thread of the session.
//
// Log channel "omDataEngine" (shared with the transaction engine).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "objmodel/data_actions.h"
#include "objmodel/meta_obj.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {

class TAttr;
struct TCell;
class TDObjTrash;
class TCustomVal;
class TDeclaration;
class TInImpulseData;
class TModifier;
class TModifyCustom;
class TModifyLocker;
class TOutgoingFunc;
class TReverseImpulse;
class TSocket;
class TStructVal;
class TStructValEx;
class TType;
class TAtomPath;
class TAtomDataAddr;
class TAtomValue;
struct TRecalcElem;  // engine/exec_records.h

// Record mode bits of RunAction: nested actions are recorded into the action itself, and the caller
// records the action.
inline constexpr uint8_t kRecordIntoAction = 1;
inline constexpr uint8_t kRecordByCaller = 2;

inline constexpr std::string_view kStampNeedsStoredObject = "Штамп изменения: нет заголовка объекта"_cp;
inline constexpr std::string_view kEngineEmpty = "пусто"_cp;
inline constexpr std::string_view kActionLogPrefix = "a: ";
inline constexpr std::string_view kCurrentObjectFmt = "текущий объект: ido=%s type=%s"_cp;
inline constexpr std::string_view kCreateObjectFmt = ".%s СОЗДАНИЕ ОБЪЕКТА: Тип=%s"_cp;
inline constexpr std::string_view kReinitOverModifier = "Реинициализация над модификатором"_cp;
// Embedded objects inside embedded objects deeper than this are refused: a class that embeds itself
// (directly or through others) would otherwise recurse at creation until the stack runs out.
inline constexpr int32_t kMaxEmbeddedDepth = 32;
inline constexpr std::string_view kEmbeddedTooDeep = "Слишком глубокая вложенность встроенных объектов: IDT="_cp;
inline constexpr std::string_view kReserveIdsFailedFmt = "ошибка при резервировании дескрипторов %d"_cp;
inline constexpr std::string_view kNoSuchType = "Нет типа с номером %d"_cp;
inline constexpr std::string_view kNoEngineAttr = "Путь не ведет к атрибуту"_cp;
inline constexpr std::string_view kNoEngineSession = "Нет сессии данных"_cp;
inline constexpr std::string_view kRepeatedReleaseFmt = "WARNING! Повторная команда на уничтожение объекта IDO = %d"_cp;
inline constexpr std::string_view kParkedInReleased = "WARNING! В объекте засел модификатор"_cp;
inline constexpr std::string_view kRestoreDestroyed = "попытка восстановления уничтоженного объекта"_cp;
inline constexpr std::string_view kDestroyNested = "попытка перевести в состояние \"уничтожен\" вложенный объект"_cp;
// Refusals of a restoration whose referenced object is destroyed (by the attribute's RstrLackTrgr 0, 1, 3)
// or deleted (RstrDelTrgr 1).
inline constexpr std::string_view kRestoreLackNothing =
    "объект по ссылке уничтожен, заданный триггер (Nothing) не обеспечивает ссылочной целостности => восстановление прервано"_cp;
inline constexpr std::string_view kRestoreLackByTrigger =
    "объект по ссылке уничтожен => восстановление прервано в соответствии с триггером"_cp;
inline constexpr std::string_view kRestoreLackRestore =
    "объект по ссылке уничтожен, заданный триггер (Restore) некорректен впринципе для данной ситуации => восстановление прервано"_cp;
inline constexpr std::string_view kRestoreDeletedByTrigger =
    "объект по ссылке удален, восстановление прервано в соответствии с триггером"_cp;
inline constexpr std::string_view kCreateOverExistingFmt =
    "Создание объекта: объект с идентификатором %d уже существует"_cp;
inline constexpr std::string_view kEngineServiceMissingFmt = "Служба движка данных не построена: %s"_cp;

// Reserved data objects.
inline constexpr uint32_t kRootObjectId = 1;
inline constexpr uint32_t kMetaObjectId = 2;
inline constexpr uint32_t kReservedObjectId = 3;

// The engine's settings, filled from the configuration (MakeDataEngineParams, engine/modify_locker.h;
// missing keys give the defaults below). The sections and keys are named beside each field.
class TDataEngineParams : public TObject {
  KX_CLASS(TDataEngineParams, TObject)

 public:
  // The period lock (section locker). The setters free the value they replace.
  std::string LockMessage;           // locker\errorstr (the lock puts its default there when empty)
  int32_t EventAttr = 0;             // locker\eventattr: the date attribute of the event class
  int32_t EventClass = 0;            // locker\eventclass: the class whose objects are locked
  int32_t GraceDays = 1;             // an object changed less than this many days ago is not checked
  const TAtomDate* LockDate() const { return lockDate_.get(); }          // locker\lockdate
  const TAtomPath* LockDatePath() const { return lockDatePath_.get(); }  // locker\lockdatepath, from object 1
  void SetLockDate(std::unique_ptr<TAtomDate> date) { lockDate_ = std::move(date); }
  void SetLockDatePath(std::unique_ptr<TAtomPath> path) { lockDatePath_ = std::move(path); }

  uint8_t LogActions = 0;            // debug\actions: "a: " and the action's description before each one
  uint8_t LogDataModify = 0;         // debug\LogDataModify: creations and propagated single values
  uint8_t LogListDataModify = 0;     // debug\LogListDataModify: propagated list modifications
  int32_t LogInFuncCalcTime = 0;     // debug\LogInFuncCalcTime, milliseconds (0: off)
  uint8_t LogModifyBegin = 0;        // debug\LogModifyBegin: every modification when it begins
  uint8_t LogDataModifySkipNum = 0;  // debug\LogDataModifySkipNum: no modification lines for numbers
  int32_t TrashKeepMinimum = 1000;   // objtrash\keepminimum
  int32_t TrashClearMinimum = 200;   // objtrash\clearminimum

 private:
  std::unique_ptr<TAtomDate> lockDate_;
  std::unique_ptr<TAtomPath> lockDatePath_;
};

// The object, element and socket a reverse came from: the wave it starts does not come back there.
struct TWaveSkipSource {
  TStructVal* Object = nullptr;
  int32_t Element = 0;
  TSocket* Socket = nullptr;
};

class TDataEngine : public TObject {
  KX_CLASS(TDataEngine, TObject)

 public:
  // Default parameters for none.
  explicit TDataEngine(std::unique_ptr<TDataEngineParams> params = nullptr);
  ~TDataEngine() override;
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // The engine's own operation: this engine closes no periods, so it raises "пусто".
  virtual void ClosePeriod(const TAtomValue* first, const TAtomValue* second);

  // ---- actions ----
  // Runs the action in the calling thread's session:
  //  0. the period lock checks the action; its refusal (ETransactError) passes on and nothing runs;
  //  1. with LogActions, logs "a: " and its description;
  //  2. outside replay picks the recording list: an optional action (IsBlock) records into the block's
  //     RecordedActions, one with kRecordIntoAction into a fresh nested list of its own; the previous list
  //     comes back at the end;
  //  3. an optional action runs in a nested store state, kept when it succeeds and discarded (its error
  //     swallowed, nothing of it recorded) when it fails;
  //  4. the action is pushed on the block's action stack with an empty follow-up queue, executed unless it
  //     is recorded only, then the follow-ups run (RunFollowUps); the entry is popped whatever happens;
  //  5. with kRecordIntoAction and not kRecordByCaller a copy of the action takes its nested list over and
  //     is appended to the previous recording list (the block's RecordedActions when there is none);
  //  6. a failure that is not a data error is logged with the action's caption and kind and the current
  //     object ("текущий объект: ido=%s type=%s"), then passes on.
  // Nothing is recorded while the session replays the journal.
  virtual void RunAction(TOMDataAction& action, uint8_t recordMode);
  // Appends the action to the follow-up queue of the action now executing; it runs right after it.
  void QueueAction(std::unique_ptr<TOMDataAction> action);

  // Writes the stamp into the object's header user data (offset 16 the action id, 20 the time in days
  // as a float64, 12 the user; doc/hds_point.md) and returns the action id that stood at offset 16
  // before. The object must be an engine object view (TStructValEx) on a stored object; another view,
  // or one without a whole header, raises and nothing is written.
  virtual int32_t ExchangeObjectStamp(TStructVal& object, int32_t actionId, double time, int32_t user);
  // Whether a class-typed late-fill attribute of the root object that has a relation partner is empty;
  // the recalculation of every such attribute (DoAction_RecalcAttr, element 0) on the root made current.
  virtual bool RootNeedsLateFill();
  virtual void RecalcRootLateFills();
  // Whether the trash holds more than it keeps (false without a trash attribute, and when asking fails:
  // that is logged); the purge of one pass in the calling (purge) session, answering the objects sent.
  virtual bool TrashPurgeDue();
  virtual int32_t PurgeTrashPass();

  // ---- objects ----
  // False when the block's current object already has this address; else a new view of the address
  // becomes the current object.
  bool SetCurrentObject(const TAtomDataAddr& address);
  // Creates an object of the type under the identifier (0: the next one the service allocates), makes it
  // current and answers its identifier. An unknown type raises "Нет типа с номером %d".
  uint32_t CreateDataObjectOfType(int32_t idt, uint32_t ido);
  // A new stored object of the type: every empty slot that is not an embedded structure is marked
  // explicitly empty, then the initialisation pass runs. On an error the view is freed.
  std::unique_ptr<TStructValEx> CreateDataObject(TType& type, uint32_t ido);
  // InitAttrElem for every live attribute of the object's type (every element of arrays).
  void InitObjectValues(TStructValEx& object, uint8_t mode);
  // Fills one empty slot: mode 0 initialises ("Тип", embedded structure, superclass reference, "Объект";
  // the incoming functionals' initialisation joins with the socket walk); a late-fill attribute gets a
  // TActionFillEmpty deferred to the block's commit (not in replay, not under a creation that asked for
  // none).
  void InitAttrElem(TStructValEx& object, TAttr& attr, uint8_t mode, TInImpulseData* impulse, int32_t element);
  // The root object's view.
  std::unique_ptr<TStructValEx> RootObject();

  // ---- writes ----
  // Follows the path from the current object and writes the raw bytes (none: empty) through outgoing
  // functional funcIndex (0: the attribute's default).
  void SetPathValue(const TAtomPath& path, int32_t funcIndex, const void* data, int32_t size, bool* done);
  // The same with the path starting at the addressed object.
  void SetPathValueFrom(const TAtomDataAddr& address, const TAtomPath& path, int32_t funcIndex, const void* data,
                        int32_t size, bool* done);
  // Writes the value (a copy is made) into the slot through the functional's reverse execution.
  void AssignValue(TStructValEx& object, TAttr& attr, int32_t element, const TCustomVal* value, int32_t funcIndex,
                   bool* done);
  // The same with a value the caller gives up: the functional gets it as its own, with no copy made.
  void AssignOwnedValue(TStructValEx& object, TAttr& attr, int32_t element, std::unique_ptr<TCustomVal> value,
                        int32_t funcIndex, bool* done);
  // The same from raw atom bytes of the attribute's value type (none: an empty value).
  void AssignRaw(TStructValEx& object, TAttr& attr, int32_t element, const void* data, int32_t size,
                 int32_t funcIndex, bool* done);
  // One element into or out of a list slot through the list's reverse execution.
  void InsertListElement(const TAtomPath& path, const void* data, int32_t dataSize, const void* key, int32_t keySize,
                         int32_t funcIndex);
  void DeleteListElement(const TAtomPath& path, const void* data, int32_t dataSize, const void* key, int32_t keySize,
                         int32_t funcIndex);
  // Whether a value of the slot may be changed. Mode 2 (a user's change): not while the slot is parked
  // (its value is being made) and not when a calculating functional fixes the value. Another mode raises
  // the range error "AMode".
  bool CheckAttrChange(TStructValEx& object, TAttr& attr, int32_t element, uint8_t mode);
  // The same for the slot the path leads to from the start view.
  bool CheckAttrChange(TStructValEx& start, const TAtomPath& path, uint8_t mode);
  // Writes an empty value into a slot that holds one (fill state 1 or 3); answers whether it did.
  bool ClearValue(const TAtomPath& path, uint8_t clearKind);
  bool ClearSlot(TStructValEx& object, TAttr& attr, int32_t element, uint8_t clearKind);
  // False for an empty slot; "Реинициализация над модификатором" over a parked one; otherwise clears the
  // slot and writes the old atom back, so that every dependant sees a change.
  bool BlinkValue(const TAtomDataAddr* address, const TAtomPath& path);
  // An empty slot gets a new object of the attribute's value type (CreateLinked); answers whether it did.
  bool FillEmptySlot(const TAtomDataAddr* address, const TAtomPath& path);
  // Executes and records a creation of the type, a set-current of the owner and a set-value of the new
  // object's address at the path; nothing in replay.
  void CreateLinked(const TAtomDataAddr& owner, const TAtomPath& path, int32_t idt);
  // On the current object: a list loses the element (key, value) (none missing is no error), another
  // value is emptied; the result is stored directly, without a wave.
  void ClearListValue(TAttr& attr, int32_t element, const TAtomValue* key, const TAtomValue* value);
  // Changes the slot's data state (hidden or not) through a state modification when it differs.
  void SetValueState(TStructValEx& object, int32_t ida, bool hidden, int32_t element);

  // ---- recalculation, object states and release (engine/object_init.cpp) ----
  // Recalculates the element: an array attribute with element 0 every element (true when any ran); a
  // late-fill reference with a relation partner, and an embedded structure, is marked explicitly empty
  // when empty and initialised; otherwise Init then Calc, or the one of them there is. False when no
  // functional ran.
  bool RecalcSlot(TStructValEx& object, TAttr& attr, int32_t element);
  // RecalcSlot at the path from the addressed object (none: the current object).
  bool RecalcPath(const TAtomDataAddr* address, const TAtomPath& path);
  // Every (object, attribute, element) the path reaches from the object: at each step but the last the
  // element's values are followed as objects (list elements in order, a reference, an embedded
  // object); at the last step the element is collected unless the filter type (0: none) is set and the
  // object's type does not descend from it. An empty list or a reference without IDO gives nothing.
  std::vector<TRecalcElem> CollectPath(const TAtomDataAddr& address, const TAtomPath& path, int32_t idt);
  // RecalcSlot / ClearSlot (clear kind 1) of each collected element in collection order.
  void RecalcAlongPath(const TAtomDataAddr& address, const TAtomPath& path, int32_t idt);
  void ClearAlongPath(const TAtomDataAddr& address, const TAtomPath& path, int32_t idt);
  // Writes true / false into the object's "Удален" through the wave.
  void DeleteObject(const TAtomDataAddr& address);
  void RestoreObject(const TAtomDataAddr& address);
  // A destroyed object is left alone, a nested one refused; a live one is deleted first (its state change
  // follows and lists it in the trash); then the destroyed flag is set. It stays in the trash, so that the
  // purge releases it.
  void DestroyObject(const TAtomDataAddr& address);
  // The object-state entry of TActionNewObjState (1 deleted, 0 normal): ApplyObjState on a view of it.
  void ChangeObjectState(const TAtomDataAddr& address, uint8_t state);
  // The consequences of a changed "Удален", each queued as a follow-up of the running action:
  //   - restoring a destroyed top-level object raises "попытка восстановления уничтоженного объекта";
  //   - the object is made current first (TActionDObjSetCurrent);
  //   - restoring: destroyed referenced objects whose attribute's RstrLackTrgr is 2 lose their element
  //     (TActionValClearing);
  //   - every live reference attribute but "Объект" and dynamic ones, in IDA order: deleting by its
  //     DelTrigger (1 and 2 cascade a TActionDObjDeleteEx to each referenced object, 2 carrying this
  //     object; 4 empties a single reference here, or the single partner elements that hold this object
  //     on the other side; 5 hides the elements; 0 and 3 nothing; above 5 "Attr.DelTrigger"), skipping
  //     the object a cascade came from through this attribute's partner; restoring by RstrLackTrgr for a
  //     destroyed and RstrDelTrgr for a deleted referenced object (refusals with the texts above, 2
  //     clears the reference, RstrDelTrgr 3 restores the referenced object), then hidden elements back
  //     to normal;
  //   - a top-level object gets its header flags (deleted; deleted as a consequence when the action
  //     stack holds more than two entries) and enters the trash, or loses both and leaves it.
  void ApplyObjState(TStructValEx& object, bool deleting);
  // The trash of deleted objects (engine/dobj_trash.h), made with the engine.
  TDObjTrash& Trash() const { return *trash_; }
  // Every live element in fill state 0 gets fill state 2, embedded object values excepted.
  void MarkUnsetEmpty(TStructValEx& object);
  // MarkUnsetEmpty, then the initialisation pass (mode 0).
  void InitObject(TStructValEx& object);
  // The initialisation pass in mode 1 (isLateFill attributes) on the addressed object.
  void LateFill(const TAtomDataAddr& address);
  // The set-value wave at the path from the addressed object; answers whether the value changed.
  bool SetValueAt(const TAtomDataAddr& address, const TAtomPath& path, const void* data, int32_t size,
                  int32_t funcIndex, bool* done);
  // Initialises the root object's class-typed isLateFill attributes that have a relation partner.
  void InitRootAfterMeta();
  // The final release of the object and its lists; a repeated release is logged and does nothing.
  void Disappear(uint32_t ido, TOMDataAction& action);
  // Fill state 0 or 2 needs filling; a filled list element asks the calculating incoming function of
  // that kind (0: none asked).
  bool NeedsFill(TStructValEx& object, TAttr& attr, int32_t element, int32_t count, uint8_t funcKind);
  // Logs the failed modification element, one line each: kExceptOnModifyEnd; "addr=%s type=%s";
  // "attr=%s Elem=%d" (with " / список" for a list, " / ссылка" for a class-typed attribute); the primary
  // modifier when there is one; the old and target data state names of a state change joined by " > ",
  // else "Текущий модификатор / " and the modifier's text. Failures while logging are swallowed.
  static void LogModifyFailure(TModifyCustom& element);
  // One line of a modifier: a value-state modifier "состояние значения [old value]: new <- old state";
  // a single-value modifier "new <- old"; a list modifier "Kind=lmk... key=%s, data=%s"; another
  // kUnknownModifier; a failure while building it kModifierTextFailed and the error's message.
  static void ModifierText(const TModifier* modifier, std::string& text);
  // The counters (CountingOn: statistics are on and the session is not in a temporary store state).
  void SetActionCount(uint32_t count) { ActionCount = count; }
  void SetObjectCount(uint32_t count) { ObjectCount = count; }
  static bool CountingOn();
  // Statistics are on unless switched off (process-wide; the commit benchmark measures both ways).
  static void SetStatisticsOn(bool on);
  static bool StatisticsOn();
  // The objects created of the type while counting was on (kept in the type's first run-time word).
  static uint32_t TypeObjectsCreated(const TType& type);
  // Objects created and actions executed back to 0.
  void ResetCounters();
  // Every type slot's objects-created counter and both modification counters of every live attribute
  // of every type back to 0.
  static void ResetDeclarationCounters(TDeclaration& declaration);
  // The type whose IDT is the value's number rounded (empty: 0); none for 0.
  TType* TypeFromValue(const TCustomVal* value);
  // The data-version attribute's value on the root object, truncated; 0 without the attribute.
  int32_t GetDataVersion();

  // ---- metadata ----
  // Keeps the zipped metadata cell in object 2. On a new base the next three identifiers must be 1, 2
  // and 3 ("ошибка при резервировании дескрипторов 1|2|3"); object 3 is left empty and the root object
  // 1 of type "Суперкласс" is created by an executed and recorded TActionCreateNewObject.
  void CreateMetaObject(const uint8_t* bytes, uint32_t length);
  TDeclaration* GetDeclaration() const;
  // Makes the metadata reference when missing, points it at the object and sets its ownership.
  void SetMeta(TMetaObj* metaObject, bool owned);
  TMetaObjectRef* MetaRef() const { return metaRef_.get(); }

  // ---- reads ----
  // The slot's value (a new view, or none): a parked slot gives a copy of the modifier's new value (a
  // socket read of it belongs to the socket walk); a hidden value read without socket is still given.
  std::unique_ptr<TCustomVal> ReadSlot(TStructValEx& object, TAttr& attr, int32_t element, TSocket* socket,
                                       bool* unfinished);
  // Reads the slot through outgoing functional funcIndex (0: the attribute's default); the functional's
  // Options get bit 1 with a near value and bit 4 with a far value. A new view, or none.
  std::unique_ptr<TCustomVal> ReadThroughOutFunc(TStructValEx& object, int32_t ida, int32_t element, int32_t funcIndex,
                                                 TAtomValue* nearValue, TAtomValue* farValue);

  // ---- the modification wave (engine/modify_wave.cpp) ----
  std::unique_ptr<TModifyCustom> BeginSlotModify(TStructValEx& object, TAttr& attr, bool readThrough, bool stateChange,
                                                 int32_t element);
  // Finishes the element (see engine/modify_wave.h) and frees it.
  void EndSlotModify(std::unique_ptr<TModifyCustom>& element, bool success, bool* done, const TWaveSkipSource* skip,
                     bool runReverse);
  std::unique_ptr<TModifier> MakeModifier(TStructValEx& object, TAttr& attr, TModifier*& primary, bool readThrough,
                                          bool stateChange, int32_t element);
  // One write: begins a value modification, lets the functional's reverse execution fill its modifier
  // with the impulse, and finishes it (without success when something raised).
  void ReverseOutFunc(TStructValEx& object, TAttr& attr, bool* done, const TWaveSkipSource* skip,
                      TReverseImpulse& impulse, TOutgoingFunc& func, int32_t element);

  // ---- counters ----
  uint32_t ActionCount = 0;
  uint32_t ObjectCount = 0;
  TDataEngineParams& Params() const { return *params_; }
  void SetParams(std::unique_ptr<TDataEngineParams> params);
  TModifyLocker& Locker() const { return *locker_; }

 private:
  void RunFollowUps(TOMDataAction& action);
  void LogFailedAction(TOMDataAction& action, const std::exception& error);
  // The view at the path's owner, its attribute and element (none of them raises).
  std::unique_ptr<TStructValEx> OwnerOfPath(TStructValEx& start, const TAtomPath& path, TAttr*& attr,
                                            int32_t& element);
  void WriteListElement(bool insert, const TAtomPath& path, const void* data, int32_t dataSize, const void* key,
                        int32_t keySize, int32_t funcIndex);

  std::unique_ptr<TMetaObjectRef> metaRef_;
  std::unique_ptr<TDataEngineParams> params_;
  std::unique_ptr<TDObjTrash> trash_;
  // Made with the engine, so that the first actions of several threads find one lock.
  std::unique_ptr<TModifyLocker> locker_;
};

// Writes one line on "omDataEngine".
void WriteDataEngineLog(std::string_view text);
// The calling thread's session's data engine; raises "Нет сессии данных" without one.
TDataEngine& SessionDataEngine();
// Whether the calling thread's session's store state holds a stored object under the identifier (one
// released earlier in the state is not held).
bool SessionHoldsObject(uint32_t ido);
// True while the calling thread's session works in a temporary store state (counters stand still).
bool SessionInTempState();

// The session's stored metadata container: a copy of the cell object 2 holds, when the session's state
// version is not 0; none otherwise. The caller owns it.
TCell* GetStoredMetadata();

}  // namespace kx
