#pragma once
// Model addresses: a declared entity named by numbers instead of by reference. A type address is an
// IDT with an optional path of steps; an attribute address adds an IDA, an element address an element
// number, a socket address an IDS. Metadata construction keeps addresses rather than pointers because
// the declaration it works on is altered, re-read and rolled back inside a modification session: an
// address stays valid across that, compares by value, copies, and resolves again against whichever
// declaration is current. They are in-memory objects only; the outward addresses (om_addresses.h)
// convert to and from them.
//
//   TTypeAddr                IDT, Path (owned, absent by default)
//     TAttrAddr              + IDA
//       TElemAddr            + Elem (0 the main element, 1..ElementCount the elements of an array)
//       TSocketAddr          + IDS
//
// A path step whose IDT is not 0 switches to that type; a step whose IDT is 0 goes through attribute
// IDA of the current type and continues at its declared type (AType). An absent path and a path
// without steps mean the same everywhere.
//
// Ownership: every copy, clone and list entry is a new object owned by whoever receives it; the lists
// free their addresses. Resolving: an IDT that is 0 or beyond the type list raises the list's index
// error (so does the text of an attribute, element or socket address whose IDT is 0); a path step, IDA
// or IDS that names nothing resolves to none.
// Comparing: IsEqual compares numbers only (two paths to one type are not equal), IsSameEntity
// compares the types reached in a declaration by identity, then the numbers. An address of another
// kind than the receiver's (neither its class nor a descendant) is never equal nor the same entity.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kx_object.h"
#include "foundation/text.h"

namespace kx {

class TDeclaration;
class TDeclEntity;
class TType;
class TAttr;
class TSocket;
class TTypeList;

inline constexpr std::string_view kTypeNotSetText = "[тип не задан]"_cp;
inline constexpr std::string_view kAttrNotSetText = ".[атрибут не занан]"_cp;
inline constexpr std::string_view kTypeNotInList = "тип в списке не найден"_cp;

// One step of a path.
class TMetaPathElem : public TObject {
  KX_CLASS(TMetaPathElem, TObject)
 public:
  TMetaPathElem() = default;
  TMetaPathElem(int32_t ida, int32_t idt) : IDA(ida), IDT(idt) {}
  void Assign(const TMetaPathElem& source) {
    IDA = source.IDA;
    IDT = source.IDT;
  }
  std::unique_ptr<TMetaPathElem> Clone() const { return std::make_unique<TMetaPathElem>(IDA, IDT); }
  bool operator==(const TMetaPathElem& other) const { return IDA == other.IDA && IDT == other.IDT; }

  int32_t IDA = 0;
  int32_t IDT = 0;
};

// The steps of a path in walking order, indexed from 1.
class TMetaPath : public TObject {
  KX_CLASS(TMetaPath, TObject)
 public:
  TMetaPath() = default;
  TMetaPath(const TMetaPath&) = delete;
  TMetaPath& operator=(const TMetaPath&) = delete;

  void AddStep(int32_t ida, int32_t idt) { Steps_.push_back(std::make_unique<TMetaPathElem>(ida, idt)); }
  // Takes the step over; returns its index.
  int32_t Add(std::unique_ptr<TMetaPathElem> step);
  // Step n; n outside 1..count raises the index-list error.
  TMetaPathElem& GetItem(int32_t n) const;
  int32_t GetCount() const { return static_cast<int32_t>(Steps_.size()); }
  // 0 for an absent path.
  static int32_t GetCount(const TMetaPath* path) { return path ? path->GetCount() : 0; }
  // Clears, then appends copies of the other path's steps (none for an absent one).
  void Assign(const TMetaPath* source);
  // A deep copy; none for an absent path.
  static std::unique_ptr<TMetaPath> Clone(const TMetaPath* path);
  // Same count and every step equal in both numbers; absent counts as empty.
  static bool Equal(const TMetaPath* a, const TMetaPath* b);

 private:
  std::vector<std::unique_ptr<TMetaPathElem>> Steps_;
};

class TTypeAddr : public TObject {
  KX_CLASS(TTypeAddr, TObject)
 public:
  TTypeAddr() = default;
  explicit TTypeAddr(int32_t idt) : IDT(idt) {}
  TTypeAddr(const TTypeAddr&) = delete;
  TTypeAddr& operator=(const TTypeAddr&) = delete;

  // ---- virtual operations, in this order ----
  // Writes the address's text into `text`: "[тип не задан]" for IDT 0, else the name of the type
  // reached; attribute kinds add "." and the attribute's name, or ".[атрибут не занан]" for IDA 0.
  virtual void GetText(const TDeclaration& declaration, std::string& text) const;
  // Copies the fields that the source has of this class (the path deeply); the rest stay as they are.
  virtual void Assign(const TTypeAddr& source);
  // Equal numbers; false for none.
  virtual bool IsEqual(const TTypeAddr* other) const;
  // The entity addressed (a type, an attribute, or a socket); none when a step names nothing.
  virtual TDeclEntity* Resolve(const TDeclaration& declaration) const;
  // A new object of this address's own class with the same values.
  std::unique_ptr<TTypeAddr> Clone() const;
  // Both reach the identical entity in the declaration; false for none.
  virtual bool IsSameEntity(const TDeclaration& declaration, const TTypeAddr* other) const;

  // A plain type address with the type part (IDT and path) of any address.
  static std::unique_ptr<TTypeAddr> CopyTypeAddr(const TTypeAddr& address);
  // IDT; 0 for none.
  static int32_t GetIDT(const TTypeAddr* address) { return address ? address->IDT : 0; }
  // The type reached; none for none.
  static TType* GetType(const TTypeAddr* address, const TDeclaration& declaration);
  TType* GetType(const TDeclaration& declaration) const { return GetType(this, declaration); }
  // The IDT of the type reached (differs from IDT when the path leads elsewhere); 0 when none.
  int32_t GetTargetIDT(const TDeclaration& declaration) const;

  const TMetaPath* GetPath() const { return Path_.get(); }
  // Frees the old path and takes the new one (none allowed).
  void SetPath(std::unique_ptr<TMetaPath> path) { Path_ = std::move(path); }
  // The path, made empty on first use.
  TMetaPath& EnsurePath();
  // Appends a step, making the path when absent.
  void AddStep(int32_t ida, int32_t idt) { EnsurePath().AddStep(ida, idt); }

  int32_t IDT = 0;

 protected:
  // The type part equal in numbers.
  bool TypePartEqual(const TTypeAddr& other) const;

 private:
  std::unique_ptr<TMetaPath> Path_;
};

class TAttrAddr : public TTypeAddr {
  KX_CLASS(TAttrAddr, TTypeAddr)
 public:
  TAttrAddr() = default;
  TAttrAddr(int32_t idt, int32_t ida) : TTypeAddr(idt), IDA(ida) {}
  // The type part assigned from the address (which stays the caller's).
  static std::unique_ptr<TAttrAddr> CreateFrom(const TTypeAddr& type, int32_t ida);
  static std::unique_ptr<TAttrAddr> CopyAttrAddr(const TTypeAddr& address);

  void GetText(const TDeclaration& declaration, std::string& text) const override;
  void Assign(const TTypeAddr& source) override;
  bool IsEqual(const TTypeAddr* other) const override;
  TDeclEntity* Resolve(const TDeclaration& declaration) const override;
  bool IsSameEntity(const TDeclaration& declaration, const TTypeAddr* other) const override;

  TAttr* GetAttr(const TDeclaration& declaration) const;

  int32_t IDA = 0;
};

class TElemAddr : public TAttrAddr {
  KX_CLASS(TElemAddr, TAttrAddr)
 public:
  TElemAddr() = default;
  TElemAddr(int32_t idt, int32_t ida, int32_t elem) : TAttrAddr(idt, ida), Elem(elem) {}
  static std::unique_ptr<TElemAddr> CreateFrom(const TAttrAddr& attr, int32_t elem);
  static std::unique_ptr<TElemAddr> CopyElemAddr(const TTypeAddr& address);

  void Assign(const TTypeAddr& source) override;
  bool IsEqual(const TTypeAddr* other) const override;
  bool IsSameEntity(const TDeclaration& declaration, const TTypeAddr* other) const override;

  // Elem is 0 and the attribute is an array.
  bool IsArrayMain(const TDeclaration& declaration) const;

  int32_t Elem = 0;
};

class TSocketAddr : public TAttrAddr {
  KX_CLASS(TSocketAddr, TAttrAddr)
 public:
  TSocketAddr() = default;
  TSocketAddr(int32_t idt, int32_t ida, int32_t ids) : TAttrAddr(idt, ida), IDS(ids) {}
  static std::unique_ptr<TSocketAddr> CreateFrom(const TAttrAddr& attr, int32_t ids);
  static std::unique_ptr<TSocketAddr> CopySocketAddr(const TTypeAddr& address);

  void Assign(const TTypeAddr& source) override;
  bool IsEqual(const TTypeAddr* other) const override;
  TDeclEntity* Resolve(const TDeclaration& declaration) const override;
  bool IsSameEntity(const TDeclaration& declaration, const TTypeAddr* other) const override;

  TSocket* GetSocket(const TDeclaration& declaration) const;

  int32_t IDS = 0;
};

// Resolving: the type reached, the attribute and the socket of an address (see the header).
TType* FindTypeByAddr(const TDeclaration& declaration, const TTypeAddr& address);
TAttr* FindAttrByAddr(const TDeclaration& declaration, const TAttrAddr& address);
TSocket* FindSocketByAddr(const TDeclaration& declaration, const TSocketAddr& address);

// An owning list of type addresses, indexed from 1; the order is significant.
class TTypeAddrL : public TObject {
  KX_CLASS(TTypeAddrL, TObject)
 public:
  TTypeAddrL() = default;
  TTypeAddrL(const TTypeAddrL&) = delete;
  TTypeAddrL& operator=(const TTypeAddrL&) = delete;

  // Takes the address over.
  void Add(std::unique_ptr<TTypeAddr> address);
  // Nothing for IDT 0 / for no type.
  void AddIDT(int32_t idt);
  void AddType(const TType* type);
  int32_t GetCount() const { return static_cast<int32_t>(Items_.size()); }
  // Index outside 1..count raises the index-list error.
  TTypeAddr& GetItem(int32_t index) const;
  // Item 1; none when empty.
  TTypeAddr* First() const { return Items_.empty() ? nullptr : Items_.front().get(); }
  // The index of the first address of that IDT; 0 when none.
  int32_t IndexOfIDT(int32_t idt) const;
  void Delete(int32_t index);
  // Deletes the first address of that IDT; when none, raises "тип в списке не найден" when asked to.
  void Remove(int32_t idt, bool raiseWhenMissing);
  void Clear() { Items_.clear(); }
  // Clears, then appends a clone of every address of the other list.
  void Assign(const TTypeAddrL& source);
  std::unique_ptr<TTypeAddrL> Clone() const;
  // Clears, then one address per type of the list in order; none leaves the list empty.
  void LoadFromTypeList(const TTypeList* types);
  // Clears the type list, then appends the declaration's type of each address's IDT (the path is not
  // walked).
  void StoreToTypeList(const TDeclaration& declaration, TTypeList& types) const;
  // Same count, and every address, resolved in the declaration of the list's first type, is in the
  // type list (membership only).
  bool SameAsTypeList(const TTypeList& types) const;

 private:
  std::vector<std::unique_ptr<TTypeAddr>> Items_;
};

// An owning list of addresses of any kind, indexed from 1.
class TAddrList : public TObject {
  KX_CLASS(TAddrList, TObject)
 public:
  TAddrList() = default;
  TAddrList(const TAddrList&) = delete;
  TAddrList& operator=(const TAddrList&) = delete;

  void Add(std::unique_ptr<TTypeAddr> address);
  // When an equal address is listed, false and the caller keeps its address; else the list takes it
  // (the caller's pointer is cleared) and true.
  bool AddUnique(std::unique_ptr<TTypeAddr>& address);
  int32_t GetCount() const { return static_cast<int32_t>(Items_.size()); }
  TTypeAddr& GetItem(int32_t index) const;
  void Delete(int32_t index);
  // The first listed entry equal to the address (the entry's IsEqual); its index in `index`.
  bool IndexOf(const TTypeAddr& address, int32_t& index) const;
  // The last entry whose entity in the declaration has the UID; its index in `index`.
  bool FindByUID(const TDeclaration& declaration, int32_t uid, int32_t& index) const;

 private:
  std::vector<std::unique_ptr<TTypeAddr>> Items_;
};

}  // namespace kx
