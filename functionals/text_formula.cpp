/*
 * Turns infix text into a tree by precedence climbing, prints the tree back and computes it over
 * atomic values. SetText parses with a pair of mutually recursive functions and then runs
 * PrepareItem over the new tree, where a descendant gives the operands their values. GetResult
 * walks the tree again, children first, so that an operator finds both operand values ready. Tree
 * items point into the formula's operator table, so a tree must not outlive its formula. Two
 * per-thread counters bound nesting and operator count during a parse, which also bounds the
 * recursion of the later walks.
 */
#include "functionals/text_formula.h"

#include "foundation/errors.h"
#include "foundation/kx_parser.h"
#include "foundation/string_tools.h"
#include "values/date_atoms.h"

namespace kx {

namespace {

// Nested parentheses and unary operators deeper than this are refused: such a text is no formula a
// designer writes, and the tree's walks are recursive.
constexpr int kFormulaMaxNesting = 200;
// Operators beyond this many are refused for the same reason: a chain of them is a tree as deep.
constexpr int kFormulaMaxOperators = 2000;
inline constexpr std::string_view kFormulaTooDeep = "Слишком глубокая вложенность формулы"_cp;

// Being noreturn, it lets callers use a pointer right after its check and lets a function
// returning a value end on this call.
[[noreturn]] void RaiseFormulaEvaluation() { RaiseKxError(kFormulaEvaluationError); }

// Blanks between the parts of a formula: the space and every control character, the characters an
// operand's text is trimmed of (so a printed operand never starts where a skipped blank stood).
const std::string& FormulaBlanks() {
  // Built by appending characters because the set begins with the zero character, which would end
  // a plain literal.
  static const std::string blanks = [] {
    std::string s;
    for (int c = 0; c <= ' '; ++c) s += static_cast<char>(c);
    return s;
  }();
  return blanks;
}

void SkipFormulaBlanks(TKxParser& parser) { parser.SkipChars(FormulaBlanks()); }

void FormulaPrepareTree(TCustomFormula& formula, TCustomFormulaItem* item) {
  if (!item) return;
  FormulaPrepareTree(formula, item->Left.get());
  FormulaPrepareTree(formula, item->Right.get());
  formula.PrepareItem(*item);
}

// Children come first because EvaluateItem reads their values. Both sides of "and" and "or" are
// therefore computed in full, and an error inside the right side is raised even where the left one
// would decide.
void FormulaEvaluateTree(TCustomFormula& formula, TCustomFormulaItem* item) {
  if (!item) return;
  FormulaEvaluateTree(formula, item->Left.get());
  FormulaEvaluateTree(formula, item->Right.get());
  formula.EvaluateItem(*item);
}

bool FormulaIsFloat(const TAtomClass* c) { return c && c->InheritsFrom(TAtomFloat::Class); }
bool FormulaIsString(const TAtomClass* c) { return c && c->InheritsFrom(TAtomString::Class); }
// Dates, times and events take part in "+" only beside a string: 01.02.2026 + " года" joins, while
// 01.02.2026 + 1 is an evaluation error.
bool FormulaIsMoment(const TAtomClass* c) {
  return c && (c->InheritsFrom(TAtomDate::Class) || c->InheritsFrom(TAtomTime::Class) ||
               c->InheritsFrom(TAtomEvent::Class));
}

// The logic value of an operand of "not", "and", "or"; another kind is an evaluation error.
bool FormulaLogicOf(const TAtomValue* value) {
  // The cast of a null pointer is null, so a missing value raises as well.
  const auto* logic = dynamic_cast<const TAtomLogic*>(value);
  if (!logic) RaiseFormulaEvaluation();
  return logic->GetValue();
}

std::string FormulaStringOf(const TAtomValue* value) {
  return TAtomString::GetValue(dynamic_cast<const TAtomString*>(value));
}

}  // namespace

// ---- items ----

void TCustomFormulaItem::SetLeft(std::unique_ptr<TCustomFormulaItem> item) {
  // The assignment frees any earlier child. Parent is a plain back pointer, which EvaluateItem
  // needs to recognise the empty operand of a unary operator.
  Left = std::move(item);
  if (Left) Left->Parent = this;
}

void TCustomFormulaItem::SetRight(std::unique_ptr<TCustomFormulaItem> item) {
  Right = std::move(item);
  if (Right) Right->Parent = this;
}

void TAtomValueItem::SetValue(std::unique_ptr<TAtomValue> value) {
  Value = std::move(value);
  ValueClass = Value ? &Value->AtomClass() : nullptr;
}

// ---- the formula base ----

void TCustomFormula::PrepareItem(TCustomFormulaItem&) {}

void TCustomFormula::EvaluateItem(TCustomFormulaItem&) {
  RaiseKxError(std::string("вызов абстрактной функции"_cp) + ": " + ClassType().Name() + ".EvaluateItem");
}

void TCustomFormula::PrepareAll() { FormulaPrepareTree(*this, Root.get()); }

void TCustomFormula::Evaluate() { FormulaEvaluateTree(*this, Root.get()); }

// ---- text formulas ----

const TClassInfo& TTextFormula::GetItemClass() const {
  RaiseKxError(std::string("вызов абстрактной функции"_cp) + ": " + ClassType().Name() + ".GetItemClass");
}

void TTextFormula::GetOperandText(const TCustomFormulaItem& item, std::string& text) const { text = item.Text; }

void TTextFormula::ReadOperand(TKxParser& parser, const std::vector<std::string>& stops, std::string& text) {
  // An empty result is accepted here: in "x = orange" the stop word "or" stands right after the
  // blank, so the right side of "=" gets an empty text. Such an operand is refused later, in
  // evaluation, if it still has no value.
  text = Trim(parser.ReadUntil(stops));
}

void TTextFormula::RegisterOperator(std::string_view name, uint8_t arity, int32_t code, int32_t priority) {
  auto op = std::make_unique<TFormulaOperator>();
  op->Name = std::string(name.substr(0, 10));
  op->Arity = arity;
  op->Code = code;
  op->Priority = priority;
  // Records are held by pointer, so those already used by a tree keep their address when the table
  // grows.
  Operators.push_back(std::move(op));
}

const TFormulaOperator* TTextFormula::FindOperator(std::string_view name) const {
  for (const auto& op : Operators)
    if (op->Name == name) return op.get();
  return nullptr;
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::NewItem() const {
  std::unique_ptr<TObject> object(GetItemClass().CreatePlain());
  auto* item = dynamic_cast<TCustomFormulaItem*>(object.get());
  if (!item) RaiseKxError(kInvalidCastText);
  // Ownership passes over only after the cast has succeeded; an object of a wrong class is still
  // freed by its first owner when the error is raised.
  object.release();
  return std::unique_ptr<TCustomFormulaItem>(item);
}

const TFormulaOperator* TTextFormula::MatchOperator(TKxParser& parser, uint8_t arity) const {
  for (const auto& op : Operators) {
    if (op->Name.empty()) continue;
    const int32_t at = parser.Position();
    if (!parser.Match(op->Name)) continue;
    // The first name in table order that stands here decides; a unary operator where a binary one is
    // expected (or the reverse) is no operator at this place.
    if (op->Arity == arity) return op.get();
    // Match has already moved past the name. In "1 not 2" the scanner goes back to "not", the
    // expression ends there, and SetText reports the rest as left over.
    parser.SetPosition(at);
    return nullptr;
  }
  return nullptr;
}

namespace {
// Counts the nesting of one parse; the parse stops with an error past the limit.
struct TFormulaNesting {
  int& Level;
  int32_t Position;
  // The limit counts levels open at the same time, so parentheses standing side by side do not add
  // up: the 200th level is accepted and the 201st refused.
  TFormulaNesting(int& level, int32_t position) : Level(level), Position(position) {
    if (++Level > kFormulaMaxNesting) {
      // A constructor that throws gets no destructor call, so the level is taken back by hand;
      // otherwise later parses on this thread would start with less room.
      --Level;
      throw EFormulaParse(std::string(kFormulaTooDeep), Position - 1);
    }
  }
  ~TFormulaNesting() { --Level; }
};
thread_local int tFormulaNesting = 0;
thread_local int tFormulaOperators = 0;

// Counts one more operator item of the parse running on this thread.
void CountFormulaOperator(int32_t position) {
  if (++tFormulaOperators > kFormulaMaxOperators) throw EFormulaParse(std::string(kFormulaTooDeep), position - 1);
}
}  // namespace

// Tries a parenthesis, then a unary operator, then a quoted text, and last plain characters. Since
// the unary name is tried before plain text, "nota" reads as "not" applied to "a". If a binary
// operator or ")" stands here, the operand comes out empty and the scanner stays before it.
std::unique_ptr<TCustomFormulaItem> TTextFormula::ParseOperand(TKxParser& parser,
                                                               const std::vector<std::string>& stops) {
  SkipFormulaBlanks(parser);
  if (parser.Match("(")) {
    TFormulaNesting nesting(tFormulaNesting, parser.Position());
    // The minimum priority starts again at 0, so inside parentheses even "or" is taken, whatever
    // operator stands outside.
    std::unique_ptr<TCustomFormulaItem> inner = ParseExpression(parser, stops, 0);
    SkipFormulaBlanks(parser);
    // Scanner positions count from 1 and reported ones from 0: "(1 + 2" fails at 6, just past its
    // last character.
    if (!parser.Match(")")) throw EFormulaParse(std::string(kFormulaExpectedClose), parser.Position() - 1);
    // This is a mark and not a count, so "((7))" prints back as "(7)".
    inner->Parenthesised = 1;
    return inner;
  }
  // A unary operator where an operand is expected: an empty operand on its left, its operand on the
  // right reaching up to the first operator of its own priority or lower.
  if (const TFormulaOperator* unary = MatchOperator(parser, kFormulaUnary)) {
    TFormulaNesting nesting(tFormulaNesting, parser.Position());
    CountFormulaOperator(parser.Position());
    std::unique_ptr<TCustomFormulaItem> item = NewItem();
    item->Kind = TCustomFormulaItem::kOperator;
    item->Operator = unary;
    // The empty left item gives unary operators two children as well, which EvaluateItem and
    // ResultClassOf both insist on or pass over by design.
    item->SetLeft(NewItem());
    // "not" has priority 2, so its operand takes operators from 3 up: in "not 1 = 1 and 1 = 1" it
    // takes the first "=" and leaves "and". The caller's own minimum is not applied here, so "2 *
    // not a = b" becomes 2 * (not (a = b)).
    item->SetRight(ParseExpression(parser, stops, unary->Priority + 1));
    return item;
  }
  std::unique_ptr<TCustomFormulaItem> item = NewItem();
  std::string quoted;
  // A quoted text is taken whole, so blanks and operator names inside it do not split it. The
  // quotes go back into Text, which lets PrepareItem tell a string from a number and lets the text
  // print as it was written.
  if (parser.ExtractBracketed("\"", "\"", quoted))
    item->Text = "\"" + quoted + "\"";
  else
    ReadOperand(parser, stops, item->Text);
  return item;
}

// Reads one operand, then folds in operators of at least minPriority. For "2 + 3 * 4 * 5" the
// outer call takes "+" (4) and asks for a right side from 5 up. That call reads 3, takes "*" (5)
// and asks for 6 up, which yields just 4; its loop then takes the second "*", giving 2 + ((3 * 4)
// * 5).
std::unique_ptr<TCustomFormulaItem> TTextFormula::ParseExpression(TKxParser& parser,
                                                                  const std::vector<std::string>& stops,
                                                                  int32_t minPriority) {
  std::unique_ptr<TCustomFormulaItem> left = ParseOperand(parser, stops);
  for (;;) {
    SkipFormulaBlanks(parser);
    const int32_t at = parser.Position();
    const TFormulaOperator* op = MatchOperator(parser, kFormulaBinary);
    if (!op) break;
    if (op->Priority < minPriority) {
      // The operator belongs to a call further out, which must find it again at the same place.
      parser.SetPosition(at);
      break;
    }
    CountFormulaOperator(parser.Position());
    std::unique_ptr<TCustomFormulaItem> item = NewItem();
    item->Kind = TCustomFormulaItem::kOperator;
    item->Operator = op;
    item->SetLeft(std::move(left));
    // Equal priorities group from the left: the right side takes only tighter operators.
    item->SetRight(ParseExpression(parser, stops, op->Priority + 1));
    left = std::move(item);
  }
  return left;
}

void TTextFormula::SetText(std::string_view text) {
  // The same text is not prepared again, so a change in the operator table or in what PrepareItem
  // would answer does not reach the existing tree this way.
  if (text == Text) return;
  // The old text and tree are set aside rather than freed, so that the handler below can put them
  // back after a failure.
  std::string oldText = std::move(Text);
  std::unique_ptr<TCustomFormulaItem> oldRoot = std::move(Root);
  Text = std::string(text);
  // A blank text is no formula: no tree, as for the empty text.
  if (Trim(Text).empty()) return;
  try {
    // An operand must end where an operator could begin, so the stop words are gathered from the
    // current table on each parse.
    std::vector<std::string> stops{")"};
    for (const auto& op : Operators) stops.push_back(op->Name);
    TKxParser parser(Text);
    // The operator count is not taken down as the parse returns, unlike the nesting level, so it
    // has to start from zero here.
    tFormulaOperators = 0;
    try {
      Root = ParseExpression(parser, stops, 0);
      SkipFormulaBlanks(parser);
      // ParseExpression simply stops at what it cannot use: "1 + 2) * 3" ends before ")" and is
      // refused with position 5.
      if (!parser.AtEnd()) throw EFormulaParse(std::string(kFormulaTrailingGarbage), parser.Position() - 1);
    } catch (const EFormulaParse&) {
      throw;
    } catch (const Exception& e) {
      throw EFormulaParse(e.Message, parser.Position() - 1);
    }
    // Stands outside the inner try, so an error from PrepareItem keeps its own type, yet still
    // brings the previous formula back.
    PrepareAll();
  } catch (...) {
    Text = std::move(oldText);
    Root = std::move(oldRoot);
    throw;
  }
}

void TTextFormula::AppendText(const TCustomFormulaItem& item, std::string& out) const {
  if (item.Parenthesised) out += '(';
  if (!item.IsOperator() || !item.Operator) {
    std::string operand;
    GetOperandText(item, operand);
    out += operand;
  } else if (item.Operator->Arity == kFormulaUnary) {
    // No blank is needed after the name, since operator names are found inside words too: "not1 =
    // 2" parses into the same tree as "not 1 = 2".
    out += item.Operator->Name;
    if (item.Right) AppendText(*item.Right, out);
  } else {
    if (item.Left) AppendText(*item.Left, out);
    // The blanks keep neighbouring operators apart around an empty operand. "a < > b" prints as "a
    // <  > b"; without them it would read back as the single operator "<>".
    out += ' ';
    out += item.Operator->Name;
    out += ' ';
    if (item.Right) AppendText(*item.Right, out);
  }
  if (item.Parenthesised) out += ')';
}

std::string TTextFormula::GetText() const {
  std::string out;
  if (Root) AppendText(*Root, out);
  return out;
}

// ---- atom-value formulas ----

TAtomValueFormula::TAtomValueFormula() {
  // The order matters because the first matching name wins: "<>" and "<=" must precede "<", and
  // ">=" must precede ">". Otherwise "a>=b" would read as ">" with an empty operand followed by
  // "=".
  RegisterOperator("or", kFormulaBinary, kFormulaOr, 0);
  RegisterOperator("and", kFormulaBinary, kFormulaAnd, 1);
  RegisterOperator("not", kFormulaUnary, kFormulaNot, 2);
  RegisterOperator("=", kFormulaBinary, kFormulaEqual, 3);
  RegisterOperator("<>", kFormulaBinary, kFormulaNotEqual, 3);
  RegisterOperator(">=", kFormulaBinary, kFormulaMoreEqual, 3);
  RegisterOperator(">", kFormulaBinary, kFormulaMore, 3);
  RegisterOperator("<=", kFormulaBinary, kFormulaLessEqual, 3);
  RegisterOperator("<", kFormulaBinary, kFormulaLess, 3);
  RegisterOperator("+", kFormulaBinary, kFormulaAdd, 4);
  RegisterOperator("-", kFormulaBinary, kFormulaSub, 4);
  RegisterOperator("*", kFormulaBinary, kFormulaMul, 5);
  RegisterOperator("/", kFormulaBinary, kFormulaDiv, 5);
}

const TClassInfo& TAtomValueFormula::GetItemClass() const { return TAtomValueItem::StaticClass(); }

bool TAtomValueFormula::MatchMask(std::string_view text, std::string_view mask) {
  // The matcher is created on first use and kept; each call replaces its mask.
  if (!Mask) Mask = std::make_unique<TTextMaskMatch>();
  Mask->SetMask(mask);
  return Mask->Matches(text);
}

void TAtomValueFormula::EvaluateItem(TCustomFormulaItem& formulaItem) {
  auto* item = dynamic_cast<TAtomValueItem*>(&formulaItem);
  if (!item) RaiseFormulaEvaluation();
  if (item->IsOperator() && item->Operator) {
    auto* left = dynamic_cast<TAtomValueItem*>(item->Left.get());
    auto* right = dynamic_cast<TAtomValueItem*>(item->Right.get());
    if (!left || !right) RaiseFormulaEvaluation();
    const TAtomValue* l = left->GetValue();
    const TAtomValue* r = right->GetValue();
    const TAtomClass* lc = l ? &l->AtomClass() : nullptr;
    const TAtomClass* rc = r ? &r->AtomClass() : nullptr;
    const bool floats = FormulaIsFloat(lc) && FormulaIsFloat(rc);
    // Stays empty when the operand kinds do not suit the operator, which leads to the common error
    // at the end.
    std::unique_ptr<TAtomValue> result;
    auto logic = [&](bool value) { result = TAtomLogic::CreateValue(value); };
    auto compare = [&] { return TAtomValue::Compare(l, r); };
    const long double lf = floats ? static_cast<const TAtomFloat*>(l)->GetValue() : 0;
    const long double rf = floats ? static_cast<const TAtomFloat*>(r)->GetValue() : 0;
    switch (item->Operator->Code) {
      case kFormulaAdd:
        if (floats) {
          result = TAtomFloat::CreateValue(lf + rf);
        } else if ((FormulaIsString(lc) && (FormulaIsString(rc) || FormulaIsFloat(rc) || FormulaIsMoment(rc))) ||
                   (FormulaIsString(rc) && (FormulaIsFloat(lc) || FormulaIsMoment(lc)))) {
          result = TAtomString::CreateValue(l->GetText() + r->GetText());
        }
        break;
      case kFormulaSub:
        if (floats) result = TAtomFloat::CreateValue(lf - rf);
        break;
      case kFormulaMul:
        if (floats) result = TAtomFloat::CreateValue(lf * rf);
        break;
      case kFormulaDiv:
        if (floats) result = TAtomFloat::CreateValue(lf / rf);
        break;
      // The comparison cases read Compare as 0 for less, 1 for equal and 2 for more, so ">=" is
      // "not less" and "<=" is "not more".
      case kFormulaEqual: logic(compare() == 1); break;
      case kFormulaNotEqual: logic(compare() != 1); break;
      case kFormulaMore: logic(compare() == 2); break;
      case kFormulaLess: logic(compare() == 0); break;
      case kFormulaMoreEqual:
        // Between two strings this is a mask test and not an ordering, with the mask on the right:
        // "Иванов" >= "*ВАН*" is true. For "<=" the mask is on the left.
        if (FormulaIsString(lc) && FormulaIsString(rc))
          logic(MatchMask(FormulaStringOf(l), FormulaStringOf(r)));
        else
          logic(compare() != 0);
        break;
      case kFormulaLessEqual:
        if (FormulaIsString(lc) && FormulaIsString(rc))
          logic(MatchMask(FormulaStringOf(r), FormulaStringOf(l)));
        else
          logic(compare() != 2);
        break;
      case kFormulaNot: logic(!FormulaLogicOf(r)); break;
      // The right value's kind is checked only if the left one does not decide: "1 = 2 and 5" is
      // false, while "5 and 1 = 2" raises. "or" works the same way.
      case kFormulaAnd: logic(FormulaLogicOf(l) && FormulaLogicOf(r)); break;
      case kFormulaOr: logic(FormulaLogicOf(l) || FormulaLogicOf(r)); break;
      default: break;
    }
    // An empty result is stored too, so a value from an earlier evaluation cannot remain in the
    // item.
    item->SetValue(std::move(result));
  }
  if (!item->GetValue()) {
    // The empty operand a unary operator keeps on its left takes no part in the computation.
    const TCustomFormulaItem* parent = item->Parent;
    if (parent && parent->Operator && parent->Operator->Arity == kFormulaUnary && parent->Left.get() == item) return;
    RaiseFormulaEvaluation();
  }
  item->ValueClass = &item->GetValue()->AtomClass();
}

// Each call computes the whole tree again and replaces the operators' values, so a pointer from an
// earlier call must not be kept across the next one or across SetText.
const TAtomValue* TAtomValueFormula::GetResult() {
  if (!Root) return nullptr;
  Evaluate();
  auto* root = dynamic_cast<TAtomValueItem*>(Root.get());
  return root ? root->GetValue() : nullptr;
}

const TAtomClass* TAtomValueFormula::ResultClassOf(const TCustomFormulaItem& formulaItem) const {
  const auto* item = dynamic_cast<const TAtomValueItem*>(&formulaItem);
  if (!item) RaiseFormulaEvaluation();
  if (!item->IsOperator() || !item->Operator) {
    if (!item->ValueClass) RaiseFormulaEvaluation();
    return item->ValueClass;
  }
  const int32_t code = item->Operator->Code;
  // Relies on the codes from kFormulaEqual to kFormulaOr being contiguous. The children are not
  // looked at, so "not 1" answers the logic class although computing it raises.
  if (code >= kFormulaEqual && code <= kFormulaOr) return &TAtomLogic::Class;
  if (!item->Left || !item->Right) RaiseFormulaEvaluation();
  const TAtomClass* lc = ResultClassOf(*item->Left);
  const TAtomClass* rc = ResultClassOf(*item->Right);
  if (code >= kFormulaAdd && code <= kFormulaDiv && FormulaIsFloat(lc) && FormulaIsFloat(rc)) return &TAtomFloat::Class;
  // The operand classes were found above, so a child without a class has already raised; "1 + "a""
  // arrives here and yields the string class.
  if (code == kFormulaAdd && (FormulaIsString(lc) || FormulaIsString(rc))) return &TAtomString::Class;
  RaiseFormulaEvaluation();
}

const TAtomClass* TAtomValueFormula::GetResultClass() const {
  // Unlike GetResult, which answers null without a tree, this raises.
  if (!Root) RaiseFormulaEvaluation();
  return ResultClassOf(*Root);
}

}  // namespace kx
