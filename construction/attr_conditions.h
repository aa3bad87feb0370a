#pragma once
// Attribute conditions: small predicates over model addresses that the route scanner hangs on its
// condition lists (which attributes a route may pass through or end at, which array elements it may
// use). Each is a TCndCustom, so it carries the NOT flag and combines in a TCndList; the flag is applied
// by whoever evaluates the condition (EvaluateCondition), never by CheckAddr.
//
// The value checked is a model address passed as `TTypeAddr*` (an attribute address or an element
// address). Every check resolves it in the current declaration of the global metadata constructor at
// the moment of the check, so a condition built once stays valid while the model changes. An address of
// the wrong kind, an address naming no attribute, or no constructor or declaration gives false.
//
// Checks allocate nothing: they resolve the address once, read a bit or two of the attribute and answer.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "foundation/conditions.h"
#include "objmodel/meta_addresses.h"

namespace kx {

class TAttr;

// Checks an attribute address (TAttrAddr or a descendant).
class TOMC_AttrAddrCustom : public TCndCustom {
  KX_CLASS(TOMC_AttrAddrCustom, TCndCustom)
 public:
  // The context is a TTypeAddr*; anything but an attribute address gives false.
  bool Check(void* context) override;
  // ---- virtual operation added ----
  virtual bool CheckAddr(const TAttrAddr& address) = 0;
};

// Checks an element address (TElemAddr).
class TOMC_ElemAddrCustom : public TCndCustom {
  KX_CLASS(TOMC_ElemAddrCustom, TCndCustom)
 public:
  // The context is a TTypeAddr*; anything but an element address gives false.
  bool Check(void* context) override;
  // ---- virtual operation added ----
  virtual bool CheckAddr(const TElemAddr& address) = 0;
};

// The address's IDA is one of the listed IDAs (searched from the first).
class TOMC_AttrIDA : public TOMC_AttrAddrCustom {
  KX_CLASS(TOMC_AttrIDA, TOMC_AttrAddrCustom)
 public:
  TOMC_AttrIDA() = default;
  // Add of each in parameter order: callers pass 0 for the unused places.
  TOMC_AttrIDA(int32_t ida1, int32_t ida2, int32_t ida3, int32_t ida4);
  TOMC_AttrIDA(std::initializer_list<int32_t> idas);
  explicit TOMC_AttrIDA(const std::vector<int32_t>& idas);

  // Appends the IDA; 0 is ignored.
  void Add(int32_t ida);
  // The NOT flag, and from another TOMC_AttrIDA its whole list (the old entries are gone).
  void Assign(const TCndCustom& other) override;
  bool CheckAddr(const TAttrAddr& address) override;

  int32_t GetCount() const { return static_cast<int32_t>(IDAs_.size()); }
  // Entry n, 1-based; outside the list raises the list's index error.
  int32_t GetItem(int32_t n) const;

 private:
  std::vector<int32_t> IDAs_;
};

// The held address and the checked one name the same attribute: both reach the identical type in the
// current declaration and have the same IDA, whatever path they take.
class TOMC_AttrIsEqual : public TOMC_AttrAddrCustom {
  KX_CLASS(TOMC_AttrIsEqual, TOMC_AttrAddrCustom)
 public:
  TOMC_AttrIsEqual() = default;
  // Takes the address over.
  explicit TOMC_AttrIsEqual(std::unique_ptr<TAttrAddr> address) : Addr_(std::move(address)) {}

  // Frees the held address and takes the given one (none allowed: nothing is then equal).
  void SetAddr(std::unique_ptr<TAttrAddr> address) { Addr_ = std::move(address); }
  const TAttrAddr* GetAddr() const { return Addr_.get(); }
  // The NOT flag and, from another TOMC_AttrIsEqual, a copy of its address: a copied condition
  // compares with the same attribute rather than with nothing.
  void Assign(const TCndCustom& other) override;
  bool CheckAddr(const TAttrAddr& address) override;

 private:
  std::unique_ptr<TAttrAddr> Addr_;
};

// The attribute is a list (list kind 1 or 2).
class TOMC_AttrIsList : public TOMC_AttrAddrCustom {
  KX_CLASS(TOMC_AttrIsList, TOMC_AttrAddrCustom)
 public:
  bool CheckAddr(const TAttrAddr& address) override;
};

// The attribute's relation kind is embedding.
class TOMC_AttrIsEmbedding : public TOMC_AttrAddrCustom {
  KX_CLASS(TOMC_AttrIsEmbedding, TOMC_AttrAddrCustom)
 public:
  bool CheckAddr(const TAttrAddr& address) override;
};

// The attribute is not a list, or it is a list whose key is unique (option 3).
class TOMC_AttrIsUniqueKey_ListOnly : public TOMC_AttrAddrCustom {
  KX_CLASS(TOMC_AttrIsUniqueKey_ListOnly, TOMC_AttrAddrCustom)
 public:
  bool CheckAddr(const TAttrAddr& address) override;
};

// The attribute is an array and the element is 0, the main element that stands for the whole array.
class TOMC_ElemIsArrayMain : public TOMC_ElemAddrCustom {
  KX_CLASS(TOMC_ElemIsArrayMain, TOMC_ElemAddrCustom)
 public:
  bool CheckAddr(const TElemAddr& address) override;
};

// The attribute the address names in the current declaration of the global constructor; none when
// there is no constructor, no declaration or no such live attribute.
TAttr* ConditionAttrOf(const TAttrAddr& address);

}  // namespace kx
