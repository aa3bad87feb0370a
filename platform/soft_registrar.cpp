/*
 * Simulates cash registrars in memory, one for each port, and runs them through a control of typed
 * properties and numbered methods. A shared bank makes a port's registrar when it is first asked
 * for and, when a folder is set, loads its state file. SetProperty just stores a value. CallMethod
 * goes to Run, which checks entry, connection and password, changes a copy of the state and hands
 * it to Commit, which writes the file before the copy becomes the state. The bank and each
 * registrar have a mutex of their own, and the two are not held together. A caller must connect
 * before other commands and request the status to see fresh status properties.
 */
#include "platform/soft_registrar.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/dir.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"

namespace kx::platform {

// CallMethod stores this text after each finished command, so a result code without a case here
// reads to the caller as the unknown-error text.
std::string SoftRegistrarResultText(int32_t code) {
  switch (code) {
    case srOk: return std::string("Ошибок нет"_cp);
    case srNoConnection: return std::string("Нет связи"_cp);
    case srPortUnavailable: return std::string("Порт недоступен"_cp);
    case srStateDamaged: return std::string("Память регистратора повреждена"_cp);
    case srBadPassword: return std::string("Неверный пароль"_cp);
    case srWrongMode: return std::string("Команда не поддерживается в данном режиме"_cp);
    case srShiftOver24Hours: return std::string("Смена превысила 24 часа"_cp);
    case srBadParameter: return std::string("Неверный параметр"_cp);
    case srOverflow: return std::string("Переполнение"_cp);
    case srNoPaper: return std::string("Нет бумаги"_cp);
    case srAwaitingContinue: return std::string("Ожидание команды продолжения печати"_cp);
    case srBadDate: return std::string("Неверная дата"_cp);
    case srNoDocument: return std::string("Нет документа"_cp);
    case srEmptyReceipt: return std::string("Чек не содержит продаж"_cp);
    case srStateNotSaved: return std::string("Не удалось сохранить состояние регистратора"_cp);
    default: return std::string("Неизвестная ошибка"_cp);
  }
}

// ---- The state file ----

namespace {

constexpr char kStateMagic[4] = {'K', 'X', 'F', 'R'};
// The decoder accepts just this number, so a changed layout needs a new one, and files with the
// old number then load as damaged unless the decoder learns to read both.
constexpr uint16_t kStateVersion = 1;
constexpr uint16_t kFlagShiftOpen = 1, kFlagReceiptOpen = 2, kFlagHasLastDocument = 4;
// The checksum takes the last four bytes and covers all before them. The fields end at byte 96, so
// the state size must be at least 100 to keep the two apart.
constexpr size_t kChecksumAt = kSoftRegistrarStateSize - 4;
// The largest money total a registrar keeps: a billion roubles.
constexpr int64_t kMaxTotal = int64_t(1000000000) * 10000;

// 32-bit FNV-1a; the unsigned product wraps modulo 2^32 by design. Reading through unsigned char
// matters: a signed byte above 127 would be sign-extended and give another hash.
uint32_t Fnv1a(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Copies the bit pattern instead of converting the number, so a time read back from the file
// equals the one written to the last bit.
uint64_t DoubleBits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bits;
}

double BitsDouble(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

}  // namespace

// Writes each field at a fixed offset, which must match the offsets in DecodeSoftRegistrarState.
// The buffer starts zero-filled, so the reserved bytes hold the zeros that the decoder demands.
std::string EncodeSoftRegistrarState(const TSoftRegistrarState& s) {
  std::string out(kSoftRegistrarStateSize, '\0');
  char* p = out.data();
  std::memcpy(p, kStateMagic, 4);
  EncodeFixed16(p + 4, kStateVersion);
  EncodeFixed16(p + 6, uint16_t((s.ShiftOpen ? kFlagShiftOpen : 0) | (s.ReceiptOpen ? kFlagReceiptOpen : 0) |
                                (s.HasLastDocument ? kFlagHasLastDocument : 0)));
  EncodeFixed32(p + 8, uint32_t(s.ShiftNumber));
  EncodeFixed32(p + 12, uint32_t(s.DocumentNumber));
  EncodeFixed32(p + 16, uint32_t(s.KPKNumber));
  EncodeFixed32(p + 20, uint32_t(s.ReceiptSales));
  EncodeFixed32(p + 24, uint32_t(s.ShiftReceipts));
  // 28..31 reserved, zero.
  EncodeFixed64(p + 32, uint64_t(s.ReceiptTotal));
  EncodeFixed64(p + 40, uint64_t(s.ShiftSalesTotal));
  EncodeFixed64(p + 48, uint64_t(s.ShiftCashIncome));
  EncodeFixed64(p + 56, uint64_t(s.CashInDrawer));
  EncodeFixed64(p + 64, uint64_t(s.GrandTotal));
  EncodeFixed64(p + 72, DoubleBits(s.ShiftOpenedAt));
  EncodeFixed64(p + 80, DoubleBits(s.LastClosedAt));
  EncodeFixed64(p + 88, uint64_t(s.ClockOffsetSeconds));
  // Must stay the last write: a field stored after it would not match the checksum, and the file
  // would be refused on the next load.
  EncodeFixed32(p + kChecksumAt, Fnv1a(std::string_view(out).substr(0, kChecksumAt)));
  return out;
}

// Decodes into a local state and checks it in full, so on false the caller's state is unchanged.
bool DecodeSoftRegistrarState(std::string_view bytes, TSoftRegistrarState& state) {
  // The exact size comes first, because the reads at fixed offsets below rely on it to stay inside
  // the bytes.
  if (bytes.size() != kSoftRegistrarStateSize) return false;
  const char* p = bytes.data();
  if (std::memcmp(p, kStateMagic, 4) != 0 || DecodeFixed16(p + 4) != kStateVersion) return false;
  if (DecodeFixed32(p + kChecksumAt) != Fnv1a(bytes.substr(0, kChecksumAt))) return false;
  uint16_t flags = DecodeFixed16(p + 6);
  // An unknown flag bit refuses the file rather than being dropped silently at the next save.
  if (flags & ~(kFlagShiftOpen | kFlagReceiptOpen | kFlagHasLastDocument)) return false;
  if (DecodeFixed32(p + 28) != 0) return false;
  TSoftRegistrarState s;
  s.ShiftOpen = flags & kFlagShiftOpen;
  s.ReceiptOpen = flags & kFlagReceiptOpen;
  s.HasLastDocument = flags & kFlagHasLastDocument;
  s.ShiftNumber = DecodeFixedSigned32(p + 8);
  s.DocumentNumber = DecodeFixedSigned32(p + 12);
  s.KPKNumber = DecodeFixedSigned32(p + 16);
  s.ReceiptSales = DecodeFixedSigned32(p + 20);
  s.ShiftReceipts = DecodeFixedSigned32(p + 24);
  s.ReceiptTotal = int64_t(DecodeFixed64(p + 32));
  s.ShiftSalesTotal = int64_t(DecodeFixed64(p + 40));
  s.ShiftCashIncome = int64_t(DecodeFixed64(p + 48));
  s.CashInDrawer = int64_t(DecodeFixed64(p + 56));
  s.GrandTotal = int64_t(DecodeFixed64(p + 64));
  s.ShiftOpenedAt = BitsDouble(DecodeFixed64(p + 72));
  s.LastClosedAt = BitsDouble(DecodeFixed64(p + 80));
  s.ClockOffsetSeconds = int64_t(DecodeFixed64(p + 88));
  // What a registrar cannot have kept: an open receipt outside a shift, negative counts or totals,
  // totals above the registrar's limit, times that are no dates.
  if (s.ReceiptOpen && !s.ShiftOpen) return false;
  // Closing and cancelling a receipt both zero these two fields; a command that closed a receipt
  // without doing so would save a file that fails here.
  if (!s.ReceiptOpen && (s.ReceiptSales != 0 || s.ReceiptTotal != 0)) return false;
  for (int32_t n : {s.ShiftNumber, s.DocumentNumber, s.KPKNumber, s.ReceiptSales, s.ShiftReceipts})
    if (n < 0) return false;
  for (int64_t m : {s.ReceiptTotal, s.ShiftSalesTotal, s.ShiftCashIncome, s.CashInDrawer, s.GrandTotal})
    if (m < 0 || m > kMaxTotal) return false;
  // The finite test is needed beside the range: a NaN compares false with both bounds and would
  // slip through them.
  for (double t : {s.ShiftOpenedAt, s.LastClosedAt})
    if (!std::isfinite(t) || t < 0 || t > 2958466.0) return false;
  // A clock more than a century off the machine's is no clock.
  if (s.ClockOffsetSeconds < -int64_t(3155760000) || s.ClockOffsetSeconds > int64_t(3155760000)) return false;
  state = s;
  return true;
}

// ---- The registrars ----

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Days from 30.12.1899 to 01.01.1970; added to a day count from 1970 it gives the day number of a
// date-time property.
constexpr int64_t kDays1899To1970 = 25569;

// Seconds from 30.12.1899 by the machine's clock.
int64_t MachineSeconds() {
  // One reading supplies both the date and the time, so the sum cannot mix two moments around
  // midnight.
  LocalDateTime t = Clock().Now();
  int64_t days = DaysFromCivil(t.year, t.month, t.day) + kDays1899To1970;
  // For example, 01.01.1970 00:01:05 gives 25569 * 86400 + 65 = 2209161665.
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The date part and the time part of a moment in seconds, each exact as a date-time value.
double DayOf(int64_t seconds) { return double(seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400); }
// The second remainder brings moments before the epoch into 0..86399: for -1 the first remainder
// is -1, which becomes 86399, the last second of day -1, in step with DayOf.
double TimeOf(int64_t seconds) { return double(((seconds % 86400) + 86400) % 86400) / kSecondsPerDay; }

// The registrars shared by all controls of the process. A slot holds a shared pointer, so a
// registrar lives on while a connected control still uses it.
struct TBank {
  // Guards both the folder and the map; a registrar's own fields have their own lock.
  std::mutex Lock;
  std::string Folder;
  std::map<int, std::shared_ptr<TSoftRegistrar>> Registrars;
};

// A function-local static is made at the first call, under the language's own guard, so use from
// several threads or during start-up finds it ready.
TBank& Bank() {
  static TBank bank;
  return bank;
}

}  // namespace

// A registrar's data and the steps on it. The methods here take no lock: the caller holds Lock,
// which is not recursive, so calling a public TSoftRegistrar accessor from inside would lock
// twice.
struct TSoftRegistrar::TImpl {
  mutable std::mutex Lock;
  std::string FilePath;  // OS path; empty: memory only
  // Set while loading and tested on connect. No control gets connected to a damaged registrar, so
  // no command can overwrite the file that failed to read.
  bool Damaged = false;
  bool Attached = true;
  bool Paper = true;
  // Raised by a print refused for want of paper and cleared by kDrvContinuePrint alone; it is not
  // part of the saved state.
  bool AwaitingContinue = false;
  TSoftRegistrarState State;
  // Printed lines, kept in memory and not in the state file.
  std::vector<std::string> Tape;

  // The registrar's clock is the machine's plus a saved offset, so it keeps running between
  // commands and restarts without being stored itself.
  int64_t NowSeconds() const { return MachineSeconds() + State.ClockOffsetSeconds; }
  double Now() const { return double(NowSeconds()) / kSecondsPerDay; }

  // An open receipt wins over the shift's age, so a receipt can still be closed or cancelled after
  // 24 hours. A command that cares about the age during a receipt has to test it itself, as
  // kDrvSale does.
  int32_t Mode() const {
    if (State.ReceiptOpen) return kSrModeReceiptOpen;
    if (!State.ShiftOpen) return kSrModeShiftClosed;
    // One day is 1.0, and the test is strict: a shift of exactly 24 hours still counts as open.
    return Now() - State.ShiftOpenedAt > 1.0 ? kSrModeShiftOver24Hours : kSrModeShiftOpen;
  }

  int32_t Submode() const {
    if (!Paper) return kSrSubmodeNoPaper;
    return AwaitingContinue ? kSrSubmodeAwaitingContinue : kSrSubmodePaper;
  }

  // Whether printing may go on; a print refused for want of paper leaves the registrar waiting for the
  // command to continue once the paper is back.
  int32_t CanPrint() {
    if (!Paper) {
      AwaitingContinue = true;
      return srNoPaper;
    }
    return AwaitingContinue ? srAwaitingContinue : srOk;
  }

  void Print(std::string line) {
    // The tape keeps the last lines only: a registrar that prints all day must not grow without end.
    constexpr size_t kTapeLines = 4096;
    // Half is dropped at once so that the costly move of the remaining lines is rare: at 4096
    // lines the oldest 2048 go, and the new line makes 2049.
    if (Tape.size() >= kTapeLines) Tape.erase(Tape.begin(), Tape.begin() + kTapeLines / 2);
    Tape.push_back(std::move(line));
  }

  // Makes `next` the state: written to the file first, so a state that cannot be kept is not taken.
  int32_t Commit(const TSoftRegistrarState& next) {
    // An empty path means a registrar kept in memory, and an unchanged state needs no write.
    if (!FilePath.empty() && !(next == State)) {
      std::string bytes = EncodeSoftRegistrarState(next);
      int error = WriteWholeFileAtomic(FilePath, bytes);
      // The folder is made with the first state written into it.
      if (error == ENOENT && ForceFolders(FilePath.substr(0, FilePath.rfind('/'))))
        error = WriteWholeFileAtomic(FilePath, bytes);
      // State is still the old one here, so memory and file agree and the caller can report the
      // failure without undoing anything.
      if (error != 0) return srStateNotSaved;
    }
    State = next;
    return srOk;
  }
};

// Makes a blank registrar with no file; SharedSoftRegistrarOnPort gives it a path and a loaded
// state before anyone else can see it.
TSoftRegistrar::TSoftRegistrar(int port) : impl_(std::make_unique<TImpl>()), port_(port) {}
TSoftRegistrar::~TSoftRegistrar() = default;

// Hands out a copy made under the lock, so the fields belong together even if a command runs right
// after.
TSoftRegistrarState TSoftRegistrar::State() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->State;
}
double TSoftRegistrar::Now() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Now();
}
int32_t TSoftRegistrar::Mode() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Mode();
}
int32_t TSoftRegistrar::Submode() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Submode();
}
// Just sets the flag. A connected control notices at its next command, drops its connection and
// must connect again even if the cable is back by then.
void TSoftRegistrar::SetAttached(bool attached) {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  impl_->Attached = attached;
}
bool TSoftRegistrar::Attached() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Attached;
}
// Putting paper back does not resume printing: if a print was refused meanwhile, kDrvContinuePrint
// is still needed.
void TSoftRegistrar::SetPaper(bool present) {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  impl_->Paper = present;
}
bool TSoftRegistrar::Paper() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Paper;
}
std::vector<std::string> TSoftRegistrar::Tape() const {
  std::lock_guard<std::mutex> guard(impl_->Lock);
  return impl_->Tape;
}

// The plain pointer owns nothing. The bank keeps the registrar alive until ResetSoftRegistrars, so
// a caller that may outlast a reset should hold the shared pointer instead.
TSoftRegistrar* SoftRegistrarOnPort(int port) { return SharedSoftRegistrarOnPort(port).get(); }

// Finds or makes the registrar of a port; null outside 1..255, which connect reports as an
// unavailable port. The bank stays locked while the file is read, so two callers cannot make two
// registrars for one slot.
std::shared_ptr<TSoftRegistrar> SharedSoftRegistrarOnPort(int port) {
  if (port < 1 || port > 255) return nullptr;
  TBank& bank = Bank();
  std::lock_guard<std::mutex> guard(bank.Lock);
  auto& slot = bank.Registrars[port];
  if (!slot) {
    auto registrar = std::make_shared<TSoftRegistrar>(port);
    if (!bank.Folder.empty()) {
      TSoftRegistrar::TImpl& impl = *registrar->impl_;
      // Port 3 in folder /data gives /data/FR3.kxfr, then converted to an OS path. The path is
      // fixed here, so a later change of folder does not move an existing registrar.
      impl.FilePath = ToOsPath(bank.Folder + "/FR" + std::to_string(port) + ".kxfr");
      std::string bytes;
      int error = 0;
      RegularRead read = ReadRegularFile(impl.FilePath, 4096, bytes, error);
      // No file yet is a new registrar; anything else that does not read back as a state is damage.
      bool missing = read == RegularRead::Failed && error == ENOENT;
      // Decoding runs just after a complete read and fills State directly; on failure State keeps
      // its initial values and the damage flag bars connections.
      if (!missing && (read != RegularRead::Done || !DecodeSoftRegistrarState(bytes, impl.State)))
        impl.Damaged = true;
    }
    // The slot is filled last. If loading raises, it stays empty and the next call tries again.
    slot = std::move(registrar);
  }
  return slot;
}

// Empties the bank, so the next request for a port loads its file anew. A control still connected
// keeps its old registrar until it connects again.
void ResetSoftRegistrars() {
  TBank& bank = Bank();
  std::lock_guard<std::mutex> guard(bank.Lock);
  bank.Registrars.clear();
}

namespace {
// Atomic because Run reads it without the bank's lock while another thread may set it.
std::atomic<int32_t> adminPassword{kSoftRegistrarDefaultAdminPassword};
}  // namespace

// A value below 1 is ignored and the former password stays in force.
void SetSoftRegistrarAdminPassword(int32_t password) {
  if (password >= 1) adminPassword = password;
}

int32_t SoftRegistrarAdminPassword() { return adminPassword; }

// Gives back the former folder so a caller can restore it. It affects registrars made afterwards;
// for ports already in use, ResetSoftRegistrars has to follow.
std::string SetSoftRegistrarFolder(std::string folder) {
  TBank& bank = Bank();
  std::lock_guard<std::mutex> guard(bank.Lock);
  std::swap(bank.Folder, folder);
  return folder;
}

// ---- The control ----

namespace {

struct TPropertyInfo {
  int DispId;
  TDrvType Type;
  // Binds SetProperty alone; the control itself fills read-only properties by writing to values_
  // directly.
  bool Writable;
};

// Every property of the control, in dispatch id order.
constexpr TPropertyInfo kProperties[] = {
    {kDrvBarCode, TDrvType::Text, true},
    {kDrvBaudRate, TDrvType::Integer, true},
    {kDrvComNumber, TDrvType::Integer, true},
    {kDrvDate, TDrvType::Date, true},
    {kDrvDepartment, TDrvType::Integer, true},
    {kDrvDocumentName, TDrvType::Text, true},
    {kDrvDocumentNumber, TDrvType::Integer, true},
    {kDrvSubmode, TDrvType::Integer, false},
    {kDrvSubmodeDescription, TDrvType::Text, false},
    {kDrvFirmwareBuild, TDrvType::Integer, false},
    {kDrvFlags, TDrvType::Integer, false},
    {kDrvMode, TDrvType::Integer, false},
    {kDrvModeDescription, TDrvType::Text, false},
    {kDrvFirmwareDate, TDrvType::Date, false},
    {kDrvFirmwareVersion, TDrvType::Text, false},
    {kDrvEKLZIsPresent, TDrvType::Boolean, false},
    {kDrvFM1IsPresent, TDrvType::Boolean, false},
    {kDrvFM2IsPresent, TDrvType::Boolean, false},
    {kDrvFMBuild, TDrvType::Integer, false},
    {kDrvFMFlags, TDrvType::Integer, false},
    {kDrvFMOverflow, TDrvType::Boolean, false},
    {kDrvFMSoftDate, TDrvType::Date, false},
    {kDrvFMSoftVersion, TDrvType::Text, false},
    {kDrvFMFreeRecords, TDrvType::Integer, false},
    {kDrvFiscalisationsLeft, TDrvType::Integer, false},
    {kDrvINN, TDrvType::Text, false},
    {kDrvDrawerOpen, TDrvType::Boolean, false},
    {kDrvJournalRibbonIsPresent, TDrvType::Boolean, false},
    {kDrvJournalRibbonLever, TDrvType::Boolean, false},
    {kDrvJournalRibbonOpticalSensor, TDrvType::Boolean, false},
    {kDrvLicenseIsPresent, TDrvType::Boolean, false},
    {kDrvLidPositionSensor, TDrvType::Boolean, false},
    {kDrvNumberInShop, TDrvType::Integer, false},
    {kDrvClosedDocumentNumber, TDrvType::Integer, false},
    {kDrvPassword, TDrvType::Integer, true},
    {kDrvPointPosition, TDrvType::Boolean, false},
    {kDrvPortNumber, TDrvType::Integer, false},
    {kDrvPrice, TDrvType::Money, true},
    {kDrvQuantity, TDrvType::Float, true},
    {kDrvReceiptRibbonIsPresent, TDrvType::Boolean, false},
    {kDrvReceiptRibbonLever, TDrvType::Boolean, false},
    {kDrvReceiptRibbonOpticalSensor, TDrvType::Boolean, false},
    {kDrvRegistrationNumber, TDrvType::Integer, false},
    {kDrvResultText, TDrvType::Text, false},
    {kDrvSerialNumber, TDrvType::Text, false},
    {kDrvSessionNumber, TDrvType::Integer, false},
    {kDrvSlipDocumentIsMoving, TDrvType::Boolean, false},
    {kDrvSlipDocumentIsPresent, TDrvType::Boolean, false},
    {kDrvStringForPrinting, TDrvType::Text, true},
    {kDrvStringQuantity, TDrvType::Integer, true},
    {kDrvSumm1, TDrvType::Money, true},
    {kDrvTax1, TDrvType::Integer, true},
    {kDrvTax2, TDrvType::Integer, true},
    {kDrvTax3, TDrvType::Integer, true},
    {kDrvTax4, TDrvType::Integer, true},
    {kDrvTime, TDrvType::Date, true},
    {kDrvTimeout, TDrvType::Integer, true},
    {kDrvUseJournalRibbon, TDrvType::Boolean, true},
    {kDrvUseReceiptRibbon, TDrvType::Boolean, true},
    {kDrvPrinterLeftSensorFailure, TDrvType::Boolean, false},
    {kDrvPrinterRightSensorFailure, TDrvType::Boolean, false},
    {kDrvEKLZNumber, TDrvType::Text, false},
    {kDrvKPKDocumentResult, TDrvType::Money, false},
    {kDrvKPKNumber, TDrvType::Integer, false},
    {kDrvEKLZResultCode, TDrvType::Integer, false},
    {kDrvEKLZAlmostFull, TDrvType::Boolean, false},
    {kDrvQuantityPointPosition, TDrvType::Boolean, false},
    {kDrvFMBatteryLow, TDrvType::Boolean, false},
    {kDrvFMLastRecordCorrupted, TDrvType::Boolean, false},
    {kDrvFMSessionOpen, TDrvType::Boolean, false},
    {kDrvFM24HoursOver, TDrvType::Boolean, false},
    {kDrvModeStatus, TDrvType::Integer, false},
    {kDrvPaperAtEntrance, TDrvType::Boolean, false},
    {kDrvPaperAtExit, TDrvType::Boolean, false},
};
constexpr size_t kPropertyCount = sizeof(kProperties) / sizeof(kProperties[0]);

// The place found indexes both kProperties and values_, which run in parallel. The control's own
// code uses the result unchecked, so an id it reads or sets must have a row in the table.
int PlaceOf(int dispId) {
  for (size_t i = 0; i < kPropertyCount; ++i)
    if (kProperties[i].DispId == dispId) return int(i);
  return -1;
}

// The variant alternative that a type is held in.
size_t AlternativeOf(TDrvType type) {
  switch (type) {
    case TDrvType::Integer: return 0;
    case TDrvType::Money: return 1;
    case TDrvType::Float:
    // Floats and date-times share the double, so the type check of SetProperty cannot tell one
    // from the other.
    case TDrvType::Date: return 2;
    case TDrvType::Boolean: return 3;
    case TDrvType::Text: return 4;
  }
  return 0;
}

// Each default must be of the alternative that AlternativeOf names for the type, since Run takes
// values out with std::get, which raises on another alternative.
TDrvValue DefaultOf(TDrvType type) {
  switch (type) {
    case TDrvType::Integer: return int32_t(0);
    case TDrvType::Money: return TDrvMoney{};
    case TDrvType::Float:
    case TDrvType::Date: return 0.0;
    case TDrvType::Boolean: return false;
    case TDrvType::Text: return std::string();
  }
  return int32_t(0);
}

[[noreturn]] void RaiseUnknownProperty(int dispId) {
  throw EDrvControlError(std::string("Неизвестное свойство "_cp) + std::to_string(dispId));
}

std::string ModeDescription(int32_t mode) {
  switch (mode) {
    case kSrModeShiftOpen: return std::string("Открытая смена, 24 часа не кончились"_cp);
    case kSrModeShiftOver24Hours: return std::string("Открытая смена, 24 часа кончились"_cp);
    case kSrModeShiftClosed: return std::string("Закрытая смена"_cp);
    case kSrModeReceiptOpen: return std::string("Открытый документ"_cp);
    default: return {};
  }
}

std::string SubmodeDescription(int32_t submode) {
  switch (submode) {
    case kSrSubmodePaper: return std::string("Бумага есть"_cp);
    case kSrSubmodeNoPaper: return std::string("Нет бумаги"_cp);
    case kSrSubmodeAwaitingContinue: return std::string("После нет бумаги, ожидание продолжения печати"_cp);
    default: return {};
  }
}

// A sale's amount: price times quantity, rounded to whole kopecks (100 units); false when it is out of
// the registrar's range.
bool SaleAmount(int64_t price, double quantity, int64_t& amount) {
  // Units are 1/10000 rouble, so dividing by 100 gives kopecks. A price of 125000 (12.50) times
  // 0.333 gives 416.25, rounded to 416 kopecks and returned as 41600 units, or 4.16.
  long double exact = static_cast<long double>(price) * quantity / 100.0L;
  // Tested before rounding, because llround has no defined result for a value outside its integer
  // type.
  if (!std::isfinite(static_cast<double>(exact)) || exact > kMaxTotal / 100) return false;
  amount = static_cast<int64_t>(std::llround(exact)) * 100;
  return true;
}

// Compares with the room left instead of adding first, so the sum cannot overflow. With
// 9999999990000 in the total, 10000 more units fit; one unit beyond that gives false and leaves
// the total as it was.
bool AddTotal(int64_t& total, int64_t amount) {
  if (amount > kMaxTotal - total) return false;
  total += amount;
  return true;
}

}  // namespace

// Fills values_ in table order, so every property can be read with a value of its type before the
// first connection.
TSoftRegistrarControl::TSoftRegistrarControl() {
  values_.reserve(kPropertyCount);
  for (const TPropertyInfo& p : kProperties) values_.push_back(DefaultOf(p.Type));
}

TSoftRegistrarControl::~TSoftRegistrarControl() = default;

// Checks the id, then write access, then the type, and stores nothing if one fails. Ranges are not
// checked here: a bad number comes back as a result code from the command that uses it.
void TSoftRegistrarControl::SetProperty(int dispId, const TDrvValue& value) {
  int place = PlaceOf(dispId);
  if (place < 0) RaiseUnknownProperty(dispId);
  const TPropertyInfo& info = kProperties[place];
  if (!info.Writable) throw EDrvControlError(std::string("Свойство только для чтения "_cp) + std::to_string(dispId));
  if (value.index() != AlternativeOf(info.Type))
    throw EDrvControlError(std::string("Несовпадение типов: свойство "_cp) + std::to_string(dispId));
  values_[place] = value;
}

// Status properties show the moment they were last filled in, so they can lag behind the registrar
// until kDrvRequestStatus or a new connection.
TDrvValue TSoftRegistrarControl::GetProperty(int dispId) {
  int place = PlaceOf(dispId);
  if (place < 0) RaiseUnknownProperty(dispId);
  return values_[place];
}

// Replaces the result text after success and refusal alike. If Run raises for an unknown entry,
// the text of the previous command stays.
int32_t TSoftRegistrarControl::CallMethod(int entry) {
  int32_t result = Run(entry);
  values_[PlaceOf(kDrvResultText)] = SoftRegistrarResultText(result);
  return result;
}

// Copies the registrar's state into the properties; the caller holds the registrar's lock. It also
// overwrites kDrvDate and kDrvTime, so a caller setting the clock must write those after the last
// connect or status request.
void TSoftRegistrarControl::FillStatus(TSoftRegistrar& registrar) {
  TSoftRegistrar::TImpl& r = *registrar.impl_;
  auto set = [this](int dispId, TDrvValue v) { values_[PlaceOf(dispId)] = std::move(v); };
  const TSoftRegistrarState& s = r.State;
  // Taken from TImpl, as the public Mode and Submode would lock the mutex already held.
  int32_t mode = r.Mode(), submode = r.Submode();
  // One reading for both date and time, so the pair stays right when midnight passes in between.
  int64_t now = r.NowSeconds();
  char text[32];
  set(kDrvMode, mode);
  set(kDrvModeDescription, ModeDescription(mode));
  set(kDrvSubmode, submode);
  set(kDrvSubmodeDescription, SubmodeDescription(submode));
  set(kDrvModeStatus, int32_t(0));
  set(kDrvFirmwareVersion, std::string("1.0"));
  set(kDrvFirmwareBuild, int32_t(1));
  set(kDrvFirmwareDate, 46357.0);  // 01.12.2026
  set(kDrvFMSoftVersion, std::string("1.0"));
  set(kDrvFMBuild, int32_t(1));
  set(kDrvFMSoftDate, 46357.0);
  // The registrar's flags, bit by bit; the flag words are built from the same values.
  const std::pair<int, bool> registrarFlags[16] = {
      {kDrvJournalRibbonIsPresent, r.Paper}, {kDrvReceiptRibbonIsPresent, r.Paper},
      {kDrvSlipDocumentIsMoving, false},     {kDrvSlipDocumentIsPresent, false},
      {kDrvPointPosition, true},             {kDrvEKLZIsPresent, true},
      {kDrvJournalRibbonOpticalSensor, r.Paper}, {kDrvReceiptRibbonOpticalSensor, r.Paper},
      {kDrvJournalRibbonLever, true},        {kDrvReceiptRibbonLever, true},
      {kDrvLidPositionSensor, false},        {kDrvDrawerOpen, false},
      {kDrvPrinterRightSensorFailure, false}, {kDrvPrinterLeftSensorFailure, false},
      {kDrvEKLZAlmostFull, false},           {kDrvQuantityPointPosition, true}};
  const std::pair<int, bool> memoryFlags[8] = {
      {kDrvFM1IsPresent, true},   {kDrvFM2IsPresent, false},
      {kDrvLicenseIsPresent, true}, {kDrvFMOverflow, false},
      {kDrvFMBatteryLow, true},   {kDrvFMLastRecordCorrupted, false},
      {kDrvFMSessionOpen, s.ShiftOpen}, {kDrvFM24HoursOver, mode == kSrModeShiftOver24Hours}};
  // A row's place in the array is its bit number, so rows must not be reordered. With paper, bits
  // 0, 1, 4 to 9 and 15 are set, giving 33779; without it bits 0, 1, 6 and 7 drop out, leaving
  // 33584.
  int32_t word = 0;
  for (int bit = 0; bit < 16; ++bit) {
    set(registrarFlags[bit].first, registrarFlags[bit].second);
    if (registrarFlags[bit].second) word |= 1 << bit;
  }
  set(kDrvFlags, word);
  // Built the same way: 21 with the shift closed (bits 0, 2 and 4), 85 once it is open (bit 6),
  // and 213 in the over-24-hours mode (bit 7).
  word = 0;
  for (int bit = 0; bit < 8; ++bit) {
    set(memoryFlags[bit].first, memoryFlags[bit].second);
    if (memoryFlags[bit].second) word |= 1 << bit;
  }
  set(kDrvFMFlags, word);
  set(kDrvPaperAtEntrance, false);
  set(kDrvPaperAtExit, false);
  set(kDrvNumberInShop, int32_t(1));
  set(kDrvClosedDocumentNumber, s.DocumentNumber);
  set(kDrvPortNumber, int32_t(registrar.Port()));
  set(kDrvRegistrationNumber, int32_t(1));
  set(kDrvFiscalisationsLeft, int32_t(15));
  set(kDrvSessionNumber, s.ShiftOpen ? s.ShiftNumber - 1 : s.ShiftNumber);
  set(kDrvFMFreeRecords, int32_t(2100 - std::min(s.ShiftNumber, 2100)));
  set(kDrvDate, DayOf(now));
  set(kDrvTime, TimeOf(now));
  // Made from the port so that registrars differ: port 3 gives 21000003.
  std::snprintf(text, sizeof text, "%08d", 21000000 + registrar.Port());
  set(kDrvSerialNumber, std::string(text));
  set(kDrvINN, std::string("7700000000"));
}

// Runs one command. The checks go from entry to connection, cable and password, then to the
// command's own mode and parameters, and the first that fails decides the result.
int32_t TSoftRegistrarControl::Run(int entry) {
  auto value = [this](int dispId) -> const TDrvValue& { return values_[PlaceOf(dispId)]; };
  auto integer = [&](int dispId) { return std::get<int32_t>(value(dispId)); };
  auto boolean = [&](int dispId) { return std::get<bool>(value(dispId)); };
  auto text = [&](int dispId) { return std::get<std::string>(value(dispId)); };

  // Refuses unknown entries before anything else, connected or not. A new entry needs a place in
  // this list and a case in the switch below; with the list alone it would do nothing and answer
  // srOk.
  switch (entry) {
    case kDrvBeep: case kDrvCancelReceipt: case kDrvCashIncome: case kDrvCloseReceipt: case kDrvConnect:
    case kDrvContinuePrint: case kDrvCutReceipt: case kDrvConnectionCheck: case kDrvFeedDocument:
    case kDrvRequestStatus: case kDrvOpenReceipt: case kDrvPrintBarCode: case kDrvPrintDepartmentReport:
    case kDrvPrintDocumentTitle: case kDrvPrintOperationRegistersReport: case kDrvDailyReportWithClearing:
    case kDrvDailyReportWithoutClearing: case kDrvPrintString: case kDrvPrintWideString:
    case kDrvRepeatDocument: case kDrvSale: case kDrvSetDate: case kDrvSetTime: case kDrvStopEKLZDocument:
    case kDrvSysAdminCancelReceipt: case kDrvPrintTaxReport: break;
    default: throw EDrvControlError(std::string("Неизвестный метод "_cp) + std::to_string(entry));
  }

  if (entry == kDrvConnect) {
    // The old connection is given up first, so a failed connect leaves the control disconnected
    // rather than on the former port.
    registrar_ = nullptr;
    // The bank's lock is released when this returns, before the registrar's is taken, so the two
    // locks cannot deadlock.
    std::shared_ptr<TSoftRegistrar> registrar = SharedSoftRegistrarOnPort(integer(kDrvComNumber));
    if (!registrar || integer(kDrvBaudRate) < 0 || integer(kDrvTimeout) < 0) return srPortUnavailable;
    std::lock_guard<std::mutex> guard(registrar->impl_->Lock);
    if (!registrar->impl_->Attached) return srNoConnection;
    if (registrar->impl_->Damaged) return srStateDamaged;
    registrar_ = registrar;
    // A connection asks the registrar's state, as the first thing a driver does.
    FillStatus(*registrar);
    return srOk;
  }

  if (!registrar_) return srNoConnection;
  std::shared_ptr<TSoftRegistrar> keep = registrar_;  // outlives the lock below when the connection drops
  TSoftRegistrar::TImpl& r = *keep->impl_;
  std::lock_guard<std::mutex> guard(r.Lock);
  if (!r.Attached) {
    // The cable is gone: the connection is lost and stays so until the next connect.
    registrar_ = nullptr;
    return srNoConnection;
  }
  int32_t password = integer(kDrvPassword);
  // Read once, so a password changed by another thread cannot make this check and the one for
  // kDrvSysAdminCancelReceipt disagree.
  const int32_t admin = SoftRegistrarAdminPassword();
  // Besides the administrator's, passwords 1 to 29 are accepted for every command here but
  // kDrvSysAdminCancelReceipt.
  if (password != admin && (password < 1 || password > 29)) return srBadPassword;

  // Commands change this copy and pass it to Commit. An early return discards it, so a refusal
  // halfway leaves the registrar's counts and totals untouched.
  TSoftRegistrarState next = r.State;
  int32_t mode = r.Mode();
  double now = r.Now();
  // Both properties start as false, so until a caller turns one on, printing strings and feeding
  // succeed without adding to the tape.
  auto ribbonsUsed = [&] { return boolean(kDrvUseReceiptRibbon) || boolean(kDrvUseJournalRibbon); };
  // A document that is not a receipt may not be printed inside an open receipt.
  auto newDocument = [&]() -> int32_t {
    if (mode == kSrModeReceiptOpen) return srWrongMode;
    if (int32_t printing = r.CanPrint()) return printing;
    // Counted in the copy, so the calling command must still commit for the document to be kept.
    next.DocumentNumber++;
    next.HasLastDocument = true;
    return srOk;
  };

  switch (entry) {
    case kDrvBeep:
    case kDrvConnectionCheck:
    case kDrvStopEKLZDocument:
      return srOk;

    case kDrvRequestStatus:
      FillStatus(*registrar_);
      return srOk;

    case kDrvCutReceipt:
      // Nothing goes on the tape, but without paper this too leaves the registrar waiting for
      // kDrvContinuePrint.
      return r.CanPrint();

    case kDrvContinuePrint:
      // The waiting flag survives this refusal, so the command has to be repeated once paper is
      // in.
      if (!r.Paper) return srNoPaper;
      r.AwaitingContinue = false;
      return srOk;

    case kDrvPrintString:
    case kDrvPrintWideString: {
      // Strings may be printed in any mode, inside a receipt too. They change no state, so nothing
      // is committed.
      if (!ribbonsUsed()) return srOk;
      if (int32_t printing = r.CanPrint()) return printing;
      r.Print(text(kDrvStringForPrinting));
      return srOk;
    }

    case kDrvFeedDocument: {
      int32_t lines = integer(kDrvStringQuantity);
      // Checked before the ribbons, so a bad count is refused even when nothing would be printed.
      if (lines < 1 || lines > 255) return srBadParameter;
      if (!ribbonsUsed()) return srOk;
      if (int32_t printing = r.CanPrint()) return printing;
      for (int32_t i = 0; i < lines; ++i) r.Print({});
      return srOk;
    }

    case kDrvPrintBarCode: {
      std::string code = text(kDrvBarCode);
      if (code.empty()) return srBadParameter;
      if (int32_t printing = r.CanPrint()) return printing;
      r.Print("||| " + code + " |||");
      return srOk;
    }

    case kDrvPrintDocumentTitle: {
      if (int32_t result = newDocument()) return result;
      // The printed number is the caller's property; the registrar's own document count was raised
      // separately by newDocument.
      r.Print(text(kDrvDocumentName) + " N" + std::to_string(integer(kDrvDocumentNumber)));
      return r.Commit(next);
    }

    case kDrvRepeatDocument:
      // A closed or cancelled receipt, a title, a report and a cash income each set this flag. The
      // copy is not a new document and raises no number.
      if (!r.State.HasLastDocument) return srNoDocument;
      if (int32_t printing = r.CanPrint()) return printing;
      r.Print(std::string("КОПИЯ"_cp));
      return srOk;

    case kDrvOpenReceipt: {
      if (mode == kSrModeReceiptOpen) return srWrongMode;
      if (mode == kSrModeShiftOver24Hours) return srShiftOver24Hours;
      if (int32_t printing = r.CanPrint()) return printing;
      // The first receipt after a closing opens the shift. With shift 4 closed the number becomes
      // 5; kDrvSessionNumber reports 4, the last closed one, while it is open, and 5 after it
      // closes.
      if (!next.ShiftOpen) {
        next.ShiftOpen = true;
        next.ShiftNumber++;
        next.ShiftOpenedAt = now;
      }
      next.ReceiptOpen = true;
      next.ReceiptSales = 0;
      next.ReceiptTotal = 0;
      // Saved before printing, so a receipt that could not be kept leaves no line on the tape.
      if (int32_t result = r.Commit(next)) return result;
      r.Print(std::string("ПРОДАЖА"_cp));
      return srOk;
    }

    case kDrvSale: {
      if (mode != kSrModeReceiptOpen) return srWrongMode;
      // Mode reports an open receipt whatever the shift's age, so the 24 hours are tested here.
      // Closing and cancelling have no such test, which leaves a way to finish the receipt.
      if (r.Now() - r.State.ShiftOpenedAt > 1.0) return srShiftOver24Hours;
      int64_t price = std::get<TDrvMoney>(value(kDrvPrice)).Units;
      double quantity = std::get<double>(value(kDrvQuantity));
      int32_t department = integer(kDrvDepartment);
      // Written as a negation so that a NaN quantity is refused as well. A price of zero is
      // allowed.
      if (price < 0 || !(quantity > 0) || quantity > 1e9 || department < 0 || department > 16) return srBadParameter;
      for (int tax : {kDrvTax1, kDrvTax2, kDrvTax3, kDrvTax4})
        if (integer(tax) < 0 || integer(tax) > 4) return srBadParameter;
      int64_t amount;
      // The amount comes before the paper check, so a sale that is out of range does not leave the
      // registrar waiting to continue.
      if (!SaleAmount(price, quantity, amount) || !AddTotal(next.ReceiptTotal, amount)) return srOverflow;
      if (int32_t printing = r.CanPrint()) return printing;
      next.ReceiptSales++;
      if (int32_t result = r.Commit(next)) return result;
      r.Print(text(kDrvStringForPrinting));
      return srOk;
    }

    case kDrvCloseReceipt: {
      if (mode != kSrModeReceiptOpen) return srWrongMode;
      // A receipt without sales cannot be closed, but it can be cancelled.
      if (next.ReceiptSales == 0) return srEmptyReceipt;
      if (int32_t printing = r.CanPrint()) return printing;
      // If a later total overflows, those already raised exist just in the copy and vanish with
      // it.
      if (!AddTotal(next.ShiftSalesTotal, next.ReceiptTotal) || !AddTotal(next.CashInDrawer, next.ReceiptTotal) ||
          !AddTotal(next.GrandTotal, next.ReceiptTotal))
        return srOverflow;
      // Kept aside because the field is zeroed below, while the printed line and
      // kDrvKPKDocumentResult still need the sum.
      int64_t total = next.ReceiptTotal;
      next.ReceiptOpen = false;
      next.ReceiptSales = 0;
      next.ReceiptTotal = 0;
      next.ShiftReceipts++;
      next.DocumentNumber++;
      next.KPKNumber++;
      next.HasLastDocument = true;
      if (int32_t result = r.Commit(next)) return result;
      // A total of 1234500 prints as 123.45: 123 whole roubles, then 4500 / 1000 = 4 and 500 / 100
      // = 5. Sales are rounded to kopecks, so no further digits are lost.
      r.Print(std::string("ИТОГ "_cp) + std::to_string(total / 10000) + "." + std::to_string(total % 10000 / 1000) +
              std::to_string(total % 1000 / 100));
      // Hands over the closing's results at once, past the read-only check. The mode properties
      // are not among them and wait for the next status request.
      auto set = [this](int dispId, TDrvValue v) { values_[PlaceOf(dispId)] = std::move(v); };
      set(kDrvDate, DayOf(r.NowSeconds()));
      set(kDrvTime, TimeOf(r.NowSeconds()));
      set(kDrvKPKNumber, next.KPKNumber);
      set(kDrvKPKDocumentResult, TDrvMoney{total});
      set(kDrvClosedDocumentNumber, next.DocumentNumber);
      char eklz[16];
      // Port 3 gives 0710000003, padded to ten digits.
      std::snprintf(eklz, sizeof eklz, "%010d", 710000000 + registrar_->Port());
      set(kDrvEKLZNumber, std::string(eklz));
      return srOk;
    }

    case kDrvCancelReceipt:
    case kDrvSysAdminCancelReceipt: {
      // Same cancellation as kDrvCancelReceipt, but passwords 1 to 29 do not suffice.
      if (entry == kDrvSysAdminCancelReceipt && password != admin) return srBadPassword;
      if (mode != kSrModeReceiptOpen) return srWrongMode;
      next.ReceiptOpen = false;
      next.ReceiptSales = 0;
      next.ReceiptTotal = 0;
      // A cancelled receipt still uses up a document number, while KPKNumber and the sales totals
      // stay as they were.
      next.DocumentNumber++;
      next.HasLastDocument = true;
      if (int32_t result = r.Commit(next)) return result;
      r.Print(std::string("ЧЕК АННУЛИРОВАН"_cp));
      return srOk;
    }

    case kDrvCashIncome: {
      int64_t sum = std::get<TDrvMoney>(value(kDrvSumm1)).Units;
      if (sum <= 0) return srBadParameter;
      // Needed here because newDocument refuses an open receipt but not an overdue shift.
      if (mode == kSrModeShiftOver24Hours) return srShiftOver24Hours;
      if (int32_t result = newDocument()) return result;
      // Paying cash in opens a shift just as a first receipt does.
      if (!next.ShiftOpen) {
        next.ShiftOpen = true;
        next.ShiftNumber++;
        next.ShiftOpenedAt = now;
      }
      // Counts as shift income and cash in the drawer, not as sales, so GrandTotal is left alone.
      if (!AddTotal(next.ShiftCashIncome, sum) || !AddTotal(next.CashInDrawer, sum)) return srOverflow;
      if (int32_t result = r.Commit(next)) return result;
      r.Print(std::string("ВНЕСЕНИЕ"_cp));
      return srOk;
    }

    case kDrvDailyReportWithoutClearing:
    case kDrvPrintDepartmentReport:
    case kDrvPrintTaxReport:
    case kDrvPrintOperationRegistersReport: {
      // These reports differ in entry number only: each counts as a document and changes no
      // totals. They also run with the shift closed or overdue.
      if (int32_t result = newDocument()) return result;
      if (int32_t result = r.Commit(next)) return result;
      r.Print(std::string("ОТЧЕТ"_cp));
      return srOk;
    }

    case kDrvDailyReportWithClearing: {
      // An overdue shift is accepted, since this report is the way out of that mode; an open
      // receipt has to be closed or cancelled first.
      if (!next.ShiftOpen || mode == kSrModeReceiptOpen) return srWrongMode;
      if (int32_t result = newDocument()) return result;
      // Clears what belongs to the shift. ShiftNumber, KPKNumber and GrandTotal run on from shift
      // to shift.
      next.ShiftOpen = false;
      next.ShiftReceipts = 0;
      next.ShiftSalesTotal = 0;
      next.ShiftCashIncome = 0;
      next.CashInDrawer = 0;
      next.LastClosedAt = now;
      if (int32_t result = r.Commit(next)) return result;
      r.Print(std::string("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"_cp));
      return srOk;
    }

    case kDrvSetDate:
    case kDrvSetTime: {
      // The clock may be set between shifts alone, because a shift's age is measured by this same
      // clock.
      if (mode != kSrModeShiftClosed) return srWrongMode;
      double given = std::get<double>(value(entry == kDrvSetDate ? kDrvDate : kDrvTime));
      if (!std::isfinite(given) || given < 0 || given > 2958466.0) return srBadParameter;
      int64_t nowSeconds = r.NowSeconds();
      int64_t day = int64_t(DayOf(nowSeconds)), timeOfDay = nowSeconds - day * 86400;
      int64_t givenDay = int64_t(std::floor(given));
      // A fraction of 0.75 gives 64800 seconds, 18:00. The remainder catches a fraction that
      // rounds up to 86400, which becomes 0 instead of spilling into the next day.
      int64_t givenTime = std::llround((given - std::floor(given)) * kSecondsPerDay) % 86400;
      // Setting the date keeps the time of day, and setting the time keeps the day; the other part
      // of the given value is ignored.
      int64_t target = entry == kDrvSetDate ? givenDay * 86400 + timeOfDay : day * 86400 + givenTime;
      // The day of the last closing itself is allowed; an earlier one is refused.
      if (entry == kDrvSetDate && givenDay < int64_t(std::floor(next.LastClosedAt))) return srBadDate;
      // Moves the offset by the difference and leaves the machine's clock alone: from 10:00:00 to
      // 10:05:00 adds 300 seconds.
      next.ClockOffsetSeconds += target - nowSeconds;
      // The same bounds as in DecodeSoftRegistrarState; a wider offset would be saved here and
      // then refused as damage on the next load.
      if (next.ClockOffsetSeconds < -int64_t(3155760000) || next.ClockOffsetSeconds > int64_t(3155760000))
        return srBadDate;
      return r.Commit(next);
    }
  }
  return srOk;
}

}  // namespace kx::platform
