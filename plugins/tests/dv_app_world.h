#pragma once
// A small model of the first configuration's data-version routines, with the ids they name, on a
// started engine over a personal store in a temporary folder:
//   35 "Пользователь" (the users class): 5 name, 6 password, 7-9 logic attributes registered as the
//      declarations 7780, 8927 and 8928
//   36 "Сводка": 144 an array of 40 references to goods groups
//   73 "Переменная договора": 5 text, 7 number
//   98 "Интервалы": 19 a number (the attribute whose range check routine 19 suspends); 44, 46, 48, 49
//      numbers that routines 18 and 19 recalculate (listed by the root in 22)
//   169 "Группа товаров": 5 text, 22 number, 30 logic
// The other IDTs up to 169 are deleted classes. The root ("Суперкласс") holds the data version (4), a
// reference to a "Сводка" (34), empty lists at the ids the recalculations of versions 1 to 22 start
// from (list 22 optional), and the lists of the goods groups (206), of the contract variables (207) and
// of the users (208), each the other end of its class's super-object attribute. The data engine lists
// every new object in the root's list of its class, as the model's relation functionals do, and notes
// the range check's flag at each recalculation it runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/om_users.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/single_reads.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "functionals/data_version_tasks.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "plugins/app_data_version_tasks.h"
#include "values/atoms.h"
#include "values/physics.h"

namespace kx::dv_tests {

inline constexpr int32_t kRootVersion = 4, kRootSummary = 34, kRootGroups = 206, kRootVariables = 207,
                         kRootUsers = 208, kRootRanges = 22;
inline constexpr int32_t kSummaryArray = 144;
inline constexpr int32_t kGroupText = 5, kGroupKey = 22, kGroupFlag = 30;
inline constexpr int32_t kVariableText = 5, kVariableKey = 7;

// Lists new objects under the root and notes the range check's flag at each recalculation.
class TDVDataEngine : public TDataEngine {
 public:
  void RunAction(TOMDataAction& action, uint8_t recordMode) override {
    if (dynamic_cast<TActionRecalc2*>(&action) && RangeAttr) FlagsSeen.push_back(RangeAttr->DataVersionRewrite);
    TDataEngine::RunAction(action, recordMode);
    auto* create = dynamic_cast<TActionCreateNewObject*>(&action);
    if (!create || create->IDO == kRootObjectId) return;
    TType* type = GetDeclaration()->Types().GetType(create->IDT);
    TAttr* super = type ? type->GetSuperObjectAttr() : nullptr;
    TAttr* list = super ? super->RelatedAttr : nullptr;
    if (!list) return;
    const uint32_t ido = create->IDO;
    DoAction_SetCurrent(kRootObjectId);
    DoAction_ListObject(list->IDA, 0, ido);
    DoAction_SetCurrent(ido);
  }

  TAttr* RangeAttr = nullptr;
  std::vector<uint8_t> FlagsSeen;
};

class TDVWorld {
 public:
  explicit TDVWorld(std::string_view configId, bool withRangesList = true) {
    TDeclaration& d = *declaration_.Decl;
    TTypes& types = d.Types();
    types.GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    d.TaskUID = std::string(configId);
    d.MetaVersion = 1;

    Users = AddClass("Пользователь"_cp);  // 35
    Users->GUID = std::string(kUsersTypeGUID);
    AddAt(*Users, 5, "Имя"_cp, types.GetStringType())->GUID = std::string(kUserNameAttrGUID);
    AddAt(*Users, 6, "Пароль"_cp, types.GetStringType())->GUID = std::string(kUserPasswordAttrGUID);
    const int32_t decls[] = {kUsersDeclP, kUsersDeclQ, kUsersDeclR};
    for (int32_t i = 0; i < 3; ++i) {
      TAttr* flag = AddAt(*Users, 7 + i, "Признак"_cp, types.GetLogicType());
      d.RegisterEntity(flag, decls[i]);
      UserFlags[i] = flag->IDA;
    }
    Summary = AddClass("Сводка"_cp);  // 36
    while (types.GetCount() < 72) AddClass("Удаленный"_cp)->Deleted = true;
    Variables = AddClass("Переменная договора"_cp);  // 73
    AddAt(*Variables, kVariableText, "Текст"_cp, types.GetStringType());
    AddAt(*Variables, kVariableKey, "Номер"_cp, types.GetNumberType());
    while (types.GetCount() < 97) AddClass("Удаленный"_cp)->Deleted = true;
    Ranges = AddClass("Интервалы"_cp);  // 98
    RangeAttr = AddAt(*Ranges, kRangeCheckIDA, "Интервалы"_cp, types.GetNumberType());
    for (int32_t ida : {44, 46, 48, 49}) AddAt(*Ranges, ida, "Пересчитываемый"_cp, types.GetNumberType());
    while (types.GetCount() < 168) AddClass("Удаленный"_cp)->Deleted = true;
    Groups = AddClass("Группа товаров"_cp);  // 169
    AddAt(*Groups, kGroupText, "Название"_cp, types.GetStringType());
    AddAt(*Groups, kGroupKey, "Номер"_cp, types.GetNumberType());
    AddAt(*Groups, kGroupFlag, "Признак"_cp, types.GetLogicType());
    TAttr* array = AddAt(*Summary, kSummaryArray, "Группы"_cp, Groups);
    array->Physic = PhysArrayOutside;
    array->ElementCount = 40;

    TType& root = *types.GetSuperclassType();
    d.DataVersionAttr = AddAt(root, kRootVersion, "Версия данных"_cp, types.GetNumberType());
    std::set<int32_t> lists = {8, 14, 18, 19, 21, 23, kRootSummary, 38, 42, 86, 167, 193, 197, 198, 204, 205};
    if (withRangesList) lists.insert(kRootRanges);
    for (int32_t ida : lists) {
      if (ida == kRootSummary) AddAt(root, ida, "Сводка"_cp, Summary)->Physic = PhysOutside;
      else AddAt(root, ida, "Список"_cp, types.GetClassRoot())->Physic = PhysElementList2Outside;
    }
    ListUnderRoot(*Groups, kRootGroups);
    ListUnderRoot(*Variables, kRootVariables);
    ListUnderRoot(*Users, kRootUsers);

    RegisterEngineLibrary(startup_);
    testing::RegisterTestActionClasses({&testing::TWorkAction::StaticClass()});
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    auto data = std::make_unique<TDVDataEngine>();
    DataEngine = data.get();
    engine = std::make_unique<TTransactionEngine>(
        std::move(data), nullptr, 0, nullptr, nullptr,
        testing::MakeObjService(testing::TServiceKind::Personal, platform::Utf8ToCp1251(tmp.Path().string())));
    engine->SetMeta(new TMetaObj(&d, false), true);
    engine->Start(false, false, true, false);
    testing::ModifyIn(*engine, [&] {
      TActionCreateNewObject rootObject;
      rootObject.IDT = root.IDT;
      rootObject.IDO = kRootObjectId;
      ThreadContext->ExecuteAction(rootObject);
    });
    DataEngine->RangeAttr = RangeAttr;
  }
  ~TDVWorld() {
    testing::CloseViewEngine(engine);
    TFuncManager::Instance().Clear();
  }
  TDVWorld(const TDVWorld&) = delete;
  TDVWorld& operator=(const TDVWorld&) = delete;

  TDeclaration& Declaration() { return *declaration_.Decl; }

  // ---- data ----
  void Modify(const std::function<void()>& work) { testing::ModifyIn(*engine, work); }
  void Read(const std::function<void()>& work) { testing::ReadIn(*engine, work); }
  int32_t Version() {
    int32_t version = -1;
    Read([&] { version = SessionDataEngine().GetDataVersion(); });
    return version;
  }
  void SetVersion(int32_t version) {
    Modify([&] {
      DoAction_SetCurrent(kRootObjectId);
      DoAction_SetFloat(kRootVersion, 0, version);
    });
  }
  // A new object of the class with a number and a text; answers its IDO.
  uint32_t Store(TType& type, int32_t keyIDA, int32_t number, int32_t textIDA, std::string_view text) {
    uint32_t ido = 0;
    Modify([&] {
      DoAction_CreateObject(type, ido);
      DoAction_SetFloat(keyIDA, 0, number);
      DoAction_SetString(textIDA, 0, text);
    });
    return ido;
  }
  // The objects of the class: (number, text) in list order.
  std::vector<std::pair<int32_t, std::string>> Numbered(TType& type, int32_t keyIDA, int32_t textIDA) {
    std::vector<std::pair<int32_t, std::string>> out;
    Read([&] {
      for (uint32_t ido : ObjectsOfClass(type))
        out.emplace_back(std::stoi(AttrText(ido, keyIDA, 0)), AttrText(ido, textIDA, 0));
    });
    return out;
  }
  std::string Text(uint32_t ido, int32_t ida, int32_t element = 0) {
    std::string text;
    Read([&] { text = AttrText(ido, ida, element); });
    return text;
  }
  uint32_t Ref(uint32_t ido, int32_t ida, int32_t element = 0) {
    uint32_t out = 0;
    Read([&] { out = ReferencedObject(ido, ida, element); });
    return out;
  }
  // The logic attribute's value: true only for a filled true value.
  bool Logic(uint32_t ido, int32_t ida) {
    bool out = false;
    Read([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      std::unique_ptr<TCustomVal> value = object && object->GetAttr(ida) ? object->GetAttrVal(ida, 0) : nullptr;
      const auto* atom = dynamic_cast<const TAtomVal*>(value.get());
      const auto* logic = atom ? dynamic_cast<const TAtomLogic*>(atom->GetValue()) : nullptr;
      out = logic && !logic->IsEmpty() && logic->GetValue();
    });
    return out;
  }
  // Users made as the data starter makes them, with a password of their own.
  std::vector<uint32_t> MakeUsers(const std::vector<std::string>& names, std::string_view password) {
    std::vector<uint32_t> made;
    Modify([&] {
      for (const std::string& name : names) {
        CreateUser(name, password);
        made.push_back(dynamic_cast<TStructValEx&>(*ThreadContext->GetCurrentObject()).GetAddr()->GetObjectID());
      }
    });
    return made;
  }
  // The user of the name and password, 0 when the login fails.
  uint32_t Login(std::string_view name, std::string_view password) {
    TUserLogin found;
    Read([&] { found = CheckUserLogin(name, password); });
    return found.Found ? found.IDO : 0;
  }
  // The users' names in list order.
  std::vector<std::string> UserNames() {
    std::vector<std::string> out;
    Read([&] {
      if (auto users = GetUserList())
        for (uint32_t ido : *users) out.push_back(GetSessionUserName(ido));
    });
    return out;
  }

  testing::TempFolder tmp;
  std::unique_ptr<TTransactionEngine> engine;
  TDVDataEngine* DataEngine = nullptr;
  TType* Users = nullptr;
  TType* Summary = nullptr;
  TType* Variables = nullptr;
  TType* Ranges = nullptr;
  TType* Groups = nullptr;
  TAttr* RangeAttr = nullptr;
  int32_t UserFlags[3] = {};

 private:
  TType* AddClass(std::string_view name) {
    TDeclaration& d = *declaration_.Decl;
    TType* stdClass = d.Types().GetStandardClassRoot();
    TType* type = testing::AddTestType(d, name, tkClass, stdClass);
    testing::InheritAttrs(*type, *stdClass);
    // The class's own super-object attribute, so that its other end can be the class's list.
    type->Attrs().SetAttr(kIdaSuperObject, type->Attrs().GetAttr(kIdaSuperObject)->CopyAsInherited().release());
    type->Attrs().SetState(kIdaSuperObject, amrsRedefined);
    type->GetAttr(kIdaSuperObject)->Physic = PhysOutside;
    return type;
  }
  // The attribute at the IDA, the slots before it that are free made holes.
  static TAttr* AddAt(TType& type, int32_t ida, std::string_view name, TType* atype) {
    while (type.Attrs().GetCount() < ida - 1) {
      TAttrRec hole;
      hole.State = amrsHole;
      type.Attrs().Add(hole);
    }
    return testing::AddNumberedTestAttr(type, name, atype);
  }
  void ListUnderRoot(TType& type, int32_t ida) {
    TTypes& types = declaration_.Decl->Types();
    TAttr* list = AddAt(*types.GetSuperclassType(), ida, "Список класса"_cp, &type);
    list->Physic = PhysElementList2Outside;
    TAttr* super = type.GetSuperObjectAttr();
    list->RelatedAttr = super;
    super->RelatedAttr = list;
  }

  testing::TTestDeclaration declaration_;
  TStartup startup_;
};

}  // namespace kx::dv_tests
