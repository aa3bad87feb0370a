// Action buttons and the standard buttons over a list data source: which button may run in which
// state, the click with its messages, delete on a single-object form and on a list, the saved delete
// message, options dropped for another class, and damaged stored records.
#include "dataparts/action_buttons.h"

#include <gtest/gtest.h>

// The test object model comes first: its declarations must not see the window layer's socket type that
// the list world brings in.
#include "scenario/tests/om_fixture.h"

#include <optional>

#include "controls/button.h"
#include "controls/message_box.h"
#include "dataparts/std_buttons.h"
#include "dataparts/tests/grid_world.h"
#include "foundation/obj_maker.h"
#include "foundation/startup.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"
#include "scenario/form_load_options.h"
#include "values/component_saver.h"

namespace kx::test {
namespace {

// An action button that counts its actions.
class TABTestButton : public TDActionButton {
  KX_CLASS(TABTestButton, TDActionButton)
 public:
  using TDActionButton::TDActionButton;
  // Does not call the base, so the counter is the only effect of a click and shows whether the
  // action was reached.
  void Execute() override { ++Executed; }
  int Executed = 0;
};

// Counts the closing signals of a data source with their modes.
class TABClosingListener : public TCoreComponent {
  KX_CLASS(TABClosingListener, TCoreComponent)
 public:
  TABClosingListener() : TCoreComponent(nullptr) {}
  // The signal passes the mode as a pointer to int32_t; the value is copied at once, so nothing
  // refers to the sender's variable later.
  void Closing(platform::TComponent*, void* parameter) { Modes.push_back(*static_cast<int32_t*>(parameter)); }
  std::vector<int32_t> Modes;
};

// A form entity: the root a button finds as its form.
class TABTestForm : public TCustomFormEntity {
  KX_CLASS(TABTestForm, TCustomFormEntity)
 public:
  explicit TABTestForm(platform::TComponent* owner) : TCustomFormEntity(owner) { SetStateFlags(kEntityForm); }
};

// An entity of a chosen entity kind and container kind (a form, a desktop, a grid, a report page).
class TABPlaceTarget : public TScenarioEntity {
  KX_CLASS(TABPlaceTarget, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return Kind; }
  int32_t IsContainer() const override { return Container; }
  // Left writable so that one class can play every row of the placement table; the defaults are
  // those of its data form row.
  int32_t Kind = 2, Container = 2;
};

// Adds the type model and the startup list to the grid world. Buttons made without a parent are
// recorded in `made` and freed by TearDown; those with a parent go with their parent.
class ActionButtonsTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    fx.emplace();
    RegisterFormLoadOptionsUnit(startup);
  }
  // Undoes SetUp in reverse. The buttons go first, while the session and data source they are
  // bound to still exist, then the registered units, the type model and finally the grid world.
  void TearDown() override {
    for (TCustomScenarioEntity* e : made) e->Free();
    made.clear();
    startup.EndAll();
    fx.reset();
    GridFixture::TearDown();
  }
  // Finds the model's type by the IDT of the fixture's type, so that tests can name a class by its
  // fixture member.
  TOMTypeAddr AddrOf(const TType* type) { return fx->om.GetType(type->IDT)->GetAddr(); }
  // A button of the class over the grid world's data source, on the desktop.
  template <class B>
  B* Make(TCustomScenarioEntity* parent = nullptr) {
    // The session, parent and data source are set before BuildControl, so the control is made for
    // a fully bound button. Only then is there a Button() to put on the desktop.
    auto* button = new B(parent);
    button->SetSession(&entities);
    if (parent) button->SetParentEntity(parent);
    button->SetDataSource(ds);
    button->BuildControl();
    button->Button()->SetParent(desktop);
    button->Button()->Show();
    // A button with a parent is owned by it and freed with it; listing it here as well would free
    // it twice.
    if (!parent) made.push_back(button);
    return button;
  }
  // A list of three items shown in run mode.
  void ShowList() {
    // Gives the rows "Товар 0" to "Товар 2". The items and run mode are in place before the
    // refresh is requested, and Run comes before any button is checked.
    for (int i = 0; i < 3; ++i) model().Items.push_back({std::string("Товар "_cp) + std::to_string(i), false, 0});
    entities.SetRunMode(true);
    ds->RequestRefresh();
    Run();
  }
  // Looks only at the direct child controls of the form and returns the first message box there,
  // or null when none is open.
  TKxMessageBox* Box() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(form->Controls(i))) return box;
    return nullptr;
  }
  // Clicks the button with the mouse button, answering every message box with `answer`; the boxes'
  // texts in order.
  std::vector<std::string> ClickAnswering(TDActionButton& button, platform::TMouseButton mouse,
                                          TKxCustomDialog::TDialogAction answer) {
    // The answers are queued before the click because Click does not return until its message
    // boxes are answered. Four steps are more than the two boxes a click shows here, and a step
    // that finds no box does nothing. The steps refer to local variables, so StopSteps has to run
    // before the return.
    std::vector<std::string> boxes;
    std::vector<std::function<void()>> steps;
    for (int i = 0; i < 4; ++i)
      steps.push_back([&, answer] {
        if (TKxMessageBox* box = Box()) {
          boxes.push_back(box->TextPanel()->Text().Text());
          ClickOn(box->DialogButton(answer));
        }
      });
    Steps(steps);
    TKxClickRecord click;
    click.Button = mouse;
    button.Click(click);
    StopSteps();
    return boxes;
  }
  // Counts the logged commands whose first number is `command`. The log keeps growing during a
  // test, so callers compare the count before and after an action.
  size_t CommandCount(int32_t command) const {
    return static_cast<size_t>(std::count_if(model().Commands.begin(), model().Commands.end(),
                                             [&](const std::vector<int32_t>& c) { return c[0] == command; }));
  }

  std::optional<TOMFixture> fx;
  TStartup startup;
  std::vector<TCustomScenarioEntity*> made;
};

TEST_F(ActionButtonsTest, ANewButtonIs70By25AndShowsItsStandardImageAndText) {
  auto* plain = Make<TABTestButton>();
  EXPECT_EQ(plain->Button()->Width(), kActionButtonWidth);
  EXPECT_EQ(plain->Button()->Height(), kActionButtonHeight);
  // The order of the rows matters: the casts after the loop take row 0 as the create button and
  // row 1 as the modify button.
  struct TCase {
    TDActionButton* Button;
    const char* Image;
    std::string_view Text;
  } cases[] = {{Make<TDCreateButton>(), "new", "Создать"_cp},   {Make<TDModifyButton>(), "view", "Изменить"_cp},
               {Make<TDDeleteButton>(), "cancel", "Удалить"_cp}, {Make<TDOkButton>(), "ok", "Ок"_cp},
               {Make<TDApplyButton>(), "apply", "Применить"_cp}, {Make<TDCancelButton>(), "cancel", "Отмена"_cp}};
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Button->Button()->Image().ImageAddr(), c.Image) << c.Button->ClassName();
    EXPECT_EQ(c.Button->Button()->Text().Text(), std::string(c.Text)) << c.Button->ClassName();
  }
  EXPECT_EQ(static_cast<TDCreateButton*>(cases[0].Button)->OptionsKind(), 1);
  EXPECT_EQ(static_cast<TDModifyButton*>(cases[1].Button)->OptionsKind(), 2);
}

TEST_F(ActionButtonsTest, EachStandardButtonIsEnabledByItsDataSourceInRunModeAndAlwaysInDesignMode) {
  ShowList();
  auto* create = Make<TDCreateButton>();
  auto* modify = Make<TDModifyButton>();
  auto* del = Make<TDDeleteButton>();
  auto* ok = Make<TDOkButton>();
  auto* apply = Make<TDApplyButton>();
  auto* cancel = Make<TDCancelButton>();
  // Rights decide create and delete only. Modify stays enabled with rights 0 because the list
  // still has a current object, and apply follows the open modification. The last row has no
  // rights and no modification, yet expects all six enabled, since design mode asks the data
  // source nothing.
  struct TCase {
    const char* What;
    uint8_t Rights;
    bool Modifying;
    bool Run;
    bool Create, Modify, Delete, Ok, Apply, Cancel;
  } cases[] = {
      {"all rights", kSelCanCreate | kSelCanModify | kSelCanDelete, false, true, true, true, true, true, false, true},
      {"no rights", 0, false, true, false, true, false, true, false, true},
      {"modifying", 0, true, true, false, true, false, true, true, true},
      {"design mode, no rights", 0, false, false, true, true, true, true, true, true},
  };
  for (const TCase& c : cases) {
    entities.SetRunMode(c.Run);
    model().Rights = c.Rights;
    // The data source is shared by the rows, so a modification is opened or closed only when the
    // row differs from the state left by the one before: the third row opens it and the fourth
    // closes it.
    if (c.Modifying && !ds->IsModifying()) ds->BeginModify(1, nullptr, false);
    if (!c.Modifying && ds->IsModifying()) ds->EndModify(false, false);
    // The refresh comes after the new rights are set, so that the selection the buttons ask is
    // made under them.
    ds->RequestRefresh();
    Run();
    // OK and cancel do not follow selections and would not notice the mode switch by themselves,
    // so the state of all six is re-evaluated explicitly.
    for (TDActionButton* b : {static_cast<TDActionButton*>(create), static_cast<TDActionButton*>(modify),
                              static_cast<TDActionButton*>(del), static_cast<TDActionButton*>(ok),
                              static_cast<TDActionButton*>(apply), static_cast<TDActionButton*>(cancel)})
      b->UpdateHint();
    EXPECT_EQ(create->Button()->Enabled(), c.Create) << c.What;
    EXPECT_EQ(modify->Button()->Enabled(), c.Modify) << c.What;
    EXPECT_EQ(del->Button()->Enabled(), c.Delete) << c.What;
    EXPECT_EQ(ok->Button()->Enabled(), c.Ok) << c.What;
    EXPECT_EQ(apply->Button()->Enabled(), c.Apply) << c.What;
    EXPECT_EQ(cancel->Button()->Enabled(), c.Cancel) << c.What;
  }
}

TEST_F(ActionButtonsTest, ApplyIsEnabledOnlyWhileAModificationIsOpen) {
  ShowList();
  auto* apply = Make<TDApplyButton>();
  apply->UpdateHint();
  EXPECT_FALSE(apply->Button()->Enabled());
  // From here on UpdateHint is not called: the button has to change its state through the
  // selection signals alone, both when the modification opens and when it is applied.
  ds->BeginModify(1, nullptr, false);
  Run();
  EXPECT_TRUE(apply->Button()->Enabled()) << "a new selection while modifying enables it";
  apply->Execute();  // Finish 1: apply, the form stays
  Run();
  EXPECT_FALSE(ds->IsModifying());
  EXPECT_FALSE(apply->Button()->Enabled()) << "disabled again after the apply";
}

// `Executed` adds up over the whole test, giving 0, 0, 1 and 2 after the four clicks, so the steps
// cannot be reordered without changing the expected values.
TEST_F(ActionButtonsTest, ABeforeQuestionAnsweredNoStopsTheClickAndARightClickRunsNothing) {
  ShowList();
  auto* button = Make<TABTestButton>();
  button->Notifier().Before = {8, std::string("Вопрос"_cp), std::string("Продолжить?"_cp)};
  button->Notifier().After = {8, std::string("Итог"_cp), std::string("Готово"_cp)};

  EXPECT_EQ(ClickAnswering(*button, platform::mbLeft, TKxCustomDialog::daNo),
            std::vector<std::string>{std::string("Продолжить?"_cp)});
  EXPECT_EQ(button->Executed, 0) << "No: neither the action nor the after message";

  EXPECT_EQ(ClickAnswering(*button, platform::mbRight, TKxCustomDialog::daYes),
            (std::vector<std::string>{std::string("Продолжить?"_cp), std::string("Готово"_cp)}));
  EXPECT_EQ(button->Executed, 0) << "a right click shows the messages only";

  // Two boxes are the before question and the after message, with the action run between them.
  EXPECT_EQ(ClickAnswering(*button, platform::mbLeft, TKxCustomDialog::daYes).size(), 2u);
  EXPECT_EQ(button->Executed, 1);

  // The answer No is passed on purpose: with no box to answer it cannot stop the click, and the
  // action still runs.
  entities.SetRunMode(false);
  EXPECT_TRUE(ClickAnswering(*button, platform::mbLeft, TKxCustomDialog::daNo).empty())
      << "design mode shows no message";
  EXPECT_EQ(button->Executed, 2);
}

TEST_F(ActionButtonsTest, DeletingTheObjectOfASingleObjectFormFinishesItAndAListRowDoesNot) {
  ShowList();
  // Both passes use the same data source and differ only in its list flag. The form entity is
  // bound to that source too, which makes it the form's own source, so the flag alone decides
  // whether the form finishes.
  for (bool list : {false, true}) {
    auto* formEntity = new TABTestForm(nullptr);
    formEntity->SetSession(&entities);
    formEntity->SetDataSource(ds);
    ds->SetIsList(list);
    auto* del = Make<TDDeleteButton>(formEntity);
    TABClosingListener listener;
    // Connected before Execute, so that a closing signal raised by the deletion is recorded.
    listener.Connections()->Connect(&ds->ClosingSignal(), SignalMethod<&TABClosingListener::Closing>(&listener));
    const size_t before = CommandCount(11);
    del->Execute();
    Run();
    EXPECT_EQ(CommandCount(11), before + 1) << "the current object is deleted";
    // A single-object source closes once with mode 0; a list source must not send the signal at
    // all.
    EXPECT_EQ(listener.Modes, list ? std::vector<int32_t>{} : std::vector<int32_t>{0}) << "list " << list;
    // Frees the delete button as well, since the form entity owns it.
    formEntity->Free();
  }
  entities.SetRunMode(false);
  auto* del = Make<TDDeleteButton>();
  const size_t before = CommandCount(11);
  del->Execute();
  EXPECT_EQ(CommandCount(11), before) << "design mode deletes nothing";
}

TEST_F(ActionButtonsTest, TheDefaultDeleteQuestionIsSavedAsNothingAndAChangedOneIsKept) {
  auto* del = Make<TDDeleteButton>();
  // All three parts are compared, because the message is saved as empty only while it is the
  // default one.
  EXPECT_EQ(del->Notifier().Before,
            (TSNMessage{kDeleteQuestionKind, std::string(kDeleteButtonQuestionCaption), std::string(kDeleteButtonQuestionText)}));
  TObjMaker plain;
  del->SaveToMaker(plain);
  // With the default question and no other message the notifier is empty for saving, so even its
  // key is missing from the record.
  EXPECT_EQ(TComponentSaver::FindValue(plain, kKeyValueChangeNotifier), nullptr);
  EXPECT_EQ(del->Notifier().Before.Kind, kDeleteQuestionKind) << "saving keeps the question in the button";

  // Changing the text alone, with kind and caption left as they were, is enough for the message to
  // be written.
  del->Notifier().Before.Text = "Удалить \"#\" навсегда?"_cp;
  TObjMaker changed;
  del->SaveToMaker(changed);
  const TCell* cell = TComponentSaver::FindValue(changed, kKeyValueChangeNotifier);
  ASSERT_NE(cell, nullptr);
  TScenarioNotifier back;
  back.LoadFromRecord(cell);
  EXPECT_EQ(back.Before.Text, "Удалить \"#\" навсегда?"_cp);
}

TEST_F(ActionButtonsTest, RebindingAFormButtonToAnotherClassDropsItsOptions) {
  const TOMTypeAddr client = AddrOf(fx->Client), order = AddrOf(fx->Order);
  ds->SetClassAddr(std::make_unique<TOMTypeAddr>(client));
  auto* create = Make<TDCreateButton>();
  create->SetFormOptions(TFormLoadOptions::CreateForClass(client));
  TGridListServer other;
  other.ds->SetClassAddr(std::make_unique<TOMTypeAddr>(client));
  // `other` is a different data source with an equal class address: the options depend on the
  // class, not on which source supplies it.
  create->SetDataSource(other.ds);
  EXPECT_NE(create->FormOptions(), nullptr) << "the same class keeps them";
  TGridListServer third;
  third.ds->SetClassAddr(std::make_unique<TOMTypeAddr>(order));
  create->SetDataSource(third.ds);
  EXPECT_EQ(create->FormOptions(), nullptr);
  // The button lives until TearDown, but `other` and `third` end with this test, so it is unbound
  // before they are destroyed.
  create->SetDataSource(nullptr);
}

TEST_F(ActionButtonsTest, StoredRecordsOfTheWrongShapeLoadWithDefaultsAndMarkTheForm) {
  struct TCase {
    const char* What;
    std::string_view Key;
  } cases[] = {{"form options", kKeyFormOptions}, {"notifier", kKeyValueChangeNotifier}};
  for (const TCase& c : cases) {
    // Each case gets a new form, so an error mark left by one key cannot make the check for the
    // other pass.
    auto* formEntity = new TABTestForm(nullptr);
    auto* button = new TDCreateButton(formEntity);
    // The button reports a damaged record to its form, which it can find only once its parent
    // entity is set.
    button->SetParentEntity(formEntity);
    TObjMaker record;
    // Stores a string cell where the loader expects a record. The other key is absent, so both the
    // options and the notifier must come out empty in either case.
    TComponentSaver::StoreValue(record, c.Key, MakeStrCell("не запись"_cp));
    EXPECT_NO_THROW(button->LoadFromMaker(record)) << c.What;
    EXPECT_EQ(button->FormOptions(), nullptr) << c.What;
    EXPECT_TRUE(button->Notifier().IsEmpty()) << c.What;
    EXPECT_TRUE(formEntity->LoadErrors()) << c.What;
    formEntity->Free();
  }
}

TEST_F(ActionButtonsTest, ObjectCaptionsAreCutInTheMiddle) {
  const std::string hundred(100, 'a');
  // Exactly 100 characters pass unchanged. With 101, three go to the dots and 97 remain: 49 from
  // the start and 48 from the end, the odd one going to the head. The trailing "b" proves that the
  // tail comes from the end of the text.
  struct TCase {
    std::string In, Out;
  } cases[] = {{"", ""},
               {std::string("Товар"_cp), std::string("Товар"_cp)},
               {hundred, hundred},
               {hundred + "b", std::string(49, 'a') + "..." + std::string(47, 'a') + "b"}};
  for (const TCase& c : cases) {
    const std::string out = ShortenInMiddle(c.In, kObjectCaptionLimit);
    EXPECT_EQ(out, c.Out);
    EXPECT_LE(out.size(), kObjectCaptionLimit);
  }
  EXPECT_EQ(CurrentObjectCaption(nullptr), "");
}

TEST_F(ActionButtonsTest, PlaceCommandsAreOfferedOnlyOnAFormOrADesktop) {
  std::vector<TKxCustomAction*> places;
  // The mapper looks the commands up by name among the session's design actions, so named
  // stand-alone actions are enough and the plugin is not needed. `places` keeps the plugin's
  // order, which the index check below relies on.
  for (std::string_view name : kPlaceButtonActionNames) {
    auto* action = new TDesignAction(nullptr);
    action->SetName(name);
    entities.DesignActions().Add(action);
    places.push_back(action);
  }
  std::vector<TKxCustomAction*> standard;
  for (std::string_view name : {"EditTextAction", "CreateLabelAction"}) {
    auto* action = new TDesignAction(nullptr);
    action->SetName(name);
    entities.DesignActions().Add(action);
    standard.push_back(action);
  }
  TActionButtonsMapper mapper(nullptr);
  // Both numbers have to fit: kind 2 with container 1 or 2. The report page has a form's container
  // number but kind 3, and the grid has kind 2 but container 3, so neither is offered the
  // commands.
  struct TCase {
    const char* What;
    int32_t Kind, Container;
    bool Places;
  } cases[] = {{"data form", 2, 2, true}, {"desktop", 2, 1, true}, {"grid", 2, 3, false},
               {"report page", 3, 2, false}, {"label", 2, 0, false}};
  for (const TCase& c : cases) {
    TABPlaceTarget target(nullptr);
    target.Kind = c.Kind;
    target.Container = c.Container;
    entities.Selection().SetPrimary(&target);
    // A new context for each case keeps commands made visible by an earlier row from counting in
    // this one.
    TContextActions context;
    mapper.Bind(&entities, &context);
    mapper.MapActions();
    // The script button (the last) is the designer's, whose tools these tests do not install.
    for (size_t i = 0; i < places.size(); ++i)
      EXPECT_EQ(context.IsVisible(places[i]), c.Places && i + 1 < places.size()) << c.What << " " << i;
    for (TKxCustomAction* action : standard) EXPECT_FALSE(context.IsVisible(action)) << c.What;
    // `target` is a local of the loop body, so the selection must let go of it before it is
    // destroyed.
    entities.Selection().SetPrimary(nullptr);
  }
  // The reverse case: on an action button the two standard commands appear and none of the place
  // commands do.
  auto* button = Make<TDOkButton>();
  entities.Selection().SetPrimary(button);
  TContextActions context;
  mapper.Bind(&entities, &context);
  mapper.MapActions();
  for (TKxCustomAction* action : standard) EXPECT_TRUE(context.IsVisible(action)) << "a button's text and label";
  for (TKxCustomAction* action : places) EXPECT_FALSE(context.IsVisible(action));
  // Clears the selection while the button still exists; TearDown frees it later.
  entities.Selection().SetPrimary(nullptr);
  // The actions were created without an owner, so the test frees them, after the last look at a
  // context that refers to them.
  for (TKxCustomAction* action : places) action->Free();
  for (TKxCustomAction* action : standard) action->Free();
}

}  // namespace
}  // namespace kx::test
