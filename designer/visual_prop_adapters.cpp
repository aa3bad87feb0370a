/*
 * Copies visual properties, one at a time, between property objects and the controls of scenario
 * entities. Each adapter creates its property objects in its constructor, tells through Supports
 * which entities it takes, and then reads or writes the single property passed in, recognised by
 * its address. VisualControlOf turns the entity into its control, and the control's dynamic type
 * selects the branch. Text properties share one implementation that works on a text container; the
 * derived adapters differ in how they find that container. Writes to a text or image container
 * also set the flag of the part changed. The adapters become usable once
 * RegisterVisualPropAdapters has entered their classes in the property manager.
 */
#include "designer/visual_prop_adapters.h"

#include <algorithm>
#include <optional>

#include "controls/containers.h"
#include "controls/custom_panel.h"
#include "controls/grid.h"
#include "controls/image_panel.h"
#include "controls/skins.h"
#include "controls/text_container.h"
#include "platform/ui/graphics.h"
#include "reports/report_item.h"
#include "reports/report_label.h"
#include "scenario/scenario_entity.h"

namespace kx::props {

namespace {

constexpr std::string_view kCatVisual = "Визуальные"_cp;
constexpr std::string_view kCatSize = "Визуальные\\Размер"_cp;
constexpr std::string_view kCatFrame = "Визуальные\\Рамка"_cp;
constexpr std::string_view kCatAnchor = "Визуальные\\Якорь"_cp;
constexpr std::string_view kCatText = "Визуальные\\Текст"_cp;
constexpr std::string_view kCatFont = "Визуальные\\Текст\\Шрифт"_cp;
constexpr std::string_view kCatMargin = "Визуальные\\Текст\\Отступ"_cp;
constexpr std::string_view kCatImage = "Визуальные\\Изображение"_cp;

// Returns the concrete type, so a constructor can keep a typed pointer to the same object that it
// hands to AddProperties. The adapters later compare addresses against these pointers.
template <class T>
T* NewProp(std::string_view id, std::string_view caption, std::string_view image, std::string_view category) {
  return TComPropCustom::Create<T>(id, caption, image, category);
}

// Sets or clears the bits.
template <class T>
T WithBits(T value, T bits, bool on) {
  // The cast is needed because | and ~ promote narrow types to int. With value 5 and bits 4, on
  // gives 5 and off gives 1; bits outside the mask keep their state.
  return static_cast<T>(on ? (value | bits) : (value & ~bits));
}


}  // namespace

// Gives null for a null object, for one that is not a scenario entity and for an entity of kind 1,
// so callers need only one test.
TScenarioEntity* VisualEntity(TObject* entity) {
  auto* scenarioEntity = dynamic_cast<TScenarioEntity*>(entity);
  return scenarioEntity && GetEntityKind(scenarioEntity) != 1 ? scenarioEntity : nullptr;
}

// The result may be null. Callers pass it straight to dynamic_cast, which turns null into null, so
// such an entity simply matches no control type.
TObject* VisualControlOf(TObject* entity) {
  TScenarioEntity* scenarioEntity = VisualEntity(entity);
  return scenarioEntity ? scenarioEntity->GetControl() : nullptr;
}

// ---- base control adapter ----------------------------------------------------------------------

TBaseCtlVisualPropAdapter::TBaseCtlVisualPropAdapter()
    : width_(NewProp<TCPropInteger>(kPropWidthId, "%03 Ширина"_cp, "prop_width", kCatSize)),
      height_(NewProp<TCPropInteger>(kPropHeightId, "%04 Высота"_cp, "prop_height", kCatSize)),
      left_(NewProp<TCPropInteger>(kPropLeftId, "%01 Слева"_cp, "prop_left", kCatSize)),
      top_(NewProp<TCPropInteger>(kPropTopId, "%02 Сверху"_cp, "prop_top", kCatSize)),
      color_(NewProp<TCPropColor>(kPropColorId, "Цвет фона"_cp, "", kCatVisual)),
      transparent_(NewProp<TCPropBoolean>(kPropTransparentId, "Прозрачный фон"_cp, "transparent", kCatVisual)),
      frameColor_(NewProp<TCPropColor>(kPropFrameColorId, "%01 Цвет рамки"_cp, "", kCatFrame)),
      frameWidth_(NewProp<TCPropInteger>(kPropFrameWidthId, "%03 Ширина рамки"_cp, "line_width", kCatFrame)),
      sideLeft_(NewProp<TCPropBoolean>(kPropSideLeftId, "%04 Левая граница"_cp, "sides#0", kCatFrame)),
      sideTop_(NewProp<TCPropBoolean>(kPropSideTopId, "%06 Верхняя граница"_cp, "sides#2", kCatFrame)),
      sideRight_(NewProp<TCPropBoolean>(kPropSideRightId, "%05 Правая граница"_cp, "sides#1", kCatFrame)),
      sideBottom_(NewProp<TCPropBoolean>(kPropSideBottomId, "%07 Нижняя граница"_cp, "sides#3", kCatFrame)),
      frameStyle_(NewProp<TCPropFrameStyle>(kPropFrameStyleId, "%02 Стиль рамки"_cp, "", kCatFrame)) {
  AddProperties({width_, height_, left_, top_, color_, transparent_, frameColor_, frameWidth_, sideLeft_, sideTop_,
                 sideRight_, sideBottom_, frameStyle_});
}

// The two types tested are the two branches of ReadFromEntity and WriteToEntity. A further control
// type has to be added in all three places.
bool TBaseCtlVisualPropAdapter::Supports(TObject* entity) {
  TObject* control = VisualControlOf(entity);
  return dynamic_cast<TKxCustomPanel*>(control) || dynamic_cast<TKxReportItem*>(control);
}

// Fills only the property passed in. If the control is neither a panel nor a report item, or the
// property belongs to another adapter, its value stays as the base call left it.
void TBaseCtlVisualPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  TObject* control = VisualControlOf(Entity());
  // Maps a side property to its bit and any other property to 0. The if statements below rely on
  // that zero: it keeps the cast to TCPropBoolean away from properties that are not one of the
  // four sides.
  const auto sideBit = [&](TComPropCustom& p) -> TSkinBoxSides {
    return &p == sideLeft_ ? fsLeft : &p == sideTop_ ? fsTop : &p == sideRight_ ? fsRight : &p == sideBottom_ ? fsBottom : 0;
  };
  // A panel has a getter for each value, while a report item keeps its position and size in one
  // rectangle, hence the two branches.
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) {
    if (&prop == width_) width_->SetValue(panel->Width());
    else if (&prop == height_) height_->SetValue(panel->Height());
    else if (&prop == left_) left_->SetValue(panel->Left());
    else if (&prop == top_) top_->SetValue(panel->Top());
    else if (&prop == color_) color_->SetValue(panel->Color());
    else if (&prop == transparent_) transparent_->SetValue(panel->Transparent());
    else if (&prop == frameColor_) frameColor_->SetValue(panel->FrameColor1());
    else if (&prop == frameWidth_) frameWidth_->SetValue(panel->FrameWidth());
    else if (&prop == frameStyle_) frameStyle_->SetFrameStyle(panel->Frame());
    else if (TSkinBoxSides bit = sideBit(prop)) static_cast<TCPropBoolean&>(prop).SetValue((panel->Sides() & bit) != 0);
  } else if (auto* item = dynamic_cast<TKxReportItem*>(control)) {
    // Width and height are derived from the edges: Left 10 and Right 40 read as width 30. An
    // inverted rectangle, such as Left 50 and Right 40, reads as 0 and not as -10.
    const TRect& bounds = item->BoundsRect();
    if (&prop == width_) width_->SetValue(std::max(bounds.Right - bounds.Left, 0));
    else if (&prop == height_) height_->SetValue(std::max(bounds.Bottom - bounds.Top, 0));
    else if (&prop == left_) left_->SetValue(bounds.Left);
    else if (&prop == top_) top_->SetValue(bounds.Top);
    else if (&prop == color_) color_->SetValue(item->Color());
    else if (&prop == transparent_) transparent_->SetValue(item->Transparent());
    else if (&prop == frameColor_) frameColor_->SetValue(item->FrameColor());
    else if (&prop == frameWidth_) frameWidth_->SetValue(item->FrameWidth());
    else if (&prop == frameStyle_) frameStyle_->SetFrameStyle(item->FrameStyle());
    else if (TSkinBoxSides bit = sideBit(prop))
      static_cast<TCPropBoolean&>(prop).SetValue((item->FrameSides() & bit) != 0);
  }
}

// Mirror of ReadFromEntity: takes the Value of the one property passed in and sets it on the
// control, leaving the other attributes alone.
void TBaseCtlVisualPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  TObject* control = VisualControlOf(Entity());
  // Must give the same bits as the lambda in ReadFromEntity, or a side would be read from one
  // border and written to another.
  const auto sideBit = [&](TComPropCustom& p) -> TSkinBoxSides {
    return &p == sideLeft_ ? fsLeft : &p == sideTop_ ? fsTop : &p == sideRight_ ? fsRight : &p == sideBottom_ ? fsBottom : 0;
  };
  if (auto* panel = dynamic_cast<TKxCustomPanel*>(control)) {
    // Sizes below zero are raised to 0, while Left and Top may be negative. The frame width is
    // held between 0 and kMaxPanelFrameWidth, and the frame style between fsSolid and fsSunken, so
    // the cast to the enumeration starts from a value in range. A side changes just its own bit of
    // Sides.
    if (&prop == width_) panel->SetWidth(std::max(width_->Value, 0));
    else if (&prop == height_) panel->SetHeight(std::max(height_->Value, 0));
    else if (&prop == left_) panel->SetLeft(left_->Value);
    else if (&prop == top_) panel->SetTop(top_->Value);
    else if (&prop == color_) panel->SetColor(color_->Value);
    else if (&prop == transparent_) panel->SetTransparent(transparent_->Value);
    else if (&prop == frameColor_) panel->SetFrameColor1(frameColor_->Value);
    else if (&prop == frameWidth_) panel->SetFrameWidth(std::clamp(frameWidth_->Value, 0, kMaxPanelFrameWidth));
    else if (&prop == frameStyle_) panel->SetFrame(static_cast<TFrameStyle>(std::clamp<int32_t>(frameStyle_->Value, fsSolid, fsSunken)));
    else if (TSkinBoxSides bit = sideBit(prop))
      panel->SetSides(WithBits<TSkinBoxSides>(panel->Sides(), bit, static_cast<TCPropBoolean&>(prop).Value));
  } else if (auto* item = dynamic_cast<TKxReportItem*>(control)) {
    // A copy is edited and handed back whole through SetBoundsRect, since the item takes its
    // position and size together.
    TRect bounds = item->BoundsRect();
    if (&prop == width_) {
      // The left edge stays and the right edge moves: with Left 10, a width of 30 puts Right at
      // 40, and a width of -5 counts as 0 and puts Right at 10.
      bounds.Right = bounds.Left + std::max(width_->Value, 0);
      item->SetBoundsRect(bounds);
    } else if (&prop == height_) {
      // The top edge stays, so a new height moves only the bottom edge.
      bounds.Bottom = bounds.Top + std::max(height_->Value, 0);
      item->SetBoundsRect(bounds);
    } else if (&prop == left_) {
      // Shifts by the difference and so keeps the width: for edges 10 and 40, a new Left of 25 is
      // an offset of 15 and gives 25 and 55. Assigning Left alone would resize the item.
      bounds = bounds.Offset(left_->Value - bounds.Left, 0);
      item->SetBoundsRect(bounds);
    } else if (&prop == top_) {
      // The same shift vertically, which keeps the height.
      bounds = bounds.Offset(0, top_->Value - bounds.Top);
      item->SetBoundsRect(bounds);
    } else if (&prop == color_) item->SetColor(color_->Value);
    else if (&prop == transparent_) item->SetTransparent(transparent_->Value);
    else if (&prop == frameColor_) item->SetFrameColor(frameColor_->Value);
    else if (&prop == frameWidth_) item->SetFrameWidth(frameWidth_->Value);
    else if (&prop == frameStyle_) item->SetFrameStyle(static_cast<uint8_t>(std::clamp<int32_t>(frameStyle_->Value, fsSolid, fsSunken)));
    else if (TSkinBoxSides bit = sideBit(prop))
      item->SetFrameSides(WithBits<uint8_t>(item->FrameSides(), bit, static_cast<TCPropBoolean&>(prop).Value));
  }
}

// ---- text container adapter ----------------------------------------------------------------------

TTextConteinerVisualPropAdapterCustom::TTextConteinerVisualPropAdapterCustom()
    : text_(NewProp<TCPropString>(kPropTextId, "Текст"_cp, "", kCatText)),
      align_(NewProp<TCPropTextAlign>(kPropTextAlignId, "Ориентация текста"_cp, "format-up-left", kCatText)),
      fontName_(NewProp<TCPropTextFont>(kPropFontNameId, "Шрифт текста"_cp, "", kCatFont)),
      bold_(NewProp<TCPropBoolean>(kPropBoldId, "Жирный"_cp, "format-text-bold", kCatFont)),
      italic_(NewProp<TCPropBoolean>(kPropItalicId, "Наклонный"_cp, "format-text-italic", kCatFont)),
      underline_(NewProp<TCPropBoolean>(kPropUnderlineId, "Подчеркнутый"_cp, "format-text-underline", kCatFont)),
      fontSize_(NewProp<TCPropFontSize>(kPropFontSizeId, "Размер шрифта"_cp, "prop_font_size", kCatFont)),
      fontColor_(NewProp<TCPropColor>(kPropFontColorId, "Цвет"_cp, "", kCatFont)),
      shadow_(NewProp<TCPropBoolean>(kPropShadowId, "Тень"_cp, "shadow", kCatFont)),
      clipping_(NewProp<TCPropEnum>(kPropClippingId, "Отсечка текста"_cp, "text_clip#1", kCatText)),
      borderLeft_(NewProp<TCPropInteger>(kPropBorderLeftId, "Слева"_cp, "", kCatMargin)),
      borderTop_(NewProp<TCPropInteger>(kPropBorderTopId, "Сверху"_cp, "", kCatMargin)),
      borderRight_(NewProp<TCPropInteger>(kPropBorderRightId, "Справа"_cp, "", kCatMargin)),
      borderBottom_(NewProp<TCPropInteger>(kPropBorderBottomId, "Снизу"_cp, "", kCatMargin)) {
  // These item values are the ones WriteToContainer and ReadFromContainer compare with. A new
  // choice needs a case in both.
  clipping_->AddItem(kClipNone, "Без отсечки"_cp, "text_clip");
  clipping_->AddItem(kClipEllipsis, "Многоточие"_cp, "text_clip#1");
  clipping_->AddItem(kClipWordWrap, "Перенос по словам"_cp, "text_clip#2");
  AddProperties({text_, align_, fontName_, bold_, italic_, underline_, fontSize_, fontColor_, shadow_, clipping_,
                 borderLeft_, borderTop_, borderRight_, borderBottom_});
}

// Derived adapters ask this before they look for a container, so properties that are not text
// properties cost no search. A text property added to the constructor must be listed here too,
// otherwise it is shown but neither read nor written.
bool TTextConteinerVisualPropAdapterCustom::IsTextProp(const TComPropCustom& prop) const {
  // The casts give all elements of the braced list one type, without which the loop would not
  // compile.
  for (const TComPropCustom* own : {static_cast<TComPropCustom*>(text_), static_cast<TComPropCustom*>(align_),
                                    static_cast<TComPropCustom*>(fontName_), static_cast<TComPropCustom*>(bold_),
                                    static_cast<TComPropCustom*>(italic_), static_cast<TComPropCustom*>(underline_),
                                    static_cast<TComPropCustom*>(fontSize_), static_cast<TComPropCustom*>(fontColor_),
                                    static_cast<TComPropCustom*>(shadow_), static_cast<TComPropCustom*>(clipping_),
                                    static_cast<TComPropCustom*>(borderLeft_), static_cast<TComPropCustom*>(borderTop_),
                                    static_cast<TComPropCustom*>(borderRight_),
                                    static_cast<TComPropCustom*>(borderBottom_)})
    if (own == &prop) return true;
  return false;
}

// Applies one text property to the container and marks the changed part in ModifyFlags. Each
// branch sets the flag that belongs to its part; a property that is not a text property changes
// nothing.
void TTextConteinerVisualPropAdapterCustom::WriteToContainer(TComPropCustom& prop, TKxTextContainer& container) {
  if (&prop == text_) {
    container.SetText(text_->Value);
    container.ModifyFlags |= tmText;
  } else if (&prop == align_) {
    // Alignment takes the low six bits of the style, and the rest is kept. With style 70 (64 + 6)
    // and a new alignment of 5, the result is 64 + 5 = 69, so shadow and clipping settings above
    // those bits survive.
    container.SetTextStyle(static_cast<TTextStyle>((align_->Value & 63) | (container.TextStyle() & ~63)));
    container.ModifyFlags |= tmStyle;
  } else if (&prop == fontName_ || &prop == bold_ || &prop == italic_ || &prop == underline_ || &prop == fontSize_ ||
             &prop == fontColor_) {
    // Null means that the container has no font of its own yet. Only a write creates one;
    // ReadFromContainer falls back to another font without storing it.
    platform::TFont* font = container.Font();
    if (!font) {
      // The container is drawn with its control's font until it has one of its own: start from that.
      container.SetOwnedFont(FontSource ? std::make_unique<platform::TFont>(*FontSource)
                                        : std::make_unique<platform::TFont>());
      // Fetched again because the pointer taken before is still null; the container now holds the
      // font that was just given to it.
      font = container.Font();
    }
    // Only the chosen attribute changes. Bold, italic and underline share one style mask, so
    // switching bold on for an italic font leaves it bold and italic. The closing else is the font
    // colour, the only property left from the outer condition.
    if (&prop == fontName_) font->SetName(fontName_->Value);
    else if (&prop == bold_) font->SetStyle(WithBits<platform::TFontStyles>(font->Style(), platform::fsBold, bold_->Value));
    else if (&prop == italic_) font->SetStyle(WithBits<platform::TFontStyles>(font->Style(), platform::fsItalic, italic_->Value));
    else if (&prop == underline_)
      font->SetStyle(WithBits<platform::TFontStyles>(font->Style(), platform::fsUnderline, underline_->Value));
    else if (&prop == fontSize_) font->SetSize(fontSize_->Value);
    else font->SetColor(fontColor_->Value);
    container.ModifyFlags |= tmFont;
  } else if (&prop == shadow_) {
    // Shadow is one bit of the same style value that holds alignment and clipping, so it is
    // changed without touching them.
    container.SetTextStyle(WithBits<TTextStyle>(container.TextStyle(), tsShadow, shadow_->Value));
    container.ModifyFlags |= tmStyle;
  } else if (&prop == clipping_) {
    // Both clipping bits are cleared before one is set, which keeps ellipsis and word wrap from
    // being on together. For kClipNone neither is set again.
    TTextStyle style = container.TextStyle() & ~(tsWordWrap | tsEllipsis);
    if (clipping_->Value == kClipEllipsis) style |= tsEllipsis;
    else if (clipping_->Value == kClipWordWrap) style |= tsWordWrap;
    container.SetTextStyle(style);
    container.ModifyFlags |= tmStyle;
  } else if (&prop == borderLeft_ || &prop == borderTop_ || &prop == borderRight_ || &prop == borderBottom_) {
    // The borders are set as one rectangle, so the current one is copied and the three other sides
    // go back unchanged.
    TRect borders = container.Borders();
    if (&prop == borderLeft_) borders.Left = borderLeft_->Value;
    else if (&prop == borderTop_) borders.Top = borderTop_->Value;
    else if (&prop == borderRight_) borders.Right = borderRight_->Value;
    else borders.Bottom = borderBottom_->Value;
    container.SetBorders(borders);
    container.ModifyFlags |= tmBorders;
  }
}

// Loads one property from the container without changing the container, also when it has no font
// of its own.
void TTextConteinerVisualPropAdapterCustom::ReadFromContainer(TComPropCustom& prop, TKxTextContainer& container) {
  // Declared at function level because the reference below may bind to it and must stay valid to
  // the end. It is built only when neither the container nor FontSource offers a font.
  std::optional<platform::TFont> defaultFont;
  if (!container.Font() && !FontSource) defaultFont.emplace();
  // The same order as in WriteToContainer: own font, then FontSource, then a default one. The
  // values shown are therefore those that a first font change starts from.
  const platform::TFont& font = container.Font() ? *container.Font() : FontSource ? *FontSource : *defaultFont;
  const TTextStyle style = container.TextStyle();
  const TRect& borders = container.Borders();
  // The masks match the writing side: 63 for alignment and single bits for the flags. If a
  // container carries both clipping bits, it reads as ellipsis, since that bit is tested first.
  if (&prop == text_) text_->SetValue(container.Text());
  else if (&prop == align_) align_->SetValue(style & 63);
  else if (&prop == fontName_) fontName_->SetValue(font.Name());
  else if (&prop == bold_) bold_->SetValue((font.Style() & platform::fsBold) != 0);
  else if (&prop == italic_) italic_->SetValue((font.Style() & platform::fsItalic) != 0);
  else if (&prop == underline_) underline_->SetValue((font.Style() & platform::fsUnderline) != 0);
  else if (&prop == fontSize_) fontSize_->SetValue(font.Size());
  else if (&prop == fontColor_) fontColor_->SetValue(font.Color());
  else if (&prop == shadow_) shadow_->SetValue((style & tsShadow) != 0);
  else if (&prop == clipping_)
    clipping_->SetValue((style & tsEllipsis) ? kClipEllipsis : (style & tsWordWrap) ? kClipWordWrap : kClipNone);
  else if (&prop == borderLeft_) borderLeft_->SetValue(borders.Left);
  else if (&prop == borderTop_) borderTop_->SetValue(borders.Top);
  else if (&prop == borderRight_) borderRight_->SetValue(borders.Right);
  else if (&prop == borderBottom_) borderBottom_->SetValue(borders.Bottom);
}

// ---- image and text controls -----------------------------------------------------------------------

bool TImageTextCtlVisualPropAdapter::Supports(TObject* entity) {
  // These are the same three types that ChooseContainer handles, so each supported entity leads to
  // a container.
  TObject* control = VisualControlOf(entity);
  return dynamic_cast<TKxCustomImagePanel*>(control) || dynamic_cast<TKxCustomReportLabel*>(control) ||
         dynamic_cast<::kx::TGridColumn*>(control);
}

// Returns a container that belongs to the control and also sets FontSource to the matching font.
// It has to run before ReadFromContainer or WriteToContainer, which use FontSource when the
// container has no font.
TKxTextContainer* TImageTextCtlVisualPropAdapter::ChooseContainer() {
  TObject* control = VisualControlOf(Entity());
  // The member keeps its value between calls and the label branch does not set it. Without this
  // reset, a label could take over the font of a panel handled earlier.
  FontSource = nullptr;
  if (auto* panel = dynamic_cast<TKxCustomImagePanel*>(control)) {
    FontSource = &panel->Font();
    return &panel->Text();
  }
  // FontSource stays null here, so a label container without its own font reads and starts from a
  // default TFont.
  if (auto* label = dynamic_cast<TKxCustomReportLabel*>(control)) return &label->TextContainer();
  // For a grid column the text properties act on its caption.
  if (auto* column = dynamic_cast<::kx::TGridColumn*>(control)) {
    FontSource = &column->Font();
    return &column->Caption();
  }
  return nullptr;
}

void TImageTextCtlVisualPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TTextConteinerVisualPropAdapterCustom::ReadFromEntity(prop);
  // Leaves before ChooseContainer for foreign properties, so neither the control nor FontSource is
  // touched for them.
  if (!IsTextProp(prop)) return;
  if (TKxTextContainer* container = ChooseContainer()) ReadFromContainer(prop, *container);
}

void TImageTextCtlVisualPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TTextConteinerVisualPropAdapterCustom::WriteToEntity(prop);
  if (!IsTextProp(prop)) return;
  // The container is looked up on each call and not kept, so a change of entity or control between
  // calls leaves no old pointer behind.
  if (TKxTextContainer* container = ChooseContainer()) WriteToContainer(prop, *container);
}

// ---- design panels ---------------------------------------------------------------------------------

TDesignPanelPropAdapter::TDesignPanelPropAdapter()
    : anchorLeft_(NewProp<TCPropBoolean>(kPropAnchorLeftId, "%01 Слева"_cp, "", kCatAnchor)),
      anchorTop_(NewProp<TCPropBoolean>(kPropAnchorTopId, "%02 Сверху"_cp, "", kCatAnchor)),
      anchorRight_(NewProp<TCPropBoolean>(kPropAnchorRightId, "%03 Справа"_cp, "", kCatAnchor)),
      anchorBottom_(NewProp<TCPropBoolean>(kPropAnchorBottomId, "%04 Снизу"_cp, "", kCatAnchor)),
      skin_(NewProp<TCPropEnum>(kPropSkinId, "Оформление"_cp, "role", kCatVisual)) {
  // The choices are taken from the skin declarations when the adapter is built; skins declared
  // after that do not appear in this adapter's list. Each item's value is the declared Kind, which
  // is what SkinType is compared with.
  TSkins& skins = Skins();
  for (int kind = 0; kind < skins.GetSkinCount(); ++kind) {
    const TSkinDecl& decl = skins.GetSkinDecl(kind);
    skin_->AddItem(decl.Kind, decl.Caption, "");
  }
  AddProperties({anchorLeft_, anchorTop_, anchorRight_, anchorBottom_, skin_});
}

// Returns 0 for a property that is not an anchor. Callers use that both as the test and as the
// guard for their cast to TCPropBoolean.
platform::TAnchors TDesignPanelPropAdapter::AnchorOf(const TComPropCustom& prop) const {
  return &prop == anchorLeft_     ? platform::akLeft
         : &prop == anchorTop_    ? platform::akTop
         : &prop == anchorRight_  ? platform::akRight
         : &prop == anchorBottom_ ? platform::akBottom
                                  : 0;
}

bool TDesignPanelPropAdapter::Supports(TObject* entity) {
  // Narrower than the base control adapter: report items are left out, because anchors and skins
  // are read from the panel class.
  return dynamic_cast<TKxCustomPanel*>(VisualControlOf(entity)) != nullptr;
}

void TDesignPanelPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  auto* panel = dynamic_cast<TKxCustomPanel*>(VisualControlOf(Entity()));
  if (!panel) return;
  const platform::TAnchors anchor = AnchorOf(prop);
  // A nonzero anchor proves that the property is one of the four boolean ones, so the static cast
  // is valid.
  if (anchor) static_cast<TCPropBoolean&>(prop).SetValue((panel->Anchors() & anchor) != 0);
  else if (&prop == skin_) skin_->SetValue(panel->SkinType());
}

void TDesignPanelPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  auto* panel = dynamic_cast<TKxCustomPanel*>(VisualControlOf(Entity()));
  if (!panel) return;
  const platform::TAnchors anchor = AnchorOf(prop);
  if (anchor) {
    // Changes one bit of the mask: with left and top set, switching right on gives left, top and
    // right.
    panel->SetAnchors(WithBits<platform::TAnchors>(panel->Anchors(), anchor, static_cast<TCPropBoolean&>(prop).Value));
  } else if (&prop == skin_) {
    // Only the kinds offered: the panel's record refuses anything else when the form is read again.
    if (skin_->Value < 0 || skin_->Value >= Skins().GetSkinCount()) return;
    // The check above lets through 0 up to the skin count minus 1. With five skins, 4 is applied,
    // while 5 or -1 leaves the panel's skin and its stored flag as they were.
    panel->SetSkinType(static_cast<uint8_t>(skin_->Value));
    panel->SetSkinTypeStored(true);  // a chosen skin is saved with the form
  }
}

// ---- images ----------------------------------------------------------------------------------------

TImagePropAdapter::TImagePropAdapter()
    : image_(NewProp<TCPropImage>(kPropImageId, "Изображение"_cp, "", kCatImage)),
      border_(NewProp<TCPropInteger>(kPropImageBorderId, "Ширина границы"_cp, "prop_width", kCatImage)),
      scaled_(NewProp<TCPropBoolean>(kPropImageScaledId, "Масштабирование"_cp, "image_style#1", kCatImage)),
      proportional_(NewProp<TCPropBoolean>(kPropImageProportionalId, "Пропорциональное масштабирование"_cp,
                                           "image_style#1", kCatImage)) {
  AddProperties({image_, border_, scaled_, proportional_});
}

bool TImagePropAdapter::Supports(TObject* entity) {
  TObject* control = VisualControlOf(entity);
  return dynamic_cast<TKxCustomImagePanel*>(control) || dynamic_cast<::kx::TGridColumn*>(control);
}

// A panel has one image container, while a column is represented by its first left icon. A column
// without icons gets one added, so calling this can change the column.
TKxImageContainer* TImagePropAdapter::ChooseContainer() {
  TObject* control = VisualControlOf(Entity());
  if (auto* panel = dynamic_cast<TKxCustomImagePanel*>(control)) return &panel->Image();
  if (auto* column = dynamic_cast<::kx::TGridColumn*>(control)) {
    TColumnIconList& icons = column->LeftIcons();
    return icons.Count() > 0 ? icons.Icon(0) : icons.AddIcon();
  }
  return nullptr;
}

void TImagePropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TComPropAdapter::ReadFromEntity(prop);
  // This filter has two uses: foreign properties never reach ChooseContainer, which may add an
  // icon, and the final else below can take whatever is left as proportional_.
  if (&prop != image_ && &prop != border_ && &prop != scaled_ && &prop != proportional_) return;
  TKxImageContainer* container = ChooseContainer();
  if (!container) return;
  // The property gets a clone, so it and the container do not share one image object. A container
  // without an image gives null.
  if (&prop == image_) image_->SetValue(container->Image() ? container->Image()->Clone() : nullptr);
  else if (&prop == border_) border_->SetValue(container->Border());
  else if (&prop == scaled_) scaled_->SetValue((container->Style() & isStretch) != 0);
  else proportional_->SetValue((container->Style() & isProportional) != 0);
}

void TImagePropAdapter::WriteToEntity(TComPropCustom& prop) {
  TComPropAdapter::WriteToEntity(prop);
  // As in the read, the last else branch relies on this filter to mean proportional_.
  if (&prop != image_ && &prop != border_ && &prop != scaled_ && &prop != proportional_) return;
  TKxImageContainer* container = ChooseContainer();
  if (!container) return;
  if (&prop == image_) {
    // Cloned again in this direction, so the property keeps its own image after the write. A null
    // value clears the container's image.
    container->SetImage(image_->Value ? image_->Value->Clone() : nullptr);
    container->ModifiedParts |= mpImage;
  } else if (&prop == border_) {
    container->SetBorder(border_->Value);
    container->ModifiedParts |= mpBorder;
  } else if (&prop == scaled_) {
    // Both scaling bits are cleared first. Switching scaling on replaces isShrink by isStretch,
    // and switching it off leaves neither, whichever of them was set before.
    TKxImageStyle style = container->Style() & ~(isStretch | isShrink);
    if (scaled_->Value) style |= isStretch;
    container->SetStyle(style);
    container->ModifiedParts |= mpStyle;
  } else {
    // Only this bit changes; the stretch setting written by scaled_ is kept.
    container->SetStyle(WithBits<TKxImageStyle>(container->Style(), isProportional, proportional_->Value));
    container->ModifiedParts |= mpStyle;
  }
}

// ---- text containers of the libraries below -------------------------------------------------------------

bool TLowerTextPropAdapter::Supports(TObject* entity) {
  // Asks the entity's other adapters, by way of AdaptersFor, whether one of them exposes a text
  // container. The first one that does is enough.
  TScenarioEntity* scenarioEntity = VisualEntity(entity);
  if (!scenarioEntity) return false;
  for (const auto& source : AdaptersFor(*scenarioEntity))
    if (source->VisualTextContainer(*scenarioEntity)) return true;
  return false;
}

// Takes the first adapter that offers a container, in the order of AdaptersFor. On success the
// caller receives the adapter as owner and the container as a plain pointer; on failure it returns
// false and leaves both arguments untouched.
bool TLowerTextPropAdapter::FindContainer(std::unique_ptr<::kx::TComPropAdapter>& source,
                                          TKxTextContainer*& container) {
  TScenarioEntity* scenarioEntity = VisualEntity(Entity());
  if (!scenarioEntity) return false;
  for (auto& candidate : AdaptersFor(*scenarioEntity))
    if (TKxTextContainer* found = candidate->VisualTextContainer(*scenarioEntity)) {
      // Moved out of the list because the caller still needs this adapter after the loop, to
      // report the change once the text is written.
      source = std::move(candidate);
      container = found;
      return true;
    }
  return false;
}

void TLowerTextPropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TTextConteinerVisualPropAdapterCustom::ReadFromEntity(prop);
  if (!IsTextProp(prop)) return;
  // Held until the end of the method, so the adapter that supplied the container is still alive
  // while the container is read.
  std::unique_ptr<::kx::TComPropAdapter> source;
  TKxTextContainer* container = nullptr;
  if (FindContainer(source, container)) ReadFromContainer(prop, *container);
}

void TLowerTextPropAdapter::WriteToEntity(TComPropCustom& prop) {
  TTextConteinerVisualPropAdapterCustom::WriteToEntity(prop);
  if (!IsTextProp(prop)) return;
  std::unique_ptr<::kx::TComPropAdapter> source;
  TKxTextContainer* container = nullptr;
  // Without a container nothing is written and no adapter is notified.
  if (!FindContainer(source, container)) return;
  WriteToContainer(prop, *container);
  // Comes after the write, so the adapter that supplied the container sees the new content when it
  // is told of the change. Entity() is not null here, because FindContainer has already resolved
  // it.
  source->VisualTextChanged(*Entity());
}

// ---- registration ------------------------------------------------------------------------------------

void RegisterVisualPropAdapters() {
  // Without a property manager nothing is registered, and a later call can still do it.
  TPropMan* man = PropMan();
  if (!man) return;
  // Looks the class up by name first, so calling the registration again adds no second entry.
  const auto once = [man]<class T>() {
    if (!man->AdapterClasses().FindClassOrNil(T::StaticClass().Name())) man->RegisterAdapter<T>();
  };
  // The type is written out because the lambda has no parameter from which it could be deduced. A
  // new adapter class needs its own line here to be registered.
  once.template operator()<TBaseCtlVisualPropAdapter>();
  once.template operator()<TImageTextCtlVisualPropAdapter>();
  once.template operator()<TDesignPanelPropAdapter>();
  once.template operator()<TImagePropAdapter>();
  once.template operator()<TLowerTextPropAdapter>();
}

}  // namespace kx::props
