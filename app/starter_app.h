#pragma once
// The starter application that ships with the program: what a new user's folder needs to run it in
// local mode at once. In the working folder (the libraries started, the data starter stopped):
//   - "meta/MetaLocal.xml" (the metadata folder's local file): the standard declaration with the system
//     entities, made by the metadata constructor and written by the declaration keeper;
//   - the local store of the data starter's configured kind, made (with the built-in users) by a
//     designer start of local mode, which also applies the declaration;
//   - a sample in the declaration and the new store (app/starter_sample.cpp): the classes «Товар» and
//     «Поставщик», three suppliers and 25 goods (some without an arrival date);
//   - the model's variable "Скидка" (a number) in the declaration's model data;
//   - the run-mode form configuration with one desktop form "Рабочий стол" on the superclass, holding one
//     label, a list data source of «Товар» with the variable and its fields (text fields for the name,
//     price, quantity and arrival date, a combo on the month, a check on В наличии, the calculator field
//     Сумма, the variable's field and the calculator field К оплате that uses it, each with its caption),
//     and a grid over the list (name, price, quantity, supplier, a check column on В наличии) whose
//     current row the fields follow;
//   - the object forms of «Товар» and «Поставщик» and the list form of «Поставщик» (app/starter_forms.cpp),
//     and «Создать», «Изменить», «Удалить» under the desktop's grid, which open the good's form;
//   - over the grid, the goods count of the current good's supplier with «Пересчет» and the search box
//     over the goods (app/starter_supplier_box.cpp);
//   - "kestrovane.ini": section Login, LocalLogin on and Desktop "Рабочий стол" (Windows-1251), no password;
//     in section common the capture folder and helpfile1, the help file of the goods;
//   - the help file "help\товары.htm" (a small HTML page with the anchor "price"), which the good's form
//     opens with F1 at that anchor and the desktop's help button names as "#1".
// What exists is never overwritten: each part is made only when it is missing. A part that exists but
// cannot be used (a store that does not open, a damaged declaration) stops the making with its error,
// leaving everything as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace kx {

class IEntitySession;
class TCustomDataSource;
class TType;
class TDeclaration;
class TDesignDesktop;
class TMetaConstructor;

inline constexpr std::string_view kStarterDesktopName = "Рабочий стол"_cp;
inline constexpr std::string_view kStarterLabelText = "Добро пожаловать в Kestrovane"_cp;
inline constexpr std::string_view kStarterIniFile = "kestrovane.ini";
// The folder of the local store under the working folder.
inline constexpr std::string_view kStarterStoreFolder = "kxs";
// The help file of the goods (relative to the working folder) and its anchor on the price.
inline constexpr std::string_view kStarterHelpFile = "help\\товары.htm"_cp;
inline constexpr std::string_view kStarterHelpAnchor = "price";
inline constexpr std::string_view kStarterLogChannel = "StarterApplication";

// The sample: two classes, their attributes, and the desktop's list data source of the goods.
inline constexpr std::string_view kSampleGoodsClass = "Товар"_cp;
inline constexpr std::string_view kSampleGoodsName = "Наименование"_cp;
inline constexpr std::string_view kSampleGoodsPrice = "Цена"_cp;
inline constexpr std::string_view kSampleGoodsQuantity = "Количество"_cp;
inline constexpr std::string_view kSampleGoodsArrival = "Дата поступления"_cp;
inline constexpr std::string_view kSampleGoodsMonth = "Месяц закупки"_cp;
inline constexpr std::string_view kSampleGoodsInStock = "В наличии"_cp;
inline constexpr std::string_view kSampleGoodsSupplier = "Поставщик"_cp;
inline constexpr std::string_view kSampleGoodsPhoto = "Фото"_cp;
// The good's passport: an attribute of the type "Документ" (a document kept in the database).
inline constexpr std::string_view kSampleGoodsPassport = "Паспорт"_cp;
// The folder the photo field watches for new pictures (common\ImageCaptureFolder), under the working
// folder.
inline constexpr std::string_view kStarterCaptureFolder = "Снимки"_cp;
inline constexpr std::string_view kSampleSupplierClass = "Поставщик"_cp;
inline constexpr std::string_view kSampleSupplierName = "Наименование"_cp;
inline constexpr std::string_view kSampleSupplierCity = "Город"_cp;
// The price's template: two decimals.
inline constexpr std::string_view kSamplePriceTemplate = "|n|999 990.00|";
// The list's variable, its field and the calculator fields over the current row.
inline constexpr std::string_view kSampleDiscountVar = "Скидка"_cp;
inline constexpr std::string_view kSampleDiscountCaption = "Скидка, %"_cp;
inline constexpr std::string_view kSampleAmountCaption = "Сумма"_cp;
inline constexpr std::string_view kSampleAmountFormula = "%{Цена} * %{Количество}"_cp;
inline constexpr std::string_view kSampleDueCaption = "К оплате"_cp;
inline constexpr std::string_view kSampleDueFormula = "%{Цена} * %{Количество} * (100 - ${Скидка}) / 100"_cp;
// The data forms of the sample's classes (form type 1): the good's and the supplier's object forms, and
// the suppliers' list, which the choice of a supplier opens.
inline constexpr std::string_view kStarterGoodsFormCaption = "Товар"_cp;
inline constexpr std::string_view kStarterSupplierFormCaption = "Поставщик"_cp;
inline constexpr std::string_view kStarterSuppliersFormCaption = "Поставщики"_cp;
// The goods a new store gets unless the builder is asked for another count: the sample's own, enough for
// the report to run over two sheets.
inline constexpr int32_t kStarterSampleGoodsCount = 25;
// The name of the desktop's list data source of the goods.
inline constexpr std::string_view kSampleGoodsSourceName = "Товары"_cp;
// The caption of the current good's supplier's goods count on the desktop.
inline constexpr std::string_view kStarterGoodsCountCaption = "Товаров у поставщика"_cp;

// What MakeStarterApplication did: the parts it made and the parts it found and kept (their names as
// above: the metadata file, "store with the built-in users", "desktop form", the ini file).
struct TStarterReport {
  std::vector<std::string> Made;
  std::vector<std::string> Kept;
};

// Makes what is missing of the starter application in the working folder (see the header comment).
// Needs the libraries started (app/startup.h) and a windowing application (a headless one will do) to
// lay out the desktop form.
// `goodsCount` is the number of «Товар» objects a new store gets (the shipped starter keeps 25; a
// measurement asks for many, a test of the desktop's behaviour for a few).
TStarterReport MakeStarterApplication(int32_t goodsCount = kStarterSampleGoodsCount);

// The parts, each on its own.
// Writes the metadata file when it is missing; true when it wrote it.
bool WriteStarterMetadata();
// The desktop form "Рабочий стол" with its label in the run-mode form configuration when the superclass
// has no desktop form yet; needs the data started with the metadata and the outward model in run mode.
// True when it made it.
bool MakeStarterDesktopForm();
// The data forms of the sample's classes, each made when its class has no form of that view yet (needs
// what MakeStarterDesktopForm needs). True when it made one.
bool MakeStarterClassForms();
// Writes "kestrovane.ini" when it is missing; true when it wrote it.
bool WriteStarterIni();
// Writes the goods' help file when it is missing (its folder made); true when it wrote it.
bool WriteStarterHelp();

// The sample's variable of the model (the discount, a number) as the declaration's model data, which
// the declaration has none of yet.
void AddStarterSampleVariables(TDeclaration& declaration);
// The sample classes through the constructor's operations, inside the caller's alteration session; a
// class of that name that exists already is left as it is.
void AddStarterSampleClasses(TMetaConstructor& constructor);
// «Товар» gains its picture Фото (the image type) when it has none; nothing without the class or the
// image type. Inside the caller's alteration session.
void AddStarterSamplePhoto(TMetaConstructor& constructor);
// «Товар» gains its passport Паспорт (the document type, which the type plugins make when the
// declaration lacks it) when it has none; nothing without the class or the type. Inside the caller's
// alteration session.
void AddStarterSamplePassport(TMetaConstructor& constructor);
// In a designer start: «Паспорт» added to a running declaration whose «Товар» lacks it (its own
// alteration session); true when it changed the declaration.
bool UpgradeStarterPassport();
// The photo field over the goods list on the desktop being built: pictures cut and scaled to 640 x 480,
// folder capture on; nothing when «Товар» has no Фото. (The goods grid shows the photo in its last
// column.)
void PlaceStarterPhotoField(TDesignDesktop& desktop, TCustomDataSource& goods, const TType& goodsType);
// The ini lines of the photo: section common with ImageCaptureFolder.
std::string StarterPhotoSettings();
// In a designer start of local mode: the sample's objects (three suppliers and `goodsCount` goods: the
// sample's 25 first, then generated ones "Товар N"), when the goods class exists and the store was made
// by this making (a store the user has worked in is never filled). True when it made them. The goods go
// in modify sessions of up to kStarterGoodsPerSession each (the suppliers with the first), so every
// count commits; a failed session raises and keeps the sessions before it.
inline constexpr int32_t kStarterGoodsPerSession = 1000;
bool MakeStarterSampleObjects(bool newStore, int32_t goodsCount = kStarterSampleGoodsCount);
// The «Товар» objects the store holds (a read session of its own; the engine started).
int32_t StarterStoredGoodsCount();
// With the data started: one line a «Товар» object, in the order they were made, its name, price,
// quantity, arrival date, month and in-stock texts and its supplier's name joined by " | " (the walk
// reads what a user typed and chose).
std::vector<std::string> StarterGoodsLines();
// Inside a session that reads the store: the live objects of the type (none for no type), in the order
// they were made.
std::vector<uint32_t> StarterObjectsOf(const TType* type);
// An entity session for laying out forms outside a running client: design mode, and client data sources
// without a server twin (they are only saved with the form).
std::unique_ptr<IEntitySession> MakeStarterLayoutSession();
// Lays the sample on the desktop being built (its session from MakeStarterLayoutSession): the list data
// source of the goods with its fields; nothing when the declaration has no goods class.
void PlaceStarterSample(TDesignDesktop& desktop);
// «Создать», «Изменить» and «Удалить» in a row under the goods grid, on the desktop's list of the goods
// (nothing without it): they open the good's form, and delete the current good after the question.
void PlaceStarterGoodsButtons(TDesignDesktop& desktop);
// Over the goods grid: the goods count of the current good's supplier (read through the good's
// reference) with «Пересчет», which recalculates it, and the search box «Поиск по "Наименование"» over
// the goods list. Nothing of what the declaration lacks.
void PlaceStarterSupplierBox(TDesignDesktop& desktop);

}  // namespace kx
