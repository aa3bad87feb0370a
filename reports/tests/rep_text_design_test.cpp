// The text report design view in a designer's session: the text page from the preview's new-page popup,
// the self-sizing lines, lists and containers, collapsing, reordering by dropping (control, entity and
// printed order), the six design commands and the mapper that offers them.
#include <gtest/gtest.h>

#include "dataparts/dp_calc.h"
#include "foundation/file_services.h"
#include "platform/scope_exit.h"
#include "reports/rep_text.h"
#include "reports/rep_text_containers.h"
#include "reports/rep_text_controls.h"
#include "reports/rep_text_fields.h"
#include "reports/rep_text_plugin.h"
#include "reports/tests/rep_text_fixture.h"
#include "reports/tests/report_session_fixture.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/sc_common.h"
#include "scenario/std_scenario_actions.h"

namespace kx::testing {
namespace {

// Drives the text page's designer through a session and checks that entities, their controls and
// the printed file agree. SetUp makes a report, adds a text page to it and registers the plugin's
// actions. A test then selects an entity, runs a plugin command on it and lets the session's
// posted work finish before it reads geometry or order. Entities made here carry controls, so most
// checks compare an entity with the control that Item gives for it. Form, page and plugin are
// shared by the helpers and built anew for each test.
class RepTextDesignTest : public ReportSessionFixture {
 protected:
  void SetUp() override {
    ReportSessionFixture::SetUp();
    StartRepTextUnit();
    form = NewReport();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->TextPageAction()->Enabled());
    form->TextPageAction()->Execute();
    // The action returns no page, so the new one is picked up as the form's last child; a
    // different child type there fails the assertion below.
    page = dynamic_cast<TRepTextPage*>(form->GetChild(form->GetChildCount() - 1));
    ASSERT_NE(page, nullptr);
    Run();  // the posted trailing-line rule
    plugin = new TRepTextPlugin(nullptr);
    // The mapper test asks the context about these same action objects, so they must belong to the
    // session before a test body starts.
    for (size_t i = 0; i < kRepTextActionCount; ++i) session->AddAction(plugin->Action(i));
  }
  void TearDown() override {
    // The plugin is a plain owning pointer and goes first, while the session still exists. The
    // hooks stay registered until the base class has finished its own teardown.
    delete plugin;
    ReportSessionFixture::TearDown();
    UnregisterRepTextHooks();
  }
  // The plugin command run with the entity selected.
  template <class T>
  T* Run(TScenarioEntity* selected, T* (TRepTextPlugin::*command)(IEntitySession&)) {
    // Commands receive nothing but the session, so the selection is how the target reaches them. A
    // command may change it: placing a container leaves the new container selected.
    session->Selection().SetPrimary(selected);
    T* made = (plugin->*command)(*session);
    ReportSessionFixture::Run();
    return made;
  }
  using ReportSessionFixture::Run;
  // Gives null when the entity has no control or one of another class; callers here use the result
  // unchecked, so pass entities whose control is a report item.
  static TKxReportItem* Item(TCustomScenarioEntity* e) { return dynamic_cast<TKxReportItem*>(e->GetControl()); }
  TRepTextLine* FirstLine() { return dynamic_cast<TRepTextLine*>(page->GetChild(0)); }

  TReportForm* form = nullptr;
  TRepTextPage* page = nullptr;
  TRepTextPlugin* plugin = nullptr;
};

TEST_F(RepTextDesignTest, TheNewPagePopupMakesATextPageWithAnEmptyLineOfTheDefaultSize) {
  auto* control = dynamic_cast<TRepTextPageCtl*>(page->GetControl());
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->PageOptions(), 0);
  EXPECT_TRUE(control->FlatSelection);
  EXPECT_EQ(control->SurroundColor, platform::clWhite);
  ASSERT_EQ(page->GetChildCount(), 1);
  auto* line = dynamic_cast<TRepTextLineCtl*>(Item(FirstLine()));
  ASSERT_NE(line, nullptr);
  // The default line is 460 by 70 (490 - 30 and 100 - 30), placed 30 in from the page's corner.
  // The button's rectangle below is relative to the line: it takes the last 80 units of the width,
  // 380 to 460, at full height.
  EXPECT_EQ(line->BoundsRect(), (TRect{30, 30, 490, 100}));
  EXPECT_EQ(line->LineFeedButton().BoundsRect(), (TRect{380, 0, 460, 70}));
  EXPECT_EQ(line->LineFeedButton().ImageContainer().ImageAddr(), kImageNewline);
  // The page reaches 30 past the line's right and bottom edges plus one: 490 + 30 + 1 = 521 and
  // 100 + 30 + 1 = 131.
  EXPECT_EQ(control->PageSize(), (TSize{521, 131}));
  EXPECT_EQ(control->PrintRect(), (TRect{30, 30, 490, 100}));
  // The toggle is made on the entity, and the image is read from the control with no Run between,
  // so the control must follow at once.
  FirstLine()->ToggleLineFeed();
  EXPECT_EQ(line->LineFeedButton().ImageContainer().ImageAddr(), kImageNewlineOff);
}

TEST_F(RepTextDesignTest, ListsLayElementsSideBySideAndLinesStacked) {
  TRepTextLine* line = FirstLine();
  // The user picks the form's list data source in the placing dialog.
  int32_t offered = -1;
  // Stands in for the dialog: it notes how many lists were offered and picks the first. It
  // captures a local by reference, so it must not stay installed after the test.
  SetTextListChooser([&](TDSList& lists, TPoint) {
    offered = lists.GetCount();
    return lists.GetCount() > 0 ? lists.GetItem(0) : nullptr;
  });
  // Resets the chooser on every way out, including the early return of a failed ASSERT. Being
  // declared after the captured counter, it runs before that counter goes away.
  auto restore = ScopeExit([] { SetTextListChooser(nullptr); });
  TRepTextList* list = Run(line, &TRepTextPlugin::PlaceList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(offered, 1);
  EXPECT_NE(list->GetDataSource(), nullptr);
  EXPECT_EQ(dynamic_cast<TRepTextListCtl*>(Item(list))->HeaderLabel().Text(), list->ListCaption());
  // Cancelled: nothing placed.
  SetTextListChooser([](TDSList&, TPoint) -> TCustomDataSource* { return nullptr; });
  // A null answer from the chooser must make the command return null, and the line keeps its
  // single child, the list placed before.
  EXPECT_EQ(Run(line, &TRepTextPlugin::PlaceList), nullptr);
  EXPECT_EQ(line->GetChildCount(), 1);
  TRepTextLabel* a = Run<TRepTextLabel>(list, &TRepTextPlugin::NewLabel);
  TRepTextLabel* b = Run<TRepTextLabel>(list, &TRepTextPlugin::NewLabel);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetText(), std::string(kTextLabelDefault));
  const TRect ra = Item(a)->BoundsRect(), rb = Item(b)->BoundsRect();
  // Elements touch without a gap: the second starts exactly where the first ends, at the same top.
  EXPECT_EQ(rb.Left, ra.Right);
  EXPECT_EQ(rb.Top, ra.Top);
  EXPECT_EQ(ra.Top, 50);  // under the header
  EXPECT_GT(ra.Width(), 0);

  // A fresh list takes lines: stacked, each as wide as the widest.
  TRepTextList* other = Place<TRepTextList>(line);
  TRepTextLine* l1 = Run<TRepTextLine>(other, &TRepTextPlugin::NewLine);
  TRepTextLine* l2 = Run<TRepTextLine>(other, &TRepTextPlugin::NewLine);
  ASSERT_NE(l2, nullptr);
  const TRect r1 = Item(l1)->BoundsRect(), r2 = Item(l2)->BoundsRect();
  EXPECT_EQ(r2.Top, r1.Bottom);
  EXPECT_EQ(r2.Left, r1.Left);
  // A default line of 460 by 70, shifted by the list's margin of 10 and its header of 50: 10 + 460
  // = 470 and 50 + 70 = 120.
  EXPECT_EQ(r1, (TRect{10, 50, 470, 120}));
  auto* otherControl = dynamic_cast<TRepTextListCtl*>(Item(other));
  EXPECT_TRUE(otherControl->IsVertical());
  // Header, two lines and the bottom margin, 200 in all.
  EXPECT_EQ(otherControl->Height(), 50 + 70 + 70 + 10);
  // A new line after a selected line comes right after it, in both orders.
  TRepTextLine* between = Run<TRepTextLine>(l1, &TRepTextPlugin::NewLine);
  // The first line was selected, so the new one takes index 1 and pushes the second line down. The
  // rectangle r1 was copied before the insertion, but the first line does not move, so its bottom
  // still marks where the new line starts.
  EXPECT_EQ(between->GetIndex(), 1);
  EXPECT_EQ(otherControl->ContentItems()[1], Item(between));
  EXPECT_EQ(Item(between)->BoundsRect().Top, r1.Bottom);
}

TEST_F(RepTextDesignTest, CollapsingHidesTheContentAndChildrenAddedMeanwhileStayHidden) {
  TRepTextList* list = Place<TRepTextList>(FirstLine());
  TRepTextLabel* a = Run<TRepTextLabel>(list, &TRepTextPlugin::NewLabel);
  auto* control = dynamic_cast<TRepTextListCtl*>(Item(list));
  const int32_t open = control->Height();
  // Calls the click handler directly with the button as sender, so no mouse input is needed.
  control->ExpandButton().OnClick(&control->ExpandButton());
  EXPECT_FALSE(control->Expanded());
  EXPECT_EQ(control->ExpandButton().ImageContainer().ImageAddr(), kImageCollapsed);
  EXPECT_FALSE(Item(a)->Visible());
  // Header of 50 plus the margin of 10; hidden content adds no height.
  EXPECT_EQ(control->Height(), 60);
  EXPECT_LT(control->Height(), open);
  // Adding to a collapsed list must not reveal the newcomer. The header label is not content and
  // stays visible, and expanding later shows both labels, whichever state they were added in.
  TRepTextLabel* b = Run<TRepTextLabel>(list, &TRepTextPlugin::NewLabel);
  EXPECT_FALSE(Item(b)->Visible());
  EXPECT_TRUE(control->HeaderLabel().Visible());
  control->SetExpanded(true);
  EXPECT_TRUE(Item(a)->Visible());
  EXPECT_TRUE(Item(b)->Visible());
  EXPECT_EQ(control->ExpandButton().ImageContainer().ImageAddr(), kImageExpanded);
}

TEST_F(RepTextDesignTest, DroppingALabelOverAnotherReordersControlsEntitiesAndOutput) {
  TRepTextLine* head = FirstLine();
  // The head line will hold just the file field, so without its line feed it adds no bytes to the
  // output.
  head->SetLineFeed(false);
  auto* file = Place<TRepTextFileField>(head);
  auto filePart = std::make_unique<TRepTextTestPart>(nullptr);
  filePart->Text = "drop";
  file->SetDataPart(std::move(filePart));
  Run();  // the trailing line follows
  // With the head line selected, the new line lands at index 1, ahead of the trailing empty line,
  // which moves to index 2.
  TRepTextLine* labels = Run<TRepTextLine>(head, &TRepTextPlugin::NewLine);
  ASSERT_EQ(labels->GetIndex(), 1);
  std::vector<TRepTextLabel*> l;
  for (const char* text : {"A", "B", "C"}) l.push_back(Place<TRepTextLabel>(labels, [text](TRepTextLabel* e) { e->SetText(text); }));
  // Checks on each call that the entities and the control's items stand in the same order, then
  // answers that order as text. The static casts hold because this line contains nothing but
  // labels.
  const auto order = [&] {
    std::string entities, controls;
    for (int32_t i = 0; i < labels->GetChildCount(); ++i) entities += static_cast<TRepTextLabel*>(labels->GetChild(i))->GetText();
    for (TKxReportItem* item : dynamic_cast<TRepTextLineCtl*>(Item(labels))->ContentItems())
      controls += static_cast<TKxCustomReportLabel*>(item)->Text();
    EXPECT_EQ(entities, controls);
    return entities;
  };
  // Drops the label's control with its centre over the centre of another item (absolute, 0.1 mm).
  const auto drop = [&](TRepTextLabel* moved, TPoint centre) {
    // Shifts the rectangle by the difference of the centres, keeping its size, then hands it over
    // as a finished move. The Run afterwards lets the new layout settle before positions are read.
    TRect r = Item(moved)->GetAbsoluteRect();
    r = r.Offset(centre.X - (r.Left + r.Right) / 2, centre.Y - (r.Top + r.Bottom) / 2);
    Item(moved)->ApplyMovedRect(r);
    Run();
  };
  const auto centreOf = [&](TRepTextLabel* e) {
    const TRect r = Item(e)->GetAbsoluteRect();
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  };
  ASSERT_EQ(order(), "ABC");
  // The array l keeps creation order, so l[0] is A wherever it stands. Dropping A on B takes ABC
  // to BAC; dropping C on B, by then first, takes BAC to CBA.
  drop(l[0], centreOf(l[1]));
  EXPECT_EQ(order(), "BAC");
  drop(l[2], centreOf(l[1]));  // B is first now
  EXPECT_EQ(order(), "CBA");
  // Laid out again after each move: side by side from the margin.
  EXPECT_EQ(Item(l[2])->BoundsRect().Left, 10);
  EXPECT_EQ(Item(l[1])->BoundsRect().Left, Item(l[2])->BoundsRect().Right);
  // A drop beyond every item moves nothing.
  const TRect line = Item(labels)->GetAbsoluteRect();
  // C is first at this point, so if a drop past the end counted as "move last" the result would be
  // BAC; the order must stay CBA.
  drop(l[2], {line.Right + 500, (line.Top + line.Bottom) / 2});
  EXPECT_EQ(order(), "CBA");

  PrintTextPage(*page);
  // The part's text "drop" becomes drop.txt under the start folder, not a temporary one, hence the
  // removal at the end. The first line break closes the labels' line, the second is the trailing
  // empty line.
  const std::string written = ExpandFromStartDir("drop.txt");
  std::ifstream in(written, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "CBA\r\n\r\n");
  std::remove(written.c_str());
}

TEST_F(RepTextDesignTest, TheMapperOffersEachCommandOnlyWhereItFits) {
  const auto named = [&](std::string_view name) {
    TKxCustomAction* action = session->DesignActions().FindByName(name);
    if (!action) {
      action = TDesignAction::CreateNamed(plugin, kRepTextActionKinds, name, name, "", "", nullptr, 0);
      session->AddAction(action);
    }
    return action;
  };
  TKxCustomAction* del = named(kDeleteActionName);
  TKxCustomAction* visual = named(kVisualPropsActionName);
  TKxCustomAction* panel = named(kCreatePanelActionName);
  TKxCustomAction* dsProps = named("ShowDSProps");
  TKxCustomAction* place = named("PlaceAction");
  TRepTextActionMapper mapper(nullptr);
  TContextActions context;
  mapper.Bind(session, &context);

  TRepTextLine* line = FirstLine();
  auto* emptyList = Place<TRepTextList>(line);
  auto* listOfLabels = Place<TRepTextList>(line);
  auto* label = Place<TRepTextLabel>(listOfLabels);
  auto* listOfLines = Place<TRepTextList>(line);
  Place<TRepTextLine>(listOfLines);
  auto* xml = Run<TRepTextXMLContainer>(line, &TRepTextPlugin::PlaceXMLContainer);
  auto* condition = Run<TRepTextBoolContainer>(line, &TRepTextPlugin::PlaceBoolContainer);
  Place<TRepTextLabel>(condition);

  // Expected offers per selection: newLine is action 0, elements covers the other plugin actions
  // and "PlaceAction". A list or container takes either lines or elements: an empty one offers
  // both, and its first child settles the kind.
  struct TCase {
    TScenarioEntity* selected;
    const char* what;
    bool newLine, elements, deleteOffered, dsProps;
  } cases[] = {
      {page, "page", false, false, false, true},
      {line, "line", true, true, true, true},
      {emptyList, "empty list", true, true, true, true},
      {listOfLabels, "list of labels", false, true, true, true},
      {listOfLines, "list of lines", true, false, true, true},
      {xml, "empty XML container", true, true, true, false},
      {condition, "conditional container with a label", false, true, true, false},
      {label, "label", false, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    session->Selection().SetPrimary(c.selected);
    // Each case starts from an empty context. Delete, visual properties and panel are then allowed
    // beforehand, so finding them invisible shows that the mapper withdrew them; the remaining
    // actions start out not allowed, so visible ones were offered by the mapper.
    context.Clear();
    // What the other mappers offer everywhere.
    for (TKxCustomAction* a : {del, visual, panel}) context.Allow(a);
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(plugin->Action(0)), c.newLine);
    for (size_t i = 1; i < kRepTextActionCount; ++i) EXPECT_EQ(context.IsVisible(plugin->Action(i)), c.elements) << i;
    EXPECT_EQ(context.IsVisible(place), c.elements);
    EXPECT_EQ(context.IsVisible(del), c.deleteOffered);
    EXPECT_FALSE(context.IsVisible(visual));
    EXPECT_FALSE(context.IsVisible(panel));
    EXPECT_EQ(context.IsVisible(dsProps), c.dsProps);
  }
}

TEST_F(RepTextDesignTest, NewContainersGetTheirFormulasAndHeaders) {
  TRepTextLine* line = FirstLine();
  auto* xml = Run<TRepTextXMLContainer>(line, &TRepTextPlugin::PlaceXMLContainer);
  auto* condition = Run<TRepTextBoolContainer>(line, &TRepTextPlugin::PlaceBoolContainer);
  ASSERT_NE(xml, nullptr);
  // The command moves the selection from the line to what it has just placed.
  EXPECT_EQ(session->Selection().GetPrimary(), condition);
  // The formula is a string literal, quotes included; the header label below shows its value in
  // angle brackets instead.
  EXPECT_EQ(dynamic_cast<TDPCalc*>(xml->GetDataPart())->GetFormulaText(), "\"XML_тег\""_cp);
  EXPECT_EQ(dynamic_cast<TDPCalc*>(condition->GetDataPart())->GetFormulaText(), "true");
  auto* xmlControl = dynamic_cast<TRepTextXMLContCtl*>(Item(xml));
  ASSERT_NE(xmlControl, nullptr);
  EXPECT_EQ(xmlControl->HeaderLabel().Text(), "<XML_тег>"_cp);
  EXPECT_EQ(xmlControl->Color(), 0xFFFFC8);
  EXPECT_EQ(Item(condition)->Color(), 0xFFDCFF);
  EXPECT_EQ(dynamic_cast<TRepTextContainerCtl*>(Item(condition))->HeaderLabel().Text(), "true");
  // The control's multiline button and the container agree both ways.
  xmlControl->MultilineButton().OnClick(&xmlControl->MultilineButton());
  EXPECT_TRUE(xml->GetMultiline());
  xml->SetMultiline(false);
  EXPECT_FALSE(xmlControl->Multiline());
  // A header typed in the designer.
  xmlControl->FinishHeaderEdit("row id=\"1\"");
  EXPECT_EQ(xmlControl->HeaderLabel().Text(), "<row id=\"1\">");
  // Quotes inside the header are stored as a backslash and two hex digits, 22 for the quote. So
  // \221\22 reads as a quote, the digit 1 and a quote, while the label above shows the text as
  // typed.
  EXPECT_EQ(dynamic_cast<TDPCalc*>(xml->GetDataPart())->GetFormulaText(), "\"row id=\\221\\22\"");
}

}  // namespace
}  // namespace kx::testing
