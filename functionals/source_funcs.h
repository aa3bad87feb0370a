#pragma once
// The source functionals, source numbers 1 to 4 of the standard order: a constant typed in by the
// designer, the session's user, and the root object. A constant socket carries one, and the engine asks
// it for the value of the parameter the socket feeds (GetValue: a new view the caller owns).
//
// The constant keeps its text in one parameter ("значение") and turns it into a value of the type the
// parameter wants, by that type's own text parsing, except for a few special texts:
//   "*"              the moment now: the current transaction's when the thread's session has one, else
//                    the clock's (CurrentEvent); a date takes the date part, a time the hours, minutes
//                    and seconds, any other atom parses "*" itself;
//   "*uid"           a new GUID in its braced text form (exactly these letters: "*UID" is plain text);
//   "*getclassname"  the name of the object's type (any case, blanks around allowed).
// An opaque-bytes atom takes the text's bytes as they are.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/func_manager.h"
#include "platform/scoped_seam.h"
#include "values/atoms.h"

namespace kx {

inline constexpr std::string_view kGuidNotMade = "GUID не получен"_cp;
inline constexpr std::string_view kConstNow = "*";
inline constexpr std::string_view kConstNewGuid = "*uid";
inline constexpr std::string_view kConstClassName = "*getclassname";
// The superclass attribute that holds the session's user; its value type is the current user's type.
inline constexpr std::string_view kCurrentUserAttrGUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";

// The maker of new GUID texts behind "*uid" (NewGUIDString unless a test installs another; a null
// maker restores it). A maker that raises stands for a GUID that could not be made.
using TGUIDTextMaker = std::string (*)();
TGUIDTextMaker SetGUIDTextMaker(TGUIDTextMaker maker);
using TScopedGUIDTextMaker = platform::TScopedSeam<TGUIDTextMaker, &SetGUIDTextMaker>;

class TAtomConstSourceFunc : public TSourceFunc {
  KX_CLASS(TAtomConstSourceFunc, TSourceFunc)
 public:
  // Caption "Константное значение".
  void FillDecl(TFuncDecl& decl) const override;
  // The constant's text.
  void ToText(std::string& text) const override;
  // Parameter 1 only ("значение"); any other number raises "CASE OUT OF RANGE: index".
  int32_t GetParamCount() const override { return 1; }
  void GetParamName(int32_t n, std::string& name) const override;
  // A new empty string atom.
  std::unique_ptr<TAtomValue> GetDefaultParamValue(int32_t n) const override;
  // The constant (none before InitParams).
  TAtomValue* GetParamValue(int32_t n) const override;
  // Frees the previous constant and keeps the new one, which must be a string atom (another class
  // raises EInvalidCast and keeps the previous constant); none leaves no constant.
  void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) override;
  // Only string atoms (or none) may be stored.
  bool CheckParamValue(int32_t n, const TAtomValue* value) const override;

  // A single view of the wanted type made from the constant (see the header's top); the object may be
  // none except for "*getclassname". "*uid" raises "GUID не получен" when no GUID can be made.
  std::unique_ptr<TCustomVal> GetValue(TStructVal* object, TType* wantedType) override;
  // The standard type 2 "Атомарные".
  TType* GetValueType(const TTypes& types) const override;

  // The constant's text; empty without a constant.
  std::string ConstantText() const;

 private:
  std::unique_ptr<TAtomString> constant_;
};

// Kept for stored metadata only: hidden from choice and gives no value (GetValue and GetValueType
// raise "вызов абстрактной функции").
class TAttrIDASourceFunc : public TSourceFunc {
  KX_CLASS(TAttrIDASourceFunc, TSourceFunc)
 public:
  // Caption "IDA атрибута (НЕ ИСПОЛЬЗОВАТЬ)".
  void FillDecl(TFuncDecl& decl) const override;
  bool IsHiddenFromChoice() const override { return true; }
};

class TSourceFunc_CurrentUserAddr : public TSourceFunc {
  KX_CLASS(TSourceFunc_CurrentUserAddr, TSourceFunc)
 public:
  // Caption "текущий пользователь".
  void FillDecl(TFuncDecl& decl) const override;
  void ToText(std::string& text) const override;
  // A new address of the calling thread's session user's object, as a reference view of
  // GetValueType; without a session raises "Нет сессии данных".
  std::unique_ptr<TCustomVal> GetValue(TStructVal* object, TType* wantedType) override;
  // The value type of the superclass's current-user attribute (kCurrentUserAttrGUID); none when the
  // declaration has no such attribute.
  TType* GetValueType(const TTypes& types) const override;
  // Kept outside: a reference (8).
  uint8_t GetPhysics() const override;
};

class TSourceFunc_SuperObjectAddr : public TSourceFunc {
  KX_CLASS(TSourceFunc_SuperObjectAddr, TSourceFunc)
 public:
  // Caption "Суперобъект".
  void FillDecl(TFuncDecl& decl) const override;
  void ToText(std::string& text) const override;
  // A new address of the root object (object 1), as a reference view of GetValueType.
  std::unique_ptr<TCustomVal> GetValue(TStructVal* object, TType* wantedType) override;
  // The standard type 30 "Суперкласс".
  TType* GetValueType(const TTypes& types) const override;
  // Kept outside: a reference (8).
  uint8_t GetPhysics() const override;
};

}  // namespace kx
