// The environment functionals run by hand in a temporary working folder: the text of a file, values of
// an ini file and of the configuration (secrets refused), and the declarations.
#include "functionals/in_env_funcs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/config.h"
#include "foundation/tests/log_capture.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

struct TEnvDeclaration : TTestDeclaration {
  TAttr *Text = nullptr, *Number = nullptr, *Flag = nullptr, *Date = nullptr;
  TEnvDeclaration() {
    TTypes& types = Decl->Types();
    Text = Add("Текст"_cp, types.GetStringType());
    Number = Add("Ставка"_cp, types.GetNumberType());
    Flag = Add("Включен"_cp, types.GetLogicType());
    Date = Add("Срок"_cp, types.GetDateType());
  }
  TAttr* Add(std::string_view name, TType* type) {
    return AddNumberedTestAttr(*Person, name, type);
  }
};

class EnvFuncs : public ::testing::Test {
 protected:
  TempFolder tmp;
  TScopedConfig config;
  TEnvDeclaration d;
  TServiceParams params;
  TScopedParamSourceWalker walker{&params};

  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream(tmp.Path() / name, std::ios::binary) << bytes;
  }
  // Runs the functional on the attribute in a full calculation; answers the new value (none: none set).
  const TCustomVal* Run(TCalcIncomingFunc& func, TAttr* attr) {
    exec = std::make_unique<TServiceExec>(d.Person, attr, nullptr);
    func.CalcResult(*exec, kCalcFull);
    return exec->NewValue();
  }
  std::string RunText(TCalcIncomingFunc& func) { return TCustomVal::GetText(Run(func, d.Text)); }

  std::unique_ptr<TServiceExec> exec;
};

TEST_F(EnvFuncs, TextFromAFileGivesItsLinesEachEndingInCrLf) {
  Write("two.txt", "первая\nвторая"_cp);
  Write("crlf.txt", "a\r\n\r\nb\r\n");
  std::filesystem::create_directory(tmp.Path() / "folder.txt");
  struct Case {
    std::string Name;
    std::string_view Expected;
  };
  const Case cases[] = {
      {"two.txt", "первая\r\nвторая\r\n"_cp},
      {tmp.File("two.txt"), "первая\r\nвторая\r\n"_cp},
      {"crlf.txt", "a\r\n\r\nb\r\n"},
      {"", "запасной"_cp},             // no name: parameter 2
      {"missing.txt", "запасной"_cp},  // no file: parameter 2
      {"folder.txt", "запасной"_cp},   // a folder is no file
  };
  TInFunc_TextFromFile text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    params.Views.clear();
    if (!c.Name.empty()) params.Text(1, c.Name);
    params.Text(2, "запасной"_cp);
    EXPECT_EQ(RunText(text), c.Expected);
  }
  // Every impulse asks for a full calculation, and a file that cannot be read gives the fixed text.
  EXPECT_TRUE(text.LosesExactness(TFuncPnt(d.Person, d.Text, kCalcFunc, 0), 1, 0));
  EXPECT_EQ(LoadFileLinesText(tmp.File("folder.txt")), kTextFromFileFailed);
  EXPECT_EQ(LoadFileLinesText(tmp.File("empty.txt")), kTextFromFileFailed);
  Write("empty.txt", "");
  EXPECT_EQ(LoadFileLinesText(tmp.File("empty.txt")), "");
}

TEST_F(EnvFuncs, AnIniValueIsReadByTheAttributesType) {
  Write("rates.ini", "[Нормы]\r\nСтавка=12,5\r\nНазвание=Базовая\r\nВключен=1\r\nСрок=01.01.2026\r\n"_cp);
  std::filesystem::create_directory(tmp.Path() / "sub");
  Write("sub/more.ini", "[Нормы]\r\nСтавка=3\r\n"_cp);
  struct Case {
    std::string File;
    std::string_view Section, Key;
    TAttr* Attr;
    std::string_view Expected;  // "<none>": no new value
  };
  const Case cases[] = {
      {"rates.ini", "Нормы"_cp, "Ставка"_cp, d.Number, "12,5"},
      {"rates.ini", "нормы"_cp, "СТАВКА"_cp, d.Number, "12,5"},  // names without regard to case
      {"rates.ini", "Нормы"_cp, "Нет"_cp, d.Number, "0"},        // an absent key reads its default
      {"rates.ini", "Нормы"_cp, "Название"_cp, d.Number, "0"},   // so does a text that is no number
      {"rates.ini", "Нормы"_cp, "Название"_cp, d.Text, "Базовая"_cp},
      {"rates.ini", "Нормы"_cp, "Нет"_cp, d.Text, ""},
      {"rates.ini", "Нормы"_cp, "Включен"_cp, d.Flag, "true"},
      {"rates.ini", "Нормы"_cp, "Нет"_cp, d.Flag, "false"},
      {"sub/more.ini", "Нормы"_cp, "Ставка"_cp, d.Number, "3"},
      {tmp.File("rates.ini"), "Нормы"_cp, "Ставка"_cp, d.Number, "12,5"},
      {"absent.ini", "Нормы"_cp, "Ставка"_cp, d.Number, "<none>"},  // no file: no value
      {"rates.ini", "", "Ставка"_cp, d.Number, "<none>"},           // no section or key: no value
      {"rates.ini", "Нормы"_cp, "", d.Number, "<none>"},
  };
  TInFunc_IniValue ini;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File + " " + std::string(c.Section) + " " + std::string(c.Key));
    params.Views.clear();
    params.Text(1, c.File);
    if (!c.Section.empty()) params.Text(2, c.Section);
    if (!c.Key.empty()) params.Text(3, c.Key);
    const TCustomVal* value = Run(ini, c.Attr);
    EXPECT_EQ(value ? value->GetText() : "<none>", c.Expected);
    if (value) {
      EXPECT_EQ(value->Type, c.Attr->GetValueType());
    }
  }
  // A type the functional cannot read is logged and left without a value.
  TLogCapture log;
  params.Views.clear();
  params.Text(1, "rates.ini");
  params.Text(2, "Нормы"_cp);
  params.Text(3, "Срок"_cp);
  EXPECT_EQ(Run(ini, d.Date), nullptr);
  EXPECT_EQ(log.Get(), std::vector<std::string>{"omInFuncSimplest: ! TInFunc_IniValue.CalcResult функционал не "
                                                "может получить значение"});
  EXPECT_EQ(MessageOf([&] { ini.GetParamType(4, TFuncPnt(d.Person, d.Text, kCalcFunc, 0)); }),
            "CASE OUT OF RANGE: Param");
}

TEST_F(EnvFuncs, WithoutAFileTheConfigurationIsReadAndItsSecretsAreRefused) {
  Write("config.ini",
        "[Режим]\r\nВключен=y\r\nПорог=7\r\nИмя=склад\r\n[users]\r\nBuiltInPassword=k7-Sg\r\n"
        "[db]\r\nUserPassword=p1\r\nApiSecret=s1\r\n"_cp);
  struct Case {
    std::string_view Section, Key;
    TAttr* Attr;
    std::string_view Expected;
  };
  const Case cases[] = {
      {"Режим"_cp, "Включен"_cp, d.Flag, "true"},
      {"Режим"_cp, "Порог"_cp, d.Number, "7"},
      {"Режим"_cp, "Имя"_cp, d.Text, "склад"_cp},
      {"Режим"_cp, "Нет"_cp, d.Text, "<none>"},  // a key no source defines: no value
      {"users", "BuiltInPassword", d.Text, "<none>"},
      {"db", "UserPassword", d.Text, "<none>"},
      {"DB", "APISECRET", d.Text, "<none>"},
  };
  TInFunc_IniValue ini;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Section) + "\\" + std::string(c.Key));
    TLogCapture log;
    params.Views.clear();
    params.Text(2, c.Section);
    params.Text(3, c.Key);
    const TCustomVal* value = Run(ini, c.Attr);
    EXPECT_EQ(value ? value->GetText() : "<none>", c.Expected);
    const bool secret = IsSecretConfigKey(c.Section, c.Key);
    EXPECT_EQ(secret, c.Section != "Режим"_cp);
    EXPECT_EQ(log.Get(), secret ? std::vector<std::string>{"omInFuncSimplest: ! TInFunc_IniValue: ключ "
                                                           "конфигурации закрыт: " + ToUtf8(c.Section) + "\\" + std::string(c.Key)}
                                : std::vector<std::string>{});
  }
  // The secret is still there for the system itself.
  EXPECT_EQ(GetConfigValue("users", "BuiltInPassword").GetString(""), "k7-Sg");
}

TEST_F(EnvFuncs, DeclarationsNameTheirParameters) {
  struct Row {
    std::unique_ptr<TIncomingFunc> Func;
    std::string_view Caption, ShortName, Icon;
    uint8_t ValueType;
    std::vector<std::string_view> Params;
  };
  Row rows[] = {
      {std::make_unique<TInFunc_TextFromFile>(), "Текст из файла"_cp, "File Text", "fileopen", 10,
       {"Имя файла"_cp, "При отсутствии файла"_cp}},
      {std::make_unique<TInFunc_IniValue>(), "Значение из ini-файла"_cp, "Значение из ini-файла"_cp, "fileopen", 2,
       {"Файл(можно не указывать)"_cp, "[Секция]"_cp, "Ключ"_cp}},
      {std::make_unique<TInFunc_Info>(), "Информация о системе"_cp, "Информация о системе"_cp, "res>info", 10, {}},
      {std::make_unique<TInFunc_CurrentUserLogin>(), "Login текущего пользователя"_cp,
       "Login текущего пользователя"_cp, "accessuser", 10, {}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.Func->ClassType().Name());
    std::unique_ptr<TFuncDecl> made = row.Func->CreateDecl();
    auto& decl = static_cast<TInFuncDecl&>(*made);
    EXPECT_EQ(decl.Caption, row.Caption);
    EXPECT_EQ(decl.ShortName, row.ShortName);
    EXPECT_EQ(decl.Icon, row.Icon);
    EXPECT_EQ(decl.ValueType, row.ValueType);
    EXPECT_EQ(decl.KindMask, 168);
    ASSERT_EQ(decl.Params.GetCount(), static_cast<int32_t>(row.Params.size()));
    for (int32_t n = 1; n <= decl.Params.GetCount(); ++n) {
      const TInParam& p = decl.Params.GetParam(n);
      EXPECT_EQ(p.Name, row.Params[static_cast<size_t>(n - 1)]);
      // The ini value's parameters take several sources and carry the design flags; the file's do not.
      const bool ini = row.ValueType == 2;
      EXPECT_EQ(p.Multi != 0, ini);
      EXPECT_EQ(p.DesignFlagA != 0 && p.DesignFlagB != 0 && p.DesignFlagC != 0, ini);
      EXPECT_EQ(p.Hint, ini ? std::string() : p.Name);
    }
  }
}

}  // namespace
}  // namespace kx::testing
