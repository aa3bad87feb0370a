// References the formula panel inserts, as the data-source filter reads them: with and without an
// output function, attribute and variable names with braces and bars escaped; the panel appending at
// the end and refusing a source without a class; the function list of "Выбор атрибута".
#include "designdialogs/formula_text.h"

#include "designdialogs/tests/design_world.h"
#include "platform/tests/error_text.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "objmodel/types.h"

namespace kx::test {
namespace {

using kx::testing::MessageOf;

// Checks the reference texts built for attributes and variables, the panel that collects them, and
// the dialog that picks an attribute with a function. The text builders are called directly with
// addresses and compared with exact strings, while the panel and dialog run as live controls on
// the desktop. In the dialog, the filter flags and the root class decide the attribute tree, and
// the selected node decides the function list. The last test goes through the library entry point
// to see that the caller's flags reach the dialog.
class FormulaTextTest : public DesignWorld {};

TEST_F(FormulaTextTest, AttributeReferencesWithAndWithoutAFunction) {
  TDeclaration& d = *fx->td.Decl;
  // Both names contain characters that have a meaning in the reference syntax, so unescaped they
  // would end the reference early or look like a function number.
  TAttr* braces = kx::testing::AddTestAttr(*fx->Order, "a{b}", d.Types().GetStringType());
  TAttr* bar = kx::testing::AddTestAttr(*fx->Order, "x|y", d.Types().GetStringType());
  struct TCase {
    const char* What;
    TOMAttrAddr Attr;
    int32_t Function;
    std::string Text;
  } cases[] = {
      {"no function: no bar", AttrAddr(fx->Order, fx->OrderName), 0, std::string("%{Имя}"_cp)},
      {"a function number", AttrAddr(fx->Order, fx->OrderName), 3, std::string("%{Имя|3}"_cp)},
      {"braces escaped", AttrAddr(fx->Order, braces), 0, "%{a\\{b\\}}"},
      {"a bar in a name escaped, so it is no function", AttrAddr(fx->Order, bar), 2, "%{x\\|y|2}"},
  };
  // In the last case the name x|y with function 2 gives x\|y|2: the escaped bar belongs to the
  // name and the plain one introduces the number. Function 0 writes no bar at all.
  for (const TCase& c : cases) EXPECT_EQ(AttrReferenceText(c.Attr, c.Function), c.Text) << c.What;
}

TEST_F(FormulaTextTest, AVariableNameWithABraceReadsBackAsThatVariable) {
  auto var = std::make_unique<TOMLocalVar>();
  var->Name = "a}b";
  fx->om.AddVar(std::move(var));
  // Variables are addressed by position counted from 1, so the count taken after AddVar is the
  // address of the variable just added.
  const TOMVarAddr address(fx->om.GetVarCount());
  EXPECT_EQ(VarReferenceText(address), "${a\\}b}");
}

TEST_F(FormulaTextTest, ThePanelAppendsAndRefusesASourceWithoutAClass) {
  auto* panel = new TFormulaTextPanel(form);
  panel->SetParent(desktop);
  panel->SetText("%{Имя} = "_cp);
  // The reference is joined on as it is, with no separator; the space before it in the result
  // comes from the text set above.
  panel->AppendReference("${Предел}"_cp);
  EXPECT_EQ(panel->GetText(), std::string("%{Имя} = ${Предел}"_cp));
  // The panel was given no class, so the action fails before any dialog is needed, and MessageOf
  // turns the error into its text for comparison.
  EXPECT_EQ(MessageOf([&] { panel->InsertAttrAction()->Execute(); }), std::string(kNoClassInSource));
  EXPECT_EQ(panel->InsertAttrAction()->Hint(), std::string("Вставить атрибут"_cp));
}

TEST_F(FormulaTextTest, TheFunctionListFollowsTheSelectedNode) {
  auto* dialog = new TSelectAttrAndFuncDialog(form);
  dialog->SetParent(desktop);
  // The root class comes before SetCurrent, since the current attribute is looked for in the tree
  // under that root.
  dialog->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Order)));
  const TOMAttrAddr name = AttrAddr(fx->Order, fx->OrderName);
  dialog->SetCurrent(&name, 0);
  dialog->Show();
  Run();
  std::unique_ptr<TOMAttrAddr> selected = dialog->GetSelectedAttr();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->IDA, fx->OrderName->IDA);
  ASSERT_GE(dialog->FuncList()->Items().Count(), 1);
  EXPECT_EQ(Texts(dialog->FuncList()->Items()).front(), std::string(kNoFunctionItem));
  EXPECT_EQ(dialog->GetSelectedFunc(), 0) << "no function is the first choice";
  // The function list depends on the selected node, so it must empty with the selection and not
  // keep functions of the former attribute.
  dialog->AttrTree()->ClearSelection();
  EXPECT_EQ(dialog->FuncList()->Items().Count(), 0) << "no attribute, no functions";
  dialog->Free();
}

TEST_F(FormulaTextTest, AddedFilterFlagsWidenTheAttributeTreeAndTheLibraryPassesThem) {
  const TOMAttrAddr orders = AttrAddr(fx->Order, fx->Orders);  // a back relation of "Заказ"
  // Builds a fresh dialog for each flag value and adds the flags before the root is set, so the
  // tree is made with them. The answer is taken before Free, because the tree goes with the
  // dialog.
  const auto shows = [&](uint32_t extra) {
    auto* dialog = new TSelectAttrAndFuncDialog(form);
    dialog->SetParent(desktop);
    dialog->AddFilterFlags(extra);
    dialog->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(AddrOf(fx->Order)));
    dialog->Show();
    Run();
    const bool shown = FindEntityTreeItem(*dialog->AttrTree(), &orders) != nullptr;
    dialog->Free();
    return shown;
  };
  EXPECT_FALSE(shows(0)) << "the dialog's own flags leave back relations out";
  EXPECT_TRUE(shows(0x4440));

  // The library's face hands the flags to the dialog it shows; cancelling answers no attribute.
  uint32_t seen = 0;
  // The step is queued before the call because SelectAttrAndFunc returns only once its dialog is
  // closed. It records the flags first, then cancels.
  Steps({[&] {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* dialog = dynamic_cast<TSelectAttrAndFuncDialog*>(form->Controls(i))) {
        seen = dialog->Manager().Flags;
        ClickOn(dialog->DialogButton(TKxCustomDialog::daCancel));
      }
  }});
  const TOMTypeAddr root = AddrOf(fx->Order);
  TAttrAndFunc answer = DesignDialogs()->SelectAttrAndFunc(&root, TAttrAndFunc{}, 0x4440);
  StopSteps();
  // An exact match shows that the caller's bits are added to the dialog's own flags, neither
  // replacing them nor losing any.
  EXPECT_EQ(seen, kSelectAttrFlags | 0x4440u);
  EXPECT_EQ(answer.Attr, nullptr);
}

}  // namespace
}  // namespace kx::test
