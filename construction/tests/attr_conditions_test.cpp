// Attribute conditions: what each answers for attributes of a small model, the IDA list, assigning,
// addresses reaching one attribute by two paths, and addresses that name nothing.
#include "construction/attr_conditions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "construction/tests/scan_bench.h"

namespace kx::testing {

namespace {

// These tests ask attribute conditions about addresses in a small model and compare the answers
// with fixed expectations. The fixture builds the model on a bench; Elem turns a dotted name into
// an element address and Holds evaluates one condition on it. Each test makes its own conditions,
// then checks the plain answer, the answer under NOT, or what a copy keeps. Both types are named
// before either gets attributes, since Владелец points to Узел while Части and Ссылка point to
// Часть.
constexpr const char* kAttrConditionModel =
    "type Часть : 31\n"
    "type Узел : 31\n"
    "in Часть\n"
    "  attr Метка : строка\n"
    "  attr Владелец : Узел rel=1,1,2,1\n"
    "in Узел\n"
    "  attr Имя : строка\n"
    "  attr Массив : строка array=3\n"
    "  attr Список : строка list\n"
    "  attr СписокУ : строка list\n"
    "  attr Части : Часть list rel=1,0,2,2\n"
    "  attr Ссылка : Часть rel=1,0,1,1\n"
    "  attr МассивСписков : строка array=2 list\n";

class AttrConditions : public ::testing::Test {
 protected:
  // СписокУ is written like Список in the model and differs by this option, so the unique key rows
  // for the two lists test the option.
  AttrConditions() : bench(kAttrConditionModel) { bench.Attr("Узел.СписокУ").SetOption(kOptKeyUnique, true); }

  // The type is the text before the dot, and the address starts at that type with no path steps.
  // Element 0 names the attribute as a whole, as the array rows below rely on.
  TElemAddr Elem(const char* typeDotAttr, int32_t elem) const {
    const std::string name(typeDotAttr);
    return TElemAddr(bench.IDT(name.substr(0, name.find('.'))), bench.IDA(typeDotAttr), elem);
  }
  static bool Holds(TCndCustom& condition, TTypeAddr* address) {
    return EvaluateCondition(&condition, address, false);
  }

  TScanBench bench;
};

TEST_F(AttrConditions, TheIDAListSkipsZerosAndAnEmptyListHoldsNothing) {
  TOMC_AttrIDA none(0, 0, 0, 0);
  EXPECT_EQ(none.GetCount(), 0);
  // Positions count from 1 and keep the given order: dropping the middle zero moves 1 from third
  // place to second.
  TOMC_AttrIDA some(std::vector<int32_t>{3, 0, 1});
  ASSERT_EQ(some.GetCount(), 2);
  EXPECT_EQ(some.GetItem(1), 3);
  EXPECT_EQ(some.GetItem(2), 1);

  TElemAddr name = Elem("Узел.Имя", 0);
  TElemAddr object(bench.IDT("Узел"), 3, 0);
  TElemAddr type(bench.IDT("Узел"), 1, 0);
  for (TElemAddr* address : {&name, &object, &type}) {
    EXPECT_FALSE(Holds(none, address));
    none.SetNot(true);
    EXPECT_TRUE(Holds(none, address)) << "NOT over an empty list holds everywhere";
    // The same condition serves the next address, so NOT must go off again or the first check of
    // the next pass would fail.
    none.SetNot(false);
  }
  EXPECT_FALSE(Holds(some, &name));
  EXPECT_TRUE(Holds(some, &object));
  EXPECT_TRUE(Holds(some, &type));
}

TEST_F(AttrConditions, AssigningAnIDAListReplacesItWholeAndCopiesTheNotFlag) {
  TOMC_AttrIDA target{7, 8, 9};
  TOMC_AttrIDA source{3};
  source.SetNot(true);
  target.Assign(source);
  ASSERT_EQ(target.GetCount(), 1);
  EXPECT_EQ(target.GetItem(1), 3);
  EXPECT_TRUE(target.IsNot());
  // A clone made through the class registry is the same condition.
  std::unique_ptr<TCndCustom> clone(CloneCondition(source));
  TElemAddr object(bench.IDT("Узел"), 3, 0);
  // The address names attribute 3, which the list holds, so a false answer proves that the clone
  // took both the number and the NOT flag.
  EXPECT_FALSE(EvaluateCondition(clone.get(), static_cast<TTypeAddr*>(&object), true));
}

TEST_F(AttrConditions, EachKindOfAttributeAnswersForItsAttributes) {
  TOMC_AttrIsList list;
  TOMC_AttrIsEmbedding embedding;
  TOMC_AttrIsUniqueKey_ListOnly uniqueKey;
  TOMC_ElemIsArrayMain arrayMain;
  struct TCase {
    const char* Attr;
    int32_t Elem;
    bool List, Embedding, UniqueKey, ArrayMain;
  };
  // Lists count as unique keys here just when the option is set, and single attributes do without
  // it. Ссылка has a relation too but is no embedding: its third rel number is 1, where Части and
  // Владелец have 2.
  const TCase cases[] = {
      {"Узел.Имя", 0, false, false, true, false},
      {"Узел.Массив", 0, false, false, true, true},
      {"Узел.Массив", 1, false, false, true, false},
      {"Узел.Список", 0, true, false, false, false},
      {"Узел.СписокУ", 0, true, false, true, false},
      {"Узел.Части", 0, true, true, false, false},
      {"Узел.Ссылка", 0, false, false, true, false},
      {"Узел.МассивСписков", 0, true, false, false, true},
      {"Часть.Владелец", 0, false, true, true, false},
  };
  for (const TCase& c : cases) {
    TElemAddr address = Elem(c.Attr, c.Elem);
    SCOPED_TRACE(std::string(c.Attr) + "[" + std::to_string(c.Elem) + "]");
    EXPECT_EQ(Holds(list, &address), c.List);
    EXPECT_EQ(Holds(embedding, &address), c.Embedding);
    EXPECT_EQ(Holds(uniqueKey, &address), c.UniqueKey);
    EXPECT_EQ(Holds(arrayMain, &address), c.ArrayMain);
  }
  // The element condition needs an element address.
  TAttrAddr attrOnly(bench.IDT("Узел"), bench.IDA("Узел.Массив"));
  // The table gives true for this attribute at element 0, so the false comes from the kind of
  // address.
  EXPECT_FALSE(Holds(arrayMain, &attrOnly));
}

TEST_F(AttrConditions, EqualityFollowsThePathToTheSameTypeAndCopiesItsAddressOnAssign) {
  TOMC_AttrIsEqual equal(std::make_unique<TAttrAddr>(bench.IDT("Часть"), bench.IDA("Часть.Метка")));
  TElemAddr direct = Elem("Часть.Метка", 0);
  // From Узел through its reference to Часть: the same attribute by another path.
  TElemAddr viaPath(bench.IDT("Узел"), bench.IDA("Часть.Метка"), 0);
  viaPath.AddStep(bench.IDA("Узел.Ссылка"), 0);
  // The attribute number is that of the match above, but no step leads from Узел to Часть, so the
  // number alone must not be enough.
  TElemAddr otherType(bench.IDT("Узел"), bench.IDA("Часть.Метка"), 0);
  EXPECT_TRUE(Holds(equal, &direct));
  EXPECT_TRUE(Holds(equal, &viaPath));
  EXPECT_FALSE(Holds(equal, &otherType));

  TOMC_AttrIsEqual copy;
  equal.SetNot(true);
  copy.Assign(equal);
  EXPECT_TRUE(copy.IsNot());
  ASSERT_NE(copy.GetAddr(), nullptr);
  // Each condition owns its address, so the copy must hold a second object with the same content.
  EXPECT_NE(copy.GetAddr(), equal.GetAddr());
  EXPECT_FALSE(Holds(copy, &viaPath)) << "NOT of the same attribute";
  EXPECT_TRUE(Holds(copy, &otherType));
  // Without an address nothing is equal.
  equal.SetAddr(nullptr);
  // NOT is still on from the copy check and has to be cleared to see the plain answer.
  equal.SetNot(false);
  EXPECT_FALSE(Holds(equal, &direct));
}

TEST_F(AttrConditions, AnAddressThatNamesNoAttributeHoldsForNone) {
  std::vector<std::unique_ptr<TCndCustom>> conditions;
  // The list holds the very numbers the addresses below use, 99 and 5, so a false answer means the
  // address did not resolve, not that the number was missing.
  conditions.push_back(std::make_unique<TOMC_AttrIDA>(std::vector<int32_t>{99, 5}));
  conditions.push_back(std::make_unique<TOMC_AttrIsEqual>(std::make_unique<TAttrAddr>(bench.IDT("Узел"), 99)));
  conditions.push_back(std::make_unique<TOMC_AttrIsList>());
  conditions.push_back(std::make_unique<TOMC_AttrIsEmbedding>());
  conditions.push_back(std::make_unique<TOMC_AttrIsUniqueKey_ListOnly>());
  conditions.push_back(std::make_unique<TOMC_ElemIsArrayMain>());
  TElemAddr noAttr(bench.IDT("Узел"), 99, 0);
  TElemAddr noType(0, 5, 0);
  TElemAddr beyondTypes(100000, 5, 0);
  TElemAddr badPath(bench.IDT("Узел"), 5, 0);
  // The address itself names attribute 5 of an existing type; the step is what leads nowhere.
  badPath.AddStep(0, 100000);
  for (auto& condition : conditions)
    for (TElemAddr* address : {&noAttr, &noType, &beyondTypes, &badPath})
      EXPECT_FALSE(Holds(*condition, address)) << condition->ClassName();
  // Nor without a published constructor.
  TScopedMetaConstructor none(nullptr);
  TElemAddr name = Elem("Узел.Имя", 0);
  // Index 4 is the unique key condition, by the order of the pushes above. It held for Узел.Имя in
  // the table test.
  EXPECT_FALSE(Holds(*conditions[4], &name));
}

}  // namespace

}  // namespace kx::testing
