#pragma once
// Captioned containers of dialogs.
//
// TKxGroupBox: a panel drawn by the group box skins (kind 10, or 11 for the light look) whose frame
// breaks for a caption; the content starts below the caption and the box is at least as wide as the
// caption needs. Its height follows its content.
//
// TKxCaptionPanel: a column of a form-style header (bold caption, no close button) over a client
// panel; children placed in the caption panel go to the client panel, and the caption panel's active
// look is passed to the header. UI thread only.
#include <memory>

#include "controls/custom_panel.h"
#include "controls/text_container.h"

namespace kx {

class TKxFormHeader;
class TKxClientPanel;

inline constexpr uint8_t kGroupBoxSkin = 10, kLightGroupBoxSkin = 11;

class TKxGroupBox : public TKxCustomPanel {
  KX_CLASS(TKxGroupBox, TKxCustomPanel)

 public:
  explicit TKxGroupBox(platform::TComponent* owner);
  ~TKxGroupBox() override;

  TKxTextContainer& Caption() { return *caption_; }
  bool LightLook() const { return SkinType() == kLightGroupBoxSkin; }
  void SetLightLook(bool light);

  TRect GetContentRect() override;
  TSize GetContentSize() override;
  void PaintFrame() override;

 private:
  // The caption's size as drawn (borders included); 0 by 0 without a caption.
  TSize CaptionSize();
  // The group box skin told the caption size.
  TCustomGroupBoxSkin* PreparedSkin();

  std::unique_ptr<TKxTextContainer> caption_;
};

class TKxCaptionPanel : public TKxCustomPanel {
  KX_CLASS(TKxCaptionPanel, TKxCustomPanel)

 public:
  explicit TKxCaptionPanel(platform::TComponent* owner);

  // The header's caption text container.
  TKxTextContainer* GetCaption();
  TKxFormHeader* Header() const { return header_; }
  TKxClientPanel* ClientPanel() const { return client_; }
  TWinControl* GetClientContainer() override;
  void StateChanged(uint8_t changed) override;

 private:
  TKxFormHeader* header_ = nullptr;
  TKxClientPanel* client_ = nullptr;
};

}  // namespace kx
