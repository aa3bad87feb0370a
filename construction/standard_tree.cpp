// The standard type tree every declaration begins with, the system entities the program finds by their
// GUIDs, and the operations that create types with a GUID or give a type or attribute its GUID.
#include <exception>
#include <memory>
#include <string>

#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/virtual_attr.h"
#include "construction/virtual_meta.h"
#include "engine/dobj_trash.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"
#include "values/kx_image.h"

namespace kx {

namespace {

// Numbers of types in the standard tree. EnsureSystemEntities dereferences what GetType returns
// for several of them without a test, so they must stay in step with kStandardTypes.
constexpr int32_t kSystemStandardClass = 31;
constexpr int32_t kSystemSuperclass = 30;
constexpr int32_t kSystemClassRoot = 29;
constexpr int32_t kSystemNumericTypes = 14;
constexpr int32_t kSystemString = 10;
constexpr int32_t kSystemAtomicRoot = 2;
// Storage values handed to CreateAttrObj; 0x28 is this bit together with 0x20.
constexpr uint8_t kSystemSingleByReference = 0x08;
constexpr uint8_t kSystemOuterList = 0x28;
constexpr uint8_t kExternalDataKind = 6;
// The last constructor version whose declarations name their system entities only by name.
constexpr int32_t kLastVersionWithoutSystemGUIDs = 12;

// The icon cell of a standard type: the composite image of the image name, in image store 2.
PCell StandardTypeIcon(std::string_view imageName) {
  std::unique_ptr<TKxImage> image = TKxImage::CreateFromText(imageName, 2);
  return image->SaveToCell();
}

// Opens the constructor's session the first time something is to be made, and remembers it.
class TLazySession {
 public:
  // Has no destructor that closes the session, because only the user knows whether the work
  // succeeded: whoever calls Need() must check IsOpen() and call EndAlteration on both the normal
  // and the failing path.
  explicit TLazySession(TMetaConstructor& constructor) : constructor_(constructor) {}
  void Need() {
    if (open_) return;
    // The flag is set only after this call returns. If opening throws, IsOpen() stays false and
    // nobody ends a session that never began.
    constructor_.BeginAlteration();
    open_ = true;
  }
  bool IsOpen() const { return open_; }

 private:
  TMetaConstructor& constructor_;
  bool open_ = false;
};

}  // namespace

void TMetaConstructor::BuildStandardTree() {
  // Outside the try, since a session that failed to open must not be ended.
  BeginAlteration();
  TDeclaration& declaration = SessionDeclaration();
  try {
    // Raised for the time of the loop only, and lowered on both paths before the session ends.
    declaration.BuildingStandard = true;
    declaration.ConstructorVersion = kConstructorVersion;
    // Rows must be ordered with ancestors first: a row whose Ancestor is 2 needs type 2 to have
    // been applied already, as it is looked up among the types made so far. Ancestor 0 marks a
    // type without one.
    for (const TStandardTypeInfo& info : kStandardTypes) {
      TVType type(this);
      type.IsNew = true;
      const TType* ancestor = info.Ancestor ? GetTypes().GetType(info.Ancestor) : nullptr;
      type.Props->Init(info.Name, info.Kind, ancestor, info.Exactness, 0);
      type.Props->SetIcon(StandardTypeIcon(info.Icon));
      // Name, kind, ancestor and icon are only gathered in Props until this call, so they all have
      // to be set before it.
      type.Apply();
    }
    declaration.BuildingStandard = false;
  } catch (...) {
    declaration.BuildingStandard = false;
    // Closes the session as failed, then the original exception goes on to the caller.
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
}

std::unique_ptr<TDeclaration> TMetaConstructor::CreateStandardDeclaration() {
  // The tree is built in a temporary constructor that borrows only two parameters from this one,
  // so this constructor's own declaration is left alone.
  auto params = std::make_unique<TMetaConstructorParams>(Params_->Idvlock, Params_->IdvSavePosition);
  auto temporary = std::make_unique<TMetaConstructor>(std::move(params));
  temporary->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(new TDeclaration(), true, true));
  temporary->BuildStandardTree();
  // The declaration is taken out of the meta reference before the temporary constructor is
  // destroyed, so that it outlives it and belongs to the caller.
  std::unique_ptr<TDeclaration> declaration(temporary->GetMetaRef()->TakeDeclaration());
  return declaration;
}

TType* TMetaConstructor::CreateTypeWithGUID(std::string_view name, std::string_view guid, int32_t ancestorIDT,
                                            uint8_t kind) {
  TType* type = CreateTypeObj(name, kind, ancestorIDT);
  // The number is carried across SetTypeGUID, not the pointer, and the type is looked up again
  // afterwards, so the caller gets the object as it stands once the change is applied.
  const int32_t IDT = type->IDT;
  SetTypeGUID(IDT, guid);
  return GetTypes().GetType(IDT);
}

void TMetaConstructor::SetTypeGUID(int32_t IDT, std::string_view guid) {
  auto type = TVType::CreateForIDT(this, true, IDT);
  type->Props->GUID = guid;
  // Until this call the GUID is only in the editing copy's Props.
  type->Apply();
}

void TMetaConstructor::SetAttrGUID(int32_t IDT, int32_t IDA, std::string_view guid) {
  TVAttr attr(this, true, std::make_unique<TAttrAddr>(IDT, IDA));
  attr.Props->GUID = guid;
  attr.Apply();
}

void TMetaConstructor::SetTypeGUIDByName(std::string_view typeName, std::string_view guid) {
  const TType* type = GetTypes().FindByName(typeName);
  if (!type) {
    // An unknown name is logged, not raised, so a series of such calls carries on with the next
    // entity.
    MetaConstructorLog(std::string("SetTypeGUIDByName: no live type \"") + std::string(typeName) + "\"");
    return;
  }
  SetTypeGUID(type->IDT, guid);
}

void TMetaConstructor::SetAttrGUIDByName(int32_t IDT, std::string_view attrName, std::string_view guid) {
  const TTypes& types = GetTypes();
  // The number comes from the caller, so it is checked before GetType. With 40 types, 0 and 41
  // both give null and end in the log line below, just like an unknown attribute name.
  const TType* type = IDT >= 1 && IDT <= types.GetCount() ? types.GetType(IDT) : nullptr;
  const TAttr* attr = type ? type->FindAttrByName(attrName) : nullptr;
  if (!attr) {
    MetaConstructorLog(std::string("SetAttrGUIDByName: no live attribute \"") + std::string(attrName) +
                       "\" in type " + std::to_string(IDT));
    return;
  }
  SetAttrGUID(IDT, attr->IDA, guid);
}

void TMetaConstructor::SetAttrGUIDByNames(std::string_view typeName, std::string_view attrName,
                                          std::string_view guid) {
  const TType* type = GetTypes().FindByName(typeName);
  if (!type) {
    MetaConstructorLog(std::string("SetAttrGUIDByNames: no live type \"") + std::string(typeName) + "\"");
    return;
  }
  SetAttrGUIDByName(type->IDT, attrName, guid);
}

// Each entity is searched by GUID and made only if missing, so the method can run on every
// declaration. If the version is above 12 and nothing is missing, no session is opened by the code
// here.
void TMetaConstructor::EnsureSystemEntities() {
  TLazySession session(*this);
  try {
    // Older constructors made the system entities without GUIDs: they get theirs by their old names
    // first, so that the search by GUID below finds them instead of making second ones.
    if (SessionDeclaration().ConstructorVersion <= kLastVersionWithoutSystemGUIDs) {
      // Needed for every old declaration, even if all its entities turn out to be there: version
      // 12 comes in here, 13 does not.
      session.Need();
      SetSystemGUIDsByName();
    }
    TTypes& types = GetTypes();
    const TType& string = *types.GetType(kSystemString);

    TType* users = types.FindByGUID(kUsersTypeGUID);
    if (!users) {
      session.Need();
      users = CreateTypeWithGUID("_____Users", kUsersTypeGUID, kSystemStandardClass, tkClass);
    }
    // From here on only the number is kept and the type is fetched anew at each use, since the
    // calls below alter the very type a pointer would refer to.
    const int32_t usersIDT = users->IDT;
    const struct {
      std::string_view Name;
      std::string_view GUID;
    } userAttrs[] = {{"_____name", kUserNameAttrGUID},
                     {"_____password", kUserPasswordAttrGUID},
                     {"_____desktops", kUserDesktopsAttrGUID}};
    for (const auto& row : userAttrs) {
      if (GetTypes().GetType(usersIDT)->FindAttrByGUID(row.GUID)) continue;
      session.Need();
      const TAttr* made = CreateSimpleAttr(usersIDT, row.Name, 0, 0, string);
      // The GUID is what the next run searches by; without it the attribute would be made again.
      SetAttrGUID(usersIDT, made->IDA, row.GUID);
    }

    const struct {
      std::string Name;
      std::string_view GUID;
      uint8_t Physic;
      int32_t TypeIDT;
    } superAttrs[] = {{"_____dobjtrash", kDObjTrashAttrGUID, kSystemOuterList, kSystemClassRoot},
                      {std::string("Версия данных"_cp), kDataVersionAttrGUID, 0, kSystemNumericTypes}};
    // The trash list and the data version differ only in storage value and type, so one loop makes
    // both: type 29 with 0x28, and type 14 with 0.
    for (const auto& row : superAttrs) {
      if (GetTypes().GetType(kSystemSuperclass)->FindAttrByGUID(row.GUID)) continue;
      session.Need();
      const TAttr* made = CreateAttrObj(kSystemSuperclass, row.Name, 0, 0, "", 0, 0, nullptr, nullptr, row.Physic,
                                        *GetTypes().GetType(row.TypeIDT));
      SetAttrGUID(kSystemSuperclass, made->IDA, row.GUID);
    }

    // Has to exist before the embedding from the users type below, which needs its number.
    TType* localVars = GetTypes().FindByGUID(kLocalVarsTypeGUID);
    if (!localVars) {
      session.Need();
      localVars = CreateTypeWithGUID("Локальные переменные"_cp, kLocalVarsTypeGUID, kSystemStandardClass, tkClass);
    }
    const int32_t localVarsIDT = localVars->IDT;

    if (!GetTypes().GetType(usersIDT)->FindAttrByGUID(kUserLocalVarsAttrGUID)) {
      session.Need();
      const TAttr* link = CreateRelationAttr(*GetTypes().GetType(usersIDT), *GetTypes().GetType(localVarsIDT), 0,
                                             nullptr, 0, nullptr, 1, 0, rkEmbedding);
      // The attribute number is saved first because SetAttrName alters the attribute before
      // SetAttrGUID needs to find it again.
      const int32_t linkIDA = link->IDA;
      SetAttrName(usersIDT, linkIDA, "_____localvars");
      SetAttrGUID(usersIDT, linkIDA, kUserLocalVarsAttrGUID);
    }

    // Comes after the users type because the attribute's value is of that type.
    if (!GetTypes().GetType(kSystemSuperclass)->FindAttrByGUID(kCurrentUserAttrGUID)) {
      session.Need();
      const TAttr* made = CreateAttrObj(kSystemSuperclass, "текущий пользователь"_cp, 0, 0, "", 0, 0, nullptr, nullptr,
                                        kSystemSingleByReference, *GetTypes().GetType(usersIDT));
      const int32_t IDA = made->IDA;
      SetStore(kSystemSuperclass, IDA, 2);
      SetAttrGUID(kSystemSuperclass, IDA, kCurrentUserAttrGUID);
    }

    // Only its presence matters here, so neither the found nor the created type is kept.
    if (!GetTypes().FindByGUID(kExternalValueTypeGUID)) {
      session.Need();
      CreateTypeWithGUID("Внешние данные"_cp, kExternalValueTypeGUID, kSystemAtomicRoot, kExternalDataKind);
    }

    // Runs whether or not anything was created, after all system entities are in place. It is
    // inside the try, so its failure also closes an open session as failed.
    RunTypePlugins(false);
  } catch (...) {
    if (session.IsOpen()) EndAlteration(false);
    throw;
  }
  // Outside the try, so a failure while closing is not followed by a second EndAlteration.
  if (session.IsOpen()) EndAlteration(true);
}

}  // namespace kx
