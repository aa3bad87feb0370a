// The transaction browser's client half and list window in a local session, its server half answering
// in-process over the session's journal; and the list's rules on their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/containers.h"
#include "controls/button.h"
#include "controls/controls_init.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "values/kx_image.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/om_users.h"
#include "engine/session_context.h"
#include "engine/transaction_engine.h"
#include "foundation/conversion.h"
#include "foundation/job_manager.h"
#include "foundation/obj_maker.h"
#include "foundation/reg_expr.h"
#include "objmodel/obj_journal.h"
#include "objmodel/obj_service.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/tests/file_test_support.h"
#include "platform/tests/temp_folder.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "plugins/transact_browser.h"
#include "plugins/transact_browser_srv.h"
#include "scenario/client_session.h"
#include "scenario/sc_seance.h"
#include "scenario/server_session.h"
#include "scenario/toolbars.h"

namespace kx::testing {
namespace {

std::string RaisedBy(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(TransactListRules, RangesFromTheEditsClippedAtTheLastNumber) {
  struct TCase {
    const char* From;
    const char* To;
    uint32_t Last;
    uint32_t WantFrom, WantTo;
  };
  const TCase cases[] = {
      {"5", "9", 20, 5, 9},     // as typed
      {"5", "+10", 20, 5, 15},  // eleven numbers
      {"5", "+10", 12, 5, 12},  // clipped at the last
      {"9", "4", 20, 4, 4},     // "C" above "По": the single number "По"
      {"30", "40", 20, 20, 20},  // all past the end: the last alone
      {" 3", "+0", 20, 3, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.From) + ".." + c.To);
    const TTBRange range = ClipTBRange(ReadTBRange(c.From, c.To), c.Last);
    EXPECT_EQ(range.From, c.WantFrom);
    EXPECT_EQ(range.To, c.WantTo);
  }
  for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{{"x", "5"}, {"1", "+"}, {"1", "5+"}, {"", "5"}})
    EXPECT_THROW(ReadTBRange(from, to), EConvertError) << from << ".." << to;
  // The first show: 1 to N up to 501 transactions, then the last 501.
  EXPECT_EQ(FirstShowFrom(0), 1u);
  EXPECT_EQ(FirstShowFrom(500), 1u);
  EXPECT_EQ(FirstShowFrom(501), 1u);
  EXPECT_EQ(FirstShowFrom(502), 2u);
}

// A rendered record of the lines (time 46000.5, user "clerk").
PCell Rendered(const std::vector<std::string>& lines) {
  TObjMaker record;
  record.CreateNewObject(CELL_OBJECT, true, 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    record.Enter(static_cast<uint32_t>(i + 1));
    record.SetFloat(1, 46000.5);
    record.SetStr(2, "clerk");
    record.SetStr(3, lines[i]);
    record.Leave();
  }
  return record.ExtractObject(true);
}

TEST(TransactListRules, AMaskIsAnchoredAtTheStartAndMatchesAnyColumnInAnyCase) {
  TCellPtr record(Rendered({"Set: Val=\"1\"", "SETTLE", "Delete: x", "Reset: y", "New: offset"}));
  auto lines = [&](std::string_view mask, bool regExpr) {
    std::unique_ptr<TRegExpr> filter = TBFilterExpression(mask, regExpr);
    std::vector<TTBRow> rows;
    AddTBRows(7, record.get(), filter.get(), rows);
    std::vector<std::string> out;
    for (const TTBRow& row : rows) out.push_back(row.Line);
    return out;
  };
  EXPECT_EQ(lines("set", false), (std::vector<std::string>{"Set: Val=\"1\"", "SETTLE"}));
  EXPECT_EQ(lines("*set", false), (std::vector<std::string>{"Set: Val=\"1\"", "SETTLE", "Reset: y", "New: offset"}));
  EXPECT_EQ(lines("", false).size(), 5u) << "no filter";
  EXPECT_EQ(lines("cl", false).size(), 5u) << "the user column";
  EXPECT_EQ(lines("7", false).size(), 5u) << "the number column";
  EXPECT_EQ(lines("^(Delete|New)", true), (std::vector<std::string>{"Delete: x", "New: offset"}));
  EXPECT_EQ(lines("x.y", false).size(), 0u) << "the mask's dot is literal";
  std::vector<TTBRow> rows;
  AddTBRows(7, record.get(), nullptr, rows);
  EXPECT_EQ(rows[0].Number, "7");
  EXPECT_EQ(rows[0].Time, "09.12.2025 12:00:00");
  EXPECT_EQ(rows[0].User, "clerk");
  // No record, or a cell of another kind: no rows.
  rows.clear();
  AddTBRows(8, nullptr, nullptr, rows);
  TCellPtr text(MakeStrCell("x"));
  AddTBRows(8, text.get(), nullptr, rows);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(TBRowsText({{"1", "t", "u", "a"}, {"2", "t", "u", "b"}}), "1\tt\tu\ta\r\n2\tt\tu\tb\r\n");
  EXPECT_THROW(TBFilterExpression("(", true), ERegExpr);
}

class TransactBrowserTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TTransactBrowserPlugin::StaticClass(), &TTransactBrowserSrvPlugin::StaticClass()});
  }
  uint32_t LastJournaled() const { return GetTransactionEngine()->ObjService->GetLastTransactionID(); }
  std::vector<std::string> Numbers(const TTransactListDialog& dialog) const {
    std::vector<std::string> out;
    for (const TTBRow& row : dialog.Rows())
      if (out.empty() || out.back() != row.Number) out.push_back(row.Number);
    return out;
  }
  static std::string Text(TKxEdit* edit) { return edit->Text().Text(); }
  static void Set(TKxEdit* edit, std::string_view text) { edit->Text().SetText(text); }
};

TEST_F(TransactBrowserTest, TheFirstShowListsTheSessionsJournalAndASecondRefreshAsksNothingCached) {
  MakeInitializedApp();
  auto* browser = Plugin<TTransactBrowserPlugin>();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(TransactBrowser(), browser);
  EXPECT_FALSE(browser->Action()->Enabled());
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(browser->Action()->Enabled());
  const uint32_t last = LastJournaled();
  ASSERT_GT(last, 1u) << "the session's start journals its users";
  EXPECT_EQ(browser->GetLastNumber(), static_cast<int32_t>(last));

  TTransactListDialog* dialog = browser->OpenList();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Text(dialog->TotalEdit()), std::to_string(last));
  EXPECT_EQ(Text(dialog->FromEdit()), "1");
  EXPECT_EQ(Text(dialog->ToEdit()), std::to_string(last));
  EXPECT_FALSE(dialog->Rows().empty());
  EXPECT_EQ(dialog->Rows().back().Number, std::to_string(last));
  EXPECT_EQ(browser->TransactionCalls(), static_cast<int32_t>(last));
  // Each row's four texts stand in the four columns, the line in «Описание».
  const std::vector<TKxCustomTreeItem*>& items = dialog->Tree()->GetAllItems();
  ASSERT_EQ(items.size(), dialog->Rows().size());
  auto* lastItem = static_cast<TKxTreeItem*>(items.back());
  EXPECT_EQ(lastItem->GetItemValue(0).Text().Text(), dialog->Rows().back().Number);
  EXPECT_EQ(lastItem->GetItemValue(2).Text().Text(), dialog->Rows().back().User);
  EXPECT_EQ(lastItem->GetItemValue(3).Text().Text(), dialog->Rows().back().Line);
  const std::vector<TTBRow> first = dialog->Rows();
  dialog->RefreshList();
  EXPECT_EQ(browser->TransactionCalls(), static_cast<int32_t>(last)) << "every number was cached";
  EXPECT_EQ(dialog->Rows().size(), first.size());
  // Another window of the same session uses the same cache.
  TTransactListDialog* second = browser->OpenList();
  EXPECT_EQ(browser->TransactionCalls(), static_cast<int32_t>(last));
  second->Free();

  // "+n" from "C", clipped at the last number.
  Set(dialog->FromEdit(), std::to_string(last - 1));
  Set(dialog->ToEdit(), "+10");
  dialog->RefreshList();
  EXPECT_EQ(Numbers(*dialog), (std::vector<std::string>{std::to_string(last - 1), std::to_string(last)}));

  // A mask: every row kept has a column that begins with "new" in some case.
  Set(dialog->FromEdit(), "1");
  Set(dialog->ToEdit(), std::to_string(last));
  dialog->SetFilter("new", false);
  dialog->RefreshList();
  ASSERT_FALSE(dialog->Rows().empty());
  EXPECT_LT(dialog->Rows().size(), first.size());
  for (const TTBRow& row : dialog->Rows()) EXPECT_EQ(row.Line.rfind("New", 0), 0u) << row.Line;  // "New:", "New meta:"

  // Saved: one line a row, TAB between the columns, CR LF, no header; an empty list saves an empty file.
  TempFolder folder;
  const std::string path = folder.File("list.txt");
  dialog->SaveToFile(path);
  EXPECT_EQ(ReadFileBytes(path), TBRowsText(dialog->Rows()));
  dialog->SetFilter("nothing matches this", false);
  dialog->RefreshList();
  EXPECT_TRUE(dialog->Rows().empty());
  dialog->SaveToFile(path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  app->StopSession();
  EXPECT_FALSE(browser->Action()->Enabled());
  dialog->Free();
}

TEST_F(TransactBrowserTest, BadNumbersAskNothingAndAStoppedJobKeepsItsRows) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  auto* browser = Plugin<TTransactBrowserPlugin>();
  TTransactListDialog* dialog = browser->OpenList();
  const size_t rows = dialog->Rows().size();
  ASSERT_GT(rows, 0u);
  browser->ClearCache();
  const int32_t calls = browser->TransactionCalls();
  for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{{"abc", "3"}, {"1", "x"}}) {
    Set(dialog->FromEdit(), from);
    Set(dialog->ToEdit(), to);
    EXPECT_THROW(dialog->RefreshList(), EConvertError);
    EXPECT_EQ(browser->TransactionCalls(), calls) << "nothing asked";
    EXPECT_EQ(dialog->Rows().size(), rows) << "the list stays";
  }
  // Stopped before the third number: the rows of the first two stay.
  Set(dialog->FromEdit(), "1");
  Set(dialog->ToEdit(), std::to_string(LastJournaled()));
  std::vector<uint32_t> steps;
  dialog->OnJobStep = [&](TLongJob& job, uint32_t number) {
    EXPECT_EQ(job.JobID, kTBJobID);
    EXPECT_EQ(job.Flags, 4);
    EXPECT_EQ(job.Kind, 0);
    EXPECT_EQ(job.Total, static_cast<int32_t>(LastJournaled()));
    steps.push_back(number);
    if (number == 3) job.Cancelled = true;
  };
  dialog->RefreshList();
  EXPECT_EQ(steps, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(Numbers(*dialog), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(browser->TransactionCalls(), calls + 2);
  dialog->Free();
}

// A journal record that cannot be read comes back as the server's error; the rows before it stay.
TEST_F(TransactBrowserTest, AnUnreadableRecordEndsTheRefreshKeepingTheRowsSoFar) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  ASSERT_NE(Plugin<TTransactBrowserPlugin>(), nullptr);  // the window reaches the server through it
  const uint32_t last = LastJournaled();
  TObjMaker damaged;
  damaged.CreateNewObject(CELL_OBJECT, true, 20);
  damaged.SetInt(1, 7);  // list 1 that is no list
  WriteJournalRecord(*GetTransactionEngine()->ObjService, last + 1, damaged.Object());
  auto* dialog = new TTransactListDialog(nullptr);
  Set(dialog->FromEdit(), std::to_string(last - 1));
  Set(dialog->ToEdit(), std::to_string(last + 5));
  const std::string error = RaisedBy([&] { dialog->RefreshList(); });
  EXPECT_NE(error.find("Объект поврежден"_cp), std::string::npos) << platform::Cp1251ToUtf8(error);
  EXPECT_EQ(Numbers(*dialog), (std::vector<std::string>{std::to_string(last - 1), std::to_string(last)}));
  dialog->Free();
}

// The list is a toolbar tool of a designer's session, its picture (a roll over a field) drawn from the
// default system images; a user's session gets no tool.
TEST_F(TransactBrowserTest, TheListIsAToolOfADesignersSessionWithItsPicture) {
  MakeInitializedApp();
  InstallDefaultSysImages();  // as the program's start does; the next start finds them in the store
  Restart();
  auto* browser = Plugin<TTransactBrowserPlugin>();
  ASSERT_NE(browser, nullptr);
  const auto isTool = [&] {
    for (TSCTBTool* tool : ClientSession()->ToolbarManager().Tools()) {
      auto* actionTool = dynamic_cast<TActionTool*>(tool);
      if (actionTool && actionTool->Action() == browser->Action()) return true;
    }
    return false;
  };
  ASSERT_EQ(StartError(Designer()), "");
  EXPECT_TRUE(isTool());
  EXPECT_EQ(browser->Action()->ImageName(), std::string(kTBImage));
  // Both parts are default system images: each loads on its own, and the whole keeps its composition.
  for (const char* part : {"scroll", "special_field"}) EXPECT_NE(LoadKxImageByName(part), nullptr) << part;
  std::unique_ptr<TKxImage> picture = LoadKxImageByName(kTBImage);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(ComposeImageText(*picture), std::string(kTBImage));
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  EXPECT_FALSE(isTool());
}

// A change made through a designer's session (the way its forms' data sources make them) is listed with
// the designer's name; what the program journals on its own (the users made at the first start) with
// "system".
TEST_F(TransactBrowserTest, EachRowNamesTheUserWhoseSessionMadeTheChange) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TTransactionEngine* engine = GetTransactionEngine();
  TSCSeance* seance = ServerSession()->Seance();
  ASSERT_NE(seance, nullptr);
  const TType* users = UsersType(*engine->GetDeclaration());
  ASSERT_NE(users, nullptr);
  // As the session's data sources run their actions: a modification of the seance's user.
  engine->BeginModify(seance->User());
  TActionCreateNewObject create;
  create.IDT = users->IDT;
  const bool run = ThreadContext->ExecuteAction(create);
  engine->EndModify(run);
  ASSERT_TRUE(run);
  const uint32_t last = LastJournaled();

  TTransactListDialog* dialog = Plugin<TTransactBrowserPlugin>()->OpenList();
  ASSERT_NE(dialog, nullptr);
  bool first = false, made = false;
  for (const TTBRow& row : dialog->Rows()) {
    if (row.Number == "1") {
      first = true;
      EXPECT_EQ(row.User, std::string(kTBSystemUser)) << row.Line;
    }
    if (row.Number == std::to_string(last)) {
      made = true;
      EXPECT_EQ(row.User, "designer") << row.Line;
    }
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(made);
  dialog->Free();
}

// Every tool of the list stands whole inside the window and shows its picture (the refresh's tick, the
// filter's funnel, the save's disk): none is a blank button.
TEST_F(TransactBrowserTest, EveryToolOfTheListShowsItsPictureInsideTheWindow) {
  MakeInitializedApp();
  InstallDefaultSysImages();  // as the program's start does; the next start finds them in the store
  Restart();
  ASSERT_EQ(StartError(Designer()), "");
  TTransactListDialog* dialog = Plugin<TTransactBrowserPlugin>()->OpenList();
  ASSERT_NE(dialog, nullptr);
  platform::Application->ProcessMessages();
  TKxToolBar* bar = dialog->ToolBar();
  int buttons = 0;
  for (int i = 0; i < bar->ControlCount(); ++i) {
    auto* button = dynamic_cast<TKxButton*>(bar->Controls(i));
    if (!button) continue;
    ++buttons;
    SCOPED_TRACE(button->Image().ImageAddr());
    EXPECT_NE(button->Image().Image(), nullptr);
    const TPoint right = dialog->ScreenToClient(button->ClientToScreen(TPoint{button->Width(), button->Height()}));
    EXPECT_LE(right.X, dialog->ClientWidth());
    EXPECT_LE(button->Width(), 40) << "a tool keeps its square";
  }
  EXPECT_EQ(buttons, 3);
  dialog->Free();
}

// The server half answers only designers and administrators (kinds 2 and 3).
TEST_F(TransactBrowserTest, TheServerHalfRefusesOtherKindsAndCallsWithoutASession) {
  MakeInitializedApp();
  ASSERT_EQ(StartError(Designer()), "");
  TTransactionEngine* engine = GetTransactionEngine();
  const uint32_t designer = ServerSession()->GetUserIDO();
  TObjMaker last;
  for (int32_t kind : {0, 1, 4}) {
    TObjMaker reply;
    EXPECT_EQ(RaisedBy([&] { ServeTransactBrowserCommand(engine, {true, designer, kind}, kTBLastNumber, last, &reply); }),
              std::string(kTBNotAllowed))
        << kind;
    EXPECT_FALSE(reply.FindCell(1));
  }
  TObjMaker reply;
  EXPECT_EQ(RaisedBy([&] { ServeTransactBrowserCommand(engine, {false, 0, 2}, kTBLastNumber, last, &reply); }),
            std::string(kTBNoSession));
  for (int32_t kind : {2, 3}) {
    TObjMaker answer;
    ServeTransactBrowserCommand(engine, {true, designer, kind}, kTBLastNumber, last, &answer);
    EXPECT_EQ(answer.GetCardinal(1), engine->ObjService->GetLastTransactionID());
  }
  // Field 1 of command 2 missing or of another type.
  for (bool asText : {false, true}) {
    TObjMaker request, answer;
    if (asText) request.SetStr(1, "3");
    EXPECT_EQ(RaisedBy([&] { ServeTransactBrowserCommand(engine, {true, designer, 2}, kTBTransaction, request, &answer); }),
              std::string(kTBBadRequest));
  }
  // A user's session gets no action, and its calls are refused by the server half.
  app->StopSession();
  ASSERT_EQ(StartError(User()), "");
  auto* browser = Plugin<TTransactBrowserPlugin>();
  EXPECT_FALSE(browser->Action()->Enabled());
  EXPECT_NE(RaisedBy([&] { browser->GetLastNumber(); }).find(std::string(kTBNotAllowed)), std::string::npos);
}

}  // namespace
}  // namespace kx::testing
