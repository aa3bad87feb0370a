#pragma once
// The parser of the script language: turns a script text (Windows-1251) into a tree of script values
// (calls, atoms, lists) that a context evaluates later.
//
// Every construct becomes a call of a SYSTEM function: the whole text is a SYSTEM::BLOCK of its items
// separated by ";", operators are SYSTEM::ADD, SYSTEM::EQUAL..., $x is SYSTEM::VAR, IF is SYSTEM::__IF
// and so on. Names are looked up in the parse context while parsing: a name that is not a declared
// function there is not a call. Arguments are type-checked against the declarations (parse-time kinds),
// and two constructs act on the parse context itself: USE adds the named units as parents and FUNC
// declares the new function. A caller that wants no such effects at run time parses in a throw-away
// child context.
//
// Positions are 1-based character numbers; the end of the text is length + 1. Each expression's value
// records its start and end position and is marked constant.
//
// Errors: the first error stops the parse and raises EParse with its message, position and the text;
// nothing is returned. Nesting deeper than kMaxParseDepth (parentheses, calls, operator chains) raises
// EParse kParseDepthText where reached, so no text can exhaust the stack of the thread that parses or
// later evaluates, prints or frees the tree.
//
// A parser may parse several texts in turn; one thread uses it at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script_runtime/script_functions.h"

namespace kx {

inline constexpr int32_t kMaxParseDepth = 500;
inline constexpr std::string_view kParseDepthText = "Превышена максимальная глубина вложенности выражений"_cp;

class EParse : public Exception {
 public:
  EParse(std::string message, int32_t position, std::string text)
      : Exception(std::move(message)), Position(position), Text(std::move(text)) {}
  int32_t Position;  // 1-based; length + 1 for the end of the text
  std::string Text;  // the whole text parsed
};

// The text being read and a 1-based reading position.
struct TTextStream {
  std::string_view Text;
  int32_t Pos = 1;

  bool AtEnd() const { return Pos > static_cast<int32_t>(Text.size()); }
  // The character at the reading position + offset; '\0' beyond the text.
  char Peek(int32_t offset = 0) const {
    const int64_t i = int64_t(Pos) - 1 + offset;
    return i >= 0 && i < static_cast<int64_t>(Text.size()) ? Text[static_cast<size_t>(i)] : '\0';
  }
};

class TFunctionParser {
 public:
  TFunctionParser() = default;
  ~TFunctionParser();
  TFunctionParser(const TFunctionParser&) = delete;
  TFunctionParser& operator=(const TFunctionParser&) = delete;

  // The tree of the whole text (a new reference): a SYSTEM::BLOCK call whose LIST holds the top-level
  // items. The context must see the SYSTEM unit; it stays the caller's.
  TValue* Parse(TContext* context, std::string_view text);

 private:
  // ---- lexical level ----
  void SkipBlanks();
  // The text (compared upper-cased, ASCII) follows after blanks: consumed. Otherwise nothing moves.
  bool Match(std::string_view symbol);
  // As Match, else "Ожидается \"%s\"" just after the first character that differs.
  void Require(std::string_view symbol);
  // A name at the reading position: "(\w+::)?\w+" with the unit prefix, "\w+" without.
  std::optional<std::string> ReadName(bool withUnit);
  [[noreturn]] void Fail(std::string_view message, int32_t position) const;
  [[noreturn]] void Fail(std::string_view message) const { Fail(message, stream_.Pos); }

  // ---- grammar ----
  // An expression whose operators all bind tighter than `min`; nil when no value starts here.
  TValue* Expression(int32_t min);
  TValue* RequiredExpression(int32_t min);
  TValue* Primary(int32_t min);
  // Items separated by the separator; an item that reads no value is nil.
  TValue* Sequence(std::string_view separator);
  TValue* NumberLiteral();
  TValue* StringLiteral();
  TValue* PathLiteral();
  TValue* CallOf();
  TValue* Assignment();
  TValue* Variable();
  TValue* IfConstruct();
  TValue* UseConstruct();
  TValue* FuncConstruct();
  TValue* LoopConstruct(std::string_view keyword, std::string_view function, std::string_view condition);
  TValue* OperatorCall(std::string_view function, TValue* a, TValue* b);
  TValue* Negation(std::string_view function, TValue* operand);
  int32_t ReadInt32();

  // The declaration the parser inserts a call of; absent raises "Неизвестное имя функции \"%s\"".
  TFunctionDecl* SystemFunction(std::string_view name);
  // Parse-time type check of an argument against the declared kind of the parameter.
  void CheckParam(TFunctionDecl* declaration, std::string_view name, TValue* value);
  void PushContext(TContext* argumentContext);
  void PopContext();

  TTextStream stream_;
  TContext* context_ = nullptr;
  std::vector<TContext*> replaced_;                  // parse contexts hidden by argument contexts
  std::vector<std::unique_ptr<TContext>> pushed_;    // the argument contexts in force
  int32_t depth_ = 0;
};

// Names of the functions the parser inserts.
inline constexpr std::string_view kBlockFunction = "SYSTEM::BLOCK";

}  // namespace kx
