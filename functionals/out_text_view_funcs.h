#pragma once
// Text views of stored values (outgoing numbers 50, 92, 93 and 51 to 54): the value formatted through
// the attribute's input/output template, the name part or the extension of a stored Windows file name
// (both take writes), a number in Russian words (optionally as roubles and kopecks) and a date in words
// in the nominative or genitive case. Every read answers a new value of the standard string type; an
// empty slot reads the empty text.
//
// File names follow the Windows rules: the path ends at the last "\" or ":", and the extension is the
// part of the name from its last "." on (none without a dot).
#include <memory>
#include <string>
#include <string_view>

#include "engine/outgoing_funcs.h"

namespace kx {

// The parts of a Windows file name: the name after the path, and the extension of that name with its
// dot (empty when the name has none).
std::string_view FileNameOfPath(std::string_view path);
std::string_view FileExtOfPath(std::string_view path);

// The base of the text views (not registered): result type the standard string type.
class TOutFunc_TextViewCustom : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_TextViewCustom, TAtomOutgoingFunc)
 public:
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetStringType(); }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
  // Abstract here: the text shown for the stored view (none: nothing stored) at the point.
  virtual std::string ViewText(const TFuncPnt& point, const TCustomVal* stored) const;
};

// 50: the value's text through the attribute's template (its plain text without one).
class TOutFunc_StrTemplate : public TOutFunc_TextViewCustom {
  KX_CLASS(TOutFunc_StrTemplate, TOutFunc_TextViewCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string ViewText(const TFuncPnt& point, const TCustomVal* stored) const override;
};

// 92: the file name without path and extension. A write stores the written text followed by the old
// name's extension; the old path is not kept.
class TOutFunc_StrFileNameWOExt : public TOutFunc_TextViewCustom {
  KX_CLASS(TOutFunc_StrFileNameWOExt, TOutFunc_TextViewCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string ViewText(const TFuncPnt& point, const TCustomVal* stored) const override;
  void ReverseExec(TOutReverseExec& exec) override;
};

// 93: the extension without its dot. A write stores the old name without path and extension, then "."
// and the written text unless that is empty.
class TOutFunc_StrFileNameExt : public TOutFunc_TextViewCustom {
  KX_CLASS(TOutFunc_StrFileNameExt, TOutFunc_TextViewCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string ViewText(const TFuncPnt& point, const TCustomVal* stored) const override;
  void ReverseExec(TOutReverseExec& exec) override;
};

// The base of the in-words members (not registered): mask 168, no write.
class TOutFunc_InWordsCustom : public TOutFunc_TextViewCustom {
  KX_CLASS(TOutFunc_InWordsCustom, TOutFunc_TextViewCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
};

// 51 and 52: the number's integer part in words; 52 as roubles and kopecks.
class TOutFunc_NumInWords : public TOutFunc_InWordsCustom {
  KX_CLASS(TOutFunc_NumInWords, TOutFunc_InWordsCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string ViewText(const TFuncPnt& point, const TCustomVal* stored) const override;
  virtual bool AsMoney() const { return false; }
};

class TOutFunc_NumInWordsValuta : public TOutFunc_NumInWords {
  KX_CLASS(TOutFunc_NumInWordsValuta, TOutFunc_NumInWords)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  bool AsMoney() const override { return true; }
};

// 53 and 54: the date in words with the attribute's exactness, nominative (53) or genitive (54).
class TOutFunc_DateInWords : public TOutFunc_InWordsCustom {
  KX_CLASS(TOutFunc_DateInWords, TOutFunc_InWordsCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::string ViewText(const TFuncPnt& point, const TCustomVal* stored) const override;
  virtual int GrammaticalCase() const { return 0; }
};

class TOutFunc_DateInWordsGenitive : public TOutFunc_DateInWords {
  KX_CLASS(TOutFunc_DateInWordsGenitive, TOutFunc_DateInWords)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  int GrammaticalCase() const override { return 1; }
};

}  // namespace kx
