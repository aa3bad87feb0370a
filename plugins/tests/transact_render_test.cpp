// The server half of the transaction browser over a journal the engine writes: the lines of each
// action, the current object as the actions move it, the captions read from the current data, and who
// may ask.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_actions.h"
#include "engine/om_users.h"
#include "engine/transaction.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "objmodel/meta_actions.h"
#include "objmodel/obj_journal.h"
#include "objmodel/obj_service.h"
#include "platform/codepage.h"
#include "plugins/tests/import_world.h"
#include "plugins/transact_browser_srv.h"
#include "engine/om_users.h"

namespace kx::import_tests {
namespace {

using TActions = std::vector<std::unique_ptr<TOMDataAction>>;

// One committed transaction of the actions, run by the designer; answers its journal number.
uint32_t Commit(TImportWorld& w, TActions actions) {
  // BeginModify stands outside the try block: if it throws, no session was opened here and
  // EndModify is not called.
  w.engine->BeginModify(static_cast<int32_t>(kDesignerIDO));
  try {
    // Actions run in the order given, which matters because a set acts on the object that an
    // earlier creation or SetCurrent made current. A false result becomes an exception, so a
    // half-run list is never committed.
    for (auto& action : actions)
      if (!ThreadContext->ExecuteAction(*action)) throw std::runtime_error("action not run");
  } catch (...) {
    // Ends the session without keeping its changes before the error goes on to the test.
    w.engine->EndModify(false);
    throw;
  }
  // Also outside the try block, so a commit that throws is not followed by a second EndModify.
  w.engine->EndModify(true);
  // Read after the session has ended, since the number belongs to the record that the commit
  // wrote.
  return w.engine->ObjService->GetLastTransactionID();
}

// A transaction of the actions appended to the journal as it stands, not run (actions the engine would
// not run here, or records of another program).
uint32_t Journal(TImportWorld& w, TActions actions, int32_t user = static_cast<int32_t>(kDesignerIDO)) {
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(0, 46000.5);
  record->SetUser(user);
  // The actions go into the record's first list in their given order. None of them is executed, so
  // the stored data stays as it was and rendering still finds the old captions.
  for (auto& action : actions) record->AddAction(*record->List1, *action, 0);
  // A new record takes the number right after the last one, so it must be worked out before the
  // write. Two calls in a row give neighbouring numbers.
  const uint32_t number = w.engine->ObjService->GetLastTransactionID() + 1;
  WriteJournalRecord(*w.engine->ObjService, number, record->Container());
  return number;
}

// Names the object that later actions without an address of their own apply to. In the detailed
// view it yields no line itself, while in the short view it does.
std::unique_ptr<TOMDataAction> SetCurrent(uint32_t ido) {
  auto action = std::make_unique<TActionDObjSetCurrent>();
  action->Object = TAtomDataAddr::CreateForObject(ido);
  return action;
}
// Leaves the object number unset. That suits Commit, where the engine makes the object, while a
// record that is only journaled needs the number filled in, as the created lambda below does.
std::unique_ptr<TOMDataAction> Create(const TType& type) {
  auto action = std::make_unique<TActionCreateNewObject>();
  action->IDT = type.IDT;
  return action;
}
// The action carries an attribute and raw value bytes but no object, so it relies on the current
// one. Without a current object the renderer answers an error line instead of a description.
template <class T = TActionSetAtomValue>
std::unique_ptr<T> SetBytes(const TAttr& attr, const void* data, int32_t size) {
  auto action = std::make_unique<T>();
  action->SetPath(attr.IDA, 0);
  action->SetBytes(data, size);
  return action;
}
std::unique_ptr<TOMDataAction> SetText(const TAttr& attr, const std::string& text) {
  TAtomString atom(text);
  // The atom is a named local so that its bytes stay valid for the whole SetBytes call.
  return SetBytes(attr, TAtomValue::GetDataPtr(&atom), TAtomValue::GetDataSize(&atom));
}
// A reference is stored as the bytes of an object address, so it goes the same way as text. The
// renderer turns it back into the address text plus the target's caption.
std::unique_ptr<TOMDataAction> SetRef(const TAttr& attr, uint32_t target) {
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(target);
  return SetBytes(attr, TAtomValue::GetDataPtr(address.get()), TAtomValue::GetDataSize(address.get()));
}
// Takes makers rather than actions because a braced list can only be copied from, and unique
// pointers cannot be copied. Each maker is called once, in list order, so the order written in a
// test is the order in the transaction.
TActions Of(std::vector<std::function<std::unique_ptr<TOMDataAction>()>> makers) {
  TActions actions;
  for (auto& m : makers) actions.push_back(m());
  return actions;
}

std::vector<std::string> Lines(TImportWorld& w, uint32_t number, bool detailed = true) {
  // The renderer is made anew for each call, so no current object or cached caption can carry over
  // from one transaction to the next.
  TTransactionRenderer renderer(*w.engine, kDesignerIDO);
  std::vector<TRenderedLine> lines;
  // An EXPECT, because ASSERT can't be used in a function that returns a value. After a failure
  // the lines gathered so far are still returned, and the caller's comparison fails as well.
  EXPECT_TRUE(renderer.Render(number, detailed, lines)) << number;
  std::vector<std::string> out;
  // Rendered lines are in code page 1251 while the literals in this file are UTF-8, so they are
  // converted before any comparison.
  for (const TRenderedLine& l : lines) out.push_back(platform::Cp1251ToUtf8(l.Line));
  return out;
}

std::string U(std::string_view cp) { return platform::Cp1251ToUtf8(cp); }

// Every test gets its own world with two suppliers already stored. Their numbers are kept because
// the tests use them both as reference targets and as objects to make current.
class TransactRender : public ::testing::Test {
 protected:
  TImportWorld w;
  uint32_t alpha = 0, beta = 0;
  void SetUp() override {
    const std::vector<uint32_t> ids = w.Store(*w.Supplier, *w.SupplierName, {"Alpha", "Beta"});
    alpha = ids[0];
    beta = ids[1];
  }
  std::string Id(uint32_t ido) const { return std::to_string(ido); }
};

// A user's password (its stored hash) is never shown: the attribute holding it is known by its GUID. (In
// this model the marked attribute also names the object, so only the value's place is checked.)
TEST_F(TransactRender, APasswordValueIsHidden) {
  // The attribute is fetched from the engine's declaration so that its GUID can be changed in
  // place, where the renderer will look at it.
  TAttr* attr = w.engine->GetDeclaration()->Types().GetType(w.Goods->IDT)->GetAttr(w.GoodsName->IDA);
  ASSERT_NE(attr, nullptr);
  const std::string keptGUID = attr->GUID;
  attr->GUID = std::string(kUserPasswordAttrGUID);
  const uint32_t number = Commit(w, Of({[&] { return Create(*w.Goods); },
                                        [&] { return SetText(*w.GoodsName, "$y$j9T$secret"); }}));
  const std::vector<std::string> lines = Lines(w, number);
  // Put back only after the rendering, which needs the marked GUID, and before the size assertion,
  // which leaves the test at once when it fails.
  attr->GUID = keptGUID;
  // The root's list insert, the creation and the set. The size must hold before index 2 is read.
  ASSERT_EQ(lines.size(), 3u);
  // Only the start of the line is compared: the Name part further on may show the same text, since
  // the marked attribute is also the caption.
  EXPECT_EQ(lines[2].rfind("Set: Val=\"***\", Attr=", 0), 0u) << lines[2];
}

TEST_F(TransactRender, ActionsAfterACreationAreDescribedOnTheNewObject) {
  // There is no SetCurrent between these actions: the creation itself makes the new object
  // current, so both sets land on it and are described with its number.
  const uint32_t number = Commit(w, Of({[&] { return Create(*w.Goods); },
                                        [&] { return SetText(*w.GoodsName, "Saw"); },
                                        [&] { return SetRef(*w.GoodsSupplier, alpha); }}));
  // The world starts without goods, so the first one listed is the object just created.
  const uint32_t saw = w.Listed(*w.Goods).at(0);
  const std::string ref = TAtomDataAddr::CreateForObject(alpha)->GetText();
  // The root's list insert the engine makes for the new object comes first, as it was journaled.
  EXPECT_EQ(Lines(w, number),
            (std::vector<std::string>{
                "TActionListInsert",
                "New: Type=Товар, Name=Saw, IDO=" + Id(saw),
                "Set: Val=\"Saw\", Attr=Название, Type=Товар, Name=Saw, IDO=" + Id(saw) + "." + std::to_string(w.GoodsName->IDA),
                "Set: Val=\"" + ref + " (Alpha)\", Attr=Поставщик, Type=Товар, Name=Saw, IDO=" + Id(saw) + "." +
                    std::to_string(w.GoodsSupplier->IDA)}));
  // Every line carries the transaction's time and user.
  TTransactionRenderer renderer(*w.engine, kDesignerIDO);
  TCellPtr record(renderer.RenderTransaction(number, true));
  ASSERT_TRUE(record);
  TObjMaker maker;
  // The maker is given a clone, so record keeps its own cell. The same is done wherever a rendered
  // record is opened.
  maker.SetObject(CloneCell(record.get()));
  // One entry for each of the four lines checked above.
  ASSERT_EQ(maker.GetFieldCount(0), 4u);
  // Goes down into the second entry, where field 1 is read as the time and field 2 as the user.
  // Leave goes back up.
  maker.Enter(2);
  EXPECT_GT(maker.GetFloat(1), 0.0);
  EXPECT_EQ(maker.GetStr(2), std::string(kTBSystemUser)) << "user 3 is no stored user";
  maker.Leave();
}

TEST_F(TransactRender, OnlyMakingObjectsCurrentGivesAnEmptyRecordAndANumberPastTheEndNone) {
  // Journaled rather than committed, because the record must hold these two actions and nothing
  // else.
  const uint32_t number = Journal(w, Of({[&] { return SetCurrent(alpha); }, [&] { return SetCurrent(beta); }}));
  TTransactionRenderer renderer(*w.engine, kDesignerIDO);
  TCellPtr record(renderer.RenderTransaction(number, true));
  ASSERT_TRUE(record) << "a record without entries";
  TObjMaker maker;
  maker.SetObject(CloneCell(record.get()));
  // A readable transaction without lines gives a record with no entries, which callers must tell
  // apart from the null given for a number that has no transaction.
  EXPECT_EQ(maker.GetFieldCount(0), 0u);
  EXPECT_EQ(renderer.RenderTransaction(number + 1, true), nullptr);
  // Zero is outside the journal as well and gets the same null as a number past the end.
  EXPECT_EQ(renderer.RenderTransaction(0, true), nullptr);
}

TEST_F(TransactRender, EachKindOfActionHasItsLine) {
  // The condition makes the commit run before the goods are listed. The object never gets a name,
  // so its caption is empty in the cases below.
  const uint32_t unnamed = Commit(w, Of({[&] { return Create(*w.Goods); }})) ? w.Listed(*w.Goods).at(0) : 0;
  // Gives the unnamed goods a supplier, so that the two-step path in the last case leads from it
  // to an existing object.
  Commit(w, Of({[&] { return SetCurrent(unnamed); }, [&] { return SetRef(*w.GoodsSupplier, alpha); }}));
  const std::string name = std::to_string(w.SupplierName->IDA);
  const std::string a = Id(alpha), b = Id(beta);
  const std::string alphaText = TAtomDataAddr::CreateForObject(alpha)->GetText();
  const std::string unnamedText = TAtomDataAddr::CreateForObject(unnamed)->GetText();
  // This action carries its own object address, so its case needs no SetCurrent before it.
  auto recalc2 = [&](uint32_t ido) {
    auto action = std::make_unique<TActionRecalc2>();
    action->Object = TAtomDataAddr::CreateForObject(ido);
    action->SetPath(w.SupplierName->IDA, 0);
    return action;
  };
  // A filter of 0 adds nothing to the line. The number of a type adds a SkipType part with that
  // type's name.
  auto recalcPath = [&](int32_t filter) {
    auto action = std::make_unique<TActionRecalcPath>();
    action->Object = TAtomDataAddr::CreateForObject(alpha);
    action->SetPath(w.SupplierName->IDA, 0);
    action->TypeFilter = filter;
    return action;
  };
  // The deletion is only journaled, so beta can still be read for its type and name. For 999,
  // which the store lacks, just the number is left to show.
  auto deletion = [&](uint32_t ido) {
    auto action = std::make_unique<TActionDObjDelete>();
    action->Object = TAtomDataAddr::CreateForObject(ido);
    return action;
  };
  // Sets the number by hand, since no engine run will assign one. With alpha's number the caption
  // is found, and with 999 the line shows <err> in its place.
  auto created = [&](uint32_t ido) {
    auto action = std::make_unique<TActionCreateNewObject>();
    action->IDT = w.Supplier->IDT;
    action->IDO = ido;
    return action;
  };
  // Carries both the object and a path of attribute numbers. With one step the short line names
  // the attribute and its number; with more steps it joins the attribute names with dashes.
  auto set2 = [&](uint32_t ido, std::vector<uint32_t> path, const std::string& text) {
    TAtomString atom(text);
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->Object = TAtomDataAddr::CreateForObject(ido);
    action->Path = TAtomPath::CreateFromIds(path, {});
    action->SetBytes(TAtomValue::GetDataPtr(&atom), TAtomValue::GetDataSize(&atom));
    return action;
  };
  // 512 * 1024 - 64 is 524224 characters. That is just under half of 1048576, so the size rounds
  // to the expected 0,50 with its decimal comma.
  const std::string meta(512 * 1024 - 64, 'm');
  // A short line of any other action (here making alpha current) is its own description.
  TActionDObjSetCurrent current;
  current.Object = TAtomDataAddr::CreateForObject(alpha);
  // Taken from the action itself instead of being spelled out, so the short view is checked to
  // pass the description through as it is.
  const std::string currentAlpha = U(current.GetDescription());  // half a megabyte with the cell's own bytes
  // Actions is a function because the actions are move-only and the table is const: the list is
  // built only when its case runs.
  struct TCase {
    std::string Name;
    std::function<TActions()> Actions;
    bool Detailed;
    std::vector<std::string> Want;
  };
  const std::vector<TCase> cases = {
      {"new", [&] { return Of({[&] { return created(alpha); }}); }, true,
       {"New: Type=Поставщик, Name=Alpha, IDO=" + a}},
      {"new object unreadable", [&] { return Of({[&] { return created(999); }}); }, true,
       {"New: Type=Поставщик, Name=<err>, IDO=999"}},
      {"two objects, each its caption",
       [&] {
         // Each set belongs to the SetCurrent before it. The names stay Alpha and Beta, not A2 and
         // B2, because captions are read from the stored data and these sets were never run.
         return Of({[&] { return SetCurrent(alpha); }, [&] { return SetText(*w.SupplierName, "A2"); },
                    [&] { return SetCurrent(beta); }, [&] { return SetText(*w.SupplierName, "B2"); }});
       },
       true,
       {"Set: Val=\"A2\", Attr=Название, Type=Поставщик, Name=Alpha, IDO=" + a + "." + name,
        "Set: Val=\"B2\", Attr=Название, Type=Поставщик, Name=Beta, IDO=" + b + "." + name}},
      {"a reference to an object without a caption",
       [&] { return Of({[&] { return SetCurrent(unnamed); }, [&] { return SetRef(*w.GoodsAnalog, unnamed); }}); }, true,
       {"Set: Val=\"" + unnamedText + "\", Attr=Аналог, Type=Товар, Name=, IDO=" + Id(unnamed) + "." +
        std::to_string(w.GoodsAnalog->IDA)}},
      {"set without a current object", [&] { return Of({[&] { return SetText(*w.SupplierName, "x"); }}); }, true,
       {"Error: TActionSetAtomValue"}},
      {"delete", [&] { return Of({[&] { return deletion(beta); }}); }, true,
       {"Delete: Type=Поставщик Name=Beta  IDO=" + b}},
      {"delete of an object the store lacks", [&] { return Of({[&] { return deletion(999); }}); }, true,
       {"Delete:  IDO=999"}},
      {"new meta",
       [&] {
         auto action = std::make_unique<TActionNewMeta>();
         action->SetCell(MakeStrCell(meta));
         TActions out;
         out.push_back(std::move(action));
         return out;
       },
       true, {"New meta: Size=0,50 Mb"}},
      {"recalc2", [&] { return Of({[&] { return recalc2(alpha); }}); }, true,
       {"Recalc2: Attr=Название, Type=Поставщик, Name=Alpha, IDO=" + a + "." + name}},
      {"recalc path", [&] { return Of({[&] { return recalcPath(0); }}); }, true,
       {"RecalcPath: Attr=Название, Type=Поставщик, Name=Alpha, IDO=" + a + "." + name}},
      {"recalc path skipping a type", [&] { return Of({[&] { return recalcPath(w.Goods->IDT); }}); }, true,
       {"RecalcPath: Attr=Название, Type=Поставщик, Name=Alpha, SkipType=Товар, IDO=" + a + "." + name}},
      {"scenario clear",
       [&] {
         return Of({[&] { return SetCurrent(alpha); }, [&] {
                      auto action = std::make_unique<TActionScenarioClear>();
                      action->SetPath(w.SupplierName->IDA, 0);
                      return std::unique_ptr<TOMDataAction>(std::move(action));
                    }});
       },
       true, {"Clear: Attr=Название, Type=Поставщик, Name=Alpha, IDO=" + a + "." + name}},
      {"another action: its class name",
       [&] {
         return Of({[&] { return SetCurrent(alpha); }, [&] {
                      // It has a path and a current object like the kinds above, yet the detailed
                      // view gives it just its class name.
                      auto action = std::make_unique<TActionRecalc>();
                      action->SetPath(w.SupplierName->IDA, 0);
                      return std::unique_ptr<TOMDataAction>(std::move(action));
                    }});
       },
       true, {"TActionRecalc"}},
      {"short new", [&] { return Of({[&] { return created(alpha); }}); }, false,
       {"new: Поставщик(" + std::to_string(w.Supplier->IDT) + ") ido=" + a}},
      {"short set",
       [&] { return Of({[&] { return SetCurrent(alpha); }, [&] { return SetText(*w.SupplierName, "x"); }}); }, false,
       {currentAlpha, "set: attr=Название ida=" + name + " val=x"}},
      {"short set2 of one step", [&] { return Of({[&] { return set2(alpha, {uint32_t(w.SupplierName->IDA)}, "y"); }}); },
       false, {"set: obj=" + alphaText + "(Поставщик) attr=Название ida=" + name + " val=y"}},
      {"short set2 along a path, each step in its own type",
       [&] {
         return Of({[&] {
           return set2(unnamed, {uint32_t(w.GoodsSupplier->IDA), uint32_t(w.SupplierName->IDA)}, "z");
         }});
       },
       false, {"set: obj=" + unnamedText + "(Товар) path=Поставщик-Название val=z"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case appends its own record and renders that number alone. Since nothing is run, the
    // cases do not affect each other: the one that deletes beta leaves beta in the store.
    const uint32_t number = Journal(w, c.Actions());
    EXPECT_EQ(Lines(w, number, c.Detailed), c.Want);
  }
}

// A session too big for one record is journaled as a chain of parts; the list shows the whole
// transaction, every part's actions in order, on both kinds of store.
TEST(TransactRenderChains, ASessionJournaledInPartsIsShownWhole) {
  for (const testing::TServiceKind kind : {testing::TServiceKind::Personal, testing::TServiceKind::Enterprise}) {
    SCOPED_TRACE(testing::ServiceKindName(kind));
    // A new world for each kind of store, so numbers and lists start afresh.
    TImportWorld w(nullptr, kind);
    // Must be set before the commit, since it decides how the session is cut up. The default limit
    // would not split 24 such small actions.
    w.engine->JournalPartLimit = 600;  // a few of these actions a part
    TActions actions;
    std::vector<std::string> names;
    for (int i = 1; i <= 12; ++i) {
      names.push_back("Item" + std::to_string(i));
      actions.push_back(Create(*w.Goods));
      actions.push_back(SetText(*w.GoodsName, names.back()));
    }
    const uint32_t number = Commit(w, std::move(actions));
    // Guards the test itself: if the whole session fitted into one or two parts, the comparison
    // below would prove little about joining them.
    ASSERT_GT(w.engine->ObjService->OpenJournalCursor()->LoadTransactionParts(number).size(), 2u)
        << "the session is journaled in several parts";
    // The goods are expected in the order of creation, so made[i] is the object named names[i].
    const std::vector<uint32_t> made = w.Listed(*w.Goods);
    ASSERT_EQ(made.size(), names.size());
    // Each creation: the root's list insert, the new object, its name.
    std::vector<std::string> want;
    // Twelve creations at three lines each give 36 lines. A part that was dropped, repeated or out
    // of order would break the comparison.
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string ido = std::to_string(made[i]);
      want.push_back("TActionListInsert");
      want.push_back("New: Type=Товар, Name=" + names[i] + ", IDO=" + ido);
      want.push_back("Set: Val=\"" + names[i] + "\", Attr=Название, Type=Товар, Name=" + names[i] + ", IDO=" + ido + "." +
                     std::to_string(w.GoodsName->IDA));
    }
    EXPECT_EQ(Lines(w, number), want);
    // The record sent to the list holds every line too, and a whole record after the chain still shows.
    TTransactionRenderer renderer(*w.engine, kDesignerIDO);
    TCellPtr record(renderer.RenderTransaction(number, true));
    ASSERT_TRUE(record);
    TObjMaker maker;
    maker.SetObject(CloneCell(record.get()));
    EXPECT_EQ(maker.GetFieldCount(0), want.size());
    // Back to the largest cell size, so the next commit is written as one record right behind the
    // chain.
    w.engine->JournalPartLimit = kMaxCellSize;
    const uint32_t after = Commit(w, Of({[&] { return SetCurrent(made[0]); }, [&] { return SetText(*w.GoodsName, "Renamed"); }}));
    // Only the set has a line, as making an object current is not shown in the detailed view.
    EXPECT_EQ(Lines(w, after).size(), 1u);
  }
}

// A record that cannot be read is an error of the whole command; the journal and data stay as they were.
TEST_F(TransactRender, ADamagedRecordRaisesItsError) {
  TObjMaker damaged;
  // A well-formed cell holding a single integer: it can be written to the journal, but it does not
  // have the structure of a transaction.
  damaged.CreateNewObject(CELL_OBJECT, true, 20);
  damaged.SetInt(1, 7);
  const uint32_t number = w.engine->ObjService->GetLastTransactionID() + 1;
  WriteJournalRecord(*w.engine->ObjService, number, damaged.Object());
  TTransactionRenderer renderer(*w.engine, kDesignerIDO);
  // The number exists, so the answer is an exception and not the null used for a missing
  // transaction.
  EXPECT_THROW(renderer.RenderTransaction(number, true), EKxException);
  EXPECT_EQ(w.Text(alpha, *w.SupplierName), "Alpha");
  // The read session was closed: a modify session opens.
  w.Store(*w.Supplier, *w.SupplierName, {"Gamma"});
}

}  // namespace
}  // namespace kx::import_tests
