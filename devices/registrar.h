#pragma once
// The local road to a fiscal registrar. A registrar operation is a driver command: an object with a
// numeric code, its parameters and, once run, its results, its result code and the registrar's text for
// that code. A driver (TFRDriver) first selects the kind of registrar (TFRDC_SelectKind), which makes a
// kind adapter (TFRAdapter); every later command goes to that adapter, which turns it into property
// writes, one method call and property reads on the registrar's driver control
// (platform/registrar_driver.h). The only kind is 0, served by TShtrihMFRKDriver.
//
// Result codes: -1 before a command has run; then 0 for success or the control's code. A registrar's
// refusal is a result, not an exception: the caller decides. Exceptions are raised for a command sent
// before a kind is selected, an unknown kind, a command whose object does not carry the fields its
// code needs, and a failure of the control itself (after the command's ResultText has been read).
//
// Money is a count of 1/10000 rouble (TFRMoney); date-time values count days from 30.12.1899, the
// fraction being the time of day.
//
// A driver, its adapter and its control belong to one device object used by one thread; no locking.
#include <cstdint>
#include <memory>
#include <string>

namespace kx {

class TKeeper;
class TSysLog;
namespace platform {
class IRegistrarControl;
}

using TFRMoney = int64_t;

class TFRDriverCommand {
 public:
  virtual ~TFRDriverCommand() = default;

  int32_t ResultCode = -1;
  std::string ResultText;

  // The command's parameters as attributes of an XML element. Reading leaves a field whose attribute is
  // absent as it is, and raises EKxException naming the attribute for a value that does not read as
  // the field's type.
  virtual void LoadFromXML(const TKeeper& node);
  virtual void SaveToXML(TKeeper& node) const;
  virtual int GetCode() const = 0;

  bool Succeeded() const { return ResultCode == 0; }
};

// Code 1: selects the registrar kind (0 is the only one).
class TFRDC_SelectKind : public TFRDriverCommand {
 public:
  TFRDC_SelectKind() = default;
  explicit TFRDC_SelectKind(uint8_t kind) : Kind(kind) {}
  uint8_t Kind = 0;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 1; }
};

// Code 3: the daily report without clearing.
class TFRDC_SmenaRep : public TFRDriverCommand {
 public:
  int GetCode() const override { return 3; }
};

// Code 4: the daily report with clearing (closes the shift).
class TFRDC_SMENAREPWITHGASHENIE : public TFRDriverCommand {
 public:
  int GetCode() const override { return 4; }
};

// Code 7: prints a line on the chosen tapes.
class TFRDC_PRINTSTRING : public TFRDriverCommand {
 public:
  TFRDC_PRINTSTRING() = default;
  TFRDC_PRINTSTRING(std::string str, bool useReceiptRibbon, bool useJournalRibbon)
      : Str(std::move(str)), UseReceiptRibbon(useReceiptRibbon), UseJournalRibbon(useJournalRibbon) {}
  std::string Str;
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 7; }
};

// Code 8: opens a receipt.
class TFRDC_CHEQUEOPEN : public TFRDriverCommand {
 public:
  int GetCode() const override { return 8; }
};

// Code 9: closes the receipt; all fields are results.
class TFRDC_CHEQUECLOSE : public TFRDriverCommand {
 public:
  double KPKTime = 0;
  int32_t KPKNumber = 0;
  double KPKDate = 0;
  int32_t DocumentNumber = 0;
  TFRMoney KPKDocumentResult = 0;
  std::string EKLZNumber;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 9; }
};

// Code 10: a sale in the open receipt.
class TFRDC_SALE : public TFRDriverCommand {
 public:
  TFRDC_SALE() = default;
  TFRDC_SALE(int32_t department, TFRMoney price, double quantity, TFRMoney summ, std::string str, int32_t tax1,
             int32_t tax2, int32_t tax3, int32_t tax4)
      : Str(std::move(str)), Department(department), Price(price), Quantity(quantity), Summ(summ), Tax2(tax2),
        Tax3(tax3), Tax1(tax1), Tax4(tax4) {}
  std::string Str;
  int32_t Department = 0;
  TFRMoney Price = 0;
  double Quantity = 0;
  TFRMoney Summ = 0;
  int32_t Tax2 = 0, Tax3 = 0, Tax1 = 0, Tax4 = 0;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 10; }
};

// Code 14: cancels the open receipt.
class TFRDC_CancelCheck : public TFRDriverCommand {
 public:
  int GetCode() const override { return 14; }
};

// Code 15: cancels the open receipt as system administrator.
class TFRDC_SysAdminCancelCheck : public TFRDriverCommand {
 public:
  int GetCode() const override { return 15; }
};

// Code 16: a cash income.
class TFRDC_CashInCome : public TFRDriverCommand {
 public:
  TFRMoney Summ = 0;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 16; }
};

// Code 17: sets the registrar's date.
class TFRDC_SetDate : public TFRDriverCommand {
 public:
  double Date = 0;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 17; }
};

// Code 18: sets the registrar's time.
class TFRDC_SetTime : public TFRDriverCommand {
 public:
  double Time = 0;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 18; }
};

// Code 19: continues printing after the paper is back.
class TFRDC_ContinuePrint : public TFRDriverCommand {
 public:
  int GetCode() const override { return 19; }
};

// Code 21: prints a document title.
class TFRDC_PrintDocumentTitle : public TFRDriverCommand {
 public:
  std::string DocumentName;
  int32_t DocumentNumber = 0;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 21; }
};

// Code 22: feeds the document by a number of lines.
class TFRDC_FeedDocument : public TFRDriverCommand {
 public:
  int32_t StringQuantity = 0;
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 22; }
};

// Code 23: prints a barcode.
class TFRDC_PrintBarcode : public TFRDriverCommand {
 public:
  std::string Barcode;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 23; }
};

// Code 25: the access password later commands carry (kept by the control, nothing is sent).
class TFRDC_SetPassword : public TFRDriverCommand {
 public:
  TFRDC_SetPassword() = default;
  explicit TFRDC_SetPassword(int32_t password) : Password(password) {}
  int32_t Password = 0;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 25; }
};

// Code 26: the EKLZ's result code (a result).
class TFRDC_GetEKLZResultCode : public TFRDriverCommand {
 public:
  int32_t EKLZResultCode = 0;
  int GetCode() const override { return 26; }
};

// Code 27: connects and checks that the registrar answers.
class TFRDC_WorkTest : public TFRDriverCommand {
 public:
  int GetCode() const override { return 27; }
};

// Code 28: the date and time the control holds (results; nothing is asked of the registrar).
class TFRDC_GetDateTime : public TFRDriverCommand {
 public:
  double Date = 0;
  double Time = 0;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 28; }
};

// Code 29: the connection settings, then a connection.
class TFRDC_Connect : public TFRDriverCommand {
 public:
  TFRDC_Connect() = default;
  TFRDC_Connect(int32_t port, int32_t rate, int32_t timeOut, std::string host)
      : Rate(rate), Port(port), TimeOut(timeOut), Host(std::move(host)) {}
  int32_t Rate = 0;
  int32_t Port = 0;
  int32_t TimeOut = 0;
  std::string Host;  // kept, not used by the local road
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 29; }
};

// Code 30: the mode line and the full status report (results).
class TFRDC_ModeInfo : public TFRDriverCommand {
 public:
  std::string Info;
  std::string InfoFull;
  void LoadFromXML(const TKeeper& node) override;
  void SaveToXML(TKeeper& node) const override;
  int GetCode() const override { return 30; }
};

// A command of a code that this unit has no class for (2 beep, 5 repeat the last document, 6 cut the
// receipt, 11 department report, 12 tax report, 13 operation registers report, 24 stop an EKLZ
// document); the adapter runs them all the same. Code 20 (a wide string) needs a command that carries
// the fields of TFRDC_PRINTSTRING.
class TFRDC_Plain : public TFRDriverCommand {
 public:
  explicit TFRDC_Plain(int code) : code_(code) {}
  int GetCode() const override { return code_; }

 private:
  int code_;
};

class TFRAdapter {
 public:
  virtual ~TFRAdapter() = default;
  // Runs the command; its result code.
  virtual int32_t Execute(TFRDriverCommand& command) = 0;
};

// The Shtrih-M kind: commands become calls of the driver control, made on the first command.
class TShtrihMFRKDriver : public TFRAdapter {
 public:
  TShtrihMFRKDriver();
  ~TShtrihMFRKDriver() override;
  int32_t Execute(TFRDriverCommand& command) override;
  // The control, made on first use (a failure to make it raises).
  platform::IRegistrarControl& GetControl();
  // The full status report and the mode line of the control.
  std::string StatusText();
  std::string ModeLine();

 private:
  int32_t Run(platform::IRegistrarControl& control, TFRDriverCommand& command);
  std::unique_ptr<platform::IRegistrarControl> control_;
};

class TFRDriver {
 public:
  TFRDriver();
  ~TFRDriver();
  TFRDriver(const TFRDriver&) = delete;
  TFRDriver& operator=(const TFRDriver&) = delete;

  // -1 while a command runs (and before the first), then its result code.
  int32_t LastResult = -1;

  // Runs the command: stores its result in the command's ResultCode and in LastResult and returns it.
  // A kind other than 0 raises "CASE OUT OF RANGE: ACommand" and changes nothing; a command before a
  // kind is selected raises "Тип фискального регистратора не выбран".
  int32_t Execute(TFRDriverCommand& command);
  // Frees the current adapter (and its control) and keeps the new one; none is allowed.
  void SetAdapter(std::unique_ptr<TFRAdapter> adapter);
  TFRAdapter* Adapter() const { return adapter_.get(); }

 private:
  std::unique_ptr<TFRAdapter> adapter_;
};

// The unit's log channel "uFRDriver" (made by the devices library's start; nullptr before).
TSysLog* FRDriverLog();
void StartFRDriverUnit();
void EndFRDriverUnit();

}  // namespace kx
