#pragma once
// Object records kept zipped in the bank store's object banks. A record's bytes (after its 12-byte
// prefix) are either the object's compact container or, when that takes fewer clusters, the container
// zipped into one CELL_ZIPPED cell (a zlib stream of the whole container, doc/kxzl.md). The prefix's
// size and checksum cover the stored bytes, so the checks, moves and copies of records never look
// inside them; only a read of the object unzips. Records of either form may lie side by side in a bank,
// so a store written before records were zipped reads as it was.
//
// Journal records (the transaction containers of journal banks) are zipped the same way from 1 KiB on,
// whenever the cell is shorter than the container; their prefix's number stays the transaction's.
//
// Threads: each thread zips with a deflate stream of its own, kept for its life.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/obj_container.h"

namespace kx {

// The bytes to store for the compact container: its own bytes, or its zipped cell (built in `zipped`,
// which the result then views) when the zipped cell and the prefix take fewer clusters of
// `clusterSize` bytes than the container and the prefix do.
std::string_view StoredRecordBytes(const TCell* compact, uint32_t clusterSize, std::string& zipped);

// The object of a record's stored bytes: a zipped cell is unzipped and must hold a sound object
// container; other bytes must be one. Damage raises (EZDecompressionError or "Объект поврежден").
TObjectPtr ObjectFromRecordBytes(std::string_view bytes);

// Journal records from this size on are zipped when that makes them shorter.
inline constexpr size_t kJournalZipFrom = 1024;
// The bytes to store for a journal record's container: its zipped cell (built in `zipped`) when the
// container has at least kJournalZipFrom bytes and the cell is shorter, otherwise the container's bytes.
std::string_view StoredJournalBytes(std::string_view plain, std::string& zipped);
// Whether a record's stored bytes are a zipped cell (a container's type byte is never CELL_ZIPPED).
bool IsZippedRecord(std::string_view bytes);
// The container bytes of a journal record's stored bytes (a zipped cell unzipped and checked; damage
// raises as ObjectFromRecordBytes does); plain bytes are handed back as they are.
std::string PlainJournalBytes(std::string bytes);

}  // namespace kx
