#pragma once
// TDataList: the cursor over one stored list (a tree of list nodes, engine/list_nodes.h).
//
// The cursor opens a list by its identifier (the root node's identifier, kept for the list's whole
// life) in an object-service state, positions itself by element number or by key, and inserts and
// deletes elements. Every operation walks one root-to-leaf path; the path holds one node per level.
//
// Nodes are stored data: each node read through the state is checked (CheckListNode) and tied to its
// parent (its total must equal the parent entry's share, its identifier must not repeat on the path,
// the path is at most kMaxListDepth levels), so a damaged tree ends with a clear error and never spins.
// The cursor works on its own copies of the nodes. A change starts from the stored nodes (the path is
// read again) and writes the nodes it changed back through the state once it has succeeded; a change
// that fails writes nothing, and the cursor reads its path again from the store.
//
// Ownership: CurrentKey and CurrentData answer references into the cursor's copy of the leaf, valid
// until the cursor moves or changes the list. Insert takes both cells over, also when it fails.
// Threads: a cursor is used by the thread of the session that holds its state; only the process-wide
// count of open list nodes (OpenListNodeCount) is shared, and it is atomic.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/list_nodes.h"
#include "foundation/errors.h"
#include "objmodel/obj_states.h"

namespace kx {

// The list cursor's error.
class EKxList : public EKxException {
 public:
  explicit EKxList(std::string message) : EKxException(std::move(message)) {}
};

inline constexpr std::string_view kListNotOpen = "Список не открыт"_cp;
inline constexpr std::string_view kCloseOldListFirst = "Сначала закройте старый список"_cp;
inline constexpr std::string_view kPositionOutOfRange = "Позиция выходит за допустимый диапазон"_cp;
inline constexpr std::string_view kSetPositionFirst = "Сначала выставьте позицию"_cp;
inline constexpr std::string_view kWrongListPosition = "Неверная позиция в списке"_cp;
inline constexpr std::string_view kNeedSearchParameter = "Необходимо передать хотя бы один параметр для поиска!"_cp;
inline constexpr std::string_view kDataSearchWarning = "Внимание! Поиск по данным в списке."_cp;
inline constexpr std::string_view kInvalidOperation = "Недопустимая операция !!!!"_cp;
inline constexpr std::string_view kNoInsertPosition = "Позиция для вставки не выставлена"_cp;
inline constexpr std::string_view kNothingToDelete = "Удалять уже нечего"_cp;
inline constexpr std::string_view kWrongPosition = "Неверная позиция"_cp;
inline constexpr std::string_view kNotAListObject = "Вместо списка получен объект"_cp;
inline constexpr std::string_view kNotAListObject1 = "Вместо списка получен объект 1"_cp;
inline constexpr std::string_view kListNodeMissing = "Узел списка не найден: %u"_cp;
inline constexpr std::string_view kListTreeLoop = "Узел списка повторяется в дереве: %u"_cp;
inline constexpr std::string_view kListTreeTooDeep = "Дерево списка глубже %d уровней"_cp;
inline constexpr std::string_view kListCountLimit = "Список не может содержать больше 2147483647 элементов"_cp;
inline constexpr std::string_view kListTotalsDiffer = "Счетчики узла списка %u не сходятся с родителем"_cp;
inline constexpr std::string_view kDataListsLogChannel = "DataLists";

// Levels a sound tree can have: a level is added only when the root splits, which takes 16 times the
// elements of the level below, and counts are 32-bit.
inline constexpr int32_t kMaxListDepth = 12;

// Process-wide count of list nodes held by path steps of every cursor.
int32_t OpenListNodeCount();
// Process-wide count of list nodes read from a store state by every cursor since the start (a measure
// of an operation's cost: it follows the tree's depth).
int64_t ListNodeReadCount();

// One level of a cursor's path: the node held at that level and the entry index within it.
class TDLPathStep {
 public:
  explicit TDLPathStep(TState2* state) : State(state) {}
  TDLPathStep(TDLPathStep&& other) noexcept;
  TDLPathStep& operator=(TDLPathStep&& other) noexcept;
  ~TDLPathStep() { Release(); }

  // Nothing when the node is held already; otherwise releases the held node and, for an identifier
  // other than 0, reads and checks the node (a root when isRoot).
  void SetNode(uint32_t id, bool isRoot);
  // Holds a node the cursor made or changed (counted as an open node).
  void Adopt(uint32_t id, TObjectPtr node);
  // Releases the node and deletes its object in the (write) state.
  void DeleteNode();
  void Release();
  int32_t Count() const { return Node ? NodeCount(Node.get()) : 0; }
  uint32_t NodeId() const { return Node ? Id : 0; }
  const uint8_t* Header() const { return Node ? GetObjectHeaderData(Node.get()) : nullptr; }

  TState2* State;
  uint32_t Id = 0;
  TObjectPtr Node;     // the cursor's copy of the node
  int32_t Position = 0;  // entry index within the node
  bool Dirty = false;  // changed by the running operation, not yet written back
};

class TDataList {
 public:
  TDataList() = default;
  TDataList(const TDataList&) = delete;
  TDataList& operator=(const TDataList&) = delete;
  ~TDataList();

  // A new empty list (a single leaf) in the write state; the cursor stands at position 0.
  void CreateNew(TState2& state);
  // Opens the stored list whose root node is idl; the cursor stands at position 0.
  void CreateOpen(TState2& state, uint32_t idl);
  void Close();
  // Deletes every node of the list in the write state, then closes.
  void Drop();
  bool IsOpen() const { return state_ && id_ != 0; }
  uint32_t ListId() const { return id_; }

  int32_t Count() const { return count_; }
  int32_t GetPosition() const { return position_; }
  // 0 .. Count (Count is the end position).
  void SetPosition(int32_t n);
  // Moves by n elements; past the last element the cursor goes to the end position, before the first
  // to 0. Answers the number of elements moved over (the step onto the end position is not one).
  int32_t MoveBy(int32_t n);
  // Moves toward position + n clamped to 0 .. Count-1.
  int32_t MoveByClamped(int32_t n);

  // The current element's cells (none at the end position); references into the cursor's leaf copy.
  const TCell* CurrentKey();
  const TCell* CurrentData();

  // mode 0: the first element with the key; 1: the last element whose key is not greater; 2: the
  // element before the first whose key is not less; 3: the place after the last element not greater.
  // Answers whether an element with an equal key (and, when data is given, equal data) was met.
  bool Find(int32_t mode, const TCell* key, const TCell* data);
  // Inserts (key, data) at the position (the list takes both cells); the cursor stands on the new
  // element. Callers keep key order by positioning with Find mode 3 first.
  void Insert(PCell key, PCell data);
  // Deletes the current element; the position stays, clamped to the new last element.
  void Delete();

  void PushPosition();
  void PopPosition();

  // The key comparison (none: CompareCells) and the data equality (none: CellsEqual).
  TListKeyCompare KeyCompare;
  TListDataEquals DataEquals;

 private:
  void RequireOpen() const;
  // Takes the state and the root identifier and reads the path to position 0; closed again on failure.
  void Attach(TState2& state, uint32_t id);
  TCustomWriteState2& WriteState() const;
  // Builds the path to the position, reusing the nodes the path holds at each level.
  void BuildPathTo(int32_t position);
  // Reads the path again from the store: count from the root, path to the position clamped.
  void Reload();
  // Descends from the root choosing at each inner level by `choose`; the leaf index by `leafIndex`.
  template <class ChooseInner, class ChooseLeaf>
  void Descend(ChooseInner&& choose, ChooseLeaf&& leafIndex);
  void OpenLevel(size_t level, uint32_t id, int32_t expectedTotal);
  int32_t PositionFromPath() const;
  void SearchKey(const TCell* key, bool upperBound);
  int Compare(const TCell* a, const TCell* b) const;
  bool DataEqual(const TCell* a, const TCell* b) const;
  void ReadCurrent();
  void SplitLevel(size_t level);
  void Flush();
  // Runs a change; on failure drops what it did and reads the path again.
  template <class Change>
  void Change(Change&& change);

  uint32_t id_ = 0;
  TState2* state_ = nullptr;
  int32_t position_ = 0;
  const TCell* currentKey_ = nullptr;
  const TCell* currentData_ = nullptr;
  int32_t count_ = 0;
  std::vector<TDLPathStep> path_;
  bool cacheValid_ = false;
  std::vector<int32_t> positionStack_;
  // Nodes the running change wrote or dropped outside the path: (identifier, node or none to delete).
  std::vector<std::pair<uint32_t, TObjectPtr>> pending_;
};

}  // namespace kx
