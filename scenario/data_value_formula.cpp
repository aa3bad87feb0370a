/*
 * Turns formula text whose operands may name attributes or variables into a tree of bound items,
 * stores that tree as a record and evaluates it as a filter. From text, ReadOperand cuts out an
 * operand, PrepareItem makes a reference or a literal of it, and CompileItem finds its value
 * class. From a record, TDataFormulaLoader builds the same items and LoadFromRecord then validates
 * them. The class address must be set before text with attribute references is parsed, because
 * paths are resolved against it; a record carries the addresses themselves. TDSFilter adds
 * variables, a getter for current values, and a Valid flag that Validate must set before Check
 * looks at the result.
 */
#include "scenario/data_value_formula.h"

#include "foundation/errors.h"
#include "foundation/kx_parser.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/reg_expr.h"
#include "foundation/string_tools.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/ds_selection.h"
#include "scenario/entity_addresses.h"
#include "scenario/sc_variables.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx {

namespace {

// Records nested deeper than this are refused (the walks are recursive); the same limit as the texts'.
constexpr int kDataFormulaMaxDepth = 200;
inline constexpr std::string_view kDataFormulaTooDeep = "Слишком глубокая вложенность формулы"_cp;

// Keys of an item's named values in a record. SaveDataFormulaNode writes them and the loader looks
// them up, so changing one makes stored records unreadable.
constexpr std::string_view kNameAType = "AType", kNameInBrackets = "InBrackets", kNameOperation = "Operation",
                           kNameAddr = "Addr", kNameOutFunc = "OutFunc", kNameValue = "Value";

// The one set of escaped characters for both directions. Escaping and unescaping must agree on it,
// or a reference would not survive being written and read again.
bool DataFormulaEscaped(char c) { return c == '\\' || c == '{' || c == '|' || c == '}'; }

// Puts a backslash before each special character: the path a|b becomes a\|b, so its bar is not
// taken for the start of a function number. A backslash of the address text's own escapes is
// doubled, and unescaping makes it single again.
std::string EscapeDataFormulaRef(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (DataFormulaEscaped(c)) out += '\\';
    out += c;
  }
  return out;
}

// Drops the backslash before "\", "{", "|", "}"; any other backslash stays.
std::string UnescapeDataFormulaRef(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipping the backslash lets the next line copy the character after it. A backslash at the
    // very end has nothing to escape and is copied itself.
    if (text[i] == '\\' && i + 1 < text.size() && DataFormulaEscaped(text[i + 1])) ++i;
    out += text[i];
  }
  return out;
}

// The end (index past the closing brace) of the reference group starting at `at` ("%{" or "${"), or
// npos when the text ends first.
size_t DataFormulaGroupEnd(std::string_view text, size_t at) {
  // Starts after the two opening characters. For "%{a}" at 0 the brace is found at index 3 and the
  // result is 4; in "%{a\}" the brace is skipped with its backslash, so the group counts as
  // unclosed.
  for (size_t i = at + 2; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == '}') return i + 1;
  }
  return std::string_view::npos;
}

bool StartsDataFormulaGroup(std::string_view text, size_t at) {
  return at + 1 < text.size() && (text[at] == '%' || text[at] == '$') && text[at + 1] == '{';
}

// Null stands for "class unknown": either there is no type or the type carries no value type.
const TAtomClass* AtomClassOfOMType(const TOMType* type) {
  return type && type->Type ? GetTypeAtomClass(type->Type) : nullptr;
}

// For places where the item has to be a data formula item; an item of another class raises instead
// of giving a null pointer.
TDataFormulaItem& DataItemOf(TCustomFormulaItem& item) {
  auto* data = dynamic_cast<TDataFormulaItem*>(&item);
  if (!data) RaiseKxError(kInvalidCastText);
  return *data;
}

// Looks the value up and has its cell type checked under the same name. The loader treats a null
// result as a value that is absent.
const TCell* DataFormulaValueOfType(TObjMaker& record, std::string_view name, uint8_t type) {
  return CheckDSCellType(TComponentSaver::FindValue(record, name), type, name);
}

// Compiles the operands below the item, children first. Operators are passed over, because their
// result class comes from the framework once the operands have theirs.
void CompileDataFormulaTree(const TDataValueFormula& formula, TCustomFormulaItem* item) {
  if (!item) return;
  CompileDataFormulaTree(formula, item->Left.get());
  CompileDataFormulaTree(formula, item->Right.get());
  if (!item->IsOperator()) formula.CompileItem(DataItemOf(*item));
}

}  // namespace

// ---- items ----

void TDataFormulaItem::SetRef(std::unique_ptr<TOMAddr> address) { Ref = std::move(address); }

// A child that is not a data formula item ends the descent on its side.
void TDataFormulaItem::SetActive(bool active) {
  Active = active;
  if (auto* left = dynamic_cast<TDataFormulaItem*>(Left.get())) left->SetActive(active);
  if (auto* right = dynamic_cast<TDataFormulaItem*>(Right.get())) right->SetActive(active);
}

// ---- data value formulas ----

void TDataValueFormula::SetClassAddr(std::unique_ptr<TOMAddr> address) { ClassAddr = std::move(address); }

// With no variables here, PrepareItem refuses every ${name} operand unless a derived class
// overrides this.
std::unique_ptr<TOMVarAddr> TDataValueFormula::FindVariable(std::string_view) const { return nullptr; }

// Scans from the parser's position to the first stop string outside a reference group, leaves the
// parser on that stop and returns the trimmed text. With the stop "+", the source "%{a+b} + 1"
// gives "%{a+b}": the group is jumped over as a whole, and the scan ends at index 7, which is
// position 8.
void TDataValueFormula::ReadOperand(TKxParser& parser, const std::vector<std::string>& stops, std::string& text) {
  const std::string& source = parser.Text();
  // Parser positions count from 1 and string indexes from 0; a position below 1 is read as the
  // start of the text.
  size_t i = parser.Position() < 1 ? 0 : static_cast<size_t>(parser.Position() - 1);
  const size_t start = i;
  while (i < source.size()) {
    if (StartsDataFormulaGroup(source, i)) {
      const size_t end = DataFormulaGroupEnd(source, i);
      // An unclosed group runs to the end; compiling refuses it.
      i = end == std::string_view::npos ? source.size() : end;
      continue;
    }
    bool stop = false;
    // An empty stop string would match at every index and end the operand at once, so it is left
    // out.
    for (const std::string& s : stops)
      if (!s.empty() && source.compare(i, s.size(), s) == 0) stop = true;
    if (stop) break;
    ++i;
  }
  parser.SetPosition(static_cast<int32_t>(i + 1));
  text = Trim(std::string_view(source).substr(start, i - start));
}

// The form of the text decides the operand: a group starting with "$" is a variable, one starting
// with "%" an attribute, quoted text a string, and the rest goes to the atom reader. The item ends
// up with a reference or a value, and CompileItem then binds its class.
void TDataValueFormula::PrepareItem(TCustomFormulaItem& formulaItem) {
  if (formulaItem.IsOperator()) return;
  TDataFormulaItem& item = DataItemOf(formulaItem);
  const std::string& text = item.Text;
  // Clears what an earlier preparation left, so that an item which is now a literal does not keep
  // an old reference; a reference would win over the value everywhere else.
  item.SetRef(nullptr);
  item.OutFunc = 0;
  item.SetValue(nullptr);
  if (text.empty()) return;  // the empty left operand of a unary operator
  if (StartsDataFormulaGroup(text, 0)) {
    // The group must fill the whole operand. An unclosed group gives npos and "%{a}b" gives 4 for
    // a length of 5, so both are syntax errors.
    if (DataFormulaGroupEnd(text, 0) != text.size()) RaiseKxError(kDataFormulaSyntax);
    // Removes the two opening characters and the closing brace: "%{a|5}" has 6 characters, and 3
    // of them from index 2 give "a|5".
    const std::string_view inside = std::string_view(text).substr(2, text.size() - 3);
    if (text[0] == '$') {
      const std::string name = UnescapeDataFormulaRef(inside);
      std::unique_ptr<TOMVarAddr> address = FindVariable(name);
      if (!address) RaiseKxError(Format(kDataFormulaNoVar, {name}));
      item.SetRef(std::move(address));
    } else {
      // The path may hold escaped bars; an unescaped bar must be followed by the function number.
      TRegExpr expression(R"(^((?:[^|\\]|\\.)+)(\|(\d+))?$)", TRegExpr::roDotAll);
      // For "a|5" group 1 is "a" and group 3 is "5". Matching is done before unescaping, since
      // afterwards an escaped bar could not be told from the separator.
      if (!expression.Exec(inside)) RaiseKxError(kDataFormulaSyntax);
      const std::string path = UnescapeDataFormulaRef(expression.Match(1));
      int32_t outFunc = 0;
      if (!expression.Match(3).empty()) {
        const std::string digits = expression.Match(3);
        // Nine digits reach at most 999999999, which fits int32_t, so the conversion below cannot
        // overflow.
        if (digits.size() > 9) RaiseKxError(kDataFormulaSyntax);
        outFunc = static_cast<int32_t>(std::stol(digits));
      }
      std::unique_ptr<TOMAttrAddr> address;
      try {
        // Raised inside the try on purpose of one message: a missing class address ends, like a
        // path that cannot be parsed, as "attribute not found" with the path in it.
        if (!ClassAddr) RaiseKxError(kDataFormulaBadAddr);
        address = ParseAttrAddr(path, *ClassAddr);
      } catch (const EKxException&) {
        address.reset();
      }
      if (!address) RaiseKxError(Format(kDataFormulaNoAttr, {path}));
      item.SetRef(std::move(address));
      item.OutFunc = outFunc;
    }
  } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string literal;
    const std::string_view inner = std::string_view(text).substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      // Within a literal a backslash gives way to whatever character follows it, not just to the
      // four that are escaped in references.
      if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
      literal += inner[i];
    }
    item.SetValue(TAtomString::CreateValue(literal));
  } else {
    item.SetValue(CreateAtomFromText(text));
  }
  CompileItem(item);
}

// Gives the same text as GetOperandText does for an attribute without a function, so PrepareItem
// can read it back against a fitting class.
std::string GetFilterFieldName(const TOMAttrAddr& address) {
  return "%{" + EscapeDataFormulaRef(AttrAddrToEscapedText(address)) + "}";
}

// Finds the operand's value class and changes nothing else in the item. The reference is looked at
// before the value, because evaluating a filter leaves the fetched value in a reference item as
// well.
void TDataValueFormula::CompileItem(TDataFormulaItem& item) const {
  if (!item.Ref) {
    item.ValueClass = item.Value ? &item.Value->AtomClass() : nullptr;
    return;
  }
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(item.Ref.get())) {
    TOMCustomVar* outward = nullptr;
    // A failing lookup and one that finds nothing end the same way, in the message naming the
    // variable.
    try {
      outward = GetOMGlobal().GetVarByAddr(*var);
    } catch (const EKxException&) {
      outward = nullptr;
    }
    if (!outward) RaiseKxError(Format(kDataFormulaNoVar, {var->GetText()}));
    item.ValueClass = AtomClassOfOMType(outward->GetVarType());
    return;
  }
  const auto* attrAddr = dynamic_cast<const TOMAttrAddr*>(item.Ref.get());
  if (!attrAddr) RaiseKxError(kDataFormulaBadAddr);
  TOMAttr* attr = nullptr;
  try {
    // The address is checked first, so the lookup is made only for a valid one; an invalid address
    // is reported as a missing attribute.
    attr = IsValidEntityAddr(attrAddr) ? GetOMGlobal().GetAttrByAddr(*attrAddr) : nullptr;
  } catch (const EKxException&) {
    attr = nullptr;
  }
  if (!attr || !attr->Attr) RaiseKxError(Format(kDataFormulaNoAttr, {attrAddr->GetText()}));
  const TType* valueType = attr->Attr->GetValueType();
  // The class of an operand with a function is that of the function's result, which may differ
  // from the attribute's own. The function gets a point on the attribute, with the element taken
  // from the address, to work it out.
  if (item.OutFunc != 0) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, item.OutFunc);
    auto* outgoing = dynamic_cast<TOutgoingFunc*>(func.get());
    if (!outgoing) RaiseKxError(kInvalidCastText);
    std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(kCalcFunc, attrAddr->Elem);
    valueType = outgoing->GetResultType(*point);
  }
  item.ValueClass = valueType ? GetTypeAtomClass(valueType) : nullptr;
}

// Rebuilds the operand from what it is bound to, not from the text it was read from, so the result
// follows a changed reference.
void TDataValueFormula::GetOperandText(const TCustomFormulaItem& formulaItem, std::string& text) const {
  const auto* item = dynamic_cast<const TDataFormulaItem*>(&formulaItem);
  if (!item) {
    TAtomValueFormula::GetOperandText(formulaItem, text);
    return;
  }
  if (item->Ref) {
    // Compares the exact class: an address of a class derived from TOMAttrAddr does not take this
    // branch.
    if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(item->Ref.get());
        attr && &attr->ClassType() == &TOMAttrAddr::StaticClass()) {
      text = "%{" + EscapeDataFormulaRef(AttrAddrToEscapedText(*attr));
      // The bar is added after the path has been escaped and so stays bare, which is how
      // PrepareItem recognises the function number: "%{a|5}".
      if (item->OutFunc != 0) text += "|" + std::to_string(item->OutFunc);
      text += "}";
      return;
    }
    if (const auto* var = dynamic_cast<const TOMVarAddr*>(item->Ref.get())) {
      TOMCustomVar* outward = nullptr;
      try {
        outward = GetOMGlobal().GetVarByAddr(*var);
      } catch (const EKxException&) {
        outward = nullptr;
      }
      // A vanished variable still prints something that reads back as a reference.
      text = "${" + EscapeDataFormulaRef(outward ? outward->GetName() : var->GetText()) + "}";
      return;
    }
    RaiseKxError(kDataFormulaBadAddr);
  }
  // Neither reference nor value, as with the empty left operand of a unary operator, whose text is
  // empty too.
  if (!item->Value) {
    text = item->Text;
  } else if (item->Value->AtomClass().InheritsFrom(TAtomString::Class)) {
    text = "\"" + item->Value->GetText() + "\"";
  } else {
    text = item->Value->GetText();
  }
}

// Operands are compiled first because the result class is worked out from theirs. The returned
// class is not used here; the call is made for the error it raises when the classes do not fit.
void TDataValueFormula::Validate() {
  if (!Root) return;
  CompileDataFormulaTree(*this, Root.get());
  GetResultClass();
}

// Walks the tree with its own stack instead of recursion. Only references are replaced; the value
// classes are bound again by CompileItem, for instance through Validate.
bool TDataValueFormula::Rebind() {
  if (!ClassAddr) return false;
  bool changed = false;
  std::vector<TCustomFormulaItem*> pending{Root.get()};
  while (!pending.empty()) {
    TCustomFormulaItem* item = pending.back();
    pending.pop_back();
    if (!item) continue;
    pending.push_back(item->Left.get());
    pending.push_back(item->Right.get());
    auto* data = dynamic_cast<TDataFormulaItem*>(item);
    const auto* attr = data ? dynamic_cast<const TOMAttrAddr*>(data->Ref.get()) : nullptr;
    if (!attr) continue;
    std::unique_ptr<TOMAttrAddr> moved = RetargetAttrAddr(*attr, *ClassAddr);
    // A reference that cannot be moved to the class keeps its old address, and one that comes out
    // equal is not counted as a change.
    if (!moved || TCustomValue::IsEqual(moved.get(), attr)) continue;
    data->SetRef(std::move(moved));
    changed = true;
  }
  return changed;
}

// ---- record form ----

namespace {

// Writes the item's values into field 1 and its children into field 2, each child in the same
// form. For 1 + 2 the root holds the operator, 2.1 the node for 1 and 2.2 the node for 2. Every
// Enter needs its Leave, or the following fields would land at the wrong level.
void SaveDataFormulaNode(const TDataValueFormula& formula, const TCustomFormulaItem& item, TObjMaker& record) {
  record.Enter(1);
  TComponentSaver::StoreValue(record, kNameAType, MakeIntCell(item.Kind));
  TComponentSaver::StoreValue(record, kNameInBrackets, MakeBoolCell(item.Parenthesised ? -1 : 0));
  if (item.IsOperator() && item.Operator) TComponentSaver::StoreValue(record, kNameOperation, MakeStrCell(item.Operator->Name));
  const auto* data = dynamic_cast<const TDataFormulaItem*>(&item);
  // A reference is stored without its value, which is merely what the last evaluation fetched.
  if (data && data->Ref) {
    TComponentSaver::StoreValue(record, kNameAddr, TCustomValue::SaveToCell(data->Ref.get()));
    if (data->OutFunc != 0) TComponentSaver::StoreValue(record, kNameOutFunc, MakeIntCell(data->OutFunc));
  } else if (data && data->Value) {
    TComponentSaver::StoreValue(record, kNameValue, WriteAtomValueToRecord(data->Value.get()));
  }
  record.Leave();
  (void)formula;
  if (!item.Left && !item.Right) return;
  record.Enter(2);
  if (item.Left) {
    record.Enter(1);
    SaveDataFormulaNode(formula, *item.Left, record);
    record.Leave();
  }
  if (item.Right) {
    record.Enter(2);
    SaveDataFormulaNode(formula, *item.Right, record);
    record.Leave();
  }
  record.Leave();
}

}  // namespace

PCell TDataValueFormula::SaveToRecord() const {
  if (!Root) return nullptr;
  TObjMaker record;
  SaveDataFormulaNode(*this, *Root, record);
  return record.ExtractObject(true);
}

namespace {

// Rebuilds nodes by moving one shared cursor through the record. A raise leaves the cursor where
// it was, which does no harm because LoadFromRecord drops the maker along with the half-built
// tree.
struct TDataFormulaLoader {
  const TTextFormula& Formula;
  TObjMaker& Record;

  std::unique_ptr<TDataFormulaItem> Node(int depth) {
    // Checked before anything is read or descended into. The root has depth 0, so depth 200 still
    // loads and 201 is refused.
    if (depth > kDataFormulaMaxDepth) RaiseDSRecordDamaged(kDataFormulaTooDeep);
    auto item = std::make_unique<TDataFormulaItem>();
    if (!Record.IsNode(1)) RaiseDSRecordDamaged(DSFieldText(1));
    Record.Enter(1);
    const TCell* type = DataFormulaValueOfType(Record, kNameAType, CELL_INT);
    const TCell* brackets = DataFormulaValueOfType(Record, kNameInBrackets, CELL_BOOL);
    const TCell* operation = DataFormulaValueOfType(Record, kNameOperation, CELL_STR);
    const TCell* addr = TComponentSaver::FindValue(Record, kNameAddr);
    const TCell* outFunc = DataFormulaValueOfType(Record, kNameOutFunc, CELL_INT);
    const TCell* value = TComponentSaver::FindValue(Record, kNameValue);
    const int32_t kind = type ? ReadIntCell(type) : 0;
    // Tested as a full integer before it is narrowed to a byte; otherwise 256 would turn into 0
    // and pass for an operand.
    if (kind != TCustomFormulaItem::kOperand && kind != TCustomFormulaItem::kOperator) RaiseDSRecordDamaged(kNameAType);
    item->Kind = static_cast<uint8_t>(kind);
    item->Parenthesised = brackets && ReadBoolCell(brackets, false) ? 1 : 0;
    if (item->IsOperator()) {
      item->Operator = operation ? Formula.FindOperator(ReadStrCell(operation)) : nullptr;
      if (!item->Operator) RaiseDSRecordDamaged(kNameOperation);
    } else if (addr) {
      std::unique_ptr<TCustomValue> address;
      try {
        // A cell of another type leaves the address empty, and the class test below then reports
        // it as damage, just like a cell that cannot be read.
        address = GetCellType(addr) == CELL_ROUTE ? CreateCustomValueFromCell(addr) : nullptr;
      } catch (const EKxException&) {
        address.reset();
      }
      auto* om = dynamic_cast<TOMAddr*>(address.get());
      if (!dynamic_cast<TOMVarAddr*>(om) &&
          !(om && &om->ClassType() == &TOMAttrAddr::StaticClass()))
        RaiseDSRecordDamaged(kNameAddr);
      // Ownership moves to the item only after the class test, so a refused address is still freed
      // by its first owner.
      address.release();
      item->SetRef(std::unique_ptr<TOMAddr>(om));
      item->OutFunc = outFunc ? ReadIntCell(outFunc) : 0;
      if (item->OutFunc < 0) RaiseDSRecordDamaged(kNameOutFunc);
    } else if (value) {
      try {
        item->SetValue(CreateAtomValueFromRecord(value));
      } catch (const EKxException& e) {
        RaiseDSRecordDamaged(std::string(kNameValue) + ": " + e.what());
      }
    }
    Record.Leave();
    const bool hasChildren = Record.IsNode(2);
    // A field 2 that is there but is not a node is damage; a missing one just means no children.
    if (!hasChildren && Record.GetCell(2)) RaiseDSRecordDamaged(DSFieldText(2));
    if (hasChildren) {
      Record.Enter(2);
      if (Record.GetCell(1) && !Record.IsNode(1)) RaiseDSRecordDamaged(DSFieldText(1));
      if (Record.GetCell(2) && !Record.IsNode(2)) RaiseDSRecordDamaged(DSFieldText(2));
      if (Record.IsNode(1)) {
        Record.Enter(1);
        item->SetLeft(Node(depth + 1));
        Record.Leave();
      }
      if (Record.IsNode(2)) {
        Record.Enter(2);
        item->SetRight(Node(depth + 1));
        Record.Leave();
      }
      Record.Leave();
    }
    // An operator needs both children (a unary one an empty left); an operand has none.
    if (item->IsOperator() != (item->Left && item->Right) || (!item->IsOperator() && (item->Left || item->Right)))
      RaiseDSRecordDamaged(kNameAType);
    return item;
  }
};

}  // namespace

// The tree is built aside and put in place once it is complete, so a damaged record raises with
// the formula still as it was. Without a record the tree becomes empty.
void TDataValueFormula::LoadFromRecord(const TCell* record) {
  std::unique_ptr<TCustomFormulaItem> root;
  if (record) {
    CheckDSRecordCell(record);
    TObjMaker maker(const_cast<PCell>(record), false);
    TDataFormulaLoader loader{*this, maker};
    root = loader.Node(0);
  }
  Root = std::move(root);
  // The source text follows the tree, so that setting that text again is recognised as no change.
  try {
    Text = GetText();
  } catch (const Exception&) {
    Text.clear();  // an address with no text: the next SetText parses whatever it is given
  }
  try {
    Validate();
  } catch (const Exception&) {
    // A stored formula whose attributes or variables vanished still loads; it stays not valid.
  }
}

// ---- filters ----

std::unique_ptr<TOMVarAddr> TDSFilter::FindVariable(std::string_view name) const {
  const TOMVarAddr* address = Vars ? Vars->FindByName(name) : nullptr;
  if (!address) return nullptr;
  auto copy = std::make_unique<TOMVarAddr>();
  copy->Assign(*address);
  return copy;
}

// The flag is cleared before the framework runs, so an error halfway cannot leave the filter valid
// with a partly prepared tree.
void TDSFilter::PrepareAll() {
  Valid = false;
  TDataValueFormula::PrepareAll();
}

// Valid is set as the last step, so any raise on the way leaves it false. An empty formula has no
// result class to test and is valid.
void TDSFilter::Validate() {
  Valid = false;
  TDataValueFormula::Validate();
  if (Root) {
    const TAtomClass* result = GetResultClass();
    if (!result || !result->InheritsFrom(TAtomLogic::Class)) RaiseKxError(kDSFilterNotLogic);
  }
  Valid = true;
}

// An operator that is switched off or already answered becomes true: with the first comparison of
// "a = 1 and b = 2" handled, the second decides alone. An operand that is switched off is left as
// it is and the getter is not asked.
void TDSFilter::EvaluateItem(TCustomFormulaItem& formulaItem) {
  TDataFormulaItem& item = DataItemOf(formulaItem);
  if (!item.Active || item.Handled) {
    if (item.Kind == TCustomFormulaItem::kOperator) item.SetValue(TAtomLogic::CreateValue(true));
    return;
  }
  if (!item.IsOperator() && item.Ref) {
    if (!ValueGetter) RaiseKxError(kFormulaEvaluationError);
    item.SetValue(ValueGetter(*item.Ref, item.OutFunc));
  }
  TDataValueFormula::EvaluateItem(item);
}

// A filter that is empty or not valid lets everything through. Once it is valid, a result that is
// missing or not logical counts as false.
bool TDSFilter::Check() {
  if (!Root || !Valid) return true;
  const auto* result = dynamic_cast<const TAtomLogic*>(GetResult());
  return result && result->GetValue();
}

}  // namespace kx
