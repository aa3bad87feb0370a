/*
 * Passes an action's properties on to the control that shows it. Each setter looks at the client
 * again: an image panel takes the caption in its text container and the picture in its image
 * container. For any other client the caption goes to the base link, while the image setters do
 * nothing.
 */
#include "controls/action_links.h"

#include "controls/button.h"
#include "controls/image_panel.h"

namespace kx {

namespace {
TKxCustomImagePanel* ImagePanelOf(platform::TControl* c) {
  return c && c->InheritsFrom(TKxCustomImagePanel::StaticClass()) ? static_cast<TKxCustomImagePanel*>(c) : nullptr;
}
}  // namespace

void TKxActionLink::SetCaption(const std::string& caption) {
  if (auto* p = ImagePanelOf(Client())) p->Text().SetText(caption);
  else TKxCustomActionLink::SetCaption(caption);
}

void TKxActionLink::SetImageName(const std::string& name) {
  if (auto* p = ImagePanelOf(Client())) p->Image().SetImageAddr(name);
}

void TKxActionLink::SetImage(const TKxImage* image) {
  if (auto* p = ImagePanelOf(Client())) p->Image().SetImage(image ? image->Clone() : nullptr);
}

void TKxActionLink::Change() {
  if (Action() && Client()) Client()->ActionChange(Action(), false);
}

void TKxButtonActionLink::SetChecked(bool checked) {
  TKxActionLink::SetChecked(checked);
  if (auto* b = dynamic_cast<TKxCustomButton*>(Client())) {
    // Toggle mode goes on even for an unchecked action, and before SetDown, whose state change
    // reads it.
    b->SetToggle(true);
    b->SetDown(checked);
  }
}

}  // namespace kx
