// Tuples of 20 fields read through the enterprise object service against SQLite (WAL, synchronous=FULL)
// selecting 20 columns by primary key, in the same run, over 10,000 objects:
//   - the server half: one tuple of an object opened by identifier (its 20 attribute values read through
//     their default outgoing functionals into a new container), inside one read session;
//   - the whole trip: that tuple made compact (the bytes sent), checked and taken by a client reader,
//     and its 20 fields read back into value views;
//   - SQLite: SELECT of 20 columns (10 text, 10 real) of one row by primary key.
// The objects are of a class of 10 text and 10 number attributes, written through the engine's actions.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sqlite_bench.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/tuple_reader.h"
#include "objmodel/tests/test_declaration.h"
#include "values/path_atoms.h"

using namespace kx;

namespace {

constexpr uint32_t kTupleObjects = 10000;
// Has to divide kTupleObjects evenly, because the filling loop writes whole sessions: 10000 / 1000
// gives 10. With 3000 the last session would start at card 9001 and run on to 12000.
constexpr uint32_t kTuplesPerSession = 1000;
constexpr int32_t kTupleFields = 20;
constexpr int32_t kFirstField = 5;  // after the standard attributes of a class
// Cards are numbered from 1, so their identifiers run from 1001 to 11000 and 1000 itself is not
// used.
constexpr uint32_t kFirstTupleObject = 1000;

struct TCardDeclaration : testing::TTestDeclaration {
  TType* Card = nullptr;
  TCardDeclaration() {
    TTypes& types = Decl->Types();
    types.GetClassRoot()->GetAttr(kIdaObject)->Physic = PhysOutside;
    types.GetStandardClassRoot()->GetAttr(kIdaSuperObject)->Physic = PhysOutside;
    Card = testing::AddTestType(*Decl, "Карточка"_cp, tkClass, types.GetStandardClassRoot());
    testing::InheritAttrs(*Card, *types.GetStandardClassRoot());
    // Even fields are text and odd fields are numbers. The same parity test picks the atoms
    // written, the client's views and the SQLite columns, so a change here has to be made in all
    // of them.
    for (int32_t i = 0; i < kTupleFields; ++i)
      testing::AddTestAttr(*Card, std::string("Поле "_cp) + std::to_string(i + 1), i % 2 ? types.GetNumberType() : types.GetStringType());
  }
};

// Both stores are filled from this function, so they hold equal texts: card 7, field 4 gives "card
// 7 field 4".
std::string CardText(uint32_t k, int32_t field) { return "card " + std::to_string(k) + " field " + std::to_string(field); }

// The enterprise service with kTupleObjects cards, made once for the run.
struct TTupleBench {
  // Members are destroyed in reverse order, so the folder and the declaration, both given to the
  // engine when it is made, outlive it.
  testing::TempFolder tmp;
  TCardDeclaration declaration;
  TStartup startup;
  std::unique_ptr<TTransactionEngine> engine;
  std::vector<std::unique_ptr<TAtomPath>> paths;

  TTupleBench() {
    RegisterEngineLibrary(startup);
    testing::BindEngineEqualities();
    view_actions::RegisterViewActions();
    engine = testing::MakeViewEngine(testing::TServiceKind::Enterprise, platform::Utf8ToCp1251(tmp.Path().string()),
                                     *declaration.Decl);
    engine->Start(false, false, true, false);
    // Each pass is one modify session of 1000 cards: k runs 1..1000, then 1001..2000, up to 10000.
    for (uint32_t first = 1; first <= kTupleObjects; first += kTuplesPerSession) {
      engine->BeginModify(0);
      for (uint32_t k = first; k < first + kTuplesPerSession; ++k) {
        const uint32_t ido = kFirstTupleObject + k;
        // The object is created before its attributes are set, as the set actions below address it
        // by this identifier.
        ThreadContext->ExecuteAction(*view_actions::CreateAction(*declaration.Card, ido));
        for (int32_t f = 0; f < kTupleFields; ++f) {
          std::unique_ptr<TAtomValue> atom;
          // The number encodes card and field: card 7, field 3 holds 703. Fields stay below 100,
          // so no two cards share a value.
          if (f % 2) atom = std::make_unique<TAtomFloat>(k * 100 + f);
          else atom = std::make_unique<TAtomString>(CardText(k, f));
          ThreadContext->ExecuteAction(*view_actions::SetAction(ido, kFirstField + f, atom.get()));
        }
      }
      engine->EndModify(true);
    }
    // One single-step path per field, with identifiers 5 to 24. The index in paths is the field
    // number, which the client's reading loop relies on.
    for (int32_t f = 0; f < kTupleFields; ++f)
      paths.push_back(TAtomPath::CreateFromIds(std::vector<uint32_t>{uint32_t(kFirstField + f)}, std::vector<uint32_t>{0}));
  }
  ~TTupleBench() {
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }
  // Builds a new query on each call, since the caller gets ownership and hands it to one reader.
  // Functionals are added in field order.
  std::unique_ptr<TCQuery> Query() const {
    auto query = std::make_unique<TCQuery>();
    for (const auto& path : paths) query->AddFunc(*path, 0, nullptr, nullptr, nullptr);
    return query;
  }
};

TTupleBench& Bench() {
  // Made on the first call and kept for the whole process: the library may call a benchmark
  // function several times, and the store must not be filled again each time.
  static TTupleBench* bench = new TTupleBench();
  return *bench;
}

// The remainder 0..9999 maps to 1001..11000, exactly the stored cards. Every benchmark seeds its
// generator with 1, so all of them ask for the same sequence of cards.
uint32_t RandomCard(std::mt19937& rng) { return kFirstTupleObject + 1 + rng() % kTupleObjects; }

void BM_TupleOf20Fields(benchmark::State& state) {
  TTupleBench& b = Bench();
  b.engine->BeginRead(0);
  {
    // The reader lives in an inner block so that it is destroyed before EndRead closes the
    // session.
    TCortegeReader reader;
    reader.SetQuery(b.Query());
    std::mt19937 rng(1);
    for (auto _ : state) {
      reader.Read(*TStructValEx::CreateById(RandomCard(rng)));
      benchmark::DoNotOptimize(reader.GetResult());
    }
  }
  b.engine->EndRead();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TupleOf20Fields);

void BM_TupleOf20FieldsToClientValues(benchmark::State& state) {
  TTupleBench& b = Bench();
  TTypes& types = b.declaration.Decl->Types();
  b.engine->BeginRead(0);
  {
    TCortegeReader server, client;
    server.SetQuery(b.Query());
    client.SetQuery(b.Query());
    // The views are made once and refilled on every pass, which keeps their allocation out of the
    // measured time.
    std::vector<std::unique_ptr<TAtomVal>> views;
    for (int32_t f = 0; f < kTupleFields; ++f)
      views.push_back(std::make_unique<TAtomVal>(
          f % 2 ? std::unique_ptr<TAtomValue>(new TAtomFloat) : std::unique_ptr<TAtomValue>(new TAtomString),
          f % 2 ? types.GetNumberType() : types.GetStringType()));
    std::mt19937 rng(1);
    for (auto _ : state) {
      TObjectPtr sent = server.ReadTuple(*TStructValEx::CreateById(RandomCard(rng)));
      const std::string bytes = TupleBytes(sent.get());
      TObjectPtr received = TupleFromBytes(bytes.data(), bytes.size());
      client.SetResult(received.get());
      for (int32_t f = 0; f < kTupleFields; ++f) client.GetValue(b.declaration.Card, *views[f], *b.paths[f], 0, nullptr);
      benchmark::DoNotOptimize(views[0]->GetValue());
      // The tuple belongs to this pass, so the client is detached from it before received releases
      // it at the closing brace.
      client.SetResult(nullptr);
    }
  }
  b.engine->EndRead();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TupleOf20FieldsToClientValues);

void BM_SqliteSelect20Columns(benchmark::State& state) {
  testing::TempFolder tmp;
  bench::TSqlite s((tmp.Path() / "t.db").string());
  std::string create = "CREATE TABLE cards(id INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO cards VALUES(?";
  std::string select = "SELECT ";
  // Builds the three statements side by side: "f0 TEXT, f1 REAL, ..." for the table, one more
  // placeholder per field after the id's, and "f0, f1, ..." for the select, where the first name
  // takes no comma.
  for (int32_t f = 0; f < kTupleFields; ++f) {
    create += ", f" + std::to_string(f) + (f % 2 ? " REAL" : " TEXT");
    insert += ", ?";
    select += (f ? ", f" : "f") + std::to_string(f);
  }
  create += ")";
  insert += ")";
  select += " FROM cards WHERE id = ?";
  sqlite3_exec(s.db, create.c_str(), nullptr, nullptr, nullptr);
  // One transaction around all the inserts, so the filling pays for a single commit and not for
  // one per row.
  sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(s.db, insert.c_str(), -1, &ins, nullptr);
  for (uint32_t k = 1; k <= kTupleObjects; ++k) {
    // Bind parameters count from 1: the id takes 1 and field f takes f + 2, that is 2 to 21.
    sqlite3_bind_int64(ins, 1, kFirstTupleObject + k);
    std::vector<std::string> texts(kTupleFields);
    for (int32_t f = 0; f < kTupleFields; ++f) {
      if (f % 2) {
        sqlite3_bind_double(ins, f + 2, double(k * 100 + f));
      } else {
        texts[f] = CardText(k, f);
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, so texts may be destroyed
        // at the end of each row.
        sqlite3_bind_text(ins, f + 2, texts[f].c_str(), int(texts[f].size()), SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(s.db, select.c_str(), -1, &sel, nullptr);
  std::mt19937 rng(1);
  for (auto _ : state) {
    sqlite3_bind_int64(sel, 1, RandomCard(rng));
    if (sqlite3_step(sel) != SQLITE_ROW) state.SkipWithError("select failed");
    double sum = 0;
    size_t length = 0;
    // Result columns count from 0, unlike bind parameters, so f is used as it is. Summing the
    // numbers and copying each text into a string makes every column really be fetched.
    for (int32_t f = 0; f < kTupleFields; ++f) {
      if (f % 2) sum += sqlite3_column_double(sel, f);
      else length += std::string(reinterpret_cast<const char*>(sqlite3_column_text(sel, f))).size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(length);
    // The statement has to be reset before the next pass, as SQLite refuses to bind to one that
    // has been stepped and not reset.
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SqliteSelect20Columns);

}  // namespace
