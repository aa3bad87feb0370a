// The attribute part's page: the allow boxes against EditMode and EditMethod, the function list filtered
// by what the field shows, typed parameter rows only, choosing the attribute and the reference (and the
// refusal without a class), the editing options shown only when the host lets them; the design plugin's
// action and the mapper that offers it on reference edits alone.
// The test object model comes before the window layer, whose socket type it must not see.
#include "scenario/tests/om_fixture.h"

#include "dataparts/dp_attr_pages.h"

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/image_panel.h"
#include "controls/tests/dialog_fixture.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/out_func_rows.h"
#include "dataparts/tests/design_dialogs_world.h"
#include "dataparts/tests/grid_list_model.h"
#include "dataparts/tests/out_func_world.h"
#include "platform/tests/error_text.h"
#include "scenario/app_signals.h"
#include "scenario/sc_common.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/atoms.h"

namespace kx::test {
namespace {

using kx::testing::MessageOf;

// Copies the views into owning strings, so an expected list has the type FunctionTexts() returns
// and one comparison covers texts, order and count.
std::vector<std::string> Texts(std::initializer_list<std::string_view> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// The field owns the attribute part, and each page edits that part through a plain pointer. A test
// sets up the part, opens a page, works its controls and reads the part back after ApplyChanges.
class AttrPagesTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InitAppSignals();
    RegisterAtomCellClasses();
    // SetUp runs again for each test in the process, while the global class list may still be
    // running from an earlier one, hence the check.
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    server = std::make_unique<TGridListServer>();
    field = new TDEditField(nullptr);
    field->SetSession(&entities);
    // The field takes ownership of the part here. Part() reads it back from the field, so the
    // calls below must come after this line.
    field->SetDataPart(std::make_unique<TDPAttr>(nullptr));
    Part().SetSession(&entities);
    Part().SetDataSource(server->ds);
    Part().SetAttrAddr(Address(om.Order, om.OrderName));
  }
  void TearDown() override {
    // The page goes first because it points at the part the field owns; the field goes before the
    // server whose data source the part reads. A test that opened no page leaves the pointer null.
    if (page) page->Free();
    field->Free();
    server.reset();
    DoneAppSignals();
    DialogFixture::TearDown();
  }
  static std::unique_ptr<TOMAttrAddr> Address(TType* type, TAttr* attr) {
    return std::make_unique<TOMAttrAddr>(type->IDT, attr->IDA, 0);
  }
  // The cast is unchecked. It holds because SetUp installs a TDPAttr and no test here replaces it.
  TDPAttr& Part() const { return *static_cast<TDPAttr*>(field->GetDataPart()); }
  // Opens a new page over the same part, which is how tests check what a page loads from it. The
  // previous page is freed, so references taken from an earlier call, such as the page itself or
  // its function rows, dangle afterwards.
  TDPAttrPropPanel& OpenPage(bool editOptions = true) {
    if (page) page->Free();
    page = new TDPAttrPropPanel(desktop);
    page->SetEditBoxVisible(editOptions);
    // Comes last because the tests read the controls straight after opening, with no load call of
    // their own; the visibility of the editing options is settled by then.
    page->SetDataPart(&Part());
    return *page;
  }
  // Needs an open page: the pointer is used without a check.
  std::vector<std::string> FunctionTexts() const {
    std::vector<std::string> texts;
    TKxComboBox* combo = page->Functions().Combo();
    for (int32_t i = 0; i < combo->GetCount(); ++i) texts.push_back(combo->GetItem(i)->Text());
    return texts;
  }

  // Declared before the functionals, which are built on its constructor; members are constructed
  // in declaration order and destroyed in reverse.
  TOMFixture om;
  TOutFuncWorld functionals{om.constructor};
  TDataPartDesignDialogs dialogs;
  TTestEntitySession entities;
  std::unique_ptr<TGridListServer> server;
  TDEditField* field = nullptr;
  TDPAttrPropPanel* page = nullptr;
};

TEST_F(AttrPagesTest, TheAllowBoxesLoadAndApplyByTheTable) {
  // Each row gives the two box states and the mode and method Apply must store. With both boxes
  // checked, for example, the part ends as dpemAuto with dpaeFindAndSelect.
  struct TCase {
    bool Edit, Select;
    TDPEditMode Mode;
    TDPAEditMethod Method;
  } cases[] = {
      {true, false, dpemAuto, dpaeDirect},
      {false, true, dpemAuto, dpaeSelect},
      {true, true, dpemAuto, dpaeFindAndSelect},
      {false, false, dpemAlwaysOff, dpaeSelect},  // the method before stays
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Edit << c.Select);
    // Resets the part so no row inherits the result of the one before. The last row relies on it:
    // its dpaeSelect is the value set here, which Apply must leave alone.
    Part().SetEditMode(dpemAuto);
    Part().SetEditMethod(dpaeSelect);
    TDPAttrPropPanel& p = OpenPage();
    p.AllowEditBox()->SetChecked(c.Edit);
    p.AllowSelectBox()->SetChecked(c.Select);
    p.ApplyChanges();
    EXPECT_EQ(Part().GetEditMode(), c.Mode);
    EXPECT_EQ(Part().GetEditMethod(), c.Method);
    // Loading shows the boxes again.
    TDPAttrPropPanel& again = OpenPage();
    EXPECT_EQ(again.AllowEditBox()->Checked(), c.Edit);
    EXPECT_EQ(again.AllowSelectBox()->Checked(), c.Select);
  }
  // A part that is always off shows both boxes unchecked whatever its method, and keeps the method.
  Part().SetEditMethod(dpaeFindAndSelect);
  // With dpemAuto this method would check both boxes, as the third row shows, so the unchecked
  // boxes below come from the mode alone.
  Part().SetEditMode(dpemAlwaysOff);
  TDPAttrPropPanel& off = OpenPage();
  EXPECT_FALSE(off.AllowEditBox()->Checked());
  EXPECT_FALSE(off.AllowSelectBox()->Checked());
  off.ApplyChanges();
  EXPECT_EQ(Part().GetEditMode(), dpemAlwaysOff);
  EXPECT_EQ(Part().GetEditMethod(), dpaeFindAndSelect);
}

TEST_F(AttrPagesTest, TheFunctionListOffersWhatTheConstructorOffersAndTheFieldShows) {
  OpenPage();
  // Not "Флаг" (a logic value an edit field does not show), not "Ничто" (no result), not the number one.
  EXPECT_EQ(FunctionTexts(), (Texts({"[Нет функции]"_cp, "Количество"_cp, "Верхний"_cp})));
  // Item 0 is the entry for no function, so the offered functions start at 1. Their IntData
  // carries the function number, which SelectByData and Chosen() also work with.
  TKxComboBox* combo = page->Functions().Combo();
  EXPECT_EQ(combo->GetItem(1)->IntData, functionals.Count);
  EXPECT_EQ(combo->GetItem(2)->IntData, functionals.Upper);
  EXPECT_EQ(combo->GetItem(1)->GetImageContainer().ImageAddr(), "count");
  EXPECT_EQ(page->Functions().Chosen(), 0);

  // A field kind that shows logic values as well gets "Флаг" too.
  Part().FieldClassAccepts = [](const TValueDescriptor& d) { return d.Options == 0 && d.Type != nullptr; };
  // The predicate was changed on the part, so the page is opened again to build its list with it.
  OpenPage();
  EXPECT_EQ(FunctionTexts(),
            (Texts({"[Нет функции]"_cp, "Количество"_cp, "Флаг"_cp, "Верхний"_cp})));

  // Without a constructor only "[Нет функции]" is offered.
  SetMetaConstructor(nullptr);
  OpenPage();
  EXPECT_EQ(FunctionTexts(), (Texts({"[Нет функции]"_cp})));
  // Puts the constructor back for whatever runs next. The check above is an EXPECT, which does not
  // return on failure, so this line is still reached.
  SetMetaConstructor(&om.constructor);
}

TEST_F(AttrPagesTest, ParameterRowsShowOnlyTypedParametersAndAnotherFunctionEmptiesThem) {
  TOutFuncRows& rows = OpenPage().Functions();
  EXPECT_FALSE(rows.NearEdit()->Visible());
  EXPECT_FALSE(rows.FarEdit()->Visible());
  rows.Combo()->SelectByData(functionals.Count);
  ASSERT_TRUE(rows.NearEdit()->Visible());
  ASSERT_TRUE(rows.FarEdit()->Visible());
  // A label is the parameter's name followed by its type's name in brackets. The near parameter is
  // a number and the far one a string, so a swap of the two rows would show here.
  EXPECT_EQ(rows.NearLabel()->Text().Text(), std::string("Порог ("_cp) + om.td.Decl->GetType(kIdtNumber)->name + ")");
  EXPECT_EQ(rows.FarLabel()->Text().Text(), std::string("Предел ("_cp) + om.td.Decl->GetType(kIdtString)->name + ")");
  rows.NearEdit()->Text().SetText("5");
  rows.FarEdit()->Text().SetText("abc");
  // "Верхний" declares a near parameter but gives it no type: both rows hide, their texts gone.
  rows.Combo()->SelectByData(functionals.Upper);
  EXPECT_FALSE(rows.NearEdit()->Visible());
  EXPECT_FALSE(rows.FarEdit()->Visible());
  // Going back to the first function shows that the texts were dropped and not merely hidden with
  // their rows.
  rows.Combo()->SelectByData(functionals.Count);
  EXPECT_EQ(rows.NearEdit()->Text().Text(), "");
  EXPECT_EQ(rows.FarEdit()->Text().Text(), "");
}

TEST_F(AttrPagesTest, ApplyStoresTheFunctionWithParametersOfTheirTypesAndABadTextChangesNothing) {
  TOutFuncRows& rows = OpenPage().Functions();
  rows.Combo()->SelectByData(functionals.Count);
  rows.NearEdit()->Text().SetText("5");
  rows.FarEdit()->Text().SetText("abc");
  page->ApplyChanges();
  EXPECT_EQ(Part().GetOutFunc(), functionals.Count);
  ASSERT_NE(Part().OutFuncNearParam(), nullptr);
  // The text "5" would read the same from a string atom, so the atom's class is checked as well:
  // the near text must be converted to the number type the function declares.
  EXPECT_NE(dynamic_cast<const TAtomFloat*>(Part().OutFuncNearParam()), nullptr);
  EXPECT_EQ(Part().OutFuncNearParam()->GetText(), "5");
  ASSERT_NE(Part().OutFuncFarParam(), nullptr);
  EXPECT_NE(dynamic_cast<const TAtomString*>(Part().OutFuncFarParam()), nullptr);
  EXPECT_EQ(Part().OutFuncFarParam()->GetText(), "abc");

  // Reopening shows the function and its parameters.
  TOutFuncRows& shown = OpenPage().Functions();
  EXPECT_EQ(shown.Chosen(), functionals.Count);
  EXPECT_EQ(shown.NearEdit()->Text().Text(), "5");
  EXPECT_EQ(shown.FarEdit()->Text().Text(), "abc");

  // A near parameter that is no number is refused before anything changes.
  shown.Combo()->SelectByData(functionals.Upper);
  shown.Combo()->SelectByData(functionals.Count);
  shown.NearEdit()->Text().SetText("много");
  // Leaves a valid change waiting beside the bad text. If the part holds false, the box now holds
  // true, and an Apply that wrote the flag before parsing the parameter would be caught below.
  page->AutoApplyBox()->SetChecked(!Part().GetAutoApply());
  // Read from the part, not from the box, so this is the value before Apply.
  const bool autoApply = Part().GetAutoApply();
  EXPECT_NE(MessageOf([&] { page->ApplyChanges(); }), "");
  EXPECT_EQ(Part().GetAutoApply(), autoApply);
  EXPECT_EQ(Part().OutFuncNearParam()->GetText(), "5");
}

// The stored function is missing from the list offered for this attribute. The page must still
// report it as chosen, or pressing Apply without touching anything would reset the part's function
// to 0.
TEST_F(AttrPagesTest, AStoredFunctionTheModelNoLongerOffersStaysChosen) {
  Part().SetOutFunc(functionals.NumbersOnly);
  OpenPage();
  EXPECT_EQ(page->Functions().Chosen(), functionals.NumbersOnly);
  page->ApplyChanges();
  EXPECT_EQ(Part().GetOutFunc(), functionals.NumbersOnly);
}

TEST_F(AttrPagesTest, ChoosingTheAttributeResetsTheListAndDerivesTheReference) {
  TDPAttrPropPanel& p = OpenPage();
  p.Functions().Combo()->SelectByData(functionals.Count);
  // Without a class there is nothing to choose from, so both choosers refuse before any dialog is
  // asked; the empty request list below proves it.
  EXPECT_EQ(MessageOf([&] { p.ChooseAttribute(); }), "В источнике данных не назначен класс"_cp);
  EXPECT_EQ(MessageOf([&] { p.ChooseEditRef(); }), "В источнике данных не назначен класс"_cp);
  EXPECT_TRUE(dialogs.EntityRequests.empty());

  server->ds->SetClassAddr(std::make_unique<TOMTypeAddr>(om.Order->IDT));
  // The answer is queued before the chooser runs. When the queue is empty, the chooser behaves as
  // cancelled, which the first ChooseEditRef below uses.
  dialogs.ChosenEntities.push_back(Address(om.Order, om.OrderClient));
  p.ChooseAttribute();
  ASSERT_NE(p.WorkingAttr(), nullptr);
  EXPECT_EQ(p.WorkingAttr()->IDA, om.OrderClient->IDA);
  // The function picked at the start belonged to the old attribute, so the choice falls back to 0.
  EXPECT_EQ(p.Functions().Chosen(), 0);
  // A reference shown by itself is the reference edited.
  ASSERT_NE(p.ShownEditRef(), nullptr);
  EXPECT_EQ(p.ShownEditRef()->IDA, om.OrderClient->IDA);
  EXPECT_FALSE(p.EditRefEdit()->Text().Text().empty());

  // The reference chooser asks with its filter; a cancelled one changes nothing.
  p.ChooseEditRef();
  // One entry per dialog opened so far: the attribute chooser with 0, then the reference chooser
  // with its own filter. The two refusals added none.
  EXPECT_EQ(dialogs.EntityRequests, (std::vector<uint32_t>{0, 0x0011A3A0}));
  EXPECT_EQ(p.ShownEditRef()->IDA, om.OrderClient->IDA);
  dialogs.ChosenEntities.push_back(Address(om.Order, om.Clients));
  p.ChooseEditRef();
  EXPECT_EQ(p.ShownEditRef()->IDA, om.Clients->IDA);
  // Both choices must reach the part separately: the attribute stays OrderClient while the
  // reference becomes Clients. Deriving the reference again during Apply would lose the explicit
  // choice.
  p.ApplyChanges();
  EXPECT_EQ(Part().GetAttrAddr()->IDA, om.OrderClient->IDA);
  ASSERT_NE(Part().GetEditRefAddr(), nullptr);
  EXPECT_EQ(Part().GetEditRefAddr()->IDA, om.Clients->IDA);
}

TEST_F(AttrPagesTest, TheEditingOptionsShowOnlyWhenTheHostLetsThem) {
  for (bool shown : {true, false}) {
    TDPAttrPropPanel& p = OpenPage(shown);
    EXPECT_FALSE(p.EditBox()->Visible());
    // The casts give the list a single element type; the controls are of different classes, and
    // the loop could not deduce one otherwise.
    for (platform::TControl* c : {static_cast<platform::TControl*>(p.EditRefEdit()),
                                  static_cast<platform::TControl*>(p.AutoApplyBox()),
                                  static_cast<platform::TControl*>(p.AllowEditBox()),
                                  static_cast<platform::TControl*>(p.AllowSelectBox()),
                                  static_cast<platform::TControl*>(p.DirectEditBox())})
      EXPECT_EQ(c->Visible(), shown) << c->ClassName();
    EXPECT_TRUE(p.AttrEdit()->Visible());
  }
}

TEST_F(AttrPagesTest, TheRefSettingActionIsOfferedOnReferenceEditsAlone) {
  TDPAttrPlugin plugin(nullptr);
  EXPECT_EQ(plugin.Caption, "Получаеть данных из атрибута"_cp);
  TDesignAction* action = plugin.RefSettingAction();
  EXPECT_EQ(action->Name(), "RefSettingAction");
  EXPECT_EQ(action->Caption(), "Сценарий выбора ссылки"_cp);
  EXPECT_EQ(action->ImageName(), "ref16::::configure");
  EXPECT_EQ(action->Kinds(), 4);
  entities.DesignActions().Add(action);
  TDPAttrActionMapper mapper(nullptr);
  TContextActions context;
  mapper.Bind(&entities, &context);
  auto* plainEntity = new TScenarioEntity(nullptr);
  // Each row that expects no offer breaks one condition of the first: the method selects no
  // reference, the reference is missing, or the selected entity is not the field.
  struct TCase {
    const char* What;
    TScenarioEntity* Selected;
    TDPAEditMethod Method;
    bool WithRef;
    bool Offered;
  } cases[] = {
      {"select with a reference", field, dpaeSelect, true, true},
      {"find and select with a reference", field, dpaeFindAndSelect, true, true},
      {"direct edit", field, dpaeDirect, true, false},
      {"select without a reference", field, dpaeSelect, false, false},
      {"no field", plainEntity, dpaeSelect, true, false},
  };
  for (const TCase& c : cases) {
    // The part is set up even when the plain entity is selected, so that row differs from the
    // first in the selection alone.
    Part().SetEditMethod(c.Method);
    Part().SetEditRefAddr(c.WithRef ? Address(om.Order, om.OrderClient) : nullptr);
    entities.Selection().SetPrimary(c.Selected);
    // Drops what the previous row mapped; an action left visible would hide a row that offers
    // nothing.
    context.Clear();
    mapper.MapActions();
    EXPECT_EQ(context.IsVisible(action), c.Offered) << c.What;
  }
  // The session's selection still points at the plain entity from the last row, so it is cleared
  // before that entity is freed.
  entities.Selection().SetPrimary(nullptr);
  plainEntity->Free();
}

}  // namespace
}  // namespace kx::test
