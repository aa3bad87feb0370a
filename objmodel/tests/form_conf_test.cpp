/*
 * Runs the form configuration manager on real files in a temporary folder and checks both its
 * answers and the layout it writes. A manager opens the main file Scenario.stg, which holds the
 * base configuration \"Forms\" and those of type 0, while each configuration of type 1 gets its
 * own file in the Forms folder. Saves and loads are directed by configuration GUID, an empty one
 * meaning the current configuration. An open manager keeps others off its files, so a test that
 * reopens them must release the first manager before. The last tests need no manager: they convert
 * form records and walk the value cells inside them.
 */
#include "objmodel/form_conf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/temp_folder.h"
#include "values/component_saver.h"
#include "values/typed_values.h"

namespace kx {
namespace {

using platform::TStructuredStorage;

// Only EKxException is turned into text; another exception escapes and fails the test. The fixed
// text for success lets one comparison cover both outcomes.
std::string FormConfErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.Message;
  }
  return "(no error)";
}

// Sixteen equal bytes make the entry name predictable: 0xAB gives \"AB\" sixteen times.
TGUID GuidOf(uint8_t b) {
  TGUID g;
  for (auto& x : g.Bytes) x = b;
  return g;
}

// The parent is given by GUID, and an empty one would make this a base configuration. Type 1 means
// a file of its own, type 0 a place in the main file.
std::unique_ptr<TFRConfiguration> Conf(std::string name, std::string guid, std::string parent, uint8_t type) {
  auto c = std::make_unique<TFRConfiguration>();
  c->Name = std::move(name);
  c->GUID = std::move(guid);
  c->ParentGUID = std::move(parent);
  c->Type = type;
  return c;
}

// A record holding one string field: what a form's entries are, as far as the configurations care.
TObjectPtr Record(std::string_view text) {
  TObjMaker m;
  m.SetStr(1, text);
  return TObjectPtr(m.ExtractObject(true));
}

std::string FormConfTextOf(const TCellPtr& cell) {
  // A null cell, which is how a missing entry reads, becomes a text of its own instead of a failed
  // read.
  if (!cell) return "(none)";
  // Works on a clone, so the caller's cell keeps its owner; field 1 is the one Record writes.
  TObjMaker m(CloneCell(cell.get()), true);
  return m.GetStr(1);
}

class FormConfTest : public ::testing::Test {
 protected:
  // The callback captures the fixture to count changes, so a manager must not outlive it. Managers
  // are locals of the test body and are gone before tmp is destroyed.
  std::unique_ptr<TFRConfManager> Open() {
    return std::make_unique<TFRConfManager>(tmp.File("Scenario.stg"), tmp.File("Forms"),
                                            [this](TFRConfManager&) { ++changes; });
  }
  testing::TempFolder tmp;
  int changes = 0;
};

TEST_F(FormConfTest, NewMainFileHoldsOnlyTheBaseConfigurationWhichIsCurrent) {
  auto m = Open();
  ASSERT_EQ(m->AllConfigurations().size(), 1u);
  TFRConfiguration* base = m->GetCurrentConfiguration();
  EXPECT_EQ(base, m->GetBaseConfiguration());
  EXPECT_EQ(base->Name, "Базовая"_cp);
  EXPECT_EQ(base->GUID, "Forms");
  EXPECT_EQ(base->Version, 3);
  // Opening a new main file already notifies once, before the test changes anything.
  EXPECT_EQ(changes, 1);
  std::vector<std::string> guids;
  m->MainStore()->ListConfigurations(guids);
  EXPECT_EQ(guids, (std::vector<std::string>{"Forms"}));
  // Releases the file before it is examined from outside the manager.
  m.reset();
  EXPECT_TRUE(TFRStoreGPSS::IsStoreFile(tmp.File("Scenario.stg")));
}

TEST_F(FormConfTest, RefusalsOfTheManager) {
  auto m = Open();
  m->AddConfiguration(Conf("A", "GA", "Forms", 0));
  // Each call must be refused with its own text and leave the list as it was. The two duplicate
  // rows show that the base's GUID is compared as well as those of added configurations, and an
  // empty parent is what marks a second base.
  const std::pair<std::string_view, std::function<void()>> cases[] = {
      {"Неверный GUID конфигурации"_cp, [&] { m->ChangeConfiguration("nope"); }},
      {"Неверный GUID конфигурации"_cp, [&] { m->DeleteConfiguration("nope"); }},
      {"Неверный GUID конфигурации"_cp, [&] { m->LoadFormData(fdDecl, {1, GuidOf(1)}, "nope"); }},
      {"Базовую конфигурацию изменять нельзя"_cp, [&] { m->ChangeConfiguration("Forms"); }},
      {"Базовую конфигурацию удалять нельзя"_cp, [&] { m->DeleteConfiguration("Forms"); }},
      {"Конфигурация с таким GUID уже есть"_cp, [&] { m->AddConfiguration(Conf("B", "GA", "Forms", 0)); }},
      {"Конфигурация с таким GUID уже есть"_cp, [&] { m->AddConfiguration(Conf("B", "Forms", "GA", 0)); }},
      {"Вторая базовая конфигурация не возможна"_cp, [&] { m->AddConfiguration(Conf("B", "GB", "", 0)); }},
      {"Неверный GUID родительской конфигурации"_cp, [&] { m->AddConfiguration(Conf("B", "GB", "GX", 1)); }},
  };
  for (const auto& [text, call] : cases) EXPECT_EQ(FormConfErrorOf(call), text);
  EXPECT_EQ(m->AllConfigurations().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "Forms"));  // the refused type-1 made no file
}

TEST_F(FormConfTest, TypeOneConfigurationsGetFilesNamedAfterThem) {
  auto m = Open();
  // The file name comes from the configuration name with slashes and backslashes replaced by
  // underscores. A second \"Filial/North\" gets the suffix _1, and \"..\\..\\escape\" stays inside
  // the Forms folder because no separator is left in it.
  m->AddConfiguration(Conf("Filial/North", "G1", "Forms", 1));
  m->AddConfiguration(Conf("Filial/North", "G2", "G1", 1));
  m->AddConfiguration(Conf("..\\..\\escape", "G3", "Forms", 1));
  m->AddConfiguration(Conf("Shared", "G4", "Forms", 0));
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "Forms" / "Filial_North.stg"));
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "Forms" / "Filial_North_1.stg"));
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "Forms" / ".._.._escape.stg"));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "escape.stg"));
  // Renaming the object alone changes memory; ChangeConfiguration writes it, which the lookup by
  // the new name after reopening proves.
  m->FindConfiguration("G4")->Name = "Shared renamed";
  m->ChangeConfiguration("G4");

  // Read again: the tree is rebuilt and the deepest type-1 configuration is current.
  m.reset();
  m = Open();
  ASSERT_EQ(m->AllConfigurations().size(), 5u);
  // G2 lies two levels below the base (Forms, G1, G2) and G3 one level, so G2 is chosen.
  EXPECT_EQ(m->GetCurrentConfiguration()->GUID, "G2");
  EXPECT_EQ(m->FindConfiguration("G2")->Parent->GUID, "G1");
  // Lookup by name ignores case and surrounding spaces.
  EXPECT_EQ(m->FindConfigurationByName("  shared RENAMED ")->GUID, "G4");
  EXPECT_EQ(m->FindConfiguration(""), m->GetCurrentConfiguration());

  // Deleting G1 takes G2 along, both files go, and the base becomes current.
  m->DeleteConfiguration("G1");
  EXPECT_EQ(m->GetCurrentConfiguration(), m->GetBaseConfiguration());
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "Forms" / "Filial_North.stg"));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "Forms" / "Filial_North_1.stg"));
  // The main file is not counted here: of the three type-1 stores only that of G3 is left.
  EXPECT_EQ(m->Stores().size(), 1u);
  m.reset();
  m = Open();
  // The base, G3 and G4 remain, so the deletion was written to disk and not just made in memory.
  EXPECT_EQ(m->AllConfigurations().size(), 3u);
}

TEST_F(FormConfTest, EntryNamesAreThoseOfTheLayout) {
  auto m = Open();
  const TGUID form = GuidOf(0xAB);
  const TFormKey key{12, form};
  for (TFormDataKind kind : {fdDecl, fdRes, fdHistory}) m->SaveFormData(kind, key, "Forms", Record("x").get());
  m->SaveTypeDecl(12, Record("t").get());
  m->MainStore()->SaveConvMap(Record("c").get());
  // The entries are looked up in the container itself. Saving and loading through the manager
  // would still agree if both used a changed path, yet existing files would no longer be readable.
  TStructuredStorage* s = m->MainStore()->Container();
  std::string hex;
  for (int i = 0; i < 16; ++i) hex += "AB";
  for (const char* folder : {"decl", "res", "history"})
    EXPECT_TRUE(s->FileExists("\\Forms\\12\\" + std::string(folder) + "\\" + hex + ".kxo")) << folder;
  // The type declaration lies beside the three kind folders, one for each type number, and the
  // conversion map lies at the top, outside any configuration.
  EXPECT_TRUE(s->FileExists("\\Forms\\12\\class_decl"));
  EXPECT_TRUE(s->FileExists("\\conv_map"));
  EXPECT_TRUE(s->FileExists("\\Forms_conf.kxo"));
  EXPECT_EQ(TFRStoreGPSS::FormEntry(fdRes, key, "G"), "\\G\\12\\res\\" + hex + ".kxo");
  EXPECT_EQ(FormConfTextOf(m->MainStore()->LoadConvMap()), "c");
  EXPECT_EQ(FormConfTextOf(m->LoadTypeDecl(12, "")), "t");
  // A missing entry reads as none.
  EXPECT_EQ(m->LoadFormData(fdRes, {12, GuidOf(1)}, ""), nullptr);
  EXPECT_EQ(m->MainStore()->LoadTypeDeclStore(13, "Forms"), nullptr);
}

TEST_F(FormConfTest, ChildFormHidesParentsUntilItsEntryIsDeleted) {
  auto m = Open();
  TFRConfiguration* child = m->AddConfiguration(Conf("Child", "GC", "Forms", 1));
  const TFormKey shared{7, GuidOf(1)}, own{7, GuidOf(2)};
  m->SaveFormData(fdDecl, shared, "Forms", Record("parent").get());
  m->SaveFormData(fdDecl, shared, "GC", Record("child").get());
  m->SaveFormData(fdDecl, own, "Forms", Record("parent only").get());
  TFormList list;
  // Collecting goes from the given configuration up through its parents and skips a form GUID
  // already found. The shared form thus appears once, from the child, followed by the form that
  // only the parent has.
  m->CollectForms(fdDecl, 7, "GC", list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].FormGUID, shared.FormGUID);
  EXPECT_EQ(list[0].Conf, child);
  EXPECT_EQ(list[1].Conf, m->GetBaseConfiguration());

  // Deleting the child's entry does not touch the parent's, so the shared form stays in the list
  // and now comes from the base.
  m->DeleteFormData(fdDecl, shared, "GC");
  list.clear();
  m->CollectForms(fdDecl, 7, "GC", list);
  ASSERT_EQ(list.size(), 2u);
  for (const auto& item : list) EXPECT_EQ(item.Conf, m->GetBaseConfiguration());
  list.clear();
  // ListForms looks at the named configuration alone, which has no entries left, while
  // CollectForms still found two through the parent.
  m->ListForms(fdDecl, 7, "GC", list);
  EXPECT_TRUE(list.empty());
}

TEST_F(FormConfTest, TheOperationAfterADeleteCompactsTheFile) {
  auto m = Open();
  TFRStoreGPSS* store = m->MainStore();
  const TFormKey a{3, GuidOf(1)}, b{3, GuidOf(2)};
  // The large record makes the space left by its deletion easy to measure: more than 4000 dead
  // bytes.
  m->SaveFormData(fdRes, a, "", Record(std::string(4000, 'a')).get());
  m->SaveFormData(fdRes, b, "", Record("b").get());
  m->DeleteFormData(fdRes, a, "");
  EXPECT_TRUE(store->PackPending());
  const int64_t dead = store->Container()->DeadBytes();
  EXPECT_GT(dead, 4000);
  // If this delete compacted first, the dead space would start again from zero; instead it grows
  // past the earlier figure.
  m->DeleteFormData(fdRes, b, "");  // a second delete does not compact first
  EXPECT_GT(store->Container()->DeadBytes(), dead);
  // Even a mere question about an entry runs the pending compaction, so reading can rewrite the
  // file.
  EXPECT_FALSE(m->FormDataExists(fdRes, b, ""));  // the next operation compacts
  EXPECT_FALSE(store->PackPending());
  EXPECT_EQ(store->Container()->DeadBytes(), 0);
  // Packing also drops the folders left empty.
  EXPECT_TRUE(store->Container()->FolderExists("\\Forms\\3\\res"));
  // Compaction before an operation leaves empty folders in place, while PackStore removes them up
  // to the configuration's own folder. The configuration record survives because it lies outside
  // that folder.
  store->PackStore();
  EXPECT_FALSE(store->Container()->FolderExists("\\Forms"));
  EXPECT_TRUE(store->Container()->FileExists("\\Forms_conf.kxo"));
  EXPECT_GT(store->GetStoreSize(), 0);
}

TEST_F(FormConfTest, SavingIntoADeletedConfigurationIsLoggedAndIgnored) {
  auto m = Open();
  m->AddConfiguration(Conf("Gone", "GG", "Forms", 0));
  m->DeleteConfiguration("GG");
  // Capture starts after the setup, so the single expected line can come only from the save.
  // Saving here logs and returns, whereas loading with an unknown GUID raises.
  testing::TLogCapture log;
  m->SaveFormData(fdRes, {1, GuidOf(1)}, "GG", Record("r").get());
  const auto lines = log.Get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "FormResMan: Сохранение формы проигнорировано, т.к. её конфигурация была удалена");
}

TEST_F(FormConfTest, MergedTypeDeclarationMarksTheParentsFormsInherited) {
  auto m = Open();
  m->AddConfiguration(Conf("Child", "GC", "Forms", 0));
  TFormTypeDecl parentDecl, childDecl;
  parentDecl.Forms[TFormTypeDecl::fpList] = GuidOf(4);
  childDecl.Forms[TFormTypeDecl::fpEdit] = GuidOf(2);
  for (auto [decl, guid] : {std::pair{&parentDecl, "Forms"}, std::pair{&childDecl, "GC"}}) {
    // SaveTypeDecl takes no GUID and writes to the current configuration, so that has to be
    // switched before each save.
    m->SetCurrentConfiguration(m->FindConfiguration(guid));
    TObjMaker rec;
    SaveTypeDeclRecord(*decl, rec);
    m->SaveTypeDecl(5, rec.Object());
  }
  TFormTypeDecl read;
  TObjMaker childRec(m->LoadTypeDecl(5, "GC").release(), true);
  LoadTypeDeclRecord(read, childRec);
  auto parentRead = std::make_unique<TFormTypeDecl>();
  TObjMaker parentRec(m->LoadTypeDecl(5, "Forms").release(), true);
  LoadTypeDeclRecord(*parentRead, parentRec);
  // The parent's declaration is taken over by the merge, which leaves the caller's pointer null.
  // Edit stays the child's own, and List, which the child lacks, comes from the parent and gets
  // its inherited bit.
  MergeTypeDecl(read, parentRead, true);
  EXPECT_EQ(parentRead, nullptr);
  EXPECT_EQ(read.Forms[TFormTypeDecl::fpEdit], GuidOf(2));
  EXPECT_EQ(read.Forms[TFormTypeDecl::fpList], GuidOf(4));
  EXPECT_EQ(read.InheritedBits, TFormTypeDecl::Bit(TFormTypeDecl::fpList));
  EXPECT_FALSE(IsEmptyTypeDecl(read));
  TFormTypeDecl own;
  // Inherited GUIDs are left out of the copy; writing them to the child would freeze the parent's
  // present choice there.
  CopyOwnTypeDecl(own, read);
  EXPECT_EQ(own.Forms[TFormTypeDecl::fpEdit], GuidOf(2));
  EXPECT_TRUE(IsNullGUID(own.Forms[TFormTypeDecl::fpList]));
  // Only the GUIDs that are set are written: field 2 alone.
  TObjMaker ownRec;
  SaveTypeDeclRecord(own, ownRec);
  // The count follows the highest field number, so field 2 alone gives 2 while field 1 reads as
  // null.
  EXPECT_EQ(ownRec.GetFieldCount(0), 2u);
  EXPECT_EQ(ownRec.GetCell(1), nullptr);
}

TEST_F(FormConfTest, DamagedRecordsAndFilesLeaveTheOtherConfigurationsLoading) {
  {
    // The enclosing block closes this manager, which frees the files for the damage below and for
    // the second Open.
    auto m = Open();
    m->AddConfiguration(Conf("Good", "GOOD", "Forms", 0));
    m->AddConfiguration(Conf("Bad", "BAD", "Forms", 0));
    m->AddConfiguration(Conf("Own", "OWN", "Forms", 1));
    TStructuredStorage* s = m->MainStore()->Container();
    // A configuration record without its keys, and one entry that holds no cell at all.
    TObjMaker noKeys;
    TComponentSaver::StoreValue(noKeys, "Name", MakeStrCell("Bad"));
    TObjectPtr noKeysCell(noKeys.ExtractObject(true));
    s->WriteFile("\\BAD_conf.kxo", std::string_view(reinterpret_cast<const char*>(noKeysCell.get()),
                                                     GetCellSize(noKeysCell.get())));
    s->WriteFile("\\NOCELL_conf.kxo", "not a cell");
    // Thirty-two ones are the hex form of GuidOf(0x11), so this is the entry that the load at the
    // end of the test reads.
    s->WriteFile("\\Forms\\1\\res\\" + std::string(32, '1') + ".kxo", std::string("\x08\x00\x00\x64 bad", 8));
  }
  // A damaged container file in the forms folder (its header names data that is not there), and a text
  // file named like one.
  std::ifstream own(tmp.Path() / "Forms" / "Own.stg", std::ios::binary);
  std::string head(98, '\0');
  own.read(head.data(), 98);
  // Both streams are temporaries that close at the end of their statement, so the files are
  // complete before the manager scans the folder.
  std::ofstream(tmp.Path() / "Forms" / "broken.stg", std::ios::binary) << head;
  std::ofstream(tmp.Path() / "Forms" / "text.stg") << "KXSS but nothing else";
  testing::TLogCapture log;
  auto m = Open();
  std::vector<std::string> guids;
  for (auto* c : m->AllConfigurations()) guids.push_back(c->GUID);
  EXPECT_EQ(guids, (std::vector<std::string>{"Forms", "GOOD", "OWN"}));
  EXPECT_GE(log.Get().size(), 3u);  // the two unreadable records and the damaged file
  // A damaged form entry does not hinder opening; it is reported when that form is read. Only the
  // start of the message is compared, since details follow it.
  const std::string error = FormConfErrorOf([&] { m->LoadFormData(fdRes, {1, GuidOf(0x11)}, "Forms"); });
  EXPECT_EQ(error.rfind("Запись хранилища форм повреждена: "_cp, 0), 0u) << error;
}

TEST_F(FormConfTest, SecondManagerOnTheSameFilesIsRefused) {
  auto m = Open();
  EXPECT_THROW(Open(), EKxException);
  // The refused attempt leaves the first manager working.
  EXPECT_EQ(m->AllConfigurations().size(), 1u);
}

// ---- records ----

TEST(FormDecl, DeclarationAndHistoryRecordsRoundTrip) {
  TFormDecl d;
  d.FormGUID = GuidOf(9);
  d.Name = "Карточка"_cp;
  d.Kind = fkList;
  d.Type = ftConstructDesktop;
  d.Deleted = true;
  d.CreationDate = 45000.25;
  TObjMaker rec;
  SaveFormDeclRecord(d, rec);
  // Pins the field numbers of the stored record: 1 deleted, 2 form GUID, 3 name, 4 type, 5 kind.
  // Renumbering them would make existing records unreadable even though this round trip still
  // agreed with itself.
  EXPECT_TRUE(rec.GetBool(1));
  EXPECT_EQ(GetCellType(rec.GetCell(2)), CELL_GUID);
  EXPECT_EQ(rec.GetStr(3), d.Name);
  EXPECT_EQ(rec.GetInt(4), 4);
  EXPECT_EQ(rec.GetInt(5), 2);
  TFormDecl back;
  LoadFormDeclRecord(back, rec);
  EXPECT_EQ(back.FormGUID, d.FormGUID);
  EXPECT_EQ(back.Kind, fkList);
  EXPECT_EQ(back.Type, ftConstructDesktop);
  EXPECT_TRUE(back.Deleted);
  EXPECT_EQ(back.CreationDate, d.CreationDate);
  // 7 is not a form type. The refusal must come before the target is changed, so a caller keeps
  // its previous declaration.
  rec.SetInt(4, 7);
  EXPECT_EQ(FormConfErrorOf([&] { LoadFormDeclRecord(back, rec); }), "Неверная запись формы: поле 4"_cp);
  EXPECT_EQ(back.Type, ftConstructDesktop);  // unchanged by the refused read

  TFormHistory h;
  h.Items = {{"ivan", 1.5, 77}, {"petr", 2.5, -3}};
  TObjMaker hrec;
  SaveHistory(h, hrec);
  TFormHistory hb;
  // The old entry must disappear: loading replaces the list and does not append to it.
  hb.Items = {{"old", 0, 0}};
  LoadHistory(hb, hrec);
  ASSERT_EQ(hb.Items.size(), 2u);
  EXPECT_TRUE(SameHistoryEntry(hb.Items[1], h.Items[1]));
  EXPECT_FALSE(SameHistoryEntry(hb.Items[0], h.Items[1]));
  // Entries lie under node 1, numbered from 1, so entering 1 and then 2 reaches the second one.
  hrec.Enter(1);
  hrec.Enter(2);
  EXPECT_EQ(hrec.GetStr(2), "petr");
  EXPECT_EQ(hrec.GetInt(3), -3);
}

// A typed value holding one integer.
class TNumberValue : public TCustomValue {
  KX_CLASS(TNumberValue, TCustomValue)
 public:
  static const TValueClass Class;
  const TValueClass& ValueClass() const override { return Class; }
  // Must equal what SaveData writes, here one int32_t of four bytes.
  int32_t GetDataSize() const override { return 4; }
  void SaveData(TValueDataWriter& w) const override { w.WriteValue(Number); }
  void LoadData(TValueDataReader& r) override { Number = r.ReadValue<int32_t>(); }
  // The cast is unchecked, so the source has to be a TNumberValue.
  void Assign(const TCustomValue& s) override { Number = static_cast<const TNumberValue&>(s).Number; }
  int32_t Number = 0;
};
const TValueClass TNumberValue::Class{"TNumberValue", 211, &NewValueOf<TNumberValue>};

PCell NumberCell(int32_t n) {
  TNumberValue v;
  v.Number = n;
  return TCustomValue::SaveToCell(&v);
}

int32_t NumberAt(TObjMaker& m, std::initializer_list<uint32_t> path, uint32_t field) {
  // Goes down the path and comes back up as many levels, so the maker stands where it was for the
  // next read. An empty path reads at the current level.
  m.EnterPath(path, true);
  auto v = CreateCustomValueFromCell(m.GetCell(field));
  m.LeaveLevels(static_cast<uint32_t>(path.size()));
  return static_cast<TNumberValue&>(*v).Number;
}

TEST(FormDecl, ProcessValueCellsReplacesValuesInNodesNestedAndZippedRecords) {
  static const TValueClass* const classes[] = {&TNumberValue::Class};
  // Registration lasts for the whole process, so the check keeps a repeated run of this test from
  // registering code 211 twice.
  if (!FindValueClass(211)) RegisterValueClasses(classes);
  // The numbers mark the places a value can sit in: 1 directly in the record, 2 in a node, 3 in a
  // record stored as a cell. The zipped copy adds a wrapping around all of them.
  TObjMaker inner;
  inner.SetCell(1, NumberCell(3));
  TObjMaker rec;
  rec.SetCell(1, NumberCell(1));
  rec.Enter(2);
  rec.SetCell(1, NumberCell(2));
  rec.SetStr(2, "text");
  rec.Leave();
  rec.SetCell(3, inner.ExtractObject(true));
  rec.SetCell(4, MakeRouteCell(EmptyRoute()));  // a route shares the code and stays as it is
  TObjectPtr plain(rec.ExtractObject(true));
  TCellPtr zipped(ZipCell(plain.get()));

  std::vector<int32_t> seen;
  // Setting out asks for the value to be replaced; the tenfold result shows where each replacement
  // landed.
  TValueCellHandler doubler = [&](TCustomValue& v, TObject*, std::unique_ptr<TCustomValue>& out) {
    auto& n = static_cast<TNumberValue&>(v);
    seen.push_back(n.Number);
    auto r = std::make_unique<TNumberValue>();
    r->Number = n.Number * 10;
    out = std::move(r);
  };
  for (const TCell* source : {static_cast<const TCell*>(plain.get()), static_cast<const TCell*>(zipped.get())}) {
    seen.clear();
    PCell result = nullptr;
    ProcessValueCells(source, nullptr, doubler, &result);
    // Sorted because the order of visiting is not what is being tested.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    ASSERT_NE(result, nullptr);
    // The result keeps the wrapping of its source, so a zipped record comes back zipped and has to
    // be unpacked before reading.
    EXPECT_EQ(GetCellType(result), GetCellType(source));
    TCellPtr unzipped(GetCellType(result) == CELL_ZIPPED ? UnzipCell(result) : CloneCell(result));
    // The result belongs to the caller. It can be freed here because the line above made a copy of
    // its own.
    FreeCell(result);
    TObjMaker out(unzipped.release(), true);
    EXPECT_EQ(NumberAt(out, {}, 1), 10);
    EXPECT_EQ(NumberAt(out, {2}, 1), 20);
    out.Enter(2);
    EXPECT_EQ(out.GetStr(2), "text");
    out.Leave();
    TObjMaker nested(CloneCell(out.GetCell(3)), true);
    EXPECT_EQ(NumberAt(nested, {}, 1), 30);
    EXPECT_EQ(GetCellType(out.GetCell(4)), CELL_ROUTE);
  }
  // Without a result the walk only reads.
  seen.clear();
  // The handler still offers replacements, but with no result pointer they are dropped.
  ProcessValueCells(plain.get(), nullptr, doubler);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(FormDecl, ProcessValueCellsRefusesDamagedAndTooDeepRecords) {
  TValueCellHandler none = [](TCustomValue&, TObject*, std::unique_ptr<TCustomValue>&) {};
  TObjMaker deep;
  // Seventy nested nodes exceed the depth the walk accepts, so it raises before reaching the
  // bottom.
  for (int i = 0; i < 70; ++i) deep.Enter(1);
  deep.SetStr(1, "bottom");
  TObjectPtr deepCell(deep.ExtractObject(true));
  EXPECT_EQ(FormConfErrorOf([&] { ProcessValueCells(deepCell.get(), nullptr, none); }),
            "Слишком глубокая вложенность записи"_cp);
  TObjectPtr plain(Record("x").release());
  TCellPtr broken(CloneCell(plain.get()));
  GetCellData(broken.get())[0] = 0x7F;  // the root link points past the block
  // A value that is not null shows that the call itself clears the result when it fails, so a
  // caller never frees a stale pointer.
  PCell result = reinterpret_cast<PCell>(1);
  EXPECT_THROW(ProcessValueCells(broken.get(), nullptr, none, &result), EKxException);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace kx
