#pragma once
// The metadata constructor's own addresses of a type (with a path of attribute steps), an attribute
// and a socket, as far as the object-model addresses (objmodel/om_addresses.h) convert to and from
// them. Resolution against a declaration belongs to metadata construction.
#include <cstdint>
#include <vector>

namespace kx {

// The steps of a type address's path; an element's number is the step's attribute number.
class TMetaPath {
 public:
  struct TElement {
    int32_t Number = 0;
    int32_t Kind = 0;
  };
  int32_t GetElementCount() const { return static_cast<int32_t>(Elements_.size()); }
  // Element n (from 1); n outside 1..count raises the index-list error.
  const TElement& GetElement(int32_t n) const;
  void AddElement(int32_t number, int32_t kind) { Elements_.push_back({number, kind}); }
  void SetPath(const TMetaPath& other) { Elements_ = other.Elements_; }
  void Clear() { Elements_.clear(); }

 private:
  std::vector<TElement> Elements_;
};

class TTypeAddr {
 public:
  explicit TTypeAddr(int32_t idt = 0) : IDT_(idt) {}
  virtual ~TTypeAddr() = default;
  int32_t GetIDT() const { return IDT_; }
  TMetaPath& Path() { return Path_; }
  const TMetaPath& Path() const { return Path_; }

 private:
  int32_t IDT_;
  TMetaPath Path_;
};

class TAttrAddr : public TTypeAddr {
 public:
  TAttrAddr(const TTypeAddr& type, int32_t ida) : TTypeAddr(type), IDA_(ida) {}
  int32_t GetIDA() const { return IDA_; }

 private:
  int32_t IDA_;
};

class TSocketAddr : public TAttrAddr {
 public:
  TSocketAddr(const TAttrAddr& attr, int32_t ids) : TAttrAddr(attr), IDS_(ids) {}
  int32_t GetIDS() const { return IDS_; }

 private:
  int32_t IDS_;
};

}  // namespace kx
