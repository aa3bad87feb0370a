// What the login plugin's client takes from a server reply and a desktop list: damaged replies and
// lists give clear errors, never a guess.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/obj_maker.h"
#include "platform/tests/error_text.h"
#include "scenario/app_login_plugin.h"
#include "scenario/transport.h"

namespace kx::testing {
namespace {

// Checks how a login reply and a desktop list are read, without a server: each case is built in
// memory and the exact error text is compared. Fields 1 and 2 of a reply are required integers,
// and the kind must lie within 0 to 3. Fields 3 and 4 may be missing, but a present one of the
// wrong type is refused.
TEST(AppLoginReply, AReplyWithMissingOrWronglyTypedFieldsIsRefused) {
  // Each case adds the number of the offending field, so the error must name the right one.
  const std::string badField = "Неверный ответ сервера авторизации: поле "_cp.data();
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> fill;
    std::string error;  // "" when it reads
  } cases[] = {
      {"whole", [](TObjMaker& r) { r.SetInt(1, 7); r.SetInt(2, 1); r.SetInt(3, int32_t(kBuildStamp)); r.SetStr(4, "x"); }, ""},
      {"no stamp, no list", [](TObjMaker& r) { r.SetInt(1, 7); r.SetInt(2, 3); }, ""},
      {"no IDO", [](TObjMaker& r) { r.SetInt(2, 1); }, badField + "1"},
      {"IDO as text", [](TObjMaker& r) { r.SetStr(1, "7"); r.SetInt(2, 1); }, badField + "1"},
      {"no kind", [](TObjMaker& r) { r.SetInt(1, 7); }, badField + "2"},
      {"kind as a flag", [](TObjMaker& r) { r.SetInt(1, 7); r.SetBool(2, true); }, badField + "2"},
      {"kind 4", [](TObjMaker& r) { r.SetInt(1, 7); r.SetInt(2, 4); }, std::string(kUnknownUserType)},
      {"kind -1", [](TObjMaker& r) { r.SetInt(1, 7); r.SetInt(2, -1); }, std::string(kUnknownUserType)},
      {"stamp as text", [](TObjMaker& r) { r.SetInt(1, 7); r.SetInt(2, 0); r.SetStr(3, "x"); }, badField + "3"},
      {"list as a number", [](TObjMaker& r) { r.SetInt(1, 7); r.SetInt(2, 0); r.SetInt(3, 1); r.SetInt(4, 5); },
       badField + "4"},
  };
  for (const TCase& c : cases) {
    // A new reply for each case, so that a field set by one cannot fill a gap in the next.
    TObjMaker reply;
    c.fill(reply);
    EXPECT_EQ(MessageOf([&] { ReadLoginReply(reply); }), c.error.empty() ? "<nothing raised>" : c.error) << c.what;
  }
  TObjMaker whole;
  whole.SetInt(1, -2);
  whole.SetInt(2, 2);
  whole.SetStr(4, "list");
  const TLoginReply read = ReadLoginReply(whole);
  // The number travels signed and is read as unsigned: -2 becomes 4294967294.
  EXPECT_EQ(read.UserIDO, 0xFFFFFFFEu);
  EXPECT_EQ(read.UserKind, 2);
  EXPECT_EQ(read.BuildStamp, 0u) << "no stamp reads as another build";
  EXPECT_EQ(read.DesktopList, "list");
}

// Blanks and quotes around an entry are dropped, while its letters keep their case. A blank list
// has no entries.
TEST(AppLoginReply, DesktopListsSplitIntoGUIDsAndRefuseAnythingElse) {
  const std::string a = "0123456789abcdef0123456789ABCDEF";
  const std::string b = "FEDCBA9876543210FEDCBA9876543210";
  struct TCase {
    std::string list;
    std::vector<std::string> entries;
  } good[] = {
      {"", {}}, {"  ", {}}, {a, {a}}, {a + "," + b, {a, b}}, {" " + a + " , \"" + b + "\"", {a, b}},
  };
  for (const TCase& c : good) EXPECT_EQ(SplitDesktopList(c.list), c.entries) << c.list;
  // The error quotes the faulty entry, not the list, even when a good one precedes it. A comma at
  // either end makes an empty entry, which is refused; 33 or 31 digits, braces and a "G" are
  // refused as well.
  const struct {
    std::string list;
    std::string entry;
  } bad[] = {
      {"xyz", "xyz"}, {a + ",", ""}, {"," + a, ""}, {a + "0", a + "0"}, {a.substr(1), a.substr(1)},
      {"{01234567-89AB-CDEF-0123-456789ABCDEF}", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {a + ",0123456789abcdef0123456789ABCDEG", "0123456789abcdef0123456789ABCDEG"},
  };
  for (const auto& c : bad)
    EXPECT_EQ(MessageOf([&] { SplitDesktopList(c.list); }),
              "Неверный идентификатор рабочего стола: \""_cp.data() + c.entry + "\"")
        << c.list;
}

}  // namespace
}  // namespace kx::testing
