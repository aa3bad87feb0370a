/*
 * Writes and reads a tree of text pairs as a flat run of tagged records in a cell. Neither side
 * tracks depth, so matching each Down with an Up is left to the callers.
 */
#include "scenario/str_tree.h"

#include "foundation/errors.h"

namespace kx {

namespace {
constexpr uint8_t kStrTreeNodeByte = 1;
constexpr uint8_t kStrTreeDownByte = 2;
constexpr uint8_t kStrTreeUpByte = 3;
}  // namespace

void TStrTreeWrite::AddNode(std::string_view name, std::string_view value) {
  WriteStreamByte(stream_, kStrTreeNodeByte);
  WriteStreamText(stream_, name);
  WriteStreamText(stream_, value);
}

void TStrTreeWrite::Down() { WriteStreamByte(stream_, kStrTreeDownByte); }
void TStrTreeWrite::Up() { WriteStreamByte(stream_, kStrTreeUpByte); }
PCell TStrTreeWrite::ExtractCell() { return stream_.ExtractCell(); }

TStrTreeRead::~TStrTreeRead() {
  if (cell_) FreeCell(cell_);
}

void TStrTreeRead::SetCell(PCell cell) {
  // The stream lets go of the old cell before it is freed. Passing the cell already held frees
  // nothing and only rewinds.
  stream_.SetCell(nullptr);
  if (cell_ && cell_ != cell) FreeCell(cell_);
  cell_ = cell;
  stream_.SetCell(cell_);
  name_.clear();
  value_.clear();
}

int32_t TStrTreeRead::Next() {
  if (stream_.AtEnd()) return stiEnd;
  switch (ReadStreamByte(stream_)) {
    case kStrTreeNodeByte: {
      // Held locally until the value is read too, so a truncated record leaves the previous node's
      // name and value intact.
      std::string name = ReadStreamText(stream_);
      value_ = ReadStreamText(stream_);
      name_ = std::move(name);
      return stiNode;
    }
    case kStrTreeDownByte:
      return stiDown;
    case kStrTreeUpByte:
      return stiUp;
    default:
      RaiseKxError(kStrTreeStreamError);
  }
}

}  // namespace kx
