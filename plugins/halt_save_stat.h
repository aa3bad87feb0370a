#pragma once
// Three small plugins of the client:
//   THaltAppPlugin (unit "DP_Halt")              ends the process at once: no question, no closing of
//                                                forms or of the session; only the end work registered
//                                                with AddHaltEndWork runs first;
//   TSaveIndicatorPlugin (unit "DP_SaveIndicator") a 20 x 20 "filesave" panel at the desktop's top right
//                                                while the metadata keeper's background save is pending
//                                                (checked every 250 ms, local sessions only);
//   TStatistic (unit "DP_Statistic")             the window of the traced monitoring values
//                                                (TKxStatisticDialog), refreshed every second.
// User-interface thread only; the save indicator reads the save thread's atomic pending flag.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/stored_form.h"
#include "foundation/text.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TKxImagePanel;
class TKxTree;
class TKxCustomTreeItem;
class TTracedValueGroup;
namespace platform {
class TTimer;
}

inline constexpr std::string_view kHaltCaption = "\"Вылет\" из приложения"_cp;
inline constexpr std::string_view kHaltDescription =
    "\"Вылет\" из приложения с потерей всего, что можно при этом потерять\r\nПереспрашивающего диалога не будет "_cp;
inline constexpr std::string_view kSystemGroup = "Системные"_cp;
inline constexpr std::string_view kHaltImage = "res>error";
inline constexpr std::string_view kStatisticCaption = "Статистика"_cp;
inline constexpr std::string_view kStatisticImage = "view";
inline constexpr std::string_view kStatisticParamColumn = "Параметр"_cp;
inline constexpr std::string_view kStatisticValueColumn = "Значение"_cp;
inline constexpr std::string_view kSaveIndicatorImage = "filesave";
inline constexpr uint32_t kSaveIndicatorInterval = 250;
inline constexpr uint32_t kStatisticInterval = 1000;
inline constexpr uint32_t kSaveIndicatorPanelOptions = 0x4100;
inline constexpr uint16_t kSaveIndicatorImageStyle = 9;

// Whether the global metadata constructor's keeper has a background save pending.
bool MetaSavePending();

// The halt's end work: run in registration order before the process ends.
void AddHaltEndWork(std::function<void()> work);
// Runs the end work and ends the process with code 0. The process end itself can be replaced (tests).
[[noreturn]] void HaltProgram();
using THaltProcessEnd = std::function<void()>;
// Installs the process end (none: std::_Exit(0)); answers the one it replaces. A replacement that
// returns makes HaltProgram raise EAbort, so the caller's work is still left at once.
THaltProcessEnd SetHaltProcessEnd(THaltProcessEnd end);

class THaltAppPlugin : public TCoreNetworkPlugin {
  KX_CLASS(THaltAppPlugin, TCoreNetworkPlugin)
 public:
  explicit THaltAppPlugin(platform::TComponent* owner);
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;
  TKxAction* Action() const { return action_; }

 private:
  TKxAction* action_ = nullptr;
};

class TSaveIndicatorPlugin : public TCoreClientPlugin {
  KX_CLASS(TSaveIndicatorPlugin, TCoreClientPlugin)
 public:
  explicit TSaveIndicatorPlugin(platform::TComponent* owner);
  void AfterConstruction() override;
  void SessionStarted() override;
  // One tick: shows or hides the panel as the pending save says.
  void Tick();
  platform::TTimer* Timer() const { return timer_; }
  TKxImagePanel* Panel() const { return panel_; }

 private:
  platform::TTimer* timer_ = nullptr;
  TKxImagePanel* panel_ = nullptr;
};

class TKxStatisticDialog : public TKxStoredForm {
  KX_CLASS(TKxStatisticDialog, TKxStoredForm)
 public:
  explicit TKxStatisticDialog(platform::TComponent* owner);
  void FirstShow() override;
  // Rebuilds the tree from the global traced-value group, keeping selection and expansion by position.
  void RefreshValues();
  TKxTree* Tree() const { return tree_; }
  platform::TTimer* Timer() const { return timer_; }

 private:
  void AddMembers(TObject* parent, TTracedValueGroup& group);
  TKxTree* tree_ = nullptr;
  platform::TTimer* timer_ = nullptr;
};

class TStatistic : public TCoreClientPlugin {
  KX_CLASS(TStatistic, TCoreClientPlugin)
 public:
  explicit TStatistic(platform::TComponent* owner);
  void AfterConstruction() override;
  void SessionStarted() override;
  void SessionStopped() override;
  // A new window on the desktop, shown without waiting.
  TKxStatisticDialog* OpenWindow();
  TKxAction* Action() const { return action_; }

 private:
  TKxAction* action_ = nullptr;
};

// The three units: the plugin classes.
void RegisterHaltSaveStatPlugins();

}  // namespace kx
