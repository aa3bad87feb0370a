#pragma once
// The fiscal registrar's driver control: the component that the registrar commands talk to. A command is
// a few property writes by dispatch id, one method call by its entry number that answers an integer
// result code (0 = success), and property reads; after every command the caller reads the description
// of the last result (kDrvResultText). This is the shape of the registrar maker's driver control on the
// system the program was written for; this platform has no such driver, so the control made here is a
// software registrar of our own (platform/soft_registrar.h) unless another maker is installed.
//
// Properties are typed: an integer, a money value (a count of 1/10000 rouble), a float, a date-time (a
// double counting days from 30.12.1899, the fraction being the time of day), a boolean or a text
// (Windows-1251). Writing a value of another type, writing a read-only property or naming a dispatch id
// the control does not have raises EDrvControlError, as the driver's own call would fail; a registrar's
// refusal is never an exception but a result code.
//
// A control belongs to one user at a time (one device object of one script); there is no locking.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/kx_exception.h"
#include "platform/scoped_seam.h"

namespace kx::platform {

// A failure of the control itself (not a registrar's refusal): a bad dispatch id, a type mismatch.
class EDrvControlError : public EKxException {
 public:
  using EKxException::EKxException;
};

// A money value: roubles times 10000.
struct TDrvMoney {
  int64_t Units = 0;
  friend bool operator==(TDrvMoney, TDrvMoney) = default;
};

// A property value: integer, money, float or date-time, boolean, text.
using TDrvValue = std::variant<int32_t, TDrvMoney, double, bool, std::string>;

enum class TDrvType : uint8_t { Integer, Money, Float, Date, Boolean, Text };

// Dispatch ids of the properties the commands and the status texts use.
enum TDrvDispId : int {
  kDrvBarCode = 103,
  kDrvBaudRate = 110,
  kDrvComNumber = 114,
  kDrvDate = 122,
  kDrvDepartment = 123,
  kDrvDocumentName = 127,
  kDrvDocumentNumber = 128,
  kDrvSubmode = 132,
  kDrvSubmodeDescription = 133,
  kDrvFirmwareBuild = 134,
  kDrvFlags = 135,
  kDrvMode = 137,
  kDrvModeDescription = 139,
  kDrvFirmwareDate = 141,
  kDrvFirmwareVersion = 142,
  kDrvEKLZIsPresent = 143,
  kDrvFM1IsPresent = 153,
  kDrvFM2IsPresent = 154,
  kDrvFMBuild = 155,
  kDrvFMFlags = 156,
  kDrvFMOverflow = 157,
  kDrvFMSoftDate = 158,
  kDrvFMSoftVersion = 159,
  kDrvFMFreeRecords = 160,
  kDrvFiscalisationsLeft = 161,
  kDrvINN = 162,
  kDrvDrawerOpen = 165,
  kDrvJournalRibbonIsPresent = 166,
  kDrvJournalRibbonLever = 167,
  kDrvJournalRibbonOpticalSensor = 168,
  kDrvLicenseIsPresent = 175,
  kDrvLidPositionSensor = 176,
  kDrvNumberInShop = 179,
  kDrvClosedDocumentNumber = 186,
  kDrvPassword = 188,
  kDrvPointPosition = 190,
  kDrvPortNumber = 191,
  kDrvPrice = 192,
  kDrvQuantity = 193,
  kDrvReceiptRibbonIsPresent = 195,
  kDrvReceiptRibbonLever = 196,
  kDrvReceiptRibbonOpticalSensor = 197,
  kDrvRegistrationNumber = 199,
  kDrvResultText = 202,
  kDrvSerialNumber = 208,
  kDrvSessionNumber = 209,
  kDrvSlipDocumentIsMoving = 210,
  kDrvSlipDocumentIsPresent = 211,
  kDrvStringForPrinting = 216,
  kDrvStringQuantity = 217,
  kDrvSumm1 = 218,
  kDrvTax1 = 224,
  kDrvTax2 = 225,
  kDrvTax3 = 226,
  kDrvTax4 = 227,
  kDrvTime = 228,
  kDrvTimeout = 229,
  kDrvUseJournalRibbon = 242,
  kDrvUseReceiptRibbon = 243,
  kDrvPrinterLeftSensorFailure = 255,
  kDrvPrinterRightSensorFailure = 256,
  kDrvEKLZNumber = 261,
  kDrvKPKDocumentResult = 264,
  kDrvKPKNumber = 267,
  kDrvEKLZResultCode = 286,
  kDrvEKLZAlmostFull = 289,
  kDrvQuantityPointPosition = 470,
  kDrvFMBatteryLow = 476,
  kDrvFMLastRecordCorrupted = 477,
  kDrvFMSessionOpen = 478,
  kDrvFM24HoursOver = 479,
  kDrvModeStatus = 481,
  kDrvPaperAtEntrance = 547,
  kDrvPaperAtExit = 548,
};

// Entries of the control's methods: the method's place in the driver's function table. Each takes no
// argument and answers the result code.
enum TDrvEntry : int {
  kDrvBeep = 8,
  kDrvCancelReceipt = 11,
  kDrvCashIncome = 12,
  kDrvCloseReceipt = 16,
  kDrvConnect = 18,
  kDrvContinuePrint = 19,
  kDrvCutReceipt = 21,
  kDrvConnectionCheck = 24,
  kDrvFeedDocument = 34,
  kDrvRequestStatus = 44,
  kDrvOpenReceipt = 65,
  kDrvPrintBarCode = 67,
  kDrvPrintDepartmentReport = 68,
  kDrvPrintDocumentTitle = 69,
  kDrvPrintOperationRegistersReport = 70,
  kDrvDailyReportWithClearing = 71,
  kDrvDailyReportWithoutClearing = 72,
  kDrvPrintString = 73,
  kDrvPrintWideString = 74,
  kDrvRepeatDocument = 79,
  kDrvSale = 88,
  kDrvSetDate = 91,
  kDrvSetTime = 99,
  kDrvStopEKLZDocument = 101,
  kDrvSysAdminCancelReceipt = 108,
  kDrvPrintTaxReport = 709,
};

class IRegistrarControl {
 public:
  virtual ~IRegistrarControl() = default;
  // Raises EDrvControlError for an unknown id, a read-only property or a value of another type.
  virtual void SetProperty(int dispId, const TDrvValue& value) = 0;
  // The value the control holds now (nothing is asked of the registrar); raises EDrvControlError for
  // an unknown id.
  virtual TDrvValue GetProperty(int dispId) = 0;
  // Runs a method; the result code. An entry the control does not have raises EDrvControlError.
  virtual int32_t CallMethod(int entry) = 0;
};

// Typed reads; a property of another type raises EDrvControlError.
int32_t GetDrvInt(IRegistrarControl& control, int dispId);
int64_t GetDrvMoney(IRegistrarControl& control, int dispId);
double GetDrvDouble(IRegistrarControl& control, int dispId);  // float or date-time
bool GetDrvBool(IRegistrarControl& control, int dispId);
std::string GetDrvText(IRegistrarControl& control, int dispId);

// Makes a control: the installed maker's, or a software registrar's (platform/soft_registrar.h).
std::unique_ptr<IRegistrarControl> CreateRegistrarControl();
// A maker of controls (tests, another driver); it may raise, as creating the driver's control can fail.
using TRegistrarControlMaker = std::unique_ptr<IRegistrarControl> (*)();
// Installs a maker (nullptr: the software registrar); gives back the one it replaces.
TRegistrarControlMaker SetRegistrarControlMaker(TRegistrarControlMaker maker);
using TScopedRegistrarControlMaker = TScopedSeam<TRegistrarControlMaker, &SetRegistrarControlMaker>;

}  // namespace kx::platform
