#pragma once
// Selection settings: one running choice of the object for a reference attribute. The server half
// (TServerSetting, scenario/server_setting.h) drives the steps with the reference value selector and
// the server data sources; the client half (TClientSetting) opens the selection forms, shows and hides
// them as the server says, and reports the result. The halves are paired by a number the client
// session gives: "TClientSetting" + number talks to "TServerSetting" + number on the core transport.
//
// Messages (field numbers in brackets):
//   client -> server  1 start (post): [1] edited data source's number, [2] options record or nothing,
//                       [3] attribute address, [4] search attribute or nothing, [5] search value or
//                       nothing
//                     8 step (post): [1] step code 0..4 (TSettingStepCode)
//                     9 cancel (post)          2 free the server half (post)
//                    10 state (call): reply [1] a one-byte raw cell of kSettingState* bits
//   server -> client  4 open a form (call): [1] type address, [2] step index; reply [1] the number of
//                       the step's candidate data source
//                     6 drop a data source (call): [1] its number; the client does not handle it
//                     7 visibility (post): [1] TDSVisibleArray cell, [2] the current step's data source
//                     3 result (post): [1] object address or nothing, [2] attribute address or nothing
// Damaged messages from the other half are refused with a clear error and end the choice with the
// empty result; nothing they name is used before it was checked.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "platform/geometry_types.h"
#include "scenario/core_component.h"
#include "scenario/setting_structs.h"
#include "scenario/transport.h"

namespace kx {

class TClDataSource;
class TCoreComponent;
class TCustomScenarioEntity;
class TDSClGroup;
class TDSGroup;
class TFormLoadParams;
class TSignal;

namespace platform {
class TControl;
}

inline constexpr std::string_view kClientSettingName = "TClientSetting";
inline constexpr std::string_view kServerSettingName = "TServerSetting";
inline constexpr std::string_view kSettingChannel = "SC_Setting";
inline constexpr std::string_view kNoSelectionForm = "Не удалось получить адрес формы для выбора"_cp;
inline constexpr std::string_view kNoSelectionSource = "Не удалось загрузить DS"_cp;
inline constexpr std::string_view kSettingMessageDamaged = "Повреждено сообщение настройки выбора"_cp;
inline constexpr std::string_view kSettingStepCodeFmt = "Недопустимый код шага выбора: %d"_cp;
inline constexpr std::string_view kSettingNoSourceFmt = "Нет источника данных с номером %d"_cp;

// Commands between the halves.
inline constexpr int32_t kSettingStart = 1, kSettingFree = 2, kSettingResult = 3, kSettingOpenForm = 4,
                         kSettingDropSource = 6, kSettingVisibility = 7, kSettingStep = 8, kSettingCancel = 9,
                         kSettingState = 10;

// State bits of command 10.
inline constexpr uint8_t kSettingStateAlways = 4;    // always set
inline constexpr uint8_t kSettingStateCanChoose = 1; // the first step is current and has a data source
inline constexpr uint8_t kSettingStateCanSelect = 8; // the selector can select the current object
inline constexpr uint8_t kSettingStateCanUp = 16;    // the selector can go up

enum TSettingStepCode : uint8_t {
  sscChoose = 0,          // the current object is the result
  sscSelectOrChoose = 1,  // select and go on when possible, else choose
  sscBack = 2,            // the previous step (the next one in chain mode)
  sscSelect = 3,          // select and go on when possible
  sscUp = 4,              // go up when possible
};
inline constexpr uint8_t kSettingLastStepCode = sscUp;

// Each further step's form opens this many pixels further left and up.
inline constexpr int32_t kSettingFormShift = 20;

// Form states of TClientSetting::OnFormState.
inline constexpr int32_t kSettingFormCurrent = 0, kSettingFormShown = 1, kSettingFormHidden = 2,
                         kSettingFormClose = 3;

// Parameters of the client's signals.
struct TSettingResult {
  const TOMDObjAddr* Object = nullptr;
  const TOMAttrAddr* Attribute = nullptr;
};
struct TSettingSourceState {
  TCustomDataSource* DataSource = nullptr;
  bool Current = false;
};
struct TSettingFormState {
  int32_t State = 0;
  TCustomScenarioEntity* Form = nullptr;
};

class TCustomSetting : public TCoreComponent {
  KX_CLASS(TCustomSetting, TCoreComponent)

 public:
  // Not yet connected: the descendant's constructor calls Reconnect(nullptr, transport).
  TCustomSetting(platform::TComponent* owner, int32_t number, TDSGroup* group);
  ~TCustomSetting() override;

  // ---- virtual operations, in slot order ----
  // The other half's endpoint name.
  virtual std::string GetRemoteName() const = 0;  // 12
  // Frees the connection and, with a new transport, opens it again with HandleMessage as its handler.
  virtual void Reconnect(TCustomTransport* oldTransport, TCustomTransport* newTransport);  // 13
  virtual void HandleMessage(int32_t /*command*/, TObjMaker& /*request*/, TObjMaker* /*reply*/) {}  // 14

  // The class name followed by the number in decimal.
  std::string GetLocalName() const;
  int32_t Number() const { return number_; }
  TCustomTransport* Transport() const { return transport_; }
  TDSGroup* Group() const { return group_; }
  TTransportConnection* Connection() const { return connection_.get(); }

 private:
  int32_t number_;
  TCustomTransport* transport_ = nullptr;
  TDSGroup* group_;
  std::unique_ptr<TTransportConnection> connection_;
};

// The session's form loading: answers the root entity of the loaded form.
using TSettingFormLoader = std::function<TCoreComponent*(TFormLoadParams& request)>;

class TClientSetting : public TCustomSetting {
  KX_CLASS(TClientSetting, TCustomSetting)

 public:
  TClientSetting(platform::TComponent* owner, int32_t number, TCustomTransport* transport, TDSClGroup* group,
                 TSettingFormLoader loader);
  // Closes its forms (OnFormState 3 for every form of its records) and sends command 2.
  ~TClientSetting() override;

  std::string GetRemoteName() const override;
  // Commands 3, 4 and 7; others are ignored.
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;

  void SetEditedSource(TCustomDataSource* source);
  TCustomDataSource* EditedSource() const { return edited_; }
  void SetAttribute(std::unique_ptr<TOMAttrAddr> address) { attribute_ = std::move(address); }
  const TOMAttrAddr* Attribute() const { return attribute_.get(); }
  // Takes the options over; none uses the attribute's defaults on the server.
  void SetOptions(std::unique_ptr<TSettingOptions> options) { options_ = std::move(options); }
  const TSettingOptions* Options() const { return options_.get(); }
  // The control the choice was opened from; selection forms are placed at its screen position.
  void SetAnchor(platform::TControl* anchor);
  platform::TControl* Anchor() const { return anchor_; }
  // Where forms go without an anchor: the mouse position unless a test sets another.
  std::function<TPoint()> PointerPosition;

  // Command 1 (an empty search value is sent as none).
  void Start(const TOMAttrAddr* searchAttribute, const TCustomValue* searchValue);
  // Command 8; a code outside 0..4 raises kSettingStepCodeFmt and sends nothing.
  void SendStep(uint8_t code);
  // Command 9.
  void Cancel();
  // Command 10 and the bit of its answer; an answer that is not one raw byte raises.
  bool IsStepAvailable(uint8_t bit);
  // False when the options configure, for the data source's class, another form of exactly that class
  // than the given one; true otherwise (and always without options).
  bool AcceptsSource(const TCustomScenarioEntity* form, const TCustomDataSource* source) const;

  TCSDSList& Records() { return records_; }
  TCustomDataSource* CurrentSource() const { return current_; }
  TSignal* OnResult() const { return onResult_; }
  TSignal* OnDataSourceState() const { return onSourceState_; }
  TSignal* OnFormState() const { return onFormState_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  // Command 4: the step's candidate data source (opening its form when needed); its group number.
  int32_t OpenStepForm(const TOMTypeAddr& type, int32_t step);
  // The form for the type: configured, the type's select form or list form; raises kNoSelectionForm.
  std::unique_ptr<TOMFormAddr> FindStepForm(const TOMTypeAddr& type, int32_t& number) const;
  TPoint StepFormPosition(int32_t step) const;
  // Command 7.
  void ShowSources(TObjMaker& request);
  // Command 3.
  void TakeResult(TObjMaker& request);
  // Ends the choice after a damaged message: logs, fires OnResult with none and cancels the server half.
  void EndWithError(const std::exception& error);
  std::vector<TCustomScenarioEntity*> RecordForms() const;

  TSettingFormLoader loader_;
  TCustomDataSource* edited_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attribute_;
  std::unique_ptr<TSettingOptions> options_;
  TCSDSList records_;
  std::vector<TCustomScenarioEntity*> loadedForms_;  // every form opened for the choice (not owned)
  platform::TControl* anchor_ = nullptr;
  TCustomDataSource* current_ = nullptr;
  std::vector<TCustomDataSource*> pending_;
  TSignal* onResult_;
  TSignal* onSourceState_;
  TSignal* onFormState_;
};

}  // namespace kx
