#pragma once
// The script language's highlighter (TSynKxLSyn): splits a line of script text (Windows-1251) into
// comments, keywords, identifiers, strings and attribute paths for the script editor.
//
// The scan is table-driven: a 256-entry step table by the byte at the scanning position, an identifier
// character table ("A".."Z", "a".."z", "_"; digits are not identifier characters), a hash table (a
// letter's upper-case code minus 64, "_" 31) and a keyword table of 102 entries indexed by the sum of the
// hashes of an identifier's characters, each of the language's eleven keywords on an entry of its own,
// compared without regard to case.
//
// Ranges carried to the next line: a block comment "(* ... *)" and a path "%{ ... }" continue; an
// unclosed line comment or string ends with its line. A line comment also ends at "/\/\/\/\". Strings
// have no escape character.
//
// State: the current line and the range; one thread at a time.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "designer/syn_highlighter.h"

namespace kx {

// Token kinds.
enum TScriptTokenKind : uint8_t {
  kTokComment = 0,
  kTokIdentifier = 1,  // also a lone "(", "/" or "%"
  kTokKey = 2,
  kTokNull = 3,        // the end of the line
  kTokPath = 4,
  kTokString = 5,
  kTokUnknown = 6,     // any other character, and a CR or LF
};

// Ranges.
enum TScriptRange : uint8_t {
  kRangeNone = 0,
  kRangeBlockComment = 1,
  kRangeLineComment = 2,
  kRangeString = 3,
  kRangePath = 4,
};

inline constexpr std::string_view kKxLLanguageName = "KxL Script";
inline constexpr std::string_view kKxLDefaultFilter = "All files (*.*)|*.*";
inline constexpr std::string_view kKxLPathAttrName = "Path";

class TSynKxLSyn : public TSynCustomHighlighter {
 public:
  TSynKxLSyn();

  void SetLine(std::string_view line, int32_t lineNumber) override;
  void Next() override;
  bool GetEol() const override { return tokenKind_ == kTokNull; }
  std::string_view GetToken() const override;
  int32_t GetTokenPos() const override { return tokenPos_; }
  int32_t GetTokenKind() const override { return tokenKind_; }
  const TSynHighlighterAttributes* GetTokenAttribute() const override;
  const TSynHighlighterAttributes* GetDefaultAttribute(TSynAttributeCategory category) const override;

  uint8_t GetRange() const override { return range_; }
  void SetRange(uint8_t range) override { range_ = range; }
  void ResetRange() override { range_ = kRangeNone; }

  std::string GetIdentChars() const override;
  std::string GetSampleSource() const override;
  std::string GetLanguageName() const override { return std::string(kKxLLanguageName); }
  std::string GetDefaultFilter() const override { return DefaultFilter; }

  static const TSynHighlighterClass& StaticHighlighterClass();

  // The file filter stored with a form only when it differs from kKxLDefaultFilter.
  std::string DefaultFilter{kKxLDefaultFilter};

  TSynHighlighterAttributes* CommentAttri;
  TSynHighlighterAttributes* IdentifierAttri;
  TSynHighlighterAttributes* KeyAttri;
  TSynHighlighterAttributes* PathAttri;
  TSynHighlighterAttributes* StringAttri;

 private:
  using TStep = void (TSynKxLSyn::*)();
  using TKeyCheck = uint8_t (TSynKxLSyn::*)();

  char At(int32_t pos) const { return line_[static_cast<size_t>(pos)]; }
  bool AtLineEnd() const { const char c = At(run_); return c == 0 || c == '\n' || c == '\r'; }

  void NullStep();
  void LineFeedStep();
  void CarriageReturnStep();
  void IdentifierStep();
  void OtherStep();
  void RoundOpenStep();
  void BlockCommentScan();
  void SlashStep();
  void LineCommentScan();
  void StringStep();
  void PercentStep();
  void PathScan();
  // The end or line-break step for the byte at run (zero, LF or CR).
  void LineEndStep();

  uint8_t IdentKind() { return kTokIdentifier; }
  uint8_t KeywordKind();

  std::array<TStep, 256> steps_;
  std::array<TKeyCheck, 102> keyChecks_;
  std::array<int8_t, 102> keywordAt_;  // the keyword of each hash value; -1 for none

  std::string line_;  // the line with its terminating zero (std::string keeps one past the end)
  int32_t run_ = 0;
  int32_t tokenPos_ = 0;
  uint8_t tokenKind_ = kTokNull;
  uint8_t range_ = kRangeNone;
  int32_t identStart_ = 0;
  int32_t identLength_ = 0;
};

// Fills the character tables (once) and registers TSynKxLSyn in the list of highlighters.
void InitScriptHighlighterUnit();

}  // namespace kx
