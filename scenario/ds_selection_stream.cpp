/*
 * Keeps a selection as held rows, where a row has a main object, extra objects and numbered value
 * cells, and moves it through a byte stream. Writing runs from the selection down through its
 * scroll map and rows to the objects; reading mirrors that order field by field, so a change to
 * one WriteTo needs the same change in its ReadFrom. Incoming counts, flags and address classes
 * are checked on the way. The selection is read into a temporary and then handed over by
 * TakeContentOf, which keeps existing row objects. Marks live in a separate record, addressed by
 * mark attribute and condition code.
 */
#include "scenario/ds_selection_stream.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/routes.h"
#include "scenario/ds_selection.h"
#include "scenario/entity_addresses.h"
#include "values/typed_values.h"

namespace kx {

namespace {

[[noreturn]] void RaiseSelectionDamaged(std::string_view detail) {
  RaiseKxError(std::string(kSelectionDamaged) + std::string(detail));
}

// A count from the stream: not negative, and each counted item needs at least minItemBytes of the bytes
// left, so a damaged count never makes us allocate for items that cannot be there.
int32_t ReadSelectionCount(TCellReadStream& stream, int64_t minItemBytes, std::string_view what) {
  int32_t n = ReadStreamInt(stream);
  // The product is taken in 64 bits so a huge count cannot wrap around and pass. With 40 bytes
  // left and 16 per item, 2 is accepted (32) and 3 raises (48).
  if (n < 0 || static_cast<int64_t>(n) * minItemBytes > stream.Left()) RaiseSelectionDamaged(what);
  return n;
}

// The address of a value cell read from the stream, of exactly class A; none for no cell.
template <class A>
std::unique_ptr<A> ReadSelectionAddr(TCellReadStream& stream, std::string_view what) {
  TCellPtr cell(ReadStreamCell(stream));
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value;
  if (GetCellType(cell.get()) == CELL_ROUTE) {
    try {
      // A route that makes no value is reported as a damaged selection naming the field, like a
      // cell of the wrong type, instead of letting the inner error out.
      value = CreateCustomValueFromCell(cell.get());
    } catch (const std::exception&) {
      value.reset();
    }
  }
  // The comparison is for the exact class, so a derived address is refused too; this is also what
  // makes the static_cast below valid.
  if (!value || &value->ClassType() != &A::StaticClass()) RaiseSelectionDamaged(what);
  return std::unique_ptr<A>(static_cast<A*>(value.release()));
}

void WriteSelectionAddr(TStream& stream, const TCustomValue* address) {
  TCellPtr cell(TCustomValue::SaveToCell(address));
  WriteStreamCell(stream, cell.get());
}

// The place of a context's mark in the marks record: the attribute-address route of the mark
// attribute with the condition code; returned as the record route and the final field.
TRoutePtr SelectionMarkRoute(const TAttrSelectionContext& context, TRouteId& field) {
  // The scratch maker serves just to build the route. It is copied before Leave, which ends the
  // position it describes.
  TObjMaker scratch;
  EnterAttrAddrRoute(scratch, *context.GetMarkAttr(), static_cast<int32_t>(context.GetCondition()));
  TRoutePtr route(CopyRoute(scratch.GetCurrentRoute()));
  scratch.Leave();
  // The last element must be read before it is dropped. SetMark needs the two parts apart, to
  // enter the record and then set the field; GetMark joins them again.
  field = GetRouteLast(route.get());
  RouteDropLast(route.get(), 1);
  return route;
}

}  // namespace

// ---- TDSScrollMap ----

int32_t TDSScrollMap::GetOldPosition(int32_t p) const {
  if (p < start_) return p;
  // Rows were inserted. With start 3 and shift 2, positions 3 and 4 have no old row (-1), and
  // position 5 was 3.
  if (shift_ > 0) return p < start_ + shift_ ? -1 : p - shift_;
  // Rows were removed, so the tail is new. With 10 rows, start 3 and shift -2, position 3 was 5, 7
  // was 9, and 8 and 9 give -1.
  return p >= GetRowCount() + shift_ ? -1 : p - shift_;
}

bool TDSScrollMap::IsNew(int32_t p) const { return p >= 0 && p < GetRowCount() && flags_[p] != 0; }

void TDSScrollMap::SetNew(int32_t p) {
  if (p >= 0 && p < GetRowCount()) flags_[p] = 1;
}

void TDSScrollMap::Shift(int32_t start, int32_t shift) {
  start_ = start;
  shift_ = shift;
  // Needs start_ and shift_ already set, as GetOldPosition reads them. Flags from earlier shifts
  // or SetNew are overwritten, not merged.
  for (int32_t p = 0; p < GetRowCount(); ++p) flags_[p] = GetOldPosition(p) < 0 ? 1 : 0;
}

// Rows added at the end are flagged new; flags of the remaining rows stay, and a negative count
// empties the map.
void TDSScrollMap::SetRowCount(int32_t n) { flags_.resize(std::max(n, 0), 1); }

void TDSScrollMap::WriteTo(TStream& stream) const {
  WriteStreamInt(stream, start_);
  WriteStreamInt(stream, shift_);
  WriteStreamInt(stream, GetRowCount());
  if (!flags_.empty()) stream.WriteBuffer(flags_.data(), static_cast<int64_t>(flags_.size()));
}

std::unique_ptr<TDSScrollMap> TDSScrollMap::ReadFrom(TCellReadStream& stream) {
  auto map = std::make_unique<TDSScrollMap>();
  map->start_ = ReadStreamInt(stream);
  map->shift_ = ReadStreamInt(stream);
  int32_t n = ReadSelectionCount(stream, 1, "число строк карты прокрутки"_cp);
  map->flags_.resize(n);
  if (n > 0) stream.ReadBuffer(map->flags_.data(), n);
  for (uint8_t flag : map->flags_)
    if (flag > 1) RaiseSelectionDamaged("флаг карты прокрутки"_cp);
  return map;
}

// ---- TDSSelectionObj ----

TDSSelectionObj::~TDSSelectionObj() {
  if (data_) FreeCell(data_);
}

void TDSSelectionObj::SetData(PCell cell) {
  // Takes ownership of the cell. Setting the cell already held must not free it, or data_ would
  // dangle.
  if (data_ && data_ != cell) FreeCell(data_);
  data_ = cell;
}

void TDSSelectionObj::SwapContent(TDSSelectionObj& other) {
  std::swap(data_, other.data_);
  std::swap(addr_, other.addr_);
}

void TDSSelectionObj::WriteTo(TStream& stream) const {
  WriteStreamCell(stream, data_);
  WriteSelectionAddr(stream, addr_.get());
}

void TDSSelectionObj::ReadFrom(TCellReadStream& stream) {
  // Both parts are read into locals first, so a damaged address raises with the object unchanged
  // and the new cell freed.
  TCellPtr data(ReadStreamCell(stream));
  std::unique_ptr<TOMDObjAddr> addr = ReadSelectionAddr<TOMDObjAddr>(stream, "адрес объекта"_cp);
  SetData(data.release());
  addr_ = std::move(addr);
}

// ---- TDSSelectionRow ----

TDSSelectionObj& TDSSelectionRow::FindOrAddExtra(const TOMDObjAddr& address) {
  // Returns the existing extra object for an equal address, so repeated calls do not add
  // duplicates. The reference survives later additions, because the vector holds pointers.
  for (const auto& extra : extras_)
    if (TCustomValue::IsEqual(extra->GetAddr(), &address)) return *extra;
  auto extra = std::make_unique<TDSSelectionObj>();
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(address);
  extra->SetAddr(std::move(copy));
  extras_.push_back(std::move(extra));
  return *extras_.back();
}

const TCell* TDSSelectionRow::GetValue(int32_t number) const {
  // Numbers start at 1, so number 1 is values_[0]. A number outside gives the same answer as an
  // empty value.
  if (number < 1 || number > GetValueCount()) return nullptr;
  return values_[number - 1].get();
}

void TDSSelectionRow::SetValue(int32_t number, PCell cell) {
  // Owned from the first line, so the cell is freed also when the number is refused or the call
  // returns early.
  TCellPtr owned(cell);
  if (number < 1) RaiseSelectionDamaged("номер значения"_cp);
  if (number > GetValueCount()) {
    // Clearing a value past the end does not grow the row. Setting number 5 in a row of 2 does,
    // leaving 3 and 4 empty.
    if (!owned) return;
    values_.resize(number);
  }
  values_[number - 1] = std::move(owned);
}

void TDSSelectionRow::SwapContent(TDSSelectionRow& other) {
  main_.SwapContent(other.main_);
  std::swap(extras_, other.extras_);
  std::swap(values_, other.values_);
}

void TDSSelectionRow::WriteTo(TStream& stream) const {
  main_.WriteTo(stream);
  WriteStreamInt(stream, GetExtraCount());
  for (const auto& extra : extras_) extra->WriteTo(stream);
  WriteStreamInt(stream, GetValueCount());
  for (const TCellPtr& value : values_) WriteStreamCell(stream, value.get());
}

void TDSSelectionRow::ReadFrom(TCellReadStream& stream) {
  main_.ReadFrom(stream);
  // An object is at least its two cell sizes.
  int32_t e = ReadSelectionCount(stream, 8, "число дополнительных объектов"_cp);
  std::vector<std::unique_ptr<TDSSelectionObj>> extras;
  extras.reserve(e);
  for (int32_t i = 0; i < e; ++i) {
    extras.push_back(std::make_unique<TDSSelectionObj>());
    extras.back()->ReadFrom(stream);
  }
  // A value takes at least the 4 bytes of its cell size.
  int32_t v = ReadSelectionCount(stream, 4, "число значений"_cp);
  std::vector<TCellPtr> values;
  values.reserve(v);
  for (int32_t i = 0; i < v; ++i) values.emplace_back(ReadStreamCell(stream));
  extras_ = std::move(extras);
  values_ = std::move(values);
}

// ---- TDSSelection ----

TDSSelection::~TDSSelection() = default;

void TDSSelection::SetRowCount(int32_t n) {
  rowCount_ = std::max(n, 0);
  // Only shrinks the held rows. rowCount_ may be larger than what is held, since GetRow makes rows
  // on demand.
  if (GetHeldRowCount() > rowCount_) rows_.resize(rowCount_);
}

TDSSelectionRow& TDSSelection::GetRow(int32_t position) {
  if (position < 0) RaiseSelectionDamaged("позиция строки"_cp);
  while (GetHeldRowCount() <= position) rows_.push_back(std::make_unique<TDSSelectionRow>());
  // Missing rows up to the position were made above, without changing rowCount_.
  return *rows_[position];
}

TDSSelectionRow* TDSSelection::GetCurrentRow() const {
  // CurrentRow is a plain number that ReadFrom takes unchecked, so it may be negative or point
  // past the held rows; both give none.
  if (CurrentRow < 0 || CurrentRow >= GetHeldRowCount()) return nullptr;
  return rows_[CurrentRow].get();
}

void TDSSelection::WriteTo(TStream& stream) const {
  WriteStreamInt(stream, SequenceNumber);
  WriteStreamByte(stream, Filtered);
  WriteStreamInt(stream, CurrentRow);
  WriteStreamInt(stream, rowCount_);
  WriteStreamInt(stream, ListPosition);
  WriteStreamInt(stream, ListLength);
  WriteStreamByte(stream, Rights);
  WriteStreamInt(stream, ModifyMode);
  WriteStreamByte(stream, Navigation);
  WriteSelectionAddr(stream, sortKey_.get());
  WriteStreamInt(stream, ActiveLink);
  WriteStreamByte(stream, scrollMap_ ? 1 : 0);
  if (scrollMap_) scrollMap_->WriteTo(stream);
  WriteStreamInt(stream, GetHeldRowCount());
  for (const auto& row : rows_) row->WriteTo(stream);
  if (!marks_ || !marks_->Object()) {
    WriteStreamCell(stream, nullptr);
  } else {
    // The compact form of the record, made on a copy so writing leaves the selection as it is.
    TObjectPtr copy(CompactObjectCopy(marks_->Object()));
    WriteStreamCell(stream, copy.get());
  }
}

void TDSSelection::ReadFrom(TCellReadStream& stream) {
  // Everything goes into a temporary, so an error at any point leaves this selection as it was.
  TDSSelection read;
  read.SequenceNumber = ReadStreamInt(stream);
  read.Filtered = ReadStreamByte(stream);
  read.CurrentRow = ReadStreamInt(stream);
  read.rowCount_ = ReadStreamInt(stream);
  if (read.rowCount_ < 0) RaiseSelectionDamaged("число строк"_cp);
  read.ListPosition = ReadStreamInt(stream);
  read.ListLength = ReadStreamInt(stream);
  if (read.ListLength < 0) RaiseSelectionDamaged("длина списка"_cp);
  read.Rights = ReadStreamByte(stream);
  int32_t mode = ReadStreamInt(stream);
  // Checked as a full integer before narrowing to a byte; otherwise 256 would turn into mode 0.
  if (mode < 0 || mode > 2) RaiseSelectionDamaged("режим модификации"_cp);
  read.ModifyMode = static_cast<uint8_t>(mode);
  read.Navigation = ReadStreamByte(stream);
  read.sortKey_ = ReadSelectionAddr<TOMAttrAddr>(stream, "ключ сортировки"_cp);
  read.ActiveLink = ReadStreamInt(stream);
  uint8_t hasMap = ReadStreamByte(stream);
  if (hasMap > 1) RaiseSelectionDamaged("флаг карты прокрутки"_cp);
  if (hasMap) read.scrollMap_ = TDSScrollMap::ReadFrom(stream);
  // A row is at least its main object's two cell sizes and its two counts.
  int32_t r = ReadSelectionCount(stream, 16, "число строк выборки"_cp);
  read.rows_.reserve(r);
  for (int32_t i = 0; i < r; ++i) {
    read.rows_.push_back(std::make_unique<TDSSelectionRow>());
    read.rows_.back()->ReadFrom(stream);
  }
  TCellPtr marks(ReadStreamCell(stream));
  if (marks) {
    if (GetCellType(marks.get()) != CELL_OBJECT) RaiseSelectionDamaged("запись отметок"_cp);
    try {
      // The block is checked before a maker is built on it. Until release, the cell pointer still
      // frees it if the check raises.
      CheckObjectBlock(marks.get(), GetCellSize(marks.get()));
    } catch (const EKxException& e) {
      RaiseSelectionDamaged(e.what());
    }
    read.marks_ = std::make_unique<TObjMaker>(marks.release(), true);
  }
  TakeContentOf(read);
}

// Leaves the source unfit for further use: its rows end up swapped or moved out.
void TDSSelection::TakeContentOf(TDSSelection& source) {
  SequenceNumber = source.SequenceNumber;
  Filtered = source.Filtered;
  CurrentRow = source.CurrentRow;
  rowCount_ = source.rowCount_;
  ListPosition = source.ListPosition;
  ListLength = source.ListLength;
  Rights = source.Rights;
  ModifyMode = source.ModifyMode;
  Navigation = source.Navigation;
  ActiveLink = source.ActiveLink;
  sortKey_ = std::move(source.sortKey_);
  scrollMap_ = std::move(source.scrollMap_);
  marks_ = std::move(source.marks_);
  // Rows already held keep their objects and take the new content.
  const size_t n = source.rows_.size();
  // With 3 rows held and 5 arriving, rows 0 to 2 swap content and 3 and 4 are moved in, so
  // pointers to the first three stay valid.
  for (size_t i = 0; i < n; ++i) {
    if (i < rows_.size())
      rows_[i]->SwapContent(*source.rows_[i]);
    else
      rows_.push_back(std::move(source.rows_[i]));
  }
  // When fewer rows arrive than were held, the surplus is freed here and pointers to those rows
  // end.
  rows_.resize(n);
}

// ---- marks ----

bool TDSSelection::GetMark(const TAttrSelectionContext& context) const {
  if (!marks_ || !context.GetMarkAttr()) return false;
  TRouteId field = 0;
  TRoutePtr route = SelectionMarkRoute(context, field);
  TRoute full = route.release();
  RouteAppend(full, field);
  route.reset(full);
  const TCell* cell = marks_->FindCellAt(route.get());
  // A missing field or a cell of another type reads as not marked.
  return cell && GetCellType(cell) == CELL_BOOL && ReadBoolCell(cell, false);
}

void TDSSelection::SetMark(const TAttrSelectionContext& context, bool on) {
  // Returning when nothing changes also means that clearing a mark does not create an empty marks
  // record.
  if (!context.GetMarkAttr() || GetMark(context) == on) return;
  if (!marks_) marks_ = std::make_unique<TObjMaker>();
  TRouteId field = 0;
  TRoutePtr route = SelectionMarkRoute(context, field);
  // Enters the record that holds the field; the Leave at the end must balance it, so that the next
  // route starts from the same place.
  marks_->EnterPath(route.get(), true);
  if (on)
    marks_->SetBool(field, true);
  else
    marks_->ClearField(field);
  marks_->Leave();
}

}  // namespace kx
