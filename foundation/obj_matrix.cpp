/*
 * Stores a grid sparsely as a list of row lists, apart from the declared size. Cell calls first
 * check the address against that size, then fetch the row through Row, which gives nullptr for one
 * not made yet. Only SetItem makes rows.
 */
#include "foundation/obj_matrix.h"

#include "foundation/errors.h"

namespace kx {

TObjMatrix::~TObjMatrix() = default;

void TObjMatrix::CheckBounds(int32_t column, int32_t row) const {
  if (column < 0 || row < 0 || column >= size_.Columns || row >= size_.Rows)
    RaiseKxError("Обращение за пределы матрицы"_cp);
}

TObjList* TObjMatrix::Row(int32_t row) const {
  return rows_ ? rows_->GetAs<TObjList>(row) : nullptr;
}

void* TObjMatrix::GetItem(int32_t column, int32_t row) const {
  CheckBounds(column, row);
  TObjList* r = Row(row);
  return r ? r->GetOrNil(column) : nullptr;
}

void TObjMatrix::SetItem(int32_t column, int32_t row, void* item) {
  CheckBounds(column, row);
  if (!rows_) rows_ = std::make_unique<TObjList>(okObjects);
  TObjList* r = Row(row);
  if (r == nullptr) {
    // The row takes the matrix's current ownership kind; SetOwnership later updates rows that
    // already exist.
    r = new TObjList(ownership_);
    rows_->PutAt(row, static_cast<TObject*>(r));
  }
  r->PutAt(column, item);
}

void* TObjMatrix::Extract(int32_t column, int32_t row) {
  CheckBounds(column, row);
  TObjList* r = Row(row);
  // A row list can be shorter than the declared width: with 10 columns and 3 stored entries,
  // column 7 is valid but yields nullptr.
  if (r == nullptr || column >= r->Count()) return nullptr;
  return r->TakeAt(column);
}

void TObjMatrix::SetSize(TMatrixSize size) {
  if (size.Columns < 0 || size.Rows < 0) RaiseKxError("Обращение за пределы матрицы"_cp);
  if (rows_) {
    // Surplus rows go first, so the loop trims only the remaining ones. Growth changes just size_.
    if (rows_->Count() > size.Rows) rows_->SetCount(size.Rows);
    for (int32_t i = 0; i < rows_->Count(); ++i)
      if (TObjList* r = Row(i); r != nullptr && r->Count() > size.Columns) r->SetCount(size.Columns);
  }
  size_ = size;
}

void TObjMatrix::EnsureSize(TMatrixSize size) {
  // Takes the larger value per dimension, so nothing is cut: 5 columns by 2 rows, asked for 3 by
  // 4, becomes 5 by 4.
  SetSize({size.Columns > size_.Columns ? size.Columns : size_.Columns,
           size.Rows > size_.Rows ? size.Rows : size_.Rows});
}

void TObjMatrix::SetOwnership(uint8_t ownership) {
  ownership_ = ownership;
  if (rows_)
    for (int32_t i = 0; i < rows_->Count(); ++i)
      if (TObjList* r = Row(i)) r->SetOwnership(ownership);
}

}  // namespace kx
