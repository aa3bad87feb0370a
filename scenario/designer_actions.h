#pragma once
// Actions that only a designer's session offers (the data import, the integrity check, the halt, the
// statistics, the schemes): at each session start such an action is enabled, and a tool of the session's
// main toolbar, in a designer's session, and disabled in any other.
#include "controls/kx_action.h"
#include "scenario/client_session.h"

namespace kx {

// True for a designer's session; none counts as no designer's.
inline bool OfferToDesignersOnly(TCustomSession* running, TKxCustomAction* action) {
  auto* session = dynamic_cast<TClientSession*>(running);
  const bool designer = session && session->IsDesignerUser();
  if (designer) session->ToolbarEmulator().AddButton(action);
  action->SetEnabled(designer);
  return designer;
}

}  // namespace kx
