#pragma once
// The library's popup menu: a platform popup menu with owner drawing whose items draw themselves with
// the library's containers: an image in a left column, a caption, and a right-aligned shortcut text.
// Two special kinds: a header (a bold, disabled title row over a stretched background picture) and a
// separator (the caption "-"). Items bound to actions keep caption, shortcut text, hint, image, enabled
// and visible in step with them. Keyboard navigation, opening and closing are the platform menu's own.
// UI thread only.
#include <memory>
#include <string>

#include "controls/containers.h"
#include "controls/kx_action.h"
#include "controls/text_container.h"
#include "platform/ui/menus.h"

namespace kx {

inline constexpr std::string_view kWrongMenuParent = "Передан неверный родитель"_cp;

class TKxMenuItem;

class TKxPopupMenu : public platform::TPopupMenu {
  KX_CLASS(TKxPopupMenu, platform::TPopupMenu)

 public:
  explicit TKxPopupMenu(TComponent* owner);
  // The only item (submenus included) that is visible, enabled and has an action or a click handler;
  // null when there is none or more than one.
  platform::TMenuItem* SingleCommandItem();
};

// Kind flags of an item.
inline constexpr uint8_t mkHeader = 1, mkSeparator = 2;

class TKxMenuItem : public platform::TMenuItem {
  KX_CLASS(TKxMenuItem, platform::TMenuItem)

 public:
  explicit TKxMenuItem(TComponent* owner);
  ~TKxMenuItem() override;

  // Parent: a popup menu or a menu item, else the silent abort "Передан неверный родитель". The item is
  // owned by the menu (or the parent item's menu) and appended to the parent.
  static TKxMenuItem* CreateWithImage(TComponent* parent, TNotifyEvent onClick, std::string_view caption,
                                      std::unique_ptr<TKxImage> image);
  static TKxMenuItem* CreateWithImageName(TComponent* parent, TNotifyEvent onClick, std::string_view caption,
                                          std::string_view imageName);
  static TKxMenuItem* CreateForAction(TComponent* parent, platform::TBasicAction* action);
  static TKxMenuItem* CreateHeader(TComponent* parent, std::string_view caption);
  static TKxMenuItem* CreateSeparator(TComponent* parent);

  bool IsSeparator() const { return (kind_ & mkSeparator) != 0; }
  bool IsHeader() const { return header_; }
  // Makes the item a header (nothing when it is one); the platform's error text when the menu item's
  // state cannot be read or written.
  void SetHeader(bool value);

  TKxImageContainer& ImageContainer() { return *image_; }
  TKxTextContainer& CaptionContainer() { return *caption_; }
  TKxTextContainer& ShortCutContainer() { return *shortCut_; }
  int32_t ImageColumnWidth() const { return imageColumnWidth_; }
  uint8_t KindFlags() const { return kind_; }
  platform::TColor TextBackground() const { return textBackground_; }

  void ActionChange(TObject* sender, bool checkDefaults) override;
  // A library action runs for the control that opened the menu (its invoking control) when the menu
  // records one; otherwise the platform's click.
  void Click() override;
  void MeasureItem(platform::TCanvas& canvas, int& width, int& height) override;
  void AdvancedDrawItem(platform::TCanvas& canvas, const TRect& rect, platform::TOwnerDrawState state) override;

 protected:
  std::unique_ptr<platform::TMenuActionLink> CreateActionLink() override;

 private:
  static TKxMenuItem* CreateIn(TComponent* parent);
  // Separator exactly for the caption "-"; enabled unless header or separator.
  void CaptionCheck();

  std::unique_ptr<TKxImageContainer> image_;
  std::unique_ptr<TKxTextContainer> caption_;
  std::unique_ptr<TKxTextContainer> shortCut_;
  int32_t imageColumnWidth_ = 30;
  uint8_t kind_ = 0;
  platform::TColor textBackground_ = platform::clWhite;
  bool header_ = false;
};

// The link of a TKxMenuItem: a changed caption goes to its caption container, a changed image name to
// its image container.
class TKxMenuActionLink : public TKxCustomMenuActionLink {
 public:
  explicit TKxMenuActionLink(TKxMenuItem* client) : TKxCustomMenuActionLink(client), item_(client) {}
  void SetCaption(const std::string& v) override { item_->CaptionContainer().SetText(v); }
  void SetImageName(const std::string& v) override { item_->ImageContainer().SetImageAddr(v); }

 private:
  TKxMenuItem* item_;
};

// Shows `menu` at the pointer when the right button is released over `control` (whose OnMouseUp this
// takes). Both stay the caller's.
void PopupOnRightClick(platform::TControl* control, TKxPopupMenu* menu);

}  // namespace kx
