// Forms of a class: the form tree's groups, states and default marks, the list panel's actions for what
// is selected, defaults written to the panel's class, the creation dialog's presets and the proposed
// export file names.
#include "designdialogs/class_forms.h"

#include <algorithm>
#include <filesystem>

#include "controls/combo_box.h"
#include "controls/kx_edit.h"
#include "designdialogs/tests/design_world.h"
#include "foundation/file_services.h"

namespace kx::test {
namespace {

// Shared helpers for the tests below. Each test declares its forms first and then builds the panel
// or dialog, because a panel loads its contents once inside NewPanel.
class ClassFormsTest : public DesignWorld {
 protected:
  // Builds a panel on the fixture's form and desktop. The class address is set before LoadValues
  // so that the load already knows which class to show; a null type passes a null address instead.
  // The returned panel is ready for its tree and actions to be queried.
  TOMFormListPanel* NewPanel(const TType* type) {
    auto* panel = new TOMFormListPanel(form);
    panel->SetParent(desktop);
    panel->SetBounds(0, 0, 500, 300);
    panel->SetClassAddr(type ? std::make_unique<TOMTypeAddr>(AddrOf(type)) : nullptr);
    panel->LoadValues();
    return panel;
  }
  // Finds the tree item for a form address. The result is null when there is no such item and also
  // when the found item is not a TKxTreeItem, so callers assert on it before use.
  static TKxTreeItem* FormItem(TOMFormListPanel& panel, const TOMFormAddr& address) {
    return dynamic_cast<TKxTreeItem*>(FindEntityTreeItem(*panel.Tree(), &address));
  }
  // Reads a default mark as the address of the first image in the given column. An empty string
  // means the column carries no mark.
  static std::string Mark(TKxTreeItem& item, int32_t column) {
    return item.GetItemValue(column).Image(0).ImageAddr();
  }
};

TEST_F(ClassFormsTest, AClassWithoutFormsOffersOnlyCreateAndImport) {
  TOMFormListPanel* panel = NewPanel(fx->X);
  EXPECT_EQ(panel->Tree()->Items().Count(), 0);
  using A = TOMFormListPanel;
  // Walks the whole action range up to faCount, so an action added to the enum later is checked as
  // hidden too. The streamed index tells which action failed.
  for (int a = 0; a < A::faCount; ++a) {
    const bool visible = a == A::faCreate || a == A::faImport;
    EXPECT_EQ(panel->Action(static_cast<A::TFormAction>(a))->Visible(), visible) << a;
  }
  EXPECT_EQ(panel->Action(A::faCreate)->Caption(), std::string("Создать форму"_cp));
  EXPECT_EQ(panel->Action(A::faImport)->Caption(), std::string("Импорт формы"_cp));
}

TEST_F(ClassFormsTest, FormsAreGroupedByTypeAndTheCreateCaptionFollowsTheGroup) {
  const TOMFormAddr card = NewForm(fx->Client, "Карточка"_cp, ftClass, fkObject);
  NewForm(fx->Client, "Печать"_cp, ftReport, fkList);
  TOMFormListPanel* panel = NewPanel(fx->Client);
  // The groups come in the order of the class's forms (by their GUIDs, new ones each run).
  std::vector<std::string> groups = Texts(panel->Tree()->Items());
  // Sorting removes the dependence on GUID order. The expected list must therefore be in sorted
  // order itself, "О" before "Ф".
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, Strings({"Отчетные"_cp, "Формы данных"_cp}));
  TKxTreeItem* item = FormItem(*panel, card);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(item->GetParentItem())->Text(), std::string("Формы данных"_cp));

  panel->Tree()->SelectItem(panel->Tree()->FindItemByText("Отчетные"_cp, nullptr));
  EXPECT_EQ(panel->Manager().GetSelectedGroupType(), ftReport);
  EXPECT_EQ(panel->Action(TOMFormListPanel::faCreate)->Caption(), std::string("Создать отчетную форму"_cp));
  EXPECT_FALSE(panel->Action(TOMFormListPanel::faDelete)->Visible()) << "a group is no form";

  // With a form selected, the group type is that of the group holding it, so ftClass is expected
  // here although no group item is selected.
  panel->Tree()->SelectItem(item);
  EXPECT_EQ(panel->Manager().GetSelectedGroupType(), ftClass);
  EXPECT_TRUE(panel->Action(TOMFormListPanel::faDelete)->Visible());
  EXPECT_TRUE(panel->Action(TOMFormListPanel::faDefaultModify)->Visible()) << "a data form of kind object";
  EXPECT_FALSE(panel->Action(TOMFormListPanel::faDefaultList)->Visible());
  EXPECT_EQ(panel->Action(TOMFormListPanel::faImport)->Caption(), std::string("Импорт ресурса в указанную форму"_cp));

  // Deleting the form drops its item and the group it leaves empty.
  panel->Action(TOMFormListPanel::faDelete)->Execute();
  // The form is looked up again by address, since the old item pointer must not be used once its
  // item has been dropped.
  EXPECT_EQ(FormItem(*panel, card), nullptr);
  EXPECT_EQ(Texts(panel->Tree()->Items()), Strings({"Отчетные"_cp}));
}

TEST_F(ClassFormsTest, AnInheritedFormMadeDefaultMarksThePanelsClass) {
  const TOMFormAddr card = NewForm(fx->Order, "Карточка"_cp, ftClass, fkObject);
  TOMFormListPanel* panel = NewPanel(fx->SubOrder);
  // An inherited form is addressed by the subclass's IDT together with the form's own UIDF. The
  // card address from NewForm carries the declaring class instead.
  const TOMFormAddr inherited(fx->SubOrder->IDT, card.UIDF);
  TKxTreeItem* item = FormItem(*panel, inherited);
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->Text().find(std::string(kInheritedSuffix)), std::string::npos) << item->Text();
  // Column 2 is checked empty before the action, so the "edit" mark seen later can only come from
  // faDefaultModify.
  EXPECT_EQ(Mark(*item, 2), "");

  panel->Tree()->SelectItem(item);
  EXPECT_TRUE(panel->Action(TOMFormListPanel::faOverride)->Visible());
  panel->Action(TOMFormListPanel::faDefaultModify)->Execute();
  EXPECT_EQ(Mark(*item, 2), "edit") << "marked in place";
  EXPECT_EQ(Mark(*item, 1), "");
  // The type is fetched from the object model, which shows that the default was written to the
  // class and not just drawn in the tree.
  TOMType* sub = fx->om.GetType(fx->SubOrder->IDT);
  ASSERT_NE(sub->DefaultEditForm(), nullptr);
  EXPECT_EQ(sub->DefaultEditForm()->FormGUID, card.UIDF);
  EXPECT_EQ(fx->om.GetType(fx->Order->IDT)->DefaultEditForm(), nullptr) << "the declaring class is untouched";

  // Overriding shows the other state and offers the cancel.
  panel->Action(TOMFormListPanel::faOverride)->Execute();
  // The item is fetched anew after the override instead of reusing the earlier pointer, so the
  // test does not depend on the tree keeping the same item object.
  item = FormItem(*panel, inherited);
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->Text().find(std::string(kOverriddenSuffix)), std::string::npos) << item->Text();
  panel->Tree()->SelectItem(item);
  EXPECT_TRUE(panel->Action(TOMFormListPanel::faCancelOverride)->Visible());
  EXPECT_FALSE(panel->Action(TOMFormListPanel::faOverride)->Visible());
}

TEST_F(ClassFormsTest, CreationDialogTakesItsPresetsAndDeclaresTheForm) {
  auto* dialog = new TFormCreateDialog(form);
  dialog->SetParent(desktop);
  // The class and presets are assigned before Show, and the combos are read only after Run.
  dialog->FormClassType = fx->om.GetType(fx->Client->IDT);
  dialog->PresetType = ftReport;
  dialog->PresetKind = fkList;
  dialog->TypeChangeable = false;
  dialog->Show();
  Run();
  EXPECT_EQ(dialog->TypeCombo()->GetSelectedData(), ftReport);
  EXPECT_EQ(dialog->KindCombo()->GetSelectedData(), fkList);
  // The visibility of the combo's right button stands for whether the value can be changed. Only
  // the type is locked, so the kind keeps its button.
  EXPECT_FALSE(dialog->TypeCombo()->RightButton().Visible()) << "the type cannot change";
  EXPECT_TRUE(dialog->KindCombo()->RightButton().Visible());
  dialog->NameEdit()->Text().SetText("Реестр"_cp);
  dialog->Apply();
  // CreatedForm is a pointer that is dereferenced on the next line, so a null result has to end
  // the test here.
  ASSERT_NE(dialog->CreatedForm(), nullptr);
  TOMForm* made = fx->om.GetFormByAddr(*dialog->CreatedForm());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetFormDecl()->Name, std::string("Реестр"_cp));
  EXPECT_EQ(made->GetFormDecl()->Type, ftReport);
  EXPECT_EQ(made->GetFormDecl()->Kind, fkList);
  dialog->Free();
}

// Each replaced character gives one underscore and runs are not collapsed: the seven characters
// between x and y become seven underscores. An empty caption leaves just the extension.
TEST_F(ClassFormsTest, ProposedExportFileNames) {
  struct TCase {
    std::string Caption, File;
  } cases[] = {
      {std::string("Карточка"_cp), std::string("Карточка.kxf"_cp)},
      {"a:b?c", "a_b_c.kxf"},
      {"x\"*/<>\\|y", "x_______y.kxf"},
      {"", ".kxf"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormExportFileName(c.Caption), c.File) << c.Caption;
}

TEST_F(ClassFormsTest, ExportWithAnEmptyNameWritesKxfInTheStartFolder) {
  const TOMFormAddr card = NewForm(fx->Client, "Карточка"_cp, ftClass, fkObject);
  auto* dialog = new TFormExportDialog(form);
  dialog->SetParent(desktop);
  // The dialog receives its own copy of the address through the unique_ptr.
  dialog->SetFormAddr(std::make_unique<TOMFormAddr>(card));
  dialog->Show();
  Run();
  EXPECT_EQ(dialog->FileEdit()->Text().Text(), std::string("Карточка.kxf"_cp));
  // The proposed name is checked first and then cleared, so Apply works from an empty field and
  // not from the form's caption.
  dialog->FileEdit()->Text().SetText("");
  dialog->Apply();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(GetStartDir()) / ".kxf"));
  dialog->Free();
}

}  // namespace
}  // namespace kx::test
