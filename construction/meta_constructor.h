#pragma once
// TMetaConstructor: the metadata constructor, the one object through which the declaration is changed
// at design time and repaired at start-up. The data starter makes the global instance with its
// parameters, gives it the file declaration keeper and publishes it (SetMetaConstructor); two
// short-lived instances without a keeper compute the cached properties of another declaration and
// build the standard type tree.
//
// The modification session brackets every change:
//   BeginAlteration   counts one level up. The outermost level waits until the keeper's background
//                     save is idle (a constructor without a keeper takes an in-memory copy of the
//                     declaration in the keeper layout instead), clears CacheValid, takes the global
//                     metadata lock and stamps the declaration: a new MetaUID, MetaVersion + 1 and
//                     LastChange (the local time, "dd.mm.yyyy h:mm:ss").
//   EndAlteration     counts one level down; inner levels ignore `apply`. The outermost level leaves
//                     the lock on every path. With apply it logs the consistency report, recalculates
//                     (OnChanged, the type plugins) and hands the declaration to the keeper, whose
//                     thread saves it; a failure there rolls back and passes on. Without apply it rolls
//                     back: the declaration is reloaded from the keeper (or the in-memory copy), then
//                     OnRolledBack and OnChanged are sent.
// Closing more levels than were opened raises "Лишнее закрытие сесии модификации метаданных
// (AlterationDeep = 0)" and changes nothing. A session needs a current declaration.
//
// The begin waits for a pending save rather than abandoning it: an abandoned save followed by a roll
// back would reload a file that lacks the previous applied session.
//
// Signals go out synchronously on the calling thread, while the lock is held when they come from the
// end of a session. One thread (the user-interface thread) uses the constructor; the keeper's save
// thread takes the same lock while it serialises the declaration, so it never reads one under change.
//
// Operations of the seam whose work is not built yet raise "Не реализовано: " and their name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "construction/constructor_params.h"
#include "construction/struct_alteration.h"
#include "engine/dobj_trash.h"
#include "foundation/text.h"
#include "objmodel/meta_constructor.h"

namespace kx {

class TAtomPath;
class TCustomMetaDeclKeeper;
class TMemoryDeclKeeper;
class TConnection;
class TCustomSource;
class TMetaRoute;
class TRelation;
class TTypes;
class TVSocket;
class TVType;
class TVAttr;
class TInFuncDeclList;
class TOutFuncDecl;
class TFuncPnt;
class TClassInfo;
class TFunctional;

inline constexpr std::string_view kMetaConstructorLogChannel = "omMetaConstructor";
inline constexpr std::string_view kExtraAlterationEnd =
    "Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)"_cp;
inline constexpr std::string_view kActivityStillLocked =
    "ERROR: автоматический расчет активности остался заблокированным"_cp;
inline constexpr std::string_view kNoDeclarationForSession = "Нет текущей декларации метаданных"_cp;
inline constexpr std::string_view kPrimaryAttrUserOnly =
    "Назначение атрибута-имени класса доступно только для пользовательских классов"_cp;
inline constexpr std::string_view kPrimaryAttrList = "Ошибка: попытка сделать список имененем класса."_cp;
inline constexpr std::string_view kPrimaryAttrArray = "Ошибка: попытка сделать неатомарный атрибут имененем класса."_cp;
inline constexpr std::string_view kNoNextGetStep = "not NextGetStep";
inline constexpr std::string_view kHopReachedSource = "функция добралась до источника значения"_cp;
inline constexpr std::string_view kNotSortingAttr = "isSortingAttr(Attr)";
inline constexpr std::string_view kRouteSocketMissing = "Сокет цепочки не найден: "_cp;

inline constexpr std::string_view kNoIDVTask = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
inline constexpr std::string_view kAttrWithoutIDV = "Атрибут не получил IDV: %s.%s (%d.%d)"_cp;
inline constexpr std::string_view kNoOutFuncDecl = "not assigned((Socket.OutFunc as TOutgoingFunc).Decl)";
inline constexpr std::string_view kMetadataNeedsRepair = "ВНИМАНИЕ! Необходима/желательна корректировка метаданных ..."_cp;
inline constexpr std::string_view kAdditiveWithoutKey = "У аддитивной аналитики не задан ключ"_cp;
inline constexpr std::string_view kInSocketOnOpenContext = "недопустимо входящее соединение у открытого контекста"_cp;
inline constexpr std::string_view kActiveSourceOfDynamic = "активный входящий источник у динамического атрибута"_cp;
inline constexpr std::string_view kBadAdditiveSecondLevel =
    "источник второго уровеня аддитивной аналитики построен некорректно"_cp;
inline constexpr std::string_view kActiveOutOfDynamic =
    "недопустимо исходящая активность (динамика или открытый контекст)"_cp;
// GUIDs of the system entities the type list refers to.
inline constexpr std::string_view kUsersTypeGUID = "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}";
inline constexpr std::string_view kUserNameAttrGUID = "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}";
inline constexpr std::string_view kUserPasswordAttrGUID = "{169C5EE2-E754-4627-BFAA-C38835546F40}";
inline constexpr std::string_view kUserDesktopsAttrGUID = "{933288D6-9EE0-461A-BBE8-1D90C23799A0}";
// The trash attribute of the superclass is found by the data engine's kDObjTrashAttrGUID (engine/dobj_trash.h).
inline constexpr std::string_view kDataVersionAttrGUID = "{BA3646FE-DD0F-40BF-B580-F85B9EC5AA4B}";
inline constexpr std::string_view kLocalVarsTypeGUID = "{741162BB-3366-4247-BB31-4A8A34DE6A7C}";
inline constexpr std::string_view kUserLocalVarsAttrGUID = "{27070BF3-5C2C-4D17-ADCC-1812BA9F392A}";
inline constexpr std::string_view kCurrentUserAttrGUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
// Texts of the upgrade of older declarations.
inline constexpr std::string_view kMetadataVeryOld =
    "метаданные сильно устарели! посмотреть можно, использовать не рекомендуется"_cp;
inline constexpr std::string_view kConstructorOlderThanMetadata = "конструктор метаданных младше метаданных"_cp;
inline constexpr std::string_view kBadConstructorVersion = "Недопустимая версия конструктора метаданных: %d"_cp;
inline constexpr std::string_view kEventDiscreteNotNumber = "not Types.EventDiscreteType.ISA[Types.NumberType]";
inline constexpr std::string_view kConnectionCorrected =
    "Осуществлена коррекция соединения: %d(%s).%d(%s).%d Func=%s Param=%s"_cp;
inline constexpr std::string_view kConnectionCountsMoved = "(tc1 <> tc2) or (ac1 <> ac2)";
inline constexpr std::string_view kConnectionsDoNotSettle =
    "Коррекция соединений не завершается: исправлено %d соединений"_cp;
inline constexpr std::string_view kIdvConversionLocked =
    "Внимание! Конвертирование IDV пропускается, так как заблокированов настройке."_cp;
inline constexpr std::string_view kIdvConversionNoIDVTask =
    "Метаданные этого приложения не получают IDV: значения атрибутов остаются на прежних местах"_cp;
inline constexpr std::string_view kIdvOutOfRange = "IDV вне допустимого диапазона: %s (%d.%d)"_cp;

class TMetaConstructor : public TOMMetaConstructor {
  KX_CLASS(TMetaConstructor, TOMMetaConstructor)
 public:
  // Takes the parameters over (none: the defaults). No keeper and no metadata reference yet; new
  // attributes get an IDV unless Idvlock is set.
  explicit TMetaConstructor(std::unique_ptr<TMetaConstructorParams> params);
  // WaitSaved, then frees the structure alteration (with the metadata reference) and the parameters.
  ~TMetaConstructor() override;

  // ---- state ----
  TDeclaration* CurrentDeclaration() override { return GetDeclaration(); }
  TDeclaration* GetDeclaration() const { return Alteration_->GetDeclaration(); }
  // The type list of the current declaration, which must exist.
  TTypes& GetTypes() const;
  void SetKeeper(TCustomMetaDeclKeeper* keeper) override { Alteration_->Keeper = keeper; }
  TCustomMetaDeclKeeper* GetKeeper() override { return Alteration_->Keeper; }
  // The keeper's background save is running; requires a keeper.
  bool IsSaving();
  void WaitSaved() override;
  TMetaObjectRef* GetMetaRef() override { return Alteration_->GetMetaRef(); }
  // Both wait for the keeper's save first: the declaration they may free must outlive its save. A
  // change of the declaration reached sets the CID counter from that declaration and sends OnReplaced
  // (with the recalculation).
  void SetMetaRef(TMetaObjectRef* reference) override;
  void AttachMetaObj(TMetaObj* metaObject, bool owns) override;
  TFuncPnt& GetFuncPoint() { return Alteration_->FuncPoint(); }
  TMetaStructAlteration& Alteration() { return *Alteration_; }
  const TMetaConstructorParams& Params() const { return *Params_; }

  // ---- the session ----
  void BeginAlteration() override;
  void EndAlteration(bool apply) override;
  // The work in one modification session: applied when it returns, rolled back when it raises.
  void Alter(const std::function<void()>& work);

  // ---- reload and recalculation ----
  // ReloadFrom with the constructor's own keeper.
  void Reload(bool rolledBack) override;
  // Replaces the current declaration by the one the keeper loads (a reference to a new, owning metadata
  // object is made when there is none). The declaration is read first, so a failed load leaves the
  // current one in place. Then CacheValid is cleared, the CID counter set, NotifyRolledBack or
  // NotifyReplaced, and EnsureTaskUID inside the caller's session.
  void ReloadFrom(TCustomMetaDeclKeeper& keeper, bool rolledBack);
  // OnChanged, the cached properties (marked valid), then the type plugins with creation forbidden.
  void Recalculate();
  // OnReplaced, then Recalculate.
  void NotifyReplaced();
  // OnRolledBack, Recalculate, and the type plugins with creation forbidden once more.
  void NotifyRolledBack();
  // Every class of TypePluginClasses in the registry's order: an instance, its BindType, freed.
  // Nothing without a declaration or a registry.
  void RunTypePlugins(bool noCreate) override;
  // An empty TaskUID becomes a new braced GUID text: in the caller's session when inSession, else in a
  // session of its own. A set TaskUID opens no session.
  void EnsureTaskUID(bool inSession);
  // The consistency check of the declaration, reported to "omMetaConstructor" when it finds anything.
  void ReportConsistency();

  // ---- attributes (virtual_attr.cpp) ----
  // A new attribute of type IDT from the properties, inside a conglomerate, at 1 + the largest attribute
  // map size over the type and its descendants; its address.
  std::unique_ptr<TAttrAddr> CreateAttr(int32_t IDT, const TAttrProps& props);
  // The properties written into attribute IDA of type IDT and carried to its descendants.
  void UpdateAttr(int32_t IDT, int32_t IDA, const TAttrProps& props);
  // Whether incoming functional `index` of the registry applies at the point: false for an index
  // outside the registry or an unbound entry, for a class hidden from choice unless allowObsolete, for
  // a special or presence-test class with excludeSpecial, when the declaration does not accept the point,
  // and when the point attribute's physics does not pass the declaration's kind mask.
  bool IsFuncApplicable(const TFuncPnt& point, int32_t index, bool allowObsolete, bool excludeSpecial);

  // ---- attribute operations (attr_operations.cpp) ----
  // A new virtual attribute of type IDT: the name, physics and declared type, exactness, storage mode,
  // element names and count, key composition and key type (none for none) and the calculation of the
  // given incoming class (none for none), applied; the caller owns it.
  std::unique_ptr<TVAttr> NewVAttr(int32_t IDT, std::string_view name, uint8_t store, int16_t exactness,
                                   std::string_view elementNames, int32_t elementCount, uint8_t keyComplex,
                                   const TType* keyType, const TClassInfo* calcFuncClass, uint8_t physic,
                                   const TType& declaredType);
  // The same, the virtual attribute freed.
  void AddAttr(int32_t IDT, std::string_view name, uint8_t store, int16_t exactness, std::string_view elementNames,
               int32_t elementCount, uint8_t keyComplex, const TType* keyType, const TClassInfo* calcFuncClass,
               uint8_t physic, const TType& declaredType);
  // The same, answering the declared attribute.
  TAttr* CreateAttrObj(int32_t IDT, std::string_view name, uint8_t store, int16_t exactness,
                       std::string_view elementNames, int32_t elementCount, uint8_t keyComplex, const TType* keyType,
                       const TClassInfo* calcFuncClass, uint8_t physic, const TType& declaredType);
  // A single embedded attribute with nothing else.
  TAttr* CreateSimpleAttr(int32_t IDT, std::string_view name, uint8_t store, int16_t exactness,
                          const TType& declaredType);
  // One property of attribute IDA of type IDT, through a bound virtual attribute. SetInFunc: kind 1 the
  // initialisation, 2 the calculation, 3 the limit, set to the registry index of the class (none
  // removes it); another kind raises "CASE OUT OF RANGE: AFuncKind".
  void SetInFunc(int32_t IDT, int32_t IDA, int funcKind, const TClassInfo* funcClass);
  void SetStore(int32_t IDT, int32_t IDA, uint8_t store);
  void SetExactness(int32_t IDT, int32_t IDA, int16_t exactness);
  void SetAttrName(int32_t IDT, int32_t IDA, std::string_view name);
  void HideAttr(int32_t IDT, int32_t IDA);
  // The incoming declarations, in registry order, that apply at the point (not obsolete, not special)
  // and are limits exactly when `limiting`; the list does not own them.
  std::unique_ptr<TInFuncDeclList> GetInFuncsFor(const TFuncPnt& point, bool limiting);
  // The type is or descends from the standard type the outgoing declaration reads, and the physics
  // passes its kind mask; false for an index outside the registry. GetOutFuncsFor of the seam lists, in
  // registry order, the declarations this passes.
  bool IsOutFuncApplicable(uint8_t physic, const TType& type, int32_t index) override;
  // The value-source kinds a parameter of incoming functional `index` accepts: 1 a route, 2 a constant,
  // 4 a grouping, 8 a reference dependency.
  uint8_t GetParamSourceKinds(int32_t index, int32_t param);
  // When attribute IDA of the type is a relation base list: every live sorting over it in the type
  // whose allowed and forbidden value types differ from the list's (as sets) takes the list's, through
  // a bound virtual attribute; then the same in every direct child type.
  void SpreadValueTypes(TType& type, int32_t IDA);
  // SpreadValueTypes for every live attribute of every live type.
  void SpreadAllValueTypes();
  // ---- merging attributes (attr_merge.cpp) ----
  // The types that declare attribute IDA themselves (base records) and are reached from X: up through
  // inherited and redefined records, down to every child type; without repeats.
  std::vector<TType*> AttrBaseDeclarers(TType& type, int32_t IDA);
  // Whether attributes p and q of type IDT may become one attribute; the first rule that fails gives
  // the message.
  bool CanMergeAttrs(int32_t IDT, int32_t p, int32_t q, std::string& message);
  // Refused with that message; else every declarer of p, then of q, moves its attribute to one new
  // number above every map of the declarers and their descendants.
  void MergeAttrs(int32_t IDT, int32_t p, int32_t q);
  // Whether attribute p of type IDT may be lifted into its direct ancestor B; the first refusal gives
  // the message.
  bool CanLiftAttr(int32_t IDT, int32_t p, int32_t ancestorIDT, std::string& message);
  // Refused with that message; else the ancestor gets an attribute with p's properties, at p, or, when
  // another descendant of the ancestor uses p, at a fresh number to which the declarers of p around
  // the type move first.
  void LiftAttr(int32_t IDT, int32_t p, int32_t ancestorIDT);
  // ---- user variables (attr_merge.cpp) ----
  // The first live attribute of the type, in IDA order, whose value type is the local variables type
  // and whose storage mode is 3; false without the users' local variables attribute.
  bool FindLocalVarsLink(const TType& type, TAttr** link);
  // A plain user type, a link found, attribute IDA dynamic (storage 1) and computed by the default
  // incoming functional of its kind, with a usable incoming main socket reading the link with option 5.
  bool IsUserVariable(const TType& type, int32_t IDA);
  // A type that is not a plain user type raises "тип данных не позволяет создавать локальную
  // пременную"; a user variable already is logged as a needless call and answers false; attributes 1
  // to 3 and "суперобъект" raise "системный атрибут не может стать пользовательской переменной".
  bool CanMakeUserVariable(const TType& type, int32_t IDA);
  // A new link of the type to the local variables: a nameless single by-reference attribute of the
  // local variables type, then storage mode 3.
  TAttr* CreateLocalVarsLink(TType& type);
  // Refused with "атрибут не может стать пользовательской переменной" when CanMakeUserVariable answers
  // false. The local variables type gets a copy N of the attribute; the attribute becomes dynamic,
  // computed by the default incoming functional of its kind from N through the link, on a reverse
  // socket. Anything else than a user variable afterwards raises the algorithm error "не удалось
  // обратить атрибут".
  void MakeUserVariable(TType& type, int32_t IDA);
  // Only for a user variable: storage mode 1 and no calculation.
  void UnmakeUserVariable(TType& type, int32_t IDA);

  // ---- reverse sockets (socket_reverse.cpp) ----
  // Whether socket IDS of (IDT, IDA) may carry writes back to its source; the first rule that fails
  // gives the message: an incoming main socket, feeding the calculation, whose parameter takes a
  // reverse, whose source end's outgoing functional accepts one, and that reaches its source through a
  // list transport only when the parameter reverses iteratively.
  bool CanSetReverse(int32_t IDT, int32_t IDA, std::string& message, int32_t IDS);
  // Option 5 on the socket in a session of its own; unless the calculation allows several reverse
  // sockets an element, the other reverse sockets of the element lose it. A socket already reverse, or
  // one refused, is only logged.
  void SetReverse(int32_t IDT, int32_t IDA, int32_t IDS);
  // Option 5 off in a session of its own; a socket without it is only logged.
  void ClearReverse(int32_t IDT, int32_t IDA, int32_t IDS);
  // ---- socket operations (socket_operations.cpp) ----
  // The structure alteration's activation of the source beginning at socket IDS (inside the caller's
  // session).
  void ActivateSource(TType& type, int32_t IDA, bool report, uint8_t wanted, int32_t IDS);
  // The value source that begins at the addressed socket, bound to it and loaded; the caller owns it. A
  // socket that is missing or not incoming raises "сокет не является сокетом источника"; a constant
  // socket gives the functional source; a main socket gives a grouping (parameter 5) or a direct source
  // (parameter 2) when its functional is the direct functional, else a connection; another kind raises
  // "CASE OUT OF RANGE: AKind".
  std::unique_ptr<TCustomSource> GetSourceOf(const TSocketAddr& address);
  // GetSourceOf, then its Delete (inside the caller's session).
  void DeleteSource(const TSocketAddr& address);
  // A new connection to element `elem` of attribute IDA of type IDT feeding parameter `paramNo` of
  // functional kind `funcKind`, over a route of no steps ending at (lastIDA, lastElem, lastWholeArray,
  // lastOutFunc), with the parameter routes given (taken over); applied and freed.
  void CreateConnection(uint8_t activity, int32_t IDT, uint8_t funcKind, std::unique_ptr<TMetaRoute> farParam,
                        std::unique_ptr<TMetaRoute> nearParam, bool lastWholeArray, int32_t lastOutFunc,
                        int32_t lastElem, int32_t lastIDA, bool wholeArray, int32_t paramNo, int32_t elem,
                        int32_t IDA);
  // A passive kind-4 connection linking the attribute to the open parameter whose UID is paramNo.
  void CreateLinkConnection(int32_t paramNo, int32_t IDT, bool lastWholeArray, bool wholeArray, int32_t lastElem,
                            int32_t lastIDA, int32_t elem, int32_t IDA);
  // The addresses (TAttrAddr) of the open parameters (Store 4) that the incoming functionals of
  // attribute IDA depend on through context links, directly or through their sources, added to `list`
  // (made when absent) without repeats. `visited` (made here when none) keeps each attribute once. With
  // removeLinked, parameters the attribute already links (kind-4 sockets) are dropped.
  void CollectOpenParams(TType& type, int32_t IDA, TAddrList* visited, bool removeLinked,
                         std::unique_ptr<TAddrList>& list, int32_t elem);
  // The usable incoming kind-4 main sockets of the attribute serving the element whose parameter is
  // the UID (any for 0), added to `list` (made when absent) as socket addresses; whether any was found.
  bool CollectParamLinks(TType& type, int32_t IDA, std::unique_ptr<TAddrList>& list, int32_t paramUID,
                         int32_t elem);
  // The one-line text of socket IDS shown in the attribute dialogs; with the source part when asked.
  void GetSocketText(int32_t IDT, int32_t IDA, std::string& text, bool withSource, int32_t IDS);
  // ---- the logic-locker correction (socket_operations.cpp) ----
  // A calculation of exactly the simple equality without unset reading, through socket IDS, the
  // logic-locker equality straight from its end socket.
  bool IsLockerSourceToFix(TType& type, int32_t IDA, int32_t IDS);
  // The calculation becomes the simple equality, the source is activated and the change is logged.
  void FixLockerSource(int32_t IDT, int32_t IDA, int32_t IDS);
  // Every such socket of the declaration (live types, own attributes, usable sockets).
  std::unique_ptr<TAddrList> FindLockerSources();
  void FixAllLockerSources();
  // ---- types and sockets (the virtual objects store through these) ----
  // ---- types (type_operations.cpp) ----
  // A new type from the properties inside one conglomerate (everything made shares its CID); its
  // address. A structure or class is created without ancestors (the list in the properties is
  // emptied), then each ancestor is added in list order; the class root gets "Тип", "Удален" and
  // "Объект" at IDA 1 to 3; a class under the standard class without attribute 4 gets the superobject
  // relation; any other class below the tree's own classes that has attribute 4 gets its extent
  // attribute on the superclass with its connection; then the primary attribute is assigned.
  std::unique_ptr<TTypeAddr> CreateType(TTypeProps& props);
  // A new virtual type of the name, kind and ancestor, applied; the caller owns it.
  std::unique_ptr<TVType> CreateVType(std::string_view name, uint8_t kind, int32_t ancestorIDT);
  // The same, answering the declared type.
  TType* CreateTypeObj(std::string_view name, uint8_t kind, int32_t ancestorIDT);
  // Whether type IDT may take the ancestor; the first refusal is written to the message when given.
  bool CanAddAncestor(int32_t IDT, int32_t ancestorIDT, std::string* message);
  // Refused with that message. Under the activity lock (recomputed once at the end): every attribute
  // slot of the ancestor merges into the type. Where the type's subtree uses the number and its base
  // declarers differ from the ancestor's, the type-side declarers move family by family above every
  // map involved (IDA 4 never moves); then the ancestor's attribute and sockets are inherited.
  // Resources the same way (a clashing one of another declarer moves first); then the virtual type
  // takes the ancestor (and its primary attribute when it has none) and the ancestor's properties are
  // reduced into the type.
  void AddAncestor(int32_t IDT, int32_t ancestorIDT);
  // "У типа нет такого предка", "Запрещено удалять единственного предка".
  bool CanRemoveAncestor(int32_t IDT, int32_t ancestorIDT, std::string* message);
  // Refused with that message. Under the activity lock: what each attribute had only from the
  // ancestor is taken out (an attribute had only from it becomes the type's own, keeping its IDV);
  // resources only that ancestor provided become holes; the virtual type drops the ancestor.
  void RemoveAncestor(int32_t IDT, int32_t ancestorIDT);
  // Nothing for 0. A type that is not a user type, or an attribute that is a list or an array, is
  // refused before anything changes. Then every list holding references to the class (the other end
  // of a single class-valued attribute declared by the class, or of "суперобъект") is keyed by the
  // attribute: its key type and its connection's near parameter; the same for every child class.
  void AssignPrimaryAttr(TType& type, int32_t IDA);
  // A class below the class root whose attribute 3 does not hold just the class gets it narrowed
  // (VTL_LEGAL the class alone). `changed`, when given, is set to false and stays false.
  void NarrowObjectAttr(TType& type, bool* changed = nullptr);
  // "нет возможности создать настройки" without the superclass; else a class under the class root and
  // an accordance relation from the superclass to it; its address when asked.
  std::unique_ptr<TTypeAddr> CreateSettingsClass(std::string_view name, bool wantAddress);
  bool IsSuperclass(const TType& type) const;
  bool TypesCompatible(const TType* required, const TType* offered) const;
  // The construction commands' predicates.
  bool CanCreateSuccessor(const TType& type) const;
  bool CanCreateAttr(const TType& type) const;
  bool CanCreateChild(const TType& type) const;
  bool CanCreateChild2(const TType& type) const;
  bool CanCreateSingleRel(const TType& type) const;
  bool CanCreateTransRel(const TType& type) const;
  bool CanCreateEnumRel(const TType& type) const;
  bool CanCreateEmbeddingRel(const TType& type) const;
  bool CanCreateAccordanceRel(const TType& type) const;
  bool CanCreateInternalRel(const TType& type);
  bool CanCreateOne2OneRel(const TType& type) const;
  // The properties written into type IDT and carried to its descendants.
  void UpdateType(int32_t IDT, const TTypeProps& props);
  // A new socket of attribute IDA of type IDT at 1 + the largest socket count of IDA over the type and
  // its descendants; its address.
  std::unique_ptr<TSocketAddr> CreateSocket(int32_t IDT, int32_t IDA, const TSocketProps& props);
  void UpdateSocket(int32_t IDT, int32_t IDA, const TSocketProps& props, int32_t IDS);

  // ---- operations built elsewhere ----
  // Through a bound virtual type: the structure alteration deletes the type (in the caller's session).
  void DeleteType(int32_t IDT) override;
  // Through a bound virtual attribute (the primary attribute of its class is refused).
  void DeleteAttr(int32_t IDT, int32_t IDA) override;
  void AlterSocket(int32_t IDT, int32_t IDA, int32_t flag1, int32_t flag2, int32_t number) override;
  void DeleteSocket(int32_t IDT, int32_t IDA, int32_t number) override;
  void CalcDeclarationCache(TDeclaration& declaration) override;
  // Creates what is missing of the system entities (found by their GUIDs, never by name) in a session
  // opened the first time something is made, then runs the type plugins with creation allowed. A
  // failure ends that session without apply and passes on. A declaration of version 12 or below gets
  // SetSystemGUIDsByName in that session first (always opened then), so that its old entities are found.
  void EnsureSystemEntities() override;
  void OptimizeSockets() override;
  // ---- the standard tree and GUIDs (standard_tree.cpp) ----
  // CreateTypeObj, then SetTypeGUID on the new type.
  TType* CreateTypeWithGUID(std::string_view name, std::string_view guid, int32_t ancestorIDT,
                            uint8_t kind) override;
  // The 31 standard types of kStandardTypes into the current, empty declaration in a session of its
  // own, with BuildingStandard set meanwhile and ConstructorVersion 15. A failure ends the session
  // without apply, clears the flag and passes on.
  void BuildStandardTree();
  // A new declaration holding the standard tree, built by a temporary constructor with a copy of this
  // one's parameters and no keeper, which is freed in every case; the caller owns the declaration.
  std::unique_ptr<TDeclaration> CreateStandardDeclaration() override;
  // The GUID given through a bound virtual type or attribute, applied.
  void SetTypeGUID(int32_t IDT, std::string_view guid);
  void SetAttrGUID(int32_t IDT, int32_t IDA, std::string_view guid);
  // The first live type or attribute of that name gets the GUID; with none, one line on
  // "omMetaConstructor" and nothing changes.
  void SetTypeGUIDByName(std::string_view typeName, std::string_view guid);
  void SetAttrGUIDByName(int32_t IDT, std::string_view attrName, std::string_view guid);
  void SetAttrGUIDByNames(std::string_view typeName, std::string_view attrName, std::string_view guid);
  // The system entities of older declarations, which carry no GUIDs yet, get theirs by their old names
  // ("_____user" with "_____name", "_____password", "_____localvars"; "Локальные переменные"; the
  // superclass's "_____dobjtrash" and "текущий пользователь"), inside the caller's session. A name that
  // no live entity has is logged and skipped.
  void SetSystemGUIDsByName();

  // ---- the upgrade of older declarations (upgrade_metadata.cpp, upgrade_connections.cpp) ----
  // Brings a declaration of version 0 to 14 to version 15 in one session: every step whose version gate
  // the declaration's version passes, in the order of kUpgradeSteps, then ConstructorVersion 15. Version
  // 15 is left alone without a session; a later or a negative version is refused before any session. A
  // failing step ends the session without apply (the declaration on disk keeps its old version) and
  // passes on.
  void UpgradeMetadata() override;
  // The steps. All but SetSystemGUIDs (which nests a session of its own) expect the caller's session.
  // Those that change entities through virtual objects (NarrowAllObjectAttrs, ResetRestoreTriggers,
  // MakeDynamicConnectionsPassive, FixAdditiveAnalyticOutFuncs) pass deleted types by.
  // From LastCID 0x1000000 on: the CIDs in use become 1 to their number, in their old order.
  void CompactCIDs();
  // "Временные дискреты" gets "Число" as its only ancestor unless it descends from it already; raises
  // kEventDiscreteNotNumber when that does not take (or would close a circle of ancestors).
  void FixEventDiscreteAncestor();
  // Groupings of the old layout (parameter 5 on own single relation ends) are deleted and built anew.
  void ConvertOldGroupings();
  // The three fixed groups of kSharedCIDGroups, each complete and still on its CID, get one new CID.
  void RenewSharedCIDs();
  // Every incoming main connection that the automatic activity would change is rebuilt and logged once;
  // the scan restarts after each correction until a full pass finds none. The number of live types and
  // of live own attributes must stay (kConnectionCountsMoved). A scan that keeps correcting beyond the
  // bound of its model raises kConnectionsDoNotSettle.
  void CorrectConnections();
  void ClearRelationAttrNames();
  void FixCurrentUserStore();
  void ClearPhysicLowBits();
  void NarrowAllObjectAttrs();
  void SetChainParamIndex();
  void HideTrashAttr();
  void ResetRestoreTriggers();
  void MakeDynamicConnectionsPassive();
  void FixAdditiveAnalyticOutFuncs();
  // SetSystemGUIDsByName in a nested session of its own.
  void SetSystemGUIDs();
  // The value slots (IDV) of attribute records by the parameters: nothing with Idvlock or for the task
  // kNoIDVTask (each logged); with IdvSavePosition every record that is not a hole gets its IDA; without,
  // the Store 0 attributes of each type get 1, 2, 3 ... in IDA order and the others keep theirs.
  void ConvertIDV();

  // ---- cached properties (cached_props.cpp) ----
  // Derives from the declaration what the run time reads instead of walking the socket graph: the
  // cached fields of types, own attributes and their usable sockets (objmodel/attrs.h, types.h), the
  // type event handlers, the default outgoing functionals of outgoing main and parameter sockets that
  // have none, the link bits of outgoing functionals, the binding of incoming functionals to their
  // place (TFuncEx::Bind), the record marks of shared source paths and the system references. Nothing without a declaration or when CacheValid is set; with markValid
  // CacheValid is set at the end. Unless Idvlock is set, a declaration of version 15 or later checks
  // that every standard-storage own attribute has an IDV and raises "Атрибут не получил IDV: ..."
  // (CacheValid stays clear); the task "{7821EEAF-...}" sets NoIDV and is never checked. Every
  // calculation that runs ends with DiagnoseMetadata(true).
  void CalcCachedProps(bool markValid);
  // The findings of the metadata rules; with log and findings, the block of them goes to the channel
  // "omMetaConstructor". Raises nothing. Answers whether there were any.
  bool DiagnoseMetadata(bool log);
  // The link bits of the outgoing main socket's functional: 1 a first context link, 2 a second, 4 the
  // end of its SetS chain has a context link. Bits are only added.
  void SetOutFuncLinkBits(int32_t IDT, const TAttr& attr, TSocket& socket) override;

  // ---- relation ends (relation_ends.cpp) ----
  // A relation lives in its two end attributes: the relation word (the low half of X1: byte 3 the role,
  // byte 2 the direction, byte 1 the kind, byte 0 the multiplicity), the relation link (the high half)
  // and the sockets that join the ends. The queries read the current declaration and change nothing.
  uint8_t GetRelRole(const TAttr& attr) override;
  bool IsBackwardAttr(const TAttr& attr) override;
  uint8_t GetRelKind(const TAttr& attr) override;
  uint8_t GetMultiplicity(const TAttr& attr) override;
  // The relation word or the relation link is set.
  bool HasRelation(const TAttr& attr) override;
  // Role 1 and a list.
  bool IsRelationBaseList(const TAttr& attr);

  // The relation socket of end IDA of the type: among its usable sockets in IDS order, for a forward end
  // a transport socket from "Объект" (IDA 3) whose SetA is a relation base attribute, for a backward end
  // an incoming main socket with a GetA whose GetS socket reads "Объект". The first such socket the
  // attribute declares itself (srsBase) wins, else the first one; none when nothing matches. An
  // attribute without a relation (or none at IDA) raises "атрибут не является ссылочным".
  TSocket* GetRelationSocket(const TType& type, int32_t IDA);
  // The IDA of the other end in the attribute's declared type; 0 when the relation socket, or a link it
  // leads along, is missing. Raises as GetRelationSocket. A forward end: the relation socket's SetA; a
  // backward end: the SetA of the socket two GetS links beyond the relation socket.
  int32_t GetOppositeIDA(const TType& type, int32_t IDA);
  int32_t GetOppositeIDAOf(const TAttrAddr& address);
  int32_t GetOppositeIDAByIDT(int32_t IDT, int32_t IDA) override;
  // The other end: the attribute at the opposite IDA of this attribute's declared type (AType), which
  // `oppositeType` receives when given. No other end raises "Оппозитный атрибут не получен".
  TAttr* GetOppositeAttr(const TType& type, int32_t IDA, TType** oppositeType);
  TAttr* GetOppositeAttrOf(const TAttrAddr& address, TType** oppositeType);
  // The seam's form: the same, for the attribute of type IDT.
  TAttr* GetOppositeAttr(int32_t IDT, const TAttr& attr) override;

  // ---- sortings ----
  // The relation list a sorting attribute sorts: the attribute of the type at the IDA that is opposite,
  // in the sorting attribute's declared type, to its own opposite IDA; none when that is 0.
  TAttr* GetSortingBase(const TType& type, int32_t IDA);
  // 0 unless the attribute is a list with a key type and a relation; a sorting attribute gives the final
  // IDA of its sorting's key route (0 without a key); a relation base list the primary attribute of its
  // declared type (0 without one); anything else raises "IF ... ELSE ...: isSortingAttr(Attr)".
  int32_t GetSortingKeyIDA(const TType& type, int32_t IDA);
  // The key and filter routes the sorting bound to attribute IDA of the type lays, read back from its
  // end socket starting in the element class: by the end socket's outgoing functional, the filter alone
  // from the first context link, key and filter from the first and the second, else the key alone. Both
  // none when the chain is not there.
  void ReadSortingRoutes(const TType& type, int32_t IDA, std::unique_ptr<TMetaRoute>& key,
                         std::unique_ptr<TMetaRoute>& filter);
  // The first incoming usable socket of the attribute in socket order (IDS order before the order is
  // computed); none without one.
  TSocket* GetSortingMainSocket(const TAttr& attr);
  // The first live sorting attribute of the type in IDA order whose sorting has this base attribute, a
  // key route ending at the key attribute's IDA and a filter route ending at the filter attribute's IDA
  // (0 for none on either side); none when there is none. Neither key nor filter raises
  // "(KeyAttr = nil) and (FilterAttr = nil)".
  TAttr* FindSorting(const TType& type, const TAttr& base, const TAttr* filter, const TAttr* key);
  // The first live attribute in IDA order that is an end of the hierarchy relation (role 1, kind
  // rkInternal); `forwardEnd`, when given, receives that end or, for a backward end, its other end
  // (none when it has none).
  bool HasObjHierRelation(const TType& type, TAttr** forwardEnd);
  // The seam's answers from the sortings stored in sockets.
  TAttr* GetSortingBaseAttr(int32_t IDT, const TAttr& sortingAttr) override;
  TAttr* GetSortingKeyAttr(int32_t IDT, const TAttr& sortingAttr) override;
  bool FindSorting(int32_t IDT, const TAttr& listAttr, const TAttr* keyAttr, const TAttr* filterAttr,
                   TSortingInfo& sorting) override;

  // ---- relation creation ----
  // A new relation object with the names, the two classes, kind, direction and multiplicity, and the
  // keys (the element of the class keyed by the given attribute; none without one), applied inside the
  // caller's session. With keep it is handed back; without, it is freed and nothing is returned. A
  // failure frees it and passes on.
  std::unique_ptr<TRelation> CreateRelation(bool keep, const TType& thisClass, int32_t otherElem,
                                            const TAttr* otherKeyAttr, int32_t thisElem, const TAttr* thisKeyAttr,
                                            int32_t multiplicity, uint8_t direction, uint8_t relKind,
                                            std::string_view otherName, std::string_view thisName,
                                            const TType& otherClass);
  // CreateRelation kept and without names; this end's attribute.
  TAttr* CreateRelationAttr(const TType& thisClass, const TType& otherClass, int32_t otherElem,
                            const TAttr* otherKeyAttr, int32_t thisElem, const TAttr* thisKeyAttr,
                            int32_t multiplicity, uint8_t direction, uint8_t relKind);

  // ---- routes rebuilt from sockets ----
  // The route a chain of sockets lays, read from the socket (IDT, IDA, IDS) on: none for IDS 0. Each
  // get transport socket gives one path step (its element, whole-array option and carried type; the
  // set side from the socket the next socket's set link names) and counts a context step when it has
  // option 3 or 4; the first socket of another kind gives the last unit (its attribute, element,
  // whole-array option and the registry number of its outgoing functional). A missing next step raises
  // "not NextGetStep"; a first socket that is not there raises; a cycle raises the chain walks' error.
  std::unique_ptr<TMetaRoute> RouteFromSockets(int32_t IDT, int32_t IDA, int32_t IDS);
  // Step `count` of the chain from (IDT, IDA, IDS): the unit it makes, its get transport socket and the
  // set transport socket of the same step (0 numbers without one). Every socket walked must be a get
  // transport ("Алгоритмическая ошибка ... функция добралась до источника значения") and every step
  // exist ("not NextGetStep").
  struct TChainHop {
    TInterimMetaRouteUnit Unit;
    int32_t GetIDT = 0, GetIDA = 0, GetIDS = 0;
    int32_t SetIDT = 0, SetIDA = 0, SetIDS = 0;
  };
  TChainHop FindChainHop(int32_t IDT, int32_t IDA, int32_t count, int32_t IDS);
  // The end of the GetA/GetS chain from the socket, as numbers (TMetaStructAlteration::WalkGet).
  std::unique_ptr<TSocketAddr> WalkGetChain(int32_t IDT, int32_t IDA, int32_t IDS);
  // The end of the SetA/SetS chain (TMetaStructAlteration::GetSetEnd).
  TSocket* GetSetChainEnd(int32_t IDT, int32_t IDA, int32_t IDS, TAttr** attr, TType** type);
  // A bound, loaded virtual socket of the socket at the end of the GetA/GetS chain that starts at
  // socket IDS of attribute IDA of the addressed type; the caller owns it.
  std::unique_ptr<TVSocket> SourceEndSocket(const TElemAddr& address, int32_t IDA, int32_t IDS);
  // Walking the route's path from the type: true as soon as a step's attribute is missing or has no
  // relation.
  bool RouteHasHalfRef(const TType& type, const TMetaRoute& route);
  // The seam's socket route: RouteFromSockets from the socket's GetA/GetS link in the owner type.
  std::unique_ptr<TMetaRoute> CreateSocketMetaRoute(const TType& owner, const TAttr& attr,
                                                    const TSocket& socket) override;
  // The end of the socket's GetA/GetS chain; nothing for a socket without a get link.
  TSocketFarEnd GetSocketFarEnd(int32_t IDT, const TAttr& attr, const TSocket& socket) override;

  // Adjusts a connection before it is built (its Validate, the metadata upgrade): a connection to a
  // dynamic attribute or feeding a limit becomes passive (Activity 2) and nothing else; a passive
  // parameter makes it passive; between two additive analytics it reads through the additive
  // analytic's outgoing functional; a one-step connection of a plain calculation over a relation gets
  // its context steps (1 from a single end to a list, 0 from a list). `changed` tells whether anything
  // changed.
  void Connection_Transport_Auto_Activity(TConnection& connection, bool& changed);
  // ---- other tests ----
  // A user type (IDT above 31) that does not descend from the standard class (IDT 31).
  bool IsPlainUserType(const TType& type) const;
  // Whether socket IDS of attribute IDA of the socket's class is a source of an embedding connection:
  // an incoming main socket feeding the calculation (kind 2) whose main route begins with a step through
  // the path's attribute (the embedded class's end of the relation) whose SetElem is the path's element,
  // and whose first step reaches the embedding class or a class related to it by inheritance. The path
  // has that one step (id the IDA, index the element).
  bool IsEmbeddingSocket(const TType& embedding, const TType& socketClass, const TAtomPath& path, int32_t IDS,
                         int32_t IDA);
  // Called by every value source after it is built: the logic-locker correction when the socket needs it
  // (socket_operations.cpp).
  void SourceBuilt(TType& type, int32_t IDA, int32_t IDS);

  // Tick counts (milliseconds) when the outermost session began and when its applied end started.
  uint32_t BeginTick = 0;
  uint32_t EndTick = 0;

 private:
  void CreateClassRootAttrs(TType& root);
  void CreateExtentAttr(TType& type);
  // The work of AddAncestor and RemoveAncestor under their activity lock.
  void MergeAncestor(int32_t IDT, int32_t ancestorIDT);
  // The declarers below `type` whose own attribute at IDA must move away before `ancestor`'s attribute
  // is inherited there: none where the number is free, shared with the ancestor, or the superobject.
  std::vector<TType*> AncestorLineToMove(TType& type, TType& ancestor, int32_t IDA);
  void DetachAncestor(int32_t IDT, int32_t ancestorIDT);
  void KeyReferenceListBy(int32_t IDT, int32_t referenceIDA, int32_t primaryIDA);
  // The declaration, which must exist for a session.
  TDeclaration& SessionDeclaration() const;
  // The outermost end's roll back: reload from the keeper, or from the in-memory copy.
  void RollBack();

  std::unique_ptr<TMetaConstructorParams> Params_;
  std::unique_ptr<TMetaStructAlteration> Alteration_;
  // The copy a constructor without a keeper takes at the outermost begin.
  std::unique_ptr<TMemoryDeclKeeper> SessionCopy_;
};

// Whether the functional class is, or descends from, the class of that name. The constructor asks the
// functional families by name: several of their headers belong to the data engine's users' unit, whose
// names this library declares itself.
bool FuncClassDescendsFrom(const TClassInfo* funcClass, std::string_view className);
// The class query of incoming functionals whether one element may have several reverse sockets: true
// for the simple-equality and the direct functionals and their descendants.
bool FuncClassAllowsSeveralReverse(const TFunctional* func);

// The unit: its log channel "omMetaConstructor" (writing does nothing while it is not made) and the
// factory of the global constructor (CreateMetaConstructor: a TMetaConstructor with the parameters of
// the configuration).
void InitMetaConstructorUnit();
void DoneMetaConstructorUnit();
void MetaConstructorLog(std::string_view text);

}  // namespace kx
