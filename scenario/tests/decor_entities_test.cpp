// Decoration entities: bound visibility and caption between run and design mode, a typed caption
// against default captions, caption labels beside an entity, the kinds' panels and the creation
// commands.
#include "scenario/decor_entities.h"

#include <gtest/gtest.h>

#include "controls/image_panel.h"
#include "foundation/obj_maker.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/data_part_world.h"

namespace kx {
namespace {

using test::TDPTestLogicPart;

class DecorEntitiesTest : public test::DataPartFixture {
 protected:
  // The base fixture is set up first. The entity classes are registered afterwards so that a saved
  // form can be loaded and classes can be found by name.
  void SetUp() override {
    DataPartFixture::SetUp();
    test::RegisterTreeTestClasses();
    RegisterDecorEntityClasses();
  }
  // Creates an entity in the order the tests rely on: session first, then the control, then
  // showing it. The session component is passed as owner, so most tests do not free the result.
  template <class T>
  T* Made() {
    auto* entity = new T(entities.SessionComponent());
    entity->SetSession(&entities);
    entity->BuildControl();
    entity->ShowControl();
    return entity;
  }
  // The property takes ownership of the new part. The returned raw pointer lets the test report
  // values and is valid only while the property keeps that part.
  template <class P>
  P* BindTo(TDPProp& prop) {
    auto part = std::make_unique<P>(nullptr);
    P* raw = part.get();
    prop.SetDataPart(std::move(part));
    return raw;
  }
};

TEST_F(DecorEntitiesTest, ALabelWhoseVisibilityReadsFalseIsHiddenInRunModeAndShownInDesignMode) {
  auto* label = Made<TDecorLabel>();
  TDPTestLogicPart* visible = BindTo<TDPTestLogicPart>(label->VisibilityProp());
  TDPTestLogicPart* unlocked = BindTo<TDPTestLogicPart>(label->UnlockedProp());
  // Bound visibility and locking act only in run mode. In design mode both are ignored, so that a
  // hidden or locked label can still be seen and selected by the designer.
  entities.SetRunMode(true);
  visible->Report(false);
  unlocked->Report(false);
  EXPECT_FALSE(label->Panel()->Visible());
  EXPECT_FALSE(label->Panel()->Enabled());
  // Locking also removes the focusable option, not just the enabled state, and design mode has to
  // restore both.
  EXPECT_FALSE(label->Panel()->Options() & kpoFocusable);
  entities.SetRunMode(false);
  EXPECT_TRUE(label->Panel()->Visible());
  EXPECT_TRUE(label->Panel()->Enabled());
  EXPECT_TRUE(label->Panel()->Options() & kpoFocusable);
  entities.SetRunMode(true);
  visible->Report(true);
  EXPECT_TRUE(label->Panel()->Visible());
}

TEST_F(DecorEntitiesTest, ABoundCaptionShowsTheDataInRunModeAndTheDesignCaptionBackInDesignMode) {
  auto* label = Made<TDecorLabel>();
  label->SetUserCaption("Итого"_cp);
  TDPTestLogicPart* caption = BindTo<TDPTestLogicPart>(label->CaptionProp());
  // Makes the logical test part deliver its value as text, so Report(true) arrives as the caption
  // "true".
  caption->AsText = true;
  entities.SetRunMode(true);
  caption->Report(true);
  EXPECT_EQ(label->GetCaption(), "true");
  // The data replaces only the displayed caption. The design caption is kept apart from it, which
  // is what allows it to return when run mode ends.
  EXPECT_EQ(label->DesignCaption(), "Итого"_cp);
  entities.SetRunMode(false);
  EXPECT_EQ(label->GetCaption(), "Итого"_cp);
}

TEST_F(DecorEntitiesTest, ATypedCaptionSurvivesDefaultCaptions) {
  auto* label = Made<TDecorLabel>();
  label->SetDefaultCaption("Поле"_cp);
  EXPECT_EQ(label->GetCaption(), "Поле"_cp);
  // A default caption is shown but does not count as typed, so a later default may still replace
  // it. SetUserCaption sets the typed mark, and from then on defaults are ignored.
  EXPECT_FALSE(label->CaptionTyped());
  label->SetUserCaption("Моя метка"_cp);
  label->SetDefaultCaption("Новое поле"_cp);  // what the field's UpdateCaptionLabel does
  EXPECT_EQ(label->GetCaption(), "Моя метка"_cp);
}

// The text set through SetUserCaption is the designer's: a saved and loaded form keeps it, and the
// loaded label still refuses default captions.
TEST_F(DecorEntitiesTest, AUserCaptionIsKeptWhenTheFormIsSavedAndLoaded) {
  auto* label = Made<TDecorLabel>();
  label->SetUserCaption("Добро пожаловать"_cp);
  TObjMaker record;
  SaveEntityTree(record, *label, 0);
  // The original is freed before loading, so the caption found below can come only from the
  // record.
  label->Free();
  TCellPtr cell(record.ExtractObject(true));
  TObjMaker view(cell.get(), false);
  bool errorMark = false;
  TScenarioEntity* loaded = LoadEntityTree(entities, view, nullptr, 0, nullptr, nullptr, errorMark);
  ASSERT_NE(loaded, nullptr);
  // The cast checks that the record restored the right class as well as the texts.
  auto* again = dynamic_cast<TDecorLabel*>(loaded);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(errorMark);
  EXPECT_EQ(again->GetCaption(), "Добро пожаловать"_cp);
  // The typed mark has to survive along with the text, otherwise the default caption set next
  // would overwrite it.
  EXPECT_TRUE(again->CaptionTyped());
  again->SetDefaultCaption("Поле"_cp);
  EXPECT_EQ(again->GetCaption(), "Добро пожаловать"_cp);
  loaded->Free();
}

TEST_F(DecorEntitiesTest, CaptionLabelsSitOnTheirSideAndFollowTheEntity) {
  auto* parent = Made<test::TTreeTestEntity>();
  auto* field = new test::TTreeTestEntity(entities.SessionComponent());
  field->SetSession(&entities);
  field->SetParentEntity(parent);
  field->BuildControl();
  // The field is 100 wide and 20 high, and the positions expected below are worked out from these
  // numbers.
  field->Control()->Bounds = {100, 100, 200, 120};
  struct TCase {
    int32_t Side;
    const char* Name;
  };
  // Side 7 matches none of the four constants. A label must still be created for it, with the same
  // parent, owner, caption and link, but only its width is checked and not its place.
  for (const TCase& c : {TCase{kCaptionLeft, "left"}, TCase{kCaptionAbove, "above"}, TCase{kCaptionRight, "right"},
                         TCase{kCaptionBelow, "below"}, TCase{7, "other"}}) {
    TDecorLabel* label = CreateCaptionLabel(*field, "Имя"_cp, c.Side);
    const TRect r = label->Panel()->BoundsRect();
    const TSize content = label->Panel()->GetContentSize();
    EXPECT_EQ(label->GetParentEntity(), parent) << c.Name;
    EXPECT_EQ(label->Owner(), field->Owner()) << c.Name;
    EXPECT_EQ(label->GetCaption(), "Имя"_cp) << c.Name;
    // The link pairs the label as slave with the field as master through a shared ID. It must not
    // be zero, since two unset IDs would also compare equal.
    EXPECT_NE(label->Link().GetSlaveID(), 0) << c.Name;
    EXPECT_EQ(label->Link().GetSlaveID(), field->Link().GetMasterID()) << c.Name;
    EXPECT_TRUE(label->Panel()->Visible()) << c.Name;
    switch (c.Side) {
      case kCaptionLeft:
        EXPECT_EQ(r.Right, 100 - kDesignGridStep) << c.Name;
        // Centred on the field's height: with content 14 high the top would be 100 + (20 - 14) / 2
        // = 103.
        EXPECT_EQ(r.Top, 100 + (20 - content.cy) / 2) << c.Name;
        break;
      case kCaptionAbove:
        EXPECT_EQ(r.Height(), 20) << c.Name;
        EXPECT_EQ(r.Bottom, 100) << c.Name;  // ends where the field begins
        EXPECT_EQ(r.Left, 100) << c.Name;
        break;
      case kCaptionRight:
        EXPECT_EQ(r.Left, 200 + kDesignGridStep) << c.Name;
        break;
      case kCaptionBelow:
        EXPECT_EQ(r.Top, 120) << c.Name;
        // Centred under the field: with content 40 wide the left edge would be 100 + (100 - 40) /
        // 2 = 130.
        EXPECT_EQ(r.Left, 100 + (100 - content.cx) / 2) << c.Name;
        break;
      default:
        EXPECT_EQ(r.Width(), content.cx) << c.Name;
        break;
    }
    EXPECT_EQ(r.Width(), content.cx) << c.Name;
  }
}

// A caption label follows its entity when the entity alone moves; when their parent scales all its
// children at once (a form opened at a larger screen scale) the label takes its own scaled place and
// is not moved with the entity a second time.
TEST_F(DecorEntitiesTest, ACaptionLabelMovesWithItsEntityButNotTwiceWhenTheParentScales) {
  auto* panel = Made<TDecorPanel>();
  panel->Panel()->SetBounds(0, 0, 400, 300);
  auto* field = new TDecorLabel(entities.SessionComponent());
  field->SetSession(&entities);
  field->SetParentEntity(panel);
  field->BuildControl();
  field->ShowControl();
  // Scaling reaches the field only as a child of the panel's control, so the rest of the test
  // depends on this nesting.
  ASSERT_EQ(field->Panel()->Parent(), panel->Panel());
  field->Panel()->SetBounds(10, 40, 120, 22);
  TDecorLabel* label = CreateCaptionLabel(*field, "Имя"_cp, kCaptionAbove);
  ASSERT_NE(label, nullptr);
  // The label is 20 high and ends at the field's top, so it spans 20 to 40.
  EXPECT_EQ(label->Panel()->BoundsRect(), (TRect{10, 20, 10 + label->Panel()->Width(), 40}));
  // The field moves by 20 both ways, which takes the label from (10, 20) to (30, 40).
  field->Panel()->SetBounds(30, 60, 120, 22);
  EXPECT_EQ(label->Panel()->Left(), 30);
  EXPECT_EQ(label->Panel()->Top(), 40);
  const int width = label->Panel()->Width();
  // Scaling by 3/2 turns the field's (30, 60, 150, 82) into (45, 90, 225, 123) and the label's
  // corner (30, 40) into (45, 60). If the label also followed the field's own move of (15, 30), it
  // would land at (60, 90), on top of the field.
  panel->Panel()->ScaleBy(3, 2);
  EXPECT_EQ(field->Panel()->BoundsRect(), (TRect{45, 90, 225, 123}));
  EXPECT_EQ(label->Panel()->Left(), 45);
  EXPECT_EQ(label->Panel()->Top(), 60);
  EXPECT_LE(label->Panel()->BoundsRect().Bottom, 90);  // still above its field, not over it
  EXPECT_GE(label->Panel()->Width(), width);
}

TEST_F(DecorEntitiesTest, TheKindsBuildTheirPanels) {
  auto* label = Made<TDecorLabel>();
  EXPECT_EQ(label->Panel()->Width(), 100);
  EXPECT_EQ(label->Panel()->Height(), 20);
  EXPECT_EQ(label->Panel()->FrameWidth(), 0);
  EXPECT_EQ(label->GetControl(), label->Panel());
  // The comparison with the whole mask requires all three options at once; testing for a nonzero
  // result would pass with just one of them.
  const uint32_t common = kpoDesignSelect | kpoDesignAware | kpoFullRepaintOnResize;
  EXPECT_EQ(label->Panel()->Options() & common, common);
  auto* panel = Made<TDecorPanel>();
  EXPECT_EQ(panel->Panel()->Options() & (kpoDesignGrid | kpoRubberBand), kpoDesignGrid | kpoRubberBand);
  EXPECT_EQ(panel->Panel()->Frame(), fsSunken);
  EXPECT_EQ(panel->IsContainer(), 0);  // no parent
  EXPECT_EQ(label->IsContainer(), 0);
  // Finding the class by name depends on the registration made in SetUp.
  EXPECT_EQ(&EntityClassList().FindClass("TDecorImage"), &TDecorImage::StaticClass());
}

TEST_F(DecorEntitiesTest, ThePluginOwnsTheThreeCreationCommands) {
  TDecorEntityPlugin plugin(nullptr);
  struct TCase {
    TDesignAction* Action;
    std::string_view Name, Caption, Image;
  };
  for (const TCase& c : {TCase{plugin.PanelAction(), kCreatePanelActionName, "Создать панель 1"_cp, "panel"},
                         TCase{plugin.ImageAction(), kCreateImageActionName, "Создать картинку"_cp, "image"},
                         TCase{plugin.LabelAction(), kCreateLabelActionName, "Создать метку 1"_cp, "text"}}) {
    EXPECT_EQ(c.Action->Name(), c.Name);
    EXPECT_EQ(c.Action->Caption(), c.Caption);
    // Kinds is a bit mask, and 4 is bit 2, so the three commands are offered for kind 2 only.
    EXPECT_EQ(c.Action->Kinds(), 4);
  }
  EXPECT_EQ(plugin.CreateDecor(TDecorLabel::StaticClass()), nullptr);  // no session, nothing selected
}

}  // namespace
}  // namespace kx
