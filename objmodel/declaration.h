#pragma once
// TDeclaration: an application's object model in memory. It owns the type list (objmodel/types.h);
// every type owns its attributes and resources and every attribute its sockets (objmodel/attrs.h).
// The metadata keeper reads and writes it, metadata construction edits it inside a modification
// session, and the engine and the outward object model consult it.
//
// Concurrency: a declaration is shared for reading and changed only by the holder of the global
// metadata lock (GlobalMetadataLock), which metadata construction holds for a modification session and
// the background save holds while it writes. The lock may be taken again by the thread that holds it.
//
// Entities: every type, attribute, socket and resource put into the declaration is registered by UID
// (RegisterEntity); a registered entity that is destroyed leaves the list again.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/cells.h"
#include "foundation/sys_log.h"
#include "foundation/text.h"
#include "objmodel/attrs.h"
#include "objmodel/decl_entity.h"
#include "objmodel/types.h"

namespace kx {

inline constexpr std::string_view kDeclarationLogChannel = "omDeclaration";
inline constexpr int32_t kConstructorVersion = 15;

inline constexpr std::string_view kOtherEntityKind1 = "другой тип сущности 1"_cp;
inline constexpr std::string_view kOtherEntityKind2 = "другой тип сущности 2"_cp;
inline constexpr std::string_view kOtherEntityKind3 = "другой тип сущности 3"_cp;
inline constexpr std::string_view kIndexMismatch1 = "несовпадение индексов 1"_cp;
inline constexpr std::string_view kIndexMismatch3 = "несовпадение индексов 3"_cp;
inline constexpr std::string_view kInvalidEntityCast = "Invalid class typecast";

// The unit's log channel "omDeclaration".
const TSysLog& DeclarationLog();
// The global metadata lock (re-entrant for the thread that holds it).
std::recursive_mutex& GlobalMetadataLock();

// The entities of a declaration by UID, not owning.
class TDeclList {
 public:
  TDeclEntity* GetEntity(int32_t uid) const;
  // The entity checked to be of that class; none for 0 or an empty UID. An entity of another class
  // raises "Invalid class typecast".
  TType* GetType(int32_t uid) const;
  TAttr* GetAttr(int32_t uid) const;
  int32_t GetCount() const { return static_cast<int32_t>(entities_.size()); }

  int32_t LastUID = 0;

 private:
  friend class TDeclaration;
  std::unordered_map<int32_t, TDeclEntity*> entities_;
};

class TDeclaration : public TObject {
  KX_CLASS(TDeclaration, TObject)
 public:
  TDeclaration();
  // Frees the types (and with them every attribute, socket and resource), the entity list and OMData.
  ~TDeclaration() override;
  TDeclaration(const TDeclaration&) = delete;
  TDeclaration& operator=(const TDeclaration&) = delete;

  TTypes& Types() { return *Types_; }
  const TTypes& Types() const { return *Types_; }
  TDeclList& Entities() { return Entities_; }
  const TDeclList& Entities() const { return Entities_; }

  // Nothing for none. A nonzero uid is given to the entity; an entity without a UID gets LastUID + 1.
  // Then the entity is stored at its UID after a check against the entity stored there: a socket must
  // meet a socket with the same IDS ("другой тип сущности 1", "несовпадение индексов 1"), an attribute
  // an attribute ("другой тип сущности 2"), a type a type with the same IDT ("другой тип сущности 3",
  // "несовпадение индексов 3").
  void RegisterEntity(TDeclEntity* entity, int32_t uid);
  // Takes the entity out of the list when it is the one stored at its UID (entities call it when they
  // are destroyed).
  void ForgetEntity(const TDeclEntity* entity);

  TType* GetType(int32_t idt) const { return Types_->GetType(idt); }
  // None for 0.
  TType* GetTypeOrNone(int32_t idt) const { return idt == 0 ? nullptr : Types_->GetType(idt); }
  TDeclEntity* GetEntity(int32_t uid) const { return Entities_.GetEntity(uid); }

  // Takes the cell over; the previous one is freed.
  void SetOMData(PCell cell) { OMData_.reset(cell); }
  const TCell* GetOMData() const { return OMData_.get(); }
  void SetLastUID(int32_t value) { Entities_.LastUID = value; }

  // Live types in IDT order after the given one (none: from the start).
  bool NextType(TType*& type) const;
  // The largest ChangeVersion of all types and of the attributes, sockets and resources in their maps.
  int32_t GetMaxChangeVersion() const;
  // The ChangeVersion equal to the given one if an entity has it, else the smallest one above it;
  // false when neither exists.
  bool FindChangeVersion(int32_t version, int32_t& found) const;
  // The largest UID among all types, the attributes in state base or redefined, the base sockets and
  // the resources in state base or redefined.
  int32_t GetMaxUID() const;
  // Live types, and their live attributes in state base or redefined.
  void CountLive(int32_t& types, int32_t& attrs) const;
  // The consistency check: every finding adds one to the count and, with log, is written to the
  // channel "omDeclaration", which then also gets "проверка завершена ... количество ошибок %d ".
  // Returns the count.
  int32_t Check(bool log, int32_t& count) const;

  std::string MetaUID;
  bool BuildingStandard = false;
  std::string TaskUID;
  int32_t ConstructorVersion = 0;
  int32_t MetaVersion = 0;
  std::string LastChange;
  // Run-time flags, not stored: the cached properties are computed; no IDVs are issued for this
  // application's declaration.
  bool CacheValid = false;
  bool NoIDV = false;
  // Run time, not stored: attribute values are kept at their IDA instead of their map order.
  uint8_t StoreByNumber = 0;
  // Run time, not stored: system references that metadata construction resolves by GUID with the
  // cached properties (the others are on the type list). The class of the application's users and its
  // attribute of the user's local variables (the user's own part of the model); none until bound.
  TType* UserClass = nullptr;
  TAttr* UserVarsAttr = nullptr;
  // The superclass attribute whose value on the root object is the data version; none until bound.
  TAttr* DataVersionAttr = nullptr;

 private:
  // Visits every type and every entity present in the maps.
  template <class F>
  void ForEachEntity(F&& visit) const;

  TDeclList Entities_;
  std::unique_ptr<TTypes> Types_;
  TCellPtr OMData_;
};

}  // namespace kx
