/*
 * Checks which atom class CreateAtomFromText picks for a text, what the new atom writes back, and
 * which texts make it raise.
 */
#include <gtest/gtest.h>

#include "foundation/conversion.h"
#include "foundation/text.h"
#include "values/atoms.h"
#include "values/date_atoms.h"

namespace kx {
namespace {

TEST(CreateAtomFromText, GuessesTheKindInOrder) {
  // An empty `back` skips the text check, as for "" and the date with a two-digit year. Capital
  // "ДА" is expected to stay a string although "нет" is logic.
  struct Case {
    std::string_view text;
    const TAtomClass* kind;
    std::string_view back;
  } cases[] = {{"3.5", &TAtomFloat::Class, "3,5"},
               {"-12", &TAtomFloat::Class, "-12"},
               {"3,25", &TAtomFloat::Class, "3,25"},
               {"нет"_cp, &TAtomLogic::Class, "false"},
               {" Y ", &TAtomLogic::Class, "true"},
               {"abc", &TAtomString::Class, "abc"},
               {"", &TAtomString::Class, ""},
               {"ДА"_cp, &TAtomString::Class, "ДА"_cp},
               {"14:45", &TAtomTime::Class, "14:45:0"},
               {"14:45:30", &TAtomTime::Class, "14:45:30"},
               {"01.02.2024", &TAtomDate::Class, "1.2.2024"},
               {"01.02.24", &TAtomDate::Class, ""}};
  for (const Case& c : cases) {
    auto atom = CreateAtomFromText(c.text);
    ASSERT_TRUE(atom) << c.text;
    EXPECT_EQ(&atom->AtomClass(), c.kind) << c.text;
    if (!c.back.empty()) {
      EXPECT_EQ(atom->GetText(), c.back) << c.text;
    }
    // Holds for "" too: an atom made from an empty text counts as filled.
    EXPECT_FALSE(atom->IsEmpty()) << c.text;
  }
}

TEST(CreateAtomFromText, FloatGuessesThatDoNotReadFail) {
  // The float test matches at the start only, so these are taken as floats and fail to read.
  for (const char* text : {"12abc", "1.2.2024", "7:5"}) EXPECT_THROW(CreateAtomFromText(text), EConvertError) << text;
}

}  // namespace
}  // namespace kx
