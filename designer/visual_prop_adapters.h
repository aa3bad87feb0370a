#pragma once
// The visual property adapters: the look of the controls that scenario entities place on forms and
// report pages, published as properties of the designer's property framework.
//
//  - TBaseCtlVisualPropAdapter: size and position, background, frame and frame sides of a panel
//    (TKxCustomPanel) or a report item (TKxReportItem).
//  - TTextConteinerVisualPropAdapterCustom: the 14 properties of one text container (text, alignment,
//    font, shadow, clipping, margins) with WriteToContainer / ReadFromContainer; a base, not registered.
//  - TImageTextCtlVisualPropAdapter: that base over the text of an image panel, a report label or a grid
//    column's caption.
//  - TDesignPanelPropAdapter: the anchors and the skin of a panel.
//  - TImagePropAdapter: the picture, its border and scaling of an image panel or of a grid column's first
//    left icon.
//  - TLowerTextPropAdapter: the text base over a text container that an adapter of the libraries below
//    hands over (scenario/com_prop_adapter.h: VisualTextContainer), telling it afterwards
//    (VisualTextChanged).
//
// Every adapter here supports only a TScenarioEntity whose entity kind (GetEntityKind) is not 1: the
// constructor's forms and desktops, and everything on them, get none of these properties. They work on
// the entity's control (GetControl) as it is at each read or write: an adapter whose entity has no
// control of its kind (or that is bound to none) reads and writes nothing. A property that is none of the
// adapter's own is ignored.
//
// Writes go through the controls' setters and then set the containers' modify marks (the setters set
// none; the containers save only the marked parts). Values a control's stored record would refuse are
// limited on the way in (a panel's frame width to 0 .. 4096, a size to at least 0), so that what the
// grid writes is always saved and read back.
//
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "designer/property_framework.h"
#include "designer/std_props.h"
#include "scenario/com_prop_adapter.h"

namespace kx {
class TKxTextContainer;
class TKxImageContainer;
class TScenarioEntity;
namespace platform {
class TFont;
}
}  // namespace kx

namespace kx::props {

// ---- ids (stored in property templates and toolbar layouts: never change them)
// Base control adapter.
inline constexpr std::string_view kPropWidthId = "13BAAA249B164C06A18DACB6D83133D2";
inline constexpr std::string_view kPropHeightId = "468FE877B9BC42F0B735911492AA8118";
inline constexpr std::string_view kPropLeftId = "23066B53D88541A2A0B1B0A4BA9474A1";
inline constexpr std::string_view kPropTopId = "3A2FBF118EC74FF695A676C01466C50C";
inline constexpr std::string_view kPropColorId = "3718E3D2CC1D4FA5AD8E9068F0A681BB";
inline constexpr std::string_view kPropTransparentId = "CE2D29AF832442C384A9ACD7DA542A68";
inline constexpr std::string_view kPropFrameColorId = "77CC581DA18C456D96BEBB05F3D80F28";
inline constexpr std::string_view kPropFrameWidthId = "329160C009D849B28C29B03E45194C56";
inline constexpr std::string_view kPropSideLeftId = "89981EE0E0534BCDBE754A2EEBDC4593";
inline constexpr std::string_view kPropSideTopId = "26D9109D050744288B424B88BB71CE34";
inline constexpr std::string_view kPropSideRightId = "696CD7295A5E4B83B247B693368BC37B";
inline constexpr std::string_view kPropSideBottomId = "C435826A7CAF4B88B85B9083877A6D97";
inline constexpr std::string_view kPropFrameStyleId = "6335DED11F624F97AA03A58BF736D16D";
// Design panel adapter.
inline constexpr std::string_view kPropAnchorLeftId = "8675EFB9AA4841139F43D787DF17F3E0";
inline constexpr std::string_view kPropAnchorTopId = "2CB246EC61C24B5BA1F5710BDEFA986F";
inline constexpr std::string_view kPropAnchorRightId = "7C71639413434AF0A12B7FC54BC9A1AF";
inline constexpr std::string_view kPropAnchorBottomId = "CFB71975CEA64F65A604CA0FFECD6026";
inline constexpr std::string_view kPropSkinId = "CAD03B35530046D08FCC07F23DD8AB9A";
// Text container adapter.
inline constexpr std::string_view kPropTextId = "33E0A432470645899A715CE075C5FD5B";
inline constexpr std::string_view kPropTextAlignId = "DEC0288679E84A0AAA27FB1B29593114";
inline constexpr std::string_view kPropFontNameId = "F3F205C4EBC2481FA30DFF38064809D4";
inline constexpr std::string_view kPropBoldId = "45B3760D744D4D7AACD0F5E2217C10CA";
inline constexpr std::string_view kPropItalicId = "20E5D2B5C9FF4330BBCE27D904287877";
inline constexpr std::string_view kPropUnderlineId = "854F58F30D614E84A1F68DD01ADD7348";
inline constexpr std::string_view kPropFontSizeId = "450B6C954349475BBD3230C54B7AAB7B";
inline constexpr std::string_view kPropFontColorId = "BD426574583B4536B9CDD1EA837A51C9";
inline constexpr std::string_view kPropShadowId = "0638422B842E4DF48D54637B4E861EE5";
inline constexpr std::string_view kPropClippingId = "9E3507372D794119A57BF22C8A089571";
inline constexpr std::string_view kPropBorderLeftId = "651FCAFA3CE24A51939D2A2234F5FEE8";
inline constexpr std::string_view kPropBorderTopId = "BA4EBED6133C428B8A365D599B4A0302";
inline constexpr std::string_view kPropBorderRightId = "3B1DE4DB899C4A76B2B93379CD796FA8";
inline constexpr std::string_view kPropBorderBottomId = "97A22BE8757A460DA73D3705C870869E";
// Image adapter.
inline constexpr std::string_view kPropImageId = "65CAF62EE9274C9783119BBAAF4B4E12";
inline constexpr std::string_view kPropImageBorderId = "1AF4950F8B2E44D781F0AE16EE2B087C";
inline constexpr std::string_view kPropImageScaledId = "177D6C41E6184912BDA5D98AED3815D4";
inline constexpr std::string_view kPropImageProportionalId = "8472F26A1E294F5B9CA3A5D64FD05844";

// Clipping values of "Отсечка текста".
inline constexpr int32_t kClipNone = 0, kClipEllipsis = 1, kClipWordWrap = 2;
// The widest panel frame the panel's stored record takes back.
inline constexpr int32_t kMaxPanelFrameWidth = 4096;

// The entity as a TScenarioEntity whose entity kind is not 1; null otherwise.
TScenarioEntity* VisualEntity(TObject* entity);
// The control of such an entity; null for anything else.
TObject* VisualControlOf(TObject* entity);

class TBaseCtlVisualPropAdapter : public TComPropAdapter {
  KX_CLASS(TBaseCtlVisualPropAdapter, TComPropAdapter)

 public:
  TBaseCtlVisualPropAdapter();
  // A visual entity whose control is a TKxCustomPanel or a TKxReportItem.
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  TCPropInteger* width_;
  TCPropInteger* height_;
  TCPropInteger* left_;
  TCPropInteger* top_;
  TCPropColor* color_;
  TCPropBoolean* transparent_;
  TCPropColor* frameColor_;
  TCPropInteger* frameWidth_;
  TCPropBoolean* sideLeft_;
  TCPropBoolean* sideTop_;
  TCPropBoolean* sideRight_;
  TCPropBoolean* sideBottom_;
  TCPropFrameStyle* frameStyle_;
};

// The text container adapter: a base for adapters that choose a text container of their entity's control.
class TTextConteinerVisualPropAdapterCustom : public TComPropAdapter {
  KX_CLASS(TTextConteinerVisualPropAdapterCustom, TComPropAdapter)

 public:
  TTextConteinerVisualPropAdapterCustom();
  // Copies one of the 14 properties into the container and adds the container's modify mark of that
  // part; another property changes nothing.
  void WriteToContainer(TComPropCustom& prop, TKxTextContainer& container);
  // Sets one of the 14 properties from the container through the property's setter.
  void ReadFromContainer(TComPropCustom& prop, TKxTextContainer& container);
  // Whether the property is one of the 14.
  bool IsTextProp(const TComPropCustom& prop) const;

 protected:
  // The font a container without a font of its own is drawn with (the control's font): read in its
  // place, and copied into the container's own font when a font property is written. Null: the
  // platform's default font.
  const platform::TFont* FontSource = nullptr;

 private:
  TCPropString* text_;
  TCPropTextAlign* align_;
  TCPropTextFont* fontName_;
  TCPropBoolean* bold_;
  TCPropBoolean* italic_;
  TCPropBoolean* underline_;
  TCPropFontSize* fontSize_;
  TCPropColor* fontColor_;
  TCPropBoolean* shadow_;
  TCPropEnum* clipping_;
  TCPropInteger* borderLeft_;
  TCPropInteger* borderTop_;
  TCPropInteger* borderRight_;
  TCPropInteger* borderBottom_;
};

class TImageTextCtlVisualPropAdapter : public TTextConteinerVisualPropAdapterCustom {
  KX_CLASS(TImageTextCtlVisualPropAdapter, TTextConteinerVisualPropAdapterCustom)

 public:
  TImageTextCtlVisualPropAdapter() = default;
  // A visual entity whose control is a TKxCustomImagePanel, a TKxCustomReportLabel or a grid TGridColumn.
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  // The control's text container (the panel's text, the label's text, the column's caption), with
  // FontSource set to the control's font; null for another control.
  TKxTextContainer* ChooseContainer();
};

class TDesignPanelPropAdapter : public TComPropAdapter {
  KX_CLASS(TDesignPanelPropAdapter, TComPropAdapter)

 public:
  TDesignPanelPropAdapter();
  // A visual entity whose control is a TKxCustomPanel.
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  // The anchor side a property stands for (0 for the skin).
  platform::TAnchors AnchorOf(const TComPropCustom& prop) const;
  TCPropBoolean* anchorLeft_;
  TCPropBoolean* anchorTop_;
  TCPropBoolean* anchorRight_;
  TCPropBoolean* anchorBottom_;
  TCPropEnum* skin_;
};

class TImagePropAdapter : public TComPropAdapter {
  KX_CLASS(TImagePropAdapter, TComPropAdapter)

 public:
  TImagePropAdapter();
  // A visual entity whose control is a TKxCustomImagePanel or a grid TGridColumn.
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  // The image panel's image container or the column's first left icon (made on first use); null for
  // any other control.
  TKxImageContainer* ChooseContainer();

  TCPropImage* image_;
  TCPropInteger* border_;
  TCPropBoolean* scaled_;
  TCPropBoolean* proportional_;
};

// The text properties of a text container that a lower adapter hands over for the object; after a write
// the lower adapter hears VisualTextChanged.
class TLowerTextPropAdapter : public TTextConteinerVisualPropAdapterCustom {
  KX_CLASS(TLowerTextPropAdapter, TTextConteinerVisualPropAdapterCustom)

 public:
  TLowerTextPropAdapter() = default;
  // A visual entity for which some registered lower adapter hands a text container.
  static bool Supports(TObject* entity);
  void ReadFromEntity(TComPropCustom& prop) override;
  void WriteToEntity(TComPropCustom& prop) override;

 private:
  // The first lower adapter serving the entity that hands a container, and that container; false for none.
  bool FindContainer(std::unique_ptr<::kx::TComPropAdapter>& source, TKxTextContainer*& container);
};

// Registers, with the program's property manager and once each, TBaseCtlVisualPropAdapter,
// TImageTextCtlVisualPropAdapter, TDesignPanelPropAdapter, TImagePropAdapter in that order, then
// TLowerTextPropAdapter. Building follows the class names, so where both text adapters serve an entity
// the lower one's properties (same ids) are the ones kept, and its writes reach the lower adapter.
void RegisterVisualPropAdapters();

}  // namespace kx::props
