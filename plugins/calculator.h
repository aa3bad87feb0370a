#pragma once
// The calculator. TCalcPlugin offers "Калькулятор" (Ctrl+Alt+C, image "calc", category "Системные") on
// the desktop's action list and as a main toolbar button. Each run opens one more TKxCalcDialog, not
// modal, in the main window's desktop at the control that ran the action (in the middle of the main
// window when none did); several can be open at once.
//
// The dialog evaluates its expression (TFloatFormula) on every change and shows the value with "%g" and
// the decimal separator of the locale; a text that does not parse or fails to evaluate clears the result
// without a message. Its only button, "Вставить (Ctrl+Enter)", puts the result on the clipboard and
// closes the dialog; once it is gone (freed, so that the focus it held has left with it), the field that
// had the focus when the calculator was opened takes the focus again and pastes the result through its
// own paste, which runs its edit as typing does: a data field begins its modification and Enter stores
// the value (no keystrokes are simulated, so nothing lands in whatever window happens to hold the focus
// then). A field freed meanwhile gets nothing.
//
// User-interface thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/dialogs.h"
#include "foundation/text.h"
#include "plugins/float_formula.h"
#include "scenario/client_application.h"

namespace kx {

class TKxAction;
class TKxEdit;
class TKxImagePanel;

inline constexpr std::string_view kCalcCaption = "Калькулятор"_cp;
inline constexpr std::string_view kCalcImage = "calc";
inline constexpr std::string_view kCalcActionName = "CalculatorAction";
inline constexpr std::string_view kCalcExpressionCaption = "Выражение"_cp;
inline constexpr std::string_view kCalcResultCaption = "Результат"_cp;
inline constexpr std::string_view kCalcOperationsCaption = "Допустимые операции:"_cp;
inline constexpr std::string_view kCalcOperations = "() +  -  *  /  ^  %  +%  -%";
inline constexpr std::string_view kCalcPasteCaption = "Вставить (Ctrl+Enter)"_cp;
inline constexpr std::string_view kCalcPasteImage = "down2";

// The value as the calculator shows it: "%g" with the decimal separator.
std::string CalcResultText(double value, char decimalSeparator);

class TKxCalcDialog : public TKxPropDialog {
  KX_CLASS(TKxCalcDialog, TKxPropDialog)

 public:
  explicit TKxCalcDialog(platform::TComponent* owner);
  ~TKxCalcDialog() override;

  // Evaluates the expression and shows the result (empty on any failure).
  void ExpressionChanged();
  // The result goes to the clipboard, then OnPasted (the plugin's deferred paste).
  void Apply() override;

  // The text field the result is pasted into (none: nothing is pasted); watched for its freeing.
  void SetPasteTarget(TKxEdit* edit);
  TKxEdit* PasteTarget() const { return pasteTarget_; }

  TKxEdit* ExpressionEdit() const { return expression_; }
  TKxImagePanel* ResultLabel() const { return result_; }
  const std::string& ResultText() const;
  TFloatFormula& Formula() { return *formula_; }

  // Called by Apply with the paste target after the result is on the clipboard.
  std::function<void(TKxEdit* target)> OnPasted;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  std::unique_ptr<TFloatFormula> formula_;
  TKxEdit* expression_ = nullptr;
  TKxImagePanel* result_ = nullptr;
  TKxEdit* pasteTarget_ = nullptr;
};

class TCalcPlugin : public TCoreClientPlugin {
  KX_CLASS(TCalcPlugin, TCoreClientPlugin)

 public:
  explicit TCalcPlugin(platform::TComponent* owner);
  ~TCalcPlugin() override;

  void AfterConstruction() override;
  void SessionStarted() override;

  // Opens one more calculator aimed at the focused text field; answers it.
  TKxCalcDialog* OpenCalculator();
  // The deferred paste: the pending target's own paste of the clipboard's text.
  void PastePending();

  TKxAction* CalcAction() const { return action_; }
  TKxEdit* PendingTarget() const { return pending_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void SetPending(TKxEdit* edit);

  TKxAction* action_ = nullptr;
  TKxEdit* pending_ = nullptr;
  // The dialog whose result waits to be pasted when it is gone (owned, so its end is notified).
  TKxCalcDialog* appliedDialog_ = nullptr;
};

// The text field the user is editing: the focused control or the nearest of its parents that is one.
TKxEdit* FocusedTextField();

}  // namespace kx
