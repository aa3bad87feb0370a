/*
 * Turns script text into a tree of TValue nodes by recursive descent. Expression asks Primary for
 * an operand and folds infix operators around it; Primary tries literals, calls and keyword
 * constructs in a fixed order, and an alternative that does not apply returns null with the read
 * position put back. Operators and constructs become calls of SYSTEM functions. Declarations check
 * argument types and run hooks during the parse, so earlier text can affect how later text is
 * read. The methods share the read position, the current context and the nesting depth.
 */
#include "script/function_parser.h"

#include <charconv>
#include <cstdint>

#include "foundation/format.h"
#include "platform/codepage.h"
#include "platform/collation.h"
#include "script/script_lexicon.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

inline constexpr std::string_view kExpectedSymbol = "Ожидается \"%s\""_cp;
inline constexpr std::string_view kExpectedValue = "Ожидается значение"_cp;
inline constexpr std::string_view kExpectedName = "Ожидается имя"_cp;
inline constexpr std::string_view kExpectedParam = "Ожидается параметр"_cp;
inline constexpr std::string_view kBadParamName = "Неверное имя параметра \"%s\""_cp;
inline constexpr std::string_view kExtraParam = "Лишний параметр, несоответствие декларации"_cp;
inline constexpr std::string_view kBadParamType = "Недопустимый тип параметра"_cp;
inline constexpr std::string_view kExpectedInteger = "Ожидается целое число"_cp;
inline constexpr std::string_view kUnknownFunction = "Неизвестное имя функции \"%s\""_cp;
inline constexpr std::string_view kTrailingText = "В конце лиший текст"_cp;
inline constexpr std::string_view kBadNumber = "Недопустимое числовое значение \"%s\""_cp;

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Changes ASCII letters only and leaves other bytes as they are, so keyword matching does not
// depend on the locale.
char AsciiUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ParserAsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpperChar(c);
  return out;
}

TValue* NewAtom(std::unique_ptr<TAtomValue> atom) { return new TValueAtom(std::move(atom)); }
TValue* NewString(std::string_view text) { return NewAtom(std::make_unique<TAtomString>(text)); }

// One infix operator: its symbol, priority and function.
struct TOperatorRow {
  std::string_view Symbol;
  int32_t Priority;
  std::string_view Function;
};
// Rows are tried from the top and Match accepts a prefix, so "<>" and "<=" must stand before "<",
// and ">=" before ">". With "<" first, "a<=b" would match "<" and then find no operand at "=b". A
// higher priority binds tighter; AND and OR share one level and group from left to right.
constexpr TOperatorRow kOperators[] = {
    {"AND", 1, "SYSTEM::AND"},      {"OR", 1, "SYSTEM::OR"},        {"=", 3, "SYSTEM::EQUAL"},
    {"<>", 3, "SYSTEM::NOTEQUAL"},  {"<=", 3, "SYSTEM::LESSEQUAL"}, {"<", 3, "SYSTEM::LESS"},
    {">=", 3, "SYSTEM::MOREEQUAL"}, {">", 3, "SYSTEM::MORE"},       {"+", 4, "SYSTEM::ADD"},
    {"-", 4, "SYSTEM::SUB"},        {"*", 6, "SYSTEM::MUL"},        {"/", 6, "SYSTEM::DIV"},
};
// The operand of NOT takes in operators above 2, so NOT $a = 1 AND $b reads as (NOT ($a = 1)) AND
// $b.
constexpr int32_t kNotPriority = 2;
// Equal to the priority of binary plus and minus: -$a * $b negates the product, while -$a + $b
// negates only $a.
constexpr int32_t kNegPriority = 4;

// Counts one level of nesting while it lives.
class TDepthGuard {
 public:
  // Holds a reference to the parser's counter, so the level is given back on a return and on an
  // exception alike.
  explicit TDepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
  ~TDepthGuard() { --depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int32_t& depth_;
};

// Marks a call value built by the parser as constant.
TValueFunction* NewCall(std::string_view name) {
  auto* call = new TValueFunction(name);
  call->Constant = true;
  return call;
}

}  // namespace

TFunctionParser::~TFunctionParser() = default;

TValue* TFunctionParser::Parse(TContext* context, std::string_view text) {
  context_ = context;
  // The parser object can be used again: whatever an earlier parse left in these members is
  // dropped before the new text is read.
  replaced_.clear();
  pushed_.clear();
  depth_ = 0;
  stream_ = TTextStream{text, 1};
  // Positions are int32_t and count from 1, so the position just past the last character must
  // still fit.
  if (text.size() >= static_cast<size_t>(INT32_MAX)) Fail(kTrailingText, 1);
  try {
    TValueRef items(Sequence(";"));
    SkipBlanks();
    // Sequence stops quietly at the first thing it cannot read, such as a stray ")" or an unknown
    // function name; this check turns such a leftover into an error.
    if (!stream_.AtEnd()) Fail(kTrailingText);
    auto* block = new TValueFunction(kBlockFunction);
    block->Params().SetParam("LIST", items.release());
    return block;
  } catch (...) {
    // Argument contexts still pushed go with the failed parse.
    while (!pushed_.empty()) PopContext();
    throw;
  }
}

// ---- lexical level ----

void TFunctionParser::SkipBlanks() {
  // Repeats until a whole pass moves nothing, since a line comment may be followed by blanks, a
  // block comment or another line comment.
  for (;;) {
    const int32_t before = stream_.Pos;
    while (IsBlank(stream_.Peek())) ++stream_.Pos;
    if (stream_.Peek() == kScriptLineComment[0] && stream_.Peek(1) == kScriptLineComment[1]) {
      stream_.Pos += 2;
      while (!stream_.AtEnd() && stream_.Peek() != '\r' && stream_.Peek() != '\n') ++stream_.Pos;
      while (stream_.Peek() == '\r' || stream_.Peek() == '\n') ++stream_.Pos;
    }
    // Block comments nest; "*)" met outside a comment is passed over like a blank.
    int32_t level = 0;
    // The level counts open comments, so the text is skipped up to the close that brings it back
    // to zero. A comment left open runs to the end of the text without an error.
    for (;;) {
      if (stream_.Peek() == kScriptBlockCommentOpen[0] && stream_.Peek(1) == kScriptBlockCommentOpen[1]) {
        ++level;
        stream_.Pos += 2;
      } else if (stream_.Peek() == kScriptBlockCommentClose[0] && stream_.Peek(1) == kScriptBlockCommentClose[1]) {
        --level;
        stream_.Pos += 2;
      } else if (level > 0 && !stream_.AtEnd()) {
        ++stream_.Pos;
      } else {
        break;
      }
    }
    if (stream_.Pos == before) return;
  }
}

// Tries a symbol after optional blanks. On failure the position returns to where it was before the
// blanks, which lets callers try alternatives one after another. Only the text is upper-cased, so
// the symbol itself must be given in upper case.
bool TFunctionParser::Match(std::string_view symbol) {
  const int32_t start = stream_.Pos;
  SkipBlanks();
  for (size_t i = 0; i < symbol.size(); ++i) {
    if (AsciiUpperChar(stream_.Peek(static_cast<int32_t>(i))) != symbol[i] ||
        stream_.Pos + static_cast<int64_t>(i) > static_cast<int64_t>(stream_.Text.size())) {
      stream_.Pos = start;
      return false;
    }
  }
  stream_.Pos += static_cast<int32_t>(symbol.size());
  return true;
}

// The counterpart of Match for places where the construct is already certain: a mismatch raises an
// error instead of rewinding. At the end of the text the reported position is one past the last
// character.
void TFunctionParser::Require(std::string_view symbol) {
  SkipBlanks();
  for (size_t i = 0; i < symbol.size(); ++i) {
    const int64_t at = int64_t(stream_.Pos) + static_cast<int64_t>(i);  // 1-based
    const int64_t end = static_cast<int64_t>(stream_.Text.size()) + 1;
    if (at >= end) Fail(Format(kExpectedSymbol, {symbol}), static_cast<int32_t>(end));
    if (AsciiUpperChar(stream_.Peek(static_cast<int32_t>(i))) != symbol[i])
      Fail(Format(kExpectedSymbol, {symbol}), static_cast<int32_t>(at + 1));
  }
  stream_.Pos += static_cast<int32_t>(symbol.size());
}

// Reads at the current position without skipping blanks, so callers that allow blanks must skip
// them first. It returns nullopt with the position unchanged when no word starts here; a word may
// begin with a digit.
std::optional<std::string> TFunctionParser::ReadName(bool withUnit) {
  int32_t end = stream_.Pos;
  auto wordEnd = [&](int32_t from) {
    int32_t p = from;
    while (IsWordChar(stream_.Peek(p - stream_.Pos))) ++p;
    return p;
  };
  end = wordEnd(stream_.Pos);
  if (end == stream_.Pos) return std::nullopt;
  if (withUnit && stream_.Peek(end - stream_.Pos) == ':' && stream_.Peek(end - stream_.Pos + 1) == ':') {
    const int32_t second = wordEnd(end + 2);
    // "::" is taken only when a word follows it; otherwise the name ends before the colons, which
    // stay unread.
    if (second > end + 2) end = second;
  }
  std::string name(stream_.Text.substr(static_cast<size_t>(stream_.Pos - 1), static_cast<size_t>(end - stream_.Pos)));
  stream_.Pos = end;
  return name;
}

void TFunctionParser::Fail(std::string_view message, int32_t position) const {
  // stream_.Text is only a view of the caller's text, so the error carries its own copy.
  throw EParse(std::string(message), position, std::string(stream_.Text));
}

// ---- expressions ----

TValue* TFunctionParser::Expression(int32_t min) {
  TDepthGuard guard(depth_);
  if (depth_ > kMaxParseDepth) Fail(kParseDepthText);
  SkipBlanks();
  const int32_t start = stream_.Pos;
  // Taken after the guard has counted this level. Restoring it on the way out removes the levels
  // added per operator and leaves the guard's own decrement balanced.
  const int32_t depthAtStart = depth_;
  try {
    TValueRef value(Primary(min));
    if (!value) return nullptr;
    // Literals and lists come from Primary unmarked, unlike the calls made by NewCall.
    value->Constant = true;
    for (bool applied = true; applied;) {
      applied = false;
      for (const TOperatorRow& row : kOperators) {
        if (row.Priority <= min) continue;
        const int32_t before = stream_.Pos;
        if (!Match(row.Symbol)) continue;
        // Each operator nests the value so far one level deeper in the tree.
        ++depth_;
        // A flat chain such as 1+1+1 does not recurse deeply here but builds a tree that leans
        // left, one level per operator, so its length has to be limited too.
        if (depth_ > kMaxParseDepth) Fail(kParseDepthText);
        TValueRef right(Expression(row.Priority));
        if (!right) {
          stream_.Pos = before;  // not consumed: the expression ends before the operator
          break;
        }
        value.reset(OperatorCall(row.Function, value.release(), right.release()));
        applied = true;
        break;
      }
    }
    depth_ = depthAtStart;
    value->StartPos = start;
    // One past the last character consumed, so the range is half-open and counts from 1.
    value->EndPos = stream_.Pos;
    return value.release();
  } catch (const EParse&) {
    depth_ = depthAtStart;
    throw;
  } catch (const Exception& e) {
    // Number conversions and parse-time actions fail with their own message, placed where the
    // expression had reached.
    depth_ = depthAtStart;
    Fail(e.Message);
  }
}

TValue* TFunctionParser::RequiredExpression(int32_t min) {
  SkipBlanks();
  // Taken after the blanks, so the error points at the place where the value should begin.
  const int32_t start = stream_.Pos;
  TValue* value = Expression(min);
  if (value == nullptr) Fail(kExpectedValue, start);
  return value;
}

TValue* TFunctionParser::OperatorCall(std::string_view function, TValue* a, TValue* b) {
  // Both operands are owned from the first line, so a failed lookup or type check frees them. The
  // call node is made only after the checks have passed.
  TValueRef left(a), right(b);
  TFunctionDecl* declaration = SystemFunction(function);
  CheckParam(declaration, "A", left.get());
  CheckParam(declaration, "B", right.get());
  TValueFunction* call = NewCall(function);
  call->Params().SetParam("A", left.release());
  call->Params().SetParam("B", right.release());
  return call;
}

TValue* TFunctionParser::Negation(std::string_view function, TValue* operand) {
  TValueRef value(operand);
  CheckParam(SystemFunction(function), "VAL", value.get());
  TValueFunction* call = NewCall(function);
  call->Params().SetParam("VAL", value.release());
  return call;
}

// The order matters. TRUE and FALSE come before function names, and Assignment before Variable
// because both begin with "$". CallOf gives up on a name that is not registered, which is how IF,
// FUNC and the loops further down get their turn.
TValue* TFunctionParser::Primary(int32_t min) {
  if (min < kNotPriority && Match("NOT")) return Negation("SYSTEM::NOT", RequiredExpression(kNotPriority));
  // Where min is 4 or more, as after "*", this line is passed over and NumberLiteral takes the
  // sign itself: 2 * -5 works, while 2 * -$x finds no operand.
  if (min < kNegPriority && Match("-")) return Negation("SYSTEM::NEG", RequiredExpression(kNegPriority));
  if (Match("TRUE")) return NewAtom(std::make_unique<TAtomLogic>(true));
  if (Match("FALSE")) return NewAtom(std::make_unique<TAtomLogic>(false));
  if (TValue* v = NumberLiteral()) return v;
  if (TValue* v = StringLiteral()) return v;
  if (TValue* v = PathLiteral()) return v;
  if (Match("[")) {
    TValueRef list(Sequence(","));
    Require("]");
    return list.release();
  }
  if (TValue* v = CallOf()) return v;
  if (Match("(")) {
    // Parentheses used for grouping and blocks of statements are the same thing: (1+2)*3
    // multiplies the value of a block with one item.
    TValueRef items(Sequence(";"));
    Require(")");
    TValueFunction* block = NewCall(kBlockFunction);
    block->Params().SetParam("LIST", items.release());
    return block;
  }
  if (TValue* v = Assignment()) return v;
  if (TValue* v = Variable()) return v;
  if (TValue* v = IfConstruct()) return v;
  if (TValue* v = UseConstruct()) return v;
  if (TValue* v = FuncConstruct()) return v;
  if (TValue* v = LoopConstruct(kScriptForeach, "SYSTEM::__FOREACH", "LIST")) return v;
  if (TValue* v = LoopConstruct(kScriptWhile, "SYSTEM::__WHILE", "COND")) return v;
  return nullptr;
}

TValue* TFunctionParser::Sequence(std::string_view separator) {
  TValueRef list(new TValueListSimple());
  auto* items = static_cast<TValueListSimple*>(list.get());
  do {
    // An empty place is passed to Add as null: "1;;2" calls Add three times, the second time with
    // null, and an empty list or block calls it once with null.
    items->Add(Expression(0));
  } while (Match(separator));
  return list.release();
}

// ---- literals ----

TValue* TFunctionParser::NumberLiteral() {
  const int32_t save = stream_.Pos;
  SkipBlanks();
  const int32_t start = stream_.Pos;
  int32_t p = start;
  auto at = [&](int32_t pos) { return stream_.Peek(pos - stream_.Pos); };
  if (at(p) == '-') ++p;
  if (!IsDigit(at(p))) {
    stream_.Pos = save;
    return nullptr;
  }
  while (IsDigit(at(p))) ++p;
  if (at(p) == '.' && IsDigit(at(p + 1))) {
    ++p;
    while (IsDigit(at(p))) ++p;
  }
  const std::string_view digits = stream_.Text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(p - start));
  long double number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Moved before the check, so that Expression, which turns this plain Exception into an EParse,
  // places the error after the number.
  stream_.Pos = p;
  if (error != std::errc() || end != digits.data() + digits.size()) throw Exception(Format(kBadNumber, {digits}));
  return NewAtom(std::make_unique<TAtomFloat>(number));
}

TValue* TFunctionParser::StringLiteral() {
  const int32_t save = stream_.Pos;
  SkipBlanks();
  if (stream_.Peek() != kScriptStringQuote) {
    stream_.Pos = save;
    return nullptr;
  }
  ++stream_.Pos;
  std::string text;
  while (!stream_.AtEnd() && stream_.Peek() != kScriptStringQuote) {
    const char c = stream_.Peek();
    // The backslash is consumed before its partner is looked at, so an escaped quote is added to
    // the text and does not end the loop.
    ++stream_.Pos;
    if (c != '\\') {
      text += c;
      continue;
    }
    const char escaped = stream_.Peek();
    if (!stream_.AtEnd()) ++stream_.Pos;
    switch (escaped) {
      case '\\': text += '\\'; break;
      case 'n': text += "\r\n"; break;
      case 't': text += '\t'; break;
      case '"': text += '"'; break;
      default: break;  // an unknown escape stands for nothing
    }
  }
  if (!stream_.AtEnd()) ++stream_.Pos;  // the closing quote; an unclosed string runs to the end
  return NewString(text);
}

int32_t TFunctionParser::ReadInt32() {
  const int32_t start = stream_.Pos;
  while (IsDigit(stream_.Peek())) ++stream_.Pos;
  const int32_t count = stream_.Pos - start;
  if (count == 0) Fail(kExpectedInteger, start);
  int64_t value = 0;
  // Ten digits at most keep the sum well inside int64_t, and the test below then rejects
  // 2147483648 and above. Leading zeros count as digits, so eleven of them fail even though the
  // value is zero.
  if (count <= 10)
    for (int32_t i = 0; i < count; ++i) value = value * 10 + (stream_.Text[static_cast<size_t>(start - 1 + i)] - '0');
  if (count > 10 || value > INT32_MAX) Fail(kExpectedInteger);
  return static_cast<int32_t>(value);
}

TValue* TFunctionParser::PathLiteral() {
  if (!Match(kScriptPathOpen)) return nullptr;
  SkipBlanks();
  std::vector<uint32_t> ids, indexes;
  // Collects ids and indexes in parallel, with 0 for an index not written: 12:3.45 gives ids 12,
  // 45 and indexes 3, 0. Blanks are not accepted between the numbers and their separators.
  for (;;) {
    ids.push_back(static_cast<uint32_t>(ReadInt32()));
    uint32_t index = 0;
    if (stream_.Peek() == ':') {
      ++stream_.Pos;
      index = static_cast<uint32_t>(ReadInt32());
    }
    indexes.push_back(index);
    if (stream_.Peek() != '.') break;
    ++stream_.Pos;
  }
  Require("}");
  return NewAtom(TAtomPath::CreateFromIds(ids, indexes));
}

// ---- calls ----

TFunctionDecl* TFunctionParser::SystemFunction(std::string_view name) {
  // Operators and constructs are resolved while parsing, although the call node stores only the
  // name, so a context without the function fails here and not at run time.
  TFunctionDecl* declaration = TContext::FindFunction(context_, name);
  if (declaration == nullptr) Fail(Format(kUnknownFunction, {name}));
  return declaration;
}

void TFunctionParser::CheckParam(TFunctionDecl* declaration, std::string_view name, TValue* value) {
  TValuePhys declared, actual;
  int32_t index = 0;
  const std::vector<std::string>& names = declaration->ParamNames();
  while (index < static_cast<int32_t>(names.size()) && names[static_cast<size_t>(index)] != name) ++index;
  // For a name that is not declared the index equals the number of parameters, and the declaration
  // decides by that index and the name. An answer of vpUnknown accepts any type.
  declaration->GetParamPhys(index, name, declared);
  if (declared.Kind == vpUnknown) return;
  if (value != nullptr) value->GetPhys(context_, actual);
  if (!PhysMatches(declared, actual)) Fail(kBadParamType);
}

void TFunctionParser::PushContext(TContext* argumentContext) {
  pushed_.emplace_back(argumentContext);
  replaced_.push_back(context_);
  context_ = argumentContext;
}

void TFunctionParser::PopContext() {
  // The previous context is put back before the argument context is let go, so context_ does not
  // point at something already released.
  context_ = replaced_.back();
  replaced_.pop_back();
  pushed_.pop_back();
}

TValue* TFunctionParser::CallOf() {
  const int32_t save = stream_.Pos;
  SkipBlanks();
  std::optional<std::string> written = ReadName(true);
  if (!written) {
    stream_.Pos = save;
    return nullptr;
  }
  const std::string name = platform::UpperCase1251(*written);
  auto* holder = dynamic_cast<TSharedObj*>(context_->FindObject(std::string(kFuncsPrefix) + name));
  // An unknown name is not an error yet, because it may be a keyword that a later alternative of
  // Primary recognises.
  if (holder == nullptr || holder->GetAs<TFunctionDecl>() == nullptr) {
    stream_.Pos = save;
    return nullptr;
  }
  // The declaration is kept alive while its arguments are parsed: a FUNC among them may replace it.
  TSharedObj keep;
  keep.ShareWith(holder);
  auto* declaration = keep.GetAs<TFunctionDecl>();
  TValueRef callValue(NewCall(name));
  auto* call = static_cast<TValueFunction*>(callValue.get());
  TParams& params = call->Params();
  const size_t pushedBefore = pushed_.size();
  // Arguments are parsed, checked and reported to the declaration in this context when there is
  // one. It is left before OnCallParsed, which therefore gets the caller's context.
  if (TContext* argumentContext = declaration->GetArgumentContext(context_)) PushContext(argumentContext);
  // The parentheses are optional: a bare registered name is a call without arguments.
  if (Match("(")) {
    const std::vector<std::string>& declared = declaration->ParamNames();
    size_t positional = 0;
    for (int32_t count = 0;; ++count) {
      SkipBlanks();
      const int32_t argumentStart = stream_.Pos;
      std::optional<std::string> named;
      if (std::optional<std::string> label = ReadName(false)) {
        // A single colon makes the word a label. After a double colon, or no colon, the word
        // belongs to the value, as in UNIT::F(1), and is read again from its start.
        if (Match(":") && stream_.Peek() != ':') named = ParserAsciiUpper(*label);
        else stream_.Pos = argumentStart;
      }
      TValueRef value(named ? RequiredExpression(0) : Expression(0));
      if (!value) {
        // Nothing before the first comma means an empty list, F(). After a comma an argument must
        // follow.
        if (count == 0) break;
        Fail(kExpectedParam, argumentStart);
      }
      std::string paramName;
      if (named) {
        bool known = false;
        for (const std::string& n : declared) known = known || n == *named;
        if (!known) Fail(Format(kBadParamName, {*named}));
        paramName = *named;
      } else {
        if (positional >= declared.size()) Fail(kExtraParam);
        // Only unnamed arguments advance this index. With parameters A and B, F(B:1, 2) sets B to
        // 1 and A to 2.
        paramName = declared[positional++];
      }
      CheckParam(declaration, paramName, value.get());
      params.SetParam(paramName, value.release());
      // Runs after each argument in the order written, before the next one is read, so the
      // declaration can prepare the context for what follows.
      declaration->OnParamParsed(context_, &params, paramName);
      if (!Match(",")) break;
    }
    Require(")");
  }
  while (pushed_.size() > pushedBefore) PopContext();
  declaration->OnCallParsed(context_, &params);
  return callValue.release();
}

TValue* TFunctionParser::Assignment() {
  const int32_t save = stream_.Pos;
  if (!Match("$")) return nullptr;
  std::optional<std::string> name = ReadName(true);
  if (!name) Fail(kExpectedName);
  // Without ":=" this is a plain read of a variable, so everything including the "$" is given back
  // for Variable to parse.
  if (!Match(":=")) {
    stream_.Pos = save;
    return nullptr;
  }
  // Starts again from priority 0, so the value takes in all that follows: 1 + $a := 2 + 3 adds 1
  // to an assignment of 5, and $a := $b := 1 nests to the right.
  TValueRef value(RequiredExpression(0));
  TValueFunction* call = NewCall("SYSTEM::VARSET");
  call->Params().SetParam("NAME", NewString(*name));
  call->Params().SetParam("VALUE", value.release());
  return call;
}

TValue* TFunctionParser::Variable() {
  if (!Match("$")) return nullptr;
  std::optional<std::string> name = ReadName(true);
  if (!name) Fail(kExpectedName);
  TValueFunction* call = NewCall("SYSTEM::VAR");
  call->Params().SetParam("NAME", NewString(*name));
  return call;
}

TValue* TFunctionParser::IfConstruct() {
  if (!Match(kScriptIf)) return nullptr;
  TValueRef logic(RequiredExpression(0));
  TFunctionDecl* declaration = SystemFunction("SYSTEM::__IF");
  // Checked before THEN is read, so a wrong type is reported at the condition.
  CheckParam(declaration, "LOGIC", logic.get());
  Require(kScriptThen);
  TValueRef whenTrue(RequiredExpression(0));
  TValueRef whenFalse;
  // An inner IF looks for ELSE before the outer one does, so ELSE belongs to the nearest IF.
  // Without it the FALSE parameter is left unset.
  if (Match(kScriptElse)) whenFalse.reset(RequiredExpression(0));
  TValueRef callValue(NewCall("SYSTEM::__IF"));
  TParams& params = static_cast<TValueFunction*>(callValue.get())->Params();
  params.SetParam("LOGIC", logic.release());
  params.SetParam("TRUE", whenTrue.release());
  if (whenFalse) params.SetParam("FALSE", whenFalse.release());
  return callValue.release();
}

TValue* TFunctionParser::UseConstruct() {
  TFunctionDecl* declaration = TContext::FindFunction(context_, "SYSTEM::__USE");
  // The lookup comes first because Match consumes the keyword: in a context without this function,
  // USE is simply not recognised and no error is raised here.
  if (declaration == nullptr || !Match(kScriptUse)) return nullptr;
  TValueRef names(new TValueListSimple());
  do {
    SkipBlanks();
    std::optional<std::string> name = ReadName(false);
    if (!name) Fail(kExpectedName);
    static_cast<TValueListSimple*>(names.get())->Add(NewString(*name));
  } while (Match(","));
  TValueRef callValue(NewCall("SYSTEM::__USE"));
  TParams& params = static_cast<TValueFunction*>(callValue.get())->Params();
  params.SetParam("LIST", names.release());
  // Runs before the rest of the text is read, so functions it adds to the context can be found by
  // the calls that follow.
  declaration->OnCallParsed(context_, &params);
  return callValue.release();
}

// Reads FUNC NAME(params)(body) by hand, since this form differs from an ordinary argument list,
// but drives the same hooks as CallOf: one after each part, then OnCallParsed in the enclosing
// context.
TValue* TFunctionParser::FuncConstruct() {
  if (!Match(kScriptFunc)) return nullptr;
  TFunctionDecl* declaration = SystemFunction("SYSTEM::NEWFUNC");
  TValueRef callValue(NewCall("SYSTEM::NEWFUNC"));
  TParams& params = static_cast<TValueFunction*>(callValue.get())->Params();
  const size_t pushedBefore = pushed_.size();
  if (TContext* argumentContext = declaration->GetArgumentContext(context_)) PushContext(argumentContext);
  SkipBlanks();
  std::optional<std::string> name = ReadName(false);
  if (!name) Fail(kExpectedName);
  // Upper-cased because calls are looked up by their upper-cased name; the parameter names below
  // are kept as written.
  params.SetParam("NAME", NewString(ParserAsciiUpper(*name)));
  declaration->OnParamParsed(context_, &params, "NAME");
  Require("(");
  TValueRef names(new TValueListSimple());
  for (;;) {
    SkipBlanks();
    std::optional<std::string> paramName = ReadName(false);
    if (!paramName) break;
    static_cast<TValueListSimple*>(names.get())->Add(NewString(*paramName));
    if (!Match(",")) break;
  }
  Require(")");
  params.SetParam("PARAMLIST", names.release());
  // The name and the parameters are reported before the body is parsed, so the body is read in a
  // context that the declaration has already been able to prepare.
  declaration->OnParamParsed(context_, &params, "PARAMLIST");
  Require("(");
  TValueRef body(Sequence(";"));
  Require(")");
  params.SetParam("FUNCLIST", body.release());
  declaration->OnParamParsed(context_, &params, "FUNCLIST");
  while (pushed_.size() > pushedBefore) PopContext();
  declaration->OnCallParsed(context_, &params);
  return callValue.release();
}

// Serves both FOREACH and WHILE, which differ only in the keyword, the function called and the
// name of the parameter that takes the first expression.
TValue* TFunctionParser::LoopConstruct(std::string_view keyword, std::string_view function,
                                       std::string_view condition) {
  const int32_t save = stream_.Pos;
  if (!Match(keyword)) return nullptr;
  TValueRef first(RequiredExpression(0));
  if (!Match(kScriptDo)) {
    stream_.Pos = save;  // without DO the construct is not recognised at all
    return nullptr;
  }
  TValueRef body(RequiredExpression(0));
  TFunctionDecl* declaration = SystemFunction(function);
  // Types are checked only once the body has been read, so a wrong list or condition is reported
  // after the body.
  CheckParam(declaration, condition, first.get());
  CheckParam(declaration, "FUNC", body.get());
  TValueRef callValue(NewCall(function));
  TParams& params = static_cast<TValueFunction*>(callValue.get())->Params();
  params.SetParam(condition, first.release());
  params.SetParam("FUNC", body.release());
  return callValue.release();
}

}  // namespace kx
