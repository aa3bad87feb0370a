#pragma once
// A stored base under a declaration of an older constructor: the metadata file turned back into what that
// constructor wrote, and the system entities found by GUID, so that the checks of an upgrading start can
// compare before and after.
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "construction/meta_constructor.h"
#include "engine/dobj_trash.h"
#include "foundation/text.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_files.h"
#include "platform/codepage.h"

namespace kx::testing {

// The UIDs of the system entities, by GUID (0 for one that is missing or found more than once).
inline std::map<std::string, int32_t> SystemEntityUIDs(const TDeclaration& declaration) {
  std::map<std::string, int32_t> uids;
  std::map<std::string, int> seen;
  for (std::string_view guid : {kUsersTypeGUID, kLocalVarsTypeGUID}) {
    for (int32_t idt = 1; idt <= declaration.Types().GetCount(); ++idt) {
      const TType* type = declaration.GetType(idt);
      if (type && !type->Deleted && type->GUID == guid) {
        uids[std::string(guid)] = type->UID;
        ++seen[std::string(guid)];
      }
    }
  }
  for (std::string_view guid : {kUserNameAttrGUID, kUserPasswordAttrGUID, kUserLocalVarsAttrGUID,
                                kDObjTrashAttrGUID, kCurrentUserAttrGUID}) {
    for (int32_t idt = 1; idt <= declaration.Types().GetCount(); ++idt) {
      const TType* type = declaration.GetType(idt);
      if (!type || type->Deleted) continue;
      for (int32_t ida = 1; ida <= type->Attrs().GetCount(); ++ida) {
        if (type->Attrs().GetState(ida) != amrsBase) continue;
        const TAttr* attr = type->GetAttr(ida);
        if (attr && !attr->Deleted && attr->GUID == guid) {
          uids[std::string(guid)] = attr->UID;
          ++seen[std::string(guid)];
        }
      }
    }
  }
  for (auto& [guid, count] : seen)
    if (count != 1) uids[guid] = 0;
  return uids;
}

// The metadata file rewritten as an older constructor left it: its version, and for version 12 and below
// the system entities under their old names with no GUIDs (the MetaUID stays: the store is the same).
inline void TurnFileBack(const std::string& file, int32_t version) {
  std::unique_ptr<TDeclaration> declaration = TFileMetaDeclKeeper(file).Load();
  declaration->ConstructorVersion = version;
  if (version <= 12) {
    TTypes& types = declaration->Types();
    auto oldType = [&](std::string_view guid, const std::string& name) -> TType& {
      TType* type = types.FindByGUID(guid);
      if (!type) throw std::runtime_error("no system type " + std::string(guid));
      type->name = name;
      type->GUID.clear();
      return *type;
    };
    auto oldAttr = [&](TType& type, std::string_view guid, const std::string& name) {
      TAttr* attr = type.FindAttrByGUID(guid);
      if (!attr) throw std::runtime_error("no system attribute " + std::string(guid));
      attr->Name = name;
      attr->GUID.clear();
    };
    TType& users = oldType(kUsersTypeGUID, "_____user");
    oldAttr(users, kUserNameAttrGUID, "_____name");
    oldAttr(users, kUserPasswordAttrGUID, "_____password");
    oldAttr(users, kUserLocalVarsAttrGUID, "_____localvars");
    oldType(kLocalVarsTypeGUID, std::string("Локальные переменные"_cp));
    TType& root = *declaration->GetType(30);
    oldAttr(root, kDObjTrashAttrGUID, "_____dobjtrash");
    oldAttr(root, kCurrentUserAttrGUID, std::string("текущий пользователь"_cp));
  }
  // The keeper leaves a file of the same MetaUID alone: the old one goes first.
  std::filesystem::remove(platform::Cp1251ToUtf8(file));
  TFileMetaDeclKeeper::SaveDeclarationToFile(*declaration, file);
}

}  // namespace kx::testing
