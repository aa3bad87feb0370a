#pragma once
// TKxCustomImagePanel: a panel showing an image and a text side by side (labels, edits, buttons, tabs
// and many data controls derive from it). It owns an image container and a text container, lays them
// out in two cells of its content rectangle, paints them in the panel's look (the disabled look greys
// the image and blends the text colour halfway towards the panel colour), sizes itself to them,
// animates images with several frames on a timer, and lets the user edit the text in place: with a
// caret inside the panel (edit mode 1) or in the caption editor (edit mode 2).
//
// Property record: the panel's keys plus "Text" and "Image", each the nested record of its container,
// written after the panel's keys when the save flag is on and the container wrote something; read
// before the panel's keys (doc/panel_property_record.md).
//
// TKxImagePanel publishes the frame, text and image properties by name. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "controls/containers.h"
#include "controls/custom_panel.h"
#include "controls/text_container.h"

namespace kx {

namespace platform {
class TTimer;
}

enum TIPTextAlign : uint8_t { itaLeft, itaTop, itaRight, itaBottom };

// Save flags: which containers go into the property record.
inline constexpr uint8_t ipSaveImage = 1, ipSaveText = 2;
// Edit modes.
inline constexpr uint8_t emNone = 0, emCaret = 1, emCaptionEditor = 2;
// Change flags of TextChanged: 2 the user changed the text.
inline constexpr uint32_t tcByUser = 2;

using TKxTextChangeEvent = std::function<void(TObject* sender, uint32_t flags)>;

class TKxCustomImagePanel : public TKxCustomPanel {
  KX_CLASS(TKxCustomImagePanel, TKxCustomPanel)

 public:
  explicit TKxCustomImagePanel(platform::TComponent* owner);
  ~TKxCustomImagePanel() override;

  // ---- virtual operations added, in slot order
  // Flag 2 (the user changed the text) marks the text as modified so that it is saved; then OnTextChange.
  virtual void TextChanged(uint32_t flags);
  virtual void EditStarted();
  // Hands a key or mouse message to the caret editing; a handled one gets a non-zero Result.
  virtual void HandleEditMessage(TMessage& m);

  // ---- content
  TKxImageContainer& Image() { return *image_; }
  TKxTextContainer& Text() { return *text_; }
  const TKxImageContainer& Image() const { return *image_; }
  const TKxTextContainer& Text() const { return *text_; }
  TIPTextAlign TextAlign() const { return textAlign_; }
  void SetTextAlign(TIPTextAlign a);
  // Recomputes the two cells from the content rectangle and answers them (client coordinates).
  void UpdateCells();
  const TRect& ImageCell() const { return imageCell_; }
  const TRect& TextCell() const { return textCell_; }

  uint8_t SaveFlags = ipSaveImage | ipSaveText;
  uint8_t EditMode = emNone;
  bool SelectAllOnEdit = true;
  // Split the cells even when the image or the text is empty.
  bool AlwaysSplit = false;

  // ---- in-place editing
  // Starts editing in the mode (1 caret, 2 caption editor); answers whether it started.
  bool BeginTextEdit(uint8_t mode);
  bool Editing() const;

  // ---- animation: the timer exists while an animated image is shown
  void UpdateAnimation();
  platform::TTimer* AnimationTimer() const { return animationTimer_; }

  // ---- overrides of the panel
  TSize GetContentSize() override;
  void PaintFrame() override;
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void FocusChanged() override;
  void ShowingChanged() override;
  void DblClick(const TKxClickRecord& click) override;
  void WndProc(TMessage& m) override;

  TSignal& ImageChangedSignal() { return *imageChangedSignal_; }
  TSignal& ImageReplacedSignal() { return *imageReplacedSignal_; }
  TSignal& TextChangedSignal() { return *textChangedSignal_; }
  TKxTextChangeEvent OnTextChange;
  TKxPanelNotify OnEditStart, OnBeforeEdit;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  // Opens the caption editor over the panel on its text (edit mode 2), its text changes reaching
  // TextChanged; answers whether it opened.
  virtual bool StartCaptionEditor();
  // Whether the live caption editor edits this panel.
  virtual bool CaptionEditorOpen() const;
  // Sends a character to the caption editor that has just opened.
  virtual void PostCharToCaptionEditor(char ch);
  bool EditAllowed() const { return EditMode != emNone && !(Options() & kpoReadOnly); }
  // Whether the text's width counts in the content size (so the panel grows with its text). An edit
  // answers false: it keeps its width and scrolls its text.
  virtual bool TextWidensPanel() const { return true; }

 private:
  void ContentChanged(bool image);
  void ImageReplaced();
  void AnimationTick();
  // Keeps the image proportional while both an image and a text are shown, with the image's change
  // event detached; restores both, also on error.
  struct TProportionalScope;

  std::unique_ptr<TKxImageContainer> image_;
  std::unique_ptr<TKxTextContainer> text_;
  TRect imageCell_, textCell_;
  TIPTextAlign textAlign_ = itaRight;
  platform::TTimer* animationTimer_ = nullptr;  // owned
  bool editGuard_ = false;
  TSignal* imageChangedSignal_ = nullptr;
  TSignal* imageReplacedSignal_ = nullptr;
  TSignal* textChangedSignal_ = nullptr;
};

class TKxImagePanel : public TKxCustomImagePanel {
  KX_CLASS(TKxImagePanel, TKxCustomImagePanel)

 public:
  // Published, in this order: PopupMenu, Frame, FrameColor1, FrameColor2, FrameWidth, Sides, TextAlign,
  // Image, Text, Transparent, OnMouseDown, OnMouseMove, OnMouseUp, Font (and Color of the panel).
  static void DefineProperties(TPropertyBuilder<TKxImagePanel>& p);

  explicit TKxImagePanel(platform::TComponent* owner) : TKxCustomImagePanel(owner) {}
};

// A caption on a property page or dialog: a frameless image panel in `parent`, owned by `owner`, its text
// centred vertically and aligned left, on its parent's colour, at the given bounds.
TKxImagePanel* MakeCaptionLabel(platform::TComponent* owner, platform::TWinControl* parent, std::string_view text,
                                int32_t left, int32_t top, int32_t width, int32_t height);

}  // namespace kx
