// The script-computed part over the shop's goods, both data-source halves in one process: a new script
// reaches the server with the next selection request and each row shows its result; a row without a
// result, a damaged result and no data source read as empty; unbinding leaves no selection context;
// the caption is one short line; the saved form; the script editor's round trip through
// "local:\main.kxl". Also the list-value part, which shows and writes nothing and keeps its kind.
#include "dataparts/dp_calc_ext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/check_box.h"
#include "controls/prop_panel.h"
#include "dataparts/dp_calc.h"
#include "dataparts/dp_list_value.h"
#include "dataparts/tests/calc_world.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "platform/tests/error_text.h"
#include "scenario/ds_selection.h"
#include "script/virtual_fs.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx::testing {
namespace {

// A script editor standing for the designer's: it shows the file it is told to open and, when applying,
// writes the text the test typed into it.
class TCalcExtTestEditor : public IScriptEditorFace {
 public:
  explicit TCalcExtTestEditor(platform::TComponent* owner) : panel(new TKxPropPanelCustom(owner)) {}
  TKxPropPanelCustom& Panel() override { return *panel; }
  void SetFileSystem(TVFSCustom* fileSystem) override { files = fileSystem; }
  void OpenFile(std::string_view path) override {
    if (failOpen) RaiseKxError("Файловая система скрипта не загружена"_cp);
    opened = path;
    TCellPtr cell(files->ReadFile(path));
    shown = ReadStrCell(cell.get());
  }
  void ApplyTexts() override {
    if (typed.empty()) return;
    TCellPtr cell(MakeStrCell(typed));
    files->WriteFile(opened, cell.get());
  }
  TKxPropPanelCustom* panel;
  TVFSCustom* files = nullptr;
  std::string opened, shown, typed;
  bool failOpen = false;
};

class TCalcExtTestTools : public IDesignerTools {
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
    auto editor = std::make_unique<TCalcExtTestEditor>(owner);
    editor->typed = Typed;
    editor->failOpen = FailOpen;
    LastEditor = editor.get();
    Context = context;
    ScriptClass = scriptClass;
    return editor;
  }
  void ConvertScenarios(bool) override {}
  std::string Typed;
  bool FailOpen = false;
  TCalcExtTestEditor* LastEditor = nullptr;
  TObject* Context = nullptr;
  TObject* ScriptClass = nullptr;
};

class CalcExtPartTest : public ::testing::Test, protected ShopFixture {
 protected:
  void SetUp() override {
    goods = GoodsList();
    part = std::make_unique<TDPCalcExt>(nullptr);
    part->SetDataSource(goods);
    part->OnValueChanged = [this](TCustomDataPart&) { ++valueChanges; };
  }
  void TearDown() override {
    InstallDesignerTools(nullptr);
    part.reset();
  }
  std::string Text() {
    std::string text;
    part->GetText(text);
    return text;
  }
  std::vector<std::string> RowTexts() {
    part->SetFollowCurrentRow(false);
    std::vector<std::string> texts;
    for (int32_t row = 0; row < goods->Selection().GetRowCount(); ++row) {
      part->SetRowIndex(row);
      texts.push_back(Text());
    }
    part->SetFollowCurrentRow(true);
    return texts;
  }
  int32_t LiveContexts() {
    int32_t live = 0;
    for (int32_t n = 1; n <= goods->Contexts().GetCount(); ++n) live += goods->Contexts().Get(n) != nullptr;
    return live;
  }

  TClDataSource* goods = nullptr;
  std::unique_ptr<TDPCalcExt> part;
  int valueChanges = 0;
};

TEST_F(CalcExtPartTest, ANewScriptReachesTheServerWithTheNextRequestAndEveryRowShowsItsResult) {
  part->SetScript("6 * 7");
  ASSERT_NE(part->Context(), nullptr);
  EXPECT_TRUE(part->Context()->IsChanged());
  EXPECT_EQ(Text(), "");  // the selection in hand was made without it
  const int before = valueChanges;
  goods->RequestRefresh();
  EXPECT_EQ(valueChanges, before + 1);
  EXPECT_EQ(RowTexts(), (std::vector<std::string>{"42", "42", "42"}));
  EXPECT_EQ(Text(), "42");
  part->SetScript("1 + 1");
  goods->RequestRefresh();
  EXPECT_EQ(Text(), "2");
}

TEST_F(CalcExtPartTest, MissingAndDamagedResultsReadAsEmpty) {
  part->SetScript("6 * 7");
  goods->RequestRefresh();
  ASSERT_EQ(Text(), "42");
  const int32_t number = part->Context()->GetNumber();
  // A row past the selection and a selection row whose result cell is gone.
  part->SetFollowCurrentRow(false);
  part->SetRowIndex(7);
  EXPECT_EQ(Text(), "");
  part->SetRowIndex(1);
  goods->Selection().GetRow(1).SetValue(number, nullptr);
  EXPECT_EQ(Text(), "");
  // Damaged cells from the server half: too short for a typed value, an unknown value class.
  const char unknown[] = {static_cast<char>(0x7f), 0, 0, 0, 0};
  for (PCell damaged : {MakeFlagsCell("x", 1), MakeFlagsCell(unknown, sizeof unknown)}) {
    goods->Selection().GetRow(1).SetValue(number, damaged);
    EXPECT_EQ(Text(), "");
  }
  // An empty script computes nothing: the next selection has no result.
  part->SetFollowCurrentRow(true);
  part->SetScript("");
  goods->RequestRefresh();
  EXPECT_EQ(Text(), "");
}

TEST_F(CalcExtPartTest, UnbindingLeavesNoContextUntilANewDataSourceIsBound) {
  part->SetScript("6 * 7");
  const int32_t withPart = LiveContexts();
  part->SetDataSource(nullptr);
  EXPECT_EQ(part->Context(), nullptr);
  EXPECT_EQ(LiveContexts(), withPart - 1);
  EXPECT_EQ(Text(), "");
  part->SetScript("2 + 2");  // kept for the next binding
  part->SetDataSource(goods);
  ASSERT_NE(part->Context(), nullptr);
  EXPECT_EQ(part->Context()->GetText(), "2 + 2");
  EXPECT_EQ(LiveContexts(), withPart);
  goods->RequestRefresh();
  EXPECT_EQ(Text(), "4");
  // A data source freed under the part: binding another leaves one context only.
  TClDataSource* other = New(m.d.Goods, true);
  part->SetDataSource(other);
  delete other;
  part->SetDataSource(goods);
  EXPECT_EQ(LiveContexts(), withPart);
}

TEST_F(CalcExtPartTest, TheCaptionIsOneLineOfAtMostAHundredCharacters) {
  struct Case {
    std::string Script;
    std::string Caption;
  };
  const std::string longLine(150, 'a');
  const Case cases[] = {
      {"1 +\r\n2", "1 +2"},
      {"", ""},
      {std::string(100, 'b'), std::string(100, 'b')},
      {longLine, longLine.substr(0, 97) + "..."},
      {"x\r\n" + longLine, "x" + longLine.substr(0, 96) + "..."},
  };
  for (const Case& c : cases) {
    part->SetScript(c.Script);
    std::string caption;
    part->GetSourceCaption(caption);
    EXPECT_EQ(caption, c.Caption) << c.Script.size();
  }
}

TEST_F(CalcExtPartTest, TheScriptIsSavedWhenNotEmptyAndAMissingKeyReadsAsNone) {
  TCellPtr empty(part->SaveToRecord());
  {
    TObjMaker record(empty.get(), false);
    EXPECT_EQ(TComponentSaver::FindValue(record, kKeyScript), nullptr);
  }
  part->SetScript("6 * 7");
  TCellPtr saved(part->SaveToRecord());
  TDPCalcExt loaded(nullptr);
  loaded.LoadFromRecord(saved.get());
  EXPECT_EQ(loaded.GetScript(), "6 * 7");
  loaded.LoadFromRecord(empty.get());
  EXPECT_EQ(loaded.GetScript(), "");
}

TEST_F(CalcExtPartTest, TheEditorRoundTripThroughTheLocalFileKeepsTheText) {
  TCalcExtTestTools tools;
  InstallDesignerTools(&tools);
  part->SetScript("6 * 7");
  {
    TDPCalcExtPropPanel page(nullptr);
    page.SetDataPart(part.get());
    ASSERT_NE(tools.LastEditor, nullptr);
    EXPECT_EQ(tools.LastEditor->opened, std::string(kCalcExtScriptPath));
    EXPECT_EQ(tools.LastEditor->shown, "6 * 7");
    EXPECT_NE(tools.Context, nullptr);
    EXPECT_EQ(tools.ScriptClass, goods->GetClassType());
    EXPECT_FALSE(page.EditBox()->Visible());
    page.ApplyChanges();  // nothing typed: the same text comes back
    EXPECT_EQ(part->GetScript(), "6 * 7");
  }
  tools.Typed = "USE SYSTEM;\r\n3 * 3";
  TDPCalcExtPropPanel page(nullptr);
  page.SetDataPart(part.get());
  page.ApplyChanges();
  EXPECT_EQ(part->GetScript(), "USE SYSTEM;\r\n3 * 3");
  // Without the designer's tools the page keeps the script as it is.
  InstallDesignerTools(nullptr);
  TDPCalcExtPropPanel bare(nullptr);
  bare.SetDataPart(part.get());
  EXPECT_EQ(bare.Editor(), nullptr);
  bare.ApplyChanges();
  EXPECT_EQ(part->GetScript(), "USE SYSTEM;\r\n3 * 3");
}

// An editor whose file system fails to load: the page says why in the editor's place, stays usable, and
// applying keeps the script; a later load with a working editor shows it again.
TEST_F(CalcExtPartTest, AnEditorThatFailsToOpenTheScriptLeavesThePageUsableAndTheScriptKept) {
  TCalcExtTestTools tools;
  tools.FailOpen = true;
  tools.Typed = "lost";
  InstallDesignerTools(&tools);
  part->SetScript("6 * 7");
  TDPCalcExtPropPanel page(nullptr);
  EXPECT_NO_THROW(page.SetDataPart(part.get()));
  EXPECT_EQ(page.Editor(), nullptr) << "the failed editor is dropped";
  EXPECT_EQ(page.EditorError(), std::string("Файловая система скрипта не загружена"_cp));
  page.ApplyChanges();
  EXPECT_EQ(part->GetScript(), "6 * 7");
  tools.FailOpen = false;
  tools.Typed.clear();
  page.LoadValues();
  ASSERT_NE(page.Editor(), nullptr);
  EXPECT_TRUE(page.EditorError().empty());
  EXPECT_EQ(tools.LastEditor->shown, "6 * 7");
  InstallDesignerTools(nullptr);
}

TEST_F(CalcExtPartTest, TheListValueShowsAndWritesNothingAndKeepsItsKind) {
  auto listValue = std::make_unique<TDPListValue>(nullptr);
  listValue->SetDataSource(goods);
  int heard = 0;
  listValue->OnValueChanged = [&](TCustomDataPart&) { ++heard; };
  EXPECT_EQ(listValue->GetValue(), nullptr);
  std::string text = "x", caption = "x", description;
  listValue->GetText(text);
  listValue->GetSourceCaption(caption);
  listValue->KindDescription(description);
  EXPECT_EQ(text, "");
  EXPECT_EQ(caption, "");
  EXPECT_EQ(description, std::string(kCalcKindDescription));
  for (TDPEditMode mode : {dpemAuto, dpemAlwaysOn}) {
    listValue->SetEditMode(mode);
    EXPECT_FALSE(listValue->CanModify());
  }
  goods->RequestRefresh();
  EXPECT_EQ(heard, 1);
  // Saved and made again by class name: the same kind with the same settings.
  if (!DataPartClasses().FindClassOrNil(TDPListValue::StaticClass().Name()))
    DataPartClasses().RegisterClass(TDPListValue::StaticClass());
  TCellPtr saved(listValue->SaveToRecord());
  std::unique_ptr<TCustomDataPart> loaded = CreateDataPart(listValue->ClassName());
  loaded->LoadFromRecord(saved.get());
  EXPECT_EQ(&loaded->ClassType(), &TDPListValue::StaticClass());
  EXPECT_EQ(loaded->GetEditMode(), dpemAlwaysOn);
}

}  // namespace
}  // namespace kx::testing
