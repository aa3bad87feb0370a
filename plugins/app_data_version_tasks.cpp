/*
 * Defines three data version tasks, each a set of named routines that update stored data and user
 * accounts. The first task turns a constant table into routines that recalculate attributes, fill
 * reference lists, prepare users or repair references; the other two each register one routine
 * that resets the built-in users' passwords. Routines work only while their task runs, and many
 * writes go to a current object that must be selected first. The Init functions create a log
 * channel and then its task in static storage, and the Done functions release them in reverse.
 */
#include "plugins/app_data_version_tasks.h"

#include <memory>
#include <vector>

#include "engine/data_engine.h"
#include "engine/om_users.h"
#include "engine/quick_actions.h"
#include "engine/single_reads.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/global_settings.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// ---- the first configuration's routines, in order ----

constexpr TDVRecalc kRecalc2[] = {{21, 69}, {23, 50}, {23, 44}};
// The number in each array's name is the position, counted from one, of the row in kFirstAppRows
// that uses it. Numbers 1, 3, 21 and 40 are missing because those rows do other work. Each pair
// gives the IDT and IDA passed to RecalcOverRoot.
constexpr TDVRecalc kRecalc4[] = {{21, 93}};
constexpr TDVRecalc kRecalc5[] = {{22, 43}};
constexpr TDVRecalc kRecalc6[] = {{22, 42}};
constexpr TDVRecalc kRecalc7[] = {{42, 19}};
constexpr TDVRecalc kRecalc8[] = {{42, 20}};
constexpr TDVRecalc kRecalc9[] = {{42, 21}};
constexpr TDVRecalc kRecalc10[] = {{167, 10}};
constexpr TDVRecalc kRecalc11[] = {{34, 64}, {34, 65}, {34, 68}, {34, 69}};
constexpr TDVRecalc kRecalc12[] = {{23, 75}};
constexpr TDVRecalc kRecalc13[] = {{23, 76}};
constexpr TDVRecalc kRecalc14[] = {{23, 20}};
constexpr TDVRecalc kRecalc15[] = {{21, 84}, {21, 134}, {21, 130}};
// The same pair as kRecalc8, so this attribute is recalculated again by a later routine. Repeats
// between arrays are allowed, because each routine runs its own list.
constexpr TDVRecalc kRecalc16[] = {{42, 20}};
constexpr TDVRecalc kRecalc17[] = {{193, 14}};
constexpr TDVRecalc kRecalc18[] = {{22, 44}};
// This list is run by RecalcWithRangeCheckSuspended, not by the plain recalculation loop.
constexpr TDVRecalc kRecalc19[] = {{22, 46}, {22, 48}, {22, 49}};
constexpr TDVRecalc kRecalc20[] = {{18, 50}, {34, 137}};
constexpr TDVRecalc kRecalc22[] = {{204, 9}, {204, 13}};
constexpr TDVRecalc kRecalc23[] = {{34, 142}, {34, 145}};
constexpr TDVRecalc kRecalc24[] = {{14, 106}};
constexpr TDVRecalc kRecalc25[] = {{205, 15}};
constexpr TDVRecalc kRecalc26[] = {{198, 36}, {198, 38}};
constexpr TDVRecalc kRecalc27[] = {{197, 28}};
constexpr TDVRecalc kRecalc28[] = {{86, 6}};
constexpr TDVRecalc kRecalc29[] = {{23, 76}, {197, 12}};
// The pair 23, 76 also stands in kRecalc13; here it is followed by a second class.
constexpr TDVRecalc kRecalc30[] = {{204, 19}};
constexpr TDVRecalc kRecalc31[] = {{197, 32}};
constexpr TDVRecalc kRecalc32[] = {{21, 148}};
constexpr TDVRecalc kRecalc33[] = {{34, 168}};
// Pairs run from left to right and are not grouped by class, so sorting them would change the
// order of recalculation.
constexpr TDVRecalc kRecalc34[] = {{205, 17}, {18, 53}, {205, 18}, {205, 19}, {19, 33}, {204, 21}, {204, 23}};
constexpr TDVRecalc kRecalc35[] = {{21, 156}};
constexpr TDVRecalc kRecalc36[] = {{8, 56}};
constexpr TDVRecalc kRecalc37[] = {{38, 123}};
constexpr TDVRecalc kRecalc38[] = {{23, 115}};
constexpr TDVRecalc kRecalc39[] = {{18, 56}};
constexpr TDVRecalc kRecalc41[] = {{21, 160}};
constexpr TDVRecalc kRecalc42[] = {{18, 78}};

// The constructor registers the rows from top to bottom, so their order here is the order in which
// the task receives them. Names are not unique (two rows are called "Пересчет: Арендатор"), so a
// name alone doesn't identify a row. The last column matters only for the two recalculating kinds
// of work; the others leave it empty because their closures carry their own data.
constexpr TDVRoutineRow kFirstAppRows[] = {
    {"Переменные договора"_cp, true, false, 0, 0, TDVWork::ContractVariables, {}},
    {"Пересчет 1"_cp, false, true, 1, 0, TDVWork::Recalc, kRecalc2},
    {"Подготовка к работе с пользователями"_cp, true, true, 2, 1, TDVWork::Users, {}},
    {"Пересчеты ноябрь 1"_cp, false, true, 3, 0, TDVWork::Recalc, kRecalc4},
    {"Пересчеты ноябрь 1.1"_cp, false, true, 3, 0, TDVWork::Recalc, kRecalc5},
    {"Пересчеты ноябрь 1.2"_cp, false, true, 3, 0, TDVWork::Recalc, kRecalc6},
    {"Пересчеты ноябрь 2"_cp, false, true, 4, 0, TDVWork::Recalc, kRecalc7},
    {"Пересчеты ноябрь 3"_cp, false, true, 5, 0, TDVWork::Recalc, kRecalc8},
    {"Пересчеты ноябрь 4"_cp, false, true, 6, 0, TDVWork::Recalc, kRecalc9},
    {"Пересчет: Год.Номер года"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc10},
    {"Пересчет: Статистика"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc11},
    {"Пересчет: Карт.продавца 1"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc12},
    {"Пересчет: Карт.продавца 2"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc13},
    {"Пересчет: Карт.продавца 3"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc14},
    {"Пересчет: Договор"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc15},
    {"Пересчет: Дог<>ТСМ<>Продавец"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc16},
    {"Пересчет: Срочность договора"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc17},
    {"Пересчет: Договор<>ТСМ"_cp, false, true, 7, 0, TDVWork::Recalc, kRecalc18},
    {"Пересчет: Договор<>ТСМ 2"_cp, false, true, 7, 0, TDVWork::RangeCheckedRecalc, kRecalc19},
    {"Пересчет: Актуальность мест"_cp, false, true, 8, 0, TDVWork::Recalc, kRecalc20},
    {"Группы товаров"_cp, true, true, 8, 0, TDVWork::GoodsGroups, {}},
    {"Пересчет: ТСМ <> Месяц"_cp, false, true, 8, 0, TDVWork::Recalc, kRecalc22},
    {"Пересчет: Арендатор"_cp, false, true, 8, 0, TDVWork::Recalc, kRecalc23},
    {"Пересчет: Арендатор"_cp, false, true, 8, 0, TDVWork::Recalc, kRecalc24},
    {"Пересчет: Месяц ТСМ<>Договора"_cp, false, true, 8, 0, TDVWork::Recalc, kRecalc25},
    {"Пересчет: Месяц к-ки продавца"_cp, false, true, 8, 0, TDVWork::Recalc, kRecalc26},
    {"Пересчет: Месяц договора"_cp, false, true, 8, 0, TDVWork::Recalc, kRecalc27},
    {"Пересчет: Наименование рынка"_cp, false, true, 9, 0, TDVWork::Recalc, kRecalc28},
    {"Пересчет: Актуальность По"_cp, false, true, 9, 0, TDVWork::Recalc, kRecalc29},
    {"Пересчет: ТСМ <> Месяц.Исп-ий"_cp, false, true, 9, 0, TDVWork::Recalc, kRecalc30},
    {"Пересчет: Мес<>Дог.Настройка"_cp, false, true, 9, 0, TDVWork::Recalc, kRecalc31},
    {"Пересчет: Дог.SМесяца"_cp, false, true, 9, 0, TDVWork::Recalc, kRecalc32},
    {"Пересчет: Настройка.Блоб ш-на"_cp, false, true, 10, 0, TDVWork::Recalc, kRecalc33},
    {"Пересчет: МесяцТСМ<>Договора"_cp, false, true, 12, 0, TDVWork::Recalc, kRecalc34},
    {"Пересчет: Договор.ID"_cp, false, true, 14, 0, TDVWork::Recalc, kRecalc35},
    {"Пересчет: ФизЛицо.ID"_cp, false, true, 15, 0, TDVWork::Recalc, kRecalc36},
    {"Пересчет: Справка"_cp, false, true, 16, 0, TDVWork::Recalc, kRecalc37},
    {"Пересчет: UID к-ки продавца"_cp, false, true, 17, 0, TDVWork::Recalc, kRecalc38},
    {"Пересчет: ТСМ-история тарифа"_cp, false, true, 18, 0, TDVWork::Recalc, kRecalc39},
    {"Пересчет: 38-ой указатель"_cp, true, true, 20, 0, TDVWork::PointerFix, {}},
    {"Пересчет: Дата По пролонгации"_cp, false, true, 21, 0, TDVWork::Recalc, kRecalc41},
    {"Пересчет: ТМС по площади"_cp, false, true, 22, 0, TDVWork::Recalc, kRecalc42},
};

// FillReferenceData finds an object by the number and then brings its text in line. Editing a text
// here therefore renames the existing object when the routine runs, while changing a number
// creates another object and leaves the old one in place. Removing an entry deletes nothing from
// the stored data.
constexpr TDVNumberedText kContractVariableTexts[] = {
    {1, "Договор.Номер"_cp},
    {2, "Договор.Дата Заключения"_cp},
    {3, "Договор.Оплата.Срок Заключения (год, месяц, день)"_cp},
    {4, "Договор.Место Заключения"_cp},
    {5, "Договор.Дата С"_cp},
    {6, "Договор.Дата По"_cp},
    {7, "Договор.Оплата.Периодичность Тарифа(в день, в месяц)"_cp},
    {8, "Договор.Торговые Места"_cp},
    {9, "Договор.Площадь Всего"_cp},
    {10, "Договор.Оплата.Сумма Числом"_cp},
    {11, "Договор.Оплата.Сумма прописью"_cp},
    {12, "Договор.Специализация"_cp},
    {13, "Договор.Номера Мест"_cp},
    {14, "Договор.Оплата.Периодичность Выплат Тарифа"_cp},
    {15, "Арендатор.Сторона Договора"_cp},
    {16, "Арендатор.Наименование"_cp},
    {17, "Арендатор.ИНН Наименование Номер"_cp},
    {18, "Арендатор.ОГРН Наименование Номер"_cp},
    {19, "Арендатор.ОГРН Серия Дата Кем"_cp},
    {20, "Арендатор.ОГРН № Дата Кем Серия"_cp},
    {21, "Арендатор.КПП Наименование Номер"_cp},
    {22, "Арендатор.Адрес"_cp},
    {23, "Арендатор.Телефон"_cp},
    {24, "Арендатор.Все ОКВЭД"_cp},
    {25, "Арендатор.Паспорт"_cp},
    {26, "Арендатор.Справка Фермера и тому подобное"_cp},
    {27, "Арендатор.ОГРН Серия Дата"_cp},
    {28, "Арендатор.ОГРН Кем"_cp},
    {29, "Арендатор.Основания действия"_cp},
    {30, "Договор.Расчетный Счет.Номер"_cp},
    {31, "Договор.Расчетный Счет.Банк"_cp},
    {32, "Арендатор.Директор.ФамилияИО"_cp},
    {33, "Договор.Расчетный Счет Кор Счет Банка"_cp},
    {34, "Арендатор.Основания Действия Новые"_cp},
    {35, "Арендатор.Окончание Действующ__"_cp},
    {36, "Арендатор.Окончание Именуем__"_cp},
    {37, "Договор.Количество Дней в Договоре"_cp},
    {38, "Договор.Расчетный Счет БИК Банка"_cp},
    {39, "Договор.Площадь Торговая"_cp},
    {40, "Договор.Площадь Складская"_cp},
    {41, "Дополнительное соглашение.Дата"_cp},
    {42, "Дополнительное соглашение.Дата С"_cp},
    {43, "Дополнительное соглашение.Дата По"_cp},
    {44, "Дополнительное соглашение.Сумма"_cp},
    {45, "Дополнительное соглашение.Сумма Прописью"_cp},
    {46, "Дополнительное соглашение.Номер"_cp},
    {47, "Дополнительное соглашение.Площадь"_cp},
    {48, "Арендатор.Директор.Должность"_cp},
    {49, "Договор.Примечание"_cp},
    {50, "Договор.Предоплата.Количество Дней"_cp},
    {51, "Договор.Предоплата.Тариф за день"_cp},
    {52, "Договор.Предоплата.Тариф за день прописью"_cp},
    {53, "Договор.Предоплата.Сумма"_cp},
    {54, "Договор.Предоплата.Сумма прописью"_cp},
    {55, "Договор.Предоплата.Когда платить"_cp},
    {56, "Договор.Предоплата.Дни недели"_cp},
    {57, "Арендатор.Банковские реквизиты"_cp},
    {58, "Договор.Цена за м2"_cp},
    {59, "Договор.Предоплата.Сумма 2"_cp},
    {60, "Договор.Предоплата.Сумма 2 прописью"_cp},
    {61, "Договор.Дата По пролонгированная"_cp},
    {62, "Договор.Сумма прописью + рубли/копейки"_cp},
    {63, "Договор.Предоплата.Тариф за день прописью + рубли/копейки"_cp},
    {64, "Договор.Предоплата.Сумма прописью + рубли/копейки"_cp},
    {65, "Договор.Предоплата.Сумма2 прописью + рубли/копейки"_cp},
};
// Groups 38 and 13 are looked up by number in FixPointer, so they must keep their numbers. The row
// that fills these groups stands before the pointer fix in kFirstAppRows.
constexpr TDVNumberedText kGoodsGroupTexts[] = {
    {12, "мясо и птица"_cp},
    {13, "в том числе мясо птицы"_cp},
    {14, "изделия колбасные и копчености"_cp},
    {15, "продукция рыбная (без рыбных консервов)"_cp},
    {16, "консервы и пресервы рыбные, мясные, мясорастительные, молочные"_cp},
    {17, "масло животное, сыры, маргариновая продукция"_cp},
    {18, "молоко питьевое, молочные коктейли, кефир, йогурты, сливки, сметана, творог и другие цельномолочные продукты"_cp},
    {19, "яйцо птицы"_cp},
    {20, "бакалейные товары (масла растительные, мука, крупа, макаронные изделия, сахар, соль, кофе, чай, сухое молоко цельное, сухие сливки и сухие смеси)"_cp},
    {21, "кондитерские изделия, хлеб и хлебобулочные изделия"_cp},
    {22, "пиво"_cp},
    {23, "картофель, овощи"_cp},
    {24, "плоды, ягоды, виноград"_cp},
    {25, "прочие продовольственные товары"_cp},
    {26, "папиросы и сигареты, табак, спички"_cp},
    {27, "средства моющие синтетические, мыло туалетное, хозяйственное"_cp},
    {28, "парфюмерно-косметические товары"_cp},
    {29, "изделия бельевые трикотажные"_cp},
    {30, "изделия верхние (верхний трикотаж)"_cp},
    {31, "изделия швейные"_cp},
    {32, "изделия чулочно-носочные"_cp},
    {33, "обувь"_cp},
    {34, "ткани"_cp},
    {35, "меха и изделия из меха"_cp},
    {36, "ковры и ковровые изделия"_cp},
    {37, "крупные бытовые приборы (холодильники, морозильники, стиральные машины, электропылесосы)"_cp},
    {38, "телевизоры и видеомагнитофоны радиоприемные устройства, магнитофоны"_cp},
    {39, "мотоциклы и мотороллеры, велосипеды, мотовелосипеды, мопеды и прицепы к мотоциклам и велосипедам"_cp},
    {40, "телефоны (включая мобильные)"_cp},
    {41, "компьютеры"_cp},
    {42, "мебель"_cp},
    {43, "книги, газеты, журналы, открытки"_cp},
    {44, "строительные, отделочные и другие материалы для ремонта жилого помещения"_cp},
    {45, "изделия ювелирные из золота и серебра"_cp},
    {46, "корригирующие очки, аппараты для измерения артериального давления, медицинские термометры, бинты, лейкопластыри"_cp},
    {47, "прочие непродовольственные товары"_cp},
};

constexpr TDVReferenceData kContractVariables{73, 7, 5, kContractVariableTexts};
constexpr TDVReferenceData kGoodsGroups{169, 22, 5, kGoodsGroupTexts};

// Pointer fix: the root's reference to X and list of goods groups, X's array, the groups' key and flag.
constexpr int32_t kFixRootRef = 34, kFixRootList = 206, kFixArray = 144, kFixKey = 22, kFixFlag = 30;
// 38 serves twice: as the number of the group to find and as the index of the array element that
// is made to refer to it.
constexpr int32_t kFixElement = 38, kFixFlagged = 13;

// A null Engine marks a task that is not running. Calling this first gives a clear error before
// anything is read or written.
void RequireRunning(const TTaskDVAlt& task) {
  if (!task.Engine) RaiseKxError("Задача версии данных не выполняется"_cp);
}

// The running check comes before the declaration is asked for. A missing declaration is reported
// with the same error as a missing user class.
TDeclaration& RunningDeclaration(const TTaskDVAlt& task) {
  RequireRunning(task);
  TDeclaration* declaration = task.Declaration();
  if (!declaration) RaiseKxError(kNoUsersClass);
  return *declaration;
}

TType& RequireClass(TDeclaration& declaration, int32_t idt) {
  // Numbers start at 1 and the range is tested before GetType is called: with 5 types, 0 and 6
  // both end as null and raise the error. A type marked deleted is refused in the same way.
  TType* type = idt >= 1 && idt <= declaration.Types().GetCount() ? declaration.GetType(idt) : nullptr;
  if (!type || type->Deleted) RaiseKxErrorFmt(kAppNoClassFmt, {idt});
  return *type;
}

// The user class's attribute registered under the declaration number; an entity of another kind or of
// another class is refused, so that no other attribute of the users is written by mistake.
int32_t UserAttrByDecl(const TDeclaration& declaration, const TType& users, int32_t uid) {
  auto* attr = dynamic_cast<TAttr*>(declaration.GetEntity(uid));
  // An attribute's IDA is looked up within a class, so the last test asks the user class for that
  // IDA and compares pointers. An attribute of another class with the same IDA gives a different
  // pointer, or null, and is refused.
  if (!attr || attr->Deleted || users.GetAttr(attr->IDA) != attr) RaiseKxErrorFmt(kAppNoUserAttrFmt, {uid});
  return attr->IDA;
}

// The stored form of the built-in users' password; made once per routine run.
class TBuiltInPassword {
 public:
  const std::string& Stored() {
    // Computed on first use, so a run that finds none of the named users never computes it, and
    // users handled in the same run share one stored form. The returned reference is valid only as
    // long as this object.
    if (stored_.empty()) stored_ = StoredPasswordForm(GetGlobalInfo().BuiltInPassword());
    return stored_;
  }

 private:
  std::string stored_;
};

// The channel and the task of each unit.
struct TAppTaskUnit {
  // Members are destroyed in reverse order, so the task goes before the log even when the program
  // ends without a call to the Done function.
  std::unique_ptr<TSysLog> Log;
  std::unique_ptr<TTaskDVAlt> Task;
};

// A static inside a function is created at its first call, so the unit is ready whenever an Init
// function runs. Both pointers are null until then.
TAppTaskUnit& FirstUnit() {
  static TAppTaskUnit unit;
  return unit;
}
TAppTaskUnit& SecondUnit() {
  static TAppTaskUnit unit;
  return unit;
}
TAppTaskUnit& ThirdUnit() {
  static TAppTaskUnit unit;
  return unit;
}

void AddUsersPasswordRoutine(TTaskDVAlt& task, std::string_view channel) {
  task.AddFunc(std::make_unique<TTaskDVAltFunc>(
      std::string(kUsersRoutineName), 0, 1,
      [channel](TTaskDVAlt& running) { SetBuiltInUsersPassword(running, channel); }, true, true));
}

}  // namespace

// This and the two functions below hand out views of constant static data, which stay valid for
// the whole run of the program.
std::span<const TDVRoutineRow> FirstAppRoutineRows() { return kFirstAppRows; }
const TDVReferenceData& ContractVariables() { return kContractVariables; }
const TDVReferenceData& GoodsGroups() { return kGoodsGroups; }

// ---- users ----

uint32_t FindAppUser(std::string_view name, std::string_view channel) {
  // A null list is treated like an empty one. The first user whose name matches wins.
  if (std::unique_ptr<std::vector<uint32_t>> users = GetUserList()) {
    for (uint32_t ido : *users)
      if (SameText(GetSessionUserName(ido), name)) return ido;
  }
  // Reached both when there is no list and when no name matches. The result 0 means not found, and
  // callers skip that user instead of failing.
  TSysLog::WriteFmtTo(channel, kAppUserNotFoundFmt, {name});
  return 0;
}

void SetBuiltInUsersPassword(TTaskDVAlt& task, std::string_view channel) {
  TDeclaration& declaration = RunningDeclaration(task);
  TAttr* password = UserPasswordAttr(declaration);
  // Everything needed is checked before the first write, so an unsuitable declaration raises an
  // error with no password changed.
  if (!UsersType(declaration) || !UserNameAttr(declaration) || !password) RaiseKxError(kNoUsersClass);
  TBuiltInPassword builtIn;
  for (std::string_view name : {"admin", "designer", "system"}) {
    const uint32_t ido = FindAppUser(name, channel);
    if (ido == 0) continue;
    // The write below takes no object argument and goes to the current object, so the user must be
    // selected first.
    DoAction_SetCurrent(ido);
    DoAction_SetString(password->IDA, 0, builtIn.Stored());
  }
}

// ---- the first task ----

TFirstAppTaskDVAlt::TFirstAppTaskDVAlt() {
  // Each row becomes one routine. The switch picks the closure by the kind of work, and the row
  // supplies the name, the numbers and the flags.
  for (const TDVRoutineRow& row : kFirstAppRows) {
    TTaskDVAltRoutine work;
    switch (row.Work) {
      case TDVWork::Recalc:
        // Captures the row's view of a static array, so the pairs are not copied and remain valid
        // when the routine runs later.
        work = [recalcs = row.Recalcs](TTaskDVAlt& task) {
          for (const TDVRecalc& recalc : recalcs) task.RecalcOverRoot(recalc.IDT, recalc.IDA);
        };
        break;
      case TDVWork::RangeCheckedRecalc:
        work = [recalcs = row.Recalcs](TTaskDVAlt& task) {
          // The cast relies on a routine being run with the task that registered it, which is a
          // TFirstAppTaskDVAlt because this constructor is the one adding it. The casts in the
          // cases below rest on the same rule.
          static_cast<TFirstAppTaskDVAlt&>(task).RecalcWithRangeCheckSuspended(recalcs);
        };
        break;
      case TDVWork::ContractVariables:
        work = [](TTaskDVAlt& task) { static_cast<TFirstAppTaskDVAlt&>(task).FillReferenceData(kContractVariables); };
        break;
      case TDVWork::GoodsGroups:
        work = [](TTaskDVAlt& task) { static_cast<TFirstAppTaskDVAlt&>(task).FillReferenceData(kGoodsGroups); };
        break;
      case TDVWork::Users:
        work = [](TTaskDVAlt& task) { static_cast<TFirstAppTaskDVAlt&>(task).PrepareUsers(); };
        break;
      case TDVWork::PointerFix:
        work = [](TTaskDVAlt& task) { static_cast<TFirstAppTaskDVAlt&>(task).FixPointer(); };
        break;
    }
    // The closure is moved into the routine, and the next pass starts with a fresh, empty one.
    AddFunc(std::make_unique<TTaskDVAltFunc>(std::string(row.Name), row.MinMetaNumber, row.Version, std::move(work),
                                            row.Logged, row.OwnSession));
  }
}

// Can be repeated without harm: objects are matched by number, missing ones are created, and a
// text is written only when it differs. A second run over unchanged data finds every number and
// writes nothing.
void TFirstAppTaskDVAlt::FillReferenceData(const TDVReferenceData& data) {
  TType& type = RequireClass(RunningDeclaration(*this), data.IDT);
  // The list is taken once, before any object is created, so new objects are not found through it.
  // Numbers in the data must therefore be unique: the same new number given twice would create two
  // objects.
  const std::vector<uint32_t> objects = ObjectsOfClass(type);
  for (const TDVNumberedText& entry : data.Texts) {
    uint32_t ido = FindObjectByNumber(objects, data.KeyIDA, entry.Number);
    if (ido == 0) {
      if (!DoAction_CreateObject(type, ido)) RaiseKxError(kNotCreateObject);
      // No object is selected before this write, so it relies on the creation having made the new
      // object current. The number is stored first because it is the key by which later runs find
      // the object.
      DoAction_SetFloat(data.KeyIDA, 0, entry.Number);
    }
    // A new object passes through here as well, and its text is written unless it already equals
    // the entry. For number 33 in the goods groups, a stored "обувь" is left alone and anything
    // else is replaced.
    if (AttrText(ido, data.TextIDA, 0) != entry.Text) {
      // An object found by its number has not been selected yet, so it is made current before its
      // text is set.
      DoAction_SetCurrent(ido);
      DoAction_SetString(data.TextIDA, 0, entry.Text);
    }
  }
}

// Gives existing users their flags and then creates the new administrator. The named pair gets the
// built-in password and p, the remaining users get p and q and keep their passwords, and the new
// user gets q and r.
void TFirstAppTaskDVAlt::PrepareUsers() {
  TDeclaration& declaration = RunningDeclaration(*this);
  TType* users = UsersType(declaration);
  TAttr* password = UserPasswordAttr(declaration);
  if (!users || !UserNameAttr(declaration) || !password) RaiseKxError(kNoUsersClass);
  // All three attributes are resolved before the first write, so a wrong declaration number raises
  // an error while the users are still untouched.
  const int32_t p = UserAttrByDecl(declaration, *users, kUsersDeclP);
  const int32_t q = UserAttrByDecl(declaration, *users, kUsersDeclQ);
  const int32_t r = UserAttrByDecl(declaration, *users, kUsersDeclR);
  TBuiltInPassword builtIn;
  for (std::string_view name : {"designer", "admin"}) {
    const uint32_t ido = FindAppUser(name, kFirstAppTaskChannel);
    // A missing named user has been logged by FindAppUser and does not stop the others from being
    // prepared.
    if (ido == 0) continue;
    DoAction_SetCurrent(ido);
    DoAction_SetString(password->IDA, 0, builtIn.Stored());
    DoAction_SetLogic(p, 0, true);
  }
  if (std::unique_ptr<std::vector<uint32_t>> all = GetUserList()) {
    for (uint32_t ido : *all) {
      const std::string name = GetSessionUserName(ido);
      // These two were handled above and must not receive q. A user named "system" is not excluded
      // and is treated like the rest.
      if (name == "designer" || name == "admin") continue;
      DoAction_SetCurrent(ido);
      DoAction_SetLogic(p, 0, true);
      DoAction_SetLogic(q, 0, true);
    }
  }
  // The new user gets the built-in password rather than none: an account without a password would let
  // anyone in under its name.
  CreateUser(kNewAdministratorName, GetGlobalInfo().BuiltInPassword());
  // There is no selection here, so both writes rely on CreateUser leaving the new user current.
  // The user is created after the loop has taken its list, and so does not get p from it.
  DoAction_SetLogic(q, 0, true);
  DoAction_SetLogic(r, 0, true);
}

// The two halves are independent: a missing group 38 or holder skips the first, and the flag on
// group 13 is still set. Missing objects are passed over without an error.
void TFirstAppTaskDVAlt::FixPointer() {
  RequireRunning(*this);
  const uint32_t holder = ReferencedObject(kRootObjectId, kFixRootRef, 0);
  const std::vector<uint32_t> groups = ListedObjects(kRootObjectId, kFixRootList, 0);
  const uint32_t group38 = FindObjectByNumber(groups, kFixKey, kFixElement);
  // 0 stands for no object in both results. Both are needed, since one is the object written to
  // and the other is the value.
  if (holder != 0 && group38 != 0) {
    DoAction_SetCurrent(holder);
    // Element 38 of array attribute 144 in the holder is pointed at group 38, so the index and the
    // group number agree.
    DoAction_SetObject(kFixArray, kFixElement, group38);
  }
  if (const uint32_t group13 = FindObjectByNumber(groups, kFixKey, kFixFlagged)) {
    DoAction_SetCurrent(group13);
    DoAction_SetLogic(kFixFlag, 0, true);
  }
}

// Sets the DataVersionRewrite mark of one attribute to 1 while the recalculations run, then puts
// the earlier value back. When that class or attribute does not exist, the recalculations run with
// nothing switched.
void TFirstAppTaskDVAlt::RecalcWithRangeCheckSuspended(std::span<const TDVRecalc> recalcs) {
  TDeclaration& declaration = RunningDeclaration(*this);
  TType* type = kRangeCheckIDT <= declaration.Types().GetCount() ? declaration.GetType(kRangeCheckIDT) : nullptr;
  TAttr* attr = type ? type->GetAttr(kRangeCheckIDA) : nullptr;
  const uint8_t previous = attr ? attr->DataVersionRewrite : 0;
  // The destructor restores the mark on each way out, including an error raised by a
  // recalculation. The mark belongs to the declaration's attribute, which lives on after this
  // routine, so a leftover 1 would affect later work.
  struct TRestore {
    TAttr* Attr;
    uint8_t Value;
    ~TRestore() {
      if (Attr) Attr->DataVersionRewrite = Value;
    }
  } restore{attr, previous};
  // Set only after the guard exists, so there is no moment at which the changed value could be
  // left behind.
  if (attr) attr->DataVersionRewrite = 1;
  for (const TDVRecalc& recalc : recalcs) RecalcOverRoot(recalc.IDT, recalc.IDA);
}

// ---- the second and third tasks ----

TSecondAppTaskDVAlt::TSecondAppTaskDVAlt() { AddUsersPasswordRoutine(*this, kSecondAppTaskChannel); }

// The same routine as in the second task; only the channel that receives the messages about
// missing users differs.
TThirdAppTaskDVAlt::TThirdAppTaskDVAlt() { AddUsersPasswordRoutine(*this, kThirdAppTaskChannel); }

// ---- units ----

namespace {

// The task type is a template argument, so the three units share one start sequence while the unit
// itself stores the base class.
template <class TTask>
void StartAppTaskUnit(TAppTaskUnit& unit, std::string_view channel) {
  // The log is created before the task, so the channel is there when the task is built. Each
  // pointer is tested separately, which makes a repeated Init keep what already exists.
  if (!unit.Log) unit.Log = std::make_unique<TSysLog>(std::string(channel));
  if (!unit.Task) unit.Task = std::make_unique<TTask>();
}

// The task is released before the log it was created after. Resetting an empty pointer does
// nothing, so a Done without an Init is harmless, and a later Init builds both again.
void EndAppTaskUnit(TAppTaskUnit& unit) {
  unit.Task.reset();
  unit.Log.reset();
}

}  // namespace

void InitFirstAppTaskDVAltUnit() { StartAppTaskUnit<TFirstAppTaskDVAlt>(FirstUnit(), kFirstAppTaskChannel); }
void DoneFirstAppTaskDVAltUnit() { EndAppTaskUnit(FirstUnit()); }
void InitSecondAppTaskDVAltUnit() { StartAppTaskUnit<TSecondAppTaskDVAlt>(SecondUnit(), kSecondAppTaskChannel); }
void DoneSecondAppTaskDVAltUnit() { EndAppTaskUnit(SecondUnit()); }
void InitThirdAppTaskDVAltUnit() { StartAppTaskUnit<TThirdAppTaskDVAlt>(ThirdUnit(), kThirdAppTaskChannel); }
void DoneThirdAppTaskDVAltUnit() { EndAppTaskUnit(ThirdUnit()); }

}  // namespace kx
