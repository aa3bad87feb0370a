#pragma once
// The toolbar buttons and the popup menu items of a design dialog's actions, made in one order: -1 in
// the order puts a spacer on the toolbar and a separator in the menu.
#include <initializer_list>

#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"

namespace kx {

inline void AddActionsToBarAndMenu(TKxToolBar* bar, TKxPopupMenu* popup, TKxAction* const* actions,
                                   std::initializer_list<int> order) {
  for (int i : order) {
    if (i < 0) {
      bar->AddSpacer();
      TKxMenuItem::CreateSeparator(popup);
      continue;
    }
    bar->AddActionButton(actions[i]);
    TKxMenuItem::CreateForAction(popup, actions[i]);
  }
}

}  // namespace kx
