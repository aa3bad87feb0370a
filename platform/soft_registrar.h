#pragma once
// The software registrar: a fiscal registrar of our own that stands behind the driver control on this
// platform (platform/registrar_driver.h), so that registrar commands really run and their results can be
// checked. It prints to a tape kept in memory and speaks no serial protocol: no real registrar is driven.
//
// A registrar sits on a port (1..255); controls that connect to the same port in one process share it,
// as programs share a device. It keeps what a registrar keeps: the shift (open or closed, its number, when
// it opened), the open receipt and its total, the document and KPK numbers, the shift's and the grand
// totals, the cash in the drawer and its own clock (the machine's clock plus the offset that setting the
// date and time leaves). With a state folder set (SetSoftRegistrarFolder) that state lives in the file
// "FR<port>.kxfr" of the folder (doc/soft_registrar_state.md), written whole after every change; a command
// whose state cannot be written changes nothing and answers srStateNotSaved. A file that does not read
// back as a state keeps its bytes: the registrar refuses to connect (srStateDamaged) until it is mended.
//
// Modes: 2 shift open, 3 shift open over 24 hours (receipts refused until the daily report with
// clearing), 4 shift closed, 8 receipt open. Submodes: 0 paper present, 1 out of paper, 3 paper back,
// waiting for the command to continue printing. A sale needs an open receipt; opening a receipt in a
// closed shift opens the shift. The date and time may be set only with the shift closed, and the date
// never before the last daily report's. Every command but connecting needs a password: 1..29 an
// operator's, the administrator password (SetSoftRegistrarAdminPassword, 30 by default) the system administrator's (the only one that may cancel a
// receipt as administrator). A sale's amount is its price times its quantity rounded to whole kopecks
// (the sum written with a sale is not used); closing a receipt takes its total as paid in cash. A
// connection asks the registrar's status at once, so the control holds its mode, date and time from then.
//
// Thread safety: a registrar has its own lock, so controls on different threads may share one; one
// control is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registrar_driver.h"

namespace kx::platform {

// The software registrar's result codes (property kDrvResultText holds their texts).
enum TSoftRegistrarResult : int32_t {
  srOk = 0,
  srNoConnection = -1,
  srPortUnavailable = -2,
  srStateDamaged = -3,
  srBadPassword = 1,
  srWrongMode = 2,
  srShiftOver24Hours = 3,
  srBadParameter = 4,
  srOverflow = 5,
  srNoPaper = 6,
  srAwaitingContinue = 7,
  srBadDate = 8,
  srNoDocument = 9,
  srEmptyReceipt = 10,
  srStateNotSaved = 11,
};

// The Windows-1251 text of a result code; "Неизвестная ошибка" for another code.
std::string SoftRegistrarResultText(int32_t code);

// The system administrator's password of every software registrar: a setting, not a constant of the
// program (the devices' unit reads it from the configuration, FR\AdminPassword); 30, a registrar's factory
// password, by default. Operators' passwords stay 1..29. Values below 1 are ignored.
inline constexpr int32_t kSoftRegistrarDefaultAdminPassword = 30;
void SetSoftRegistrarAdminPassword(int32_t password);
int32_t SoftRegistrarAdminPassword();

// Modes and submodes.
enum : int32_t { kSrModeShiftOpen = 2, kSrModeShiftOver24Hours = 3, kSrModeShiftClosed = 4, kSrModeReceiptOpen = 8 };
enum : int32_t { kSrSubmodePaper = 0, kSrSubmodeNoPaper = 1, kSrSubmodeAwaitingContinue = 3 };

// What a registrar keeps (and its state file holds). Money in 1/10000 rouble; times as date-time
// values of the registrar's clock.
struct TSoftRegistrarState {
  bool ShiftOpen = false;
  bool ReceiptOpen = false;
  bool HasLastDocument = false;
  int32_t ShiftNumber = 0;     // the open shift's number, or the last closed one's
  int32_t DocumentNumber = 0;  // the last document's number
  int32_t KPKNumber = 0;       // the last closed receipt's number in the control tape
  int32_t ReceiptSales = 0;    // sales of the open receipt
  int32_t ShiftReceipts = 0;   // receipts closed in the shift
  int64_t ReceiptTotal = 0;
  int64_t ShiftSalesTotal = 0;
  int64_t ShiftCashIncome = 0;
  int64_t CashInDrawer = 0;
  int64_t GrandTotal = 0;           // all sales ever; never cleared
  double ShiftOpenedAt = 0;         // when the open shift opened
  double LastClosedAt = 0;          // when the last daily report with clearing ran (0: never)
  int64_t ClockOffsetSeconds = 0;   // the registrar's clock minus the machine's
  friend bool operator==(const TSoftRegistrarState&, const TSoftRegistrarState&) = default;
};

// The state file's bytes, and back. Decode answers false (leaving `state` as it was) for bytes that are
// not a whole, consistent state of this layout.
inline constexpr size_t kSoftRegistrarStateSize = 100;
std::string EncodeSoftRegistrarState(const TSoftRegistrarState& state);
bool DecodeSoftRegistrarState(std::string_view bytes, TSoftRegistrarState& state);

class TSoftRegistrar {
 public:
  explicit TSoftRegistrar(int port);
  ~TSoftRegistrar();
  TSoftRegistrar(const TSoftRegistrar&) = delete;
  TSoftRegistrar& operator=(const TSoftRegistrar&) = delete;

  int Port() const { return port_; }
  TSoftRegistrarState State() const;
  // The registrar's clock now, as a date-time value.
  double Now() const;
  int32_t Mode() const;
  int32_t Submode() const;

  // The cable: a detached registrar does not answer (srNoConnection), and a control that met it so
  // stays disconnected until it connects again.
  void SetAttached(bool attached);
  bool Attached() const;
  // The paper roll: without it printing commands answer srNoPaper; once it is back the registrar waits
  // for the command to continue printing.
  void SetPaper(bool present);
  bool Paper() const;
  // The lines printed so far (receipt and journal tapes together, in order).
  std::vector<std::string> Tape() const;

 private:
  friend class TSoftRegistrarControl;
  friend std::shared_ptr<TSoftRegistrar> SharedSoftRegistrarOnPort(int port);
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  int port_;
};

// The registrar on a port, made (and its state file read) on first use; nullptr for a port outside
// 1..255. The process keeps it until ResetSoftRegistrars (a control connected to it keeps it longer).
TSoftRegistrar* SoftRegistrarOnPort(int port);
std::shared_ptr<TSoftRegistrar> SharedSoftRegistrarOnPort(int port);
// Forgets every registrar of the process (their files stay): the next use of a port reads its file
// again, as a new run of the program would. For tests.
void ResetSoftRegistrars();
// The folder of the state files (Windows-1251, relative to the working folder); empty keeps state in
// memory only. Gives back the folder it replaces. Registrars already made keep the folder they had.
std::string SetSoftRegistrarFolder(std::string folder);

// The driver control over the software registrars.
class TSoftRegistrarControl : public IRegistrarControl {
 public:
  TSoftRegistrarControl();
  ~TSoftRegistrarControl() override;
  void SetProperty(int dispId, const TDrvValue& value) override;
  TDrvValue GetProperty(int dispId) override;
  int32_t CallMethod(int entry) override;

  // The registrar connected to; none before a successful connection or after a lost one.
  TSoftRegistrar* Connected() const { return registrar_.get(); }

 private:
  int32_t Run(int entry);
  void FillStatus(TSoftRegistrar& registrar);

  std::vector<TDrvValue> values_;  // by the property's place in the control's table
  std::shared_ptr<TSoftRegistrar> registrar_;
};

}  // namespace kx::platform
