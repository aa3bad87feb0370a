// The starter application's desktop as a user's local session opens it: the design-form plugin builds a
// desktop entity inside the session's desktop, with its label, its own data source and its selections
// fetched; the refresh action and the automatic refresh follow run mode.
#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/starter_app.h"
#include "app/starter_layout.h"
#include "app/tests/starter_session.h"
#include "foundation/tests/log_capture.h"
#include "app/startup.h"
#include "controls/button.h"
#include "controls/desktop_panel.h"
#include "controls/dialogs.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/dock_toolbar.h"
#include "controls/docking.h"
#include "controls/file_open_dialog.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "dataparts/action_buttons.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/dp_calc.h"
#include "dataparts/dp_grid.h"
#include "dataparts/dp_image.h"
#include "dataparts/grid_image.h"
#include "dataparts/dp_var.h"
#include "dataparts/grid_columns.h"
#include "dataparts/grid_multi_field.h"
#include "dataparts/modal_form_caller.h"
#include "dataparts/ref_buttons.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "dataparts/std_buttons.h"
#include "engine/data_starter.h"
#include "objmodel/declaration.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/file_services.h"
#include "values/atoms.h"
#include "values/kx_bitmap.h"
#include "values/path_atoms.h"
#include "values/picture_codecs.h"
#include "values/picture_files.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "values/atoms.h"
#include "values/typed_values.h"
#include "platform/codepage.h"
#include "platform/dir.h"
#include "platform/pipes.h"
#include "platform/process.h"
#include "platform/scope_exit.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/graphics.h"
#include "platform/ui/headless.h"
#include "platform/file_io.h"
#include "plugins/blob_attr.h"
#include "storage/blob_store.h"
#include "engine/transaction_engine.h"
#include "plugins/blob_store_plugin.h"
#include "plugins/calculator.h"
#include "plugins/user_help.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/ds_links.h"
#include "scenario/designer_faces.h"
#include "scenario/dialog_parent.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"
#include "scenario/toolbars.h"

namespace kx {
namespace {

class StarterDesktop : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
  }

  // The model's variable of the discount.
  static int32_t FindDiscountIndex() {
    for (TOMCustomVar* var = nullptr; GetOMGlobal().NextVar(var);)
      if (var->GetName() == kSampleDiscountVar) return var->Index;
    return 0;
  }

  // The desktop's button of the class.
  template <class B>
  B* DesktopButton() {
    for (int32_t i = 0; i < desktop_->GetChildCount(); ++i)
      if (auto* button = dynamic_cast<B*>(desktop_->GetChild(i))) return button;
    return nullptr;
  }
  void ClickButton(TDActionButton& button) {
    TKxButton* control = button.Button();
    backend_->Click(control->ClientToScreen(TPoint{control->Width() / 2, control->Height() / 2}));
    backend_->RunUntilIdle();
  }
  // Runs `action` while the steps run one per 50 ms tick inside whatever modal loop it opens.
  void RunWithSteps(const std::function<void()>& action, std::vector<std::function<void()>> steps) {
    backend_->SetAutoAdvance(true);
    size_t next = 0;
    const uint32_t timer = platform::Application->AddTimer(50, [&] {
      if (next < steps.size()) steps[next++]();
    });
    action();
    platform::Application->RemoveTimer(timer);
    backend_->RunUntilIdle();
    EXPECT_EQ(next, steps.size()) << "every step ran";
  }
  TKxMessageBox* MessageBox() {
    for (int i = 0; i < app_->MainForm()->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(app_->MainForm()->Controls(i))) return box;
    return nullptr;
  }
  // The open data form of the type, the last opened first.
  template <class F>
  F* OpenForm() {
    for (int32_t i = session_->GetOpenFormCount() - 1; i >= 0; --i)
      if (auto* form = dynamic_cast<F*>(session_->GetOpenForm(i))) return form;
    return nullptr;
  }
  // The edit field of the form whose caption label says `caption`.
  static TDEditField* FieldCaptioned(TCustomScenarioEntity& form, std::string_view caption) {
    for (int32_t i = 0; i < form.GetChildCount(); ++i)
      if (auto* edit = dynamic_cast<TDEditField*>(form.GetChild(i)); edit && edit->Link().GetFollowerCount() > 0)
        if (auto* label = dynamic_cast<TDecorLabel*>(edit->Link().GetFollower(0)); label && label->GetCaption() == caption)
          return edit;
    return nullptr;
  }
  template <class B>
  static B* FormChild(TCustomScenarioEntity& form) {
    for (int32_t i = 0; i < form.GetChildCount(); ++i)
      if (auto* button = dynamic_cast<B*>(form.GetChild(i))) return button;
    return nullptr;
  }
  // The desktop's list of goods (by its name: other parts have data sources of their own).
  TClDataSource* GoodsSource() {
    for (TCustomDataSource* source : desktop_->OwnDataSources())
      if (source->GetName() == kSampleGoodsSourceName) return dynamic_cast<TClDataSource*>(source);
    return nullptr;
  }
  // Shows the desktop and moves the goods list to the row; the list, none.
  TClDataSource* ShowDesktopAtGood(int32_t row) {
    app_->MainForm()->Show();
    backend_->RunUntilIdle();
    TClDataSource* goods = GoodsSource();
    if (goods) {
      goods->Navigate(0, row);
      backend_->RunUntilIdle();
    }
    return goods;
  }
  TDGrid* GoodsGrid() {
    for (int32_t i = 0; i < desktop_->GetChildCount(); ++i)
      if (auto* grid = dynamic_cast<TDGrid*>(desktop_->GetChild(i))) return grid;
    return nullptr;
  }
  static std::string GridText(TDGrid& grid, int32_t column, int32_t row) {
    TGridCell* c = grid.Ctrl()->CellAt({column, row});
    return c ? c->GetText().Text() : std::string("<none>");
  }
  std::string GridCell(int32_t column, int32_t row) {
    TGridCell* c = GoodsGrid()->Ctrl()->CellAt({column, row});
    return c ? c->GetText().Text() : std::string("<none>");
  }
  // Types the text into the field and presses Enter.
  void TypeInto(TDEditField& field, const std::string& utf8, uint16_t leaveKey = platform::VK_RETURN) {
    auto* edit = field.Edit();
    backend_->Click(edit->ClientToScreen(TPoint{edit->Width() / 3, edit->Height() / 2}));
    backend_->RunUntilIdle();
    backend_->PressKey(platform::VK_END);
    backend_->PressKey(platform::VK_HOME, ssShift);
    backend_->TypeText(utf8);
    backend_->PressKey(leaveKey);
    backend_->RunUntilIdle();
  }
  // The stored goods, read in a designer start after the session ended.
  std::vector<std::string> StoredGoods() {
    app_->StopSession();
    DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
    std::vector<std::string> lines = StarterGoodsLines();
    DataStarter()->Stop();
    return lines;
  }

};

TEST_F(StarterDesktop, OpensInsideTheSessionsDesktopWithItsLabelAndFetchedSelections) {
  EXPECT_EQ(session_->GetOpenFormCount(), 1);
  TKxDesktopPanel* panel = desktop_->Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Parent(), session_->DesktopPanel());
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(panel->Caption(), "Рабочий стол \"Рабочий стол\""_cp);
  EXPECT_EQ(panel->DesktopPainter(), &session_->Painter());
  // The welcome label, then the sample's fields: four text fields and the combo each with its caption
  // label, and the check box with its own caption.
  // The calculator fields and the variable's field follow, each with its caption; then the goods grid
  // and the photo field. The goods grid is followed by «Создать», «Изменить» and «Удалить», then the two
  // report buttons, the data tree, «Поставки» and «Склад»; the icon «Поставщики» with its caption label
  // comes; over the grid the supplier's goods count with its caption, «Пересчет» and the search box
  // with its caption; then the help button at the top right last.
  ASSERT_EQ(desktop_->GetChildCount(), 36);
  auto* helpButton = dynamic_cast<TUserHelpButton*>(desktop_->GetChild(35));
  ASSERT_NE(helpButton, nullptr);
  EXPECT_EQ(helpButton->FileName, "#1");
  std::vector<std::string> captions;
  int edits = 0;
  for (int32_t i = 1; i < desktop_->GetChildCount(); ++i) {
    TScenarioEntity* child = desktop_->GetChild(i);
    if (auto* edit = dynamic_cast<TDEditField*>(child)) {
      ++edits;
      EXPECT_NE(edit->GetDataPart(), nullptr);
    } else if (auto* combo = dynamic_cast<TDComboField*>(child)) {
      ASSERT_NE(combo->Combo(), nullptr);
      EXPECT_EQ(combo->Combo()->GetCount(), 12);  // the months
    } else if (auto* check = dynamic_cast<TDCheckField*>(child)) {
      ASSERT_NE(check->Box(), nullptr);
      EXPECT_EQ(check->Box()->Text().Text(), kSampleGoodsInStock);
    } else if (auto* caption = dynamic_cast<TDecorLabel*>(child)) {
      captions.push_back(caption->GetCaption());
    }
  }
  EXPECT_EQ(edits, 9);
  // The goods list stands on the first of the sample's goods, and the fields show it.
  auto* goodsList = GoodsSource();
  ASSERT_NE(goodsList, nullptr);
  EXPECT_GE(goodsList->Selection().GetRowCount(), 1);
  std::vector<std::string> shown;
  for (int32_t i = 1; i < desktop_->GetChildCount(); ++i)
    if (auto* edit = dynamic_cast<TDEditField*>(desktop_->GetChild(i))) shown.push_back(edit->Edit()->Text().Text());
  EXPECT_EQ(shown, (std::vector<std::string>{std::string("Карандаш"_cp), "12,50", "100", "1.12.2026", "1250", "0",
                                             "1250", "100", ""}));
  EXPECT_EQ(captions, (std::vector<std::string>{std::string(kSampleGoodsName), std::string(kSampleGoodsPrice),
                                                std::string(kSampleGoodsQuantity), std::string(kSampleGoodsArrival),
                                                std::string(kSampleGoodsMonth), std::string(kSampleAmountCaption),
                                                std::string(kSampleDiscountCaption), std::string(kSampleDueCaption),
                                                std::string(kStarterSuppliersFormCaption),
                                                std::string(kStarterGoodsCountCaption),
                                                std::string("Поиск по \"Наименование\""_cp)}));
  auto* label = dynamic_cast<TDecorLabel*>(desktop_->GetChild(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetCaption(), kStarterLabelText);
  // Its own main data source on the desktop's class, protected, and fetched in run mode.
  // The sample's list of goods comes second, then the data tree's groups and its goods.
  ASSERT_EQ(desktop_->OwnDataSources().size(), 4u);
  EXPECT_EQ(desktop_->GetDataSource(), desktop_->OwnDataSources()[0]);
  TCustomDataSource* goods = desktop_->OwnDataSources()[1];
  EXPECT_EQ(goods->GetName(), kSampleGoodsSourceName);
  EXPECT_TRUE(goods->GetIsList());
  ASSERT_NE(goods->GetClassAddr(), nullptr);
  ASSERT_NE(GetOMGlobal().GetType(goods->GetClassAddr()->IDT), nullptr);
  EXPECT_EQ(GetOMGlobal().GetType(goods->GetClassAddr()->IDT)->Type->name, kSampleGoodsClass);
  EXPECT_NE(dynamic_cast<TClDataSource*>(goods), nullptr);
  EXPECT_TRUE(desktop_->SelectionsFetched());
  EXPECT_EQ(app_->Title(), "Рабочий стол"_cp);
  // The designer's faces know it.
  ASSERT_NE(DesignerTools(), nullptr);
  EXPECT_TRUE(DesignerTools()->IsDesignForm(*desktop_));
  EXPECT_EQ(DesignerTools()->DesignFormClosedSignal(*desktop_), desktop_->ClosingSignal());
  EXPECT_FALSE(DesignerTools()->IsDesignForm(*label));
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  // The desktop covers the session's desktop area, following it as the main window sizes it, and the
  // label shows on it.
  EXPECT_EQ(panel->BoundsRect(), session_->DesktopPanel()->ClientRect());
  EXPECT_GT(panel->Width(), 400);
  EXPECT_TRUE(label->Panel()->Showing());
  backend_->SaveWindowPng(app_->MainForm(), tmp_.File("desktop.png"));
  if (const char* keep = std::getenv("KX_KEEP_SHOT")) std::filesystem::copy_file(tmp_.Path() / "desktop.png", keep, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(std::filesystem::exists(tmp_.Path() / "desktop.png"));
}

// The session's main toolbar stands in the top dock host of the main window with the login's buttons,
// exit then logout after the plugins' tools, showing their pictures; the logout button logs out.
TEST_F(StarterDesktop, TheSessionToolbarShowsExitAndLogout) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  TSCToolbar* toolbar = session_->ToolbarEmulator().MainToolbar();
  ASSERT_NE(toolbar, nullptr);
  ASSERT_NE(toolbar->Panel(), nullptr);
  EXPECT_EQ(toolbar->Panel()->GetHost(), session_->TopHost());
  EXPECT_TRUE(toolbar->Panel()->Showing());
  std::vector<TKxButton*> buttons;
  for (int i = 0; i < toolbar->Panel()->ControlCount(); ++i)
    if (auto* b = dynamic_cast<TKxButton*>(toolbar->Panel()->Controls(i))) buttons.push_back(b);
  std::vector<std::string> images;
  for (TKxButton* b : buttons) images.push_back(b->Image().ImageAddr());
  // The window list, the screenshot, the calculator and the options dialog make themselves tools of every
  // session too, the transaction list of a designer's.
  EXPECT_EQ(images, (std::vector<std::string>{"forms", "scroll:special_field", "photo", "calc", "configure", "exit",
                                              "logout"}));
  ASSERT_EQ(buttons.size(), 7u);
  for (TKxButton* b : buttons) {
    EXPECT_TRUE(b->Showing());
    EXPECT_GT(b->Width(), 10);
  }
  EXPECT_GE(session_->TopHost()->Height(), buttons[0]->Height());

  // The logout button does what Ctrl+L does: the session ends.
  TKxButton* logout = buttons.back();
  backend_->Click(logout->ClientToScreen(TPoint{logout->Width() / 2, logout->Height() / 2}));
  backend_->RunUntilIdle();
  EXPECT_EQ(app_->GetClientSession(), nullptr);
}

// Ctrl+L while dialogs run modally on the desktop, one opened from the other as a designer's windows do:
// the dialogs live in the session's desktop, so the runs end as cancelled first, the innermost first,
// with every dialog still alive; a dialog shown while they unwind is cancelled at once; the session ends
// only after the outermost run has returned.
TEST_F(StarterDesktop, LogoutDuringModalDialogsEndsTheirRunsBeforeTheSession) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  TKxCustomAction* logout = app_->GetActionList().FindByShortCut(platform::ShortCut('L', ssCtrl));
  ASSERT_NE(logout, nullptr);
  bool freedWhileRunning = false;
  auto newDialog = [&] {
    auto* dialog = new TKxCustomDialog(nullptr);
    dialog->SetParent(DesktopDialogParent(app_.get()));
    dialog->AddFreeNotification([&](TObject*) {
      freedWhileRunning = true;
      // The run of a freed dialog cannot end by itself any more.
      platform::Application->Terminate();
    }, &freedWhileRunning);
    return dialog;
  };
  auto freeDialog = [&](TKxCustomDialog* dialog) {
    dialog->RemoveFreeNotification(&freedWhileRunning);
    dialog->Free();
  };
  TKxCustomDialog* outer = newDialog();
  int32_t innerResult = -1, afterResult = -1;
  bool sessionAfterInner = false;
  platform::Application->QueueCall([&] {
    TKxCustomDialog* inner = newDialog();
    platform::Application->QueueCall([&] { logout->Execute(); });
    innerResult = inner->ShowModal();
    if (freedWhileRunning) return;
    freeDialog(inner);
    sessionAfterInner = app_->GetClientSession() != nullptr;
    TKxCustomDialog* after = newDialog();
    afterResult = after->ShowModal();
    freeDialog(after);
  });
  const int32_t outerResult = outer->ShowModal();
  ASSERT_FALSE(freedWhileRunning) << "a dialog went with the session under its own modal run";
  freeDialog(outer);
  EXPECT_EQ(innerResult, mrCancel);
  EXPECT_EQ(afterResult, mrCancel);
  EXPECT_EQ(outerResult, mrCancel);
  EXPECT_TRUE(sessionAfterInner);
  EXPECT_NE(app_->GetClientSession(), nullptr);
  EXPECT_FALSE(platform::Application->ModalRunsCancelled());
  backend_->RunUntilIdle();
  EXPECT_EQ(app_->GetClientSession(), nullptr);
  EXPECT_FALSE(platform::Application->Terminated());
}

// After login the desktop lies edge to edge with the dock hosts around it (an empty host takes no more
// than its frame, and no strip of the session's frame shows between them), and the starter's label
// lets the desktop's painting show through.
TEST_F(StarterDesktop, EmptyHostsTakeNoRoomAndTheLabelShowsTheDesktop) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  for (TDockHostPanel* host : {session_->LeftHost(), session_->RightHost(), session_->BottomHost()}) {
    const bool vertical = host->Orientation() == 1;
    EXPECT_LE(vertical ? host->Width() : host->Height(), 2) << host->HostName();
  }
  const TRect desk = session_->DesktopPanel()->BoundsRect();
  EXPECT_EQ(desk.Left, session_->LeftHost()->BoundsRect().Right);
  EXPECT_EQ(desk.Right, session_->RightHost()->BoundsRect().Left);
  EXPECT_EQ(desk.Top, session_->TopHost()->BoundsRect().Bottom);
  EXPECT_EQ(desk.Bottom, session_->BottomHost()->BoundsRect().Top);
  auto* label = dynamic_cast<TDecorLabel*>(desktop_->GetChild(0));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->Panel()->Options() & kpoTransparent);
  ASSERT_NE(label->Panel()->Text().Font(), nullptr) << "the label's own font was kept with the form";
  EXPECT_EQ(label->Panel()->Text().Font()->Color(), platform::clWhite);
}

// The goods grid shows the list's rows in its columns; a move in the grid (the arrow keys, a click on a
// row) moves the list's current row, and the fields show that row.
TEST_F(StarterDesktop, TheGoodsGridShowsTheListAndTheFieldsFollowItsRow) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  TDGrid* grid = nullptr;
  for (int32_t i = 0; i < desktop_->GetChildCount() && !grid; ++i) grid = dynamic_cast<TDGrid*>(desktop_->GetChild(i));
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(grid->Ctrl(), nullptr);
  EXPECT_TRUE(grid->Ctrl()->Showing());
  ASSERT_EQ(grid->GetColumnCount(), 8);
  std::vector<std::string> headers;
  for (int32_t c = 0; c < grid->GetColumnCount(); ++c) {
    ASSERT_NE(grid->GetColumn(c), nullptr) << c;
    headers.push_back(grid->GetColumn(c)->Header()->Caption().Text());
  }
  EXPECT_EQ(headers, (std::vector<std::string>{std::string(kSampleGoodsName), std::string(kSampleGoodsPrice),
                                               std::string(kSampleGoodsQuantity), std::string(kSampleGoodsSupplier),
                                               std::string(kSampleGoodsInStock), std::string(kSampleAmountCaption),
                                               std::string(kSampleGoodsPrice) + ", " + std::string(kSampleGoodsQuantity),
                                               std::string(kSampleGoodsPhoto)}));
  EXPECT_NE(dynamic_cast<TDGridCheck*>(grid->GetColumn(4)), nullptr);
  EXPECT_NE(dynamic_cast<TDGridImage*>(grid->GetColumn(7)), nullptr);
  auto cell = [&](int32_t column, int32_t row) {
    TGridCell* c = grid->Ctrl()->CellAt({column, row});
    return c ? c->GetText().Text() : std::string("<none>");
  };
  auto check = [&](int32_t row) {
    TGridCell* c = grid->Ctrl()->CellAt({4, row});
    return c ? c->GetImage().ImageAddr() : std::string("<none>");
  };
  ASSERT_EQ(grid->Ctrl()->RowCount(), 3);
  const std::vector<std::vector<std::string>> rows = {{std::string("Карандаш"_cp), "12,50", "100"},
                                                      {std::string("Тетрадь в клетку"_cp), "45,00", "40"},
                                                      {std::string("Ручка шариковая"_cp), "30,90", "0"}};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(cell(c, r), rows[r][c]) << c << "," << r;
  EXPECT_EQ(check(0), "checkbox#1");
  EXPECT_EQ(check(2), "checkbox#0");
  // The amount column computes each row from that row's own price and quantity.
  EXPECT_EQ(cell(5, 0), "1250");
  EXPECT_EQ(cell(5, 1), "1800");
  EXPECT_EQ(cell(5, 2), "0");
  // Price and quantity side by side in the multi-field column.
  auto sub = [&](int32_t row, int32_t k) {
    TGridCell* c = grid->Ctrl()->CellAt({6, row});
    return c && k < c->GetValueCount() ? c->GetValue(k)->Text().Text() : std::string("<none>");
  };
  EXPECT_NE(dynamic_cast<TDGridMultiField*>(grid->GetColumn(6)), nullptr);
  EXPECT_EQ(sub(1, 0), "45,00");
  EXPECT_EQ(sub(1, 1), "40");

  auto shownName = [&] {
    for (int32_t i = 0; i < desktop_->GetChildCount(); ++i)
      if (auto* edit = dynamic_cast<TDEditField*>(desktop_->GetChild(i))) return edit->Edit()->Text().Text();
    return std::string();
  };
  auto* goods = GoodsSource();
  ASSERT_NE(goods, nullptr);
  EXPECT_EQ(shownName(), "Карандаш"_cp);
  grid->Ctrl()->SetFocus();
  backend_->RunUntilIdle();
  backend_->PressKey(platform::VK_DOWN);
  backend_->RunUntilIdle();
  EXPECT_EQ(goods->Selection().CurrentRow, 1);
  EXPECT_EQ(shownName(), "Тетрадь в клетку"_cp);
  backend_->PressKey(platform::VK_DOWN);
  backend_->RunUntilIdle();
  EXPECT_EQ(shownName(), "Ручка шариковая"_cp);
  // The last row: a further arrow down stays.
  backend_->PressKey(platform::VK_DOWN);
  backend_->RunUntilIdle();
  EXPECT_EQ(shownName(), "Ручка шариковая"_cp);
  backend_->PressKey(platform::VK_UP);
  backend_->RunUntilIdle();
  EXPECT_EQ(shownName(), "Тетрадь в клетку"_cp);
}

// The amount Сумма multiplies the current row's price and quantity and follows the row; the discount
// typed into the variable's field reaches the list's variable, and К оплате, which uses it, shows the
// new amount after the refresh.
TEST_F(StarterDesktop, TheCalculatorFieldsFollowTheRowAndTheDiscountTyped) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  auto fieldCaptioned = [&](std::string_view caption) -> TDEditField* {
    for (int32_t i = 0; i < desktop_->GetChildCount(); ++i)
      if (auto* edit = dynamic_cast<TDEditField*>(desktop_->GetChild(i));
          edit && edit->Link().GetFollowerCount() > 0)
        if (auto* label = dynamic_cast<TDecorLabel*>(edit->Link().GetFollower(0)); label && label->GetCaption() == caption)
          return edit;
    return nullptr;
  };
  TDEditField* amount = fieldCaptioned(kSampleAmountCaption);
  TDEditField* discount = fieldCaptioned(kSampleDiscountCaption);
  TDEditField* due = fieldCaptioned(kSampleDueCaption);
  ASSERT_NE(amount, nullptr);
  ASSERT_NE(discount, nullptr);
  ASSERT_NE(due, nullptr);
  ASSERT_NE(dynamic_cast<TDPCalc*>(amount->GetDataPart()), nullptr);
  ASSERT_NE(dynamic_cast<TDPVar*>(discount->GetDataPart()), nullptr);
  EXPECT_EQ(dynamic_cast<TDPCalc*>(amount->GetDataPart())->GetFormulaText(), kSampleAmountFormula);
  auto shown = [](TDEditField* field) { return field->Edit()->Text().Text(); };
  EXPECT_EQ(shown(amount), "1250");
  EXPECT_TRUE(amount->Edit()->Options() & kpoReadOnly);  // never editable
  auto* goods = GoodsSource();
  ASSERT_NE(goods, nullptr);
  goods->Navigate(0, 1);
  backend_->RunUntilIdle();
  EXPECT_EQ(shown(amount), "1800");
  // The discount typed: the variable changes, the refresh comes back, К оплате is 10 % less.
  discount->Edit()->SetFocus();
  backend_->RunUntilIdle();
  backend_->TypeText("10");
  backend_->PressKey(platform::VK_RETURN);
  backend_->RunUntilIdle();
  EXPECT_EQ(goods->GetVarValue(TOMVarAddr(FindDiscountIndex())).GetValue().GetText(), "10");
  EXPECT_EQ(shown(discount), "10");
  EXPECT_EQ(shown(due), "1620");
}

// The date's calendar runs as a modal form inside the main window (it refused to run without a
// parent): a day picked in it is written and stored; its clear empties the date.
TEST_F(StarterDesktop, TheCalendarOfTheDatePicksADayThatIsStored) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  TDEditField* date = nullptr;
  for (int32_t i = 0; i < desktop_->GetChildCount() && !date; ++i)
    if (auto* edit = dynamic_cast<TDEditField*>(desktop_->GetChild(i)); edit && edit->Link().GetFollowerCount() > 0)
      if (auto* label = dynamic_cast<TDecorLabel*>(edit->Link().GetFollower(0)); label && label->GetCaption() == kSampleGoodsArrival)
        date = edit;
  ASSERT_NE(date, nullptr);
  auto* part = dynamic_cast<TDPAttr*>(date->GetDataPart());
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(date->GetShowPopupMenu());
  ASSERT_TRUE(part->SelectDateAction()->Visible());
  // The steps run from a timer inside the calendar's modal loop: the next day, then Enter.
  backend_->SetAutoAdvance(true);
  std::vector<std::function<void()>> steps = {[&] { backend_->PressKey(platform::VK_RIGHT); },
                                              [&] { backend_->PressKey(platform::VK_RETURN); }};
  size_t next = 0;
  const uint32_t timer = platform::Application->AddTimer(50, [&] {
    if (next < steps.size()) steps[next++]();
  });
  part->SelectDateAction()->Execute();
  platform::Application->RemoveTimer(timer);
  backend_->RunUntilIdle();
  EXPECT_EQ(next, steps.size());
  EXPECT_EQ(date->Edit()->Text().Text(), "2.12.2026");
  app_->StopSession();
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  const std::vector<std::string> lines = StarterGoodsLines();
  DataStarter()->Stop();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(" | 2.12.2026 | "), std::string::npos) << lines[0];
}

// «Создать» opens the good's form over the disabled desktop; what is typed there and confirmed with OK
// lands in the store, and the grid moves to the new good. Cancel in a second form keeps nothing.
TEST_F(StarterDesktop, CreateOpensTheGoodsFormAndOkStoresTheNewGoodAndMovesTheGridToIt) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  auto* create = DesktopButton<TDCreateButton>();
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(create->Button()->Showing());
  EXPECT_TRUE(create->Button()->Enabled());
  ClickButton(*create);
  auto* form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->Form(), nullptr);
  EXPECT_TRUE(form->Form()->Showing());
  EXPECT_EQ(form->Form()->GetCaption()->Text(), kStarterGoodsFormCaption);
  EXPECT_FALSE(desktop_->Panel()->Enabled()) << "the desktop waits for the form";
  // The good's form carries its F1 instruction: the goods' help at the price.
  TUserHelpFormPlugin* help = FindUserHelp(*form);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->FileName, std::string(kStarterHelpFile));
  EXPECT_EQ(help->Anchor, std::string(kStarterHelpAnchor));
  EXPECT_TRUE(help->HelpAction()->Visible());
  // The form's fields, then its buttons.
  TDEditField* name = FieldCaptioned(*form, kSampleGoodsName);
  TDEditField* price = FieldCaptioned(*form, kSampleGoodsPrice);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(price, nullptr);
  EXPECT_NE(FieldCaptioned(*form, kSampleGoodsSupplier), nullptr);
  ASSERT_NE(FormChild<TDOkButton>(*form), nullptr);
  EXPECT_NE(FormChild<TDCancelButton>(*form), nullptr);
  EXPECT_NE(FormChild<TDApplyButton>(*form), nullptr);
  EXPECT_EQ(name->Edit()->Text().Text(), "");
  TypeInto(*name, "Молоко");
  TypeInto(*price, "57,5");
  // The new good has no supplier yet: its field still takes a name (the reference is what is edited).
  TDEditField* supplier = FieldCaptioned(*form, kSampleGoodsSupplier);
  ASSERT_NE(supplier, nullptr);
  EXPECT_FALSE(supplier->Edit()->Options() & kpoReadOnly);
  TypeInto(*supplier, "Южная торговля");
  ClickButton(*FormChild<TDOkButton>(*form));
  backend_->RunUntilIdle();
  EXPECT_EQ(OpenForm<TDesignObjectForm>(), nullptr) << "OK closes the form";
  EXPECT_TRUE(desktop_->Panel()->Enabled());
  auto* goods = GoodsSource();
  ASSERT_NE(goods, nullptr);
  ASSERT_EQ(GoodsGrid()->Ctrl()->RowCount(), 4);
  EXPECT_EQ(GridCell(0, goods->Selection().CurrentRow), "Молоко"_cp) << "the grid stands on the new good";
  EXPECT_EQ(GridCell(1, goods->Selection().CurrentRow), "57,50");

  // A second form left with Cancel stores nothing.
  ClickButton(*create);
  form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  TypeInto(*FieldCaptioned(*form, kSampleGoodsName), "Хлеб");
  ClickButton(*FormChild<TDCancelButton>(*form));
  EXPECT_EQ(OpenForm<TDesignObjectForm>(), nullptr);
  EXPECT_EQ(GoodsGrid()->Ctrl()->RowCount(), 4);

  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].rfind("Молоко | 57,5 | "_cp, 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find(" | Южная торговля"_cp), std::string::npos) << lines[3];
}

// A session that ends (a logout, an exit) while a good's form is open keeps nothing of what was not
// confirmed: the new good, empty or with its name typed, is not stored.
TEST_F(StarterDesktop, EndingTheSessionWithAnOpenNewGoodStoresNothingOfIt) {
  for (bool typed : {false, true}) {
    if (!app_->GetClientSession()) {
      app_->StartSession(true, {"user", "", 3});
      session_ = dynamic_cast<TClientSession*>(app_->GetClientSession());
      ASSERT_NE(session_, nullptr);
      TOMForm* desk = FindFirstClassForm(GetOMGlobal().GetSuperclass()->GetAddr(), ftDesktop, 0);
      ASSERT_NE(desk, nullptr);
      session_->SetDesktopForm(std::make_unique<TOMFormAddr>(GetOMGlobal().GetSuperclass()->Index, desk->FormGUID));
      backend_->RunUntilIdle();
      desktop_ = dynamic_cast<TDesignDesktop*>(session_->DesktopEntity());
      ASSERT_NE(desktop_, nullptr);
    }
    app_->MainForm()->Show();
    backend_->RunUntilIdle();
    ClickButton(*DesktopButton<TDCreateButton>());
    auto* form = OpenForm<TDesignObjectForm>();
    ASSERT_NE(form, nullptr);
    if (typed) TypeInto(*FieldCaptioned(*form, kSampleGoodsName), "Неподтвержденный");
    const std::vector<std::string> lines = StoredGoods();
    ASSERT_EQ(lines.size(), 3u) << (typed ? "typed" : "empty") << ": " << lines.back();
  }
}

// «Изменить» opens the current good in its form; a changed name confirmed with OK shows in the grid and
// is stored.
TEST_F(StarterDesktop, ModifyOpensTheCurrentGoodAndOkStoresTheChange) {
  TClDataSource* goods = ShowDesktopAtGood(1);
  ASSERT_NE(goods, nullptr);
  auto* modify = DesktopButton<TDModifyButton>();
  ASSERT_NE(modify, nullptr);
  ClickButton(*modify);
  auto* form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  TDEditField* name = FieldCaptioned(*form, kSampleGoodsName);
  TDEditField* price = FieldCaptioned(*form, kSampleGoodsPrice);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(name->Edit()->Text().Text(), "Тетрадь в клетку"_cp);
  EXPECT_EQ(price->Edit()->Text().Text(), "45,00");
  TypeInto(*name, "Тетрадь в линейку");
  ClickButton(*FormChild<TDOkButton>(*form));
  EXPECT_EQ(OpenForm<TDesignObjectForm>(), nullptr);
  EXPECT_EQ(GridCell(0, 1), "Тетрадь в линейку"_cp);
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind("Тетрадь в линейку | 45 | "_cp, 0), 0u) << lines[1];
}

// The session of "user" again on the desktop, after StoredGoods ended the last one.
void ReopenDesktopSession(TClientApplication& app, TClientSession*& session, TDesignDesktop*& desktop,
                          platform::THeadlessBackend& backend) {
  if (app.GetClientSession()) return;
  app.StartSession(true, {"user", "", 3});
  session = dynamic_cast<TClientSession*>(app.GetClientSession());
  ASSERT_NE(session, nullptr);
  TOMForm* desk = FindFirstClassForm(GetOMGlobal().GetSuperclass()->GetAddr(), ftDesktop, 0);
  ASSERT_NE(desk, nullptr);
  session->SetDesktopForm(std::make_unique<TOMFormAddr>(GetOMGlobal().GetSuperclass()->Index, desk->FormGUID));
  backend.RunUntilIdle();
  desktop = dynamic_cast<TDesignDesktop*>(session->DesktopEntity());
  ASSERT_NE(desktop, nullptr);
}

// A good's form opened by «Изменить» keeps what is typed in an open modification: the name changed and
// Tab, then the form left by «Отмена», by Esc, or by the end of the session (a logout) stores nothing;
// the grid and the store keep the old name.
TEST_F(StarterDesktop, AnEditLeftWithoutOkIsNotStored) {
  enum TLeave { kCancelButton, kEscape, kLogout };
  for (TLeave leave : {kCancelButton, kEscape, kLogout}) {
    SCOPED_TRACE(leave == kCancelButton ? "«Отмена»" : leave == kEscape ? "Esc" : "logout");
    ASSERT_NO_FATAL_FAILURE(ReopenDesktopSession(*app_, session_, desktop_, *backend_));
    TClDataSource* goods = ShowDesktopAtGood(1);
    ASSERT_NE(goods, nullptr);
    ClickButton(*DesktopButton<TDModifyButton>());
    auto* form = OpenForm<TDesignObjectForm>();
    ASSERT_NE(form, nullptr);
    TDEditField* name = FieldCaptioned(*form, kSampleGoodsName);
    ASSERT_NE(name, nullptr);
    auto* apply = FormChild<TDApplyButton>(*form);
    ASSERT_NE(apply, nullptr);
    TypeInto(*name, "Не подтверждено", platform::VK_TAB);
    auto* main = dynamic_cast<TClDataSource*>(form->GetDataSource());
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->IsModifying()) << "the edit opened a modification";
    EXPECT_TRUE(apply->Button()->Enabled()) << "«Применить» is enabled while the modification is open";
    EXPECT_EQ(name->Edit()->Text().Text(), "Не подтверждено"_cp) << "the form shows what was typed";
    if (leave == kCancelButton) {
      ClickButton(*FormChild<TDCancelButton>(*form));
    } else if (leave == kEscape) {
      for (int i = 0; i < 3 && OpenForm<TDesignObjectForm>(); ++i) {
        backend_->PressKey(platform::VK_ESCAPE);
        backend_->RunUntilIdle();
      }
    }
    if (leave != kLogout) {
      EXPECT_EQ(OpenForm<TDesignObjectForm>(), nullptr) << "the form closed";
      EXPECT_EQ(GridCell(0, 1), "Тетрадь в клетку"_cp);
    }
    const std::vector<std::string> lines = StoredGoods();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("Тетрадь в клетку | 45 | "_cp, 0), 0u) << lines[1];
  }
}

// The goods lines `kxstarter --list-goods` prints for a folder (the program beside this test), UTF-8.
std::vector<std::string> ListedGoodsOf(const std::filesystem::path& folder) {
  std::string exe = platform::ProgramFilePath();
  exe = exe.substr(0, exe.rfind('/')) + "/kxstarter";
  platform::ChildProcess child;
  platform::ProcessOptions options;
  options.pipeStdout = true;
  if (!child.Start(exe, {"--dir", folder.string(), "--list-goods"}, options)) return {"<not started: " + exe + ">"};
  std::string out;
  char buffer[4096];
  for (int64_t n; (n = child.ReadOutput(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  const int rc = child.Wait();
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    const size_t end = std::min(out.find('\n', at), out.size());
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  if (rc != 0) lines.push_back("<rc " + std::to_string(rc) + ">");
  return lines;
}

// While the good's form holds a typed name (after Tab, before «Ок») nothing of it is stored: a reader of
// the store on another thread reads the old name, the desktop's list read again shows it, and a copy of
// the store's files taken at that moment (what a kill of the program would leave) lists it as well. «Ок»
// then stores the name.
TEST_F(StarterDesktop, AnEditHeldByTheFormReachesTheStoreOnlyAtOk) {
  TClDataSource* goods = ShowDesktopAtGood(1);
  ASSERT_NE(goods, nullptr);
  ClickButton(*DesktopButton<TDModifyButton>());
  auto* form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  TDEditField* name = FieldCaptioned(*form, kSampleGoodsName);
  ASSERT_NE(name, nullptr);
  TypeInto(*name, "Не подтверждено", platform::VK_TAB);
  auto* main = dynamic_cast<TClDataSource*>(form->GetDataSource());
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->IsModifying());
  EXPECT_EQ(name->Edit()->Text().Text(), "Не подтверждено"_cp) << "the form reads back what it holds";

  std::vector<std::string> read;
  std::string failure;
  std::thread reader([&] {
    try {
      read = StarterGoodsLines();
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  reader.join();
  EXPECT_EQ(failure, "");
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1].rfind("Тетрадь в клетку | 45 | "_cp, 0), 0u) << "another session: " << read[1];

  goods->RequestRefresh();
  backend_->RunUntilIdle();
  EXPECT_EQ(GridCell(0, 1), "Тетрадь в клетку"_cp) << "the desktop's list read again";

  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("kx_held_edit_" + std::to_string(platform::CurrentProcessId()));
  std::filesystem::remove_all(copy);
  auto removeCopy = ScopeExit([&] { std::filesystem::remove_all(copy); });
  std::filesystem::copy(tmp_.Path(), copy, std::filesystem::copy_options::recursive);
  const std::vector<std::string> listed = ListedGoodsOf(copy);
  const auto listedWith = [&](std::string_view start) {
    return std::any_of(listed.begin(), listed.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  };
  EXPECT_TRUE(listedWith("goods: Тетрадь в клетку | 45 | ")) << ::testing::PrintToString(listed);
  EXPECT_FALSE(listedWith("goods: Не подтверждено")) << "the store a kill would leave";

  ClickButton(*FormChild<TDOkButton>(*form));
  EXPECT_EQ(OpenForm<TDesignObjectForm>(), nullptr);
  EXPECT_EQ(GridCell(0, 1), "Не подтверждено"_cp);
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind("Не подтверждено | 45 | "_cp, 0), 0u) << lines[1];
}

// «Применить» stores what the modification holds and leaves the form open with «Применить» disabled;
// what is changed after it and left with «Отмена» is not stored.
TEST_F(StarterDesktop, ApplyStoresWhatWasTypedAndCancelAfterItDiscardsOnlyTheRest) {
  ShowDesktopAtGood(1);
  ClickButton(*DesktopButton<TDModifyButton>());
  auto* form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  auto* apply = FormChild<TDApplyButton>(*form);
  ASSERT_NE(apply, nullptr);
  TypeInto(*FieldCaptioned(*form, kSampleGoodsName), "Тетрадь в линейку");
  ASSERT_TRUE(apply->Button()->Enabled());
  ClickButton(*apply);
  EXPECT_NE(OpenForm<TDesignObjectForm>(), nullptr) << "«Применить» keeps the form open";
  EXPECT_FALSE(apply->Button()->Enabled()) << "no modification is open after the apply";
  EXPECT_EQ(GridCell(0, 1), "Тетрадь в линейку"_cp);
  TypeInto(*FieldCaptioned(*form, kSampleGoodsPrice), "99");
  ClickButton(*FormChild<TDCancelButton>(*form));
  EXPECT_EQ(OpenForm<TDesignObjectForm>(), nullptr);
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind("Тетрадь в линейку | 45 | "_cp, 0), 0u) << lines[1];
}

// A typed number finer than its attribute keeps (two decimals) is refused with a message naming the
// step, the field shows the stored value again and nothing is stored; two decimals are stored exactly.
// (Цена's template takes no third decimal at all; Количество has none.)
TEST_F(StarterDesktop, ANumberFinerThanItsTwoDecimalsIsRefusedAndTwoDecimalsAreStoredExactly) {
  ShowDesktopAtGood(0);
  TDEditField* quantity = FieldCaptioned(*desktop_, kSampleGoodsQuantity);
  ASSERT_NE(quantity, nullptr);
  const std::string before = quantity->Edit()->Text().Text();
  {
    testing::TLogCapture log;
    TypeInto(*quantity, "12,345");
    for (const std::string& line : log.Get()) EXPECT_EQ(line.rfind("Stack:", 0), std::string::npos) << "no stack for a refusal: " << line;
  }
  EXPECT_EQ(quantity->Edit()->Text().Text(), before) << "the field shows the stored value again";
  TKxPopupWindow* notice = CurrentNoticeWindow();
  ASSERT_NE(notice, nullptr) << "the refusal is told";
  const std::string told = notice->TextLabel()->Text().Text();
  EXPECT_NE(told.find("12,345"), std::string::npos) << told;
  EXPECT_NE(told.find("0,01"), std::string::npos) << told;
  EXPECT_EQ(GridCell(2, 0), before);
  TypeInto(*quantity, "12,34");
  EXPECT_EQ(quantity->Edit()->Text().Text(), "12,34");
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(" | 12,34 | "), std::string::npos) << lines[0];
}

// The calculator opened from the good's price (Ctrl+Alt+C), "12,5 * 4" and Ctrl+Enter: 50 lands in the
// field as if typed (the focus back in it, its edit running), and Enter takes it: the grid, «Сумма» and
// the store have it.
TEST_F(StarterDesktop, TheCalculatorsResultPastedIntoThePriceIsStoredAsIfTyped) {
  TClDataSource* goods = ShowDesktopAtGood(1);
  ASSERT_NE(goods, nullptr);
  TDEditField* price = FieldCaptioned(*desktop_, kSampleGoodsPrice);
  TDEditField* amount = FieldCaptioned(*desktop_, kSampleAmountCaption);
  ASSERT_NE(price, nullptr);
  ASSERT_NE(amount, nullptr);
  ASSERT_EQ(price->Edit()->Text().Text(), "45,00");
  ClickMiddle(*price->Edit());
  backend_->PressKey('A', ssCtrl);
  backend_->PressKey('C', ssCtrl | ssAlt);
  backend_->RunUntilIdle();
  TKxCalcDialog* calc = nullptr;
  for (int i = 0; i < FormManager().GetCount() && !calc; ++i) calc = dynamic_cast<TKxCalcDialog*>(FormManager().GetForm(i));
  ASSERT_NE(calc, nullptr) << "Ctrl+Alt+C opened the calculator";
  EXPECT_EQ(calc->PasteTarget(), price->Edit());
  backend_->TypeText("12,5 * 4");
  backend_->RunUntilIdle();
  ASSERT_EQ(calc->ResultText(), "50");
  backend_->PressKey(platform::VK_RETURN, ssCtrl);
  backend_->RunUntilIdle();
  EXPECT_EQ(price->Edit()->Text().GetValueText(), "50");
  EXPECT_TRUE(price->Edit()->Focused()) << "the field that had the focus has it again";
  EXPECT_TRUE(price->Edit()->TextBeingEdited());
  backend_->PressKey(platform::VK_RETURN);
  backend_->RunUntilIdle();
  EXPECT_FALSE(price->Edit()->TextBeingEdited()) << "Enter took the value and moved on, as after typing";
  EXPECT_EQ(GridCell(1, 1), "50,00");
  EXPECT_EQ(amount->Edit()->Text().Text(), "2000");
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind("Тетрадь в клетку | 50 | "_cp, 0), 0u) << lines[1];
}

// The good's form goes with Tab as it stands: its fields top to bottom, the supplier's button beside its
// field, then the buttons left to right: «Ок», «Отмена», «Применить».
TEST_F(StarterDesktop, TheGoodsFormsTabOrderFollowsItsLayout) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  ClickButton(*DesktopButton<TDCreateButton>());
  auto* form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  std::vector<platform::TWinControl*> order;
  form->Form()->GetTabOrderList(order);
  auto position = [&](TObject* control) {
    auto it = std::find(order.begin(), order.end(), dynamic_cast<platform::TWinControl*>(control));
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  };
  std::vector<int> positions;
  for (std::string_view caption : {kSampleGoodsName, kSampleGoodsPrice, kSampleGoodsQuantity, kSampleGoodsArrival,
                                   kSampleGoodsSupplier}) {
    TDEditField* field = FieldCaptioned(*form, caption);
    ASSERT_NE(field, nullptr) << caption;
    positions.push_back(position(field->GetControl()));
  }
  positions.push_back(position(FormChild<TDRefButton>(*form)->GetControl()));
  positions.push_back(position(FormChild<TDOkButton>(*form)->GetControl()));
  positions.push_back(position(FormChild<TDCancelButton>(*form)->GetControl()));
  positions.push_back(position(FormChild<TDApplyButton>(*form)->GetControl()));
  for (int p : positions) EXPECT_GE(p, 0);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << ::testing::PrintToString(positions);
  ClickButton(*FormChild<TDCancelButton>(*form));
}

// The good's passport: a document field whose popup offers the seven document actions; a new good has
// no document, and a document written into the field is read back through the form's data source.
TEST_F(StarterDesktop, TheGoodsPassportFieldTakesADocument) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  ClickButton(*DesktopButton<TDCreateButton>());
  auto* form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  TDEditField* field = FieldCaptioned(*form, kSampleGoodsPassport);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->GetShowPopupMenu());
  auto* part = dynamic_cast<TDPBlob*>(field->GetDataPart());
  ASSERT_NE(part, nullptr);
  const std::vector<TDPAction*> actions = {part->NewBlobAction(),      part->OpenViewAction(),
                                           part->OpenModifyAction(),   part->ApplyModifyAction(),
                                           part->CancelModifyAction(), part->SelectExistAction(),
                                           part->DialogInfoAction()};
  auto states = [&] {
    part->UpdateActions();
    std::string s;
    for (TDPAction* action : actions) {
      EXPECT_TRUE(action->Selected) << action->Name();
      s += action->Enabled() ? '1' : '0';
    }
    return s;
  };
  EXPECT_EQ(states(), "1000010");
  TBlobStorePlugin* store = FindBlobStorePlugin();
  ASSERT_NE(store, nullptr);
  std::ofstream(platform::ToOsPath(tmp_.File("passport.txt")), std::ios::binary) << "passport";
  const uint32_t id = store->CreateFromFile(tmp_.File("passport.txt"));
  ASSERT_NE(id, 0u);
  part->SetDocument(static_cast<int32_t>(id));
  backend_->RunUntilIdle();
  part->ValueChanged();
  EXPECT_EQ(part->CurrentDocumentId(), static_cast<int32_t>(id));
  EXPECT_EQ(states(), "1110011");
  // The local copy's path, as the desktop's program and the messages get it, names the file itself.
  const std::string copy = store->FetchVersion(id, 0, kBlobModeView);
  EXPECT_EQ(copy.find('\\'), std::string::npos) << copy;
  EXPECT_TRUE(std::filesystem::exists(platform::Cp1251ToUtf8(copy))) << copy;
  // Held by the session's user: all seven.
  store->FetchVersion(id, 0, kBlobModeModify);
  EXPECT_EQ(states(), "1111111");
  store->Release(id);
  ClickButton(*FormChild<TDCancelButton>(*form));
}

// «Удалить» asks with the good's name; No keeps it, Yes deletes it from the grid and the store.
TEST_F(StarterDesktop, DeleteAsksWithTheGoodsNameAndRemovesItOnYes) {
  TClDataSource* goods = ShowDesktopAtGood(1);
  ASSERT_NE(goods, nullptr);
  auto* del = DesktopButton<TDDeleteButton>();
  ASSERT_NE(del, nullptr);
  for (TKxCustomDialog::TDialogAction answer : {TKxCustomDialog::daNo, TKxCustomDialog::daYes}) {
    std::string asked;
    RunWithSteps([&] { ClickButton(*del); },
                 {[&] {
                   TKxMessageBox* box = MessageBox();
                   ASSERT_NE(box, nullptr);
                   asked = box->TextPanel()->Text().Text();
                   auto* button = box->DialogButton(answer);
                   backend_->Click(button->ClientToScreen(TPoint{3, 3}));
                 }});
    EXPECT_EQ(asked, "Удаляется \"Тетрадь в клетку\".\r\nПродолжить?"_cp);
    EXPECT_EQ(GoodsGrid()->Ctrl()->RowCount(), answer == TKxCustomDialog::daYes ? 2 : 3);
  }
  EXPECT_EQ(GridCell(0, 1), "Ручка шариковая"_cp);
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("Ручка шариковая | "_cp, 0), 0u) << lines[1];
}

// The supplier shows by its name in the grid and in the good's form. Its whole name, or a part of it
// that no other supplier's name holds (ignoring case), typed there chooses it at once: the field and,
// after OK, the grid show the new supplier's name, and it is stored.
TEST_F(StarterDesktop, TheSupplierShowsItsNameAndTheOnlyMatchOfATypedNameIsChosen) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  EXPECT_EQ(GridCell(3, 0), "Северный склад"_cp);
  EXPECT_EQ(GridCell(3, 2), "Южная торговля"_cp);
  struct TCase {
    const char* Typed;  // as the keyboard types it
    std::string_view Chosen;
  };
  for (const TCase& c : {TCase{"Южная торговля", "Южная торговля"_cp}, TCase{"СЕВ", "Северный склад"_cp},
                         TCase{"фабр", "Уральская фабрика"_cp}}) {
    ClickButton(*DesktopButton<TDModifyButton>());
    auto* form = OpenForm<TDesignObjectForm>();
    ASSERT_NE(form, nullptr);
    TDEditField* supplier = FieldCaptioned(*form, kSampleGoodsSupplier);
    ASSERT_NE(supplier, nullptr);
    auto* part = dynamic_cast<TDPAttr*>(supplier->GetDataPart());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetEditMethod(), dpaeFindAndSelect);
    EXPECT_TRUE(part->IsRefEdit());
    TypeInto(*supplier, c.Typed);
    EXPECT_EQ(OpenForm<TDesignListForm>(), nullptr) << c.Typed << ": the only match is chosen without the list";
    EXPECT_EQ(part->RunningSelection(), nullptr);
    EXPECT_EQ(supplier->Edit()->Text().Text(), c.Chosen) << "the field shows the new supplier";
    ClickButton(*FormChild<TDOkButton>(*form));
    ASSERT_EQ(OpenForm<TDesignObjectForm>(), nullptr);
    EXPECT_EQ(GridCell(3, 0), c.Chosen) << "the grid shows the new supplier";
  }
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" | Уральская фабрика"_cp), std::string::npos) << lines[0];
}

// A part of a name that several suppliers' names hold opens the suppliers' list at the field, narrowed
// to those suppliers, where the arrows and Enter choose; OK stores the choice. A part no name holds
// opens the whole list.
TEST_F(StarterDesktop, APartOfSeveralSuppliersNamesOpensTheNarrowedListWhereEnterChooses) {
  TClDataSource* goods = ShowDesktopAtGood(1);
  ASSERT_NE(goods, nullptr);
  ClickButton(*DesktopButton<TDModifyButton>());
  auto* form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  TDEditField* supplier = FieldCaptioned(*form, kSampleGoodsSupplier);
  ASSERT_NE(supplier, nullptr);
  auto* part = dynamic_cast<TDPAttr*>(supplier->GetDataPart());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(supplier->Edit()->Text().Text(), "Уральская фабрика"_cp);
  auto listRows = [&](TDesignListForm& list) {
    std::vector<std::string> rows;
    TDGrid* grid = FormChild<TDGrid>(list);
    if (!grid) return rows;
    for (int32_t r = 0; r < grid->Ctrl()->RowCount(); ++r) rows.push_back(GridText(*grid, 0, r));
    return rows;
  };
  // Nothing holds "Запад": the whole list; Esc closes it and keeps the supplier.
  TypeInto(*supplier, "Запад");
  auto* list = OpenForm<TDesignListForm>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(listRows(*list).size(), 3u);
  FormChild<TDGrid>(*list)->Ctrl()->SetFocus();
  backend_->RunUntilIdle();
  backend_->PressKey(platform::VK_ESCAPE);
  backend_->RunUntilIdle();
  EXPECT_EQ(OpenForm<TDesignListForm>(), nullptr) << "Esc cancels the choice";
  EXPECT_EQ(part->RunningSelection(), nullptr);
  EXPECT_EQ(supplier->Edit()->Text().Text(), "Уральская фабрика"_cp);

  // The form again (its Cancel keeps the good as it was).
  ClickButton(*FormChild<TDCancelButton>(*form));
  ClickButton(*DesktopButton<TDModifyButton>());
  form = OpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  supplier = FieldCaptioned(*form, kSampleGoodsSupplier);
  ASSERT_NE(supplier, nullptr);
  part = dynamic_cast<TDPAttr*>(supplier->GetDataPart());
  ASSERT_NE(part, nullptr);
  TypeInto(*supplier, "ая");
  list = OpenForm<TDesignListForm>();
  ASSERT_NE(list, nullptr) << "a part of several names opens the list";
  EXPECT_EQ(list->Form()->GetCaption()->Text(), kStarterSuppliersFormCaption);
  std::vector<std::string> rows = listRows(*list);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{std::string("Уральская фабрика"_cp), std::string("Южная торговля"_cp)}));
  TDGrid* grid = FormChild<TDGrid>(*list);
  ASSERT_NE(grid, nullptr);
  grid->Ctrl()->SetFocus();
  backend_->RunUntilIdle();
  auto* suppliers = dynamic_cast<TClDataSource*>(grid->GetDataSource());
  ASSERT_NE(suppliers, nullptr);
  // The row of the other supplier than the good's own.
  const int32_t other = rows.size() == 2 && GridText(*grid, 0, 0) == "Уральская фабрика"_cp ? 1 : 0;
  for (int i = 0; i < 3 && suppliers->Selection().CurrentRow != other; ++i) {
    backend_->PressKey(suppliers->Selection().CurrentRow < other ? platform::VK_DOWN : platform::VK_UP);
    backend_->RunUntilIdle();
  }
  backend_->PressKey(platform::VK_RETURN);
  backend_->RunUntilIdle();
  EXPECT_EQ(OpenForm<TDesignListForm>(), nullptr) << "Enter chooses and closes the list";
  EXPECT_EQ(part->RunningSelection(), nullptr);
  EXPECT_EQ(supplier->Edit()->Text().Text(), "Южная торговля"_cp);
  ClickButton(*FormChild<TDOkButton>(*form));
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(" | Южная торговля"_cp), std::string::npos) << lines[1];
}

// The supplier of the good in its form opens in the supplier's form from the reference button beside
// the field and from «Перейти» of the field's drop-down, showing the supplier's name.
TEST_F(StarterDesktop, TheButtonAndPerejtiOpenTheGoodsSupplierInItsForm) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  for (bool button : {true, false}) {
    SCOPED_TRACE(button ? "the button" : "«Перейти»");
    ClickButton(*DesktopButton<TDModifyButton>());
    auto* goodsForm = OpenForm<TDesignObjectForm>();
    ASSERT_NE(goodsForm, nullptr);
    TDEditField* supplier = FieldCaptioned(*goodsForm, kSampleGoodsSupplier);
    ASSERT_NE(supplier, nullptr);
    if (button) {
      TDRefButton* ref = FormChild<TDRefButton>(*goodsForm);
      ASSERT_NE(ref, nullptr);
      EXPECT_TRUE(ref->Button()->Showing());
      EXPECT_GT(ref->Button()->Left(), supplier->Edit()->Left() + supplier->Edit()->Width() - 1) << "beside the field";
      backend_->Click(ref->Button()->ClientToScreen(TPoint{10, 10}));
    } else {
      auto* part = dynamic_cast<TDPAttr*>(supplier->GetDataPart());
      ASSERT_NE(part, nullptr);
      EXPECT_TRUE(part->GoAction()->Visible());
      part->GoAction()->Execute();
    }
    backend_->RunUntilIdle();
    auto* supplierForm = OpenForm<TDesignObjectForm>();
    ASSERT_NE(supplierForm, nullptr);
    ASSERT_NE(supplierForm, goodsForm) << (button ? "the button" : "«Перейти»") << " opens the supplier's form";
    EXPECT_EQ(supplierForm->Form()->GetCaption()->Text(), kStarterSupplierFormCaption);
    TDEditField* name = FieldCaptioned(*supplierForm, kSampleSupplierName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Edit()->Text().Text(), "Северный склад"_cp);
    ClickButton(*FormChild<TDCancelButton>(*supplierForm));
    backend_->RunUntilIdle();
    ClickButton(*FormChild<TDCancelButton>(*goodsForm));
    backend_->RunUntilIdle();
    EXPECT_EQ(OpenForm<TDesignObjectForm>(), nullptr);
  }
  const std::vector<std::string> lines = StoredGoods();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" | Северный склад"_cp), std::string::npos) << "nothing changed: " << lines[0];
}

// The icon «Поставщики» on the desktop stands over the root object's list of suppliers (a list of
// objects, which its part shows as the last one): the desktop loads and fetches with it, and a click
// opens the suppliers' list form with every supplier; Esc closes it.
TEST_F(StarterDesktop, TheSuppliersIconOpensTheListOfTheSuppliers) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  EXPECT_TRUE(desktop_->SelectionsFetched());
  auto* icon = DesktopButton<TDRefIcon>();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetDataSource(), desktop_->GetDataSource()) << "over the root object";
  TKxButton* button = icon->Button();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Left(), 20);
  EXPECT_EQ(button->Top(), 540);
  EXPECT_EQ(button->Width(), kRefIconSize);
  EXPECT_TRUE(button->Showing());
  EXPECT_TRUE(button->Enabled()) << "the root object is the desktop's row from the first fetch on";
  ASSERT_GT(icon->Link().GetFollowerCount(), 0);
  auto* label = dynamic_cast<TDecorLabel*>(icon->Link().GetFollower(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetCaption(), kStarterSuppliersFormCaption);
  // The part makes and reads its value: the last supplier of the list, as an object reference.
  ASSERT_NE(icon->GetDataPart(), nullptr);
  TAtomVal* last = icon->GetDataPart()->GetValue();
  ASSERT_NE(last, nullptr);
  auto* supplier = dynamic_cast<TAtomDataAddr*>(last->GetValue());
  ASSERT_NE(supplier, nullptr);
  EXPECT_NE(supplier->GetObjectID(), 0u);

  backend_->Click(button->ClientToScreen(TPoint{button->Width() / 2, button->Height() / 2}));
  backend_->RunUntilIdle();
  auto* list = OpenForm<TDesignListForm>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Form()->GetCaption()->Text(), kStarterSuppliersFormCaption);
  TDGrid* grid = FormChild<TDGrid>(*list);
  ASSERT_NE(grid, nullptr);
  std::vector<std::string> names;
  for (int32_t r = 0; r < grid->Ctrl()->RowCount(); ++r) names.push_back(GridText(*grid, 0, r));
  EXPECT_EQ(names, (std::vector<std::string>{std::string("Северный склад"_cp), std::string("Уральская фабрика"_cp),
                                             std::string("Южная торговля"_cp)}));
  grid->Ctrl()->SetFocus();
  backend_->RunUntilIdle();
  backend_->PressKey(platform::VK_ESCAPE);
  backend_->RunUntilIdle();
  EXPECT_EQ(OpenForm<TDesignListForm>(), nullptr);
}

// Enter on a row of the suppliers' list edits its cell in place: the editor shows the cell's text and
// lies within the cell's bounds; Esc closes it and cancels the row's edit, so the row loses its
// modifying colour and the stored name is kept.
TEST_F(StarterDesktop, EnterOnASuppliersRowEditsTheCellInPlaceAndEscCancelsTheEdit) {
  ShowMainForm();
  auto* icon = DesktopButton<TDRefIcon>();
  ASSERT_TRUE(icon && icon->Button());
  ClickMiddle(*icon->Button());
  auto* list = OpenForm<TDesignListForm>();
  ASSERT_NE(list, nullptr);
  TDGrid* grid = FormChild<TDGrid>(*list);
  ASSERT_TRUE(grid && grid->Ctrl());
  TKxGridCtrl& ctrl = *grid->Ctrl();
  auto* suppliers = dynamic_cast<TClDataSource*>(grid->GetDataSource());
  ASSERT_NE(suppliers, nullptr);
  ctrl.SetFocus();
  backend_->PressKey(platform::VK_DOWN);
  backend_->RunUntilIdle();
  ASSERT_EQ(ctrl.CurrentCell().Y, 1);
  const std::string shown = GridText(*grid, 0, 1);
  ASSERT_EQ(shown, "Уральская фабрика"_cp);

  backend_->PressKey(platform::VK_RETURN);
  backend_->RunUntilIdle();
  auto* column = dynamic_cast<TDGridEdit*>(grid->GetColumn(0));
  ASSERT_NE(column, nullptr);
  TDGridCellEditor* editor = column->Editor();
  ASSERT_NE(editor, nullptr) << "the list's grid edits in place";
  EXPECT_TRUE(editor->Showing());
  EXPECT_EQ(editor->Text().Text(), shown);
  const TRect cell = ctrl.CellRect({0, 1});
  const TRect screenCell = ctrl.ClientPanel().ClientToScreen(cell);
  const TRect bounds = editor->BoundsRect();
  EXPECT_GE(bounds.Left, screenCell.Left);
  EXPECT_GE(bounds.Top, screenCell.Top);
  EXPECT_LE(bounds.Right, screenCell.Right);
  EXPECT_LE(bounds.Bottom, screenCell.Bottom) << "the next row stays in view";
  EXPECT_TRUE(suppliers->IsModifying());

  backend_->PressKey(platform::VK_ESCAPE);
  backend_->RunUntilIdle();
  EXPECT_EQ(column->Editor(), nullptr);
  EXPECT_FALSE(suppliers->IsModifying()) << "Esc ends the row's edit";
  TGridCell* row = ctrl.CellAt({0, 1});
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Color(), 0u) << "no modifying colour left on the row";
  EXPECT_EQ(GridText(*grid, 0, 1), shown);
  EXPECT_NE(OpenForm<TDesignListForm>(), nullptr) << "the first Esc belongs to the edit, not to the list";
}

// The modal form caller's whole Run on the desktop's list of goods in a real client session: the
// good's form of the class opens with a new object, the desktop disabled; the form's main data source
// is modifying and its master links are blocked. Cancel reports "not applied" and the list stays; OK
// reports "applied" and the list moves to the created good, which holds the initial value.
TEST_F(StarterDesktop, TheCallersRunOpensTheFormOfTheClassWithItsInitialValueAndReportsTheClose) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  auto* goods = GoodsSource();
  ASSERT_NE(goods, nullptr);
  const TType* goodsType = GetOMGlobal().Declaration()->Types().FindByName(kSampleGoodsClass);
  ASSERT_NE(goodsType, nullptr);
  const int32_t nameIDA = goodsType->FindAttrByName(kSampleGoodsName)->IDA;
  auto* caller = new TSCModalFormCaller(desktop_);
  caller->Entity = desktop_;
  caller->DataSource = goods;
  caller->Mode = kCallerCreate;
  std::vector<bool> closed;
  caller->OnClosed = [&](TSCModalFormCaller&, bool applied) { closed.push_back(applied); };
  for (bool ok : {false, true}) {
    const std::unique_ptr<TAtomString> value = TAtomString::CreateValue(std::string("Сахар"_cp));
    caller->AddInitialValue(std::make_unique<TOMAttrAddr>(goodsType->IDT, nameIDA, 0),
                            WriteAtomValueToRecord(value.get()));
    const int32_t rowBefore = goods->Selection().CurrentRow;
    caller->Run();
    backend_->RunUntilIdle();
    auto* form = dynamic_cast<TDesignObjectForm*>(caller->OpenedForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(OpenForm<TDesignObjectForm>(), form);
    EXPECT_FALSE(desktop_->Panel()->Enabled());
    auto* main = dynamic_cast<TClDataSource*>(form->GetDataSource());
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->IsModifying());
    ASSERT_FALSE(main->MasterLinks().Items().empty());
    for (TDSLink* link : main->MasterLinks().Items()) EXPECT_TRUE(link->GetBlocked());
    ASSERT_NE(FieldCaptioned(*form, kSampleGoodsName), nullptr);
    EXPECT_EQ(FieldCaptioned(*form, kSampleGoodsName)->Edit()->Text().Text(), "Сахар"_cp)
        << "the new form shows the initial value";
    ClickButton(ok ? static_cast<TDActionButton&>(*FormChild<TDOkButton>(*form))
                   : static_cast<TDActionButton&>(*FormChild<TDCancelButton>(*form)));
    backend_->RunUntilIdle();
    EXPECT_EQ(caller->OpenedForm(), nullptr);
    EXPECT_TRUE(desktop_->Panel()->Enabled());
    ASSERT_EQ(closed.size(), ok ? 2u : 1u);
    EXPECT_EQ(closed.back(), ok);
    if (ok) {
      EXPECT_EQ(GoodsGrid()->Ctrl()->RowCount(), 4);
      EXPECT_EQ(GridCell(0, goods->Selection().CurrentRow), "Сахар"_cp);
    } else {
      EXPECT_EQ(GoodsGrid()->Ctrl()->RowCount(), 3);
      EXPECT_EQ(goods->Selection().CurrentRow, rowBefore);
    }
  }
}

// The photo: a picture loaded through the open dialog is cut to 4 : 3, stored with the goods, and shows
// in the grid's photo column; the field offers folder capture.
TEST_F(StarterDesktop, APhotoLoadedThroughTheOpenDialogIsStoredAndShowsInTheGrid) {
  app_->MainForm()->Show();
  backend_->RunUntilIdle();
  TDImage* photo = nullptr;
  TDGrid* grid = nullptr;
  for (int32_t i = 0; i < desktop_->GetChildCount(); ++i) {
    if (!photo) photo = dynamic_cast<TDImage*>(desktop_->GetChild(i));
    if (!grid) grid = dynamic_cast<TDGrid*>(desktop_->GetChild(i));
  }
  ASSERT_NE(photo, nullptr);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(photo->GetMaxWidth(), 640);
  EXPECT_EQ(photo->GetMaxHeight(), 480);
  EXPECT_TRUE(photo->GetUseCapture());
  auto photoCell = [&](int32_t row) {
    TGridCell* c = grid->Ctrl()->CellAt({7, row});
    return c && !c->GetImage().IsEmpty();
  };
  EXPECT_FALSE(photoCell(0)) << "no photo yet";

  // A 200 x 200 picture in a folder with a Russian name, chosen in the open dialog.
  const std::string folder(std::string_view("Фотографии"_cp));
  ForceDirectories(folder);
  TPicture picture;
  picture.Allocate(200, 200, 24);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) picture.Row(y)[4 * x + 2] = static_cast<uint8_t>(x);
  const std::string file = folder + "/" + std::string("Карандаш.png"_cp);
  WriteWholeFile(file, EncodePng(picture));
  FileDialogHook() = [&](TFileDialogOptions&, std::string& path) {
    path = file;
    return true;
  };
  photo->LoadAction()->Execute();
  FileDialogHook() = nullptr;
  backend_->RunUntilIdle();
  ASSERT_NE(photo->Panel(), nullptr);
  ASSERT_NE(photo->Panel()->ShownImage(), nullptr);
  EXPECT_TRUE(photoCell(0)) << "the grid's row shows the photo";
  EXPECT_FALSE(photoCell(1));

  // Stored: a new start of the data reads the picture back, cut to 200 x 150.
  app_->StopSession();
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  std::pair<int, int> stored{0, 0};
  {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    const TType* goodsType = SessionDataEngine().GetDeclaration()->Types().FindByName(kSampleGoodsClass);
    const TAttr* attr = goodsType ? goodsType->FindAttrByName(kSampleGoodsPhoto) : nullptr;
    for (uint32_t ido = kRootObjectId + 1; attr && ido < kRootObjectId + 100 && stored.first == 0; ++ido) {
      if (!SessionHoldsObject(ido)) continue;
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      if (!object || object->Type != goodsType) continue;
      std::unique_ptr<TCustomVal> value = object->GetAttrVal(attr->IDA, 0);
      const auto* atom = dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(dynamic_cast<TAtomVal*>(value.get())));
      if (!atom || atom->GetSize() == 0) continue;
      std::unique_ptr<TKxImage> image = ImageFromValueBytes(atom->GetData(), atom->GetSize());
      if (TKxBitmap* bitmap = image ? image->GetMainPart().SourceBitmap() : nullptr) stored = {bitmap->Width, bitmap->Height};
    }
    engine.EndRead();
  }
  DataStarter()->Stop();
  EXPECT_EQ(stored, (std::pair<int, int>{200, 150}));
}

TEST_F(StarterDesktop, RefreshActionAndTimerFollowRunMode) {
  TKxAction* refresh = desktop_->RefreshAction();
  EXPECT_EQ(refresh->ShortCut(), platform::scCtrl | 'R');
  EXPECT_EQ(refresh->Caption(), kRefreshDataCaption);
  EXPECT_TRUE(refresh->Visible());
  platform::TTimer* timer = desktop_->Timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->Enabled());  // interval 0: off
  struct TCase {
    int32_t Interval;
    bool DesignMode;
    bool Runs;
  };
  for (const TCase& c : {TCase{500, false, true}, TCase{500, true, false}, TCase{500, false, true},
                         TCase{-5, false, false}, TCase{0, false, false}, TCase{250, true, false}}) {
    desktop_->SetAutoUpdateInterval(c.Interval);
    session_->SetDesignMode(c.DesignMode);
    EXPECT_EQ(timer->Enabled(), c.Runs) << c.Interval << " " << c.DesignMode;
    if (c.Runs) {
      EXPECT_EQ(timer->Interval(), static_cast<uint32_t>(c.Interval));
    }
    EXPECT_EQ(refresh->Visible(), !c.DesignMode);
  }
  session_->SetDesignMode(false);
  EXPECT_TRUE(timer->Enabled());  // 250 comes back with run mode
  // Ctrl+R on the desktop refreshes and says so.
  EXPECT_TRUE(refresh->Execute());
}

TEST_F(StarterDesktop, MainDataSourceWorksOnTheFormsClassWhereItsOwnClassDiffers) {
  TCustomDataSource* dataSource = desktop_->GetDataSource();
  ASSERT_NE(dataSource, nullptr);
  const int32_t formClass = desktop_->GetFormAddr()->IDT;
  EXPECT_EQ(dataSource->GetTypeOverride(), 0);  // the same class: none
  const int32_t other = formClass == 30 ? 31 : 30;
  dataSource->SetClassAddr(std::make_unique<TOMTypeAddr>(other));
  session_->SetDesignMode(true);  // a change of mode runs the hook
  EXPECT_EQ(dataSource->GetTypeOverride(), formClass);
  dataSource->SetClassAddr(std::make_unique<TOMTypeAddr>(formClass));
  session_->SetDesignMode(false);
  EXPECT_EQ(dataSource->GetTypeOverride(), 0);
}

TEST_F(StarterDesktop, CloseFormRunsOnceAndReleasesTheDesktopAfterTheCurrentMessage) {
  desktop_->CloseForm();
  EXPECT_TRUE(desktop_->Closing());
  EXPECT_EQ(app_->PendingReleases(), 1);
  desktop_->CloseForm();  // a second close while the first runs does nothing
  EXPECT_EQ(app_->PendingReleases(), 1);
  backend_->RunUntilIdle();
  EXPECT_EQ(app_->PendingReleases(), 0);
  EXPECT_EQ(session_->GetOpenFormCount(), 0);
}

// The desktop fits the screens it is met on: on a 1366 x 768 and on a 1280 x 800 screen every control of
// the desktop lies inside its area (none cut at the bottom or the right edge), the goods grid's columns
// fit its rows' width (none cut at the grid's edge), and each button of the row under the grid holds its
// picture and caption without running into its neighbour.
class StarterDesktopScreen : public testing::StarterSessionTest, public ::testing::WithParamInterface<TSize> {
 protected:
  void SetUp() override {
    MakeStarter(kStarterTestGoodsCount, GetParam());
    OpenDesktop();
  }
};

TEST_P(StarterDesktopScreen, EveryControlGridColumnAndButtonCaptionFits) {
  ShowMainForm();
  TDGrid* grid = ChildOf<TDGrid>(*desktop_);
  ASSERT_TRUE(grid && grid->Ctrl());
  platform::TWinControl* area = grid->Ctrl()->Parent();
  ASSERT_NE(area, nullptr);
  const TRect client = area->ClientRect();
  EXPECT_GT(client.Height(), 600) << "the desktop takes the screen less the session's toolbar";
  int32_t shown = 0;
  for (int i = 0; i < area->ControlCount(); ++i) {
    platform::TControl* control = area->Controls(i);
    if (!control->Visible()) continue;
    ++shown;
    const TRect bounds = control->BoundsRect();
    EXPECT_LE(bounds.Right, client.Right) << control->ClassType().Name() << " at " << bounds.Left << "," << bounds.Top;
    EXPECT_LE(bounds.Bottom, client.Bottom) << control->ClassType().Name() << " at " << bounds.Left << "," << bounds.Top;
  }
  EXPECT_GT(shown, 20);
  // The columns, the photo's last, within the rows' width.
  TKxGridCtrl& ctrl = *grid->Ctrl();
  EXPECT_EQ(ctrl.GetColumnCount(), 8);
  EXPECT_LE(ctrl.Columns().GetTotalWidth(), ctrl.GetRowsRect().Width());
  // The row of buttons under the grid, left to right.
  const int32_t rowTop = kSampleGridTop + kSampleGridHeight + 8;
  std::vector<TKxButton*> row;
  for (int i = 0; i < area->ControlCount(); ++i)
    if (auto* button = dynamic_cast<TKxButton*>(area->Controls(i)); button && button->Visible() && button->Top() == rowTop)
      row.push_back(button);
  std::sort(row.begin(), row.end(), [](TKxButton* a, TKxButton* b) { return a->Left() < b->Left(); });
  ASSERT_EQ(row.size(), 7u) << "Создать, Изменить, Удалить, the two reports, Поставки, Склад";
  for (size_t i = 0; i < row.size(); ++i) {
    EXPECT_LE(row[i]->GetContentSize().cx, row[i]->GetContentRect().Width()) << row[i]->Text().Text();
    if (i + 1 < row.size()) {
      EXPECT_LE(row[i]->BoundsRect().Right, row[i + 1]->Left()) << row[i]->Text().Text();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, StarterDesktopScreen, ::testing::Values(TSize{1366, 768}, TSize{1280, 800}),
                         [](const ::testing::TestParamInfo<TSize>& info) {
                           return std::to_string(info.param.cx) + "x" + std::to_string(info.param.cy);
                         });

}  // namespace
}  // namespace kx
