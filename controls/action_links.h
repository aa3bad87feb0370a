#pragma once
// Action links of the library's panels: an image panel shows the action's caption as its text and the
// action's image (by name or as a copy of the image object); a button also follows the checked state
// (a checked action makes it a toggle that is down). Every change of the action also reaches the
// client's ActionChange. Clients that are not image panels get only the window layer's handling.
#include "controls/kx_action.h"

namespace kx {

class TKxActionLink : public TKxCustomActionLink {
 public:
  using TKxCustomActionLink::TKxCustomActionLink;
  void SetCaption(const std::string& caption) override;
  void SetImageName(const std::string& name) override;
  void SetImage(const TKxImage* image) override;
  // The action's change notice: the client's ActionChange.
  void Change() override;
};

class TKxButtonActionLink : public TKxActionLink {
 public:
  using TKxActionLink::TKxActionLink;
  void SetChecked(bool checked) override;
};

}  // namespace kx
