// Lists of a text page over the selector's list of four clients (both data-source halves in this
// process): each row prints every child once, in order, and a file field inside the list sends each
// row to its own file.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "reports/tests/rep_text_fixture.h"
#include "reports/tests/rvs_report_fixture.h"

namespace kx::testing {
namespace {

class RepTextListTest : public RvsReportFixture {
 protected:
  void SetUp() override { world.Start(); }
  void TearDown() override { world.Stop(); }

  // A field whose text is the current row's client name.
  template <class T>
  T* NameField(TCustomScenarioEntity* parent, std::string prefix = "") {
    T* field = nullptr;
    TRepTextTestPart* part = world.Field<T>(parent, "", &field);
    part->Source = [this, prefix] {
      TAtomVal value(std::make_unique<TAtomString>(""), nullptr);
      clients->ReadValue(*name, value);
      return prefix + value.GetText();
    };
    return field;
  }
  TRepTextList* List(TCustomScenarioEntity* parent) {
    auto* list = world.Add<TRepTextList>(parent);
    list->SetDataSource(clients);
    return list;
  }

  TRepTextWorld world;
};

TEST_F(RepTextListTest, EachRowPrintsEveryChildOnceInOrder) {
  world.NewPage();
  world.FileField(world.Line(false), "clients");
  TRepTextList* list = List(world.Line());
  world.Label(list, "<");
  NameField<TRepTextField>(list);
  world.Symbol(list, "\r\n");
  EXPECT_EQ(list->ListCaption(), std::string("Список \""_cp) + clients->GetCaption() + "\"");
  PrintTextPage(*world.page);
  EXPECT_EQ(world.Bytes("clients.txt"), "<Иванов\r\n<Иваненко\r\n<Петров\r\n<Smith\r\n\r\n"_cp);
}

TEST_F(RepTextListTest, AFileFieldInAListSendsEachRowToItsOwnFile) {
  world.NewPage();
  TRepTextList* list = List(world.Line(false));
  NameField<TRepTextFileField>(list, "rows/");
  NameField<TRepTextField>(list);
  PrintTextPage(*world.page);
  std::vector<std::string> expected;
  for (const std::string& client : {std::string("Иванов"_cp), std::string("Иваненко"_cp), std::string("Петров"_cp),
                                   std::string("Smith")}) {
    EXPECT_EQ(world.Bytes(platform::Cp1251ToUtf8("rows/" + client + ".txt")), client);
    expected.push_back(world.Unloaded("rows\\" + client + ".txt"));
  }
  EXPECT_EQ(world.notices, expected);
}

TEST_F(RepTextListTest, AListWithoutDataSourceCaptionsItselfAndPrintsNothing) {
  world.NewPage();
  TRepTextLine* line = world.Line(false);
  world.FileField(line, "empty");
  auto* list = world.Add<TRepTextList>(line);
  world.Label(list, "never");
  EXPECT_EQ(list->ListCaption(), std::string("Список"_cp));
  PrintTextPage(*world.page);
  EXPECT_EQ(world.Bytes("empty.txt"), "");
}

}  // namespace
}  // namespace kx::testing
