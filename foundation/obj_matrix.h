#pragma once
// TObjMatrix: a two-dimensional grid of untyped items addressed (column, row) from 0, owning its cells
// by an ownership kind (obj_list.h). Rows are made on demand, so a large declared size costs nothing
// until cells are set. Addressing outside the declared size raises "Обращение за пределы матрицы".
#include <cstdint>
#include <memory>

#include "foundation/obj_list.h"

namespace kx {

struct TMatrixSize {
  int32_t Columns = 0;
  int32_t Rows = 0;
  bool operator==(const TMatrixSize&) const = default;
};

class TObjMatrix : public TObject {
  KX_CLASS(TObjMatrix, TObject)
 public:
  TObjMatrix() = default;
  explicit TObjMatrix(uint8_t ownership) : ownership_(ownership) {}
  static TObjMatrix* CreateOwning(uint8_t ownership) { return new TObjMatrix(ownership); }
  ~TObjMatrix() override;

  int32_t GetColCount() const { return size_.Columns; }
  int32_t GetRowCount() const { return size_.Rows; }
  TMatrixSize GetSize() const { return size_; }

  // The cell, nullptr when its row or column was never filled.
  void* GetItem(int32_t column, int32_t row) const;
  // Stores the item, freeing a replaced (different) one by the kind.
  void SetItem(int32_t column, int32_t row, void* item);
  // The cell taken out without freeing (nullptr when absent).
  void* Extract(int32_t column, int32_t row);
  // Sets the size, freeing the cells and rows that fall outside.
  void SetSize(TMatrixSize size);
  // Enlarges each dimension to at least the given one.
  void EnsureSize(TMatrixSize size);
  uint8_t Ownership() const { return ownership_; }
  // Sets the kind on the matrix and on every existing row.
  void SetOwnership(uint8_t ownership);

 private:
  void CheckBounds(int32_t column, int32_t row) const;
  TObjList* Row(int32_t row) const;

  std::unique_ptr<TObjList> rows_;  // of TObjList rows, owned (kind 1)
  TMatrixSize size_;
  uint8_t ownership_ = okNone;
};

}  // namespace kx
