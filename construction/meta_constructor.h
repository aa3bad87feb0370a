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

#include "construction/constructor_params.h"
#include "construction/struct_alteration.h"
#include "foundation/text.h"
#include "objmodel/meta_constructor.h"

namespace kx {

class TCustomMetaDeclKeeper;
class TMemoryDeclKeeper;
class TTypes;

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
  // change of the declaration reached sends OnReplaced (with the recalculation).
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
  // OnChanged, then the type plugins with creation forbidden.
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

  // ---- types and sockets (the virtual objects store through these) ----
  // A new type from the properties inside one conglomerate; its address. Kinds 0 to 3 only: a
  // structure or class raises "Не реализовано: " (its ancestors, standard attributes and extent are
  // built by the class operations).
  std::unique_ptr<TTypeAddr> CreateType(const TTypeProps& props);
  // The properties written into type IDT and carried to its descendants.
  void UpdateType(int32_t IDT, const TTypeProps& props);
  // A new socket of attribute IDA of type IDT at 1 + the largest socket count of IDA over the type and
  // its descendants; its address.
  std::unique_ptr<TSocketAddr> CreateSocket(int32_t IDT, int32_t IDA, const TSocketProps& props);
  void UpdateSocket(int32_t IDT, int32_t IDA, const TSocketProps& props, int32_t IDS);
  // A class below the class root whose attribute 3 is not narrowed to it gets it narrowed; nothing for
  // other types. The narrowing itself raises "Не реализовано: " until virtual attributes exist.
  void NarrowObjectAttr(TType& type);
  // Nothing for 0. A type that is not a user type, or an attribute that is a list or an array, is
  // refused. Keying the reference lists of the class by the attribute raises "Не реализовано: " when
  // the class has a reference attribute to key by.
  void AssignPrimaryAttr(TType& type, int32_t IDA);

  // ---- operations built elsewhere ----
  // Through a bound virtual type: the structure alteration deletes the type (in the caller's session).
  void DeleteType(int32_t IDT) override;
  void DeleteAttr(int32_t IDT, int32_t IDA) override;
  void AlterSocket(int32_t IDT, int32_t IDA, int32_t flag1, int32_t flag2, int32_t number) override;
  void DeleteSocket(int32_t IDT, int32_t IDA, int32_t number) override;
  void CalcDeclarationCache(TDeclaration& declaration) override;
  void EnsureSystemEntities() override;
  void UpgradeMetadata() override;
  void OptimizeSockets() override;
  TType* CreateTypeWithGUID(std::string_view name, std::string_view guid, int32_t ancestorIDT,
                            uint8_t kind) override;

  // ---- relation readers: the four bytes of the attribute's relation word (the low bytes of X1) ----
  uint8_t GetRelRole(const TAttr& attr) override;
  bool IsBackwardAttr(const TAttr& attr) override;
  uint8_t GetRelKind(const TAttr& attr) override;
  uint8_t GetMultiplicity(const TAttr& attr) override;
  bool HasRelation(const TAttr& attr) override;
  int32_t GetOppositeIDAByIDT(int32_t IDT, int32_t IDA) override;

  // Tick counts (milliseconds) when the outermost session began and when its applied end started.
  uint32_t BeginTick = 0;
  uint32_t EndTick = 0;

 private:
  // The declaration, which must exist for a session.
  TDeclaration& SessionDeclaration() const;
  // The outermost end's roll back: reload from the keeper, or from the in-memory copy.
  void RollBack();

  std::unique_ptr<TMetaConstructorParams> Params_;
  std::unique_ptr<TMetaStructAlteration> Alteration_;
  // The copy a constructor without a keeper takes at the outermost begin.
  std::unique_ptr<TMemoryDeclKeeper> SessionCopy_;
};

// "Не реализовано: " and the operation's name, for the seam's operations that are not built yet.
[[noreturn]] void RaiseNotBuilt(std::string_view operation);

// The unit: its log channel "omMetaConstructor" (writing does nothing while it is not made) and the
// factory of the global constructor (CreateMetaConstructor: a TMetaConstructor with the parameters of
// the configuration).
void InitMetaConstructorUnit();
void DoneMetaConstructorUnit();
void MetaConstructorLog(std::string_view text);

}  // namespace kx
