#pragma once
// The common base of what a declaration declares (types, attributes, sockets, resources) and the plain
// list of types used for ancestors and for allowed and forbidden value types.
//
// Identifiers: IDT (a type's 1-based position in the declaration's type list; 1 to 31 are the standard
// types), IDA (an attribute's slot in its type's attribute map; 1 to 4 are the standard attributes of
// classes), IDS (a socket's slot in its attribute's socket map), IDF (a resource's slot in its type's
// resource map) and UID (unique within the declaration; 0 until one is given).
//
// An entity records its declaration but is owned by its map or type list. Destroying an entity takes it
// out of its declaration's entity list (so a lookup by UID never answers a freed entity), clears Deleted
// and Hidden and overwrites UID and ChangeVersion with 88888888, so that a stale reference reads an
// impossible id.
#include <cstdint>
#include <vector>

#include "foundation/kx_object.h"

namespace kx {

class TDeclaration;
class TType;
class TAttr;
class TSocket;
class TResource;

inline constexpr int32_t kDestroyedEntityId = 88888888;
inline constexpr int32_t kDestroyedSocketIDS = 888888;

class TDeclEntity : public TObject {
  KX_CLASS(TDeclEntity, TObject)
 public:
  explicit TDeclEntity(TDeclaration* declaration = nullptr) : Declaration_(declaration) {}
  ~TDeclEntity() override;
  TDeclEntity(const TDeclEntity&) = delete;
  TDeclEntity& operator=(const TDeclEntity&) = delete;

  // ---- virtual operations, in this order ----
  // Called after the declaration is set; a type passes it on to its maps, an attribute to its sockets.
  virtual void DeclarationChanged() {}
  // Takes the source's declaration (then DeclarationChanged) and copies Deleted, UID, ChangeVersion
  // and Hidden. Subclasses extend it.
  virtual void Assign(const TDeclEntity& source);
  // Deleted and Hidden are equal.
  virtual bool SameFlags(const TDeclEntity& other) const;

  TDeclaration* GetDeclaration() const { return Declaration_; }
  void SetDeclaration(TDeclaration* declaration);

  // A deleted entity keeps its slot and UID; iterators and lookups skip it.
  bool Deleted = false;
  int32_t UID = 0;
  int32_t ChangeVersion = 0;
  bool isHidden = false;

 private:
  TDeclaration* Declaration_;
};

// The UID of an entity, 0 for none.
inline int32_t GetEntityUID(const TDeclEntity* entity) { return entity ? entity->UID : 0; }

// A number that changes with every change of an ancestor list (process-wide): caches that follow from
// them (the child index of TTypes) are made again when it moved.
uint64_t TypeListGeneration();
void TypeListsChanged();

// An ordered list of types (1-based), not owning. An ancestor list (ancestry) reports its changes
// through TypeListsChanged.
class TTypeList : public TObject {
  KX_CLASS(TTypeList, TObject)
 public:
  explicit TTypeList(bool ancestry = false) : ancestry_(ancestry) {}
  // Appends; returns the new position.
  int32_t Add(TType* type);
  // Adds only when absent.
  void AddUnique(TType* type);
  // Adds each type of the other list that is absent.
  void AddAll(const TTypeList& list);
  void Assign(const TTypeList& list) {
    items_ = list.items_;
    Changed();
  }
  void Clear() {
    items_.clear();
    Changed();
  }
  // Raises the index-list error for a position outside 1..count.
  void Delete(int32_t position);
  // Removes each type of the other list that is present.
  void RemoveAll(const TTypeList& list);
  bool Contains(const TType* type) const { return IndexOf(type) != 0; }
  // 0 when absent.
  int32_t IndexOf(const TType* type) const;
  // Equal counts and every type of the other list contained.
  bool SameSet(const TTypeList& list) const;
  // No type of this list is in the other.
  bool Disjoint(const TTypeList& list) const;
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // Raises the index-list error for a position outside 1..count.
  TType* GetItem(int32_t position) const;
  // None for none or an empty list.
  static TType* First(const TTypeList* list) {
    return list && !list->items_.empty() ? list->items_.front() : nullptr;
  }

 private:
  void Changed() const {
    if (ancestry_) TypeListsChanged();
  }

  std::vector<TType*> items_;
  bool ancestry_ = false;
};

}  // namespace kx
