// Name declension through our declension library: the members' declarations, a table of full names in
// the four cases with their sex, the library missing or lacking "GetFIOPadeg" (names unchanged, sex
// true), a name the library cannot sex, the status texts, and loading only by full path.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "functionals/padeg_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "platform/dynamic_library.h"
#include "platform/tests/temp_folder.h"

namespace kx::testing {
namespace {

// The message of the run time's general exception the action raises; the program's own class, or
// nothing raised, fails.
template <class F>
std::string GeneralErrorOf(F&& f) {
  // The handler for EKxException stands first so that an error of that class is reported as a
  // failure and is not accepted by the general handler after it.
  try {
    f();
  } catch (const EKxException& e) {
    ADD_FAILURE() << "the program's own exception class";
    return e.Message;
  } catch (const Exception& e) {
    return e.Message;
  }
  // This text equals none of the expected messages, so the caller's comparison fails when the
  // action raises nothing.
  return "<nothing raised>";
}

class PadegFuncs : public OutMemberFixture {
 protected:
  // The loaded library is held outside the fixture, so it is released after each test. Otherwise a
  // later test could find it still loaded.
  ~PadegFuncs() override { PadegRelease(); }
  std::string ReadThrough(int32_t member, std::string_view stored) {
    TFuncPnt point = Point(d.Doc, kDocNumber);
    std::unique_ptr<TAtomVal> view = Text(stored);
    TOutComputeRec request = Request(point, view.get());
    return Describe(Make(member)->Compute(request).get());
  }
};

TEST_F(PadegFuncs, DeclarationsAsWrittenDown) {
  // Fills in what the four declension members have in common, so the rows below show just the
  // number, the class and the texts.
  const auto row = [](int32_t number, const char* name, std::string_view caption, std::string_view description,
                      std::string_view shortName) {
    return TGoldenMemberDecl{.Number = number, .ClassName = name, .Parent = "TOutFunc_StrPadegFIOCustom",
                             .Caption = caption, .Description = description, .ShortName = shortName,
                             .SourceType = 10, .KindMask = 172, .UsageFlags = 0, .SkipsOldValue = 1};
  };
  // The accusative is number 79, out of line with 72, 73 and 74, so a member's case cannot be
  // worked out from its number.
  ExpectGoldenDecls({
      row(72, "TOutFunc_StrPadegFIOGenitive", "ФИО в родительном падеже (Кого? Чего?)"_cp,
          "Преобразует ФИО в родительный падеж. Пол определяется по отчеству."_cp, "FIO_Genetive"),
      row(73, "TOutFunc_StrPadegFIODative", "ФИО в дательном падеже (Кому? Чему?)"_cp,
          "Преобразует ФИО в дательный падеж. Пол определяется по отчеству."_cp, "FIO_Dative"),
      row(79, "TOutFunc_StrPadegFIOAccusative", "ФИО в винительном падеже (Кого? Что?)"_cp,
          "Преобразует ФИО в винительный падеж. Пол определяется по отчеству."_cp, "FIO_Accusative"),
      row(74, "TOutFunc_StrPadegFIOAblative", "ФИО в творительном падеже (Кем? Чем?)"_cp,
          "Преобразует ФИО в творительном падеже. Пол определяется по отчеству."_cp, "FIO_Ablative"),
  });
  // Checked apart from the rows above because this member has another parent class.
  ExpectGoldenDecls({{.Number = 75, .ClassName = "TOutFunc_StrFIOGetSex", .Parent = "TAtomOutgoingFunc",
                      .Caption = "ФИО или Отчество мужское?"_cp,
                      .Description = "Определение пола по ФИО или отчеству. Возвращает true если мужчина."_cp,
                      .ShortName = "FIO_Sex", .SourceType = 10, .KindMask = 172, .UsageFlags = 0,
                      .SkipsOldValue = 1}});
  TFuncPnt point = Point(d.Doc, kDocNumber);
  EXPECT_EQ(Make(75)->GetResultType(point), d.Types().GetLogicType());
  // The result kinds are narrower than the declared KindMask: 172 is 168 + 4, and the 4 is missing
  // from the result.
  EXPECT_EQ(Make(75)->GetResultKinds(point), 168);
  EXPECT_EQ(Make(72)->GetResultKinds(point), 168);
}

TEST_F(PadegFuncs, OurLibraryDeclinesCommonFullNames) {
  PadegLoadFrom(KX_PADEG_DIR);
  // The test stops here if loading failed, since the members would then return the names unchanged
  // and every row would fail for the same reason.
  ASSERT_TRUE(PadegInitialised());
  // The rows mix kinds of surnames: ones declined like nouns, ones declined like adjectives, and
  // "Черных", which stays the same in all four cases while the given name and patronymic change.
  // The sex decides the endings: "Иванов" gives "Иванова" in the genitive, "Иванова" gives
  // "Ивановой".
  const struct {
    std::string_view Name, Genitive, Dative, Accusative, Ablative;
    bool Male;
  } names[] = {
      {"Иванов Петр Сергеевич"_cp, "Иванова Петра Сергеевича"_cp, "Иванову Петру Сергеевичу"_cp,
       "Иванова Петра Сергеевича"_cp, "Ивановым Петром Сергеевичем"_cp, true},
      {"Иванова Анна Петровна"_cp, "Ивановой Анны Петровны"_cp, "Ивановой Анне Петровне"_cp,
       "Иванову Анну Петровну"_cp, "Ивановой Анной Петровной"_cp, false},
      {"Достоевский Андрей Ильич"_cp, "Достоевского Андрея Ильича"_cp, "Достоевскому Андрею Ильичу"_cp,
       "Достоевского Андрея Ильича"_cp, "Достоевским Андреем Ильичем"_cp, true},
      {"Толстая Мария Игоревна"_cp, "Толстой Марии Игоревны"_cp, "Толстой Марии Игоревне"_cp,
       "Толстую Марию Игоревну"_cp, "Толстой Марией Игоревной"_cp, false},
      {"Черных Ольга Викторовна"_cp, "Черных Ольги Викторовны"_cp, "Черных Ольге Викторовне"_cp,
       "Черных Ольгу Викторовну"_cp, "Черных Ольгой Викторовной"_cp, false},
      {"Шевчук Игорь Юрьевич"_cp, "Шевчука Игоря Юрьевича"_cp, "Шевчуку Игорю Юрьевичу"_cp,
       "Шевчука Игоря Юрьевича"_cp, "Шевчуком Игорем Юрьевичем"_cp, true},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(std::string(n.Name));
    EXPECT_EQ(ReadThrough(72, n.Name), n.Genitive);
    EXPECT_EQ(ReadThrough(73, n.Name), n.Dative);
    // Member 79 comes before 74 to follow the order of the table's columns.
    EXPECT_EQ(ReadThrough(79, n.Name), n.Accusative);
    EXPECT_EQ(ReadThrough(74, n.Name), n.Ablative);
    EXPECT_EQ(ReadThrough(75, n.Name), n.Male ? "true" : "false");
  }
  // A name the library cannot sex is taken as male; the empty text goes to the library as it is.
  EXPECT_EQ(ReadThrough(75, "Смит"_cp), "true");
  EXPECT_EQ(ReadThrough(72, ""), "");
  // The empty text has no patronymic to go by and gets the same answer as a name that cannot be
  // sexed.
  EXPECT_EQ(ReadThrough(75, ""), "true");
}

TEST_F(PadegFuncs, WithoutTheLibraryNamesPassThroughAndTheSexIsTrue) {
  TempFolder empty;
  // A woman's name is used on purpose: with the library it reads "false", so "true" below can come
  // only from the fallback.
  const std::string name(std::string_view("Иванова Анна Петровна"_cp));
  // The first folder has no library file in it, the second a library that cannot be used. Both
  // must end in the same state.
  for (const std::string& folder : {empty.Path().string(), std::string(KX_PADEG_WITHOUT_INIT_DIR)}) {
    SCOPED_TRACE(folder);
    // A failed load raises nothing here, and PadegInitialised is how the caller learns of it.
    PadegLoadFrom(folder);
    EXPECT_FALSE(PadegInitialised());
    for (int32_t member : {72, 73, 79, 74}) EXPECT_EQ(ReadThrough(member, name), name);
    EXPECT_EQ(ReadThrough(75, name), "true");
    // The functions called directly do raise when there is no library. Giving the name back
    // unchanged is therefore the members' behaviour, and code that calls these functions itself
    // has to expect the error.
    EXPECT_EQ(GeneralErrorOf([&] { PadegDecline(name, 2); }), kPadegNotInitialised);
    EXPECT_EQ(GeneralErrorOf([&] { PadegIsFemale(name); }), kPadegNotInitialised);
  }
}

TEST_F(PadegFuncs, StatusCodesGiveTheirTextsAsGeneralErrors) {
  EXPECT_EQ(PadegStatusText(-1), kPadegBadCase);
  EXPECT_EQ(PadegStatusText(-2), kPadegBadSex);
  EXPECT_EQ(PadegStatusText(-3), kPadegBufferTooSmall);
  // -7 has no text of its own and so gets the general one for unknown codes.
  EXPECT_EQ(PadegStatusText(-7), kPadegUnknownError);
  // The library has to be loaded before the calls below, or they would fail with
  // kPadegNotInitialised and not with the case error.
  PadegLoadFrom(KX_PADEG_DIR);
  ASSERT_TRUE(PadegInitialised());
  // 9 and 0 lie on either side of the accepted case numbers, and both must be refused with the
  // same text.
  EXPECT_EQ(GeneralErrorOf([&] { PadegDecline("Иванов Петр Сергеевич"_cp, 9); }), kPadegBadCase);
  EXPECT_EQ(GeneralErrorOf([&] { PadegDecline("Иванов"_cp, 0); }), kPadegBadCase);
}

TEST_F(PadegFuncs, TheLoaderTakesOnlyFullPaths) {
  // A bare file name would let the system search its own library folders, so it must give null, as
  // must the relative path in the next check.
  EXPECT_EQ(platform::TDynamicLibrary::OpenByFullPath(platform::SharedLibraryFileName("padeg")), nullptr);
  EXPECT_EQ(platform::TDynamicLibrary::OpenByFullPath("build/app/libpadeg.so"), nullptr);
  // The file opens when named in full, which shows that the form of the path matters to the
  // loader.
  EXPECT_NE(platform::TDynamicLibrary::OpenByFullPath(std::string(KX_PADEG_DIR) + "/libpadeg.so"), nullptr);
  PadegLoadFrom("relative");
  // A relative folder ends like a missing library: nothing is raised and the functions stay
  // uninitialised.
  EXPECT_FALSE(PadegInitialised());
  EXPECT_FALSE(platform::ProgramFolder().empty());
}

}  // namespace
}  // namespace kx::testing
