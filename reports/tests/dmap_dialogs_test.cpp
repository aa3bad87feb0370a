// The object map's dialogs and pages in a headless main window: the element-kind dialog (its list, its
// OK, the kept position and the modal choice the map makes by default), the placing grid's dialog, the
// run-time map page, and the template property dialog with its pages working on copies until OK.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/check_box.h"
#include "controls/controls_init.h"
#include "controls/kx_memo.h"
#include "controls/spin_edit.h"
#include "controls/tests/dialog_fixture.h"
#include "platform/codepage.h"
#include "reports/dmap.h"
#include "reports/dmap_attr_dialog.h"
#include "reports/dmap_dialogs.h"
#include "reports/dmap_templates.h"
#include "scenario/entity_addresses.h"
#include "scenario/sc_common.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/tests/scripted_design_dialogs.h"
#include "values/kx_image.h"
#include "values/picture_files.h"

namespace kx::testing {
namespace {

using platform::VK_ESCAPE;
using platform::VK_RETURN;

// The superclass number shared by the form and attribute addresses in these tests; the derived
// reference is compared with it as well.
constexpr int32_t kSuper = 30;

// A scheme resource with a label, an attribute value and a logic picture, in that order.
TCustomScenarioEntity* MakeScheme(int templates = 3) {
  // The caller owns the resource, and the elements are attached to it as parent. `templates` may
  // be at most 3, the number of names below; a smaller number gives a shorter list of the same
  // kinds.
  auto* resource = new test::TTreeTestFormEntity(nullptr);
  const char* names[] = {"Метка", "Название товара", "Наличие"};
  for (int i = 0; i < templates; ++i) {
    // The casts give the branches of the conditional one common type, as three different pointer
    // classes would not compile together.
    TCustomDMapAttr* element = i == 0   ? static_cast<TCustomDMapAttr*>(new TTextDMapAttr(resource))
                               : i == 1 ? static_cast<TCustomDMapAttr*>(new TDataValueDMapAttr(resource))
                                        : static_cast<TCustomDMapAttr*>(new TLogicPicDMapAttr(resource));
    element->SetParentEntity(resource);
    // The last digit is the position plus one, so the logic picture ends in 3; the template dialog
    // test relies on that.
    element->SetGuid("{00000000-0000-0000-0000-00000000000" + std::to_string(i + 1) + "}");
    // The source text is UTF-8, while the expected values are `_cp` literals, so the names are
    // converted to compare equal.
    element->SetTemplateName(platform::Utf8ToCp1251(names[i]));
  }
  return resource;
}

std::string ItemText(TKxTree* tree, int32_t index) {
  return static_cast<TKxTreeItem*>(tree->Items().GetItem(index))->Text();
}

class DMapDialogs : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // The pictures come from the built-in images of the image manager.
    try {
      // Asking for the image manager raises when the image unit is not running. Only then does the
      // fixture start it, and it remembers that it has to stop it again.
      ImageMan();
    } catch (const EKxImage&) {
      InitImageUnit();
      ownImageUnit = true;
    }
    RegisterControls();
    test::RegisterTreeTestClasses();
    RegisterOMAddrClasses();
    // Built after the registrations, so that the control, entity and address classes are known by
    // then.
    scheme.reset(MakeScheme());
  }
  void TearDown() override {
    // The scheme goes before the base fixture is taken down, and the static form loader is cleared
    // so that no test inherits another's. The image unit is stopped last, and only if this fixture
    // started it.
    scheme.reset();
    TDMapProps::FormLoader() = nullptr;
    DialogFixture::TearDown();
    if (ownImageUnit) DoneImageUnit();
  }
  template <class T>
  T* OpenDialog() {
    // Looks only at the direct children of the main form and answers the first match, or null when
    // no such dialog is open.
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i))) return d;
    return nullptr;
  }
  TDMapSelectElemKindDialog* ShowKinds(const TCustomScenarioEntity* resource, TPutElemParams* grid) {
    // The dialog is shown without a modal loop, so the test can go on working with it; the test
    // must free it.
    auto* d = new TDMapSelectElemKindDialog(nullptr);
    d->SetParent(desktop);
    d->Setup(resource, grid);
    d->Show();
    Run();
    return d;
  }
  // The index follows the order in MakeScheme, and `at` throws for an index past the end.
  TCustomDMapAttr* TemplateAt(int index) { return TemplatesOf(scheme.get()).at(static_cast<size_t>(index)); }

  std::unique_ptr<TCustomScenarioEntity> scheme;
  bool ownImageUnit = false;
};

// ---- the element-kind dialog ----

TEST_F(DMapDialogs, TheKindDialogListsTheTemplatesAndOffersOkOnlyWhileOneIsSelected) {
  TDMapSelectElemKindDialog* d = ShowKinds(scheme.get(), nullptr);
  TKxTree* tree = d->Tree();
  ASSERT_EQ(tree->Items().Count(), 3);
  EXPECT_EQ(ItemText(tree, 0), "Метка"_cp);
  EXPECT_EQ(ItemText(tree, 1), "Название товара"_cp);
  EXPECT_EQ(ItemText(tree, 2), "Наличие"_cp);
  // Each item shows the picture of its template's kind, whatever the template is named.
  const char* images[] = {"caption", "attribute", "res>ok"};
  for (int32_t i = 0; i < 3; ++i) {
    auto* item = static_cast<TKxTreeItem*>(tree->Items().GetItem(i));
    EXPECT_EQ(item->GetImageContainer().ImageAddr(), images[i]) << ItemText(tree, i);
  }
  EXPECT_EQ(d->GetCaption()->Text(), kSelectElemKindCaption);
  EXPECT_FALSE(d->OptionsButton()->Enabled()) << "no placing grid was given";

  // OK follows the selection in both directions: off with nothing selected, on again with the
  // third item.
  tree->SelectItem(nullptr);
  EXPECT_FALSE(d->DialogAction(TKxCustomDialog::daOk)->Enabled());
  tree->SelectItem(tree->Items().GetItem(2));
  EXPECT_TRUE(d->DialogAction(TKxCustomDialog::daOk)->Enabled());
  EXPECT_EQ(d->SelectedTemplate(), TemplateAt(2));
  // A double click runs the very same action object as the OK button.
  EXPECT_EQ(tree->DblClickAction, d->DialogAction(TKxCustomDialog::daOk));

  // A refill keeps the position; a position the new list lacks selects nothing.
  d->Tree()->Fill(scheme.get());
  ASSERT_NE(tree->GetSelectedItem(), nullptr);
  EXPECT_EQ(tree->GetSelectedItem()->GetIndex(), 2);
  // This scheme has a single template, so the remembered position 2 does not exist in it. It is
  // destroyed at the end of the test, after the dialog has been freed.
  std::unique_ptr<TCustomScenarioEntity> shorter(MakeScheme(1));
  d->Tree()->Fill(shorter.get());
  EXPECT_EQ(d->SelectedTemplate(), nullptr);
  // Brings the OK button in line with the selection after the tree was filled directly.
  d->UpdateOk();
  EXPECT_FALSE(d->DialogAction(TKxCustomDialog::daOk)->Enabled());
  d->Tree()->Fill(nullptr);
  EXPECT_EQ(tree->Items().Count(), 0);
  d->Free();
}

TEST_F(DMapDialogs, TheMapChoosesItsTemplateInTheKindDialogByDefault) {
  // The loader ignores the address and builds a fresh scheme, so the map gets a resource without
  // any stored form.
  TDMapProps::FormLoader() = [](const TOMFormAddr&) { return MakeScheme(); };
  TDMap map(nullptr);
  TOMFormAddr address(kSuper, TGUID{{1}});
  map.Settings().SetFormAddr(&address);
  ASSERT_NE(map.Settings().Form(), nullptr);

  // Recorded inside the step and checked afterwards, because the dialog is closed by then. If the
  // dialog is never found, the flag stays false and the check fails.
  bool optionsEnabled = false;
  // The choice below waits for the dialog, so its input is scripted beforehand: the first step
  // selects the second template, the next presses Enter.
  Steps({[&] {
           auto* d = OpenDialog<TDMapSelectElemKindDialog>();
           if (!d) return;
           optionsEnabled = d->OptionsButton()->Enabled();
           d->Tree()->SelectItem(d->Tree()->Items().GetItem(1));
         },
         [&] { backend->PressKey(VK_RETURN); }});
  TCustomDMapAttr* chosen = ChooseDMapElementKind(map);
  StopSteps();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->TemplateName(), "Название товара"_cp);
  EXPECT_EQ(chosen, TemplatesOf(map.Settings().Form()).at(1)) << "the resource's own template";
  EXPECT_TRUE(optionsEnabled) << "the map gives its placing grid";

  // The same choice ended with Escape answers null; the empty first step keeps the key press in
  // second place, as in the script above.
  Steps({[] {}, [&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(ChooseDMapElementKind(map), nullptr);
  StopSteps();
}

// ---- the placing grid ----

TEST_F(DMapDialogs, ThePlacingDialogShowsAndWritesBackTheSevenValues) {
  // Only three values are set here. The 20 and 10 expected below for the height and the vertical
  // count are the structure's defaults.
  TPutElemParams grid;
  grid.Width = 30;
  grid.SpaceY = 4;
  grid.CountX = 3;
  auto* d = new TPutElemOptionsDialog(nullptr);
  d->SetParent(desktop);
  d->SetParams(&grid);
  d->Show();
  Run();
  EXPECT_EQ(d->GetCaption()->Text(), kPutElemOptionsCaption);
  EXPECT_EQ(d->WidthEdit()->Value(), 30);
  EXPECT_EQ(d->HeightEdit()->Value(), 20);
  EXPECT_EQ(d->SpaceYEdit()->Value(), 4);
  EXPECT_EQ(d->CountXEdit()->Value(), 3);
  EXPECT_EQ(d->CountYEdit()->Value(), 10);
  EXPECT_FALSE(d->UseYBox()->Checked());
  d->HeightEdit()->SetValue(44);
  d->SpaceXEdit()->SetValue(6);
  d->CountYEdit()->SetValue(2);
  d->UseYBox()->SetChecked(true);
  EXPECT_EQ(grid.Height, 20) << "nothing changes before OK";
  // Apply writes all the values at once: the edited ones change, while the width, vertical space
  // and horizontal count must come back as they were.
  d->Apply();
  EXPECT_EQ(grid.Width, 30);
  EXPECT_EQ(grid.Height, 44);
  EXPECT_EQ(grid.SpaceX, 6);
  EXPECT_EQ(grid.SpaceY, 4);
  EXPECT_EQ(grid.CountX, 3);
  EXPECT_EQ(grid.CountY, 2);
  EXPECT_TRUE(grid.CBUseY);
  d->Free();
}

// ---- the run-time map page ----

TEST_F(DMapDialogs, TheMapPageShowsTheSizeRoundsItAndLoadsAndClearsTheBackground) {
  auto* panel = new TDMapUserPropPanel(form);
  panel->SetParent(desktop);
  // A null picture stands for a map without a background, which leaves the clear action off.
  panel->SetValues({640, 480}, nullptr);
  panel->LoadValues();
  EXPECT_EQ(panel->Caption, kDMapCaption);
  EXPECT_EQ(panel->WidthEdit()->Value(), 640);
  EXPECT_EQ(panel->HeightEdit()->Value(), 480);
  EXPECT_FALSE(panel->ClearAction()->Enabled()) << "no picture to clear";

  // A picture file becomes the background.
  std::unique_ptr<TKxImage> source = LoadKxImageByName("res>ok");
  ASSERT_NE(source, nullptr);
  // The file name is Cyrillic, so saving and loading also go through a path outside ASCII.
  const std::string file = tmp.File("фон.png");
  TKxImageImport::SaveImageFile(*source, file, 100);
  panel->LoadPictureFile(file);
  ASSERT_NE(panel->Picture(), nullptr);
  EXPECT_TRUE(panel->ClearAction()->Enabled());
  EXPECT_NE(panel->PicturePanel()->Image().Image(), nullptr);
  // The failed load must leave the picture loaded before it in place, which the next check
  // confirms.
  EXPECT_ANY_THROW(panel->LoadPictureFile(tmp.File("нет такого.png"))) << "a missing file is an error";
  EXPECT_NE(panel->Picture(), nullptr) << "and keeps the picture";

  // Sizes are rounded to the nearest whole number: 120.6 becomes 121, where cutting off would give
  // 120, and 99.4 becomes 99.
  panel->WidthEdit()->SetValue(120.6);
  panel->HeightEdit()->SetValue(99.4);
  panel->ApplyChanges();
  EXPECT_EQ(panel->Size().X, 121);
  EXPECT_EQ(panel->Size().Y, 99);
  panel->ClearPicture();
  EXPECT_EQ(panel->Picture(), nullptr);
  EXPECT_FALSE(panel->ClearAction()->Enabled());
}

// ---- the template property dialog ----

TEST_F(DMapDialogs, TheTemplateDialogHasAPageForEachPropertyWithOneAndChangesOnlyOnOk) {
  // The cast holds because the third template made by MakeScheme is the logic picture.
  auto* logic = static_cast<TLogicPicDMapAttr*>(TemplateAt(2));
  logic->SetName("LogicPic1");
  // The visual property has no page class, which is why the dialog below counts one page fewer
  // than there are properties.
  EXPECT_EQ(PagePanelClassOf(logic->Visual()), nullptr);

  auto* d = new TDMapAttrPropsDialog(nullptr);
  d->SetParent(desktop);
  // An assertion rather than an expectation, since the code below indexes pages up to 6.
  ASSERT_EQ(d->SetTemplate(logic), 7) << "every property but the visual one";
  EXPECT_EQ(d->GetCaption()->Text(), std::string(kAttrPropsCaption) + "LogicPic1");
  // The captions stand in page order, and the same index is used for the tree item and for its
  // page.
  const std::vector<std::string> captions = {
      std::string("Название"_cp),    "GUID",
      std::string("Изображение"_cp), std::string("Растягивать"_cp),
      std::string("Атрибут"_cp),     std::string("Изображение2"_cp),
      std::string("При отсутствии данных"_cp)};
  TKxTreeItemList& items = d->PageControl()->Tree()->Items();
  ASSERT_EQ(items.Count(), 7);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(static_cast<TKxTreeItem*>(items.GetItem(i))->Text(), captions[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(d->Page(i)->Caption, captions[static_cast<size_t>(i)]) << i;
  }
  // The class of a page follows the kind of its property: text, picture, flag or data value. The
  // casts further down depend on this.
  EXPECT_NE(dynamic_cast<TDMapAttrPropTextPanel*>(d->Page(0)), nullptr);
  EXPECT_NE(dynamic_cast<TDMapAttrPropPicturePanel*>(d->Page(2)), nullptr);
  EXPECT_NE(dynamic_cast<TDMapAttrPropFlagPanel*>(d->Page(3)), nullptr);
  EXPECT_NE(dynamic_cast<TDMapAttrPropDataValuePanel*>(d->Page(4)), nullptr);
  d->Show();
  Run();

  auto* name = static_cast<TDMapAttrPropTextPanel*>(d->Page(0));
  auto* stretch = static_cast<TDMapAttrPropFlagPanel*>(d->Page(3));
  EXPECT_EQ(name->Memo()->Text().Text(), "Наличие"_cp);
  EXPECT_FALSE(stretch->Box()->Checked());
  name->Memo()->Text().SetText("Есть на складе"_cp);
  stretch->Box()->SetChecked(true);
  EXPECT_EQ(logic->TemplateName(), "Наличие"_cp) << "the pages work on copies";
  // Freed without Apply, so the edited name and flag are dropped together with the pages.
  d->Free();
  EXPECT_EQ(logic->TemplateName(), "Наличие"_cp) << "a dialog closed without OK changes nothing";

  // A second dialog on the same template starts from the unchanged values, repeats the edits and
  // this time applies them.
  d = new TDMapAttrPropsDialog(nullptr);
  d->SetParent(desktop);
  d->SetTemplate(logic);
  d->Show();
  Run();
  static_cast<TDMapAttrPropTextPanel*>(d->Page(0))->Memo()->Text().SetText("Есть на складе"_cp);
  static_cast<TDMapAttrPropFlagPanel*>(d->Page(3))->Box()->SetChecked(true);
  d->Apply();
  EXPECT_EQ(logic->TemplateName(), "Есть на складе"_cp);
  EXPECT_TRUE(logic->Stretch().Value);
  EXPECT_EQ(logic->Guid(), "{00000000-0000-0000-0000-000000000003}") << "the GUID page gave back the same text";
  d->Free();
}

TEST_F(DMapDialogs, TheDataValuePageDerivesTheReferenceOnlyForANonListAttributeWithAPath) {
  // Stands in for the real choosers: answers are queued beforehand, and the requests are recorded
  // so that their flags can be checked.
  test::TScriptedDesignDialogs dialogs;
  // A static hook shared by all panels, so it is cleared again at the end of the test.
  TDMapAttrPropDataValuePanel::SuperclassIDT() = [] { return kSuper; };
  auto* panel = new TDMapAttrPropDataValuePanel(form);
  panel->SetParent(desktop);
  panel->SetProperty(std::make_unique<TDMapAttrDataValueProperty>(std::string("Атрибут"_cp)));
  panel->LoadValues();
  TDMapAttrDataValueProperty* value = panel->Value();
  EXPECT_EQ(panel->FunctionLabel()->Text().Text(), kNoFunctional);
  EXPECT_FALSE(panel->SettingButton()->Enabled());

  // The goods' name through the warehouse reference: the reference is derived, with default options.
  TAttrAndFunc through;
  // Attribute 5 is reached through one step over attribute 12. The expected reference is that step
  // turned into an address of its own: attribute 12 on the superclass, with no steps left.
  through.Attr = std::make_unique<TOMAttrAddr>(kSuper, 5, 0);
  through.Attr->AddStep(12, 0);
  through.FuncIndex = 0;
  dialogs.ChosenAttrs.push_back(std::move(through));
  panel->ChooseAttr();
  ASSERT_EQ(dialogs.AttrAndFuncFlags.size(), 1u);
  EXPECT_EQ(dialogs.AttrAndFuncFlags[0], 0x4440u) << "back relations from the superclass and what lies behind them";
  EXPECT_EQ(value->Addr->IDA, 5);
  // Asserted first because the following lines read through the pointer.
  ASSERT_NE(value->Edit, nullptr);
  EXPECT_EQ(value->Edit->IDT, kSuper);
  EXPECT_EQ(value->Edit->IDA, 12);
  EXPECT_EQ(value->Edit->GetStepCount(), 0);
  ASSERT_NE(value->Setting, nullptr);
  EXPECT_EQ(value->Setting->GetCount(), 1);
  EXPECT_TRUE(panel->SettingButton()->Enabled());
  EXPECT_TRUE(panel->FormsButton()->Enabled());

  // Cancelling keeps the choice; an attribute directly on the superclass leaves no reference.
  panel->ChooseAttr();
  EXPECT_NE(value->Edit, nullptr);
  TAttrAndFunc direct;
  // No step is added, so there is no reference to derive: the earlier one and its options are
  // removed, and both buttons go off.
  direct.Attr = std::make_unique<TOMAttrAddr>(kSuper, 7, 0);
  dialogs.ChosenAttrs.push_back(std::move(direct));
  panel->ChooseAttr();
  EXPECT_EQ(value->Addr->IDA, 7);
  EXPECT_EQ(value->Edit, nullptr);
  EXPECT_EQ(value->Setting, nullptr);
  EXPECT_FALSE(panel->SettingButton()->Enabled());
  EXPECT_FALSE(panel->FormsButton()->Enabled());
  panel->EditSetting();  // nothing without a reference
  panel->EditForms();
  EXPECT_EQ(value->Setting, nullptr);
  EXPECT_EQ(value->Forms, nullptr);

  // The reference chooser asks with its filter flags.
  dialogs.ChosenEntities.push_back(std::make_unique<TOMAttrAddr>(kSuper, 40, 0));
  // The reference can also be chosen directly, even though attribute 7 has no path to derive one
  // from; the settings button then comes back on.
  panel->ChooseEdit();
  ASSERT_EQ(dialogs.EntityRequests.size(), 1u);
  EXPECT_EQ(dialogs.EntityRequests[0], kDMapEditFilter);
  ASSERT_NE(value->Edit, nullptr);
  EXPECT_EQ(value->Edit->IDA, 40);
  EXPECT_TRUE(panel->SettingButton()->Enabled());
  TDMapAttrPropDataValuePanel::SuperclassIDT() = nullptr;
}

}  // namespace
}  // namespace kx::testing
