#pragma once
// Journal records in parts. A transaction whose record would pass a cell's maximum is journaled as a
// chain of records of the same number, written in order, each a container of its own: its root NODE's
// slot 3 holds an 8-byte leaf (flag byte 1) {u32 part number from 1, u32 flags}, flag bit 0 marking
// the last part (doc/journal_record.md). A record without slot 3 is whole, byte for byte the record of
// one part. The journals keep a chain together: a continuation is appended only right after the part
// before it, a truncation keeps or drops a chain whole, and a journal whose records end in a part not
// marked last (a write cut short) is cut back to before that chain when it is opened.
#include <cstddef>
#include <cstdint>

namespace kx {

inline constexpr int32_t kJournalPartSlot = 3;
inline constexpr uint32_t kJournalPartCellSize = 8;
inline constexpr uint32_t kJournalPartLastFlag = 1;

struct TJournalPartMark {
  uint32_t Index = 0;  // 0: a whole record
  bool Last = true;    // whole records count as ended
  // A part that another must follow.
  bool Continued() const { return Index != 0 && !Last; }
};

// The mark of a compact record's bytes. Every offset is checked against the block: bytes that do not
// hold a sound slot 3 read as a whole record (the record's own checks judge the rest).
TJournalPartMark JournalPartMark(const void* block, size_t size);

// Whether `next` may follow `prev` in the journal: a part n + 1 after a continued part n; a whole record
// or a first part after a record that is not continued.
bool JournalPartFollows(const TJournalPartMark& prev, const TJournalPartMark& next);

}  // namespace kx
