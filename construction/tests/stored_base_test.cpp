// Each model change over a stored base: the enterprise service and the data engine on a temporary
// working folder, the engine running over the constructor's metadata object (not owned, as the data
// starter hands it over); objects of each class with a value in every attribute committed; the change
// applied (the files of the base stay byte for byte as a stop left them); everything stopped and made
// again from the folder (the declaration from the metadata file, its cached properties computed anew),
// and every object read back by attribute name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "construction/tests/constructor_test_support.h"
#include "construction/tests/model_changes.h"
#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/transaction_engine.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "platform/codepage.h"
#include "storage/service_factory.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

inline constexpr int32_t kStoredAccount = kChangeAccount;

// What one object shows: its class and, by attribute name, its value written out ("a|b|c" for the
// elements of an array or a list, "#<ido>" for a reference).
struct TStoredObjectSeen {
  int32_t IDT = 0;
  std::map<std::string, std::string> Values;
  bool operator==(const TStoredObjectSeen&) const = default;
  std::string At(std::string_view name) const {
    auto found = Values.find(std::string(name));
    return found == Values.end() ? "<none>" : found->second;
  }
};

std::string StoredValueText(TCustomVal* value) {
  if (!value) return "";
  auto* atom = dynamic_cast<TAtomVal*>(value);
  if (!atom || !atom->GetValue()) return "?";
  if (auto* address = dynamic_cast<const TAtomDataAddr*>(atom->GetValue()))
    return "#" + std::to_string(address->GetObjectID());
  return atom->GetValue()->GetText();
}

class StoredBase : public ConstructorBench {
 protected:
  StoredBase() {
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    view_actions::RegisterViewActions();
  }
  ~StoredBase() override {
    if (engine) Stop();
    TFuncManager::Instance().Clear();
  }

  void Open(const std::string& base) {
    const std::string folder = platform::Utf8ToCp1251(tmp.File(base));
    engine = MakeEnterpriseDataEngine(folder);
    engine->SetMeta(constructor->GetMetaRef()->GetMetaObj(), false);
    ASSERT_TRUE(engine->Start(false, false, true, false));
  }
  void Stop() {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }
  // A new constructor over the metadata file as it is now.
  void Reopen() {
    signals.reset();
    constructor.reset();
    keeper = std::make_unique<TFileMetaDeclKeeper>(FileName());
    MakeConstructor(keeper.get());
    constructor->Reload(false);
  }

  void Run(TOMDataAction& action) { ASSERT_TRUE(ThreadContext->ExecuteAction(action)) << action.ClassName(); }
  uint32_t Create(int32_t idt) {
    auto create = std::make_unique<TActionCreateNewObject>();
    create->IDT = idt;
    Run(*create);
    return create->IDO;
  }
  void SetText(uint32_t ido, int32_t ida, const std::string& text, int32_t element = 0) {
    TAtomString atom(text);
    Run(*view_actions::SetAction(ido, ida, &atom, element));
  }
  void SetRef(uint32_t ido, int32_t ida, uint32_t target) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(target);
    Run(*view_actions::SetAction(ido, ida, address.get()));
  }
  void AddToList(uint32_t ido, int32_t ida, const std::string& text) {
    TAtomString atom(text);
    for (auto& action : view_actions::ListActions<view_actions::TActionListInsert>(ido, ida, nullptr, atom)) Run(*action);
  }
  // A person-like object: every attribute of Персона filled, the reference to `chief`.
  void FillPerson(uint32_t ido, const std::string& tag, uint32_t chief) {
    const TType& person = *Decl().GetType(kChangePerson);
    auto ida = [&](std::string_view name) { return person.FindAttrByName(name)->IDA; };
    SetText(ido, ida("Имя"_cp), tag);
    for (int32_t e = 1; e <= 3; ++e) SetText(ido, ida("Телефоны"_cp), tag + "-t" + std::to_string(e), e);
    AddToList(ido, ida("Контакты"_cp), tag + "-c1");
    AddToList(ido, ida("Контакты"_cp), tag + "-c2");
    SetRef(ido, ida("Начальник"_cp), chief);
  }

  // Objects of each class committed in one session: two persons, an employee, an account.
  void StoreObjects() {
    engine->BeginModify(1);
    try {
      const uint32_t boss = Create(kChangePerson);
      const uint32_t clerk = Create(kChangePerson);
      const uint32_t employee = Create(kChangeEmployee);
      const uint32_t account = Create(kStoredAccount);
      const uint32_t note = Create(kChangeNotes);
      SetText(note, kChangeName, "note");
      FillPerson(boss, "boss", employee);
      FillPerson(clerk, "clerk", boss);
      FillPerson(employee, "emp", boss);
      SetText(employee, Decl().GetType(kChangeEmployee)->FindAttrByName("Должность"_cp)->IDA, "cashier");
      const TAttr& total = *Decl().GetType(kStoredAccount)->FindAttrByName("Итог"_cp);
      TAtomFloat sum(123.25L);
      Run(*view_actions::SetAction(account, total.IDA, &sum));
      objects = {boss, clerk, employee, account, note};
    } catch (...) {
      engine->EndModify(false);
      throw;
    }
    engine->EndModify(true);
  }

  // Every shown attribute of the object's class below the standard class root, by name.
  TStoredObjectSeen Read(uint32_t ido) {
    TStoredObjectSeen seen;
    engine->BeginRead(0);
    struct TEndRead {
      TTransactionEngine& Engine;
      ~TEndRead() { Engine.EndRead(); }
    } endRead{*engine};
    {
      std::unique_ptr<TStructValEx> view = TStructValEx::CreateById(ido);
      const TType& type = *view->Type;
      seen.IDT = type.IDT;
      const int32_t rootCount = Decl().Types().GetStandardClassRoot()->Attrs().GetCount();
      for (int32_t ida = rootCount + 1; ida <= type.Attrs().GetCount(); ++ida) {
        const TAttr* attr = type.GetAttr(ida);
        if (!attr || attr->Deleted) continue;
        std::string text;
        if (attr->ElementCount > 1) {
          for (int32_t e = 1; e <= attr->ElementCount; ++e)
            text += (e > 1 ? "|" : "") + StoredValueText(view->GetAttrVal(ida, e).get());
        } else {
          std::unique_ptr<TCustomVal> value = view->GetAttrVal(ida, 0);
          if (auto* list = dynamic_cast<TListVal*>(value.get())) {
            list->First();
            for (int32_t i = 0, n = list->Count(); i < n; ++i, list->MoveBy(1))
              text += (i ? "|" : "") + (list->GetData() ? list->GetData()->GetText() : std::string());
          } else {
            text = StoredValueText(value.get());
          }
        }
        seen.Values[attr->Name] = text;
      }
    }
    return seen;
  }
  // Every file of the base folder by its relative path, with its bytes.
  std::map<std::string, std::string> FolderBytes(const std::string& base) const {
    std::map<std::string, std::string> files;
    const std::filesystem::path root = tmp.File(base);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[std::filesystem::relative(entry.path(), root).string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }
  std::vector<TStoredObjectSeen> ReadAll() {
    std::vector<TStoredObjectSeen> all;
    for (uint32_t ido : objects) all.push_back(Read(ido));
    return all;
  }

  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
  std::vector<uint32_t> objects;
};

TEST_F(StoredBase, ValuesWrittenBeforeAModelChangeReadBackAfterReopening) {
  int row = 0;
  for (const TModelChange& change : ModelChanges()) {
    SCOPED_TRACE(change.Name);
    const std::string base = "base" + std::to_string(++row);
    Load(kModelChangeBase);
    constructor->Alteration().AssignOrders = true;
    Open(base);
    StoreObjects();
    std::vector<TStoredObjectSeen> expected = ReadAll();
    // The base holds what was written before anything changes.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(expected[0].At("Имя"_cp), "boss");
    EXPECT_EQ(expected[0].At("Телефоны"_cp), "boss-t1|boss-t2|boss-t3");
    // A list without keys: each insertion goes in at the cursor, so either order is the list's own.
    EXPECT_THAT(expected[0].At("Контакты"_cp), ::testing::AnyOf("boss-c1|boss-c2", "boss-c2|boss-c1"));
    EXPECT_EQ(expected[0].At("Начальник"_cp), "#" + std::to_string(objects[2]));
    EXPECT_EQ(expected[2].At("Имя"_cp), "emp");
    EXPECT_EQ(expected[2].At("Должность"_cp), "cashier");
    EXPECT_EQ(expected[3].IDT, kStoredAccount);
    EXPECT_NE(expected[3].At("Итог"_cp), "");
    EXPECT_NE(expected[3].At("Итог"_cp), "<none>");
    EXPECT_EQ(expected[4].At("Текст"_cp), "note");
    const int32_t lastId = engine->GetLastId();
    // The stored cells as a stop leaves them; the model change rewrites none of them.
    Stop();
    const std::map<std::string, std::string> stored = FolderBytes(base);
    ASSERT_FALSE(stored.empty());
    Open(base);

    constructor->Alter([&] { change.Apply(*constructor); });
    constructor->WaitSaved();
    Stop();
    EXPECT_EQ(FolderBytes(base), stored);

    Reopen();
    change.Check(Decl());
    Open(base);
    EXPECT_EQ(engine->GetLastId(), lastId);
    for (TStoredObjectSeen& seen : expected) {
      if (change.Seen) change.Seen(seen.Values);
      if (seen.IDT == kStoredAccount || seen.IDT == kChangeNotes) continue;
      for (const std::string& name : change.ReadEmpty) seen.Values[name] = "";
    }
    const std::vector<TStoredObjectSeen> after = ReadAll();
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE("object " + std::to_string(objects[i]));
      EXPECT_EQ(after[i].IDT, expected[i].IDT);
      EXPECT_EQ(after[i].Values, expected[i].Values);
    }
    Stop();
  }
}

}  // namespace
}  // namespace kx::testing
