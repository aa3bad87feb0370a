#pragma once
// The route scanner: walks the object model from a starting class and collects, as a route tree, every
// route that ends in an attribute value that could feed a given target (a value source, the key or
// filter of a sorting, a parameter of a functional). Every leaf is one candidate route, read through one
// outgoing functional; inner nodes are the steps. Route pickers scan a level or two at a time: below
// MaxDepth a placeholder leaf (a last unit with every field 0) marks a branch that was cut there, and a
// picker extends it by scanning that branch's class again.
//
// TOutFuncSet says which outgoing functionals the leaves may end in. TRouteScaner holds the settings,
// eight condition lists (see TRouteScaner::AddCondition) and the tree of the last scan; Run runs the
// scanning job and hands the tree over.
//
// The scan never follows what it cannot walk: types whose ancestry runs in a cycle are left out (they
// are neither scanned nor compared), a relation whose other end is missing steps back through nothing,
// and the scan is bounded by MaxDepth and the model's size.
//
// The scanner is used on the designer's thread, inside or outside a modification session.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/conditions.h"
#include "foundation/job_manager.h"
#include "foundation/text.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/meta_routes.h"
#include "platform/kx_object.h"
#include "values/path_atoms.h"

namespace kx {

class TAttr;
class TMetaConstructor;
class TOutFuncDecl;
class TOutgoingFunc;
class TType;

inline constexpr std::string_view kScanerLogChannel = "omScaner";
inline constexpr std::string_view kOutFuncSetModeNone = "Mode = ofmNone";

inline constexpr uint8_t ofmNone = 0;  // no functionals
inline constexpr uint8_t ofmAll = 1;   // every outgoing declaration of the registry, in registry order
inline constexpr uint8_t ofmList = 2;  // the listed registry indices, in the order added

// The outgoing functionals a scan may end in.
class TOutFuncSet : public TObject {
  KX_CLASS(TOutFuncSet, TObject)
 public:
  // Mode 0 with an empty list.
  TOutFuncSet() = default;

  // Appends a registry index in any mode (the list is used only in mode 2).
  void Add(int32_t index) { Items.push_back(index); }
  // 0 in mode 0, the size of the registry's outgoing list in mode 1, the item count in mode 2; another
  // mode raises "CASE OUT OF RANGE: Mode".
  int32_t GetCount() const;
  // Entry i, 1-based: i itself in mode 1, item i in mode 2; mode 0 raises "Mode = ofmNone", another mode
  // "CASE OUT OF RANGE: Mode", an i outside the items of mode 2 the list's index error.
  int32_t GetItem(int32_t i) const;
  // The registry's outgoing declaration of GetItem(i).
  const TOutFuncDecl& GetDecl(int32_t i) const;

  uint8_t Mode = ofmNone;
  std::vector<int32_t> Items;
};

// Condition kinds of TRouteScaner::AddCondition.
inline constexpr int kScanLeafAttr = 0;       // before leaves are offered for an attribute
inline constexpr int kScanLeafElem = 1;       // before each leaf, with the leaf's element
inline constexpr int kScanFirstAttr = 2;      // at depth 1 after kind 0: a rejection drops the attribute
inline constexpr int kScanFirstLeafElem = 3;  // at depth 1, before each leaf, after kind 1
inline constexpr int kScanDescentAttr = 4;    // before stepping through an attribute
inline constexpr int kScanDescentElem = 5;    // before each step, with the step's element
inline constexpr int kScanFunc = 6;           // after the applicability tests of a functional
inline constexpr int kScanFuncPre = 7;        // first, before the other tests of a functional
inline constexpr int kScanConditionKinds = 8;

class TRouteScaner : public TCustomScaner {
 public:
  // The functional set in mode 1, a new working point, no tree; the constructor is not owned.
  explicit TRouteScaner(TMetaConstructor* constructor);
  ~TRouteScaner() override;
  TRouteScaner(const TRouteScaner&) = delete;
  TRouteScaner& operator=(const TRouteScaner&) = delete;

  // The base's begin, then a new empty top node as Tree.
  bool BeginScan() override;
  void Scan() override;

  // Runs the scanning job (a failure passes on after the end step; the partial tree stays in the
  // scanner), then hands the tree over.
  std::unique_ptr<TMetaRouteTree> Run();
  std::unique_ptr<TMetaRouteTree> TakeTree() { return std::move(Tree_); }

  // Kind 0..7: the kind's list is made on first use with the operation (0 AND, 1 OR; a later call does
  // not change it); the condition gets the NOT flag `negate` and is appended, the list owning it. A kind
  // above 7 raises "CASE OUT OF RANGE: AKind" and frees the condition.
  void AddCondition(int kind, std::unique_ptr<TCndCustom> condition, uint8_t operation, bool negate);
  // The kind's list; none until a condition was added. A kind outside 0..7 raises as AddCondition.
  TCndList* GetConditions(int kind) const;
  // Frees the kind's list and takes the given one (none allowed).
  void SetConditions(int kind, std::unique_ptr<TCndList> list);

  // Setters that free the previous object.
  void SetOutFuncs(std::unique_ptr<TOutFuncSet> set) { OutFuncs_ = std::move(set); }
  void SetPathPrefix(std::unique_ptr<TAtomPath> prefix) { PathPrefix_ = std::move(prefix); }
  void SetTree(std::unique_ptr<TMetaRouteTree> tree) { Tree_ = std::move(tree); }
  void SetMinDepth(int32_t depth) { MinDepth = depth; }

  TMetaRouteTree* GetTree() const { return Tree_.get(); }
  TOutFuncSet& GetOutFuncs() const { return *OutFuncs_; }
  const TAtomPath* GetPathPrefix() const { return PathPrefix_.get(); }
  TMetaConstructor* GetConstructor() const { return Constructor_; }
  // Nodes made by the last scan (kept or deleted again), for progress and measurement.
  int64_t GetNodesVisited() const { return NodesVisited_; }

  bool OnlyContextCapable = false;
  int32_t MaxDepth = 0;  // 0: 10
  int32_t TargetIDT = 0;
  uint8_t ResultKindMask = 0;
  bool AllowCollections = false;
  int32_t StartIDT = 0;
  int32_t MinDepth = 0;  // 0: 1
  bool StartInWholeArray = false;
  bool AllowParamFuncs = false;
  bool NoChildTypes = false;
  bool NoArrayElements = false;

 private:
  struct TScanFunc;
  void PrepareScan();
  bool Accepts(int kind, const void* value) const;
  bool TypeUsable(const TType* type) const;
  void ScanType(TType& type, TMetaRouteTree& node, int32_t depth, bool wholeArray, bool settable);
  void AddLeaves(TType& type, TAttr& attr, TMetaRouteTree& node, int32_t depth, bool wholeArray);
  bool FuncGivesLeaves(const TScanFunc& func, TType& type, TAttr& attr);
  bool MayStepThrough(TAttr& attr, int32_t depth) const;
  void StepThrough(TType& type, int32_t ida, TAttr& attr, int32_t elem, TMetaRouteTree& node, int32_t depth,
                   bool wholeArray, bool settable);
  void AddInterimNodes(TType& type, TAttr& attr, const TInterimMetaRouteUnit& step, TMetaRouteTree& node,
                       int32_t depth, bool wholeArray, bool settable);
  void AddInterimNode(TType& scanned, const TInterimMetaRouteUnit& step, int32_t getIDT, TMetaRouteTree& node,
                      int32_t depth, bool wholeArray, bool settable);

  std::unique_ptr<TMetaRouteTree> Tree_;
  std::unique_ptr<TOutFuncSet> OutFuncs_;
  std::array<std::unique_ptr<TCndList>, kScanConditionKinds> Conditions_;
  std::unique_ptr<TAtomPath> PathPrefix_;
  std::unique_ptr<TFuncPnt> Point_;
  TMetaConstructor* Constructor_;

  // State of the running scan.
  std::vector<TScanFunc> Funcs_;
  std::vector<uint8_t> UsableTypes_;  // by IDT: 1 when the type's ancestry is walkable
  TType* Target_ = nullptr;
  TElemAddr Work_;
  int64_t NodesVisited_ = 0;
};

// The unit's log channel "omScaner" (writing does nothing while it is not made).
void InitRouteScanerUnit();
void DoneRouteScanerUnit();
void RouteScanerLog(std::string_view text);

}  // namespace kx
