#pragma once
// The registrar adapter of a device command server and its thirty command classes (the unit
// kxShtrihMFrkAdapter). The command classes bear the names of the local driver's commands
// (devices/registrar.h) but are a family of their own, kept apart in namespace kxa; on the wire they are
// named by their class names (doc/device_commands.md gives each parameter record).
//
// Money (TFRMoney, 1/10000 rouble) travels as a float in roubles and reads back rounded to the nearest
// unit; dates travel as "dd.mm.yyyy" texts and times as "h:mm:ss" texts. A received field of the wrong
// type, a money value out of range or a date text that does not read raises "Повреждена запись команды
// устройства: ...".
//
// TkxShtrihMFrkAdapter ("shtrih-m frk") runs the commands on the registrar's driver control
// (platform/registrar_driver.h: the software registrar here). Every command but TFRDC_Connect connects
// first; a failed connect ends the command with the connect's code. Whatever happens, the control's
// description of the result ends up in the command's ResultText.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/adapter_commands.h"
#include "devices/kx_adapter.h"
#include "devices/registrar.h"

namespace kx {

namespace platform {
class IRegistrarControl;
}

inline constexpr std::string_view kShtrihAdapterChannel = "kxShtrihMFrkAdapter";
inline constexpr std::string_view kShtrihAdapterName = "shtrih-m frk";

namespace kxa {

#define KXA_PLAIN_COMMAND(T)                \
  class T : public TKxAdapterCommand {      \
    KX_CLASS(T, TKxAdapterCommand)          \
   public:                                  \
    T() = default;                          \
  };

KXA_PLAIN_COMMAND(TFRDC_Beep)
KXA_PLAIN_COMMAND(TFRDC_DocRepeat)
KXA_PLAIN_COMMAND(TFRDC_CUTCHEQUE)
KXA_PLAIN_COMMAND(TFRDC_CHEQUEOPEN)
KXA_PLAIN_COMMAND(TFRDC_SmenaRep)
KXA_PLAIN_COMMAND(TFRDC_SMENAREPWITHGASHENIE)
KXA_PLAIN_COMMAND(TFRDC_PrintDepartmentReport)
KXA_PLAIN_COMMAND(TFRDC_PrintTaxReport)
KXA_PLAIN_COMMAND(TFRDC_PrintOperationReg)
KXA_PLAIN_COMMAND(TFRDC_CancelCheck)
KXA_PLAIN_COMMAND(TFRDC_SysAdminCancelCheck)
KXA_PLAIN_COMMAND(TFRDC_ContinuePrint)
KXA_PLAIN_COMMAND(TFRDC_StopEKLZDocumentPrinting)
KXA_PLAIN_COMMAND(TFRDC_WorkTest)

#undef KXA_PLAIN_COMMAND

class TFRDC_PRINTSTRING : public TKxAdapterCommand {
  KX_CLASS(TFRDC_PRINTSTRING, TKxAdapterCommand)
 public:
  TFRDC_PRINTSTRING() = default;
  TFRDC_PRINTSTRING(std::string str, bool useReceiptRibbon, bool useJournalRibbon)
      : Str(std::move(str)), UseReceiptRibbon(useReceiptRibbon), UseJournalRibbon(useJournalRibbon) {}
  std::string Str;
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_PrintWideString : public TFRDC_PRINTSTRING {
  KX_CLASS(TFRDC_PrintWideString, TFRDC_PRINTSTRING)
 public:
  using TFRDC_PRINTSTRING::TFRDC_PRINTSTRING;
  TFRDC_PrintWideString() = default;
};

class TFRDC_CHEQUECLOSE : public TKxAdapterCommand {
  KX_CLASS(TFRDC_CHEQUECLOSE, TKxAdapterCommand)
 public:
  double KPKTime = 0;
  int32_t KPKNumber = 0;
  double KPKDate = 0;
  int32_t DocumentNumber = 0;
  TFRMoney KPKDocumentResult = 0;
  std::string EKLZNumber;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_SALE : public TKxAdapterCommand {
  KX_CLASS(TFRDC_SALE, TKxAdapterCommand)
 public:
  std::string Str;
  int32_t Department = 0;
  TFRMoney Price = 0;
  double Quantity = 0;
  TFRMoney Summ = 0;
  int32_t Tax2 = 0, Tax3 = 0, Tax1 = 0, Tax4 = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_CashInCome : public TKxAdapterCommand {
  KX_CLASS(TFRDC_CashInCome, TKxAdapterCommand)
 public:
  TFRMoney Summ = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_SetDate : public TKxAdapterCommand {
  KX_CLASS(TFRDC_SetDate, TKxAdapterCommand)
 public:
  double Date = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_SetTime : public TKxAdapterCommand {
  KX_CLASS(TFRDC_SetTime, TKxAdapterCommand)
 public:
  double Time = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_PrintDocumentTitle : public TKxAdapterCommand {
  KX_CLASS(TFRDC_PrintDocumentTitle, TKxAdapterCommand)
 public:
  std::string DocumentName;
  int32_t DocumentNumber = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_FeedDocument : public TKxAdapterCommand {
  KX_CLASS(TFRDC_FeedDocument, TKxAdapterCommand)
 public:
  int32_t StringQuantity = 0;
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_PrintBarcode : public TKxAdapterCommand {
  KX_CLASS(TFRDC_PrintBarcode, TKxAdapterCommand)
 public:
  std::string Barcode;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_SetPassword : public TKxAdapterCommand {
  KX_CLASS(TFRDC_SetPassword, TKxAdapterCommand)
 public:
  TFRDC_SetPassword() = default;
  explicit TFRDC_SetPassword(int32_t password) : Password(password) {}
  int32_t Password = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_GetEKLZResultCode : public TKxAdapterCommand {
  KX_CLASS(TFRDC_GetEKLZResultCode, TKxAdapterCommand)
 public:
  int32_t EKLZResultCode = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_GetDateTime : public TKxAdapterCommand {
  KX_CLASS(TFRDC_GetDateTime, TKxAdapterCommand)
 public:
  double Date = 0;
  double Time = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_Connect : public TKxAdapterCommand {
  KX_CLASS(TFRDC_Connect, TKxAdapterCommand)
 public:
  TFRDC_Connect() = default;
  TFRDC_Connect(int32_t port, int32_t rate, int32_t timeOut, std::string host)
      : Rate(rate), Port(port), TimeOut(timeOut), Host(std::move(host)) {}
  int32_t Rate = 0;
  int32_t Port = 0;
  int32_t TimeOut = 0;
  std::string Host;  // not written to the record
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

class TFRDC_ModeInfo : public TKxAdapterCommand {
  KX_CLASS(TFRDC_ModeInfo, TKxAdapterCommand)
 public:
  std::string Info;
  std::string InfoFull;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

// A whole receipt of one sale; the last six fields are results.
class TFRDC_Salecheque : public TKxAdapterCommand {
  KX_CLASS(TFRDC_Salecheque, TKxAdapterCommand)
 public:
  TFRDC_Salecheque() = default;
  TFRDC_Salecheque(int32_t department, TFRMoney price, double quantity, TFRMoney summ, std::string tovar,
                   std::string str1, std::string str2, std::string str3, uint32_t password)
      : Summ(summ), Str2(std::move(str2)), Department(department), Str3(std::move(str3)), Price(price),
        Str1(std::move(str1)), Tovar(std::move(tovar)), Quantity(quantity), Password(password) {}
  TFRMoney Summ = 0;
  std::string Str2;
  int32_t Department = 0;
  std::string Str3;
  TFRMoney Price = 0;
  double KPKTime = 0;
  int32_t KPKNumber = 0;
  std::string Str1;
  std::string Tovar;
  std::string EKLZNumber;
  double Quantity = 0;
  double KPKDate = 0;
  int32_t DocumentNumber = 0;
  TFRMoney KPKDocumentResult = 0;
  uint32_t Password = 0;
  void LoadParams(const TObjMaker& record) override;
  void SaveParams(TObjMaker& record) const override;
};

}  // namespace kxa

class TkxShtrihMFrkAdapter : public TKxAdapterCustom {
  KX_CLASS(TkxShtrihMFrkAdapter, TKxAdapterCustom)
 public:
  TkxShtrihMFrkAdapter();
  ~TkxShtrihMFrkAdapter() override;

  int32_t DoExecute(TKxAdapterCommand& command) override;
  std::string GetName() const override { return std::string(kShtrihAdapterName); }
  // Reads "port" (1), "rate" (6) and "timeout" (100) of the section and connects with them.
  void Configure(const TIniFile& config, std::string_view section) override;
  std::string GetModeInfo() override;
  std::string GetStatusText() override;

  // The driver control, made on first use (a failure to make it raises).
  platform::IRegistrarControl& Control();

 private:
  int32_t Run(platform::IRegistrarControl& control, TKxAdapterCommand& command);
  std::unique_ptr<platform::IRegistrarControl> control_;
};

// Unit kxShtrihMFrkAdapter: its log channel, the adapter and the thirty command classes registered.
void StartKxShtrihMFrkAdapterUnit();
void EndKxShtrihMFrkAdapterUnit();

}  // namespace kx
