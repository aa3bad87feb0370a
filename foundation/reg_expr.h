#pragma once
// Regular expressions over Windows-1251 text (PCRE2 syntax). Matching is done on the UTF-8 form of
// the text so that case-insensitive matching ("(?i)") folds Cyrillic letters as well as Latin ones;
// positions and sub-matches come back in Windows-1251 characters. \w, \d and \s stay ASCII classes.
// A TRegExpr is used by one thread at a time; separate objects may be used from separate threads.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace kx {

// A malformed expression: "TRegExpr(comp): <reason> (pos <n>)".
class ERegExpr : public EKxException {
 public:
  using EKxException::EKxException;
};

class TRegExpr {
 public:
  // Compiles the expression; raises ERegExpr when it is malformed.
  explicit TRegExpr(std::string_view expression);
  ~TRegExpr();
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  // Searches the text for the first match; true when found. The sub-matches stay readable until the
  // next Exec.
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
