#pragma once
// Users of an application: ordinary data objects of the user class the declaration designates, listed
// by the root object in the attribute that is the reverse of the user class's super-object attribute.
// A users class under a plain class has no super-object and so no such list: its users are the stored
// live objects of the class, in the order they were made.
// This unit looks users up by name, checks a login, lists and names them, and on an empty base creates
// the four built-in users.
//
// Passwords are never stored as they are typed: the password attribute holds a salted one-way hash in
// the form of the system's own password file (yescrypt through libxcrypt, "$y$..."), made by
// StoredPasswordForm. A stored value without the hash prefix is a password kept by an older version as
// plain text; it is still compared as it stands. Both comparisons take the same time whatever the
// values, and a password is hashed and compared as its Windows-1251 bytes.
//
// The built-in password of "system", "admin" and "designer" comes from the setting users\BuiltInPassword
// (foundation/global_settings.h); "user" has an empty password.
//
// Log channel "omUsers".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kx_object.h"
#include "foundation/text.h"

namespace kx {

class TAttr;
class TDeclaration;
class TTransactionEngine;
class TType;

inline constexpr std::string_view kUsersLogChannel = "omUsers";
inline constexpr std::string_view kUsersTypeGUID = "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}";
inline constexpr std::string_view kUserNameAttrGUID = "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}";
inline constexpr std::string_view kUserPasswordAttrGUID = "{169C5EE2-E754-4627-BFAA-C38835546F40}";
// The users type's desktop-list attribute ("_____desktops"): the user's desktop list as text.
inline constexpr std::string_view kUserDesktopsAttrGUID = "{933288D6-9EE0-461A-BBE8-1D90C23799A0}";
inline constexpr std::string_view kPasswordHashPrefix = "$y$";
inline constexpr std::string_view kPasswordNotHashed = "Пароль не удалось зашифровать"_cp;
inline constexpr std::string_view kNoUsersClass = "В метаданных нет класса пользователей"_cp;
inline constexpr std::string_view kUserNotListed = "Пользователь не внесён в список пользователей"_cp;

// The built-in users; the index is the user kind.
struct TUserInf {
  std::string_view Name;
  bool HasPassword;  // the built-in password of the setting, else empty
};
inline constexpr TUserInf kBuiltInUsers[4] = {{"system", true}, {"admin", true}, {"designer", true}, {"user", false}};
inline constexpr uint8_t kUserKindSystem = 0;
inline constexpr uint8_t kUserKindPlain = 3;

// The password a built-in user of the kind gets.
std::string BuiltInUserPassword(uint8_t kind);

// The user class and its name and password attributes in the declaration (none when it lacks them).
TType* UsersType(const TDeclaration& declaration);
TAttr* UserNameAttr(const TDeclaration& declaration);
TAttr* UserPasswordAttr(const TDeclaration& declaration);
TAttr* UserDesktopsAttr(const TDeclaration& declaration);

// The form a password is stored in: a freshly salted yescrypt hash. Raises kPasswordNotHashed when the
// system cannot make one, and for a password with a zero byte (it could not be hashed whole).
std::string StoredPasswordForm(std::string_view password);
// Whether the password matches the stored value: a hash is computed again with its own salt, an older
// plain value is compared as it stands; a damaged hash matches nothing. Constant time in the contents.
bool StoredPasswordMatches(std::string_view stored, std::string_view password);

class TOMUser : public TObject {
  KX_CLASS(TOMUser, TObject)

 public:
  // With an IDO the name is read in the thread's session and the kind follows from it; IDO 0 is the
  // system user.
  explicit TOMUser(uint32_t ido);

  uint32_t IDO = 0;
  std::string Name;
  uint8_t Kind = 0;
};

// The kind of the first built-in user whose name equals the name without regard to case (Windows-1251
// letters folded too); 3 when none does.
uint8_t UserKindOfName(std::string_view name);

struct TUserLogin {
  bool Found = false;
  uint32_t IDO = 0;
};
// In the caller's session: the first user whose name equals the name without regard to case decides;
// its password must match exactly. Not found without metadata, on a new base (state version 1), for an
// unknown name and for a wrong password.
TUserLogin CheckUserLogin(std::string_view name, std::string_view password);
// The user CheckUserLogin would check the password against, with its stored password form, read in the
// caller's session; the hashing (StoredPasswordMatches) may then run on any thread. Not found as there.
struct TUserPasswordForm {
  bool Found = false;
  uint32_t IDO = 0;
  std::string Stored;
};
TUserPasswordForm FindUserPasswordForm(std::string_view name);
// In the caller's session: the users in list order (empty without metadata or on a new base); none
// when the list cannot be read (logged, not passed on).
std::unique_ptr<std::vector<uint32_t>> GetUserList();
// The user's name, read in a read session of its own.
std::string GetUserNameByIDO(TTransactionEngine& engine, uint32_t ido);
// The user's name, read in the calling thread's session; empty without session metadata or name.
std::string GetSessionUserName(uint32_t ido);
// The user's desktop list (the desktop-list attribute), read in the calling thread's session; empty
// without session metadata, without the attribute or without a value.
std::string GetSessionUserDesktops(uint32_t ido);
// In the caller's modify session: writes the user's desktop list; raises "В метаданных нет класса
// пользователей" when the users type has no desktop-list attribute.
void SetSessionUserDesktops(uint32_t ido, std::string_view list);
// In the caller's modify session: a new user object with the name and the stored form of the password,
// put into the root's users list (when the class has one and nothing listed the user already); the new
// user is the current object afterwards.
void CreateUser(std::string_view name, std::string_view password);
// On a base without users (none listed, or for a class without a list none stored): the four built-in
// users in one modify session.
void EnsureBuiltInUsers(TTransactionEngine& engine);

}  // namespace kx
