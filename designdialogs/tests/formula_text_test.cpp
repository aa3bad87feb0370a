// References the formula panel inserts, as the data-source filter reads them: with and without an
// output function, attribute and variable names with braces and bars escaped; the panel appending at
// the end and refusing a source without a class; the function list of "Выбор атрибута".
#include "designdialogs/formula_text.h"

#include "designdialogs/tests/design_world.h"
#include "platform/tests/error_text.h"
#include "objmodel/types.h"

namespace kx::test {
namespace {

using kx::testing::MessageOf;

class FormulaTextTest : public DesignWorld {};

TEST_F(FormulaTextTest, AttributeReferencesWithAndWithoutAFunction) {
  TDeclaration& d = *fx->td.Decl;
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
  for (const TCase& c : cases) EXPECT_EQ(AttrReferenceText(c.Attr, c.Function), c.Text) << c.What;
}

TEST_F(FormulaTextTest, AVariableNameWithABraceReadsBackAsThatVariable) {
  auto var = std::make_unique<TOMLocalVar>();
  var->Name = "a}b";
  fx->om.AddVar(std::move(var));
  const TOMVarAddr address(fx->om.GetVarCount());
  EXPECT_EQ(VarReferenceText(address), "${a\\}b}");
}

TEST_F(FormulaTextTest, ThePanelAppendsAndRefusesASourceWithoutAClass) {
  auto* panel = new TFormulaTextPanel(form);
  panel->SetParent(desktop);
  panel->SetText("%{Имя} = "_cp);
  panel->AppendReference("${Предел}"_cp);
  EXPECT_EQ(panel->GetText(), std::string("%{Имя} = ${Предел}"_cp));
  EXPECT_EQ(MessageOf([&] { panel->InsertAttrAction()->Execute(); }), std::string(kNoClassInSource));
  EXPECT_EQ(panel->InsertAttrAction()->Hint(), std::string("Вставить атрибут"_cp));
}

TEST_F(FormulaTextTest, TheFunctionListFollowsTheSelectedNode) {
  auto* dialog = new TSelectAttrAndFuncDialog(form);
  dialog->SetParent(desktop);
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
  dialog->AttrTree()->ClearSelection();
  EXPECT_EQ(dialog->FuncList()->Items().Count(), 0) << "no attribute, no functions";
  dialog->Free();
}

}  // namespace
}  // namespace kx::test
