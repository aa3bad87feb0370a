// The recalculation button over scripted data sources: the click (run mode, options in list order, an
// open edit applied first, one group refresh at the end, the errors that stop the run), the option
// records and the button's saved form with damaged values, the property page's working copy, the kind
// texts and the place command with its mapper.
#include "plugins/recalc_button.h"

#include <gtest/gtest.h>

#include "scenario/tests/om_fixture.h"

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "dataparts/dp_attr_pages.h"
#include "plugins/tests/plugin_ds_world.h"
#include "scenario/tests/scripted_design_dialogs.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"
#include "values/component_saver.h"

namespace kx::test {
namespace {

// The sink's callbacks capture nothing, so the lines have to sit in static storage. They outlive a
// single test, and a test that counts them clears the list first.
std::vector<std::string>& LoggedLines() {
  static std::vector<std::string> lines;
  return lines;
}
// The message callback keeps the channel and the text as "channel|message" and drops the number
// between them. The first callback answers 1 and the last does nothing.
const TLogSinkEntries kCaptureSink{[](int32_t, const char*, const char*) { return int32_t{1}; },
                                   [](const char* channel, int32_t, const char* message) {
                                     LoggedLines().push_back(std::string(channel) + "|" + message);
                                   },
                                   [] {}};

// The address is always built as (7, ida, 0). With ida 0 the option keeps a null address, which is
// how the tests ask for an option that cannot be run.
std::unique_ptr<TRecalcOption> Option(int32_t index, uint8_t kind, int32_t ida) {
  auto option = std::make_unique<TRecalcOption>();
  option->DSIndex = index;
  option->Kind = kind;
  if (ida) option->SetAttrAddr(std::make_unique<TOMAttrAddr>(7, ida, 0));
  return option;
}

// An entity of a chosen entity kind and container kind.
class TABPlaceTargetForRecalc : public TScenarioEntity {
  // Both kinds are plain fields read at each call, so a test can turn one object into a form, a
  // desktop or a report page without a class for each.
  KX_CLASS(TABPlaceTargetForRecalc, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return Kind; }
  int32_t IsContainer() const override { return Container; }
  int32_t Kind = 2, Container = 2;
};

// Two data sources stand at directory indexes 1 and 2, and the button is bound to the first.
// Options name a data source by that index, while the logged calls carry its number, so the tests
// translate between the two with GetNumber.
class RecalcButtonTest : public PluginDSFixture {
 protected:
  // The base set-up comes first because the form, its directory and the group are made there. The
  // button is made with the form as its owner and is not freed by this fixture. Run mode goes on
  // only after the control is built, and tests of design mode switch it off again.
  void SetUp() override {
    PluginDSFixture::SetUp();
    first = AddDataSource();
    second = AddDataSource();
    button = new TRecalcButton(formEntity);
    button->SetParentEntity(formEntity);
    button->SetSession(&entities);
    button->SetDataSource(first);
    button->BuildControl();
    entities.SetRunMode(true);
    first->RequestRefresh();
    second->RequestRefresh();
  }
  // Options as (directory index, kind, IDA; IDA 0 for no address).
  void SetOptions(std::initializer_list<std::tuple<int32_t, uint8_t, int32_t>> list) {
    // A list object is always handed over, even for no entries. An empty list and a null list
    // behave differently on a click, so a test that wants no list calls the button's own
    // SetOptions with nullptr.
    auto options = std::make_unique<TRecalcOptions>();
    for (const auto& [index, kind, ida] : list) options->Add(Option(index, kind, ida));
    button->SetOptions(std::move(options));
  }
  // The button is clicked directly, without a mouse message, so an error raised by the run reaches
  // the test as an exception.
  void Click() {
    TKxClickRecord click;
    button->Click(click);
  }
  // The twin calls the click made: recalculations, applies and group resets.
  std::vector<TTwinCall> RunCalls() const {
    // Refreshes (102) and edit starts (8) are left out, and the order of the log is kept.
    // Comparing the result with a full list therefore also proves that no further call of these
    // three kinds was made.
    std::vector<TTwinCall> out;
    for (const TTwinCall& c : calls)
      if (c.Command == 19 || c.Command == 9 || c.Command == kDSGroupCheckChanged) out.push_back(c);
    return out;
  }

  TClDataSource* first = nullptr;
  TClDataSource* second = nullptr;
  TRecalcButton* button = nullptr;
};

// The button's own page is expected last, after whatever pages its base classes add. A new button
// has a null option list, not an empty one.
TEST_F(RecalcButtonTest, ANewButtonShowsItsImageAndTextAndOffersItsPage) {
  ASSERT_NE(button->Button(), nullptr);
  EXPECT_EQ(button->Button()->Image().ImageAddr(), "calc::::apply");
  EXPECT_EQ(button->Button()->Text().Text(), std::string("Пересчет"_cp));
  std::vector<const TClassInfo*> pages;
  button->GetPropPanelClasses(pages);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back(), &TRecalcPropPanel::StaticClass());
  EXPECT_EQ(button->Options(), nullptr);
}

// The options name indexes 2, 1, 2, so the calls go to b, a, b, each with command 19 and the
// option's kind as its first integer. The open edit is on a, and its apply (9) comes directly
// before a's own recalculation, not at the start of the run. The apply carries no integer and is
// logged with -1. The single group reset closes the list under data source 0.
TEST_F(RecalcButtonTest, OptionsRunInListOrderAnOpenEditIsAppliedFirstAndTheGroupIsRefreshedOnce) {
  const int32_t a = first->GetNumber(), b = second->GetNumber();
  // The edit is opened before the log is cleared, so the calls it causes and those of the set-up
  // do not get into the comparison.
  first->BeginModify(1, nullptr, false);
  ASSERT_TRUE(first->IsModifying());
  calls.clear();
  SetOptions({{2, 1, 11}, {1, 2, 12}, {2, 0, 13}});
  Click();
  const std::vector<TTwinCall> expected{{b, 19, 1}, {a, 9, -1}, {a, 19, 2}, {b, 19, 0}, {0, kDSGroupCheckChanged, -1}};
  EXPECT_EQ(RunCalls(), expected);
  EXPECT_FALSE(first->IsModifying());
  // The reset is followed by a refresh of every data source of the group.
  std::vector<int32_t> refreshedAfterReset;
  // The scripted group logs one refresh entry for each data source in a request. Only entries
  // after the reset count, so an earlier refresh cannot satisfy the check.
  bool afterReset = false;
  for (const TTwinCall& c : calls) {
    if (c.Command == kDSGroupCheckChanged) afterReset = true;
    else if (afterReset && c.Command == kDSGroupRefresh) refreshedAfterReset.push_back(c.DS);
  }
  EXPECT_EQ(refreshedAfterReset, (std::vector<int32_t>{a, b}));
}

// Each case breaks one condition only: design mode has a good option, and the missing list is
// tried in run mode. A failure therefore points to the check that was lost.
TEST_F(RecalcButtonTest, AClickInDesignModeOrWithoutOptionsDoesNothing) {
  struct TCase {
    const char* What;
    bool RunMode, Options;
  } cases[] = {{"design mode", false, true}, {"no option list", true, false}};
  for (const TCase& c : cases) {
    entities.SetRunMode(c.RunMode);
    if (c.Options) SetOptions({{1, 1, 11}});
    else button->SetOptions(nullptr);
    calls.clear();
    Click();
    EXPECT_TRUE(RunCalls().empty()) << c.What;
    // RunCalls does not report refreshes, so they are looked up separately.
    EXPECT_TRUE(CallsOf(kDSGroupRefresh).empty()) << c.What;
  }
  // An empty list is a list: nothing to recalculate, but the group is refreshed.
  entities.SetRunMode(true);
  // With a list of no entries the loop has nothing to do, yet the closing group reset still goes
  // out.
  SetOptions({});
  calls.clear();
  Click();
  EXPECT_EQ(RunCalls(), (std::vector<TTwinCall>{{0, kDSGroupCheckChanged, -1}}));
}

// The second of three options fails. The first must already be done, and the third, on the first
// data source with kind 0, must not be reached. No case expects a group reset, so the equality
// check on the calls also proves that it was not sent.
TEST_F(RecalcButtonTest, AnErrorStopsTheRunWithTheOptionsBeforeItDoneAndNoGroupRefresh) {
  const int32_t a = first->GetNumber(), b = second->GetNumber();
  struct TCase {
    const char* What;
    int32_t SecondIda;  // 0: the second option has no address
    std::string_view ServerError;
    std::string_view Expected;
  } cases[] = {
      {"no address", 0, "", kRecalcBadAttr},
      {"modification", 12, "При модификации недопустимо исполнение"_cp, "При модификации недопустимо исполнение"_cp},
      {"kind", 12, "Неподдерживаемый тип пересчета"_cp, "Неподдерживаемый тип пересчета"_cp},
      {"transaction", 12, "Транзакция не исполнена"_cp, "Транзакция не исполнена"_cp},
  };
  for (const TCase& c : cases) {
    failures.clear();
    // The failure is keyed by data source and command, so only b's recalculation fails and a's
    // goes through. The map is emptied for each case because an entry stays in force until
    // removed.
    if (!c.ServerError.empty()) failures[{b, 19}] = std::string(c.ServerError);
    SetOptions({{1, 1, 11}, {2, 1, c.SecondIda}, {1, 0, 13}});
    calls.clear();
    try {
      Click();
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EKxException& e) {
      // The server's text must come through unchanged, since the whole message is compared.
      EXPECT_EQ(std::string(e.what()), std::string(c.Expected)) << c.What;
    }
    // An option without an address is refused before anything is sent, so only a's call is logged.
    // In the server cases b's call is there too, because the twin logs a command before it raises
    // the error.
    std::vector<TTwinCall> expected{{a, 19, 1}};
    if (!c.ServerError.empty()) expected.push_back({b, 19, 1});
    EXPECT_EQ(RunCalls(), expected) << c.What;
  }
}

// Index 9 does not exist in a directory of two. Unlike a missing address, this does not end the
// run: the next option is still recalculated and the group is still reset.
TEST_F(RecalcButtonTest, AMissingDataSourceIsLoggedAndSkipped) {
  TScopedLogSink sink(&kCaptureSink);
  InitSysLog(0);
  // Cleared after the log is started, so that the count of one line below covers only what the
  // click logs.
  LoggedLines().clear();
  SetOptions({{9, 1, 11}, {1, 1, 12}});
  calls.clear();
  Click();
  EXPECT_EQ(RunCalls(), (std::vector<TTwinCall>{{first->GetNumber(), 19, 1}, {0, kDSGroupCheckChanged, -1}}));
  ASSERT_EQ(LoggedLines().size(), 1u);
  EXPECT_EQ(LoggedLines()[0], "DP_Recalc|" + std::string(kRecalcMissingDataSource));
}

// The second option has no address, so the round trip also covers an absent address: it must come
// back as null and must not mark the form with load errors.
TEST_F(RecalcButtonTest, OptionsRoundTripThroughTheSavedFormAndAButtonWithoutAListSavesNone) {
  SetOptions({{2, 2, 11}, {1, 0, 0}});
  TObjMaker record;
  // The record is loaded into another button of the same form, so nothing can be left over from
  // the button that saved it.
  button->SaveToMaker(record);
  ASSERT_NE(TComponentSaver::FindValue(record, kKeyRecalcOptions), nullptr);
  auto* loaded = new TRecalcButton(formEntity);
  loaded->SetParentEntity(formEntity);
  loaded->LoadFromMaker(record);
  ASSERT_NE(loaded->Options(), nullptr);
  ASSERT_EQ(loaded->Options()->Count(), 2);
  const TRecalcOption* o1 = loaded->Options()->Option(0);
  EXPECT_EQ(o1->DSIndex, 2);
  EXPECT_EQ(o1->Kind, 2);
  ASSERT_NE(o1->AttrAddr(), nullptr);
  EXPECT_EQ(o1->AttrAddr()->IDA, 11);
  EXPECT_EQ(loaded->Options()->Option(1)->AttrAddr(), nullptr) << "no address stays none";
  EXPECT_FALSE(formEntity->LoadErrors());

  // A null list writes no value at all. A button loaded from such a record ends with a null list
  // again, so the difference between no list and an empty one survives saving.
  loaded->SetOptions(nullptr);
  TObjMaker empty;
  loaded->SaveToMaker(empty);
  EXPECT_EQ(TComponentSaver::FindValue(empty, kKeyRecalcOptions), nullptr);
  auto* plain = new TRecalcButton(formEntity);
  plain->SetParentEntity(formEntity);
  plain->LoadFromMaker(empty);
  EXPECT_EQ(plain->Options(), nullptr);
}

// The damage is placed at three depths: the value itself is a text, an entry is a number instead
// of a record, and a field inside an entry has the wrong type. Each must drop the whole list
// without an exception, so that the rest of the form can still be loaded.
TEST_F(RecalcButtonTest, ADamagedOptionsValueMarksTheFormAndLeavesTheButtonWithoutOptions) {
  auto notAList = [] { return MakeStrCell("не список"_cp); };
  auto entryNotARecord = [] {
    TObjMaker list;
    list.SetInt(1, 5);
    return list.ExtractObject(true);
  };
  // Enter(1) opens the first entry as a nested record. Its field 1 holds a text where a number
  // belongs, while field 2 is a proper integer.
  auto kindNotAnInt = [] {
    TObjMaker list;
    list.Enter(1);
    list.SetStr(1, "x");
    list.SetInt(2, 1);
    list.Leave();
    return list.ExtractObject(true);
  };
  struct TCase {
    const char* What;
    std::function<PCell()> Make;
  } cases[] = {{"a text", notAList}, {"an entry that is no record", entryNotARecord}, {"a text kind", kindNotAnInt}};
  for (const TCase& c : cases) {
    // The flag belongs to the form, which all cases share. Without the reset the first case would
    // make the later ones pass.
    formEntity->SetLoadErrors(false);
    TObjMaker record;
    TComponentSaver::StoreValue(record, kKeyRecalcOptions, c.Make());
    auto* loaded = new TRecalcButton(formEntity);
    loaded->SetParentEntity(formEntity);
    // The button starts with a list, so a null afterwards proves that loading removed it and did
    // not merely leave the button as it was.
    loaded->SetOptions(std::make_unique<TRecalcOptions>());
    EXPECT_NO_THROW(loaded->LoadFromMaker(record)) << c.What;
    EXPECT_EQ(loaded->Options(), nullptr) << c.What;
    EXPECT_TRUE(formEntity->LoadErrors()) << c.What;
  }
}

// Damage in the address alone is treated more mildly than damage in the entry's numbers: the
// option stays in the list but is not valid.
TEST_F(RecalcButtonTest, AnOptionWithADamagedAddressLoadsAsNotValid) {
  TObjMaker list;
  list.Enter(1);
  list.SetInt(1, 1);
  list.SetInt(2, 1);
  // Field 3 is the address; fields 1 and 2 are the entry's two integers and are in order here.
  list.SetCell(3, MakeStrCell("не адрес"_cp));
  list.Leave();
  TCellPtr cell(list.ExtractObject(true));
  TRecalcOptions options;
  ASSERT_NO_THROW(options.LoadFromCell(cell.get()));
  ASSERT_EQ(options.Count(), 1);
  EXPECT_FALSE(options.Option(0)->HasValidAttr());
  // Such an option stops a click like one without an address.
  button->SetOptions(options.Copy());
  EXPECT_THROW(Click(), EKxException);
  // The run stops before any recalculation is sent, as this is the only option.
  EXPECT_TRUE(CallsOf(19).empty());
}

// The list is followed by its attribute numbers: the button starts with 11, the page adds 21, and
// 11 is then deleted. Both lists end with one entry, so the count alone could not show whether the
// changes were applied; the number 21 does.
TEST_F(RecalcButtonTest, ThePageWorksOnACopyUntilApplied) {
  SetOptions({{1, 1, 11}});
  // The editor is a hook shared by all pages, so the old one is kept and put back at the end for
  // the tests that follow.
  TRecalcPropPanel::TOptionEditor kept = TRecalcPropPanel::OptionEditor();
  int edits = 0;
  bool accept = true;
  TRecalcPropPanel::OptionEditor() = [&](TRecalcOption& option, TDSDirectory* directory) {
    ++edits;
    EXPECT_EQ(directory, formEntity->GetDirectory());
    EXPECT_EQ(option.DSIndex, 1) << "a new option starts on the button's own data source";
    option.Kind = 2;
    option.SetAttrAddr(std::make_unique<TOMAttrAddr>(7, 21, 0));
    return accept;
  };
  auto* page = new TRecalcPropPanel(nullptr);
  page->SetEntity(button);
  page->LoadValues();
  EXPECT_EQ(page->List()->Items().Count(), 1);
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(page->List()->Items().GetItem(0))->Text(), std::string("Пересчет одиночного значния"_cp));
  EXPECT_TRUE(page->AddAction()->Enabled());
  EXPECT_FALSE(page->DeleteAction()->Enabled()) << "no row selected";

  page->AddOption();
  EXPECT_EQ(page->WorkingCopy()->Count(), 2);
  EXPECT_TRUE(page->DeleteAction()->Enabled()) << "the new row is selected";
  accept = false;
  page->AddOption();
  EXPECT_EQ(page->WorkingCopy()->Count(), 2) << "a cancelled option goes";
  EXPECT_EQ(button->Options()->Count(), 1) << "the button is untouched until applied";

  // Row 0 is the button's original option. Deleting it touches only the working copy until
  // ApplyChanges.
  page->List()->SelectItem(page->List()->Items().GetItem(0));
  page->DeleteOption();
  EXPECT_EQ(page->WorkingCopy()->Count(), 1);
  EXPECT_EQ(button->Options()->Count(), 1);
  page->ApplyChanges();
  ASSERT_EQ(button->Options()->Count(), 1);
  EXPECT_EQ(button->Options()->Option(0)->AttrAddr()->IDA, 21);
  EXPECT_NE(button->Options(), page->WorkingCopy()) << "the button gets a copy";
  EXPECT_EQ(edits, 2);
  page->Free();
  TRecalcPropPanel::OptionEditor() = kept;
}

// An attribute belongs to one data source and one kind of recalculation, so changing either choice
// clears it and OK is disabled until a new one is shown. The option itself is written by Apply.
TEST_F(RecalcButtonTest, TheOptionDialogEnablesOkOnlyWithAValidAttributeAndWritesItsChoice) {
  auto option = Option(1, 1, 11);
  auto* dialog = new TRecalcOptionDialog(nullptr);
  dialog->SetOption(option.get(), formEntity->GetDirectory());
  EXPECT_EQ(dialog->SourceCombo()->GetCount(), 2);
  EXPECT_TRUE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  // The combo counts from 0 and the directory from 1, so item 1 is the data source at index 2, as
  // the check after Apply shows.
  dialog->SourceCombo()->SetItemIndex(1);
  EXPECT_EQ(dialog->ShownAttr(), nullptr) << "another data source clears the attribute";
  EXPECT_FALSE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  dialog->ShowAttr(std::make_unique<TOMAttrAddr>(7, 31, 0));
  dialog->KindCombo()->SetItemIndex(2);
  EXPECT_EQ(dialog->ShownAttr(), nullptr) << "another kind clears it too";
  // The chooser opens over the selected data source's class with the option's tree filter.
  try {
    // The second data source has no class yet, so there is nothing to choose from, and the dialog
    // raises an error instead of opening the chooser.
    dialog->ChooseAttribute();
    ADD_FAILURE() << "a data source without a class";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kAttrPageNoClass));
  }
  second->SetClassAddr(std::make_unique<TOMTypeAddr>(7));
  TScriptedDesignDialogs dialogs;
  // The scripted dialogs answer the chooser with this address and record the filter it was asked
  // with.
  dialogs.ChosenEntities.push_back(std::make_unique<TOMAttrAddr>(7, 31, 0));
  dialog->ChooseAttribute();
  EXPECT_EQ(dialogs.EntityRequests, (std::vector<uint32_t>{kRecalcAttrFilter}));
  ASSERT_NE(dialog->ShownAttr(), nullptr);
  EXPECT_TRUE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  dialog->Apply();
  EXPECT_EQ(option->DSIndex, 2);
  EXPECT_EQ(option->Kind, 2);
  EXPECT_EQ(option->AttrAddr()->IDA, 31);
  dialog->Free();
}

// The texts are compared letter by letter, so the spelling of kind 1 must not be changed here or
// in the code alone. Kinds on either side of the range 0 to 2 give an empty text, not an error.
TEST_F(RecalcButtonTest, KindTextsKeepTheirSpelling) {
  struct TCase {
    int32_t Kind;
    std::string_view Text;
  } cases[] = {{0, "Реинициализация"_cp}, {1, "Пересчет одиночного значния"_cp}, {2, "Пересчет списка значений"_cp},
               {3, ""}, {-1, ""}};
  for (const TCase& c : cases) EXPECT_EQ(RecalcKindText(c.Kind), c.Text) << c.Kind;
}

// The first part checks only where the command is shown; the second places a button on a real
// panel in design mode.
TEST_F(RecalcButtonTest, ThePlaceCommandIsOfferedOnAnExecutionFormOrDesktopAndPlacesABoundButton) {
  auto* action = new TDesignAction(nullptr);
  action->SetName(kPlaceRecalcActionName);
  entities.DesignActions().Add(action);
  TRecalcActionMapper mapper(nullptr);
  // Entity kind 2 is accepted with container kind 1 or 2. The grid fails by its container kind
  // alone and the report page by its entity kind alone, so both conditions are tested.
  struct TCase {
    const char* What;
    int32_t Kind, Container;
    bool Offered;
  } cases[] = {{"data form", 2, 2, true}, {"desktop", 2, 1, true}, {"grid", 2, 3, false}, {"report page", 3, 2, false}};
  for (const TCase& c : cases) {
    TABPlaceTargetForRecalc target(nullptr);
    target.Kind = c.Kind;
    target.Container = c.Container;
    entities.Selection().SetPrimary(&target);
    TContextActions context;
    mapper.Bind(&entities, &context);
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(action), c.Offered) << c.What;
    // The target lives on the stack of this pass, so the selection must let go of it before it is
    // destroyed.
    entities.Selection().SetPrimary(nullptr);
  }
  action->Free();

  entities.SetRunMode(false);
  TDecorPanel* panel = AddPanel();
  entities.Selection().SetPrimary(panel);
  // The point lies inside the 300 by 200 panel, which is the primary selection and so becomes the
  // new button's parent.
  entities.Selection().ControlPoint = {22, 13};
  TRecalcButton* placed = TRecalcPlugin::PlaceButton(entities, second);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->GetParentEntity(), panel);
  EXPECT_TRUE(placed->Button()->Visible());
  EXPECT_EQ(placed->GetDataSource(), second);
  EXPECT_NE(placed->Button(), nullptr);
  entities.Selection().SetPrimary(nullptr);
}

}  // namespace
}  // namespace kx::test
