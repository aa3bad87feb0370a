// Data errors: the full text with its object, type, attribute and element parts, the domain error, the
// list-uniqueness error, copies, and the session log line of a failed action.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "engine/session_context.h"
#include "engine/tests/test_data_engine.h"
#include "engine/transact_error.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_views.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

// Makes an owning string of a view, so that the expected texts below can be joined with + from
// std::string operands.
std::string Str(std::string_view text) { return std::string(text); }
// Makes a new address on each call, since the errors take theirs over as a unique_ptr and one
// address can't serve two of them.
std::unique_ptr<TAtomValue> ObjectAddress(uint32_t ido) { return TAtomDataAddr::CreateForObject(ido); }
// Expected texts take the address part from the address itself, so these tests don't fix how an
// address is written.
std::string AddressText(uint32_t ido) { return ObjectAddress(ido)->GetText(); }

// An attribute "Цена" whose value type is the class "Товар" (kind 3: not structured, so the caption is
// the plain name).
struct TransactErrorFixture : ::testing::Test {
  TType goods;
  TAttr price;
  // The attribute keeps a plain pointer to goods, and the errors are given a plain pointer to
  // price. Both belong to the fixture, so an error that still uses its attribute must not outlive
  // the test.
  TransactErrorFixture() {
    goods.name = Str("Товар"_cp);
    goods.kind = 3;
    price.Name = Str("Цена"_cp);
    price.AType = &goods;
  }
};

TEST_F(TransactErrorFixture, FullTextGrowsWithTheContextPartsThatAreSet) {
  const std::string object = std::string(kObjectPartText) + AddressText(7);
  const std::string attr = std::string(kAttrPartText) + Str("Цена"_cp);
  // The element number shows only next to an attribute and only when it isn't 0: element 4 without
  // an attribute adds nothing, nor does element 0 with one, while element 3 with the attribute
  // ends the text in "3".
  struct Case {
    const char* name;
    bool withObject;
    bool withAttr;
    int32_t element;
    std::string expected;
  } cases[] = {
      {"text only", false, false, 0, Str("нет места"_cp)},
      {"text only, element without attribute", false, false, 4, Str("нет места"_cp)},
      {"object", true, false, 0, Str("нет места"_cp) + object},
      {"attribute, element 0", false, true, 0, Str("нет места"_cp) + attr},
      {"all", true, true, 3, Str("нет места"_cp) + object + attr + std::string(kElementPartText) + "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ETransactError e(Str("нет места"_cp), c.withObject ? ObjectAddress(7) : nullptr, c.withAttr ? &price : nullptr,
                     c.element, true);
    EXPECT_EQ(e.FullText(), c.expected);
    EXPECT_STREQ(e.what(), Str("нет места"_cp).c_str()) << "the message stays the basic text";
    EXPECT_TRUE(e.Quiet);
  }
  // The short form used by the sessions: text only, not quiet.
  ETransactError plain("сбой");
  EXPECT_EQ(plain.FullText(), "сбой");
  EXPECT_FALSE(plain.Quiet);
}

TEST_F(TransactErrorFixture, SettersRebuildTheTextsUnlessTheUpdateLockIsHeld) {
  ETransactError e(Str("нет места"_cp));
  e.SetAttr(&price);
  EXPECT_EQ(e.FullText(), Str("нет места"_cp) + std::string(kAttrPartText) + Str("Цена"_cp));
  e.SetElement(2);
  EXPECT_EQ(e.FullText(), Str("нет места"_cp) + std::string(kAttrPartText) + Str("Цена"_cp) + std::string(kElementPartText) + "2");

  // Under the lock the setters only store their values; EndUpdate then rebuilds both texts in one
  // go.
  e.BeginUpdate();
  e.SetText(Str("другое"_cp));
  e.SetObject(ObjectAddress(9));
  EXPECT_STREQ(e.what(), Str("нет места"_cp).c_str()) << "nothing is rebuilt while locked";
  e.EndUpdate();
  EXPECT_STREQ(e.what(), Str("другое"_cp).c_str());
  // The order of the parts is fixed and doesn't follow the order of the calls: the object was set
  // last but stands before the attribute and element set earlier.
  EXPECT_EQ(e.FullText(), Str("другое"_cp) + std::string(kObjectPartText) + AddressText(9) + std::string(kAttrPartText) +
                              Str("Цена"_cp) + std::string(kElementPartText) + "2");
  EXPECT_EQ(e.GetUpdateLock(), 0);
}

TEST_F(TransactErrorFixture, DomainErrorHasTheFixedTextAndEndsWithTheDomainText) {
  // The first argument is the domain text, not the message; the message is a constant of the
  // class.
  ETransactValueDomain e(Str("допустимо: Товар"_cp), nullptr, &price, 0, false);
  EXPECT_STREQ(e.what(), std::string(kDomainMismatchText).c_str());
  EXPECT_EQ(e.GetDomainText(), Str("допустимо: Товар"_cp));
  EXPECT_EQ(e.FullText(),
            std::string(kDomainMismatchText) + std::string(kAttrPartText) + Str("Цена"_cp) + " / " + Str("допустимо: Товар"_cp));
  // The domain part stays last after a later change.
  e.SetElement(1);
  // The element part lands before the " / " tail, so a setter has to compose the text anew from
  // its parts; appending to the old text would put the element after the domain.
  EXPECT_EQ(e.FullText(), std::string(kDomainMismatchText) + std::string(kAttrPartText) + Str("Цена"_cp) +
                              std::string(kElementPartText) + "1 / " + Str("допустимо: Товар"_cp));
  // It is caught as a data error.
  EXPECT_THROW(throw ETransactValueDomain("d", nullptr, nullptr, 0, true), ETransactError);
}

TEST_F(TransactErrorFixture, ListUniquenessErrorNamesTypeAndKeyOnceTheAttributeIsSet) {
  TTR_List_Unique_Violation e(std::make_unique<TAtomString>("A-17"), std::make_unique<TAtomString>("other"), true);
  EXPECT_STREQ(e.what(), Str("Повтор значения"_cp).c_str());
  EXPECT_EQ(e.GetText(), Str("Повтор значения"_cp));
  EXPECT_EQ(e.FullText(), Str("Повтор значения"_cp));
  EXPECT_EQ(e.GetAttr(), nullptr);
  EXPECT_EQ(e.GetObject(), nullptr);

  e.SetAttr(&price);
  // "Товар" comes from the name of the attribute's value type and "A-17" from the key's text. Here
  // what() changes with the attribute, while a plain data error keeps its basic text there.
  const std::string named = Str("Объект [Товар] со значением [A-17] уже существует"_cp);
  EXPECT_STREQ(e.what(), named.c_str());
  EXPECT_EQ(e.GetText(), named);
  EXPECT_EQ(e.FullText(), named + std::string(kAttrPartText) + Str("Цена"_cp));

  // Without a key the message falls back even with the attribute.
  e.SetKey(nullptr);
  EXPECT_STREQ(e.what(), Str("Повтор значения"_cp).c_str());
  ASSERT_NE(e.GetOtherValue(), nullptr);
  EXPECT_EQ(e.GetOtherValue()->GetText(), "other");
}

TEST_F(TransactErrorFixture, ACaughtCopyOwnsItsOwnValues) {
  try {
    try {
      throw TTR_List_Unique_Violation(std::make_unique<TAtomString>("k"), nullptr, true);
    } catch (TTR_List_Unique_Violation& first) {
      // Set before the copy is made, so the copy has to carry a value given after construction as
      // well as the key from the constructor.
      first.SetObject(ObjectAddress(5));
      throw TTR_List_Unique_Violation(first);  // a copy; the original dies with this handler
    }
  } catch (const TTR_List_Unique_Violation& copy) {
    // The first error is destroyed by now, so a copy that merely shared its pointers would read
    // freed memory here.
    ASSERT_NE(copy.GetObject(), nullptr);
    EXPECT_EQ(copy.GetObject()->GetText(), AddressText(5));
    ASSERT_NE(copy.GetKey(), nullptr);
    EXPECT_EQ(copy.GetKey()->GetText(), "k");
    EXPECT_EQ(copy.FullText(), Str("Повтор значения"_cp) + std::string(kObjectPartText) + AddressText(5));
  }
}

// ---- the type part: only inside a session, read through an object view ----

// View services whose views carry the type of the test objects.
class TTypedServices : public test::TTestServices {
 public:
  TTypedServices(test::TTestObjects& objects, TType* type) : TTestServices(objects), type_(type) {}
  // Opens the view by the object's identifier and then sets its type, whose name the error puts
  // into its type part.
  std::unique_ptr<TStructVal> CreateStructByAddr(const TAtomDataAddr& address) override {
    std::unique_ptr<TStructVal> view = CreateStructById(address.GetObjectID());
    view->Type = type_;
    return view;
  }

 private:
  TType* type_;
};

struct TransactErrorSessionFixture : TransactErrorFixture {
  test::TTestObjects objects;
  TFakeObjStates service;
  TTestDataEngine engine;
  std::unique_ptr<TSessionContext> context;
  // Kept out of the constructor so that a test can first build an error with no session. The
  // context gets plain pointers to the engine and the service, which are declared before it and so
  // outlive it.
  void Enter() {
    context = std::make_unique<TSessionContext>(1, false);
    context->DataEngine = &engine;
    context->ObjService = &service;
    ThreadContext = context.get();
  }
  // The thread's pointer is cleared first, so it never refers to a context that is being destroyed
  // or is already gone.
  ~TransactErrorSessionFixture() override {
    ThreadContext = nullptr;
    context.reset();
  }
};

TEST_F(TransactErrorSessionFixture, TheTypePartNeedsASession) {
  TTypedServices views(objects, &goods);
  const std::string objectPart = std::string(kObjectPartText) + AddressText(7);
  // The view services already exist here, so only the lack of a session can keep the type part
  // out.
  ETransactError outside("x", ObjectAddress(7), nullptr, 0, false);
  EXPECT_EQ(outside.FullText(), "x" + objectPart);

  Enter();
  ETransactError inside("x", ObjectAddress(7), nullptr, 0, false);
  EXPECT_EQ(inside.FullText(), "x" + objectPart + std::string(kTypePartText) + Str("Товар"_cp));
}

TEST_F(TransactErrorSessionFixture, AnUnreadableObjectLeavesTheTypePartOutAndIsLogged) {
  Enter();
  TLogCapture log;
  // No view services are installed: opening the view fails.
  std::optional<ETransactError> made;
  {
    TScopedValueViewServices none(nullptr);
    // Built inside the block, while the services are null, but held by the optional outside it so
    // that the checks can follow. The failed view must not escape the error's constructor.
    made.emplace("x", ObjectAddress(7), nullptr, 0, false);
  }
  ETransactError& e = *made;
  EXPECT_EQ(e.FullText(), "x" + std::string(kObjectPartText) + AddressText(7));
  const std::vector<std::string> lines = log.Get();
  // rfind with position 0 is a prefix test; the rest of the line, after the channel and
  // "ObjectTypeName", is left open.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(std::string(kTransactErrorLogChannel) + ": ObjectTypeName", 0) == 0;
  }));
}

// An action that fails with a data error naming its attribute.
class TFailingPriceAction : public TOMDataAction {
 public:
  explicit TFailingPriceAction(TAttr* attr) : attr_(attr) {}
  // Carries no object, so the logged text has only the attribute and element parts. The error is
  // marked quiet, and its line is expected in the log all the same.
  void Execute() override { throw ETransactError(Str("отказ"_cp), nullptr, attr_, 2, true); }
  void GetCaption(std::string& text) override { text = "failing"; }
  void GetKindName(std::string& text) override { text = "failing"; }

 private:
  TAttr* attr_;
};

TEST_F(TransactErrorSessionFixture, AFailedActionIsLoggedWithTheFullText) {
  Enter();
  // The action needs an open block to run in. The log capture starts after this, just before the
  // action.
  context->OpenBlock(false);
  TLogCapture log;
  TFailingPriceAction action(&price);
  EXPECT_THROW(context->ExecuteAction(action), ETransactError);
  // The error's texts are in code page 1251 and the log is in UTF-8, so prefix and full text are
  // converted together. The whole line is compared, not just its start.
  const std::string expected = std::string(kSessionContextLogChannel) + ": " +
                               platform::Cp1251ToUtf8(std::string(kActionFailedPrefix) + Str("отказ"_cp) + std::string(kAttrPartText) +
                                      Str("Цена"_cp) + std::string(kElementPartText) + "2");
  const std::vector<std::string> lines = log.Get();
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

}  // namespace
}  // namespace kx::testing
