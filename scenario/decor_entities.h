#pragma once
// Decoration entities: the passive elements of a form, a text label (TDecorLabel), an image
// (TDecorImage) and a panel grouping other entities (TDecorPanel). Each shows an image panel of the
// control library; its caption, visibility and unlocked state may be bound to data through the
// properties caption, visibility and unlocked (in that order in its property list).
//
// Design caption: while the caption property is bound, run mode shows the data's text; the text the
// panel had when run mode began is kept and put back when design mode returns. Design mode also shows
// and enables every decoration, whatever its bound visibility and unlocked state read.
//
// A caption typed by the designer (SetUserCaption) is never replaced by a default caption
// (SetDefaultCaption), which is how the caption labels of data fields follow their fields' names.
// TDecorEntityPlugin gives the designer the commands that create decorations. UI thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "controls/kx_action.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/transport.h"
#include "scenario/dp_list_entity.h"

namespace kx {

class TDesignAction;
class TKxImagePanel;

// Sides of CreateCaptionLabel.
inline constexpr int32_t kCaptionLeft = 0, kCaptionAbove = 1, kCaptionRight = 2, kCaptionBelow = 3;
// Height of a caption label above its entity.
inline constexpr int32_t kCaptionLabelAboveHeight = 20;

inline constexpr std::string_view kCreatePanelActionName = "CreatePanelAction";
inline constexpr std::string_view kCreateImageActionName = "CreateImageAction";
inline constexpr std::string_view kCreateLabelActionName = "CreateLabelAction";

class TDecorEntity : public TDPListEntity {
  KX_CLASS(TDecorEntity, TDPListEntity)

 public:
  // Registers the caption, visibility and unlocked properties.
  explicit TDecorEntity(platform::TComponent* owner);

  // The image panel: hidden, options 0x08, 0x20 and 0x80, on the parent's client panel.
  void CreateControl() override;
  void DestroyControl() override;
  int32_t IsContainer() const override { return 0; }
  // Caption: the text; visibility: shown or hidden; unlocked: enabled or not.
  void DPPropChanged(TDPProp& property) override;
  // The design caption swap (see the header comment).
  void UpdateHint() override;

  // Sets the text and marks it as typed by the designer: the panel's text carries the designer's mark
  // (tmText), as the caption editor gives it, so the text is kept when the form is saved.
  void SetUserCaption(std::string_view text);
  // Sets the text unless the designer typed one (here or in a form that was saved and loaded).
  void SetDefaultCaption(std::string_view text);
  bool CaptionTyped() const;
  std::string GetCaption() const;
  const std::string& DesignCaption() const { return designCaption_; }

  TKxImagePanel* Panel() const { return panel_; }
  TDPProp& CaptionProp() const { return *captionProp_; }
  TDPProp& VisibilityProp() const { return *visibilityProp_; }
  TDPProp& UnlockedProp() const { return *unlockedProp_; }

  // The panel's double click and Enter: the caption editor in design mode, nothing in run mode.
  void EditCaption();

 protected:
  bool InRunModeNow() const;

 private:
  TKxImagePanel* panel_ = nullptr;  // owned as a component
  TDPProp* captionProp_;
  TDPProp* visibilityProp_;
  TDPProp* unlockedProp_;
  std::string designCaption_;
  bool captionTyped_ = false;
};

class TDecorLabel : public TDecorEntity {
  KX_CLASS(TDecorLabel, TDecorEntity)

 public:
  using TDecorEntity::TDecorEntity;
  // Base; when not loading 100 x 20 without a frame.
  void CreateControl() override;
};

class TDecorImage : public TDecorEntity {
  KX_CLASS(TDecorImage, TDecorEntity)

 public:
  using TDecorEntity::TDecorEntity;
};

class TDecorPanel : public TDecorEntity {
  KX_CLASS(TDecorPanel, TDecorEntity)

 public:
  using TDecorEntity::TDecorEntity;
  // Base; options 0x40 and 0x800000; when not loading a sunken frame.
  void CreateControl() override;
  // What the parent entity answers.
  int32_t IsContainer() const override;
};

// A label for the entity: owned by the entity's owner (by the parent when the entity has no owner),
// under the entity's parent, with the text as its default caption, sized to its content and placed on
// the side (0 left, 1 above, 2 right, 3 below; any other side leaves it where sizing left it); it follows
// the entity and is shown. None for an entity without a parent.
TDecorLabel* CreateCaptionLabel(TCustomScenarioEntity& entity, std::string_view text, int32_t side);

class TDecorEntityPlugin : public TCoreClientPlugin {
  KX_CLASS(TDecorEntityPlugin, TCoreClientPlugin)

 public:
  explicit TDecorEntityPlugin(platform::TComponent* owner);
  // The panel action joins the session's actions and the desktop panel.
  void SessionStarted() override;
  // A decoration of the class under the designer selection's entity, placed at the selection's point on
  // the grid, shown and focused; none when nothing is selected.
  TDecorEntity* CreateDecor(const TClassInfo& cls);

  TDesignAction* PanelAction() const { return panelAction_; }
  TDesignAction* ImageAction() const { return imageAction_; }
  TDesignAction* LabelAction() const { return labelAction_; }

 private:
  TDesignAction* panelAction_;
  TDesignAction* imageAction_;
  TDesignAction* labelAction_;
};

// The decoration classes into EntityClassList and the plugin into PluginClasses (once).
void RegisterDecorEntityClasses();

}  // namespace kx
