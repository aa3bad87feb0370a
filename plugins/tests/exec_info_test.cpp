// Execution info: the rows that describe an entity (class, label, hint, its part's actions, bound and
// owned data sources with their links and the server's description), a broken description stream, the
// pick under a mouse press (a panel's client area standing for the panel, no entity), and running an
// action from the window (forcing a disabled one only in a designer's session).
#include "plugins/exec_info.h"

#include <gtest/gtest.h>

// The test object model comes first: its declarations must not see the window layer's socket type.
#include "scenario/tests/om_fixture.h"

#include "controls/kx_form.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "dataparts/data_fields.h"
#include "plugins/tests/plugin_ds_world.h"
#include "scenario/data_part.h"
#include "scenario/ds_links.h"
#include "scenario/str_tree.h"

namespace kx::test {
namespace {

// A text part with two actions whose runs it counts.
class TInfoTestPart : public TDPCustomText {
  KX_CLASS(TInfoTestPart, TDPCustomText)
 public:
  // Both actions exist from construction on, with index 0 "Select" and index 1 "Clear"; the tests
  // rely on that order. Each action uses one text as name and caption, so a run can be matched to
  // its row.
  explicit TInfoTestPart(platform::TComponent* owner) : TDPCustomText(owner) {
    for (const char* name : {"Select", "Clear"}) {
      auto* action = new TDPAction(this);
      action->SetName(name);
      action->SetCaption(name);
      // The pointer in name is captured by value and points to a string literal, so the handler
      // can still use it after the loop has ended.
      action->OnExecute = [this, name](TObject* sender) {
        Runs.push_back(name);
        Senders.push_back(sender);
      };
      Actions().Add(action);
    }
  }
  std::unique_ptr<TAtomVal> CreateValue() override { return nullptr; }
  // The unchecked cast holds because the constructor adds TDPAction objects; an action of another
  // kind added here would break it.
  TDPAction* Action(int i) const { return static_cast<TDPAction*>(Actions().GetAction(i)); }
  // Runs and Senders grow together, so an index means the same run in both; clear them together as
  // well.
  std::vector<std::string> Runs;
  std::vector<TObject*> Senders;
};

// An entity shown as a captioned form: a panel with a client panel of its own.
class TInfoBoxEntity : public TScenarioEntity {
  KX_CLASS(TInfoBoxEntity, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  void CreateControl() override {
    TScenarioEntity::CreateControl();
    // The base call comes first and SetControl then makes the form the entity's control, which is
    // what GetControl hands to the pick tests.
    auto* box = new TKxForm(this);
    SetControl(box);
  }
};

// The rows as lines "<indent>name=value" (value rows) or "<indent>[name]" (group rows).
void Flatten(const std::vector<TInfoRow>& rows, std::vector<std::string>& out, const std::string& indent = "") {
  // Depth first, each row before its children, two more spaces per level: a group "Data source"
  // holding ID 5 gives "[Data source]" and then "  ID=5". A group's own Value is not printed, so a
  // comparison of lines cannot notice it.
  for (const TInfoRow& row : rows) {
    out.push_back(indent + (row.Group ? "[" + row.Name + "]" : row.Name + "=" + row.Value));
    Flatten(row.Children, out, indent + "  ");
  }
}
std::vector<std::string> Lines(const std::vector<TInfoRow>& rows) {
  std::vector<std::string> out;
  Flatten(rows, out);
  return out;
}

// Adds the execution info unit and a record of its notices to the data source fixture. Each notice
// becomes "error|text" or "info|text", so a test can compare kind, wording and count in one step.
class ExecInfoTest : public PluginDSFixture {
 protected:
  void SetUp() override {
    PluginDSFixture::SetUp();
    StartExecuteInfoUnit();
    // The hook captures this, so it must be cleared before the fixture goes away; TearDown does
    // that first and then undoes SetUp in reverse order.
    InfoNoticeHook() = [this](bool error, std::string_view text) {
      notices.push_back(std::string(error ? "error|" : "info|") + std::string(text));
    };
  }
  void TearDown() override {
    InfoNoticeHook() = nullptr;
    EndExecuteInfoUnit();
    PluginDSFixture::TearDown();
  }
  // An edit field under the form with a test part, bound to the data source.
  TDEditField* AddField(TCustomDataSource* dataSource) {
    auto* field = new TDEditField(formEntity);
    field->SetParentEntity(formEntity);
    field->SetSession(&entities);
    field->SetDataPart(std::make_unique<TInfoTestPart>(nullptr));
    field->SetDataSource(dataSource);
    return field;
  }
  // Valid for fields made by AddField, which gives each one a TInfoTestPart; the cast itself
  // checks nothing.
  static TInfoTestPart& PartOf(TDEditField* field) { return *static_cast<TInfoTestPart*>(field->GetDataPart()); }

  std::vector<std::string> notices;
};

TEST_F(ExecInfoTest, AnEntityWithoutDataSourcesShowsOnlyClassLabelHintAndActions) {
  TDEditField* field = AddField(nullptr);
  field->SetUserHint("Подсказка"_cp);
  std::vector<TInfoRow> rows;
  BuildEntityInfo(*field, rows);
  // The empty label is still shown as a row, and with no data source bound nothing follows the
  // actions group. That puts the group at index 3, after class, label and hint.
  EXPECT_EQ(Lines(rows), (std::vector<std::string>{"Entity class=TDEditField", "Label=",
                                                   "Hint=" + std::string("Подсказка"_cp),
                                                   "[" + std::string(kInfoActionsGroup) + "]", "  Select=", "  Clear="}));
  // The row carries the action itself and not just its caption, which is what lets the window run
  // it.
  EXPECT_EQ(rows[3].Children[0].Action, PartOf(field).Action(0));

  // An entity that offers no actions has no actions group.
  std::vector<TInfoRow> plain;
  BuildEntityInfo(*formEntity, plain);
  EXPECT_EQ(Lines(plain), (std::vector<std::string>{"Entity class=TPluginTestForm", "Label=TPluginTestForm", "Hint="}));
}

TEST_F(ExecInfoTest, ADataSourceShowsItsIdentityItsLinksAndTheServersDescription) {
  TClDataSource* master = AddDataSource();
  master->SetName("Поставщики"_cp);
  TClDataSource* slave = AddDataSource();
  slave->SetName("Товары"_cp);
  TDSLink* link = slave->CreateLink();
  // This one link has to appear on both sides: under MasterLinks of the slave and under SlaveLinks
  // of the master.
  link->SetMaster(master);
  // Stands in for the server's answer, looked up by data source number. Down makes Count a child
  // of Links and Up returns to the outer level, so Rows comes out beside Links and not inside it.
  descriptions[slave->GetNumber()] = [] {
    TStrTreeWrite tree;
    tree.AddNode("ModifyType", "dmtNone");
    tree.AddNode("Links", "");
    tree.Down();
    tree.AddNode("Count", "1");
    tree.Up();
    tree.AddNode("Rows", "5");
    return tree.ExtractCell();
  };
  TDEditField* field = AddField(slave);
  std::vector<TInfoRow> rows;
  BuildEntityInfo(*field, rows);
  // The numbers are read from the data sources, so the expected text does not depend on how many
  // were created before.
  const std::string m = std::to_string(master->GetNumber()), s = std::to_string(slave->GetNumber());
  const std::vector<std::string> expected{
      "  ID=" + s,
      "  Name=\"" + std::string("Товары"_cp) + "\"",
      "  ClassAddr=",
      "  [MasterLinks]",
      "    [0]",
      "      Static=false",
      "      MasterDS=" + std::string("Поставщики"_cp) + " #" + m,
      "      MasterRef=none",
      "      SlaveDS=" + std::string("Товары"_cp) + " #" + s,
      "      SlaveRef=none",
      "      DynamicLevel=0",
      "  ModifyType=dmtNone",
      "  [Links]",
      "    Count=1",
      "  Rows=5"};
  std::vector<std::string> lines = Lines(rows);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[6], "[Data source]");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()), expected);

  // The master lists the link among its slave links; a data source without links has neither group.
  TDEditField* onMaster = AddField(master);
  std::vector<TInfoRow> masterRows;
  BuildEntityInfo(*onMaster, masterRows);
  std::vector<std::string> masterLines = Lines(masterRows);
  EXPECT_NE(std::find(masterLines.begin(), masterLines.end(), "  [SlaveLinks]"), masterLines.end());
  EXPECT_EQ(std::find(masterLines.begin(), masterLines.end(), "  [MasterLinks]"), masterLines.end());
  TClDataSource* alone = AddDataSource();
  std::vector<TInfoRow> aloneRows;
  BuildEntityInfo(*AddField(alone), aloneRows);
  for (const std::string& line : Lines(aloneRows)) {
    // The text "Links]" matches the headings of both link groups, so one search rules out the two
    // of them.
    EXPECT_EQ(line.find("Links]"), std::string::npos) << line;
  }
}

TEST_F(ExecInfoTest, OwnedDataSourcesAreNumberedGroups) {
  formEntity->CreateOwnDataSource(false)->SetName("A");
  formEntity->CreateOwnDataSource(false)->SetName("B");
  std::vector<TInfoRow> rows;
  BuildEntityInfo(*formEntity, rows);
  std::vector<std::string> lines = Lines(rows);
  // Three entity rows, one heading, then four lines per data source: the number group, ID, Name
  // and ClassAddr, 12 in all. The groups therefore start at 4 and 8, with the names two lines
  // further, at 6 and 10.
  ASSERT_EQ(lines.size(), 3u + 1u + 2u * 4u);
  EXPECT_EQ(lines[3], "[Owned DS]");
  EXPECT_EQ(lines[4], "  [1]");
  EXPECT_EQ(lines[6], "    Name=\"A\"");
  EXPECT_EQ(lines[8], "  [2]");
  EXPECT_EQ(lines[10], "    Name=\"B\"");
}

TEST_F(ExecInfoTest, ABrokenDescriptionStreamStopsWithTheRowsSoFarKept) {
  struct TCase {
    const char* What;
    std::function<void(TCellWriteStream&)> Write;
    std::vector<std::string> Kept;
  } cases[] = {
      {"an unknown token",
       [](TCellWriteStream& s) {
         // Byte 1 starts a row, followed by its name and value. Byte 9 is no known token, and the
         // well-formed row B behind it must not be read: there is no resuming after a break.
         WriteStreamByte(s, 1);
         WriteStreamText(s, "A");
         WriteStreamText(s, "1");
         WriteStreamByte(s, 9);
         WriteStreamByte(s, 1);
         WriteStreamText(s, "B");
         WriteStreamText(s, "2");
       },
       {"A=1"}},
      {"children of no row",
       [](TCellWriteStream& s) { WriteStreamByte(s, 2); },
       {}},
      {"a cut name",
       [](TCellWriteStream& s) {
         WriteStreamByte(s, 1);
         WriteStreamText(s, "A");
         WriteStreamText(s, "");
         WriteStreamByte(s, 2);
         WriteStreamByte(s, 1);
         // The number takes the place of the child's name and the stream ends right after it, so
         // the child is never completed. Its parent A was already stored and stays as a group
         // without children.
         WriteStreamInt(s, 1000);
       },
       {"[A]"}},
  };
  for (const TCase& c : cases) {
    TCellWriteStream stream;
    c.Write(stream);
    TCellPtr cell(stream.ExtractCell());
    std::vector<TInfoRow> rows;
    // The rows are filled in place while reading, which is why they can be checked after the
    // exception; building them aside and handing them over at the end would lose them.
    EXPECT_THROW(ReadDescriptionTree(cell.get(), rows), EKxException) << c.What;
    EXPECT_EQ(Lines(rows), c.Kept) << c.What;
  }
  // The end of the stream ends every open level.
  TStrTreeWrite tree;
  tree.AddNode("A", "");
  tree.Down();
  tree.AddNode("B", "");
  tree.Down();
  tree.AddNode("C", "3");
  TCellPtr open(tree.ExtractCell());
  std::vector<TInfoRow> rows;
  ReadDescriptionTree(open.get(), rows);
  EXPECT_EQ(Lines(rows), (std::vector<std::string>{"[A]", "  [B]", "    C=3"}));

  // In the window the rows before the break stay and the error is shown.
  TClDataSource* ds = AddDataSource();
  descriptions[ds->GetNumber()] = [] {
    TCellWriteStream s;
    WriteStreamByte(s, 1);
    WriteStreamText(s, "Kept");
    WriteStreamText(s, "yes");
    WriteStreamByte(s, 7);
    return s.ExtractCell();
  };
  TDEditField* field = AddField(ds);
  auto* dialog = new TInfoDialog(field);
  dialog->SetEntity(field);
  // Fill has to catch the stream error and report it as a notice; an exception leaving it would
  // fail the test here. The entity must be set before, since the rows describe it.
  dialog->Fill();
  std::vector<std::string> lines = Lines(dialog->Rows());
  EXPECT_EQ(lines.back(), "  Kept=yes");
  EXPECT_EQ(notices, (std::vector<std::string>{"error|" + std::string(kStrTreeStreamError)}));
  dialog->Free();
}

TEST_F(ExecInfoTest, APressOnAPanelsClientAreaDescribesThePanelAndOneOnNoEntityIsRefused) {
  auto* entity = new TInfoBoxEntity(formEntity);
  entity->SetParentEntity(formEntity);
  entity->SetSession(&entities);
  entity->BuildControl();
  auto* control = dynamic_cast<TKxCustomPanel*>(entity->GetControl());
  ASSERT_NE(control, nullptr);
  control->SetParent(desktop);
  control->SetBounds(10, 10, 200, 120);
  control->Show();
  platform::TWinControl* inner = control->GetClientContainer();
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner, static_cast<platform::TWinControl*>(control)) << "the panel has a client area of its own";
  // The hit test takes screen coordinates, so the middle of the client area is converted first.
  const TPoint insideInner = inner->ClientToScreen(TPoint{inner->ClientWidth() / 2, inner->ClientHeight() / 2});
  // The plain hit test returns the inner container, which is not the entity's control. PickAt has
  // to get from there to the panel around it, and the class name in the first row below shows that
  // it did.
  EXPECT_EQ(THelpWindow::FindControlAt(*desktop, insideInner), inner);
  TInfoDialog* dialog = THelpWindow::PickAt(*desktop, insideInner);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Owner(), control) << "owned by the picked panel";
  EXPECT_TRUE(dialog->Visible());
  EXPECT_EQ(dialog->GetCaption()->Text(), std::string(kInfoDialogCaption));
  ASSERT_FALSE(dialog->Rows().empty());
  EXPECT_EQ(dialog->Rows()[0].Value, "TInfoBoxEntity");
  EXPECT_TRUE(notices.empty());

  // The desktop itself is a panel of no entity; a hidden panel is not hit.
  const TPoint outside = desktop->ClientToScreen(TPoint{desktop->ClientWidth() - 2, desktop->ClientHeight() - 2});
  EXPECT_EQ(THelpWindow::PickAt(*desktop, outside), nullptr);
  EXPECT_EQ(notices, (std::vector<std::string>{"error|" + std::string(kInfoNoEntity)}));
  // With the panel hidden the same point must no longer reach its client area; what is hit instead
  // is left open.
  control->Hide();
  EXPECT_NE(THelpWindow::FindControlAt(*desktop, insideInner), inner);
}

TEST_F(ExecInfoTest, ThePickWindowCapturesTheMouseAndEndsWithAPressOrWhenItLosesTheCapture) {
  auto* entity = new TInfoBoxEntity(formEntity);
  entity->SetParentEntity(formEntity);
  entity->SetSession(&entities);
  entity->BuildControl();
  auto* control = dynamic_cast<TKxCustomPanel*>(entity->GetControl());
  control->SetParent(desktop);
  control->SetBounds(10, 10, 200, 120);
  control->Show();
  platform::TWinControl* inner = control->GetClientContainer();
  const TPoint target = inner->ClientToScreen(TPoint{20, 20});
  struct TCase {
    const char* What;
    bool Press;  // a press at the target, else the capture taken away
    bool Opens;
  } cases[] = {{"a press", true, true}, {"the capture lost", false, false}};
  for (const TCase& c : cases) {
    auto* window = new THelpWindow(nullptr);
    window->Root = desktop;
    window->SetParent(desktop);
    bool captured = false;
    // The steps are set up before ShowModal because that call returns only when the window ends.
    // The capture has to be noted in the first step, inside the modal run, as the second step ends
    // it.
    Steps({[&] { captured = platform::Application->CaptureControl() == window; },
           [&] {
             if (c.Press) backend->Click(target);
             else platform::Application->ReleaseCapture();
           }});
    window->ShowModal();
    StopSteps();
    EXPECT_TRUE(captured) << c.What;
    EXPECT_EQ(window->Width(), 0) << c.What;
    EXPECT_NE(platform::Application->CaptureControl(), static_cast<platform::TControl*>(window)) << c.What;
    window->Free();
    // A picked dialog is owned by the panel, so looking through the panel's components tells
    // whether one was opened.
    TInfoDialog* opened = nullptr;
    for (int i = 0; i < control->ComponentCount(); ++i)
      if (auto* d = dynamic_cast<TInfoDialog*>(control->Components(i))) opened = d;
    EXPECT_EQ(opened != nullptr, c.Opens) << c.What;
    // Without this the dialog of the first case would still be found in the second, which expects
    // none.
    if (opened) opened->Free();
  }
}

TEST_F(ExecInfoTest, ADisabledActionIsForcedOnlyInADesignersSessionAfterTheQuestion) {
  TDEditField* field = AddField(nullptr);
  TInfoTestPart& part = PartOf(field);
  part.Action(0)->SetEnabled(false);
  auto* dialog = new TInfoDialog(field);
  dialog->SetEntity(field);
  dialog->Fill();
  // The top-level tree items follow the rows, so item 3 is the actions group after class, label
  // and hint. Its children keep the action order: 0 is the disabled "Select", 1 the enabled
  // "Clear".
  TKxCustomTreeItem* group = dialog->Tree()->Items().GetItem(3);
  ASSERT_NE(group, nullptr);
  TKxCustomTreeItem* disabledRow = group->GetChild(0);
  TKxCustomTreeItem* enabledRow = group->GetChild(1);
  struct TCase {
    const char* What;
    bool Designer;
    TKxCustomTreeItem* Row;
    int32_t Answer;
    bool RunEnabled;
    std::vector<std::string> Runs;
    size_t Questions;
  } cases[] = {
      {"enabled, no question", false, enabledRow, mrYes, true, {"Clear"}, 0},
      {"disabled, designer says yes", true, disabledRow, mrYes, true, {"Select"}, 1},
      {"disabled, designer says no", true, disabledRow, mrNo, true, {}, 1},
      {"disabled, other user", false, disabledRow, mrYes, false, {}, 0},
      {"a group row", true, group, mrYes, false, {}, 0},
  };
  for (const TCase& c : cases) {
    // The part, the dialog and the fixture's records are shared by the cases, so leftovers of one
    // would be counted in the next.
    part.Runs.clear();
    part.Senders.clear();
    questions.clear();
    notices.clear();
    answer = c.Answer;
    // Permission and selection both decide whether the command is enabled, so they are set before
    // UpdateRunAction.
    dialog->SetForceAllowed(c.Designer);
    dialog->Tree()->SelectItem(c.Row);
    dialog->UpdateRunAction();
    EXPECT_EQ(dialog->RunAction()->Enabled(), c.RunEnabled) << c.What;
    // Called even where the run command is disabled: RunSelected has to refuse by itself and not
    // rely on the button's state.
    dialog->RunSelected();
    EXPECT_EQ(part.Runs, c.Runs) << c.What;
    EXPECT_EQ(questions.size(), c.Questions) << c.What;
    if (c.Questions) {
      EXPECT_EQ(questions[0], std::string(kInfoRunCaption) + "|" + std::string(kInfoForceQuestion)) << c.What;
    }
    if (!c.Runs.empty()) {
      EXPECT_EQ(part.Senders[0], static_cast<TObject*>(c.Row->Data)) << c.What << ": the action is the sender";
      EXPECT_EQ(notices, (std::vector<std::string>{"info|" + std::string(kInfoActionDone)})) << c.What;
    } else {
      // A refused or declined run ends silently, with neither an error nor the "done" notice.
      EXPECT_TRUE(notices.empty()) << c.What;
    }
  }
  dialog->Free();
}

}  // namespace
}  // namespace kx::test
