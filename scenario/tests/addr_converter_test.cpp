// The address converter: UID forms and readable texts of type, attribute and form addresses, the way
// back into current numbering, and the errors of both directions.
#include "scenario/addr_converter.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "objmodel/om_forms.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/om_fixture.h"

namespace kx {
namespace {

// Gives the message of the EKxException that f raises. The fixed text for no exception matches no
// expected message, so a missing error fails the comparison; exceptions of other types pass
// through to the test framework.
std::string ConverterError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "(no error)";
}

class AddrConverterTest : public ::testing::Test {
 protected:
  test::TOMFixture fx;
};

// Each address goes to UID form and back and must equal the original, which shows that the
// conversion loses nothing, even the last step that the text leaves out.
TEST_F(AddrConverterTest, UIDFormsCarryUIDsAndReadableTextsAndComeBack) {
  TOMTypeAddr type(fx.Order->IDT);
  type.AddStep(fx.OrderClient->IDA, 2);
  type.AddStep(fx.Phone->IDA, 0);  // not a relation base: no text of its own
  TOMAttrAddr relation(fx.Order->IDT, fx.OrderX->IDA, 0);
  TOMAttrAddr element(fx.Order->IDT, fx.Phone->IDA, 3);
  // The step goes into Path, ahead of the final attribute given to the constructor, so the
  // expected text has the client before the phone. The 3 belongs to the phone; the step's 0 is not
  // printed.
  element.AddStep(fx.OrderClient->IDA, 0);
  struct TCase {
    const TOMAddr* Address;
    std::string_view Text;
  };
  const std::vector<TCase> cases = {
      {&type, "\"Заказ\"-\"Клиент\":2"_cp},
      {&relation, "\"Заказ\".@\"X(1)\""_cp},
      {&element, "\"Заказ\"-\"Клиент\".\"Телефон\":3"_cp},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TOMAddr> uid = TAddrConverter::ToUIDForm(*c.Address);
    EXPECT_TRUE(uid->IsText);
    EXPECT_EQ(uid->Text, c.Text);
    std::unique_ptr<TOMAddr> back = TAddrConverter::FromUIDForm(*uid);
    // Coming back also drops the text and its flag, so the result is an ordinary address again.
    EXPECT_FALSE(back->IsText);
    EXPECT_TRUE(back->Text.empty());
    EXPECT_TRUE(TCustomValue::IsEqual(back.get(), c.Address)) << c.Text << " -> " << back->GetText();
  }
  // The numbers really are UIDs.
  std::unique_ptr<TOMAddr> uid = TAddrConverter::ToUIDForm(element);
  // The cast relies on ToUIDForm returning the same address class that it was given.
  const auto& converted = static_cast<const TOMAttrAddr&>(*uid);
  EXPECT_EQ(converted.IDT, fx.Order->UID);
  EXPECT_EQ(converted.Path[0].IDA, fx.OrderClient->UID);
  EXPECT_EQ(converted.IDA, fx.Phone->UID);
  // An invalid address gets an empty text.
  std::unique_ptr<TOMAddr> invalid = TAddrConverter::ToUIDForm(TOMAttrAddr(fx.Order->IDT, 0, 0));
  EXPECT_TRUE(invalid->IsText);
  EXPECT_EQ(invalid->Text, "");
}

// A form with a name shows that name in the text; one without falls back to the hex digits of its
// GUID.
TEST_F(AddrConverterTest, FormAddressesNameTheFormOrItsGUIDDigits) {
  TOMType& client = *fx.om.GetType(fx.Client->IDT);
  std::unique_ptr<TOMFormAddr> named = CreateClassForm(client, "Карточка"_cp, ftClass, fkObject);
  std::unique_ptr<TOMFormAddr> nameless = CreateClassForm(client, "", ftClass, fkList);
  std::unique_ptr<TOMAddr> uid = TAddrConverter::ToUIDForm(*named);
  EXPECT_EQ(uid->Text, std::string("Клиент.\"Карточка\""_cp));
  EXPECT_EQ(static_cast<TOMFormAddr&>(*uid).IDT, fx.Client->UID);
  EXPECT_TRUE(TCustomValue::IsEqual(TAddrConverter::FromUIDForm(*uid).get(), named.get()));
  std::unique_ptr<TOMAddr> digits = TAddrConverter::ToUIDForm(*nameless);
  std::string hex;
  // The 16 GUID bytes are taken in memory order, two digits each, which makes 32 digits.
  for (char b : std::string_view(reinterpret_cast<const char*>(&nameless->UIDF), sizeof(TGUID))) {
    char digits[3];
    // The cast to unsigned char keeps a byte such as 0xFF from being sign-extended and printed as
    // more than two digits; the buffer holds two digits and the terminator.
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(b));
    hex += digits;
  }
  EXPECT_EQ(digits->Text, std::string("Клиент.\""_cp) + hex + "\"");
}

TEST_F(AddrConverterTest, WhatCannotBeFoundAgainIsRefused) {
  TOMAttrAddr address(fx.Order->IDT, fx.OrderName->IDA, 0);
  address.AddStep(fx.OrderClient->IDA, 0);
  // With the step in place the path ends in the client's class, so the final attribute has to be
  // one of the client's. This gives a valid address for the cases below to damage.
  address.IDA = fx.ClientName->IDA;
  std::unique_ptr<TOMAddr> uid = TAddrConverter::ToUIDForm(address);
  auto& attr = static_cast<TOMAttrAddr&>(*uid);
  struct TCase {
    const char* What;
    std::function<void(TOMAttrAddr&)> Damage;
    std::string_view Message;
  };
  // Each case spoils one field and leaves the rest valid, so the message can be traced to that
  // field. The last one puts back the order's own name attribute, which exists but not in the
  // class that the step leads to.
  const std::vector<TCase> cases = {
      {"no type with the UID", [](TOMAttrAddr& a) { a.IDT = 99999; }, kNoTypeByUID},
      {"an attribute UID that is a type's", [&](TOMAttrAddr& a) { a.IDA = fx.Client->UID; }, kNoAttrByUID},
      {"a step in another class", [&](TOMAttrAddr& a) { a.Path[0].IDA = fx.Phone->UID; }, kAttrNotInClass},
      {"the final attribute in another class", [&](TOMAttrAddr& a) { a.IDA = fx.OrderName->UID; }, kAttrNotInClass},
  };
  for (const TCase& c : cases) {
    // A fresh copy for each case, so no damage carries over to the next.
    TOMAttrAddr damaged;
    damaged.Assign(attr);
    c.Damage(damaged);
    EXPECT_EQ(ConverterError([&] { TAddrConverter::FromUIDForm(damaged); }), c.Message) << c.What;
  }
  // The type's UID is real and only the form GUID is new, so the search gets as far as the form
  // and fails there.
  TOMFormAddr form(fx.Client->UID, NewGUID());
  form.IsText = true;
  EXPECT_EQ(ConverterError([&] { TAddrConverter::FromUIDForm(form); }), kNoFormByUID);
  // Socket and variable addresses are refused already on the way to UID form.
  EXPECT_EQ(ConverterError([&] { TAddrConverter::ToUIDForm(TOMSocketAddr(32, 5, 1)); }), kUnsupportedAddrKind);
  EXPECT_EQ(ConverterError([&] { TAddrConverter::ToUIDForm(TOMVarAddr(1)); }), kUnsupportedAddrKind);
}

}  // namespace
}  // namespace kx
