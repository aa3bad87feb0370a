#pragma once
// TSCModalFormCaller opens the form of an object's class for a data source: a button, a grid or a tree
// item sets it up and calls Run. It chooses the class (asking which descendant to create when there
// are several, ChooseSuccessor), finds the form (the owner's form options, else the class's own form
// of the kind of the mode, else in design mode a new one), loads it through the session, links the new
// form's data sources to the caller's data source, opens the creation or modification and, when modal,
// disables the calling form while the new one is open. Disabling belongs to run mode: while the session
// is in design mode the calling form is enabled, so that a designer works on it beside the opened form,
// and it is disabled again when run mode comes back with the form still open.
//
// When the opened form's main data source goes, the caller posts itself loop-back message 1 {1 applied}
// (so the answer arrives after the closing form was torn down); on it the closed event runs with the
// flag and, after an apply, a list data source goes to the remembered object when that object is of the
// list's class or a descendant.
//
// Modes: 0 create, 1 modify, anything else a viewing form (form kind 4). Errors go to the caller:
// kCreateWithPath, kCreateByPath, kNoInputForm, kNoFormForClass; a form without a data source of its class
// opens with the warning kNoCompatibleSourceFmt. A cancelled class choice, and a class lookup whose
// command-22 answer names no type, end Run without opening anything. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "scenario/core_component.h"

namespace kx {

class TClDataSource;
class TClientSession;
class TCustomDataSource;
class TCustomFormEntity;
class TFormLoadOptions;
class TLoobBackTransport;
class TScenarioEntity;
namespace platform {
class TControl;
}

inline constexpr std::string_view kCreateWithPath = "При создании нельзя указывать путь"_cp;
inline constexpr std::string_view kCreateByPath = "Недопустимо создание по пути"_cp;
inline constexpr std::string_view kNoInputForm = "Отсутствует форма ввода. Обратитесь к разработчику."_cp;
inline constexpr std::string_view kNoFormForClass = "Форма не назначена и не найдено ни одной доступной у класса"_cp;
inline constexpr std::string_view kNoCompatibleSourceFmt = "В форме не найден источник совместимого с классом \"%s\""_cp;
inline constexpr std::string_view kOpenFormJobID = "D02E8AA1F47D412C89AC895719EC1A09";
inline constexpr std::string_view kOpenFormJobCaption = "Открытие формы"_cp;
// The loop-back message that tells the caller its form went: {1 BOOL applied}.
inline constexpr int32_t kCallerFormClosedMessage = 1;

inline constexpr uint8_t kCallerCreate = 0, kCallerModify = 1, kCallerView = 2;

// One value set on a created object: an attribute and its value record (both owned).
struct TChangeValueRec {
  std::unique_ptr<TOMAttrAddr> Attribute;
  TCellPtr Value;
};

class TSCModalFormCaller : public TCoreComponent {
  KX_CLASS(TSCModalFormCaller, TCoreComponent)

 public:
  using TClosedEvent = std::function<void(TSCModalFormCaller& caller, bool applied)>;

  // Registers the caller's endpoint on the client application's loop-back transport (none without an
  // application).
  explicit TSCModalFormCaller(platform::TComponent* owner);
  // Unregisters the endpoint.
  ~TSCModalFormCaller() override;

  // See the header comment.
  void Run();
  void AddInitialValue(std::unique_ptr<TOMAttrAddr> attribute, PCell value);
  // Takes the path over (none clears it).
  void SetPath(std::unique_ptr<TOMAttrAddr> path) { path_ = std::move(path); }
  const TOMAttrAddr* Path() const { return path_.get(); }

  // The class to open: see ChooseClass of the header; none when the choice was cancelled or the class
  // could not be told.
  std::unique_ptr<TOMTypeAddr> ChooseClass();
  // The form for the class: the form options' form, else the class's own of the mode's kind, else in
  // design mode a new one; else kNoFormForClass.
  std::unique_ptr<TOMFormAddr> FindFormAddr(const TOMTypeAddr& cls);

  // ---- set by the owner ----
  TClDataSource* DataSource = nullptr;
  uint8_t Mode = kCallerCreate;
  TScenarioEntity* Entity = nullptr;
  TClosedEvent OnClosed;
  bool Modal = true;
  TFormLoadOptions* FormOptions = nullptr;  // not owned
  platform::TControl* AnchorControl = nullptr;
  bool BeginModifyFlag = false;
  bool UpdateAfterClose = false;

  // ---- state ----
  TCustomFormEntity* OpenedForm() const { return openedForm_; }
  bool Applied() const { return applied_; }
  const TOMDObjAddr* RememberedObject() const { return remembered_.get(); }
  // The message of the loop-back endpoint.
  void LoopBackReceived(int32_t command, TObjMaker& request);
  void FormClosed(bool applied);

  // ---- the main data source's signals (the sender is the data source) ----
  // Before its modification ends: an apply sets the applied flag.
  void MainSourceFinishing(platform::TComponent* sender, void* parameter);
  // In run mode: its current object is remembered and loop-back message 1 {1 applied} posted to the
  // caller; the applied flag is cleared.
  void MainSourceGone(platform::TComponent* sender, void* parameter);

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TClientSession* Session() const;
  bool InRunMode() const;
  // The class narrowed by the first master link with a current object: the value type of its master
  // reference attribute (looked up in the type of the master's current object) when that type
  // descends from the class.
  int32_t NarrowByMaster(int32_t classIndex);
  // The type of the object at the path's end (or of the current object without one); none.
  std::unique_ptr<TOMTypeAddr> TypeAtPath();
  void FormHidden(platform::TComponent* sender, void* parameter);
  // The session's mode changed: the calling form, disabled for the opened form, is enabled in design mode
  // and disabled again in run mode.
  void SessionModeChanged(platform::TComponent* sender, void* parameter);
  void RefreshOwnerForm();
  // The form the owning entity lives in (its control enabled and disabled while modal).
  platform::TControl* OwnerFormControl() const;

  TCustomFormEntity* openedForm_ = nullptr;  // free notification
  TClDataSource* mainSource_ = nullptr;      // free notification
  bool applied_ = false;
  bool ownerDisabled_ = false;  // the calling form is held disabled for the opened form (run mode)
  bool listensToMode_ = false;  // connected to the session's mode signal
  std::unique_ptr<TOMDObjAddr> remembered_;
  std::unique_ptr<TOMAttrAddr> path_;
  std::vector<TChangeValueRec> initialValues_;
  TLoobBackTransport* loopBack_ = nullptr;  // where the endpoint is registered; free notification
};

}  // namespace kx
