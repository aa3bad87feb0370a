// Text pages printed into files, each compared byte for byte with a file written by hand (in
// reports/tests/data/text) or with the bytes the rules give: file fields choosing and switching files,
// the encodings, labels before any file, names from data, busy files, special symbols, and the page's
// trailing empty line after loading and after edits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/obj_maker.h"
#include "platform/tests/error_text.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "reports/tests/rep_text_fixture.h"
#include "scenario/app_signals.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/sc_registries.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

using RepTextTest = RepTextFixture;

// The invoice page of the fixtures: the file named by data, "Счёт", a tab, the amount; "Итого" and a
// line break symbol on a line without its own line feed; the trailing empty line.
void BuildInvoice(TRepTextWorld& f, uint8_t encoding) {
  f.NewPage();
  TRepTextLine* head = f.Line(false);
  f.FileField(head, "out/invoice", encoding);
  TRepTextLine* first = f.Line();
  f.Label(first, "Счёт"_cp);
  f.Symbol(first, "\t");
  f.Field<TRepTextField>(first, "42");
  TRepTextLine* second = f.Line(false);
  f.Label(second, "Итого"_cp);
  f.Symbol(second, "\r\n");
  f.Line();
}

TEST_F(RepTextTest, APagePrintsItsLinesIntoTheFileItsFileFieldNamesInTheChosenCodePage) {
  for (auto [encoding, fixture] : {std::pair<uint8_t, const char*>{0, "invoice_1251.txt"}, {1, "invoice_866.txt"}}) {
    SCOPED_TRACE(fixture);
    notices.clear();
    if (page) page->Free();
    BuildInvoice(*this, encoding);
    PrintTextPage(*page);
    EXPECT_EQ(Bytes("out/invoice.txt"), Bytes(fs::path(KX_TEST_DATA_DIR) / "text" / fixture));
    EXPECT_EQ(notices, std::vector<std::string>{Unloaded("out\\invoice.txt")});
  }
}

TEST_F(RepTextTest, APageThatWritesNothingCreatesNoFileAndShowsNoNotice) {
  NewPage();
  TRepTextLine* line = Line(false);
  Add<TRepTextField>(line);  // no data part: nothing
  Add<TRepTextList>(line);   // no data source: nothing
  PrintTextPage(*page);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(notices.empty());
}

TEST_F(RepTextTest, TextBeforeAnyFileFieldFailsAndCreatesNoFile) {
  NewPage();
  Label(Line(), "x");
  FileField(Line(), "late");
  ExpectKxError([&] { PrintTextPage(*page); }, kTextReportNoFileName);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(notices.empty());
}

TEST_F(RepTextTest, FileFieldsOfOneNameKeepOneFileAndOfTwoNamesCloseTheFirst) {
  NewPage();
  TRepTextLine* line = Line(false);
  FileField(line, "a.txt");
  Label(line, "1");
  FileField(line, "a.txt");  // written identically: the file goes on
  Label(line, "2");
  FileField(line, "sub/b.txt");  // made at once, though nothing follows
  PrintTextPage(*page);
  EXPECT_EQ(Bytes("a.txt"), "12");
  EXPECT_EQ(Bytes("sub/b.txt"), "");
  EXPECT_EQ(notices, (std::vector<std::string>{Unloaded("a.txt"), Unloaded("sub\\b.txt")}));
}

TEST_F(RepTextTest, FileNamesFromDataGetTxtOnlyWithoutExtensionAndABusyFileIsLeftAlone) {
  // "csv" stays; an empty output value still opens the file.
  NewPage();
  TRepTextLine* line = Line(false);
  FileField(line, "data/table.csv");
  Field<TRepTextField>(line, "");
  PrintTextPage(*page);
  EXPECT_EQ(Files(), std::vector<std::string>{"data/table.csv"});

  // A file another program holds: the output goes to "_1".
  std::ofstream(tmp.Path() / "busy.txt") << "theirs";
  const int fd = ::open((tmp.Path() / "busy.txt").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  page->Free();
  NewPage();
  line = Line(false);
  FileField(line, "busy");
  Label(line, "ours");
  FileField(line, "busy");  // the same name again goes on in the file chosen for it
  Label(line, ", still");
  PrintTextPage(*page);
  ::close(fd);
  EXPECT_EQ(Bytes("busy.txt"), "theirs");
  EXPECT_EQ(Bytes("busy_1.txt"), "ours, still");
  EXPECT_EQ(notices.back(), Unloaded("busy_1.txt"));
}

TEST_F(RepTextTest, FileNamesWithControlCharactersAreRefusedAndTheOpenFileIsClosedWithItsNotice) {
  for (const std::string& bad : {std::string("a\nb"), std::string("x\0y", 3), std::string("\x1b[2J")}) {
    notices.clear();
    if (page) page->Free();
    NewPage();
    TRepTextLine* line = Line(false);
    FileField(line, "first.txt");
    Label(line, "kept");
    FileField(line, bad);
    const std::string message = MessageOf([&] { PrintTextPage(*page); });
    EXPECT_EQ(message.rfind(std::string(kTextReportBadFileName), 0), 0u) << message;
    EXPECT_EQ(message.find_first_of(std::string("\n\x1b\0", 3)), std::string::npos);
    // The context was freed: the first file closed whole and announced; nothing else made.
    EXPECT_EQ(Bytes("first.txt"), "kept");
    EXPECT_EQ(notices, std::vector<std::string>{Unloaded("first.txt")});
    EXPECT_EQ(Files(), std::vector<std::string>{"first.txt"});
  }
}

TEST_F(RepTextTest, ADriveThatIsNotReadyIsAskedAboutAndCancelEndsTheGenerationSilently) {
  int asked = 0;
  std::string question;
  SetTextDriveReadyCheck([&](std::string_view name) { return name.substr(0, 2) != "q:" || asked >= 2; });
  SetTextDriveQuestion([&](std::string_view, std::string_view text) {
    question = std::string(text);
    return ++asked < 2 ? mrYes : mrCancel;
  });
  NewPage();
  FileField(Line(false), "q:/rep");
  const TRaised raised = RaisedBy([&] { PrintTextPage(*page); });
  SetTextDriveReadyCheck(nullptr);
  SetTextDriveQuestion(nullptr);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(raised.Quiet);
  EXPECT_EQ(question, std::string("Диск q: не готов для выгрузки "_cp) + Full("q:\\rep.txt") + std::string(".\r Повторить?"_cp));
  EXPECT_TRUE(Files().empty());
}

TEST_F(RepTextTest, EncodingsOtherThanTheTwoCodePagesReplaceOrDropTheText) {
  for (auto [encoding, expected] : {std::pair<uint8_t, std::string>{0, "Ёж\r\n"_cp},
                                    {1, "\xf0\xa6\r\n"},
                                    {2, "??????"},
                                    {3, "??????"},
                                    {7, ""}}) {
    TTempContext context;
    context.SetEncoding(encoding);
    context.WriteText("Ёж"_cp);
    context.WriteText("\r\n");
    EXPECT_EQ(context.Text, expected) << int(encoding);
  }
}

TEST_F(RepTextTest, ASpecialSymbolWritesItsOwnTextAndShowsTheTablesNameOrAQuestionMark) {
  NewPage();
  TRepTextLine* line = Line(false);
  FileField(line, "s.txt");
  TRepTextSpecSymbol* odd = Symbol(line, "--");
  TRepTextSpecSymbol* tab = Symbol(line, "\t");
  TRepTextSpecSymbol* crlf = Symbol(line, "\r\n");
  PrintTextPage(*page);
  EXPECT_EQ(Bytes("s.txt"), "--\t\r\n");
  EXPECT_EQ(odd->GetDisplayText(), "<?>");
  EXPECT_EQ(tab->GetDisplayText(), "<TAB>");
  EXPECT_EQ(crlf->GetDisplayText(), "<CR/LF>");
  EXPECT_EQ(TRepTextSpecSymbol(nullptr).GetSymbol(), "\t");
  ASSERT_EQ(SpecSymbols().GetCount(), 2);
  EXPECT_EQ(SpecSymbols().GetItem(1).Caption, std::string("Перевод строки"_cp));
}

TEST_F(RepTextTest, AnOutputFieldFormatsThroughItsTemplateAndFailsWithTheMasksMessage) {
  NewPage();
  TRepTextLine* line = Line(false);
  FileField(line, "t.txt");
  TRepTextField* field = nullptr;
  TRepTextTestPart* part = Field<TRepTextField>(line, "7", &field);
  field->SetTemplate("<|s|*|>");
  field->SetHideZeroValue(true);  // kept, not consulted
  PrintTextPage(*page);
  EXPECT_EQ(Bytes("t.txt"), "<7>");
  field->SetTemplate("|n|990|");
  part->Text = "99999";
  EXPECT_EQ(MessageOf([&] { PrintTextPage(*page); }), std::string("Не удалось перевести из числа в шаблон"_cp));
}

TEST_F(RepTextTest, FieldsArePlacedOnlyInsideTextLinesContainersAndLists) {
  NewPage();
  TRepTextLine* line = Line();
  auto* list = Add<TRepTextList>(line);
  auto* label = Label(line, "x");
  TReportPage other(nullptr);
  for (auto [target, expected] : {std::pair<const TCustomScenarioEntity*, bool>{line, true},
                                  {list, true},
                                  {label, false},
                                  {page, false},
                                  {&other, false},
                                  {nullptr, false}}) {
    EXPECT_EQ(TRepTextField(nullptr).CanPlaceOn(target), expected);
    EXPECT_EQ(TRepTextFileField(nullptr).CanPlaceOn(target), expected);
    EXPECT_EQ(TRepTextImageField(nullptr).CanPlaceOn(target), expected);
  }
}

// ---- the trailing empty line ----

class RepTextTrailingLineTest : public RepTextFixture {
 protected:
  void SetUp() override {
    RepTextFixture::SetUp();
    platform::InitHeadlessApplication(200, 200);
    InitAppSignals();
    StartClientClassLists();
    RegisterRepTextClasses();
    RegisterRepTextFieldClasses();
    if (!DataPartClasses().FindClassOrNil(TRepTextTestPart::StaticClass().Name()))
      DataPartClasses().RegisterClass(TRepTextTestPart::StaticClass());
  }
  void TearDown() override {
    RepTextFixture::TearDown();
    UnregisterRepTextHooks();
    EndClientClassLists();
    DoneAppSignals();
    platform::DestroyApplication();
  }
  // The page's tree saved and loaded again without controls.
  TRepTextPage* Reloaded() {
    TObjMaker record;
    SaveEntityTree(record, *page, kEntityTreeNoControls);
    page->Free();
    page = nullptr;
    bool errors = false;
    auto* loaded = LoadEntityTree(session, record, nullptr, kEntityTreeNoControls, nullptr, nullptr, errors);
    EXPECT_FALSE(errors);
    page = dynamic_cast<TRepTextPage*>(loaded);
    return page;
  }
  // Child counts of the page's lines.
  std::vector<int32_t> Shape() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < page->GetChildCount(); ++i) out.push_back(page->GetChild(i)->GetChildCount());
    return out;
  }
  void RunPosted() {
    for (int i = 0; i < 5; ++i) platform::Application->ProcessMessages();
  }

  test::TTestEntitySession session;
};

TEST_F(RepTextTrailingLineTest, LoadingLeavesExactlyOneEmptyLineAtTheEnd) {
  NewPage();
  Label(Line(), "a");
  Line();
  Line();
  Line();
  ASSERT_NE(Reloaded(), nullptr);
  EXPECT_EQ(Shape(), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(dynamic_cast<TRepTextLabel*>(page->GetChild(0)->GetChild(0))->GetText(), "a");

  Label(page->GetChild(1), "b");  // the empty line gains an element: a new one follows
  RunPosted();
  EXPECT_EQ(Shape(), (std::vector<int32_t>{1, 1, 0}));
  // Lines taken away or added are answered once the posted call runs, not before.
  Line();
  Line();
  EXPECT_EQ(Shape(), (std::vector<int32_t>{1, 1, 0, 0, 0}));
  RunPosted();
  EXPECT_EQ(Shape(), (std::vector<int32_t>{1, 1, 0}));
}

TEST_F(RepTextTrailingLineTest, APageEndingWithAnElementGainsALineThatPrintsTheFinalLineBreak) {
  NewPage();
  TRepTextLine* line = Line();
  FileField(line, "r.txt", 1);
  Label(line, "Ж"_cp);
  ASSERT_NE(Reloaded(), nullptr);
  EXPECT_EQ(Shape(), (std::vector<int32_t>{2, 0}));
  auto* file = dynamic_cast<TRepTextFileField*>(page->GetChild(0)->GetChild(0));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetEncoding(), 1);  // "Encoding" read back
  auto part = std::make_unique<TRepTextTestPart>(nullptr);
  part->Text = "r.txt";
  file->SetDataPart(std::move(part));
  PrintTextPage(*page);
  EXPECT_EQ(Bytes("r.txt"), "\x86\r\n\r\n");
}

}  // namespace
}  // namespace kx::testing
