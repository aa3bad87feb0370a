/*
 * Keeps one array of cell indexes for objects and one for lists; the kind of the ID picks the
 * array and its index minus one picks the entry. Reading outside an array gives 0, while writing
 * extends it first.
 */
#include "storage/dat.h"

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "storage/store_ids.h"

namespace kx {

void TDAT::Reset() {
  objs_.assign(kDatGrowStep, 0);
  lists_.assign(kDatGrowStep, 0);
}

int32_t TDAT::GetCell(uint32_t id) const {
  const std::vector<int32_t>& t = IDO2_gType(id) == kIdKindObject ? objs_ : lists_;
  const uint32_t index = IDIndexOf(id);
  // Index 0 is excluded before the subtraction, which would wrap around.
  return index >= 1 && index <= t.size() ? t[index - 1] : 0;
}

void TDAT::SetiCache(uint32_t id, int32_t cell) {
  std::vector<int32_t>& t = IDO2_gType(id) == kIdKindObject ? objs_ : lists_;
  const uint64_t index = IDIndexOf(id);
  if (index > t.size()) {
    uint64_t shortfall = index - t.size();
    // From 100000 entries, index 100001 falls short by 1 and adds 100000; index 300000 falls short
    // by 200000 and adds 300000.
    if (shortfall != kDatGrowStep) shortfall = (shortfall / kDatGrowStep + 1) * kDatGrowStep;
    t.resize(t.size() + shortfall, 0);
  }
  // After the growth above only index 0 can fail here.
  if (index < 1 || index > t.size()) RaiseKxError(kDatGrowError);
  t[index - 1] = cell;
}

void TDAT::CheckEmpty() const {
  for (size_t i = 0; i < objs_.size(); ++i)
    if (objs_[i] != 0)
      TSysLog::WriteFmtTo(kDatLogChannel, "В ячейке DAT Objs %d остался указатель на ячейку %d"_cp,
                          {static_cast<int>(i + 1), objs_[i]});
  for (size_t i = 0; i < lists_.size(); ++i)
    if (lists_[i] != 0)
      TSysLog::WriteFmtTo(kDatLogChannel, "В ячейке DAT Lists %d остался указатель на ячейку %d"_cp,
                          {static_cast<int>(i + 1), lists_[i]});
}

}  // namespace kx
