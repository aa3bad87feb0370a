// The property editor in a local client session: the F11 dialog over the designer selection, the property
// tools on a toolbar, the once-a-second refresh on the UI clock, and what only a designer gets. The
// adapters are small ones of the test's own over two entity classes: captions on both, a colour on the
// label only.
#include "designer/prop_editor_plugin.h"

#include <algorithm>

#include "controls/dialogs.h"
#include "controls/dock_toolbar.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_form.h"
#include "controls/scroll_box.h"
#include "designer/kx_prop_editor.h"
#include "designer/property_framework.h"
#include "designer/std_prop_editors.h"
#include "designer/std_props.h"
#include "foundation/tests/log_capture.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "platform/ui/messages.h"
#include "scenario/main_form.h"
#include "scenario/sc_selection.h"
#include "scenario/scenario_entity.h"
#include "scenario/tests/session_fixture.h"
#include "scenario/toolbars.h"

namespace kx::testing {
namespace {

using props::TComPropCustom;
using props::TCPropInteger;
using props::TCPropString;

constexpr std::string_view kPETCaptionId = "1A2B3C4D5E6F40718293A4B5C6D7E8F9";
constexpr std::string_view kPETColorId = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

// The plain entity has a caption and no colour, which makes it the one that takes the colour out
// of a mixed selection.
class TPETEntity : public TScenarioEntity {
  KX_CLASS(TPETEntity, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  std::string Caption;
};

class TPETLabel : public TPETEntity {
  KX_CLASS(TPETLabel, TPETEntity)
 public:
  using TPETEntity::TPETEntity;
  int32_t Color = 0;
};

// Serves the label too, since Supports casts to the base class. The pointer caption_ is kept to
// recognise the property when a read or a write comes in.
class TPETCaptionAdapter : public props::TComPropAdapter {
  KX_CLASS(TPETCaptionAdapter, props::TComPropAdapter)
 public:
  TPETCaptionAdapter() {
    // The "%01 " in front is an order prefix. The property tool has to show the caption without
    // it.
    caption_ = TComPropCustom::Create<TCPropString>(kPETCaptionId, "%01 Заголовок"_cp, "", "Текст"_cp);
    AddProperties({caption_});
  }
  static bool Supports(TObject* e) { return dynamic_cast<TPETEntity*>(e) != nullptr; }
  void ReadFromEntity(TComPropCustom& p) override {
    // Compares addresses, not ids: the property handed in must be the very one this adapter made,
    // and others are ignored.
    if (&p == caption_) caption_->SetValue(dynamic_cast<TPETEntity&>(*Entity()).Caption);
  }
  void WriteToEntity(TComPropCustom& p) override {
    if (&p == caption_) dynamic_cast<TPETEntity&>(*Entity()).Caption = caption_->Value;
  }

 private:
  TCPropString* caption_;
};

class TPETColorAdapter : public props::TComPropAdapter {
  KX_CLASS(TPETColorAdapter, props::TComPropAdapter)
 public:
  TPETColorAdapter() {
    // The backslash divides the category into levels. The property tool puts its own root in
    // front, giving "Свойства\\Визуальные\\Цвет".
    color_ = TComPropCustom::Create<TCPropInteger>(kPETColorId, "Цвет фона"_cp, "color", "Визуальные\\Цвет"_cp);
    AddProperties({color_});
  }
  // Accepts the label and not its base, so a selection with a plain entity in it has no common
  // colour.
  static bool Supports(TObject* e) { return dynamic_cast<TPETLabel*>(e) != nullptr; }
  void ReadFromEntity(TComPropCustom& p) override {
    if (&p == color_) color_->SetValue(dynamic_cast<TPETLabel&>(*Entity()).Color);
  }
  void WriteToEntity(TComPropCustom& p) override {
    if (&p == color_) dynamic_cast<TPETLabel&>(*Entity()).Color = color_->Value;
  }

 private:
  TCPropInteger* color_;
};

class PropEditorPluginTest : public SessionFixture {
 protected:
  // The property manager with its adapters and the plugin class are registered before a test makes
  // the program, because the plugin comes into being with the program and builds its tools from
  // those adapters.
  void SetUp() override {
    SessionFixture::SetUp();
    props::StartPropMan();
    props::PropMan()->RegisterAdapters<TPETCaptionAdapter, TPETColorAdapter>();
    PluginClasses().RegisterClasses({&TPropEditorPlugin::StaticClass()});
  }
  // The order matters. The entities go while the session can still hear of it, then the program
  // with its plugin, and the property manager last of these, since the plugin works on it.
  void TearDown() override {
    for (TPETEntity* e : entities) e->Free();
    entities.clear();
    app.reset();
    props::EndPropMan();
    SessionFixture::TearDown();
  }
  TPropEditorPlugin* Plugin() const {
    return dynamic_cast<TPropEditorPlugin*>(app->FindPlugin(TPropEditorPlugin::StaticClass()));
  }
  template <class T>
  T* Make(std::string_view caption) {
    // Made without an owner and noted in entities, which is what frees it in TearDown. A test must
    // not free it itself.
    auto* e = new T(nullptr);
    e->Caption = std::string(caption);
    entities.push_back(e);
    return e;
  }
  // Selects exactly these entities and lets the posted change run.
  void Select(std::initializer_list<TPETEntity*> selected) {
    // Takes out the first item until none is left, so no index has to be corrected as the list
    // shrinks. The plugin hears of the change through a posted message, which Run delivers.
    TScenarioSelection& selection = ClientSession()->Selection();
    while (selection.GetCount() > 0) selection.Remove(selection.GetItem(0));
    for (TPETEntity* e : selected) selection.Add(e);
    Run();
  }
  // Places the tool on a new toolbar with a panel; answers its control.
  TKxCustomPanel* Place(TSCTBTool* tool) {
    // Each call makes a further toolbar with the same caption. The last test finds its toolbar
    // again by that caption.
    TSCToolbarManager& manager = ClientSession()->ToolbarManager();
    auto* toolbar = new TSCToolbar(nullptr);
    toolbar->SetCaption("Тест"_cp);
    manager.AddToolbar(toolbar);
    TToolLink* link = TToolLink::Create(tool, toolbar);
    toolbar->CreatePanel();
    link->CreateControl();
    return link->Control();
  }
  props::TPropEditorPanel* Grid(TPropEditorPlugin& plugin) const {
    TKxPropHostDialog* dialog = plugin.Dialog();
    // Null both when no dialog is open and when its panel is not a property grid, so callers
    // assert before using it.
    return dialog ? dynamic_cast<props::TPropEditorPanel*>(dialog->Panel()) : nullptr;
  }
  static std::string GridCaption(props::TPropEditorPanel& grid) {
    // Looks the row up anew on each call, because the rows may be rebuilt after a change. The text
    // "<no row>" makes a missing row show up as a failed comparison and not as a crash.
    props::TPropRecord* row = grid.FindRow(kPETCaptionId);
    auto* copy = row ? dynamic_cast<TCPropString*>(row->Prop) : nullptr;
    return copy ? copy->Value : "<no row>";
  }
  static TUserLoginInfo User() { return {"user", "", 1}; }

  std::vector<TPETEntity*> entities;
};

// Runs one program through three states: no session, a designer's session and a user's session.
// The action and the tools have to follow each change.
TEST_F(PropEditorPluginTest, OnlyADesignerGetsTheEnabledActionAndThePropertyTools) {
  MakeInitializedApp();
  TPropEditorPlugin* plugin = Plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(PropEditorPlugin(), plugin);
  TKxAction* action = plugin->EditorAction();
  EXPECT_EQ(action->Caption(), std::string("Редактор свойств"_cp));
  EXPECT_EQ(action->Name(), "A637EC816C16E4FE58708C2B5BEEB31F4");
  EXPECT_EQ(action->ShortCut(), platform::ShortCut(platform::VK_F11, 0));
  EXPECT_EQ(action->ImageName(), "object::::view");
  EXPECT_FALSE(action->Enabled()) << "no session yet";

  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(action->Enabled());
  const TToolList& tools = ClientSession()->ToolbarManager().Tools();
  EXPECT_NE(TSCTBTool::FindTool(tools, std::string(kActionToolPrefix) + std::string(kPropEditorActionName)), nullptr)
      << "the action is a tool too";
  // The two adapters declare one property each, and the tools are counted by property id and not
  // by entity class.
  ASSERT_EQ(plugin->Tools().size(), 2u) << "one tool per property id";
  auto* color = dynamic_cast<TPropTool*>(TSCTBTool::FindTool(tools, kPETColorId));
  auto* caption = dynamic_cast<TPropTool*>(TSCTBTool::FindTool(tools, kPETCaptionId));
  ASSERT_NE(color, nullptr);
  ASSERT_NE(caption, nullptr);
  std::string text;
  caption->GetCaption(text);
  EXPECT_EQ(text, std::string("Заголовок"_cp)) << "without the order prefix";
  color->GetCategory(text);
  EXPECT_EQ(text, std::string("Свойства\\Визуальные\\Цвет"_cp));
  color->GetImageName(text);
  EXPECT_EQ(text, "color");
  // Nothing is selected yet, so there is no common property that could switch the tool on.
  EXPECT_FALSE(color->Enabled());
  EXPECT_FALSE(color->Prop()->Enabled()) << "the property follows its tool";

  // The end of the session takes the tools away, so the pointers color and caption must not be
  // used from here on.
  app->StopSession();
  EXPECT_FALSE(action->Enabled());
  EXPECT_TRUE(plugin->Tools().empty());
  EXPECT_EQ(plugin->AllProperties(), nullptr);

  // The user logs in on the same program.
  ASSERT_EQ(StartError(User()), "");
  EXPECT_FALSE(action->Enabled());
  EXPECT_TRUE(plugin->Tools().empty());
  const TToolList& catalogue = ClientSession()->ToolbarManager().Tools();
  for (std::string_view id : {kPETCaptionId, kPETColorId})
    EXPECT_EQ(TSCTBTool::FindTool(catalogue, id), nullptr) << id;
  // The action is disabled, but Execute is called directly to see that the plugin itself turns a
  // user down and does not rely on the disabled button.
  action->Execute();
  EXPECT_EQ(plugin->Dialog(), nullptr) << "a user opens no dialog, even by a direct call";
}

// Follows one edit from the row's edit control to both entities and back into the grid, then the
// life of the dialog: brought back, closed, opened again and closed by the session's end.
TEST_F(PropEditorPluginTest, AnEditInTheDialogChangesEverySelectedControlAndF11BringsTheDialogBack) {
  MakeInitializedApp();
  app->MainForm()->Show();  // the windows on its desktop take the focus in turn
  ASSERT_EQ(StartError(Designer()), "");
  TPropEditorPlugin* plugin = Plugin();
  // Both labels start with the same caption, so the grid has one common value to show.
  TPETLabel* first = Make<TPETLabel>("Цена"_cp);
  TPETLabel* second = Make<TPETLabel>("Цена"_cp);
  Select({first, second});

  plugin->EditorAction()->Execute();
  TKxPropHostDialog* dialog = plugin->Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->Visible());
  EXPECT_EQ(dialog->Parent(), app->GetDesktop());
  EXPECT_EQ(dialog->GetCaption()->Text(), std::string("Свойства объекта"_cp));
  EXPECT_EQ(dialog->Buttons(), 0) << "no button row";
  props::TPropEditorPanel* grid = Grid(*plugin);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->SelectionProps(), plugin->SelectionProps()) << "the grid shows the plugin's selection";
  EXPECT_EQ(grid->HeaderLabel()->Text().Text(), std::string("Выделено 2 объектов"_cp));
  EXPECT_EQ(GridCaption(*grid), std::string("Цена"_cp));

  // Typing into the row's edit and leaving it with acceptance commits.
  props::TPropRecord* row = grid->FindRow(kPETCaptionId);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->Editor, nullptr);
  TKxEdit& edit = dynamic_cast<props::TStringListEditor&>(*row->Editor).Edit();
  // Setting the text is typing and commits nothing yet. OnEditEnd with efAccept stands for leaving
  // the field with acceptance, and that sends the value on to both labels.
  edit.Text().SetText("Цена, руб."_cp);
  uint32_t flags = efAccept;
  edit.Text().OnEditEnd(&edit, flags);
  EXPECT_EQ(first->Caption, std::string("Цена, руб."_cp));
  EXPECT_EQ(second->Caption, std::string("Цена, руб."_cp));
  EXPECT_EQ(GridCaption(*grid), std::string("Цена, руб."_cp)) << "the dialog shows the new common value";
  ASSERT_NE(plugin->GetCommonProps(), nullptr);
  EXPECT_EQ(dynamic_cast<TCPropString&>(*props::FindProp(*plugin->GetCommonProps(), kPETCaptionId)).Value,
            std::string("Цена, руб."_cp))
      << "read back from the controls";
  // The write makes the plugin rebuild its selection properties, so the grid has to take the new
  // object. A row found before the edit should not be used after it.
  EXPECT_EQ(grid->SelectionProps(), plugin->SelectionProps()) << "rebound after the rebuild";

  // Another window in front; F11 brings the one dialog back instead of opening a second.
  auto* other = new TKxPropHostDialog(nullptr);
  // A dialog of the same host class but without a property grid, so it can cover the first without
  // being mistaken for it.
  other->SetParent(app->GetDesktop());
  other->Show();
  other->BringToFront();
  // The window order and the form manager's list are both brought up to date. The assertion after
  // it makes sure that the dialog really is behind before F11 is tried.
  FormManager().BringToFront(other);
  ASSERT_EQ(FormManager().GetForm(0), other);
  plugin->EditorAction()->Execute();
  EXPECT_EQ(plugin->Dialog(), dialog);
  EXPECT_EQ(FormManager().GetForm(0), dialog);
  // Looks at the panel inside as well as the host class, since the other dialog is a host too and
  // is still open. The count must come to 1.
  int propertyDialogs = 0;
  for (int i = 0; i < FormManager().GetCount(); ++i)
    if (auto* host = dynamic_cast<TKxPropHostDialog*>(FormManager().GetForm(i));
        host && dynamic_cast<props::TPropEditorPanel*>(host->Panel()))
      ++propertyDialogs;
  EXPECT_EQ(propertyDialogs, 1);
  other->Free();

  // Closing the dialog frees it with its binding; the plugin forgets it and F11 opens a new one.
  dialog->Close();
  // The closed dialog is freed in the message loop, so the plugin's pointer is checked after Run.
  // The local pointers dialog and grid are no longer valid from here.
  Run();
  EXPECT_EQ(plugin->Dialog(), nullptr);
  // Shows that the closed dialog's grid is no longer tied to the plugin; a connection left behind
  // would call into a freed object at the next selection.
  EXPECT_FALSE(plugin->SelectionRebuiltSignal().HasConnections());
  plugin->EditorAction()->Execute();
  ASSERT_NE(plugin->Dialog(), nullptr);
  app->StopSession();
  EXPECT_EQ(plugin->Dialog(), nullptr) << "the session's end closes it";
}

// Places the colour tool alone. The caption tool stays off the toolbars, as the contrast for a
// property the selection does have.
TEST_F(PropEditorPluginTest, APlacedToolFollowsWhetherTheSelectionHasItsProperty) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TPropEditorPlugin* plugin = Plugin();
  TPropTool* colorTool = plugin->FindTool(kPETColorId);
  TPropTool* captionTool = plugin->FindTool(kPETCaptionId);
  ASSERT_NE(colorTool, nullptr);
  TKxCustomPanel* control = Place(colorTool);
  ASSERT_NE(control, nullptr) << "the integer's toolbar editor is the tool's control";
  auto* spin = dynamic_cast<TKxSpinEdit*>(control);
  ASSERT_NE(spin, nullptr);

  TPETEntity* panel = Make<TPETEntity>("Панель"_cp);
  TPETLabel* label = Make<TPETLabel>("Метка"_cp);
  // An arbitrary value other than the default 0, so that seeing it in the spin edit proves that it
  // was read from the label.
  label->Color = 4567;
  Select({panel});
  EXPECT_FALSE(colorTool->Enabled()) << "a panel has no colour here";
  EXPECT_FALSE(control->Enabled());
  EXPECT_FALSE(colorTool->Prop()->Enabled());

  Select({label});
  EXPECT_TRUE(colorTool->Enabled());
  EXPECT_TRUE(control->Enabled());
  EXPECT_EQ(dynamic_cast<TCPropInteger&>(*colorTool->Prop()).Value, 4567);
  EXPECT_EQ(spin->Value(), 4567) << "the toolbar editor shows the label's value";
  // The label does have a caption, so a tool that went by the selection alone would be enabled
  // here. Having no toolbar link is what keeps it disabled.
  EXPECT_FALSE(captionTool->Enabled()) << "a tool on no toolbar is left alone";

  // Using the tool writes to the selection.
  auto& value = dynamic_cast<TCPropInteger&>(*colorTool->Prop());
  // The same two steps as in an editor: the value goes into the tool's property, and Changed()
  // passes it to the selected entities.
  value.Value = 99;
  colorTool->Prop()->Changed();
  EXPECT_EQ(label->Color, 99);

  Select({label, panel});
  EXPECT_FALSE(colorTool->Enabled()) << "the panel takes the colour out of the common properties";

  // The toolbar's panel going first takes the editor's control with it, and later values must not reach
  // it; shown again, the toolbar gets a new editor that shows the current value.
  Select({label});
  // The link outlives the panel and keeps the toolbar, but its control is gone. The pointers
  // control and spin must not be used after this.
  TSCToolbar* toolbar = colorTool->GetLink(0)->Toolbar();
  toolbar->DestroyPanel();
  EXPECT_EQ(colorTool->GetLink(0)->Control(), nullptr);
  // The colour changes while no editor exists. Emptying the selection and choosing the label again
  // makes the plugin read the new value with no control there to receive it.
  label->Color = 777;
  Select({});
  Select({label});
  // Here CreatePanel makes the link's control as well, without a separate CreateControl. The new
  // editor has to take 777 from the property, as no further change will bring it.
  toolbar->CreatePanel();
  auto* again = dynamic_cast<TKxSpinEdit*>(colorTool->GetLink(0)->Control());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Value(), 777);
  EXPECT_TRUE(again->Enabled());
}

TEST_F(PropEditorPluginTest, TheTimerRunsWhileThereAreCommonPropertiesAndBringsOutsideChangesWithinOneTick) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TPropEditorPlugin* plugin = Plugin();
  EXPECT_EQ(plugin->RefreshTimer().Interval(), 1000u);
  EXPECT_FALSE(plugin->RefreshTimer().Enabled());
  TPETLabel* label = Make<TPETLabel>("Было"_cp);
  TKxCustomPanel* control = Place(plugin->FindTool(kPETColorId));
  auto* spin = dynamic_cast<TKxSpinEdit*>(control);
  ASSERT_NE(spin, nullptr);
  Select({label});
  plugin->EditorAction()->Execute();
  props::TPropEditorPanel* grid = Grid(*plugin);
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(plugin->RefreshTimer().Enabled());

  // Written straight into the entity, so nobody is told. The refresh timer is the one way the grid
  // and the toolbar editor can learn of it.
  label->Caption = "Стало"_cp;
  label->Color = 321;
  // With an interval of 1000 milliseconds, 999 stops just short of the tick and the single
  // millisecond after it completes it.
  backend->Advance(999);
  EXPECT_EQ(GridCaption(*grid), std::string("Было"_cp)) << "not before the tick";
  backend->Advance(1);
  EXPECT_EQ(GridCaption(*grid), std::string("Стало"_cp));
  EXPECT_EQ(spin->Value(), 321);

  // The dialog stays open through this: the grid remains bound and shows the text for an empty
  // selection.
  Select({});
  EXPECT_FALSE(plugin->RefreshTimer().Enabled()) << "an empty selection stops the timer";
  EXPECT_EQ(grid->HeaderLabel()->Text().Text(), std::string("Ничего не выделено"_cp));
  EXPECT_EQ(plugin->GetCommonProps(), nullptr);
  EXPECT_FALSE(plugin->FindTool(kPETColorId)->Enabled());
}

TEST_F(PropEditorPluginTest, WritingAnIdTheSelectionLacksIsLoggedAndChangesNothing) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TPropEditorPlugin* plugin = Plugin();
  TPETEntity* panel = Make<TPETEntity>("Панель"_cp);
  Select({panel});
  TLogCapture log;
  // A property that belongs to no adapter and no selection, so the test owns it. Its id is the
  // colour's, which the selected plain entity does not have.
  std::unique_ptr<TComPropCustom> stray(TComPropCustom::Create<TCPropInteger>(kPETColorId, "Цвет фона"_cp, "", ""));
  dynamic_cast<TCPropInteger&>(*stray).Value = 5;
  plugin->WriteValue(*stray);
  EXPECT_EQ(panel->Caption, std::string("Панель"_cp));
  const std::vector<std::string> lines = log.Get();
  // The rfind from position 0 tests whether the line begins with the prefix. Other lines may be
  // logged as well; one that names the id is enough.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("DP_PropEditor: ", 0) == 0 && line.find(std::string(kPETColorId)) != std::string::npos;
  })) << lines.size();
  // A write that found no target must not leave the plugin without its common properties, so the
  // caption has to be there still.
  ASSERT_NE(plugin->GetCommonProps(), nullptr) << "the selection is rebuilt all the same";
  EXPECT_NE(props::FindProp(*plugin->GetCommonProps(), kPETCaptionId), nullptr);
}

// A user's session has no property tools: it shows the designer's toolbar without them, and its save at
// the end keeps them in the stored layout, so the designer finds the tool placed after the restart.
TEST_F(PropEditorPluginTest, APlacedPropertyToolOutlivesAUsersSessionBetweenTheDesignersOnes) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  Place(Plugin()->FindTool(kPETColorId));
  // Ending the session stores the toolbar layout, with the link to the colour tool in it.
  app->StopSession();

  ASSERT_EQ(StartError(User()), "");
  // Asks the current session's manager at each call, because a new session brings its own toolbars
  // and a pointer from the last one is of no use.
  const auto toolbarOf = [this](std::string_view caption) -> TSCToolbar* {
    TSCToolbarManager& manager = ClientSession()->ToolbarManager();
    for (int i = 0; i < manager.GetToolbarCount(); ++i)
      if (manager.GetToolbar(i)->Caption() == caption) return manager.GetToolbar(i);
    return nullptr;
  };
  TSCToolbar* seen = toolbarOf("Тест"_cp);
  ASSERT_NE(seen, nullptr);
  // The toolbar itself is there, so the layout was read and just the link to the unknown tool was
  // left out.
  EXPECT_EQ(seen->GetLinkCount(), 0) << "the user gets no property tool";
  app->StopSession();

  ASSERT_EQ(StartError(Designer()), "");
  TSCToolbar* again = toolbarOf("Тест"_cp);
  ASSERT_NE(again, nullptr);
  // The user's session stored the layout in between. The link can be here only if that save kept
  // an entry whose tool the session did not have.
  ASSERT_EQ(again->GetLinkCount(), 1);
  // The tools were made anew with this session, so the link is compared with the plugin's present
  // tool and not with the one placed at the start.
  EXPECT_EQ(again->GetLink(0)->Tool(), Plugin()->FindTool(kPETColorId));
}

}  // namespace
}  // namespace kx::testing
