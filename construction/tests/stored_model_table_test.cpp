// What a change of the model does to the data already stored, with the engine started and stopped
// through the data starter in local designer mode, on both object services. The model is the base of
// the model changes made wholly through the constructor over the standard declaration
// (kModelChangeBaseMade), grown in a first session of the running constructor: a third level of
// inheritance (Стажёр made under Сотрудник, with its own Стаж), a keyed list of references (Фирма's Штат,
// persons keyed by text) and a relation (Счёт's Владелец, with Персона's Счета at its other end, which the
// engine fills). Objects of every class are stored; then each change is applied in one session and every
// stored value is read back at once and again after Stop and Start, on a fresh base per change and all
// changes in turn on one base.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "construction/relation.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/model_changes.h"
#include "construction/tests/starter_bench.h"
#include "construction/tests/stored_model_objects.h"
#include "construction/virtual_attr.h"
#include "construction/virtual_meta.h"
#include "engine/data_starter.h"
#include "engine/tests/view_actions.h"
#include "objmodel/func_manager.h"
#include "objmodel/functional.h"
#include "platform/codepage.h"

namespace kx::testing {
namespace {

std::string ReadFileBytes(const std::string& file) {
  std::ifstream in(platform::Cp1251ToUtf8(file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "a moved attribute" runs the structure alteration's own move step, which only the renumbering
// operations below call after their check: under Idvlock its record has no IDV, and the step alone
// would leave the values behind; it is left out there.
bool MovesWithoutCheck(const std::string& name) { return name == "a moved attribute"; }

// The rows that move a record to another number (merging, lifting, adding an ancestor over overlapping
// numbers): refused where values live at their attribute's number.
bool RenumbersRecords(const std::string& name) {
  return name == "two attributes merged into one number" || name == "an ancestor's attribute merged with the descendant's own" ||
         name == "an attribute lifted into the ancestor" || name == "an ancestor added over overlapping numbers" ||
         name == "an ancestor added and removed again";
}

// The base model with what the constructor adds to it, and the objects of every class stored in it.
class StoredModelTable : public StarterOnService {
 public:
  using StarterBench::Constructor;
  using StarterBench::Decl;
  using StarterBench::Engine;
  using StarterBench::Objects;
  using StarterBench::Restart;
  using StarterBench::Stop;
  using StarterBench::ServiceKind;
  using StarterBench::ReadEvery;
  using StarterBench::tmp;

  // The growth of the model, in one session of the running constructor.
  void GrowModel() {
    TStartConstructor& c = Constructor();
    c.Alter([&] {
      TTypes& types = c.GetTypes();
      Trainee = c.CreateTypeObj("Стажёр"_cp, tkClass, kChangeEmployee)->IDT;
      c.CreateSimpleAttr(Trainee, "Стаж"_cp, 0, 0, *types.GetStringType());
      // An external list of references (list kind 2, kept outside) keyed by text.
      c.CreateAttrObj(kChangeFirm, "Штат"_cp, 0, 0, "", 0, 0, types.GetStringType(), nullptr, 0x28,
                      *types.GetType(kChangePerson));
      c.CreateRelation(false, *types.GetType(kChangeAccount), 0, nullptr, 0, nullptr, 1, 0, rkSingle, "Счета"_cp,
                       "Владелец"_cp, *types.GetType(kChangePerson));
    });
  }
  int32_t IDA(int32_t idt, std::string_view name) {
    const TAttr* attr = Decl().GetType(idt)->FindAttrByName(name);
    if (!attr) throw std::runtime_error("no attribute " + ToUtf8(name));
    return attr->IDA;
  }
  // The model's objects, then a trainee and a firm whose staff list holds the first two persons keyed by
  // their names.
  void StoreObjects(TStoredModelObjects& stored) {
    stored.StoreObjects();
    ExpectAsStored(stored.ReadAll(), stored.objects);
    Engine().BeginModify(1);
    try {
      const uint32_t trainee = stored.Create(Trainee);
      stored.FillPerson(trainee, "trainee", stored.objects[0]);
      stored.SetText(trainee, IDA(Trainee, "Должность"_cp), "junior");
      stored.SetText(trainee, IDA(Trainee, "Стаж"_cp), "1y");
      const uint32_t firm = stored.Create(kChangeFirm);
      stored.SetText(firm, IDA(kChangeFirm, "Название"_cp), "firm");
      for (int i : {1, 0}) {
        TAtomString key(i == 0 ? "boss" : "clerk");
        std::unique_ptr<TAtomDataAddr> person = TAtomDataAddr::CreateForObject(stored.objects[i]);
        for (auto& action :
             view_actions::ListActions<view_actions::TActionListInsert>(firm, IDA(kChangeFirm, "Штат"_cp), &key, *person))
          stored.Run(*action);
      }
      // The account's owner is the first person; the engine lists the account at the relation's other end.
      stored.SetRef(stored.objects[3], IDA(kChangeAccount, "Владелец"_cp), stored.objects[0]);
      stored.objects.push_back(trainee);
      stored.objects.push_back(firm);
    } catch (...) {
      Engine().EndModify(false);
      throw;
    }
    Engine().EndModify(true);
  }
  // A fresh base of the model made through the constructor, grown and filled. Under Idvlock its records
  // have no IDV and their values live at their IDA; otherwise every attribute has its IDV as the
  // constructor gave it.
  void StartFilledBase(const std::filesystem::path& folder, const std::string& configText, TStoredModelObjects& stored) {
    const bool idvlock = configText.find("Idvlock=true") != std::string::npos;
    MakeBaseThroughConstructor(folder, kModelChangeBaseMade, idvlock, configText);
    Start();
    GrowModel();
    StoreObjects(stored);
  }

  int32_t Trainee = 0;
};

// Nothing, no reference, or an array of those.
bool ReadsEmpty(const std::string& text) {
  size_t from = 0;
  for (;;) {
    const size_t bar = text.find('|', from);
    const std::string part = text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    if (!part.empty() && part != "#0") return false;
    if (bar == std::string::npos) return true;
    from = bar + 1;
  }
}

// Every value the objects showed reads the same; an attribute the object did not show before reads empty.
void ExpectValuesKept(const std::vector<TStoredObjectSeen>& after, const std::vector<TStoredObjectSeen>& expected,
                      const std::vector<uint32_t>& objects) {
  ASSERT_EQ(after.size(), expected.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE("object " + std::to_string(objects[i]));
    EXPECT_EQ(after[i].IDT, expected[i].IDT);
    for (const auto& [name, text] : expected[i].Values) EXPECT_EQ(after[i].At(name), text) << ToUtf8(name);
    for (const auto& [name, text] : after[i].Values) {
      if (!expected[i].Values.count(name)) {
        EXPECT_TRUE(ReadsEmpty(text)) << ToUtf8(name) << ": " << text;
      }
    }
  }
}

TEST_P(StoredModelTable, GrownModelStoresAndReadsEveryKindOfValue) {
  TStoredModelObjects stored = Objects();
  StartFilledBase(tmp.Path(), "", stored);
  const std::vector<TStoredObjectSeen> seen = stored.ReadAll();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[5].IDT, Trainee);
  EXPECT_EQ(seen[5].At("Стаж"_cp), "1y");
  EXPECT_EQ(seen[5].At("Должность"_cp), "junior");
  EXPECT_EQ(seen[5].At("Телефоны"_cp), "trainee-t1|trainee-t2|trainee-t3");
  // The keyed list reads in the order of its keys.
  EXPECT_EQ(seen[6].At("Штат"_cp), "#" + std::to_string(stored.objects[0]) + "|#" + std::to_string(stored.objects[1]));
  // The relation's other end, filled by the engine from the account's owner.
  EXPECT_EQ(seen[3].At("Владелец"_cp), "#" + std::to_string(stored.objects[0]));
  EXPECT_EQ(seen[0].At("Счета"_cp), "#" + std::to_string(stored.objects[3]));
  EXPECT_EQ(seen[1].At("Счета"_cp), "");
  Restart();
  EXPECT_EQ(stored.ReadAll(), seen);
}

// The change kinds whose place in the table is in [from, to), each applied in one session over a stored
// base of its own; under Idvlock on the enterprise service only the renumbering rows (every other row runs
// under Idvlock on the personal service). The table runs in parts so that no test runs long.
void RunChangeTable(StoredModelTable& bench, bool idvlock, size_t from, size_t to) {
  const std::vector<TModelChange> changes = ModelChanges();
  for (size_t row = from; row < std::min(to, changes.size()); ++row) {
    const TModelChange& change = changes[row];
    if (idvlock && (MovesWithoutCheck(change.Name) ||
                    (bench.ServiceKind != kPersonalServiceKind && !RenumbersRecords(change.Name))))
      continue;
    SCOPED_TRACE(change.Name);
    TempFolder base;
    TStoredModelObjects stored = bench.Objects();
    bench.StartFilledBase(base.Path(), idvlock ? "[meta]\r\nIdvlock=true\r\n" : "", stored);
    std::vector<TStoredObjectSeen> expected = stored.ReadAll();
    const int32_t lastId = bench.Engine().GetLastId();
    const size_t objectCount = bench.ReadEvery(stored).size();
    if (idvlock && RenumbersRecords(change.Name)) {
      const std::string uid = bench.Decl().MetaUID;
      const std::string error =
          ErrorOf([&] { bench.Constructor().Alter([&] { change.Apply(bench.Constructor()); }); });
      EXPECT_NE(error.find("хранит значения по своему номеру"), std::string::npos) << error;
      EXPECT_EQ(bench.Decl().MetaUID, uid);
    } else {
      bench.Constructor().Alter([&] { change.Apply(bench.Constructor()); });
      SeeThroughChange(change, expected);
    }
    ExpectValuesKept(stored.ReadAll(), expected, stored.objects);
    bench.Restart();
    EXPECT_GE(bench.Engine().GetLastId(), lastId);  // numbers are never given again
    ExpectValuesKept(stored.ReadAll(), expected, stored.objects);
    // No object was lost or made.
    EXPECT_EQ(bench.ReadEvery(stored).size(), objectCount);
    bench.Stop();
  }
}

constexpr size_t kTableHalf = 12;

// Every change kind: every stored value reads as the change says, at once and after Stop and Start.
TEST_P(StoredModelTable, EarlierChangeKindsKeepEveryStoredValue) { RunChangeTable(*this, false, 0, kTableHalf); }
TEST_P(StoredModelTable, LaterChangeKindsKeepEveryStoredValue) {
  RunChangeTable(*this, false, kTableHalf, ModelChanges().size());
}

// The same under Idvlock, where the values of the model's records live at their numbers: the renumbering
// rows are refused and everything reads as before.
TEST_P(StoredModelTable, UnderIdvlockEarlierChangeKindsKeepEveryStoredValue) { RunChangeTable(*this, true, 0, kTableHalf); }
TEST_P(StoredModelTable, UnderIdvlockLaterChangeKindsKeepEveryStoredValue) {
  RunChangeTable(*this, true, kTableHalf, ModelChanges().size());
}

// Every change kind in an order in which each applies to the model the ones before it left (the rows find
// their attributes by name). "a relation made between two classes" is left out: the sorting row makes
// the same relation (names included) before it adds its sorting. The ancestor rows come before the
// relation rows: once Фирма holds the ends of relations with Персона, adding Фирма as an ancestor of
// Сотрудник (a Персона) is refused with "Оппозитный атрибут не получен".
const char* const kChangesInTurn[] = {
    "a new attribute",
    "a type property carried down",
    "a user type renamed with a new exactness",
    "an attribute added through the virtual attribute",
    "a value type changed through the virtual attribute",
    "a key type given through the virtual attribute",
    "an element count reduced through the virtual attribute",
    "a class renamed",
    "system entities added",
    "an attribute made a user variable and back",
    "a dead socket slot optimised away",
    "two attributes merged into one number",
    "an attribute lifted into the ancestor",
    "an ancestor's attribute merged with the descendant's own",
    "an ancestor added and removed again",
    "an ancestor added over overlapping numbers",
    "a relation deleted",
    "a self relation turned into the hierarchy",
    "an enumeration given a new multiplicity",
    "a sorting added to a relation list",
    "a moved attribute",
    "a deleted attribute, then a new one of the same name",
    "an attribute renamed through the virtual attribute",
};

// In turn, a row that an earlier one made impossible: the lift declares Должность in Персона, where Имя is
// declared too, so the two cannot be merged any more. The constructor refuses it with its message and
// nothing changes.
std::string_view RefusedInTurn(const std::string& name) {
  if (name == "an ancestor's attribute merged with the descendant's own")
    return "атрибуты не могут быть сведены, так как базы обявлены в одном типе"_cp;
  return {};
}

// The change kinds applied one after another on one stored base, one session each; after each, every
// stored value reads as the changes so far say, at once and after Stop and Start. Under Idvlock the
// renumbering rows are refused (the model's MetaUID unchanged) and the rest go on over what is there.
void RunChangesInTurn(StoredModelTable& bench, bool idvlock) {
  const std::vector<TModelChange> changes = ModelChanges();
  TStoredModelObjects stored = bench.Objects();
  bench.StartFilledBase(bench.tmp.Path(), idvlock ? "[meta]\r\nIdvlock=true\r\n" : "", stored);
  std::vector<TStoredObjectSeen> expected = stored.ReadAll();
  const size_t objectCount = bench.ReadEvery(stored).size();
  for (const char* name : kChangesInTurn) {
    SCOPED_TRACE(name);
    auto row = std::find_if(changes.begin(), changes.end(), [&](const TModelChange& c) { return c.Name == std::string(name); });
    ASSERT_NE(row, changes.end());
    if (idvlock && MovesWithoutCheck(row->Name)) continue;
    const int32_t lastId = bench.Engine().GetLastId();
    if ((idvlock && RenumbersRecords(row->Name)) || !RefusedInTurn(row->Name).empty()) {
      const std::string uid = bench.Decl().MetaUID;
      const std::string error = ErrorOf([&] { bench.Constructor().Alter([&] { row->Apply(bench.Constructor()); }); });
      if (idvlock && RenumbersRecords(row->Name)) {
        EXPECT_NE(error.find("хранит значения по своему номеру"), std::string::npos) << error;
      } else {
        EXPECT_EQ(error, ToUtf8(RefusedInTurn(row->Name)));
      }
      EXPECT_EQ(bench.Decl().MetaUID, uid);
    } else {
      const std::string error = ErrorOf([&] { bench.Constructor().Alter([&] { row->Apply(bench.Constructor()); }); });
      ASSERT_EQ(error, "(no error)");
      SeeThroughChange(*row, expected);
    }
    const std::vector<TStoredObjectSeen> now = stored.ReadAll();
    // An attribute that goes with another (a sorting with the attribute it sorts by) may go when it read
    // empty; every value that was there must still read.
    for (size_t i = 0; i < expected.size() && i < now.size(); ++i)
      std::erase_if(expected[i].Values, [&](const auto& value) {
        return ReadsEmpty(value.second) && !now[i].Values.count(value.first);
      });
    ExpectValuesKept(now, expected, stored.objects);
    bench.Restart();
    EXPECT_GE(bench.Engine().GetLastId(), lastId);  // numbers are never given again
    EXPECT_EQ(stored.ReadAll(), now);
    // No object was lost or made.
    EXPECT_EQ(bench.ReadEvery(stored).size(), objectCount);
    if (::testing::Test::HasFailure()) return;  // the rows after a failing one would only repeat it
    expected = now;
  }
}

TEST_P(StoredModelTable, EveryChangeKindInTurnOnOneBaseKeepsEveryStoredValue) { RunChangesInTurn(*this, false); }
TEST_P(StoredModelTable, UnderIdvlockEveryChangeKindInTurnOnOneBaseKeepsEveryStoredValue) { RunChangesInTurn(*this, true); }

// A change the constructor refuses, tried in one session over the stored base.
struct TRefusedChange {
  const char* Name;
  std::function<void(TStartConstructor&)> Apply;
  std::string_view Error;
};

// Every refusal on one base: the session is rolled back whole, the metadata file is not written, and
// every value reads as before, also after Stop and Start.
TEST_P(StoredModelTable, RefusedChangesLeaveTheModelAndTheData) {
  TStoredModelObjects stored = Objects();
  StartFilledBase(tmp.Path(), "", stored);
  Constructor().Alter([&] {
    auto account = TVType::CreateForIDT(&Constructor(), true, kChangeAccount);
    account->Props->PrimaryAttr = IDA(kChangeAccount, "Итог"_cp);
    account->Apply();
  });
  Constructor().WaitSaved();
  const std::vector<TStoredObjectSeen> before = stored.ReadAll();
  const std::string uid = Decl().MetaUID;
  const std::string fileBefore = ReadFileBytes(LocalFile());
  const int32_t staff = IDA(kChangeFirm, "Штат"_cp);
  const int32_t owner = IDA(kChangeAccount, "Владелец"_cp);
  auto relationEnd = [owner](const std::function<void(TVAttr&)>& change) {
    return [owner, change](TStartConstructor& c) {
      TVAttr attr(&c, true, std::make_unique<TAttrAddr>(kChangeAccount, owner));
      change(attr);
      attr.Apply();
    };
  };
  const int32_t otherIncoming = TFuncManager::Instance().IndexOfClassName("TInFunc_ListOfValues", kFuncKindIncoming);
  ASSERT_GT(otherIncoming, 0);
  const TRefusedChange rows[] = {
      {"physics",
       [](TStartConstructor& c) {
         ChangeThroughVirtualAttr(c, kChangePerson, kChangeName, [](TAttrProps& p) { p.Physic = 0x80; });
       },
       kPhysicFixed},
      {"key composition",
       [staff](TStartConstructor& c) {
         ChangeThroughVirtualAttr(c, kChangeFirm, staff, [](TAttrProps& p) { p.KeyComplex = 3; });
       },
       kKeyComplexFixed},
      {"direction", relationEnd([](TVAttr& a) { a.SetDirection(1); }), kDirectionFixed},
      {"role", relationEnd([](TVAttr& a) { a.SetRole(2); }), kRoleFixed},
      {"a standard attribute's functional",
       [otherIncoming](TStartConstructor& c) {
         ChangeThroughVirtualAttr(c, kChangePerson, 2, [&](TAttrProps& p) { p.SetFuncIndex(kCalcFunc, otherIncoming); });
       },
       kStandardFuncsFixed},
      {"an already set primary attribute",
       [owner](TStartConstructor& c) {
         auto account = TVType::CreateForIDT(&c, true, kChangeAccount);
         account->Props->PrimaryAttr = owner;
         account->Apply();
       },
       kPrimaryAttrFixed},
  };
  for (const TRefusedChange& row : rows) {
    SCOPED_TRACE(row.Name);
    // Something is changed first, so the rollback has work to do.
    const std::string error = ErrorOf([&] {
      Constructor().Alter([&] {
        Constructor().CreateSimpleAttr(kChangePerson, "Лишний"_cp, 0, 0, *Constructor().GetTypes().GetStringType());
        row.Apply(Constructor());
      });
    });
    EXPECT_EQ(error, ToUtf8(row.Error));
    EXPECT_EQ(Decl().MetaUID, uid);
    EXPECT_EQ(Decl().GetType(kChangePerson)->FindAttrByName("Лишний"_cp), nullptr);
    EXPECT_EQ(stored.ReadAll(), before);
  }
  EXPECT_EQ(ReadFileBytes(LocalFile()), fileBefore);
  Restart();
  EXPECT_EQ(Decl().MetaUID, uid);
  EXPECT_EQ(stored.ReadAll(), before);
}

// Фирма's Штат holds persons keyed by text; making Имя Персона's primary attribute (the dialog warns it
// leads to an error) must not crash, must leave the list readable or refuse clearly, and must write
// nothing into the store.
TEST_P(StoredModelTable, APrimaryKeyOverObjectsInKeyedListsRewritesNothing) {
  TStoredModelObjects stored = Objects();
  StartFilledBase(tmp.Path(), "", stored);
  const std::vector<TStoredObjectSeen> before = stored.ReadAll();
  const uint32_t lastTransaction = Engine().ObjService->GetLastTransactionID();
  const int32_t lastId = Engine().GetLastId();
  const std::string error = ErrorOf([&] {
    Constructor().Alter([&] {
      auto person = TVType::CreateForIDT(&Constructor(), true, kChangePerson);
      person->Props->PrimaryAttr = kChangeName;
      person->Apply();
    });
  });
  const TAttr* primary = Decl().GetType(kChangePerson)->PrimaryAttr;
  if (error == "(no error)") {
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->IDA, kChangeName);
  } else {
    // Refused: a message of the system, the model as before.
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(primary, nullptr) << error;
  }
  // No transaction was committed by the change; the lists read as they were stored.
  EXPECT_EQ(Engine().ObjService->GetLastTransactionID(), lastTransaction);
  EXPECT_EQ(Engine().GetLastId(), lastId);
  EXPECT_EQ(stored.ReadAll(), before);
  Restart();
  EXPECT_EQ(stored.ReadAll(), before);
}

// Текст of Заметки made a user variable in one session and switched back to standard storage in the
// next: the note's own value reads again, also after Stop and Start.
TEST_P(StoredModelTable, AUserVariableSwitchedBackReadsItsPerObjectValuesAgain) {
  TStoredModelObjects stored = Objects();
  StartFilledBase(tmp.Path(), "", stored);
  const uint32_t note = stored.objects[4];
  ASSERT_EQ(stored.Read(note).At("Текст"_cp), "note");
  Constructor().Alter([&] {
    Constructor().CalcCachedProps(false);
    Constructor().MakeUserVariable(*Constructor().GetTypes().GetType(kChangeNotes), kChangeName);
  });
  EXPECT_TRUE(Constructor().IsUserVariable(*Decl().GetType(kChangeNotes), kChangeName));
  Restart();
  ASSERT_TRUE(Constructor().IsUserVariable(*Decl().GetType(kChangeNotes), kChangeName));
  // While it is a user variable the value comes from the user's variables, not from the note.
  stored.Read(note);
  Constructor().Alter([&] {
    TType& notes = *Constructor().GetTypes().GetType(kChangeNotes);
    Constructor().UnmakeUserVariable(notes, kChangeName);
    Constructor().SetStore(kChangeNotes, kChangeName, 0);
  });
  EXPECT_EQ(Decl().GetType(kChangeNotes)->GetAttr(kChangeName)->Store, 0);
  EXPECT_EQ(stored.Read(note).At("Текст"_cp), "note");
  Restart();
  EXPECT_EQ(stored.Read(note).At("Текст"_cp), "note");
}

// A session applied, a value committed under its new attribute, then a session that fails half-way: the
// model is the one the first session left, every value reads as before, also after Stop and Start.
TEST_P(StoredModelTable, ASessionFailingHalfWayKeepsTheSessionBefore) {
  TStoredModelObjects stored = Objects();
  StartFilledBase(tmp.Path(), "", stored);
  Constructor().Alter([&] {
    Constructor().CreateSimpleAttr(kChangePerson, "Примечание"_cp, 0, 0, *Constructor().GetTypes().GetStringType());
  });
  const int32_t remark = IDA(kChangePerson, "Примечание"_cp);
  Engine().BeginModify(1);
  stored.SetText(stored.objects[1], remark, "remark");
  Engine().EndModify(true);
  const std::string uid = Decl().MetaUID;
  const std::vector<TStoredObjectSeen> before = stored.ReadAll();
  ASSERT_EQ(before[1].At("Примечание"_cp), "remark");

  const std::string error = ErrorOf([&] {
    Constructor().Alter([&] {
      Constructor().CreateSimpleAttr(kChangePerson, "Лишний"_cp, 0, 0, *Constructor().GetTypes().GetStringType());
      Constructor().DeleteAttr(kChangePerson, remark);
      ChangeThroughVirtualAttr(Constructor(), kChangePerson, kChangeName, [](TAttrProps& p) { p.Physic = 0x80; });
    });
  });
  EXPECT_EQ(error, ToUtf8(kPhysicFixed));
  auto check = [&] {
    EXPECT_EQ(Decl().MetaUID, uid);
    EXPECT_EQ(Decl().GetType(kChangePerson)->FindAttrByName("Лишний"_cp), nullptr);
    ASSERT_NE(Decl().GetType(kChangePerson)->FindAttrByName("Примечание"_cp), nullptr);
    EXPECT_FALSE(Decl().GetType(kChangePerson)->FindAttrByName("Примечание"_cp)->Deleted);
    EXPECT_EQ(stored.ReadAll(), before);
  };
  check();
  Restart();
  check();
}

INSTANTIATE_TEST_SUITE_P(BothServices, StoredModelTable, ::testing::Values(kPersonalServiceKind, kEnterpriseServiceKind),
                         ServiceParamName);

}  // namespace
}  // namespace kx::testing
