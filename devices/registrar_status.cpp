/*
 * Builds the texts by reading properties of the driver control one at a time and joining them with
 * fixed labels. Two constant tables tie a bit number to a property and its wording; FlagText looks
 * a row up, and the public flag functions pick the table. GetStatusText walks both tables and adds
 * the remaining properties. It has to request the status before the first read, because the reads
 * return what the control holds. No state is kept here; all of it is in the control passed in.
 */
#include "devices/registrar_status.h"

#include "devices/fr_date_text.h"
#include "foundation/format.h"
#include "foundation/text.h"
#include "platform/registrar_driver.h"

namespace kx {
namespace {

// One flag: the property to read and its wording. FlagText joins label and value with nothing
// between them, so a space has to be part of the label.
struct TFlagRow {
  int DispId;
  std::string_view Label;
  std::string_view WhenFalse;
  std::string_view WhenTrue;
};

// The row index is the bit number, so rows must not be reordered. The sense of true differs from
// row to row: for the levers (8, 9) true is "<опущен>", for the lid (10) true is "<поднята>". Bit
// 4 read as true gives "Положение десятичной точки <2 знака>".
constexpr TFlagRow kRegistrarFlags[16] = {
    {platform::kDrvJournalRibbonIsPresent, "Рулон операционного журнала "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvReceiptRibbonIsPresent, "Рулон чековой ленты "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvSlipDocumentIsMoving, "Верхний датчик подкладного документа "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvSlipDocumentIsPresent, "Нижний датчик подкаладного документа "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvPointPosition, "Положение десятичной точки "_cp, "<0 знаков>"_cp, "<2 знака>"_cp},
    {platform::kDrvEKLZIsPresent, "ЭКЛЗ "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvJournalRibbonOpticalSensor, "Оптический датчик операционного журнала "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvReceiptRibbonOpticalSensor, "Оптический датчик чек. ленты "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvJournalRibbonLever, "Рычаг термоголовки операционного журнала "_cp, "<поднят>"_cp, "<опущен>"_cp},
    {platform::kDrvReceiptRibbonLever, "Рычаг термоголовки чек. ленты "_cp, "<поднят>"_cp, "<опущен>"_cp},
    {platform::kDrvLidPositionSensor, "Крышка корпуса ФР "_cp, "<опущена>"_cp, "<поднята>"_cp},
    {platform::kDrvDrawerOpen, "Денежный ящик "_cp, "<закрыт>"_cp, "<открыт>"_cp},
    {platform::kDrvPrinterRightSensorFailure, "Отказ правого датчика принтера "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvPrinterLeftSensorFailure, "Отказ левого датчика принтера "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvEKLZAlmostFull, "ЭКЛЗ почти заполнена "_cp, "<нет>"_cp, "<да>"_cp},
    {platform::kDrvQuantityPointPosition, "Положение точки в количестве "_cp, "<6 знаков>"_cp, "<3 знака>"_cp},
};

// Indexed by bit in the same way: bit 6 read as true gives "Смена в ФП <открыта>".
constexpr TFlagRow kMemoryFlags[8] = {
    {platform::kDrvFM1IsPresent, "ФП1 "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvFM2IsPresent, "ФП2 "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvLicenseIsPresent, "Лицензия "_cp, "<не введена>"_cp, "<введена>"_cp},
    {platform::kDrvFMOverflow, "Переполнение ФП "_cp, "<нет>"_cp, "<есть>"_cp},
    {platform::kDrvFMBatteryLow, "Батарея ФП "_cp, "< <80% >"_cp, "< >80% >"_cp},
    {platform::kDrvFMLastRecordCorrupted, "Последняя запись в ФП"_cp, "<корректна>"_cp, "<повреждена>"_cp},
    {platform::kDrvFMSessionOpen, "Смена в ФП "_cp, "<закрыта>"_cp, "<открыта>"_cp},
    {platform::kDrvFM24HoursOver, "24 часа в ФП "_cp, "<не кончились>"_cp, "<кончились>"_cp},
};

// The range is checked before the table is indexed and before the control is touched, so a wrong
// bit gives a text and reads no property. The count must match the table, as the pointer carries
// no size.
std::string FlagText(const TFlagRow* table, int count, int bit, platform::IRegistrarControl& control) {
  if (bit < 0 || bit >= count) return std::string("Неправильный номер бита"_cp);
  const TFlagRow& row = table[bit];
  return std::string(row.Label).append(platform::GetDrvBool(control, row.DispId) ? row.WhenTrue : row.WhenFalse);
}

}  // namespace

std::string FRFlagText(int bit, platform::IRegistrarControl& control) { return FlagText(kRegistrarFlags, 16, bit, control); }
std::string FPFlagText(int bit, platform::IRegistrarControl& control) { return FlagText(kMemoryFlags, 8, bit, control); }

std::string PresenceText(bool present) { return std::string(present ? "<есть>"_cp : "<нет>"_cp); }

// Four separate property reads with no status request, so the line is as fresh as the last call
// that updated the control.
std::string GetModeLine(platform::IRegistrarControl& control) {
  return Format("%d-%s; %d-%s", {platform::GetDrvInt(control, platform::kDrvMode), platform::GetDrvText(control, platform::kDrvModeDescription),
                                 platform::GetDrvInt(control, platform::kDrvSubmode), platform::GetDrvText(control, platform::kDrvSubmodeDescription)});
}

// A refusal shows to the caller as an empty string; its code is not passed on.
std::string GetStatusText(platform::IRegistrarControl& control) {
  if (control.CallMethod(platform::kDrvRequestStatus) != 0) return {};
  std::string out;
  // The views may point at temporary strings from the readers below: those live until the call
  // ends, and append copies them.
  auto line = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    out.append(a).append(b).append(c).append("\r\n");
  };
  // The readers capture the control by reference and convert one property each; dates arrive as
  // day counts and leave as text.
  auto number = [&control](int dispId) { return std::to_string(platform::GetDrvInt(control, dispId)); };
  auto text = [&control](int dispId) { return platform::GetDrvText(control, dispId); };
  auto date = [&control](int dispId) { return FRShortDateText(platform::GetDrvDouble(control, dispId)); };
  line("ПО ФР:"_cp);
  line("\tВерсия: "_cp, text(platform::kDrvFirmwareVersion));
  line("\tСборка: "_cp, number(platform::kDrvFirmwareBuild));
  line("\tДата: "_cp, date(platform::kDrvFirmwareDate));
  line("ПО ФП:"_cp);
  line("\tВерсия: "_cp, text(platform::kDrvFMSoftVersion));
  line("\tСборка: "_cp, number(platform::kDrvFMBuild));
  line("\tДата: "_cp, date(platform::kDrvFMSoftDate));
  // The raw number is printed for reference, 5 as "<5>". The lines after it are not decoded from
  // that number but read from their own boolean properties.
  line("Флаги ФР:<"_cp, number(platform::kDrvFlags), ">");
  for (int bit = 0; bit < 16; ++bit) line("\t", FRFlagText(bit, control));
  // These two paper sensors have no row in the flag table, so they are added by hand with the same
  // wording.
  line("\tБумага на входе в накопитель "_cp, PresenceText(platform::GetDrvBool(control, platform::kDrvPaperAtEntrance)));
  line("\tБумага на выходе из накопителя "_cp, PresenceText(platform::GetDrvBool(control, platform::kDrvPaperAtExit)));
  line("Флаги ФП:<"_cp, number(platform::kDrvFMFlags), ">");
  for (int bit = 0; bit < 8; ++bit) line("\t", FPFlagText(bit, control));
  line("Номер ККМ в зале: "_cp, number(platform::kDrvNumberInShop));
  line("Номер документа: "_cp, number(platform::kDrvClosedDocumentNumber));
  line("Порт ФР: "_cp, number(platform::kDrvPortNumber));
  line("Режим ФР: "_cp, number(platform::kDrvMode) + " " + text(platform::kDrvModeDescription));
  line("Статус режима: "_cp, number(platform::kDrvModeStatus));
  line("Подрежим ФР: "_cp, number(platform::kDrvSubmode) + " " + text(platform::kDrvSubmodeDescription));
  line("Кол-во фискализаций: "_cp, number(platform::kDrvRegistrationNumber));
  line("Кол-во оставшихся фискализаций: "_cp, number(platform::kDrvFiscalisationsLeft));
  line("Последняя закрытая смена: "_cp, number(platform::kDrvSessionNumber));
  line("Свободных записей в ФП: "_cp, number(platform::kDrvFMFreeRecords));
  line("Дата: "_cp, date(platform::kDrvDate));
  line("Время: "_cp, FRLongTimeText(platform::GetDrvDouble(control, platform::kDrvTime)));
  line("Заводской номер: "_cp, text(platform::kDrvSerialNumber));
  line("ИНН: "_cp, text(platform::kDrvINN));
  return out;
}

}  // namespace kx
