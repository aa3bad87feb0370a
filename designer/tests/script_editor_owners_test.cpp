// The owners of the script editor edit their scripts in it: the constant value-source dialog in script
// mode and the extended calculator's page each show their text as "local:\main.kxl" in the editor the
// designer makes, and take back what was typed there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "construction/func_props.h"
#include "construction/vsource.h"
#include "designdialogs/tests/value_source_world.h"
#include "designdialogs/value_source_dialogs.h"
#include "designer/script_editor.h"
#include "designer/script_text_panel.h"
#include "values/atoms.h"

namespace kx::test {
namespace {

// The designer's editor behind the stand-in tools of the value-source world.
class TOwnersEditorTools : public TStandInTools {
 public:
  std::unique_ptr<IScriptEditorFace> CreateScriptEditor(platform::TComponent* owner, TObject* context,
                                                        TObject* scriptClass) override {
    Context = context;
    ScriptClass = scriptClass;
    return CreateDesignerScriptEditor(owner, context, scriptClass);
  }
  TObject* ScriptClass = nullptr;
};

class ScriptEditorOwnersTest : public ValueSourceWorld {
 protected:
  void SetUp() override {
    ValueSourceWorld::SetUp();
    InstallDesignerTools(&designerTools);
  }
  TOwnersEditorTools designerTools;
};

TEST_F(ScriptEditorOwnersTest, TheConstantDialogInScriptModeEditsItsTextInTheScriptEditor) {
  SetCalc(dept, "Шифр"_cp, "TInFunc_Script");
  auto source = TVCustomStdSource::CreateParam<TVSourceFunc>(std::make_unique<TElemAddr>(dept, IDA(Dept(), "Шифр"_cp), 0),
                                                             1, 2);
  source->SetFunc(ConstFuncIndex());
  source->GetFuncProps().SetParam(1, [] {
    auto text = std::make_unique<TAtomString>();
    text->SetText("Result := 1;");
    return text;
  }());
  std::vector<std::string> opened;
  std::string shown;
  int32_t classIDT = -1;
  Steps({[&] {
           auto* dialog = OpenDialog<TOMConstSourceDialog>();
           ASSERT_NE(dialog, nullptr);
           ASSERT_NE(dialog->ScriptEditor(), nullptr);
           auto* editor = dynamic_cast<TScriptEditor*>(&dialog->ScriptEditor()->Panel());
           ASSERT_NE(editor, nullptr) << "the designer's editor";
           opened = editor->OpenPaths();
           classIDT = editor->ClassIDT;
           TScriptTextPanel* panel = editor->PanelOf("local:\\main.kxl");
           ASSERT_NE(panel, nullptr);
           shown = panel->Editor().Text();
           panel->Editor().SetText("Result := 2;");
         },
         [&] { OpenDialog<TOMConstSourceDialog>()->DialogAction(TKxCustomDialog::daOk)->Execute(); }});
  ASSERT_TRUE(ShowValueSourceDialog(*source, nullptr, nullptr));
  StopSteps();
  EXPECT_EQ(opened, (std::vector<std::string>{"local:\\main.kxl"}));
  EXPECT_EQ(shown, "Result := 1;");
  EXPECT_EQ(classIDT, dept) << "the scripts start from the target's class";
  EXPECT_NE(designerTools.Context, nullptr);
  EXPECT_EQ(StoredConstant(*source), "Result := 2;");
}

}  // namespace
}  // namespace kx::test
