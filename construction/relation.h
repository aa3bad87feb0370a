#pragma once
// TRelation: the virtual model object of a relation between two classes, addressed by one of its two
// end attributes (this end). The constructor's CreateRelation fills and applies a new one.
//
// Its fields are complete; loading, validating, storing and erasing a relation are built together with
// the relation kinds' ends and connections: until then those operations raise "Не реализовано: " and
// their name, and applying a relation changes nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "construction/virtual_meta.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/meta_constructor.h"

namespace kx {

class TAttr;

class TRelation : public TVirtualMeta {
  KX_CLASS(TRelation, TVirtualMeta)
 public:
  // The virtual constructor: bound and empty.
  explicit TRelation(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}
  // A new relation, to be filled and applied.
  static std::unique_ptr<TRelation> CreateNew(TMetaConstructor* constructor);

  void Load() override;
  void Store() override;
  void Erase() override;
  void Validate() override;
  void AfterStore() override;

  // This end's attribute; none while AttrAddr is absent or names nothing.
  TAttr* GetAttr() const;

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
};

}  // namespace kx
