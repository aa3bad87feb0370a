// The script insertion dialogs over the test object model: OK follows the selection (an attribute in the
// path dialog, a class in the class dialog, a functional in the functional dialog), the functional list
// narrows to what applies to the selected attribute while the check box is on, the check box's state is
// kept, and the texts inserted for each result.
#include "designer/script_insert_dialogs.h"

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/kx_memo.h"
#include "designdialogs/om_tree_managers.h"
#include "designdialogs/tests/design_world.h"
#include "designdialogs/type_combos.h"
#include "designer/script_text_panel.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx::test {
namespace {

// The helpers open a dialog of any of the three kinds on the Order class of the test model and
// read a list back as its Tag numbers.
class ScriptInsertDialogsTest : public DesignWorld {
 protected:
  template <class T>
  T* Shown() {
    // The dialog is created with form as its owner, and each test ends it with Free.
    auto* dialog = new T(form);
    dialog->SetParent(desktop);
    // The start class is set before Show, so the dialog opens with it already chosen.
    dialog->SetStartClass(std::make_unique<TOMTypeAddr>(AddrOf(fx->Order)));
    dialog->Show();
    Run();
    return dialog;
  }
  static std::vector<int32_t> Tags(TKxTree* tree) {
    std::vector<int32_t> tags;
    // Tag carries a functional's number in the functional list, so lists can be compared by number
    // without depending on captions.
    for (int i = 0; i < tree->Items().Count(); ++i) tags.push_back(static_cast<int32_t>(tree->Items().GetItem(i)->Tag));
    return tags;
  }
};

TEST_F(ScriptInsertDialogsTest, AttrPathOkOnlyForAnAttributeAndItsInsertText) {
  auto* dialog = Shown<TSelectAttrPathDialog>();
  ASSERT_NE(dialog->ClassCombo()->SelectedAddr(), nullptr);
  EXPECT_EQ(dialog->ClassCombo()->SelectedAddr()->IDT, fx->Order->IDT);  // the start class is chosen
  const TOMTypeAddr cls = AddrOf(fx->Order);
  // Selecting the class itself clears the way for OK to be refused, since a path must end in an
  // attribute.
  dialog->Manager().SelectAddr(&cls);
  EXPECT_FALSE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled()) << "a class is no path";
  const TOMAttrAddr name = AttrAddr(fx->Order, fx->OrderName);
  dialog->Manager().SelectAddr(&name);
  ASSERT_NE(dialog->Manager().GetSelectedAddr(), nullptr);
  EXPECT_TRUE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  dialog->DoApply(false);
  ASSERT_NE(dialog->Result(), nullptr);
  EXPECT_EQ(dialog->Result()->IDA, fx->OrderName->IDA);
  // The text is a caption in a script comment followed by the path in braces, as in
  // (*caption*)%{path}. Only its frame is checked here, not the numbers inside.
  const std::string text = dialog->InsertText();
  EXPECT_EQ(text.substr(0, 2), "(*");
  EXPECT_NE(text.find("*)%{"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  // Dropping the selection must disable OK again, even though an earlier Result was taken.
  dialog->Manager().SelectAddr(nullptr);
  EXPECT_FALSE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  dialog->Free();
}

TEST_F(ScriptInsertDialogsTest, TypeDialogOkFollowsTheSelectedClass) {
  auto* dialog = Shown<TSelectTypeDialog>();
  EXPECT_FALSE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  // With no class selected the insert text is empty, not a comment with nothing in it.
  EXPECT_EQ(dialog->InsertText(), "");
  const TOMTypeAddr cls = AddrOf(fx->Order);
  TKxCustomTreeItem* item = FindEntityTreeItem(*dialog->Tree(), &cls);
  ASSERT_NE(item, nullptr) << "the whole hierarchy is expanded";
  dialog->Tree()->SelectItem(item);
  EXPECT_TRUE(dialog->DialogAction(TKxCustomDialog::daOk)->Enabled());
  ASSERT_NE(dialog->Result(), nullptr);
  EXPECT_EQ(dialog->Result()->IDT, fx->Order->IDT);
  // The number after the comment is the class's IDT, and the caption is there for the reader.
  EXPECT_EQ(dialog->InsertText(), "(*" + GetEntityCaption(GetOMGlobal().GetTypeByAddr(cls)) + "*)" + std::to_string(fx->Order->IDT));
  dialog->Free();
}

TEST_F(ScriptInsertDialogsTest, TheCheckBoxNarrowsTheFunctionalsAndKeepsItsState) {
  TFuncManager& funcs = TFuncManager::Instance();
  // The manager is a single shared instance, so the standard classes are registered only if an
  // earlier test has not done so.
  if (funcs.GetOutFuncDecls().GetCount() == 0) funcs.RegisterStandardClasses();
  const int32_t all = funcs.GetOutFuncDecls().GetCount();
  ASSERT_GT(all, 5);
  // The test model is told that functionals 3 and 5 apply to the value type of OrderName, which
  // fixes what the narrowed list must show.
  fx->constructor.OutFuncs[fx->OrderName->GetValueType()->IDT] = {3, 5};
  auto* dialog = Shown<TSelectOutFuncDialog>();
  EXPECT_FALSE(dialog->ShowAttrBox()->Checked());  // nothing stored yet
  EXPECT_FALSE(dialog->AttrPartVisible());
  EXPECT_EQ(static_cast<int32_t>(Tags(dialog->FuncList()).size()), all);
  EXPECT_EQ(Tags(dialog->FuncList()).front(), 1);
  ASSERT_NE(dialog->FuncList()->GetSelectedItem(), nullptr);  // the first is selected
  // Casting to a reference throws if the declaration is of another type, so a wrong kind fails at
  // once.
  const TOutFuncDecl& first = dynamic_cast<const TOutFuncDecl&>(funcs.GetOutFuncDecls().GetDecl(1));
  EXPECT_EQ(dialog->Memo()->Text().Text(), first.Caption + ", " + first.ShortName + "\r\n\r\n" + first.Description);
  dialog->ShowAttrBox()->SetChecked(true);
  EXPECT_TRUE(dialog->AttrPartVisible());
  const TOMAttrAddr name = AttrAddr(fx->Order, fx->OrderName);
  dialog->Manager().SelectAddr(&name);
  EXPECT_EQ(Tags(dialog->FuncList()), (std::vector<int32_t>{3, 5}));
  dialog->DoApply(false);
  // Nothing was clicked in the narrowed list, so 3 is its first entry, selected when the list was
  // refilled.
  EXPECT_EQ(dialog->Result(), 3);
  const TOutFuncDecl& third = dynamic_cast<const TOutFuncDecl&>(funcs.GetOutFuncDecls().GetDecl(3));
  // The short name is preferred and the caption steps in when it is empty. The number 3 follows
  // the comment.
  EXPECT_EQ(dialog->InsertText(), "(*" + (third.ShortName.empty() ? third.Caption : third.ShortName) + "*)3");
  // Unchecked: all again after the next attribute selection.
  dialog->ShowAttrBox()->SetChecked(false);
  EXPECT_FALSE(dialog->AttrPartVisible());
  // Unchecking hides the attribute part but leaves the list as it was. It is refilled at the next
  // selection change, here to none.
  EXPECT_EQ(Tags(dialog->FuncList()), (std::vector<int32_t>{3, 5}));
  dialog->Manager().SelectAddr(nullptr);
  EXPECT_EQ(static_cast<int32_t>(Tags(dialog->FuncList()).size()), all);
  // The box is switched back on just before Free, so the stored value differs from the unchecked
  // start and the second dialog can prove it was kept.
  dialog->ShowAttrBox()->SetChecked(true);
  dialog->Free();  // keeps "ShowAttr"
  auto* again = Shown<TSelectOutFuncDialog>();
  EXPECT_TRUE(again->ShowAttrBox()->Checked());
  EXPECT_TRUE(again->AttrPartVisible());
  again->Free();
}

}  // namespace
}  // namespace kx::test
