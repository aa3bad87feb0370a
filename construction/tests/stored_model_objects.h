#pragma once
// The objects of the model-change base (model_changes.h) written into a store and read back by attribute
// name: two persons, an employee, an account and a note, each with a value in every attribute, committed
// in one session through the transaction engine; every shown attribute read back as text. The store
// checks of the model changes share it, whether they run the engine themselves or through the data
// starter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "construction/tests/model_changes.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/dobj_trash.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/transaction_engine.h"
#include "objmodel/declaration.h"
#include "objmodel/value_views.h"
#include "values/physics.h"

namespace kx::testing {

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

// An atom written out: "#<ido>" for a reference, its text otherwise.
inline std::string StoredAtomText(const TAtomValue* atom) {
  if (!atom) return "";
  if (auto* address = dynamic_cast<const TAtomDataAddr*>(atom)) return "#" + std::to_string(address->GetObjectID());
  return atom->GetText();
}

inline std::string StoredValueText(TCustomVal* value) {
  if (!value) return "";
  auto* atom = dynamic_cast<TAtomVal*>(value);
  if (!atom || !atom->GetValue()) return "?";
  return StoredAtomText(atom->GetValue());
}

class TStoredModelObjects {
 public:
  // The engine and the declaration as the caller has them at each call (both may be made anew between
  // calls).
  TStoredModelObjects(std::function<TTransactionEngine&()> engine, std::function<const TDeclaration&()> declaration)
      : Engine(std::move(engine)), Decl(std::move(declaration)) {}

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
    Engine().BeginModify(1);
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
      Engine().EndModify(false);
      throw;
    }
    Engine().EndModify(true);
  }

  // Every shown attribute of the object's class below the standard class root, by name.
  TStoredObjectSeen Read(uint32_t ido) {
    TStoredObjectSeen seen;
    Engine().BeginRead(0);
    struct TEndRead {
      TTransactionEngine& Engine;
      ~TEndRead() { Engine.EndRead(); }
    } endRead{Engine()};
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
              text += (i ? "|" : "") + StoredAtomText(list->GetData());
          } else {
            text = StoredValueText(value.get());
          }
        }
        seen.Values[attr->Name] = text;
      }
    }
    return seen;
  }
  std::vector<TStoredObjectSeen> ReadAll() {
    std::vector<TStoredObjectSeen> all;
    for (uint32_t ido : objects) all.push_back(Read(ido));
    return all;
  }


  std::function<TTransactionEngine&()> Engine;
  std::function<const TDeclaration&()> Decl;
  std::vector<uint32_t> objects;
};

// What the objects show right after they were stored.
inline void ExpectAsStored(const std::vector<TStoredObjectSeen>& seen, const std::vector<uint32_t>& objects) {
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].At("Имя"_cp), "boss");
  EXPECT_EQ(seen[0].At("Телефоны"_cp), "boss-t1|boss-t2|boss-t3");
  // A list without keys: each insertion goes in at the cursor, so either order is the list's own.
  EXPECT_THAT(seen[0].At("Контакты"_cp), ::testing::AnyOf("boss-c1|boss-c2", "boss-c2|boss-c1"));
  EXPECT_EQ(seen[0].At("Начальник"_cp), "#" + std::to_string(objects[2]));
  EXPECT_EQ(seen[2].At("Имя"_cp), "emp");
  EXPECT_EQ(seen[2].At("Должность"_cp), "cashier");
  EXPECT_EQ(seen[3].IDT, kStoredAccount);
  EXPECT_NE(seen[3].At("Итог"_cp), "");
  EXPECT_NE(seen[3].At("Итог"_cp), "<none>");
  EXPECT_EQ(seen[4].At("Текст"_cp), "note");
}

// What the objects must show after the change: as stored, seen through the change, its new
// attributes empty on the person-like objects.
inline void SeeThroughChange(const TModelChange& change, std::vector<TStoredObjectSeen>& expected) {
  for (TStoredObjectSeen& seen : expected) {
    if (change.Seen) change.Seen(seen.Values);
    // Only the person-like objects (those with phones) have the new attributes.
    if (!seen.Values.count(std::string("Телефоны"_cp))) continue;
    for (const std::string& name : change.ReadEmpty) seen.Values[name] = "";
  }
}

inline void ExpectReadBack(const std::vector<TStoredObjectSeen>& after, const std::vector<TStoredObjectSeen>& expected,
                           const std::vector<uint32_t>& objects) {
  ASSERT_EQ(after.size(), expected.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE("object " + std::to_string(objects[i]));
    EXPECT_EQ(after[i].IDT, expected[i].IDT);
    EXPECT_EQ(after[i].Values, expected[i].Values);
  }
}

// Every object of the store that reads, by IDO (the root, the built-in users and the model's objects).
inline std::map<uint32_t, TStoredObjectSeen> ReadEveryObject(TStoredModelObjects& stored) {
  std::map<uint32_t, TStoredObjectSeen> all;
  const uint32_t last = GetTransactionEngine()->GetLastId();
  for (uint32_t ido = 1; ido <= last; ++ido) {
    try {
      all[ido] = stored.Read(ido);
    } catch (const std::exception&) {
      // a number without an object (or a released one): it must stay so, which the comparison shows
    }
  }
  return all;
}

// The objects in the trash list of the root, in order.
inline std::vector<uint32_t> ReadTrashList() {
  std::vector<uint32_t> out;
  GetTransactionEngine()->BeginRead(0);
  try {
    TAttr* attr = TDObjTrash::TrashAttr();
    if (!attr) throw std::runtime_error("no trash attribute");
    std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(kRootObjectId)->GetAttrVal(attr->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    for (int32_t i = 0; list && i < list->Count(); ++i) {
      list->SetPosition(i);
      out.push_back(dynamic_cast<const TAtomDataAddr*>(list->GetData())->GetObjectID());
    }
  } catch (...) {
    GetTransactionEngine()->EndRead();
    throw;
  }
  GetTransactionEngine()->EndRead();
  return out;
}

}  // namespace kx::testing
