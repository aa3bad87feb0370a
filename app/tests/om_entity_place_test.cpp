// Placing object-model entities on the starter's desktop: which views each attribute gets where, the
// wizard driven as a designer drives it (several attributes, a refined class, a date, an output
// function), the entities and data sources it makes, and the refusals that leave the form as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/tests/starter_session.h"
#include "controls/check_box.h"
#include "controls/dialogs.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/tree_page_dialog.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_grid.h"
#include "dataparts/editable_data_field.h"
#include "dataparts/ref_buttons.h"
#include "dataparts/std_buttons.h"
#include "construction/meta_constructor.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/model_lookup.h"
#include "designdialogs/ds_entity_page.h"
#include "designdialogs/ds_links.h"
#include "designdialogs/form_pickers.h"
#include "designdialogs/entity_prop_dialog.h"
#include "designer/om_entity_plugin.h"
#include "designer/place_entity_dialog.h"
#include "designer/place_views.h"
#include "controls/custom_panel.h"
#include "scenario/form_plugin.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "scenario/control_interface.h"
#include "reports/rep_text.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/design_dialogs.h"
#include "scenario/sc_common.h"
#include "values/atoms.h"

namespace kx {
namespace {

using testing::StarterSessionTest;

// A parent of the given entity kind and container kind, for asking the views where they may go.
class TPlaceTestParent : public TScenarioEntity {
  KX_CLASS(TPlaceTestParent, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  // Both answers come from the plain fields below, so a test picks the surroundings the views see
  // by assigning them after construction. Until then both are 0.
  int32_t EntityKind() const override { return kind; }
  int32_t IsContainer() const override { return container; }
  int32_t kind = 0, container = 0;
};

// Fixture for a starter application with its desktop open in design mode. A test passes Place a
// step that plays the designer. Place selects the parent, runs the plugin's command through
// WhileModal, and the step works on the wizard from a timer while the command is still waiting in
// its modal run.
class OMEntityPlaceTest : public StarterSessionTest {
 protected:
  // TakeDesktop comes last because it reads desktop_ and its data sources, which exist once the
  // desktop is open. It is a method of its own so that a fixture which opens the desktop
  // differently can still reuse it.
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
    ShowMainForm();
    TakeDesktop();
  }
  // Fills the two pointers nearly every test dereferences. A fatal failure here, during SetUp,
  // makes gtest skip the test body, so the tests use plugin and goods without checking them again.
  void TakeDesktop() {
    plugin = DesignOMEntityPlugin();
    ASSERT_NE(plugin, nullptr);
    for (TCustomDataSource* source : desktop_->OwnDataSources())
      if (source->GetName() == kSampleGoodsSourceName) goods = source;
    ASSERT_NE(goods, nullptr);
  }
  // A descendant of the supplier, made in the model as the class dialog makes it. Answers the new class.
  int32_t AddSupplierHeir(std::string_view name) {
    TMetaConstructor& model = DesignModel();
    model.Alteration().InitCIDCounter();  // as a designer start does
    // Stays 0 unless the alteration runs and gives the new class its IDT, which is why callers
    // compare the answer with 0.
    int32_t idt = 0;
    InOutwardUpdate([&] {
      model.Alter([&] { idt = CreateHeirClass(*DesignTypeOf(ClassNamed(kSampleSupplierClass)->IDT), name)->IDT; });
    });
    // Lets the work queued by the model change finish before the caller looks the class up by name
    // or opens the wizard over it.
    backend_->RunUntilIdle();
    return idt;
  }
  void TearDown() override {
    // An entry means WhileModal had to close a box or dialog by itself. A test whose own checks
    // passed then still fails, naming the box's text or the dialog's class.
    EXPECT_TRUE(leftOpen.empty()) << "left open: " << (leftOpen.empty() ? std::string() : leftOpen.front());
    StarterSessionTest::TearDown();
  }

  // Asks the current declaration at each call, so a class added by AddSupplierHeir is found too.
  // The answer can be null, and callers have to check it.
  static const TType* ClassNamed(std::string_view name) {
    return GetOMGlobal().Declaration()->Types().FindByName(name);
  }
  // The address starts at the class itself, with no steps in Path; tests that go through a
  // reference add the step themselves. An EXPECT is used because ASSERT cannot return from a
  // function with a result, so after a failure the caller carries on with zero ids.
  static TOMAttrAddr Addr(std::string_view cls, std::string_view attr) {
    const TType* type = ClassNamed(cls);
    const TAttr* found = type ? type->FindAttrByName(attr) : nullptr;
    EXPECT_NE(found, nullptr) << ToUtf8(attr);
    return TOMAttrAddr(type ? type->IDT : 0, found ? found->IDA : 0, 0);
  }
  static std::vector<std::string> Captions(const TPlaceViewRefs& views) {
    std::vector<std::string> list;
    for (TPlaceAttrView* view : views) list.push_back(view->Caption());
    return list;
  }
  static bool Has(const std::vector<std::string>& list, std::string_view caption) {
    return std::find(list.begin(), list.end(), std::string(caption)) != list.end();
  }

  // A visible dialog of the class on the main window or its desktop.
  template <class T>
  T* Shown() const {
    // The main form is searched before the desktop, and each from its last child to its first, so
    // of several matching dialogs the one latest in the child list is answered. Hidden ones are
    // passed over, as a closed dialog may still be a child.
    for (platform::TWinControl* host : {static_cast<platform::TWinControl*>(app_->MainForm()),
                                        static_cast<platform::TWinControl*>(app_->GetDesktop())})
      for (int i = host->ControlCount() - 1; i >= 0; --i)
        if (auto* d = dynamic_cast<T*>(host->Controls(i)); d && d->Visible()) return d;
    return nullptr;
  }
  // Runs the step while the next modal run waits; whatever is still shown later is cancelled and
  // counted, so a failing step cannot hang the test.
  void WhileModal(const std::function<void()>& step, const std::function<void()>& open) {
    // The open call blocks in its modal run, so the step has to come from a timer that the modal
    // loop serves. Tick 1 runs the step, ticks 2 to 20 leave the dialog time to close, and from
    // tick 21 on each tick closes one box or dialog that is still visible.
    backend_->SetAutoAdvance(true);
    int ticks = 0;
    const uint32_t timer = platform::Application->AddTimer(10, [&] {
      // The count goes up before the step runs. If the step itself pumps messages and another tick
      // arrives, that tick counts as 2 and does not start the step again.
      if (++ticks == 1) {
        step();
      } else if (ticks > 20) {
        // Message boxes are looked for before other dialogs, so a box standing over a dialog goes
        // first and the dialog is cancelled on a later tick. The text is recorded before the
        // button is pressed, while the box still exists.
        if (auto* box = Shown<TKxMessageBox>()) {
          leftOpen.push_back(ToUtf8(box->TextPanel()->Text().Text()));
          box->DialogAction(TKxCustomDialog::daOk)->Execute();
        } else if (auto* dialog = Shown<TKxCustomDialog>()) {
          leftOpen.push_back(dialog->ClassName());
          dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
        }
      }
    });
    // The timer's lambda refers to ticks and step by reference. It must be removed on the way out
    // of an exception too, or a later tick would run it after those have gone.
    try {
      open();
    } catch (...) {
      platform::Application->RemoveTimer(timer);
      throw;
    }
    platform::Application->RemoveTimer(timer);
  }

  // The wizard's entity-tree item of the address (its path expanded on the way); none.
  static TKxCustomTreeItem* ItemOf(TOMDesignPlaceEntityDialog& d, const TOMAttrAddr& address) {
    // Walks down the tree one path step per depth. For goods, then its supplier reference, then
    // that supplier's list, depth 0 finds the reference among the root items and expands it, and
    // depth 1 finds the list item whose path holds that one step and returns it.
    TKxTree* tree = d.EntityTree();
    for (size_t depth = 0; depth <= address.Path.size(); ++depth) {
      // The loop runs over a copy of the item list, so expanding an item, which may add children
      // to the tree, cannot disturb it. The next depth asks for the list again and sees the new
      // items.
      for (TKxCustomTreeItem* item : std::vector<TKxCustomTreeItem*>(tree->GetAllItems())) {
        // Items that carry no attribute address fail the cast and are skipped. The path length
        // must equal the depth, so an attribute with the same IDA at another level is not mistaken
        // for this one.
        const auto* shown = dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(item));
        if (!shown || shown->IDT != address.IDT || shown->Path.size() != depth) continue;
        const bool last = depth == address.Path.size();
        const int32_t want = last ? address.IDA : address.Path[depth].IDA;
        bool samePath = true;
        // Compares the steps already walked. Without it, the same attribute reached through a
        // different reference of the class would match as well.
        for (size_t k = 0; k < depth; ++k) samePath = samePath && shown->Path[k].IDA == address.Path[k].IDA;
        if (!samePath || shown->IDA != want) continue;
        if (last) return item;
        item->SetExpanded(true);
        break;
      }
    }
    return nullptr;
  }
  // Adds each address to an emptied selection, so the result is exactly the given set whatever the
  // wizard had preselected. A missing item ends this helper alone: the calling step goes on with
  // what was selected so far, and the test is already marked as failed.
  static void Choose(TOMDesignPlaceEntityDialog& d, const std::vector<TOMAttrAddr>& addresses) {
    d.EntityTree()->ClearSelection();
    for (const TOMAttrAddr& address : addresses) {
      TKxCustomTreeItem* item = ItemOf(d, address);
      ASSERT_NE(item, nullptr) << "no tree item for IDA " << address.IDA;
      item->SetSelected(true);
    }
  }
  static std::vector<std::string> ListTexts(TKxTree* list) {
    std::vector<std::string> texts;
    // The cast is unchecked, so this may be used just for lists filled with TKxTreeItem, as the
    // wizard's type and function lists are.
    for (int32_t i = 0; i < list->Items().Count(); ++i)
      texts.push_back(static_cast<TKxTreeItem*>(list->Items().GetItem(i))->Text());
    return texts;
  }
  static void SelectListItem(TKxTree* list, std::string_view text) {
    for (int32_t i = 0; i < list->Items().Count(); ++i)
      if (static_cast<TKxTreeItem*>(list->Items().GetItem(i))->Text() == text) {
        // The first item with exactly this text is taken. When there is none, the failure below is
        // not fatal, so the step continues and can still close the wizard.
        list->SelectItem(list->Items().GetItem(i));
        return;
      }
    ADD_FAILURE() << "no item " << ToUtf8(text);
  }

  // "Разместить сущность" on the desktop at the point; the wizard answered by the step. Answers the
  // desktop's new children in order.
  std::vector<TCustomScenarioEntity*> Place(const std::function<void(TOMDesignPlaceEntityDialog&)>& step,
                                            TScenarioEntity* on = nullptr, TPoint at = {420, 300}) {
    // No parent given means the desktop. The command takes no arguments: it works from the
    // session's selection, so the primary entity and the menu point have to be set before it is
    // called.
    on = on ? on : desktop_;
    session_->Selection().SetPrimary(on);
    session_->Selection().ControlPoint = at;
    session_->Selection().ScreenPoint = at;
    // New entities are told apart by position: children from this index on were made by the
    // command. This relies on new children being appended and none being removed while the wizard
    // runs.
    const int32_t before = on->GetChildCount();
    WhileModal(
        [&] {
          auto* d = Shown<TOMDesignPlaceEntityDialog>();
          // When the wizard did not open, the step is skipped and wizardSeen keeps its value. The
          // variables a step would fill then keep their starting values, which the tests choose so
          // that their checks fail.
          if (!d) return;
          wizardSeen = true;
          // A desktop may own several sources, for instance after a grid was placed, and the
          // wizard may start on another one. Choosing goods is followed by SourceChosen so that
          // the entity tree is refilled for it before the step runs.
          if (on == desktop_ && d->SourceCombo()->GetSelected() != goods) {
            d->SourceCombo()->SelectDataSource(goods);
            d->SourceChosen();
          }
          step(*d);
        },
        [&] { plugin->PlaceEntity(); });
    std::vector<TCustomScenarioEntity*> made;
    for (int32_t i = before; i < on->GetChildCount(); ++i) made.push_back(on->GetChild(i));
    return made;
  }
  static void Finish(TOMDesignPlaceEntityDialog& d) { d.DialogAction(TKxCustomDialog::daOk)->Execute(); }
  // Null for an entity that is not an editable field, such as a caption label, and for a field
  // whose data part is not tied to an attribute.
  static TDPAttr* PartOf(TCustomScenarioEntity* entity) {
    auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
    return field ? dynamic_cast<TDPAttr*>(field->GetDataPart()) : nullptr;
  }

  TDesignOMEntityPlugin* plugin = nullptr;
  TCustomDataSource* goods = nullptr;
  // Filled by WhileModal and read in TearDown; an empty list means that each dialog was closed by
  // the test's own step.
  std::vector<std::string> leftOpen;
  // Set when Place finds the wizard and not reset between calls, so true says that at least one
  // call reached it, not that the last one did.
  bool wizardSeen = false;
};

TEST_F(OMEntityPlaceTest, EachAttributeGetsTheViewsOfItsPlaceInOrder) {
  const TOMAttrAddr list = Addr(kSampleSupplierClass, kSampleSupplierGoods);
  const TOMAttrAddr ref = Addr(kSampleGoodsClass, kSampleGoodsSupplier);
  const TOMAttrAddr text = Addr(kSampleGoodsClass, kSampleGoodsName);
  const std::string table(kGridViewCaption), reportTable(kReportGridViewCaption),
      vertical(kRepTextListViewCaption), panel(kClassPanelViewCaption), edit(kEditFieldKindCaption),
      refButton(kRefButtonKindCaption), refIcon(kRefIconKindCaption);
  struct TCase {
    const char* Name;
    const TOMAttrAddr* Address;
    int32_t Kind, Container;
    // A view named in neither list is not checked. The list on a desktop, for example, says
    // nothing of the class panel, so a newly offered view goes unnoticed unless it is added to a
    // case.
    std::vector<std::string> Offered, NotOffered;
  } cases[] = {
      // A relation's value is an object address: a list relation may also be shown as a class panel.
      {"list on a data form", &list, 2, 2, {table, panel}, {reportTable, vertical}},
      {"list on a desktop", &list, 2, 1, {table}, {reportTable, vertical}},
      {"list on a report page", &list, 3, 2, {reportTable}, {table, vertical}},
      {"list in a report line", &list, 3, 3, {reportTable}, {table, vertical}},
      {"list on a text report", &list, 4, 2, {vertical}, {table, reportTable}},
      {"list in a text-report list", &list, 4, 3, {vertical}, {table, reportTable}},
      {"list in a grid row", &list, 2, 3, {}, {table, reportTable, vertical, panel}},
      {"reference on a data form", &ref, 2, 2, {panel, refButton}, {table, refIcon}},
      {"reference on a desktop", &ref, 2, 1, {panel, refIcon}, {table, refButton}},
      {"reference on a report page", &ref, 3, 2, {}, {panel, refButton}},
      {"text on a data form", &text, 2, 2, {edit}, {panel, table, refButton}},
  };
  TPlaceViewList views = MakePlaceViews();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh parent for each case, without an owner, so the test frees it itself. With kind 2 and
    // container 3 the list must get none of the four views; the same kind with container 2 gets
    // the grid and the class panel.
    auto* parent = new TPlaceTestParent(nullptr);
    parent->kind = c.Kind;
    parent->container = c.Container;
    // The result holds pointers to views owned by the list made above, not by the parent. It may
    // therefore still be read after the parent is freed, as long as that list lives.
    const TPlaceViewRefs found = FindViewsForAttr(views, *c.Address, 0, parent, 0);
    parent->Free();
    const std::vector<std::string> captions = Captions(found);
    // Joined so that a failed check shows the whole offer and not just the caption that was
    // missing or unwanted.
    std::string all;
    for (const std::string& caption : captions) all += ToUtf8(caption) + "; ";
    for (const std::string& caption : c.Offered) EXPECT_TRUE(Has(captions, caption)) << ToUtf8(caption) << " in " << all;
    for (const std::string& caption : c.NotOffered)
      EXPECT_FALSE(Has(captions, caption)) << ToUtf8(caption) << " in " << all;
    // Views of equal order may follow each other in any sequence. The order matters because with
    // several attributes the first fitting view is the one used.
    for (size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1]->GetOrder(), found[i]->GetOrder());
  }
}

TEST_F(OMEntityPlaceTest, AnElementOfAPlainAttributeAndAnUnknownFunctionAreRefused) {
  TPlaceViewList views = MakePlaceViews();
  const TOMAttrAddr name = Addr(kSampleGoodsClass, kSampleGoodsName);
  try {
    // Asks for element 2 of an attribute that is not an array. The line after the call is reached
    // only when nothing was thrown, so the missing refusal is reported there.
    FindViewsForAttr(views, name, 2, desktop_, 0);
    ADD_FAILURE() << "an element of a plain attribute was accepted";
  } catch (const EKxException& error) {
    EXPECT_EQ(std::string(error.what()), std::string(kElementOfNonArray));
  }
  // Taken from the number of declared functions instead of a fixed index, so it stays beyond them
  // when functions are added: with 40 declared it would be 47.
  const int32_t unknown = TFuncManager::Instance().GetOutFuncDecls().GetCount() + 7;
  EXPECT_THROW(FindViewsForAttr(views, name, 0, desktop_, unknown), EKxException);
  // An address the model does not know offers nothing.
  EXPECT_TRUE(FindViewsForAttr(views, TOMAttrAddr(name.IDT, 9999, 0), 0, desktop_, 0).empty());
}

TEST_F(OMEntityPlaceTest, AnOutputFunctionNarrowsTheViewsToItsResultAndIsKeptByTheField) {
  const TOMAttrAddr date = Addr(kSampleGoodsClass, kSampleGoodsArrival);
  TOMAttr* attr = PlacedAttr(&date);
  ASSERT_NE(attr, nullptr);
  ASSERT_NE(GetMetaConstructor(), nullptr);
  // A function of a date whose result is a logic value.
  int32_t logicFunc = 0;
  std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(kFuncKindOutgoing, 0);
  // The function is found by its result type, so the test does not depend on one particular
  // function or its index. The search stops at the first whose result for this attribute is a
  // logic value.
  for (const TOutFuncDecl* decl : GetMetaConstructor()->GetOutFuncsFor(attr->Attr->Physic, *attr->Attr->GetValueType())) {
    const TType* result = TFuncManager::Instance().GetOutResultType(decl->Index, *point);
    if (result && GetTypeAtomClass(result) == &TAtomLogic::Class) {
      logicFunc = decl->Index;
      break;
    }
  }
  // 0 is what the other calls pass for no function. Going on with it would compare the plain offer
  // with itself.
  ASSERT_NE(logicFunc, 0) << "no function of a date gives a logic value";
  TPlaceViewList views = MakePlaceViews();
  // The same address is asked for twice and just the function differs. The offer must follow the
  // type of the function's result: a date gives the edit field, a logic value the check box in its
  // place.
  const std::vector<std::string> plain = Captions(FindViewsForAttr(views, date, 0, desktop_, 0));
  const std::vector<std::string> through = Captions(FindViewsForAttr(views, date, 0, desktop_, logicFunc));
  EXPECT_TRUE(Has(plain, kEditFieldKindCaption));
  EXPECT_FALSE(Has(plain, kCheckFieldKindCaption));
  EXPECT_TRUE(Has(through, kCheckFieldKindCaption));
  EXPECT_FALSE(Has(through, kEditFieldKindCaption));

  // In the wizard: "Дополнительно" shows the functions, "[Нет функции]" first; choosing one refills
  // "Тип поля" and the field keeps it.
  std::vector<std::string> funcsHead, typesAfter;
  // Both start as false, the failing value, so a wizard that never opened cannot pass for one that
  // showed the list.
  bool hiddenFirst = false, shownAfter = false;
  const std::vector<TCustomScenarioEntity*> made = Place([&](TOMDesignPlaceEntityDialog& d) {
    Choose(d, {date});
    hiddenFirst = !d.FuncList()->Visible();
    d.AdvancedBox()->SetChecked(true);
    shownAfter = d.FuncList()->Visible();
    Choose(d, {date});  // the tree was reloaded
    const std::vector<std::string> funcs = ListTexts(d.FuncList());
    // Takes at most one text. An empty function list then gives an empty result and a failed
    // comparison below, not a read past its end.
    funcsHead.assign(funcs.begin(), funcs.begin() + std::min<size_t>(1, funcs.size()));
    // Position i in OfferedFuncs is item i of the visible list, the entry for no function
    // included, so the index found in one is used to select in the other.
    for (size_t i = 0; i < d.OfferedFuncs().size(); ++i)
      if (d.OfferedFuncs()[i] == logicFunc) d.FuncList()->SelectItem(d.FuncList()->Items().GetItem(static_cast<int32_t>(i)));
    // Read after the function was selected, since that choice is what refills the type list.
    // Reading it earlier would give the types of the bare date.
    typesAfter = ListTexts(d.TypeList());
    SelectListItem(d.TypeList(), kCheckFieldKindCaption);
    Finish(d);
  });
  EXPECT_TRUE(hiddenFirst);
  EXPECT_TRUE(shownAfter);
  EXPECT_EQ(funcsHead, std::vector<std::string>{std::string(kPlaceNoFunction)});
  EXPECT_TRUE(Has(typesAfter, kCheckFieldKindCaption));
  EXPECT_FALSE(Has(typesAfter, kEditFieldKindCaption));
  ASSERT_EQ(made.size(), 1u);
  ASSERT_NE(PartOf(made[0]), nullptr);
  EXPECT_EQ(PartOf(made[0])->GetOutFunc(), logicFunc);
}

TEST_F(OMEntityPlaceTest, SeveralAttributesTakeTheirFirstViewsRowByRowAndTheLastIsFocused) {
  const TOMAttrAddr name = Addr(kSampleGoodsClass, kSampleGoodsName);
  const TOMAttrAddr arrival = Addr(kSampleGoodsClass, kSampleGoodsArrival);
  const TOMAttrAddr stock = Addr(kSampleGoodsClass, kSampleGoodsInStock);
  // Each flag starts at the opposite of what is expected below, so it has to be written by the
  // step for the test to pass.
  bool typesEmpty = false, finishEnabled = false, nextEnabled = true;
  std::vector<TCustomScenarioEntity*> made = Place([&](TOMDesignPlaceEntityDialog& d) {
    Choose(d, {name, arrival, stock});
    typesEmpty = d.TypeList()->Items().Count() == 0;
    finishEnabled = d.DialogAction(TKxCustomDialog::daOk)->Enabled();
    nextEnabled = d.NextAction()->Enabled();
    Finish(d);
  });
  EXPECT_TRUE(typesEmpty) << "several attributes skip the field type";
  EXPECT_TRUE(finishEnabled);
  EXPECT_FALSE(nextEnabled);
  // Fields come with their caption labels.
  std::vector<TCustomScenarioEntity*> fields;
  // Keeps the fields in the order they were made and drops the labels, so the last one here is the
  // last field placed, which the focus check below needs.
  for (TCustomScenarioEntity* entity : made)
    if (dynamic_cast<TEditableDataFieldCustom*>(entity)) fields.push_back(entity);
  made = fields;
  ASSERT_EQ(made.size(), 3u);
  // Each its first fitting view: the edit field for text and date, the check box for a logic value.
  std::vector<int32_t> ida;
  for (TCustomScenarioEntity* entity : made) {
    TDPAttr* part = PartOf(entity);
    ASSERT_NE(part, nullptr);
    ida.push_back(part->GetAttrAddr()->IDA);
    EXPECT_EQ(entity->GetDataSource(), goods) << "bound to the wizard's data source";
  }
  // Both id lists are sorted, so this tells which attributes were placed and not in what sequence.
  // Duplicates would still show as a difference.
  std::sort(ida.begin(), ida.end());
  std::vector<int32_t> wanted{name.IDA, arrival.IDA, stock.IDA};
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(ida, wanted);
  for (TCustomScenarioEntity* entity : made) {
    const int32_t shown = PartOf(entity)->GetAttrAddr()->IDA;
    if (shown == stock.IDA) EXPECT_NE(dynamic_cast<TDCheckField*>(entity), nullptr);
    else EXPECT_NE(dynamic_cast<TDEditField*>(entity), nullptr);
    // The date picker is preselected for the date only.
    EXPECT_EQ(PartOf(entity)->SelectDateAction()->Selected, shown == arrival.IDA);
  }
  // Placed one after another from the menu point, none on top of another.
  for (size_t i = 1; i < made.size(); ++i) {
    // Neighbours are compared, and it is enough that the later field starts past the right edge or
    // below the bottom of the one before. If the first spans 420 to 520, the next must begin at
    // 520 or further right, or on a lower row.
    const TRect a = TControlInterface(made[i - 1]->GetControl()).GetBounds();
    const TRect b = TControlInterface(made[i]->GetControl()).GetBounds();
    EXPECT_TRUE(b.Left >= a.Right || b.Top >= a.Bottom) << "entity " << i << " overlaps the one before";
    // The bound is 20 less than the 420 Place uses by default, so a small shift to the left passes
    // while a field sent back to the form's left edge does not.
    EXPECT_GE(a.Left, 400);
  }
  auto* last = dynamic_cast<TScenarioEntity*>(made.back());
  ASSERT_NE(last, nullptr);
  auto* lastControl = dynamic_cast<platform::TWinControl*>(last->GetControl());
  ASSERT_NE(lastControl, nullptr);
  // The focus may sit in an inner control of the field, so containment is tested and not equality.
  // With nothing focused the first operand is null and the check fails without a call on it.
  EXPECT_TRUE(platform::Application->FocusedControl() && lastControl->ContainsControl(platform::Application->FocusedControl()))
      << "the last entity has the focus";
}

// A view of text values only: a label under the parent.
class TTextOnlyView : public TPlaceAttrView {
  KX_CLASS(TTextOnlyView, TPlaceAttrView)
 public:
  void GetCaption(std::string& text) const override { text = "text"; }
  void GetImage(std::string& text) const override { text.clear(); }
  // Accepts the goods' name and refuses the in-stock mark, whose value is logic. That difference
  // is what makes the run in the next test stop halfway.
  bool Supports(const TPlaceValueDescriptor& d) const override { return d.ValueClass == &TAtomString::Class; }
  // Any parent will do, so a refusal in the test can come from the value type alone.
  bool AllowedIn(const TCustomScenarioEntity*) const override { return true; }
  // Reads the parent from the placement and nothing else. It does not look at the value, so it
  // also makes a label for an attribute that Supports would refuse, which the single-address case
  // relies on.
  TScenarioEntity* CreateEntity(const TPlacement& placement) override {
    auto* label = new TDecorLabel(placement.Parent);
    label->SetParentEntity(placement.Parent);
    label->BuildControl();
    return label;
  }
  int32_t GetOrder() const override { return 1; }
};

TEST_F(OMEntityPlaceTest, AnAttributeWithoutAFittingViewStopsTheRunAndKeepsWhatWasMade) {
  TPlaceViewList views;
  views.push_back(std::make_unique<TTextOnlyView>());
  TOMAddrCopies addresses;
  // Text, logic, text: the first gets a label, the second has no view and throws, and the third
  // shows that nothing is placed after the failure although it would fit.
  addresses.push_back(std::make_unique<TOMAttrAddr>(Addr(kSampleGoodsClass, kSampleGoodsName)));
  addresses.push_back(std::make_unique<TOMAttrAddr>(Addr(kSampleGoodsClass, kSampleGoodsInStock)));
  addresses.push_back(std::make_unique<TOMAttrAddr>(Addr(kSampleGoodsClass, kSampleGoodsName)));
  TPlacement base;
  base.DataSource = goods;
  base.Parent = desktop_;
  const int32_t before = desktop_->GetChildCount();
  TEntityPlacer placer(desktop_, TPoint{400, 300}, kDesignGridStep);
  std::string error;
  try {
    // A null chosen view makes each address look for its own first fitting view in the list. The
    // error text stays empty if nothing is thrown, so the comparison below fails in that case too.
    PlaceAttrEntities(views, nullptr, addresses, base, placer);
  } catch (const EKxException& e) {
    error = e.what();
  }
  EXPECT_EQ(error, std::string(kNoFittingView));
  ASSERT_EQ(desktop_->GetChildCount(), before + 1) << "the text before the logic value stays, nothing after it";
  EXPECT_NE(dynamic_cast<TDecorLabel*>(desktop_->GetChild(before)), nullptr);
  // A single address takes the chosen view, fitting or not.
  TOMAddrCopies single;
  single.push_back(std::make_unique<TOMAttrAddr>(Addr(kSampleGoodsClass, kSampleGoodsInStock)));
  // The placer that went through the failed run is used again and must still work. One label from
  // that run and one from this give the before + 2 below.
  EXPECT_NE(PlaceAttrEntities(views, views.front().get(), single, base, placer), nullptr);
  EXPECT_EQ(desktop_->GetChildCount(), before + 2);
}

TEST_F(OMEntityPlaceTest, AReferenceGoesToFinishUnlessItsClassHasDescendantsThenTheChosenClassIsUsed) {
  const TOMAttrAddr supplier = Addr(kSampleGoodsClass, kSampleGoodsSupplier);
  const TType* supplierClass = ClassNamed(kSampleSupplierClass);
  ASSERT_NE(supplierClass, nullptr);
  // Without descendants: Finish at once, no second page; as a class panel of its own data source.
  bool nextWithout = true, finishWithout = false;
  std::vector<TCustomScenarioEntity*> made = Place([&](TOMDesignPlaceEntityDialog& d) {
    Choose(d, {supplier});
    nextWithout = d.NextAction()->Enabled();
    finishWithout = d.DialogAction(TKxCustomDialog::daOk)->Enabled();
    SelectListItem(d.TypeList(), kClassPanelViewCaption);
    Finish(d);
  });
  EXPECT_FALSE(nextWithout);
  EXPECT_TRUE(finishWithout);
  ASSERT_EQ(made.size(), 1u);
  auto* panel = dynamic_cast<TDecorPanel*>(made[0]);
  ASSERT_NE(panel, nullptr);
  // The panel brings a data source of its own instead of using the form's, so the checks follow
  // that source: its class is the supplier and its single master is the goods source.
  ASSERT_EQ(panel->OwnDataSources().size(), 1u);
  TCustomDataSource* own = panel->OwnDataSources().front();
  ASSERT_NE(own->GetClassAddr(), nullptr);
  EXPECT_EQ(own->GetClassAddr()->IDT, supplierClass->IDT);
  EXPECT_FALSE(own->GetIsList()) << "the forward end of its relation";
  ASSERT_EQ(own->MasterLinks().GetCount(), 1);
  EXPECT_EQ(own->MasterLinks().Get(0)->GetMaster(), goods);

  // A descendant of the supplier: the class page follows, Finish waits for a class.
  const int32_t heirIDT = AddSupplierHeir("Оптовый поставщик"_cp);
  ASSERT_NE(heirIDT, 0);
  const TType* heir = ClassNamed("Оптовый поставщик"_cp);
  ASSERT_NE(heir, nullptr);
  // These checks on the model come before the wizard is used. The new class must be known under
  // the same id to the declaration and to the global types, and inherit from the supplier in both;
  // otherwise an empty class page would look like the wizard's mistake.
  ASSERT_EQ(heir->IDT, heirIDT);
  ASSERT_TRUE(heir->InheritsFrom(ClassNamed(kSampleSupplierClass)));
  ASSERT_NE(GetOMGlobal().GetType(heirIDT), nullptr);
  ASSERT_NE(GetOMGlobal().GetType(heirIDT)->Type, nullptr);
  ASSERT_TRUE(GetOMGlobal().GetType(heirIDT)->Type->InheritsFrom(GetOMGlobal().GetType(ClassNamed(kSampleSupplierClass)->IDT)->Type));
  bool nextWith = false, finishBefore = true, finishOnPage = false;
  std::vector<std::string> classes;
  made = Place([&](TOMDesignPlaceEntityDialog& d) {
    Choose(d, {supplier});
    nextWith = d.NextAction()->Enabled();
    finishBefore = d.DialogAction(TKxCustomDialog::daOk)->Enabled();
    SelectListItem(d.TypeList(), kRefIconKindCaption);
    d.NextAction()->Execute();
    // Leaving here keeps the wizard open. WhileModal then cancels it after its waiting ticks and
    // records it, so the test fails in TearDown as well as in the checks on the flags.
    if (d.CurrentPage() != d.ClassPage()) return;
    for (TKxCustomTreeItem* item : d.ClassTree()->GetAllItems())
      classes.push_back(static_cast<TKxTreeItem*>(item)->Text());
    // The selection is emptied first so that Finish can be seen both ways on the same page:
    // disabled with no class, enabled once one is chosen.
    d.ClassTree()->ClearSelection();
    const bool finishNone = d.DialogAction(TKxCustomDialog::daOk)->Enabled();
    EXPECT_FALSE(finishNone) << "no class chosen";
    // The last item is the descendant: the supplier comes first and its heir after it, which the
    // comparison of the collected texts confirms below.
    d.ClassTree()->SelectItem(d.ClassTree()->GetAllItems().back());
    finishOnPage = d.DialogAction(TKxCustomDialog::daOk)->Enabled();
    Finish(d);
  });
  EXPECT_TRUE(nextWith);
  EXPECT_FALSE(finishBefore);
  EXPECT_TRUE(finishOnPage);
  EXPECT_EQ(classes, (std::vector<std::string>{std::string(kSampleSupplierClass), std::string("Оптовый поставщик"_cp)}));
  ASSERT_FALSE(made.empty());
  auto* icon = dynamic_cast<TDCustomRefButton*>(made[0]);
  ASSERT_NE(icon, nullptr);
  // The button must carry the descendant chosen on the class page, not the supplier class that the
  // reference itself declares.
  EXPECT_EQ(icon->GetSuccTypeAddr().IDT, heirIDT);
}

TEST_F(OMEntityPlaceTest, AListBecomesAGridOverANewListSourceOfTheFormLinkedThroughTheAttribute) {
  TOMAttrAddr list = Addr(kSampleSupplierClass, kSampleSupplierGoods);
  // The list attribute belongs to the supplier class, but the wizard's tree starts at the goods.
  // The address is therefore moved to the goods class and given the supplier reference as its one
  // path step: goods, their supplier, that supplier's goods.
  list.IDT = Addr(kSampleGoodsClass, kSampleGoodsName).IDT;
  list.Path.push_back({Addr(kSampleGoodsClass, kSampleGoodsSupplier).IDA, 0});
  const size_t sourcesBefore = desktop_->OwnDataSources().size();
  std::vector<std::string> types;
  const std::vector<TCustomScenarioEntity*> made = Place([&](TOMDesignPlaceEntityDialog& d) {
    Choose(d, {list});
    types = ListTexts(d.TypeList());
    SelectListItem(d.TypeList(), kGridViewCaption);
    Finish(d);
  });
  EXPECT_TRUE(Has(types, kGridViewCaption));
  ASSERT_EQ(made.size(), 1u);
  auto* grid = dynamic_cast<TDGrid*>(made[0]);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(desktop_->OwnDataSources().size(), sourcesBefore + 1) << "the form owns the new data source";
  // The new source is expected at the end of the form's list, behind those counted before the
  // wizard ran.
  TCustomDataSource* source = desktop_->OwnDataSources().back();
  EXPECT_EQ(grid->GetDataSource(), source);
  EXPECT_TRUE(source->GetIsList());
  // The class is that of the list's elements, the goods, not the supplier that owns the attribute.
  // The link to the master makes the rows depend on the current record of the goods source.
  EXPECT_EQ(source->GetClassAddr()->IDT, ClassNamed(kSampleGoodsClass)->IDT);
  ASSERT_EQ(source->MasterLinks().GetCount(), 1);
  EXPECT_EQ(source->MasterLinks().Get(0)->GetMaster(), goods);
  EXPECT_NE(source->GetDirectoryIndex(), 0);
}

TEST_F(OMEntityPlaceTest, AReportTableGetsThreeBandsAndATextReportAListEachOverANewListSource) {
  TOMAttrAddr list = Addr(kSampleSupplierClass, kSampleSupplierGoods);
  list.IDT = Addr(kSampleGoodsClass, kSampleGoodsName).IDT;
  list.Path.push_back({Addr(kSampleGoodsClass, kSampleGoodsSupplier).IDA, 0});
  struct TCase {
    std::unique_ptr<TPlaceAttrView> View;
    int32_t Kind;
  } cases[] = {{std::make_unique<TDFReportGrid>(), 3}, {std::make_unique<TDFRepTextVertTable>(), 4}};
  for (TCase& c : cases) {
    SCOPED_TRACE(c.View->ClassName());
    // The page hangs under the desktop because the new source has to go to the form that owns the
    // page. The count on the desktop rises by one although the entity itself becomes a child of
    // the page.
    auto* page = new TPlaceTestParent(desktop_);
    page->kind = c.Kind;
    page->container = 2;
    page->SetParentEntity(desktop_);
    ASSERT_TRUE(c.View->AllowedIn(page));
    const size_t sources = desktop_->OwnDataSources().size();
    TPlacement placement;
    placement.DataSource = goods;
    placement.Parent = page;
    placement.Address = &list;
    TScenarioEntity* made = c.View->CreateEntity(placement);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetParentEntity(), page);
    ASSERT_EQ(desktop_->OwnDataSources().size(), sources + 1) << "owned by the form";
    TCustomDataSource* source = desktop_->OwnDataSources().back();
    EXPECT_EQ(made->GetDataSource(), source);
    EXPECT_TRUE(source->GetIsList());
    ASSERT_EQ(source->MasterLinks().GetCount(), 1);
    EXPECT_EQ(source->MasterLinks().Get(0)->GetMaster(), goods);
    // The report grid is checked down to its bands; the text report takes the other branch and has
    // to be a TRepTextList. Collecting the band types in child order tests their number and their
    // sequence in one comparison.
    if (auto* table = dynamic_cast<TReportTable*>(made)) {
      EXPECT_EQ(TControlInterface(table->GetControl()).GetBounds().Height(), kPlacedReportTableHeight);
      std::vector<int32_t> types, heights;
      for (int32_t i = 0; i < table->GetChildCount(); ++i)
        if (auto* band = dynamic_cast<TReportPanel*>(table->GetChild(i))) {
          types.push_back(band->GetPanelType());
          heights.push_back(TControlInterface(band->GetControl()).GetBounds().Height());
        }
      EXPECT_EQ(types, (std::vector<int32_t>{rptHeader, rptLine, rptFooter}));
      EXPECT_EQ(heights, std::vector<int32_t>(3, kPlacedReportBandHeight));
    } else {
      EXPECT_NE(dynamic_cast<TRepTextList*>(made), nullptr);
    }
    // The entity goes before the source it shows, and the page that held it goes last. The desktop
    // is then as it was, and the next case starts from its own count of sources.
    made->Free();
    source->Free();
    page->Free();
  }
}

TEST_F(OMEntityPlaceTest, TablesAndPanelsRefuseAnOutputFunctionAndLeaveNothingBehind) {
  TOMAttrAddr list = Addr(kSampleSupplierClass, kSampleSupplierGoods);
  list.IDT = Addr(kSampleGoodsClass, kSampleGoodsName).IDT;
  list.Path.push_back({Addr(kSampleGoodsClass, kSampleGoodsSupplier).IDA, 0});
  const TOMAttrAddr ref = Addr(kSampleGoodsClass, kSampleGoodsSupplier);
  const int32_t children = desktop_->GetChildCount();
  const size_t sources = desktop_->OwnDataSources().size();
  struct TCase {
    std::unique_ptr<TPlaceAttrView> View;
    const TOMAttrAddr* Address;
    std::string_view Message;
  };
  TCase cases[] = {{std::make_unique<TDFClassPanel>(), &ref, kPanelOutFuncNotSupported},
                   {std::make_unique<TDFGrid>(), &list, kTableOutFuncNotSupported},
                   {std::make_unique<TDFReportGrid>(), &list, kTableOutFuncNotSupported},
                   {std::make_unique<TDFRepTextVertTable>(), &list, kTableOutFuncNotSupported}};
  for (TCase& c : cases) {
    TPlacement placement;
    placement.DataSource = goods;
    placement.Parent = desktop_;
    placement.Address = c.Address;
    // Any function other than 0 is enough, as these views have no single value to pass through
    // one. CreateEntity is called directly, without asking AllowedIn, so the report views can be
    // tried on the desktop too.
    placement.OutFunc = 1;
    try {
      c.View->CreateEntity(placement);
      ADD_FAILURE() << c.View->ClassName() << " made an entity with an output function";
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(c.Message)) << c.View->ClassName();
    }
  }
  // Counted once after all four refusals: neither an entity nor a data source may remain. A view
  // that made its source first and refused afterwards would be caught here.
  EXPECT_EQ(desktop_->GetChildCount(), children);
  EXPECT_EQ(desktop_->OwnDataSources().size(), sources);
}

TEST_F(OMEntityPlaceTest, ASourceWithoutAClassShowsAnEmptyTreeAndCancelLeavesTheFormAsItWas) {
  TCustomDataSource* blank = desktop_->CreateOwnDataSource(true);
  ASSERT_NE(blank, nullptr);
  blank->SetName("Пустой"_cp);
  const int32_t children = desktop_->GetChildCount();
  // The starting values are the failing ones: no items for goods and one for the blank source.
  // Both are overwritten when the step runs.
  size_t goodsItems = 0, blankItems = 1;
  bool finishBlank = true;
  Place([&](TOMDesignPlaceEntityDialog& d) {
    goodsItems = d.EntityTree()->GetAllItems().size();
    // Switching happens inside one run of the wizard, so the tree must also lose the items it
    // already showed for goods, not merely start out empty.
    d.SourceCombo()->SelectDataSource(blank);
    d.SourceChosen();
    blankItems = d.EntityTree()->GetAllItems().size();
    finishBlank = d.DialogAction(TKxCustomDialog::daOk)->Enabled();
    d.DialogAction(TKxCustomDialog::daCancel)->Execute();
  });
  EXPECT_GT(goodsItems, 0u);
  EXPECT_EQ(blankItems, 0u) << "no class: an empty tree, not every type";
  EXPECT_FALSE(finishBlank);
  EXPECT_EQ(desktop_->GetChildCount(), children);

  // Cancel on the class page too.
  ASSERT_NE(AddSupplierHeir("Оптовый поставщик"_cp), 0);
  // Counted anew after the model change, so that the second cancel is measured against the desktop
  // as it stands now.
  const int32_t children2 = desktop_->GetChildCount();
  bool onClassPage = false;
  Place([&](TOMDesignPlaceEntityDialog& d) {
    Choose(d, {Addr(kSampleGoodsClass, kSampleGoodsSupplier)});
    d.NextAction()->Execute();
    onClassPage = d.CurrentPage() == d.ClassPage();
    d.DialogAction(TKxCustomDialog::daCancel)->Execute();
  });
  EXPECT_TRUE(onClassPage);
  EXPECT_EQ(desktop_->GetChildCount(), children2);
  EXPECT_TRUE(wizardSeen);
}

TEST_F(OMEntityPlaceTest, NoDataSourceIsRefusedAndTheMapperOffersPlacingOnlyInContainers) {
  // A panel on a form without data sources.
  auto* bare = new TPlaceTestParent(nullptr);
  bare->kind = 2;
  bare->container = 2;
  // The entity was made without an owner, so it is given the session by hand. What it lacks is a
  // data source, and that must be the reason for the refusal.
  bare->SetSession(session_);
  session_->Selection().SetPrimary(bare);
  try {
    // Called without WhileModal, since the refusal has to come before any dialog opens. A wizard
    // shown here would have no step to answer it.
    plugin->PlaceEntity();
    ADD_FAILURE() << "placed without a data source";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kNoDataSourceToPlace));
  }
  // The selection lets go of the entity before it is freed. Otherwise the session would keep a
  // pointer to a deleted object for the next design update.
  session_->Selection().SetPrimary(nullptr);
  bare->Free();

  auto offered = [&](TScenarioEntity* entity) {
    session_->Selection().SetPrimary(entity);
    // Visibility is recomputed for the new selection here; without this call the two flags would
    // still describe the entity selected before. Index 0 is placing, index 1 the properties.
    session_->UpdateDesignActions();
    return std::vector<bool>{plugin->PlaceAction()->Visible(), plugin->SEPropsAction()->Visible()};
  };
  // The desktop (container 1, with data sources) offers placing; a text field (container 0) does not,
  // but offers its properties.
  EXPECT_TRUE(offered(desktop_)[0]);
  TDEditField* field = nullptr;
  for (int32_t i = 0; i < desktop_->GetChildCount() && !field; ++i) field = dynamic_cast<TDEditField*>(desktop_->GetChild(i));
  ASSERT_NE(field, nullptr);
  const std::vector<bool> onField = offered(field);
  EXPECT_FALSE(onField[0]);
  EXPECT_TRUE(onField[1]);
  session_->Selection().SetPrimary(nullptr);
}

TEST_F(OMEntityPlaceTest, EntityPropertiesOpenTheSelectedEntitysPagesAtItsControl) {
  TDEditField* field = nullptr;
  for (int32_t i = 0; i < desktop_->GetChildCount() && !field; ++i) field = dynamic_cast<TDEditField*>(desktop_->GetChild(i));
  ASSERT_NE(field, nullptr);
  session_->Selection().SetPrimary(field);
  TScenarioEntity* shownFor = nullptr;
  size_t pages = 0;
  WhileModal(
      [&] {
        auto* d = Shown<TSEPropDialog>();
        if (!d) return;
        // The entity and the number of pages are copied out while the dialog is open, since it no
        // longer exists once the command returns.
        shownFor = d->Entity();
        pages = d->Pages().size();
        d->DialogAction(TKxCustomDialog::daOk)->Execute();
      },
      [&] { plugin->ShowEntityProps(); });
  EXPECT_EQ(shownFor, field);
  EXPECT_GT(pages, 0u);
  EXPECT_EQ(Shown<TSEPropDialog>(), nullptr) << "freed after the command";
  session_->Selection().SetPrimary(nullptr);
}

TEST_F(OMEntityPlaceTest, TheDesktopsPropertiesOpenOverItOnTheirFirstPage) {
  session_->Selection().SetPrimary(desktop_);
  bool firstSelected = false;
  std::string header, firstCaption;
  TRect shownAt{};
  WhileModal(
      [&] {
        auto* d = Shown<TSEPropDialog>();
        if (!d) return;
        if (!d->Pages().empty()) {
          firstSelected = d->PageControl()->GetSelectedPage() == d->Pages().front();
          firstCaption = d->Pages().front()->Caption;
        }
        header = d->PageControl()->HeaderLabel()->Text().Text();
        // The dialog's bounds are relative to its parent, so they are taken to the screen through
        // the parent. The desktop's are converted in the same way below, which makes the two
        // centres comparable.
        shownAt = d->Parent()->ClientToScreen(d->BoundsRect());
        d->DialogAction(TKxCustomDialog::daCancel)->Execute();
      },
      [&] { plugin->ShowEntityProps(); });
  session_->Selection().SetPrimary(nullptr);
  // Without a first page both captions would be empty and the comparison of header and caption
  // below would pass for nothing.
  ASSERT_FALSE(firstCaption.empty());
  EXPECT_TRUE(firstSelected);
  EXPECT_EQ(header, firstCaption);
  // Centred over the desktop's window, not pushed to its edge from an anchor at its middle.
  auto* control = dynamic_cast<platform::TControl*>(desktop_->GetControl());
  ASSERT_NE(control, nullptr);
  const TRect desk = control->Parent() ? control->Parent()->ClientToScreen(control->BoundsRect()) : control->BoundsRect();
  // A dialog larger than the desktop could not be centred within it, so the test first makes sure
  // that its own window sizes allow the comparison.
  ASSERT_GT(desk.Right - desk.Left, shownAt.Right - shownAt.Left) << "the test's desktop holds the dialog";
  ASSERT_GT(desk.Bottom - desk.Top, shownAt.Bottom - shownAt.Top);
  // The tolerance of 2 covers whole-number halving: edges 101 and 300 give 200, not 200.5, and
  // each of the two centres can lose a half like this.
  EXPECT_NEAR((shownAt.Left + shownAt.Right) / 2, (desk.Left + desk.Right) / 2, 2);
  EXPECT_NEAR((shownAt.Top + shownAt.Bottom) / 2, (desk.Top + desk.Bottom) / 2, 2);
}

TEST_F(OMEntityPlaceTest, AButtonAndAGridAreTiedToTheSourceChosenOnTheirGeneralPage) {
  // A second source of the desktop: the list source of the grid the wizard places.
  TOMAttrAddr list = Addr(kSampleSupplierClass, kSampleSupplierGoods);
  list.IDT = Addr(kSampleGoodsClass, kSampleGoodsName).IDT;
  list.Path.push_back({Addr(kSampleGoodsClass, kSampleGoodsSupplier).IDA, 0});
  const std::vector<TCustomScenarioEntity*> made = Place([&](TOMDesignPlaceEntityDialog& d) {
    Choose(d, {list});
    SelectListItem(d.TypeList(), kGridViewCaption);
    Finish(d);
  });
  ASSERT_EQ(made.size(), 1u);
  auto* grid = dynamic_cast<TDGrid*>(made[0]);
  ASSERT_NE(grid, nullptr);
  TCustomDataSource* placed = grid->GetDataSource();
  // The test needs two different sources, or tying an entity to the other one would change
  // nothing.
  ASSERT_NE(placed, goods);
  TDCreateButton* create = nullptr;
  for (int32_t i = 0; i < desktop_->GetChildCount() && !create; ++i) create = dynamic_cast<TDCreateButton*>(desktop_->GetChild(i));
  ASSERT_NE(create, nullptr);
  ASSERT_EQ(create->GetDataSource(), goods);

  // The entity's «Свойства сущности»: its general page shows its source, the source given is chosen
  // there and OK pressed. Answers the pages' captions.
  const auto tie = [&](TScenarioEntity* entity, TCustomDataSource* source,
                       const std::function<void(TSEPropPanel&)>& alsoOn = nullptr) {
    std::vector<std::string> captions;
    session_->Selection().SetPrimary(entity);
    WhileModal(
        [&] {
          auto* d = Shown<TSEPropDialog>();
          if (!d) return;
          for (TSEPropPanel* page : d->Pages()) {
            captions.push_back(page->Caption);
            // The extra check runs on every page, before the source is changed on the general
            // page, so it sees each page as the dialog opened it. It has to pick out its own page
            // and ignore the rest.
            if (alsoOn) alsoOn(*page);
            if (auto* general = dynamic_cast<TSEDSPropPanel*>(page)) {
              // The page must first show the source the entity has now. Only then is the other one
              // chosen, and it reaches the entity when OK is pressed.
              EXPECT_EQ(general->Combo()->GetSelected(), entity->GetDataSource());
              general->Combo()->SelectDataSource(source);
            }
          }
          d->DialogAction(TKxCustomDialog::daOk)->Execute();
        },
        [&] { plugin->ShowEntityProps(); });
    session_->Selection().SetPrimary(nullptr);
    return captions;
  };
  // On «Формы» the create button's picker alone; creating forbidden there is kept on OK.
  bool formsSeen = false;
  std::vector<std::string> captions = tie(create, placed, [&](TSEPropPanel& page) {
    auto* forms = dynamic_cast<TButtonsFormPanel*>(&page);
    if (!forms) return;
    formsSeen = true;
    // A failed ASSERT in this lambda leaves the lambda alone. The loop over the pages goes on and
    // OK is still pressed, so the dialog does not stay open.
    ASSERT_NE(forms->OptionsPanel(), nullptr);
    auto* choice = dynamic_cast<TFormLoadOptPanel*>(&forms->OptionsPanel()->Panel());
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(choice->Picker(0)->Visible());
    EXPECT_FALSE(choice->Picker(1)->Visible());
    ASSERT_NE(forms->EditedOptions(), nullptr);
    EXPECT_NE(forms->EditedOptions(), create->FormOptions()) << "the pickers edit a copy";
    // The change goes to the copy being edited. The button's own options are read after OK, which
    // shows both that the copy was taken over and that changing the source did not discard it.
    forms->EditedOptions()->Forms().SetAllowed(0, false);
  });
  EXPECT_TRUE(formsSeen);
  EXPECT_EQ(create->GetDataSource(), placed);
  ASSERT_NE(create->FormOptions(), nullptr) << "the new source is of the same class: the choices stay";
  EXPECT_FALSE(create->FormOptions()->Forms().IsAllowed(0));
  ASSERT_GE(captions.size(), 2u);
  EXPECT_EQ(captions[0], kButtonsFormPanelCaption);
  EXPECT_EQ(captions[1], kSEDSPropCaption) << "first of the action button's own pages";

  // The other direction: the grid leaves the list source it was placed with and is tied to goods.
  // Without an extra check, tie just collects the captions and changes the source.
  captions = tie(grid, goods);
  EXPECT_EQ(grid->GetDataSource(), goods);
  ASSERT_FALSE(captions.empty());
  EXPECT_EQ(captions[0], kSEDSPropCaption);
}

// Records the design-change notices the commands send, each with what the desktop and the screen
// held at that moment: a command must announce its change before it makes it.
class TNoticeSession : public TClientSession {
  KX_CLASS(TNoticeSession, TClientSession)
 public:
  using TClientSession::TClientSession;
  struct TNotice {
    // Compared by address with the expected entity and neither owned nor dereferenced here.
    TObject* Entity;
    std::string Caption;
    int32_t DesktopChildren;
  };
  void NotifyDesignChange(TObject* entity, std::string_view caption) override {
    TDesignDesktop* desktop = dynamic_cast<TDesignDesktop*>(DesktopEntity());
    // Records the notice without passing it on to the base class. The child count is taken at this
    // very moment, since afterwards it could no longer tell whether the change came before or
    // after the notice; -1 stands for no desktop.
    notices.push_back({entity, std::string(caption), desktop ? desktop->GetChildCount() : -1});
    if (onNotice) onNotice();
  }
  std::vector<TNotice> notices;
  // Called after the notice was stored. A test that sets it to a lambda over its own locals must
  // clear it before they go out of scope.
  std::function<void()> onNotice;
};

class OMEntityNoticeTest : public OMEntityPlaceTest {
 protected:
  // Repeats the base fixture's steps instead of calling it, because the factory has to be in place
  // before OpenDesktop creates the session. Installed later, it would leave the desktop with an
  // ordinary session.
  void SetUp() override {
    MakeStarter();
    factory_ = std::make_unique<TScopedClientSessionFactory>(
        [](TClientApplication&) -> TCustomSession* { return new TNoticeSession(nullptr); });
    OpenDesktop();
    ShowMainForm();
    TakeDesktop();
    // The cast also proves that the factory was used: with any other session it gives null and the
    // test stops here.
    recorder = dynamic_cast<TNoticeSession*>(session_);
    ASSERT_NE(recorder, nullptr);
  }
  void TearDown() override {
    // The factory is taken out first, so the base fixture's teardown runs with the usual way of
    // making sessions restored.
    factory_.reset();
    OMEntityPlaceTest::TearDown();
  }
  // Hides the base fixture's Captions, which takes views; here the notices are listed in the order
  // they arrived, so comparing the list checks their number and sequence as well.
  std::vector<std::string> Captions() const {
    std::vector<std::string> list;
    for (const TNoticeSession::TNotice& n : recorder->notices) list.push_back(n.Caption);
    return list;
  }
  std::unique_ptr<TScopedClientSessionFactory> factory_;
  TNoticeSession* recorder = nullptr;
};

TEST_F(OMEntityNoticeTest, EachCommandAnnouncesItsChangeWithItsCaptionBeforeMakingIt) {
  const int32_t before = desktop_->GetChildCount();
  // Cancelled: only the command's own notice, with the desktop unchanged.
  Place([&](TOMDesignPlaceEntityDialog& d) { d.DialogAction(TKxCustomDialog::daCancel)->Execute(); });
  // One notice exactly: the command announces itself on being called, and the second one, for the
  // placing, must not come when the wizard is cancelled.
  EXPECT_EQ(Captions(), (std::vector<std::string>{std::string(kPlaceEntityActionCaption)}));

  // Finished: the command's notice, then the placing's, both on the selected desktop and both before
  // the field exists.
  recorder->notices.clear();
  std::vector<TCustomScenarioEntity*> made =
      Place([&](TOMDesignPlaceEntityDialog& d) {
        Choose(d, {Addr(kSampleGoodsClass, kSampleGoodsName)});
        Finish(d);
      });
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(Captions(), (std::vector<std::string>{std::string(kPlaceEntityActionCaption),
                                                   std::string(kPlacingChangeCaption)}));
  // Both notices must carry the count from before the wizard. With 5 children at the start, a 6 in
  // the second would mean that the field was already there when the placing was announced.
  for (const TNoticeSession::TNotice& n : recorder->notices) {
    EXPECT_EQ(n.Entity, desktop_) << ToUtf8(n.Caption);
    EXPECT_EQ(n.DesktopChildren, before) << ToUtf8(n.Caption) << ": announced after the change";
  }

  // The entity's properties: announced on the field before its dialog shows.
  TDEditField* field = nullptr;
  for (int32_t i = 0; i < desktop_->GetChildCount() && !field; ++i) field = dynamic_cast<TDEditField*>(desktop_->GetChild(i));
  ASSERT_NE(field, nullptr);
  recorder->notices.clear();
  // Starts as true, the failing value, so the check below also fails when no notice arrives at
  // all.
  bool dialogAtNotice = true;
  recorder->onNotice = [&] { dialogAtNotice = Shown<TSEPropDialog>() != nullptr; };
  session_->Selection().SetPrimary(field);
  WhileModal(
      [&] {
        if (auto* d = Shown<TSEPropDialog>()) d->DialogAction(TKxCustomDialog::daCancel)->Execute();
      },
      [&] { plugin->ShowEntityProps(); });
  // The callback refers to a local of this test and the recorder outlives the test body, so a
  // notice sent during teardown must not find it still set.
  recorder->onNotice = nullptr;
  // Fatal, because the next lines read the first notice; an exact count also rules out a second
  // notice when the dialog is cancelled.
  ASSERT_EQ(recorder->notices.size(), 1u);
  EXPECT_EQ(recorder->notices[0].Caption, std::string(kSEPropsActionCaption));
  EXPECT_EQ(recorder->notices[0].Entity, field);
  EXPECT_FALSE(dialogAtNotice);
  session_->Selection().SetPrimary(nullptr);
}

}  // namespace
}  // namespace kx
