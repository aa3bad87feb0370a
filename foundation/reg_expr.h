#pragma once
// Regular expressions over Windows-1251 text (PCRE2 syntax). Matching is done on the UTF-8 form of
// the text so that case-insensitive matching ("(?i)") folds Cyrillic letters as well as Latin ones;
// positions and sub-matches come back in Windows-1251 characters. \w, \b, \d and \s use Unicode
// properties, so Cyrillic letters are word letters ("(?i)\bдом\b" finds "Дом" in a Russian text).
// A search that hits PCRE2's match limit (runaway backtracking) raises ERegExpr rather than answering
// "no match", so a caller never takes an unfinished search for a negative answer.
// A TRegExpr is used by one thread at a time; separate objects may be used from separate threads.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace kx {

// A malformed expression: "TRegExpr(comp): <reason> (pos <n>)"; a search that could not finish:
// "TRegExpr(exec): <reason>".
class ERegExpr : public EKxException {
 public:
  using EKxException::EKxException;
};

class TRegExpr {
 public:
  // Options of the expression, as bits.
  static constexpr uint32_t roDotAll = 1;  // "." matches line breaks too
  // A range of a character class that spans "а-я" also takes "ё", one that spans "А-Я" also "Ё" (in
  // the Unicode order the two lie outside those ranges).
  static constexpr uint32_t roCyrillicRanges = 2;

  // Compiles the expression; raises ERegExpr when it is malformed.
  explicit TRegExpr(std::string_view expression, uint32_t options = 0);
  ~TRegExpr();
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  // Searches the text for the first match; true when found. The sub-matches stay readable until the
  // next Exec. Raises ERegExpr when the search cannot finish (match limit, too deep).
  bool Exec(std::string_view text);
  // Number of capture groups of the expression (the whole match not counted).
  int SubExprCount() const;
  // The n-th sub-match of the last successful Exec (0 = whole match); empty when there is none.
  std::string Match(int n) const;
  // 1-based character position of the n-th sub-match, 0 when it did not take part.
  int MatchPos(int n) const;
  int MatchLen(int n) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
