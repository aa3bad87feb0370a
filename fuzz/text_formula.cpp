// Text formulas: any text is parsed without a crash; a text that parses prints into a text that parses
// into the same tree, and printing that again gives the same text. A refused text leaves no tree.
#include <cstdint>
#include <string>

#include "functionals/text_formula.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

// The tree fully bracketed, with "[...]" around items written in parentheses.
std::string FormulaTreeText(const TCustomFormulaItem* item) {
  if (!item) return "<none>";
  std::string s;
  if (!item->IsOperator())
    s = "{" + item->Text + "}";
  else
    s = "(" + FormulaTreeText(item->Left.get()) + " " + item->Operator->Name + " " + FormulaTreeText(item->Right.get()) + ")";
  return item->Parenthesised ? "[" + s + "]" : s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::Bytes(data, size));
  TAtomValueFormula first;
  try {
    first.SetText(text);
  } catch (const EFormulaParse&) {
    KX_FUZZ_CHECK(first.GetRoot() == nullptr);
    return 0;
  }
  const std::string printed = first.GetText();
  TAtomValueFormula second;
  try {
    second.SetText(printed);
  } catch (const EFormulaParse&) {
    fuzz::Fail("a printed formula is refused");
  }
  KX_FUZZ_CHECK(FormulaTreeText(second.GetRoot()) == FormulaTreeText(first.GetRoot()));
  KX_FUZZ_CHECK(second.GetText() == printed);
  return 0;
}
