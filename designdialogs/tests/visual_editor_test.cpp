// The visual property editor and its selectors over image panels, forms and report labels: which tabs
// and selectors a list of controls gets and in which order, that opening writes nothing, and what each
// selector loads from the first control and writes into every control that carries its property.
#include "designdialogs/visual_editor.h"

#include <array>
#include <memory>
#include <optional>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/kx_memo.h"
#include "controls/kx_panel.h"
#include "controls/layout.h"
#include "controls/spin_edit.h"
#include "controls/tab_control.h"
#include "designdialogs/tests/design_world.h"
#include "designdialogs/image_selector.h"
#include "designdialogs/visual_dialogs.h"
#include "designdialogs/visual_selectors.h"
#include "foundation/errors.h"
#include "reports/report_label.h"

namespace kx::test {
namespace {

// Builds the visual editor over image panels, forms and report labels, works its selectors and
// checks what reaches the controls. NewEditor passes the controls in the given order, and that
// order matters: the selectors load from the first control and write into the others as well. The
// colour and font choosers are replaced by functions that answer from answerColor and answerFont,
// so no system dialog opens; an empty answer stands for a cancelled choice. SelectorOf finds a
// selector by its tab group and class, and tests then press its buttons or set its combos
// directly.
class VisualEditorTest : public DesignWorld {
 protected:
  void SetUp() override {
    DesignWorld::SetUp();
    // The chooser is an assignable function that outlives the fixture. This one captures the
    // fixture, so TearDown has to put the real dialog back before the fixture is gone.
    ColorChooser() = [this](platform::TControl*, platform::TColor& color) {
      ++chooserRuns;
      // Returns before the colour is touched, as a cancelled dialog would; the run is still
      // counted, so a test can tell a cancelled choice from one never asked for.
      if (!answerColor) return false;
      color = *answerColor;
      return true;
    };
    FontChooser() = [this](platform::TControl*, platform::TFont& font) {
      ++chooserRuns;
      if (!answerFont) return false;
      // Copies the answer into the caller's font, so one stored answer can serve several runs.
      font.Assign(*answerFont);
      return true;
    };
  }
  void TearDown() override {
    ColorChooser() = [](platform::TControl* anchor, platform::TColor& color) { return RunColorDialog(anchor, color); };
    FontChooser() = [](platform::TControl* anchor, platform::TFont& font) { return RunFontDialog(anchor, font); };
    DesignWorld::TearDown();
    // The labels go last, after the base fixture: editors were given plain pointers to them and
    // must not be left holding freed labels during the teardown.
    labels.clear();
  }
  TKxImagePanel* NewPanel() {
    auto* panel = new TKxImagePanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(10, 10, 120, 40);
    return panel;
  }
  TKxReportLabel* NewLabel() {
    // Each label is allocated on its own, so the pointer returned stays valid when the vector
    // grows.
    labels.push_back(std::make_unique<TKxReportLabel>());
    return labels.back().get();
  }
  // The order of the arguments is kept in the list, so the first one is the control the selectors
  // show.
  TKxVisualEditor* NewEditor(std::initializer_list<TObject*> controls) {
    auto* editor = new TKxVisualEditor(form);
    editor->SetParent(desktop);
    TControlList list;
    list.Items = controls;
    editor->BuildFor(list);
    return editor;
  }
  template <class T>
  static T* SelectorOf(TKxVisualEditor* editor, uint8_t group) {
    // The group is needed because one class can serve several tabs: TColorSelector appears under
    // both background and frame. Null means the tab has no such selector.
    for (TCustomSelector* selector : editor->SelectorsOf(group))
      if (auto* s = dynamic_cast<T*>(selector)) return s;
    return nullptr;
  }
  static std::vector<std::string> TabCaptions(TKxVisualEditor* editor) {
    std::vector<std::string> captions;
    for (int i = 0; i < editor->Tabs()->GetTabCount(); ++i) captions.push_back(editor->Tabs()->GetTab(i)->Text().Text());
    return captions;
  }
  static std::vector<std::string> SelectorNames(TKxVisualEditor* editor, uint8_t group) {
    std::vector<std::string> names;
    for (TCustomSelector* selector : editor->SelectorsOf(group)) names.push_back(selector->ClassName());
    return names;
  }

  std::vector<std::unique_ptr<TKxReportLabel>> labels;
  // Left empty by default, which makes every colour choice a cancelled one until a test sets it.
  std::optional<platform::TColor> answerColor;
  std::optional<platform::TFont> answerFont;
  int chooserRuns = 0;
};

TEST_F(VisualEditorTest, OneImagePanelGetsFourTabsWithTheirSelectorsInRegistryOrder) {
  TKxVisualEditor* editor = NewEditor({NewPanel()});
  EXPECT_EQ(editor->GetCaption()->Text(), std::string(kVisualEditorCaption));
  EXPECT_EQ(TabCaptions(editor), Strings({"Фон"_cp, "Рамка"_cp, "Подпись"_cp, "Изображение"_cp}));
  using V = std::vector<std::string>;
  // Whole lists are compared, names and order, so registering another selector for panels or
  // moving one in the registry changes these expectations.
  EXPECT_EQ(SelectorNames(editor, kGroupBackground), (V{"TColorSelector", "TTransparentSelector", "TStyleSelector"}));
  EXPECT_EQ(SelectorNames(editor, kGroupFrame), (V{"TColorSelector", "TFrameSidesSelector", "TLineStyleSelector"}));
  EXPECT_EQ(SelectorNames(editor, kGroupCaption), (V{"TFontSelector", "TTextAlignSelector", "TTextSelector"}));
  EXPECT_EQ(SelectorNames(editor, kGroupImage), (V{"TImageModeSelector", "TImageSelector"}));
  // The colour selector of each tab edits its own colour.
  EXPECT_EQ(SelectorOf<TColorSelector>(editor, kGroupBackground)->Group, kGroupBackground);
  EXPECT_EQ(SelectorOf<TColorSelector>(editor, kGroupFrame)->Group, kGroupFrame);
}

TEST_F(VisualEditorTest, AnEmptyListIsRefusedAndShowsNothing) {
  auto* editor = new TKxVisualEditor(form);
  editor->SetParent(desktop);
  try {
    // Called directly instead of through NewEditor, so that the exception is caught here and the
    // editor is still at hand for the checks on its tabs and visibility.
    editor->SetControls(TControlList{});
    FAIL() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kNoVisualControls));
  }
  EXPECT_EQ(editor->Tabs()->GetTabCount(), 0);
  EXPECT_FALSE(editor->Visible());
}

TEST_F(VisualEditorTest, AReportLabelBringsTheMarginsWhichGoIntoThePanelToo) {
  TKxImagePanel* panel = NewPanel();
  TKxReportLabel* label = NewLabel();
  TKxVisualEditor* editor = NewEditor({panel, label});
  // A report item is no panel: no skin selector appears for it, the panel's shows.
  EXPECT_EQ(SelectorNames(editor, kGroupCaption),
            (std::vector<std::string>{"TFontSelector", "TTextAlignSelector", "TTextSelector", "TTextBorderSelector"}));
  auto* borders = SelectorOf<TTextBorderSelector>(editor, kGroupCaption);
  ASSERT_NE(borders, nullptr);
  // Loaded from the first control, the panel.
  EXPECT_DOUBLE_EQ(borders->Field(0)->Value(), panel->Text().Borders().Left / 100.0);
  // The fields show hundredths of the stored number, so 0.25 is written as 25 and 1.5 as 150.
  // Their order is left, top, right, bottom.
  borders->Field(0)->SetValue(0.25);  // left
  borders->Field(3)->SetValue(1.5);   // bottom
  for (TKxTextContainer* text : {&panel->Text(), &label->TextContainer()}) {
    EXPECT_EQ(text->Borders().Left, 25);
    EXPECT_EQ(text->Borders().Bottom, 150);
    // The flag marks the margins as set by hand; the value alone would not tell that the write
    // went through the container.
    EXPECT_TRUE(text->ModifyFlags & tmBorders);
  }
  // A report label first: its margins (10, 0, 10, 0 in 0.1 mm) show divided by 100.
  TKxReportLabel* fresh = NewLabel();
  TKxVisualEditor* second = NewEditor({fresh});
  // Field 2 is the right margin, so the stored 10 shows as 0.1. The divisor is a floating-point
  // number, as whole division would give 0.
  EXPECT_DOUBLE_EQ(SelectorOf<TTextBorderSelector>(second, kGroupCaption)->Field(2)->Value(),
                   fresh->TextContainer().Borders().Right / 100.0);
}

TEST_F(VisualEditorTest, AFormAloneHasNoTextSelectorButWithAPanelItsCaptionIsWritten) {
  auto* other = new TKxForm(form);
  other->SetParent(desktop);
  other->GetCaption()->SetText("Окно"_cp);
  TKxVisualEditor* alone = NewEditor({other});
  // A form by itself gets no text selector; the panel added below brings it, and then the form's
  // caption is loaded and written through it too.
  EXPECT_EQ(SelectorNames(alone, kGroupCaption), (std::vector<std::string>{"TFontSelector", "TTextAlignSelector"}));

  TKxImagePanel* panel = NewPanel();
  panel->Text().SetText("Метка"_cp);
  TKxVisualEditor* both = NewEditor({other, panel});
  auto* text = SelectorOf<TTextSelector>(both, kGroupCaption);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Memo()->Text().Text(), std::string("Окно"_cp)) << "loaded from the first control";
  text->Memo()->Text().SetText("Новое"_cp);
  // The change is announced by hand once the new text is in the memo; after this call both
  // controls are expected to have it.
  text->Memo()->TextChanged(0);
  EXPECT_EQ(other->GetCaption()->Text(), std::string("Новое"_cp));
  EXPECT_EQ(panel->Text().Text(), std::string("Новое"_cp));
  EXPECT_TRUE(panel->Text().ModifyFlags & tmText);
}

// What a control's look is made of, to see that opening the editor writes nothing.
struct TLook {
  platform::TColor Color, FrameColor;
  TSkinBoxSides Sides;
  TFrameStyle Frame;
  int FrameWidth;
  // SkinStored is kept apart from Skin, so that writing the same skin again, which changes no
  // value but marks it as stored, is noticed too.
  bool Transparent, SkinStored, AlignClient;
  uint8_t Skin;
  TTextStyle Style;
  // The modification flags belong to the look for the same reason: a write of an equal value would
  // leave the style unchanged but could set a flag.
  uint8_t TextFlags, ImageFlags;
  TKxImageStyle ImageStyle;
  // Compared as a pointer, so a panel taken out of its layout differs even when it looks the same.
  TKxLayout* Layout;
  bool operator==(const TLook&) const = default;
};
// The values are matched to the fields of TLook by position. A field added there needs its value
// at the same place here, and the defaulted comparison then covers it.
TLook LookOf(TKxImagePanel* p) {
  return {p->Color(),       p->FrameColor1(),       p->Sides(),           p->Frame(),
          p->FrameWidth(),  p->Transparent(),       p->SkinTypeStored(),  p->AlignClient(),
          p->SkinType(),    p->Text().TextStyle(),  p->Text().ModifyFlags, p->Image().ModifiedParts,
          p->Image().Style(), p->Layout()};
}

TEST_F(VisualEditorTest, OpeningTheEditorChangesNothingInTheControls) {
  // A panel in a layout, with a frame wider than the width images offer and no alignment flag set.
  auto* holder = new TKxPanel(form);
  holder->SetParent(desktop);
  holder->SetBounds(0, 0, 300, 200);
  TKxLayout* layout = NewLayout(holder, lmColumn, 5, 5);
  TKxImagePanel* panel = AddLabel("Текст"_cp, "", tsWordWrap | tsMultiline | tsActive);
  // NewLayout made its layout the current one, and AddLabel put the panel there. Resetting it
  // keeps controls created later out of that layout.
  SetCurrentLayout(nullptr);
  panel->SetColor(0x123456);
  panel->SetFrameColor1(0x654321);
  panel->SetSides(fsLeft | fsBottom);
  panel->SetFrame(fsDash);
  panel->SetFrameWidth(9);
  panel->Image().SetStyle(16 | 4);
  ASSERT_EQ(panel->Layout(), layout);
  TKxReportLabel* label = NewLabel();
  label->SetColor(0x00FF00);
  label->SetFrameWidth(2);
  // Taken after the setup and before the editor exists, so flags already set by the calls above
  // are part of the expected state.
  const TLook before = LookOf(panel);
  const TRect labelBorders = label->TextContainer().Borders();

  TKxVisualEditor* editor = NewEditor({panel, label});
  EXPECT_EQ(LookOf(panel), before);
  EXPECT_EQ(label->Color(), platform::TColor(0x00FF00));
  EXPECT_EQ(label->FrameWidth(), 2);
  EXPECT_EQ(label->TextContainer().Borders().Left, labelBorders.Left);
  // The label was prepared without touching its text, so its flags start at 0 and any write by a
  // selector would show here.
  EXPECT_EQ(label->TextContainer().ModifyFlags, 0);
  // The selectors show the first control.
  EXPECT_EQ(SelectorOf<TColorSelector>(editor, kGroupBackground)->Button()->Color(), platform::TColor(0x123456));
  EXPECT_EQ(SelectorOf<TColorSelector>(editor, kGroupFrame)->Button()->Color(), platform::TColor(0x654321));
  // Style bit 16 is button 2; bit 4 is not one of the image modes and plays no part in the choice.
  EXPECT_EQ(SelectorOf<TImageModeSelector>(editor, kGroupImage)->PressedIndex(), 2);
}

TEST_F(VisualEditorTest, LineStyleKeepsTheWidthItemAndLeavesAWidthWithoutItemAlone) {
  TKxImagePanel* panel = NewPanel();
  panel->SetFrameWidth(3);
  TKxReportLabel* label = NewLabel();
  label->SetFrameWidth(1);
  TKxVisualEditor* editor = NewEditor({panel, label});
  auto* line = SelectorOf<TLineStyleSelector>(editor, kGroupFrame);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->StyleCombo()->GetCount(), 7);
  // For this width the item index equals the width itself: width 3 is item 3.
  EXPECT_EQ(line->WidthCombo()->GetItemIndex(), 3);
  // Only the style is changed, but the selector writes style and width together, so the label goes
  // from width 1 to the panel's 3.
  line->StyleCombo()->SetItemIndex(fsDot);
  EXPECT_EQ(panel->Frame(), fsDot);
  EXPECT_EQ(panel->FrameWidth(), 3);
  EXPECT_EQ(label->FrameStyle(), fsDot);
  EXPECT_EQ(label->FrameWidth(), 3) << "both values go to every control";

  // A width the images offer no item for: nothing selected, and a new style leaves that width as it is.
  TKxImagePanel* wide = NewPanel();
  wide->SetFrameWidth(40);
  TKxVisualEditor* other = NewEditor({wide});
  auto* wideLine = SelectorOf<TLineStyleSelector>(other, kGroupFrame);
  // With no item selected there is no width to write, so the next change of style must pass the
  // style alone and leave 40 in place.
  EXPECT_EQ(wideLine->WidthCombo()->GetItemIndex(), -1);
  wideLine->StyleCombo()->SetItemIndex(fsDashDot);
  EXPECT_EQ(wide->Frame(), fsDashDot);
  EXPECT_EQ(wide->FrameWidth(), 40);
}

TEST_F(VisualEditorTest, ColourGoesToBackgroundOrFrameOfPanelsAndReportItemsOnlyWhenConfirmed) {
  TKxImagePanel* panel = NewPanel();
  TKxReportLabel* label = NewLabel();
  TKxVisualEditor* editor = NewEditor({panel, label});
  auto* background = SelectorOf<TColorSelector>(editor, kGroupBackground);
  auto* frame = SelectorOf<TColorSelector>(editor, kGroupFrame);
  const platform::TColor panelColor = panel->Color(), labelColor = label->Color();
  background->ChooseColor();  // cancelled
  // Shows that the chooser was really asked, so the unchanged colours below come from the
  // cancelled answer and not from a call that did nothing.
  EXPECT_EQ(chooserRuns, 1);
  EXPECT_EQ(panel->Color(), panelColor);
  EXPECT_EQ(label->Color(), labelColor);
  answerColor = 0x0000FF;
  background->ChooseColor();
  EXPECT_EQ(panel->Color(), platform::TColor(0x0000FF));
  EXPECT_EQ(label->Color(), platform::TColor(0x0000FF));
  // The button takes the chosen colour as well, so the selector goes on showing what the controls
  // have.
  EXPECT_EQ(background->Button()->Color(), platform::TColor(0x0000FF));
  answerColor = 0x00FF00;
  frame->ChooseColor();
  EXPECT_EQ(panel->FrameColor1(), platform::TColor(0x00FF00));
  EXPECT_EQ(label->FrameColor(), platform::TColor(0x00FF00));
  // The background chosen earlier stays: each of the two colour selectors writes only the property
  // of its own group.
  EXPECT_EQ(panel->Color(), platform::TColor(0x0000FF));
}

TEST_F(VisualEditorTest, FrameSidesLoadAndWriteInTheButtonsOrderLeftRightTopBottom) {
  struct TCase {
    TSkinBoxSides Sides;
    // The positions follow the buttons: left, right, top, bottom. Each side is tried alone, then
    // all of them and none, so two swapped buttons cannot go unnoticed.
    std::array<bool, 4> Down;
  } cases[] = {{fsLeft, {true, false, false, false}},   {fsRight, {false, true, false, false}},
               {fsTop, {false, false, true, false}},    {fsBottom, {false, false, false, true}},
               {fsAllSides, {true, true, true, true}}, {0, {false, false, false, false}}};
  for (const TCase& c : cases) {
    TKxImagePanel* panel = NewPanel();
    panel->SetSides(c.Sides);
    TKxVisualEditor* editor = NewEditor({panel});
    auto* sides = SelectorOf<TFrameSidesSelector>(editor, kGroupFrame);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sides->SideButton(i)->Down(), c.Down[i]) << int(c.Sides) << " " << i;
  }
  TKxImagePanel* panel = NewPanel();
  TKxReportLabel* label = NewLabel();
  TKxVisualEditor* editor = NewEditor({panel, label});
  auto* sides = SelectorOf<TFrameSidesSelector>(editor, kGroupFrame);
  sides->SideButton(0)->SetDown(false);  // left off
  sides->SideButton(2)->SetDown(false);  // top off
  // A new panel starts with at least right and bottom on, so these two are left after the first
  // and third buttons are released. The label gets the same complete set, not just the two
  // changes.
  EXPECT_EQ(panel->Sides(), fsRight | fsBottom);
  EXPECT_EQ(label->FrameSides(), fsRight | fsBottom);
}

TEST_F(VisualEditorTest, TransparencyFollowsTheSecondButton) {
  TKxImagePanel* panel = NewPanel();
  TKxReportLabel* label = NewLabel();
  label->SetTransparent(true);
  // The label comes first here, so its transparency is what the buttons show, while the panel
  // behind it must stay opaque until a button is pressed.
  TKxVisualEditor* editor = NewEditor({label, panel});
  auto* transparent = SelectorOf<TTransparentSelector>(editor, kGroupBackground);
  EXPECT_EQ(transparent->PressedIndex(), 1);
  EXPECT_FALSE(panel->Transparent()) << "loading writes nothing";
  transparent->Press(0);
  EXPECT_FALSE(label->Transparent());
  transparent->Press(1);
  EXPECT_TRUE(label->Transparent());
  EXPECT_TRUE(panel->Transparent());
}

TEST_F(VisualEditorTest, AlignmentLoadsTheFirstFlagOfEachRowAndKeepsTheControlsOwnFlags) {
  struct TCase {
    TTextStyle Style;
    // The expected button in each row, -1 where no flag of the row is set. The clip row has a
    // button for "none", so it shows 0 instead. When flags compete the first one wins: left with
    // right gives 0, and word wrap with ellipsis gives 1, the ellipsis button.
    int Horizontal, Vertical, Clip;
    bool Shadow;
  } cases[] = {{0, -1, -1, 0, false},
               {tsHorizAlignCenter | tsVertAlignBottom, 1, 2, 0, false},
               {tsHorizAlignLeft | tsHorizAlignRight | tsVertAlignTop, 0, 0, 0, false},
               {tsWordWrap, -1, -1, 2, false},
               {tsWordWrap | tsEllipsis | tsShadow, -1, -1, 1, true}};
  for (const TCase& c : cases) {
    TKxImagePanel* panel = NewPanel();
    panel->Text().SetTextStyle(c.Style);
    auto* align = SelectorOf<TTextAlignSelector>(NewEditor({panel}), kGroupCaption);
    EXPECT_EQ(align->PressedIndex(0), c.Horizontal) << c.Style;
    EXPECT_EQ(align->PressedIndex(1), c.Vertical) << c.Style;
    EXPECT_EQ(align->PressedIndex(2), c.Clip) << c.Style;
    EXPECT_EQ(align->ShadowBox()->Checked(), c.Shadow) << c.Style;
  }
  TKxImagePanel* first = NewPanel();
  first->Text().SetTextStyle(tsHorizAlignLeft | tsVertAlignTop);
  TKxReportLabel* label = NewLabel();
  // Flags that no button or box of the selector stands for; they have to survive each write.
  const TTextStyle own = tsActive | tsMultiline | 0x4000;
  label->TextContainer().SetTextStyle(own | tsHorizAlignCenter | tsEllipsis | tsShadow);
  auto* align = SelectorOf<TTextAlignSelector>(NewEditor({first, label}), kGroupCaption);
  // One press writes all rows and the shadow box, not just the row pressed. The label therefore
  // loses its centring, ellipsis and shadow, and takes right from the press and top from the first
  // control.
  align->Press(0, 2);  // right
  const TTextStyle written = tsHorizAlignRight | tsVertAlignTop;
  EXPECT_EQ(first->Text().TextStyle(), written);
  EXPECT_EQ(label->TextContainer().TextStyle(), own | written) << "own flags stay, the shadow goes with the box";
  EXPECT_TRUE(label->TextContainer().ModifyFlags & tmStyle);
  align->ShadowBox()->SetChecked(true);
  EXPECT_EQ(first->Text().TextStyle(), written | tsShadow);
}

TEST_F(VisualEditorTest, FontIsLoadedFromTheFirstAndEveryTextGetsItsOwnCopy) {
  TKxImagePanel* panel = NewPanel();
  // The panel needs a font of its own, so that there is a recognisable name for the button to
  // load.
  panel->Text().SetOwnedFont(std::make_unique<platform::TFont>());
  panel->Text().Font()->SetName("Courier New");
  TKxReportLabel* label = NewLabel();
  auto* font = SelectorOf<TFontSelector>(NewEditor({panel, label}), kGroupCaption);
  ASSERT_NE(font->Button()->Text().Font(), nullptr);
  EXPECT_EQ(font->Button()->Text().Font()->Name(), "Courier New");
  EXPECT_EQ(font->Button()->Text().Text(), std::string(kFontButtonText));
  font->ChooseFont();  // cancelled
  // The button has loaded the panel's font by now, but neither loading nor a cancelled choice may
  // mark the label's font as changed.
  EXPECT_EQ(label->TextContainer().ModifyFlags & tmFont, 0);
  platform::TFont chosen;
  chosen.SetName("Verdana");
  chosen.SetSize(14);
  chosen.SetStyle(platform::fsBold);
  answerFont = chosen;
  font->ChooseFont();
  for (TKxTextContainer* text : {&panel->Text(), &label->TextContainer()}) {
    ASSERT_NE(text->Font(), nullptr);
    EXPECT_EQ(text->Font()->Name(), "Verdana");
    EXPECT_EQ(text->Font()->Size(), 14);
    // A text container owns its font, so a pointer shared with the button or with the other text
    // would have two owners. Equal values with different addresses show that each got a copy.
    EXPECT_NE(text->Font(), font->Button()->Text().Font());
    EXPECT_TRUE(text->ModifyFlags & tmFont);
  }
  EXPECT_NE(panel->Text().Font(), label->TextContainer().Font());
}

TEST_F(VisualEditorTest, ImageModeSetsOneOfTheTwoStyleBitsAndKeepsTheOthers) {
  TKxImagePanel* panel = NewPanel();
  // Bits 1 and 16 are the modes of buttons 1 and 2, and button 0 means neither. The panel goes
  // from 1|8 to 16|8 and then to 8; the label stays at 16|4 and then drops to 4.
  panel->Image().SetStyle(1 | 8);
  TKxReportLabel* label = NewLabel();
  label->ImageContainer().SetStyle(16 | 4);
  auto* mode = SelectorOf<TImageModeSelector>(NewEditor({panel, label}), kGroupImage);
  EXPECT_EQ(mode->PressedIndex(), 1);
  mode->Press(2);
  EXPECT_EQ(panel->Image().Style(), 16 | 8);
  EXPECT_EQ(label->ImageContainer().Style(), 16 | 4);
  EXPECT_TRUE(panel->Image().ModifiedParts & mpStyle);
  mode->Press(0);
  EXPECT_EQ(panel->Image().Style(), 8);
  EXPECT_EQ(label->ImageContainer().Style(), 4);
}

TEST_F(VisualEditorTest, TheImageIsLoadedIntoTheCompositeSelectorAndItsChangesReplaceEveryImage) {
  TKxImagePanel* panel = NewPanel();
  panel->Image().SetImageAddr("sys>edit");  // a picture of a store, by reference
  TKxReportLabel* label = NewLabel();
  auto* image = SelectorOf<TImageSelector>(NewEditor({panel, label}), kGroupImage);
  ASSERT_NE(image, nullptr);
  // The composite hands over an image that the caller owns, so the test keeps it in a local of its
  // own and only counts its parts.
  std::unique_ptr<TKxImage> shown = image->Composite()->GetImage();
  ASSERT_EQ(shown->GetPartCount(), 1);
  EXPECT_EQ(label->ImageContainer().ModifiedParts, 0) << "loading writes nothing";
  image->Composite()->ClearPlace(0);  // the user's right click on the whole image
  for (TKxImageContainer* container : {&panel->Image(), &label->ImageContainer()}) {
    ASSERT_NE(container->Image(), nullptr);
    // Clearing leaves an image with no parts rather than no image at all, and that empty image
    // replaces the label's picture too.
    EXPECT_EQ(container->Image()->GetPartCount(), 0);
    EXPECT_TRUE(container->ModifiedParts & mpImage);
  }
  EXPECT_NE(panel->Image().Image(), label->ImageContainer().Image()) << "each control gets its own image";
}

TEST_F(VisualEditorTest, SkinKindIsStoredAndAPanelLeavesItsLayoutOnlyWhenStretchingIsTurnedOff) {
  auto* holder = new TKxPanel(form);
  holder->SetParent(desktop);
  holder->SetBounds(0, 0, 300, 200);
  TKxLayout* layout = NewLayout(holder, lmColumn, 5, 5);
  TKxImagePanel* panel = AddLabel("Текст"_cp, "", 0);
  SetCurrentLayout(nullptr);
  // Set explicitly so that the combo starts on item 0 and the choice of item 3 below is a real
  // change.
  panel->SetSkinType(0);
  auto* style = SelectorOf<TStyleSelector>(NewEditor({panel}), kGroupBackground);
  ASSERT_EQ(style->Combo()->GetCount(), 12);
  EXPECT_EQ(style->Combo()->GetItem(11)->Text(), std::string("Панель группировки (легкий стиль)"_cp));
  EXPECT_EQ(style->Combo()->GetItemIndex(), 0);
  EXPECT_FALSE(style->StretchBox()->Checked());
  // The item index is the skin type itself, so item 3 stores skin 3. The stretch box is unchecked
  // at this moment, yet that alone must not take the panel out of its layout.
  style->Combo()->SetItemIndex(3);
  EXPECT_EQ(panel->SkinType(), 3);
  EXPECT_TRUE(panel->SkinTypeStored());
  EXPECT_EQ(panel->Layout(), layout) << "a new skin alone keeps the panel in its layout";
  style->StretchBox()->SetChecked(true);
  EXPECT_TRUE(panel->AlignClient());
  // Leaving the layout is tied to the box going from on to off, which is why it is first switched
  // on above.
  style->StretchBox()->SetChecked(false);
  EXPECT_FALSE(panel->AlignClient());
  EXPECT_EQ(panel->Layout(), nullptr);
}

TEST_F(VisualEditorTest, AFreedControlLeavesTheEditorsList) {
  TKxImagePanel* first = NewPanel();
  TKxImagePanel* second = NewPanel();
  TKxVisualEditor* editor = NewEditor({first, second});
  // The panel is freed while the editor still lists it. The editor has to drop the entry by
  // itself, as it holds only plain pointers.
  first->Free();
  ASSERT_EQ(editor->ControlList().Items, (std::vector<TObject*>{second}));
  answerColor = 0x00AA00;
  // Writing after the removal shows that the selectors work from the shortened list; a stale entry
  // would make this call touch the freed panel.
  SelectorOf<TColorSelector>(editor, kGroupBackground)->ChooseColor();
  EXPECT_EQ(second->Color(), platform::TColor(0x00AA00));
}

}  // namespace
}  // namespace kx::test
