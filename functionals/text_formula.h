#pragma once
// Text formulas: a short infix expression parsed into a tree of items and evaluated over atomic values.
//
// The tree: an operand item holds the text it was written with; an operator item holds its operator
// record and two children (a unary operator has an empty operand item as its Left). Items own their
// children; a formula owns its root.
//
// The grammar (blanks are the space and the control characters): an operand is "(" expression ")", a text in double quotes, or the characters up to the
// first place where ")" or an operator name begins (trimmed). Operator names are found by exact,
// case-sensitive comparison at the position, also inside words, in table order. Binary operators bind
// by priority (larger binds tighter at every depth), equal priorities group from the left, parentheses
// hold. A unary operator stands where an operand is expected; its operand reaches up to the first
// operator of its own priority or lower. A unary operator where a binary one is expected ends the
// expression (and so leaves text over).
//
// Parentheses and unary operators nested deeper than 200, or more than 2000 operators, are refused (the
// walks of the tree are recursive). SetText keeps the previous text and tree when the new text does not
// parse. A formula is used by one
// thread at a time. Data-source filters and the calculator derive from these classes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "foundation/utilities.h"
#include "platform/kx_exception.h"
#include "platform/kx_object.h"
#include "values/atoms.h"

namespace kx {

class TKxParser;

inline constexpr std::string_view kFormulaExpectedClose = "Ожидается \")\""_cp;
inline constexpr std::string_view kFormulaTrailingGarbage = "В хвосте белиберда!"_cp;
inline constexpr std::string_view kFormulaEvaluationError = "Ошибка вычисления"_cp;

// Operator codes of the atom-value table.
inline constexpr int32_t kFormulaAdd = 1, kFormulaSub = 2, kFormulaMul = 3, kFormulaDiv = 4, kFormulaEqual = 6,
                         kFormulaNotEqual = 7, kFormulaMore = 8, kFormulaMoreEqual = 9, kFormulaLess = 10,
                         kFormulaLessEqual = 11, kFormulaNot = 12, kFormulaAnd = 13, kFormulaOr = 14;
inline constexpr uint8_t kFormulaUnary = 0;
inline constexpr uint8_t kFormulaBinary = 1;

// A formula text that does not parse; Position is the scanner position at the failure minus one.
class EFormulaParse : public EKxException {
 public:
  EFormulaParse(std::string message, int32_t position) : EKxException(std::move(message)), Position(position) {}
  int32_t Position;
};

// One operator of a formula's table. Name has at most 10 characters.
struct TFormulaOperator {
  std::string Name;
  uint8_t Arity = kFormulaBinary;  // 1 binary, 0 unary
  int32_t Code = 0;
  int32_t Priority = 0;  // larger binds tighter
};

// A node of the tree.
class TCustomFormulaItem : public TObject {
  KX_CLASS(TCustomFormulaItem, TObject)
 public:
  static constexpr uint8_t kOperand = 0;
  static constexpr uint8_t kOperator = 1;

  // Takes the child and makes this item its parent.
  void SetLeft(std::unique_ptr<TCustomFormulaItem> item);
  void SetRight(std::unique_ptr<TCustomFormulaItem> item);
  bool IsOperator() const { return Kind == kOperator; }

  uint8_t Parenthesised = 0;  // written in parentheses
  std::string Text;           // the operand's text
  std::unique_ptr<TCustomFormulaItem> Left;
  std::unique_ptr<TCustomFormulaItem> Right;
  uint8_t Kind = kOperand;
  const TFormulaOperator* Operator = nullptr;  // the formula's record; not owned
  TCustomFormulaItem* Parent = nullptr;
};

// An item with its computed value.
class TAtomValueItem : public TCustomFormulaItem {
  KX_CLASS(TAtomValueItem, TCustomFormulaItem)
 public:
  // Frees the previous value; ValueClass follows the new one (none for none).
  void SetValue(std::unique_ptr<TAtomValue> value);
  const TAtomValue* GetValue() const { return Value.get(); }

  std::unique_ptr<TAtomValue> Value;
  const TAtomClass* ValueClass = nullptr;
};

class TCustomFormula : public TObject {
  KX_CLASS(TCustomFormula, TObject)
 public:
  // ---- virtual operations, in this order ----
  // Nothing here.
  virtual void PrepareItem(TCustomFormulaItem& item);
  // Abstract.
  virtual void EvaluateItem(TCustomFormulaItem& item);
  // PrepareItem on every item, children before their parent, left before right.
  virtual void PrepareAll();

  // EvaluateItem on every item in the same order; nothing without a tree.
  void Evaluate();
  TCustomFormulaItem* GetRoot() const { return Root.get(); }
  // Frees the old tree.
  void SetRoot(std::unique_ptr<TCustomFormulaItem> root) { Root = std::move(root); }

 protected:
  std::unique_ptr<TCustomFormulaItem> Root;
};

class TTextFormula : public TCustomFormula {
  KX_CLASS(TTextFormula, TCustomFormula)
 public:
  // ---- virtual operations after those of TCustomFormula, in this order ----
  // Abstract: the item class the parser creates (a descendant of TCustomFormulaItem).
  virtual const TClassInfo& GetItemClass() const;
  // The item's Text.
  virtual void GetOperandText(const TCustomFormulaItem& item, std::string& text) const;
  // The characters up to the first stop word (or the end), trimmed; the scanner stays at the stop.
  virtual void ReadOperand(TKxParser& parser, const std::vector<std::string>& stops, std::string& text);

  // Appends an operator record (a name longer than 10 characters is cut).
  void RegisterOperator(std::string_view name, uint8_t arity, int32_t code, int32_t priority);
  // The first record of that exact name, or none.
  const TFormulaOperator* FindOperator(std::string_view name) const;
  // Parses the text into a new tree and prepares it; the same text does nothing, a blank text leaves no
  // tree. A text that does not
  // parse raises EFormulaParse and leaves the previous text and tree in place; so does a failure of
  // preparing the new tree (its own error passes on).
  void SetText(std::string_view text);
  // The text as parsed (not rebuilt).
  const std::string& GetSourceText() const { return Text; }
  // The text rebuilt from the tree: "L name R" for a binary operator, "nameR" for a unary one, an item
  // written in parentheses wrapped in them; empty without a tree.
  std::string GetText() const;

 protected:
  std::vector<std::unique_ptr<TFormulaOperator>> Operators;
  std::string Text;

 private:
  std::unique_ptr<TCustomFormulaItem> NewItem() const;
  std::unique_ptr<TCustomFormulaItem> ParseExpression(TKxParser& parser, const std::vector<std::string>& stops,
                                                      int32_t minPriority);
  std::unique_ptr<TCustomFormulaItem> ParseOperand(TKxParser& parser, const std::vector<std::string>& stops);
  // The operator standing at the position whose arity is the given one (the scanner moves past it), or
  // none (the scanner stays).
  const TFormulaOperator* MatchOperator(TKxParser& parser, uint8_t arity) const;
  void AppendText(const TCustomFormulaItem& item, std::string& out) const;
};

// A formula over atomic values with the operator table "or", "and", "not", "=", "<>", ">=", ">", "<=",
// "<", "+", "-", "*", "/". Operand items get their values from a descendant's PrepareItem.
class TAtomValueFormula : public TTextFormula {
  KX_CLASS(TAtomValueFormula, TTextFormula)
 public:
  TAtomValueFormula();

  // TAtomValueItem.
  const TClassInfo& GetItemClass() const override;
  // Operator items: the value of the operation on the children's values; an item left without a value
  // raises "Ошибка вычисления".
  void EvaluateItem(TCustomFormulaItem& item) override;

  // None without a tree; else evaluates and answers the root's value (the item owns it).
  const TAtomValue* GetResult();
  // The atom class the formula yields, from the operands' classes without computing; "Ошибка
  // вычисления" when no class fits.
  const TAtomClass* GetResultClass() const;
  // Whether the text matches the mask (case-insensitive, parts separated by "*").
  bool MatchMask(std::string_view text, std::string_view mask);

 private:
  const TAtomClass* ResultClassOf(const TCustomFormulaItem& item) const;
  std::unique_ptr<TTextMaskMatch> Mask;
};

}  // namespace kx
