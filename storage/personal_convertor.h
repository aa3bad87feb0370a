#pragma once
// The conversion of a personal store into the bank store: the unitary data file "sdb\SDataStore.kxb"
// and the journal (TransactionsFile, else "sdb\STransactStore.kxt") are copied into a fresh bank store
// in the folders "WorkArea", "RollBack" and "RollBack2" of the folder "kxs" under the working folder,
// so that the installation can go on with the bank-store service. Logged on "DataStoreConvertor".
//
// Nothing happens when neither old file exists. Whatever the folders "kxs" held before is deleted first.
// Objects and lists missing from the data file are skipped with a warning; the data version and the
// identifier counters of the data file are given to the bank store, whose identifier tables are made to
// reach the last identifiers given out, so the counters survive its restarts.
//
// A failure closes what was opened, deletes the half-made bank store (so no service starts on it) and
// propagates; the old files are kept. They are deleted only after the bank store was stopped and closed
// cleanly, and only with kConvertDeleteOldFiles: first the mark "kxs\Converted.mrk" is written, then the
// journal and the data file are deleted, then the mark. A conversion killed part-way is simply run
// again: one that finds the mark only finishes the deletions (what is left of the old files may be the
// data without its journal, which must not replace the complete bank store).
#include <cstdint>

#include "objmodel/obj_service.h"
#include "platform/clock.h"

namespace kx {

inline constexpr std::string_view kConvertorLogChannel = "DataStoreConvertor";
inline constexpr uint32_t kConvertSkipTransactions = 1;
inline constexpr uint32_t kConvertDeleteOldFiles = 2;

// The old files as the personal service finds them.
std::string PersonalDataFileName();
std::string PersonalJournalFileName(const TObjServParams& params);

// The completion mark of a conversion deleting the old files.
std::string ConversionMarkFileName();

// Converts; the folder paths and the five geometry and checkpoint numbers of the bank store come from
// the service parameters (the paths then replaced by those under "kxs"). `clock` times the log lines.
void ConvertPersonalToKxS(const TObjServParams& params, uint32_t flags, platform::IClock* clock = nullptr);

}  // namespace kx
