#pragma once
// Forms are opened by request: the client session fires its form-load signal (OnLoadForm) with a
// TFormLoadParams, and every form plugin (TCustomFormPlugin) hears it; the first one called that finds
// the request still unanswered builds the form entity, the root of the form's entity tree, and puts it
// into the request.
//
// Where a form's tree comes from (LoadForm):
//   1. an override file "Forms/<GUID>.fr" (form_files.h) when one exists (logged on "TCustomFormPlugin");
//   2. else the form's stored resource in its form configuration (objmodel/om_forms.h);
//   3. else CreateFormEntity makes an empty form entity of the plugin's kind.
// A resource is one record container, or one zipped as a type-17 cell; it is read whole and checked
// before the entity tree reader sees it (LoadFormResourceTree). A cell that does not unzip, a cell that
// is no sound record, or a record whose root entity does not load raises kFormResourceDamagedFmt and
// gives no form; a tree that loads with damaged parts gives the form with its load-errors flag set.
//
// TCustomFormEntity remembers which form it shows and where its resource came from, writes its tree
// back as the resource (BuildResource, SaveResource: into the override file when it came from one,
// else into its form configuration), and asks before saving a form that loaded with errors. Its
// TFormPlugin objects keep per-form settings under "Plugins" in the entity's property record.
// TEntityPlacer places new entities on a form row by row in grid steps. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "foundation/cells.h"
#include "foundation/text.h"
#include "platform/geometry_types.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TClientSession;
class TCustomFormEntity;
class TComponentSaver;
class TFormLoadParams;
class TOMFormAddr;
class TOMTypeAddr;

inline constexpr std::string_view kFormPluginChannel = "TCustomFormPlugin";
inline constexpr std::string_view kFormEntityChannel = "TCustomFormEntity";
inline constexpr std::string_view kKeyPlugins = "Plugins";
// Option bit of a form-load request: read the tree without building controls.
inline constexpr uint32_t kFormLoadNoControls = 2;
// Resource type of a compacted entity tree record; the stored form is that record zipped.
inline constexpr uint8_t kFormResourceRecordType = 100;

inline constexpr std::string_view kFormResourceFromFileFmt = "Подгружен ресурс формы \"%s\" uid=%s из файла"_cp;
inline constexpr std::string_view kResourceSavedToFile =
    "Ресурс был поднят из внешнего файла - поэтому сохранен в тот-же файл"_cp;
inline constexpr std::string_view kCloseFormCaption = "Закрытие формы"_cp;
inline constexpr std::string_view kCloseFormQuestion =
    "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму при закрытии?"_cp;
inline constexpr std::string_view kSaveFormCaptionFmt = "Сохранение формы \"%s\""_cp;
inline constexpr std::string_view kSaveFormQuestion = "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму?"_cp;
inline constexpr std::string_view kFormQuestionImage = "res>help";
inline constexpr std::string_view kNoPlatformEntity = "Не указана PlatformEntity"_cp;
// A resource that cannot become a form, with the reason.
inline constexpr std::string_view kFormResourceDamagedFmt = "Ресурс формы поврежден: %s"_cp;
inline constexpr std::string_view kResourceNotRecord = "ресурс не является записью"_cp;
inline constexpr std::string_view kResourceRootNotLoaded = "корневая сущность не загружена"_cp;
inline constexpr std::string_view kResourceRootNotForm = "корневая сущность не является формой"_cp;

// The questions of forms and data parts go through one place: the modal message box with the image
// "res>help", placed near the anchor (a control or an action; none centres it in the main form), or the
// hook a test installs (it answers the modal result, mrYes / mrNo / mrCancel, and may read the anchor of
// the question it answers from FormQuestionAnchor while it runs).
using TFormQuestionHook = std::function<int32_t(std::string_view caption, std::string_view text, TKxDialogButtons buttons)>;
TFormQuestionHook& FormQuestionHook();
int32_t AskFormQuestion(std::string_view caption, std::string_view text, TKxDialogButtons buttons,
                        TObject* anchor = nullptr);
// The anchor of the question being asked; none outside AskFormQuestion.
TObject* FormQuestionAnchor();

// Reads a resource cell whole into an entity tree: a type-17 cell is unzipped into a record of its own,
// any other cell is viewed in place; either must be a sound record container. The root has no parent
// and is owned by `owner`. `loadErrors` tells whether parts of the tree were lost. A resource that
// cannot give a root raises kFormResourceDamagedFmt; nothing is left behind.
TScenarioEntity* LoadFormResourceTree(IEntitySession& session, const TCell* resource, platform::TComponent* owner,
                                      bool noControls, bool& loadErrors);

// The base of the plugins that build forms.
class TCustomFormPlugin : public TCoreClientPlugin {
  KX_CLASS(TCustomFormPlugin, TCoreClientPlugin)

 public:
  // Subscribes SessionAttached to the application's session-changed signal.
  explicit TCustomFormPlugin(platform::TComponent* owner);

  // ---- virtual operations added, in slot order ----
  // A new form entity of the plugin's kind for a form with no stored resource; none here.
  virtual TCustomFormEntity* CreateFormEntity() { return nullptr; }
  // Builds the form of the request being served (see the header comment) into its resulting entity.
  virtual void LoadForm();

  // Subscribes FormLoadRequested to the new session's OnLoadForm (nothing without a client session).
  void SessionAttached(platform::TComponent* sender, void* parameter);
  // Serves the session's pending request (kept as the served one while the call runs) by LoadForm when
  // no plugin answered it yet.
  void FormLoadRequested(platform::TComponent* sender, void* parameter);
  TFormLoadParams* ServedParams() const { return params_; }
  // The client session of the application; none.
  TClientSession* GetSession() const;

 private:
  TFormLoadParams* params_ = nullptr;
};

// A per-form plugin object: settings kept with the form entity under its name.
class TFormPlugin : public TObject {
  KX_CLASS(TFormPlugin, TObject)

 public:
  explicit TFormPlugin(std::string name) : name_(std::move(name)) {}
  // Detaches from its form entity.
  ~TFormPlugin() override;

  virtual void LoadSettings(TComponentSaver& /*saver*/) {}
  virtual void SaveSettings(TComponentSaver& /*saver*/) {}

  const std::string& Name() const { return name_; }
  TCustomFormEntity* FormEntity() const { return entity_; }
  // Leaves the previous entity (not freed), joins the new one (AddPlugin).
  void SetFormEntity(TCustomFormEntity* entity);

 private:
  friend class TCustomFormEntity;
  std::string name_;
  TCustomFormEntity* entity_ = nullptr;
};

class TCustomFormEntity : public TScenarioEntity {
  KX_CLASS(TCustomFormEntity, TScenarioEntity)

 public:
  explicit TCustomFormEntity(platform::TComponent* owner);
  // Frees the plugin objects still attached.
  ~TCustomFormEntity() override;
  // In design mode with a built control: SaveResourceUnlessDeclined, its errors swallowed (logged).
  void BeforeDestruction() override;

  // ---- overrides ----
  // Base, then state bit 8; on the first build subscribes SaveRequested to the session's OnStore;
  // without a valid form address takes a copy of the pending request's.
  void CreateControl() override;
  void DestroyControl() override;
  // Base, then keeps a copy of "Plugins" when present.
  void LoadFromMaker(TObjMaker& record) override;
  // Base, then "Plugins" only when some plugin object wrote a setting.
  void SaveToMaker(TObjMaker& record) override;

  // ---- virtual operations added, in slot order ----
  virtual void SaveResource();
  // places: bit 1 a button in the form header, bit 2 an item of the form's popup menu; nothing here.
  virtual void AddFormAction(TKxCustomAction* /*action*/, uint32_t /*places*/) {}

  // ---- addresses ----
  const TOMFormAddr* GetFormAddr() const { return formAddr_.get(); }
  // Takes a copy; the previous address (and the class address made from it) goes.
  void SetFormAddr(const TOMFormAddr* value);
  // Made on first use from the form address's type; none while the form address is not valid.
  const TOMTypeAddr* GetClassAddr();
  void SetClassAddr(const TOMTypeAddr* address);
  // The form's name; empty when the address names no form.
  std::string FormName() const;

  // ---- resource ----
  // The tree written (normal, not clipboard), compacted and zipped as a type-17 cell; the caller owns it.
  PCell BuildResource();
  void SaveResourceUnlessDeclined();
  // False when the user keeps the form open (Cancel to the closing question after load errors).
  bool CanClose();
  // True when the form may be saved (asks after load errors; false while the application terminates).
  bool ConfirmSave();
  // The session's OnStore: SaveResourceUnlessDeclined when ConfirmSave agrees.
  void SaveRequested(platform::TComponent* sender, void* parameter);

  // ---- plugin objects ----
  // Appends it and, when a "Plugins" record is kept, runs its LoadSettings over its entry.
  void AddPlugin(TFormPlugin* plugin);
  // Takes it out without freeing it.
  void RemovePlugin(TFormPlugin* plugin);
  int32_t GetPluginCount() const { return static_cast<int32_t>(plugins_.size()); }
  TFormPlugin* GetPlugin(int32_t index) const { return plugins_.at(static_cast<size_t>(index)); }

  // ---- flags ----
  const std::string& ConfigurationId() const { return configurationId_; }
  void SetConfigurationId(std::string id) { configurationId_ = std::move(id); }
  bool FromFile() const { return fromFile_; }
  void SetFromFile(bool value) { fromFile_ = value; }
  bool LoadErrors() const { return loadErrors_; }
  void SetLoadErrors(bool value) { loadErrors_ = value; }
  bool Declined() const { return declined_; }
  // The entity will not save its resource when it goes (its next save is skipped once).
  void DeclineSave() { declined_ = true; }
  TClientSession* GetClientSession() const;

 private:
  void LoadPluginSettings(TFormPlugin& plugin);

  std::unique_ptr<TOMFormAddr> formAddr_;
  std::unique_ptr<TOMTypeAddr> classAddr_;
  std::string configurationId_;
  bool fromFile_ = false;
  bool loadErrors_ = false;
  bool declined_ = false;
  TCellPtr pluginsRecord_;
  std::vector<TFormPlugin*> plugins_;  // owned
  bool storeSubscribed_ = false;
};

// The first open form of the application's client session that is a form entity of that address; none.
TCustomFormEntity* FindOpenForm(const TOMFormAddr& address);
// FindOpenForm; a form whose control is a form window gets the focus and comes to the front. True when
// a form was found.
bool ActivateOpenForm(const TOMFormAddr& address);

// Places entities inside a parent entity row by row: each snapped to the grid, the next one a step to
// the right, a row that would leave the parent's client area wrapping below the lowest bottom so far.
class TEntityPlacer : public TObject {
  KX_CLASS(TEntityPlacer, TObject)

 public:
  TEntityPlacer(TCustomScenarioEntity* parent, TPoint point, int32_t step);
  // "Не указана PlatformEntity" without a parent; a parent whose control has no client area raises
  // "Не поддерживается".
  void Place(TCustomScenarioEntity& entity);

  TPoint Point() const { return {x_, y_}; }
  int32_t RowBottom() const { return rowBottom_; }

 private:
  void Snap(const TRect& client);

  int32_t x_ = 0;
  int32_t y_ = 0;
  TCustomScenarioEntity* parent_ = nullptr;
  int32_t rowBottom_ = 0;
  int32_t step_ = 0;
};

// Places the entity's control inside its parent entity at the point snapped to the grid; a step of -1
// takes the control library's design grid step.
void PlaceEntityOnGrid(TCustomScenarioEntity& entity, TPoint point, int32_t step);

// The steps every design command that places a new entity shares: `bind` binds the entity (made as a
// child of its parent) and builds its control, in the order the entity needs; the control is then placed
// on the design grid at `point` and shown. On any failure the entity is freed and the error passes on;
// after success it takes the focus when `focus` is set.
void PlaceNewEntity(TScenarioEntity& entity, TPoint point, const std::function<void()>& bind, bool focus = true);

}  // namespace kx
