/*
 * Runs the model analysis, shows its signs in a grouped tree beside the chosen sign's description
 * and action buttons, and offers that window as a desktop action. Showing the dialog leads through
 * FirstShow to Refill, which runs the analyser and builds the tree. A change of selection rebuilds
 * the right side, and a button executes the sign's action and then has Refill run again. Tree
 * items hold raw pointers to signs the analyser owns, so the items have to be cleared before the
 * sign list is refilled or destroyed.
 */
#include "plugins/om_analyze_dialog.h"

#include <algorithm>
#include <string>

#include "controls/button.h"
#include "controls/custom_panel.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_panel.h"
#include "controls/kx_tree.h"
#include "controls/scroll_box.h"
#include "platform/scope_exit.h"
#include "platform/ui/actions.h"
#include "scenario/app_signals.h"
#include "scenario/client_session.h"
#include "scenario/designer_actions.h"
#include "scenario/form_plugin.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {

namespace {

// Layout figures in pixels. The glyph width and line height are estimates, so the computed text
// height is approximate, not measured from the font.
constexpr int32_t kTextLineHeight = 16;
constexpr int32_t kAverageCharWidth = 7;
constexpr int32_t kButtonRowHeight = 30;
constexpr int32_t kButtonWidth = 160;
constexpr int32_t kMargin = 6;

// The height the description needs at the width: its lines, long ones wrapped at an average glyph.
int32_t TextHeight(const std::string& text, int32_t width) {
  // The lower bound of 1 prevents a division by zero below when the width is under one average
  // glyph.
  const int32_t perLine = std::max(1, width / kAverageCharWidth);
  int32_t lines = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const auto length = static_cast<int32_t>(end - start);
    // Rounds up, and counts an empty line as one. At width 350 a line holds 50 characters, so a
    // line of 120 takes (120 + 49) / 50 = 3 rows, giving a height of 3 * 16 + 12 = 60 if it is the
    // whole text.
    lines += std::max(1, (length + perLine - 1) / perLine);
    if (end == text.size()) break;
    // Skips the two-character break. A text that ends in a break leaves start equal to its size,
    // so the loop runs once more and counts a final empty line.
    start = end + 2;
  }
  return lines * kTextLineHeight + 2 * kMargin;
}

}  // namespace

std::string_view OMSignKindImage(std::string_view kind) {
  if (kind == kOMSignKindInfo) return "res>info";
  if (kind == kOMSignKindHint) return "res>help";
  if (kind == kOMSignKindWarn) return "res>warning";
  return "list";
}

// ---- the dialog ----

TOMAnalyzeDialog::TOMAnalyzeDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kOMAnalyzeDialogCaption);
  SetButtons(dbOk);
  SetBounds(0, 0, kOMAnalyzeDialogWidth, kOMAnalyzeDialogHeight);
  // The content lives in a panel of the client layout: aligned straight into the form's client panel it
  // would cover the row of dialog buttons.
  SetCurrentLayout(ClientLayout());
  auto* host = AddControl<TKxPanel>();
  host->SetOptions(host->Options() | kpoNoFrame);
  host->SetFrameWidth(0);
  tree_ = new TKxTree(this);
  tree_->SetParent(host);
  tree_->SetAlign(platform::alLeft);
  tree_->SetFlatListLook();
  tree_->SetWidth(kOMAnalyzeTreeWidth);
  // SelectionChanged uses the box, label and action panel created further down, so the selection
  // must not change before the constructor has finished.
  tree_->OnChange = [this](TObject*) { SelectionChanged(); };
  StateControls.push_back(tree_);
  box_ = new TKxScrollBox(this);
  box_->SetParent(host);
  box_->SetAlign(platform::alClient);
  text_ = new TKxLabel(this);
  text_->SetParent(&box_->Inner());
  text_->SetTransparent(true);
  text_->SetFrameWidth(0);
  text_->Text().SetTextStyle(tsMultiline | tsWordWrap | tsHorizAlignLeft | tsVertAlignTop);
  text_->SetHint(std::string(kOMAnalyzeDescriptionCaption));
  actions_ = new TKxCustomPanel(this);
  actions_->SetParent(&box_->Inner());
  actions_->SetTransparent(true);
  actions_->SetFrameWidth(0);
}

TOMAnalyzeDialog::~TOMAnalyzeDialog() {
  // A posted Refill is bound to this object and must not run once it is gone.
  CancelDeferredCalls(this);
  // The items refer to the analyser's signs: they go first.
  if (tree_) {
    // Detached first, so that clearing the items cannot call SelectionChanged during destruction.
    // The analyser member is destroyed right after this body, before the base class destructor
    // runs.
    tree_->OnChange = nullptr;
    tree_->Items().Clear();
  }
}

void TOMAnalyzeDialog::FirstShow() {
  TKxCustomDialog::FirstShow();
  Refill();
}

void TOMAnalyzeDialog::Refill() {
  tree_->BeginUpdate();
  // Ends the update also when the analysis raises; the tree has already been emptied by then.
  auto endUpdate = ScopeExit([&] { tree_->EndUpdate(); });
  // The items go before the signs they refer to.
  tree_->Items().Clear();
  // With nothing selected this empties the description and removes the old buttons before Run
  // destroys the signs they came from.
  SelectionChanged();
  analyser_.Run();
  TOMSignList& signs = analyser_.Signs();
  for (int32_t i = 1; i <= signs.GetCount(); ++i) {
    TOMSign& sign = signs.GetItem(i);
    const std::string caption = sign.GetCaption();
    TKxTreeItem* group = nullptr;
    // Looks for an existing top-level item with the same caption, so signs sharing a caption share
    // a group even if they do not follow one another. Tree items count from 0, signs from 1.
    for (int32_t g = 0; g < tree_->Items().Count() && !group; ++g) {
      auto* item = dynamic_cast<TKxTreeItem*>(tree_->Items().GetItem(g));
      if (item && item->Text() == caption) group = item;
    }
    // The first sign of a caption decides the group's image; the kinds of later ones are not
    // looked at.
    if (!group) group = TKxTreeItem::CreateWithText(tree_, OMSignKindImage(sign.GetKind()), caption);
    TKxTreeItem* item = TKxTreeItem::CreateWithText(group, "", sign.GetText());
    // The pointer stays valid while further signs are added, because the list holds each sign by
    // its own unique_ptr. Group items get no sign here.
    item->Data = &sign;
    group->SetExpanded(true);
  }
}

TOMSign* TOMAnalyzeDialog::SelectedSign() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item ? dynamic_cast<TOMSign*>(item->Data) : nullptr;
}

void TOMAnalyzeDialog::SelectionChanged() {
  TOMSign* sign = SelectedSign();
  const std::string text = sign ? sign->GetInfo() : std::string();
  text_->Text().SetText(text);
  while (actions_->ControlCount() > 0) delete actions_->Controls(actions_->ControlCount() - 1);
  // Before the first layout the box has no width yet: the dialog's width beside the tree stands for it.
  const int32_t width = std::max({kButtonWidth + 2 * kMargin, box_->ClientPanel().GetClientRect().Width(),
                                  Width() - kOMAnalyzeTreeWidth - 4 * kMargin});
  int32_t left = kMargin;
  if (sign)
    for (int32_t i = 1; i <= sign->Actions().GetCount(); ++i) {
      const TOMSignAction& action = sign->Actions().GetItem(i);
      auto* button = new TKxButton(actions_);
      button->SetParent(actions_);
      button->Text().SetText(action.Caption);
      button->Image().SetImageAddr(kOMAnalyzeButtonImage);
      button->Tag = action.Id;
      // Buttons run from left to right, starting at 6, 172, 338 and so on. Each is 26 high within
      // the row of 30.
      button->SetBounds(left, 2, kButtonWidth, kButtonRowHeight - 4);
      button->OnClick = [this, button](TObject*) { ButtonClicked(static_cast<int32_t>(button->Tag)); };
      left += kButtonWidth + kMargin;
    }
  // An empty text gets height 0, as TextHeight would still return 28 for its one empty line; the
  // buttons then move to the top. In a dialog 800 wide with the box not yet laid out, width is 800
  // - 350 - 24 = 426, so the text gets 414, or 59 characters a line.
  const int32_t textHeight = text.empty() ? 0 : TextHeight(text, width - 2 * kMargin);
  text_->SetBounds(kMargin, 0, width - 2 * kMargin, textHeight);
  actions_->SetBounds(0, textHeight, width, kButtonRowHeight);
  box_->Inner().SetBounds(0, 0, width, textHeight + kButtonRowHeight);
  box_->UpdateScrollBars();
  text_->Invalidate();
}

void TOMAnalyzeDialog::ButtonClicked(int32_t actionId) {
  TOMSign* sign = SelectedSign();
  if (!sign) return;
  // If the action raises, the refill below is not reached and the tree keeps its current signs.
  // The refill is posted because it deletes the action buttons, among them the one whose click is
  // being handled.
  sign->Execute(actionId);
  if (DeferHook) {
    DeferHook();
    return;
  }
  // The application's deferred call (TClientApplication.PostCall posts through the same signals).
  if (TAppSignals* signals = AppSignals())
    signals->PostCall(DeferredMethod<&TOMAnalyzeDialog::Refill>(this));
  else
    Refill();
}

// ---- the plugin ----

TOMAnalizePlugin::TOMAnalizePlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kOMAnalizePluginCaption);
  Description = std::string(kOMAnalizePluginCaption);
  Group = std::string(kOMAnalizePluginGroup);
  ImageName = std::string(kOMAnalizePluginImage);
  action_ = TKxAction::CreateWithShortCut(this, kOMAnalizePluginCaption, kOMAnalizePluginImage,
                                          platform::ShortCut('W', ssCtrl | ssAlt), [this](TObject*) { OpenDialog(); });
  action_->SetHint(std::string(kOMAnalizePluginCaption));
  action_->SetCategory(std::string(kOMAnalizePluginGroup));
  // Stays disabled until SessionStarted has looked at the session.
  action_->SetEnabled(false);
}

void TOMAnalizePlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* client = GetClientApplication(); client && client->GetDesktop()) client->AddActions({action_});
}

void TOMAnalizePlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* client = GetClientApplication();
  OfferToDesignersOnly(client ? client->GetClientSession() : nullptr, action_);
}

void TOMAnalizePlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  action_->SetEnabled(false);
}

void TOMAnalizePlugin::OpenDialog() {
  TClientApplication* client = GetClientApplication();
  auto* dialog = new TOMAnalyzeDialog(nullptr);
  // The dialog has no owner, so this guard frees it, also when showing it raises.
  auto done = ScopeExit([&] { dialog->Free(); });
  if (client && client->GetDesktop()) dialog->SetParent(client->GetDesktop());
  if (ModalHook)
    ModalHook(*dialog);
  else
    dialog->ShowModal();
}

void RegisterOMAnalizePlugin() {
  // Does nothing before the plugin class registry has started, so it has to be called after that.
  // The lookup by name makes a repeated call harmless.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TOMAnalizePlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TOMAnalizePlugin::StaticClass());
}

}  // namespace kx
