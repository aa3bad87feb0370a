/*
 * Builds a tree of candidate routes by walking attributes recursively from a start class. Scan
 * first works out which types can be compared and makes the functionals, then ScanType offers
 * leaves for an attribute and steps through it into further classes, where ScanType runs again one
 * level deeper. The type flags, the functionals, the shared point and the working address Work_
 * are members reused through the whole recursion, so Work_ has to be set again after a recursion
 * before another condition is asked. A step that leads to nothing is taken out of the tree on the
 * way back.
 */
#include "construction/route_scanner.h"

#include <atomic>

#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "foundation/errors.h"
#include "foundation/index_list.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gRouteScanerLog{nullptr};

const TFuncDelcList& RegistryOutDecls() { return TFuncManager::Instance().GetOutFuncDecls(); }

}  // namespace

void InitRouteScanerUnit() {
  if (!gRouteScanerLog.load()) gRouteScanerLog = new TSysLog(std::string(kScanerLogChannel));
}

// The exchange empties the pointer before the delete, so a later write finds null, and a repeated
// call deletes null.
void DoneRouteScanerUnit() { delete gRouteScanerLog.exchange(nullptr); }

void RouteScanerLog(std::string_view text) {
  if (TSysLog* log = gRouteScanerLog.load()) log->Write(text);
}

// ---- TOutFuncSet ----

int32_t TOutFuncSet::GetCount() const {
  switch (Mode) {
    case ofmNone:
      return 0;
    case ofmAll:
      return RegistryOutDecls().GetCount();
    case ofmList:
      return static_cast<int32_t>(Items.size());
    default:
      RaiseCaseOutOfRange("Mode");
  }
}

int32_t TOutFuncSet::GetItem(int32_t i) const {
  switch (Mode) {
    case ofmNone:
      RaiseKxError(kOutFuncSetModeNone);
    case ofmAll:
      return i;
    case ofmList:
      if (i < 1 || i > static_cast<int32_t>(Items.size())) RaiseBadListIndex();
      return Items[i - 1];
    default:
      RaiseCaseOutOfRange("Mode");
  }
}

const TOutFuncDecl& TOutFuncSet::GetDecl(int32_t i) const {
  return dynamic_cast<const TOutFuncDecl&>(RegistryOutDecls().GetDecl(GetItem(i)));
}

// ---- TRouteScaner ----

// One functional of the set, made once per scan for the class-level questions.
struct TRouteScaner::TScanFunc {
  int32_t Index = 0;
  const TOutFuncDecl* Decl = nullptr;
  std::unique_ptr<TOutgoingFunc> Func;
  bool Excluded = false;  // a special role (1 or 4)
};

TRouteScaner::TRouteScaner(TMetaConstructor* constructor)
    : OutFuncs_(std::make_unique<TOutFuncSet>()), Point_(std::make_unique<TFuncPnt>()), Constructor_(constructor) {
  OutFuncs_->Mode = ofmAll;
}

TRouteScaner::~TRouteScaner() = default;

bool TRouteScaner::BeginScan() {
  TCustomScaner::BeginScan();
  Tree_ = std::make_unique<TMetaRouteTree>();
  return true;
}

std::unique_ptr<TMetaRouteTree> TRouteScaner::Run() {
  TCustomScaner::Run();
  return TakeTree();
}

void TRouteScaner::AddCondition(int kind, std::unique_ptr<TCndCustom> condition, uint8_t operation, bool negate) {
  if (kind < 0 || kind >= kScanConditionKinds) RaiseCaseOutOfRange("AKind");
  std::unique_ptr<TCndList>& list = Conditions_[kind];
  if (!list) list = std::make_unique<TCndList>(operation);
  list->Add(condition.release(), negate);
}

TCndList* TRouteScaner::GetConditions(int kind) const {
  if (kind < 0 || kind >= kScanConditionKinds) RaiseCaseOutOfRange("AKind");
  return Conditions_[kind].get();
}

void TRouteScaner::SetConditions(int kind, std::unique_ptr<TCndList> list) {
  if (kind < 0 || kind >= kScanConditionKinds) RaiseCaseOutOfRange("AKind");
  Conditions_[kind] = std::move(list);
}

bool TRouteScaner::Accepts(int kind, const void* value) const {
  // The value's type is lost in the void*, so a caller must keep to the type of the kind: a
  // TTypeAddr* for the address kinds, a TOutFuncDecl pointer for the two functional kinds. That is
  // why Work_ is cast to TTypeAddr* before the call.
  return EvaluateCondition(Conditions_[kind].get(), const_cast<void*>(value), true);
}

bool TRouteScaner::TypeUsable(const TType* type) const {
  return type && !type->Deleted && type->IDT >= 1 && type->IDT < static_cast<int32_t>(UsableTypes_.size()) &&
         UsableTypes_[type->IDT] == 1;
}

// Marks every live type whose ancestry can be walked without running into a cycle or a type outside the
// list; the inheritance tests of the scan are asked only of those.
void TRouteScaner::PrepareScan() {
  const TDeclaration* declaration = Constructor_->GetDeclaration();
  const int32_t count = declaration ? declaration->Types().GetCount() : 0;
  // kOnWalk marks a type still on the stack, so meeting it again as an ancestor means a cycle. The
  // other two results are final and are reused by later roots. Example: with A deriving from B and
  // B from A, the walk from A pushes B, B meets A in kOnWalk, and both end as kUnusable.
  enum : uint8_t { kUnseen, kOnWalk, kUsable, kUnusable };
  std::vector<uint8_t> state(count + 1, kUnseen);
  struct TFrame {
    const TType* Type;
    int32_t Next;
  };
  std::vector<TFrame> stack;
  for (int32_t idt = 1; idt <= count; ++idt) {
    const TType* root = declaration->Types().GetType(idt);
    if (!root || root->IDT != idt || state[idt] != kUnseen) continue;
    state[idt] = kOnWalk;
    stack.push_back({root, 1});
    while (!stack.empty()) {
      TFrame& top = stack.back();
      uint8_t& mine = state[top.Type->IDT];
      if (top.Next > top.Type->Ancestors.GetCount()) {
        if (mine == kOnWalk) mine = kUsable;
        const bool unusable = mine == kUnusable;
        stack.pop_back();
        // One bad ancestor spoils the type that was waiting for it, and so on down the stack.
        if (unusable && !stack.empty()) state[stack.back().Type->IDT] = kUnusable;
        continue;
      }
      const TType* ancestor = top.Type->Ancestors.GetItem(top.Next++);
      const bool listed = ancestor && ancestor->IDT >= 1 && ancestor->IDT <= count &&
                          declaration->Types().GetType(ancestor->IDT) == ancestor;
      if (!listed) {
        mine = kUnusable;
      } else if (state[ancestor->IDT] == kUnseen) {
        state[ancestor->IDT] = kOnWalk;
        stack.push_back({ancestor, 1});
      } else if (state[ancestor->IDT] == kOnWalk) {
        // a cycle: every type on the walk reaches it
        for (const TFrame& f : stack) state[f.Type->IDT] = kUnusable;
      } else if (state[ancestor->IDT] == kUnusable) {
        mine = kUnusable;
      }
    }
  }
  UsableTypes_.assign(count + 1, 0);
  for (int32_t idt = 1; idt <= count; ++idt) UsableTypes_[idt] = state[idt] == kUsable ? 1 : 0;

  Funcs_.clear();
  const TFuncManager& registry = TFuncManager::Instance();
  const int32_t funcCount = OutFuncs_->GetCount();
  for (int32_t i = 1; i <= funcCount; ++i) {
    TScanFunc f;
    f.Index = OutFuncs_->GetItem(i);
    // An entry whose class is not bound cannot answer the class-level questions: it offers nothing.
    if (!registry.IsBound(kFuncKindOutgoing, f.Index)) continue;
    std::unique_ptr<TFuncEx> made = registry.CreateFunc(kFuncKindOutgoing, f.Index);
    auto* outgoing = dynamic_cast<TOutgoingFunc*>(made.get());
    // A failed cast leaves the object with `made`, which frees it; ownership passes to Func after
    // the cast has succeeded.
    if (!outgoing || !outgoing->GetDecl()) continue;
    made.release();
    f.Func.reset(outgoing);
    f.Decl = outgoing->GetDecl();
    f.Excluded = (outgoing->GetUsageFlags() & (kFuncUsageSpecial | kFuncUsagePresenceTest)) != 0;
    Funcs_.push_back(std::move(f));
  }
}

void TRouteScaner::Scan() {
  NodesVisited_ = 0;
  if (!Tree_) Tree_ = std::make_unique<TMetaRouteTree>();
  // Must come before the first TypeUsable call, which reads the flags made here.
  PrepareScan();
  const TDeclaration* declaration = Constructor_->GetDeclaration();
  Target_ = RouteTypeOf(declaration, TargetIDT);
  // With no usable target FuncGivesLeaves refuses every functional, yet the walk still runs and
  // placeholders at the depth limit are still added.
  if (!TypeUsable(Target_)) Target_ = nullptr;
  if (MaxDepth == 0) MaxDepth = 10;
  if (MinDepth == 0) MinDepth = 1;
  TType* start = RouteTypeOf(declaration, StartIDT);
  if (TypeUsable(start)) ScanType(*start, *Tree_, 1, StartInWholeArray, true);
  Funcs_.clear();
}

void TRouteScaner::ScanType(TType& type, TMetaRouteTree& node, int32_t depth, bool wholeArray, bool settable) {
  // Depth 1 is the start class. With MaxDepth 2 the attributes at depths 1 and 2 are examined, and
  // a step to depth 3 yields this placeholder. It also keeps the node above it from being dropped
  // as empty in AddInterimNode.
  if (depth > MaxDepth) {
    node.Add(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>()));
    ++NodesVisited_;
    return;
  }
  const TAttrs& attrs = type.Attrs();
  for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
    if (attrs.IsHole(ida)) continue;
    TAttr* attr = attrs.GetAttr(ida);
    if (!attr || attr->Deleted) continue;
    // Set again for each attribute because the recursion below StepThrough leaves Work_ at a
    // deeper type.
    Work_.IDT = type.IDT;
    Work_.IDA = ida;
    Work_.Elem = 0;
    // MinDepth holds back leaves but not steps: with MinDepth 2 the start class offers no leaves
    // and is still walked through.
    if (MinDepth <= depth && depth <= MaxDepth && Accepts(kScanLeafAttr, static_cast<TTypeAddr*>(&Work_))) {
      if (depth == 1 && !Accepts(kScanFirstAttr, static_cast<TTypeAddr*>(&Work_))) continue;
      AddLeaves(type, *attr, node, depth, wholeArray);
    }
    if (!MayStepThrough(*attr, depth)) continue;
    // Element 0 stands for the attribute as a whole, 1 and up for single elements: ElementCount 3
    // gives four steps, 0 to 3, or one step when NoArrayElements is set.
    const int32_t last = attr->IsArray() && !NoArrayElements ? attr->ElementCount : 0;
    for (int32_t elem = 0; elem <= last; ++elem) StepThrough(type, ida, *attr, elem, node, depth, wholeArray, settable);
  }
}

void TRouteScaner::AddLeaves(TType& type, TAttr& attr, TMetaRouteTree& node, int32_t depth, bool wholeArray) {
  const int32_t ida = Work_.IDA;
  const int32_t last = attr.IsArray() ? attr.ElementCount : 0;
  for (const TScanFunc& func : Funcs_) {
    if (!FuncGivesLeaves(func, type, attr)) continue;
    const bool elementFunc = func.Func->IsArrayElementFunc();
    for (int32_t elem = 0; elem <= last; ++elem) {
      Work_.Elem = elem;
      if (!Accepts(kScanLeafElem, static_cast<TTypeAddr*>(&Work_))) continue;
      if (depth == 1 && !Accepts(kScanFirstLeafElem, static_cast<TTypeAddr*>(&Work_))) continue;
      bool whole = false;
      // An element functional gets one leaf with element 0 and no whole flag, whatever the array
      // size. Another functional on an array of 2 gets leaves 1 and 2, plus leaf 0 as a
      // whole-array read if wholeArray is already set or collections are allowed.
      if (elementFunc) {
        if (elem != 0) continue;
      } else if (attr.IsArray() && elem == 0) {
        if (!wholeArray && !AllowCollections) continue;
        whole = true;
      }
      node.Add(std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>(ida, elem, whole, func.Index)));
      ++NodesVisited_;
    }
  }
  Work_.Elem = 0;
}

bool TRouteScaner::FuncGivesLeaves(const TScanFunc& func, TType& type, TAttr& attr) {
  if (func.Excluded) return false;
  const TOutFuncDecl& decl = *func.Decl;
  if (!Accepts(kScanFuncPre, &decl)) return false;
  const uint8_t needed =
      static_cast<uint8_t>((attr.IsList() ? kKindList : kKindSingle) | (attr.IsInterval() ? kKindInterval : kKindAtomic));
  if ((decl.KindMask & needed) != needed) return false;
  const TType* applicable = RouteTypeOf(type.GetDeclaration(), decl.SourceType);
  const TType* value = attr.GetValueType();
  if (!TypeUsable(applicable) || !TypeUsable(value) || !attr.AType) return false;
  if (attr.AType->IsClass() ? !value->IsRelatedTo(applicable) : !value->InheritsFrom(applicable)) return false;
  // Point_ is shared by the tests of all functionals, so it is set to this attribute before the
  // result type and kinds are asked for.
  Point_->Init(&type, &attr, 0, 0);
  const TType* result = func.Func->GetResultType(*Point_);
  const uint8_t kinds = func.Func->GetResultKinds(*Point_);
  if (!Accepts(kScanFunc, &decl)) return false;
  if (!Target_ || !TypeUsable(result) || !TMetaStructAlteration::TypesCompatible(Target_, result)) return false;
  // A result kind outside the mask refuses the functional: kinds 5 with mask 4 leaves 1, so it is
  // refused. With the mask at 0 only a functional reporting no kinds passes.
  if ((kinds & ~ResultKindMask) != 0) return false;
  if (OnlyContextCapable && decl.ElementLink == 0) return false;
  if (!AllowParamFuncs && (decl.NearParamMode != 0 || decl.FarParamMode != 0)) return false;
  return true;
}

// Work_ must already address this attribute with element 0; ScanType sets it and AddLeaves
// restores the element.
bool TRouteScaner::MayStepThrough(TAttr& attr, int32_t depth) const {
  if (Constructor_->GetRelRole(attr) == kRelRoleSorting) return false;
  const TType* value = attr.GetValueType();
  if (!TypeUsable(value) || !value->IsClass()) return false;
  if (!Accepts(kScanDescentAttr, static_cast<const TTypeAddr*>(&Work_))) return false;
  // The prefix binds the levels it covers: with two entries, depths 1 and 2 must match and depth 3
  // is free.
  if (PathPrefix_ && PathPrefix_->GetCount() >= depth && PathPrefix_->GetId(depth) != static_cast<uint32_t>(Work_.IDA))
    return false;
  if (Work_.IDA == kIdaObject) return false;
  return AllowCollections || !attr.IsList();
}

void TRouteScaner::StepThrough(TType& type, int32_t ida, TAttr& attr, int32_t elem, TMetaRouteTree& node,
                               int32_t depth, bool wholeArray, bool settable) {
  Work_.IDT = type.IDT;
  Work_.IDA = ida;
  Work_.Elem = elem;
  if (!Accepts(kScanDescentElem, static_cast<TTypeAddr*>(&Work_))) return;
  const bool getWhole = attr.IsArray() && elem == 0;
  if (getWhole && !wholeArray && !AllowCollections) return;

  const bool relation = Constructor_->GetRelRole(attr) == kRelRoleBase;
  const TAttr* back = relation ? attr.RelatedAttr : nullptr;
  // Settable is lost for good at the first step that is not a base relation, since the result is
  // handed down to deeper levels.
  const bool stepSettable = relation && settable;
  const int32_t lastBack = back && back->IsArray() && !NoArrayElements ? back->ElementCount : 0;
  const bool inherited = type.Attrs().GetState(ida) == amrsInherited;
  // A step is made for each element of the attribute on the other side of the relation, with 0 for
  // its whole; without such an array the loop runs once.
  for (int32_t backElem = 0; backElem <= lastBack; ++backElem) {
    if (PathPrefix_ && PathPrefix_->GetCount() >= depth &&
        PathPrefix_->GetIndex(depth) != static_cast<uint32_t>(backElem))
      continue;
    bool setWhole = false;
    int32_t setType = 0;
    if (stepSettable) {
      setWhole = back && back->IsArray() && backElem == 0;
      if (setWhole && !wholeArray && !AllowCollections) continue;
      setType = inherited ? type.IDT : 0;
    }
    const TInterimMetaRouteUnit step(ida, elem, 0, getWhole, backElem, setType, setWhole);
    // Once a step has taken a whole array, on either side, deeper levels may take whole arrays
    // without AllowCollections.
    AddInterimNodes(type, attr, step, node, depth, wholeArray || getWhole || setWhole, stepSettable);
  }
}

void TRouteScaner::AddInterimNodes(TType&, TAttr& attr, const TInterimMetaRouteUnit& step, TMetaRouteTree& node,
                                   int32_t depth, bool wholeArray, bool settable) {
  TType* value = attr.GetValueType();
  const bool narrowed = attr.IsNarrowed();
  TType* first = narrowed ? value : attr.AType;
  // IDT 0 marks a step that stays with the attribute's AType; a narrowed attribute names its value
  // type instead.
  if (TypeUsable(first)) AddInterimNode(*first, step, narrowed ? value->IDT : 0, node, depth, wholeArray, settable);
  if (NoChildTypes) return;
  // the descendant classes of the value type, depth first: a class, then its own descendants
  struct TChildWalk {
    TType* Parent;
    TType* Child;
  };
  std::vector<TChildWalk> walk{{value, nullptr}};
  // A class with several parents can be met more than once, so the count of nodes made here is
  // capped by the size of the type table, which ends the walk in any case.
  const int32_t limit = static_cast<int32_t>(UsableTypes_.size());
  int32_t made = 0;
  while (!walk.empty() && made < limit) {
    TChildWalk& top = walk.back();
    if (!top.Parent->NextChildType(top.Child)) {
      walk.pop_back();
      continue;
    }
    TType* child = top.Child;
    if (!TypeUsable(child) || !child->IsClass()) continue;
    ++made;
    AddInterimNode(*child, step, child->IDT, node, depth, wholeArray, settable);
    walk.push_back({child, nullptr});
  }
}

void TRouteScaner::AddInterimNode(TType& scanned, const TInterimMetaRouteUnit& step, int32_t getIDT,
                                  TMetaRouteTree& node, int32_t depth, bool wholeArray, bool settable) {
  auto unit = std::make_unique<TInterimMetaRouteUnit>(step.IDA, step.GetElem, getIDT, step.GetWholeArray,
                                                      step.SetElem, step.SetTypeIDT, step.SetWholeArray);
  node.Add(std::make_unique<TMetaRouteTree>(std::move(unit)));
  ++NodesVisited_;
  TMetaRouteTree& child = *node.GetLast();
  ScanType(scanned, child, depth + 1, wholeArray, settable);
  // The recursion adds below child and not beside it, so child is still the last node and
  // DeleteLast removes the right one.
  if (child.GetCount() == 0) node.DeleteLast();
}

}  // namespace kx
