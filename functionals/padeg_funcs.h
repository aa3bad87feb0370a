#pragma once
// Name declension (outgoing numbers 72, 73, 79, 74 and 75) through the declension library, a shared
// library of our own ("padeg"; the platform's file name libpadeg.so) with the C exports "GetFIOPadeg",
// "GetFIOPadegFSAS" and "GetSex" over zero-terminated Windows-1251 strings.
//
// The library is loaded once by the unit's start (PadegLoad) and released by its end; the state is
// read-only in between, so the members need no lock. It is opened only by full path from the program's
// own folder, never from the working folder or a search path. Without it, or without "GetFIOPadeg",
// the declension members give the text unchanged and the sex member answers true. Status codes the
// library returns raise the run time's general exception (not EKxException) out of the read.
#include <cstdint>
#include <string>
#include <string_view>

#include "functionals/out_number_funcs.h"

namespace kx {

inline constexpr std::string_view kPadegNotInitialised =
    "Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll."_cp;
inline constexpr std::string_view kPadegBadCase = "Недопустимое значение падежа"_cp;
inline constexpr std::string_view kPadegBadSex = "Недопустимое значение рода"_cp;
inline constexpr std::string_view kPadegBufferTooSmall =
    "Размер буфера недостаточен для размещения результата преобразования ФИО"_cp;
inline constexpr std::string_view kPadegUnknownError = "Неизвестная ошибка"_cp;

// Loads the library from the program's folder; PadegLoadFrom from the given folder (absolute). A
// library already loaded is released first. Initialised only when it loads and exports "GetFIOPadeg".
void PadegLoad();
void PadegLoadFrom(const std::string& folder);
void PadegRelease();
bool PadegInitialised();
// Raises kPadegNotInitialised unless initialised.
void PadegCheck();
// The full name in the case (2 genitive .. 5 instrumental); a negative status raises its text.
std::string PadegDecline(std::string_view fullName, int32_t grammaticalCase);
// Whether the name or patronymic is female; a name the library cannot sex (-1) is not female.
bool PadegIsFemale(std::string_view text);
// The text of a negative status: -1, -2, -3 and any other.
std::string_view PadegStatusText(int32_t status);

// The base of the four declension members (not registered): the text through PadegDecline in the
// member's case when the library is initialised, else unchanged.
class TOutFunc_StrPadegFIOCustom : public TOutFunc_StrToStrCustom {
  KX_CLASS(TOutFunc_StrPadegFIOCustom, TOutFunc_StrToStrCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return 168; }
  std::string Transform(std::string_view text) const override;
  // Abstract here.
  virtual int32_t CaseNumber() const;
};

class TOutFunc_StrPadegFIOGenitive : public TOutFunc_StrPadegFIOCustom {
  KX_CLASS(TOutFunc_StrPadegFIOGenitive, TOutFunc_StrPadegFIOCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  int32_t CaseNumber() const override { return 2; }
};

class TOutFunc_StrPadegFIODative : public TOutFunc_StrPadegFIOCustom {
  KX_CLASS(TOutFunc_StrPadegFIODative, TOutFunc_StrPadegFIOCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  int32_t CaseNumber() const override { return 3; }
};

class TOutFunc_StrPadegFIOAccusative : public TOutFunc_StrPadegFIOCustom {
  KX_CLASS(TOutFunc_StrPadegFIOAccusative, TOutFunc_StrPadegFIOCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  int32_t CaseNumber() const override { return 4; }
};

class TOutFunc_StrPadegFIOAblative : public TOutFunc_StrPadegFIOCustom {
  KX_CLASS(TOutFunc_StrPadegFIOAblative, TOutFunc_StrPadegFIOCustom)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  int32_t CaseNumber() const override { return 5; }
};

// 75: a new logic value, true when the stored name or patronymic is male (true without the library).
class TOutFunc_StrFIOGetSex : public TAtomOutgoingFunc {
  KX_CLASS(TOutFunc_StrFIOGetSex, TAtomOutgoingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetLogicType(); }
  uint8_t ResultKindsFor(const TFuncPnt&) const override { return 168; }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

}  // namespace kx
