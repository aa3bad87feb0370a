/*
 * Runs the metadata actions through saving to a point, loading, cloning, describing themselves and
 * executing. The helpers write a test declaration into a compact cell and load that cell into an
 * action, whose Execute is then judged by what the test engine and test constructor recorded: the
 * session's declaration, the stored bytes, the prepare calls and the root initialisations. Cells
 * are compared as raw bytes, header included. Refusal and damage tests first execute a good
 * action, so that they can show the session still holds the same declaration afterwards.
 */
#include "objmodel/meta_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/index_keeper.h"
#include "foundation/obj_container.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/decl_keeper.h"
#include "objmodel/engine_services.h"
#include "objmodel/hds_point.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "objmodel/tests/test_engine.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using testing::MessageOf;
using testing::TLogCapture;
using testing::TTestConstructor;
using testing::TTestDeclaration;
using testing::TTestEngine;

// The compact declaration-keeper container of a test declaration with the given header values.
TCellPtr MetadataContainer(const std::string& metaUID, const std::string& taskUID, int32_t metaVersion) {
  TTestDeclaration td;
  td.Decl->MetaUID = metaUID;
  td.Decl->TaskUID = taskUID;
  td.Decl->MetaVersion = metaVersion;
  auto keeper = TContainerIndexKeeper::CreateNew();
  TomDeclarationKeeper().Write(*td.Decl, *keeper);
  TCellPtr raw(keeper->ExtractObject());
  // The result has to be a cell of its own, because raw frees the extracted one on return.
  return TCellPtr(CompactObjectCopy(raw.get()));
}

std::unique_ptr<TActionNewMeta> NewMetaAction(const std::string& metaUID, const std::string& taskUID,
                                              int32_t metaVersion) {
  auto action = std::make_unique<TActionNewMeta>();
  TCellPtr container = MetadataContainer(metaUID, taskUID, metaVersion);
  // The local container is freed when this function returns, so the action can't go on using that
  // cell and must hold its own.
  action->SetFromContainer(container.get());
  return action;
}

// Copies GetCellSize bytes from the very start of the cell, so two results are equal only if both
// header and data match.
std::string MetaActionBytesOf(const TCell* c) { return std::string(reinterpret_cast<const char*>(c), GetCellSize(c)); }

// Counts exact matches of a whole line; a captured line with any extra text around the message is
// not counted.
size_t CountLines(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The order of the members matters: useConstructor takes the address of constructor, which must
// therefore be built before it and destroyed after it.
class MetaActionsTest : public ::testing::Test {
 protected:
  TTestConstructor constructor;
  TScopedMetaConstructor useConstructor{&constructor};
  TTestEngine engine;
};

TEST_F(MetaActionsTest, CellCarryingActionsRoundTripThroughAPointByteForByte) {
  std::unique_ptr<TActionNewMeta> meta = NewMetaAction("{M1}", "task", 1);
  auto scenario = std::make_unique<TActionNewScenario>();
  scenario->SetCell(MakeStrCell("scenario data"));
  // The casts give both pointers one type, which the braced list of the loop needs.
  for (TCellCarryingAction* action : {static_cast<TCellCarryingAction*>(meta.get()),
                                      static_cast<TCellCarryingAction*>(scenario.get())}) {
    HDSPPtr point(true);
    action->SaveToPoint(point);
    // The whole cell, header included, is the payload at child 1.
    uint32_t size = 0;
    const uint8_t* payload = point.GetData(size, 1);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), size), MetaActionBytesOf(action->GetCell()));

    // CreatePlain goes through the class object of the action at hand, so the same loop body makes
    // a TActionNewMeta in the first pass and a TActionNewScenario in the second.
    std::unique_ptr<TOMDataAction> loaded(
        dynamic_cast<TOMDataAction*>(action->ClassType().CreatePlain()));
    loaded->LoadFromPoint(point);
    EXPECT_EQ(MetaActionBytesOf(static_cast<TCellCarryingAction*>(loaded.get())->GetCell()), MetaActionBytesOf(action->GetCell()));

    std::unique_ptr<TOMDataAction> copy = CloneAction(*action, 1);  // AssignFrom copies the cell
    const TCell* copied = static_cast<TCellCarryingAction*>(copy.get())->GetCell();
    // Equal bytes alone would also hold for a shared cell; the differing address shows that the
    // clone has its own.
    EXPECT_NE(copied, action->GetCell());
    EXPECT_EQ(MetaActionBytesOf(copied), MetaActionBytesOf(action->GetCell()));
  }
  // The follow-up action stores nothing of its own.
  HDSPPtr point(true);
  TActionMetaOnNewMetaAfter after;
  after.SaveToPoint(point);
  EXPECT_EQ(point.GetChildCount(), 0u);
}

TEST_F(MetaActionsTest, TextsOfTheThreeActions) {
  TActionNewMeta meta;
  meta.SetCell(CreateCell(CELL_NONE, nullptr, 2044));  // 2048 bytes in all
  TActionNewScenario scenario;
  scenario.SetCell(CreateCell(CELL_NONE, nullptr, 2044));
  TActionMetaOnNewMetaAfter after;
  struct TRow {
    TOMDataAction* Action;
    const char* Details;
    const char* Caption;
    const char* KindName;
  };
  // The size shown counts the header: 2044 data bytes and 4 header bytes make 2048, which divided
  // by 1024 is written as 2,00 with a decimal comma.
  const TRow rows[] = {
      {&meta, "метаданные 2,00 Кбайт", "Новые метаданные", "Новые метаданные"},
      {&scenario, "сценарий 2,00 Кбайт", "Новый сценарий", "Новый сценарий"},
      {&after, "реакция на создание метаданных", "действия после применения метаданных",
       "действия после применения метаданных"},
  };
  for (const TRow& row : rows) {
    std::string details, caption, kind;
    row.Action->GetDetails(details);
    row.Action->GetCaption(caption);
    row.Action->GetKindName(kind);
    // The actions answer in the program's own code page while the expected literals are UTF-8,
    // hence the conversion.
    EXPECT_EQ(ToUtf8(details), row.Details);
    EXPECT_EQ(ToUtf8(caption), row.Caption);
    EXPECT_EQ(ToUtf8(kind), row.KindName);
    EXPECT_FALSE(row.Action->RefersToObject());
  }
}

TEST_F(MetaActionsTest, NewMetadataBecomesTheSessionsMetadataAndItsCellGoesToTheStore) {
  std::unique_ptr<TActionNewMeta> action = NewMetaAction("{M1}", "task", 3);
  action->Execute();
  ASSERT_NE(engine.GetDeclaration(), nullptr);
  EXPECT_EQ(engine.GetDeclaration()->MetaUID, "{M1}");
  // A type looked up by number shows that the body of the declaration was read from the cell, not
  // just its header values.
  EXPECT_EQ(engine.GetDeclaration()->GetType(32)->name, "Персона"_cp);
  EXPECT_TRUE(engine.Meta.GetMetaObj()->OwnsDeclaration());
  EXPECT_EQ(constructor.Calls, (std::vector<std::string>{"prepare {M1}"}));
  // The store receives exactly the bytes of the action's cell, not a declaration written anew.
  EXPECT_EQ(engine.Stored, MetaActionBytesOf(action->GetCell()));

  TActionMetaOnNewMetaAfter after;
  after.Execute();
  EXPECT_EQ(engine.RootInits, 1);
}

TEST_F(MetaActionsTest, ForeignMetadataIsRefusedAndAnOlderVersionOnlyWarnedOnce) {
  NewMetaAction("{M1}", "task", 5)->Execute();
  TDeclaration* current = engine.GetDeclaration();
  // Emptied so that the check after the refusal can tell that nothing was stored by it.
  engine.Stored.clear();

  // Version 6 is above the current 5, so the version can't be the reason for the refusal. Nor can
  // the new MetaUID, since {M3} is accepted below with the same task; the differing TaskUID
  // decides.
  std::unique_ptr<TActionNewMeta> foreign = NewMetaAction("{M2}", "another task", 6);
  EXPECT_EQ(MessageOf([&] { foreign->Execute(); }), "Попытка применить чужеродные метаданные."_cp);
  EXPECT_EQ(engine.GetDeclaration(), current);
  EXPECT_EQ(engine.Stored, "");

  TLogCapture log;
  // 4 is below the current 5: the metadata is still applied, and the warning is the only
  // consequence.
  NewMetaAction("{M3}", "task", 4)->Execute();
  EXPECT_EQ(engine.GetDeclaration()->MetaUID, "{M3}");
  const std::string warning = "omTrAction_Meta: Внимание! Версия применяемых метаданных меньше текущей!";
  EXPECT_EQ(CountLines(log.Get(), warning), 1u);

  // The same version again: no warning.
  NewMetaAction("{M4}", "task", 4)->Execute();
  // The current version is now 4, so 4 against 4 is not lower. The capture keeps earlier lines,
  // which is why the count stays at 1 and does not drop to 0.
  EXPECT_EQ(CountLines(log.Get(), warning), 1u);
}

TEST_F(MetaActionsTest, TheOldScenarioActionOnlyLogs) {
  TLogCapture log;
  TActionNewScenario scenario;
  scenario.SetCell(MakeStrCell("x"));
  scenario.Execute();
  EXPECT_EQ(CountLines(log.Get(), "TActionNewScenario: Действие ничего не делает, потому что уже устарело"), 1u);
  // The engine is new for each test and no metadata was executed here, so any declaration would
  // have come from the scenario action.
  EXPECT_EQ(engine.GetDeclaration(), nullptr);
}

TEST_F(MetaActionsTest, DamagedOrMissingCellsRaiseAndLeaveTheSessionAlone) {
  NewMetaAction("{M1}", "task", 1)->Execute();
  TDeclaration* current = engine.GetDeclaration();

  // Loading: no cell at child 1, a payload shorter than its header says, one longer.
  TCellPtr cell(MakeStrCell("payload"));
  const std::string whole = MetaActionBytesOf(cell.get());
  // Three damaged forms of a good cell: the last byte cut off, one byte too many, and two bytes,
  // which is less than the 4-byte header itself.
  const std::string payloads[] = {whole.substr(0, whole.size() - 1), whole + "x", "ab"};
  {
    HDSPPtr empty(true);
    TActionNewMeta action;
    EXPECT_EQ(MessageOf([&] { action.LoadFromPoint(empty); }), std::string(kObjectDamaged));
  }
  for (const std::string& bytes : payloads) {
    HDSPPtr point(true);
    point.WriteDataKind(bytes.data(), static_cast<uint32_t>(bytes.size()), kFlagPresent, 1);
    TActionNewMeta action;
    // A known cell is put in first, so that a failed load which dropped or replaced it would show.
    action.SetCell(MakeIntCell(7));
    EXPECT_EQ(MessageOf([&] { action.LoadFromPoint(point); }), std::string(kObjectDamaged));
    EXPECT_EQ(ReadIntCell(action.GetCell()), 7);  // the action keeps its cell
  }

  // Saving an action without a cell could never be read back.
  EXPECT_EQ(MessageOf([] {
              HDSPPtr p(true);
              TActionNewMeta().SaveToPoint(p);
            }),
            "Действие не содержит ячейки"_cp);

  // Executing: a zipped cell with flipped bytes, a cell that is no zipped container, no cell, and a
  // declaration the constructor cannot prepare.
  std::unique_ptr<TActionNewMeta> flipped = NewMetaAction("{M2}", "task", 2);
  PCell raw = CloneCell(flipped->GetCell());
  uint8_t* data = GetCellData(raw);
  // Starts at data byte 8 and changes every seventh byte after it: 8, 15, 22 and so on. XOR with a
  // non-zero value changes each byte it touches, while the cell's header and size stay valid, so
  // the damage is found only when the contents are unpacked.
  for (uint32_t i = 8; i < GetCellDataSize(raw); i += 7) data[i] ^= 0x5A;
  flipped->SetCell(raw);
  TActionNewMeta notZipped;
  notZipped.SetCell(MakeStrCell("not a zipped container"));
  TActionNewMeta noCell;
  for (TActionNewMeta* action : {flipped.get(), &notZipped, &noCell}) {
    // Only the fact that an error is raised is checked, not its text, because the three cells are
    // bad for different reasons.
    EXPECT_NE(MessageOf([&] { action->Execute(); }), "<nothing raised>");
    EXPECT_EQ(engine.GetDeclaration(), current);
  }
  // The container is good this time and the failure comes from the constructor, so the session's
  // declaration may be replaced only after the new one has been prepared.
  constructor.FailPrepare = true;
  EXPECT_EQ(MessageOf([] { NewMetaAction("{M3}", "task", 3)->Execute(); }), "prepare failed");
  EXPECT_EQ(engine.GetDeclaration(), current);
}

}  // namespace
}  // namespace kx
