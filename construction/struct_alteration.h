#pragma once
// TMetaStructAlteration: the object through which the declaration is changed structurally. The metadata
// constructor owns exactly one and keeps on it the depth of the modification session, the declaration
// keeper, the metadata reference that leads to the current declaration, and the counters of
// conglomerates (entities made together share one CID, the declared entity's ChangeVersion, and are
// deleted together).
//
// Every operation that changes the declaration calls CheckSession first: outside a session it raises
// and changes nothing. ConglomerateLockDeep, ActivityLockDeep and NewSocketDeep nest independently of
// the session; callers pair each begin with its end in a protected block.
//
// The keeper forwarders below are the plain functions through which the constructor and the data
// starter reach the declaration keeper (objmodel/meta_decl_keeper.h).
//
// The object owns the property reduction catalogue (construction/props_reduction_settings.h): built in
// and read from the settings file of the working folder once, when the object is made. A settings file
// that cannot be read is reported to the log channel "omMetaStructAlteration" and the built-in modes
// stay, so a damaged optional file never keeps the constructor from starting.
// The inheritance maps it keeps consistent (objmodel/attrs.h): one IDA, IDS or IDR means the same entity
// along every line of inheritance, so whatever changes at a type is carried to every type below it.
// The attribute operations are in attr_alteration.cpp, deletion in decl_deletion.cpp, types and
// resources in type_alteration.cpp, sockets and their chains in socket_alteration.cpp (the walk bound
// in socket_chains.h), data-source activation in source_activation.cpp. A refusal leaves what was changed before it to the session's roll
// back (the constructor reloads the declaration when the session ends without applying).
// One thread (the user-interface thread) uses the object.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/kx_object.h"
#include "foundation/text.h"
#include "objmodel/meta_addresses.h"

namespace kx {

class TCustomMetaDeclKeeper;
class TDeclaration;
class TDeclEntity;
class TFuncPnt;
class TMetaObjectRef;
class TPropMan;
class TSocket;
class TSocketProps;
class TType;
class TAttr;
class TAttrProps;
class TTypeProps;
class TTypes;
class TResource;

inline constexpr std::string_view kMetaStructAlterationLogChannel = "omMetaStructAlteration";
inline constexpr std::string_view kSessionNotOpen = "Сесиия модификации метаданных должна быть открыта (not hvAlteration)"_cp;
inline constexpr std::string_view kNoCID = "Отсутствие CID."_cp;
inline constexpr std::string_view kNoConglomerateOpen = "ConglomerateLockDeep = 0";
inline constexpr std::string_view kAlgorithmFault = "ошибка алгоритма"_cp;
inline constexpr std::string_view kAlgorithmFault2 = "ошибка в алгоритме"_cp;
inline constexpr std::string_view kNoAttrToMove = "нет атрибута."_cp;
inline constexpr std::string_view kUnexpectedHole = "нормо-дырка не ожидалась."_cp;
inline constexpr std::string_view kOnlyBaseAttrMoves = "Перемещать можно только базовый атрибуты."_cp;
inline constexpr std::string_view kNoEntityToReplace = "not assigned(AFrom) ... ошибка или нет пока не ясно"_cp;
inline constexpr std::string_view kInheritedAttrExpected = "Ожидался унаследованный атрибут"_cp;
inline constexpr std::string_view kStandardAttrDelete = "стандартные атрибуты можно удалять только в удаленном типе"_cp;
inline constexpr std::string_view kStandardTypeDelete = "запрещено удалять стандартные типы"_cp;
inline constexpr std::string_view kBadResourceState = "недопустимая ситуация для ресурсов"_cp;
inline constexpr std::string_view kSocketStateOfAncestor = "A2.Sockets.State[IDS]";
inline constexpr std::string_view kOnlyBaseSocketProps = "менять свойства можно только у базового сокета"_cp;
inline constexpr std::string_view kNoSocketAncestor = "Предок соединителя не получен"_cp;
inline constexpr std::string_view kBadAttrState = "Ошибочное состояние атрибута"_cp;
inline constexpr std::string_view kBadSocketExtraction = "Некорректное извлечение сокета"_cp;
inline constexpr std::string_view kBadSocketState = "Неверное состояние сокета"_cp;
inline constexpr std::string_view kSocketMoveFault = "алгоритмическая ошибка"_cp;
inline constexpr std::string_view kSocketKindCase = "Socket.Kind";
inline constexpr std::string_view kPhysElementCase = "Phys_Get_Element(AValPhys)";
inline constexpr std::string_view kAncestorSocketStateCase = "srcA.Sockets.State[AIDS]";
inline constexpr std::string_view kSameSourceSockets = "AIDS1 = AIDS2";
inline constexpr std::string_view kSocket1NotSource = "not SocketIsSource(Socket1)";
inline constexpr std::string_view kSocket2NotSource = "not SocketIsSource(Socket2)";
inline constexpr std::string_view kSourcesChainEnded = "выход из функции должен быть осуществлен до данной точки"_cp;
inline constexpr std::string_view kNotASourceStart = "сокет не является началом источника данных"_cp;
inline constexpr std::string_view kCannotActivate = "источник не может быть активирован"_cp;
inline constexpr std::string_view kNoActivityLock = "ActivityLockDeep = 0";

class TMetaStructAlteration : public TObject {
  KX_CLASS(TMetaStructAlteration, TObject)
 public:
  // Keeps the keeper (not owned; none allowed); makes the reduction catalogue and reads its settings.
  explicit TMetaStructAlteration(TCustomMetaDeclKeeper* keeper = nullptr);
  // With a keeper, first waits until its background save is idle; then frees the catalogue, the metadata
  // reference and the functional point.
  ~TMetaStructAlteration() override;
  TMetaStructAlteration(const TMetaStructAlteration&) = delete;
  TMetaStructAlteration& operator=(const TMetaStructAlteration&) = delete;

  // Frees the held reference and takes the new one (none allowed).
  void SetMetaRef(TMetaObjectRef* reference);
  TMetaObjectRef* GetMetaRef() const { return MetaRef_.get(); }
  // The declaration behind the reference; none when there is no reference or it leads nowhere.
  TDeclaration* GetDeclaration() const;

  bool IsSessionOpen() const { return AlterationDeep > 0; }
  // Raises "Сесиия модификации метаданных должна быть открыта (not hvAlteration)" outside a session.
  void CheckSession() const;

  // Opens a conglomerate level. At the outermost level CurrentCID becomes the CID given, or for 0
  // LastCID + 1 (which becomes LastCID); when the declaration has types and CurrentCID is then 1,
  // "Отсутствие CID." is raised and the counters stay as they were.
  void BeginConglomerate(int32_t cid);
  // Raises "ConglomerateLockDeep = 0" when none is open; clears CurrentCID at the outermost level.
  void EndConglomerate();
  bool InConglomerate() const { return ConglomerateLockDeep > 0; }
  // The entity's CID: CurrentCID inside a conglomerate, else 0.
  void StampCID(TDeclEntity& entity) const;
  // LastCID becomes the highest CID of the current declaration (0 without one).
  void InitCIDCounter();

  // The reusable functional point for asking functionals about a socket.
  TFuncPnt& FuncPoint() { return *FuncPoint_; }
  // The property reduction catalogue.
  TPropMan& PropMan() { return *PropMan_; }
  const TPropMan& PropMan() const { return *PropMan_; }

  // ---- attribute maps ----
  // Gives the type its own copy of the attribute it inherits at IDA (after CheckSession). A record that
  // is not inherited is left as it is. Otherwise the new state must be amrsBase or amrsRedefined (else
  // "CASE OUT OF RANGE: ANewState"); the inherited attribute is copied (TAttr::CopyAsInherited: UID, CID
  // and identifier cleared, its sockets inherited) into the record, which takes the new state; then
  // every descendant that still inherits the same attribute object at IDA is repointed at the copy,
  // recursively; a descendant with its own copy ends the walk along its line. Answers the type's
  // attribute at IDA. A slot beyond the map raises the list's index error.
  TAttr* MakeOwnAttr(TType& type, int32_t ida, uint8_t newState);

  // Makes a new attribute of type IDT from the properties and places it as amrsBase at the wanted IDA
  // (0: the next one), after growing the maps of the type and its descendants to wantedIDA - 1; the
  // record there must be a hole, else "ошибка алгоритма" and nothing is placed. The attribute gets the
  // current CID and an IDV (AssignOrder) and is inherited into every descendant (InheritAttr). Answers
  // the attribute; `address`, when given, receives its TAttrAddr.
  TAttr* CreateAttr(int32_t idt, const TAttrProps& props, int32_t wantedIDA,
                    std::unique_ptr<TAttrAddr>* address = nullptr);
  // Only with AssignOrders, for a record whose IDV is 0 and whose attribute's Store byte is 0: the IDV
  // becomes one more than the highest IDV of the type's map.
  void AssignOrder(TType& type, int32_t ida);
  // Copies the IDV of record fromIDA to record toIDA in the type and every descendant whose record at
  // fromIDA is not a hole.
  void CopyOrder(TType& type, int32_t fromIDA, int32_t toIDA);
  // When the properties differ from attribute IDA of type IDT: the type's own copy (amrsRedefined);
  // the data sources of a functional kind whose functional changes class (or appears or disappears) are
  // deactivated without a log line; the properties are stored, the IDV assigned and the change carried
  // to every descendant (InheritAttr with the properties as they were). A hole raises "нет атрибута.".
  void SetAttrProps(int32_t idt, int32_t ida, const TAttrProps& props);
  // Brings attribute IDA of the ancestor into the descendant and from there into the descendant's
  // descendants: a record fed by two or more ancestors becomes a redefined copy, the properties are
  // reduced with `previous` (none: the ancestor's current ones), an own base attribute that matches the
  // ancestor's (AttrMatchesAncestor) collapses to inherited keeping its IDV, one that does not becomes
  // redefined. Nothing when the ancestor has no attribute at IDA. No session check of its own.
  void InheritAttr(int32_t ida, TType& ancestor, bool newAncestor, const TAttrProps* previous, TType& descendant);
  // The descendant's attribute equals the ancestor's in every property (deleted and hidden marks
  // included), and its socket map has as many records, each inherited where the ancestor's holds a
  // socket and a hole where the ancestor's is a hole. An ancestor record in another state raises
  // "CASE OUT OF RANGE: A2.Sockets.State[IDS]".
  static bool AttrMatchesAncestor(const TAttr& descendant, const TAttr& ancestor);
  // Renumbers a base attribute of the type from fromIDA to toIDA, a number above the maps of the type
  // and its descendants: the attribute answers at toIDA in the type and every descendant with its UID
  // and IDV, every reference to it (naming and primary attribute, socket links) follows, and the old
  // records become holes. Refusals, before anything changes: "нет атрибута.", "нормо-дырка не
  // ожидалась.", "Перемещать можно только базовый атрибуты.", and "ошибка в алгоритме" when the type
  // already has a record at toIDA. The attribute's own sockets follow it in the type and below
  // (MoveAttrSockets). No session check of its own.
  void MoveAttr(TType& type, int32_t fromIDA, int32_t toIDA);
  // Moves every reference to `from` onto `to` (none: clears them): the naming, primary and internal
  // relation attributes of every type, the four attribute links (GetA, SetA, GetCtxA, GetCtxA2) and
  // the related attribute of every socket and attribute, deleted ones included, so that nothing points
  // at an entity about to be freed; and every map record holding it, which must be amrsInherited (else
  // "Ожидался унаследованный атрибут", raised before anything changes). Then `to` is registered under
  // the UID of `from` when it differs, or, with none, that UID is unregistered. With no `from` it only
  // logs "not assigned(AFrom) ... ошибка или нет пока не ясно".
  void ReplaceEntity(TDeclEntity* from, TDeclEntity* to);
  // The largest socket count of attribute IDA over the type and all its descendants.
  int32_t MaxSocketCount(const TType& type, int32_t ida) const;

  // ---- sockets (socket_alteration.cpp) ----
  // Socket records keep a flag byte: 0 the data source beginning at the socket is active, 1 deactivated.
  // Makes a base socket of attribute IDA of type IDT from the properties at the wanted IDS (0: the next
  // one): the maps grow to wantedIDS - 1, the type gets its own copy of the attribute; an existing
  // record there must be a hole (its flag byte is kept), else "ошибка алгоритма" before anything is
  // placed; an appended record starts active without a check. The socket gets the current CID, is
  // propagated to every descendant and, inside the new-socket scope, is listed and hidden from
  // NextSocket until the scope closes. `address`, when given, receives its TSocketAddr.
  TSocket* CreateSocket(int32_t idt, int32_t ida, int32_t wantedIDS, std::unique_ptr<TSocketAddr>* address,
                        const TSocketProps& props);
  // When the properties differ from socket IDS: the record must be srsBase ("менять свойства можно
  // только у базового сокета"), then they are stored (the attribute made own). Descendants share the
  // socket object, so nothing is propagated.
  void SetSocketProps(int32_t idt, int32_t ida, const TSocketProps& props, int32_t ids);
  // Renumbers socket `from` of attribute IDA to `to` in the type (its own copy) and its descendants;
  // a record at `to` that is not a hole, or an appended one that lands elsewhere, raises "алгоритмическая
  // ошибка" before anything moves. Activity is recomputed at the new number.
  void MoveSocket(TType& type, int32_t ida, int32_t to, int32_t from);
  // Brings every socket of the ancestor's attribute IDA into the descendant and below; numbers taken in
  // the descendant's subtree by sockets declared elsewhere are first moved above every map involved.
  void InheritSockets(TType& ancestor, TType& descendant, int32_t ida);
  // Takes out of the type what attribute IDA had only from the leaving ancestor: its inherited sockets
  // (and those of descendants that had them only through it); with no other provider the attribute
  // becomes the type's base ("Ошибочное состояние атрибута" when it is not a redefined copy).
  void DetachAttrFromAncestor(TType& type, TType& ancestor, int32_t ida);
  // The steps of the above, public for the constructor's operations.
  void GrowSocketMap(TType& type, int32_t ida, int32_t n);
  void InheritSocket(TType& ancestor, TType& descendant, bool& changed, int32_t ids, int32_t ida);
  void PropagateSocket(TType& ancestor, TType& descendant, int32_t ids, int32_t ida);
  void RemoveSocketDown(TType& type, int32_t ida, int32_t ids);
  void ExtractInheritedSocket(TType& type, TType& ancestor, int32_t ids, int32_t ida);
  // The types that own socket IDS of attribute IDA as srsBase, reached from the type up through
  // inherited records and down through descendants, each type visited once.
  std::vector<TType*> SocketDeclarers(TType& type, int32_t ida, int32_t ids);
  // Moves each group of declarers of the list (SocketDeclarers of its first type) to one number above
  // the socket maps of the type, the other type and the group.
  void RenumberSocketGroups(std::vector<TType*> list, TType& type, TType* other, int32_t ids, int32_t ida);

  // After an attribute moved from fromIDA to toIDA (MoveAttr): each base socket of an own attribute at
  // fromIDA, in the type and below, moves to the attribute at toIDA under its number (conflicting
  // declarers of the number renumbered first), its activity recomputed and propagated down.
  void MoveAttrSockets(TType& type, int32_t fromIDA, int32_t toIDA);
  // The new-socket scope: sockets created inside it are hidden from NextSocket until the outermost end.
  void BeginNewSockets();
  void EndNewSockets();

  // ---- chains of links between sockets ----
  // Every walk is bounded by the number of socket records of the declaration: a walk that takes more
  // steps met a cycle of links (damaged data) and raises "Алгоритмическая ошибка ... " naming the walk
  // and the socket where it stopped.
  // One step along GetA/GetS (StepGet) or SetA/SetS (StepSet) from the socket at (IDT, IDA, IDS); false
  // at the end of the chain (no socket there, or no link). The next IDT changes only at a get transport
  // (StepGet) or a set transport (StepSet): the socket's carried type, else its attribute's declared
  // type. A socket kind above 4 raises "CASE OUT OF RANGE: Socket.Kind".
  bool StepGet(int32_t& idt, int32_t& ida, int32_t& ids) const;
  bool StepSet(int32_t& idt, int32_t& ida, int32_t& ids) const;
  // Steps until a step fails; the position reached.
  void WalkGet(int32_t& idt, int32_t& ida, int32_t& ids) const;
  void WalkSet(int32_t& idt, int32_t& ida, int32_t& ids) const;
  // The socket at the end of the GetA/GetS chain that starts at the socket (the socket itself when it
  // has no link); its attribute and type. `owner`, the socket's attribute, is looked up when not given.
  TSocket* GetSourceEnd(int32_t idt, TSocket* socket, TAttr** attr, TType** type, TAttr* owner = nullptr) const;
  // The socket at the end of the SetA/SetS chain from (IDT, IDA, IDS), with its attribute and type.
  TSocket* GetSetEnd(int32_t idt, int32_t ida, int32_t ids, TAttr** attr, TType** type) const;
  // The socket at (IDT, IDA, IDS); none for a hole, a missing slot or a missing type.
  TSocket* GetSocket(int32_t idt, int32_t ida, int32_t ids) const;
  // Present, skMain or skConstant, and incoming.
  static bool IsSourceStart(const TSocket* socket);
  // Classes: related either way. Other types: the offered type descends from the required one, a
  // numeric required type counting as the numeric root (IDT 14). False when either is missing.
  static bool TypesCompatible(const TType* required, const TType* offered);
  // Whether values of the physical kind pass the kind mask (bits 64 never, 32/16 single/list, 8/4
  // plain/interval); a list kind above 2 raises "CASE OUT OF RANGE: Phys_Get_Element(AValPhys)".
  static bool PhysicsAllowed(uint8_t physic, uint8_t mask);
  // The largest element count over the pairs of the socket's chains whose socket serves the whole
  // array (option 0): the given pair, the GetS chain with each socket's SetA/SetS pair, the context
  // chain of the socket and the context chain of the GetS chain's end.
  int32_t MaxSourceElements(const TAttr& attr, const TSocket& socket) const;

  // ---- data-source activation (source_activation.cpp) ----
  // A socket of kind skMain or skConstant with vector svIn begins a data source feeding parameter
  // FuncParam of its attribute's incoming functional of kind FuncKind. While the activity lock is held
  // RecomputeActivity only queues; the unlock that brings the depth to 0 recomputes the queue in order
  // and empties it. Refusals and log lines go to "omMetaStructAlteration".
  void LockActivity() { ++ActivityLockDeep; }
  // "ActivityLockDeep = 0" without a lock.
  void UnlockActivity();
  bool IsActivityLocked() const { return ActivityLockDeep > 0; }
  // Nothing for a hole, FuncKind 4 or a socket that begins no source; under the lock the address is
  // queued; otherwise when CanActivate disagrees with the flag byte the attribute is made own and the
  // byte set (0 can be active, 1 not).
  void RecomputeActivity(TType& type, int32_t ida, int32_t ids);
  // The type and each of its direct descendants.
  void RecomputeActivityDown(TType& type, int32_t ida, int32_t ids);
  // Sets the flag byte to `wanted` (1 deactivates, 0 activates when CanActivate holds) in the type and
  // below. With `report`, a socket that begins no source and an activation refused are logged.
  void ActivateSource(TType& type, int32_t ida, bool report, uint8_t wanted, int32_t ids);
  bool CanActivate(TType& type, int32_t ida, int32_t ids);
  // The seven rules by which a source fits the parameter it feeds. A FuncParam beyond the
  // functional's parameters raises the parameter list's index error.
  bool SourceFitsParam(TType& type, int32_t ida, int32_t ids);
  // True when the two data sources of the attribute cannot collide.
  bool SourcesDiffer(TType& type, int32_t ida, int32_t ids1, int32_t ids2) const;
  // Predicates along the GetS chain of a source's socket (the socket itself not counted for the first).
  bool HasListHop(const TSocket& socket) const;
  bool AnyOption0Along(const TSocket& socket) const;
  // 0 the most active source, 1, or 2 (a constant, or no emitting option found).
  uint8_t ChainActivity(const TSocket& socket) const;
  static bool IsEmbeddedClassAttr(const TAttr* attr);

  // ---- deletion (each checks the session) ----
  // Nothing for a hole. A standard attribute of a type that is not deleted is refused with
  // "стандартные атрибуты можно удалять только в удаленном типе". An own attribute not yet deleted is
  // marked deleted unless a live ancestor still provides one at IDA, its base sockets are deleted with
  // their conglomerates, and, when it was marked, its own conglomerate is deleted; then the descendants
  // follow. An own attribute already deleted ends the walk.
  void DeleteAttr(TType& type, int32_t ida);
  // Marks a base socket deleted and, unless skipCID, deletes its conglomerate; nothing for a socket
  // already deleted or a record that is not srsBase.
  void DeleteSocket(TType& type, int32_t ida, int32_t ids, bool skipCID);
  // "запрещено удалять стандартные типы" for IDT 1 to 31; nothing for a deleted type; otherwise the
  // type is marked deleted, then its descendants, its own attributes and its conglomerate.
  void DeleteType(TType& type);
  // Deletes every live type, attribute and socket carrying the CID; nothing for 0. Deleted entities
  // stay in the maps with their mark set.
  void DeleteByCID(int32_t cid);

  // ---- types and resources ----
  // A new type from the properties, appended to the type list (its IDT is its position), with the
  // current CID. `address`, when given, receives its TTypeAddr.
  TType* CreateType(const TTypeProps& props, std::unique_ptr<TTypeAddr>* address = nullptr);
  std::unique_ptr<TTypeAddr> CreateTypeAddr(const TTypeProps& props);
  // When the properties differ from type IDT: they are stored and the change is carried down
  // (PropagateTypeProps with the properties as they were).
  virtual void SetTypeProps(int32_t idt, const TTypeProps& props);
  // For each direct descendant in IDT order: the type reduction with the type's previous properties
  // (mode index 0 for a descendant whose priority ancestor the type is); a descendant that changed
  // passes its own change on.
  void PropagateTypeProps(TType& type, const TTypeProps& previous);
  // After an ancestor was added to type IDT: the type reduction from it with mode index 1, the
  // ancestor's current properties standing for its previous ones; a change is carried down. No session
  // check of its own.
  void InheritTypeProps(int32_t idt, int32_t ancestorIDT);
  // The current declaration's type list, which must exist.
  TTypes& GetTypes() const;
  // An inherited resource becomes the type's own redefined copy (UID and CID cleared); descendants
  // still inheriting the same object are repointed at it. Answers the type's resource at IDR.
  TResource* MakeOwnResource(TType& type, int32_t idr);
  // Brings resource IDR of the ancestor into the descendant (a redefined copy when two or more
  // ancestors provide it) and on down while something changes or records are inherited. A descendant
  // that declares its own base resource at IDR raises "недопустимая ситуация для ресурсов". No session
  // check of its own.
  void InheritResourceDown(int32_t idr, TType& ancestor, TType& descendant);
  // Renumbers the resource at fromIDR to toIDR in the type (for a hole: in the descendants that declare
  // one) and its descendants; a record of the type's own already at toIDR raises "недопустимая
  // ситуация для ресурсов".
  void MoveResource(TType& type, int32_t fromIDR, int32_t toIDR);
  // The record at IDR becomes a hole in the type and every descendant (owned resources freed).
  void EmptyResourceDown(TType& type, int32_t idr);

  int32_t AlterationDeep = 0;
  int32_t ActivityLockDeep = 0;
  int32_t NewSocketDeep = 0;
  int32_t ConglomerateLockDeep = 0;
  int32_t LastCID = 0;
  int32_t CurrentCID = 0;
  // Sockets made inside the new-socket scope (not owned).
  std::vector<TSocket*> NewSockets;
  // Sockets whose activity is recomputed when the activity lock ends.
  TAddrList ActivityQueue;
  TCustomMetaDeclKeeper* Keeper = nullptr;
  // New attributes get an order number (IDV).
  bool AssignOrders = false;

 private:
  std::unique_ptr<TMetaObjectRef> MetaRef_;
  std::unique_ptr<TFuncPnt> FuncPoint_;
  std::unique_ptr<TPropMan> PropMan_;
};

// Appends hole records to the type's attribute map until it has n records, then does the same in every
// descendant, recursively (each type once, even in a damaged declaration whose ancestry has a cycle).
void GrowAttrMap(TType& type, int32_t n);
// Appends rrsHole records to the type's resource map until it has n records, then in every descendant.
void GrowResMap(TType& type, int32_t n);
// Resource IDR of the ancestor into the descendant; `changed` tells whether the descendant changed. A
// missing record is appended inheriting it; a record the descendant takes from another ancestor, a base
// record or a hole is left alone; an inherited record holding another object is repointed; a redefined
// copy whose deleted and hidden marks equal the ancestor resource's takes its base marks (changed).
void InheritResource(TType& ancestor, TType& descendant, bool& changed, int32_t idr);
// Sets the deleted mark of the entity; nothing for none.
void MarkDeleted(TDeclEntity* entity);

// ---- keeper forwarders ----
// A new declaration read from the keeper (after a running save); the caller owns it.
std::unique_ptr<TDeclaration> LoadDeclaration(TCustomMetaDeclKeeper& keeper);
// Cancels and waits for a pending save, then starts saving the declaration in the background; with
// wait, returns once it is written.
void SaveDeclaration(TCustomMetaDeclKeeper& keeper, const TDeclaration& declaration, bool wait);
// The MetaUID stored by the keeper (after waiting); empty when it keeps nothing.
void ReadSavedMetaUID(TCustomMetaDeclKeeper& keeper, std::string& uid);
// A pending save that has not started writing is abandoned; returns once the saver is idle.
void CancelSave(TCustomMetaDeclKeeper& keeper);
// Returns once the saver is idle.
void WaitSaved(TCustomMetaDeclKeeper& keeper);
// The keeper's raw object container after waiting (the caller owns it); none when it keeps nothing.
PCell ReadRawMetadata(TCustomMetaDeclKeeper& keeper);

// The unit's log channel "omMetaStructAlteration": made by InitMetaStructAlterationUnit, freed by
// DoneMetaStructAlterationUnit; writing does nothing while it is not made.
void InitMetaStructAlterationUnit();
void DoneMetaStructAlterationUnit();
void MetaStructAlterationLog(std::string_view text);

}  // namespace kx
