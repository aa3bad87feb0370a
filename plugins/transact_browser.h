#pragma once
// TTransactBrowserPlugin (unit "DP_TransactBrowser"): the client half of the transaction browser. It
// asks "TransactBrowserSrv" (plugins/transact_browser_srv.h) for the last transaction's number and for
// rendered transactions, keeps the detailed ones for the session, and opens TTransactListDialog: one row
// per action line over a range of numbers, filtered by a mask or a regular expression, saved to a text
// file (the four column texts joined by TAB, CR LF after each row, no header).
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TKxCheckBox;
class TKxEdit;
class TLongJob;
class TRegExpr;

inline constexpr std::string_view kTBAdministratorGroup = "Администратор"_cp;
inline constexpr std::string_view kTBCaption = "Просмотр транзакций"_cp;
inline constexpr std::string_view kTBDescription = "Показывает диалог просмотра транзакций."_cp;
inline constexpr std::string_view kTBImage = "scroll:special_field";
inline constexpr std::string_view kTBListCaption = "Список транзакций"_cp;
inline constexpr std::string_view kTBFromCaption = "C";  // the Latin capital C
inline constexpr std::string_view kTBToCaption = "По"_cp;
inline constexpr std::string_view kTBTotalCaption = "Всего"_cp;
inline constexpr std::string_view kTBRefresh = "Обновить список"_cp;
inline constexpr std::string_view kTBFilter = "Фильтр"_cp;
inline constexpr std::string_view kTBSave = "Сохранить в файл"_cp;
inline constexpr std::string_view kTBColumnNumber = "№"_cp;
inline constexpr std::string_view kTBColumnTime = "Время"_cp;
inline constexpr std::string_view kTBColumnUser = "Пользователь"_cp;
inline constexpr std::string_view kTBColumnLine = "Описание"_cp;
inline constexpr std::string_view kTBJobID = "13ECE6A238F2462A863AD5FDFE9D6790";
inline constexpr std::string_view kTBJobCaption = "Обновление списка транзакций"_cp;
inline constexpr uint8_t kTBJobFlags = 4;  // flag 2 alone
inline constexpr std::string_view kTBFilterCaption = "Настройка фильтра"_cp;
inline constexpr std::string_view kTBFilterIsRegExpr = "Фильтр - регулярное выражение"_cp;
inline constexpr std::string_view kTBBadRegExpr = "Не правильно задано регулярное выражение"_cp;
inline constexpr std::string_view kTBSaveTitle = "Сохранение списка транзакций в файл"_cp;
inline constexpr std::string_view kTBSaveFilter = "Текстовый файл (*.txt)|*.txt|Все файлы (*.*)|*.*"_cp;

// The numbers a refresh covers (before clipping at the last number): "C" and "По" as the number reader
// reads them ("По" may be "+n": from + n); a text that is no integer raises the reader's error.
struct TTBRange {
  uint32_t From = 0;
  uint32_t To = 0;
};
TTBRange ReadTBRange(std::string_view fromText, std::string_view toText);
// Clipped at the last number, and From = To when From > To.
TTBRange ClipTBRange(TTBRange range, uint32_t last);
// "C" of the first show: last - 500 when last is at least 501, else 1.
uint32_t FirstShowFrom(int32_t last);
// The filter's expression: none for no text; with the flag the text as it stands, else
// WildcardToRegExpr of the mask. A malformed expression raises ERegExpr.
std::unique_ptr<TRegExpr> TBFilterExpression(std::string_view text, bool regExpr);

struct TTBRow {
  std::string Number, Time, User, Line;
};
// The rows of one rendered record (field 1 of command 2's reply; none: no rows) that pass the filter.
void AddTBRows(uint32_t number, const TCell* record, TRegExpr* filter, std::vector<TTBRow>& rows);
// The file's bytes for the rows.
std::string TBRowsText(const std::vector<TTBRow>& rows);

class TTransactBrowserPlugin : public TCoreNetworkClientPlugin {
  KX_CLASS(TTransactBrowserPlugin, TCoreNetworkClientPlugin)
 public:
  explicit TTransactBrowserPlugin(platform::TComponent* owner);
  ~TTransactBrowserPlugin() override;
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;

  int32_t GetLastNumber();
  // The record of the number (a copy; none when there is none): from the cache when cached and held
  // there, else asked (detailed = cached) and, when cached, kept.
  TCellPtr GetTransaction(uint32_t number, bool cached);
  void ClearCache() { cache_.clear(); }
  // Command 2 calls made (diagnostics and tests).
  int32_t TransactionCalls() const { return calls_; }

  // A new list window on the desktop, shown without waiting.
  class TTransactListDialog* OpenList(platform::TControl* anchor = nullptr);
  TKxAction* Action() const { return action_; }

 private:
  TKxAction* action_ = nullptr;
  std::vector<TCellPtr> cache_;
  int32_t calls_ = 0;
};

// The plugin while it lives (the windows talk to the server through it).
TTransactBrowserPlugin* TransactBrowser();

class TTransactListDialog : public TKxCustomListDialog {
  KX_CLASS(TTransactListDialog, TKxCustomListDialog)
 public:
  explicit TTransactListDialog(platform::TComponent* owner);
  ~TTransactListDialog() override;
  void FirstShow() override;

  // See the steps of the refresh in the header of the source.
  void RefreshList();
  // The filter dialog; true when it was left with OK.
  bool EditFilter();
  void SaveToFile(const std::string& path);
  void SaveWithDialog();

  void SetFilter(std::string_view text, bool regExpr) {
    filter_ = text;
    regExpr_ = regExpr;
  }
  const std::vector<TTBRow>& Rows() const { return rows_; }
  TKxEdit* FromEdit() const { return from_; }
  TKxEdit* ToEdit() const { return to_; }
  TKxEdit* TotalEdit() const { return total_; }
  // Called before each number of a refresh with the job (tests stop it here).
  std::function<void(TLongJob& job, uint32_t number)> OnJobStep;

 private:
  TKxEdit* AddEdit(std::string_view caption, int32_t width);
  TKxEdit* from_ = nullptr;
  TKxEdit* to_ = nullptr;
  TKxEdit* total_ = nullptr;
  std::string filter_;
  bool regExpr_ = false;
  bool firstShow_ = true;
  std::vector<TTBRow> rows_;
};

class TTBFilterDialog : public TKxPropDialog {
  KX_CLASS(TTBFilterDialog, TKxPropDialog)
 public:
  explicit TTBFilterDialog(platform::TComponent* owner);
  void SetFilter(std::string_view text, bool regExpr);
  std::string FilterText() const;
  bool IsRegExpr() const;
  // Refuses a malformed expression (kTBBadRegExpr) and keeps the dialog open.
  void Apply() override;
  TKxEdit* Edit() const { return edit_; }
  TKxCheckBox* CheckBox() const { return check_; }

 private:
  TKxEdit* edit_ = nullptr;
  TKxCheckBox* check_ = nullptr;
};

void RegisterTransactBrowser();

}  // namespace kx
