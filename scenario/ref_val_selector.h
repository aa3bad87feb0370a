#pragma once
// TRefValSelector: works out which objects may be offered when a user chooses the value of a reference
// attribute. From the object model alone (relation kinds, the hierarchy of objects under the standard
// attribute "суперобъект", the sockets of the attribute's functionals) it sets the source: the object
// whose list attribute holds the candidates, the chosen object among them, how far the user has climbed
// along the chain of references that led to the attribute (the call position), and the filters
// (scenario/rvs_filters.h) that cut the candidates down.
//
// Call positions: 1 is the reference attribute itself, k + 1 the attribute reached after k call-path
// steps. Paths are atoms of (IDA, element) items: the prime reference path leads from the prime object
// to the reference attribute (its last step), the call path is the chain of reference steps along
// which the form was reached.
//
// Everything runs in the caller's data session through the engine's object views; the relation kinds,
// opposite attributes, far ends of sockets and sortings come from the global metadata constructor.
// The selector owns every address and path it holds; setting one frees the previous value. Its log
// channel is "omRefValSelector"; each of Exec, Select_Exec, Select_Avail, Up_Exec and Up_Avail writes
// the selector's state to the log before passing an exception on.
//
// The two "fixed" tests walk socket chains of the metadata; both stop answering at kMaxFixDepth levels
// (false), so a cycle of sockets in the metadata ends instead of exhausting the stack.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/kx_object.h"
#include "scenario/rvs_filters.h"

namespace kx {

class TAtomPath;
class TAtomDataAddr;
class TAttr;
class TSocket;
class TType;
class TStructValEx;

inline constexpr std::string_view kFixByCountKind = "not (AFixByCount in [1, 2])";
inline constexpr std::string_view kFixedIdoNil = "FixedIDO = ni";
inline constexpr std::string_view kTransferWithoutElement = "ссылка передаточная, а элемент не указан !!!"_cp;
inline constexpr std::string_view kRvsStateHeader = "================ TRefValSelector ======================= ";
inline constexpr std::string_view kRvsExecTitle = "Exec_Begin";
inline constexpr std::string_view kRvsSelectExecTitle = "Select_Exec ACurOA=%s ACurPos=%d";
inline constexpr std::string_view kRvsSelectAvailTitle = "Select_Avail ACurOA=%s ACurPos=%d";
inline constexpr std::string_view kRvsUpExecTitle = "Up_Exec ACurOA=%s ACurPos=%d";
inline constexpr std::string_view kRvsUpAvailTitle = "Up_Avail ACurOA=%s ACurPos=%d";
inline constexpr std::string_view kRvsNoReferenceAttr = "Ссылочный атрибут не найден: %s"_cp;

// How deep the fixed tests follow socket chains.
inline constexpr int32_t kMaxFixDepth = 16;

// The one-item paths CollectDirectSources answers.
using TRVSPathList = std::vector<std::unique_ptr<TAtomPath>>;

class TRefValSelector : public TObject {
  KX_CLASS(TRefValSelector, TObject)

 public:
  TRefValSelector();
  ~TRefValSelector() override;

  // A selector over the prime object, call path and prime reference path (all taken over).
  static std::unique_ptr<TRefValSelector> Create(std::unique_ptr<TAtomDataAddr> primeObject, uint8_t direction,
                                                 std::unique_ptr<TAtomPath> callPath,
                                                 std::unique_ptr<TAtomPath> primeRefPath);
  void SetPrimeObject(std::unique_ptr<TAtomDataAddr> address);
  void SetPrimeRefPath(std::unique_ptr<TAtomPath> path);
  void SetCallPath(std::unique_ptr<TAtomPath> path);

  // Sets source, chosen object, position and filters from the prime object. True when the source was
  // set by the ordinary rules; false when reference-source sockets set it, or when the selector starts
  // on the value side with an empty call path.
  bool Exec();
  // Moves down to the object at the position (true when it moved); the Avail forms answer the same
  // without changing the selector.
  bool Select_Exec(const TAtomDataAddr& object, int32_t position);
  bool Select_Avail(const TAtomDataAddr& object, int32_t position);
  // Moves up from the object at the position (true when it moved).
  bool Up_Exec(const TAtomDataAddr& object, int32_t position);
  bool Up_Avail(const TAtomDataAddr& object, int32_t position);
  // True when the reference may be chosen freely (prime object and prime reference path set).
  bool IsChoosable();
  // Rebuilds the filter list.
  void BuildFilters();
  // The one-item paths (IDA, element) of every attribute that feeds the attribute directly, found
  // through its incoming sockets recursively, each once.
  std::unique_ptr<TRVSPathList> CollectDirectSources(int32_t idt, int32_t ida, int32_t element);

  // Whether the attribute element of the object is fixed by count (kind 1 or 2; another raises
  // "not (AFixByCount in [1, 2])"): that many of its incoming main sockets of the functional number
  // (link mode 2 or 3, other than the excluded one) reach a filled value. Records the IDO found.
  bool FixedByCount(int32_t kind, TStructValEx& object, const TAttr& attr, int32_t element,
                    const TSocket* excluded, int32_t funcNumber, int32_t depth = 0);
  // Whether the attribute element's value is passed directly (TInFunc_Direct, link mode 2) into a
  // target that is itself fixed. Records the IDO found.
  bool FixedThroughDirect(TStructValEx& object, const TAttr& attr, int32_t element, int32_t depth = 0);
  uint32_t FixedIDO() const { return fixedIDO_; }

  // The state lines (the title when not empty), written to the log.
  std::vector<std::string> StateLines(std::string_view title) const;
  void LogState(std::string_view title) const;

  const TAtomDataAddr* PrimeObject() const { return primeObject_.get(); }
  const TAtomPath* PrimeRefPath() const { return primeRefPath_.get(); }
  const TAtomPath* CallPath() const { return callPath_.get(); }
  const TAtomDataAddr* SourceObject() const { return sourceObject_.get(); }
  const TAtomPath* SourcePath() const { return sourcePath_.get(); }
  const TAtomDataAddr* ChosenObject() const { return chosenObject_.get(); }
  TRVSFilters* Filters() const { return filters_.get(); }
  int32_t Position() const { return position_; }
  int32_t CallPathLength() const;

  uint8_t Direction = 0;     // "Direction": start from the current value's side
  uint8_t ObjHierAvail = 0;  // "ObjHierAvail": navigation inside object hierarchies

 private:
  struct TOwner;
  struct TStepAttr;
  struct TOutcome;

  TOwner OpenOwner() const;
  bool IsListReference() const;
  TStepAttr AttrAfterSteps(const TOwner& owner, int32_t steps) const;
  void SetRootSource(TOutcome& outcome, const TType* type) const;
  bool HierarchyAllowed(const TType* type) const;
  void Store(TOutcome& outcome);
  void Climb(const TOwner& owner);
  void AdjustToDirectFilters(const TOwner& owner);
  void ApplyFilterPositions();
  bool DoExec();
  bool ComputeSelect(const TAtomDataAddr& object, int32_t position, TOutcome& outcome);
  bool ComputeUp(const TAtomDataAddr& object, int32_t position, TOutcome& outcome);
  bool RunMove(bool up, bool store, const TAtomDataAddr& object, int32_t position);
  bool ReferenceSources(const TOwner& owner, bool& anySet);
  void AddDirectFilters(const TOwner& owner, const TAttr& attr, int32_t element, const TAtomPath& path, bool mark,
                        int32_t depth);
  void AddKeyRestrictions(const TOwner& owner, const TAttr& attr, int32_t element, bool listObjectMode);
  void CollectInto(TRVSPathList& list, const TType& type, const TAttr& attr, int32_t element, int32_t depth);

  std::unique_ptr<TAtomDataAddr> primeObject_;
  std::unique_ptr<TAtomPath> primeRefPath_;
  std::unique_ptr<TAtomPath> callPath_;
  int32_t position_ = 0;
  std::unique_ptr<TAtomDataAddr> sourceObject_;
  std::unique_ptr<TAtomPath> sourcePath_;
  std::unique_ptr<TAtomDataAddr> chosenObject_;
  std::unique_ptr<TRVSFilters> filters_;
  uint32_t fixedIDO_ = 0;
};

}  // namespace kx
