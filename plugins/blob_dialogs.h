#pragma once
// The dialogs of the documents in the database (plugins/blob_store_plugin.h): the catalogue
// TBlobListDialog, the document card TBlobInfoDialog and the documents one user holds,
// TUserBlobsObjectDialog. Each works through the plugin's client operations; a failing operation raises
// to the application (a message box) and the dialog stays open. Rows keep the document ids in the order
// shown. User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "foundation/text.h"

namespace kx {

class TBlobStorePlugin;
class TKxAction;
class TKxCheckBox;
class TKxData;
class TKxEdit;
class TKxImagePanel;
class TKxTree;

inline constexpr std::string_view kBlobListCaption = "Каталог документов в базе"_cp;
inline constexpr std::string_view kBlobChooseCaption = "Выбор документа"_cp;
inline constexpr std::string_view kBlobInfoCaption = "Информация о документе"_cp;
inline constexpr std::string_view kBlobUserCaption = "Текущий пользователь"_cp;
inline constexpr std::string_view kBlobUserCaptionFmt = "Объекты, модифицируемые пользователем: "_cp;
inline constexpr std::string_view kBlobStatusMine = "Можно модифицировать. Объект взят %s."_cp;
inline constexpr std::string_view kBlobStatusOther = "Модифицируется пользователем: %s %s"_cp;
inline constexpr std::string_view kBlobStatusFree = "Доступен для чтения и модификации."_cp;
inline constexpr std::string_view kBlobStatusNone = "Нет объекта"_cp;
inline constexpr std::string_view kBlobTakeQuestionCaption = "Забрать документ, редактируемый другим пользователем?"_cp;
inline constexpr std::string_view kBlobTakeQuestion =
    "При выполнении данной операции, все непримененные изменения данного документа бедут утеряны."_cp;
inline constexpr std::string_view kBlobRollbackCaption = "Откат к заданномой версии файла"_cp;
inline constexpr std::string_view kBlobRollbackQuestion = "Вы уверены?"_cp;

// A yes/no question (ShowQuestion by default; tests answer it themselves).
using TBlobQuestion = std::function<bool(std::string_view caption, std::string_view text)>;
TBlobQuestion& BlobQuestionHook();
// The question through the hook when one is set, else ShowQuestion at the anchor; true for Yes.
bool BlobAsk(std::string_view caption, std::string_view text, TObject* anchor);

class TBlobListDialog : public TKxCustomDialog {
  KX_CLASS(TBlobListDialog, TKxCustomDialog)
 public:
  explicit TBlobListDialog(platform::TComponent* owner);
  ~TBlobListDialog() override;

  // Browse mode (no result) or choose mode; before the dialog is shown.
  void SetChooseMode(bool choose);
  void SetPlugin(TBlobStorePlugin* plugin) { plugin_ = plugin; }
  void FirstShow() override;

  void Refresh();
  void AddDocument();
  void ViewSelected();
  // The user of the filter (0: none); refreshes.
  void SetFilterUser(int32_t user, std::string_view name);
  void ChooseFilterUser();

  uint32_t SelectedId() const;
  const std::vector<uint32_t>& RowIds() const { return ids_; }
  TKxTree* List() const { return tree_; }
  TKxCheckBox* HeldOnly() const { return heldOnly_; }
  TKxData* UserEdit() const { return userEdit_; }
  TKxAction* AddAction() const { return addAction_; }
  TKxAction* ViewAction() const { return viewAction_; }
  int32_t FilterUser() const { return filterUser_; }

 private:
  void UpdateActions();

  TBlobStorePlugin* plugin_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxCheckBox* heldOnly_ = nullptr;
  TKxData* userEdit_ = nullptr;
  TKxAction* addAction_ = nullptr;
  TKxAction* viewAction_ = nullptr;
  std::vector<uint32_t> ids_;
  int32_t filterUser_ = 0;
  bool choose_ = false;
};

class TBlobInfoDialog : public TKxCustomDialog {
  KX_CLASS(TBlobInfoDialog, TKxCustomDialog)
 public:
  explicit TBlobInfoDialog(platform::TComponent* owner);
  ~TBlobInfoDialog() override;

  void SetDocument(TBlobStorePlugin* plugin, uint32_t id) {
    plugin_ = plugin;
    id_ = id;
  }
  void FirstShow() override;
  void Refresh();

  void ApplyName();
  void View();
  void Modify();
  void ApplyChanges();
  void Cancel();
  void Take();
  void ViewVersion();
  void RollbackToSelected();

  std::string StatusText() const;
  // The bold green status line under the name.
  TKxImagePanel* StatusLabel() const { return status_; }
  TKxEdit* NameEdit() const;
  TKxTree* History() const { return history_; }
  TKxAction* ViewAction() const { return actions_[0]; }
  TKxAction* ModifyAction() const { return actions_[1]; }
  TKxAction* ApplyAction() const { return actions_[2]; }
  TKxAction* CancelAction() const { return actions_[3]; }
  TKxAction* TakeAction() const { return actions_[4]; }
  TKxAction* VersionViewAction() const { return versionView_; }
  TKxAction* RollbackAction() const { return rollback_; }
  bool TakeShown() const { return takeShown_; }

 private:
  void UpdateHistoryActions();

  TBlobStorePlugin* plugin_ = nullptr;
  uint32_t id_ = 0;
  TKxData* nameEdit_ = nullptr;
  TKxImagePanel* status_ = nullptr;
  TKxTree* history_ = nullptr;
  TKxAction* actions_[5] = {};
  platform::TControl* takeButton_ = nullptr;
  TKxAction* versionView_ = nullptr;
  TKxAction* rollback_ = nullptr;
  bool takeShown_ = false;
};

class TUserBlobsObjectDialog : public TKxCustomDialog {
  KX_CLASS(TUserBlobsObjectDialog, TKxCustomDialog)
 public:
  explicit TUserBlobsObjectDialog(platform::TComponent* owner);
  ~TUserBlobsObjectDialog() override;

  void SetUser(TBlobStorePlugin* plugin, int32_t user, std::string userName) {
    plugin_ = plugin;
    user_ = user;
    userName_ = std::move(userName);
  }
  void FirstShow() override;
  void Refresh();
  void OpenSelected();

  TKxTree* List() const { return tree_; }
  const std::vector<uint32_t>& RowIds() const { return ids_; }
  std::string CaptionText();

 private:
  TBlobStorePlugin* plugin_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxAction* open_ = nullptr;
  int32_t user_ = 0;
  std::string userName_;
  std::vector<uint32_t> ids_;
};

}  // namespace kx
