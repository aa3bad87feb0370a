// Data value formulas and the data-source filter: reference operands with their escapes and outgoing
// functions, the messages of unresolved operands, the logical-result rule, deactivated conditions, the
// record form both ways (a vanished attribute still loads, damaged records change nothing) and rebinding.
#include "scenario/data_value_formula.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "functionals/out_equal_funcs.h"
#include "objmodel/func_manager.h"
#include "objmodel/om_entities.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "scenario/om_value.h"
#include "scenario/sc_variables.h"
#include "scenario/tests/om_fixture.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

// Converts table texts at run time, because a string_view held in a case struct cannot take the
// _cp literal suffix. Formula texts and expected messages are both compared in code page 1251.
std::string FormulaCp(std::string_view utf8) { return platform::Utf8ToCp1251(utf8); }

// Runs filters against an in-memory object model. Instead of a real object, the getter answers
// from Numbers and Texts, so a test sets the values by attribute ID and then calls Check.
class DataFormulaTest : public ::testing::Test {
 protected:
  // The cell classes, value class and function manager are registered before Prepare and before a
  // test builds its first formula. TearDown clears the function manager singleton, so its
  // registrations do not carry over to the next test.
  void SetUp() override {
    RegisterAtomCellClasses();
    RegisterOMValueClass();
    TFuncManager::Instance().RegisterStandardClasses();
    // Outgoing function 3 of the standard order.
    TFuncManager::Instance().BindClass(kFuncKindOutgoing, TOutFunc_AtomEqualContext::StaticClass());
    TDeclaration& d = *fx.td.Decl;
    Sum = kx::testing::AddTestAttr(*fx.Order, "Сумма"_cp, d.Types().GetNumberType());
    // The bar also separates an attribute name from its outgoing function number, so this
    // attribute can be named in a formula only with the escape "\|".
    Bar = kx::testing::AddTestAttr(*fx.Order, "a|b", d.Types().GetStringType());
    Dash = kx::testing::AddTestAttr(*fx.Order, "a-b", d.Types().GetNumberType());
    auto var = std::make_unique<TOMGlobalVar>();
    var->Name = "Предел"_cp;
    var->VarType = fx.om.GetType(d.Types().GetNumberType()->IDT);
    fx.om.AddVar(std::move(var));
    // The count taken right after AddVar serves as the ID of the variable just added. Adding
    // another variable before this line would make LimitVar point at the wrong one.
    LimitVar = fx.om.GetVarCount();
    vars.Add(std::make_unique<TOMVarAddr>(LimitVar));
    Prepare(filter);
  }
  void TearDown() override { TFuncManager::Instance().Clear(); }

  // Gives a filter its class, variable list and getter. Names in a text are resolved against
  // these, so a second filter in a test needs its own Prepare before SetText or LoadFromRecord.
  // The filter keeps a pointer to vars and the lambda captures this, so neither may outlive the
  // fixture.
  void Prepare(TDSFilter& f) {
    f.SetClassAddr(std::make_unique<TOMTypeAddr>(fx.Order->IDT));
    f.Vars = &vars;
    f.ValueGetter = [this](const TOMAddr& address, int32_t outFunc) -> std::unique_ptr<TAtomValue> {
      Asked.emplace_back(address.GetText(), outFunc);
      // Variable values are kept under the negated ID so that they cannot collide with attribute
      // IDs in the same map. A variable without an entry yields null, not zero.
      if (const auto* var = dynamic_cast<const TOMVarAddr*>(&address)) return Numbers.count(-var->VarID) ? TAtomFloat::CreateValue(Numbers[-var->VarID]) : nullptr;
      // The cast to a reference throws std::bad_cast for an address that is neither variable nor
      // attribute, so an unexpected operand fails the test loudly.
      const auto& attr = dynamic_cast<const TOMAttrAddr&>(address);
      if (Texts.count(attr.IDA)) return TAtomString::CreateValue(Texts[attr.IDA]);
      // Reached when Texts has no entry for the attribute. An attribute missing from Numbers too
      // is answered as 0, because operator[] inserts a zero.
      return TAtomFloat::CreateValue(Numbers[attr.IDA]);
    };
  }
  // Sets the text and validates it.
  void Use(std::string_view text) {
    // Parsing and validating are separate steps: SetText accepts a formula with a numeric result,
    // and Validate is what refuses it.
    filter.SetText(text);
    filter.Validate();
  }

  test::TOMFixture fx;
  TAttr* Sum = nullptr;
  TAttr* Bar = nullptr;
  TAttr* Dash = nullptr;
  int32_t LimitVar = 0;
  TSCVarList vars;
  TDSFilter filter;
  std::map<int32_t, long double> Numbers;  // by IDA; variables under -VarID
  std::map<int32_t, std::string> Texts;    // by IDA
  // One entry per getter call, with the address text and the outgoing function number. Tests clear
  // it just before Check to see only the requests of that evaluation.
  std::vector<std::pair<std::string, int32_t>> Asked;
};

TEST_F(DataFormulaTest, ReferencesLiteralsAndVariablesEvaluateThroughTheGetter) {
  Numbers[-LimitVar] = 100;
  Texts[fx.OrderName->IDA] = "Иван"_cp;
  struct Case {
    std::string_view Text;
    long double SumValue;
    bool Expected;
  };
  // In the fifth case Сумма is 1, so the "not" gives false, and Имя is "Иван" rather than "x", so
  // the whole "or" is false. In the last case a-b has no stored number, so the getter answers 0
  // and the comparison holds; the 3 goes to Сумма and plays no part.
  const Case cases[] = {
      {"%{Сумма} > 10", 15, true},
      {"%{Сумма} > 10", 5, false},
      {"%{Имя} = \"Иван\" and %{Сумма} < ${Предел}", 50, true},
      {"%{Имя} = \"Иван\" and %{Сумма} < ${Предел}", 150, false},
      {"not (%{Сумма} = 1) or %{Имя} = \"x\"", 1, false},
      {"%{a-b} = 0", 3, true},  // an operator name inside the braces does not split the reference
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text));
    Numbers[Sum->IDA] = c.SumValue;
    Use(FormulaCp(c.Text));
    EXPECT_TRUE(filter.IsValid());
    EXPECT_EQ(filter.Check(), c.Expected);
  }
}

// The getter returns 7 whatever function number it is given, so the logged number, not the result
// of 7 > 1, proves that the suffix reached it.
TEST_F(DataFormulaTest, BarAndNumberAppliesThatOutgoingFunction) {
  Numbers[Sum->IDA] = 7;
  Use("%{Сумма|3} > 1"_cp);
  // Drops anything logged while the text was set and validated, so the count below covers Check
  // alone.
  Asked.clear();
  EXPECT_TRUE(filter.Check());
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].second, 3);
  EXPECT_EQ(filter.GetText(), "%{Сумма|3} > 1"_cp);
}

TEST_F(DataFormulaTest, UnresolvedOperandsRaiseTheirMessagesAndKeepThePreviousFormula) {
  Use("%{Сумма} > 1"_cp);
  // The first four texts are malformed and share one syntax message. The last two are well formed
  // but name something that does not exist, and their messages quote the name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"%{Сумма|abc} > 1", "Ошибка в синтаксисе"},
      {"%{Сумма|} > 1", "Ошибка в синтаксисе"},
      {"%{Сумма > 1", "Ошибка в синтаксисе"},
      {"%{} > 1", "Ошибка в синтаксисе"},
      {"%{Нет} > 1", "Не найден атрибут \"Нет\""},
      {"${Нет} = 1", "Не найдена переменная \"Нет\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(MessageOf([&] { filter.SetText(FormulaCp(text)); }),
              FormulaCp(message));
    // The failed SetText must leave the earlier formula whole. The same filter goes through all
    // the cases, so damage done by one would also show in the next.
    EXPECT_EQ(filter.GetText(), "%{Сумма} > 1"_cp);
  }
}

TEST_F(DataFormulaTest, PathWithBarIsWrittenEscapedAndReadsBack) {
  Texts[Bar->IDA] = "v";
  Use(R"(%{a\|b} = "v")");
  EXPECT_TRUE(filter.Check());
  EXPECT_EQ(filter.GetText(), R"(%{a\|b} = "v")");
  // The root is the "=" operator and its left child is the attribute operand. Checking the ID
  // shows that the escaped text was resolved to the attribute a|b and not merely kept as text.
  const auto* ref = dynamic_cast<const TOMAttrAddr*>(
      static_cast<TDataFormulaItem*>(filter.GetRoot()->Left.get())->GetRef());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->IDA, Bar->IDA);
  TDSFilter again;
  Prepare(again);
  again.SetText(filter.GetText());
  EXPECT_EQ(again.GetText(), filter.GetText());
}

TEST_F(DataFormulaTest, NumberValuedFilterFailsValidationAndPassesEverything) {
  // SetText takes the formula although it yields a number; the refusal comes only from Validate.
  filter.SetText("%{Сумма} + 2"_cp);
  EXPECT_EQ(MessageOf([&] { filter.Validate(); }), "Результат фильтра не логика"_cp);
  EXPECT_FALSE(filter.IsValid());
  Numbers[Sum->IDA] = 0;
  // The formula is worth 0 + 2 = 2, which is no logical answer. Check then lets the object pass
  // instead of rejecting it.
  EXPECT_TRUE(filter.Check());
  // An empty filter passes too, and is valid.
  filter.SetText("");
  filter.Validate();
  EXPECT_TRUE(filter.IsValid());
  EXPECT_TRUE(filter.Check());
}

TEST_F(DataFormulaTest, DeactivatedConditionCountsAsTrueWithoutBeingRemoved) {
  Numbers[Sum->IDA] = 5;
  Texts[fx.OrderName->IDA] = "x";
  Use("%{Сумма} > 10 and %{Имя} = \"x\""_cp);
  EXPECT_FALSE(filter.Check());
  // A raw pointer into the tree that the filter owns. It stays usable here because the formula is
  // not replaced between the two SetActive calls.
  auto* left = static_cast<TDataFormulaItem*>(filter.GetRoot()->Left.get());
  // With Сумма at 5, "5 > 10" is false and makes the whole "and" false. Once inactive, the
  // condition counts as true and the name comparison decides alone.
  left->SetActive(false);
  // SetActive reaches down to the operands of the condition, not just the operator item it is
  // called on.
  EXPECT_FALSE(static_cast<TDataFormulaItem*>(left->Left.get())->Active);
  EXPECT_TRUE(filter.Check());
  EXPECT_EQ(filter.GetText(), "%{Сумма} > 10 and %{Имя} = \"x\""_cp);
  left->SetActive(true);
  EXPECT_FALSE(filter.Check());
}

TEST_F(DataFormulaTest, RecordAndTextRoundTrip) {
  Use("not (%{Сумма|3} >= ${Предел}) and (%{Имя} <> \"а б\" or %{a\\|b} = \"\")"_cp);
  TCellPtr record(filter.SaveToRecord());
  ASSERT_NE(record, nullptr);
  TDSFilter loaded;
  Prepare(loaded);
  loaded.LoadFromRecord(record.get());
  EXPECT_TRUE(loaded.IsValid());
  EXPECT_EQ(loaded.GetText(), filter.GetText());
  TCellPtr again(loaded.SaveToRecord());
  EXPECT_TRUE(CellsEqual(again.get(), record.get()));
  // The same answers for the same object.
  Numbers[Sum->IDA] = 1;
  Numbers[-LimitVar] = 2;
  Texts[fx.OrderName->IDA] = "а б"_cp;
  Texts[Bar->IDA] = "";
  EXPECT_TRUE(filter.Check());
  EXPECT_TRUE(loaded.Check());
  Texts[Bar->IDA] = "z";
  EXPECT_FALSE(filter.Check());
  EXPECT_FALSE(loaded.Check());
  // The named values of the root: an operator with its operation and brackets flag.
  TObjMaker maker(record.get(), false);
  // Field 1 of an item record holds its named values. Its children are in field 2, the left one
  // under 1 and the right one under 2.
  maker.Enter(1);
  EXPECT_EQ(ReadIntCell(TComponentSaver::FindValue(maker, "AType")), 1);
  EXPECT_EQ(ReadStrCell(TComponentSaver::FindValue(maker, "Operation")), "and");
  // The empty formula has no record, and loading none empties a formula.
  TDSFilter empty;
  EXPECT_EQ(empty.SaveToRecord(), nullptr);
  loaded.LoadFromRecord(nullptr);
  EXPECT_EQ(loaded.GetRoot(), nullptr);
  EXPECT_TRUE(loaded.Check());
}

// The tree has to be assembled from items because SetText would refuse a name it cannot find.
// Loading is more lenient: the formula is kept but marked invalid, and only Validate raises the
// message.
TEST_F(DataFormulaTest, StoredFilterWhoseAttributeVanishedStillLoads) {
  // "%{vanished} > 1", built by hand with an attribute the class does not have.
  auto root = std::make_unique<TDataFormulaItem>();
  root->Kind = TCustomFormulaItem::kOperator;
  root->Operator = filter.FindOperator(">");
  auto left = std::make_unique<TDataFormulaItem>();
  left->SetRef(std::make_unique<TOMAttrAddr>(fx.Order->IDT, 999, 0));
  auto right = std::make_unique<TDataFormulaItem>();
  right->SetValue(TAtomFloat::CreateValue(1));
  root->SetLeft(std::move(left));
  root->SetRight(std::move(right));
  filter.SetRoot(std::move(root));
  TCellPtr record(filter.SaveToRecord());
  TDSFilter loaded;
  Prepare(loaded);
  EXPECT_NO_THROW(loaded.LoadFromRecord(record.get()));
  EXPECT_NE(loaded.GetRoot(), nullptr);
  EXPECT_FALSE(loaded.IsValid());
  Asked.clear();
  // An invalid filter passes the object without evaluating anything, which the empty request log
  // confirms.
  EXPECT_TRUE(loaded.Check());
  EXPECT_TRUE(Asked.empty());
  // rfind with position 0 tests for a prefix. Only the start of the message is fixed, since the
  // attribute has no name to quote.
  EXPECT_EQ(MessageOf([&] { loaded.Validate(); }).rfind("Не найден атрибут \""_cp, 0), 0u);
}

TEST_F(DataFormulaTest, ReferenceThatIsNeitherAttributeNorVariableCannotBeWritten) {
  Use("%{Сумма} > 1"_cp);
  // A class address is accepted as a reference in the tree, but the text form has notations only
  // for attributes, %{...}, and variables, ${...}. GetText therefore raises instead of writing
  // something that could not be read back.
  static_cast<TDataFormulaItem*>(filter.GetRoot()->Left.get())->SetRef(std::make_unique<TOMTypeAddr>(fx.Order->IDT));
  EXPECT_EQ(MessageOf([&] { filter.GetText(); }), "Неверный адрес"_cp);
}

// A record cell made by the callback on a fresh maker.
template <class F>
TCellPtr MakeFormulaRecord(F&& fill) {
  TObjMaker maker;
  fill(maker);
  // The callback may finish at an inner level, as the deep nesting case below does, so the
  // extraction must not depend on the maker being back at the top.
  return TCellPtr(maker.ExtractObject(true));
}

TEST_F(DataFormulaTest, DamagedRecordsRaiseAndChangeNothing) {
  Use("%{Сумма} > 1"_cp);
  // Writes the named values of the item at the current level and returns to that level, so the
  // caller can go on to add children in field 2. Type 1 is an operator and type 0 an operand.
  auto named = [](TObjMaker& m, int32_t type, std::string_view operation) {
    m.Enter(1);
    TComponentSaver::StoreValue(m, "AType", MakeIntCell(type));
    if (!operation.empty()) TComponentSaver::StoreValue(m, "Operation", MakeStrCell(operation));
    m.Leave();
  };
  std::vector<std::pair<std::string, TCellPtr>> cases;
  cases.emplace_back("not a record", TCellPtr(MakeIntCell(5)));
  cases.emplace_back("item type 5", MakeFormulaRecord([&](TObjMaker& m) { named(m, 5, ""); }));
  cases.emplace_back("operator without children", MakeFormulaRecord([&](TObjMaker& m) { named(m, 1, ">"); }));
  // Both children are present here, which leaves the operation name as the reason for refusal
  // rather than a missing operand.
  cases.emplace_back("unknown operation", MakeFormulaRecord([&](TObjMaker& m) {
                       named(m, 1, "??");
                       m.Enter(2);
                       m.Enter(1);
                       named(m, 0, "");
                       m.Leave();
                       m.Enter(2);
                       named(m, 0, "");
                       m.Leave();
                       m.Leave();
                     }));
  cases.emplace_back("address that is a number", MakeFormulaRecord([&](TObjMaker& m) {
                       named(m, 0, "");
                       m.Enter(1);
                       TComponentSaver::StoreValue(m, "Addr", MakeIntCell(7));
                       m.Leave();
                     }));
  cases.emplace_back("named values missing", MakeFormulaRecord([&](TObjMaker& m) { m.SetInt(3, 1); }));
  cases.emplace_back("nested too deep", MakeFormulaRecord([&](TObjMaker& m) {
                       // Each round adds a "not" item with a plain left child and continues in its
                       // right child, so the record is 260 operators deep. If the loader's nesting
                       // limit were raised beyond that, the loop count would have to grow with it.
                       for (int i = 0; i < 260; ++i) {
                         named(m, 1, "not");
                         m.Enter(2);
                         m.Enter(1);
                         named(m, 0, "");
                         m.Leave();
                         m.Enter(2);
                       }
                       named(m, 0, "");
                     }));
  for (const auto& [what, record] : cases) {
    SCOPED_TRACE(what);
    // One filter takes the records in turn, so the checks below prove after each refusal that the
    // formula and its validity are still those set at the start.
    const std::string message = MessageOf([&] { filter.LoadFromRecord(record.get()); });
    EXPECT_EQ(message.rfind("Повреждена запись источника данных: "_cp, 0), 0u) << message;
    EXPECT_EQ(filter.GetText(), "%{Сумма} > 1"_cp);
    EXPECT_TRUE(filter.IsValid());
  }
}

// Rebind returns whether it changed something: false while the reference already names the
// formula's class, true after the class is switched, and false again on the repeated call.
TEST_F(DataFormulaTest, RebindMovesAttributeReferencesToTheFormulasClass) {
  Use("%{Сумма} > 1"_cp);
  EXPECT_FALSE(filter.Rebind());
  filter.SetClassAddr(std::make_unique<TOMTypeAddr>(fx.SubOrder->IDT));
  EXPECT_TRUE(filter.Rebind());
  const auto* ref = dynamic_cast<const TOMAttrAddr*>(static_cast<TDataFormulaItem*>(filter.GetRoot()->Left.get())->GetRef());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->IDT, fx.SubOrder->IDT);
  EXPECT_FALSE(filter.Rebind());
}

TEST_F(DataFormulaTest, EveryFlippedByteOfARecordIsRefusedOrLoadsIntoARecordThatRoundTrips) {
  Use("not (%{Сумма|3} >= ${Предел}) and %{Имя} <> \"а\""_cp);
  TCellPtr record(filter.SaveToRecord());
  const std::string bytes(reinterpret_cast<const char*>(record.get()), GetCellSize(record.get()));
  int refused = 0, loaded = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Flips the lowest bit, the highest bit and all the bits of the byte. For example, 0x41
    // becomes 0x40, 0xC1 and 0xBE.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ flip);
      TDSFilter target;
      Prepare(target);
      // Gives the target a known formula first, so that a refused load can be shown to leave it
      // untouched.
      target.SetText("%{Сумма} > 1"_cp);
      const std::string before = target.GetText();
      TCellPtr cell;
      // A cell whose header no longer states its size is refused by the stream it comes from; the
      // container checks come next, as a record from the twin gets them.
      if (CellSizeOfHeader(ReadCellHeader(damaged.data())) != damaged.size()) {
        ++refused;
        continue;
      }
      try {
        CheckObjectBlock(damaged.data(), damaged.size());
      } catch (const EKxException&) {
        ++refused;
        continue;
      }
      cell = TCellPtr(CloneCell(reinterpret_cast<const TCell*>(damaged.data())));
      try {
        target.LoadFromRecord(cell.get());
      } catch (const EKxException&) {
        ++refused;
        EXPECT_EQ(target.GetText(), before) << i;
        continue;
      }
      ++loaded;
      // A damaged record that loads may mean a different formula, so it is not compared with the
      // original. What must hold is that saving, loading and saving again gives equal cells.
      TCellPtr saved(target.SaveToRecord());
      TDSFilter again;
      Prepare(again);
      again.LoadFromRecord(saved.get());
      TCellPtr savedAgain(again.SaveToRecord());
      EXPECT_TRUE(CellsEqual(saved.get(), savedAgain.get())) << i;
    }
  }
  // Both counts must be above zero; otherwise one of the two branches would have gone untested
  // without notice.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace kx
