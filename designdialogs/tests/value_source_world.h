#pragma once
// The route world (route_world.h) with what the value-source dialogs and the functional panels need in
// their tests: the dialog open in the main window, route choice in the picker, the text of a tree item,
// and a stand-in script editor installed as the designer's tools.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/kx_tree.h"
#include "construction/func_props.h"
#include "construction/vsource.h"
#include "controls/prop_panel.h"
#include "designdialogs/route_picker.h"
#include "designdialogs/tests/route_world.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "objmodel/func_manager.h"
#include "scenario/designer_faces.h"
#include "script/virtual_fs.h"

namespace kx::test {

// Shows the file the dialog opens and, on apply, writes the text the test typed into it.
// What the stand-in editor was given; kept by the tools, as the dialog frees the editor when it closes.
struct TEditorSeen {
  bool made = false;
  std::string opened, shown;
};

class TStandInScriptEditor : public IScriptEditorFace {
 public:
  TStandInScriptEditor(platform::TComponent* owner, TEditorSeen& seen)
      : panel(new TKxPropPanelCustom(owner)), seen_(seen) {
    seen_.made = true;
  }
  TKxPropPanelCustom& Panel() override { return *panel; }
  void SetFileSystem(TVFSCustom* fileSystem) override { files = fileSystem; }
  void OpenFile(std::string_view path) override {
    if (failOpen) RaiseKxError("Файловая система скрипта не загружена"_cp);
    opened = path;
    PCell cell = files->ReadFile(path);
    shown = cell ? ReadStrCell(cell) : std::string();
    FreeCell(cell);
    if (!shown.empty() && shown.back() == '\0') shown.pop_back();
    seen_.opened = opened;
    seen_.shown = shown;
  }
  void ApplyTexts() override {
    if (typed.empty()) return;
    PCell cell = MakeStrCell(typed);
    files->WriteFile(opened, cell);
    FreeCell(cell);
  }
  TKxPropPanelCustom* panel;
  TVFSCustom* files = nullptr;
  std::string opened, shown, typed;
  bool failOpen = false;

 private:
  TEditorSeen& seen_;
};

class TStandInTools : public IDesignerTools {
 public:
  TKxPropPanelCustom* CreatePropEditorPanel(platform::TComponent*, const TClassInfo&, TObject*) override {
    return nullptr;
  }
  bool IsDesignForm(const TScenarioEntity&) const override { return false; }
  TSignal* DesignFormClosedSignal(TScenarioEntity&) override { return nullptr; }
  void RefreshDesignForm(TScenarioEntity&) override {}
  void PlaceAtDesignerPoint(TScenarioEntity&) override {}
  std::unique_ptr<TCustomValue> GetPlaceClassAddr(const TScenarioEntity&) override { return nullptr; }
  TScenarioEntity* CreateScriptButton(platform::TComponent*) override { return nullptr; }
  std::unique_ptr<IScriptEditorFace> CreateScriptEditor(platform::TComponent* owner, TObject* context,
                                                        TObject*) override {
    auto editor = std::make_unique<TStandInScriptEditor>(owner, Seen);
    editor->typed = Typed;
    editor->failOpen = FailOpen;
    Context = context;
    return editor;
  }
  void ConvertScenarios(bool) override {}
  std::string Typed;
  bool FailOpen = false;
  TEditorSeen Seen;
  TObject* Context = nullptr;
};

class ValueSourceWorld : public RouteWorld {
 protected:
  void SetUp() override {
    RouteWorld::SetUp();
    InstallDesignerTools(&tools);
  }
  void TearDown() override {
    InstallDesignerTools(nullptr);
    RouteWorld::TearDown();
  }
  static std::string Text(TKxCustomTreeItem* item, int32_t column = 0) {
    auto* row = dynamic_cast<TKxTreeItem*>(item);
    return row ? ToUtf8(row->GetItemValue(column).Text().Text()) : "";
  }
  template <class T>
  T* OpenDialog() {
    for (int i = form->ControlCount() - 1; i >= 0; --i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i))) return d;
    return nullptr;
  }
  // The steps that choose, in the open route picker, the route item whose text is given (UTF-8), then OK.
  std::vector<std::function<void()>> PickerSteps(std::string_view utf8, std::string* caption = nullptr) {
    std::string wanted(utf8);
    return {[this, wanted, caption] {
              auto* picker = OpenDialog<TOMRouteTreeDialog>();
              ASSERT_NE(picker, nullptr);
              if (caption) *caption = ToUtf8(picker->GetCaption()->Text());
              picker->ChooseGroup(TOMRouteTreeDialog::rgAll);
              // A route item under its class's group, else at the top.
              TKxCustomTreeItem* found = nullptr;
              for (TKxCustomTreeItem* item : picker->RouteTree()->GetAllItems())
                if (Text(item) == wanted && (!found || item->GetParentItem())) found = item;
              if (found) picker->RouteTree()->SelectItem(found);
              std::string seen;
              for (TKxCustomTreeItem* item : picker->RouteTree()->GetAllItems()) seen += Text(item) + "|";
              EXPECT_NE(picker->RouteTree()->GetSelectedItem(), nullptr) << "no route " << wanted << " in " << seen;
            },
            [this] {
              auto* picker = OpenDialog<TOMRouteTreeDialog>();
              if (picker) picker->DialogAction(TKxCustomDialog::daOk)->Execute();
            }};
  }
  // The calculation of the attribute becomes the incoming functional class named.
  void SetCalc(int32_t IDT, std::string_view attr, std::string_view className) {
    const TFuncManager& registry = TFuncManager::Instance();
    const TClassInfo* cls = registry.GetClass(kFuncKindIncoming, registry.IndexOfClassName(className, kFuncKindIncoming));
    ASSERT_NE(cls, nullptr) << className;
    const int32_t ida = IDA(*Types().GetType(IDT), attr);
    constructor->Alter([&] { constructor->SetInFunc(IDT, ida, 2, cls); });
  }
  static int32_t ConstFuncIndex() {
    return TFuncManager::Instance().IndexOfClassName("TAtomConstSourceFunc", kFuncKindSource);
  }

  TStandInTools tools;
};

// The constant of the value source on the socket the description laid, as the model now stores it.
inline std::string StoredConstant(const TVSourceCustom& applied) {
  const TSocketAddr* socket = applied.GetSocketAddr();
  if (!socket) return "<no socket>";
  auto loaded = TVCustomStdSource::CreateOnSocket<TVSourceFunc>(
      std::make_unique<TSocketAddr>(socket->IDT, socket->IDA, socket->IDS));
  TFuncProps& props = loaded->GetFuncProps();
  return props.GetParamCount() >= 1 && props.GetParam(1) ? props.GetParam(1)->GetText() : "<no value>";
}

}  // namespace kx::test
