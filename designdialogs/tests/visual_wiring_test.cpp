// The visual property editor where the layers below reach it through the design-dialog seam: the faces
// themselves, the text options of grid and tree columns, the Gantt band's visual page, the designer's
// "Визуальные свойства" over selected entities, and the object map's elements and templates.
#include <memory>
#include <optional>

#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/kx_memo.h"
#include "controls/spin_edit.h"
#include "controls/tab_control.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/dp_tree.h"
#include "dataparts/dp_tree_pages.h"
#include "dataparts/grid_pages.h"
#include "designdialogs/tests/design_world.h"
#include "designdialogs/visual_dialogs.h"
#include "designdialogs/visual_editor.h"
#include "designdialogs/visual_selectors.h"
#include "foundation/obj_maker.h"
#include "reports/dmap.h"
#include "reports/dmap_templates.h"
#include "reports/dmap_views.h"
#include "scenario/decor_entities.h"
#include "scenario/std_scenario_actions.h"
#include "scenario/tests/data_part_world.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::test {
namespace {

// Swaps the colour dialog hook for one that answers at once, so a test can call ChooseColor on a
// selector without a modal dialog waiting for a user.
class VisualWiringTest : public DesignWorld {
 protected:
  // The base fixture comes up first. The hook captures this fixture, so it must not stay installed
  // once the test ends.
  void SetUp() override {
    DesignWorld::SetUp();
    ColorChooser() = [this](platform::TControl*, platform::TColor& color) {
      color = answerColor;
      return true;
    };
  }
  // Puts the real colour dialog back before the base tears down; otherwise the hook would keep a
  // lambda pointing at a destroyed fixture.
  void TearDown() override {
    ColorChooser() = [](platform::TControl* anchor, platform::TColor& color) { return RunColorDialog(anchor, color); };
    DesignWorld::TearDown();
  }
  // Returns the first selector whose control is a T, or null when there is none. The faces in the
  // list keep the ownership, so the pointer is good only as long as they are.
  template <class T>
  static T* SelectorIn(const std::vector<std::unique_ptr<IVisualEditor>>& selectors) {
    for (const auto& face : selectors)
      if (auto* s = dynamic_cast<T*>(&face->Control())) return s;
    return nullptr;
  }
  // Read when the hook runs, not when it is installed, so a test may change it before pressing a
  // colour button.
  platform::TColor answerColor = 0x00C000;
};

// Goes through the DesignDialogs seam for the editor and each selector kind, then drives one
// selector through its face to see that binding reads the panel and pressing writes to it.
TEST_F(VisualWiringTest, TheFacesBuildTheEditorAndMakeSelectorsOfTheirKindInTheGivenGroup) {
  auto* panel = new TKxImagePanel(form);
  panel->SetParent(desktop);
  panel->Text().SetTextStyle(tsHorizAlignCenter);
  std::unique_ptr<IVisualEditor> editor = DesignDialogs()->CreateVisualEditor(form);
  ASSERT_NE(editor, nullptr);
  {
    // The list dies at the end of this block, before the editor is looked at, so an editor that
    // merely pointed at the caller's list would be caught. The same is done with the selector face
    // below.
    TControlList temporary;
    temporary.Items.push_back(panel);
    editor->SetControls(temporary);
  }
  // A cast to a reference throws when the face wraps some other control, so a wrong class fails
  // the test here.
  auto& built = dynamic_cast<TKxVisualEditor&>(editor->Control());
  EXPECT_EQ(built.Tabs()->GetTabCount(), 4);
  EXPECT_FALSE(built.Visible()) << "the caller shows it";

  // Each row pairs a kind and a mode with the expected class. The mode given to
  // CreateVisualSelector has to come back as the selector's Group: 3 for the four text kinds, 1
  // for the colour.
  struct TCase {
    TVisualSelectorKind Kind;
    uint8_t Mode;
    const TClassInfo* Class;
  } cases[] = {{TVisualSelectorKind::Font, 3, &TFontSelector::StaticClass()},
               {TVisualSelectorKind::TextAlign, 3, &TTextAlignSelector::StaticClass()},
               {TVisualSelectorKind::TextBorder, 3, &TTextBorderSelector::StaticClass()},
               {TVisualSelectorKind::Text, 3, &TTextSelector::StaticClass()},
               {TVisualSelectorKind::Color, 1, &TColorSelector::StaticClass()}};
  for (const TCase& c : cases) {
    std::unique_ptr<IVisualEditor> face = DesignDialogs()->CreateVisualSelector(form, c.Kind, c.Mode);
    ASSERT_NE(face, nullptr);
    auto& selector = dynamic_cast<TCustomSelector&>(face->Control());
    // Compares the addresses of class records, so the selector must be of exactly this class; a
    // descendant would not pass.
    EXPECT_EQ(&selector.ClassType(), c.Class);
    EXPECT_EQ(selector.Group, c.Mode);
  }
  // A selector keeps its own copy of a list bound through the face, and binding again reloads it.
  std::unique_ptr<IVisualEditor> face = DesignDialogs()->CreateVisualSelector(form, TVisualSelectorKind::TextAlign, 3);
  auto& align = dynamic_cast<TTextAlignSelector&>(face->Control());
  {
    TControlList temporary;
    temporary.Items.push_back(panel);
    face->SetControls(temporary);
  }
  // Row 0 is the horizontal alignment, with left, centre and right at 0, 1 and 2. The panel was
  // centred at the start, which gives 1.
  EXPECT_EQ(align.PressedIndex(0), 1);
  // The style is changed behind the selector's back, so the 2 expected below can come only from
  // the second SetControls reading the panel again.
  panel->Text().SetTextStyle(tsHorizAlignRight);
  face->SetControls(TControlList{{panel}});
  EXPECT_EQ(align.PressedIndex(0), 2);
  align.Press(0, 0);
  EXPECT_EQ(panel->Text().TextStyle(), tsHorizAlignLeft);
}

// Loads a text container into the editor, changes two settings through the selectors and stores
// into a fresh container, to see both the changes and the untouched settings arrive.
TEST_F(VisualWiringTest, TheTextOptionsEditorShowsLoadedOptionsAndStoresTheChanges) {
  auto* page = new TKxPanel(form);
  page->SetParent(desktop);
  page->SetBounds(0, 0, 400, 400);
  TTextOptsEditor editor(page, page, page, 8);
  ASSERT_EQ(editor.Selectors().size(), 3u);
  // With 8 as the starting top, three rows of 26 would end at 86; the result must lie beyond that.
  EXPECT_GT(editor.NextTop(), 8 + 3 * 26) << "each selector as high as its content";
  TKxTextContainer options;
  // Bottom alignment shows as index 2 in row 1. The ellipsis flag is not touched by the steps
  // below, so it tests that Store carries over what the user left alone.
  options.SetTextStyle(tsVertAlignBottom | tsEllipsis);
  // Borders are whole numbers here and hundredths in the fields: the left border 5 is expected as
  // 0.05, and 0.1 typed for the top comes back as 10.
  options.SetBorders(TRect{5, 0, 0, 0});
  editor.Load(options);
  auto* align = SelectorIn<TTextAlignSelector>(editor.Selectors());
  auto* borders = SelectorIn<TTextBorderSelector>(editor.Selectors());
  ASSERT_TRUE(align && borders);
  EXPECT_EQ(align->PressedIndex(1), 2) << "the loaded options show";
  EXPECT_DOUBLE_EQ(borders->Field(0)->Value(), 0.05);
  align->Press(0, 1);
  borders->Field(1)->SetValue(0.1);
  // An empty container, not the loaded one, so whatever is checked below was written by Store.
  TKxTextContainer stored;
  editor.Store(stored);
  EXPECT_EQ(stored.TextStyle(), tsHorizAlignCenter | tsVertAlignBottom | tsEllipsis);
  EXPECT_EQ(stored.Borders().Top, 10);
  EXPECT_EQ(stored.Borders().Left, 5);
}

// Edits a column's caption in the dialog and checks that the column changes at Apply and not
// earlier.
TEST_F(VisualWiringTest, TheTreeColumnDialogEditsTheTextWithFourSelectors) {
  auto* dialog = new TDPColumnPropDialog(form);
  dialog->SetParent(desktop);
  TDPTreeColumn column;
  column.Text().SetText("Сумма"_cp);
  column.Width = 120;
  dialog->SetColumn(&column);
  ASSERT_EQ(dialog->Editor().Selectors().size(), 4u);
  auto* text = SelectorIn<TTextSelector>(dialog->Editor().Selectors());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Memo()->Text().Text(), std::string("Сумма"_cp));
  EXPECT_GE(dialog->Height(), dialog->Editor().NextTop()) << "the dialog holds every selector";
  text->Memo()->Text().SetText("Итого"_cp);
  // The text is set from code, so the change is announced by hand before the test looks at the
  // column and applies.
  text->Memo()->TextChanged(0);
  EXPECT_EQ(column.Text().Text(), std::string("Сумма"_cp)) << "nothing before OK";
  dialog->Apply();
  EXPECT_EQ(column.Text().Text(), std::string("Итого"_cp));
  EXPECT_EQ(column.Width, 120);
}

// Checks that the page works on its own preview, leaves the band alone until ApplyChanges, and
// then writes back the colour and label style without the preview's text.
TEST_F(VisualWiringTest, TheGanttBandPageEditsTheBandColourAndItsLabelLook) {
  TGanttBand band;
  band.Color = 0x0000C0;
  band.Name = "План"_cp;
  // Differs from the band's name on purpose: the preview shows the name, so a page that stored the
  // preview's text with its style would overwrite this one and fail the last check.
  band.LabelOpts().SetText("шаблон");
  auto* page = new TGanttBandVisualPage(form);
  page->SetParent(desktop);
  page->SetBand(&band);
  page->LoadValues();
  EXPECT_EQ(page->Preview()->Color(), platform::TColor(0x0000C0));
  EXPECT_EQ(page->Preview()->Text().Text(), band.Name);
  EXPECT_GT(page->List()->Items().Count(), 0);
  TColorSelector* colour = nullptr;
  TTextAlignSelector* align = nullptr;
  // Looks through the page's direct children and keeps the first selector of each kind; later ones
  // of the same kind are passed over.
  for (int i = 0; i < page->ControlCount(); ++i) {
    if (!colour) colour = dynamic_cast<TColorSelector*>(page->Controls(i));
    if (!align) align = dynamic_cast<TTextAlignSelector*>(page->Controls(i));
  }
  ASSERT_TRUE(colour && align);
  // The hook answers with answerColor, which differs from the band's 0x0000C0, so an early write
  // would be seen by the next check.
  colour->ChooseColor();
  align->ShadowBox()->SetChecked(true);
  EXPECT_EQ(band.Color, platform::TColor(0x0000C0)) << "nothing before the page applies";
  page->ApplyChanges();
  EXPECT_EQ(band.Color, answerColor);
  EXPECT_TRUE(band.LabelOpts().TextStyle() & tsShadow);
  EXPECT_EQ(band.LabelOpts().Text(), "шаблон") << "the label's own text stays";
}

// Follows a colour from the editor into the element's saved visual record, and from a copy of that
// record onto the panel of a second element.
TEST_F(VisualWiringTest, AMapTemplatesPanelEditedByTheEditorKeepsItsLookInTheVisualProperty) {
  auto* owner = new platform::TComponent(nullptr);
  auto* element = new TTextDMapAttr(owner);
  element->CreateControl();
  TKxImagePanel* panel = element->Panel();
  ASSERT_NE(panel, nullptr);
  auto* editor = new TKxVisualEditor(form);
  editor->SetParent(desktop);
  editor->BuildFor(TControlList{{panel}});
  for (TCustomSelector* selector : editor->SelectorsOf(kGroupBackground))
    if (auto* colour = dynamic_cast<TColorSelector*>(selector)) colour->ChooseColor();
  // The maker's own content is not examined. Saving matters for its effect on the element, whose
  // Visual().Record must be filled afterwards.
  TObjMaker record;
  element->SaveToMaker(record);
  ASSERT_NE(element->Visual().Record, nullptr);

  auto* copy = new TTextDMapAttr(owner);
  // The copy gets its own clone of the cell, because each element's Record frees what it holds and
  // sharing one cell would free it twice.
  copy->Visual().Record.reset(CloneCell(element->Visual().Record.get()));
  // The control is created first, so that ApplyProperties has a panel to put the recorded colour
  // on.
  copy->CreateControl();
  copy->ApplyProperties();
  EXPECT_EQ(copy->Panel()->Color(), answerColor);
  owner->Free();
}

// ---- the designer's command and the object map, over entities of a session

const std::string kLabelGuid = "{00000000-0000-0000-0000-00000000000A}";
// Serves both as the form address's IDT and as the answer of the map's superclass hook, so the two
// agree.
constexpr int32_t kSuper = 30;

// A text data part whose MakeAtom hook hands out a new TAtomExternal on each call.
class TVisualMapPart : public TDPTestTextPart {
  KX_CLASS(TVisualMapPart, TDPTestTextPart)
 public:
  explicit TVisualMapPart(platform::TComponent* owner) : TDPTestTextPart(owner) {
    MakeAtom = [] { return std::make_unique<TAtomExternal>(); };
  }
};

// Brings up the image unit, a designer session and the design dialogs together, so commands of the
// scenario layer reach the real visual editor.
class VisualDesignerTest : public DataPartFixture {
 protected:
  // The image unit, its store and the system images are in place before the base fixture starts;
  // the control and entity classes are registered after it, before a test makes its first entity.
  void SetUp() override {
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<kx::testing::TMemoryImageStore>("System", "sys"), 2);
    InstallDefaultSysImages();
    DataPartFixture::SetUp();
    RegisterControls();
    RegisterTreeTestClasses();
    RegisterDecorEntityClasses();
    StartDesignDialogs();
    ColorChooser() = [](platform::TControl*, platform::TColor& color) {
      color = 0x00C000;
      return true;
    };
  }
  // Undoes SetUp from the last step to the first: colour hook, design dialogs, base fixture and
  // finally the image unit.
  void TearDown() override {
    ColorChooser() = [](platform::TControl* anchor, platform::TColor& color) { return RunColorDialog(anchor, color); };
    EndDesignDialogs();
    DataPartFixture::TearDown();
    DoneImageUnit();
  }
  // Makes an entity owned by its parent, or by the session's component when there is none. Session
  // and parent are set before BuildControl, so the control is built with both known. The caller
  // does not free the result.
  template <class T>
  T* Made(TScenarioEntity* parent) {
    auto* entity = new T(parent ? static_cast<platform::TComponent*>(parent) : entities.SessionComponent());
    entity->SetSession(&entities);
    if (parent) entity->SetParentEntity(parent);
    entity->BuildControl();
    entity->ShowControl();
    return entity;
  }
  // Runs each colour selector of the background group; with the hook from SetUp each of them picks
  // 0x00C000.
  static void ChooseBackground(TKxVisualEditor& editor) {
    for (TCustomSelector* selector : editor.SelectorsOf(kGroupBackground))
      if (auto* colour = dynamic_cast<TColorSelector*>(selector)) colour->ChooseColor();
  }
};

TEST_F(VisualDesignerTest, TheDesignersCommandOpensTheRealEditorOverTheSelectedEntities) {
  auto* plugin = new TStdScenarioActionsPlugin(nullptr);
  auto* root = Made<TDecorPanel>(nullptr);
  root->Panel()->SetParent(desktop);
  root->Panel()->SetBounds(0, 0, 400, 300);
  auto* first = Made<TDecorLabel>(root);
  auto* second = Made<TDecorLabel>(root);
  entities.Selection().Add(first);
  entities.Selection().Add(second);
  // The second label was added last but is made primary, so the editor is expected to list its
  // panel first: second, then first.
  entities.Selection().SetPrimary(second);
  plugin->ShowVisualProps(entities);
  ASSERT_NE(plugin->VisualEditor(), nullptr);
  auto* editor = dynamic_cast<TKxVisualEditor*>(&plugin->VisualEditor()->Control());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->ControlList().Items, (std::vector<TObject*>{second->Panel(), first->Panel()}));
  EXPECT_TRUE(editor->Visible());
  ChooseBackground(*editor);
  EXPECT_EQ(first->Panel()->Color(), platform::TColor(0x00C000));
  EXPECT_EQ(second->Panel()->Color(), platform::TColor(0x00C000));
  // The plugin was made without an owner, so the test frees it itself, while the session is still
  // up.
  plugin->Free();
}

TEST_F(VisualDesignerTest, TheMapsCommandEditsTheSelectedElementsInAModalEditor) {
  // Stands in for loading a form: it builds a resource entity holding one text element, whose GUID
  // is the key FindTemplate uses below.
  TDMapProps::FormLoader() = [](const TOMFormAddr&) -> TCustomScenarioEntity* {
    auto* resource = new TTreeTestFormEntity(nullptr);
    auto* element = new TTextDMapAttr(resource);
    element->SetParentEntity(resource);
    element->SetGuid(kLabelGuid);
    element->SetTemplateName("Метка"_cp);
    return resource;
  };
  // The class registry outlives a single test, so the class is registered only when it is not
  // there yet.
  if (!DataPartClasses().FindClassOrNil(TVisualMapPart::StaticClass().Name()))
    DataPartClasses().RegisterClass(TVisualMapPart::StaticClass());
  entities.RunMode = true;
  auto formEntity = std::make_unique<TTreeTestFormEntity>(nullptr);
  formEntity->SetDirectory(std::make_unique<TDSDirectory>());
  ds->SetDirectoryIndex(1);
  ds->SetDirectory(formEntity->GetDirectory());
  auto map = std::make_unique<TDMap>(nullptr);
  map->SetParentEntity(formEntity.get());
  map->SetSession(&entities);
  map->SetDataSource(ds);
  map->SetDataPart(std::make_unique<TVisualMapPart>(nullptr));
  map->BuildControl();
  TOMFormAddr address;
  address.IDT = kSuper;
  address.UIDF = StringToGUID(kLabelGuid);
  map->Settings().SetFormAddr(&address);
  map->SuperclassIDTHook = [] { return kSuper; };
  // Both views come from the same template, so selection is the one thing the test makes different
  // between them.
  TDMapViewCustom* one = map->CreateView(map->Settings().FindTemplate(kLabelGuid));
  TDMapViewCustom* other = map->CreateView(map->Settings().FindTemplate(kLabelGuid));
  ASSERT_TRUE(one && other);
  const platform::TColor untouched = other->Color();
  one->SetSelected(true);

  TKxVisualEditor* shown = nullptr;
  // EditVisualProps does not return until the editor closes, so the steps are queued beforehand
  // and run while it is open: the first finds and uses the editor, the second closes it.
  Steps({[&] {
           for (int i = 0; i < form->ControlCount() && !shown; ++i)
             shown = dynamic_cast<TKxVisualEditor*>(form->Controls(i));
           ASSERT_NE(shown, nullptr);
           EXPECT_EQ(shown->ControlList().Items, (std::vector<TObject*>{one}));
           ChooseBackground(*shown);
         },
         [&] { shown->Close(); }});
  map->EditVisualProps();
  StopSteps();
  // A failed ASSERT inside a step leaves only that lambda, so the outer test checks again that the
  // editor was found.
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(one->Color(), platform::TColor(0x00C000));
  EXPECT_EQ(other->Color(), untouched) << "only the selected element";
  // The map goes before the form entity that is its parent, and the loader hook is cleared last so
  // that it does not reach other tests.
  map.reset();
  formEntity.reset();
  TDMapProps::FormLoader() = nullptr;
}

}  // namespace
}  // namespace kx::test
