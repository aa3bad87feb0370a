#pragma once
// TAtomReader: reads one attribute's stored atomic values from object views without making a value view
// for each read. GetAttrVal makes a new view and a new atom every time (and frees both after); a reader
// makes the atom of the attribute's value class once and refills it from the stored cell on every read,
// so a loop over many objects (an export, a scan) pays for the cell and the atom's data only.
//
// A read gives what the view GetAttrVal answers would hold: the same data and empty flag (a value never
// written or written empty is an empty atom), the same errors for bytes the atom cannot take. It serves
// the attributes whose value the standard store (kind 0) keeps as one atom: an atomic type, or a reference
// to an object held as its address. For any other attribute (a list, an array's element 0, an embedded
// structure, another store such as a calculated value), and where the view itself would raise (no
// attribute, no store point, a structure cell in the atom's place), Read answers null and the caller reads
// through GetAttrVal, which gives the value or the error.
//
// The atom answered belongs to the reader and holds until its next read. The reader remembers the
// attribute it made the atom for, and the view type and IDA it last looked the attribute and its cell's
// index up for (a loop reads one attribute of objects of one type), so it is used within one session
// (whose declaration stays as it is).
// User-interface or session thread of the views; no locking.
#include <cstdint>
#include <memory>

#include "values/atoms.h"

namespace kx {

class TAttr;
class TStructValEx;

class TAtomReader {
 public:
  TAtomReader();
  ~TAtomReader();
  TAtomReader(const TAtomReader&) = delete;
  TAtomReader& operator=(const TAtomReader&) = delete;
  TAtomReader(TAtomReader&&) noexcept;
  TAtomReader& operator=(TAtomReader&&) noexcept;

  // The stored value of the attribute's element in the view, or null (see above).
  const TAtomValue* Read(TStructValEx& view, int32_t ida, int32_t element);

 private:
  const TAttr* attr_ = nullptr;        // the attribute atom_ was made for
  std::unique_ptr<TAtomValue> atom_;  // null: that attribute is not read here
  const void* type_ = nullptr;         // the view type attr_ and index_ were looked up for
  int32_t ida_ = 0;
  int32_t index_ = 0;                  // the attribute's cell index in that type's objects
};

}  // namespace kx
