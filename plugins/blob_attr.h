#pragma once
// Attributes of the type "Документ" (unit "DP_Blob"): the type plugin TBlobTypePlugin, which makes sure
// the object model has the type, and the data part TDPBlob, through which a form shows and works with
// the document an attribute names: put a new file into the database, choose an existing document, view
// it, edit it, hand the edit back or cancel it, and open the document card. Every document operation
// goes through the documents plugin (plugins/blob_store_plugin.h).
//
// The value of a document attribute is an external value (TAtomExternal) whose byte block is the
// document id as 4 bytes (int32, little-endian); an empty value, or none, is no document. A block of
// another size, or an id the store does not have, is shown as no document with a log line on "DP_Blob":
// the actions that need a document stay disabled.
//
// The part reads the id once per selection (command 22 of its data source) and keeps it until the
// value changes. It
// writes a new id inside a modification of its data source (command 4 with the 4 raw bytes), then asks
// the session's data-source group to check and refresh everything (104 and the refresh).
//
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dataparts/dp_attr.h"
#include "foundation/text.h"
#include "objmodel/type_plugins.h"

namespace kx {

class TBlobStorePlugin;
class TCustomVal;
class TType;
class TTypes;

inline constexpr std::string_view kBlobAttrChannel = "DP_Blob";
inline constexpr std::string_view kDocumentTypeGUID = "{01ABAA11-41B5-430C-AEA1-13144F426DA1}";
inline constexpr std::string_view kDocumentTypeName = "Документ"_cp;
inline constexpr std::string_view kBlobKindName = "Внешний документ"_cp;
inline constexpr std::string_view kBlobModifyCaption = "Редакция"_cp;
inline constexpr std::string_view kBlobModifyQuestion = "Вы действительно желаете отредактировать документ ?"_cp;
inline constexpr std::string_view kBlobApplyQuestion = "Применить редакцию ?"_cp;
inline constexpr std::string_view kBlobCancelQuestion = "Отменить редакцию ?"_cp;
// Log lines of values that name no document.
inline constexpr std::string_view kBlobBadValueLog = "Значение атрибута документа длиной %d байт не является номером документа"_cp;
inline constexpr std::string_view kBlobMissingLog = "Документ %d, указанный в атрибуте, отсутствует в базе"_cp;

// The document id a value holds: the int32 of a 4-byte external value; 0 for none, an empty value, a
// value of another kind, or a block of another size (then `badSize` gets the size, else -1).
int32_t BlobIdOfValue(const TCustomVal* value, int32_t* badSize = nullptr);

// Which of the seven actions are enabled (algorithm of the action states).
struct TBlobActionStates {
  bool New = false, View = false, Modify = false, Apply = false, Cancel = false, Select = false, Dialog = false;
  bool operator==(const TBlobActionStates&) const = default;
};
// session: a client session runs; run: it is in run mode; exists: the document of the id was found;
// holder and user: who holds it (0 none) and the session's user.
TBlobActionStates BlobActionStates(bool session, bool run, bool exists, int32_t holder, int32_t user);

class TBlobTypePlugin : public TCustomTypePlugin {
  KX_CLASS(TBlobTypePlugin, TCustomTypePlugin)
 public:
  // The document type by GUID; missing and noCreate off: created under the external-value type in a
  // modification of its own. The model finds it again by its GUID (FindDocumentType).
  void BindType(TOMMetaConstructor& constructor, bool noCreate) override;
};

// The declaration's document type (by its GUID); none without it.
TType* FindDocumentType(const TTypes& types);

class TDPBlob : public TDPAttr {
  KX_CLASS(TDPBlob, TDPAttr)
 public:
  // The seven actions, after the attribute part's, in the part's action list.
  explicit TDPBlob(platform::TComponent* owner);

  bool CanEdit() const override { return true; }
  // Never edited in place: a field runs the part's main action instead.
  bool AcceptsText() const override { return false; }
  // The cached id is dropped, then the attribute part's hook (which updates the action states).
  void ValueChanged() override;
  void KindCaption(std::string& text) const override { text = kBlobKindName; }
  void KindDescription(std::string& text) const override { text = kBlobKindName; }
  void UpdateActions() override;
  // The field shows the document's name, nothing without a document (the value itself is only an id).
  void GetText(std::string& text) override;

  // The current document id (read once, cached until the value changes); 0 for none.
  int32_t CurrentDocumentId();
  // Writes the id into the attribute (a modification opened when none is) and refreshes the group.
  void SetDocument(int32_t id);

  // ---- the action handlers ----
  void NewDocument();
  void ViewDocument();
  void ModifyDocument();
  void ApplyModify();
  void CancelModify();
  void SelectExisting();
  void ShowCard();

  TDPAction* NewBlobAction() const { return newBlob_; }
  TDPAction* OpenViewAction() const { return openView_; }
  TDPAction* OpenModifyAction() const { return openModify_; }
  TDPAction* ApplyModifyAction() const { return applyModify_; }
  TDPAction* CancelModifyAction() const { return cancelModify_; }
  TDPAction* SelectExistAction() const { return selectExist_; }
  TDPAction* DialogInfoAction() const { return dialog_; }
  // The documents plugin: the one set here (tests), else the application's, found on first use.
  TBlobStorePlugin* Store();
  void SetStore(TBlobStorePlugin* plugin) { store_ = plugin; }

 protected:
  // The attribute's value in the current object: command 22 of the data source; none without one.
  virtual std::unique_ptr<TCustomVal> ReadAttrValue();

 private:
  void RefreshSource();
  void SetStates(const TBlobActionStates& states);

  TBlobStorePlugin* store_ = nullptr;
  TDPAction* newBlob_ = nullptr;
  TDPAction* openView_ = nullptr;
  TDPAction* openModify_ = nullptr;
  TDPAction* applyModify_ = nullptr;
  TDPAction* cancelModify_ = nullptr;
  TDPAction* selectExist_ = nullptr;
  TDPAction* dialog_ = nullptr;
  std::string cachedName_;  // the name of cachedId_'s document, read with it
  int32_t cachedId_ = 0;
  bool idRead_ = false;
  int32_t loggedId_ = 0;  // the last missing id logged, so that each is logged once
};

// Unit "DP_Blob": the data part in the data-part registry, the type plugin in the type-plugin registry.
void RegisterBlobAttrUnit();

}  // namespace kx
