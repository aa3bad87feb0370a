// Building forms in code: the current layout and its stack, captioned controls, labels, button presets,
// width struts, and the builder's behaviour around constructors that build and layouts that go away.
#include "controls/form_builder.h"

#include <gtest/gtest.h>

#include "controls/tests/panel_fixture.h"
#include "platform/tests/error_text.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

// Each test starts with a 600 by 300 host that has no parent yet and an empty root column, margin
// and spacing 10, as the current layout. Builder settings such as sizing, layout width and
// alignment can be checked at once; real sizes and positions are read only after Place().
class FormBuilder : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    host = new TRecordingPanel(form);
    host->SetBounds(0, 0, 600, 300);
    // NewLayout also makes the new layout current, so every later Add call without a sublayout
    // lands in root.
    root = NewLayout(host, lmColumn, 10, 10);
  }
  // Shows the host built so far, as a form is shown after its constructor built it.
  void Place() {
    host->SetParent(form);
    Run();
  }
  // The current layout and its stack belong to the builder's free functions, not to the fixture,
  // so they would carry over into the next test. The loop asks for the depth first because
  // PopLayout raises on an empty stack, and the current layout is cleared last because each pop
  // sets it again.
  void TearDown() override {
    while (LayoutStackDepth() > 0) PopLayout();
    SetCurrentLayout(nullptr);
    PanelFixture::TearDown();
  }
  TRecordingPanel* host = nullptr;
  TKxLayout* root = nullptr;
};

// A panel whose constructor builds inside itself with the builder, as dialogs do.
class TSelfBuildingPanel : public TKxCustomPanel {
 public:
  // Neither PushLayout nor PopLayout is used here: inner simply replaces the caller's current
  // layout. Putting the old one back is left to AddControl, which is what the test of this class
  // checks.
  explicit TSelfBuildingPanel(TComponent* owner) : TKxCustomPanel(owner) {
    inner = NewLayout(this, lmRow, 0, 0);
    label = AddLabel("inside", "", 0);
  }
  TKxLayout* inner;
  TKxImagePanel* label;
};

class TFailingPanel : public TKxCustomPanel {
 public:
  // It throws after NewLayout has already replaced the current layout, so a restore done only on a
  // normal return would be caught.
  explicit TFailingPanel(TComponent* owner) : TKxCustomPanel(owner) {
    NewLayout(this, lmRow, 0, 0);
    throw std::runtime_error("constructor failed");
  }
};

// Three ways to get no caption: empty text with kind 0, empty text even though kind 1 is asked
// for, and a text with kind 7, which is ignored.
TEST_F(FormBuilder, BareCaptionedControlGoesStraightIntoTheCurrentLayoutAt300) {
  for (auto [caption, kind] : {std::pair<std::string_view, uint8_t>{"", 0}, {"", 1}, {"ignored", 7}}) {
    auto* c = AddCaptionedControl<TKxButton>(caption, kind);
    EXPECT_EQ(c->Layout(), root) << int(kind);
    EXPECT_EQ(c->Parent(), host);
    EXPECT_EQ(c->GetLayoutWidth(), 300);
    EXPECT_EQ(CurrentLayout(), root);
  }
  // One item for each call, so no label or wrapping row was slipped in beside the controls.
  EXPECT_EQ(root->GetCount(), 3);
}

// The new row takes the control's place in root, and the control and its label become items of
// that row. The builder makes root current again afterwards, so the next control does not end up
// in the row.
TEST_F(FormBuilder, CaptionToTheLeftMakesARowWithARightAlignedLabel) {
  auto* c = AddCaptionedControl<TRecordingPanel>("Имя"_cp, ckLeft);
  c->SetHeightSizing(kSizingFixed);
  EXPECT_EQ(CurrentLayout(), root);
  TKxLayout* row = c->Layout();
  ASSERT_NE(row, root);
  EXPECT_EQ(row->OwnerLayout(), root);
  EXPECT_EQ(row->Mode(), lmRow);
  EXPECT_EQ(row->Margin(), 0);
  EXPECT_EQ(row->Spacing(), 10);
  TKxImagePanel* label = GetCaptionLabel(c);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Text().Text(), "Имя"_cp);
  EXPECT_EQ(label->Text().TextStyle(), tsVertAlignCenter | tsHorizAlignRight | tsWordWrap);
  EXPECT_EQ(label->GetLayoutWidth(), 100);
  EXPECT_EQ(c->GetLayoutWidth(), 300);
}

TEST_F(FormBuilder, CaptionRowOfAFixedHeightControlIsAsTallAsTheControl) {
  auto* fixed = AddCaptionedControl<TRecordingPanel>("Высота"_cp, ckLeft);
  EXPECT_EQ(fixed->Layout()->HeightSizing(), kSizingShare);  // taken from the control as it was made
  fixed->SetHeightSizing(kSizingFixed);
  fixed->SetLayoutHeight(40);
  // The row took its sizing when it was made, so fixing the control's height later does not reach
  // it. It is switched to content by hand here; the row is then 40 high like the control, and the
  // label is stretched to the same 40.
  fixed->Layout()->SetHeightSizing(kSizingContent);
  Place();
  TKxImagePanel* label = GetCaptionLabel(fixed);
  EXPECT_EQ(fixed->Height(), 40);
  EXPECT_EQ(label->Height(), 40);
  TSize content;
  fixed->Layout()->GetContentSize(content);
  EXPECT_EQ(content.cy, 40);
}

// Here the constructor has set the sizing before the caption row is made, so the row can take it
// over without later calls. Fixed height turns into content height, which lets the row follow the
// control's 23; content width stays content.
TEST_F(FormBuilder, FixedSizingOfTheControlBecomesContentSizingOfItsCaptionRow) {
  // A progress-bar-like control: fixed height from its constructor.
  class TFixedHeight : public TKxCustomPanel {
   public:
    explicit TFixedHeight(TComponent* owner) : TKxCustomPanel(owner) {
      SetHeightSizing(kSizingFixed);
      SetWidthSizing(kSizingContent);
      SetBounds(0, 0, 100, 23);
    }
  };
  auto* c = AddCaptionedControl<TFixedHeight>("Ход"_cp, ckLeft);
  EXPECT_EQ(c->Layout()->HeightSizing(), kSizingContent);
  EXPECT_EQ(c->Layout()->WidthSizing(), kSizingContent);
  Place();
  EXPECT_EQ(GetCaptionLabel(c)->Height(), c->Height());
  EXPECT_EQ(c->Height(), 23);
}

TEST_F(FormBuilder, CaptionAboveMakesAColumnWithSpacing4AndAContentHeightLabel) {
  auto* c = AddCaptionedControl<TKxButton>("Сверху"_cp, ckAbove);
  TKxLayout* column = c->Layout();
  EXPECT_EQ(column->Mode(), lmColumn);
  EXPECT_EQ(column->Spacing(), 4);
  EXPECT_EQ(column->Margin(), 0);
  TKxImagePanel* label = GetCaptionLabel(c);
  // Unlike a caption on the left, this one is aligned left and does not wrap.
  EXPECT_EQ(label->Text().TextStyle(), tsVertAlignCenter | tsHorizAlignLeft);
  EXPECT_EQ(label->HeightSizing(), kSizingContent);
  Place();
  EXPECT_LT(label->Top(), c->Top());
}

TEST_F(FormBuilder, HintCaptionBecomesTheHintWithoutAnyLayout) {
  auto* c = AddCaptionedControl<TKxButton>("Подсказка"_cp, ckHint);
  EXPECT_EQ(c->Layout(), root);
  EXPECT_EQ(c->Hint(), "Подсказка"_cp);
  EXPECT_TRUE(c->ShowHint());
  EXPECT_THROW(GetCaptionLabel(c), EInvalidCast);  // the first item of root is a button: no label was made
}

TEST_F(FormBuilder, ConstructorThatBuildsLeavesTheCallersLayoutUntouched) {
  auto* p = AddControl<TSelfBuildingPanel>();
  EXPECT_EQ(CurrentLayout(), root);
  EXPECT_EQ(LayoutStackDepth(), 0);
  EXPECT_EQ(p->Layout(), root);
  // The label's parent follows from the layout it is added to: inner belongs to p, so the label
  // sits in p and not in host.
  EXPECT_EQ(p->label->Layout(), p->inner);
  EXPECT_EQ(p->label->Parent(), p);
  // A constructor that raises also gives the layout back.
  EXPECT_THROW(AddControl<TFailingPanel>(), std::runtime_error);
  EXPECT_EQ(CurrentLayout(), root);
  EXPECT_EQ(LayoutStackDepth(), 0);
}

// PushLayout saves the current layout without changing it, and NewSubLayout then makes its new
// layout current. The depth goes from 0 to 1 and back to 0, so the second pop has nothing to take;
// it raises and leaves root current.
TEST_F(FormBuilder, StackPairsAndAnEmptyPopIsAClearError) {
  PushLayout();
  TKxLayout* sub = NewSubLayout(lmRow, -1, 3);
  EXPECT_EQ(CurrentLayout(), sub);
  EXPECT_EQ(sub->Margin(), 10);  // negative keeps the default
  EXPECT_EQ(sub->Spacing(), 3);
  PopLayout();
  EXPECT_EQ(CurrentLayout(), root);
  EXPECT_EQ(MessageOf([] { PopLayout(); }), kBuilderStackEmpty);
  EXPECT_EQ(CurrentLayout(), root);
}

// After the push, sub is both the current layout and the stack's only entry, so one delete checks
// that both references are cleared. Building without a current layout then raises an error instead
// of using a dead pointer.
TEST_F(FormBuilder, DestroyedLayoutLeavesTheCurrentReferenceAndTheStack) {
  TKxLayout* sub = NewSubLayout(lmRow, 0, 0);
  PushLayout();  // the stack holds sub
  delete sub;
  EXPECT_EQ(CurrentLayout(), nullptr);
  EXPECT_EQ(MessageOf([] { AddLabel("x", "", 0); }), kBuilderNoLayout);
  PopLayout();  // pairing kept: the entry is there, as none
  EXPECT_EQ(CurrentLayout(), nullptr);
  EXPECT_EQ(MessageOf([] { NewSubLayout(lmRow, 0, 0); }), kBuilderNoLayout);
}

TEST_F(FormBuilder, GetCaptionLabelAnswersNoneOutsideLayoutsAndRaisesForAnotherFirstItem) {
  auto* loose = Make(form, 0, 0, 10, 10);
  EXPECT_EQ(GetCaptionLabel(loose), nullptr);
  auto* first = AddControl<TRecordingPanel>();
  auto* second = AddControl<TRecordingPanel>();
  (void)first;
  // The label is looked for as the first item of the control's layout. For second that is first, a
  // plain panel, so the cast to an image panel fails.
  EXPECT_THROW(GetCaptionLabel(second), EInvalidCast);
}

TEST_F(FormBuilder, LabelIsAnUnframedImagePanel100Wide) {
  TKxImagePanel* l = AddLabel("Текст"_cp, "res>info", tsHorizAlignLeft);
  EXPECT_EQ(l->Text().Text(), "Текст"_cp);
  EXPECT_EQ(l->Image().ImageAddr(), "res>info");
  EXPECT_EQ(l->Image().Style(), isStretch | isProportional);
  EXPECT_EQ(l->GetLayoutWidth(), 100);
  EXPECT_TRUE(l->Options() & kpoNoFrame);
  EXPECT_TRUE(l->Options() & kpoFullRepaintOnResize);
  // It shows the background it stands on, not a white box; a colour given to it stays its own.
  TKxImagePanel* own = AddLabel("Свой"_cp, "", tsHorizAlignLeft);
  own->SetColor(clWhite);
  // The host gets its colour after both labels exist, so the first label has to follow its parent
  // and cannot pass with a colour copied when it was made.
  host->SetColor(0xC0C0C0);
  Place();
  EXPECT_EQ(l->Color(), 0xC0C0C0);
  EXPECT_EQ(own->Color(), clWhite);
}

// The captions are empty, so the sizes come from the preset alone. Presets 3 and 5 are both 25 by
// 25 and differ in the flat look; the flat presets also take their parent's colour.
TEST_F(FormBuilder, ButtonPresetsFixSizeAndLook) {
  struct TCase {
    int preset;
    TSize size;
    uint8_t widthSizing, heightSizing;
    bool flat;
  } cases[] = {
      {1, {75, 23}, kSizingContent, kSizingFixed, false},
      {2, {30, 30}, kSizingFixed, kSizingFixed, true},
      {3, {25, 25}, kSizingFixed, kSizingFixed, true},
      {5, {25, 25}, kSizingFixed, kSizingFixed, false},
  };
  for (const auto& c : cases) {
    TKxButton* b = AddButton(c.preset, "", "", nullptr, "", 0);
    EXPECT_EQ(b->GetLayoutSize().cx, c.size.cx) << c.preset;
    EXPECT_EQ(b->GetLayoutSize().cy, c.size.cy) << c.preset;
    EXPECT_EQ(b->WidthSizing(), c.widthSizing) << c.preset;
    EXPECT_EQ(b->HeightSizing(), c.heightSizing) << c.preset;
    EXPECT_EQ(b->Flat(), c.flat) << c.preset;
    EXPECT_EQ(b->ParentColor(), c.flat) << c.preset;
  }
  // Preset 4 is not in the table above: its button keeps the shared width and the 300 that other
  // added controls start with.
  TKxButton* other = AddButton(4, "", "", nullptr, "", 0);
  EXPECT_EQ(other->WidthSizing(), kSizingShare);
  EXPECT_EQ(other->GetLayoutWidth(), 300);
}

// The preset's 75 acts as a minimum width under content sizing, while the height stays at 23
// however long the text is.
TEST_F(FormBuilder, PresetOneGrowsWithItsTextButNeverBelow75) {
  int clicks = 0;
  TKxButton* shortText = AddButton(1, "Ок"_cp, "", [&](TObject*) { ++clicks; }, "", 0);
  TKxButton* longText = AddButton(1, "Очень длинная надпись на кнопке"_cp, "", nullptr, "", 0);
  Place();
  EXPECT_EQ(shortText->Width(), 75);
  EXPECT_GT(longText->Width(), 75);
  EXPECT_EQ(shortText->Height(), 23);
  EXPECT_EQ(longText->Height(), 23);
  backend->Click(At(shortText, 5, 5));
  Run();
  EXPECT_EQ(clicks, 1);
}

// The strut is an empty layout that only holds width. With margin and spacing 0 the row's content
// is exactly its 300. Unlike NewSubLayout it does not become current, so later controls go beside
// it and not into it.
TEST_F(FormBuilder, FixedWidthStrutWidensItsLayoutAndKeepsTheCurrentOne) {
  TKxLayout* row = NewSubLayout(lmRow, 0, 0);
  row->SetWidthSizing(kSizingContent);
  TKxLayout* strut = NewFixedWidthLayout();
  EXPECT_EQ(CurrentLayout(), row);
  EXPECT_EQ(strut->OwnerLayout(), row);
  EXPECT_EQ(strut->GetCount(), 0);
  TSize content;
  row->GetContentSize(content);
  EXPECT_EQ(content.cx, 300);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// The 9 is gbColumn (1) plus gbKeepPushed (8). The pushed entry is root, so a single PopLayout
// after filling the box returns to it.
TEST_F(FormBuilder, GroupBoxWithFlag9LeavesItsColumnCurrentAndThePreviousLayoutPushed) {
  TKxGroupBox* box = AddGroupBox("Параметры"_cp, gbColumn | gbKeepPushed);
  EXPECT_EQ(box->Layout(), root);
  EXPECT_EQ(box->Caption().Text(), "Параметры"_cp);
  EXPECT_FALSE(box->LightLook());
  ASSERT_NE(CurrentLayout(), root);
  EXPECT_EQ(CurrentLayout(), box->OwnLayout());
  EXPECT_EQ(CurrentLayout()->Mode(), lmColumn);
  EXPECT_EQ(CurrentLayout()->Margin(), 5);
  EXPECT_EQ(LayoutStackDepth(), 1);
  TKxCheckBox* inside = AddCheckBox("Флаг"_cp, nullptr);
  EXPECT_EQ(inside->Parent(), box);
  PopLayout();
  EXPECT_EQ(CurrentLayout(), root);
  // The light look: a row with flag 2 and 4, margin 0; nothing pushed without flag 8.
  TKxGroupBox* light = AddGroupBox("Лёгкая"_cp, gbRow | gbLight);
  EXPECT_TRUE(light->LightLook());
  EXPECT_EQ(CurrentLayout()->Mode(), lmRow);
  EXPECT_EQ(CurrentLayout()->Margin(), 0);
  // With an empty stack PopLayout would raise, so a caller that leaves out gbKeepPushed has to set
  // the earlier layout back itself.
  EXPECT_EQ(LayoutStackDepth(), 0);
}

TEST_F(FormBuilder, GroupBoxCaptionsWrapTheControlAndTakeItsSizing) {
  for (uint8_t kind : {ckGroupBox, ckLightGroupBox}) {
    // Each pass starts from root even if the previous one failed to restore it, since a failed
    // EXPECT does not stop the loop.
    SetCurrentLayout(root);
    TKxProgressBar* bar = AddProgressBar(0, "Ход"_cp, kind);
    auto* box = dynamic_cast<TKxGroupBox*>(bar->Parent());
    ASSERT_NE(box, nullptr) << int(kind);
    EXPECT_EQ(box->LightLook(), kind == ckLightGroupBox);
    EXPECT_EQ(box->Layout(), root);
    EXPECT_EQ(box->HeightSizing(), kSizingContent);  // the bar's fixed height
    // As a caption the box is closed again by the builder, whereas AddGroupBox leaves the box's
    // own layout current.
    EXPECT_EQ(CurrentLayout(), root);
  }
}

TEST_F(FormBuilder, EditDataEditMemoAndTreeHelpers) {
  TKxEdit* edit = AddEdit("", 0);
  EXPECT_EQ(edit->Layout(), root);
  EXPECT_EQ(edit->GetLayoutWidth(), 300);

  int clicks = 0;
  // The handler decides about the button: without one no button is shown, with one the button
  // appears and carries the given image.
  TKxData* plain = AddDataEdit("", "Поле"_cp, ckLeft, nullptr);
  EXPECT_FALSE(plain->ButtonShown());
  TKxData* withButton = AddDataEdit("res>folder", "", 0, [&](TObject*) { ++clicks; });
  ASSERT_TRUE(withButton->ButtonShown());
  EXPECT_EQ(withButton->GetButton()->Image().ImageAddr(), "res>folder");
  withButton->DoButtonClick();
  EXPECT_EQ(clicks, 1);

  TKxMemo* readOnly = AddMemo(false, "Заметки"_cp, ckAbove);
  EXPECT_TRUE(readOnly->Options() & kpoReadOnly);
  // The memo's shared height passes on to its caption column, so the two can grow together.
  EXPECT_EQ(readOnly->Layout()->HeightSizing(), kSizingShare);
  TKxMemo* editable = AddMemo(true, "", 0);
  EXPECT_FALSE(editable->Options() & kpoReadOnly);

  int changes = 0;
  TKxComboBox* combo = AddComboBox("Выбор"_cp, ckLeft, [&](TObject*) { ++changes; });
  ASSERT_TRUE(combo->OnChange);
  // The handler is called by hand, because the combo box is never shown in this test.
  combo->OnChange(combo);
  EXPECT_EQ(changes, 1);

  TKxTree* tree = AddTree(true, "", 0);
  EXPECT_EQ(tree->Layout(), root);
  TKxSpinEdit* spin = AddSpinEdit("Число"_cp, ckHint);
  EXPECT_EQ(spin->Hint(), "Число"_cp);

  TKxToolBar* bar = AddToolBar(kToolBarVertical, 2, 0);
  EXPECT_EQ(bar->Orientation(), kToolBarVertical);
  EXPECT_EQ(bar->ButtonSizeKind(), 2);
  EXPECT_EQ(bar->OwnLayout()->Margin(), 0);
  TKxSpacer* spacer = AddSpacer(kSpacerSplitter);
  EXPECT_EQ(spacer->Kind(), kSpacerSplitter);
  // The tool bar has a layout of its own, yet neither it nor the spacer becomes current, so root
  // is still the target after all these helpers.
  EXPECT_EQ(CurrentLayout(), root);
}

}  // namespace
}  // namespace kx::testing
