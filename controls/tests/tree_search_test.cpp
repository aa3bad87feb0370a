// The tree's quick search (typing, F3, notices, wildcards, collapsed branches), sorting by text, and
// check and radio items.
#include "controls/tree_search.h"

#include <gtest/gtest.h>

#include "controls/caption_editor.h"
#include "controls/controls_init.h"
#include "controls/kx_edit.h"
#include "controls/tests/image_panel_fixture.h"

namespace kx::testing {
namespace {

// Each test gets a fresh tree on the form. Notices go into a list instead of to the user, so a
// test can check both how many came and what they said.
class TreeSearchTest : public ImagePanelFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
    // The caption check runs inside the hook, so every test that triggers a notice also verifies
    // its caption. The text arrives as a view and is copied into the list.
    NoticeHook = [this](std::string_view text, std::string_view caption) {
      notices.emplace_back(text);
      EXPECT_EQ(caption, kTreeQuickSearch);
    };
    tree = Make<TKxTree>(form, 0, 0, 300, 300);
    Run();
  }
  void TearDown() override {
    // The hook's lambda captures this fixture, so it is dropped before the fixture goes away; left
    // set, it would point at a dead object.
    NoticeHook = nullptr;
    ImagePanelFixture::TearDown();
  }
  TKxTreeItem* Add(TObject* parent, std::string_view text) { return TKxTreeItem::CreateWithText(parent, "", text); }
  // The cast is unchecked: it relies on the tests putting only TKxTreeItem and types derived from
  // it into the tree.
  std::string SelectedText() {
    auto* s = static_cast<TKxTreeItem*>(tree->GetSelectedItem());
    return s ? s->Text() : "<none>";
  }
  void Type(const std::string& utf8) { TypeChars(utf8); }
  TKxTree* tree = nullptr;
  // GoogleTest builds a new fixture object per test, so the list starts empty and the size checks
  // need no clearing.
  std::vector<std::string> notices;
};

TEST_F(TreeSearchTest, TypingSearchesAndF3WalksTheMatchesThenStartsOver) {
  for (const char* t : {"xyz", "cAbd", "ab2", "none", "zAB"}) Add(tree, t);
  // The start row "xyz" does not match, so typing "ab" has to move on to "cAbd", which matches in
  // mid-word and in another case.
  tree->SelectItem(tree->Items().GetItem(0));
  tree->SetFocus();
  Run();
  Type("ab");
  ASSERT_NE(tree->SearchEditor(), nullptr);
  EXPECT_EQ(tree->SearchEditor()->Text().Text(), "ab");
  EXPECT_EQ(SelectedText(), "cAbd");
  Key(VK_ESCAPE);  // closes the editor, the tree has the focus again
  EXPECT_EQ(tree->SearchEditor(), nullptr);
  EXPECT_TRUE(tree->Focused());
  Key(VK_F3);
  EXPECT_EQ(SelectedText(), "ab2");
  Key(VK_F3);
  EXPECT_EQ(SelectedText(), "zAB");
  EXPECT_TRUE(notices.empty());
  // "zAB" was the last match. This press clears the selection and gives one notice; with nothing
  // selected, the next press searches from the top and lands on "cAbd" again.
  Key(VK_F3);
  EXPECT_EQ(SelectedText(), "<none>");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], kTreeSearchDone);
  Key(VK_F3);
  EXPECT_EQ(SelectedText(), "cAbd");
}

// The search editor is the caption editor floating over the selected row across the tree; it writes
// nothing back, and when the focus goes to another control it closes and leaves the focus there.
TEST_F(TreeSearchTest, TheSearchEditorIsTheCaptionEditorOverTheSelectedRow) {
  auto* two = Add(tree, "two");
  Add(tree, "one");
  auto* other = Make<TKxEdit>(form, 0, 310, 100, 24);
  tree->SelectItem(two);
  tree->SetFocus();
  Run();
  Key('F', ssCtrl);
  TKxCaptionEditor* editor = tree->SearchEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor, LiveCaptionEditor());
  EXPECT_TRUE(editor->Focused());
  // The expected place mixes two rectangles: top and bottom come from the row, left and right from
  // the tree's client area. Both are turned into screen coordinates first.
  const TRect row = tree->ClientPanel().ClientToScreen(tree->ItemRect(two));
  const TRect client = tree->ClientToScreen(tree->GetClientRect());
  EXPECT_EQ(editor->BoundsRect(), (TRect{client.Left, row.Top, client.Right, row.Bottom}));
  Type("on");
  EXPECT_EQ(editor->Text().Text(), "on");  // nothing was selected to be replaced
  EXPECT_EQ(SelectedText(), "one");
  other->SetFocus();
  Run();
  EXPECT_EQ(tree->SearchEditor(), nullptr);
  EXPECT_EQ(LiveCaptionEditor(), nullptr);
  EXPECT_TRUE(other->Focused());
  EXPECT_EQ(SelectedText(), "one");
  EXPECT_EQ(tree->SearchText, "on");
}

TEST_F(TreeSearchTest, RussianTypingFoldsCase) {
  Add(tree, "Привет"_cp);
  Add(tree, "Большой Мир"_cp);
  tree->SetFocus();
  Run();
  Type("мИр");
  EXPECT_EQ(SelectedText(), "Большой Мир"_cp);
}

TEST_F(TreeSearchTest, NothingFoundWithoutSelectionSaysSo) {
  Add(tree, "abc");
  // Setting the text directly leaves the editor out of it. With no selection to continue from, a
  // miss reports kTreeNothingFound, not the kTreeSearchDone that follows the last match.
  tree->SearchText = "zz";
  tree->FindNext();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], kTreeNothingFound);
  EXPECT_EQ(SelectedText(), "<none>");
  // An empty search text opens the editor instead.
  tree->SearchText.clear();
  tree->FindNext();
  Run();
  EXPECT_NE(tree->SearchEditor(), nullptr);
}

TEST_F(TreeSearchTest, WildcardsAndLiteralCharacters) {
  struct TCase {
    const char* text;
    const char* item;
    bool match;
  };
  // Only the star is a wildcard. The dot, the question mark, the bracket and the backslash stand
  // for themselves, a match may begin inside the text, and an empty pattern fits any item.
  const TCase cases[] = {
      {"a*c", "xxabbbcyy", true}, {"a.c", "a.c", true},    {"a.c", "abc", false},
      {"(b", "a(b)", true},      {"b?", "ab", false},      {"B?", "ab?", true},
      {"ЁЖ", "зёж", true},       {"a\\b", "a\\b", true},  {"", "anything", true},
  };
  for (const TCase& c : cases) {
    // Emptied each round, so an item left from an earlier case cannot supply the match.
    tree->Items().Clear();
    Add(tree, platform::Utf8ToCp1251(c.item));
    EXPECT_EQ(tree->FindMatch(platform::Utf8ToCp1251(c.text), nullptr) != nullptr, c.match) << c.text << " in " << c.item;
  }
}

TEST_F(TreeSearchTest, AMatchInACollapsedBranchIsExpandedIntoView) {
  auto* a = Add(tree, "a");
  auto* b = Add(a, "b");
  auto* deep = Add(b, "the deep one");
  // Its caption lacks "deep", so a hit on this item can come only from its second value.
  auto* other = Add(tree, "other");
  // Values beyond the first count too.
  other->GetItemValue(1).Text().SetText("deep too");
  tree->SearchFor("deep");
  EXPECT_EQ(tree->GetSelectedItem(), deep);
  EXPECT_TRUE(a->Expanded());
  EXPECT_TRUE(b->Expanded());
  // The stored pattern is the given text with a star put in front.
  EXPECT_EQ(tree->SearchText, "*deep");
  // Continues after the selected item, so it goes from the nested match to "other".
  tree->Search();
  EXPECT_EQ(tree->GetSelectedItem(), other);
  // Unlike the quick search, this lookup respects case. It starts after the item passed in, so
  // passing b itself finds nothing.
  EXPECT_EQ(tree->FindItemByText("b", nullptr), b);
  EXPECT_EQ(tree->FindItemByText("B", nullptr), nullptr);
  EXPECT_EQ(tree->FindItemByText("b", b), nullptr);
}

TEST_F(TreeSearchTest, SortingByTextIgnoresCaseAndFollowsChanges) {
  tree->SetSortByText(true);
  // The third entry is a Latin letter and the last a Cyrillic one that looks the same. Plain byte
  // order would put "C" before "a" and "Б" before "а"; folding case gives a, b, C, then а, Б.
  for (const char* t : {"b", "C", "a", "Б", "а"}) Add(tree, platform::Utf8ToCp1251(t));
  std::string order;
  for (int i = 0; i < tree->Items().Count(); ++i)
    order += platform::Cp1251ToUtf8(static_cast<TKxTreeItem*>(tree->Items().GetItem(i))->Text()) + " ";
  EXPECT_EQ(order, "a b C а Б ");
  // The renamed item moves at once: b, C, z, а, Б, so it is now at index 2.
  static_cast<TKxTreeItem*>(tree->Items().GetItem(0))->SetText("z");
  EXPECT_EQ(static_cast<TKxTreeItem*>(tree->Items().GetItem(2))->Text(), "z");
}

TEST_F(TreeSearchTest, TheCheckSquareTogglesAndTheTextDoesNot) {
  auto* check = TKxTreeItem::CreateIn<TKxCheckItem>(tree);
  check->SetText("check me");
  int changes = 0;
  check->OnChange = [&](TObject*) { ++changes; };
  Run();
  // Called before check->Rect is read; the returned rows are not needed.
  tree->GetShownRows();
  TRect value;
  const TRect r = check->Rect;
  const int left = r.Left + tree->Indent();  // value 0 starts after the button cell
  auto click = [&](int x) {
    backend->Click(tree->ClientPanel().ClientToScreen(TPoint{x, r.Top + 3}));
    Run();
  };
  click(left + 3);
  EXPECT_TRUE(check->Checked());
  click(left + r.Height() + 20);  // on the text
  EXPECT_TRUE(check->Checked());
  // The square is as wide as the row is high: 2 pixels short of that width still hits it, while 20
  // beyond is text.
  click(left + r.Height() - 2);
  EXPECT_FALSE(check->Checked());
  // Two clicks on the square make two changes; the click on the text reports none.
  EXPECT_EQ(changes, 2);
}

TEST_F(TreeSearchTest, ARadioItemUnchecksOnlyItsGroupAmongItsSiblings) {
  auto* p = Add(tree, "p");
  auto radio = [&](TObject* parent, int group) {
    auto* r = TKxTreeItem::CreateIn<TKxRadioItem>(parent);
    r->Group = group;
    return r;
  };
  auto* a1 = radio(p, 1);
  auto* a2 = radio(p, 1);
  auto* b1 = radio(p, 2);
  // Same group number as a1 and a2 but another parent, so checking a2 must leave it alone.
  auto* cousin = radio(tree, 1);
  a1->SetChecked(true);
  b1->SetChecked(true);
  cousin->SetChecked(true);
  // Unchecks a1, which shares both parent and group; b1 has the same parent but group 2 and stays
  // checked.
  a2->Toggle();
  EXPECT_TRUE(a2->Checked());
  EXPECT_FALSE(a1->Checked());
  EXPECT_TRUE(b1->Checked());
  EXPECT_TRUE(cousin->Checked());
  EXPECT_EQ(a2->GetImageContainer().ImageAddr(), "radio");
}

}  // namespace
}  // namespace kx::testing
