// The modal form caller over the test object model and a list data source: which class it opens,
// its refusals with their messages, a class lookup answered with no number, and the list moved to the
// created object after OK but not after Cancel.
#include "dataparts/modal_form_caller.h"

#include <gtest/gtest.h>

// The test object model comes first: its declarations must not see the window layer's socket type that
// the list world brings in.
#include "scenario/tests/om_fixture.h"

#include <optional>

#include "dataparts/successor_dialog.h"
#include "dataparts/tests/grid_world.h"
#include "foundation/utilities.h"
#include "foundation/startup.h"
#include "objmodel/om_entities.h"
#include "objmodel/value_views.h"
#include "platform/tests/error_text.h"
#include "scenario/form_load_options.h"
#include "scenario/om_value.h"

namespace kx::test {
namespace {

using kx::testing::MessageOf;

// Joins the list world of GridFixture with the test object model and puts a caller over the shared
// data source. The server's answer about an object's class is replaced by TypeAnswer, so a test
// picks that class without preparing stored objects for it.
class ModalFormCallerTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    fx.emplace();
    RegisterOMValueClass();
    RegisterFormLoadOptionsUnit(startup);
    // Gives the list three rows, "Заказ 0" to "Заказ 2", before any test opens it.
    for (int i = 0; i < 3; ++i) model().Items.push_back({std::string("Заказ "_cp) + std::to_string(i), false, 0});
    // Wraps handlers that are already registered, so it has to come after the base SetUp has
    // created the server and the data source.
    AnswerComputeValue();
    owner = new TDGrid(nullptr);
    owner->SetSession(&entities);
    caller = new TSCModalFormCaller(owner);
    caller->Entity = owner;
    caller->DataSource = ds;
  }
  // Undoes SetUp in reverse: the owner goes while the model and the list world still exist, and
  // the base fixture is taken down last. The caller was created with owner as its owner and is not
  // freed separately.
  void TearDown() override {
    owner->Free();
    startup.EndAll();
    fx.reset();
    GridFixture::TearDown();
  }
  // The lookup result is used without a null check, so the type must belong to the fixture's
  // model.
  TOMTypeAddr AddrOf(const TType* type) { return fx->om.GetType(type->IDT)->GetAddr(); }
  void SetClass(const TType* type) { ds->SetClassAddr(std::make_unique<TOMTypeAddr>(AddrOf(type))); }
  // Switches to run mode first, because in design mode the class lookup does not go to the server,
  // then refreshes the source and lets the pending work run.
  void ShowList() {
    entities.SetRunMode(true);
    ds->RequestRefresh();
    Run();
  }
  // The data source's twin answers command 22 with TypeAnswer as a text value (none when empty); the
  // other commands go to the list server.
  void AnswerComputeValue() {
    // The number in the twin's name is not known here, so names 1 to 15 are tried and those
    // without a handler are skipped.
    for (int n = 1; n < 16; ++n) {
      const std::string name = "TSrvDataSource" + std::to_string(n);
      const TTransportHandler* found = server->transport->FindHandler(name);
      if (!found) continue;
      // A copy is needed: found points to the transport's own entry, which the next line removes.
      // The new handler captures this copy by value and passes the other commands on to it.
      TTransportHandler list = *found;
      server->transport->UnregisterHandler(name);
      server->transport->RegisterHandler(name, [this, list](int32_t command, TObjMaker& request, TObjMaker* reply) {
        if (command == 22) {
          // Counted before the early return, so a request that gets no answer is still seen as
          // asked.
          ++computeCalls;
          // TypeAnswer is read when the command arrives, not when the handler is installed, so a
          // test can change it between calls. Leaving the reply untouched is how "no answer" is
          // played.
          if (TypeAnswer.empty() || !reply) return;
          auto value = std::make_unique<TOMValue>(kIdtString, 0);
          SetValString(&value->GetValue(), TypeAnswer);
          reply->SetCell(1, TCustomValue::SaveToCell(value.get()));
          return;
        }
        list(command, request, reply);
      });
    }
  }
  // The model's log grows through the whole test, so callers compare the counts before and after a
  // step. The first number of a log entry is the command.
  size_t CommandCount(int32_t command) const {
    return static_cast<size_t>(std::count_if(model().Commands.begin(), model().Commands.end(),
                                             [&](const std::vector<int32_t>& c) { return c[0] == command; }));
  }
  std::string NameOf(const std::unique_ptr<TOMTypeAddr>& address) {
    if (!address) return "<none>";
    TOMType* type = fx->om.GetTypeByAddr(*address);
    return type && type->Type ? type->Type->name : "?";
  }

  // A class question would show up as a successor dialog among the form's controls, so 0 means
  // that the choice was made without asking.
  int OpenDialogCount() {
    int count = 0;
    for (int i = 0; i < form->ControlCount(); ++i)
      if (dynamic_cast<TQuerySuccessorDialog*>(form->Controls(i))) ++count;
    return count;
  }

  // Optional so that the model can be built after the base SetUp and destroyed before the base
  // TearDown, which a plain member could not do.
  std::optional<TOMFixture> fx;
  TStartup startup;
  TDGrid* owner = nullptr;
  TSCModalFormCaller* caller = nullptr;
  std::string TypeAnswer;
  int computeCalls = 0;
};

// Order has the descendant SubOrder, so creating an order picks "Спецзаказ". With that class
// forbidden the choice falls back to "Заказ", and Client, having no descendants, is chosen itself.
TEST_F(ModalFormCallerTest, CreatingOpensTheOnlyConcreteDescendantWithoutAQuestion) {
  struct TCase {
    const char* What;
    const TType* Class;
    bool ForbidSub;
    std::string_view Expected;
  } cases[] = {
      {"one descendant", fx->Order, false, "Спецзаказ"_cp},
      {"its descendant excluded", fx->Order, true, "Заказ"_cp},
      {"no descendants", fx->Client, false, "Клиент"_cp},
  };
  for (const TCase& c : cases) {
    SetClass(c.Class);
    TFormLoadOptionsPtr options = TFormLoadOptions::CreateForClass(AddrOf(c.Class));
    // Index 0 is the entry that matters for creating; the grid test at the end forbids index 1 to
    // block modification.
    if (c.ForbidSub) options->Find(AddrOf(fx->SubOrder))->Forms().SetAllowed(0, false);
    caller->FormOptions = options.get();
    caller->Mode = kCallerCreate;
    EXPECT_EQ(NameOf(caller->ChooseClass()), std::string(c.Expected)) << c.What;
    EXPECT_EQ(OpenDialogCount(), 0) << c.What;
    // The caller holds a plain pointer and the options die at the end of this pass, so it must be
    // cleared before then.
    caller->FormOptions = nullptr;
  }
}

// Walks through the refusals of Run, changing one condition at a time, so that each message can
// come from just one cause.
TEST_F(ModalFormCallerTest, RefusalsNameTheirReason) {
  SetClass(fx->Client);
  ShowList();
  caller->Mode = kCallerCreate;
  caller->SetPath(std::make_unique<TOMAttrAddr>(AddrOf(fx->Order).IDT, fx->OrderClient->IDA, 0));
  EXPECT_EQ(MessageOf([&] { caller->Run(); }), std::string(kCreateByPath));
  caller->SetPath(std::make_unique<TOMAttrAddr>());
  EXPECT_EQ(MessageOf([&] { caller->Run(); }), std::string(kCreateWithPath)) << "an unfinished path as well";
  // Without this the path would still be set and the following checks would be refused for it, not
  // for the class or its form.
  caller->SetPath(nullptr);

  SetClass(fx->X);
  EXPECT_EQ(MessageOf([&] { caller->Run(); }), std::string(kNoFormForClass)) << "a class without forms";

  SetClass(fx->Client);
  TFormLoadOptionsPtr options = TFormLoadOptions::CreateForClass(AddrOf(fx->Client));
  // A newly made identifier matches no form in the model, so the options name a form that cannot
  // be found.
  const TGUID unknown = NewGUID();
  options->Forms().SetForm(0, std::make_unique<TOMFormAddr>(AddrOf(fx->Client).IDT, unknown));
  caller->FormOptions = options.get();
  EXPECT_EQ(MessageOf([&] { caller->Run(); }), std::string(kNoInputForm)) << "a form the model does not hold";
  caller->FormOptions = nullptr;
}

// In run mode the class comes as a number written as text. A text that is no number gives a null
// class, and Run then returns quietly with no form opened, as it does when the reply is empty.
TEST_F(ModalFormCallerTest, AModifiedObjectsClassComesFromTheServerAndAnAnswerThatIsNoNumberOpensNothing) {
  SetClass(fx->Order);
  ShowList();
  caller->Mode = kCallerModify;
  TypeAnswer = std::to_string(AddrOf(fx->SubOrder).IDT);
  EXPECT_EQ(NameOf(caller->ChooseClass()), std::string("Спецзаказ"_cp));
  TypeAnswer = std::string("не число"_cp);
  EXPECT_EQ(caller->ChooseClass(), nullptr);
  EXPECT_NO_THROW(caller->Run());
  EXPECT_EQ(caller->OpenedForm(), nullptr);
  TypeAnswer.clear();
  EXPECT_NO_THROW(caller->Run()) << "no answer at all";
  EXPECT_EQ(caller->OpenedForm(), nullptr);

  // TypeAnswer is still empty here, so "Заказ" can come just from the data source's own class, and
  // the unchanged call count confirms it.
  entities.SetRunMode(false);
  const int before = computeCalls;
  EXPECT_EQ(NameOf(caller->ChooseClass()), std::string("Заказ"_cp)) << "design mode asks the server nothing";
  EXPECT_EQ(computeCalls, before);
}

// Plays the closing of a form by hand, with ds in the role of its main source: finishing passes
// the OK or Cancel flag, going away makes the caller remember the object, and the message then
// delivers the flag. The list moves just when the flag is true and the object's class fits the
// list, so a Client closed with OK in a list of orders is reported but causes no move.
TEST_F(ModalFormCallerTest, AfterOkTheListGoesToTheCreatedObjectAndAfterCancelItStays) {
  SetClass(fx->Order);
  ds->SetIsList(true);
  ShowList();
  std::vector<bool> closed;
  caller->OnClosed = [&](TSCModalFormCaller&, bool applied) { closed.push_back(applied); };
  struct TCase {
    const char* What;
    bool Apply;
    std::string Type;
    size_t Moves;
  } cases[] = {
      {"OK", true, std::to_string(AddrOf(fx->SubOrder).IDT), 1},
      {"Cancel", false, std::to_string(AddrOf(fx->SubOrder).IDT), 0},
      {"OK, another class", true, std::to_string(AddrOf(fx->Client).IDT), 0},
  };
  for (const TCase& c : cases) {
    closed.clear();
    TypeAnswer = c.Type;
    // The call takes a pointer to a changeable flag, while the case itself is const.
    bool apply = c.Apply;
    caller->MainSourceFinishing(ds, &apply);
    caller->MainSourceGone(ds, nullptr);
    ASSERT_NE(caller->RememberedObject(), nullptr) << c.What;
    EXPECT_FALSE(caller->Applied()) << "the flag is cleared once posted";
    // Taken after the finishing steps, so the difference covers just what the message causes;
    // command 10 is the one counted as a move.
    const size_t before = CommandCount(10);
    TObjMaker message;
    // Field 1 of the message carries the flag that OnClosed receives.
    message.SetBool(1, c.Apply);
    caller->LoopBackReceived(kCallerFormClosedMessage, message);
    EXPECT_EQ(closed, std::vector<bool>{c.Apply}) << c.What;
    EXPECT_EQ(CommandCount(10) - before, c.Moves) << c.What;
  }
}

// Class X has no forms, so the refusal itself proves that the grid went to its caller. An
// unchanged count of command 8 shows that no row was begun on the way.
TEST_F(ModalFormCallerTest, TheGridsFormModeCreatesAndModifiesThroughTheCaller) {
  SetClass(fx->X);
  MakeGrid(0);
  grid->SetCreateMode(gmmForm);
  grid->SetModifyMode(gmmForm);
  const size_t begins = CommandCount(8);
  EXPECT_EQ(MessageOf([&] { grid->CreateRow(); }), std::string(kNoFormForClass)) << "the class's form, not a grid row";
  EXPECT_EQ(CommandCount(8), begins);
  EXPECT_EQ(grid->FormCaller().Mode, kCallerCreate);

  grid->SetModifyPath(new TOMAttrAddr(AddrOf(fx->Order).IDT, fx->OrderX->IDA, 0));
  // The class to modify is taken from the server's answer, so X is named here to reach the same
  // refusal through EditRow.
  TypeAnswer = std::to_string(AddrOf(fx->X).IDT);
  EXPECT_EQ(MessageOf([&] { grid->EditRow(); }), std::string(kNoFormForClass));
  EXPECT_EQ(grid->FormCaller().Mode, kCallerModify);
  ASSERT_NE(grid->FormCaller().Path(), nullptr);
  EXPECT_TRUE(grid->FormCaller().Path()->IsEqualData(*grid->GetModifyPath())) << "a copy of the modify path";
  EXPECT_NE(grid->FormCaller().Path(), grid->GetModifyPath());
}

TEST_F(ModalFormCallerTest, TheGridOffersItsFormModificationOnlyWhereItsOptionsAllowTheCurrentType) {
  SetClass(fx->Order);
  MakeGrid(0);
  grid->SetModifyMode(gmmForm);
  TFormLoadOptionsPtr options = TFormLoadOptions::CreateForClass(AddrOf(fx->Order));
  options->Find(AddrOf(fx->SubOrder))->Forms().SetAllowed(1, false);
  // The grid takes ownership of the options here, unlike the caller's FormOptions, which is a
  // plain pointer.
  grid->SetFormOptions(std::move(options));
  struct TCase {
    const char* What;
    const TType* Current;
    bool Offered;
  } cases[] = {{"an order", fx->Order, true}, {"a special order, forbidden", fx->SubOrder, false}};
  for (const TCase& c : cases) {
    TypeAnswer = std::to_string(AddrOf(c.Current).IDT);
    EXPECT_EQ(grid->FormAllowedForCurrent(), c.Offered) << c.What;
    // The action's visibility is brought up to date by this call, so it must come after the new
    // answer is set and before Visible is read.
    grid->UpdateActions();
    EXPECT_EQ(grid->OwnAction(gaEdit)->Visible(), c.Offered) << c.What;
  }
}

}  // namespace
}  // namespace kx::test
