#include "devices/registrar_status.h"

#include "devices/fr_date_text.h"
#include "foundation/format.h"
#include "foundation/text.h"
#include "platform/registrar_driver.h"

namespace kx {
namespace {

using namespace platform;

struct TFlagRow {
  int DispId;
  std::string_view Label;
  std::string_view WhenFalse;
  std::string_view WhenTrue;
};

constexpr TFlagRow kRegistrarFlags[16] = {
    {kDrvJournalRibbonIsPresent, "Рулон операционного журнала "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvReceiptRibbonIsPresent, "Рулон чековой ленты "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvSlipDocumentIsMoving, "Верхний датчик подкладного документа "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvSlipDocumentIsPresent, "Нижний датчик подкаладного документа "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvPointPosition, "Положение десятичной точки "_cp, "<0 знаков>"_cp, "<2 знака>"_cp},
    {kDrvEKLZIsPresent, "ЭКЛЗ "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvJournalRibbonOpticalSensor, "Оптический датчик операционного журнала "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvReceiptRibbonOpticalSensor, "Оптический датчик чек. ленты "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvJournalRibbonLever, "Рычаг термоголовки операционного журнала "_cp, "<поднят>"_cp, "<опущен>"_cp},
    {kDrvReceiptRibbonLever, "Рычаг термоголовки чек. ленты "_cp, "<поднят>"_cp, "<опущен>"_cp},
    {kDrvLidPositionSensor, "Крышка корпуса ФР "_cp, "<опущена>"_cp, "<поднята>"_cp},
    {kDrvDrawerOpen, "Денежный ящик "_cp, "<закрыт>"_cp, "<открыт>"_cp},
    {kDrvPrinterRightSensorFailure, "Отказ правого датчика принтера "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvPrinterLeftSensorFailure, "Отказ левого датчика принтера "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvEKLZAlmostFull, "ЭКЛЗ почти заполнена "_cp, "<нет>"_cp, "<да>"_cp},
    {kDrvQuantityPointPosition, "Положение точки в количестве "_cp, "<6 знаков>"_cp, "<3 знака>"_cp},
};

constexpr TFlagRow kMemoryFlags[8] = {
    {kDrvFM1IsPresent, "ФП1 "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvFM2IsPresent, "ФП2 "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvLicenseIsPresent, "Лицензия "_cp, "<не введена>"_cp, "<введена>"_cp},
    {kDrvFMOverflow, "Переполнение ФП "_cp, "<нет>"_cp, "<есть>"_cp},
    {kDrvFMBatteryLow, "Батарея ФП "_cp, "< <80% >"_cp, "< >80% >"_cp},
    {kDrvFMLastRecordCorrupted, "Последняя запись в ФП"_cp, "<корректна>"_cp, "<повреждена>"_cp},
    {kDrvFMSessionOpen, "Смена в ФП "_cp, "<закрыта>"_cp, "<открыта>"_cp},
    {kDrvFM24HoursOver, "24 часа в ФП "_cp, "<не кончились>"_cp, "<кончились>"_cp},
};

std::string FlagText(const TFlagRow* table, int count, int bit, IRegistrarControl& control) {
  if (bit < 0 || bit >= count) return std::string("Неправильный номер бита"_cp);
  const TFlagRow& row = table[bit];
  return std::string(row.Label).append(GetDrvBool(control, row.DispId) ? row.WhenTrue : row.WhenFalse);
}

}  // namespace

std::string FRFlagText(int bit, IRegistrarControl& control) { return FlagText(kRegistrarFlags, 16, bit, control); }
std::string FPFlagText(int bit, IRegistrarControl& control) { return FlagText(kMemoryFlags, 8, bit, control); }

std::string PresenceText(bool present) { return std::string(present ? "<есть>"_cp : "<нет>"_cp); }

std::string GetModeLine(IRegistrarControl& control) {
  return Format("%d-%s; %d-%s", {GetDrvInt(control, kDrvMode), GetDrvText(control, kDrvModeDescription),
                                 GetDrvInt(control, kDrvSubmode), GetDrvText(control, kDrvSubmodeDescription)});
}

std::string GetStatusText(IRegistrarControl& control) {
  if (control.CallMethod(kDrvRequestStatus) != 0) return {};
  std::string out;
  auto line = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    out.append(a).append(b).append(c).append("\r\n");
  };
  auto number = [&control](int dispId) { return std::to_string(GetDrvInt(control, dispId)); };
  auto text = [&control](int dispId) { return GetDrvText(control, dispId); };
  auto date = [&control](int dispId) { return FRShortDateText(GetDrvDouble(control, dispId)); };
  line("ПО ФР:"_cp);
  line("\tВерсия: "_cp, text(kDrvFirmwareVersion));
  line("\tСборка: "_cp, number(kDrvFirmwareBuild));
  line("\tДата: "_cp, date(kDrvFirmwareDate));
  line("ПО ФП:"_cp);
  line("\tВерсия: "_cp, text(kDrvFMSoftVersion));
  line("\tСборка: "_cp, number(kDrvFMBuild));
  line("\tДата: "_cp, date(kDrvFMSoftDate));
  line("Флаги ФР:<"_cp, number(kDrvFlags), ">");
  for (int bit = 0; bit < 16; ++bit) line("\t", FRFlagText(bit, control));
  line("\tБумага на входе в накопитель "_cp, PresenceText(GetDrvBool(control, kDrvPaperAtEntrance)));
  line("\tБумага на выходе из накопителя "_cp, PresenceText(GetDrvBool(control, kDrvPaperAtExit)));
  line("Флаги ФП:<"_cp, number(kDrvFMFlags), ">");
  for (int bit = 0; bit < 8; ++bit) line("\t", FPFlagText(bit, control));
  line("Номер ККМ в зале: "_cp, number(kDrvNumberInShop));
  line("Номер документа: "_cp, number(kDrvClosedDocumentNumber));
  line("Порт ФР: "_cp, number(kDrvPortNumber));
  line("Режим ФР: "_cp, number(kDrvMode) + " " + text(kDrvModeDescription));
  line("Статус режима: "_cp, number(kDrvModeStatus));
  line("Подрежим ФР: "_cp, number(kDrvSubmode) + " " + text(kDrvSubmodeDescription));
  line("Кол-во фискализаций: "_cp, number(kDrvRegistrationNumber));
  line("Кол-во оставшихся фискализаций: "_cp, number(kDrvFiscalisationsLeft));
  line("Последняя закрытая смена: "_cp, number(kDrvSessionNumber));
  line("Свободных записей в ФП: "_cp, number(kDrvFMFreeRecords));
  line("Дата: "_cp, date(kDrvDate));
  line("Время: "_cp, FRLongTimeText(GetDrvDouble(control, kDrvTime)));
  line("Заводской номер: "_cp, text(kDrvSerialNumber));
  line("ИНН: "_cp, text(kDrvINN));
  return out;
}

}  // namespace kx
