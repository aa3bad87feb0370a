/*
 * Builds, copies, compares and prints routes, which are lists of numbers resolved against a
 * declaration only when they are walked. Units are copied and compared through virtual methods
 * that check the runtime class before casting. Paths and trees own deep copies of their units and
 * count from 1. A tree shares common beginnings between routes: Merge folds one tree into another,
 * and GetRouteOfNode climbs the parent links to turn a node back into a flat route. Resolving and
 * printing both go step by step through RouteStepType, so they agree on which type a step reaches.
 */
#include "objmodel/meta_routes.h"

#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

// ---- units ----

void TMetaRouteUnit::CheckSameClass(const TMetaRouteUnit& other) const {
  if (&other.ClassType() != &ClassType())
    RaiseKxError(std::string(kRouteUnitClassMismatch) + ClassName() + ", " + other.ClassName());
}

// The base unit has no fields, so equal classes already mean equal units; the derived classes
// repeat the class test before they compare fields.
bool TMetaRouteUnit::IsEqual(const TMetaRouteUnit& other, bool) const { return &other.ClassType() == &ClassType(); }

void TMetaRouteUnit::Assign(const TMetaRouteUnit& source) { CheckSameClass(source); }

std::unique_ptr<TMetaRouteUnit> TMetaRouteUnit::Clone(const TMetaRouteUnit* unit) {
  if (!unit) return nullptr;
  // The copy is created from the runtime class of the unit, not from the static type, so the class
  // check in Assign passes and the fields of the derived class are copied too.
  std::unique_ptr<TMetaRouteUnit> copy(static_cast<TMetaRouteUnit*>(unit->ClassType().CreatePlain()));
  copy->Assign(*unit);
  return copy;
}

TInterimMetaRouteUnit::TInterimMetaRouteUnit(int32_t ida, int32_t getElem, int32_t getTypeIDT, bool getWholeArray,
                                             int32_t setElem, int32_t setTypeIDT, bool setWholeArray)
    : IDA(ida),
      GetTypeIDT(getTypeIDT),
      SetElem(setElem),
      GetElem(getElem),
      SetTypeIDT(setTypeIDT),
      GetWholeArray(getWholeArray),
      SetWholeArray(setWholeArray) {}

bool TInterimMetaRouteUnit::IsEqual(const TMetaRouteUnit& other, bool) const {
  // The class has to match before the static_cast below, which checks nothing itself.
  if (&other.ClassType() != &ClassType()) return false;
  const auto& o = static_cast<const TInterimMetaRouteUnit&>(other);
  return IDA == o.IDA && GetTypeIDT == o.GetTypeIDT && SetElem == o.SetElem && GetElem == o.GetElem &&
         SetTypeIDT == o.SetTypeIDT && GetWholeArray == o.GetWholeArray && SetWholeArray == o.SetWholeArray &&
         BackIDA == o.BackIDA;
}

void TInterimMetaRouteUnit::Assign(const TMetaRouteUnit& source) {
  CheckSameClass(source);
  const auto& s = static_cast<const TInterimMetaRouteUnit&>(source);
  IDA = s.IDA;
  GetTypeIDT = s.GetTypeIDT;
  SetElem = s.SetElem;
  GetElem = s.GetElem;
  SetTypeIDT = s.SetTypeIDT;
  GetWholeArray = s.GetWholeArray;
  SetWholeArray = s.SetWholeArray;
  BackIDA = s.BackIDA;
}

std::unique_ptr<TInterimMetaRouteUnit> TInterimMetaRouteUnit::CloneInterim(const TMetaRouteUnit* unit) {
  if (!unit) return nullptr;
  // The class of the copy is fixed here, unlike in Clone, so it is the class check in Assign that
  // refuses a last unit.
  auto copy = std::make_unique<TInterimMetaRouteUnit>();
  copy->Assign(*unit);
  return copy;
}

TLastMetaRouteUnit::TLastMetaRouteUnit(int32_t ida, int32_t elem, bool wholeArray, int32_t outFunc)
    : WholeArray(wholeArray), IDA(ida), Elem(elem), OutFunc(outFunc) {}

bool TLastMetaRouteUnit::IsEqual(const TMetaRouteUnit& other, bool ignoreFunctional) const {
  if (&other.ClassType() != &ClassType()) return false;
  const auto& o = static_cast<const TLastMetaRouteUnit&>(other);
  // With ignoreFunctional, two units that read the same attribute and element through different
  // functionals, say OutFunc 0 and 4, count as equal.
  return WholeArray == o.WholeArray && IDA == o.IDA && Elem == o.Elem && (ignoreFunctional || OutFunc == o.OutFunc);
}

void TLastMetaRouteUnit::Assign(const TMetaRouteUnit& source) {
  CheckSameClass(source);
  const auto& s = static_cast<const TLastMetaRouteUnit&>(source);
  WholeArray = s.WholeArray;
  IDA = s.IDA;
  Elem = s.Elem;
  OutFunc = s.OutFunc;
}

bool SameRouteUnits(const TMetaRouteUnit* a, const TMetaRouteUnit* b, bool ignoreFunctional) {
  // Two missing units are not the same here, whereas SameRoutes treats two missing routes as
  // equal.
  if (!a || !b || &a->ClassType() != &b->ClassType()) return false;
  return a->IsEqual(*b, ignoreFunctional);
}

// ---- path and route ----

int32_t TMetaRoutePath::Add(std::unique_ptr<TInterimMetaRouteUnit> unit) {
  if (!unit) RaiseKxError("TMetaRoutePath.Add: nil");
  Units_.push_back(std::move(unit));
  return GetCount();
}

int32_t TMetaRoutePath::AddStep(int32_t ida, int32_t getElem, int32_t getTypeIDT, bool getWholeArray,
                                int32_t setElem, int32_t setTypeIDT, bool setWholeArray) {
  // The get values come before the set values, in the order of the constructor. The numbers and
  // flags convert into one another silently, so a swapped argument would still compile.
  return Add(std::make_unique<TInterimMetaRouteUnit>(ida, getElem, getTypeIDT, getWholeArray, setElem, setTypeIDT,
                                                     setWholeArray));
}

void TMetaRoutePath::InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> unit) {
  if (!unit) RaiseKxError("TMetaRoutePath.InsertFirst: nil");
  Units_.insert(Units_.begin(), std::move(unit));
}

void TMetaRoutePath::Assign(const TMetaRoutePath& source) {
  if (&source == this) return;
  // The copies are complete before Units_ is replaced, so a failure while cloning leaves the old
  // path intact.
  std::vector<std::unique_ptr<TInterimMetaRouteUnit>> copies;
  copies.reserve(source.Units_.size());
  for (const auto& unit : source.Units_) copies.push_back(TInterimMetaRouteUnit::CloneInterim(unit.get()));
  Units_ = std::move(copies);
}

TInterimMetaRouteUnit& TMetaRoutePath::GetItem(int32_t index) const {
  // Index 1 is Units_[0]; 0 and count + 1 both raise.
  if (index < 1 || index > GetCount()) RaiseKxError("TIndexList.CheckIndex: неверный индекс"_cp);
  return *Units_[index - 1];
}

std::unique_ptr<TMetaRoute> TMetaRoute::CreateTo(int32_t ida, int32_t elem, int32_t outFunc, bool wholeArray) {
  auto route = std::make_unique<TMetaRoute>();
  // The constructor takes wholeArray before outFunc, the reverse of this method's parameters.
  route->Last = TLastMetaRouteUnit(ida, elem, wholeArray, outFunc);
  return route;
}

void TMetaRoute::Assign(const TMetaRoute& source) {
  if (&source == this) return;
  ContextSteps = source.ContextSteps;
  Last.Assign(source.Last);
  Path.Assign(source.Path);
}

std::unique_ptr<TMetaRoute> TMetaRoute::Clone(const TMetaRoute* route) {
  if (!route) return nullptr;
  auto copy = std::make_unique<TMetaRoute>();
  copy->Assign(*route);
  return copy;
}

// ---- trees ----

TMetaRouteTree::~TMetaRouteTree() {
  // The order is explicit because members would otherwise be destroyed in reverse order of
  // declaration; that also puts the children first, but only as long as nobody reorders the
  // fields.
  Children_.clear();
  Unit_.reset();
}

int32_t TMetaRouteTree::Add(std::unique_ptr<TMetaRouteTree> child) {
  if (!child) RaiseKxError("TMetaRouteTree.Add: nil");
  child->Parent_ = this;
  Children_.push_back(std::move(child));
  // The count already includes the new child, so the first child gets Index 1.
  Children_.back()->Index_ = GetCount();
  return GetCount();
}

TMetaRouteTree& TMetaRouteTree::GetItem(int32_t index) const {
  if (index < 1 || index > GetCount()) RaiseKxError("TIndexList.CheckIndex: неверный индекс"_cp);
  return *Children_[index - 1];
}

void TMetaRouteTree::Delete(int32_t index) {
  // Called for its range check alone; the result is not needed.
  GetItem(index);
  Children_.erase(Children_.begin() + (index - 1));
  // Children from the gap onwards move down by one. After Delete(1) on three children, the former
  // second and third get Index 1 and 2.
  for (int32_t i = index; i <= GetCount(); ++i) Children_[i - 1]->Index_ = i;
}

void TMetaRouteTree::DeleteLast() {
  // No later sibling exists, so nothing has to be renumbered; an empty node stays as it is.
  if (!Children_.empty()) Children_.pop_back();
}

void TMetaRouteTree::Assign(const TMetaRouteTree& source) {
  // Parent_ and Index_ are not copied: this node keeps its place in its own tree. Because the
  // clones are made before the old children are freed, the source may even be a node below this
  // one.
  if (&source == this) return;
  // Built aside first, so a failure leaves this node as it was.
  std::unique_ptr<TMetaRouteUnit> unit = TMetaRouteUnit::Clone(source.Unit_.get());
  std::vector<std::unique_ptr<TMetaRouteTree>> children;
  for (const auto& child : source.Children_) children.push_back(Clone(child.get()));
  Unit_ = std::move(unit);
  Children_.clear();
  for (auto& child : children) Add(std::move(child));
}

std::unique_ptr<TMetaRouteTree> TMetaRouteTree::Clone(const TMetaRouteTree* node) {
  if (!node) return nullptr;
  // Clone and Assign call each other down the tree, one level per call. The copied root has no
  // parent and Index 0 until it is added somewhere.
  std::unique_ptr<TMetaRouteTree> copy(static_cast<TMetaRouteTree*>(node->ClassType().CreatePlain()));
  copy->Assign(*node);
  return copy;
}

bool TMetaRouteTree::Merge(const TMetaRouteTree& other) {
  if (IsTop() != other.IsTop()) RaiseKxError(kRouteTreeTopMismatch);
  if (&other == this) return true;
  // The functional counts in this comparison, so leaves that differ only in OutFunc stay separate.
  // Top nodes have no unit to compare and go straight to their children.
  if (!IsTop() && !SameRouteUnits(Unit_.get(), other.Unit_.get(), false)) return false;
  // A child merges into the first of ours that accepts it; children appended here take part in the
  // matching of the later ones. A top node below is refused before anything changes.
  for (const auto& theirs : other.Children_) {
    bool absorbed = false;
    for (size_t i = 0; i < Children_.size() && !absorbed; ++i) {
      // A pair with a unitless node on either side is passed over, as the nested Merge would raise
      // when only one of the two is top.
      if (Children_[i]->IsTop() || theirs->IsTop()) continue;
      absorbed = Children_[i]->Merge(*theirs);
    }
    // Cloning keeps the other tree unchanged. If this node has child A and the other has A and B,
    // A is merged one level down and a copy of B, with its whole subtree, is appended.
    if (!absorbed) Add(Clone(theirs.get()));
  }
  return true;
}

std::unique_ptr<TMetaRoute> GetRouteOfNode(const TMetaRouteTree& node) {
  auto route = std::make_unique<TMetaRoute>();  // freed by its owner on any failure below
  const TMetaRouteTree* current = &node;
  // A leaf fills Last and the climb starts at its parent. An inner node stays the starting point
  // and becomes the final step of the path, with Last left at its defaults.
  if (const TMetaRouteUnit* unit = node.GetUnit(); unit && unit->Is<TLastMetaRouteUnit>()) {
    route->Last.Assign(*unit);
    current = node.GetParent();
  }
  for (; current && !current->IsTop(); current = current->GetParent()) {
    const TMetaRouteUnit* unit = current->GetUnit();
    if (!unit->Is<TInterimMetaRouteUnit>()) RaiseKxError(kRouteLeafAboveNode);
    // The climb meets the units from last to first, so each goes to the front. For top, step 3,
    // step 5, leaf 7, Last.IDA is 7, then 5 and 3 are inserted and the path reads 3, 5.
    route->Path.InsertFirst(TInterimMetaRouteUnit::CloneInterim(unit));
  }
  return route;
}

// ---- walking and text ----

TType* RouteTypeOf(const TDeclaration* declaration, int32_t idt) {
  // Numbers count from 1, and 0 means no type; the range is tested before the list is asked.
  if (!declaration || idt < 1 || idt > declaration->Types().GetCount()) return nullptr;
  TType* type = declaration->Types().GetType(idt);
  return type && !type->Deleted ? type : nullptr;
}

TAttr* RouteAttrOf(const TType* type, int32_t ida) {
  // A missing type is passed on as a missing attribute, so callers can chain lookups without
  // testing in between.
  TAttr* attr = type ? type->GetAttr(ida) : nullptr;
  return attr && !attr->Deleted ? attr : nullptr;
}

TType* RouteStepType(const TType* current, const TInterimMetaRouteUnit& step) {
  TAttr* attr = RouteAttrOf(current, step.IDA);
  // The attribute must be live even when GetTypeIDT names the next type by itself.
  if (!attr) return nullptr;
  if (step.GetTypeIDT != 0) return RouteTypeOf(current->GetDeclaration(), step.GetTypeIDT);
  return attr->AType && !attr->AType->Deleted ? attr->AType : nullptr;
}

TType* ResolveRoute(const TType* start, const TMetaRoute* route, TAttr** attr) {
  // Cleared first, so every early return leaves the caller with no attribute.
  if (attr) *attr = nullptr;
  if (!route || !start) return nullptr;
  const TType* current = start;
  for (int32_t i = 1; i <= route->Path.GetCount() && current; ++i) current = RouteStepType(current, route->Path.GetItem(i));
  if (!current) return nullptr;
  // The path may resolve while the final attribute does not: the result is then a type together
  // with a null attribute. With an empty path the start type itself is returned.
  if (attr) *attr = RouteAttrOf(current, route->Last.IDA);
  return const_cast<TType*>(current);
}

namespace {

std::string RouteTypeName(const TDeclaration* declaration, int32_t idt) {
  const TType* type = RouteTypeOf(declaration, idt);
  // A number that resolves to nothing stays visible in the text: 12 gives "?12".
  return type ? type->name : Format("?%d", {idt});
}

std::string RouteAttrCaption(const TAttr* attr, int32_t ida) { return attr ? attr->GetCaption() : Format("?%d", {ida}); }

std::string RouteStepText(const TType* current, const TInterimMetaRouteUnit& step) {
  const TAttr* attr = RouteAttrOf(current, step.IDA);
  std::string text = RouteAttrCaption(attr, step.IDA);
  // Only what departs from the defaults is shown. An attribute captioned Price with GetElem 2 and
  // GetWholeArray set gives "Price[g2](GPA)".
  if (step.GetElem != 0) text += Format("[g%d]", {step.GetElem});
  if (step.SetElem != 0) text += Format("[s%d]", {step.SetElem});
  if (step.GetWholeArray) text += "(GPA)";
  if (step.SetWholeArray) text += "(SPA)";
  const TDeclaration* declaration = current ? current->GetDeclaration() : nullptr;
  // A jump is mentioned only if the type taken differs from the attribute's own value type; naming
  // the same type explicitly adds no text.
  if (step.GetTypeIDT != 0 && step.GetTypeIDT != GetTypeID(attr ? attr->GetValueType() : nullptr))
    text += Format("[get mst переход на ... %s]"_cp, {RouteTypeName(declaration, step.GetTypeIDT)});
  if (step.SetTypeIDT != 0 && step.SetTypeIDT != GetTypeID(current))
    text += Format("[set mst переход на ... %s]"_cp, {RouteTypeName(declaration, step.SetTypeIDT)});
  return text;
}

std::string RouteOutFuncCaption(int32_t number) {
  const TFuncDelcList& decls = TFuncManager::Instance().GetOutFuncDecls();
  // Functional numbers count from 1, and a number outside the list is printed instead of being
  // looked up.
  if (number < 1 || number > decls.GetCount()) return Format("?%d", {number});
  return decls.GetDecl(number).Caption;
}

std::string RouteLastText(const TType* reached, const TLastMetaRouteUnit& last) {
  if (last.IDA == 0) return std::string(kMetaRouteNil);
  std::string text = RouteAttrCaption(RouteAttrOf(reached, last.IDA), last.IDA);
  if (last.Elem != 0) text += Format("[%d]", {last.Elem});
  if (last.WholeArray) text += "(PA)";
  // The functional is left out for 0 and for those the manager reports as equality functionals.
  if (last.OutFunc != 0 && !TFuncManager::Instance().IsEqualityOutFunc(last.OutFunc))
    text += "(" + RouteOutFuncCaption(last.OutFunc) + ")";
  return text;
}

}  // namespace

std::string GetMetaRouteText(const TType* start, const TMetaRoute* route) {
  if (!route) return std::string(kMetaRouteNil);
  std::string text;
  const TType* current = start;
  // The loop does not stop when a type is missing, as ResolveRoute does. Later steps are printed
  // against no type, so a step through attribute 4 appears as "?4" and the text still has all
  // units.
  for (int32_t i = 1; i <= route->Path.GetCount(); ++i) {
    const TInterimMetaRouteUnit& step = route->Path.GetItem(i);
    text += kMetaRouteArrow;
    text += RouteStepText(current, step);
    // Advanced after the text is made, because IDA belongs to the type being left.
    current = RouteStepType(current, step);
  }
  text += kMetaRouteArrow;
  text += RouteLastText(current, route->Last);
  return text;
}

bool SameRoutes(const TMetaRoute* a, const TMetaRoute* b, bool compareFunctionals) {
  // Two missing routes are equal; a missing and an existing one are not.
  if (!a || !b) return a == b;
  if (!a->Last.IsEqual(b->Last, !compareFunctionals)) return false;
  if (a->Path.GetCount() != b->Path.GetCount()) return false;
  // The lengths are equal by now, so the same index is valid in both paths.
  for (int32_t i = 1; i <= a->Path.GetCount(); ++i)
    if (!SameRouteUnits(&a->Path.GetItem(i), &b->Path.GetItem(i), false)) return false;
  return true;
}

const TAtomClass* AtomClassOfType(const TDeclaration* declaration, int32_t idt) {
  return GetTypeAtomClass(RouteTypeOf(declaration, idt));
}

}  // namespace kx
