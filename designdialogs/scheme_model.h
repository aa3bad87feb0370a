#pragma once
// The scheme model: a diagram of a part of the object model kept as a tree of elements.
//
// An element (TKxSchemeElementCustom) has an id (a braced GUID text), its parent's id, a name, a
// kind-specific entity (TKxSchemeEntity and its kinds), an optional cell of visual properties that the
// canvas editor owns the meaning of, and an ordered list of owned children. Classes and attributes are
// bound to the model only by number (IDT, IDA, element number); a name is computed once, when the
// element is made, and stored with it.
//
// Ownership: a parent owns its children; TKxschemeManager's New... calls hand new elements to the
// caller, PlaceElement hands them to the tree, DeleteElement frees them. References between elements
// (selection, elements to show, a relation point's partner) are ids resolved again from the root with
// FindById, so a reference to a deleted element resolves to none.
//
// Files: WriteTo and ReadFrom map an element tree onto the current record of an index keeper, the
// layout of doc/scheme-file.md. ReadFrom is all-or-nothing: the record is read into a scratch element
// first, and only a whole, sound read replaces the element's content, so a damaged file never leaves
// half a scheme behind to be saved over the good one. Nesting deeper than kMaxSchemeDepth is refused.
//
// Everything here runs on the user-interface thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/index_keeper.h"
#include "platform/kx_object.h"

namespace kx {

class TAttr;
class TKxschemeStore;

// Messages of this unit (Windows-1251).
inline constexpr std::string_view kSchemeNameNotAssigned = "Имя не назначено"_cp;
inline constexpr std::string_view kSchemeNewSchemeCaption = "Новая схема"_cp;
inline constexpr std::string_view kSchemeRefCaptionPrefix = "Переход: "_cp;
inline constexpr std::string_view kSchemeTooDeep = "Схема повреждена: слишком глубокая вложенность элементов"_cp;

// An id is a short string: a length byte and at most 38 characters (a braced GUID text is 38).
inline constexpr int32_t kSchemeIdLength = 38;
inline constexpr int32_t kSchemeIdBytes = kSchemeIdLength + 1;
// Element records nested deeper than this are refused when read (the reader recurses per level).
inline constexpr int32_t kMaxSchemeDepth = 512;

// Element kinds (kind 5 does not exist).
enum TKxSchemeKind : uint8_t {
  skScheme = 1,
  skText = 2,
  skClass = 3,
  skAttr = 4,
  skSchemeRef = 6,
  skRelationPoint1 = 7,
  skRelationPoint2 = 8,
  skArrow = 9,
};
// A set of kinds 0..15, bit k for kind k.
using TKxSchemeKindSet = uint16_t;
constexpr TKxSchemeKindSet SchemeKindBit(uint8_t kind) { return kind < 16 ? TKxSchemeKindSet(1u << kind) : 0; }

// ---- entities ----

class TKxSchemeEntity : public TObject {
  KX_CLASS(TKxSchemeEntity, TObject)
 public:
  // Writes the entity's fields into the keeper's current record (the entity record); nothing here.
  virtual void SaveTo(TCustomIndexKeeper& keeper);
  // Reads them back; a missing value leaves its field as it was.
  virtual void LoadFrom(TCustomIndexKeeper& keeper);
  // The text used as the element's name when the element is made.
  virtual std::string GetCaption() const { return std::string(); }
  // Default box size in report units of 0.1 mm.
  virtual float GetDefaultWidth() const { return 50; }
  virtual float GetDefaultHeight() const { return 50; }

  uint8_t Kind = 0;
};

class TKxSchemeEntityScheme : public TKxSchemeEntity {
  KX_CLASS(TKxSchemeEntityScheme, TKxSchemeEntity)
 public:
  std::string GetCaption() const override { return std::string(kSchemeNewSchemeCaption); }
};

class TKxSchemeEntityRect : public TKxSchemeEntity {
  KX_CLASS(TKxSchemeEntityRect, TKxSchemeEntity)
 public:
  std::string GetCaption() const override { return "Text"; }
  float GetDefaultWidth() const override { return 200; }
};

class TKxSchemeEntityClass : public TKxSchemeEntity {
  KX_CLASS(TKxSchemeEntityClass, TKxSchemeEntity)
 public:
  void SaveTo(TCustomIndexKeeper& keeper) override;
  void LoadFrom(TCustomIndexKeeper& keeper) override;
  // The name of type IDT in the current declaration; a missing type raises the model's lookup error,
  // no declaration at all gives an empty text.
  std::string GetCaption() const override;
  float GetDefaultWidth() const override { return 500; }
  float GetDefaultHeight() const override { return 300; }

  int32_t IDT = 0;
};

class TKxSchemeEntityAttr : public TKxSchemeEntity {
  KX_CLASS(TKxSchemeEntityAttr, TKxSchemeEntity)
 public:
  void SaveTo(TCustomIndexKeeper& keeper) override;
  void LoadFrom(TCustomIndexKeeper& keeper) override;
  // The attribute's caption, with "." and the element's name for an element number other than 0.
  std::string GetCaption() const override;
  float GetDefaultWidth() const override { return 300; }
  float GetDefaultHeight() const override { return 60; }

  int32_t IDT = 0;
  int32_t IDA = 0;
  int32_t Element = 0;
};

class TKxSchemeEntitySchemeRef : public TKxSchemeEntity {
  KX_CLASS(TKxSchemeEntitySchemeRef, TKxSchemeEntity)
 public:
  void SaveTo(TCustomIndexKeeper& keeper) override;
  void LoadFrom(TCustomIndexKeeper& keeper) override;
  std::string GetCaption() const override { return std::string(kSchemeRefCaptionPrefix) + Target; }
  float GetDefaultWidth() const override { return 500; }

  std::string Target;  // the target scheme's name
};

// The common base of both relation points: the id of the point at the other end.
class TKxSchemeEntityCutomPoint : public TKxSchemeEntity {
  KX_CLASS(TKxSchemeEntityCutomPoint, TKxSchemeEntity)
 public:
  void SaveTo(TCustomIndexKeeper& keeper) override;
  void LoadFrom(TCustomIndexKeeper& keeper) override;
  float GetDefaultWidth() const override { return 60; }
  float GetDefaultHeight() const override { return 60; }

  std::string LinkedId;
};

class TKxSchemeEntityRelationPoint : public TKxSchemeEntityCutomPoint {
  KX_CLASS(TKxSchemeEntityRelationPoint, TKxSchemeEntityCutomPoint)
 public:
  void SaveTo(TCustomIndexKeeper& keeper) override;
  void LoadFrom(TCustomIndexKeeper& keeper) override;
  // Attribute IDA of type IDT in the current declaration; a missing type raises the model's lookup
  // error, a missing attribute or no declaration gives none.
  TAttr* GetAttr() const;

  int32_t IDT = 0;
  int32_t IDA = 0;
  int32_t Element = 0;
};

class TKxSchemeEntityRelationPoint1 : public TKxSchemeEntityRelationPoint {
  KX_CLASS(TKxSchemeEntityRelationPoint1, TKxSchemeEntityRelationPoint)
};
class TKxSchemeEntityRelationPoint2 : public TKxSchemeEntityRelationPoint {
  KX_CLASS(TKxSchemeEntityRelationPoint2, TKxSchemeEntityRelationPoint)
};

class TKxSchemeEntityArrow : public TKxSchemeEntity {
  KX_CLASS(TKxSchemeEntityArrow, TKxSchemeEntity)
 public:
  std::string GetCaption() const override { return "Arrow"; }
};

// A new entity of the kind with its kind byte set; a kind outside 1, 2, 3, 4, 6, 7, 8, 9 raises
// "Не реализовано".
std::unique_ptr<TKxSchemeEntity> CreateSchemeEntity(uint8_t kind);

// ---- elements ----

class TKxSchemeElementCustom;
// The owning list behind an element's children.
using TKxSchemeElementList = std::vector<std::unique_ptr<TKxSchemeElementCustom>>;

// Ids of elements, 1-based.
class TKxSchemeElementRefs {
 public:
  void Add(std::string_view id) { ids_.emplace_back(id); }
  void Clear() { ids_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(ids_.size()); }
  // Raises the index-list error outside 1..Count.
  const std::string& Get(int32_t i) const;

 private:
  std::vector<std::string> ids_;
};

class TKxSchemeElementCustom : public TObject {
  KX_CLASS(TKxSchemeElementCustom, TObject)
 public:
  TKxSchemeElementCustom();
  ~TKxSchemeElementCustom() override;

  // 0 for an element without an entity.
  uint8_t GetKind() const { return Entity ? Entity->Kind : 0; }

  // Writes the element and its subtree into the keeper's current record; a scheme element then has the
  // store save the keeper under its name ("Имя не назначено" when the name is empty; nothing is filed).
  void WriteTo(TKxschemeStore& store, TCustomIndexKeeper& keeper);
  // Replaces id, name, entity, visual properties, parent id and children with those of the keeper's
  // current record. A failure (unknown kind, damaged record, too deep, a scheme element read from a
  // record of another kind or named with a path) raises and changes nothing.
  void ReadFrom(TKxschemeStore& store, TCustomIndexKeeper& keeper);

  // This element when its id is the given one, else the first match depth-first; none.
  TKxSchemeElementCustom* FindById(std::string_view id);
  // Takes the child over and appends it (its parent reference becomes this element).
  void AddChild(std::unique_ptr<TKxSchemeElementCustom> child);
  // Takes the child out without freeing it; none when it is not a child of this element.
  std::unique_ptr<TKxSchemeElementCustom> RemoveChild(TKxSchemeElementCustom* child);
  int32_t ChildCount() const { return children_ ? static_cast<int32_t>(children_->size()) : 0; }
  // 1-based; raises the index-list error outside 1..ChildCount.
  TKxSchemeElementCustom* GetChild(int32_t i) const;
  void ClearChildren();
  // Children plus their descendants; the element itself is not counted.
  int32_t DescendantCount() const;
  // The direct children whose kind is in the set and that are not among the excluded, in child order.
  std::vector<TKxSchemeElementCustom*> CollectChildren(TKxSchemeKindSet kinds,
                                                       const std::vector<const TKxSchemeElementCustom*>& excluded) const;

  std::string Id;        // at most 38 characters
  std::string ParentId;  // empty for the root
  std::string Name;
  std::unique_ptr<TKxSchemeEntity> Entity;
  TCellPtr VisualProps;  // an untyped cell, or none
  TKxSchemeElementCustom* Parent = nullptr;
  TObject* Visual = nullptr;  // the current drawing object; never stored

 protected:
  // Called after the element's own fields and children were written or read; nothing here.
  virtual void AfterWrite(TCustomIndexKeeper& keeper);
  virtual void AfterRead(TCustomIndexKeeper& keeper);

 private:
  void WriteRecord(TCustomIndexKeeper& keeper);
  void ReadRecord(TCustomIndexKeeper& keeper, int32_t depth);
  void TakeContentOf(TKxSchemeElementCustom& other);

  std::unique_ptr<TKxSchemeElementList> children_;  // made on first use
};

// ---- the manager ----

class TKxschAction;
class TKxschActionParams;

// The element operations of a scheme, and the global registry of scheme actions. Stateless.
class TKxschemeManager : public TObject {
  KX_CLASS(TKxschemeManager, TObject)
 public:
  // A new element with a new id and a new entity of the kind; no name, no parent.
  std::unique_ptr<TKxSchemeElementCustom> NewElement(uint8_t kind);
  std::unique_ptr<TKxSchemeElementCustom> NewSchemeElement(std::string_view name);
  std::unique_ptr<TKxSchemeElementCustom> NewTextElement();
  std::unique_ptr<TKxSchemeElementCustom> NewClassElement(int32_t IDT);
  std::unique_ptr<TKxSchemeElementCustom> NewAttrElement(int32_t IDT, int32_t IDA);
  std::unique_ptr<TKxSchemeElementCustom> NewSchemeRefElement(std::string_view target);
  struct TRelationPoints {
    std::unique_ptr<TKxSchemeElementCustom> Begin;  // kind 7
    std::unique_ptr<TKxSchemeElementCustom> End;    // kind 8
  };
  // The begin point describes attribute IDA of type IDT; the end point the attribute at the other end
  // of the relation, in the attribute's declared type. Each point's linked id is the other's id.
  TRelationPoints NewRelationPoints(int32_t IDT, int32_t IDA, int32_t element);

  // Appends the element to the parent's children (the root's when no parent is given and the element
  // is not a scheme element) and returns it; the element is handed to the tree. With no parent for a
  // scheme element it stays with the caller and none is returned.
  TKxSchemeElementCustom* PlaceElement(TKxSchemeElementCustom& root, std::unique_ptr<TKxSchemeElementCustom> element,
                                       TKxSchemeElementCustom* parent);
  // Removes and frees the element with its subtree, and a relation point's linked point with its
  // subtree. The root itself is kept (only its children go); an element outside the tree loses its
  // children and stays with its owner. None does nothing.
  void DeleteElement(TKxSchemeElementCustom& root, TKxSchemeElementCustom* element);
  // For a relation point, the element whose id is its linked id; none otherwise.
  TKxSchemeElementCustom* FindLinkedPoint(TKxSchemeElementCustom& root, const TKxSchemeElementCustom& element);
  // Adds the ids of the element (and of its descendants with recursive, parents before children).
  void CollectToShow(const TKxSchemeElementCustom& element, TKxSchemeElementRefs& toShow, bool recursive);
  // The same into the parameters' elements to show.
  void CollectToShow(const TKxSchemeElementCustom& element, TKxschActionParams& params, bool recursive);
  void DetachVisuals(TKxSchemeElementCustom& element, bool recursive);

  // ---- the action registry (one global owning list; the order of registration is the menu order) ----
  // A new instance of the class (which must derive from TKxschAction and be default-constructible),
  // named after the class, appended to the registry; returns it.
  static TKxschAction* RegisterAction(const TClassInfo& actionClass, std::string_view caption);
  static int32_t GetActionCount();
  // 1-based; raises the index-list error outside 1..GetActionCount.
  static TKxschAction* GetAction(int32_t i);
  // Frees every registered action (program end).
  static void ClearActions();

 private:
  void DeleteTree(TKxSchemeElementCustom& root, TKxSchemeElementCustom* element,
                  std::vector<const TKxSchemeElementCustom*>& deleting);
};

}  // namespace kx
