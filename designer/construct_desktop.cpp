/*
 * Shows the constructor desktop as a desktop panel of the session and keeps its caption in step
 * with the form address. The panel is made once in CreateControl; loading, captioning and added
 * actions pass over it while it is absent, so these calls are harmless before creation and after
 * DestroyControl.
 */
#include "designer/construct_desktop.h"

#include <utility>

#include "controls/desktop_panel.h"
#include "designer/design_forms.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"
#include "scenario/sc_common.h"

namespace kx {
namespace {

constexpr std::string_view kConstructDesktopHeaderImage = "desktop";

}  // namespace

TConstructDesktop::TConstructDesktop(platform::TComponent* owner) : TCustomFormEntity(owner) {}

TConstructDesktop::~TConstructDesktop() = default;

void TConstructDesktop::CreateControl() {
  TClientSession* session = GetClientSession();
  if (session) session->SetDesignDesktop(true);
  TCustomFormEntity::CreateControl();
  if (panel_) return;
  panel_ = NewSessionDesktopPanel(this, session);
  if (TKxImageContainer* icon = panel_->GetIcon()) icon->SetImageAddr(kConstructDesktopHeaderImage);
  panel_->Show();
  SetControl(panel_);
  // During loading the caption is left to AfterLoad, which sets it for the loaded form.
  if (!IsLoading()) UpdateCaption();
}

void TConstructDesktop::DestroyControl() {
  TCustomFormEntity::DestroyControl();
  // The member is emptied before Free, so code running during the destruction finds no panel.
  if (TKxDesktopPanel* panel = std::exchange(panel_, nullptr)) panel->Free();
}

void TConstructDesktop::AfterLoad() {
  TCustomFormEntity::AfterLoad();
  if (panel_) panel_->Show();
  UpdateCaption();
}

void TConstructDesktop::UpdateCaption() {
  const TOMFormAddr* address = GetFormAddr();
  if (!panel_ || !address || !address->IsValid()) return;
  panel_->SetCaption(GetEntityCaption(address));
}

void TConstructDesktop::AddFormAction(TKxCustomAction* action, uint32_t) {
  if (panel_ && action) panel_->AddActions({action});
}

}  // namespace kx
