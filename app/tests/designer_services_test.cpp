// The designer's services as the libraries below it reach them (scenario/designer_faces.h), on the
// starter's desktop in editing mode: once with the designer's tools installed, where each road reaches
// the designer's own service and its effect is checked, and once with the tools removed, where each
// caller offers nothing, raises nothing and logs where it says so. Then the report mappers' answers for
// the designer's own "ShowDSProps" and "PlaceAction", and the conversion at a designer's session opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_layout.h"
#include "app/tests/starter_session.h"
#include "construction/func_props.h"
#include "construction/meta_constructor.h"
#include "construction/vsource.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "dataparts/dp_calc_ext.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/grid_placing.h"
#include "dataparts/std_buttons.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/scheme_actions.h"
#include "designdialogs/scheme_editor.h"
#include "designdialogs/scheme_model.h"
#include "designdialogs/scheme_store.h"
#include "designdialogs/tests/value_source_world.h"
#include "designdialogs/value_source_dialogs.h"
#include "designdialogs/visual_selectors.h"
#include "designer/construct_forms.h"
#include "designer/ds_props_plugin.h"
#include "designer/kx_prop_editor.h"
#include "designer/om_entity_plugin.h"
#include "designer/script_button.h"
#include "designer/script_editor.h"
#include "designer/script_text_panel.h"
#include "designer/std_props.h"
#include "foundation/config.h"
#include "foundation/global_settings.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/func_manager.h"
#include "platform/file_io.h"
#include "reports/dmap_templates.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "reports/rep_text.h"
#include "scenario/cl_data_source.h"
#include "scenario/designer_faces.h"
#include "scenario/entity_addresses.h"
#include "values/atoms.h"

namespace kx::testing {
namespace {

// Captured lines are compared as "channel: text" in UTF-8, while the message constants are cp1251,
// so the text is converted first. The whole line must match: extra words before or after the
// message make this false.
bool Logged(const TLogCapture& log, std::string_view channel, std::string_view cp1251Text) {
  const std::string line = std::string(channel) + ": " + platform::Cp1251ToUtf8(cp1251Text);
  const std::vector<std::string> lines = log.Get();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The parameter is true when the designer's tools stay installed and false when they are taken
// out. Both runs go through the same roads, and each check picks its expectation by Designer().
class DesignerServices : public StarterSessionTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The desktop is opened with the tools still in place for both parameters, so both runs start
  // from the same forms. The tools go before design mode is switched on, so that the switch and
  // every later selection already work without them.
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
    ShowMainForm();
    installed_ = DesignerTools();
    ASSERT_NE(installed_, nullptr) << "the designer library installs its tools at start";
    analysis_ = SchemePlaceAnalysis();
    ASSERT_TRUE(analysis_) << "and answers the scheme actions' place analysis";
    if (!GetParam()) {
      // The tools and the scheme actions' place analysis are two separate hooks. Clearing just one
      // would leave a road to the designer open in the run that must have none.
      InstallDesignerTools(nullptr);
      // SchemePlaceAnalysis() gives access to the hook itself, so this assignment empties it for
      // the whole process; analysis_ keeps the value to put back.
      SchemePlaceAnalysis() = nullptr;
    }
    session_->SetDesignMode(true);
    backend_->RunUntilIdle();
    SelectDesktop();
  }
  void TearDown() override {
    // Both hooks outlive the fixture, and the next SetUp asserts that they are set, so they go
    // back whatever the parameter was. This comes before the base teardown, which then runs with
    // the tools in place.
    InstallDesignerTools(installed_);
    SchemePlaceAnalysis() = analysis_;
    StarterSessionTest::TearDown();
  }
  bool Designer() const { return GetParam(); }
  // Sets the starting state each road relies on: the desktop as the primary selection and (40, 40)
  // as the point to place at. A road that selects something else calls this again at its end, and
  // the map template road expects its element at exactly these coordinates.
  void SelectDesktop() {
    session_->Selection().SetPrimary(desktop_);
    session_->Selection().ControlPoint = {40, 40};
    session_->Selection().ScreenPoint = {40, 40};
  }
  // The design action of the name, after the mappers ran for the selection; none.
  TKxCustomAction* Action(std::string_view name) {
    // An action's visibility is the answer for the selection at the last update, so it is
    // refreshed before the lookup. After a change of selection, go through this method again
    // instead of trusting an earlier answer.
    session_->UpdateDesignActions();
    return session_->DesignActions().FindByName(name);
  }
  // An action that was not found and one that is hidden both count as not offered, so a false
  // result does not tell which of the two happened.
  bool Offered(std::string_view name) {
    TKxCustomAction* action = Action(name);
    return action && action->Visible();
  }
  template <class T>
  int32_t DesktopCount() const {
    int32_t n = 0;
    // Each comparison adds 0 or 1. Direct children of the desktop are counted, not entities nested
    // deeper, and objects of classes derived from T count too.
    for (int32_t i = 0; i < desktop_->GetChildCount(); ++i) n += dynamic_cast<T*>(desktop_->GetChild(i)) != nullptr;
    return n;
  }

  // Runs `open` while the steps run one per 50 ms tick inside the modal loop it opens. A message box or
  // dialog still shown some ticks after the last step (a refusal, a failed step) is closed and reported,
  // so that a failing road cannot hang.
  void WhileModal(const std::function<void()>& open, std::vector<std::function<void()>> steps) {
    // `open` does not return until its dialog closes, so the headless clock has to move by itself
    // for the timer to tick inside the modal loop.
    backend_->SetAutoAdvance(true);
    size_t next = 0;
    int idle = 0;
    const uint32_t timer = platform::Application->AddTimer(50, [&] {
      if (next < steps.size()) {
        // The index moves on before the step runs. A step that leaves early on a failed assertion
        // is therefore not repeated, and the next tick goes on to the following step.
        steps[next++]();
      } else if (++idle > 10) {
        // A message box is looked for before other dialogs, so that its text, usually the reason
        // for the refusal, gets into the failure report.
        if (auto* box = ShownDialog<TKxMessageBox>()) {
          ADD_FAILURE() << "message: " << ToUtf8(box->TextPanel()->Text().Text());
          box->DialogAction(TKxCustomDialog::daOk)->Execute();
        } else if (auto* dialog = ShownDialog<TKxCustomDialog>()) {
          ADD_FAILURE() << "left open: " << dialog->ClassName();
          dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
        }
      }
    });
    open();
    // The callback holds this call's locals by reference, so the timer must be gone before they
    // are. An exception out of `open` would skip this line, which is why the callers wrap the body
    // of `open` in EXPECT_NO_THROW.
    platform::Application->RemoveTimer(timer);
    backend_->SetAutoAdvance(false);
    backend_->RunUntilIdle();
    // Fails when the modal loop never opened or ended too early, where checks inside the remaining
    // steps would otherwise be silently left out.
    EXPECT_EQ(next, steps.size()) << "every step ran";
  }
  // The newest visible dialog of the class in the main window, its desktop or the session's desktop
  // panel; none.
  template <class T>
  T* ShownDialog() const {
    // Hosts are searched in this order and each from its last control back, so "newest" holds
    // within one host: a dialog in the main form wins over a later one in the desktop. A host that
    // is null starts at index -1 and is passed over.
    for (platform::TWinControl* host : {static_cast<platform::TWinControl*>(app_->MainForm()),
                                        static_cast<platform::TWinControl*>(app_->GetDesktop()),
                                        static_cast<platform::TWinControl*>(session_->DesktopPanel())})
      for (int i = host ? host->ControlCount() - 1 : -1; i >= 0; --i)
        if (auto* dialog = dynamic_cast<T*>(host->Controls(i)); dialog && dialog->Visible()) return dialog;
    return nullptr;
  }

  // What SetUp found installed, kept for TearDown. The fixture only puts this pointer back and
  // does not free it.
  IDesignerTools* installed_ = nullptr;
  TSchemePlaceAnalysis analysis_;
};

using test::StoredConstant;

// The roads share one session and run in the listed order, so each has to leave the desktop, the
// selection and global settings as the next expects them. A fatal assertion returns from its own
// road's lambda only, and the following roads still run.
TEST_P(DesignerServices, EachCallerReachesTheDesignersServiceOrOffersNothingWithoutIt) {
  struct TRoad {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<TRoad> roads = {
      {"script button command places a TDScriptButton",
       [&] {
         // The capture is made before the action is tried, so that the refusal's line falls within
         // it.
         TLogCapture log;
         // Index 6 is the script button both in the table of names and in the plugin's Action().
         // The two uses below must keep the same index.
         const std::string_view name = kPlaceButtonActionNames[6];
         EXPECT_EQ(Offered(name), Designer());
         // Checked in both runs: it shows that the mappers did answer for the desktop, so a
         // missing script button is not just the result of nothing being offered at all.
         EXPECT_TRUE(Offered(kPlaceButtonActionNames[0])) << "the plain buttons need no designer";
         auto* plugin = dynamic_cast<TActionButtonsPlugin*>(app_->FindPlugin(TActionButtonsPlugin::StaticClass()));
         ASSERT_NE(plugin, nullptr);
         const int32_t before = DesktopCount<TDScriptButton>();
         TScenarioEntity* placed = nullptr;
         // The plugin is called directly, past the hidden action, so the run without the designer
         // tests the refusal itself: no exception, a null result, no new child and a line in the
         // log.
         EXPECT_NO_THROW(placed = plugin->PlaceButton(plugin->Action(6)));
         if (Designer()) {
           auto* button = dynamic_cast<TDScriptButton*>(placed);
           ASSERT_NE(button, nullptr);
           EXPECT_EQ(button->GetParentEntity(), desktop_);
           EXPECT_EQ(DesktopCount<TDScriptButton>(), before + 1);
           EXPECT_TRUE(button->Local().Exists(kScriptButtonMainFile));
           // Takes the new button off the desktop again, so later roads work on the desktop as the
           // starter made it.
           button->Free();
         } else {
           EXPECT_EQ(placed, nullptr);
           EXPECT_EQ(DesktopCount<TDScriptButton>(), before);
           EXPECT_TRUE(Logged(log, "DP_StdButtons", kNoScriptButtonWithoutDesigner));
         }
       }},
      {"script-computed part's page edits in the designer's script editor",
       [&] {
         auto* goods = dynamic_cast<TClDataSource*>(desktop_->OwnDataSources().back());
         ASSERT_NE(goods, nullptr);
         // Declared ahead of the page, so it is destroyed after the page that edits it.
         TDPCalcExt part(nullptr);
         part.SetDataSource(goods);
         part.SetScript("6 * 7");
         TDPCalcExtPropPanel page(nullptr);
         page.SetParent(app_->MainForm());
         // Smaller than 420 x 280 on purpose: an editor of that fixed size would end at 420 or
         // beyond and fail the check against the page's right edge, which is at most 380.
         page.SetBounds(0, 0, 380, 210);
         page.SetDataPart(&part);
         backend_->RunUntilIdle();
         if (Designer()) {
           ASSERT_NE(page.Editor(), nullptr);
           // The editor fills the page (at a fixed 420 x 280 it ran past a smaller page and was cut).
           const TRect shown = page.Editor()->Panel().BoundsRect(), room = page.GetClientRect();
           EXPECT_LE(shown.Right, room.Right);
           EXPECT_LE(shown.Bottom, room.Bottom);
           // Up to 16 pixels in each direction may go to margins. If the client area is the full
           // 380 x 210, the editor must be at least 364 x 194.
           EXPECT_GE(shown.Width(), room.Width() - 16);
           EXPECT_GE(shown.Height(), room.Height() - 16);
           auto* editor = dynamic_cast<TScriptEditor*>(&page.Editor()->Panel());
           ASSERT_NE(editor, nullptr) << "the designer's own editor";
           TScriptTextPanel* text = editor->PanelOf(kCalcExtScriptPath);
           ASSERT_NE(text, nullptr);
           EXPECT_EQ(text->Editor().Text(), "6 * 7");
           text->Editor().SetText("2 + 2");
         } else {
           EXPECT_EQ(page.Editor(), nullptr);
         }
         // Applying carries the editor's text into the part. With no editor there is nothing to
         // carry, and the part must keep "6 * 7" instead of having its script emptied.
         page.ApplyChanges();
         EXPECT_EQ(part.GetScript(), Designer() ? "2 + 2" : "6 * 7");
         // The data source is the desktop's and outlives this local part, so the link is cut
         // before the part is destroyed.
         part.SetDataSource(nullptr);
       }},
      {"grid placing is offered on a design form",
       [&] { EXPECT_EQ(Offered(kPlaceGridActionName), Designer()); }},
      {"map element templates: the class at the place, placed at the designer's point",
       [&] {
         TLogCapture log;
         const TOMTypeAddr* formClass = desktop_->GetClassAddr();
         ASSERT_NE(formClass, nullptr);
         const int32_t savedIDT = DMapTypeIDT();
         // For this road the desktop's own class stands as the map element class, which makes the
         // selected desktop a place for templates. The setting is global, so the saved value goes
         // back at the end.
         DMapTypeIDT() = formClass->IDT;
         EXPECT_EQ(Offered(kLabelForDMap), Designer());
         EXPECT_EQ(Offered(kPicForDMap), Designer());
         EXPECT_FALSE(Offered(kDMapAttrProps));
         auto* plugin = dynamic_cast<TDMapActionsPlugin*>(app_->FindPlugin(TDMapActionsPlugin::StaticClass()));
         ASSERT_NE(plugin, nullptr);
         const int32_t before = DesktopCount<TTextDMapAttr>();
         TCustomDMapAttr* element = nullptr;
         EXPECT_NO_THROW(element = plugin->PlaceTemplate(TTextDMapAttr::StaticClass()));
         if (Designer()) {
           ASSERT_NE(element, nullptr);
           EXPECT_EQ(element->GetParentEntity(), desktop_);
           EXPECT_EQ(DesktopCount<TTextDMapAttr>(), before + 1);
           TControlInterface control(element->GetControl());
           EXPECT_EQ(control.GetBounds().Left, 40) << "at the designer's point on the grid";
           EXPECT_EQ(control.GetBounds().Top, 40);
           session_->Selection().SetPrimary(element);
           EXPECT_TRUE(Offered(kDMapAttrProps)) << "a template offers its properties";
           EXPECT_FALSE(Offered(kLabelForDMap));
           element->Free();
           // An entity outside any form: no class at its place, nothing offered; placing there fails
           // and leaves nothing half placed (neither the template nor its caption label).
           TReportDecor outside(nullptr);
           session_->Selection().SetPrimary(&outside);
           EXPECT_FALSE(Offered(kLabelForDMap));
           // Children and owned components are counted separately, since a half placed template or
           // its label could stay behind as either one.
           const int32_t children = outside.GetChildCount(), components = outside.ComponentCount();
           // Written out instead of using EXPECT_THROW because the exception must also carry a
           // text. Its exact type is left open as long as it derives from std::exception.
           try {
             plugin->PlaceTemplate(TTextDMapAttr::StaticClass());
             ADD_FAILURE() << "placing outside any form succeeded";
           } catch (const std::exception& e) {
             EXPECT_STRNE(e.what(), "");
           }
           EXPECT_EQ(outside.GetChildCount(), children);
           EXPECT_EQ(outside.ComponentCount(), components);
           // The selection still points at the local entity, which is destroyed at the end of this
           // block, so it is moved back to the desktop first.
           SelectDesktop();
         } else {
           EXPECT_EQ(element, nullptr);
           EXPECT_EQ(DesktopCount<TTextDMapAttr>(), before);
           EXPECT_TRUE(Logged(log, kDMapExtChannel, kNoDesignerToPlace));
         }
         DMapTypeIDT() = savedIDT;
       }},
      {"Gantt band's visual page shows the band in the designer's property editor",
       [&] {
         TGanttBand band;
         band.Color = 0x0000FF;
         TGanttBandVisualPage page(nullptr);
         page.SetBand(&band);
         page.LoadValues();
         // Without the designer the page falls back to its own list of entries. The rest of the
         // road needs the grid, so it ends here.
         if (!Designer()) {
           EXPECT_EQ(page.PropEditor(), nullptr);
           EXPECT_TRUE(page.List()->Visible());
           EXPECT_GT(page.List()->Items().Count(), 0) << "the entries read-only";
           return;
         }
         auto* grid = dynamic_cast<props::TPropEditorSimplePanel*>(page.PropEditor());
         ASSERT_NE(grid, nullptr);
         EXPECT_FALSE(page.List()->Visible());
         props::TPropRecord* row = grid->FindRow(kGanttBandColorId);
         ASSERT_NE(row, nullptr);
         auto* colour = dynamic_cast<props::TCPropColor*>(row->Prop);
         ASSERT_NE(colour, nullptr);
         EXPECT_EQ(colour->Value, 0x0000FF);
         EXPECT_EQ(colour->Caption, "Цвет полоски"_cp);
         ASSERT_NE(row->Editor, nullptr);
         colour->Value = 0x00FF00;
         // Stands in for the user's edit: the value is written into the property, then the row's
         // editor announces it. The checks below follow that one change to the band, the preview
         // and the colour selector.
         row->Editor->NotifyChange();
         EXPECT_EQ(band.Color, 0x00FF00) << "the change reaches the band";
         EXPECT_EQ(page.Preview()->Color(), 0x00FF00) << "the preview follows the grid";
         // The page's colour selector shows the preview's colour again, not the one it was bound with.
         TColorSelector* selector = nullptr;
         // Looks through the page's direct controls and stops at the first colour selector.
         for (int i = 0; i < page.ControlCount() && !selector; ++i)
           selector = dynamic_cast<TColorSelector*>(page.Controls(i));
         ASSERT_NE(selector, nullptr) << "the design dialogs make the band page's selectors";
         EXPECT_EQ(selector->Button()->Color(), 0x00FF00);
         // Would bring back 0x0000FF if the preview still held the colour the page was loaded
         // with, so this also guards the preview's update above.
         page.ApplyChanges();
         EXPECT_EQ(band.Color, 0x00FF00) << "applying the untouched preview keeps the change";
       }},
      {"scheme's attribute placing leaves out what the constructor form places",
       [&] {
         const TType* goods = StarterType(kSampleGoodsClass);
         ASSERT_NE(goods, nullptr);
         const TAttr* name = goods->FindAttrByName(kSampleGoodsName);
         const TAttr* price = goods->FindAttrByName(kSampleGoodsPrice);
         ASSERT_NE(name, nullptr);
         ASSERT_NE(price, nullptr);
         const int32_t IDT = goods->IDT;
         // A constructor form of the goods showing their name, selected by the designer.
         TConstructForm form(nullptr);
         auto* field = new TConstructAttr(&form);
         field->SetParentEntity(&form);
         field->SetAttrAddr(new TOMAttrAddr(IDT, name->IDA, 0));
         // The selected constructor form is what the place analysis has to find. The scheme editor
         // below is not given the form in any way.
         session_->Selection().SetPrimary(&form);
         TKxschemeEditorCustom editor(std::make_unique<TKxschemeManager>());
         editor.SetStore(std::make_unique<TKxschemeStdStore>());
         TKxSchemeElementCustom* box =
             editor.Manager().PlaceElement(editor.Root(), editor.Manager().NewClassElement(IDT), nullptr);
         ASSERT_NE(box, nullptr);
         editor.Selection().Add(box->Id);
         // What a scheme action can do depends on the selected boxes, so the available actions are
         // worked out again after the box is selected and before one is looked up.
         editor.RefreshAvailableActions();
         TKxschAction* place = editor.FindAvailableAction(TKxschActionPutAttr::StaticClass());
         ASSERT_NE(place, nullptr);
         // Filled in by the step inside the modal loop and checked after it. If the step never got
         // to the tree, nameOffered would stay false and look right with the designer, but
         // priceOffered would also be false and fail.
         bool nameOffered = false, priceOffered = false;
         WhileModal([&] { EXPECT_NO_THROW(place->Execute(*editor.Params())); },
                    {[&] {
                      auto* dialog = ShownDialog<TOMPlaceEntityDialog>();
                      ASSERT_NE(dialog, nullptr);
                      const TOMAttrAddr nameAddr(IDT, name->IDA, 0), priceAddr(IDT, price->IDA, 0);
                      nameOffered = FindEntityTreeItem(*dialog->Tree(), &nameAddr) != nullptr;
                      TKxCustomTreeItem* item = FindEntityTreeItem(*dialog->Tree(), &priceAddr);
                      priceOffered = item != nullptr;
                      dialog->Tree()->SelectItem(item);
                      dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
                    }});
         // With the designer, the analysis sees the name on the constructor form and the dialog
         // leaves it out. Without it nothing is known about the form, so the name is offered like
         // the price.
         EXPECT_EQ(nameOffered, !Designer()) << "the name is on the constructor form";
         EXPECT_TRUE(priceOffered);
         ASSERT_EQ(box->ChildCount(), 1) << "the chosen attribute placed in the class's box";
         // A box's children are numbered from 1, so the single child is GetChild(1).
         auto* placed = dynamic_cast<TKxSchemeEntityAttr*>(box->GetChild(1)->Entity.get());
         ASSERT_NE(placed, nullptr);
         EXPECT_EQ(placed->IDT, IDT);
         EXPECT_EQ(placed->IDA, price->IDA);
         // Lets go of the constructor form, a local of this road, before it is destroyed.
         SelectDesktop();
       }},
      // Last: it makes the goods' name a script's result for the rest of the session.
      {"value source's script constant edits in the designer's script editor",
       [&] {
         TLogCapture log;
         const TType* goods = StarterType(kSampleGoodsClass);
         ASSERT_NE(goods, nullptr);
         const TAttr* name = goods->FindAttrByName(kSampleGoodsName);
         ASSERT_NE(name, nullptr);
         const TFuncManager& registry = TFuncManager::Instance();
         const TClassInfo* script =
             registry.GetClass(kFuncKindIncoming, registry.IndexOfClassName("TInFunc_Script", kFuncKindIncoming));
         ASSERT_NE(script, nullptr);
         // The published constructor is reached through its general face; the cast gives the
         // concrete class, whose Alter and SetInFunc are needed to change the attribute.
         auto* published = dynamic_cast<TMetaConstructor*>(GetMetaConstructor());
         ASSERT_NE(published, nullptr);
         TMetaConstructor& constructor = *published;
         const int32_t IDT = goods->IDT, IDA = name->IDA;
         ASSERT_NO_THROW(constructor.Alter([&] { constructor.SetInFunc(IDT, IDA, 2, script); }));
         auto source = TVCustomStdSource::CreateParam<TVSourceFunc>(std::make_unique<TElemAddr>(IDT, IDA, 0), 1, 2);
         // The source is built by hand as a constant whose parameter 1 holds the script text, so
         // the dialog should open in script mode with "Result := 1;" in it.
         source->SetFunc(registry.IndexOfClassName("TAtomConstSourceFunc", kFuncKindSource));
         auto text = std::make_unique<TAtomString>();
         text->SetText("Result := 1;");
         source->GetFuncProps().SetParam(1, std::move(text));
         bool ok = false;
         WhileModal([&] { EXPECT_NO_THROW(ok = ShowValueSourceDialog(*source, nullptr, nullptr)); },
                    {[&] {
                       // Looking and editing is one step and pressing OK is the next, a tick
                       // later. The early return without the designer, or a failed assertion here,
                       // therefore still leaves the dialog to be closed by the second step.
                       auto* dialog = ShownDialog<TOMConstSourceDialog>();
                       ASSERT_NE(dialog, nullptr);
                       EXPECT_EQ(dialog->Mode(), TOMConstSourceDialog::cmScript);
                       if (!Designer()) {
                         EXPECT_EQ(dialog->ScriptEditor(), nullptr);
                         EXPECT_EQ(dialog->ScriptError(), kNoScriptEditorWithoutDesigner);
                         return;
                       }
                       ASSERT_NE(dialog->ScriptEditor(), nullptr);
                       auto* editor = dynamic_cast<TScriptEditor*>(&dialog->ScriptEditor()->Panel());
                       ASSERT_NE(editor, nullptr) << "the designer's own editor";
                       EXPECT_EQ(editor->ClassIDT, IDT) << "the scripts start from the goods";
                       TScriptTextPanel* panel = editor->PanelOf(kConstScriptPath);
                       ASSERT_NE(panel, nullptr);
                       EXPECT_EQ(panel->Editor().Text(), "Result := 1;");
                       panel->Editor().SetText("Result := 2;");
                     },
                     [&] {
                       // The dialog may already be gone or may never have opened. The step then
                       // does nothing, and the check that the source was applied reports it.
                       if (auto* dialog = ShownDialog<TOMConstSourceDialog>())
                         dialog->DialogAction(TKxCustomDialog::daOk)->Execute();
                     }});
         EXPECT_TRUE(ok) << "applied";
         // OK without an editor still counts as applied, but the constant has to stay as it was
         // and not be lost.
         EXPECT_EQ(StoredConstant(*source), Designer() ? "Result := 2;" : "Result := 1;");
         // Works both ways: the line must be in the log without the designer and must be absent
         // with it.
         EXPECT_EQ(Logged(log, kValueSourceDialogsChannel, kNoScriptEditorWithoutDesigner), !Designer());
       }},
  };
  for (const TRoad& road : roads) {
    SCOPED_TRACE(std::string(road.what) + (Designer() ? " (designer)" : " (no designer)"));
    road.run();
  }
}

// Bool() gives false first, so the run without the tools comes before the one with them and the
// second depends on the first one's TearDown. The suite has no prefix, and the function supplies
// the readable end of each test name.
INSTANTIATE_TEST_SUITE_P(, DesignerServices, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithTheDesigner" : "WithoutTheDesigner";
                         });


// The report mappers answer for the designer's own actions: the data-source list ("ShowDSProps") and
// the entity placing ("PlaceAction"), as the real plugins register them.
TEST_F(StarterSessionTest, TheReportMappersAllowAndDenyTheDesignersOwnDataSourceAndPlacingActions) {
  MakeStarter();
  OpenDesktop();
  session_->SetDesignMode(true);
  backend_->RunUntilIdle();
  session_->UpdateDesignActions();
  // Both actions are looked up once and used through the whole loop below, which relies on later
  // updates changing the visibility of these same objects.
  TKxCustomAction* dsProps = session_->DesignActions().FindByName(kShowDSPropsActionName);
  TKxCustomAction* place = session_->DesignActions().FindByName(kPlaceEntityActionName);
  ASSERT_NE(dsProps, nullptr);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(dsProps->Caption(), "Предоставляемые источники данных"_cp);
  EXPECT_EQ(dsProps->ImageName(), "ds");
  EXPECT_EQ(place->Caption(), "Разместить сущность"_cp);

  TReportPage page(nullptr);
  const auto band = [](uint8_t type) {
    auto panel = std::make_unique<TReportPanel>(nullptr);
    panel->SetPanelType(type);
    return panel;
  };
  // These owners keep the bands alive while the cases below hold plain pointers to them.
  const auto mainBand = band(rptMain), line = band(rptLine), header = band(rptHeader), title = band(rptTopRunTitle);
  TReportDecor decor(nullptr);
  TReportTable table(nullptr);
  TRepTextPage textPage(nullptr);
  TRepTextLine textLine(nullptr);
  // One entity to select and the visibility expected of each action. Across the cases both actions
  // get both answers, so a mapper that always allowed or always denied would fail.
  struct TCase {
    const char* what;
    TScenarioEntity* selected;
    bool dsProps, place;
  };
  for (const TCase& c : {TCase{"report page", &page, true, false}, TCase{"main band", mainBand.get(), true, true},
                         TCase{"data line", line.get(), false, true}, TCase{"table header", header.get(), false, true},
                         TCase{"top running title", title.get(), true, true}, TCase{"label", &decor, false, true},
                         TCase{"table", &table, true, false}, TCase{"text page", &textPage, true, false},
                         TCase{"text line", &textLine, true, true}}) {
    session_->Selection().SetPrimary(c.selected);
    // Selecting alone does not show the new answer: the mappers run in this call and set the
    // visibility read below.
    session_->UpdateDesignActions();
    EXPECT_EQ(dsProps->Visible(), c.dsProps) << c.what;
    EXPECT_EQ(place->Visible(), c.place) << c.what;
  }
  // The selection still points at the last case's entity, a local of this test, so it is cleared
  // before the locals are destroyed.
  session_->Selection().SetPrimary(nullptr);
}

// A designer's session opening converts through the designer: in a folder whose users log in locally
// the designer's forms file starts as a copy of the users'. Without the
// designer's tools the session still opens, on the designer's own new forms file.
class DesignerSessionOpening : public StarterSessionTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The configuration read for this test's folder is dropped at the end, so that the next test
  // reads the settings of its own folder.
  void TearDown() override {
    StarterSessionTest::TearDown();
    FreeAppConfig();
  }
};

TEST_P(DesignerSessionOpening, ConvertsThroughTheDesignerAndOpensWithoutIt) {
  MakeStarter();
  FreeAppConfig();  // the starter's folder's settings, written after they were first read
  IDesignerTools* installed = DesignerTools();
  ASSERT_NE(installed, nullptr);
  // The tools have to go before the session starts, because the conversion belongs to the opening
  // and would be over by the time a session exists.
  if (!GetParam()) InstallDesignerTools(nullptr);
  app_ = std::make_unique<TClientApplication>(nullptr);
  app_->Initialize();
  EXPECT_NO_THROW(app_->StartSession(true, {"designer", "830517", 2}));
  auto* session = dynamic_cast<TClientSession*>(app_->GetClientSession());
  ASSERT_NE(session, nullptr);
  ASSERT_NE(session->DesktopEntity(), nullptr);
  // The designer's forms file starts as a copy of the users' (and grows as the session stores into it),
  // or is the designer's own new, nearly empty one.
  const std::filesystem::path folder = platform::ToOsPath(GetGlobalInfo().ScenarioPath());
  // Both sizes are taken while the session is open, so the designer's file may already hold more
  // than was copied.
  const auto designerSize = std::filesystem::file_size(folder / "ScenarioDesigner.stg");
  const auto usersSize = std::filesystem::file_size(folder / "Scenario.stg");
  // Two truth values are compared. If the users' file has 100 KB, a copy grown to 104 KB gives
  // true, as expected with the designer; a new file of 8 KB gives false, as expected without it.
  EXPECT_EQ(designerSize >= usersSize, GetParam()) << designerSize << " against the users' " << usersSize;
  InstallDesignerTools(installed);
}

INSTANTIATE_TEST_SUITE_P(, DesignerSessionOpening, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithTheDesigner" : "WithoutTheDesigner";
                         });

}  // namespace
}  // namespace kx::testing
