#pragma once
// Carrying out an import task (plugins/import_task.h) in two passes.
//
// Synchronisation reads every table that is not deleted, builds the unique lists, looks up in the
// database the objects that the unique values and the link-by-key cells name (one server call a row),
// and links every reference column to the rows of the table it refers to, adding rows there for values
// that are missing. The import then turns each row into one transaction (create a new object of the
// table's class or make the linked one current, then set the attributes from the cells) and sends it to
// the server half, which applies it in a modify session of its own and answers the object's IDO. Tables
// are imported in an order in which every table comes after the tables it refers to.
//
// The importer talks to the server through TImportServer (the plugin's "DP_DataImport" endpoint, or the
// server half called directly) and to the user through TImportUI (progress dialogs, messages, notices);
// both belong to the caller. Log lines go to the channel "DataImport".
//
// Decisions where the rules leave room:
//   - references through tables that form a cycle (two or more tables) are refused before anything is
//     imported, naming the tables of the cycle (kImportCycle); a reference column that refers to its
//     own table is refused like a link-by-key column that needs its own table (kImportSelfReference);
//   - a reference column whose referenced table is unique by another column gets an index of the
//     referenced column of its own (the unique list is not ordered by that column);
//   - a reference or value column without an attribute, an attribute the model lacks, a table without a
//     class, and row action 2 on a row without a linked object are row problems ("[%d]: %s"), never a
//     server call;
//   - the full import leaves the task unsynchronised also when it fails part way: the committed rows
//     changed the data the synchronisation looked at.
// User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "plugins/import_task.h"

namespace kx {

inline constexpr std::string_view kDataImportChannel = "DataImport";

// Messages (Windows-1251).
inline constexpr std::string_view kCannotSynchronise =
    "Схема не может быть синхронизирована. (Синхронизация уже проведена или данные не доступны)"_cp;
inline constexpr std::string_view kSyncIndexing = "Идет индексирование таблицы \"%s\""_cp;
inline constexpr std::string_view kSyncLookingUp = "Поиск объектов в базе для колонки уникальности таблицы \"%s\""_cp;
inline constexpr std::string_view kSyncIndexingRef = "Индексируется таблица \"%s\""_cp;
inline constexpr std::string_view kSyncLinking = "Идет связывание таблицы \"%s\" с \"%s\""_cp;
inline constexpr std::string_view kSyncLinkingKey = "Колонка \"%s.%s\" связывается с данными в базе"_cp;
inline constexpr std::string_view kRowHasConflicts = " / Есть конфликты в ячейках"_cp;
inline constexpr std::string_view kRowUnreadable = "Таблица %s: Не удалоось прочесть строку %d"_cp;
inline constexpr std::string_view kTableConflictsFailed = "%s(%s): Ошибки при проверке конфликтов"_cp;
inline constexpr std::string_view kCellObjectMissing = "Объект по ссылке отсутствует"_cp;
inline constexpr std::string_view kImportSelfReference = "Ссылка в колонке %d в таблице \"%s\" ссылается на свою же таблицу"_cp;
inline constexpr std::string_view kImportingTable = "Импорт объектов в таблицу ["_cp;
inline constexpr std::string_view kRowProblemFmt = "[%d]: %s";
inline constexpr std::string_view kRowSkippedLog = "таблица %s импорт строки [%d] пропущен: %s"_cp;
inline constexpr std::string_view kServerCaption = "Сервер :"_cp;
inline constexpr std::string_view kProblemPrefix = " ... ";
inline constexpr std::string_view kRefNoIndex = "объект по ссылке = NO_INDEX в колонке "_cp;
inline constexpr std::string_view kRefUnreadable = "ошибка при получении ссылки из колонки № "_cp;
inline constexpr std::string_view kRefSkippedLog = "пропуск ссылочного значения...."_cp;
inline constexpr std::string_view kKeyObjectNotFound = "Оъект в существующих данных не найден"_cp;
// Our own: the import order meets a cycle of references (the tables, joined by " -> ").
inline constexpr std::string_view kImportCycle =
    "Таблицы задания ссылаются друг на друга по кругу: %s. Импорт невозможен"_cp;
// Our own row problems (the column number from 1).
inline constexpr std::string_view kNoTableClass = "у таблицы не указан класс"_cp;
inline constexpr std::string_view kColumnWithoutAttr = "у колонки %d не указан атрибут"_cp;
inline constexpr std::string_view kColumnAttrUnknown = "атрибут колонки %d отсутствует в модели"_cp;
inline constexpr std::string_view kOverwriteWithoutObject = "строка для перезаписи не связана с объектом"_cp;

// The answer of command 4.
struct TImportApplyReply {
  uint32_t IDO = 0;   // field 2; 0 when the transaction failed or there was none
  std::string Error;  // field 3
};

// The server half as the client half sees it.
class TImportServer {
 public:
  virtual ~TImportServer() = default;
  // Command 5: the IDO of the first object of the class whose attribute reads as the text, 0 for none.
  virtual uint32_t FindByKey(int32_t idt, int32_t ida, int32_t element, std::string_view text) = 0;
  // Command 4 with the row's stored transaction (taken over).
  virtual TImportApplyReply ApplyRow(PCell transaction) = 0;
};

// What the import shows the user; every operation does nothing here.
class TImportUI {
 public:
  virtual ~TImportUI() = default;
  virtual void Message(std::string_view text) { (void)text; }
  virtual void ErrorNotice(std::string_view text, std::string_view caption) { (void)text, (void)caption; }
  // A progress dialog: opened with its text and maximum, moved, its text changed, closed.
  virtual void ProgressOpen(std::string_view text, int32_t total) { (void)text, (void)total; }
  virtual void ProgressText(std::string_view text) { (void)text; }
  virtual void ProgressMove(int32_t position, int32_t total) { (void)position, (void)total; }
  virtual void ProgressClose() {}
  // Handles the window messages waiting (before a table is imported).
  virtual void ProcessMessages() {}
};

struct TRowConflicts {
  bool HasConflicts = false;
  bool Resolved = true;
  std::string Description;
};

struct TTableConflicts {
  bool HasConflicts = false;
  bool Blocking = false;
};

struct TRowTransaction {
  TCellPtr Transaction;  // the compacted stored form
  std::string Problems;  // empty: the row may be sent
};

class TDataImporter {
 public:
  // ui may be none (nothing shown).
  TDataImporter(TImportServer& server, TImportUI* ui);

  // False (and the message) when the task cannot be synchronised; a failure raises and leaves the task
  // unsynchronised.
  bool Synchronise(TImportDataScheme& task);

  TRowConflicts RowConflicts(TIDSTable& table, int32_t row);
  TTableConflicts TableConflicts(TIDSTable& table);
  TTableConflicts TaskConflicts(TImportDataScheme& task);
  std::string CellConflictText(TIDSTable& table, int32_t row, int32_t column);
  bool CanImportAll(TImportDataScheme& task);

  // The tables that are not deleted in the order they are imported in; a table that needs itself or a
  // cycle of tables raises.
  std::vector<TIDSTable*> ImportOrder(TImportDataScheme& task);
  // A row this data already wrote an object for is not sent again unless it writes over its linked
  // object: «Полный импорт» after «Импорт таблицы» makes no second copy of that table's objects. Such a
  // row stands for its written object again (a synchronisation clears the linked object).
  void ImportAll(TImportDataScheme& task);
  void ImportTable(TImportDataScheme& task, int32_t number);
  TRowTransaction BuildRowTransaction(TIDSTable& table, int32_t row);
  uint32_t FindByKey(int32_t idt, int32_t ida, int32_t element, std::string_view text) {
    return server_.FindByKey(idt, ida, element, text);
  }

 private:
  void BuildUniqueList(TIDSTable& table);
  void LookUpUniqueValues(TIDSTable& table);
  void LinkReference(TIDSTable& table, TIDSColumn& column);
  void LinkByKey(TIDSTable& table, TIDSColumn& column);
  void ImportRows(TIDSTable& table);
  bool CellConflict(TIDSTable& table, int32_t row, int32_t column);

  TImportServer& server_;
  TImportUI none_;
  TImportUI& ui_;
};

}  // namespace kx
