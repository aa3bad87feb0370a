/*
 * Runs the scenario conversion against throwaway folders and checks which files, configurations,
 * forms and log lines it leaves behind. A test writes old data into a registry branch, an
 * old-layout .stg file or a <UID>.fr file, calls Run, then reopens the results through short-lived
 * stores and follows the forms by the GUIDs in the conversion map of the main file. The map tests
 * at both ends of the file need no folder and work on TConvertMap records alone. Failure cases
 * compare folder contents before and after, and several tests run the conversion twice to show
 * that the second run changes nothing. Stores that write input must be closed before Run, which is
 * why the setup code sits in inner blocks.
 */
#include "designer/scenario_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "designer/old_form_store.h"
#include "designer/tests/scenario_world.h"
#include "foundation/errors.h"
#include "foundation/registry.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::FormRecord;
using testing::TScenarioWorld;

// The message is turned into UTF-8 so that tests can search it for the plain Russian literals of
// this file. When nothing is thrown, "(no error)" contains none of the searched texts, so the
// caller's EXPECT_NE(..., npos) fails as it should.
std::string ConvertErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return ToUtf8(e.what());
  }
  return "(no error)";
}

// Compares whole lines, but ignores their order and any other lines in the log.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ScenarioConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmp.Path() / "Forms"); }
  // gtest calls this after a failed ASSERT too. The registry store and the rename hook are set
  // through free functions and don't belong to the fixture, so without the reset a test that stops
  // early would pass them on to the next one.
  void TearDown() override {
    CloseRegistryStore();
    SetScenarioRenameFunc(nullptr);
  }
  std::string Folder() const { return tmp.File(""); }
  // Only builds a path inside the Forms folder. The overload with three parameters opens a store
  // and lists form GUIDs.
  std::string Forms(const std::string& name) const { return tmp.File("Forms/" + name); }
  // Both folder arguments get the same temporary folder, so the main file lands in its root, next
  // to Forms. The flag chooses the set of files: Scenario.stg for false, ScenarioDesigner.stg for
  // true.
  void Run(bool designer = false) { ConvertScenarioIn(world.Decl(), designer, Folder(), Folder()); }

  // An old-layout file of two configurations: "A" (child of the base) holds the card of persons, the
  // redefined card of employees and the report; "B" (child of "A", a file of its own) the card of persons
  // again. The report's record holds one old address of each kind.
  void WriteOldFile(const std::string& path) {
    TFROldStoreGPSS old(path);
    TFROldConfiguration a, b;
    a.Name = "Конф А"_cp, a.GUID = "A", a.ParentGUID = "Forms";
    b.Name = "Конф Б"_cp, b.GUID = "B", b.ParentGUID = "A", b.Type = 1;
    old.SaveConfiguration(a);
    old.SaveConfiguration(b);
    // One record is saved in both configurations, because the tests expect both copies to end up
    // under one GUID.
    TObjectPtr card = FormRecord("card");
    old.SaveResource(32, 1, "A", card.get());
    old.SaveResource(32, 1, "B", card.get());
    TOMFormAddrOld toCard(32, 1), toEmpCard(33, 1);
    // FormRecord puts the text in field 1 and the addresses from field 2 on, and the checks after
    // conversion read them by those numbers. This record points at 32.1, while the report points
    // at 33.1, the form that is itself moved.
    TObjectPtr empCard = FormRecord("emp card", {&toCard});
    old.SaveResource(33, 1, "A", empCard.get());
    TObjectPtr report = FormRecord("report", {&toEmpCard});
    old.SaveResource(33, 4, "A", report.get());
  }

  // Like the other reading helpers below, it opens the store for this one call and closes it on
  // return, so no store stays open when a test calls Run again.
  std::unique_ptr<TFRConfiguration> LoadConf(const std::string& file, const std::string& guid) {
    TFRStoreGPSS store(file);
    return store.LoadConfiguration(guid);
  }
  std::vector<TGUID> Forms(const std::string& file, const std::string& conf, int32_t IDT) {
    TFRStoreGPSS store(file);
    std::vector<TGUID> list;
    store.ListFormsStore(fdDecl, IDT, list, conf);
    return list;
  }
  // The result is null when the configuration holds nothing of that kind under the key. Tests use
  // this to prove that a moved form has left its old place.
  TCellPtr Load(const std::string& file, TFormDataKind kind, const std::string& conf, int32_t IDT, const TGUID& g) {
    TFRStoreGPSS store(file);
    return store.LoadFormDataStore(kind, {IDT, g}, conf);
  }
  // A store without a map gives an empty TConvertMap, so Count() == 0 does not tell a missing map
  // from an empty one. Tests that need the difference call LoadConvMap themselves.
  TConvertMap MapOf(const std::string& file) {
    TFRStoreGPSS store(file);
    TConvertMap map;
    if (TCellPtr cell = store.LoadConvMap()) {
      TObjMaker record(cell.release(), true);
      map.LoadFromRecord(record);
    }
    return map;
  }

  // Declared before world and therefore destroyed after it.
  testing::TempFolder tmp;
  // gtest builds a new fixture for each test, so a test may damage this model without affecting
  // the others.
  TScenarioWorld world;
};

// ---- conversion map ----

TEST(ConvertMapTest, StoredFormRoundTripsAndFindsGiveTheFirstMatch) {
  TConvertMap map;
  TGUID g1 = NewGUID(), g2 = NewGUID();
  map.Add(32, 1, 70, g1);
  // Shares UID 70 with the record above on purpose: FindByUID has to choose between them, while
  // the lookups by type and form and by GUID stay unambiguous.
  map.Add(33, 1, 70, g2);
  TObjMaker record;
  map.SaveToRecord(record);
  TConvertMap back;
  back.LoadFromRecord(record);
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.FindByUID(70)->GUID, g1) << "the earlier of two records with one UID";
  EXPECT_EQ(back.FindByTypeAndForm(33, 1)->GUID, g2);
  EXPECT_EQ(back.FindByGUID(g2)->IDT, 33);
  EXPECT_EQ(back.FindByGUID(NewGUID()), nullptr);
  // Goes into the list in field 1 and then to its second element. The fields of an element are
  // IDT, form number, UID and GUID, in that order.
  record.Enter(1);
  record.Enter(2);
  EXPECT_EQ(record.GetInt(1), 33);
  EXPECT_EQ(record.GetInt(2), 1);
  EXPECT_EQ(record.GetInt(3), 70);
}

TEST(ConvertMapTest, DamagedRecordsAreRefusedAndLeaveTheMapAsItWas) {
  struct Case {
    const char* name;
    std::function<void(TObjMaker&)> damage;
  };
  // Each damage starts at the root of a valid one-element record and goes back to the root, since
  // LoadFromRecord reads from there. The cases move outwards, from the GUID field (15 bytes where
  // 16 are needed) through the element to the list itself.
  const Case cases[] = {
      {"guid of 15 bytes", [](TObjMaker& m) { m.Enter(1); m.Enter(1); m.SetCell(4, MakeFlagsCell("123456789012345", 15)); m.LeaveLevels(2); }},
      {"guid missing", [](TObjMaker& m) { m.Enter(1); m.Enter(1); m.SetCell(4, nullptr); m.LeaveLevels(2); }},
      {"IDT a string", [](TObjMaker& m) { m.Enter(1); m.Enter(1); m.SetStr(1, "x"); m.LeaveLevels(2); }},
      {"element no record", [](TObjMaker& m) { m.Enter(1); m.SetInt(1, 5); m.Leave(); }},
      {"field 1 no list", [](TObjMaker& m) { m.SetInt(1, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TConvertMap good;
    good.Add(32, 1, 70, NewGUID());
    TObjMaker record;
    good.SaveToRecord(record);
    c.damage(record);
    TConvertMap map;
    // The entry is there before the load, so a loader that cleared the map before checking the
    // record would leave Count() at 0 and be caught.
    map.Add(1, 2, 3, TGUID());
    EXPECT_THROW(map.LoadFromRecord(record), EKxException);
    EXPECT_EQ(map.Count(), 1u);
  }
}

// ---- step 1 and the corrections ----

TEST_F(ScenarioConvertTest, NeitherFileGivesAMainFileOfTheCurrentBaseAndNoMap) {
  Run();
  const std::string main = tmp.File("Scenario.stg");
  ASSERT_TRUE(fs::exists(main));
  // "Forms" is the GUID of the base configuration, which the other configurations here name
  // directly or indirectly as their parent.
  auto base = LoadConf(main, "Forms");
  EXPECT_EQ(base->Version, 3);
  EXPECT_EQ(base->Name, "Базовая конфигурация"_cp);
  TFRStoreGPSS store(main);
  EXPECT_EQ(store.LoadConvMap(), nullptr);
  EXPECT_FALSE(fs::exists(tmp.File("ScenarioDesigner.stg"))) << "a user's run names the users' file";
}

TEST_F(ScenarioConvertTest, RegistryScenarioIsConvertedOnceIntoTheMainFile) {
  ASSERT_TRUE(OpenRegistryStore(tmp.File("kx.kxr"), 0));
  {
    // A designer's run reads the "Scenario" branch. The tests of a user's run fill "ScenarioUser"
    // instead.
    TFROldStoreReg reg("Scenario");
    TObjectPtr card = FormRecord("card"), report = FormRecord("report");
    reg.SaveResource(32, 1, "Forms", card.get());
    reg.SaveResource(33, 4, "Forms", report.get());
    TFROldConfiguration own;
    own.Name = "Своя"_cp, own.GUID = "OWN", own.ParentGUID = "Forms";
    reg.SaveConfiguration(own);
    // The same form in a second configuration: the conversion must reuse the GUID it gave the form
    // in "Forms".
    reg.SaveResource(32, 1, "OWN", card.get());
  }
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before Run starts.
  std::ofstream(tmp.Path() / "Scenario.kxr") << "marker";
  Run(true);
  const std::string main = tmp.File("ScenarioDesigner.stg");
  ASSERT_TRUE(fs::exists(main));
  EXPECT_FALSE(fs::exists(tmp.File("ScenarioDesigner.tmp")));
  EXPECT_EQ(LoadConf(main, "Forms")->Version, 3);
  auto own = LoadConf(main, "OWN");
  EXPECT_EQ(own->Version, 3);
  EXPECT_EQ(own->Name, "Своя"_cp);
  TConvertMap map = MapOf(main);
  ASSERT_NE(map.FindByUID(world.Card->UID), nullptr);
  const TGUID card = map.FindByUID(world.Card->UID)->GUID;
  EXPECT_EQ(Forms(main, "Forms", 32), std::vector<TGUID>{card});
  EXPECT_EQ(Forms(main, "OWN", 32), std::vector<TGUID>{card}) << "one form, one GUID in both";
  TCellPtr decl = Load(main, fdDecl, "Forms", 32, card);
  TObjMaker d(decl.release(), true);
  TFormDecl fd;
  LoadFormDeclRecord(fd, d);
  EXPECT_EQ(fd.Name, "Карточка"_cp);
  // The card has the old number 1, so its date becomes 1.0 and sorting by date keeps the old order
  // of forms.
  EXPECT_EQ(fd.CreationDate, 1.0) << "the old number is the order key";
  // Every history entry of the run: one date and one user.
  std::set<std::pair<double, std::string>> stamps;
  // Three forms are visited: the card and the report in "Forms" and the card in "OWN", whose list
  // for 33 is empty. Their stamps must collapse into one set element. The size check also fails if
  // the loops visit nothing.
  for (const char* conf : {"Forms", "OWN"})
    for (int32_t idt : {32, 33})
      for (const TGUID& g : Forms(main, conf, idt)) {
        TCellPtr h = Load(main, fdHistory, conf, idt, g);
        ASSERT_NE(h, nullptr);
        TObjMaker hm(h.release(), true);
        TFormHistory history;
        LoadHistory(history, hm);
        ASSERT_EQ(history.Items.size(), 1u);
        stamps.insert({history.Items[0].Date, history.Items[0].User});
        TCellPtr res = Load(main, fdRes, conf, idt, g);
        // The history number is the checksum of the stored resource bytes, cast to a signed 32-bit
        // value, so it has to be computed from the converted resource and not from the old one.
        EXPECT_EQ(history.Items[0].Number, static_cast<int32_t>(ComputeBufferChecksum(testing::CellText(res.get()))));
      }
  EXPECT_EQ(stamps.size(), 1u);
  // A second run changes no file.
  const auto before = testing::FolderBytes(tmp.Path());
  Run(true);
  EXPECT_EQ(testing::FolderBytes(tmp.Path()), before);
}

// The registry holds a form that could be converted, but the main file already exists, so the run
// must not import it: neither the form nor a map entry may appear.
TEST_F(ScenarioConvertTest, PresentMainFileKeepsStepOneFromTheRegistry) {
  ASSERT_TRUE(OpenRegistryStore(tmp.File("kx.kxr"), 0));
  {
    TFROldStoreReg reg("ScenarioUser");
    TObjectPtr card = FormRecord("card");
    reg.SaveResource(32, 1, "Forms", card.get());
  }
  std::ofstream(tmp.Path() / "ScenarioUser.kxr") << "marker";
  // The unnamed manager creates the main file and is destroyed at once, which closes the file
  // before Run opens it.
  TFRConfManager(tmp.File("Scenario.stg"), tmp.File("Forms"));  // a current main file
  Run();
  EXPECT_TRUE(Forms(tmp.File("Scenario.stg"), "Forms", 32).empty());
  EXPECT_EQ(MapOf(tmp.File("Scenario.stg")).Count(), 0u);
}

TEST_F(ScenarioConvertTest, DamagedRegistryValueFailsTheStepAndLeavesNoMainFile) {
  ASSERT_TRUE(OpenRegistryStore(tmp.File("kx.kxr"), 0));
  {
    TKxRegistry key("ScenarioUser\\Forms\\32");
    // The header bytes announce a container of 16 bytes and type 100 (0x64), but the value has
    // only 6 bytes. The length is passed explicitly because the data contains zero bytes, and the
    // escape \x64 ends at the first 'x', which is no hex digit.
    ASSERT_TRUE(WriteRegistryBuffer(key.Handle(), "1", "\x10\x00\x00\x64xx", 6));
  }
  std::ofstream(tmp.Path() / "ScenarioUser.kxr") << "marker";
  EXPECT_NE(ConvertErrorOf([&] { Run(); }).find("повреждена"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp.File("Scenario.stg")));
  EXPECT_FALSE(fs::exists(tmp.File("Scenario.tmp")));
  // Mended, the next start converts.
  {
    TKxRegistry key("ScenarioUser\\Forms\\32");
    TObjectPtr card = FormRecord("card");
    // Overwrites the same value "1" with a readable card. As the failed run left no main file, the
    // next run takes the registry step again.
    key.WriteCell("1", card.get());
  }
  Run();
  EXPECT_EQ(Forms(tmp.File("Scenario.stg"), "Forms", 32).size(), 1u);
}

// ---- step 2 and the corrections ----

TEST_F(ScenarioConvertTest, OldFileIsConvertedRedefinedFormsMoveAndAddressesFollow) {
  WriteOldFile(Forms("own.stg"));
  testing::TLogCapture log;
  Run();
  const std::string file = Forms("own.stg"), main = tmp.File("Scenario.stg");
  EXPECT_TRUE(fs::exists(Forms("own.old")));
  EXPECT_FALSE(fs::exists(Forms("own.tmp")));
  EXPECT_EQ(LoadConf(file, "A")->Version, 3);
  auto b = LoadConf(file, "B");
  EXPECT_EQ(b->Version, 3);
  EXPECT_EQ(b->Type, 1);
  EXPECT_EQ(b->ParentGUID, "A");
  TConvertMap map = MapOf(main);
  // The map is stored in the main file although the forms came from own.stg. Its entry for 33.1
  // keeps the GUID first given to that form; only the stored form moves to the GUID of 32.1. That
  // is why empCard can still be used below to check the old place.
  const TGUID card = map.FindByTypeAndForm(32, 1)->GUID, empCard = map.FindByTypeAndForm(33, 1)->GUID;
  const TGUID report = map.FindByTypeAndForm(33, 4)->GUID;
  EXPECT_EQ(Forms(file, "A", 32), std::vector<TGUID>{card});
  EXPECT_EQ(Forms(file, "B", 32), std::vector<TGUID>{card}) << "one GUID in both configurations";
  // The redefined card of employees lives under the card's GUID; its old place holds nothing.
  std::vector<TGUID> employees = Forms(file, "A", 33);
  // Both lists are sorted by the same key because the GUIDs are new in each run and the order of
  // the listing is not under test.
  std::sort(employees.begin(), employees.end(), [](const TGUID& x, const TGUID& y) { return GUIDToHex(x) < GUIDToHex(y); });
  std::vector<TGUID> expected{card, report};
  std::sort(expected.begin(), expected.end(), [](const TGUID& x, const TGUID& y) { return GUIDToHex(x) < GUIDToHex(y); });
  EXPECT_EQ(employees, expected);
  EXPECT_EQ(Load(file, fdRes, "A", 33, empCard), nullptr);
  EXPECT_EQ(Load(file, fdHistory, "A", 33, empCard), nullptr);
  // The report's address of the employees' card points to the card's GUID, its IDT kept.
  TCellPtr res = Load(file, fdRes, "A", 33, report);
  ASSERT_NE(res, nullptr);
  TObjMaker r(res.release(), true);
  // Field 2 is the report's only address. It was 33.1, which the map turns into empCard and the
  // move of redefined forms then turns into card.
  auto value = CreateCustomValueFromCell(r.GetCell(2));
  auto* address = dynamic_cast<TOMFormAddr*>(value.get());
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->IDT, 33);
  EXPECT_EQ(address->UIDF, card);
  // The moved form's resource is the old one with its own address converted.
  TCellPtr moved = Load(file, fdRes, "A", 33, card);
  ASSERT_NE(moved, nullptr);
  TObjMaker m(moved.release(), true);
  // The text tells the two cards apart: the persons' card, stored under the same GUID but IDT 32,
  // says "card".
  EXPECT_EQ(m.GetStr(1), "emp card");
  // A second run changes no file.
  const auto before = testing::FolderBytes(tmp.Path());
  Run();
  EXPECT_EQ(testing::FolderBytes(tmp.Path()), before);
}

TEST_F(ScenarioConvertTest, EachOldAddressIsConvertedOrRemovedWithItsLogText) {
  // One address for each outcome. 32.2 is a live form, but no resource is saved for it, so it
  // never gets into the map. 0.0 is an empty address and is kept, whereas 0.2 has a form number
  // without a type and counts as a wrong type.
  TOMFormAddrOld toCard(32, 1), toDeleted(32, 3), empty(0, 0), badType(99, 1), badForm(32, 9),
      notMapped(32, 2), noType(0, 2);
  TOMFormAddrOld textual(32, 1);
  // The numbers 32.1 alone would convert; the text flag is what makes the conversion refuse this
  // address.
  textual.IsText = true;
  textual.Text = "Персона.Карточка"_cp;
  {
    TFROldStoreGPSS old(Forms("own.stg"));
    TFROldConfiguration a;
    a.Name = "Конф"_cp, a.GUID = "A", a.ParentGUID = "Forms";
    old.SaveConfiguration(a);
    TObjectPtr card = FormRecord("card");
    old.SaveResource(32, 1, "A", card.get());
    TObjectPtr report =
        FormRecord("report", {&toCard, &toDeleted, &empty, &badType, &badForm, &textual, &notMapped, &noType});
    old.SaveResource(33, 4, "A", report.get());
  }
  testing::TLogCapture log;
  Run();
  const auto lines = log.Get();
  const std::string form = "Conf=Конф, IDT=Сотрудник(33), IDF=Отчёт(4), UID=" + std::to_string(world.Report->UID);
  const std::string del = std::to_string(world.Old->UID), list = std::to_string(world.List->UID);
  // Where the form was found in the model, the line gives names and the UID, as for the deleted
  // and the unmapped form. The other lines show bare numbers, including the textual address,
  // although its 32.1 does exist.
  for (const std::string& line : {
           "ScenarioConvert1: Не удалось сконвертировать адрес: IDT=Персона(32), IDF=Старая(3), UID=" + del +
               " в форме " + form + ". Причина: Форма удалена",
           "ScenarioConvert1: Найден адрес пустышка в форме " + form,
           "ScenarioConvert1: Не удалось сконвертировать адрес: IDT=99, IDF=1 в форме " + form +
               ". Причина: Неверный индекс типа",
           "ScenarioConvert1: Не удалось сконвертировать адрес: IDT=32, IDF=9 в форме " + form +
               ". Причина: Неверный индекс формы",
           "ScenarioConvert1: Не удалось сконвертировать адрес: IDT=32, IDF=1 в форме " + form +
               ". Причина: Адрес в текстовом виде после импорта",
           "ScenarioConvert1: Не удалось сконвертировать адрес: IDT=Персона(32), IDF=Список(2), UID=" + list +
               " в форме " + form + ". Причина: Форма не найдена в карте конвертации",
           "ScenarioConvert1: Не удалось сконвертировать адрес: IDT=0, IDF=2 в форме " + form +
               ". Причина: Неверный индекс типа",
       })
    EXPECT_TRUE(HasLine(lines, line)) << line;
  // Converted: the card; an empty current address; the rest removed.
  const TGUID report = MapOf(tmp.File("Scenario.stg")).FindByTypeAndForm(33, 4)->GUID;
  TCellPtr res = Load(Forms("own.stg"), fdRes, "A", 33, report);
  ASSERT_NE(res, nullptr);
  TObjMaker r(res.release(), true);
  std::vector<std::string> kinds;
  // Field 1 is the text, so the eight addresses are in fields 2 to 9, in the order they were
  // passed to FormRecord.
  for (uint32_t n = 2; n <= 9; ++n) {
    const TCell* cell = r.GetCell(n);
    if (!cell) {
      // A removed address leaves an empty cell and the fields after it keep their numbers, so the
      // positions in kinds match those in the list above.
      kinds.push_back("-");
      continue;
    }
    auto v = CreateCustomValueFromCell(cell);
    auto* a = dynamic_cast<TOMFormAddr*>(v.get());
    // "?" marks a cell that is not a current address, for example one left in the old class. An
    // address counts as empty only if both its IDT is 0 and its GUID is null.
    kinds.push_back(!a ? "?" : a->IDT == 0 && IsNullGUID(a->UIDF) ? "empty" : std::to_string(a->IDT));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"32", "-", "empty", "-", "-", "-", "-", "-"}));
}

// Calls BuildRedefinedFormMap directly. It takes no arguments and works from the global correction
// state and the global conversion map, so the test fills both by hand.
TEST_F(ScenarioConvertTest, RedefinedFormMapLogsEachUnexpectedState) {
  testing::TLogCapture log;
  TCorrectGlobalConf& g = CorrectGlobalConf();
  // The state is global, so whatever an earlier conversion in this process left there has to go
  // first.
  g.Clear();
  g.Declaration = &world.Decl();
  g.ScenarioFile = tmp.File("Scenario.stg");
  TConvertMap& map = GetConvertMap();
  const TGUID card = NewGUID(), emp = NewGUID();
  map.Add(32, 1, world.Card->UID, card);     // base: nothing
  map.Add(33, 1, world.EmpCard->UID, emp);   // redefined: to the card
  map.Add(33, 2, world.List->UID, NewGUID());  // inherited
  map.Add(33, 4, world.Report->UID, NewGUID());
  map.Add(32, 7, 0, NewGUID());  // no such slot
  auto redefined = BuildRedefinedFormMap();
  ASSERT_EQ(redefined->Items.size(), 1u);
  EXPECT_EQ(redefined->FindByOldGUID(emp)->NewGUID, card);
  // Without the ancestor's record, and with every ancestor a hole at the number.
  map.Items.erase(map.Items.begin());
  EXPECT_TRUE(BuildRedefinedFormMap()->Items.empty());
  world.Model.Person->FormModify = nullptr;
  // Number 1 of Person becomes a hole, so 33.1 finds no ancestor form at all, which is a different
  // log line from the missing map entry above. The test itself has to free the resource taken out
  // of the slot.
  delete world.Model.Person->Resources().MakeHole(1).Resource;
  EXPECT_TRUE(BuildRedefinedFormMap()->Items.empty());
  // g.Declaration points into world, which is destroyed with the fixture, so the global must not
  // keep it.
  g.Clear();
  const auto lines = log.Get();
  for (const std::string line : {"ScenarioCorrectCommon: Неожиданное состояние формы 33.2",
                                 "ScenarioCorrectCommon: Неожиданное состояние формы 32.7",
                                 "ScenarioCorrectCommon: Не найдена запись к карте конвертации формы 32.1",
                                 "ScenarioCorrectCommon: Почему-то не найден предок переопределенной формы 33.1"})
    EXPECT_TRUE(HasLine(lines, line)) << line;
}

TEST_F(ScenarioConvertTest, FilesNotOfOurContainerOrAlreadyVersionedAreLeftAlone) {
  // The run has to pass over this file without an error: an exception from the unguarded Run below
  // would fail the test.
  std::ofstream(Forms("foreign.stg"), std::ios::binary) << "\xD0\xCF\x11\xE0 not ours";
  {
    TFRStoreGPSS current(Forms("current.stg"));
    TFRConfiguration c;
    // Version 3 is the version that converted configurations get, so there is nothing left to
    // correct in this file.
    c.Name = "Текущая"_cp, c.GUID = "C", c.ParentGUID = "Forms", c.Type = 1, c.Version = 3;
    current.SaveConfiguration(c);
  }
  // Only Forms is compared, because the run does create a main file in the folder above it.
  const auto before = testing::FolderBytes(tmp.Path() / "Forms");
  Run();
  EXPECT_EQ(testing::FolderBytes(tmp.Path() / "Forms"), before);
}

TEST_F(ScenarioConvertTest, FailedRenameRestoresTheOldFileAndTheNextStartConverts) {
  WriteOldFile(Forms("own.stg"));
  const auto before = testing::FolderBytes(tmp.Path() / "Forms");
  // Replacing a file takes two renames: own.stg to own.old, then own.tmp to own.stg. Each round
  // makes one of them fail.
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    int calls = 0;
    SetScenarioRenameFunc([&](const std::string& from, const std::string& to) {
      // The counter equals failing just once, so in round 1 call 1 fails and in round 2 call 1
      // succeeds and call 2 fails. Later calls through the hook reach RenameFile again.
      return ++calls == failing ? false : RenameFile(from, to);
    });
    EXPECT_NE(ConvertErrorOf([&] { Run(); }).find("Не удалось переименовать"), std::string::npos);
    EXPECT_EQ(testing::FolderBytes(tmp.Path() / "Forms"), before) << "no .tmp, no .old, the old file as it was";
  }
  // The hook refers to calls, a local of the loop body that no longer exists, so it must be
  // removed before the next Run.
  SetScenarioRenameFunc(nullptr);
  Run();
  EXPECT_EQ(LoadConf(Forms("own.stg"), "A")->Version, 3);
  EXPECT_TRUE(fs::exists(Forms("own.old")));
}

TEST_F(ScenarioConvertTest, KilledBetweenTheRenamesTheOldFileComesBackAndIsConverted) {
  WriteOldFile(Forms("own.stg"));
  const std::string oldBytes = testing::FolderBytes(tmp.Path() / "Forms").at("own.stg");
  // Together with the next line this builds the state after a kill between the two renames: the
  // old file set aside, no own.stg, and a .tmp that can't be relied on.
  fs::rename(Forms("own.stg"), Forms("own.old"));
  std::ofstream(Forms("own.tmp")) << "half";
  Run();
  EXPECT_EQ(LoadConf(Forms("own.stg"), "A")->Version, 3);
  // The restored file was converted in the normal way, so it has been set aside once more with its
  // bytes unchanged.
  EXPECT_EQ(testing::FolderBytes(tmp.Path() / "Forms").at("own.old"), oldBytes);
  EXPECT_FALSE(fs::exists(Forms("own.tmp")));
}

TEST_F(ScenarioConvertTest, OldResourceThatIsNoRecordFailsTheStepWithNothingHalfDone) {
  {
    TFROldStoreGPSS old(Forms("own.stg"));
    TFROldConfiguration a;
    a.Name = "Конф"_cp, a.GUID = "A", a.ParentGUID = "Forms";
    old.SaveConfiguration(a);
    // A string cell where a form's record is expected. The test still owns it after SaveResource
    // and frees it by hand.
    PCell text = MakeStrCell("no record");
    old.SaveResource(32, 1, "A", text);
    FreeCell(text);
  }
  const auto before = testing::FolderBytes(tmp.Path() / "Forms");
  EXPECT_NE(ConvertErrorOf([&] { Run(); }).find("Ресурс формы не является записью"), std::string::npos);
  EXPECT_EQ(testing::FolderBytes(tmp.Path() / "Forms"), before);
}

TEST_F(ScenarioConvertTest, DamagedConversionMapFailsTheRun) {
  WriteOldFile(Forms("own.stg"));
  {
    // Creates a main file of the current version, so the run goes on to read the stored map. The
    // block closes the manager before Run.
    TFRConfManager manager(tmp.File("Scenario.stg"), tmp.File("Forms"));
    TConvertMap map;
    map.Add(32, 1, world.Card->UID, NewGUID());
    TObjMaker record;
    map.SaveToRecord(record);
    record.Enter(1);
    record.Enter(1);
    // Five bytes in the GUID field, where 16 are needed.
    record.SetCell(4, MakeFlagsCell("short", 5));
    record.LeaveLevels(2);
    TObjectPtr cell(record.ExtractObject(true));
    manager.MainStore()->SaveConvMap(cell.get());
  }
  const auto before = testing::FolderBytes(tmp.Path() / "Forms");
  EXPECT_NE(ConvertErrorOf([&] { Run(); }).find("Карта конвертации повреждена"), std::string::npos);
  // own.stg is sound in itself, but without a readable map it must stay unconverted and have no
  // .tmp or .old beside it.
  EXPECT_EQ(testing::FolderBytes(tmp.Path() / "Forms"), before);
}

// ---- step 3 ----

TEST_F(ScenarioConvertTest, FormFileOfALiveFormGoesToExternalFormsOnce) {
  // The file name is the form's UID in decimal. 99999.fr below names no live form and x.fr has no
  // number, so both must stay as they are.
  const std::string name = std::to_string(world.Card->UID) + ".fr";
  TOMFormAddrOld toCard(32, 1);
  TObjectPtr record = FormRecord("override", {&toCard});
  std::ofstream(Forms(name), std::ios::binary) << testing::CellText(record.get());
  std::ofstream(Forms("99999.fr"), std::ios::binary) << testing::CellText(record.get());  // no such form
  std::ofstream(Forms("x.fr"), std::ios::binary) << "no number";
  Run();
  EXPECT_TRUE(fs::exists(Forms(name + ".old")));
  EXPECT_FALSE(fs::exists(Forms(name)));
  EXPECT_TRUE(fs::exists(Forms("99999.fr")));
  EXPECT_TRUE(fs::exists(Forms("x.fr")));
  const std::string ext = Forms("extforms.stg");
  TFRStoreGPSS store(ext);
  std::vector<std::string> guids;
  store.ListConfigurations(guids);
  // The GUID of this configuration is generated, so the test takes it from the list and checks
  // only its length: 16 bytes written as 32 hex digits.
  ASSERT_EQ(guids.size(), 1u);
  EXPECT_EQ(guids[0].size(), 32u);
  auto conf = store.LoadConfiguration(guids[0]);
  EXPECT_EQ(conf->Name, "Внешние формы"_cp);
  EXPECT_EQ(conf->ParentGUID, "Forms");
  EXPECT_EQ(conf->Type, 1);
  EXPECT_EQ(conf->Version, 3);
  // No old store held the card in this test, so its map entry can only come from the .fr file.
  const TGUID card = MapOf(tmp.File("Scenario.stg")).FindByUID(world.Card->UID)->GUID;
  std::vector<TGUID> forms;
  store.ListFormsStore(fdDecl, 32, forms, guids[0]);
  EXPECT_EQ(forms, std::vector<TGUID>{card});
  TCellPtr res = store.LoadFormDataStore(fdRes, {32, card}, guids[0]);
  ASSERT_NE(res, nullptr);
  TObjMaker r(res.release(), true);
  auto value = CreateCustomValueFromCell(r.GetCell(2));
  ASSERT_NE(dynamic_cast<TOMFormAddr*>(value.get()), nullptr);
  // Closed explicitly because the store would otherwise stay open to the end of the test, across
  // the folder comparison and the second run.
  store.CloseStore();
  const auto before = testing::FolderBytes(tmp.Path());
  Run();
  EXPECT_EQ(testing::FolderBytes(tmp.Path()), before);
}

// ---- correction #2 per run ----

TEST_F(ScenarioConvertTest, CorrectionTwoUsesTheMapOfItsOwnRun) {
  WriteOldFile(Forms("own.stg"));
  Run();
  const TGUID empCard = MapOf(tmp.File("Scenario.stg")).FindByTypeAndForm(33, 1)->GUID;
  // Another folder whose main file holds, at version 1, a form under the GUID that the first run moved.
  testing::TempFolder other;
  {
    TFRStoreGPSS store(other.File("Scenario.stg"));
    TFRConfiguration base;
    // Version 1 is below the current 3, so the second correction still has to process this file.
    base.GUID = "Forms", base.Version = 1;
    store.SaveConfiguration(base);
    TFormDecl decl;
    decl.FormGUID = empCard;
    decl.Name = "x";
    TObjMaker m;
    SaveFormDeclRecord(decl, m);
    TObjectPtr cell(m.ExtractObject(true));
    store.SaveFormDataStore(fdDecl, {33, empCard}, "Forms", cell.get());
    TObjectPtr res = FormRecord("own");
    store.SaveFormDataStore(fdRes, {33, empCard}, "Forms", res.get());
  }
  ConvertScenarioIn(world.Decl(), false, other.File(""), other.File(""));
  // In the first run's map this GUID is the redefined card that moves. This folder has no such map
  // entry, so the form must stay where it is.
  EXPECT_EQ(Forms(other.File("Scenario.stg"), "Forms", 33), std::vector<TGUID>{empCard});
  EXPECT_EQ(LoadConf(other.File("Scenario.stg"), "Forms")->Version, 3);
  // A third run converts other forms: its own map moves its own redefined card.
  testing::TempFolder third;
  fs::create_directories(third.Path() / "Forms");
  WriteOldFile(third.File("Forms/own.stg"));
  ConvertScenarioIn(world.Decl(), false, third.File(""), third.File(""));
  TConvertMap map = MapOf(third.File("Scenario.stg"));
  const std::vector<TGUID> employees = Forms(third.File("Forms/own.stg"), "A", 33);
  // The third run gave the forms new GUIDs, so a move based on the first run's map would leave the
  // employees' card under its own GUID and fail both checks.
  EXPECT_NE(std::find(employees.begin(), employees.end(), map.FindByTypeAndForm(32, 1)->GUID), employees.end());
  EXPECT_EQ(std::find(employees.begin(), employees.end(), map.FindByTypeAndForm(33, 1)->GUID), employees.end());
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// A child process running the conversion is killed at random moments, again and again; the run after
// that completes, and every form of the old stores is in the converted configurations.
TEST_F(ScenarioConvertTest, ConversionKilledAtRandomMomentsLosesNoForm) {
  WriteOldFile(Forms("own.stg"));
  TOMFormAddrOld toCard(32, 1);
  TObjectPtr record = FormRecord("override", {&toCard});
  const std::string frName = std::to_string(world.Report->UID) + ".fr";
  std::ofstream(Forms(frName), std::ios::binary) << testing::CellText(record.get());
  uint32_t seed = 20261216;
  int killedEarly = 0;
  for (int round = 0; round < 25; ++round) {
    // Unsigned arithmetic wraps around by definition. The shift drops the low bits, the least
    // random ones of such a generator, and the remainder gives a delay from 0 to 39999
    // microseconds. The fixed start value repeats the same delays in each test run, though not the
    // exact moment of the kill.
    seed = seed * 1103515245u + 12345u;
    const int delayUs = static_cast<int>((seed >> 8) % 40000);
    // The child works on the same folder on disk but on its own copy of the fixture. It leaves
    // through _exit, so it runs neither the destructors of that copy, tmp included, nor the rest
    // of the tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        Run();
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    usleep(delayUs);
    // The child may have finished already. Until waitpid collects it, its process id stays
    // reserved, so the signal can't hit another process, and the status then shows a normal exit.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++killedEarly;
  }
  // If no child had been stopped in time, the checks below would prove nothing about interrupted
  // runs.
  EXPECT_GT(killedEarly, 0) << "no child was stopped before it ended";
  Run();
  const std::string file = Forms("own.stg"), main = tmp.File("Scenario.stg");
  TConvertMap map = MapOf(main);
  ASSERT_NE(map.FindByTypeAndForm(32, 1), nullptr);
  const TGUID card = map.FindByTypeAndForm(32, 1)->GUID, report = map.FindByTypeAndForm(33, 4)->GUID;
  EXPECT_EQ(LoadConf(file, "A")->Version, 3);
  EXPECT_EQ(LoadConf(file, "B")->Version, 3);
  EXPECT_NE(Load(file, fdRes, "A", 32, card), nullptr);
  EXPECT_NE(Load(file, fdRes, "B", 32, card), nullptr);
  EXPECT_NE(Load(file, fdRes, "A", 33, card), nullptr) << "the moved card of employees";
  EXPECT_NE(Load(file, fdRes, "A", 33, report), nullptr);
  TFRStoreGPSS ext(Forms("extforms.stg"));
  std::vector<std::string> guids;
  ext.ListConfigurations(guids);
  // However many runs were cut short, the external forms must end up in a single configuration.
  ASSERT_EQ(guids.size(), 1u);
  // The report's .fr file and its record in own.stg are the same form, so both are found under one
  // GUID.
  EXPECT_NE(ext.LoadFormDataStore(fdRes, {33, report}, guids[0]), nullptr);
  EXPECT_TRUE(fs::exists(Forms(frName + ".old")));
  for (const auto& [name, bytes] : testing::FolderBytes(tmp.Path()))
    EXPECT_NE(fs::path(name).extension(), ".tmp") << name;
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The stored map of doc/old_form_store.md, byte for byte.
TEST(ConvertMapTest, StoredMapHasTheDocumentedBytes) {
  TConvertMap map;
  TGUID guid;
  // Bytes 00 to 0F, each different, so a swapped byte order in the stored GUID would show.
  for (int i = 0; i < 16; ++i) guid.Bytes[i] = static_cast<uint8_t>(i);
  map.Add(32, 1, 70, guid);
  TObjMaker record;
  map.SaveToRecord(record);
  TObjectPtr cell(record.ExtractObject(true));
  std::string hex;
  for (char c : testing::CellText(cell.get())) {
    static const char digits[] = "0123456789ABCDEF";
    // The cast comes first because char may be signed: byte FE would be -2, and shifting it would
    // give a negative index.
    hex += digits[static_cast<uint8_t>(c) >> 4];
    hex += digits[static_cast<uint8_t>(c) & 15];
  }
  // A cell starts with its length, header included, and its type in the fourth byte; numbers are
  // little-endian. Links are offsets from the start of the container: the root link 0C is 12, the
  // root record there points to 0x14 = 20 for the list, and that to 0x1C = 28 for element 1. Its
  // fields lie at 48, 56, 64 and 72, and the GUID cell of 4 + 16 bytes ends at 92, the container's
  // length.
  EXPECT_EQ(hex,
            "5C000064"  // container of 92 bytes, type 100
            "0C000000"  // root link
            "04000000"  // header cell without data
            "080000FE" "14000000"  // root record: field 1
            "080000FE" "1C000000"  // the list: element 1
            "140000FE" "30000000" "38000000" "40000000" "48000000"  // element 1: four fields
            "08000006" "20000000"  // INT 32
            "08000006" "01000000"  // INT 1
            "08000006" "46000000"  // INT 70
            "14000012" "000102030405060708090A0B0C0D0E0F");  // GUID cell
}

}  // namespace
}  // namespace kx
