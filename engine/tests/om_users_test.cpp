// Users: kinds of names, logins against salted hashes and older plain values, the users list and the
// built-in users of a new base.
#include "engine/om_users.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/engine_equalities.h"
#include "engine/tests/view_declaration.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/func_manager.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// The fixture puts kUserNameAttrGUID on this attribute of the declared person type, because the
// engine is expected to find the name attribute by its GUID and not by its number.
inline constexpr int32_t kUserName = 5;  // "Имя" of "Персона"

// Stands for the functional that keeps the root's users list: a new user is listed right after its
// creation (through journaled actions, the new user current again afterwards).
class TUsersListingEngine : public TDataEngine {
 public:
  // The base class runs the creation first, so the object exists before its address goes into the
  // list. The actions issued here are not creations, so if they come back through this method they
  // leave at the check below.
  void RunAction(TOMDataAction& action, uint8_t recordMode) override {
    TDataEngine::RunAction(action, recordMode);
    auto* create = dynamic_cast<TActionCreateNewObject*>(&action);
    // Nothing is listed while List is null, as when the fixture creates the root object, nor for
    // an object whose type differs from the element type of the list.
    if (!create || !List || create->IDT != List->AType->IDT) return;
    // A list insert works on the current object, so the root has to be current before it.
    DoAction_SetCurrent(kRootObjectId);
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(create->IDO);
    TActionListInsert insert;
    insert.SetPath(List->IDA, 0);
    insert.SetData(TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()));
    ThreadContext->ExecuteAction(insert);
    // The creating code goes on with the new user as the current object. AddUser, for example,
    // reads the id of the new user from there.
    DoAction_SetCurrent(create->IDO);
  }
  // Null switches the listing off. The constructor sets it once the root exists, and one test
  // clears it again to see the engine list users itself.
  TAttr* List = nullptr;
};

// "Персона" is the users type: "Имя" its name attribute, "Пароль" its password attribute; the root lists
// the users in "Пользователи", the reverse of their super-object attribute.
struct UsersFixture : ::testing::Test {
  // Members are destroyed in reverse order, so the engine goes before the startup, the declaration
  // and the folder that it works over.
  struct TSession {
    TempFolder tmp;
    TViewDeclaration declaration;
    TStartup startup;
    std::unique_ptr<TTransactionEngine> engine;
    void Modify(const std::function<void()>& work) { ModifyIn(*engine, work); }
    void Read(const std::function<void()>& work) { ReadIn(*engine, work); }
  } s;
  // Owned by the engine, which takes the object over in the constructor. It may be used only as
  // long as that engine lives.
  TUsersListingEngine* data = nullptr;
  TAttr* password = nullptr;
  TAttr* list = nullptr;
  TAttr* super = nullptr;
  // The partner that the super-object attribute had in the declaration, kept so that the
  // destructor can put it back.
  TAttr* superPartner = nullptr;

  UsersFixture() {
    RegisterEngineLibrary(s.startup);
    RegisterTestActionClasses({&TWorkAction::StaticClass()});
    BindEngineEqualities();
    auto d = std::make_unique<TUsersListingEngine>();
    // The raw pointer is taken before the move below, which leaves d empty.
    data = d.get();
    s.engine = std::make_unique<TTransactionEngine>(
        std::move(d), nullptr, 0, nullptr, nullptr,
        MakeObjService(TServiceKind::Personal, platform::Utf8ToCp1251(s.tmp.Path().string())));
    s.engine->SetMeta(new TMetaObj(s.declaration.Decl.get(), false), true);
    s.engine->Start(false, false, true, false);
    TViewDeclaration& d2 = s.declaration;
    // The plain declaration becomes a users base through three GUIDs, one on the type and one each
    // on its name and password attributes.
    TType& users = *d2.Person;
    users.GetAttr(kUserName)->GUID = std::string(kUserNameAttrGUID);
    password = AddTestAttr(users, "Пароль"_cp, d2.Types().GetStringType());
    password->GUID = std::string(kUserPasswordAttrGUID);
    users.GUID = std::string(kUsersTypeGUID);
    list = AddTestAttr(*d2.Types().GetSuperclassType(), "Пользователи"_cp, &users);
    list->Physic = PhysElementList2Outside;
    // The relation has to be set on both sides: the super-object attribute leads to the new list
    // and the list leads back to it.
    super = users.GetSuperObjectAttr();
    superPartner = super->RelatedAttr;
    super->RelatedAttr = list;
    list->RelatedAttr = super;
    // The root object must exist before the first user is created, since each listing makes it
    // current and inserts into it.
    s.Modify([&] {
      TActionCreateNewObject root;
      root.IDT = d2.Types().GetSuperclassType()->IDT;
      root.IDO = kRootObjectId;
      ThreadContext->ExecuteAction(root);
    });
    data->List = list;
  }
  ~UsersFixture() override {
    // This also undoes a partner that a test put in itself, as the test of the unreadable list
    // does.
    super->RelatedAttr = superPartner;
    EXPECT_EQ(ThreadContext, nullptr) << "a session was left open";
    CloseViewEngine(s.engine);
    TFuncManager::Instance().Clear();
  }

  TUserLogin Login(std::string_view name, std::string_view pass) {
    TUserLogin login;
    s.Read([&] { login = CheckUserLogin(name, pass); });
    return login;
  }
  // A null list fails the assertion, which leaves just the lambda, so the caller then gets an
  // empty vector. A base without users gives an empty but non-null list.
  std::vector<uint32_t> Users() {
    std::vector<uint32_t> out;
    s.Read([&] {
      std::unique_ptr<std::vector<uint32_t>> users = GetUserList();
      ASSERT_TRUE(users);
      out = *users;
    });
    return out;
  }
  std::string Stored(uint32_t ido) {
    std::string text;
    s.Read([&] {
      std::unique_ptr<TCustomVal> v = TStructValEx::CreateById(ido)->GetAttrVal(password->IDA, 0);
      // A missing value reads as an empty text, so the two cannot be told apart in the result.
      text = v ? v->GetText() : "";
    });
    return text;
  }
  // The id comes from the current object, so this relies on CreateUser leaving the new user
  // current. The cast to a reference throws if the current object is of another class.
  uint32_t AddUser(std::string_view name, std::string_view pass) {
    uint32_t ido = 0;
    s.Modify([&] {
      CreateUser(name, pass);
      ido = dynamic_cast<TStructValEx&>(*ThreadContext->GetCurrentObject()).GetAddr()->GetObjectID();
    });
    return ido;
  }
};

// Names are compared whole: "admin " with a trailing space is not "ADMIN" and gets kind 3, as does
// the empty name or another unknown one.
TEST(UserKinds, BuiltInNamesWithoutRegardToCase) {
  const struct {
    std::string_view Name;
    uint8_t Kind;
  } cases[] = {{"ADMIN", 1}, {"Operator", 3}, {"System", 0}, {"dEsIgNeR", 2}, {"user", 3}, {"", 3}, {"admin ", 3}};
  for (const auto& c : cases) EXPECT_EQ(UserKindOfName(c.Name), c.Kind) << c.Name;
  // Id 0 stands for the system user and is resolved here with no session open.
  TOMUser system(0);
  EXPECT_EQ(system.Name, "system");
  EXPECT_EQ(system.Kind, 0);
}

TEST(UserPasswords, HashesAreSaltedAndOlderPlainValuesStillMatch) {
  const std::string word(std::string_view("Секрет"_cp));
  const std::string a = StoredPasswordForm(word), b = StoredPasswordForm(word);
  EXPECT_TRUE(a.starts_with(kPasswordHashPrefix)) << a;
  EXPECT_NE(a, b) << "each hash has its own salt";
  // The clear text must not appear anywhere in the stored form.
  EXPECT_EQ(a.find(word), std::string::npos);
  EXPECT_TRUE(StoredPasswordMatches(a, word));
  EXPECT_TRUE(StoredPasswordMatches(b, word));
  EXPECT_FALSE(StoredPasswordMatches(a, "секрет"_cp)) << "exact, Windows-1251 letters included";
  EXPECT_FALSE(StoredPasswordMatches(a, ""));
  // An empty password is hashed like any other and matches the empty input.
  EXPECT_TRUE(StoredPasswordMatches(StoredPasswordForm(""), ""));
  // An older plain value, and damaged hashes.
  EXPECT_TRUE(StoredPasswordMatches("plain", "plain"));
  EXPECT_FALSE(StoredPasswordMatches("plain", "Plain"));
  EXPECT_FALSE(StoredPasswordMatches("plain", "plai"));
  for (std::string_view damaged : {"$y$", "$y$garbage", "$y$j9T$", "$y$j9T$salt$"})
    EXPECT_FALSE(StoredPasswordMatches(damaged, word)) << damaged;
  // The length is given because a plain literal would end at its zero byte. A comparison that
  // stopped at that byte would see just the right word and accept the longer input.
  EXPECT_FALSE(StoredPasswordMatches(a, word + std::string("\0x", 2)));
  // A password with a zero byte inside is refused when it is to be stored, so no shortened hash
  // can come of it.
  EXPECT_THROW(StoredPasswordForm(std::string("a\0b", 3)), EKxException);
}

TEST_F(UsersFixture, BuiltInUsersOfANewBaseLogInWithTheSettingsPassword) {
  EXPECT_TRUE(Users().empty());
  EnsureBuiltInUsers(*s.engine);
  const std::vector<uint32_t> users = Users();
  ASSERT_EQ(users.size(), 4u);
  // The list order is the order of kBuiltInUsers, so the index serves as the kind: users[1] is the
  // admin and users[2] the designer.
  for (uint8_t kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(GetUserNameByIDO(*s.engine, users[kind]), kBuiltInUsers[kind].Name);
    const std::string stored = Stored(users[kind]);
    EXPECT_TRUE(stored.starts_with(kPasswordHashPrefix)) << "hashed, \"user\" included: " << stored;
    // Kinds 0 to 2 get the built-in password, while kind 3, "user", gets a hash of the empty one.
    EXPECT_TRUE(StoredPasswordMatches(stored, kind < 3 ? "830517" : ""));
  }
  TUserLogin admin = Login("Admin", "830517");
  EXPECT_TRUE(admin.Found);
  EXPECT_EQ(admin.IDO, users[1]);
  EXPECT_TRUE(Login("USER", "").Found);
  EXPECT_FALSE(Login("admin", "").Found);
  s.Read([&] {
    TOMUser user(users[2]);
    EXPECT_EQ(user.Name, "designer");
    EXPECT_EQ(user.Kind, 2);
  });
  EnsureBuiltInUsers(*s.engine);
  EXPECT_EQ(Users().size(), 4u) << "made once";
}

// Without the functional that keeps the list, the creation of a user lists it itself: a created user is
// listed once and logs in, and the built-in users made once are found by the next start and not made again.
TEST_F(UsersFixture, ACreatedUserIsListedByItsCreationAndTheBuiltInOnesAreMadeOnce) {
  // From here the test engine adds nothing to the list, so each entry found below was made by the
  // user creation itself.
  data->List = nullptr;
  EnsureBuiltInUsers(*s.engine);
  const std::vector<uint32_t> made = Users();
  ASSERT_EQ(made.size(), 4u);
  EnsureBuiltInUsers(*s.engine);
  // The whole vectors are compared, so the second start must keep both the ids and their order.
  EXPECT_EQ(Users(), made) << "a second start makes no new users";
  EXPECT_EQ(Login("admin", "830517").IDO, made[1]);
  const uint32_t clerk = AddUser("Кассир"_cp, "Пароль-1"_cp);
  std::vector<uint32_t> expected = made;
  // A new user is expected at the end of the list, after the four built-in ones.
  expected.push_back(clerk);
  EXPECT_EQ(Users(), expected);
  EXPECT_EQ(Login("кассир"_cp, "Пароль-1"_cp).IDO, clerk);
  EXPECT_EQ(GetUserNameByIDO(*s.engine, clerk), "Кассир"_cp);
}

// A users class under a plain class has no super-object and so no list: its users are its stored live
// objects, found by the login and by the next start, which makes no new built-in users.
TEST_F(UsersFixture, AUsersClassUnderAPlainClassFindsTheUsersItHolds) {
  TDeclaration& d = *s.declaration.Decl;
  TType* classRoot = d.Types().GetClassRoot();
  TType& cashiers = *AddTestType(d, "Кассиры"_cp, tkClass, classRoot);
  InheritAttrs(cashiers, *classRoot);
  AddTestAttr(cashiers, "Имя"_cp, d.Types().GetStringType())->GUID = std::string(kUserNameAttrGUID);
  AddTestAttr(cashiers, "Пароль"_cp, d.Types().GetStringType())->GUID = std::string(kUserPasswordAttrGUID);
  // The users type is found by its GUID, so the person type gives it up before the new class takes
  // it. The assertion below confirms the switch.
  s.declaration.Person->GUID.clear();
  cashiers.GUID = std::string(kUsersTypeGUID);
  ASSERT_EQ(UsersType(d), &cashiers);
  // An object of another class is no user.
  s.Modify([&] {
    uint32_t other = 0;
    // The test engine still lists this object under the root, since its list is made of persons.
    // Were it taken for a user, the next call would find the base occupied and make no built-in
    // users.
    DoAction_CreateObject(*s.declaration.Person, other);
  });

  EnsureBuiltInUsers(*s.engine);
  const std::vector<uint32_t> made = Users();
  ASSERT_EQ(made.size(), 4u);
  EnsureBuiltInUsers(*s.engine);
  EXPECT_EQ(Users(), made) << "a second start makes no new users";
  const uint32_t clerk = AddUser("Кассир"_cp, "Пароль-1"_cp);
  // The count alone is checked here, because these users come from the stored objects and not from
  // an ordered list.
  EXPECT_EQ(Users().size(), 5u);
  EXPECT_EQ(Login("кассир"_cp, "Пароль-1"_cp).IDO, clerk);
  EXPECT_EQ(Login("designer", "830517").IDO, made[2]);
  EXPECT_FALSE(Login("designer", "").Found);
}

TEST_F(UsersFixture, TheBuiltInPasswordComesFromTheSetting) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the scoped configuration is set up. Binary mode keeps the line ends as written.
  std::ofstream(s.tmp.Path() / "config.ini", std::ios::binary) << "[users]\r\nBuiltInPassword=k7-Sg\r\n";
  TScopedConfig scope;
  EnsureBuiltInUsers(*s.engine);
  EXPECT_TRUE(Login("system", "k7-Sg").Found);
  EXPECT_FALSE(Login("system", "830517").Found);
}

TEST_F(UsersFixture, AnyExistingUserKeepsTheBuiltInOnesOut) {
  const uint32_t clerk = AddUser("Кассир"_cp, "Пароль-1"_cp);
  EnsureBuiltInUsers(*s.engine);
  // One user of any name is enough: the list must hold exactly the clerk, with no built-in user
  // added.
  EXPECT_EQ(Users(), std::vector<uint32_t>{clerk});
  EXPECT_FALSE(Login("admin", "830517").Found);
}

// Two users share a name apart from case. "Dup" with "one" finds the first, but "dup" with "two"
// fails although the second user has that password, because the search ends at the first matching
// name.
TEST_F(UsersFixture, LoginNamesIgnoreCasePasswordsDoNotAndTheFirstNameDecides) {
  const uint32_t clerk = AddUser("Кассир"_cp, "Пароль-1"_cp);
  const uint32_t first = AddUser("dup", "one");
  AddUser("DUP", "two");
  const struct {
    std::string_view Name, Password;
    uint32_t Found;  // 0: not found
  } cases[] = {
      {"кАССИР"_cp, "Пароль-1"_cp, clerk}, {"Кассир"_cp, "пароль-1"_cp, 0}, {"Кассир"_cp, "Пароль-1 "_cp, 0},
      {"Dup", "one", first},               {"dup", "two", 0},               {"nobody", "one", 0},
      {"", "", 0},                         {"", "one", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Name) + " / " + ToUtf8(c.Password));
    const TUserLogin login = Login(c.Name, c.Password);
    EXPECT_EQ(login.Found, c.Found != 0);
    // The expected id is 0 for a refused login, so a failure must not give away the id of the user
    // whose name matched.
    EXPECT_EQ(login.IDO, c.Found);
  }
}

TEST_F(UsersFixture, OlderPlainAndDamagedStoredValues) {
  const uint32_t old = AddUser("old", "x");
  const uint32_t broken = AddUser("broken", "x");
  // Writing the attribute directly goes around the hashing in CreateUser. Each SetCurrent chooses
  // the object that the next SetString writes to.
  s.Modify([&] {
    DoAction_SetCurrent(old);
    DoAction_SetString(password->IDA, 0, "plain-1");
    DoAction_SetCurrent(broken);
    DoAction_SetString(password->IDA, 0, "$y$not-a-hash");
  });
  EXPECT_TRUE(Login("OLD", "plain-1").Found);
  EXPECT_FALSE(Login("old", "PLAIN-1").Found);
  // A value with the hash prefix is treated as a hash even when it is damaged, and does not fall
  // back to the comparison of plain text.
  EXPECT_FALSE(Login("broken", "$y$not-a-hash").Found) << "the stored text itself is no password";
  EXPECT_FALSE(Login("broken", "x").Found);
}

TEST_F(UsersFixture, AListThatCannotBeReadIsNone) {
  AddUser("u", "p");
  // The users' super-object now names a list attribute that the root object does not have.
  super->RelatedAttr = s.declaration.Doc->GetAttr(kDocChildren);
  TLogCapture capture;
  s.Read([&] {
    std::unique_ptr<std::vector<uint32_t>> users;
    // A list that cannot be read must come back as null without an error, which keeps it apart
    // from the empty list of a base that has no users yet.
    EXPECT_NO_THROW(users = GetUserList());
    EXPECT_EQ(users, nullptr);
  });
}

}  // namespace
}  // namespace kx::testing
