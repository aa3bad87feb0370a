// The DS and DIALOGS units against a fake data source and answering dialogs: their functions, help
// texts and kinds; what each function hands to its interface and answers; the class check of the data
// source; the file-open results in the script file system's form and as CR LF lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "platform/tests/temp_folder.h"
#include "script/dialogs_unit.h"
#include "script/ds_unit.h"
#include "script/tests/script_test_support.h"

namespace kx {
namespace {

using testing::Cp;
using testing::RunText;

// Records what the DS unit asks of it; the server script answers a copy of `Answer`.
class TFakeScriptDataSource : public TObject, public IScriptDataSource {
 public:
  // The call is recorded before the failure check, so a call that throws still leaves its entry.
  // The entry joins text and parameter with spaces: the text "$PARAM + 1" with the value 42
  // becomes "exec $PARAM + 1 42".
  TValue* EvaluateServerScript(std::string_view text, TValue* param) override {
    Calls.push_back("exec " + std::string(text) + " " + ValueText(param));
    if (FailWithPlace) throw EScript("server", 3);  // a place in the server's text
    // A clone leaves the stored value with the fake, so several script runs in one test can get
    // the same answer. An empty Answer comes back as a null pointer, which the script sees as nil.
    return Answer ? Answer->Clone() : nullptr;
  }
  void RefreshSelection() override { Calls.push_back("refresh"); }
  bool FailWithPlace = false;
  void SignalBeforeDestruction() override { Calls.push_back("before destruction"); }
  void ApplyModification() override { Calls.push_back("apply"); }

  std::vector<std::string> Calls;
  TValueRef Answer;
};

// Answers questions and the file dialog as told and records what it was asked.
class TAnsweringDialogs : public IScriptDialogs {
 public:
  void ShowInfoNotice(std::string_view text, std::string_view caption) override {
    Shown.push_back("notice " + std::string(caption) + "|" + std::string(text));
  }
  // The interface passes caption before text here but text before caption in ShowInfoNotice. All
  // four are string views, so a swap would still compile; recording both calls as "caption|text"
  // makes it show up in the tests.
  bool AskQuestion(std::string_view caption, std::string_view text) override {
    Shown.push_back("question " + std::string(caption) + "|" + std::string(text));
    return QuestionAnswer;
  }
  // The request is recorded even when the dialog is cancelled, so the size of Shown counts
  // cancelled dialogs too. On cancel diskPath is left untouched.
  bool ChooseFileToOpen(std::string& diskPath) override {
    Shown.push_back("open");
    if (!ChosenFile) return false;
    diskPath = *ChosenFile;
    return true;
  }
  void RunPendingMessages() override { ++MessageRuns; }

  std::vector<std::string> Shown;
  bool QuestionAnswer = false;
  std::optional<std::string> ChosenFile;
  int MessageRuns = 0;
};

// What a script sees when its last call fails with an error of the system: the position after the call.
std::string InternalErrorAtEnd(std::string_view text) {
  // Positions count from 1, so the place just after the call is the length plus one: "USE DS;
  // UPDATE()" has 16 characters and fails at 17. This fits only scripts whose failing call is the
  // last thing in the text.
  return Cp("Внутренняя ошибка скрипта@") + std::to_string(text.size() + 1);
}

// Each test gets a new root context with the fake attached to it. The fake is a member of the
// fixture, so the context gets only a borrowed pointer to it. Scripts must still name the unit
// with USE DS, while SYSTEM functions such as ISNIL work without it.
class DSUnitTest : public testing::LogCaptureTest {
 protected:
  std::unique_ptr<TContext> root =
      CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitDS>(), {kSystemUnitName});
  TFakeScriptDataSource dataSource;
  void SetUp() override {
    LogCaptureTest::SetUp();
    SetScriptDataSource(root.get(), &dataSource);
  }
};

// Unlike the data source, the dialogs are installed without naming a context, so they outlast the
// root. The fixture therefore remembers what was installed before and puts it back after each
// test.
class DialogsUnitTest : public testing::LogCaptureTest {
 protected:
  std::unique_ptr<TContext> root =
      CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitDialogs>(), {kSystemUnitName});
  TAnsweringDialogs dialogs;
  IScriptDialogs* previous = nullptr;
  void SetUp() override {
    LogCaptureTest::SetUp();
    previous = SetScriptDialogs(&dialogs);
  }
  void TearDown() override {
    // This must happen before the fixture is destroyed, since otherwise the installed pointer
    // would refer to a dead member. It also undoes a test that installed null itself.
    SetScriptDialogs(previous);
    LogCaptureTest::TearDown();
  }
};

// The declarations are read straight from the units, so neither a data source nor dialogs are
// installed. Help texts are converted with Cp before they are compared.
TEST(DSDialogsUnits, RegisterTheirFunctionsInOrderWithHelpTextsAndKinds) {
  struct Case {
    const char* name;
    const char* info;
    const char* help;
    std::vector<TValuePhys> params;
    TValuePhys result;
  };
  const std::string stringName(TAtomString::StaticClass().Name());
  // Only the atom kinds carry a type name; a parameter of any kind and a missing result have an
  // empty one, and the comparison below covers that too.
  const TValuePhys text{vpAtom, stringName}, any{vpAny, ""}, none{vpUnknown, ""};
  const TValuePhys logic{vpAtom, std::string(TAtomLogic::StaticClass().Name())};
  const std::vector<Case> ds = {
      {"SCRIPTEXEC", "SCRIPTEXEC(SCRIPT, PARAM)",
       "Исполнить скрипт SCRIPT на сервере. Параметр PARAM на сервере доступен в переменной $PARAM. Возвращает "
       "результат исполнения скрипта.",
       {text, any}, any},
      {"UPDATE", "UPDATE()", "Обновить данные источника данных. Ничего не возвращает.", {}, none},
      {"CLOSE", "CLOSE()", "Закрывает DS вместе с формой.", {}, none},
      {"APPLY", "APPLY()", "Применить. Ничего не возвращает.", {}, none},
  };
  const std::vector<Case> dialogs = {
      {"HINTINFO", "HINTINFO(TEXT, CAPTION)",
       "Вывод информационного всплывающего сообщения TEXT с заголовком CAPTION.", {text, text}, none},
      {"OPENFILETEXT", "OPENFILETEXT(CAPTION)", "Открыть текст из файла. CAPTION - заголовок диалога.", {text}, text},
      {"OPENFILE", "OPENFILE(CAPTION)", "Открыть файл. CAPTION - заголовок диалога. Результат - путь к файлу.",
       {text}, text},
      {"DLGQUESTION", "DLGQUESTION(TEXT, CAPTION)",
       "Диалог-вопрос с заголовком CAPTION и текстом вопроса TEXT. Возвращает TRUE если пользователь нажал кнопку "
       "\"Да\"",
       {text, text}, logic},
      {"APPMSGS", "APPMSGS()", "Application.ProcessMessages", {}, none},
  };
  TFuncUnitDS dsUnit;
  TFuncUnitDialogs dialogsUnit;
  EXPECT_EQ(dsUnit.Name(), "DS");
  EXPECT_EQ(dialogsUnit.Name(), "DIALOGS");
  for (auto [unit, cases] : {std::pair<TFuncUnitCustom*, const std::vector<Case>*>{&dsUnit, &ds}, {&dialogsUnit, &dialogs}}) {
    std::vector<std::string> names;  // listed in name order
    for (const Case& c : *cases) names.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(TContext::ListFunctions(unit->GetContext()), names);
    for (const Case& c : *cases) {
      TFunctionDecl* declaration = TContext::FindFunction(unit->GetContext(), c.name);
      // A missing function has to end the test here, because the lines below dereference the
      // declaration.
      ASSERT_NE(declaration, nullptr) << c.name;
      EXPECT_EQ(declaration->GetInfoText(), c.info);
      EXPECT_EQ(declaration->Description(), Cp(c.help)) << c.name;
      for (size_t i = 0; i < c.params.size(); ++i) {
        TValuePhys phys;
        declaration->GetParamPhys(static_cast<int32_t>(i), declaration->ParamNames()[i], phys);
        EXPECT_EQ(phys.Kind, c.params[i].Kind) << c.name << " " << i;
        EXPECT_EQ(phys.TypeName, c.params[i].TypeName) << c.name << " " << i;
      }
      TValuePhys result;
      // Asked without a context or parameters, so the kind of the result must come from the
      // declaration alone and not from a particular call.
      declaration->GetResultPhys(nullptr, nullptr, result);
      EXPECT_EQ(result.Kind, c.result.Kind) << c.name;
      EXPECT_EQ(result.TypeName, c.result.TypeName) << c.name;
    }
  }
}

TEST_F(DSUnitTest, ScriptExecHandsTheTextAndTheEvaluatedParamAndAnswersTheResult) {
  dataSource.Answer.reset(new TValueAtom(std::make_unique<TAtomString>(Cp("ответ"))));
  // The first argument reaches the server as plain text, with $PARAM not replaced, while the
  // second is evaluated by the calling script: 40 + 2 arrives as 42.
  EXPECT_EQ(RunText(root.get(), "USE DS; $p := 40; SCRIPTEXEC(\"$PARAM + 1\", $p + 2)"), Cp("ответ"));
  // A variable holding a null value is how the script passes nil; the fake records it as "<nil>".
  root->SetObject(std::string(kVarsPrefix) + "NOTHING", new TVarValueHolder(nullptr), true);
  EXPECT_EQ(RunText(root.get(), "USE DS; SCRIPTEXEC(\"nil\", $NOTHING)"), Cp("ответ"));
  dataSource.Answer.reset();
  EXPECT_EQ(RunText(root.get(), "USE DS; ISNIL(SCRIPTEXEC(\"1\", \"x\"))"), "true");
  EXPECT_EQ(dataSource.Calls, (std::vector<std::string>{"exec $PARAM + 1 42", "exec nil <nil>", "exec 1 x"}));
  // The server script's error is raised at the call, not at its place in the server's text.
  dataSource.FailWithPlace = true;
  const std::string_view failing = "USE DS; 1 + SCRIPTEXEC(\"$X\", 1)";
  // The script is 31 characters long, so the error is expected at 32 although the server's
  // exception carried position 3.
  EXPECT_EQ(RunText(root.get(), failing), "server@" + std::to_string(failing.size() + 1));
}

TEST_F(DSUnitTest, UpdateCloseAndApplyCallTheirOperationAndAnswerNil) {
  // Functions of kind "none" cannot be arguments; the script's own result is theirs.
  for (const char* text : {"USE DS; UPDATE()", "USE DS; CLOSE()", "USE DS; APPLY()"}) {
    // The raw result is taken instead of its text, so that a null pointer itself can be checked.
    TValueRef result(RunScriptText(root.get(), text));
    EXPECT_EQ(result.get(), nullptr) << text;
  }
  EXPECT_EQ(dataSource.Calls, (std::vector<std::string>{"refresh", "before destruction", "apply"}));
}

TEST_F(DSUnitTest, EveryFunctionFailsWithoutADataSourceOrWithAnotherObject) {
  TObject stranger;
  // Variant 0 has no data source at all; variant 1 has an object that does not implement the data
  // source interface. Both must end in the same internal error.
  for (int variant = 0; variant < 2; ++variant) {
    // A new root is needed because SetUp has already attached the working fake to the fixture's
    // own.
    auto bare = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitDS>(), {kSystemUnitName});
    if (variant == 1) SetScriptDataSource(bare.get(), &stranger);
    for (const char* text : {"USE DS; SCRIPTEXEC(\"1\", 2)", "USE DS; UPDATE()", "USE DS; CLOSE()", "USE DS; APPLY()"}) {
      const std::string result = RunText(bare.get(), text);
      EXPECT_EQ(result, InternalErrorAtEnd(text)) << text << variant;
    }
  }
  // The class check comes before the parameters are evaluated.
  auto bare = CreateScriptRootContext(MakeScriptUnits<TFuncUnitSystem, TFuncUnitDS>(), {kSystemUnitName});
  // If the parameter were evaluated first, the script would fail with the message "param" instead
  // of the internal error.
  const std::string_view failing = "USE DS; SCRIPTEXEC(\"1\", ERROR(\"param\"))";
  EXPECT_EQ(RunText(bare.get(), failing), InternalErrorAtEnd(failing));
  EXPECT_TRUE(dataSource.Calls.empty());
}

// The script gives the text first and the caption second. An empty caption is replaced by
// "Вопрос", while a given one such as "Заказ" is passed on as it is.
TEST_F(DialogsUnitTest, DlgQuestionDefaultsItsCaptionAndAnswersTrueOnlyForYes) {
  dialogs.QuestionAnswer = true;
  EXPECT_EQ(RunText(root.get(), Cp("USE DIALOGS; DLGQUESTION(\"Удалить?\", \"\")")), "true");
  dialogs.QuestionAnswer = false;
  EXPECT_EQ(RunText(root.get(), Cp("USE DIALOGS; DLGQUESTION(\"Удалить?\", \"Заказ\")")), "false");
  EXPECT_EQ(dialogs.Shown, (std::vector<std::string>{Cp("question Вопрос|Удалить?"), Cp("question Заказ|Удалить?")}));
}

TEST_F(DialogsUnitTest, HintInfoShowsTheNoticeAndAppMsgsRunsTheMessagesBothAnsweringNil) {
  for (const std::string& text : {Cp("USE DIALOGS; HINTINFO(\"Готово\", \"Печать\")"), std::string("USE DIALOGS; APPMSGS()")}) {
    TValueRef result(RunScriptText(root.get(), text));
    EXPECT_EQ(result.get(), nullptr) << text;
  }
  // One entry for two scripts: APPMSGS shows nothing and only raises the message counter.
  EXPECT_EQ(dialogs.Shown, (std::vector<std::string>{Cp("notice Печать|Готово")}));
  EXPECT_EQ(dialogs.MessageRuns, 1);
}

TEST_F(DialogsUnitTest, OpenFileAnswersTheScriptPathAndAnEmptyStringWhenCancelled) {
  testing::TempFolder tmp;
  dialogs.ChosenFile = "/data/a.txt";
  {
    TScopedConfig scope;  // no configuration: the drive C is the whole disk
    // CAPTION is not evaluated: an error there would fail the call.
    EXPECT_EQ(RunText(root.get(), "USE DIALOGS; OPENFILE(ERROR(\"caption\"))"), "file:\\C\\data\\a.txt");
  }
  {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the configuration scope below is created.
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << "[script]\r\nVfsDrives=C=/;W=" << tmp.Path().string()
                                                               << "\r\n";
    TScopedConfig scope;
    dialogs.ChosenFile = tmp.File(Cp("Отчёт.txt"));
    // Both drives cover this file, as C is the whole disk and W the temporary folder. The expected
    // path uses W, the drive nearer to the file.
    EXPECT_EQ(RunText(root.get(), "USE DIALOGS; OPENFILE(\"\")"), Cp("file:\\W\\Отчёт.txt"));
  }
  dialogs.ChosenFile.reset();
  // Both checks are needed to show that cancelling gives a real empty string and not nil.
  EXPECT_EQ(RunText(root.get(), "USE DIALOGS; $f := OPENFILE(\"\"); NOT ISNIL($f) AND ISEMPTY($f)"), "true");
  EXPECT_EQ(dialogs.Shown.size(), 3u);
}

TEST_F(DialogsUnitTest, OpenFileTextAnswersTheLinesWithCrLfAsStored) {
  testing::TempFolder tmp;
  // Mixed line ends and Windows-1251 bytes; the last line has no break.
  const std::string stored = Cp("первая\nвторая\r\n\rчетвёртая");
  std::ofstream(tmp.Path() / "t.txt", std::ios::binary) << stored;
  dialogs.ChosenFile = tmp.File("t.txt");
  // The lone LF becomes CR LF, the existing CR LF stays a single break, the CR after it ends an
  // empty line, and the unfinished last line gains a break. That makes four lines, the third of
  // them empty.
  EXPECT_EQ(RunText(root.get(), "USE DIALOGS; OPENFILETEXT(ERROR(\"caption\"))"),
            Cp("первая\r\nвторая\r\n\r\nчетвёртая\r\n"));
  // A missing file's error reaches the log; the script sees an internal error.
  dialogs.ChosenFile = tmp.File("none.txt");
  EXPECT_EQ(RunText(root.get(), "USE DIALOGS; OPENFILETEXT(\"\")"), InternalErrorAtEnd("USE DIALOGS; OPENFILETEXT(\"\")"));
  dialogs.ChosenFile.reset();
  EXPECT_EQ(RunText(root.get(), "USE DIALOGS; $t := OPENFILETEXT(\"\"); NOT ISNIL($t) AND ISEMPTY($t)"), "true");
}

TEST_F(DialogsUnitTest, WithoutInstalledDialogsEveryFunctionFails) {
  // Replaces the dialogs installed by SetUp; TearDown still restores the earlier ones, because
  // that pointer is kept separately.
  SetScriptDialogs(nullptr);
  for (const char* text : {"USE DIALOGS; HINTINFO(\"a\", \"b\")", "USE DIALOGS; OPENFILETEXT(\"\")",
                           "USE DIALOGS; OPENFILE(\"\")", "USE DIALOGS; DLGQUESTION(\"a\", \"b\")",
                           "USE DIALOGS; APPMSGS()"}) {
    EXPECT_EQ(RunText(root.get(), text), InternalErrorAtEnd(text)) << text;
    // The script sees only the general internal error, so the actual reason has to be looked for
    // in the debug channel.
    EXPECT_TRUE(Logged(kDebugChannel, std::string(kNoScriptDialogsText))) << text;
  }
  EXPECT_TRUE(dialogs.Shown.empty());
}

}  // namespace
}  // namespace kx
