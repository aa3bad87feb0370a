#pragma once
// String incoming functionals (incoming numbers 42 to 48 and 82): concatenation, a format with numbered
// placeholders, joining with a separator, column-wise overlay, a counter kept as text, and a part of a
// text taken by position, by delimiter or by a regular expression.
//
// The text of a value is its text form; a missing or empty value has the empty text. The result is a
// value of the attribute's type holding the text; where a member "clears", an empty result leaves the
// element without a value. Each member computes the same on a full calculation and on any impulse.
//
// The format's placeholder scan and the parsing by a regular expression go through TRegExpr. Only "no
// match" counts as no match: a search that cannot finish (the match limit) raises ERegExpr, which fails
// the modification and leaves the value as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/incoming_funcs.h"
#include "foundation/text.h"

namespace kx {

inline constexpr std::string_view kRegExprInvalid = "Регулярное выражение некорректно: "_cp;
inline constexpr std::string_view kAutoIncOutOfRange = "Строковый автоинкремент: число вне диапазона 32-битных целых: "_cp;
inline constexpr std::string_view kAutoIncPositionsOutOfRange = "Строковый автоинкремент: количество позиций вне диапазона: "_cp;
// The most positions the counter pads to.
inline constexpr int32_t kAutoIncMaxPositions = 65535;

// The base of the members (not registered): value type "строка", kind mask 168, parameters of the string
// type unless a member says otherwise; CalcResult runs Calculate in either mode.
class TInFunc_CustomString : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_CustomString, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The string type for a declared parameter; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Mode 0 or 1: Calculate; another mode raises CASE OUT OF RANGE "mode".
  void CalcResult(TInExec& rec, uint8_t mode) override;

  // The text form of a view; empty for no view or an empty atom.
  static std::string TextOf(const TCustomVal* view);

 protected:
  virtual void Calculate(TInExec& rec) = 0;
  // The number of parameters the member declares.
  virtual int32_t DeclaredParams() const = 0;
  // The text of parameter N as the member combines its sources.
  std::string ReadText(TInExec& rec, int32_t n);
  // The new value holds the text (also an empty one).
  static void TakeText(TInExec& rec, std::string_view text);
  // The new value holds the text; an empty text clears.
  static void TakeTextOrClear(TInExec& rec, std::string_view text);
  static void Clear(TInExec& rec);
};

// 42: the present texts of parameters 1 to 10 joined in order.
class TInFunc_StrConcatenation : public TInFunc_CustomString {
  KX_CLASS(TInFunc_StrConcatenation, TInFunc_CustomString)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // "Неограниченные"; sources are offered the string type; kind mask 172.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  TType* GetParamSourceType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return 172; }
  bool ParamAllowsSoleLink(int32_t) const override { return true; }

 protected:
  void Calculate(TInExec& rec) override;
  int32_t DeclaredParams() const override { return 10; }
};

// 43: the format of parameter 1 with "#1" .. "#30" replaced by the joined texts of parameters 2 .. 31
// ("##" gives "#", "#0" nothing). A format starting "##x" makes "x " the separator of the joined texts;
// within a parameter a source "##s" switches the separator to s for the later sources and a source
// "###e" closes the joined text with e. A placeholder beyond 30 names no parameter and gives nothing.
class TInFunc_StrFormat : public TInFunc_CustomString {
  KX_CLASS(TInFunc_StrFormat, TInFunc_CustomString)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return 172; }
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
  bool ParamCountsAsSource(int32_t) const override { return false; }

  // The output of the format; `sourcesOf(n)` answers the texts of the sources of placeholder n (1..99),
  // in order.
  using TSourceTexts = std::function<std::vector<std::string>(int32_t)>;
  static std::string Expand(std::string_view format, const TSourceTexts& sourcesOf);
  // The joined text of one parameter's source texts, starting with the separator.
  static std::string Join(const std::vector<std::string>& texts, std::string_view separator);

 protected:
  void Calculate(TInExec& rec) override;
  int32_t DeclaredParams() const override { return 31; }
};

// 45 (full calculation only): the non-empty texts of every source of parameters 2 to 11 joined with the
// text of parameter 1.
class TInFunc_StringUnion : public TInFunc_CustomString {
  KX_CLASS(TInFunc_StringUnion, TInFunc_CustomString)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool LosesExactness(const TFuncPnt&, int32_t, int16_t) const override { return true; }

 protected:
  void Calculate(TInExec& rec) override;
  int32_t DeclaredParams() const override { return 11; }
};

// 44: the texts of parameters 1 and 2 laid over each other right-aligned, the second on top.
class TInFunc_StringReduction : public TInFunc_CustomString {
  KX_CLASS(TInFunc_StringReduction, TInFunc_CustomString)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // b right-aligned over a right-aligned.
  static std::string Overlay(std::string_view a, std::string_view b);

 protected:
  void Calculate(TInExec& rec) override;
  int32_t DeclaredParams() const override { return 2; }
};

// 82: the decimal text of (the digits of parameter 1, else 0) + 1, padded with "0" to the positions of
// parameter 2. A digit string beyond a 32-bit integer raises EKxException naming the text.
class TInFunc_StringAutoInc : public TInFunc_CustomString {
  KX_CLASS(TInFunc_StringAutoInc, TInFunc_CustomString)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 string, 2 "Числовые типы".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  static std::string Next(std::string_view previous, long double positions);

 protected:
  void Calculate(TInExec& rec) override;
  int32_t DeclaredParams() const override { return 2; }
};

// 46: up to count characters of the text from the 1-based position first (both rounded to whole
// numbers); an empty text, a first or count not above 0, or an empty part clears.
class TInFunc_StrCopy : public TInFunc_CustomString {
  KX_CLASS(TInFunc_StrCopy, TInFunc_CustomString)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 string, 2 and 3 "Числовые типы".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  static std::string Extract(std::string_view text, long double first, long double count);

 protected:
  void Calculate(TInExec& rec) override;
  int32_t DeclaredParams() const override { return 3; }
};

// 47: the text before (or, with parameter 3, after) the first (with parameter 4, the last) occurrence of
// the delimiter of parameter 2; an empty result clears.
class TInFunc_StrCopyByDelim : public TInFunc_CustomString {
  KX_CLASS(TInFunc_StrCopyByDelim, TInFunc_CustomString)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 and 2 string, 3 and 4 logic.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;

 protected:
  void Calculate(TInExec& rec) override;
  int32_t DeclaredParams() const override { return 4; }
};

// 48: sub-expression n (parameter 3; 0 means 1, or the element number on an array attribute) of the
// first match of the expression of parameter 2 in the text of parameter 1. An expression that does not
// compile clears the value and is logged on "omInFuncSimplest" the first time only, per functional object.
class TInFunc_RegExpr : public TInFunc_CustomString {
  KX_CLASS(TInFunc_RegExpr, TInFunc_CustomString)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 and 2 string, 3 "Числовые типы".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;

  int32_t FailedCompiles = 0;

 protected:
  void Calculate(TInExec& rec) override;
  int32_t DeclaredParams() const override { return 3; }
};

}  // namespace kx
