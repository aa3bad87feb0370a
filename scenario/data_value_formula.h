#pragma once
// Data value formulas: text formulas (functionals/text_formula.h) whose operands may also name an
// attribute of a class or a scenario variable; and the data-source filter, such a formula whose result
// must be a logical value (a data source's user filter and its dynamic filters).
//
// Operand syntax (everything else is the formula framework's):
//   %{path}  %{path|n}   an attribute reference: the attribute address text (scenario/entity_addresses.h,
//                        escaped form) resolved against the formula's class; n applies outgoing function
//                        n of the functional registry to the attribute
//   ${name}              a variable reference, looked up by name in the filter's variables
//   "text"               a string literal
//   anything else        an atom value read from its text
// Inside the braces a backslash escapes "\", "{", "|" and "}"; writing escapes exactly those four, and a
// backslash before any other character stays (the attribute address text uses "\" with two hex digits
// for its own escapes). A reference group is one operand: operator names inside the braces do not split
// it.
//
// Record form (none for an empty formula): a node record with field 1 the item's named values
// (values/component_saver.h) "AType" (INT 0 operand, 1 operator), "InBrackets" (BOOL), "Operation" (STR,
// operators), "Addr" (address value cell, references), "OutFunc" (INT, references with a function),
// "Value" (atom cell, literals), and field 2 the children: 2.1 the left node, 2.2 the right node. A
// damaged record raises "Повреждена запись источника данных: ..." and leaves the formula as it was;
// nodes deeper than 200 are refused.
//
// Compiling binds each operand's result class (an attribute's value class, or the result class of its
// outgoing function; a variable's declared class; a literal's own class). Validate compiles the tree and
// asks the framework for the result class. A formula is used by one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "functionals/text_formula.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TSCVarList;
class TObjMaker;

inline constexpr std::string_view kDataFormulaSyntax = "Ошибка в синтаксисе"_cp;
inline constexpr std::string_view kDataFormulaNoAttr = "Не найден атрибут \"%s\""_cp;
inline constexpr std::string_view kDataFormulaNoVar = "Не найдена переменная \"%s\""_cp;
inline constexpr std::string_view kDataFormulaBadAddr = "Неверный адрес"_cp;
inline constexpr std::string_view kDSFilterNotLogic = "Результат фильтра не логика"_cp;

// An item of a data value formula.
class TDataFormulaItem : public TAtomValueItem {
  KX_CLASS(TDataFormulaItem, TAtomValueItem)
 public:
  // Takes the address over (an attribute or variable address; none clears the reference).
  void SetRef(std::unique_ptr<TOMAddr> address);
  const TOMAddr* GetRef() const { return Ref.get(); }
  // Sets the flag on this item and on both children, recursively.
  void SetActive(bool active);

  std::unique_ptr<TOMAddr> Ref;
  int32_t OutFunc = 0;  // outgoing function number; 0 none
  bool Active = true;
  // Set by a data source on a comparison it answers itself (a position range): the item counts as true.
  bool Handled = false;
};

class TDataValueFormula : public TAtomValueFormula {
  KX_CLASS(TDataValueFormula, TAtomValueFormula)
 public:
  const TClassInfo& GetItemClass() const override { return TDataFormulaItem::StaticClass(); }
  // Operand items: the reference, literal or atom of the operand's text (syntax above), then compiled.
  void PrepareItem(TCustomFormulaItem& item) override;
  // The operand's text rebuilt from its reference or value; "Неверный адрес" for a reference that is
  // neither an attribute nor a variable address.
  void GetOperandText(const TCustomFormulaItem& item, std::string& text) const override;
  // Keeps a reference group whole; otherwise the framework's reading.
  void ReadOperand(TKxParser& parser, const std::vector<std::string>& stops, std::string& text) override;

  // ---- virtual operations after those of TAtomValueFormula, in this order ----
  // Compiles every item and checks that a result class fits (the framework's "Ошибка вычисления").
  virtual void Validate();
  // The address of the named variable (a copy), or none; none here (no variables).
  virtual std::unique_ptr<TOMVarAddr> FindVariable(std::string_view name) const;

  // Takes the class address over; the attribute references are resolved against it.
  void SetClassAddr(std::unique_ptr<TOMAddr> address);
  const TOMAddr* GetClassAddr() const { return ClassAddr.get(); }

  // Rebuilds the tree from a record (none: the empty formula) and validates it, ignoring validation
  // errors. A damaged record raises and changes nothing.
  void LoadFromRecord(const TCell* record);
  // A new record cell the caller owns; none for the empty formula.
  PCell SaveToRecord() const;

  // Binds the item's result class (see above); unresolved references raise their messages.
  void CompileItem(TDataFormulaItem& item) const;
  // Rebinds every attribute reference to the formula's class; true when any changed.
  bool Rebind();

 protected:
  std::unique_ptr<TOMAddr> ClassAddr;
};

// Reads the value of an attribute (with its outgoing function number) or of a variable for the object
// under test; none for no value.
using TDSFilterValueGetter = std::function<std::unique_ptr<TAtomValue>(const TOMAddr& address, int32_t outFunc)>;

// The operand text naming the attribute in a filter formula: "%{path}" with the path escaped.
std::string GetFilterFieldName(const TOMAttrAddr& address);

class TDSFilter : public TDataValueFormula {
  KX_CLASS(TDSFilter, TDataValueFormula)
 public:
  // Inactive or handled conditions are true; active operands with a reference take their value from
  // the getter; everything else is the framework's.
  void EvaluateItem(TCustomFormulaItem& item) override;
  // Compiling leaves the filter not valid until Validate passes.
  void PrepareAll() override;
  // The framework's validation, then a non-empty formula must give a logical value ("Результат фильтра
  // не логика"); then the filter is valid.
  void Validate() override;
  std::unique_ptr<TOMVarAddr> FindVariable(std::string_view name) const override;

  // True for an empty or not valid filter; otherwise the formula's logical result (false for another
  // result). Errors of the getter pass on.
  bool Check();
  bool IsValid() const { return Valid; }

  TSCVarList* Vars = nullptr;  // not owned
  TDSFilterValueGetter ValueGetter;

 private:
  bool Valid = false;
};

}  // namespace kx
