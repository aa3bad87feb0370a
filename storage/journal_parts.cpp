/*
 * Reads the part mark out of a record's packed bytes and decides whether one record may follow
 * another. Neither function keeps state, so a caller takes the marks of two neighbouring records
 * and then compares them.
 */
#include "storage/journal_parts.h"

#include "platform/byte_order.h"

namespace kx {

TJournalPartMark JournalPartMark(const void* block, size_t size) {
  const auto* b = static_cast<const uint8_t*>(block);
  TJournalPartMark none;
  if (!b || size < 12) return none;
  const uint32_t total = DecodeFixed32(b) & 0xFFFFFF;
  if (total > size) return none;
  const auto root = static_cast<int32_t>(DecodeFixed32(b + 4));
  if (root < 12 || uint64_t(root) + 4 > total) return none;
  const uint32_t rootHead = DecodeFixed32(b + root);
  const uint32_t rootSize = rootHead & 0xFFFFFF;
  if ((rootHead >> 24) != 254 || uint64_t(root) + rootSize > total) return none;
  // The root's size counts its own 4-byte head, so slot 3, at root + 12, needs a root of at least
  // 16 bytes: (16 - 4) / 4 = 3 slots.
  const uint32_t slots = rootSize >= 4 ? (rootSize - 4) / 4 : 0;
  if (slots < uint32_t(kJournalPartSlot)) return none;
  const auto link = static_cast<int32_t>(DecodeFixed32(b + root + 4 * kJournalPartSlot));
  if (link < 12 || uint64_t(link) + 4 + kJournalPartCellSize > total) return none;
  const uint32_t cellHead = DecodeFixed32(b + link);
  if ((cellHead & 0xFFFFFF) != 4 + kJournalPartCellSize) return none;
  TJournalPartMark mark;
  mark.Index = DecodeFixed32(b + link + 4);
  mark.Last = (DecodeFixed32(b + link + 8) & kJournalPartLastFlag) != 0;
  if (mark.Index == 0) return none;
  return mark;
}

bool JournalPartFollows(const TJournalPartMark& prev, const TJournalPartMark& next) {
  if (prev.Continued()) return next.Index == prev.Index + 1;
  return next.Index <= 1;
}

}  // namespace kx
