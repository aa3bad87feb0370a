#include "engine/om_users.h"

#include <crypt.h>

#include <cstring>
#include <exception>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/obj_states.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "values/atoms.h"

namespace kx {

namespace {

void UsersLog(std::string_view text) { TSysLog::WriteTo(kUsersLogChannel, text); }

// Equal lengths and bytes, in a time that depends only on the lengths.
bool SameBytesConstantTime(std::string_view a, std::string_view b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// The users type of the thread's session, or none (no session metadata, or none designated).
TDeclaration* SessionUsersDeclaration() {
  TSessionContext* context = ThreadContext;
  if (!context || !context->DataEngine) return nullptr;
  TDeclaration* declaration = context->DataEngine->GetDeclaration();
  if (!declaration || context->StateVersion == 1) return nullptr;
  return declaration;
}

std::string StringAttrOf(uint32_t ido, const TAttr* attr) {
  if (!attr) return {};
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
  std::unique_ptr<TCustomVal> value = object ? object->GetAttrVal(attr->IDA, 0) : nullptr;
  const auto* atom = dynamic_cast<const TAtomVal*>(value.get());
  return atom ? TAtomString::GetValue(dynamic_cast<const TAtomString*>(atom->GetValue())) : std::string();
}

// The root's users list: its attribute that is the reverse of the users class's super-object
// attribute. None for a class under a plain class, which has no super-object (its attribute 4 is an
// ordinary one), and for one whose super-object has no reverse.
TAttr* UsersListAttr(const TType& users) {
  if (!users.IsStandardAttrIDA(kIdaSuperObject)) return nullptr;
  TAttr* super = users.GetSuperObjectAttr();
  return super ? super->RelatedAttr : nullptr;
}

// The users of a class that no list keeps: the stored live objects of the class (or of a class under
// it) in the order of their IDOs, which is the order they were made in, up to `atMost` of them.
std::vector<uint32_t> UsersOfUnlistedClass(const TType& users, size_t atMost) {
  std::vector<uint32_t> out;
  TState2* state = ThreadContext ? ThreadContext->GetState() : nullptr;
  if (!state) return out;
  const uint32_t last = state->GetLastObjectID();
  for (uint32_t ido = kRootObjectId + 1; ido <= last && out.size() < atMost; ++ido) {
    if (!SessionHoldsObject(ido)) continue;
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    if (!object || !object->Type || object->IsDeleted()) continue;
    if (object->Type == &users || object->Type->InheritsFrom(&users)) out.push_back(ido);
  }
  return out;
}

// The IDOs of the users of the thread's session, up to `atMost` (raises when they cannot be read): the
// root's users list, or for a class without one the objects of the class.
std::vector<uint32_t> ReadUserList(const TDeclaration& declaration, size_t atMost = SIZE_MAX) {
  std::vector<uint32_t> out;
  TType* users = UsersType(declaration);
  if (!users) return out;
  if (!UsersListAttr(*users)) return UsersOfUnlistedClass(*users, atMost);
  std::unique_ptr<TCustomVal> value = RootListValue(*users);
  auto* list = dynamic_cast<TListVal*>(value.get());
  if (!list || list->Count() == 0) return out;
  list->First();
  do {
    const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetData());
    if (address && !address->IsEmpty()) out.push_back(address->GetObjectID());
  } while (out.size() < atMost && MoveListValNext(*list));
  return out;
}

// In the caller's modify session: the new user (the current object) put into the root's users list,
// where logins look users up, unless something listed it already; the user stays current.
void ListNewUser(const TDeclaration& declaration, const TAttr& list, uint32_t ido) {
  for (uint32_t listed : ReadUserList(declaration))
    if (listed == ido) return;
  if (!DoAction_SetCurrent(kRootObjectId)) RaiseKxError(kUserNotListed);
  const bool listed = DoAction_ListObject(list.IDA, 0, ido);
  if (!DoAction_SetCurrent(ido) || !listed) RaiseKxError(kUserNotListed);
}

}  // namespace

std::string BuiltInUserPassword(uint8_t kind) {
  return kind < 4 && kBuiltInUsers[kind].HasPassword ? GetGlobalInfo().BuiltInPassword() : std::string();
}

TType* UsersType(const TDeclaration& declaration) {
  if (declaration.UserClass) return declaration.UserClass;
  return const_cast<TDeclaration&>(declaration).Types().FindByGUID(kUsersTypeGUID);
}

TAttr* UserNameAttr(const TDeclaration& declaration) {
  TType* users = UsersType(declaration);
  return users ? users->FindAttrByGUID(kUserNameAttrGUID) : nullptr;
}

TAttr* UserPasswordAttr(const TDeclaration& declaration) {
  TType* users = UsersType(declaration);
  return users ? users->FindAttrByGUID(kUserPasswordAttrGUID) : nullptr;
}

TAttr* UserDesktopsAttr(const TDeclaration& declaration) {
  if (declaration.Types().UserDesktopsAttr) return declaration.Types().UserDesktopsAttr;
  TType* users = UsersType(declaration);
  return users ? users->FindAttrByGUID(kUserDesktopsAttrGUID) : nullptr;
}

std::string StoredPasswordForm(std::string_view password) {
  if (password.find('\0') != std::string_view::npos) RaiseKxError(kPasswordNotHashed);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(std::string(kPasswordHashPrefix).c_str(), 0, nullptr, 0, setting, sizeof setting))
    RaiseKxError(kPasswordNotHashed);
  auto data = std::make_unique<crypt_data>();
  const std::string phrase(password);
  const char* hash = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
  if (!hash || hash[0] != '$') RaiseKxError(kPasswordNotHashed);
  return hash;
}

bool StoredPasswordMatches(std::string_view stored, std::string_view password) {
  if (!stored.starts_with(kPasswordHashPrefix)) return SameBytesConstantTime(stored, password);
  if (password.find('\0') != std::string_view::npos) return false;
  auto data = std::make_unique<crypt_data>();
  const std::string phrase(password);
  const std::string setting(stored);
  const char* hash = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (!hash || hash[0] != '$') return false;  // a damaged stored value matches nothing
  return SameBytesConstantTime(hash, stored);
}

TOMUser::TOMUser(uint32_t ido) : IDO(ido) {
  if (ido == 0) {
    Name = std::string(kBuiltInUsers[kUserKindSystem].Name);
    Kind = kUserKindSystem;
    return;
  }
  if (TDeclaration* declaration = ThreadContext && ThreadContext->DataEngine ? ThreadContext->DataEngine->GetDeclaration()
                                                                              : nullptr)
    Name = StringAttrOf(ido, UserNameAttr(*declaration));
  Kind = UserKindOfName(Name);
}

uint8_t UserKindOfName(std::string_view name) {
  for (uint8_t kind = 0; kind < 4; ++kind) {
    if (SameText(kBuiltInUsers[kind].Name, name)) return kind;
  }
  return kUserKindPlain;
}

TUserPasswordForm FindUserPasswordForm(std::string_view name) {
  TDeclaration* declaration = SessionUsersDeclaration();
  if (!declaration) return {};
  TAttr* nameAttr = UserNameAttr(*declaration);
  TAttr* passwordAttr = UserPasswordAttr(*declaration);
  if (!nameAttr || !passwordAttr) return {};
  for (uint32_t ido : ReadUserList(*declaration)) {
    // The first user of the name decides: later users of the same name are not tried.
    if (SameText(StringAttrOf(ido, nameAttr), name)) return {true, ido, StringAttrOf(ido, passwordAttr)};
  }
  return {};
}

TUserLogin CheckUserLogin(std::string_view name, std::string_view password) {
  const TUserPasswordForm user = FindUserPasswordForm(name);
  if (!user.Found || !StoredPasswordMatches(user.Stored, password)) return {};
  return {true, user.IDO};
}

std::unique_ptr<std::vector<uint32_t>> GetUserList() {
  try {
    auto out = std::make_unique<std::vector<uint32_t>>();
    if (TDeclaration* declaration = SessionUsersDeclaration()) *out = ReadUserList(*declaration);
    return out;
  } catch (const std::exception& e) {
    UsersLog(e.what());
    return nullptr;
  }
}

std::string GetSessionUserName(uint32_t ido) {
  TSessionContext* context = ThreadContext;
  TDeclaration* declaration = context && context->DataEngine ? context->DataEngine->GetDeclaration() : nullptr;
  return declaration ? StringAttrOf(ido, UserNameAttr(*declaration)) : std::string();
}

std::string GetSessionUserDesktops(uint32_t ido) {
  TSessionContext* context = ThreadContext;
  TDeclaration* declaration = context && context->DataEngine ? context->DataEngine->GetDeclaration() : nullptr;
  TAttr* desktops = declaration ? UserDesktopsAttr(*declaration) : nullptr;
  return desktops ? StringAttrOf(ido, desktops) : std::string();
}

void SetSessionUserDesktops(uint32_t ido, std::string_view list) {
  TDeclaration* declaration = SessionDataEngine().GetDeclaration();
  TAttr* desktops = declaration ? UserDesktopsAttr(*declaration) : nullptr;
  if (!desktops) RaiseKxError(kNoUsersClass);
  DoAction_SetCurrent(ido);
  DoAction_SetString(desktops->IDA, 0, list);
}

std::string GetUserNameByIDO(TTransactionEngine& engine, uint32_t ido) {
  engine.BeginRead(0);
  std::string name;
  try {
    TDeclaration* declaration = engine.GetDeclaration();
    if (declaration) name = StringAttrOf(ido, UserNameAttr(*declaration));
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return name;
}

void CreateUser(std::string_view name, std::string_view password) {
  TDeclaration* declaration = SessionDataEngine().GetDeclaration();
  if (!declaration) RaiseKxError(kNoUsersClass);
  TType* users = UsersType(*declaration);
  TAttr* nameAttr = UserNameAttr(*declaration);
  TAttr* passwordAttr = UserPasswordAttr(*declaration);
  if (!users || !nameAttr || !passwordAttr) RaiseKxError(kNoUsersClass);
  const std::string stored = StoredPasswordForm(password);
  uint32_t ido = 0;
  DoAction_CreateObject(*users, ido);
  DoAction_SetString(nameAttr->IDA, 0, name);
  DoAction_SetString(passwordAttr->IDA, 0, stored);
  if (const TAttr* list = UsersListAttr(*users)) ListNewUser(*declaration, *list, ido);
}

void EnsureBuiltInUsers(TTransactionEngine& engine) {
  bool empty = true;
  engine.BeginRead(0);
  try {
    if (TDeclaration* declaration = engine.GetDeclaration()) empty = ReadUserList(*declaration, 1).empty();
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  if (!empty) return;
  engine.BeginModify(0);
  try {
    for (uint8_t kind = 0; kind < 4; ++kind) CreateUser(kBuiltInUsers[kind].Name, BuiltInUserPassword(kind));
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

}  // namespace kx
