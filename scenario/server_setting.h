#pragma once
// TServerSetting: the server half of a selection setting (the client half and the messages are in
// scenario/selection_setting.h). It keeps one step per option (TSettingExecRecs), drives the steps with
// a reference value selector, opens each step's form on the client (command 4), links the step's data
// source to the object whose attribute lists the candidates, tells the client which forms to show
// (command 7) and sends the result (command 3).
//
// The selector is reached through ISettingSelector, made by the installed selector factory (the
// program's start-up installs TRefValSettingSelector, scenario/ref_val_setting_selector.h; tests may
// install scripted ones). Without a
// factory a start fails with kNoSettingSelector and the client gets the empty result.
//
// Every failure while handling a message from the client sends the empty result before the error
// passes on, so the client's field ends the choice. Once a result went out, cancels and step codes do
// nothing until the next start, so the client hears one result per choice. The half is owned by the server session and frees
// itself on command 2. User-interface thread only (or the server thread that dispatches its session).
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/scoped_seam.h"
#include "scenario/selection_setting.h"

namespace kx {

class TDSSrvGroup;
class TSrvDataSource;
class TRVSFilters;
class TServerSession;
class TStructValEx;

inline constexpr std::string_view kNoSettingSelector = "Не установлен селектор значения ссылки"_cp;

// What a selection step needs of the reference value selector.
class ISettingSelector {
 public:
  virtual ~ISettingSelector() = default;
  // Starts over the prime object (the edited data source's current object; may be none), the call
  // path and the reference attribute being set.
  virtual void Start(const TOMDObjAddr* primeObject, const TAtomPath& callPath, const TOMAttrAddr& attribute) = 0;
  // The call position: 1 the reference attribute itself, k + 1 after k call-path steps.
  virtual int32_t Position() const = 0;
  // Copies, none when none: the chosen object; the object whose attribute lists the candidates; that
  // attribute (made of the current value's type and the call path); the row filters.
  virtual std::unique_ptr<TOMDObjAddr> ChosenObject() const = 0;
  virtual std::unique_ptr<TOMDObjAddr> SourceObject() const = 0;
  virtual std::unique_ptr<TOMAttrAddr> SourceAttribute() const = 0;
  virtual std::unique_ptr<TRVSFilters> CopyFilters() const = 0;
  // Moving down from / up from the object at the position; the Can forms change nothing.
  virtual bool CanSelect(const TOMDObjAddr& object, int32_t position) = 0;
  virtual bool Select(const TOMDObjAddr& object, int32_t position) = 0;
  virtual bool CanUp(const TOMDObjAddr& object, int32_t position) = 0;
  virtual bool Up(const TOMDObjAddr& object, int32_t position) = 0;
  // The value is a text the lookup treats as a pattern: the step is shown instead of looked up.
  virtual bool IsPattern(const TCustomValue& value) const = 0;
  // The object with the value in the attribute among the candidates the filters pass; `conclusive`
  // when it is the only one.
  virtual std::unique_ptr<TOMDObjAddr> Lookup(const TOMAttrAddr& attribute, const TCustomValue& value,
                                              const TRVSFilters* filters, bool& conclusive) = 0;
  // The object ids of every candidate the filters pass whose attribute's text holds the typed text
  // (or matches it, for a pattern), in list order; none for a value that is no text.
  virtual std::vector<uint32_t> Matches(const TOMAttrAddr& attribute, const TCustomValue& value,
                                        const TRVSFilters* filters) {
    (void)attribute, (void)value, (void)filters;
    return {};
  }
};

using TSettingSelectorFactory = std::function<std::unique_ptr<ISettingSelector>()>;
TSettingSelectorFactory SetSettingSelectorFactory(TSettingSelectorFactory factory);
using TScopedSettingSelectorFactory = platform::TScopedSeam<TSettingSelectorFactory, &SetSettingSelectorFactory>;

class TServerSetting : public TCustomSetting {
  KX_CLASS(TServerSetting, TCustomSetting)

 public:
  TServerSetting(platform::TComponent* owner, int32_t number, TCustomTransport* transport, TDSSrvGroup* group);
  ~TServerSetting() override;

  std::string GetRemoteName() const override;
  // Commands 1, 2, 8, 9 and 10.
  void HandleMessage(int32_t command, TObjMaker& request, TObjMaker* reply) override;

  TSettingExecRecs& Steps() { return steps_; }
  TSettingExecRec* CurrentStep() const { return current_; }
  bool ChainMode() const { return chainMode_; }
  TSrvDataSource* EditedSource() const { return edited_; }
  ISettingSelector* Selector() const { return selector_.get(); }
  // The state bits of command 10.
  uint8_t StateBits();

 protected:
  // Runs the work inside a read block of the edited data source's user; without a seance (a group not
  // reading through one) the work runs as it is.
  virtual void InReadBlock(const std::function<void()>& work);
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void Start(TObjMaker& request);
  void Step(TObjMaker& request);
  void PrepareCurrentStep();
  void ShowStep(TSettingExecRec& step);
  void SendVisibility(TSettingExecRec& current);
  void SendResult(const TOMDObjAddr* object, const TOMAttrAddr* attribute);
  void SendEmptyResult();
  void Choose();
  bool SelectDown(bool up);
  void Back();
  TSettingExecRec* StepAtPosition() const;
  // Row filter and filter texts of a step's data source, from the step's filters.
  void FilterRow(platform::TComponent* sender, void* parameter);
  void FilterTexts(platform::TComponent* sender, void* parameter);
  void ConnectFilters(TSettingExecRec& step);

  TSettingExecRecs steps_;
  TSrvDataSource* edited_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attribute_;
  bool chainMode_ = false;
  bool finished_ = false;  // a result was sent: cancel and steps wait for the next start
  TSettingExecRec* current_ = nullptr;
  std::unique_ptr<ISettingSelector> selector_;
  // A search that found several candidates holding the typed text shows only those in its step (until
  // the next start).
  const TSettingExecRec* narrowedStep_ = nullptr;
  std::unordered_set<uint32_t> narrowedTo_;
};

// Installs the "SrvSession" command 3 factory that makes a TServerSetting owned by the session.
void RegisterServerSettingFactory();

}  // namespace kx
