// The login dialog's server and user-name histories: parsing, case-insensitive de-duplication and the
// round trip through the configuration store "TLoginDialog".
#include "scenario/login_history.h"

#include <gtest/gtest.h>

#include "controls/combo_box.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/text.h"

namespace kx {
namespace {

using Lines = std::vector<std::string>;

// CR and LF each end a line on their own or as a pair, and empty lines are dropped, so a doubled
// break never yields an empty entry. Spaces are not trimmed: the last case keeps its trailing
// blank as part of the entry.
TEST(LoginHistoryText, EntriesAreTheNonEmptyLinesWhateverTheLineEnds) {
  struct Case {
    std::string_view text;
    Lines entries;
  };
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r\n\r\n\nc", {"a", "b", "c"}},
      {"\r\n\r\n", {}},
      {"10.0.0.1:11000 ", {"10.0.0.1:11000 "}},
  };
  for (const Case& c : cases) EXPECT_EQ(LoginHistoryEntries(c.text), c.entries) << c.text;
}

// Every item is written with a closing CR LF, the last one too, and the current text goes after
// them. When it matches an item apart from case, the item's spelling stays: "user" with "USER"
// gives one line, "user". An empty current text adds no line.
TEST(LoginHistoryText, TheCurrentTextJoinsUnlessAnItemDiffersFromItOnlyInCase) {
  struct Case {
    Lines items;
    std::string current;
    std::string text;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{}, "user", "user\r\n"},
      {{"user"}, "USER", "user\r\n"},
      {{std::string("Иванов"_cp)}, std::string("иВАНОВ"_cp), std::string("Иванов\r\n"_cp)},  // Cyrillic letters fold too
      {{"a", "b"}, "c", "a\r\nb\r\nc\r\n"},
      {{"a"}, "", "a\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoginHistoryText(c.items, c.current), c.text) << c.current;
}

class LoginHistoryStoreTest : public testing::DialogFixture {
 protected:
  TKxComboBox* NewCombo() { return Make<TKxComboBox>(form, 10, 10, 200, 24); }
};

TEST_F(LoginHistoryStoreTest, StoredHistoryRestoresItemsAndTextWithoutDuplicates) {
  {
    TKxComboBox* combo = NewCombo();
    combo->AddItem("srv-a", "", 0);
    // List and text are separate keys: the list keeps the item's spelling, while the text key
    // keeps what was typed.
    combo->SetTextSilently("SRV-A");
    TConfigStore store{std::string(kLoginDialogStore)};
    StoreLoginHistory(store, kLoginServerCombo, *combo);
    EXPECT_EQ(ReadStrCell(store.ReadValue("ServerComboList")), "srv-a\r\n");
    EXPECT_EQ(ReadStrCell(store.ReadValue("ServerCombo")), "SRV-A");
    // This text was never added as an item, so its place in the restored list comes from storing
    // alone.
    combo->SetTextSilently("srv-b");
    StoreLoginHistory(store, kLoginServerCombo, *combo);
    delete combo;
  }
  TKxComboBox* combo = NewCombo();
  TConfigStore store{std::string(kLoginDialogStore)};
  RestoreLoginHistory(store, kLoginServerCombo, *combo);
  EXPECT_EQ(combo->GetStrings(), (Lines{"srv-a", "srv-b"}));
  EXPECT_EQ(combo->GetText(), "srv-b");

  // The other combo's keys are its own; nothing stored leaves a combo as it was.
  TKxComboBox* names = NewCombo();
  RestoreLoginHistory(store, kLoginNameCombo, *names);
  EXPECT_EQ(names->GetCount(), 0);
  EXPECT_EQ(names->GetText(), "");
}

TEST_F(LoginHistoryStoreTest, AHistoryThatIsNoTextIsAnError) {
  TConfigStore store{std::string(kLoginDialogStore)};
  // A number where the list's text belongs must make the restore throw, not count as an empty
  // history, and the combo must gain no items.
  store.WriteValue("NameComboList", MakeIntCell(5));
  TKxComboBox* combo = NewCombo();
  EXPECT_ANY_THROW(RestoreLoginHistory(store, kLoginNameCombo, *combo));
  EXPECT_EQ(combo->GetCount(), 0);
}

}  // namespace
}  // namespace kx
