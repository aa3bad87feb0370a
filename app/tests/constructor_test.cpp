// The constructor in a designer's session on the starter application, the dialogs driven as a designer
// would drive them: the commands the selection offers, the class icons of the constructor desktop, the
// fields the creating commands place, their colours and images, in-place renames, and stored fields
// that name what the model no longer has.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/tests/starter_session.h"
#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/desktop_panel.h"
#include "controls/dialogs.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "controls/splitted_button.h"
#include "construction/virtual_attr.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/embedding_panel.h"
#include "designdialogs/func_panels.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/model_lookup.h"
#include "designdialogs/om_pickers.h"
#include "construction/meta_constructor.h"
#include "controls/kx_tree.h"
#include "designdialogs/relation_dialogs.h"
#include "designdialogs/type_combos.h"
#include "designer/construct_desktop.h"
#include "designer/construct_forms.h"
#include "designer/data_forms.h"
#include "designer/constructor_plugin.h"
#include "engine/data_starter.h"
#include "foundation/format.h"
#include "designdialogs/scheme_actions.h"
#include "designdialogs/scheme_canvas.h"
#include "designdialogs/schemes_dialog.h"
#include "reports/report_item.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"
#include "scenario/control_interface.h"
#include "scenario/decor_entities.h"
#include "scenario/std_scenario_actions.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"

namespace kx {
namespace {

using testing::StarterSessionTest;

// Runs the constructor in a designer's session on headless windows and checks, after each step,
// both the object model and the fields that stand for it. A test picks an entity, refreshes the
// design actions and runs a command, while a timer answers the dialog that the command waits in.
// The model, its declaration and the plugin are global, so the helpers look classes up by name or
// number each time and do not keep them. Releasing and closing take effect in the message loop, so
// the tests run it until idle before they count children or load what was stored.
class ConstructorTest : public StarterSessionTest {
 protected:
  // The order is fixed: the starter application has to exist before the client application is
  // initialised, and the session is read only after the loop has gone idle. A failed ASSERT here
  // makes the test framework skip the test's body, so the tests use desk and plugin without
  // checking them again.
  void SetUp() override {
    MakeStarter();
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Initialize();
    app_->StartSession(true, {"designer", "830517", 2});
    backend_->RunUntilIdle();
    session_ = dynamic_cast<TClientSession*>(app_->GetClientSession());
    ASSERT_NE(session_, nullptr);
    ShowMainForm();
    desk = dynamic_cast<TConstructDesktop*>(session_->DesktopEntity());
    ASSERT_NE(desk, nullptr);
    plugin = ConstructorPlugin();
    ASSERT_NE(plugin, nullptr);
  }

  // A visible dialog of the class in the main window, its desktop or the session's desktop panel (where
  // a field's dialogs stand, beside the field's form).
  template <class T>
  T* Shown() const {
    // The hosts are searched in this order, and each from its last child to its first. A higher
    // index stands in front, so the frontmost match in a host is found first. A host that is null
    // starts at -1, which skips its loop, and a dialog that exists but is hidden does not count.
    for (platform::TWinControl* host : {static_cast<platform::TWinControl*>(app_->MainForm()),
                                        static_cast<platform::TWinControl*>(app_->GetDesktop()),
                                        static_cast<platform::TWinControl*>(session_->DesktopPanel())})
      for (int i = host ? host->ControlCount() - 1 : -1; i >= 0; --i)
        if (auto* d = dynamic_cast<T*>(host->Controls(i)); d && d->Visible()) return d;
    return nullptr;
  }
  // Runs the step while the next modal run waits. A dialog or message box still shown some ticks
  // later (a step that failed, a refusal) is cancelled and counted, so a failing test cannot hang.
  void WhileModal(std::function<void()> step, const std::function<void()>& open) {
    // open() returns only when the modal run ends, so the answer has to come from a timer inside
    // that run. Auto-advance is switched on before the timer is made, so that ticks arrive while
    // open() is waiting.
    backend_->SetAutoAdvance(true);
    int ticks = 0;
    const uint32_t timer = platform::Application->AddTimer(10, [&] {
      // Tick 1 runs the step. Ticks 2 to 20 do nothing, which leaves the dialog time to close by
      // itself. From tick 21 on, each tick closes at most one box or dialog, so a dialog with a
      // message box over it takes two ticks.
      if (++ticks == 1) {
        step();
      } else if (ticks > 20) {
        // The message box is looked for before the general dialog, so a refusal is recorded by its
        // text, which tells more than a class name. A box is ended with OK, another dialog with
        // Cancel, so that a half-filled dialog is not applied.
        if (auto* box = Shown<TKxMessageBox>()) {
          leftOpen.push_back(ToUtf8(box->TextPanel()->Text().Text()));
          box->DialogAction(TKxCustomDialog::daOk)->Execute();
        } else if (auto* dialog = Shown<TKxCustomDialog>()) {
          leftOpen.push_back(dialog->ClassName());
          dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
        }
      }
    });
    open();
    // The timer's callback holds ticks and step by reference. It has to be removed before this
    // method returns, or a later tick would use locals that are gone.
    platform::Application->RemoveTimer(timer);
  }
  void TearDown() override {
    // WhileModal closes what a step left open and lets the test go on, so this check is what turns
    // such a dialog into a failure. It is an EXPECT and not an ASSERT, because the base class's
    // clean-up has to run in either case.
    EXPECT_TRUE(leftOpen.empty()) << "left open: " << (leftOpen.empty() ? std::string() : leftOpen.front());
    StarterSessionTest::TearDown();
  }
  // What WhileModal had to close, in order: the text of a message box in UTF-8, or the class name
  // of another dialog. It has to be empty at the end of a test.
  std::vector<std::string> leftOpen;
  // Makes the entity the primary selection and sets both points to the same value. Creating
  // commands take the place of the new field from here: a command run at {20, 15} on a form gives
  // a field with Left 20 and Top 15. The design actions are not refreshed by this; the callers do
  // that next.
  void Select(TScenarioEntity* entity, TPoint at = {40, 40}) {
    session_->Selection().SetPrimary(entity);
    session_->Selection().ControlPoint = at;
    session_->Selection().ScreenPoint = at;
  }
  // The command on the entity as its design menu runs it (the mappers decide first), its dialog
  // answered by the step.
  void Run(std::string_view id, TScenarioEntity* on, TPoint at, std::function<void()> step) {
    Select(on, at);
    // Visibility is worked out for the current selection, so this comes after Select and before
    // the action is looked at. Without it the action would still show the answer for the entity
    // selected before.
    session_->UpdateDesignActions();
    // A failed ASSERT leaves only this helper, not the test that called it. The step then never
    // runs, which is why NewClassOnDesktop keeps a flag of its own for it.
    ASSERT_TRUE(plugin->Action(id)->Visible()) << id << " is not offered";
    WhileModal(std::move(step), [&] { plugin->Action(id)->Execute(); });
  }
  // The names of the design actions the mappers offer for the entity.
  std::set<std::string> Offered(TScenarioEntity* entity) {
    // Asking has a side effect: the entity becomes the primary selection with the point {40, 40}.
    // A test that needs another point has to select again afterwards.
    Select(entity);
    session_->UpdateDesignActions();
    std::set<std::string> names;
    // Only commands listed in kConstructCommands can appear in the result. Any other design action
    // has to be looked up by name in the session's design actions, as the mapper test does for the
    // new decoration panel.
    for (const TConstructCommandRow& row : kConstructCommands)
      if (plugin->Action(row.Id)->Visible()) names.insert(std::string(row.Id));
    return names;
  }
  // The direct children of the class T or an heir of it, in the order the parent holds them;
  // nested children are not searched. The helpers that create a field take the last element as the
  // field just made.
  template <class T>
  static std::vector<T*> Children(TCustomScenarioEntity& parent) {
    std::vector<T*> list;
    for (int32_t i = 0; i < parent.GetChildCount(); ++i)
      if (auto* child = dynamic_cast<T*>(parent.GetChild(i))) list.push_back(child);
    return list;
  }
  // Null when the declaration has no class of that name. Names in the model are in the program's
  // code page, so literals passed here carry the _cp suffix. After a rename the old name finds
  // nothing, so the tests keep the type number where they need the class later.
  static TType* ClassNamed(std::string_view name) { return GetOMGlobal().Declaration()->Types().FindByName(name); }
  // Grows when the metadata changes. Compared before and after a step, an equal number shows that
  // nothing was changed, and a difference of exactly 1 shows that the step was a single change.
  static int32_t MetaVersion() { return GetOMGlobal().Declaration()->MetaVersion; }

  // "Создать класс" on the desktop, named in the dialog; the icon it placed.
  TConstructClass* NewClassOnDesktop(std::string_view name, TPoint at = {40, 40}) {
    // Tells two failures apart: a dialog that never came up leaves this false, while a dialog that
    // was answered but made no class fails the check on the name.
    bool stepRan = false;
    Run(kCreateClassAction, desk, at, [&] {
      stepRan = true;
      auto* d = Shown<TOMClassCreateDialog>();
      ASSERT_NE(d, nullptr);
      d->NameEdit()->Text().SetText(name);
      d->DialogAction(TKxCustomDialog::daOk)->Execute();
    });
    EXPECT_TRUE(stepRan) << "the dialog was not shown";
    EXPECT_NE(ClassNamed(name), nullptr) << "no class made";
    std::vector<TConstructClass*> icons = Children<TConstructClass>(*desk);
    // The last icon on the desktop, taken as the one just placed. Null only when the desktop has
    // no class icon at all.
    return icons.empty() ? nullptr : icons.back();
  }
  // Opens the class's constructor form without an anchor control, so it goes to the session's
  // desktop panel. The result is null when what was opened is not a constructor form.
  TConstructForm* FormOf(int32_t idt) {
    return dynamic_cast<TConstructForm*>(plugin->OpenConstructForm(TOMTypeAddr(idt), nullptr));
  }
  // Stores the form and closes it without asking; the stored form's address.
  TOMFormAddr StoreAndClose(TConstructForm* form) {
    // The order matters. The form is stored first, its address is copied while the form still
    // exists, and DeclineSave keeps the closing from asking whether to save. Release finishes in
    // the loop, so callers run the loop until idle before they load the address again.
    form->SaveResource();
    const TOMFormAddr address(*form->GetFormAddr());
    form->DeclineSave();
    form->Release();
    return address;
  }
  // The stored form at the address, loaded in the session.
  TConstructForm* LoadStored(const TOMFormAddr& address) {
    // The request gets an address of its own, built from the two numbers, so the caller's address
    // can be used again. Null when the session loads something other than a constructor form.
    TFormLoadParams request;
    request.SetValue(std::make_unique<TOMFormAddr>(address.IDT, address.UIDF));
    return dynamic_cast<TConstructForm*>(session_->LoadForm(request));
  }
  // An heir of the class made through the class dialog (no constructor command); its type number.
  int32_t NewHeir(int32_t ancestor, std::string_view name) {
    // The dialog is filled and applied directly, without a modal run, so no timer is needed and
    // nothing is placed on a desktop or form. Kind and parent are set before FirstShow. The new
    // type number is read before Free, because the dialog holds the address it made.
    auto* d = new TOMClassCreateDialog(nullptr);
    d->SetParent(app_->MainForm());
    d->Kind = ckHeir;
    d->SetParentAddr(std::make_unique<TOMTypeAddr>(ancestor));
    d->FirstShow();
    d->NameEdit()->Text().SetText(name);
    d->Apply();
    const int32_t heir = d->CreatedAddr()->IDT;
    d->Free();
    return heir;
  }
  // Answers the shown "Создать атрибут" dialog with a number attribute of the name.
  void AnswerNumberAttr(std::string_view name) {
    // When the dialog is not there the ASSERT leaves only this helper. Whatever else is shown is
    // then cancelled by WhileModal from tick 21 on and reported at the end of the test.
    auto* d = Shown<TOMAttrCreateDialog>();
    ASSERT_NE(d, nullptr);
    const TOMTypeAddr number(kIdtNumber);
    TypeComboSelectAddr(*d->TypeCombo(), &number);
    d->NameEdit()->Text().SetText(name);
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }
  // "Создать атрибут" of a number on the form, at the point.
  TConstructAttr* NewNumberAttr(TConstructForm* form, std::string_view name, TPoint at) {
    Run(kCreateAttrAction, form, at, [&] { AnswerNumberAttr(name); });
    std::vector<TConstructAttr*> fields = Children<TConstructAttr>(*form);
    // The last attribute field of the form, taken as the new one; null only when the form has no
    // attribute field. Callers that need certainty also check its name or place.
    return fields.empty() ? nullptr : fields.back();
  }
  // A relation command on the form; the target class chosen by name (none for an internal relation).
  TConstructRef* NewRelation(std::string_view id, TConstructForm* form, std::string_view target, TPoint at) {
    Run(id, form, at, [&] {
      auto* d = Shown<TOMRelationCreateDialog>();
      ASSERT_NE(d, nullptr);
      // The class is chosen by the text shown in the combo box. When no item has that text, the
      // dialog keeps the class it had selected. An internal relation passes an empty target and
      // leaves the combo box alone.
      if (!target.empty())
        for (int32_t i = 0; i < d->ClassCombo()->GetCount(); ++i)
          if (d->ClassCombo()->GetItem(i)->Text() == target) d->ClassCombo()->SetItemIndex(i);
      d->DialogAction(TKxCustomDialog::daOk)->Execute();
    });
    std::vector<TConstructRef*> refs = Children<TConstructRef>(*form);
    return refs.empty() ? nullptr : refs.back();
  }
  static TRect Bounds(TCustomScenarioEntity& entity) { return TControlInterface(entity.GetControl()).GetBounds(); }
  // An embedding needs a class with an attribute visible to embedding classes: the class gets one («Код»);
  // its constructor form is closed again.
  void MakeEmbeddable(std::string_view name) {
    // The number is taken once, before the form is opened, because the form, the attribute's
    // address and the change below all need it.
    const int32_t idt = ClassNamed(name)->IDT;
    TConstructForm* form = FormOf(idt);
    ASSERT_NE(form, nullptr);
    TConstructAttr* code = NewNumberAttr(form, "Код"_cp, {10, 10});
    ASSERT_NE(code, nullptr);
    const int32_t ida = code->GetAttrAddr()->IDA;
    // The attribute exists already, so it is loaded by its address, changed and applied again. The
    // change is made inside an outward update, as the tests do for any property they set past the
    // dialogs.
    InOutwardUpdate([&] {
      TVAttr attr(&DesignModel(), true, std::make_unique<TAttrAddr>(idt, ida));
      attr.Props->EVisibility = 1;
      attr.Apply();
    });
    // Leaves no form of this class open, so a later count of open forms or fields sees only what
    // the test itself makes.
    form->CloseQuery();
    backend_->RunUntilIdle();
  }

  // The constructor desktop of the current session; the session owns it. Opening the desktop again
  // replaces the entity, so a test that does so has to read it from the session anew before using
  // it.
  TConstructDesktop* desk = nullptr;
  // The constructor's plugin, found once in SetUp. The tests reach the commands through it, by the
  // command's id.
  TConstructorPlugin* plugin = nullptr;
};

// ---- the commands the selection offers ----

TEST(ConstructorClassTests, SuccessorsMembersAndInternalRelationsByClass) {
  // The two lists meet at the borders of the rule: 2 is refused and 3 allowed, 27 allowed and 28
  // refused, 30 refused and 31 allowed. This test needs no session, so it does not use the
  // fixture.
  for (int32_t idt : {1, 2, 9, 28, 29, 30}) EXPECT_FALSE(ClassMayHaveSuccessors(idt)) << idt;
  for (int32_t idt : {3, 27, 31, 32, 100}) EXPECT_TRUE(ClassMayHaveSuccessors(idt)) << idt;
  // A null class, such as that of a field whose class is gone, allows neither members nor an
  // internal relation. The callers need no null check of their own.
  EXPECT_FALSE(ClassAllowsMembers(nullptr));
  EXPECT_FALSE(ClassAllowsInternalRelation(nullptr));
}

// Three user classes are brought into different states: one with an attribute already placed, one
// with an internal relation and one with nothing. The offered commands are then compared as whole
// sets, so a command offered too much fails the test just like a missing one.
TEST_F(ConstructorTest, TheMapperOffersTheCommandsOfTheEntityAndItsClass) {
  TConstructClass* orderIcon = NewClassOnDesktop("Заказ"_cp);
  ASSERT_NE(orderIcon, nullptr);
  const int32_t order = ClassNamed("Заказ"_cp)->IDT;
  ASSERT_NE(NewClassOnDesktop("Хранилище"_cp, {120, 40}), nullptr);
  const int32_t store = ClassNamed("Хранилище"_cp)->IDT;
  ASSERT_NE(NewClassOnDesktop("Пусто"_cp, {200, 40}), nullptr);
  const int32_t empty = ClassNamed("Пусто"_cp)->IDT;

  TConstructForm* orderForm = FormOf(order);
  TConstructForm* storeForm = FormOf(store);
  TConstructForm* emptyForm = FormOf(empty);
  // Two built-in classes stand beside the user classes for contrast. The superclass takes members
  // but no one-to-one or chain relation, and the standard class offers only its properties.
  TConstructForm* superForm = FormOf(kIdtSuperclass);
  TConstructForm* standardForm = FormOf(kIdtStandardClass);
  ASSERT_TRUE(orderForm && storeForm && emptyForm && superForm && standardForm);
  TConstructAttr* sum = NewNumberAttr(orderForm, "Сумма"_cp, {10, 10});
  ASSERT_NE(sum, nullptr);
  // "Склад" has an internal relation; a reference from it leads to "Заказ".
  ASSERT_NE(NewRelation(kCreateInternalRelAction, storeForm, "", {10, 10}), nullptr);
  TConstructRef* toOrder = NewRelation(kCreateSingleRelAction, storeForm, "Заказ"_cp, {10, 60});
  ASSERT_NE(toOrder, nullptr);
  // The rows for the reference and the class panel depend on this: both work on the class the
  // attribute leads to ("Заказ"), not on the class that owns the attribute ("Хранилище").
  ASSERT_EQ(toOrder->ValueClass(), GetOMGlobal().GetType(order));
  // Built by hand in the order a field needs: address, parent, then control. The panel gets a new
  // address object and does not share the one of the reference.
  auto* panel = new TConstructClassPanel(storeForm);
  panel->SetAttrAddr(new TOMAttrAddr(*toOrder->GetAttrAddr()));
  panel->SetParentEntity(storeForm);
  panel->BuildControl();
  // A panel in a form that has nothing to place. Its row expects an empty set, which shows that
  // the form's own commands do not pass on to a decoration inside it.
  auto* decor = new TDecorPanel(emptyForm);
  decor->SetParentEntity(emptyForm);
  decor->BuildControl();

  using S = std::set<std::string>;
  // The commands that add a member to a class, shared by several rows below. One-to-one, chain and
  // internal relations are left out, because they depend on the class.
  const S members = {"CreateAttr", "CreateAnalytic", "CreateChild", "CreateChild2", "CreateSingleRel",
                     "CreateTransRel", "CreateEnumRel", "CreateEmbeddingRel", "CreateAccordanceRel"};
  // Takes the set by value, so each row gets its own copy and members stays as it is.
  auto with = [](S set, std::initializer_list<const char*> more) {
    for (const char* name : more) set.insert(name);
    return set;
  };
  struct TRow {
    const char* What;
    TScenarioEntity* Entity;
    S Expected;
  };
  // The internal relation shows the rule best. The form of "Хранилище" no longer offers it, since
  // that class has one. The panel standing in that same form does offer it, because it speaks for
  // "Заказ", which has none.
  const TRow rows[] = {
      {"desktop, superclass", desk, {"CreateClass", "ClassProps", "CreateClassDefaults", "PlaceConstruct"}},
      {"form, superclass", superForm,
       with(members, {"CreateInternalRel", "ClassProps", "CreateClassDefaults", "PlaceConstruct"})},
      {"form, user class, nothing to place", emptyForm,
       with(members, {"CreateInternalRel", "CreateOne2OneRel", "CreateChainRel", "ClassProps"})},
      {"form, user class with an internal relation", storeForm,
       with(members, {"CreateOne2OneRel", "CreateChainRel", "ClassProps", "PlaceConstruct"})},
      {"form, standard class", standardForm, {"ClassProps"}},
      {"class panel, user class", panel,
       with(members, {"CreateInternalRel", "CreateOne2OneRel", "CreateChainRel", "ClassProps", "AttrProps",
                      "CreateSuccessorClass", "PlaceConstruct"})},
      {"reference to a user class", toOrder, {"CreateSuccessorClass", "AttrProps", "ClassProps"}},
      {"attribute", sum, {"AttrProps"}},
      // An icon lies on the superclass's desktop: settings are made there too.
      {"class icon", orderIcon, {"CreateSuccessorClass", "AttrProps", "ClassProps", "CreateClassDefaults"}},
      {"decoration panel, nothing to place", decor, {}},
  };
  for (const TRow& row : rows) EXPECT_EQ(Offered(row.Entity), row.Expected) << row.What;

  // A new decoration panel only inside forms and panels.
  auto visible = [&](TScenarioEntity* e, std::string_view name) {
    // This command is found in the session's design actions by its name. An action that is not
    // there counts as not offered, just like a hidden one.
    Select(e);
    session_->UpdateDesignActions();
    TKxCustomAction* action = session_->DesignActions().FindByName(name);
    return action && action->Visible();
  };
  EXPECT_TRUE(visible(orderForm, kCreatePanelActionName));
  EXPECT_FALSE(visible(desk, kCreatePanelActionName));
}

// Follows one attribute through the states that matter for placing: the class has nothing to
// place, a new attribute is placed at once, its field is deleted while the attribute stays in the
// model, and the attribute is placed again through the dialog.
TEST_F(ConstructorTest, PlacingIsOfferedUntilNothingIsLeftAndPlacesTheChosenAttributes) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  const int32_t order = ClassNamed("Заказ"_cp)->IDT;
  TConstructForm* form = FormOf(order);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Offered(form).count("PlaceConstruct"), 0u) << "only standard attributes and the superclass reference";
  EXPECT_FALSE(form->PlaceButton()->Visible());
  TConstructAttr* sum = NewNumberAttr(form, "Сумма"_cp, {10, 10});
  ASSERT_NE(sum, nullptr);
  // Release only asks for the deletion; the field leaves the form when the loop runs. Until then
  // it would still be found among the children, and the attribute would still count as placed.
  sum->Release();
  backend_->RunUntilIdle();
  ASSERT_TRUE(Children<TConstructAttr>(*form).empty());
  EXPECT_EQ(Offered(form).count("PlaceConstruct"), 1u);
  // The test refreshes the button itself after the deletion. After the placement further down it
  // makes no such call, so there the button has to follow the signal.
  form->UpdatePlaceButton();
  ASSERT_TRUE(form->PlaceButton()->Visible());
  // The designer answers the form's place analysis to the scheme actions.
  ASSERT_TRUE(SchemePlaceAnalysis());
  // The analysis lists what the form places, not what is left to place. It lacks the attribute
  // here, although the place command is offered for it, and holds it once the field is back.
  auto listsSum = [&] {
    const int32_t sumIDA = ClassNamed("Заказ"_cp)->FindAttrByName("Сумма"_cp)->IDA;
    for (const std::unique_ptr<TOMAddr>& address : SchemePlaceAnalysis()(form))
      if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(address.get()); attr && attr->IDA == sumIDA) return true;
    return false;
  };
  EXPECT_FALSE(listsSum());
  // Without a form the answer is an empty list and not an error.
  EXPECT_TRUE(SchemePlaceAnalysis()(nullptr).empty());

  // The header's place button runs the placement at (0, 0); the dialog offers the attribute.
  WhileModal(
      [&] {
        auto* d = Shown<TOMPlaceEntityDialog>();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->ClassMode());
        // The first entry of the tree is taken without looking at it. That it was "Сумма" is
        // checked by the name of the field placed.
        d->Tree()->SelectItem(d->Tree()->Items().GetItem(0));
        d->DialogAction(TKxCustomDialog::daOk)->Execute();
      },
      [&] { ClickMiddle(*form->PlaceButton()); });
  std::vector<TConstructAttr*> placed = Children<TConstructAttr>(*form);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0]->Attr()->Attr->Name, "Сумма"_cp);
  EXPECT_EQ(Bounds(*placed[0]).Left, 0);
  EXPECT_EQ(Offered(form).count("PlaceConstruct"), 0u);
  EXPECT_FALSE(form->PlaceButton()->Visible()) << "the placed signal updates the button";
  EXPECT_TRUE(listsSum()) << "what the form places now";
}

// ---- creating commands with their dialogs ----

TEST_F(ConstructorTest, AClassMadeOnTheDesktopIsOneIconWithOneLabelAlsoAfterReloading) {
  const int32_t types = GetOMGlobal().GetTypeCount();
  EXPECT_EQ(desk->GetDisplayName(), kConstructDesktopKindCaption) << "the design menu's header";
  TConstructClass* icon = NewClassOnDesktop("Заказ"_cp, {100, 100});
  ASSERT_NE(icon, nullptr);
  // Exactly one type more: neither a helper type nor a second class is made along with it.
  EXPECT_EQ(GetOMGlobal().GetTypeCount(), types + 1);
  EXPECT_TRUE(Children<TConstructRef>(*desk).empty()) << "an icon, not a reference";
  EXPECT_EQ(icon->LabelText(), "Заказ"_cp);
  // The icon shows the picture a new class takes, the standard class's ("types\form_obj"): not an empty
  // square.
  auto* button = dynamic_cast<TKxButton*>(icon->GetControl());
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->Image().Image(), nullptr);
  TKxBitmap* picture = button->Image().Image()->GetMainPart().SourceBitmap();
  ASSERT_NE(picture, nullptr);
  ASSERT_GT(picture->Width * picture->Height, 0) << "the class's icon holds no picture";
  // Reads the fourth byte of each four-byte pixel, its opacity, and wants more than half of them
  // not zero. A picture of 32 by 32 would have 4096 bytes, so i runs 3, 7 and on to 4095, which is
  // 1024 pixels, and more than 512 of them have to be visible.
  const uint8_t* pixels = picture->FramePixels(0);
  int opaque = 0;
  for (int32_t i = 3; i < picture->FrameBytes(); i += 4) opaque += pixels[i] != 0;
  EXPECT_GT(opaque, picture->Width * picture->Height / 2);
  EXPECT_EQ(Bounds(*icon).Left, 100);
  EXPECT_EQ(Bounds(*icon).Right - Bounds(*icon).Left, kConstructClassSize);
  const TOMAttr* lead = icon->Attr();
  ASSERT_NE(lead, nullptr);
  EXPECT_EQ(lead->Owner->Index, kIdtSuperclass) << "the superclass's attribute leading to the class";
  // The desktop is passed in, because the check is made twice: on this desktop and on the one that
  // replaces it after reloading.
  auto labelsOf = [](TConstructDesktop& desktop) {
    std::vector<std::string> texts;
    for (TDecorLabel* label : Children<TDecorLabel>(desktop)) texts.push_back(label->Panel()->Text().Text());
    return texts;
  };
  EXPECT_EQ(labelsOf(*desk), std::vector<std::string>{std::string("Заказ"_cp)});

  // The desktop is stored first, so that opening it again has the icon and its label to load. The
  // entity behind desk is replaced by the call, which is why desk is read again below.
  desk->SaveResource();
  session_->OpenDesktop();
  backend_->RunUntilIdle();
  desk = dynamic_cast<TConstructDesktop*>(session_->DesktopEntity());
  ASSERT_NE(desk, nullptr);
  std::vector<TConstructClass*> icons = Children<TConstructClass>(*desk);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0]->LabelText(), "Заказ"_cp);
  EXPECT_EQ(labelsOf(*desk), std::vector<std::string>{std::string("Заказ"_cp)}) << "no second label after loading";
  // The icon has to find the label that was stored beside it. If it did not, it would have no
  // label here, or would have made a second one, which the line above rules out.
  EXPECT_NE(icons[0]->Label(), nullptr);
}

// A constructor form opened from a dialog on the program's desktop (the schemes dialog's F3) stands in
// front of that dialog; opened from the constructor desktop it stays in the session's desktop panel.
TEST_F(ConstructorTest, AFormOpenedFromADialogOnTheDesktopStandsInFrontOfIt) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  ASSERT_NE(NewClassOnDesktop("Счёт"_cp, {100, 40}), nullptr);
  platform::TWinControl* desktop = app_->GetDesktop();
  // The position among the parent's controls; a larger number stands further in front. A control
  // that is not a child of the parent gives -1, so a form put into the wrong parent fails the
  // comparison too.
  auto indexIn = [](platform::TWinControl* parent, platform::TControl* control) {
    for (int i = 0; i < parent->ControlCount(); ++i)
      if (parent->Controls(i) == control) return i;
    return -1;
  };
  auto* dialog = new TKxSimpleForm(nullptr);
  dialog->SetParent(desktop);
  dialog->SetBounds(0, 0, 600, 500);
  // The anchor tells the plugin where the request came from. It stands inside the dialog, and the
  // dialog on the program's desktop, so the form has to go there and not into the session's panel.
  auto* anchor = new TKxButton(dialog);
  anchor->SetParent(dialog->GetClientContainer());
  dialog->Show();
  backend_->RunUntilIdle();
  TConstructForm* fromDialog =
      dynamic_cast<TConstructForm*>(plugin->OpenConstructForm(TOMTypeAddr(ClassNamed("Заказ"_cp)->IDT), anchor));
  ASSERT_TRUE(fromDialog && fromDialog->Form());
  EXPECT_EQ(fromDialog->Form()->Parent(), desktop);
  EXPECT_GT(indexIn(desktop, fromDialog->Form()), indexIn(desktop, dialog)) << "behind the dialog";
  TConstructForm* fromDesktop = FormOf(ClassNamed("Счёт"_cp)->IDT);
  ASSERT_TRUE(fromDesktop && fromDesktop->Form());
  EXPECT_EQ(fromDesktop->Form()->Parent(), static_cast<platform::TWinControl*>(session_->DesktopPanel()));
  dialog->Free();

  // F3 on the class's box in the schemes dialog: the box is drawn on the page, and the page invokes.
  fromDesktop->CloseQuery();
  // The class's form is closed completely before the second half, so the form found there was
  // opened by the scheme's action and is not this one.
  backend_->RunUntilIdle();
  auto* schemes = new TOMSchemesDialog(nullptr);
  schemes->SetParent(desktop);
  schemes->Show();
  backend_->RunUntilIdle();
  TKxschemeC2dEditor& editor = schemes->Editor();
  TKxSchemeElementCustom* box = editor.Manager().PlaceElement(
      editor.Root(), editor.Manager().NewClassElement(ClassNamed("Счёт"_cp)->IDT), nullptr);
  // The element was put into the scheme by code, so its picture is made by this rebuild. The next
  // line selects that picture, and the default action works on what is selected.
  editor.Rebuild();
  dynamic_cast<TKxReportItem*>(box->Visual)->SetSelected(true);
  editor.DefaultAction()->Execute();
  backend_->RunUntilIdle();
  TConstructForm* fromScheme = nullptr;
  // The open forms are searched, because the action returns nothing. The form has to be visible
  // and its class address has to name "Счёт"; the null checks skip forms that have no window or no
  // address.
  for (int32_t i = 0; i < session_->GetOpenFormCount(); ++i)
    if (auto* form = dynamic_cast<TConstructForm*>(session_->GetOpenForm(i));
        form && form->Form() && form->Form()->Visible() && form->GetClassAddr() &&
        form->GetClassAddr()->IDT == ClassNamed("Счёт"_cp)->IDT)
      fromScheme = form;
  ASSERT_NE(fromScheme, nullptr) << "F3 opened no form";
  EXPECT_EQ(fromScheme->Form()->Parent(), desktop);
  EXPECT_GT(indexIn(desktop, fromScheme->Form()), indexIn(desktop, schemes)) << "behind the schemes dialog";
  schemes->Free();
}

// A valid name is typed before Cancel, so that the dialog has something it could have made. The
// type count, the metadata version and the icons then have to be unchanged.
TEST_F(ConstructorTest, CancelChangesNothing) {
  const int32_t types = GetOMGlobal().GetTypeCount();
  const int32_t version = MetaVersion();
  Run(kCreateClassAction, desk, {40, 40}, [&] {
    auto* d = Shown<TOMClassCreateDialog>();
    ASSERT_NE(d, nullptr);
    d->NameEdit()->Text().SetText("Заказ"_cp);
    d->DialogAction(TKxCustomDialog::daCancel)->Execute();
  });
  EXPECT_EQ(GetOMGlobal().GetTypeCount(), types);
  EXPECT_EQ(MetaVersion(), version);
  EXPECT_TRUE(Children<TConstructClass>(*desk).empty());
}

TEST_F(ConstructorTest, EachCreatingCommandPlacesItsFieldAtTheMenuPoint) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp, {120, 40}), nullptr);
  // Needed for the embedding case below: the dialog has to have a class that can be embedded.
  MakeEmbeddable("Клиент"_cp);
  TConstructForm* form = FormOf(ClassNamed("Заказ"_cp)->IDT);
  ASSERT_NE(form, nullptr);

  TConstructAttr* sum = NewNumberAttr(form, "Сумма"_cp, {20, 15});
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->Attr()->Attr->Name, "Сумма"_cp);
  EXPECT_EQ(Bounds(*sum).Left, 20);
  EXPECT_EQ(Bounds(*sum).Top, 15);
  EXPECT_EQ(Bounds(*sum).Right - Bounds(*sum).Left, kConstructAttrWidth);
  EXPECT_EQ(Bounds(*sum).Bottom - Bounds(*sum).Top, kConstructAttrHeight);

  // Kind is the number that the new attribute gives as its relation kind. Target is kept in UTF-8
  // and turned into the program's code page when it is used; an empty one stands for a relation
  // within the class.
  struct TCase {
    std::string_view Id;
    uint8_t Kind;
    const char* Target;
  };
  const TCase cases[] = {{kCreateSingleRelAction, 1, "Клиент"},     {kCreateEmbeddingRelAction, 2, "Клиент"},
                         {kCreateAccordanceRelAction, 3, "Клиент"}, {kCreateOne2OneRelAction, 4, "Клиент"},
                         {kCreateEnumRelAction, 6, "Клиент"},       {kCreateInternalRelAction, 7, ""},
                         {kCreateTransRelAction, 8, "Клиент"}};
  // Each case goes 40 below the last, so the seven tops are 50, 90, 130, 170, 210, 250 and 290. A
  // field that took an old menu point would show in the check of its top.
  int32_t y = 50;
  for (const TCase& c : cases) {
    TConstructRef* ref = NewRelation(c.Id, form, c.Target[0] ? FromUtf8(c.Target) : std::string(), {30, y});
    ASSERT_NE(ref, nullptr) << c.Id;
    ASSERT_NE(ref->Attr(), nullptr) << c.Id;
    EXPECT_EQ(ref->Attr()->GetRelationKind(), c.Kind) << c.Id;
    EXPECT_EQ(ref->Attr()->Owner->Index, ClassNamed("Заказ"_cp)->IDT) << c.Id;
    EXPECT_EQ(Bounds(*ref).Left, 30) << c.Id;
    EXPECT_EQ(Bounds(*ref).Top, y) << c.Id;
    EXPECT_EQ(Bounds(*ref).Bottom - Bounds(*ref).Top, kConstructRefHeight) << c.Id;
    y += 40;
  }
  // One reference field for each case and no more: the opposite end of a relation, where the
  // dialog makes one, is not placed in this form.
  EXPECT_EQ(Children<TConstructRef>(*form).size(), std::size(cases));
}

TEST_F(ConstructorTest, ASuccessorMadeFromAReferenceLandsBesideItInTheForm) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp, {120, 40}), nullptr);
  TConstructForm* form = FormOf(ClassNamed("Заказ"_cp)->IDT);
  TConstructRef* ref = NewRelation(kCreateSingleRelAction, form, "Клиент"_cp, {50, 40});
  ASSERT_NE(ref, nullptr);
  // The place is kept before the command runs, because the successor's place is derived from it
  // and not from the menu point {5, 5}.
  const TRect from = Bounds(*ref);
  Run(kCreateSuccessorClassAction, ref, {5, 5}, [&] {
    auto* d = Shown<TOMClassCreateDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ParentAddr()->IDT, ClassNamed("Клиент"_cp)->IDT);
    d->NameEdit()->Text().SetText("Клиент оптовый"_cp);
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  });
  TType* made = ClassNamed("Клиент оптовый"_cp);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->InheritsFrom(ClassNamed("Клиент"_cp)));
  std::vector<TConstructRef*> refs = Children<TConstructRef>(*form);
  ASSERT_EQ(refs.size(), 2u) << "placed in the form itself";
  // The successor goes 20 to the right of the reference and 60 below it. The reference was made at
  // {50, 40}, so the new field stands at {70, 100}.
  EXPECT_EQ(Bounds(*refs[1]).Left, from.Left + 20);
  EXPECT_EQ(Bounds(*refs[1]).Top, from.Top + 60);
  EXPECT_EQ(session_->Selection().GetPrimary(), form) << "the placement happened inside the form";
}

// The field's own buttons: an attribute's opens its functional, a reference's drop-down part the
// embedding connection for an embedding and the reference's functional otherwise; each dialog is titled
// for the field and stands at the button. Cancel leaves the model as it was.
TEST_F(ConstructorTest, FieldButtonsOpenTheFunctionalOrTheEmbeddingTitledForTheField) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp, {120, 40}), nullptr);
  MakeEmbeddable("Клиент"_cp);
  TConstructForm* form = FormOf(ClassNamed("Заказ"_cp)->IDT);
  ASSERT_NE(form, nullptr);
  TConstructAttr* sum = NewNumberAttr(form, "Сумма"_cp, {20, 15});
  TConstructRef* client = NewRelation(kCreateSingleRelAction, form, "Клиент"_cp, {30, 50});
  TConstructRef* lines = NewRelation(kCreateEmbeddingRelAction, form, "Клиент"_cp, {30, 100});
  ASSERT_NE(sum, nullptr);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(lines, nullptr);
  ASSERT_NE(lines->Attr(), nullptr);
  // Makes sure that the case below really tests an embedding; the other two fields have to lead to
  // the functional instead.
  ASSERT_EQ(lines->Attr()->GetRelationKind(), 2);

  struct TCase {
    platform::TControl* Button;
    std::string Title;
    bool Embedding;
  };
  // An attribute has one button, while a reference has a main and a drop-down part, and only the
  // drop-down part opens these dialogs. The captions are built from the attribute's own caption,
  // so a dialog titled for another field is noticed.
  const TCase cases[] = {
      {sum->Data()->GetButton(), Format(kAttrFuncCaptionFmt, {sum->Attr()->GetCaption()}), false},
      {client->Button()->SecondButton(), Format(kRefFuncCaptionFmt, {client->Attr()->GetCaption()}), false},
      {lines->Button()->SecondButton(), Format(kEmbedCaptionFmt, {lines->Attr()->GetCaption()}), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Title));
    ASSERT_NE(c.Button, nullptr);
    const int32_t version = MetaVersion();
    // The findings are copied out while the dialog is shown, as it is not to be used after the
    // modal run. The panel's class tells which of the two dialogs came up. The anchor is only
    // compared as a pointer.
    std::string title;
    bool embedding = false, functional = false;
    TObject* anchor = nullptr;
    WhileModal(
        [&] {
          auto* d = Shown<TKxPropHostDialog>();
          ASSERT_NE(d, nullptr);
          title = d->GetCaption()->Text();
          embedding = dynamic_cast<TOMEmbedPropPanel*>(d->Panel()) != nullptr;
          functional = dynamic_cast<TOMInFuncPropPanel*>(d->Panel()) != nullptr;
          anchor = d->PlacementAnchor();
          d->DialogAction(TKxCustomDialog::daCancel)->Execute();
        },
        [&] { ClickMiddle(*c.Button); });
    EXPECT_EQ(title, c.Title);
    EXPECT_EQ(embedding, c.Embedding);
    EXPECT_EQ(functional, !c.Embedding);
    EXPECT_EQ(anchor, c.Button) << "the dialog stands at the button";
    EXPECT_EQ(MetaVersion(), version);
  }
}

// An heir's form that is its ancestor's (no declaration of its own) shows the inherited-form marker;
// a click asks «Переопределить форму», and Yes gives the form its own declaration: the marker goes.
TEST_F(ConstructorTest, TheInheritedFormMarkerOverridesTheFormOnYes) {
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp), nullptr);
  const int32_t client = ClassNamed("Клиент"_cp)->IDT;
  // The heir is made through the dialog alone and its constructor form is not opened here, because
  // opening it would give the heir a form of its own and there would be no inherited one to show.
  const int32_t heir = NewHeir(client, "Клиент оптовый"_cp);

  // The ancestor's constructor form is made after the heir, which inherits it without a declaration.
  TConstructForm* ancestorForm = FormOf(client);
  ASSERT_NE(ancestorForm, nullptr);
  EXPECT_FALSE(ancestorForm->InheritedMarker()->Visible()) << "the class's own form";
  // Copied while the form is open, since the address belongs to the form and is needed after it is
  // closed.
  const TOMFormAddr ancestorAddress(*ancestorForm->GetFormAddr());
  ancestorForm->CloseQuery();
  backend_->RunUntilIdle();

  // The ancestor's form as the heir has it.
  auto* inherited = LoadStored(TOMFormAddr(heir, ancestorAddress.UIDF));
  ASSERT_NE(inherited, nullptr);
  backend_->RunUntilIdle();
  ASSERT_TRUE(inherited->ShowsInheritedForm());
  TKxButton* marker = inherited->InheritedMarker();
  ASSERT_NE(marker, nullptr);
  EXPECT_TRUE(marker->Visible());
  EXPECT_EQ(marker->Image().ImageAddr(), kInheritedMarkerImage);
  EXPECT_EQ(marker->Hint(), kInheritedMarkerHint);

  // No keeps the form inherited; Yes overrides it.
  for (const bool yes : {false, true}) {
    backend_->Advance(1000);  // two clicks, not a double-click
    std::string asked;
    WhileModal(
        [&] {
          auto* box = Shown<TKxMessageBox>();
          ASSERT_NE(box, nullptr);
          // Caption and text are joined, so one comparison checks both and a failure shows the
          // whole question.
          asked = box->GetCaption()->Text() + "|" + box->TextPanel()->Text().Text();
          box->DialogAction(yes ? TKxCustomDialog::daYes : TKxCustomDialog::daNo)->Execute();
        },
        [&] { ClickMiddle(*marker); });
    EXPECT_EQ(asked, std::string(kOverrideFormCaption) + "|" + std::string(kOverrideFormQuestion));
    // No comes first in the loop for a reason: after Yes the form is the heir's own and the marker
    // is hidden, so there would be nothing left to click.
    EXPECT_EQ(inherited->ShowsInheritedForm(), !yes);
    EXPECT_EQ(marker->Visible(), !yes);
  }
  TOMType* heirType = GetOMGlobal().GetType(heir);
  ASSERT_NE(heirType, nullptr);
  // The heir's form is found under the ancestor's form number. Overriding keeps that number and
  // changes only who holds the declaration.
  TOMForm* own = heirType->FindForm(ancestorAddress.UIDF);
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->IsInherited()) << "the heir holds the form's declaration now";
}

// The field has nowhere to go when the form it was asked for is closed while the dialog is open: the
// attribute the dialog made stays in the model, and no field is built.
TEST_F(ConstructorTest, AFormGoneWhileTheDialogIsOpenKeepsTheModelChangeAndBuildsNoField) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  TConstructForm* form = FormOf(ClassNamed("Заказ"_cp)->IDT);
  ASSERT_NE(form, nullptr);
  const int32_t version = MetaVersion();
  Run(kCreateAttrAction, form, {10, 10}, [&] {
    auto* d = Shown<TOMAttrCreateDialog>();
    ASSERT_NE(d, nullptr);
    const TOMTypeAddr number(kIdtNumber);
    TypeComboSelectAddr(*d->TypeCombo(), &number);
    d->NameEdit()->Text().SetText("Сумма"_cp);
    // The form is released between the filling of the dialog and its OK. The command therefore
    // comes back from the dialog with a target that is going away, and has to notice it before it
    // builds a field.
    form->Release();
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  });
  EXPECT_GT(MetaVersion(), version);
  EXPECT_NE(ClassNamed("Заказ"_cp)->FindAttrByName("Сумма"_cp), nullptr) << "the model change stays";
  for (int32_t i = 0; i < session_->GetOpenFormCount(); ++i)
    EXPECT_EQ(dynamic_cast<TConstructForm*>(session_->GetOpenForm(i)), nullptr) << "the form stays closed";
}

// A new field whose building fails after its dialog changed the model: the field is freed with what was
// built of it (its control, a class icon's label), the model change stays, the error reaches the user
// from the loop as any command's does, and the place takes the next field.
TEST_F(ConstructorTest, AFieldThatFailsToBuildIsFreedAndTheModelChangeStays) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  TConstructForm* form = FormOf(ClassNamed("Заказ"_cp)->IDT);
  ASSERT_NE(form, nullptr);
  const std::string refusal("Поле не построено"_cp);
  // Counts the child controls of a place. In a form the fields stand in the client container, so
  // that is counted and not the form itself. A place without a control gives -1, which differs
  // from an empty one.
  auto controlsOf = [](TCustomScenarioEntity& place) {
    auto* control = dynamic_cast<platform::TWinControl*>(place.GetControl());
    if (auto* kx = dynamic_cast<TKxForm*>(control)) control = kx->GetClientContainer();
    return control ? control->ControlCount() : -1;
  };
  // Each case's dialog is answered with the first name, then, with the real builder, the second.
  struct TCase {
    const char* What;
    std::string_view Id;
    TScenarioEntity* Place;
    std::function<void(std::string_view name)> Answer;  // the dialog's step
    std::string_view First, Second;
    std::function<bool()> Made;  // the model holds what the first answer made
    int32_t Entities;            // what one field adds to its place
  };
  auto nameClass = [this](std::string_view name) {
    auto* d = Shown<TOMClassCreateDialog>();
    ASSERT_NE(d, nullptr);
    d->NameEdit()->Text().SetText(name);
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  };
  auto numberAttr = [this](std::string_view name) { AnswerNumberAttr(name); };
  auto relationTo = [this](std::string_view target) {
    auto* d = Shown<TOMRelationCreateDialog>();
    ASSERT_NE(d, nullptr);
    for (int32_t i = 0; i < d->ClassCombo()->GetCount(); ++i)
      if (d->ClassCombo()->GetItem(i)->Text() == target) d->ClassCombo()->SetItemIndex(i);
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  };
  // Walks the attributes of "Заказ", starting from null, and counts the relations that lead to
  // "Клиент". Deleted attributes are skipped, and so are those without a value type, which could
  // not be asked for their index.
  auto relationsToClient = [] {
    int32_t count = 0;
    for (TOMAttr* attr = nullptr; GetOMGlobal().GetType(ClassNamed("Заказ"_cp)->IDT)->NextAttr(attr);)
      count += !attr->IsDeleted() && attr->IsRelationBase() && attr->ValueType &&
               attr->ValueType->Index == ClassNamed("Клиент"_cp)->IDT;
    return count;
  };
  // The cases run in order and build on one another: the first makes "Клиент", which the third
  // needs as its target. The third gives the same name twice, since it names a target and not the
  // new attribute; its check runs before the second relation is made and so expects exactly one.
  const TCase cases[] = {
      // The icon's label is made while its control is built: it goes with the icon.
      {"a class on the desktop", kCreateClassAction, desk, nameClass, "Клиент"_cp, "Регион"_cp,
       [] { return ClassNamed("Клиент"_cp) != nullptr; }, 2},
      {"an attribute on the form", kCreateAttrAction, form, numberAttr, "Сумма"_cp, "Скидка"_cp,
       [] { return ClassNamed("Заказ"_cp)->FindAttrByName("Сумма"_cp) != nullptr; }, 1},
      {"a relation on the form", kCreateSingleRelAction, form, relationTo, "Клиент"_cp, "Клиент"_cp,
       [&] { return relationsToClient() == 1; }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The counts before the failing command. They serve twice: after the failure they have to be
    // the same, and after the second, successful command they have to be larger by Entities.
    const int32_t entities = c.Place->GetChildCount(), controls = controlsOf(*c.Place);
    const int32_t version = MetaVersion();
    // A notice left by the case before is removed, so the one found below belongs to this case.
    if (TKxPopupWindow* notice = CurrentNoticeWindow()) notice->Free();
    TFailingFieldBuilder failing(refusal);
    {
      // The failing builder is in force only within this block. The second command runs after it
      // with the real builder.
      const TScopedConstructFieldBuilder scope(&failing);
      Select(c.Place, {30, 30});
      session_->UpdateDesignActions();
      ASSERT_TRUE(plugin->Action(c.Id)->Visible());
      // As from the design menu: the command runs from the loop, which shows what it raises.
      WhileModal([&] { c.Answer(c.First); }, [&] {
        // The command is queued and not called directly. An error it raises then ends in the loop,
        // which shows it as a notice; called directly, it would come out into the test. This is
        // also why Run is not used here.
        platform::Application->QueueCall([&] { plugin->Action(c.Id)->Execute(); });
        backend_->RunUntilIdle();
      });
    }
    // Without this check the rest could pass for the wrong reason: a command that never reached
    // the builder would leave no field behind either.
    ASSERT_EQ(failing.Builds(), 1) << "no field was built";
    EXPECT_TRUE(failing.LastFieldFreed()) << "the field that failed is not freed";
    EXPECT_EQ(c.Place->GetChildCount(), entities) << "an entity of the failed field stays";
    EXPECT_EQ(controlsOf(*c.Place), controls) << "a control of the failed field stays";
    EXPECT_TRUE(c.Made()) << "the model change is undone";
    EXPECT_GT(MetaVersion(), version);
    TKxPopupWindow* notice = CurrentNoticeWindow();
    ASSERT_NE(notice, nullptr) << "the error is not shown";
    EXPECT_EQ(notice->TextLabel()->Text().Text(), refusal);

    // The place takes the next field of the same command.
    const int32_t made = MetaVersion();
    Run(c.Id, c.Place, {30, 90}, [&] { c.Answer(c.Second); });
    EXPECT_GT(MetaVersion(), made);
    // A class adds two entities, the icon and its label, and the other two commands add one. The
    // same numbers hold for the controls below, so the failed attempt has left nothing that shifts
    // the count.
    EXPECT_EQ(c.Place->GetChildCount(), entities + c.Entities);
    EXPECT_EQ(controlsOf(*c.Place), controls + c.Entities);
  }
}

TEST_F(ConstructorTest, TheChainRelationIsNotImplemented) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  Select(FormOf(ClassNamed("Заказ"_cp)->IDT));
  const int32_t version = MetaVersion();
  try {
    // Called directly on the plugin and not through the action, so that the error reaches this
    // test. The mapper still offers the command for user classes, so this is the answer they get.
    plugin->CreateChainRel();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kNotYetImplemented));
  }
  EXPECT_EQ(MetaVersion(), version);
}

// ---- looks ----

TEST_F(ConstructorTest, ColoursAndImagesTellHowAValueIsObtained) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp, {120, 40}), nullptr);
  const int32_t order = ClassNamed("Заказ"_cp)->IDT;
  TConstructForm* form = FormOf(order);
  TConstructAttr* sum = NewNumberAttr(form, "Сумма"_cp, {10, 10});
  ASSERT_NE(sum, nullptr);
  // The button is kept through the changes below. Refreshing the field's view recolours this same
  // button and does not make a new one.
  TKxButton* button = sum->Data()->GetButton();
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(sum->Attr()->IsInputAttr());
  EXPECT_EQ(button->Color(), platform::RGB(180, 229, 180)) << "entered: green";
  EXPECT_EQ(button->Image().ImageAddr(), "edit");
  EXPECT_EQ(button->Hint(), kUserInputHint);

  // Dynamically computed: yellow although users may still enter it.
  InOutwardUpdate([&] {
    // Only the way of storing is changed. Users may still enter the value, so the case proves that
    // the dynamic store decides the colour before the right to enter does.
    TVAttr attr(&DesignModel(), true, std::make_unique<TAttrAddr>(order, sum->GetAttrAddr()->IDA));
    attr.Props->Store = kStoreDynamic;
    attr.Apply();
  });
  // The change went into the model past the field, so the field is told to take its look from the
  // attribute again.
  sum->RefreshView();
  ASSERT_TRUE(sum->Attr()->IsInputAttr());
  EXPECT_EQ(button->Color(), platform::RGB(229, 229, 180));

  // An attribute users may not enter is red, as a reference or an attribute field.
  TOMAttr* computed = nullptr;
  // Looks through the existing model and does not build such an attribute. Both walks start from
  // null, deleted types and attributes are passed over, and the outer one stops after the first
  // type that has a match. The standard store is required, because a dynamic one would give
  // yellow.
  for (TOMType* t = nullptr; !computed && GetOMGlobal().NextType(t);)
    for (TOMAttr* a = nullptr; !t->IsDeleted() && t->NextAttr(a);)
      if (!a->IsDeleted() && !a->IsInputAttr() && a->Attr->Store == kStoreStandard) computed = a;
  ASSERT_NE(computed, nullptr) << "the model has a computed attribute";
  EXPECT_EQ(ConstructFieldColor(*computed, true), platform::RGB(229, 180, 180));
  EXPECT_EQ(ConstructFieldColor(*computed, false), platform::RGB(229, 180, 180));

  // Accordance: the backward end is a function, the forward end an entity.
  TConstructRef* ref = NewRelation(kCreateAccordanceRelAction, form, "Клиент"_cp, {10, 60});
  ASSERT_NE(ref, nullptr);
  TOMAttr* forward = ref->Attr();
  TOMAttr* backward = forward->GetOppositeAttr();
  ASSERT_NE(backward, nullptr);
  // Either end of the relation may be the one the field shows. The two are sorted here by their
  // direction, so the checks below hold in both cases.
  const TOMAttr* back = forward->IsBackRelationBase() ? forward : backward;
  const TOMAttr* ahead = forward->IsBackRelationBase() ? backward : forward;
  EXPECT_EQ(ConstructFieldLook(*back, true).Image, "role");
  EXPECT_EQ(ConstructFieldLook(*back, true).Hint, kAccordanceBackHint);
  EXPECT_EQ(ConstructFieldLook(*ahead, true).Image, "ref16");
  EXPECT_EQ(ConstructFieldLook(*ahead, true).Hint, kAccordanceHint);
  // The field itself has to show the image of its own end, whichever that is.
  if (ref->Attr() == back) {
    EXPECT_EQ(ref->Button()->Image().ImageAddr(), "role");
  } else {
    EXPECT_EQ(ref->Button()->Image().ImageAddr(), "ref16");
  }
}

TEST_F(ConstructorTest, TheAncestorActionNamesTheClassesAncestor) {
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp), nullptr);
  const int32_t heir = NewHeir(ClassNamed("Клиент"_cp)->IDT, "Клиент оптовый"_cp);
  TConstructForm* heirForm = FormOf(heir);
  ASSERT_NE(heirForm, nullptr);
  EXPECT_TRUE(heirForm->AncestorAction()->Visible());
  EXPECT_EQ(heirForm->AncestorAction()->Caption(), "Перейти на предка \"Клиент\""_cp);
  EXPECT_EQ(heirForm->Form()->GetCaption()->Text(), "Клиент оптовый"_cp);
  // Type 1 has no ancestor, so its form has nowhere to go and the action is hidden.
  TConstructForm* rootForm = FormOf(1);
  ASSERT_NE(rootForm, nullptr);
  EXPECT_FALSE(rootForm->AncestorAction()->Visible()) << "a class without ancestors: " << ToUtf8(rootForm->AncestorAction()->Caption());
}

TEST_F(ConstructorTest, AFieldCopiedFromTheAncestorsFormPointsAtTheClassAfterLoading) {
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp), nullptr);
  const int32_t client = ClassNamed("Клиент"_cp)->IDT;
  TConstructAttr* code = NewNumberAttr(FormOf(client), "Код"_cp, {10, 10});
  ASSERT_NE(code, nullptr);
  const int32_t ida = code->GetAttrAddr()->IDA;

  const int32_t heir = NewHeir(client, "Клиент оптовый"_cp);

  // The heir's own form holds a copy of the ancestor's field, still naming the ancestor's attribute.
  TConstructForm* form = FormOf(heir);
  ASSERT_NE(form, nullptr);
  ASSERT_FALSE(form->ShowsInheritedForm()) << "an heir gets a form of its own";
  // The field is given the ancestor's type number together with the attribute's own number, and is
  // built in the heir's form. Storing keeps that pair, so the loading has something to correct.
  auto* copy = new TConstructAttr(form);
  copy->SetAttrAddr(new TOMAttrAddr(client, ida, 0));
  copy->SetParentEntity(form);
  copy->BuildControl();
  const TOMFormAddr address = StoreAndClose(form);
  backend_->RunUntilIdle();

  auto* loaded = LoadStored(address);
  ASSERT_NE(loaded, nullptr);
  std::vector<TConstructAttr*> fields = Children<TConstructAttr>(*loaded);
  ASSERT_EQ(fields.size(), 1u);
  // Loading replaces the type number by the heir's and keeps the attribute's number, which is the
  // same for an inherited attribute. The field then shows the attribute's name as usual.
  EXPECT_EQ(fields[0]->GetAttrAddr()->IDT, heir);
  EXPECT_EQ(fields[0]->GetAttrAddr()->IDA, ida);
  EXPECT_EQ(fields[0]->Data()->Text().Text(), "Код"_cp);
}

// ---- renames ----

TEST_F(ConstructorTest, AnInPlaceRenameIsOneMetadataChangeAndARefusedOneShowsTheOldName) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp, {120, 40}), nullptr);
  const int32_t order = ClassNamed("Заказ"_cp)->IDT;
  TConstructForm* form = FormOf(order);
  TConstructAttr* sum = NewNumberAttr(form, "Сумма"_cp, {10, 10});
  ASSERT_NE(sum, nullptr);

  int32_t version = MetaVersion();
  // Does what the field's editor reports when a text has been entered. The new name has to be in
  // the model and in the field, with one metadata change for both.
  sum->TextEdited("Сумма заказа"_cp);
  EXPECT_EQ(MetaVersion(), version + 1) << "one metadata change";
  EXPECT_EQ(sum->Attr()->Attr->Name, "Сумма заказа"_cp);
  EXPECT_EQ(sum->Data()->Text().Text(), "Сумма заказа"_cp);

  // Rename makes the attempt. Shown and InModel are functions and not values, because they have to
  // be read after it; both have to give Old again.
  struct TRefused {
    const char* What;
    std::function<void()> Rename;
    std::function<std::string()> Shown;
    std::function<std::string()> InModel;
    std::string Old;
  };
  // Gives the first case a name that is already taken by another attribute of the same class.
  ASSERT_NE(NewNumberAttr(form, "Цена"_cp, {10, 40}), nullptr);
  const TRefused refused[] = {
      {"an attribute name another attribute has", [&] { sum->TextEdited("Цена"_cp); },
       [&] { return sum->Data()->Text().Text(); }, [&] { return sum->Attr()->Attr->Name; },
       std::string("Сумма заказа"_cp)},
      {"an empty attribute name", [&] { sum->TextEdited(""); }, [&] { return sum->Data()->Text().Text(); },
       [&] { return sum->Attr()->Attr->Name; }, std::string("Сумма заказа"_cp)},
      {"an empty class name", [&] { form->CaptionEdited(""); }, [&] { return form->Form()->GetCaption()->Text(); },
       [&] { return GetOMGlobal().GetType(order)->Type->name; }, std::string("Заказ"_cp)},
      {"a class name another class has", [&] { form->CaptionEdited("Клиент"_cp); },
       [&] { return form->Form()->GetCaption()->Text(); }, [&] { return GetOMGlobal().GetType(order)->Type->name; },
       std::string("Заказ"_cp)},
  };
  for (const TRefused& r : refused) {
    version = MetaVersion();
    r.Rename();
    EXPECT_EQ(MetaVersion(), version) << r.What;
    EXPECT_EQ(r.Shown(), r.Old) << r.What;
    EXPECT_EQ(r.InModel(), r.Old) << r.What;
    // A refused rename has to close the metadata update it may have begun. A depth above 0 would
    // leave later changes waiting in an open update.
    EXPECT_EQ(GetOMGlobal().UpdateDepth(), 0) << r.What;
    EXPECT_EQ(Shown<TKxMessageBox>(), nullptr) << r.What << ": nothing is reported";
  }

  // The class through the form's header caption: one change.
  version = MetaVersion();
  form->CaptionEdited("Заказ покупателя"_cp);
  EXPECT_EQ(MetaVersion(), version + 1);
  EXPECT_EQ(GetOMGlobal().GetType(order)->Type->name, "Заказ покупателя"_cp);
  EXPECT_EQ(form->Form()->GetCaption()->Text(), "Заказ покупателя"_cp);
}

// ---- bad input ----

TEST_F(ConstructorTest, FieldsNamingWhatTheModelLacksShowTheirAddressAndCanBeDeleted) {
  TConstructClass* icon = NewClassOnDesktop("Заказ"_cp);
  ASSERT_NE(icon, nullptr);
  const int32_t order = ClassNamed("Заказ"_cp)->IDT;
  TConstructForm* form = FormOf(order);

  auto* lost = new TConstructAttr(form);
  // The class exists but has no attribute 999. The field is built all the same, with no attribute
  // behind it, and shows the text of this address.
  lost->SetAttrAddr(new TOMAttrAddr(order, 999, 0));
  lost->SetParentEntity(form);
  lost->BuildControl();
  EXPECT_EQ(lost->Data()->Text().Text(), TOMAttrAddr(order, 999, 0).GetText());
  EXPECT_EQ(lost->Data()->GetButton()->Image().ImageAddr(), kInvalidFieldImage);

  // This field gets no address at all. It has to build, show the same mark and offer its
  // properties, so that a designer can give it an attribute.
  auto* none = new TConstructRef(form);
  none->SetParentEntity(form);
  none->BuildControl();
  EXPECT_EQ(none->Button()->Image().ImageAddr(), kInvalidFieldImage);
  EXPECT_TRUE(Offered(none).count("AttrProps"));

  // Each can still be selected and deleted.
  for (TConstructCustomField* e : std::initializer_list<TConstructCustomField*>{lost, none}) {
    EXPECT_TRUE(Offered(e).count("AttrProps")) << e->ClassName();
    e->Release();
    backend_->RunUntilIdle();
  }
  EXPECT_EQ(form->GetChildCount(), 0);

  // The class is deleted: its icon shows "cancel", keeps its label and can be deleted.
  DesignModel().Alter([&] { DesignModel().DeleteType(order); });
  // The icon was built while the class existed, so the test has it take its look again after the
  // deletion.
  icon->RefreshView();
  EXPECT_EQ(icon->Button()->Image().ImageAddr(), kDeletedClassImage);
  EXPECT_NE(icon->Label(), nullptr);
  EXPECT_TRUE(Offered(icon).count("AttrProps"));
  // Counted right before the release. The desktop has to lose two children, the icon and its
  // label, although only the icon is released.
  const int32_t before = desk->GetChildCount();
  icon->Release();
  backend_->RunUntilIdle();
  EXPECT_EQ(desk->GetChildCount(), before - 2) << "the icon and the label that follows it";
}

TEST_F(ConstructorTest, AStoredFormOfAClassThatIsGoneLoadsWithoutACrash) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  // The number is kept, because after the deletion the class can no longer be found by its name.
  const int32_t order = ClassNamed("Заказ"_cp)->IDT;
  TConstructForm* form = FormOf(order);
  ASSERT_NE(NewNumberAttr(form, "Сумма"_cp, {10, 10}), nullptr);
  const TOMFormAddr address = StoreAndClose(form);
  backend_->RunUntilIdle();
  // The form is stored and closed before the class is deleted, so only the stored form still names
  // the class.
  DesignModel().Alter([&] { DesignModel().DeleteType(order); });

  auto* shown = LoadStored(address);
  ASSERT_NE(shown, nullptr);
  std::vector<TConstructAttr*> fields = Children<TConstructAttr>(*shown);
  ASSERT_EQ(fields.size(), 1u);
  // The field is loaded and not dropped. It has no attribute, so the designer sees its address and
  // can remove it.
  EXPECT_EQ(fields[0]->Attr(), nullptr);
  EXPECT_EQ(fields[0]->Data()->GetButton()->Image().ImageAddr(), kInvalidFieldImage);
  EXPECT_EQ(fields[0]->Data()->Text().Text(), fields[0]->AddrText());
  EXPECT_EQ(Offered(shown).count("CreateAttr"), 0u) << "no commands on a class that is gone";
  EXPECT_TRUE(shown->LoadErrors());

  // An empty form of a class that is gone reports it too.
  ASSERT_NE(NewClassOnDesktop("Счёт"_cp, {120, 40}), nullptr);
  // The first form could have reported its error because of the field in it. This one has no
  // fields, so the report has to come from the missing class itself.
  const int32_t bill = ClassNamed("Счёт"_cp)->IDT;
  TConstructForm* empty = FormOf(bill);
  ASSERT_NE(empty, nullptr);
  const TOMFormAddr emptyAddress = StoreAndClose(empty);
  backend_->RunUntilIdle();
  DesignModel().Alter([&] { DesignModel().DeleteType(bill); });
  auto* loadedEmpty = LoadStored(emptyAddress);
  ASSERT_NE(loadedEmpty, nullptr);
  EXPECT_TRUE(loadedEmpty->LoadErrors());
}

// Stored fields that name a deleted attribute, a deleted class or nothing at all load showing their address
// ("res>help") or "cancel" (a class icon, label kept), the form and the desktop report load errors, and
// each such field can still be selected and deleted. What the model still has loads as before.
TEST_F(ConstructorTest, StoredFieldsNamingWhatTheModelLacksLoadMarkedAndCanBeDeleted) {
  ASSERT_NE(NewClassOnDesktop("Заказ"_cp), nullptr);
  ASSERT_NE(NewClassOnDesktop("Клиент"_cp, {120, 40}), nullptr);
  const int32_t order = ClassNamed("Заказ"_cp)->IDT;
  const int32_t client = ClassNamed("Клиент"_cp)->IDT;
  TConstructForm* form = FormOf(order);
  ASSERT_NE(form, nullptr);
  TConstructAttr* sum = NewNumberAttr(form, "Сумма"_cp, {10, 10});
  ASSERT_NE(NewNumberAttr(form, "Цена"_cp, {10, 40}), nullptr);
  ASSERT_NE(sum, nullptr);
  const int32_t sumIDA = sum->GetAttrAddr()->IDA;
  // A reference whose address is a text and not a pair of numbers. The text names nothing in the
  // model, and it has to survive storing and loading letter by letter.
  auto* nowhere = new TConstructRef(form);
  auto* text = new TOMAttrAddr();
  text->IsText = true;
  text->Text = "Заказ.Нигде"_cp;
  nowhere->SetAttrAddr(text);
  nowhere->SetParentEntity(form);
  nowhere->BuildControl();
  // Form and desktop are both stored before the deletions below, so each still names something the
  // model then lacks: the form an attribute, the desktop a class.
  const TOMFormAddr formAddress = StoreAndClose(form);
  desk->SaveResource();
  backend_->RunUntilIdle();
  DesignModel().Alter([&] {
    DesignModel().DeleteAttr(order, sumIDA);
    DesignModel().DeleteType(client);
  });

  // The form.
  auto* loaded = LoadStored(formAddress);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->LoadErrors());
  std::vector<TConstructAttr*> attrs = Children<TConstructAttr>(*loaded);
  std::vector<TConstructRef*> refs = Children<TConstructRef>(*loaded);
  // The fields load in the order in which they were stored, so the first is the deleted "Сумма"
  // and the second is "Цена", which the model still has.
  ASSERT_EQ(attrs.size(), 2u);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(attrs[0]->Attr(), nullptr);
  EXPECT_EQ(attrs[0]->Data()->Text().Text(), TOMAttrAddr(order, sumIDA, 0).GetText());
  EXPECT_EQ(attrs[0]->Data()->GetButton()->Image().ImageAddr(), kInvalidFieldImage);
  EXPECT_EQ(attrs[1]->Data()->Text().Text(), "Цена"_cp) << "what the model has loads as before";
  ASSERT_NE(refs[0]->GetAttrAddr(), nullptr);
  EXPECT_TRUE(refs[0]->GetAttrAddr()->IsText);
  EXPECT_EQ(refs[0]->GetAttrAddr()->Text, "Заказ.Нигде"_cp) << "the text address is kept as stored";
  EXPECT_EQ(refs[0]->Button()->Text().Text(), refs[0]->AddrText());
  EXPECT_EQ(refs[0]->Button()->Image().ImageAddr(), kInvalidFieldImage);
  // One field of each kind, an attribute with a number that leads nowhere and a reference with a
  // text that leads nowhere. Both have to offer their properties and leave the form when released.
  for (TConstructCustomField* lacking : std::initializer_list<TConstructCustomField*>{attrs[0], refs[0]}) {
    EXPECT_TRUE(Offered(lacking).count("AttrProps")) << lacking->ClassName();
    lacking->Release();
    backend_->RunUntilIdle();
  }
  EXPECT_EQ(Children<TConstructAttr>(*loaded).size(), 1u);
  EXPECT_TRUE(Children<TConstructRef>(*loaded).empty());

  // The desktop: the deleted class's icon shows "cancel" beside its label.
  session_->OpenDesktop();
  backend_->RunUntilIdle();
  // Opening the desktop has replaced the entity, so the old pointer is not used after it.
  desk = dynamic_cast<TConstructDesktop*>(session_->DesktopEntity());
  ASSERT_NE(desk, nullptr);
  EXPECT_TRUE(desk->LoadErrors());
  std::vector<TConstructClass*> icons = Children<TConstructClass>(*desk);
  ASSERT_EQ(icons.size(), 2u);
  // The first icon stands for "Заказ", which is still there, so a missing class spoils only its
  // own icon.
  EXPECT_NE(icons[0]->Button()->Image().ImageAddr(), kDeletedClassImage);
  EXPECT_EQ(icons[1]->Button()->Image().ImageAddr(), kDeletedClassImage);
  ASSERT_NE(icons[1]->Label(), nullptr);
  EXPECT_TRUE(Offered(icons[1]).count("AttrProps"));
  const int32_t before = desk->GetChildCount();
  icons[1]->Release();
  backend_->RunUntilIdle();
  EXPECT_EQ(desk->GetChildCount(), before - 2) << "the icon and its label";
}

}  // namespace
}  // namespace kx
