#pragma once
// TKxPanel: the plain panel of the library, used as a container (tab pages, dialog client areas).
// It adds nothing to the custom panel. UI thread only.
#include "controls/custom_panel.h"

namespace kx {

class TKxPanel : public TKxCustomPanel {
  KX_CLASS(TKxPanel, TKxCustomPanel)

 public:
  explicit TKxPanel(platform::TComponent* owner) : TKxCustomPanel(owner) {}
};

}  // namespace kx
