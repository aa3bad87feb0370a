// Undo and redo by form snapshots: the undo file's entries, the histories of a designer's session (the
// timer, undo, redo, the cut-off of what could be redone, the list window's jumps), a user's session
// without any of it, and damaged entries that restore nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "controls/kx_tree.h"
#include "controls/tree_search.h"
#include "designer/scenario_undo.h"
#include "designer/tests/design_form_session.h"
#include "foundation/obj_maker.h"
#include "platform/struct_storage.h"
#include "platform/ui/application.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// The first GUID byte tells forms apart and the last is fixed, so both ends show up in a storage
// path: Key("{CONF}", 30, 0x12) has the GUID text 12, then zeros, then AB.
TFSFormAddr Key(std::string configuration, int32_t idt, uint8_t guidByte) {
  TFSFormAddr key;
  key.IDT = idt;
  key.GUID.Bytes[0] = guidByte;
  key.GUID.Bytes[15] = 0xAB;
  key.Configuration = std::move(configuration);
  return key;
}

// Builds a snapshot whose record holds the marker in field 1. The digest covers the whole cell, so
// it can be taken only once the record is set. Equal markers give equal digests whatever the
// descriptions say, and that is what makes Add see an unchanged form.
std::unique_ptr<TFormUndoSnap> Snap(std::string_view description, int32_t marker) {
  auto snap = std::make_unique<TFormUndoSnap>();
  snap->Description = std::string(description);
  TObjMaker record(TObjMaker::CreateWith, true, CELL_OBJECT, true);
  record.SetInt(1, marker);
  snap->Record.reset(record.ExtractObject(true));
  snap->Digest = MD5OfBuffer(snap->Record.get(), GetCellSize(snap->Record.get()));
  return snap;
}

// A missing record reads as -1, which no test here uses as a marker, so a record that could not be
// restored is not mistaken for a stored one.
int32_t MarkerOf(const TCell* record) {
  if (!record) return -1;
  TObjMaker view(const_cast<PCell>(record), false);
  return view.GetInt(1);
}

class FormSnapsTest : public ::testing::Test {
 protected:
  std::string File() const { return (dir / "undo.stg").string(); }
  void SetUp() override {
    // The process id and the test's name together keep tests that run at the same time out of one
    // another's undo file.
    dir = fs::temp_directory_path() / ("kx_undo_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // Runs after the test body, when the local TFormSnaps objects are gone and have written their
  // last entries.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(FormSnapsTest, EntriesLieUnderTheirPathsAndCountAndCurrentAreWrittenWhenTheHistoriesGo) {
  const TFSFormAddr key = Key("{CONF}", 30, 0x12);
  {
    // The block ends the life of this object on purpose: count and current reach the file when it
    // is destroyed, and the checks below read them from there.
    TFormSnaps snaps(File());
    TFormSnapList& list = snaps.GetList(key);
    EXPECT_TRUE(list.Add(Snap("10:00:00", 1)));
    // Marker 1 again gives the digest of the newest snapshot, so Add returns false and the
    // different description does not matter.
    EXPECT_FALSE(list.Add(Snap("10:00:05", 1))) << "the same record again: dropped";
    EXPECT_TRUE(list.Add(Snap("10:00:10", 2)));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Current(), 2);
    EXPECT_EQ(list.Snapshot(0)->Record, nullptr) << "a written record leaves memory";
    // A reference into the store that snaps holds, so it is valid only inside this block.
    platform::TStructuredStorage& storage = dynamic_cast<TFormSnapGPSSStore&>(snaps.Store()).Storage();
    // An entry's folder is the configuration, the IDT in decimal and the GUID as 32 hex digits.
    // Below it lie count and current, and descr and res with the snapshot's index from 0.
    const std::string base = "\\{CONF}\\30\\120000000000000000000000000000AB\\";
    EXPECT_EQ(TFormSnapGPSSStore::ItemPath(key, "count"), base + "count");
    EXPECT_TRUE(storage.FileExists(base + "descr\\0"));
    EXPECT_TRUE(storage.FileExists(base + "res\\1"));
    EXPECT_FALSE(storage.FileExists(base + "count")) << "written only when the history goes";
    // Moves back without removing anything: two snapshots remain and the first becomes current, so
    // the file must end up with count 2 and current 1.
    list.SetCurrent(1);
  }
  platform::TStructuredStorage storage;
  storage.Initialize(File(), platform::TStorageMode::Read);
  std::string bytes;
  ASSERT_TRUE(storage.ReadFile("\\{CONF}\\30\\120000000000000000000000000000AB\\count", bytes));
  // A whole INT cell: the 4-byte header (size 8, type 6), then the value.
  EXPECT_EQ(bytes, std::string("\x08\x00\x00\x06\x02\x00\x00\x00", 8));
  // Current is stored in the same cell form as count, here with the value 1 set just before the
  // history went.
  ASSERT_TRUE(storage.ReadFile("\\{CONF}\\30\\120000000000000000000000000000AB\\current", bytes));
  EXPECT_EQ(bytes, std::string("\x08\x00\x00\x06\x01\x00\x00\x00", 8));
  storage.Close();

  // Opened again, the history comes back with empty slots filled from the file on demand; a loaded
  // snapshot has no digest, so an equal record is not recognised as unchanged.
  TFormSnaps again(File());
  TFormSnapList& list = again.GetList(key);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Current(), 1);
  EXPECT_EQ(list.Description(1), "10:00:10");
  // The reopened list has no record in memory, so this call reads res\0 from the file; the next
  // check shows that the slot then keeps it.
  EXPECT_EQ(MarkerOf(list.Record(0)), 1);
  EXPECT_NE(list.Snapshot(0)->Record, nullptr) << "a record read back stays";
  // A snapshot taken after going back cuts off what could be redone.
  EXPECT_TRUE(list.Add(Snap("10:01:00", 3)));
  // With current at 1 of 2, Add drops the second snapshot and appends the new one: 1 kept + 1
  // added = 2, not 3.
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Current(), 2);
  // Add released the new record from memory, so the 3 comes from the file: res\1 was overwritten
  // and no longer holds marker 2 of the snapshot cut off.
  EXPECT_EQ(MarkerOf(list.Record(1)), 3);
}

// Keys a and b differ in the GUID, a and c in the configuration. One differing part is enough for
// a separate history.
TEST_F(FormSnapsTest, HistoriesAreKeptApartByFormAndByConfiguration) {
  TFormSnaps snaps(File());
  TFormSnapList& a = snaps.GetList(Key("{A}", 30, 1));
  TFormSnapList& b = snaps.GetList(Key("{A}", 30, 2));
  TFormSnapList& c = snaps.GetList(Key("{B}", 30, 1));
  // The key is built anew, so lists are found by the key's value, and the same list object is
  // returned while snaps lives.
  EXPECT_EQ(&snaps.GetList(Key("{A}", 30, 1)), &a);
  a.Add(Snap("a", 1));
  a.Add(Snap("a2", 2));
  b.Add(Snap("b", 1));
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(b.Count(), 1);
  EXPECT_EQ(c.Count(), 0);
  // Current counts from 1, unlike the indexes of Record and Description, so 0 stands for a history
  // without snapshots.
  EXPECT_EQ(c.Current(), 0);
  EXPECT_EQ(MarkerOf(b.Record(0)), 1);
}

TEST_F(FormSnapsTest, DamagedEntriesRestoreNothingAndAFileThatIsNoContainerIsReplaced) {
  const TFSFormAddr key = Key("{CONF}", 30, 7);
  {
    TFormSnaps snaps(File());
    TFormSnapList& list = snaps.GetList(key);
    list.Add(Snap("one", 1));
    list.Add(Snap("two", 2));
    // Both records left memory when they were added, so damage written straight into the storage
    // is what the next Record calls meet.
    platform::TStructuredStorage& storage = dynamic_cast<TFormSnapGPSSStore&>(snaps.Store()).Storage();
    // A cell header that disagrees with the entry's length, and a record that is not an object cell.
    storage.WriteFile(TFormSnapGPSSStore::IndexedPath(key, "res", 0), std::string("\x20\x00\x00\x64 bad", 8));
    // This entry is a well-formed INT cell with the value 1. Its length agrees with its header, so
    // it is the cell's type that must be refused.
    storage.WriteFile(TFormSnapGPSSStore::IndexedPath(key, "res", 1), std::string("\x08\x00\x00\x06\x01\x00\x00\x00", 8));
    storage.WriteFile(TFormSnapGPSSStore::IndexedPath(key, "descr", 0), "x");
    EXPECT_EQ(list.Record(0), nullptr);
    EXPECT_EQ(list.Record(1), nullptr);
    EXPECT_EQ(list.Description(0), "one") << "still in memory";
  }
  {
    // A new object has no descriptions in memory and must read the file, where the one byte "x" is
    // shorter than a cell's 4-byte header.
    TFormSnaps snaps(File());
    EXPECT_EQ(snaps.GetList(key).Description(0), "") << "a damaged description reads as empty";
  }
  // The earlier objects are out of scope by now, so nothing writes to the file after it has been
  // overwritten with plain text.
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << "not a container";
  TFormSnaps replaced(File());
  EXPECT_EQ(replaced.GetList(key).Count(), 0);
  EXPECT_TRUE(platform::TStructuredStorage::IsStructuredStorage(File()));
}

// ---- in a designer's session ----

class ScenarioUndoTest : public DesignFormSession {
 protected:
  // The plugin's class is registered before a session starts, so that Start can find the plugin in
  // the application.
  void SetUp() override {
    DesignFormSession::SetUp();
    PluginClasses().RegisterClasses({&TScenarioUndoPlugin::StaticClass()});
  }
  // Replaces the base's Start for these tests and fills in plugin. A failed ASSERT leaves just
  // this helper, not the test that called it.
  void Start(const TUserLoginInfo& login) {
    DesignFormSession::Start(login);
    plugin = dynamic_cast<TScenarioUndoPlugin*>(app->FindPlugin(TScenarioUndoPlugin::StaticClass()));
    ASSERT_NE(plugin, nullptr);
  }
  // Finds the list through the same key the plugin derives from the form. Needs a session that has
  // an undo file, as Snaps() is null in a user's session. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  TFormSnapList& History(TDesignForm& form) {
    TFSFormAddr key;
    EXPECT_TRUE(TScenarioUndoPlugin::FormKey(form, key));
    return plugin->Snaps()->GetList(key);
  }
  std::string UndoFile() const { return tmp.File("scenarioundo.stg"); }

  // Null until Start has run.
  TScenarioUndoPlugin* plugin = nullptr;
};

TEST_F(ScenarioUndoTest, TheCommandsAreADesignersInDesignModeAndTheUndoFileLivesWithTheSession) {
  // Puts a file in the way before the session starts, so the start has to deal with a leftover.
  std::ofstream(UndoFile(), std::ios::binary) << "left by a session that ended abnormally";
  Start(Designer());
  EXPECT_EQ(plugin->Caption, std::string("Undo/Redo в сценарии"_cp));
  EXPECT_EQ(plugin->Group, std::string("Дизайн"_cp));
  struct TExpected {
    TDesignAction* Action;
    std::string_view Name, Caption, Image;
    TShortCut Keys;
    uint8_t Kinds;
  };
  // The commands are compared while the session is still in run mode, which is why they must be
  // disabled here and become enabled after SetDesignMode below.
  for (const TExpected& e : {TExpected{plugin->UndoAction(), "UndoAction", "Отменить"_cp, "arrows\\reference",
                                       platform::ShortCut('Z', ssCtrl), 0x1E},
                             TExpected{plugin->RedoAction(), "RedoAction", "Вернуть"_cp, "arrows\\place",
                                       platform::ShortCut('Z', ssCtrl | ssShift), 0x1E},
                             TExpected{plugin->UndoListAction(), "ShowUndoListAction", "Список отмены"_cp,
                                       "scroll:arrows\\reference", platform::ShortCut('U', ssCtrl), 0x04}}) {
    SCOPED_TRACE(std::string(e.Name));
    EXPECT_EQ(e.Action->Name(), e.Name);
    EXPECT_EQ(e.Action->Caption(), e.Caption);
    EXPECT_EQ(e.Action->ImageName(), e.Image);
    EXPECT_EQ(e.Action->ShortCut(), e.Keys);
    EXPECT_EQ(e.Action->Kinds(), e.Kinds);
    EXPECT_FALSE(e.Action->Enabled()) << "run mode";
  }
  std::string left;
  // Reading with >> stops at the first space, so an untouched leftover would give exactly "left".
  std::ifstream(UndoFile(), std::ios::binary) >> left;
  EXPECT_NE(left, "left") << "the old file was deleted and a new container made";
  EXPECT_TRUE(platform::TStructuredStorage::IsStructuredStorage(UndoFile()));
  session->SetDesignMode(true);
  EXPECT_TRUE(plugin->UndoAction()->Enabled());
  EXPECT_TRUE(plugin->Timer().Enabled());
  EXPECT_EQ(plugin->Timer().Interval(), 5000u);
  // The plugin outlives the session: its commands and timer are still asked below and must have
  // been switched off.
  app->StopSession();
  EXPECT_FALSE(fs::exists(UndoFile())) << "deleted at the session's stop";
  EXPECT_FALSE(plugin->UndoAction()->Enabled());
  EXPECT_FALSE(plugin->Timer().Enabled());
}

TEST_F(ScenarioUndoTest, AUsersSessionMakesNoUndoFileAndKeepsTheCommandsDisabled) {
  Start(Designer());  // the designer's first login writes the metadata users need
  app->StopSession();
  ASSERT_EQ(StartError({"user", "", 1}), "");
  // The session of the first login has ended, so the pointer is taken again before design mode is
  // set on it.
  session = ClientSession();
  // Design mode alone must not bring the commands to life; the checks below run with it switched
  // on.
  session->SetDesignMode(true);
  EXPECT_EQ(plugin->Snaps(), nullptr);
  EXPECT_FALSE(fs::exists(UndoFile()));
  for (TDesignAction* action : {plugin->UndoAction(), plugin->RedoAction(), plugin->UndoListAction()})
    EXPECT_FALSE(action->Enabled());
  EXPECT_FALSE(plugin->Timer().Enabled());
}

TEST_F(ScenarioUndoTest, UndoRecordsTheChangeThenRestoresTheStateBeforeAndRedoBringsItBack) {
  Start(Designer());
  TDesignForm* form = Open("Карточка"_cp);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(TScenarioUndoPlugin::ActiveForm(), form);
  session->SetDesignMode(true);  // the mode change takes the first snapshot
  TFormSnapList& history = History(*form);
  ASSERT_EQ(history.Count(), 1);

  // One full timer interval. The record's digest equals that of the first snapshot, so the tick
  // adds nothing.
  backend->Advance(5000);
  Run();
  EXPECT_EQ(history.Count(), 1) << "an unchanged form gets no snapshot from the timer";
  Press(plugin->UndoAction());
  EXPECT_EQ(history.Current(), 1) << "undo with one snapshot does nothing";

  AddLabel(*form);
  ASSERT_EQ(form->GetChildCount(), 1);
  // The label is not in the history yet. Undo first adds it as snapshot 2, which makes current 2,
  // and then steps back to 1 and restores the empty form. Without that first step the change could
  // not be redone.
  Press(plugin->UndoAction());
  EXPECT_EQ(history.Count(), 2) << "the change was recorded first";
  EXPECT_EQ(history.Current(), 1);
  EXPECT_EQ(form->GetChildCount(), 0) << "the state before the change";
  EXPECT_EQ(TScenarioUndoPlugin::ActiveForm(), form) << "restored in place";
  // The restored tree may save a little differently from the record it came from (edit orders are
  // renumbered on reading): the next tick must not take that for a change and cut off the redo.
  backend->Advance(5000);
  Run();
  EXPECT_EQ(history.Count(), 2);
  EXPECT_EQ(history.Current(), 1);

  // Works only because the tick above left snapshot 2 in place; redo moves current from 1 to 2 and
  // the label returns.
  Press(plugin->RedoAction());
  EXPECT_EQ(history.Current(), 2);
  ASSERT_EQ(form->GetChildCount(), 1);
  EXPECT_NE(dynamic_cast<TDecorLabel*>(form->GetChild(0)), nullptr);
  Press(plugin->RedoAction());
  EXPECT_EQ(history.Current(), 2) << "redo at the newest does nothing";

  // After undo, an edit and the next tick discard what could have been redone.
  Press(plugin->UndoAction());
  // Two labels make this state differ from the discarded snapshot, which held one, so the child
  // counts below tell the two apart.
  AddLabel(*form);
  AddLabel(*form);
  backend->Advance(5000);
  Run();
  // Snapshot 1 is kept and the two-label state takes the place of the old second one: 1 + 1 = 2.
  EXPECT_EQ(history.Count(), 2);
  EXPECT_EQ(history.Current(), 2);
  Press(plugin->RedoAction());
  EXPECT_EQ(form->GetChildCount(), 2) << "nothing left to redo";
  // Goes from the new snapshot 2 to snapshot 1, the empty form, so undo still works after the cut.
  Press(plugin->UndoAction());
  EXPECT_EQ(form->GetChildCount(), 0);
}

TEST_F(ScenarioUndoTest, TheListShowsEverySnapshotAndJumpsToTheFirstAndBackToTheLast) {
  Start(Designer());
  TDesignForm* form = Open("Карточка"_cp);
  ASSERT_NE(form, nullptr);
  session->SetDesignMode(true);
  AddLabel(*form);
  // Entering design mode took snapshot 1 of the empty form, so this is snapshot 2 with one label
  // and the next is snapshot 3 with two.
  plugin->TakeSnapshot("второй"_cp);
  AddLabel(*form);
  plugin->TakeSnapshot("третий"_cp);
  Press(plugin->UndoListAction());
  TSnapListDialog* dialog = plugin->ListDialog();
  ASSERT_NE(dialog, nullptr);
  TKxTree* tree = dialog->Tree();
  ASSERT_EQ(tree->Items().Count(), 3);
  // Items follow the order of the history, so item 1 is snapshot 2.
  EXPECT_EQ(static_cast<TKxTreeItem*>(tree->Items().GetItem(1))->Text(), "второй"_cp);
  auto* last = dynamic_cast<TKxRadioItem*>(tree->Items().GetItem(2));
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->Checked());
  EXPECT_EQ(tree->GetSelectedItem(), last) << "the checked item is selected when the window opens";
  EXPECT_EQ(dialog->Width(), 200);
  EXPECT_EQ(dialog->Buttons(), 0);

  tree->SelectItem(tree->Items().GetItem(0));
  ASSERT_TRUE(dialog->GoToAction()->Enabled());
  // Jumps over snapshot 2 straight to the first, which has no labels; the check mark moves with
  // current.
  dialog->GoToAction()->Execute();
  EXPECT_EQ(form->GetChildCount(), 0);
  EXPECT_EQ(History(*form).Current(), 1);
  EXPECT_TRUE(dynamic_cast<TKxRadioItem*>(tree->Items().GetItem(0))->Checked());
  EXPECT_FALSE(last->Checked());

  last->Toggle();  // a click on the radio item jumps
  // Snapshot 3 held two labels, so the jump forward skips snapshot 2 as well.
  EXPECT_EQ(form->GetChildCount(), 2);
  EXPECT_EQ(History(*form).Current(), 3);

  // The list follows the history on its next tick.
  AddLabel(*form);
  FormManager().BringToFront(form->Form());  // snapshots are of the front-most form
  // Current was 3, the newest, so this snapshot is appended without cutting anything off, and the
  // list grows from 3 to 4.
  plugin->TakeSnapshot("четвертый"_cp);
  backend->Advance(1000);
  Run();
  EXPECT_EQ(tree->Items().Count(), 4);
  tree->ClearSelection();
  EXPECT_FALSE(dialog->GoToAction()->Enabled());

  // Closed while its form is open (the program ended here once): the plugin forgets it.
  dialog->Close();
  // Lets the closing finish before the plugin is asked for the dialog; the dialog pointer is not
  // used after this.
  Run();
  EXPECT_EQ(plugin->ListDialog(), nullptr);
  EXPECT_EQ(form->GetChildCount(), 3) << "the form is left as it is";
}

}  // namespace
}  // namespace kx::testing
