#pragma once
// The model analyser's dialog (unit "OMAnalyzeDialog") and its plugin (unit "DP_OMAnalize").
//
// TOMAnalyzeDialog "Метаданные..." (800 by 600): on the left a flat-list tree, 350 wide, with one group
// item per sign caption (in the order the signs come, the image by the sign's kind: "info" "res>info",
// "hint" "res>help", "warn" "res>warning", another "list") and the signs' texts under it; on the right,
// in a scroll box, the selected sign's description and a row of buttons, one per action of the sign
// (image "execution", the action id as its tag). The first show runs the dialog's own analyser; an
// error of the analysis (a damaged record state) fails the first show with its message. A button runs
// the sign's action, then the first-show step again as a deferred call, so the tree is rebuilt after
// the action (the pending call is dropped when the dialog goes).
//
// TOMAnalizePlugin "Анализ модели": the desktop action (Ctrl+Alt+W), enabled and a session tool only in
// a designer's session; it shows the dialog modally over the desktop and frees it. UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/dialogs.h"
#include "foundation/text.h"
#include "plugins/om_analyser.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TKxButton;
class TKxCustomPanel;
class TKxLabel;
class TKxScrollBox;
class TKxTree;

inline constexpr std::string_view kOMAnalyzeDialogCaption = "Метаданные..."_cp;
inline constexpr std::string_view kOMAnalyzeDescriptionCaption = "описание"_cp;
inline constexpr std::string_view kOMAnalyzeButtonImage = "execution";
inline constexpr int32_t kOMAnalyzeDialogWidth = 800;
inline constexpr int32_t kOMAnalyzeDialogHeight = 600;
inline constexpr int32_t kOMAnalyzeTreeWidth = 350;
inline constexpr std::string_view kOMAnalizePluginCaption = "Анализ модели"_cp;
inline constexpr std::string_view kOMAnalizePluginGroup = "Системные"_cp;
inline constexpr std::string_view kOMAnalizePluginImage = "edit";

// The group image of a sign kind.
std::string_view OMSignKindImage(std::string_view kind);

class TOMAnalyzeDialog : public TKxCustomDialog {
  KX_CLASS(TOMAnalyzeDialog, TKxCustomDialog)
 public:
  explicit TOMAnalyzeDialog(platform::TComponent* owner);
  ~TOMAnalyzeDialog() override;

  // Reads the stored state, then Refill.
  void FirstShow() override;
  // Runs the analyser and fills the tree inside one update of it.
  void Refill();
  // The description and the action buttons of the selected item's sign.
  void SelectionChanged();
  // The sign's action of the button's tag, then a deferred Refill.
  void ButtonClicked(int32_t actionId);

  TKxTree* Tree() const { return tree_; }
  TKxLabel* Description() const { return text_; }
  TKxCustomPanel* ActionPanel() const { return actions_; }
  TOmAnalyser& Analyser() { return analyser_; }
  // The sign of the selected item; none.
  TOMSign* SelectedSign() const;
  // Runs a deferred Refill in place of posting it while set (tests).
  std::function<void()> DeferHook;

 private:
  TOmAnalyser analyser_;
  TKxTree* tree_ = nullptr;
  TKxScrollBox* box_ = nullptr;
  TKxLabel* text_ = nullptr;
  TKxCustomPanel* actions_ = nullptr;
};

class TOMAnalizePlugin : public TCoreClientPlugin {
  KX_CLASS(TOMAnalizePlugin, TCoreClientPlugin)
 public:
  explicit TOMAnalizePlugin(platform::TComponent* owner);
  void AfterConstruction() override;
  // Enabled and a session tool in a designer's session only.
  void SessionStarted() override;
  void SessionStopped() override;
  // The dialog, shown modally over the desktop and freed.
  void OpenDialog();

  TKxAction* Action() const { return action_; }
  // Runs in place of ShowModal while set (tests): receives the dialog while it is open.
  std::function<void(TOMAnalyzeDialog&)> ModalHook;

 private:
  TKxAction* action_ = nullptr;
};

// Unit "DP_OMAnalize": the plugin class (the signs registry is the unit "omAnalyser"'s).
void RegisterOMAnalizePlugin();

}  // namespace kx
