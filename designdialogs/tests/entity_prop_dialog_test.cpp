// The property dialog of an entity: its pages come from the entity's page classes; the data-part page of
// an editable field changes the part's class after a question, switches the part's actions at once, and
// frees the part's own panel on apply; the general page's "no data source" clears the entity's source.
#include "designdialogs/entity_prop_dialog.h"

#include <gtest/gtest.h>

#include "controls/combo_box.h"
#include "controls/kx_action.h"
#include "controls/kx_tree.h"
#include "dataparts/editable_data_field.h"
#include "designdialogs/designdialogs_library.h"
#include "designdialogs/ds_entity_page.h"
#include "designdialogs/ds_dialogs.h"
#include "designdialogs/ds_links.h"
#include "controls/check_box.h"
#include "controls/kx_edit.h"
#include "foundation/errors.h"
#include "scenario/design_dialogs.h"
#include "scenario/tests/data_part_world.h"
#include "controls/controls_init.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::test {
namespace {

// A field kind that takes any value anywhere.
class TEPTestField : public TEditableDataFieldCustom {
  KX_CLASS(TEPTestField, TEditableDataFieldCustom)
 public:
  using TEditableDataFieldCustom::TEditableDataFieldCustom;
  bool AcceptsValue(const TValueDescriptor&) const override { return true; }
  bool CanPlaceOn(const TCustomScenarioEntity*) const override { return true; }
};

// A part kind that is not (or no longer) in the data-part registry, with a page of its own.
class TEPTestGonePart : public TDPTestTextPart {
  KX_CLASS(TEPTestGonePart, TDPTestTextPart)
 public:
  using TDPTestTextPart::TDPTestTextPart;
};

// Pages that note their order and may refuse to apply.
class TEPTestPage : public TSEPropPanel {
  KX_CLASS(TEPTestPage, TSEPropPanel)
 public:
  explicit TEPTestPage(platform::TComponent* owner) : TSEPropPanel(owner) { Caption = "Первая"_cp; }
  // The count goes up before the refusal, so an attempt that raises is counted too: one refused
  // and one successful apply give 2.
  void ApplyChanges() override {
    ++Applied;
    if (Refuse) RaiseKxError("Страница не применена"_cp);
  }
  // The dialog creates the pages itself from their class info, so a test has no instance to
  // configure and uses these statics. The second page class shares them, and SetUp resets them
  // between tests.
  static inline int Applied = 0;
  static inline bool Refuse = false;
};
class TEPTestSecondPage : public TEPTestPage {
  KX_CLASS(TEPTestSecondPage, TEPTestPage)
 public:
  // The base constructor has already set "Первая"; this assignment replaces it, which lets a test
  // tell the two pages apart by caption.
  explicit TEPTestSecondPage(platform::TComponent* owner) : TEPTestPage(owner) { Caption = "Вторая"_cp; }
};

// An entity that lists the page classes a test gives it.
class TEPTestEntity : public TScenarioEntity {
  KX_CLASS(TEPTestEntity, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  void GetPropPanelClasses(std::vector<const TClassInfo*>& list) const override {
    list.insert(list.end(), Pages.begin(), Pages.end());
  }
  std::vector<const TClassInfo*> Pages;
};

// The field under test stands in a form entity with its own directory and has a text part and a
// data source, so both the data-part page and the general page have something to show.
class EntityPropDialogTest : public DataPartFixture {
 protected:
  // The image unit and its stores are set up ahead of the base fixture and taken down after it.
  // The design dialogs are installed before a dialog is opened, because they supply pages for the
  // entity.
  void SetUp() override {
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<kx::testing::TMemoryImageStore>("System", "sys"), 2);
    InstallDefaultSysImages();
    DataPartFixture::SetUp();
    InstallDesignDialogs(&DesignDialogsOfLibrary());
    owner = std::make_unique<TTreeTestFormEntity>(nullptr);
    owner->SetDirectory(std::make_unique<TDSDirectory>());
    ds->SetDirectoryIndex(1);
    // The source is put in the directory of the form that will own the field, and both are linked
    // before a dialog opens.
    ds->SetDirectory(owner->GetDirectory());
    field = std::make_unique<TEPTestField>(nullptr);
    field->SetParentEntity(owner.get());
    field->SetSession(&entities);
    field->SetDataSource(ds);
    field->SetDataPart(std::make_unique<TDPTestTextPart>(nullptr));
    TEPTestPage::Applied = 0;
    TEPTestPage::Refuse = false;
  }
  void TearDown() override {
    // The dialog goes first because its pages point to the field; the field goes before its parent
    // entity for the same reason.
    if (dialog) dialog->Free();
    dialog = nullptr;
    field.reset();
    owner.reset();
    InstallDesignDialogs(nullptr);
    DataPartFixture::TearDown();
    DoneImageUnit();
  }
  // The dialog is shown without a modal loop, so a test continues at once and executes the
  // dialog's actions itself. The fixture remembers one dialog, so a test that opens a second has
  // to free the first.
  TSEPropDialog* Open(TScenarioEntity* entity) {
    dialog = new TSEPropDialog(nullptr);
    dialog->SetParent(desktop);
    dialog->SetEntity(entity);
    dialog->Show();
    return dialog;
  }
  // Searches the pages of the open dialog by their actual class; null means that the entity did
  // not get such a page.
  template <class T>
  T* PageOf() const {
    for (TSEPropPanel* page : dialog->Pages())
      if (auto* p = dynamic_cast<T*>(page)) return p;
    return nullptr;
  }
  static std::vector<std::string> ComboTexts(TKxComboBox& combo) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < combo.GetCount(); ++i) texts.push_back(combo.GetItem(i)->Text());
    return texts;
  }
  // A negative index means that no class is selected and is turned into "none", so the tests can
  // compare plain texts.
  std::string SelectedClass(TSEDataPartPropPanel& page) const {
    const int32_t i = page.ClassCombo()->GetItemIndex();
    return i < 0 ? std::string("none") : page.ClassCombo()->GetItem(i)->Text();
  }

  std::unique_ptr<TTreeTestFormEntity> owner;
  std::unique_ptr<TEPTestField> field;
  TSEPropDialog* dialog = nullptr;
};

TEST_F(EntityPropDialogTest, PagesFollowTheEntitysClassesInItsOrderAndTheStateIsKeptPerClass) {
  TEPTestEntity entity(nullptr);
  Open(&entity);
  EXPECT_TRUE(dialog->Pages().empty()) << "an entity without page classes";
  // The name contains the entity's class name, which keeps the stored state of different entity
  // classes apart.
  EXPECT_EQ(dialog->Name(), "TEPTestEntity_PropDialog");
  dialog->Free();
  dialog = nullptr;

  // The list names the second page before the first and puts a field class between them, so one
  // check covers both the order and the skipping of classes that are no pages.
  entity.Pages = {&TEPTestSecondPage::StaticClass(), &TEPTestField::StaticClass(), &TEPTestPage::StaticClass()};
  Open(&entity);
  std::vector<std::string> captions;
  for (TSEPropPanel* page : dialog->Pages()) {
    captions.push_back(page->Caption);
    EXPECT_EQ(page->GetEntity(), &entity);
  }
  EXPECT_EQ(captions, (std::vector<std::string>{std::string("Вторая"_cp), std::string("Первая"_cp)})) << "a class that is no page is skipped";
  dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  // Both pages add to the same counter, so 2 means that OK applied each of them once.
  EXPECT_EQ(TEPTestPage::Applied, 2);
}

TEST_F(EntityPropDialogTest, APageThatRaisesOnApplyKeepsTheDialogOpenWithItsMessage) {
  TEPTestEntity entity(nullptr);
  entity.Pages = {&TEPTestPage::StaticClass()};
  Open(&entity);
  TEPTestPage::Refuse = true;
  std::string shown;
  // The action is executed directly, so the exception raised by the page reaches the test through
  // the dialog's OK handling and can be caught here.
  try {
    dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  } catch (const std::exception& e) {
    shown = e.what();  // what the application's error display gets
  }
  EXPECT_EQ(shown, std::string("Страница не применена"_cp));
  EXPECT_TRUE(dialog->Visible());
  // The same dialog is confirmed again once the page stops refusing, which shows that the failed
  // attempt left it usable.
  TEPTestPage::Refuse = false;
  dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  EXPECT_EQ(TEPTestPage::Applied, 2);
  EXPECT_EQ(dialog->ModalResult(), mrOk);
}

TEST_F(EntityPropDialogTest, TheFieldListsTheDataPartPageWhichShowsTheRegistryAndThePartsPanel) {
  Open(field.get());
  auto* page = PageOf<TSEDataPartPropPanel>();
  ASSERT_NE(page, nullptr) << "the design dialogs answer the data-part page";
  EXPECT_EQ(page->Caption, std::string("Метод получения данных"_cp));
  TClassList& classes = DataPartClasses();
  ASSERT_EQ(page->ClassCombo()->GetCount(), classes.GetCount());
  std::vector<std::string> expected;
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    // The caption of a kind comes from a virtual method of the part, so a temporary part of each
    // registered class is created just to ask for it.
    std::unique_ptr<TCustomDataPart> sample(classes.GetItem(i).Create<TCustomDataPart>(nullptr));
    std::string caption;
    sample->KindCaption(caption);
    expected.push_back(caption);
    // The item's IntData holds the index in the registry, which ties a combo item to its class
    // independently of the caption.
    EXPECT_EQ(page->ClassCombo()->GetItem(i)->IntData, i);
  }
  EXPECT_EQ(ComboTexts(*page->ClassCombo()), expected);
  EXPECT_EQ(SelectedClass(*page), std::string("Текст"_cp));
  ASSERT_NE(page->PartPanel(), nullptr);
  EXPECT_EQ(page->PartPanel()->GetDataPart(), field->GetDataPart());
  EXPECT_EQ(page->ActionTree()->Items().Count(), 2);
  EXPECT_FALSE(page->ToggleActionItem()->Enabled()) << "nothing selected";
}

TEST_F(EntityPropDialogTest, ChangingTheClassAsksNoKeepsThePartYesReplacesIt) {
  Open(field.get());
  auto* page = PageOf<TSEDataPartPropPanel>();
  ASSERT_NE(page, nullptr);
  TCustomDataPart* before = field->GetDataPart();
  // The position is searched by caption because the order of the registry is not fixed by this
  // test; -1 remains if the kind is missing, and the assertion stops there.
  int32_t number = -1;
  for (int32_t i = 0; i < page->ClassCombo()->GetCount(); ++i)
    if (page->ClassCombo()->GetItem(i)->Text() == "Число"_cp) number = i;
  ASSERT_GE(number, 0);

  // The answer is set beforehand, since the question is asked and answered inside SetItemIndex.
  answer = mrNo;
  page->ClassCombo()->SetItemIndex(number);
  EXPECT_EQ(questions, (std::vector<std::string>{std::string("Изменение|"_cp) + std::string(kReceiverChangeQuestion)}));
  // Comparing pointers shows that the very same part was kept, not an equal new one.
  EXPECT_EQ(field->GetDataPart(), before);
  EXPECT_EQ(SelectedClass(*page), std::string("Текст"_cp)) << "its class reselected";
  EXPECT_NE(page->PartPanel(), nullptr);

  answer = mrYes;
  page->ClassCombo()->SetItemIndex(number);
  // The questions accumulate over the test, so 2 means exactly one more was asked for the second
  // change.
  EXPECT_EQ(questions.size(), 2u);
  ASSERT_NE(field->GetDataPart(), nullptr);
  // The old part has been replaced by now, so the test asks the field for its part again and no
  // longer uses the earlier pointer.
  EXPECT_EQ(field->GetDataPart()->ClassName(), "TDPTestNumberPart");
  EXPECT_EQ(page->PartPanel(), nullptr) << "the number kind has no page";
  EXPECT_EQ(page->ActionTree()->Items().Count(), 0);
}

TEST_F(EntityPropDialogTest, ToggleSwitchesTheActionAtOnceAndApplyFreesThePartsPanel) {
  Open(field.get());
  auto* page = PageOf<TSEDataPartPropPanel>();
  ASSERT_NE(page, nullptr);
  auto* select = dynamic_cast<TDPAction*>(field->GetDataPart()->Actions().GetAction(0));
  ASSERT_NE(select, nullptr);
  auto* item = dynamic_cast<TKxTreeItem*>(page->ActionTree()->Items().GetItem(0));
  ASSERT_NE(item, nullptr);
  // The number after "checkbox#" is the drawn state: 0 while the action is off and 1 after the
  // toggle.
  EXPECT_EQ(item->GetItemValue(0).Image(0).ImageAddr(), "checkbox#0");
  page->ActionTree()->SelectItem(item);
  ASSERT_TRUE(page->ToggleActionItem()->Enabled());
  page->ToggleActionItem()->Execute();
  // The flag changes in the part itself without OK or Apply, unlike the edit box below, whose
  // value is written on apply.
  EXPECT_TRUE(select->Selected) << "before OK";
  EXPECT_EQ(item->GetItemValue(0).Image(0).ImageAddr(), "checkbox#1");

  // The part's panel writes on apply: its edit box unchecked turns editing off.
  ASSERT_NE(page->PartPanel(), nullptr);
  page->PartPanel()->EditBox()->SetChecked(false);
  // Apply is used instead of OK because the dialog has to stay open for checking that the part's
  // panel is gone.
  dialog->DialogAction(TKxCustomDialog::daApply)->Execute();
  EXPECT_EQ(field->GetDataPart()->GetEditMode(), dpemAlwaysOff);
  EXPECT_EQ(page->PartPanel(), nullptr) << "the Свойства page is empty after Apply";
  EXPECT_TRUE(dialog->Visible());
}

TEST_F(EntityPropDialogTest, APartWhoseClassLeftTheRegistryShowsNoClassAndAnEmptyPage) {
  field->SetDataPart(std::make_unique<TEPTestGonePart>(nullptr));
  Open(field.get());
  auto* page = PageOf<TSEDataPartPropPanel>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(SelectedClass(*page), "none");
  EXPECT_EQ(page->PartPanel(), nullptr);
  // Opening the page with no matching class must not count as a change of class, so no question
  // may appear.
  EXPECT_TRUE(questions.empty());
}

TEST_F(EntityPropDialogTest, WithoutADataSourceShowDoesNothingAndApplyClearsTheSource) {
  Open(field.get());
  auto* page = PageOf<TSEDSPropPanel>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(field->GetDataSource(), ds);
  // This changes just the combo; the field keeps its source until OK applies the page.
  page->Combo()->SelectDataSource(nullptr);
  // A properties dialog would be expected to add a control to the desktop, so an unchanged count
  // shows that the action did nothing without a source.
  const int before = desktop->ControlCount();
  page->ShowAction()->Execute();
  EXPECT_EQ(desktop->ControlCount(), before) << "no properties dialog";
  page->HintEdit()->Text().SetText("Подсказка поля"_cp);
  dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
  EXPECT_EQ(field->GetDataSource(), nullptr);
  // The hint is stored in the same apply that clears the source, so the one change doesn't prevent
  // the other.
  EXPECT_EQ(field->StoredUserHint(), std::string("Подсказка поля"_cp));
}

}  // namespace
}  // namespace kx::test
