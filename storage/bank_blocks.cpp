/*
 * Treats a folder of numbered bank files as one block, joins the bodies of such banks into a byte
 * stream, and loads and saves the cluster tables through that stream. Rescan is the centre: it
 * lists, opens and checks the files, then rebuilds the bank list, the version and the intact flag,
 * and loading, clearing and bank copying end in it. A reference to a bank therefore does not
 * survive a Rescan. SeekTo leaves its result in fields that WriteBytes uses at once, while
 * ReadBytes finds its own way. The DAT and map tables live in memory between Load and Save and
 * raise changed flags when an entry is altered.
 */
#include "storage/bank_blocks.h"
#include "storage/dat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/dir.h"

namespace kx {

namespace {

bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast to uint8_t matters: std::tolower is undefined for a negative char, which a non-ASCII
  // byte can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

// Reads the first five characters as a number and ignores what follows, so "00012.kxo" gives 12.
// Zero means "no number", which is why "00000" cannot name a bank.
uint32_t FiveDigits(std::string_view s) {
  if (s.size() < 5) return 0;
  uint32_t n = 0;
  for (size_t i = 0; i < 5; ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    n = n * 10 + uint32_t(s[i] - '0');
  }
  return n;
}

void BankLog(std::string_view text) { TSysLog::WriteTo(kStoreLogChannel, text); }

}  // namespace

// ---- block ----

std::string TKxSBlock::BankFileName(uint32_t number) const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05u.", number);
  return buf + std::string(FileExt());
}

uint32_t TKxSBlock::FileBankNumber(const std::string& name) const {
  // The prefix is tried first, may stand anywhere in the name and is case-sensitive: with prefix
  // "Data_", "Data_00007.tmp" gives 7 whatever its extension. Without it, the extension must match
  // and the digits must open the name.
  const size_t p = name.find(FilePrefix());
  if (p != std::string::npos) return FiveDigits(std::string_view(name).substr(p + FilePrefix().size()));
  const std::string ext = ExtractFileExt(name);
  if (ext.size() < 2 || !SameTextNoCase(std::string_view(ext).substr(1), FileExt())) return 0;
  return FiveDigits(name);
}

std::vector<std::string> TKxSBlock::BlockFiles(const std::string& folder) const {
  std::vector<platform::DirEntry> entries;
  std::vector<std::string> names;
  if (!platform::ListFolder(platform::ToOsPath(folder), entries)) return names;
  for (const platform::DirEntry& e : entries) {
    if (e.isFolder) continue;
    const std::string ext = ExtractFileExt(e.name);
    // Looser than FileBankNumber: a name of the right kind with no readable number is still
    // returned, so Rescan can count it as a gap and DeleteFiles can remove it.
    const bool ours = e.name.find(FilePrefix()) != std::string::npos ||
                      (ext.size() > 1 && SameTextNoCase(std::string_view(ext).substr(1), FileExt()));
    if (ours) names.push_back(e.name);
  }
  // Zero-padded numbers sort as text in numeric order, and the gap check in Rescan relies on that.
  // Digits sort before the letters of the older prefixes, so in a mixed folder the older names
  // come last.
  std::sort(names.begin(), names.end());
  return names;
}

void SetAsideDamaged(const std::string& parent, const std::string& path, std::string_view why,
                     platform::IClock& clock) {
  const platform::LocalDateTime t = clock.Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  // The subfolder lies inside the parent; BlockFiles skips folders, so a bank set aside is not
  // picked up by the next scan.
  const std::string damaged = JoinPath(parent, "damaged");
  ForceDirectories(damaged);
  const std::string target = JoinPath(damaged, ExtractFileName(path) + "." + stamp);
  // A failed move is logged but not raised: the file then stays where it was and the caller
  // carries on.
  if (RenameFile(path, target))
    BankLog(std::string(why) + path + " -> " + target);
  else
    BankLog(std::string(why) + path + " (" + platform::LastOsErrorText() + ")");
}

void TKxSBlock::Rescan() {
  // Starts as true and is only ever lowered during the scan.
  intact_ = true;
  banks_.clear();
  try {
    const std::vector<std::string> names = BlockFiles(folder_);
    bool gap = false;
    for (size_t i = 0; i < names.size(); ++i) {
      const uint32_t n = FileBankNumber(names[i]);
      if (n == 0) {
        gap = true;  // a name of the block's kind without a readable number
        continue;
      }
      // Compares with the last bank that was kept: 1, 2, 4 is a gap because 4 is not 3. A repeated
      // number counts as a gap too, and so does the place of a bank just set aside when another
      // follows it.
      if (!banks_.empty() && n != banks_.back().number + 1) gap = true;
      const std::string path = JoinPath(folder_, names[i]);
      std::unique_ptr<TKxStoreBank> bank;
      try {
        bank = NewBank(path);
        comm_.DBGuid(bank->DBGuidText());
        AfterBankOpened(*bank);
      } catch (const EBankLocked&) {
        throw;  // in use by another handle: nothing to set aside
      } catch (const std::exception& e) {
        // Outside the opening of the store no file is moved: the error goes to the outer handler,
        // which logs it, marks the block not intact and leaves the remaining files unread.
        if (!comm_.Opening) throw;
        // Destroys the bank object before its file is moved, since a file still held open may
        // refuse to be renamed. The pointer is already null when NewBank itself threw.
        bank.reset();
        setAside_ = true;
        SetAsideDamaged(folder_, path, "Внимание! Файл завален, отложен в damaged: "_cp, comm_.Clock());
        intact_ = false;
        continue;
      }
      try {
        bank->CheckHeader();
      } catch (const EBankLocked&) {
        throw;
      } catch (const std::exception& e) {
        if (!comm_.Opening) throw;
        bank.reset();
        setAside_ = true;
        SetAsideDamaged(folder_, path, "Внимание! Файл не прошел тест, отложен в damaged: "_cp, comm_.Clock());
        intact_ = false;
        continue;
      }
      banks_.push_back({n, std::move(bank)});
    }
    version_ = 0;
    for (TEntry& e : banks_) {
      // Runs over the whole list once the files are open; the stamp is read after Repair, so it is
      // the one that counts for the version and the intact flag.
      e.bank->Repair();
      const int64_t stamp = e.bank->Stamp();
      // The block's version is its highest stamp. A stamp of -1 converts to 4294967295 here, and
      // the next line marks such a block as not intact.
      version_ = std::max(version_, uint32_t(stamp));
      if (stamp == -1) intact_ = false;
      comm_.DBGuid(e.bank->DBGuidText());
    }
    // setAside_ outlives the scan that set it. A later scan no longer sees the moved file and
    // could find the rest in order, yet the block stays not intact until Clear.
    if (gap || setAside_) intact_ = false;
    AfterLoad();
  } catch (const EBankLocked& e) {
    BankLog(std::string("Ошибка просмотра блока "_cp) + folder_ + ": " + e.what());
    throw;  // a block in use is no damaged block: the start is refused, nothing repaired
  } catch (const std::exception& e) {
    BankLog(std::string("Ошибка просмотра блока "_cp) + folder_ + ": " + e.what());
    intact_ = false;
  }
}

// Uses pure virtual methods such as FilePrefix and NewBank, so it must run from the constructor of
// the concrete class, where they already resolve. Repair is tried once at most; the second Rescan
// decides the final state, even if that is still not intact.
void TKxSBlock::Load() {
  Rescan();
  if (!intact_) {
    RepairBanks();
    Rescan();
  }
}

TKxStoreBank& TKxSBlock::AddBank() {
  // Continues from the last number, not from the count: banks 1, 2 and 5 are followed by 6.
  const uint32_t n = banks_.empty() ? 1 : banks_.back().number + 1;
  // File names are read back by five digits: "100000.kxo" would be taken for bank 10000.
  if (n > kMaxBankNumber) RaiseKxError(std::string("Превышено число банков блока: "_cp) + folder_);
  return CreateBank(BankFileName(n));
}

TKxStoreBank& TKxSBlock::CreateBank(const std::string& name) {
  // Checked before anything touches the disk, so a refusal leaves neither a folder nor a list
  // entry behind.
  comm_.CheckWritable();
  ForceDirectories(folder_);
  const uint32_t n = FileBankNumber(name);
  // Appended at the end whatever its number. The block owns the bank, and the returned reference
  // stays valid while the list grows, but not after the bank is deleted or the block rescanned.
  banks_.push_back({n, NewBank(JoinPath(folder_, name))});
  AfterBankCreated(*banks_.back().bank);
  return *banks_.back().bank;
}

// Compares file names without their folders, so a name taken from a bank of another block finds
// its counterpart here. Returns null when there is none.
TKxStoreBank* TKxSBlock::FindBank(const std::string& name) {
  for (TEntry& e : banks_)
    if (SameTextNoCase(ExtractFileName(e.bank->FileName()), name)) return e.bank.get();
  return nullptr;
}

void TKxSBlock::DeleteBankAt(size_t i) {
  banks_[i].bank->Delete();
  banks_.erase(banks_.begin() + ptrdiff_t(i));
}

// Replaces the bank of the same name, or adds one. The source must belong to another block: its
// namesake here is deleted before the copy is made.
void TKxSBlock::CopyBankFrom(int mode, TKxStoreBank& source, bool newerOnly) {
  const std::string name = ExtractFileName(source.FileName());
  for (size_t i = 0; i < banks_.size(); ++i) {
    if (!SameTextNoCase(ExtractFileName(banks_[i].bank->FileName()), name)) continue;
    // With equal change counts the existing bank stays: 12 against 12 returns, 11 against 12 goes
    // on to replace it.
    if (newerOnly && banks_[i].bank->ChangeCount() >= source.ChangeCount()) return;
    DeleteBankAt(i);
    break;
  }
  CreateBank(name).CopyFrom(source, mode);
  // The new bank was appended at the end; rescanning puts it back in number order and refreshes
  // the version, the intact flag and, through AfterLoad, the stream size.
  Rescan();
}

// The flags combine and the target is pruned before copying. For example, 10 (2 and 8) first drops
// target banks missing here, then replaces those whose change count is lower than the source's and
// adds the absent ones.
void TKxSBlock::CopyTo(int mode, TKxSBlock& target, int flags) {
  if (flags & 1) target.Clear();
  if (flags & 4) {
    bool any = false;
    // Walks backwards because DeleteBankAt shifts the later entries down; those still to be
    // visited keep their index.
    for (size_t i = target.banks_.size(); i-- > 0;)
      if (target.banks_[i].bank->Stamp() == -1) {
        target.DeleteBankAt(i);
        any = true;
      }
    if (any) target.Rescan();
  }
  if (flags & 8) {
    bool any = false;
    for (size_t i = target.banks_.size(); i-- > 0;) {
      // The lookup is in this block, the source, not in the target.
      if (FindBank(ExtractFileName(target.banks_[i].bank->FileName()))) continue;
      BankLog(std::string("Удаляется отсутствующий целевой банк: "_cp) + target.banks_[i].bank->FileName());
      target.DeleteBankAt(i);
      any = true;
    }
    if (any) target.Rescan();
  }
  // The source list is walked by index: copying never changes this block.
  for (size_t i = 0; i < banks_.size(); ++i) target.CopyBankFrom(mode, *banks_[i].bank, (flags & 2) != 0);
}

void TKxSBlock::CloseAll(int64_t stamp) {
  for (TEntry& e : banks_) e.bank->Close(stamp);
}

void TKxSBlock::Clear() {
  // Must be reset before the Rescan below, which would otherwise mark the emptied block as not
  // intact.
  setAside_ = false;
  CloseAll(0);
  banks_.clear();
  DeleteFiles();
  // A file that could not be deleted is found again here and becomes a bank of the block once
  // more.
  Rescan();
}

// Works from the folder listing, not the bank list, so files that never became banks go too. One
// failure does not stop the rest; it makes the result false. There is no rescan, so the version
// and intact flag keep their old values.
bool TKxSBlock::DeleteFiles() {
  CloseAll(0);
  banks_.clear();
  bool all = true;
  for (const std::string& name : BlockFiles(folder_)) {
    const std::string path = JoinPath(folder_, name);
    if (DeleteFile(path))
      BankLog(std::string("Удален файл: "_cp) + path);
    else
      all = false;
  }
  return all;
}

void TKxSBlock::MarkLastModified() {
  if (banks_.empty()) return;
  TKxStoreBank& b = LastBank();
  // A bank already marked is left alone, so repeated calls do not open it for writing again.
  if (b.IsModified()) return;
  b.OpenForWrite();
  b.MarkModified();
}

bool TKxSBlock::AnyModified() const {
  return std::any_of(banks_.begin(), banks_.end(), [](const TEntry& e) { return e.bank->IsModified(); });
}

std::string TKxSBlock::BlockGuid() {
  if (banks_.empty()) return comm_.DBGuid("");
  // Bank takes a position counted from 1, not a file number, so this is the first bank even if its
  // file is numbered higher.
  return Bank(1).DBGuidText();
}

std::string TKxSBlock::FindGuid(const std::string& folder) {
  for (const std::string& name : BlockFiles(folder)) {
    // Each file is opened on its own and released before the next. One that cannot be read is
    // logged and passed over, so it does not hide an identifier in a later file.
    try {
      std::unique_ptr<TKxStoreBank> b = NewBank(JoinPath(folder, name));
      const std::string g = b->DBGuidText();
      if (!g.empty()) return g;
    } catch (const std::exception& e) {
      BankLog(std::string("FindGuid: ") + e.what());
    }
  }
  return {};
}

// ---- byte blocks ----

void TKxsBytesBlock::AfterLoad() {
  // Summed afresh after every scan; between scans SeekTo and WriteBytes keep the total current as
  // they grow banks.
  totalSize_ = 0;
  for (int32_t i = 1; i <= BankCount(); ++i) totalSize_ += Bank(i).DataSize();
}

bool TKxsBytesBlock::SeekTo(bool create, bool must, int64_t offset) {
  // Gives the loop at least one bank to look at, even when create is false.
  if (IsEmpty()) AddBank();
  int64_t rem = offset;
  for (int32_t i = 1; i <= BankCount(); ++i) {
    const int64_t len = Bank(i).DataSize();
    // With banks of 100 and 40 bytes, offset 120 is position 20 of the second, and offset 100 is
    // its start. The second condition accepts an empty bank when nothing remains to skip, which is
    // where writing into a fresh bank begins.
    if (rem < len || (rem == 0 && (i == 1 || len == 0))) {
      seekBank_ = i;
      seekPos_ = rem;
      return true;
    }
    rem -= len;
  }
  if (!create) {
    if (must) RaiseKxError("Невозможно осуществить позиционирование в файле"_cp);
    return false;
  }
  const int64_t cap = Comm().Capacity();
  // Without a positive capacity the loop below would never reduce the remainder and would add
  // banks endlessly.
  if (cap <= 0) RaiseKxError("Невозможно осуществить позиционирование в файле"_cp);
  // Runs at least once, so an offset exactly at the end of the stream gets a new empty bank. With
  // capacity 100 and 210 bytes still to cover, it adds banks of 100, 100 and 10, and the position
  // is 10 in the last.
  do {
    TKxStoreBank& b = AddBank();
    const int64_t n = std::min(rem, cap);
    b.SetDataSize(n);
    totalSize_ += n;
    rem -= n;
  } while (rem > 0);
  seekBank_ = BankCount();
  seekPos_ = LastBank().DataSize();
  return true;
}

void TKxsBytesBlock::ReadBytes(void* buf, int64_t length, int64_t offset) {
  uint8_t* out = static_cast<uint8_t*>(buf);
  int64_t done = 0;
  // Walks the banks once from the one holding the offset; what the stream lacks reads as zeros.
  int64_t rem = offset;
  for (int32_t i = 1; i <= BankCount() && done < length; ++i) {
    const int64_t len = Bank(i).DataSize();
    // Also passes over empty banks. With banks of 100 and 40 bytes, reading 60 bytes at offset 90
    // takes 10 from the first and 40 from the second, and the last 10 are zeros.
    if (rem >= len) {
      rem -= len;
      continue;
    }
    const int64_t n = std::min(length - done, len - rem);
    Bank(i).ReadBodyAt(rem, out + done, n);
    done += n;
    // From the next bank on, reading starts at the beginning of the body.
    rem = 0;
  }
  if (done < length) std::memset(out + done, 0, size_t(length - done));
}

void TKxsBytesBlock::WriteBytes(const void* buf, int64_t length, int64_t offset) {
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  const int64_t cap = Comm().Capacity();
  int64_t done = 0;
  while (done < length) {
    // Sought again for every piece, as one piece never crosses a bank boundary. With capacity 100,
    // writing 250 bytes into an empty block fills banks of 100, 100 and 50.
    SeekTo(true, true, offset + done);
    TKxStoreBank& b = Bank(seekBank_);
    // Room is measured up to the capacity, not to the present size, so a write may lengthen a
    // partly filled bank.
    const int64_t n = std::min(length - done, cap - seekPos_);
    if (n <= 0) {
      // The position is the end of a full bank: the next seek goes on into a new one.
      if (seekBank_ == BankCount()) {
        AddBank();
      }
      continue;
    }
    // Taken before the write so that only growth is added to the total: 30 bytes written at
    // position 20 of a 40-byte bank add 10, and a plain overwrite adds nothing.
    const int64_t before = b.DataSize();
    b.WriteBodyAt(seekPos_, in + done, n);
    b.Flush();
    totalSize_ += std::max<int64_t>(0, seekPos_ + n - before);
    done += n;
  }
}

// ---- map block ----

void TKxsMapBlock::AfterBankCreated(TKxStoreBank& bank) {
  // Every new map bank carries the cluster geometry, because the getters read it from the last
  // bank. The bank counts, by contrast, are kept in the first.
  bank.WriteNumField(kfMapClusterSize, Comm().ClusterSize);
  bank.WriteNumField(kfMapClustersPerBank, Comm().ClustersPerBank);
}

int64_t TKxsMapBlock::StorageVersion() { return IsEmpty() ? 0 : LastBank().ReadNumField(kfStorageVersion); }
int64_t TKxsMapBlock::MapClusterSize() { return IsEmpty() ? 0 : LastBank().ReadNumField(kfMapClusterSize); }
int64_t TKxsMapBlock::MapClustersPerBank() {
  return IsEmpty() ? 0 : LastBank().ReadNumField(kfMapClustersPerBank);
}

// Creates the first map bank if there is none, then writes only a value that differs, so repeating
// a count causes no write.
void TKxsMapBlock::SetFirstField(TBankField f, int64_t v) {
  EnsureMapBank();
  if (Bank(1).ReadNumField(f) != v) Bank(1).WriteNumField(f, v);
}

// ---- DAT table ----

namespace {

// Ends the job when the scope is left, including when loading or saving throws.
struct TJobScope {
  TKxsCommunicator& comm;
  TJobScope(TKxsCommunicator& c, std::string_view caption) : comm(c) { comm.BeginJob(caption); }
  ~TJobScope() { comm.EndJob(); }
};

void LoadArray(TKxsDatBlock& block, std::vector<uint32_t>& arr, uint32_t& count) {
  // Whole entries only: up to three odd bytes at the end of the stream are ignored.
  const int64_t n = block.EntryCount();
  if (n > int64_t(UINT32_MAX)) RaiseKxError(std::string("Слишком большой DAT: "_cp) + block.Folder());
  count = uint32_t(n);
  arr.assign(size_t(n), 0);
  if (n == 0) return;
  std::string bytes(size_t(n) * 4, '\0');
  block.ReadBytes(bytes.data(), int64_t(bytes.size()), 0);
  for (size_t i = 0; i < arr.size(); ++i) arr[i] = DecodeFixed32(bytes.data() + 4 * i);
}

// Writes the used entries and not the spare room Set adds when growing. The array must hold at
// least count entries, which LoadArray and Set both ensure.
void SaveArray(TKxsDatBlock& block, const std::vector<uint32_t>& arr, uint32_t count) {
  if (arr.empty() || count == 0) return;
  std::string bytes(size_t(count) * 4, '\0');
  for (size_t i = 0; i < count; ++i) EncodeFixed32(bytes.data() + 4 * i, arr[i]);
  block.WriteBytes(bytes.data(), int64_t(bytes.size()), 0);
}
}  // namespace

void TKxsDatTable::Load(TKxsObjDatBlock& objects, TKxsListDatBlock& lists) {
  TJobScope job(comm_, "Загрузка DAT"_cp);
  LoadArray(objects, objects_, objCount_);
  LoadArray(lists, lists_, listCount_);
  ObjectsChanged = ListsChanged = false;
}

void TKxsDatTable::Save(TKxsObjDatBlock& objects, TKxsListDatBlock& lists) {
  TJobScope job(comm_, "Сохранение DAT"_cp);
  SaveArray(lists, lists_, listCount_);
  SaveArray(objects, objects_, objCount_);
  // Reached only when both arrays were written, so a save that throws leaves the changed flags
  // standing.
  ObjectsChanged = ListsChanged = false;
}

uint32_t TKxsDatTable::Get(uint32_t id) const {
  const bool obj = IDO2_gType(id) == kIdKindObject;
  const uint32_t index = IDIndexOf(id);
  const uint32_t count = obj ? objCount_ : listCount_;
  // Indexes start at 1. Zero or an index past the used count gives 0, the same answer as for an
  // entry with no place.
  if (index < 1 || index > count) return 0;
  const std::vector<uint32_t>& a = obj ? objects_ : lists_;
  return index <= a.size() ? a[index - 1] : 0;
}

bool TKxsDatTable::AnyPlaceIn(uint32_t first, uint32_t last) const {
  const auto in = [&](const std::vector<uint32_t>& a, uint32_t count) {
    const size_t n = std::min<size_t>(a.size(), count);
    // Unused entries hold 0, so a range starting at 0 would match them; callers pass a first
    // cluster of 1 or more to ask about real places.
    return std::any_of(a.begin(), a.begin() + std::ptrdiff_t(n), [&](uint32_t g) { return g >= first && g <= last; });
  };
  return in(objects_, objCount_) || in(lists_, listCount_);
}

void TKxsDatTable::Set(uint32_t id, uint32_t cluster) {
  const bool obj = IDO2_gType(id) == kIdKindObject;
  const uint32_t index = IDIndexOf(id);
  if (index == 0) RaiseKxError("Неверный идентификатор DAT"_cp);
  // Get also returns 0 past the end, so equality alone is not enough: with 10 entries, setting
  // index 15 to 0 must still extend the count to 15.
  if (Get(id) == cluster && index <= (obj ? objCount_ : listCount_)) return;
  std::vector<uint32_t>& a = obj ? objects_ : lists_;
  uint32_t& count = obj ? objCount_ : listCount_;
  (obj ? ObjectsChanged : ListsChanged) = true;
  count = std::max(count, index);
  if (index > a.size()) {
    // Grown in whole steps to cover the index, however far beyond the end it lies.
    const uint64_t steps = (uint64_t(index) - a.size() + kDatGrowStep - 1) / kDatGrowStep;
    // From an empty array with a step of 100000, index 250000 needs 3 steps and gives 300000
    // entries. New entries are 0, meaning no place.
    a.resize(size_t(a.size() + steps * kDatGrowStep), 0);
  }
  a[index - 1] = cluster;
}

// ---- map table ----

void TKxsMapTable::Load(TKxsMapBlock& map) {
  const int64_t n = map.TotalSize() / 4;
  free_.assign(size_t(n), 0);
  std::string bytes(size_t(n) * 4, '\0');
  if (n) map.ReadBytes(bytes.data(), int64_t(bytes.size()), 0);
  for (size_t i = 0; i < free_.size(); ++i) free_[i] = DecodeFixed32(bytes.data() + 4 * i);
  Changed = false;
}

void TKxsMapTable::Save(TKxsMapBlock& map) {
  std::string bytes(free_.size() * 4, '\0');
  for (size_t i = 0; i < free_.size(); ++i) EncodeFixed32(bytes.data() + 4 * i, free_[i]);
  if (!bytes.empty()) map.WriteBytes(bytes.data(), int64_t(bytes.size()), 0);
  Changed = false;
}

void TKxsMapTable::SetFree(uint32_t bank, uint32_t count) {
  // GetFree gives 0 for a bank beyond the table, so setting 0 there changes nothing and does not
  // grow it. Bank 0 is ignored.
  if (bank == 0 || GetFree(bank) == count) return;
  Changed = true;
  // Banks skipped over get 0 free clusters: with two entries, setting bank 5 to 7 leaves banks 3
  // and 4 at 0.
  if (bank > free_.size()) free_.resize(bank, 0);
  free_[bank - 1] = count;
}

}  // namespace kx
