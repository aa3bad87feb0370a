#pragma once
// TOMMetaConstructor: the metadata constructor as the object-model core uses it. Metadata construction
// derives the real constructor from it and publishes the one global instance (SetMetaConstructor);
// tests install a small one. The constructor holds the current declaration, brackets changes with its
// modification session, deletes and hides entities through its virtual metadata, prepares declarations
// that are not the current one, and sends three signals, each with the constructor as the sender:
//   OnReplaced    its metadata object was replaced, or metadata was loaded without the reload mark;
//   OnRolledBack  metadata was loaded with the reload mark (a rolled-back session);
//   OnChanged     the types changed (after each of the two above, and after a session applied).
// It also owns its hold on the declaration (a metadata reference and the declaration keeper it
// reloads from and saves to) and the start-up services the data starter calls.
// One thread (the user-interface thread) uses the constructor.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

#include "objmodel/meta_routes.h"
#include "objmodel/signals.h"
#include "platform/scoped_seam.h"

namespace kx {

class TDeclaration;
class TType;
class TAttr;
class TSocket;
class TCustomMetaDeclKeeper;
class TMetaObj;
class TMetaObjectRef;
class TOutFuncDecl;

// The kinds of relation (byte 1 of an attribute's relation word).
enum TRelKind : uint8_t {
  rkBUNG = 0,
  rkSingle = 1,
  rkEmbedding = 2,
  rkAccordance = 3,
  rkChain = 4,
  rkChaotic = 5,
  rkEnumeration = 6,
  rkInternal = 7,
  rkTransfer = 8,
  rkSingleInv = 9
};

// The roles of an attribute in a relation (byte 3 of its relation word).
inline constexpr uint8_t kRelRoleNone = 0;
inline constexpr uint8_t kRelRoleBase = 1;     // an end of a relation, referring to the other class
inline constexpr uint8_t kRelRoleSorting = 2;  // a list keeping a relation list sorted or filtered

inline constexpr std::string_view kNotReferenceAttr = "атрибут не является ссылочным"_cp;
inline constexpr std::string_view kNoOppositeAttr = "Оппозитный атрибут не получен"_cp;
inline constexpr std::string_view kNoSortingAttrs = "(KeyAttr = nil) and (FilterAttr = nil)";
// What a sorting gives: the class whose objects are keyed, the key attribute, the first unit of its
// key route, the key's text, the element of the filter attribute (0: none) and the sorting attribute
// that keeps the sorted list (none when the constructor does not say).
struct TSortingInfo {
  TType* KeyClass = nullptr;
  TAttr* KeyAttr = nullptr;
  TInterimMetaRouteUnit FirstKeyUnit;
  std::string KeyText;
  int32_t FilterElem = 0;
  TAttr* SortingAttr = nullptr;
};

// The other end of a socket route: the attribute and the socket there.
struct TSocketFarEnd {
  TAttr* Attr = nullptr;
  TSocket* Socket = nullptr;
};

class TOMMetaConstructor : public TComponent {
  KX_CLASS(TOMMetaConstructor, TComponent)

 public:
  TOMMetaConstructor();
  // Unpublishes itself when it is the global constructor.
  ~TOMMetaConstructor() override;

  // The current declaration; none before metadata is loaded.
  virtual TDeclaration* CurrentDeclaration() = 0;
  // The modification session: opening counts up; closing at depth 0 raises in the constructor.
  virtual void BeginAlteration() = 0;
  virtual void EndAlteration(bool apply) = 0;
  // Deletions through the constructor's virtual metadata.
  virtual void DeleteType(int32_t IDT) = 0;
  virtual void DeleteAttr(int32_t IDT, int32_t IDA) = 0;
  // The socket-property alteration (type, IDA, two flags, socket number) that hides an inherited socket,
  // and the deletion of a socket through its value source.
  virtual void AlterSocket(int32_t IDT, int32_t IDA, int32_t flag1, int32_t flag2, int32_t number) = 0;
  virtual void DeleteSocket(int32_t IDT, int32_t IDA, int32_t number) = 0;
  // Computes the run-time fields of a declaration that is not the current one (type and attribute
  // caches, related attributes, event handlers, socket order) so that the data engine can use it. The
  // declaration stays the caller's.
  virtual void CalcDeclarationCache(TDeclaration& declaration) = 0;

  // ---- the hold on the declaration ----
  // The declaration keeper (not owned; the data starter owns it); none: nothing is saved.
  virtual void SetKeeper(TCustomMetaDeclKeeper* keeper) = 0;
  virtual TCustomMetaDeclKeeper* GetKeeper() = 0;
  // The metadata reference that leads to the current declaration (owned); none before one is set.
  virtual TMetaObjectRef* GetMetaRef() = 0;
  // Takes the reference over (the previous one is freed), then sends OnReplaced.
  virtual void SetMetaRef(TMetaObjectRef* reference) = 0;
  // Points the reference (made, not owning, when missing) at the metadata object, owning it when
  // `owns`; an owned previous object is freed.
  virtual void AttachMetaObj(TMetaObj* metaObject, bool owns) = 0;
  // Replaces the current declaration by the one the keeper loads; rolledBack says the changes of a
  // session were discarded (OnRolledBack) rather than the metadata replaced (OnReplaced).
  virtual void Reload(bool rolledBack) = 0;
  // Blocks until the keeper's background save is idle; nothing without a keeper.
  virtual void WaitSaved() = 0;

  // ---- start-up services ----
  // Lets every registered type plugin (objmodel/type_plugins.h) bind its type; with noCreate a missing
  // type is not created.
  virtual void RunTypePlugins(bool noCreate) = 0;
  virtual void EnsureSystemEntities() = 0;
  virtual void UpgradeMetadata() = 0;
  virtual void OptimizeSockets() = 0;
  // A new type with the name, GUID, ancestor and kind, made inside the caller's session.
  virtual TType* CreateTypeWithGUID(std::string_view name, std::string_view guid, int32_t ancestorIDT,
                                    uint8_t kind) = 0;
  // A new declaration holding the standard type tree, built by a temporary constructor with this
  // constructor's parameters and no keeper; the caller owns it. The base raises "Не реализовано: ".
  virtual std::unique_ptr<TDeclaration> CreateStandardDeclaration();

  // ---- functionals ----
  // Sets the Options link bits of the outgoing functional the socket of the type's attribute carries:
  // 1 the socket has a link for the near parameter, 2 for the second near parameter, 4 the far end of
  // its socket chain has a link for the far parameter. The base raises "Не реализовано: ".
  virtual void SetOutFuncLinkBits(int32_t IDT, const TAttr& attr, TSocket& socket);
  // Whether outgoing functional `index` (its registration number) applies to an attribute of the value
  // physics and value type; false for a number outside the registry. The base raises "Не реализовано: ".
  virtual bool IsOutFuncApplicable(uint8_t physic, const TType& type, int32_t index);
  // The outgoing declarations that apply to such an attribute, in registration order (the functional
  // registry owns them): every number of the registry that IsOutFuncApplicable passes.
  virtual std::vector<const TOutFuncDecl*> GetOutFuncsFor(uint8_t physic, const TType& type);

  // ---- relations ----
  // An attribute's relation descriptor is its relation word (byte 0 multiplicity, byte 1 relation kind,
  // byte 2 direction, byte 3 role) and its relation link; the constructor alone knows where they are
  // kept. The readers change nothing.
  virtual uint8_t GetRelRole(const TAttr& attr) = 0;
  // The direction byte is not 0: the backward end.
  virtual bool IsBackwardAttr(const TAttr& attr) = 0;
  virtual uint8_t GetRelKind(const TAttr& attr) = 0;
  virtual uint8_t GetMultiplicity(const TAttr& attr) = 0;
  // The relation word or the relation link is set.
  virtual bool HasRelation(const TAttr& attr) = 0;
  // The IDA of the attribute at the other end, in the attribute's declared type; 0 when the relation
  // socket is not found. An attribute without a relation raises "атрибут не является ссылочным".
  virtual int32_t GetOppositeIDAByIDT(int32_t IDT, int32_t IDA) = 0;

  // ---- relations as the scenario side asks them ----
  // Where the answer depends on how the constructor keeps relations, sortings and routes, the base
  // raises "Не реализовано: " and the operation's name; the constructor that keeps them overrides it.
  // The attribute a sorting attribute sorts (its base list in the same class).
  virtual TAttr* GetSortingBaseAttr(int32_t IDT, const TAttr& sortingAttr);
  // The attribute at the other end of the relation, in the attribute's value type: GetOppositeIDAByIDT
  // looked up there. None found raises "Оппозитный атрибут не получен".
  virtual TAttr* GetOppositeAttr(int32_t IDT, const TAttr& attr);
  // The far end of a socket's route.
  virtual TSocketFarEnd GetSocketFarEnd(int32_t IDT, const TAttr& attr, const TSocket& socket);
  // The sorting of the list attribute over the relation attribute by the key attribute and the
  // optional filter attribute; false when none exists. Both missing raises
  // "(KeyAttr = nil) and (FilterAttr = nil)".
  virtual bool FindSorting(int32_t IDT, const TAttr& listAttr, const TAttr* keyAttr, const TAttr* filterAttr,
                           TSortingInfo& sorting);
  // The key attribute of a sorting relation (a sorting attribute).
  virtual TAttr* GetSortingKeyAttr(int32_t IDT, const TAttr& sortingAttr);
  // The route of a socket from its owner type and its two link ends; none when the second end is 0.
  virtual std::unique_ptr<TMetaRoute> CreateSocketMetaRoute(const TType& owner, const TAttr& attr,
                                                            const TSocket& socket);
  // The route's text from the starting type (GetMetaRouteText of objmodel/meta_routes.h).
  virtual std::string GetMetaRouteText(const TType& start, const TMetaRoute& route);

  bool IsRelationAttr(const TAttr& attr) { return GetRelRole(attr) == kRelRoleBase; }
  bool IsSortingAttr(const TAttr& attr) { return GetRelRole(attr) == kRelRoleSorting; }
  bool IsInternalRelAttr(const TAttr& attr) { return GetRelKind(attr) == rkInternal; }

  TSignal* OnReplaced;
  TSignal* OnRolledBack;
  TSignal* OnChanged;
};

// The global constructor (none until metadata construction sets it).
TOMMetaConstructor* GetMetaConstructor();
// Gives back the constructor it replaces.
TOMMetaConstructor* SetMetaConstructor(TOMMetaConstructor* constructor);
// A constructor published for a scope (tests).
using TScopedMetaConstructor = platform::TScopedSeam<TOMMetaConstructor*, &SetMetaConstructor>;

// How the global constructor is made: metadata construction registers the factory at its start-up, so
// that the data starter, which lies below it, can make, publish and later free the constructor.
using TMetaConstructorFactory = TOMMetaConstructor* (*)();
// None unregisters.
void SetMetaConstructorFactory(TMetaConstructorFactory factory);
// A new constructor (the caller owns it) with the parameters of the configuration section "meta";
// raises when no factory is registered.
TOMMetaConstructor* CreateMetaConstructor();

}  // namespace kx
