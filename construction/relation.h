#pragma once
// TRelation: the virtual model object of a relation between two classes, addressed by one of its two
// end attributes (this end); the other end is its opposite attribute. The constructor's CreateRelation
// fills and applies a new one.
//
// Both ends carry the relation word (byte 0 multiplicity, 1 kind, 2 direction, 3 role 1). The kind
// decides each end's physics and element count (GetRelationPhysic, GetRelationElementCount) and forces
// the multiplicity of every kind but embedding and enumeration. A new relation is built in one
// conglomerate, so deleting either end deletes the whole relation: both ends, then the back connection
// that computes the second end from the first (and, for accordance, chain and chaotic kinds, the first
// from the second). A bound relation changes only its multiplicity (embedding and enumeration), and
// its kind between single and hierarchy on a class related to itself (with a warning).
#include <cstdint>
#include <memory>
#include <string>

#include "construction/virtual_meta.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/meta_constructor.h"

namespace kx {

class TAttr;
class TType;
class TVAttr;

// The physics and element count of an end of kind 1..9 and direction (0 forward, else backward); a
// kind outside raises "CASE OUT OF RANGE: Kind".
uint8_t GetRelationPhysic(uint8_t kind, uint8_t direction);
int32_t GetRelationElementCount(uint8_t kind, uint8_t direction, int32_t multiplicity);
// 2 for transfer, the given one for embedding and enumeration, 1 for every other kind.
int32_t GetForcedMultiplicity(uint8_t kind, int32_t multiplicity);

class TRelation : public TVirtualMeta {
  KX_CLASS(TRelation, TVirtualMeta)
 public:
  // The virtual constructor: bound and empty.
  explicit TRelation(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}
  // Bound to the relation of which the address is an end; with load, Refresh.
  TRelation(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> address);
  // A new relation, to be filled and applied.
  static std::unique_ptr<TRelation> CreateNew(TMetaConstructor* constructor);

  void Load() override;
  void Store() override;
  void Erase() override;
  void Validate() override;
  void AfterStore() override;

  // This end's attribute; none while AttrAddr is absent or names nothing.
  TAttr* GetAttr() const;
  // The other end; raises "Оппозитный атрибут не получен" without one.
  TAttr* GetOtherAttr() const;
  // This end's declared type.
  TType* GetValueClass() const;

  // The setters free what is held and take the given address (none allowed).
  void SetAttrAddr(std::unique_ptr<TAttrAddr> address) { AttrAddr = std::move(address); }
  void SetThisClass(std::unique_ptr<TTypeAddr> address) { ThisClass = std::move(address); }
  void SetOtherClass(std::unique_ptr<TTypeAddr> address) { OtherClass = std::move(address); }
  void SetThisClassKey(std::unique_ptr<TElemAddr> address) { ThisClassKey = std::move(address); }
  void SetOtherClassKey(std::unique_ptr<TElemAddr> address) { OtherClassKey = std::move(address); }

  int32_t Multiplicity = 0;
  std::string ThisName;
  std::string OtherName;
  uint8_t RelKind = rkBUNG;
  // After Load this end's direction byte; before a creation, which end the relation addresses once
  // stored (0 the end in ThisClass).
  uint8_t Direction = 0;
  std::unique_ptr<TAttrAddr> AttrAddr;
  std::unique_ptr<TTypeAddr> ThisClass;
  std::unique_ptr<TTypeAddr> OtherClass;
  std::unique_ptr<TElemAddr> ThisClassKey;
  std::unique_ptr<TElemAddr> OtherClassKey;

 private:
  struct TRelationEndPlan {
    int32_t OwnerIDT = 0;
    std::string Name;
    int32_t ValueIDT = 0;
    uint8_t Direction = 0;
    const TElemAddr* Key = nullptr;
  };
  // GetAttr, or the clear refusal.
  TAttr& BoundAttr() const;
  void StoreBound();
  void StoreNew();
  std::unique_ptr<TVAttr> CreateEnd(const TRelationEndPlan& plan);
  void AddBackConnection(const TVAttr& end, const TElemAddr* key, int32_t backIDA, bool option7);
  void AddSettingConnection();
  // The class that owns the second end of a relation just built.
  int32_t SecondOwnerIDT_ = 0;
};

}  // namespace kx
