#include "engine/atom_reader.h"

#include <typeinfo>

#include "engine/store_functional.h"
#include "engine/struct_val.h"
#include "engine/value_engine.h"
#include "foundation/cells.h"
#include "objmodel/attrs.h"
#include "objmodel/hds_point.h"
#include "objmodel/types.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx {

namespace {

// The atom the view factory puts in the view of the attribute's stored value (engine/value_engine.cpp,
// MakeValView), or null when that view is no atom view of the standard store.
std::unique_ptr<TAtomValue> NewStoredAtom(const TAttr& attr) {
  if (typeid(GetStore(attr)) != typeid(TStoreStd)) return nullptr;
  const TValViewShape shape = AttrValueShape(attr);
  if (shape.ListKind == 1 || shape.ListKind == 2) return nullptr;
  if (shape.Method == vmOutside) return std::make_unique<TAtomDataAddr>();
  if (shape.Method != vmInside || !shape.Type || shape.Type->IsStructured() || !shape.Type->GetDeclaration())
    return nullptr;
  return CreateTypeValue(*shape.Type->GetDeclaration(), shape.Type->IDT, shape.Complex, 0, nullptr);
}

}  // namespace

TAtomReader::TAtomReader() = default;
TAtomReader::~TAtomReader() = default;
TAtomReader::TAtomReader(TAtomReader&&) noexcept = default;
TAtomReader& TAtomReader::operator=(TAtomReader&&) noexcept = default;

const TAtomValue* TAtomReader::Read(TStructValEx& view, int32_t ida, int32_t element) {
  THDSPoint* point = view.GetPoint();
  if (!point) return nullptr;
  if (view.Type != type_ || ida != ida_ || !type_) {
    const TAttr* attr = view.GetAttr(ida);
    if (attr != attr_) {
      atom_ = attr ? NewStoredAtom(*attr) : nullptr;
      attr_ = attr;
    }
    type_ = view.Type;
    ida_ = ida;
    index_ = attr ? StorageIndex(view, ida) : 0;
  }
  const TAttr* attr = attr_;
  if (!attr || (attr->IsArray() && element == 0) || !atom_) return nullptr;
  // The cell TStoreStd::ReadValue points the view at, read as TAtomVal::LoadFromPoint reads it.
  const TCell* cell = point->GetCell(index_, attr->IsArray() ? element : 0);
  const uint8_t type = cell ? GetCellType(cell) : 0;
  if (cell && type == CELL_NODE) return nullptr;
  const uint8_t kind = cell ? type & kFlagKindMask : kFlagAbsent;
  const bool noData = !cell || kind == kFlagEmpty;
  atom_->SetData(noData ? nullptr : GetCellData(cell), noData ? 0 : static_cast<int32_t>(GetCellDataSize(cell)));
  if (kind == kFlagAbsent || kind == kFlagEmpty) atom_->SetEmpty(true);
  return atom_.get();
}

}  // namespace kx
