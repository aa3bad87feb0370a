// The extended calculator's script page edits its script in the designer's script editor: the part's
// text shown as "local:\main.kxl", the goods' class as the editor's class, and what was typed there
// taken back by the page's Apply.
#include "dataparts/dp_calc_ext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/calc_world.h"
#include "designer/script_editor.h"
#include "designer/script_text_panel.h"
#include "scenario/designer_faces.h"

namespace kx::testing {
namespace {

// Tools answering only the script editor, with the designer's one.
class TCalcPageEditorTools : public IDesignerTools {
 public:
  TKxPropPanelCustom* CreatePropEditorPanel(platform::TComponent*, const TClassInfo&, TObject*) override { return nullptr; }
  bool IsDesignForm(const TScenarioEntity&) const override { return false; }
  TSignal* DesignFormClosedSignal(TScenarioEntity&) override { return nullptr; }
  void RefreshDesignForm(TScenarioEntity&) override {}
  void PlaceAtDesignerPoint(TScenarioEntity&) override {}
  std::unique_ptr<TCustomValue> GetPlaceClassAddr(const TScenarioEntity&) override { return nullptr; }
  TScenarioEntity* CreateScriptButton(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IScriptEditorFace> CreateScriptEditor(platform::TComponent* owner, TObject* context,
                                                        TObject* scriptClass) override {
    // The one call the page needs from the tools; owner, context and class are passed on
    // unchanged, so the test can check what the page handed over.
    return CreateDesignerScriptEditor(owner, context, scriptClass);
  }
  void ConvertScenarios(bool) override {}
};

class CalcPageScriptEditorTest : public ::testing::Test, protected ShopFixture {
 protected:
  void SetUp() override {
    goods = GoodsList();
    part = std::make_unique<TDPCalcExt>(nullptr);
    part->SetDataSource(goods);
    // Installed before a test makes its page, since the page gets its editor through these tools.
    // They are kept by address, so they must be taken out again before the fixture goes.
    InstallDesignerTools(&tools);
  }
  void TearDown() override {
    InstallDesignerTools(nullptr);
    // The part goes here, while the shop and the goods it was given as its data source still
    // exist.
    part.reset();
  }
  TCalcPageEditorTools tools;
  TClDataSource* goods = nullptr;
  std::unique_ptr<TDPCalcExt> part;
};

TEST_F(CalcPageScriptEditorTest, ThePageShowsTheScriptInTheEditorAndTakesBackTheTypedText) {
  part->SetScript("6 * 7");
  TDPCalcExtPropPanel page(nullptr);
  // The script is set on the part before this, so the page finds "6 * 7" to show as soon as it
  // gets the part.
  page.SetDataPart(part.get());
  ASSERT_NE(page.Editor(), nullptr);
  // The face hides which editor is behind it; the cast succeeds only if the page really asked the
  // installed tools for one.
  auto* editor = dynamic_cast<TScriptEditor*>(&page.Editor()->Panel());
  ASSERT_NE(editor, nullptr) << "the designer's editor";
  EXPECT_EQ(editor->OpenPaths(), (std::vector<std::string>{std::string(kCalcExtScriptPath)}));
  EXPECT_EQ(editor->ClassIDT, m.d.Goods->IDT);
  EXPECT_NE(editor->ScriptContext, nullptr);
  TScriptTextPanel* text = editor->PanelOf(kCalcExtScriptPath);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Editor().Text(), "6 * 7");
  EXPECT_NE(text->StartClass(), nullptr);
  // An Apply without typing must not alter the script, for example by adding a line end or a
  // closing zero.
  page.ApplyChanges();
  EXPECT_EQ(part->GetScript(), "6 * 7") << "an unchanged text comes back the same";
  text->Editor().SetText("USE SYSTEM;\r\n3 * 3");
  page.ApplyChanges();
  // The line break comes back as the same "\r\n", so a script of several lines passes through the
  // editor byte for byte.
  EXPECT_EQ(part->GetScript(), "USE SYSTEM;\r\n3 * 3");
}

}  // namespace
}  // namespace kx::testing
