#pragma once
// Metadata routes: paths through the object model by number.
//
// A route starts at a type, steps through attributes from type to type (its path of interim units)
// and ends at one attribute of the type reached (its last unit), optionally at one element and read
// through one outgoing functional. Units hold numbers (IDT, IDA, element, functional), never
// references, so a route stays valid while the declaration changes. A route tree holds candidate
// routes: each node holds one unit, the top node none, and the path from the top to a node is a route;
// inner nodes hold interim units, leaves last units.
//
// Units of the two classes are never compared or assigned across classes: IsEqual answers false and
// Assign raises. Walking a route never raises on a stale number: a deleted attribute, a hole or a type
// beyond the list resolves to none.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/kx_object.h"

namespace kx {

class TAttr;
struct TAtomClass;
class TDeclaration;
class TType;

// Two blanks, a guillemet, a hyphen and two blanks: what joins the units of a route's text.
inline constexpr std::string_view kMetaRouteArrow = "  «-  "_cp;
inline constexpr std::string_view kMetaRouteNil = "[nil]";
inline constexpr std::string_view kRouteTreeTopMismatch = "ATree.isTop or isTop";
inline constexpr std::string_view kRouteUnitClassMismatch = "Единицы маршрута разных классов: "_cp;
inline constexpr std::string_view kRouteLeafAboveNode = "Маршрут узла дерева проходит через конечную единицу"_cp;

class TMetaRouteUnit : public TObject {
  KX_CLASS(TMetaRouteUnit, TObject)
 public:
  // Units of different classes are never equal.
  virtual bool IsEqual(const TMetaRouteUnit& other, bool ignoreFunctional) const;
  // Copies every field; a unit of another class raises.
  virtual void Assign(const TMetaRouteUnit& source);
  // A new unit of the same class assigned from the unit; none for none.
  static std::unique_ptr<TMetaRouteUnit> Clone(const TMetaRouteUnit* unit);

 protected:
  void CheckSameClass(const TMetaRouteUnit& other) const;
};

// One step of a route through attribute IDA of the current type.
class TInterimMetaRouteUnit : public TMetaRouteUnit {
  KX_CLASS(TInterimMetaRouteUnit, TMetaRouteUnit)
 public:
  TInterimMetaRouteUnit() = default;
  TInterimMetaRouteUnit(int32_t ida, int32_t getElem, int32_t getTypeIDT, bool getWholeArray, int32_t setElem,
                        int32_t setTypeIDT, bool setWholeArray);
  bool IsEqual(const TMetaRouteUnit& other, bool ignoreFunctional) const override;
  void Assign(const TMetaRouteUnit& source) override;
  // Clone; a unit that is not an interim one raises.
  static std::unique_ptr<TInterimMetaRouteUnit> CloneInterim(const TMetaRouteUnit* unit);

  int32_t IDA = 0;
  int32_t GetTypeIDT = 0;  // the type the value is taken as; 0: the attribute's declared type
  int32_t SetElem = 0;     // element of the back attribute when writing; 0: its main element
  int32_t GetElem = 0;     // element read; 0: the main element
  int32_t SetTypeIDT = 0;  // the type the set side writes to; 0: none fixed
  bool GetWholeArray = false;
  bool SetWholeArray = false;
  int32_t BackIDA = 0;  // attribute of the set side; 0: the other end of IDA's relation
};

// The end of a route.
class TLastMetaRouteUnit : public TMetaRouteUnit {
  KX_CLASS(TLastMetaRouteUnit, TMetaRouteUnit)
 public:
  TLastMetaRouteUnit() = default;
  TLastMetaRouteUnit(int32_t ida, int32_t elem, bool wholeArray, int32_t outFunc);
  // WholeArray, IDA and Elem equal, and OutFunc unless ignored.
  bool IsEqual(const TMetaRouteUnit& other, bool ignoreFunctional) const override;
  void Assign(const TMetaRouteUnit& source) override;

  bool WholeArray = false;
  int32_t IDA = 0;      // 0: no final attribute (an intermediate node of a tree)
  int32_t Elem = 0;     // 0: the main element
  int32_t OutFunc = 0;  // outgoing functional number; 0: the standard one
};

// False when a is none or the classes differ; else a.IsEqual(b, ignoreFunctional).
bool SameRouteUnits(const TMetaRouteUnit* a, const TMetaRouteUnit* b, bool ignoreFunctional);

// The steps of a route in walking order, indexed from 1.
class TMetaRoutePath : public TObject {
  KX_CLASS(TMetaRoutePath, TObject)
 public:
  int32_t Add(std::unique_ptr<TInterimMetaRouteUnit> unit);
  int32_t AddStep(int32_t ida, int32_t getElem, int32_t getTypeIDT, bool getWholeArray, int32_t setElem,
                  int32_t setTypeIDT, bool setWholeArray);
  void InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> unit);
  void Assign(const TMetaRoutePath& source);
  void Clear() { Units_.clear(); }
  // Index outside 1..count raises.
  TInterimMetaRouteUnit& GetItem(int32_t index) const;
  int32_t GetCount() const { return static_cast<int32_t>(Units_.size()); }

 private:
  std::vector<std::unique_ptr<TInterimMetaRouteUnit>> Units_;
};

class TMetaRoute : public TObject {
  KX_CLASS(TMetaRoute, TObject)
 public:
  TMetaRoute() = default;
  // An empty path and a last unit of the four values.
  static std::unique_ptr<TMetaRoute> CreateTo(int32_t ida, int32_t elem, int32_t outFunc, bool wholeArray);
  // Copies ContextSteps, the last unit and the path.
  void Assign(const TMetaRoute& source);
  // None for none.
  static std::unique_ptr<TMetaRoute> Clone(const TMetaRoute* route);

  TLastMetaRouteUnit Last;
  TMetaRoutePath Path;
  // Leading steps laid as context steps by the builders of a connection; never compared.
  int32_t ContextSteps = 0;
};

// One node of a route tree; owns its unit and children.
class TMetaRouteTree : public TObject {
  KX_CLASS(TMetaRouteTree, TObject)
 public:
  TMetaRouteTree() = default;
  // None for a top node.
  explicit TMetaRouteTree(std::unique_ptr<TMetaRouteUnit> unit) : Unit_(std::move(unit)) {}
  // Frees the children first, then the unit.
  ~TMetaRouteTree() override;

  // Takes the child over: its Parent becomes this node, its Index the new count, which is answered.
  int32_t Add(std::unique_ptr<TMetaRouteTree> child);
  // Index outside 1..count raises.
  TMetaRouteTree& GetItem(int32_t index) const;
  int32_t GetCount() const { return static_cast<int32_t>(Children_.size()); }
  TMetaRouteTree* GetLast() const { return Children_.empty() ? nullptr : Children_.back().get(); }
  bool IsTop() const { return Unit_ == nullptr; }
  // Frees the child and its subtree; the later children's Index follows their new position.
  void Delete(int32_t index);
  void DeleteLast();
  TMetaRouteUnit* GetUnit() const { return Unit_.get(); }
  void SetUnit(std::unique_ptr<TMetaRouteUnit> unit) { Unit_ = std::move(unit); }
  TMetaRouteTree* GetParent() const { return Parent_; }
  int32_t GetIndex() const { return Index_; }

  // The unit becomes a clone of the other's, the children clones of its children, in order.
  void Assign(const TMetaRouteTree& source);
  static std::unique_ptr<TMetaRouteTree> Clone(const TMetaRouteTree* node);
  // Merges the other tree into this one; false when the two units differ. A top node with a non-top
  // node raises "ATree.isTop or isTop" and changes nothing. The other tree is left unchanged.
  bool Merge(const TMetaRouteTree& other);

 private:
  int32_t Index_ = 0;
  std::unique_ptr<TMetaRouteUnit> Unit_;
  TMetaRouteTree* Parent_ = nullptr;
  std::vector<std::unique_ptr<TMetaRouteTree>> Children_;
};

// The route from the top of the node's tree to the node; an inner node gives Last.IDA 0. A last unit
// above the node raises (nothing is handed out).
std::unique_ptr<TMetaRoute> GetRouteOfNode(const TMetaRouteTree& node);

// The live type IDT of the declaration; none for 0, a number beyond the list or a deleted type.
TType* RouteTypeOf(const TDeclaration* declaration, int32_t idt);
// The live attribute IDA of the type; none for none, a hole, a slot beyond the map or a deleted one.
TAttr* RouteAttrOf(const TType* type, int32_t ida);
// The type after one step from the current type: GetTypeIDT when set, else the declared type of the
// step's attribute; none when either is missing.
TType* RouteStepType(const TType* current, const TInterimMetaRouteUnit& step);
// The type the route's path reaches from the start, and the final attribute; none for no route, or when
// a step names a missing attribute or type.
TType* ResolveRoute(const TType* start, const TMetaRoute* route, TAttr** attr);
// The route as text: each unit after the arrow; "[nil]" for no route and in place of a last unit that
// names no attribute; a missing attribute shows "?" and its IDA.
std::string GetMetaRouteText(const TType* start, const TMetaRoute* route);
// Equal last units (OutFunc only when compared) and paths equal unit by unit; ContextSteps ignored.
bool SameRoutes(const TMetaRoute* a, const TMetaRoute* b, bool compareFunctionals);
// The atom class holding values of type IDT of the declaration; none for a missing type.
const TAtomClass* AtomClassOfType(const TDeclaration* declaration, int32_t idt);

}  // namespace kx
