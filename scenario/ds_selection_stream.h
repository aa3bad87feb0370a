#pragma once
// The selection: what the server half of a data source hands its client half after every refresh (the
// window of rows, the current row, the list's state, per row the object, its extra objects and the
// values of the selection contexts), and its byte stream (doc/selection_stream.md).
//
// The server writes a TDSSelection with WriteTo into a cell write stream; the client reads it with
// ReadFrom into its own selection. The reader takes bytes from the twin: every count, length and cell
// is checked against the bytes left, negative counts, a modification mode outside 0..2 and a scroll-map
// flag other than 0 or 1 are refused. A damaged stream raises (the stream's read or length error, or
// "Повреждена выборка: ...") and leaves the selection as it was: the stream is read whole into a second
// selection first, whose content then moves into this one, reusing the rows already held.
//
// Ownership: a selection owns its rows, scroll map, sort key and marks record; a row owns its objects
// and value cells; an object owns its data cell and address. One thread at a time.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cell_streams.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TAttrSelectionContext;

inline constexpr std::string_view kSelectionDamaged = "Повреждена выборка: "_cp;

// Rights bits.
inline constexpr uint8_t kSelCanCreate = 1, kSelCanModify = 2, kSelCanDelete = 4;
// Navigation bits.
inline constexpr uint8_t kSelHasBefore = 1, kSelHasAfter = 2, kSelCanGoBack = 4, kSelCanGoForward = 8;

// Which rows of a selection the client had already: the row now at position p was at the old position
// (p itself before start; then, with shift > 0, none below start + shift, else p - shift; with
// shift <= 0, none from row count + shift on, else p - shift). A row's flag is 1 when its data is new.
class TDSScrollMap {
 public:
  // The old position, or -1 for none.
  int32_t GetOldPosition(int32_t p) const;
  // False past the end.
  bool IsNew(int32_t p) const;
  void SetNew(int32_t p);
  // Stores both and recomputes every flag.
  void Shift(int32_t start, int32_t shift);
  // New positions are flagged new.
  void SetRowCount(int32_t n);
  int32_t GetRowCount() const { return static_cast<int32_t>(flags_.size()); }
  int32_t GetStart() const { return start_; }
  int32_t GetShift() const { return shift_; }

  void WriteTo(TStream& stream) const;
  // Raises for a negative or oversized count or a flag other than 0 or 1.
  static std::unique_ptr<TDSScrollMap> ReadFrom(TCellReadStream& stream);

 private:
  int32_t start_ = 0;
  int32_t shift_ = 0;
  std::vector<uint8_t> flags_;
};

class TDSSelectionObj {
 public:
  TDSSelectionObj() = default;
  ~TDSSelectionObj();
  TDSSelectionObj(const TDSSelectionObj&) = delete;
  TDSSelectionObj& operator=(const TDSSelectionObj&) = delete;

  // The tuple the client's value reader reads attribute values from; none when empty.
  const TCell* GetData() const { return data_; }
  void SetData(PCell cell);  // taken over
  const TOMDObjAddr* GetAddr() const { return addr_.get(); }
  void SetAddr(std::unique_ptr<TOMDObjAddr> addr) { addr_ = std::move(addr); }

  // Exchanges data and address with the other object.
  void SwapContent(TDSSelectionObj& other);
  void WriteTo(TStream& stream) const;
  void ReadFrom(TCellReadStream& stream);

 private:
  PCell data_ = nullptr;  // owned
  std::unique_ptr<TOMDObjAddr> addr_;
};

class TDSSelectionRow {
 public:
  TDSSelectionObj& Main() { return main_; }
  const TDSSelectionObj& Main() const { return main_; }

  // The extra object with an equal address, else a new one appended with a copy of the address.
  TDSSelectionObj& FindOrAddExtra(const TOMDObjAddr& address);
  int32_t GetExtraCount() const { return static_cast<int32_t>(extras_.size()); }
  TDSSelectionObj& GetExtra(int32_t i) const { return *extras_.at(i); }

  // The value cell of the selection context with the number (1-based), none when absent.
  const TCell* GetValue(int32_t number) const;
  // Takes the cell over (none clears the field).
  void SetValue(int32_t number, PCell cell);
  // The number of value fields, the last one set included.
  int32_t GetValueCount() const { return static_cast<int32_t>(values_.size()); }

  // Exchanges the whole content with the other row (the row objects stay where they are).
  void SwapContent(TDSSelectionRow& other);
  void WriteTo(TStream& stream) const;
  void ReadFrom(TCellReadStream& stream);

 private:
  TDSSelectionObj main_;
  std::vector<std::unique_ptr<TDSSelectionObj>> extras_;
  std::vector<TCellPtr> values_;  // field i at i - 1
};

class TDSSelection {
 public:
  TDSSelection() = default;
  ~TDSSelection();
  TDSSelection(const TDSSelection&) = delete;
  TDSSelection& operator=(const TDSSelection&) = delete;

  void WriteTo(TStream& stream) const;
  // Replaces the content from the stream (see above); the report flag stays.
  void ReadFrom(TCellReadStream& stream);

  int32_t GetRowCount() const { return rowCount_; }
  // Sets the row count; rows held past it are dropped.
  void SetRowCount(int32_t n);
  // The number of rows held (created so far).
  int32_t GetHeldRowCount() const { return static_cast<int32_t>(rows_.size()); }
  // The row at the position, an empty one made when the position has none.
  TDSSelectionRow& GetRow(int32_t position);
  // The row at the current position; none when it is negative or not below the rows held.
  TDSSelectionRow* GetCurrentRow() const;

  const TOMAttrAddr* GetSortKey() const { return sortKey_.get(); }
  void SetSortKey(std::unique_ptr<TOMAttrAddr> key) { sortKey_ = std::move(key); }
  TDSScrollMap* GetScrollMap() const { return scrollMap_.get(); }
  void SetScrollMap(std::unique_ptr<TDSScrollMap> map) { scrollMap_ = std::move(map); }

  // The marks of the selection contexts: false without a marks record or mark attribute; SetMark
  // makes the record when setting on and stores true, or clears the place.
  bool GetMark(const TAttrSelectionContext& context) const;
  void SetMark(const TAttrSelectionContext& context, bool on);
  const TObjMaker* GetMarks() const { return marks_.get(); }
  void DropMarks() { marks_.reset(); }

  int32_t SequenceNumber = 0;
  uint8_t Filtered = 0;
  int32_t CurrentRow = 0;
  int32_t ListPosition = 0;
  int32_t ListLength = 0;
  uint8_t Rights = 0;
  uint8_t ModifyMode = 0;  // 0 none, 1 editing, 2 creating
  uint8_t Navigation = 0;
  int32_t ActiveLink = 0;
  bool Report = false;  // client only, never streamed

 private:
  void TakeContentOf(TDSSelection& source);

  int32_t rowCount_ = 0;
  std::vector<std::unique_ptr<TDSSelectionRow>> rows_;
  std::unique_ptr<TOMAttrAddr> sortKey_;
  std::unique_ptr<TDSScrollMap> scrollMap_;
  std::unique_ptr<TObjMaker> marks_;
};

}  // namespace kx
