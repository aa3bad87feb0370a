#pragma once
// TDataListVal: the engine's view of a list kept in list storage (objmodel/value_views.h, TOuterListVal)
// and the list-view factory of the data engine's view factory (MakeValView).
//
// The view names its stored list by the list identifier (IDL) that the owner's cell holds, and works
// on it through a stored-list cursor (engine/data_list.h) opened on first use in the calling thread's
// session state (a read state reads, a write state changes). A keyed list stores (key cell, data cell)
// per element; a keyless list stores the element's value as the key cell and no data cell, so it is
// kept in order of its values. Cells are an atom's raw data with fill kind 1, or no bytes and kind 2
// for an empty atom. The cursor compares cells through two scratch atoms of the key type (keyless: the
// data type): none before any cell, then TAtomValue::Compare; data equality through two data atoms.
//
// Find modes are the cursor's: 0 the first element with the key; 1 the last element whose key is not
// greater; 2 the element before the first whose key is not less; 3 the place after the last element not
// greater. Errors of the cursor (EKxList) pass through; PushPosition and PopPosition without storage
// raise "Список не открыт".
//
// Lifetime: the cursor and the scratch atoms live until CloseCursor, Release or the view's end; the
// view must not outlive the session whose state the cursor holds. A view is used by one thread.
#include <cstdint>
#include <memory>

#include "engine/data_list.h"
#include "objmodel/value_views.h"

namespace kx {

class THDSPoint;
struct TValViewShape;

inline constexpr std::string_view kListIdCellDamaged = "Идентификатор списка поврежден: %d байт"_cp;
inline constexpr std::string_view kListWithoutSession = "Список хранилища открыт вне сессии данных"_cp;

class TDataListVal : public TOuterListVal {
  KX_CLASS(TDataListVal, TOuterListVal)

 public:
  // TOuterListVal.Create: the view of stored list idl (0: none yet).
  explicit TDataListVal(uint32_t idl = 0);
  ~TDataListVal() override;

  int32_t Count() override;
  int32_t GetPosition() override;
  void SetPosition(int32_t position) override;
  void Insert(const TAtomValue* key, const TAtomValue& data) override;
  void DeleteCurrent() override;
  bool Find(int32_t mode, const TAtomValue* key, const TAtomValue* data) override;
  int32_t MoveBy(int32_t n) override;
  void First() override;
  void Last() override;
  void PushPosition() override;
  void PopPosition() override;
  void CloseCursor() override;

  uint32_t GetListId() const override { return id_; }
  void SetListId(uint32_t idl) override;
  void EnsureList() override;
  void EnsureCursor() override;
  // Also forgets the identifier: the view then reads as a list without storage.
  void DropStorage() override;

  // The 4-byte identifier from the cell at the point (no cell or an empty one: 0; any other size raises
  // "Идентификатор списка поврежден", a NODE "Ячейка значения повреждена: на месте атома узел").
  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // The identifier as a 4-byte value with fill kind 1; bits 2-4 of the flag byte stay.
  void SaveToPoint(THDSPoint& point) override;
  // The context, then the source's identifier: both views work on the same stored list.
  void Assign(const TCustomVal& source, bool deep) override;
  // Then identifier 0.
  void Release() override;
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TDataListVal>(); }

  // The cursor (none until opened); for tests and benchmarks.
  TDataList* Cursor() const { return cursor_.get(); }

 protected:
  void LoadCurrentData(TAtomValue& atom) override;
  void LoadCurrentKey(TAtomValue& atom) override;

 private:
  TState2& SessionState() const;
  void InstallComparison();
  void DropCursor();
  // The cell of an atom as the list stores it; none for none.
  static PCell AtomCell(const TAtomValue* atom);
  // The key and data cells of an element (keyless: the data as the key, no data cell).
  void ElementCells(const TAtomValue* key, const TAtomValue* data, TCellPtr& keyCell, TCellPtr& dataCell);
  int CompareKeyCells(const TCell* given, const TCell* stored);
  bool DataCellsEqual(const TCell* a, const TCell* b);
  static void LoadCell(const TCell* cell, TAtomValue& atom);

  uint32_t id_ = 0;
  std::unique_ptr<TDataList> cursor_;
  std::unique_ptr<TAtomValue> dataScratch1_, dataScratch2_;
  std::unique_ptr<TAtomValue> keyScratch1_, keyScratch2_;
};

// The data engine's list views: list kind 1 a detached copy of the inner list at the point (an empty
// one without a point), kind 2 the stored list whose identifier the point's cell holds; key type,
// complex and uniqueness from the shape. Installed by the engine's start-up (SetListViewFactory).
std::unique_ptr<TListVal> MakeEngineListView(uint8_t listKind, THDSPoint* point, const TValViewShape& shape);

}  // namespace kx
