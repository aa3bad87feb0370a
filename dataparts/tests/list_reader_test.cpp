// The list data reader and the direct selection plugin in local mode: one plugin over an in-process
// transport, served in a seance over the reference selector's stored model (clients 200..203).
#include "dataparts/list_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "platform/codepage.h"
#include "platform/ui/headless.h"
#include "scenario/core_transport.h"
#include "scenario/sc_base.h"
#include "scenario/sc_seance.h"
#include "scenario/tests/rvs_model.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx::testing {
namespace {

// A task class the serving side never registers.
class TUnregisteredReaderTask : public TSingleReaderTask {
  // Derives from the registered task class and adds no data, so a request holding it differs from
  // a good one just in the class name written for the task.
  KX_CLASS(TUnregisteredReaderTask, TSingleReaderTask)
 public:
  using TSingleReaderTask::TSingleReaderTask;
};

// Builds a path of a single attribute with no indexes. The caller owns it, and the tests pass
// .get() of the temporary, so that pointer is dead once the statement that builds the task ends.
std::unique_ptr<TAtomPath> OneStep(int32_t ida) {
  const uint32_t ids[] = {static_cast<uint32_t>(ida)};
  return TAtomPath::CreateFromIds(ids, {});
}

// Object 0 becomes a null address, which is how the tests ask for an empty one. Both address and
// path are destroyed when this returns, so the task must not rely on these pointers afterwards.
TSingleReaderTask* NameOf(uint32_t object, int32_t ida = kClientName) {
  std::unique_ptr<TAtomDataAddr> address = object ? TAtomDataAddr::CreateForObject(object) : nullptr;
  return new TSingleReaderTask(address.get(), OneStep(ida).get(), 0);
}

// Positions count from 1. A null result becomes "<nil>", which keeps it distinct from an empty
// text. Values are held in code page 1251 and are converted here so that they compare equal to the
// UTF-8 literals. The cast is unchecked, so the task at the position has to be a TSingleReaderTask
// or derive from it.
std::string ResultText(TListDataReader& reader, int32_t position) {
  const TAtomValue* atom = static_cast<TSingleReaderTask*>(reader.GetTask(position))->Result();
  return atom ? platform::Cp1251ToUtf8(atom->GetText()) : "<nil>";
}

// Runs both halves of the plugin in one process: Request sends through a local transport, and the
// same plugin answers from the seance it was given. Tests that need to see the cells skip the
// transport and call ServeReaderRequest on that seance directly.
class ListReaderTest : public ::testing::Test {
 protected:
  ListReaderTest() {
    RegisterAtomCellClasses();
    platform::InitHeadlessApplication(200, 200);
    // The class registry outlives a single test while this constructor runs for each one, so the
    // class is registered just when an earlier test has not done it already.
    if (!ReaderTaskClasses().FindClassOrNil("TSingleReaderTask")) ReaderTaskClasses().Register<TSingleReaderTask>();
    auto* transport = new TClientCoreTransport(nullptr);
    transport->SetLocal(true);
    app.SetTransport(transport);
    plugin = static_cast<TDirectSelectionPlugin*>(
        TCustomPlugin::CreateForApplication(TDirectSelectionPlugin::StaticClass(), &app));
    // The local transport has no server behind it, so the plugin has to be told which seance
    // answers its requests.
    plugin->SetSeance(&seance);
  }
  ~ListReaderTest() override {
    // The plugin goes first, while the application, its transport and the seance it points to are
    // all still alive; the members are destroyed after this body.
    plugin->Free();
    app.SetTransport(nullptr);
    platform::DestroyApplication();
  }

  // The model must stay declared before the seance, which is built from its engine: members are
  // constructed in this order and destroyed in reverse.
  TRvsModel m;
  TSCSeance seance{*m.engine, 0};
  TCustomApplication app{nullptr};
  TDirectSelectionPlugin* plugin = nullptr;
};

// Mixes found objects with three kinds of miss: no address (position 2), an object that does not
// exist (4) and an unknown attribute (6). A miss must leave its position empty and must not shift
// the names after it.
TEST_F(ListReaderTest, ResultsFollowTheTaskOrderAndAnEmptyAddressAnswersNil) {
  EXPECT_EQ(DirectSelectionPlugin(), plugin) << "the newest plugin is the program's current one";
  TListDataReader reader(true);
  for (uint32_t object : {kClient2, 0u, kClient1, 99999u, kVip}) reader.AddTask(NameOf(object));
  reader.AddTask(NameOf(kClient3, 999));  // no such attribute
  plugin->Request(reader);
  const std::vector<std::string> expected{"Иваненко", "<nil>", "Иванов", "<nil>", "Smith", "<nil>"};
  // Tasks count from 1 and the vector from 0, hence the i - 1.
  for (int32_t i = 1; i <= reader.GetCount(); ++i) EXPECT_EQ(ResultText(reader, i), expected[i - 1]) << i;
  EXPECT_EQ(seance.OpenCount(), 0) << "the read session is closed after the request";

  // On the wire the empty address answers an empty field between two values.
  TCellPtr request(reader.BuildRequest());
  // Served without the plugin, so the raw result record can be examined. Its field numbers are the
  // task positions: the empty address at position 2 leaves field 2 absent, and FindCell answers
  // null for it.
  TCellPtr results(ServeReaderRequest(seance, request.get()));
  TObjMaker record(results.get(), false);
  EXPECT_NE(record.FindCell(1), nullptr);
  EXPECT_EQ(record.FindCell(2), nullptr);
  EXPECT_NE(record.FindCell(3), nullptr);

  // A second request through the same reader replaces every result.
  reader.Clear();
  reader.AddTask(NameOf(kClient3));
  plugin->Request(reader);
  EXPECT_EQ(ResultText(reader, 1), "Петров");
}

// Puts two tasks of the unknown class between two good ones. The serving side must step over both
// and still write the last result to field 4, and it must report the class once although it meets
// it twice.
TEST_F(ListReaderTest, AnUnknownTaskClassKeepsItsPlaceAndIsLoggedOnce) {
  TListDataReader reader(true);
  reader.AddTask(NameOf(kClient1));
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(kClient2);
  reader.AddTask(new TUnregisteredReaderTask(address.get(), OneStep(kClientName).get(), 0));
  reader.AddTask(new TUnregisteredReaderTask(address.get(), OneStep(kClientName).get(), 0));
  reader.AddTask(NameOf(kClient3));
  TLogCapture log;
  plugin->Request(reader);
  EXPECT_EQ(ResultText(reader, 1), "Иванов");
  EXPECT_EQ(ResultText(reader, 2), "<nil>");
  EXPECT_EQ(ResultText(reader, 3), "<nil>");
  EXPECT_EQ(ResultText(reader, 4), "Петров") << "the result after the unknown tasks stays on its own task";
  int logged = 0;
  for (const std::string& line : log.Get())
    if (line.find("omListDataReader: not assigned(TaskCls): TUnregisteredReaderTask") == 0) ++logged;
  EXPECT_EQ(logged, 1);
}

// Sends two tasks through BuildRequest and LoadRequest: one with all its parts set to something
// other than the default, and one default-constructed, which must come back empty rather than be
// dropped.
TEST_F(ListReaderTest, ARequestReadsBackAsTheSameTasks) {
  TListDataReader reader(true);
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(kOrder);
  address->SetRelation(3);
  const uint32_t ids[] = {static_cast<uint32_t>(kOrderBuyer), static_cast<uint32_t>(kClientName)};
  // Each index belongs to the id at the same place. Index 0 is left out of the path text and 2 is
  // written after a dot, so ids 6 and 5 with indexes 0 and 2 read "6/5.2".
  const uint32_t indexes[] = {0, 2};
  reader.AddTask(new TSingleReaderTask(address.get(), TAtomPath::CreateFromIds(ids, indexes).get(), 17));
  reader.AddTask(new TSingleReaderTask());
  TCellPtr request(reader.BuildRequest());
  TListDataReader loaded(true);
  loaded.LoadRequest(request.get());
  ASSERT_EQ(loaded.GetCount(), 2);
  auto* task = dynamic_cast<TSingleReaderTask*>(loaded.GetTask(1));
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(task->ObjAddr().IsEqual(address.get()));
  EXPECT_EQ(task->Path().PathText(), "6/5.2");
  EXPECT_EQ(task->OutFunc(), 17);
  auto* empty = dynamic_cast<TSingleReaderTask*>(loaded.GetTask(2));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->ObjAddr().IsEmpty());
  EXPECT_EQ(empty->Path().GetCount(), 0);
  // Two tasks were loaded, so 2 is the last valid position and 3 must throw rather than return
  // null.
  EXPECT_THROW(loaded.GetTask(3), std::out_of_range);
}

// A request of one task whose keys come from `edit` (the record positioned at the task).
PCell RequestWith(const std::function<void(TObjMaker&)>& edit) {
  // The tasks form a record of records: Enter(1) moves into the first task, and the keys stored
  // until Leave belong to it. The finished record then goes under the "tasks" key of the request.
  // The caller owns the returned cell.
  TObjMaker tasks;
  tasks.Enter(1);
  TComponentSaver::StoreValue(tasks, "_class", MakeStrCell("TSingleReaderTask"));
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(kClient1);
  TSingleReaderTask(address.get(), OneStep(kClientName).get(), 0).SaveTo(tasks);
  // Runs after the valid task has been written in full, so a case can spoil one key and leave the
  // others good. That ties the error to the spoiled key.
  edit(tasks);
  tasks.Leave();
  TObjMaker request;
  TComponentSaver::StoreValue(request, "tasks", tasks.ExtractObject(true));
  return request.ExtractObject(true);
}

// Feeds the serving side one kind of damage at a time. Each must end in an EKxException whose text
// starts with kReaderRequestDamaged, and none may leave a read session open for the next case.
TEST_F(ListReaderTest, DamagedRequestsRaiseAClearErrorAndLeaveNoSessionOpen) {
  struct TCase {
    const char* what;
    std::function<PCell()> make;
  };
  // The size is passed separately because the bytes contain zeros, which would end a C string
  // early.
  const auto raw = [](const char* bytes, size_t size) { return CreateCell(CELL_NONE, bytes, size); };
  const std::vector<TCase> cases{
      {"not a record", [] { return MakeIntCell(5); }},
      {"tasks not a record", [] {
         TObjMaker request;
         TComponentSaver::StoreValue(request, "tasks", MakeStrCell("x"));
         return request.ExtractObject(true);
       }},
      {"a task that is no record", [] {
         TObjMaker tasks;
         tasks.SetInt(1, 7);
         TObjMaker request;
         TComponentSaver::StoreValue(request, "tasks", tasks.ExtractObject(true));
         return request.ExtractObject(true);
       }},
      {"class name not a text", [] { return RequestWith([](TObjMaker& t) { TComponentSaver::StoreValue(t, "_class", MakeIntCell(1)); }); }},
      {"address of another cell type", [] { return RequestWith([](TObjMaker& t) { TComponentSaver::StoreValue(t, "ObjAddr", MakeStrCell("200")); }); }},
      {"address shorter than its header", [&] { return RequestWith([&](TObjMaker& t) { TComponentSaver::StoreValue(t, "ObjAddr", raw("\1\0\0", 3)); }); }},
      {"path of a broken element", [&] { return RequestWith([&](TObjMaker& t) { TComponentSaver::StoreValue(t, "Path", raw("\5\0\0\0\0\0\0\0\1\2\3\4", 12)); }); }},
      {"functional not an integer", [] { return RequestWith([](TObjMaker& t) { TComponentSaver::StoreValue(t, "OutFunc", MakeStrCell("1")); }); }},
      {"container shorter than its records", [] {
         TCellPtr good(RequestWith([](TObjMaker&) {}));
         // Cuts the last 8 bytes off the data of a good request, so the records inside reach
         // beyond the end of their container. The TCellPtr keeps the good cell alive while the
         // shorter one is made from it.
         return CreateCell(CELL_OBJECT, GetCellData(good.get()), GetCellDataSize(good.get()) - 8);
       }},
  };
  for (const TCase& c : cases) {
    TCellPtr request(c.make());
    try {
      TCellPtr results(ServeReaderRequest(seance, request.get()));
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": served";
    } catch (const EKxException& e) {
      // rfind with start position 0 can match just at the beginning, so this tests for a prefix;
      // the rest of the message is free to differ.
      EXPECT_EQ(std::string(e.what()).rfind(std::string(kReaderRequestDamaged), 0), 0u) << c.what << ": " << e.what();
    }
    EXPECT_EQ(seance.OpenCount(), 0) << c.what;
  }
  // The good request the damaged ones were made from is served.
  TCellPtr request(RequestWith([](TObjMaker&) {}));
  TCellPtr results(ServeReaderRequest(seance, request.get()));
  TListDataReader reader(true);
  // The results carry positions but no tasks, so the reader has to load the same request before
  // they can be applied.
  reader.LoadRequest(request.get());
  reader.ApplyResults(results.get());
  EXPECT_EQ(ResultText(reader, 1), "Иванов");
}

// Field 1 is filled with a plain string cell instead of a stored value, which ApplyResults must
// reject by throwing. An unknown command is milder: it is logged, and HandleMessage must return
// normally even with a null reply.
TEST_F(ListReaderTest, ResultsOfTheWrongTypeAreRefusedAndOtherCommandsAreLogged) {
  TListDataReader reader(true);
  reader.AddTask(NameOf(kClient1));
  TObjMaker results;
  results.SetStr(1, "Иванов");
  TCellPtr cell(results.ExtractObject(true));
  EXPECT_THROW(reader.ApplyResults(cell.get()), EKxException);
  TLogCapture log;
  TObjMaker request;
  plugin->HandleMessage(7, request, nullptr);
  const std::vector<std::string> lines = log.Get();
  // Stops the test here when nothing was logged, since back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "DP_DirectSelection: неизвестная команда 7");
}

// Pins the exact bytes of the request keys and of a result, so a change of layout that both halves
// share, and that a round trip would not notice, still fails here.
TEST_F(ListReaderTest, TheRequestAndResultCellsAreTheDocumentedBytes) {
  TListDataReader reader(true);
  reader.AddTask(NameOf(kClient1));
  TCellPtr request(reader.BuildRequest());
  TObjMaker record(request.get(), false);
  TObjMaker tasks(const_cast<PCell>(TComponentSaver::FindValue(record, "tasks")), false);
  tasks.Enter(1);
  // Looks the key up in the record that tasks is positioned at, so it has to be called between
  // Enter(1) and Leave. In the expectations the adjacent literals join into one string; the gaps
  // are there for reading.
  const auto hex = [&](const char* key) { return CellToHex(TComponentSaver::FindValue(tasks, key)); };
  EXPECT_EQ(hex("_class"), "16000008" "5453696e676c655265616465725461736b00");
  EXPECT_EQ(hex("ObjAddr"), "0c000000" "c800000000000000");
  EXPECT_EQ(hex("Path"), "0c000000" "0500000000000000");
  EXPECT_EQ(hex("OutFunc"), "08000006" "00000000");
  tasks.Leave();
  TCellPtr results(ServeReaderRequest(seance, request.get()));
  EXPECT_EQ(CellToHex(TObjMaker(results.get(), false).FindCell(1)), "0e000000" "04000000" "c8e2e0edeee2");
}

}  // namespace
}  // namespace kx::testing
