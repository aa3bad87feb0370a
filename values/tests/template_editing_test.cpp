/*
 * Drives KeyInMask one keystroke at a time: the call changes text and caret in place and answers a
 * bool. A table fixes the exact outcome for number, date and string templates, while a seeded
 * random run checks only that nothing is raised and the caret stays in bounds. Two failures are
 * told apart: a broken template raises, but a string text that does not fit is logged.
 * IsMaskCaretValid is checked on the same 1-based caret positions.
 */
#include "values/template_editing.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/tests/log_capture.h"
#include "foundation/text.h"

namespace kx {
namespace {

// Windows-1251 has one byte per character, so carets count characters even in Cyrillic texts.
std::string Win1251(std::string_view utf8) { return FromUtf8(utf8); }

// One key: template, text before, caret, selection, key -> text after, caret after, answer.
struct TKeyCase {
  const char* name;
  const char* templateText;
  const char* text;
  // Counted from 1: caret 1 stands before the first character and size + 1 after the last, so "12"
  // allows 1 to 3.
  int caret;
  // Number of characters selected from the caret on. With "123 456", caret 2 and selection 3,
  // Delete removes "23 " and the rest is regrouped as "1 456".
  int selection;
  char key;
  const char* expectedText;
  int expectedCaret;
  // Not the same as "the text changed": the number rows expect true when the key edits the text,
  // but date and string rows expect false even then.
  bool expectedAnswer;
};

TEST(TemplateEditing, KeysChangeTheTextAndMoveTheCaret) {
  // Number texts are laid out anew after an edit: '9' at caret 5 of "1 234,50" goes before the '4'
  // and gives "12 394,50", with the caret still behind the typed digit. Date fields keep their
  // width, so Delete at caret 2 of "05.03.2024" turns day 05 into 00, which is raised to 01, and
  // the caret passes the point to 4.
  const TKeyCase cases[] = {
      // The digit does not fit the two decimals as an insertion, so it overwrites the '5'.
      {"digit overwrites when insertion overflows", "|n|999 990.00|", "1 234,50", 7, 0, '7', "1 234,70", 8, true},
      {"separator only moves the caret", "|n|999 990.00|", "1 234,50", 3, 0, ',', "1 234,50", 7, false},
      {"digit inserted in the integer part", "|n|999 990.00|", "1 234,50", 5, 0, '9', "12 394,50", 6, true},
      {"digit at the end of an integer", "|n|9999|", "12", 3, 0, '3', "123", 4, true},
      {"letters are refused in numbers", "|n|999 990.00|", "1 234,50", 3, 0, 'x', "1 234,50", 3, false},
      {"sign in front of a signed body", "|n|@999|", "12", 1, 0, '-', "-12", 2, true},
      {"backspace deletes the digit before", "|n|9999|", "123", 3, 0, kMaskKeyBackspace, "13", 2, true},
      {"delete removes the digit at the caret", "|n|9999|", "123", 1, 0, kMaskKeyDelete, "23", 1, true},
      {"a selection is deleted", "|n|999 999|", "123 456", 2, 3, kMaskKeyDelete, "1 456", 3, true},
      {"a key replaces the selection", "|n|999 999|", "123 456", 1, 2, '9', "93 456", 2, true},
      {"prefix with the number", "$ |n|9999|", "$ 12", 5, 0, '3', "$ 123", 6, true},
      {"caret inside the prefix is ignored", "$ |n|9999|", "$ 12", 2, 0, '3', "$ 12", 2, false},
      {"caret beyond the end is ignored", "|n|9999|", "12", 5, 0, '3', "12", 5, false},
      // Dates: digits overwrite field digits and the fields are clamped.
      {"day 45 is clamped to 31", "|d|D.M.CY|", "05.03.2024", 1, 0, '4', "31.03.2024", 2, false},
      {"month 13 is clamped to 12", "|d|D.M.CY|", "05.03.2024", 4, 0, '3', "05.12.2024", 5, false},
      {"a digit skips the literal", "|d|D.M.CY|", "05.03.2024", 3, 0, '1', "05.12.2024", 5, false},
      {"hour above 23", "|d|h:m|", "10:30", 1, 0, '7', "23:30", 2, false},
      {"backspace clears to zero and clamps", "|d|D.M.CY|", "15.03.2024", 3, 0, kMaskKeyBackspace, "10.03.2024", 2, false},
      {"delete of a day digit", "|d|D.M.CY|", "05.03.2024", 2, 0, kMaskKeyDelete, "01.03.2024", 4, false},
      {"letters do nothing in dates", "|d|D.M.CY|", "05.03.2024", 1, 0, 'x', "05.03.2024", 1, false},
      // Strings.
      {"string key inserted", "|s|(999) 000|", "(4", 3, 0, '5', "(45", 4, false},
      {"string literal is kept", "|s|(999) 000|", "(45) 1", 7, 0, '2', "(45) 12", 8, false},
      {"string backspace at start changes nothing", "|s|AAA|", "abc", 1, 0, kMaskKeyBackspace, "abc", 1, false},
      {"string backspace clears the character before", "|s|aaa|", "abc", 4, 0, kMaskKeyBackspace, "ab", 3, false},
      {"string letter refused at a digit", "|s|000|", "12", 3, 0, 'x', "12", 3, false},
      {"capital Cyrillic letter accepted", "|s|AAA|", "аб", 3, 0, '\xDF' /* Я */, "абЯ", 4, false},
  };
  for (const auto& c : cases) {
    // All rows share the same checks, so the name is what identifies a failing row.
    SCOPED_TRACE(c.name);
    std::string text = Win1251(c.text);
    int caret = c.caret;
    const bool answer = KeyInMask(Win1251(c.templateText), text, c.key, c.selection, caret);
    EXPECT_EQ(ToUtf8(text), ToUtf8(Win1251(c.expectedText)));
    EXPECT_EQ(caret, c.expectedCaret);
    EXPECT_EQ(answer, c.expectedAnswer);
  }
}

TEST(TemplateEditing, ABrokenTemplateRaisesAndLeavesTheTextAlone) {
  // Text and caret are valid here, so the exception can only come from the template.
  std::string text = "123";
  int caret = 2;
  EXPECT_THROW(KeyInMask("|n|abc|", text, '5', 0, caret), EKxException);
  EXPECT_EQ(text, "123");
  EXPECT_EQ(caret, 2);
}

// Random texts, carets, selections and keys: no key raises for a sound template, and a caret that
// was inside the text stays inside the changed text.
TEST(TemplateEditing, RandomKeysKeepTheCaretInsideTheText) {
  const char* templates[] = {"|n|999 990.00|", "|n|@990|", "$ |n|9a9| z", "|d|D.M.CY|",
                             "|d|D MM CY h:m:s|", "|s|(999) 000-00-00|", "|s|*|", "<|s|Aa#%*0\\|",
                             "|s|**-99|", "x|n2|99*99|y"};
  // The two editing keys are characters too, so they can also turn up inside the starting texts.
  const std::string alphabet = Win1251("0123456789,.- abАЯё()*#") + kMaskKeyBackspace + kMaskKeyDelete;
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  for (int round = 0; round < 4000; ++round) {
    const std::string tpl = templates[rng() % std::size(templates)];
    std::string text;
    for (int i = rng() % 14; i > 0; --i) text += alphabet[rng() % alphabet.size()];
    // Gives 1 to size + 1; the bounds asserted below are promised only for a caret that starts
    // inside the text.
    int caret = 1 + static_cast<int>(rng() % (text.size() + 1));
    // About one round in four starts with a selection of 0 to 4 characters, which may reach past
    // the end of the text.
    int selection = rng() % 4 == 0 ? static_cast<int>(rng() % 5) : 0;
    // Text and caret carry over, so later keys work on whatever the earlier ones left behind.
    for (int k = 0; k < 5; ++k) {
      // Copied first because the call overwrites both, and the failure message needs the input.
      const std::string before = text;
      const int caretBefore = caret;
      ASSERT_NO_THROW(KeyInMask(tpl, text, alphabet[rng() % alphabet.size()], selection, caret))
          << tpl << " [" << ToUtf8(before) << "] " << caretBefore;
      ASSERT_GE(caret, 1);
      ASSERT_LE(caret, static_cast<int>(text.size()) + 1) << tpl << " [" << ToUtf8(before) << "] " << caretBefore;
      // The selection belongs to the first key only; its length would mean nothing in the changed
      // text.
      selection = 0;
    }
  }
}

TEST(TemplateEditing, AStringTextThatDoesNotFitIsLoggedAndLeftAlone) {
  // Has to exist before the call, or the logged line would be missed.
  testing::TLogCapture capture;
  std::string text = "ab";
  int caret = 2;
  EXPECT_FALSE(KeyInMask("|s|000|", text, '1', 0, caret));
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(caret, 2);
  // Comparing the whole list also proves that the misfit is logged just once.
  EXPECT_EQ(capture.Get(), (std::vector<std::string>{"KxMask: KxMask error"}));
}

TEST(TemplateEditing, CaretPositionsThatTakeInput) {
  EXPECT_TRUE(IsMaskCaretValid("|d|D.M.CY|", "05.03.2024", 1));
  EXPECT_TRUE(IsMaskCaretValid("|d|D.M.CY|", "05.03.2024", 2));
  // Stricter than KeyInMask, which accepts a digit at this same caret by skipping the literal and
  // writing into the month.
  EXPECT_FALSE(IsMaskCaretValid("|d|D.M.CY|", "05.03.2024", 3));  // before the '.' literal
  EXPECT_TRUE(IsMaskCaretValid("|d|D.M.CY|", "05.03.2024", 11));  // the end
  EXPECT_FALSE(IsMaskCaretValid("|d|D.M.CY|", "05.03.2024", 12));
  // The prefix "$ " fills positions 1 and 2, so the first caret that takes input is 3.
  EXPECT_FALSE(IsMaskCaretValid("$ |n|9999|", "$ 12", 2));
  EXPECT_TRUE(IsMaskCaretValid("$ |n|9999|", "$ 12", 3));
  EXPECT_TRUE(IsMaskCaretValid("|s|(999)|", "(1)", 4));
  EXPECT_FALSE(IsMaskCaretValid("|s|(999)|", "(1)", 0));
}

}  // namespace
}  // namespace kx
