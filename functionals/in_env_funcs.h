#pragma once
// Incoming functionals that take a value from outside the object model: the text of a file, a value of
// an ini file or of the system's configuration, a report on the loaded metadata and the data, and the
// login of the current user. They compute in full whenever they run and keep no fields.
//
// The configuration reader refuses keys the configuration marks secret (IsSecretConfigKey): such a key
// reads as missing and the refusal is logged with the key's name.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/incoming_funcs.h"
#include "foundation/text.h"

namespace kx {

inline constexpr std::string_view kTextFromFileFailed = "Не удалось загрузить данные из файла"_cp;
inline constexpr std::string_view kIniValueUnsupported =
    "! TInFunc_IniValue.CalcResult функционал не может получить значение"_cp;
inline constexpr std::string_view kIniValueSecretKey = "! TInFunc_IniValue: ключ конфигурации закрыт: "_cp;

// The text of a file: each line followed by CR LF; "Не удалось загрузить данные из файла" when it
// cannot be read.
std::string LoadFileLinesText(const std::string& fileName);

class TInFunc_TextFromFile : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_TextFromFile, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Every impulse asks for a full calculation.
  bool LosesExactness(const TFuncPnt&, int32_t, int16_t) const override { return true; }
  // The file named by parameter 1 (as given, else from the start folder) as text; parameter 2 when the
  // name is empty or no such file exists.
  void Calc_Again(TInExec& rec) override;
};

class TInFunc_IniValue : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_IniValue, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // 1 to 3 string; another number raises CASE OUT OF RANGE "Param".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Key 3 of section 2 of the ini file of parameter 1 (relative to the start folder), or of the
  // configuration without a file, read by the attribute's type (string, number, logic); no value when
  // the section, the key, the file or the configuration key is missing.
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

class TInFunc_Info : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_Info, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // Eight lines on the session's metadata and data, each followed by CR LF.
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

class TInFunc_CurrentUserLogin : public TAtomIncomingFunc {
  KX_CLASS(TInFunc_CurrentUserLogin, TAtomIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  // The name of the session's user.
  void CalcResult(TInExec& rec, uint8_t mode) override;
};

}  // namespace kx
