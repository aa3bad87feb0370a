#include "designer/script_highlighter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// One line scanned into "kind:text" tokens, the closing end-of-line token left out.
std::vector<std::string> Tokens(TSynKxLSyn& h, std::string_view line) {
  std::vector<std::string> out;
  h.SetLine(line, 0);
  for (int guard = 0; !h.GetEol() && guard < 1000; ++guard) {
    out.push_back(std::to_string(h.GetTokenKind()) + ":" + std::string(h.GetToken()));
    h.Next();
  }
  EXPECT_TRUE(h.GetEol()) << "the scan must reach the line's end";
  return out;
}

using V = std::vector<std::string>;

TEST(ScriptHighlighter, LinesScanIntoTokenKinds) {
  struct Case {
    std::string line;
    V tokens;
  } cases[] = {
      {"", {}},
      {"if x then y", {"2:if", "6: ", "1:x", "6: ", "2:then", "6: ", "1:y"}},
      // Keywords without regard to case; a digit is no identifier character.
      {"forEach FOREACH While", {"2:forEach", "6: ", "2:FOREACH", "6: ", "2:While"}},
      {"foreach1", {"2:foreach", "6:1"}},
      {"do break else func use return continue", {"2:do", "6: ", "2:break", "6: ", "2:else", "6: ", "2:func", "6: ",
                                                   "2:use", "6: ", "2:return", "6: ", "2:continue"}},
      {"_x x_", {"1:_x", "6: ", "1:x_"}},
      // "fi" has the hash of "if" (15) but other letters; "whilez" and any long name pass 101.
      {"fi od whilez", {"1:fi", "6: ", "1:od", "6: ", "1:whilez"}},
      {"$a := 1;", {"6:$", "1:a", "6: ", "6::", "6:=", "6: ", "6:1", "6:;"}},
      // Lone "(", "/" and "%" show as identifiers.
      {"(a/b%c)", {"1:(", "1:a", "1:/", "1:b", "1:%", "1:c", "6:)"}},
      {"(* note *) x", {"0:(* note *)", "6: ", "1:x"}},
      {"(*)x", {"0:(*)", "1:x"}},  // the opening star closes too
      {"a // rest", {"1:a", "6: ", "0:// rest"}},
      {"// c /\\/\\/\\/\\ if", {"0:// c /\\/\\/\\/\\", "6: ", "2:if"}},
      {"\"a (* b\" c", {"5:\"a (* b\"", "6: ", "1:c"}},
      {"\"a\\\"b", {"5:\"a\\\"", "1:b"}},  // no escape character: a string ends at the next quote
      {"%{12.3:4} x", {"4:%{12.3:4}", "6: ", "1:x"}},
      {"a\r\nb", {"1:a", "6:\r\n", "1:b"}},
      {"\xD0\xE0\xE7", {"6:\xD0", "6:\xE0", "6:\xE7"}},  // Windows-1251 letters are single bytes
  };
  TSynKxLSyn h;
  for (const Case& c : cases) {
    h.ResetRange();
    EXPECT_EQ(Tokens(h, c.line), c.tokens) << c.line;
    EXPECT_EQ(h.GetRange(), kRangeNone) << c.line;
  }
}

TEST(ScriptHighlighter, RangesCarryOverLines) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<V> tokens;
    std::vector<uint8_t> rangesAfter;
  } cases[] = {
      // A block comment runs on and closes in the middle of the next line.
      {{"x (* one", "two *) if", "y"},
       {{"1:x", "6: ", "0:(* one"}, {"0:two *)", "6: ", "2:if"}, {"1:y"}},
       {kRangeBlockComment, kRangeNone, kRangeNone}},
      // An empty line inside a comment stays in it.
      {{"(*", "", "*)"}, {{"0:(*"}, {}, {"0:*)"}}, {kRangeBlockComment, kRangeBlockComment, kRangeNone}},
      // A path runs on too.
      {{"%{1.", "2} x"}, {{"4:%{1."}, {"4:2}", "6: ", "1:x"}}, {kRangePath, kRangeNone}},
      // A string and a line comment end with their line: the scan of the line's end drops their range.
      {{"\"open", "if"}, {{"5:\"open"}, {"2:if"}}, {kRangeNone, kRangeNone}},
      {{"// c", "if"}, {{"0:// c"}, {"2:if"}}, {kRangeNone, kRangeNone}},
  };
  TSynKxLSyn h;
  for (const Case& c : cases) {
    h.ResetRange();
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(Tokens(h, c.lines[i]), c.tokens[i]) << c.lines[i];
      EXPECT_EQ(h.GetRange(), c.rangesAfter[i]) << c.lines[i];
    }
  }
}

TEST(ScriptHighlighter, UnclosedStringHoldsItsRangeUntilTheLineEnds) {
  TSynKxLSyn h;
  h.SetLine("x \"ab", 0);
  h.Next();
  h.Next();
  EXPECT_EQ(h.GetToken(), "\"ab");
  EXPECT_EQ(h.GetRange(), kRangeString);
  h.Next();
  EXPECT_TRUE(h.GetEol());
  EXPECT_EQ(h.GetRange(), kRangeNone);
}

TEST(ScriptHighlighter, TokensCarryTheirAttributes) {
  TSynKxLSyn h;
  h.SetLine("if \"s\" (*c*) %{1} x ;", 0);
  std::vector<const TSynHighlighterAttributes*> seen;
  std::vector<int32_t> positions;
  for (; !h.GetEol(); h.Next()) {
    seen.push_back(h.GetTokenAttribute());
    positions.push_back(h.GetTokenPos());
  }
  EXPECT_EQ(h.GetTokenAttribute(), nullptr);  // the end of the line has none
  const auto* id = h.IdentifierAttri;
  EXPECT_EQ(seen, (std::vector<const TSynHighlighterAttributes*>{h.KeyAttri, id, h.StringAttri, id, h.CommentAttri, id,
                                                                  h.PathAttri, id, id, id, id}));
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 2, 3, 6, 7, 12, 13, 17, 18, 19, 20}));

  ASSERT_EQ(h.AttributeCount(), 5);
  EXPECT_EQ(h.Attribute(0).Name, "Comment");
  EXPECT_EQ(h.Attribute(2).Name, "Reserved Word");
  EXPECT_EQ(h.Attribute(3).Name, "Path");
  EXPECT_EQ(h.CommentAttri->Foreground, platform::RGB(0, 128, 0));
  EXPECT_EQ(h.KeyAttri->Foreground, platform::RGB(0, 0, 255));
  EXPECT_EQ(h.StringAttri->Foreground, platform::RGB(255, 0, 0));
  EXPECT_EQ(h.PathAttri->Foreground, platform::RGB(255, 0, 255));
  EXPECT_EQ(h.PathAttri->Style, kSynFontItalic);
  EXPECT_EQ(h.IdentifierAttri->Foreground, platform::clNone);
  EXPECT_EQ(h.GetDefaultAttribute(TSynAttributeCategory::Keyword), h.KeyAttri);
  EXPECT_EQ(h.GetDefaultAttribute(TSynAttributeCategory::Whitespace), nullptr);
  EXPECT_EQ(h.GetIdentChars(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(h.GetLanguageName(), "KxL Script");
  EXPECT_EQ(h.GetDefaultFilter(), "All files (*.*)|*.*");
  EXPECT_EQ(h.GetSampleSource(), "Sample source for: \r\nSyntax Parser/Highlighter");
}

TEST(ScriptHighlighter, RegistersOnceInTheHighlighterList) {
  InitScriptHighlighterUnit();
  InitScriptHighlighterUnit();
  int found = 0;
  for (const TSynHighlighterClass* cls : GetPlaceableHighlighters())
    if (cls->LanguageName == "KxL Script") {
      ++found;
      EXPECT_NE(dynamic_cast<TSynKxLSyn*>(cls->Create().get()), nullptr);
    }
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace kx
