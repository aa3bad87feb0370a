// The outgoing members as the data engine reaches them: made by their stored numbers, fed with the
// slot it reads and the parameter values it is given, over objects and lists of a started engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/data_engine.h"
#include "functionals/tests/out_member_fixture.h"

namespace kx::testing {
namespace {

// Stores two objects inside one Modify, then opens them again by number inside a Read and sends
// each attribute through a member chosen by number, comparing the text that comes back. The Read
// needs what the Modify stored, so the two blocks must keep this order. One lambda turns a missing
// view into "none", which lets the table of expectations tell a refused read from an empty text.
class OutMembersThroughTheEngine : public OutMemberSessionFixture {};

TEST_F(OutMembersThroughTheEngine, ReadsByStoredNumbers) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10), reg = NewObject(d.Register, 11);
    Write(*doc, kDocSum, TAtomFloat::CreateValue(5));
    // The elements hold 10, 20 and 30, so the text of a read tells which element it came from.
    for (int element = 1; element <= 3; ++element) Write(*doc, kDocLines, TAtomFloat::CreateValue(element * 10), element);
    std::unique_ptr<TCustomVal> rates = reg->GetAttrVal(kRegisterRates, 0);
    auto& list = dynamic_cast<TListVal&>(*rates);
    // Values are a hundred times their keys, so a member that returns a key (1 or 3) cannot be
    // mistaken for one that returns a value (100 or 300).
    for (int key = 1; key <= 3; ++key) list.Insert(TAtomFloat::CreateValue(key).get(), *TAtomFloat::CreateValue(key * 100));
    reg->WriteValue(kRegisterRates, 0, rates.get());
  });
  Read([&] {
    TDataEngine& engine = SessionDataEngine();
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10), reg = TStructValEx::CreateById(11);
    const auto read = [&](TStructValEx& object, int32_t ida, int32_t element, int32_t number, TAtomValue* far) {
      std::unique_ptr<TCustomVal> value = engine.ReadThroughOutFunc(object, ida, element, number, nullptr, far);
      return value ? value->GetText() : std::string("none");
    };
    std::unique_ptr<TAtomValue> two = TAtomFloat::CreateValue(2), three = TAtomFloat::CreateValue(3),
                                half = TAtomFloat::CreateValue(2.5L), ten = TAtomFloat::CreateValue(10);
    EXPECT_EQ(read(*doc, kDocSum, 0, 12, nullptr), "6");
    EXPECT_EQ(read(*doc, kDocSum, 0, 13, nullptr), "4");
    EXPECT_EQ(read(*doc, kDocSum, 0, 10, nullptr), TAtomLogic::CreateValue(false)->GetText());
    EXPECT_EQ(read(*doc, kDocSum, 0, 20, nullptr), TAtomLogic::CreateValue(true)->GetText());
    // The call names element 1, yet 20 is the value of element 2: the far number picks the
    // element, and 2.5 does not reach element 3.
    EXPECT_EQ(read(*doc, kDocLines, 1, 102, half.get()), "20");
    EXPECT_EQ(read(*reg, kRegisterRates, 0, 8, nullptr), "3");
    EXPECT_EQ(read(*reg, kRegisterRates, 0, 28, nullptr), "300");
    EXPECT_EQ(read(*reg, kRegisterRates, 0, 66, nullptr), "1");
    EXPECT_EQ(read(*reg, kRegisterRates, 0, 57, three.get()), "3");
    EXPECT_EQ(read(*reg, kRegisterRates, 0, 26, two.get()), "200");
    // For key 2 this member gives 100, the element of key 1, where 26 gives 200 for the same key.
    EXPECT_EQ(read(*reg, kRegisterRates, 0, 15, two.get()), "100");
    EXPECT_EQ(read(*reg, kRegisterRates, 0, 15, ten.get()), "300");  // above every key: the last element
    // Key 10 is not in the list, and unlike 15 this member falls back to no other element.
    EXPECT_EQ(read(*reg, kRegisterRates, 0, 26, ten.get()), "none");
  });
}

}  // namespace
}  // namespace kx::testing
