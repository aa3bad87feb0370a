// The data-source property in a local client session: which sources the combo offers for the designer
// selection, a bound source from elsewhere shown as an extra item, the question before a source is
// replaced (No leaves the entity alone), the toolbar editor's disabled state, and the adapter's reach.
//
// The world: form A with directory [A1, -, A3] holding entities a1, a2 and a sub-panel that keeps a
// directory of its own [S1] with entity s1 inside; form B with directory [B1] holding b1.
#include "designer/ds_select_prop.h"

#include <memory>

#include "controls/button.h"
#include "designer/property_framework.h"
#include "designer/std_props.h"
#include "scenario/data_source.h"
#include "scenario/sc_selection.h"
#include "scenario/scenario_entity.h"
#include "scenario/tests/session_fixture.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

using props::TCPropDSSelect;
using props::TDSSelectAdapter;
using props::TSelectDSCombo;

class TDSSEntity : public TScenarioEntity {
  KX_CLASS(TDSSEntity, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  // The kind is a plain field, so a test can give parent and child any combination when it probes
  // the adapter.
  int32_t EntityKind() const override { return Kind; }
  int32_t Kind = 0;
};

class DSSelectPropTest : public SessionFixture {
 protected:
  // The property manager and the adapter are in place before the application starts. Both global
  // hooks are saved first so that TearDown can put them back for other tests.
  void SetUp() override {
    SessionFixture::SetUp();
    props::StartPropMan();
    props::RegisterDSSelectAdapter();
    savedQuestion = props::DSChangeQuestion();
    // The replacement question opens no dialog. It records "caption|text" and returns the current
    // answer, so a test can count the questions and choose Yes or No beforehand.
    props::DSChangeQuestion() = [this](std::string_view caption, std::string_view text, TObject*) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
    savedRunner = props::DSPropsRunner();
    MakeInitializedApp();
    ASSERT_EQ(StartError(Designer()), "");
    formA = Entity(nullptr, true);
    a1 = Entity(formA);
    a2 = Entity(formA);
    sub = Entity(formA, true);
    s1 = Entity(sub);
    formB = Entity(nullptr, true);
    b1 = Entity(formB);
    // Indexes 1 and 3 leave slot 2 of form A's directory empty, which lets a test see that the
    // combo skips the gap.
    dsA1 = Source(*formA, 1, "A1");
    dsA3 = Source(*formA, 3, "A3");
    dsS1 = Source(*sub, 1, "S1");
    dsB1 = Source(*formB, 1, "B1");
  }
  // The order matters. The property selection goes first, while its entities still exist, and the
  // client selection is emptied while the application is alive. The sources are freed next, then
  // the entities in reverse order of creation, so children go before their parents.
  void TearDown() override {
    selection.reset();
    props::DSChangeQuestion() = savedQuestion;
    props::DSPropsRunner() = savedRunner;
    Select({});
    for (TCustomDataSource* s : sources) s->Free();
    for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Free();
    app.reset();
    props::EndPropMan();
    SessionFixture::TearDown();
  }
  // A form entity (or a panel keeping a directory) when `directory`, else a plain one, under the parent.
  TDSSEntity* Entity(TDSSEntity* parent, bool directory = false) {
    // The entity has no owner. The made list is what gets it freed, so each entity of the world
    // must come through here.
    auto* e = new TDSSEntity(nullptr);
    made.push_back(e);
    if (parent) e->SetParentEntity(parent);
    if (directory) e->SetDirectory(std::make_unique<TDSDirectory>());
    // Only a top-level entity with a directory becomes a form. The sub-panel has a parent, so it
    // keeps its own directory without the form flag.
    if (directory && !parent) e->SetStateFlags(e->GetStateFlags() | kEntityForm);
    return e;
  }
  // The owner should be an entity created with a directory, since the source joins the one the
  // owner returns. The source is recorded in the sources list, which TearDown frees.
  TCustomDataSource* Source(TDSSEntity& owner, int32_t index, std::string_view name) {
    auto* s = new TCustomDataSource(nullptr);
    sources.push_back(s);
    s->SetName(name);
    s->SetDirectoryIndex(index);
    s->SetDirectory(owner.GetDirectory());
    return s;
  }
  void Select(std::initializer_list<TDSSEntity*> selected) {
    // The local hides the fixture member of the same name: this is the client session's selection
    // of entities, the other holds the properties read by PropOf.
    TScenarioSelection& selection = ClientSession()->Selection();
    while (selection.GetCount() > 0) selection.Remove(selection.GetItem(0));
    for (TDSSEntity* e : selected) selection.Add(e);
  }
  // Collects the sources in combo order. An item whose Data is not a data source comes out as
  // nullptr, so an unexpected item makes the comparison fail instead of being dropped.
  static std::vector<TCustomDataSource*> Offered(const TSelectDSCombo& combo) {
    std::vector<TCustomDataSource*> offered;
    for (int32_t i = 0; i < combo.GetCount(); ++i) offered.push_back(dynamic_cast<TCustomDataSource*>(combo.GetItem(i)->Data));
    return offered;
  }
  // Returns nullptr when the combo does not offer the source. Passing that on to SetSelectedItem
  // would clear the choice, so callers ask for sources they know are offered.
  static TKxComboItem* ItemOf(const TSelectDSCombo& combo, TCustomDataSource* source) {
    for (int32_t i = 0; i < combo.GetCount(); ++i)
      if (combo.GetItem(i)->Data == source) return combo.GetItem(i);
    return nullptr;
  }
  // The entity's data-source property, read.
  TCPropDSSelect& PropOf(TDSSEntity* entity) {
    // The property belongs to this selection. The returned reference stays valid until the next
    // PropOf call or TearDown, both of which replace or reset the selection.
    selection.reset(props::PropMan()->GetComponentProps(entity));
    auto* prop = dynamic_cast<TCPropDSSelect*>(props::FindProp(*selection->CommonProps(), props::kDSSelectPropId));
    EXPECT_NE(prop, nullptr);
    // Reads the entity's present source into the property, so bind the entity before calling
    // PropOf.
    prop->RequestRead();
    return *prop;
  }

  TDSSEntity *formA, *a1, *a2, *sub, *s1, *formB, *b1;
  TCustomDataSource *dsA1, *dsA3, *dsS1, *dsB1;
  std::vector<TDSSEntity*> made;
  std::vector<TCustomDataSource*> sources;
  std::unique_ptr<props::TSelectionProps> selection;
  std::vector<std::string> questions;
  // The default is No, so a test that expects a replacement to go through has to set it to true.
  bool answer = false;
  props::TDSChangeQuestion savedQuestion;
  props::TDSPropsRunner savedRunner;
};

TEST_F(DSSelectPropTest, TheComboOffersTheSourcesOfTheOneDirectoryTheSelectionShares) {
  struct TCase {
    const char* What;
    std::vector<TDSSEntity*> Selected;
    std::vector<TCustomDataSource*> Offered;
  } cases[] = {
      {"two entities of one form: its sources in index order, the empty slot skipped", {a1, a2}, {dsA1, dsA3}},
      {"the sub-panel's entity: the sub-panel's directory", {s1}, {dsS1}},
      {"entities of two directories: nothing", {a1, s1}, {}},
      {"entities of two forms: nothing", {a1, b1}, {}},
      {"nothing selected: nothing", {}, {}},
  };
  TSelectDSCombo combo(nullptr);
  for (const TCase& c : cases) {
    // The cases keep vectors, while Select takes an initializer list, so the selection is emptied
    // and refilled here by hand.
    TScenarioSelection& sel = ClientSession()->Selection();
    while (sel.GetCount() > 0) sel.Remove(sel.GetItem(0));
    for (TDSSEntity* e : c.Selected) sel.Add(e);
    // Two forms are asked before the selection's posted pruning keeps only the last one's entities.
    ASSERT_EQ(sel.GetCount(), static_cast<int32_t>(c.Selected.size())) << c.What;
    // The combo stands alone, without a property or an editor, and takes its list straight from
    // the client selection at this moment. It has to be filled again for each case.
    combo.FillDataSources();
    EXPECT_EQ(Offered(combo), c.Offered) << c.What;
    // Lets the posted pruning run now, so it cannot fall into the next case and remove entities
    // that were just selected.
    Run();
  }
  EXPECT_EQ(ClientSession()->Selection().GetCount(), 0);
}

TEST_F(DSSelectPropTest, ABoundSourceOutsideTheDirectoryShowsAsAnExtraItem) {
  // The source belongs to form B, while a1 lies in form A, so the directory the combo lists does
  // not contain it.
  a1->SetDataSource(dsB1);
  Select({a1});
  TCPropDSSelect& prop = PropOf(a1);
  EXPECT_EQ(prop.Value(), dsB1);
  std::unique_ptr<props::TComPropEditor> editor(prop.NewListEditor());
  // The combo is part of the editor, so this reference is good only as long as the editor lives.
  auto& combo = dynamic_cast<props::TDSSelectListEditor&>(*editor).Combo();
  // The directory's own sources come first in index order, and the foreign one is added at the
  // end.
  EXPECT_EQ(Offered(combo), (std::vector<TCustomDataSource*>{dsA1, dsA3, dsB1}));
  EXPECT_EQ(combo.GetDataSource(), dsB1);
  EXPECT_EQ(combo.SelectedItem()->Text(), "B1");
  EXPECT_EQ(combo.Height(), 21);
  EXPECT_TRUE(questions.empty()) << "showing the value commits nothing";

  // "Свойства источника" works on the selected source, and only while there is one.
  EXPECT_TRUE(combo.PropsAction()->Enabled());
  TCustomDataSource* opened = nullptr;
  platform::TControl* near = nullptr;
  // The hook stands in for opening the source's properties and records what it was given. It
  // captures locals by reference, which holds because it is called only within this test and
  // TearDown restores the saved one.
  props::DSPropsRunner() = [&](TCustomDataSource& source, platform::TControl* anchor) {
    opened = &source;
    near = anchor;
  };
  combo.PropsAction()->Execute();
  EXPECT_EQ(opened, dsB1);
  EXPECT_EQ(near, combo.PropsButton());
  // Setting the property also updates the attached editor: the combo loses its source, and with it
  // the action loses what it works on.
  prop.SetValue(nullptr);
  EXPECT_EQ(combo.GetDataSource(), nullptr);
  EXPECT_FALSE(combo.PropsAction()->Enabled());
}

TEST_F(DSSelectPropTest, ReplacingASourceAsksFirstAndNoLeavesTheEntityOnItsOldSource) {
  a1->SetDataSource(dsA1);
  Select({a1});
  TCPropDSSelect& prop = PropOf(a1);
  std::unique_ptr<props::TComPropEditor> editor(prop.NewListEditor());
  auto& combo = dynamic_cast<props::TDSSelectListEditor&>(*editor).Combo();
  const std::string question = std::string("Смена источника данных|Будут сброшены настройки атрибутов. Продолжить?"_cp);

  answer = false;
  // Selecting an item in code commits just as a user's choice does: the entity already has a
  // source, so the question comes first, and the answer decides whether anything is written.
  combo.SetSelectedItem(ItemOf(combo, dsA3));
  EXPECT_EQ(questions, std::vector<std::string>{question});
  EXPECT_EQ(a1->GetDataSource(), dsA1) << "No writes nothing";
  EXPECT_EQ(prop.Value(), dsA1);
  EXPECT_EQ(combo.GetDataSource(), dsA3) << "the combo keeps the choice until it shows the value again";
  // Showing the value puts the combo back on dsA1. That also makes the next selection of dsA3 a
  // real change, which asks again.
  editor->ShowValue();
  EXPECT_EQ(combo.GetDataSource(), dsA1);

  answer = true;
  combo.SetSelectedItem(ItemOf(combo, dsA3));
  // The list still holds the question answered with No, so the second one brings it to two.
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(a1->GetDataSource(), dsA3);

  // Clearing the choice, and choosing for an entity without a source, ask nothing.
  questions.clear();
  // The answer is No on purpose: if either step below did ask, the entity would keep its old value
  // and the check after it would fail.
  answer = false;
  combo.SetSelectedItem(nullptr);
  EXPECT_EQ(a1->GetDataSource(), nullptr);
  // The entity lost its source in the step before, so there are no attribute settings of an old
  // source to reset and no reason to ask.
  combo.SetSelectedItem(ItemOf(combo, dsA1));
  EXPECT_EQ(a1->GetDataSource(), dsA1);
  EXPECT_TRUE(questions.empty());
}

TEST_F(DSSelectPropTest, TheToolbarEditorDisabledClearsTheValueAndCommitsNothing) {
  a1->SetDataSource(dsA1);
  Select({a1});
  TCPropDSSelect& prop = PropOf(a1);
  std::unique_ptr<props::TComPropEditor> editor(prop.NewToolbarEditor());
  auto& combo = dynamic_cast<props::TDSSelectTBEditor&>(*editor).Combo();
  editor->ShowValue();
  EXPECT_EQ(combo.GetDataSource(), dsA1);
  EXPECT_EQ(combo.Hint(), std::string("Источник данных"_cp));
  EXPECT_EQ(combo.Constraints().MinWidth(), 200);

  // Disabling affects the property and its editor, not the entity. The property's value becomes
  // nullptr while a1 stays bound to dsA1, as the check after the selection shows.
  prop.SetEnabled(false);
  EXPECT_EQ(prop.Value(), nullptr) << "disabling clears the value";
  EXPECT_FALSE(combo.Enabled());
  EXPECT_EQ(combo.SelectedItem(), nullptr);
  // The entity has a source, so a commit here would either raise the question or change the
  // entity. Both are checked below.
  combo.SetSelectedItem(ItemOf(combo, dsA3));
  EXPECT_EQ(a1->GetDataSource(), dsA1) << "a disabled editor commits nothing";
  EXPECT_TRUE(questions.empty());

  prop.SetEnabled(true);
  EXPECT_TRUE(combo.Enabled());
  // Disabling dropped the property's value, so it is read from the entity again. This works
  // because the entity kept dsA1 all along.
  prop.RequestRead();  // the next refresh
  EXPECT_EQ(combo.GetDataSource(), dsA1);
  combo.SetSelectedItem(nullptr);
  EXPECT_EQ(a1->GetDataSource(), nullptr) << "enabled again, it commits";
}

TEST_F(DSSelectPropTest, ThePropertyIsNeverStoredAndTheAdapterSkipsConstructorEntities) {
  TCPropDSSelect& prop = PropOf(a1);
  EXPECT_EQ(prop.Caption, std::string("Источник данных"_cp));
  EXPECT_EQ(prop.Category, std::string("Источники данных"_cp));
  EXPECT_EQ(prop.Image, "");
  EXPECT_EQ(prop.ValueAsCell(), nullptr);
  prop.SetValue(dsA1);
  const TCellPtr cell(MakeIntCell(7));
  // The property has no cell form in either direction: it returns no cell above, and an integer
  // cell here leaves the value as it was.
  prop.SetValueFromCell(cell.get());
  EXPECT_EQ(prop.Value(), dsA1) << "a cell sets nothing";
  std::unique_ptr<props::TComPropCustom> text(props::TComPropCustom::Create<props::TCPropString>("X", "", "", ""));
  // Assign accepts a property of its own type; a string property makes it throw instead of being
  // ignored.
  EXPECT_THROW(prop.Assign(*text), EInvalidCast);

  // A source freed while the property holds it leaves no dangling value.
  auto* gone = Source(*formB, 2, "B2");
  prop.SetValue(gone);
  // The source leaves the list before it is freed here, otherwise TearDown would free it a second
  // time.
  std::erase(sources, gone);
  gone->Free();
  EXPECT_EQ(prop.Value(), nullptr);

  struct TCase {
    int32_t Kind, ParentKind;
    // In these cases an entity with a kind of its own is judged by that kind: 2, 3 and 4 are
    // accepted and 1 is refused. Kind 0 takes the parent's verdict, so 0 under 1 is refused, while
    // 2 under 1 is accepted.
    bool Supported;
  } cases[] = {{0, 0, true}, {2, 0, true}, {3, 0, true}, {4, 0, true}, {1, 0, false}, {0, 1, false}, {2, 1, true}};
  for (const TCase& c : cases) {
    // Each case gets a new pair. Both are recorded by Entity, so TearDown frees the child before
    // its parent.
    TDSSEntity* parent = Entity(nullptr);
    parent->Kind = c.ParentKind;
    TDSSEntity* child = Entity(parent);
    child->Kind = c.Kind;
    EXPECT_EQ(TDSSelectAdapter::Supports(child), c.Supported) << c.Kind << " under " << c.ParentKind;
  }
  EXPECT_FALSE(TDSSelectAdapter::Supports(dsA1)) << "no scenario entity";
  EXPECT_FALSE(TDSSelectAdapter::Supports(nullptr));
}

}  // namespace
}  // namespace kx::testing
