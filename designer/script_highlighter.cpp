/*
 * Splits script text into tokens for the script editor, one line at a time. The constructor
 * creates the attributes and fills the tables that drive the scan. SetLine stores a line and scans
 * its first token; each call of Next scans one more from run_, leaving the start in tokenPos_ and
 * the kind in tokenKind_. Next looks at range_ before it looks at the byte, which is how a block
 * comment or path carries on over a line break. SetLine leaves range_ as it is, so a caller that
 * jumps to another line has to set the range first.
 */
#include "designer/script_highlighter.h"

#include "script/script_lexicon.h"

namespace kx {

namespace {

// The character tables: identifier characters and their hash values.
struct TKxLCharTables {
  std::array<bool, 256> Ident{};
  std::array<uint8_t, 256> Hash{};
};

constexpr TKxLCharTables MakeKxLCharTables() {
  TKxLCharTables t;
  for (int c = 0; c < 256; ++c) {
    const bool ident = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    t.Ident[static_cast<size_t>(c)] = ident;
    // Both cases of a letter share one value: 'b' gives 98 - 32 - 64 = 2, and 'B' gives 66 - 64 =
    // 2. The underscore gives 31, clear of the letters' 1 to 26, so equal values mean the same
    // letter apart from case.
    const int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    t.Hash[static_cast<size_t>(c)] = ident ? static_cast<uint8_t>(upper - 64) : 0;
  }
  return t;
}

constexpr TKxLCharTables kKxLTables = MakeKxLCharTables();

constexpr int KxLKeywordHash(std::string_view word) {
  int h = 0;
  for (char c : word) h += kKxLTables.Hash[static_cast<unsigned char>(c)];
  return h;
}

// The keyword table relies on every keyword having a hash of its own within 0..101.
constexpr bool KxLKeywordHashesFit() {
  for (size_t i = 0; i < kScriptKeywords.size(); ++i) {
    const int h = KxLKeywordHash(kScriptKeywords[i]);
    if (h > 101) return false;
    for (size_t j = 0; j < i; ++j)
      if (KxLKeywordHash(kScriptKeywords[j]) == h) return false;
  }
  return true;
}
// A new keyword that is an anagram of another, or whose letters add up to more than 101, stops the
// build here. The constructor can therefore use the sum as an index unchecked, and KeywordKind has
// one candidate to compare.
static_assert(KxLKeywordHashesFit(), "every keyword needs a hash value of its own below 102");

inline uint8_t KxLHashOf(char c) { return kKxLTables.Hash[static_cast<unsigned char>(c)]; }
inline bool IsKxLIdentChar(char c) { return kKxLTables.Ident[static_cast<unsigned char>(c)]; }

}  // namespace

TSynKxLSyn::TSynKxLSyn() {
  CommentAttri = AddAttribute(std::string(kSynAttrComment));
  CommentAttri->Foreground = platform::RGB(0, 128, 0);
  IdentifierAttri = AddAttribute(std::string(kSynAttrIdentifier));
  KeyAttri = AddAttribute(std::string(kSynAttrReservedWord));
  KeyAttri->Foreground = platform::RGB(0, 0, 255);
  PathAttri = AddAttribute(std::string(kKxLPathAttrName));
  PathAttri->Style = kSynFontItalic;
  PathAttri->Foreground = platform::RGB(255, 0, 255);
  StringAttri = AddAttribute(std::string(kSynAttrString));
  StringAttri->Foreground = platform::RGB(255, 0, 0);

  for (int c = 0; c < 256; ++c) {
    TStep step = &TSynKxLSyn::OtherStep;
    if (c == 0) step = &TSynKxLSyn::NullStep;
    else if (c == '\n') step = &TSynKxLSyn::LineFeedStep;
    else if (c == '\r') step = &TSynKxLSyn::CarriageReturnStep;
    else if (c == kScriptStringQuote) step = &TSynKxLSyn::StringStep;
    else if (c == kScriptPathOpen[0]) step = &TSynKxLSyn::PercentStep;
    else if (c == kScriptBlockCommentOpen[0]) step = &TSynKxLSyn::RoundOpenStep;
    else if (c == kScriptLineComment[0]) step = &TSynKxLSyn::SlashStep;
    else if (IsKxLIdentChar(static_cast<char>(c))) step = &TSynKxLSyn::IdentifierStep;
    steps_[static_cast<size_t>(c)] = step;
  }
  // Only the entries of keywords are switched to KeywordKind, so that method may read keywordAt_
  // without testing for -1.
  keyChecks_.fill(&TSynKxLSyn::IdentKind);
  keywordAt_.fill(-1);
  for (size_t i = 0; i < kScriptKeywords.size(); ++i) {
    const int h = KxLKeywordHash(kScriptKeywords[i]);
    keyChecks_[static_cast<size_t>(h)] = &TSynKxLSyn::KeywordKind;
    keywordAt_[static_cast<size_t>(h)] = static_cast<int8_t>(i);
  }
}

const TSynHighlighterClass& TSynKxLSyn::StaticHighlighterClass() {
  static const TSynHighlighterClass cls{kKxLLanguageName,
                                        [] { return std::unique_ptr<TSynCustomHighlighter>(new TSynKxLSyn); }};
  return cls;
}

void TSynKxLSyn::SetLine(std::string_view line, int32_t /*lineNumber*/) {
  line_.assign(line);
  run_ = 0;
  Next();
}

void TSynKxLSyn::Next() {
  tokenPos_ = run_;
  if (range_ == kRangeBlockComment) {
    BlockCommentScan();
  } else if (range_ == kRangePath) {
    PathScan();
  } else {
    // A string or line comment cut off by the end of its line leaves its range set; clearing it
    // makes the next line start as plain text.
    range_ = kRangeNone;
    (this->*steps_[static_cast<unsigned char>(At(run_))])();
  }
}

// The view points into line_ and is good only until the next SetLine.
std::string_view TSynKxLSyn::GetToken() const {
  return std::string_view(line_).substr(static_cast<size_t>(tokenPos_), static_cast<size_t>(run_ - tokenPos_));
}

const TSynHighlighterAttributes* TSynKxLSyn::GetTokenAttribute() const {
  switch (tokenKind_) {
    case kTokComment: return CommentAttri;
    case kTokIdentifier: return IdentifierAttri;
    case kTokKey: return KeyAttri;
    case kTokPath: return PathAttri;
    case kTokString: return StringAttri;
    case kTokUnknown: return IdentifierAttri;
    default: return nullptr;
  }
}

const TSynHighlighterAttributes* TSynKxLSyn::GetDefaultAttribute(TSynAttributeCategory category) const {
  switch (category) {
    case TSynAttributeCategory::Comment: return CommentAttri;
    case TSynAttributeCategory::Identifier: return IdentifierAttri;
    case TSynAttributeCategory::Keyword: return KeyAttri;
    case TSynAttributeCategory::String: return StringAttri;
    default: return nullptr;
  }
}

std::string TSynKxLSyn::GetIdentChars() const {
  std::string chars;
  for (char c = 'A'; c <= 'Z'; ++c) chars += c;
  chars += '_';
  for (char c = 'a'; c <= 'z'; ++c) chars += c;
  return chars;
}

std::string TSynKxLSyn::GetSampleSource() const { return "Sample source for: \r\nSyntax Parser/Highlighter"; }

// ---- steps ----

void TSynKxLSyn::NullStep() { tokenKind_ = kTokNull; }

void TSynKxLSyn::LineFeedStep() {
  tokenKind_ = kTokUnknown;
  ++run_;
}

void TSynKxLSyn::CarriageReturnStep() {
  tokenKind_ = kTokUnknown;
  ++run_;
  if (At(run_) == '\n') ++run_;
}

// Call it only while AtLineEnd() holds, since any byte other than zero and LF is taken for a CR.
void TSynKxLSyn::LineEndStep() {
  const char c = At(run_);
  if (c == 0) NullStep();
  else if (c == '\n') LineFeedStep();
  else CarriageReturnStep();
}

// The hash is a plain sum, so a long word is settled without a table: "zzzz" gives 4 * 26 = 104,
// above 101, and is an identifier at once. A smaller sum picks the check from keyChecks_.
void TSynKxLSyn::IdentifierStep() {
  identStart_ = run_;
  int hash = 0;
  while (IsKxLIdentChar(At(run_))) {
    hash += KxLHashOf(At(run_));
    ++run_;
  }
  identLength_ = run_ - identStart_;
  tokenKind_ = hash > 101 ? static_cast<uint8_t>(kTokIdentifier) : (this->*keyChecks_[static_cast<size_t>(hash)])();
}

// The sum does not show the order of the letters: "ab" and "ba" both give 3. The length and each
// character are therefore compared too, by hash value, which ignores case.
uint8_t TSynKxLSyn::KeywordKind() {
  int hash = 0;
  for (int32_t i = 0; i < identLength_; ++i) hash += KxLHashOf(At(identStart_ + i));
  const std::string_view keyword = kScriptKeywords[static_cast<size_t>(keywordAt_[static_cast<size_t>(hash)])];
  if (static_cast<size_t>(identLength_) != keyword.size()) return kTokIdentifier;
  for (int32_t i = 0; i < identLength_; ++i)
    if (KxLHashOf(At(identStart_ + i)) != KxLHashOf(keyword[static_cast<size_t>(i)])) return kTokIdentifier;
  return kTokKey;
}

void TSynKxLSyn::OtherStep() {
  // Windows-1251 has no lead bytes: every other byte is a token of its own.
  tokenKind_ = kTokUnknown;
  ++run_;
}

void TSynKxLSyn::RoundOpenStep() {
  ++run_;
  if (At(run_) == kScriptBlockCommentOpen[1]) {
    range_ = kRangeBlockComment;
    BlockCommentScan();
    tokenKind_ = kTokComment;
  } else {
    tokenKind_ = kTokIdentifier;
  }
}

// Entered from RoundOpenStep and, on later lines, from Next. Comment text and the line end are
// separate tokens: the scan stops before the line end, and the next call returns that end with the
// range still open.
void TSynKxLSyn::BlockCommentScan() {
  if (AtLineEnd()) {
    LineEndStep();
    return;
  }
  tokenKind_ = kTokComment;
  // The "*" of the opening pair may close it too: "(*)" is a whole comment.
  while (!(At(run_) == kScriptBlockCommentClose[0] && At(run_ + 1) == kScriptBlockCommentClose[1])) {
    if (AtLineEnd()) return;  // the comment goes on in the next line
    ++run_;
  }
  run_ += 2;
  range_ = kRangeNone;
}

void TSynKxLSyn::SlashStep() {
  ++run_;
  if (At(run_) == kScriptLineComment[1]) {
    range_ = kRangeLineComment;
    LineCommentScan();
    tokenKind_ = kTokComment;
  } else {
    tokenKind_ = kTokIdentifier;
  }
}

void TSynKxLSyn::LineCommentScan() {
  tokenKind_ = kTokComment;
  const int32_t markerLength = static_cast<int32_t>(kScriptLineCommentEnd.size());
  for (;;) {
    // The line holds a zero after its last byte, so the comparison stops there at the latest.
    int32_t i = 0;
    while (i < markerLength && At(run_ + i) == kScriptLineCommentEnd[static_cast<size_t>(i)]) ++i;
    if (i == markerLength) {
      run_ += markerLength;
      range_ = kRangeNone;
      return;
    }
    if (AtLineEnd()) return;
    ++run_;
  }
}

// The token takes in both quotes. A doubled quote inside a string closes it and opens another,
// giving two tokens side by side.
void TSynKxLSyn::StringStep() {
  ++run_;
  range_ = kRangeString;
  tokenKind_ = kTokString;
  while (!AtLineEnd()) {
    if (At(run_) == kScriptStringQuote) {
      ++run_;
      range_ = kRangeNone;
      return;
    }
    ++run_;
  }
}

void TSynKxLSyn::PercentStep() {
  ++run_;
  if (At(run_) == kScriptPathOpen[1]) {
    range_ = kRangePath;
    PathScan();
    tokenKind_ = kTokPath;
  } else {
    tokenKind_ = kTokIdentifier;
  }
}

// An open path works like an open block comment: at a line end it yields just that end and keeps
// kRangePath, so the next line continues it.
void TSynKxLSyn::PathScan() {
  if (AtLineEnd()) {
    LineEndStep();
    return;
  }
  tokenKind_ = kTokPath;
  while (!AtLineEnd()) {
    if (At(run_) == kScriptPathClose) {
      ++run_;
      range_ = kRangeNone;
      return;
    }
    ++run_;
  }
}

// ---- registration ----

void InitScriptHighlighterUnit() { RegisterPlaceableHighlighter(TSynKxLSyn::StaticHighlighterClass()); }

}  // namespace kx
