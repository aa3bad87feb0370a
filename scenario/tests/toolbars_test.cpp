// The user's toolbars: the catalogue, the layout record (bytes pinned), showing toolbars in the dock
// hosts of a headless main window, visibility through deferred updates and the toolbar panel's layout.
#include <gtest/gtest.h>

#include "controls/dock_toolbar.h"
#include "controls/kx_action.h"
#include "controls/layout.h"
#include "controls/tests/docking_fixture.h"
#include "foundation/obj_container.h"
#include "scenario/app_signals.h"
#include "scenario/toolbars.h"

namespace kx::testing {
namespace {

std::string HexOf(const TCell* c) {
  std::string s = CellToHex(c);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

class ToolbarsTest : public DockFixture {
 protected:
  void SetUp() override {
    DockFixture::SetUp();
    InitAppSignals();
    manager = new TSCToolbarManager(nullptr);
    owner = new TComponent(nullptr);
    spacer = new TSpacerTool(owner);
    manager->RegisterTool(spacer);
    for (const char* name : {"Save", "Print"}) {
      auto* action = TKxAction::CreateNamedInCategory(owner, name, "File", name, "", "", nullptr);
      auto* tool = new TActionTool(owner);
      tool->SetAction(action);
      manager->RegisterTool(tool);
      tools.push_back(tool);
    }
  }
  void TearDown() override {
    delete manager;
    delete owner;
    DoneAppSignals();
    DockFixture::TearDown();
  }
  // A toolbar of the manager placing the tools.
  TSCToolbar* Toolbar(const char* caption, std::initializer_list<TSCTBTool*> placed) {
    auto* t = new TSCToolbar(nullptr);
    manager->AddToolbar(t);
    t->SetCaption(caption);
    for (TSCTBTool* tool : placed) TToolLink::Create(tool, t);
    return t;
  }

  TSCToolbarManager* manager = nullptr;
  TComponent* owner = nullptr;
  TSpacerTool* spacer = nullptr;
  std::vector<TActionTool*> tools;
};

TEST_F(ToolbarsTest, AnEmptyManagerSavesNoToolbarsAndTheNextNumberOne) {
  TCellPtr saved(manager->SaveTo());
  // Root NODE of two slots: field 1 empty (no toolbars), field 2 -> INT 1.
  EXPECT_EQ(HexOf(saved.get()),
            "20000064" "0C000000" "04000000"
            "0C0000FE" "00000000" "18000000"
            "08000006" "01000000");
  // A floating toolbar that never had a panel and has no rectangle writes no field 5.
  Toolbar("old", {spacer});
  TCellPtr one(manager->SaveTo());
  TObjMaker reader(one.get(), false);
  reader.EnterPath({1, 1}, true);
  EXPECT_EQ(reader.GetStr(1), "old");
  EXPECT_EQ(reader.FindCell(5), nullptr);
  EXPECT_EQ(reader.GetFieldCount(0), 4u);
  manager->LoadFrom(saved.get());
  EXPECT_EQ(manager->GetToolbarCount(), 0);
  EXPECT_EQ(manager->NextToolbarNumber(), 1);
}

TEST_F(ToolbarsTest, ADockedAndAFloatingToolbarArePinnedAndReadBack) {
  TSCToolbar* docked = Toolbar("A", {spacer});
  docked->SetHostName("T");
  TSCToolbar* floating = Toolbar("B", {tools[0]});
  floating->SetHideWhenEmpty(true);
  floating->SetFloatRect({10, 20, 110, 60});
  floating->GetLink(0)->SetFlag(true);
  EXPECT_EQ(docked->Number(), 1);
  EXPECT_EQ(floating->Number(), 2);
  TCellPtr saved(manager->SaveTo());
  EXPECT_EQ(HexOf(saved.get()),
            "19010064" "0C000000" "04000000"                  // 0: container of 281 bytes, root at 12
            "0C0000FE" "18000000" "11010000"                  // 12: root: field 1 -> 24, field 2 -> 273
            "0C0000FE" "24000000" "8D000000"                  // 24: the toolbars: 1 -> 36, 2 -> 141
            "140000FE" "38000000" "3E000000" "7F000000" "85000000"  // 36: toolbar 1, no field 5
            "06000008" "4100"                                 // 56: Caption "A"
            "080000FE" "46000000"                             // 62: its links: 1 -> 70
            "0C0000FE" "52000000" "77000000"                  // 70: link 1
            "25000008" "44344343353033313642434234393742"     // 82: the separator's GUID
            "3839343830454432413837333145433100"
            "08000005" "00000000"                             // 119: flag false
            "06000008" "5400"                                 // 127: HostName "T"
            "08000005" "00000000"                             // 133: HideWhenEmpty false
            "180000FE" "A5000000" "AB000000" "F0000000" "F5000000" "FD000000"  // 141: toolbar 2
            "06000008" "4200"                                 // 165: Caption "B"
            "080000FE" "B3000000"                             // 171: its links: 1 -> 179
            "0C0000FE" "BF000000" "E8000000"                  // 179: link 1
            "29000008" "34313945354332383432414534344438"     // 191: the action tool's prefix
            "393033423533314432314335444643425361766500"      //      and the action's name "Save"
            "08000005" "FFFFFFFF"                             // 232: flag true
            "05000008" "00"                                   // 240: HostName "" (floating)
            "08000005" "FFFFFFFF"                             // 245: HideWhenEmpty true
            "14000000" "0A000000" "14000000" "6E000000" "3C000000"  // 253: rectangle 10, 20, 110, 60
            "08000006" "03000000");                           // 273: NextToolbarNumber 3
  manager->LoadFrom(saved.get());
  ASSERT_EQ(manager->GetToolbarCount(), 2);
  TSCToolbar* a = manager->GetToolbar(0);
  TSCToolbar* b = manager->GetToolbar(1);
  EXPECT_EQ(a->Caption(), "A");
  EXPECT_EQ(a->HostName(), "T");
  ASSERT_EQ(a->GetLinkCount(), 1);
  EXPECT_EQ(a->GetLink(0)->Tool(), spacer);
  EXPECT_FALSE(a->HideWhenEmpty());
  EXPECT_EQ(b->Caption(), "B");
  EXPECT_EQ(b->HostName(), "");
  EXPECT_TRUE(b->HideWhenEmpty());
  EXPECT_EQ(b->FloatRect(), (TRect{10, 20, 110, 60}));
  ASSERT_EQ(b->GetLinkCount(), 1);
  EXPECT_EQ(b->GetLink(0)->Tool(), tools[0]);
  EXPECT_TRUE(b->GetLink(0)->Flag());
  EXPECT_EQ(manager->NextToolbarNumber(), 3);
  TCellPtr again(manager->SaveTo());
  EXPECT_TRUE(CellsEqual(saved.get(), again.get()));
}

}  // namespace
}  // namespace kx::testing
