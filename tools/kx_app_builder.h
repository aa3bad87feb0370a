#pragma once
// The application builder of the test server: makes a small application in the working folder (which
// the start-up of the libraries has captured):
//   - "login.key": the server's key (32 random bytes in hexadecimal), readable by its owner only; the
//     server hides unknown user names behind a password hash made from it;
//   - the declaration: the standard declaration with the data class "Товар" (a name, a price, a list
//     of notes, "Аналог", a reference to another of the goods for a selection to choose, and "Фирма", a
//     reference to a "Фирма" with a name, for the data import to link by key), made
//     through the metadata constructor's operations (the declaration fixture builder), with one global
//     variable of the outward model, written as the designer's metadata file;
//   - a designer start of the data starter applies it to a new store, which makes the built-in users;
//     then the users of kAppUsers are added with the stored (salted) form of their passwords, and the
//     goods of kAppGoods, listed by the root, for a selection to choose among;
//   - the desktop form of the starter application ("Рабочий стол" on the superclass, holding one label,
//     app/starter_app.h) in the run-mode form configuration, laid out on a screen in memory.
// The server then starts the data starter in server mode on the folder.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "construction/tests/decl_fixture.h"
#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "engine/transaction_engine.h"
#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/quick_actions.h"
#include "engine/transaction.h"
#include "engine/session_context.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_maker.h"
#include "foundation/text.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_files.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/codepage.h"
#include "platform/scope_exit.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "app/starter_app.h"

namespace kx::testserver {

inline constexpr const char* kAppDescription =
    "type Товар : 31\n"
    "  attr Название : строка\n"
    "  attr Цена : Число\n"
    "  attr Заметки : строка list\n"
    "  attr Аналог : Товар physic=8\n"  // a reference (kept outside the object)
    "type Фирма : 31\n"
    "  attr Название : строка\n"
    "in Товар\n"
    "  attr Фирма : Фирма physic=8\n";  // the goods' firm, which the data import links by its name
inline constexpr const char* kAppMetaUID = "{6B1F3A2C-1D4E-4F50-9A6B-7C8D9E0F1A2B}";
inline constexpr const char* kAppTaskUID = "{0D5C9E7A-3B21-4C6F-8E90-A1B2C3D4E5F6}";
inline constexpr const char* kServerKeyFile = "login.key";

struct TAppUser {
  const char* Name;      // UTF-8
  const char* Password;  // UTF-8
};
// The users --init makes beside the built-in ones (their kind follows from the name: kind 1).
inline constexpr TAppUser kAppUsers[] = {{"clerk", "clerk-pass"}, {"Кладовщик", "склад-2"}};
// The names (UTF-8) of the stored goods --init makes.
inline constexpr const char* kAppGoods[] = {"Клещи", "Напильник"};

// Writes a new key, readable and writable by the owner only (made so before any byte is written).
inline void WriteServerKey() {
  std::random_device random;
  std::string key;
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 32; ++i) {
    const unsigned byte = random() & 0xFF;
    key += kHex[byte >> 4];
    key += kHex[byte & 15];
  }
  namespace fs = std::filesystem;
  const fs::path path(kServerKeyFile);
  fs::remove(path);
  { std::ofstream touch(path, std::ios::binary); }
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << key;
}

// The key of the folder; raises when it is missing or readable by others than its owner.
inline std::string ReadServerKey() {
  namespace fs = std::filesystem;
  const fs::path path(kServerKeyFile);
  std::error_code error;
  const fs::perms perms = fs::status(path, error).permissions();
  if (error || !fs::exists(path)) RaiseKxError("нет ключа сервера login.key (нужен --init)"_cp);
  if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
    RaiseKxError("ключ сервера login.key доступен не только владельцу"_cp);
  std::ifstream in(path, std::ios::binary);
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (key.size() < 32) RaiseKxError("ключ сервера login.key поврежден"_cp);
  return key;
}

// The outward model's data of the declaration: no type settings and one global variable "Склад", so
// that every session's variables have something to send to the client.
inline void AddGlobalVariable(TDeclaration& declaration) {
  TObjMaker record;
  record.Enter(1);
  record.Leave();
  record.Enter(2);
  TOMGlobalVar variable;
  variable.Name = platform::Utf8ToCp1251("Склад");
  record.SetStr(1, variable.ClassName());
  record.Enter(2);
  variable.SaveTo(record);
  record.Leave();
  record.Leave();
  declaration.SetOMData(record.ExtractObject(true));
}

// Цена as the starter declares it: money, kept to two decimals (the exactness of the standard type
// Число) and shown with them; the description's attribute would keep whole numbers only.
inline void DeclareMoneyPrice(TDeclaration& declaration) {
  TType* goods = declaration.Types().FindByName(platform::Utf8ToCp1251("Товар"));
  TAttr* price = goods ? goods->FindAttrByName(platform::Utf8ToCp1251("Цена")) : nullptr;
  const TType* number = declaration.Types().GetType(kIdtNumber);
  if (!price || !number) RaiseKxError("у товаров нет цены"_cp);
  price->Exactness = number->Exactness;
  price->IOMask = std::string(kSamplePriceTemplate);
}

// The declaration with the system entities a designer start expects, made by the constructor the way
// a designer start makes them, so that start finds them and changes nothing (tools/testserver/
// system_entities.cpp, apart because the constructor's header and the users' header both name the
// users class).
std::unique_ptr<TDeclaration> WithSystemEntities(std::unique_ptr<TDeclaration> declaration);

// In the caller's modify session: the root object (when the new store has none yet) and the users of
// kAppUsers; creating a user lists it where the login looks users up.
inline void AddListedUsers() {
  TDataEngine& data = SessionDataEngine();
  TDeclaration& declaration = *data.GetDeclaration();
  if (!SessionHoldsObject(kRootObjectId)) {
    TActionCreateNewObject root;
    root.IDT = declaration.Types().GetSuperclassType()->IDT;
    root.IDO = kRootObjectId;
    ThreadContext->ExecuteAction(root);
  }
  for (const TAppUser& user : kAppUsers)
    CreateUser(platform::Utf8ToCp1251(user.Name), platform::Utf8ToCp1251(user.Password));
}

// In the caller's modify session, after the root exists: the goods of kAppGoods, each named; the engine lists
// them in the root's list at the other end of the goods' "суперобъект".
inline void AddListedGoods() {
  TDeclaration& declaration = *SessionDataEngine().GetDeclaration();
  TType* goods = declaration.Types().FindByName(platform::Utf8ToCp1251("Товар"));
  TAttr* name = goods ? goods->FindAttrByName(platform::Utf8ToCp1251("Название")) : nullptr;
  TAttr* super = goods ? goods->GetSuperObjectAttr() : nullptr;
  TAttr* list = super ? super->RelatedAttr : nullptr;
  if (!name || !list) RaiseKxError("у товаров нет названия или списка в корне"_cp);
  for (const char* title : kAppGoods) {
    uint32_t ido = 0;
    if (!DoAction_CreateObject(*goods, ido) || !DoAction_SetString(name->IDA, 0, platform::Utf8ToCp1251(title)))
      RaiseKxError("товар не создан"_cp);
  }
}

// Builds the application in the working folder (see the header comment). The data starter is
// stopped again afterwards.
inline void BuildApplication() {
  WriteServerKey();
  std::unique_ptr<TDeclaration> declaration = WithSystemEntities(testing::BuildThroughConstructor(kAppDescription));
  AddGlobalVariable(*declaration);
  DeclareMoneyPrice(*declaration);
  // Every attribute has its value identifier, as a designer's applied metadata has: one not given yet
  // gets its own number.
  for (TType* type = nullptr; declaration->NextType(type);)
    for (TAttr* attr = nullptr; type->NextAttr(attr);)
      if (type->Attrs().GetOrder(attr->IDA) == 0) type->Attrs().SetOrder(attr->IDA, attr->IDA);
  declaration->MetaUID = kAppMetaUID;
  declaration->TaskUID = kAppTaskUID;
  ForceDirectories(ExtractFilePath(MetaFileOfMode(kStarterModeLocal)));
  TFileMetaDeclKeeper::SaveDeclarationToFile(*declaration, MetaFileOfMode(kStarterModeLocal));
  TDataStarter& starter = *DataStarter();
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginModify(0);
  try {
    AddListedUsers();
    AddListedGoods();
  } catch (...) {
    engine.EndModify(false);
    starter.Stop();
    throw;
  }
  engine.EndModify(true);
  try {
    const bool ownWindowing = platform::Application == nullptr;
    if (ownWindowing) platform::InitHeadlessApplication();
    auto endWindowing = ScopeExit([&] {
      if (ownWindowing) platform::DestroyApplication();
    });
    GetOMGlobal().Init(1);
    auto done = ScopeExit([] { GetOMGlobal().Done(); });
    MakeStarterDesktopForm();
    MakeStarterClassForms();
  } catch (...) {
    starter.Stop();
    throw;
  }
  starter.Stop();
}

}  // namespace kx::testserver
