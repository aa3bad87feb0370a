/*
 * Checks the texts built from a registrar's properties: single flag lines, the short mode line and
 * the full status report. Most tests read from a control backed by a plain map, so each expected
 * text can be traced to a value set under a dispatch id. The two flag tables serve twice: an
 * entry's index is the bit number passed to the flag functions, and the table order is the line
 * order expected in the report. The last test drives the software registrar through connecting and
 * opening a receipt, then looks for that state in the same texts.
 */
#include "devices/registrar_status.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "platform/clock.h"
#include "platform/registrar_driver.h"
#include "platform/soft_registrar.h"

namespace kx {
namespace {

using namespace platform;

// A control that holds exactly the values a test gives it; the status request answers a set code.
class TTableControl : public IRegistrarControl {
 public:
  // Keyed by dispatch id. An id that was never set makes the read throw instead of giving a
  // default, so a test must fill in whatever the code under test reads.
  std::map<int, TDrvValue> Values;
  int32_t StatusResult = 0;
  int StatusRequests = 0;
  // Raised before the lookup, so a read that throws is counted too. Zero therefore proves that no
  // property was asked for.
  int Reads = 0;

  void SetProperty(int dispId, const TDrvValue& value) override { Values[dispId] = value; }
  TDrvValue GetProperty(int dispId) override {
    ++Reads;
    auto it = Values.find(dispId);
    if (it == Values.end()) throw EDrvControlError("нет свойства " + std::to_string(dispId));
    return it->second;
  }
  // The expectation is not fatal: another entry fails the test, yet is still counted and answered
  // with StatusResult.
  int32_t CallMethod(int entry) override {
    EXPECT_EQ(entry, kDrvRequestStatus);
    ++StatusRequests;
    return StatusResult;
  }
};

// The flag tables: dispatch id, the line text when false, when true.
struct TFlagCase {
  int DispId;
  const char* WhenFalse;
  const char* WhenTrue;
};

// Order matters: the index is the bit given to FRFlagText, 0 to 15, so moving an entry breaks both
// the flag test and the expected report.
const std::vector<TFlagCase> kRegistrarFlags = {
    {166, "Рулон операционного журнала <нет>", "Рулон операционного журнала <есть>"},
    {195, "Рулон чековой ленты <нет>", "Рулон чековой ленты <есть>"},
    {210, "Верхний датчик подкладного документа <нет>", "Верхний датчик подкладного документа <есть>"},
    {211, "Нижний датчик подкаладного документа <нет>", "Нижний датчик подкаладного документа <есть>"},
    {190, "Положение десятичной точки <0 знаков>", "Положение десятичной точки <2 знака>"},
    {143, "ЭКЛЗ <нет>", "ЭКЛЗ <есть>"},
    {168, "Оптический датчик операционного журнала <нет>", "Оптический датчик операционного журнала <есть>"},
    {197, "Оптический датчик чек. ленты <нет>", "Оптический датчик чек. ленты <есть>"},
    {167, "Рычаг термоголовки операционного журнала <поднят>", "Рычаг термоголовки операционного журнала <опущен>"},
    {196, "Рычаг термоголовки чек. ленты <поднят>", "Рычаг термоголовки чек. ленты <опущен>"},
    {176, "Крышка корпуса ФР <опущена>", "Крышка корпуса ФР <поднята>"},
    {165, "Денежный ящик <закрыт>", "Денежный ящик <открыт>"},
    {256, "Отказ правого датчика принтера <нет>", "Отказ правого датчика принтера <есть>"},
    {255, "Отказ левого датчика принтера <нет>", "Отказ левого датчика принтера <есть>"},
    {289, "ЭКЛЗ почти заполнена <нет>", "ЭКЛЗ почти заполнена <да>"},
    {470, "Положение точки в количестве <6 знаков>", "Положение точки в количестве <3 знака>"},
};

// The same rule for FPFlagText, with bits 0 to 7.
const std::vector<TFlagCase> kMemoryFlags = {
    {153, "ФП1 <нет>", "ФП1 <есть>"},
    {154, "ФП2 <нет>", "ФП2 <есть>"},
    {175, "Лицензия <не введена>", "Лицензия <введена>"},
    {157, "Переполнение ФП <нет>", "Переполнение ФП <есть>"},
    {476, "Батарея ФП < <80% >", "Батарея ФП < >80% >"},
    {477, "Последняя запись в ФП<корректна>", "Последняя запись в ФП<повреждена>"},
    {478, "Смена в ФП <закрыта>", "Смена в ФП <открыта>"},
    {479, "24 часа в ФП <не кончились>", "24 часа в ФП <кончились>"},
};

// A control holding every value of the report.
TTableControl FullControl(bool flags) {
  TTableControl c;
  for (const auto* table : {&kRegistrarFlags, &kMemoryFlags})
    for (const TFlagCase& f : *table) c.Values[f.DispId] = flags;
  // These two stand outside the flag tables and ignore the flags argument. Their values differ, so
  // the report would show it if the two were swapped.
  c.Values[547] = true;
  c.Values[548] = false;
  c.Values[142] = std::string("A.4");
  c.Values[134] = int32_t(2187);
  // Dates are day counts: 46371 below is 14 days more and gives 15.12.2026.
  c.Values[141] = 46357.0;  // 01.12.2026
  c.Values[159] = std::string("B.2");
  c.Values[155] = int32_t(12);
  // The fraction .75 is 18:00; the report is expected to show the date alone.
  c.Values[158] = 46022.75;  // 31.12.2025 18:00
  // 681 has bits 0, 3, 5, 7 and 9 set, yet the report test expects every flag line in its false
  // form: the lines follow their own properties, not this number.
  c.Values[135] = int32_t(681);
  c.Values[156] = int32_t(89);
  c.Values[179] = int32_t(1);
  c.Values[186] = int32_t(345);
  c.Values[191] = int32_t(3);
  c.Values[137] = int32_t(2);
  c.Values[139] = std::string("Открытая смена"_cp);
  c.Values[481] = int32_t(0);
  c.Values[132] = int32_t(0);
  c.Values[133] = std::string("Бумага есть"_cp);
  c.Values[199] = int32_t(1);
  c.Values[161] = int32_t(15);
  c.Values[209] = int32_t(41);
  c.Values[160] = int32_t(2059);
  c.Values[122] = 46371.0;                   // 15.12.2026
  // A time is a fraction of a day: 32825 seconds of 86400. The hour is expected without a leading
  // zero, the minutes and seconds with one.
  c.Values[228] = (9 * 3600 + 7 * 60 + 5) / 86400.0;  // 9:07:05
  c.Values[208] = std::string("00123456");
  c.Values[162] = std::string("770123456789");
  return c;
}

TEST(RegistrarStatusTest, FlagLinesFollowTheirTables) {
  for (bool value : {false, true}) {
    TTableControl control = FullControl(value);
    for (size_t bit = 0; bit < kRegistrarFlags.size(); ++bit) {
      const TFlagCase& f = kRegistrarFlags[bit];
      EXPECT_EQ(FRFlagText(int(bit), control), FromUtf8(value ? f.WhenTrue : f.WhenFalse)) << "bit " << bit;
    }
    for (size_t bit = 0; bit < kMemoryFlags.size(); ++bit) {
      const TFlagCase& f = kMemoryFlags[bit];
      EXPECT_EQ(FPFlagText(int(bit), control), FromUtf8(value ? f.WhenTrue : f.WhenFalse)) << "bit " << bit;
    }
  }
  // Each line reads its own property: one flag set among clear ones changes one line.
  TTableControl control = FullControl(false);
  // Property 196 belongs to bit 9 and its neighbour 167 to bit 8. With all flags equal, as in the
  // loop above, reading the wrong property would go unnoticed.
  control.Values[196] = true;
  EXPECT_EQ(FRFlagText(8, control), "Рычаг термоголовки операционного журнала <поднят>"_cp);
  EXPECT_EQ(FRFlagText(9, control), "Рычаг термоголовки чек. ленты <опущен>"_cp);

  // 16 here and 8 below are the first indexes past the end of each table.
  for (int bad : {-1, 16, 100}) EXPECT_EQ(FRFlagText(bad, control), "Неправильный номер бита"_cp) << bad;
  for (int bad : {-1, 8}) EXPECT_EQ(FPFlagText(bad, control), "Неправильный номер бита"_cp) << bad;
  EXPECT_EQ(PresenceText(true), "<есть>"_cp);
  EXPECT_EQ(PresenceText(false), "<нет>"_cp);
}

TEST(RegistrarStatusTest, TheModeLineIsWhatTheControlHolds) {
  TTableControl control = FullControl(false);
  EXPECT_EQ(GetModeLine(control), "2-Открытая смена; 0-Бумага есть"_cp);
  // The mode line is made from values already held; no status request is sent for it.
  EXPECT_EQ(control.StatusRequests, 0);
  // A control that has answered nothing yet shows its defaults.
  TSoftRegistrarControl fresh;
  EXPECT_EQ(GetModeLine(fresh), "0-; 0-");
}

TEST(RegistrarStatusTest, TheFullReportHasItsFiftyLines) {
  TTableControl control = FullControl(false);
  std::string expected =
      "ПО ФР:\r\n"
      "\tВерсия: A.4\r\n"
      "\tСборка: 2187\r\n"
      "\tДата: 01.12.2026\r\n"
      "ПО ФП:\r\n"
      "\tВерсия: B.2\r\n"
      "\tСборка: 12\r\n"
      "\tДата: 31.12.2025\r\n"
      "Флаги ФР:<681>\r\n";
  // The text is gathered in UTF-8 and converted once, at the comparison.
  for (const TFlagCase& f : kRegistrarFlags) expected += std::string("\t") + f.WhenFalse + "\r\n";
  expected +=
      "\tБумага на входе в накопитель <есть>\r\n"
      "\tБумага на выходе из накопителя <нет>\r\n"
      "Флаги ФП:<89>\r\n";
  for (const TFlagCase& f : kMemoryFlags) expected += std::string("\t") + f.WhenFalse + "\r\n";
  expected +=
      "Номер ККМ в зале: 1\r\n"
      "Номер документа: 345\r\n"
      "Порт ФР: 3\r\n"
      "Режим ФР: 2 Открытая смена\r\n"
      "Статус режима: 0\r\n"
      "Подрежим ФР: 0 Бумага есть\r\n"
      "Кол-во фискализаций: 1\r\n"
      "Кол-во оставшихся фискализаций: 15\r\n"
      "Последняя закрытая смена: 41\r\n"
      "Свободных записей в ФП: 2059\r\n"
      "Дата: 15.12.2026\r\n"
      "Время: 9:07:05\r\n"
      "Заводской номер: 00123456\r\n"
      "ИНН: 770123456789\r\n";
  std::string report = GetStatusText(control);
  EXPECT_EQ(report, FromUtf8(expected));
  EXPECT_EQ(control.StatusRequests, 1);
  // The search resumes two characters on, past the line break just found. The sum is 9 lines up to
  // the flags number, 16 flags, 3 more, 8 memory flags and 14 closing lines: 50.
  size_t lines = 0;
  for (size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 50u);
}

TEST(RegistrarStatusTest, AnUnansweredStatusRequestGivesAnEmptyReport) {
  TTableControl control = FullControl(true);
  control.StatusResult = -1;
  EXPECT_EQ(GetStatusText(control), "");
  // The failed request ends the report before any property is read, although the control holds
  // them all.
  EXPECT_EQ(control.Reads, 0);
  // A property the control lacks is the control's failure, passed on.
  TTableControl partial = FullControl(true);
  // 162 fills the last line of the report, so even a value needed that late gives an exception and
  // not a shortened text.
  partial.Values.erase(162);
  EXPECT_THROW(GetStatusText(partial), EDrvControlError);
}

TEST(RegistrarStatusTest, TheSoftwareRegistrarReportsItsOwnState) {
  // Registrars outlive a single control, so state from another test could show here. A failing
  // ASSERT below would skip the closing reset, which is why the test also starts with one.
  ResetSoftRegistrars();
  TFixedClock clock({2026, 12, 15, 10, 0, 0});
  TScopedClock scopedClock(&clock);
  TSoftRegistrarControl control;
  control.SetProperty(kDrvComNumber, int32_t(7));
  control.SetProperty(kDrvPassword, int32_t(1));
  ASSERT_EQ(control.CallMethod(kDrvConnect), 0);
  // Opening the receipt also opens the shift, as the memory flag line checked below shows.
  ASSERT_EQ(control.CallMethod(kDrvOpenReceipt), 0);
  std::string report = GetStatusText(control);
  EXPECT_NE(report.find("Режим ФР: 8 Открытый документ\r\n"_cp), std::string::npos) << ToUtf8(report);
  EXPECT_NE(report.find("\tСмена в ФП <открыта>\r\n"_cp), std::string::npos);
  EXPECT_NE(report.find("Порт ФР: 7\r\n"_cp), std::string::npos);
  EXPECT_NE(report.find("Время: 10:00:00\r\n"_cp), std::string::npos);
  EXPECT_EQ(GetModeLine(control), "8-Открытый документ; 0-Бумага есть"_cp);
  ResetSoftRegistrars();
}

}  // namespace
}  // namespace kx
