// The user's toolbars: the catalogue, the layout record (bytes pinned), showing toolbars in the dock
// hosts of a headless main window, visibility through deferred updates and the toolbar panel's layout.
#include <gtest/gtest.h>

#include "controls/dock_toolbar.h"
#include "controls/kx_action.h"
#include "controls/kx_spacer.h"
#include "controls/layout.h"
#include "controls/tests/docking_fixture.h"
#include "foundation/obj_container.h"
#include "platform/ui/desktop_look.h"
#include "scenario/app_signals.h"
#include "scenario/toolbars.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::testing {
namespace {

bool IsZeroRectForTest(const TRect& r) { return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0; }

std::string ToolbarHex(const TCell* c) {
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
  EXPECT_EQ(ToolbarHex(saved.get()),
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
  EXPECT_EQ(ToolbarHex(saved.get()),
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

// A layout record written field by field: one toolbar placing the separator and a tool nobody has
// registered, docked in a host that no longer exists.
// The GUIDs and flags of the first toolbar's links in a layout record.
std::vector<std::string> SavedLinks(const TCell* record) {
  TObjMaker m(const_cast<PCell>(record), false);
  std::vector<std::string> links;
  m.Enter(1);
  m.Enter(1);
  const uint32_t count = m.GetFieldCount(2);
  m.Enter(2);
  for (uint32_t j = 1; j <= count; ++j) {
    m.Enter(j);
    links.push_back(m.GetStr(1) + (m.GetBool(2) ? "+" : ""));
    m.Leave();
  }
  return links;
}

TEST_F(ToolbarsTest, UnknownToolsAreKeptUnshownInTheirPlacesAndAnUnknownHostSendsTheToolbarToTheFirstHost) {
  const std::string unknownA = "00000000000000000000000000000000";
  const std::string unknownB = "11111111111111111111111111111111";
  TObjMaker m;
  m.EnterPath({1, 1}, true);
  m.SetStr(1, "X");
  m.EnterPath({2, 1}, true);
  m.SetStr(1, unknownA);
  m.SetBool(2, true);
  m.Leave();
  m.EnterPath({2, 2}, true);
  m.SetStr(1, kSpacerToolGUID);
  m.SetBool(2, false);
  m.Leave();
  m.EnterPath({2, 3}, true);
  m.SetStr(1, unknownB);
  m.Leave();
  m.SetStr(3, "Nowhere");
  m.Leave();
  m.SetInt(2, 5);
  TCellPtr record(m.ExtractObject(true));
  manager->LoadFrom(record.get());
  ASSERT_EQ(manager->GetToolbarCount(), 1);
  TSCToolbar* t = manager->GetToolbar(0);
  ASSERT_EQ(t->GetLinkCount(), 1);
  EXPECT_EQ(t->GetLink(0)->Tool(), spacer);
  EXPECT_EQ(t->GetUnknownLinkCount(), 2);
  EXPECT_EQ(manager->NextToolbarNumber(), 5);
  // Written back where they stood, flags kept; a shown tool added later goes after them.
  TCellPtr saved(manager->SaveTo());
  EXPECT_EQ(SavedLinks(saved.get()),
            (std::vector<std::string>{unknownA + "+", std::string(kSpacerToolGUID), unknownB}));
  TToolLink::Create(tools[0], t);
  saved.reset(manager->SaveTo());
  EXPECT_EQ(SavedLinks(saved.get()), (std::vector<std::string>{unknownA + "+", std::string(kSpacerToolGUID), unknownB,
                                                               tools[0]->GUID()}));
  // Taking a shown tool off keeps them, each after as many shown links as preceded it when read.
  delete t->GetLink(0);
  saved.reset(manager->SaveTo());
  EXPECT_EQ(SavedLinks(saved.get()), (std::vector<std::string>{unknownA + "+", tools[0]->GUID(), unknownB}));
  t->CreatePanel();
  Run();
  ASSERT_NE(t->Panel(), nullptr);
  EXPECT_EQ(t->Panel()->GetHost(), left);  // registered first
  EXPECT_EQ(t->HostName(), "L");
}

// A designer's toolbar read in a user's session, which lacks every one of its tools, shows no empty
// window; once a tool of the session is put on it, it shows. An empty toolbar of one's own shows.
TEST_F(ToolbarsTest, AToolbarOfOnlyToolsTheSessionLacksStaysHidden) {
  TObjMaker m;
  m.EnterPath({1, 1}, true);
  m.SetStr(1, "Designer's");
  m.EnterPath({2, 1}, true);
  m.SetStr(1, "22222222222222222222222222222222");
  m.Leave();
  const TRect designersPlace{700, 40, 1000, 80};
  m.SetCell(5, MakeRectCell(designersPlace));
  m.Leave();
  m.EnterPath({1, 2}, true);
  m.SetStr(1, "Empty");
  m.Leave();
  m.SetInt(2, 3);
  TCellPtr record(m.ExtractObject(true));
  manager->LoadFrom(record.get());
  ASSERT_EQ(manager->GetToolbarCount(), 2);
  TSCToolbar* others = manager->GetToolbar(0);
  TSCToolbar* empty = manager->GetToolbar(1);
  for (TSCToolbar* t : {others, empty}) t->CreatePanel();
  Run();
  ASSERT_TRUE(others->Panel() && empty->Panel());
  EXPECT_FALSE(others->Panel()->Visible());
  EXPECT_TRUE(empty->Panel()->Visible());
  // Hidden, it keeps the designer's place for the designer's next session.
  EXPECT_EQ(others->GetRect(), designersPlace);
  others->DestroyPanel();
  EXPECT_EQ(others->FloatRect(), designersPlace);
  others->CreatePanel();
  Run();
  TToolLink::Create(tools[0], others);
  others->UpdateVisibility();
  Run();
  EXPECT_TRUE(others->Panel()->Visible());
}

TEST_F(ToolbarsTest, AHiddenWhenEmptyToolbarShowsAfterOneDeferredUpdate) {
  for (TActionTool* tool : tools) tool->SetVisible(false);
  TSCToolbar* t = Toolbar("A", {tools[0], tools[1]});
  t->SetHostName("T");
  t->SetHideWhenEmpty(true);
  t->CreatePanel();
  Run();
  ASSERT_NE(t->Panel(), nullptr);
  EXPECT_FALSE(t->Panel()->Visible());
  tools[0]->SetVisible(true);
  tools[1]->SetVisible(true);
  tools[0]->SetVisible(false);
  tools[0]->SetVisible(true);
  EXPECT_EQ(AppSignals()->PendingCount(), 1);  // one update for the toolbar, however many changes
  EXPECT_FALSE(t->Panel()->Visible());          // not before the loop runs
  Run();
  EXPECT_TRUE(t->Panel()->Visible());
  EXPECT_EQ(AppSignals()->PendingCount(), 0);
  // Without HideWhenEmpty the toolbar shows with no visible tool.
  TSCToolbar* plain = Toolbar("B", {tools[1]});
  tools[1]->SetVisible(false);
  plain->CreatePanel();
  Run();
  EXPECT_TRUE(plain->Panel()->Visible());
}

TEST_F(ToolbarsTest, TwoActionToolsOfOneComponentNameCollide) {
  TComponent other(nullptr);
  auto* same = TKxAction::CreateNamedInCategory(&other, "Save", "File", "Save", "", "", nullptr);
  TComponent third(nullptr);
  auto* cased = TKxAction::CreateNamedInCategory(&third, "save", "File", "save", "", "", nullptr);
  auto* tool = new TActionTool(&other);
  tool->SetAction(same);
  try {
    manager->RegisterTool(tool);
    FAIL() << "a second tool of the same GUID was registered";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kToolDuplicateGUID);
    EXPECT_FALSE(e.Quiet);
  }
  EXPECT_EQ(manager->GetToolCount(), 3);
  EXPECT_EQ(TSCTBTool::FindTool(manager->Tools(), tool->GUID()), tools[0]);
  tool->SetAction(cased);  // letter case counts: another GUID
  manager->RegisterTool(tool);
  EXPECT_EQ(manager->GetToolCount(), 4);
}

TEST_F(ToolbarsTest, TheSeparatorStandsSeveralTimesOnOneToolbarAndOnSeveral) {
  TSCToolbar* a = Toolbar("A", {spacer, tools[0], spacer});
  a->SetHostName("T");
  TSCToolbar* b = Toolbar("B", {spacer});
  b->SetHostName("B");
  manager->ShowAll();
  Run();
  EXPECT_EQ(spacer->GetLinkCount(), 3);
  for (TToolLink* link : {a->GetLink(0), a->GetLink(2), b->GetLink(0)}) {
    ASSERT_NE(link->Control(), nullptr);
    EXPECT_TRUE(link->Control()->InheritsFrom(TKxSpacer::StaticClass()));
    EXPECT_EQ(link->Control()->Parent(), link->Toolbar()->Panel());
  }
  EXPECT_NE(a->GetLink(0)->Control(), a->GetLink(2)->Control());
  // The tool's controls sit on the panel in the order of the links.
  TKxLayout* tools = a->Panel()->ToolLayout();
  ASSERT_EQ(tools->GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tools->GetItem(i).Panel, a->GetLink(i)->Control());
  // A freed link takes its control with it; freeing the panel leaves the links without controls.
  TKxCustomPanel* gone = a->GetLink(2)->Control();
  delete a->GetLink(2);
  EXPECT_FALSE(IsLivePanel(gone));
  EXPECT_EQ(spacer->GetLinkCount(), 2);
  a->DestroyPanel();
  EXPECT_EQ(a->GetLink(0)->Control(), nullptr);
  EXPECT_FALSE(IsZeroRectForTest(a->FloatRect()));
}

// The toolbar panel's layout in a horizontal host, in a vertical host and floating.
TEST_F(ToolbarsTest, ThePanelLaysItsToolsOutForWhereItLies) {
  TSCToolbar* t = Toolbar("A", {tools[0], tools[1]});
  t->SetHostName("T");
  t->CreatePanel();
  Run();
  TDockToolbar* p = t->Panel();
  TKxCustomPanel* first = t->GetLink(0)->Control();
  TKxCustomPanel* second = t->GetLink(1)->Control();
  struct Expect {
    const char* where;
    uint8_t orientation, mode, widthSizing, heightSizing;
  };
  auto check = [&](const Expect& e) {
    EXPECT_EQ(p->ToolbarOrientation(), e.orientation) << e.where;
    EXPECT_EQ(p->ToolLayout()->Mode(), e.mode) << e.where;
    EXPECT_EQ(p->WidthSizing(), e.widthSizing) << e.where;
    EXPECT_EQ(p->HeightSizing(), e.heightSizing) << e.where;
  };
  check({"horizontal host", 0, lmRow, kSizingContent, kSizingShare});
  EXPECT_EQ(first->Top(), second->Top());
  EXPECT_EQ(second->Left() - first->Left(), 30 + kToolbarSpacing);
  EXPECT_EQ(p->Width(), 2 * 30 + kToolbarSpacing + 2 * kToolbarMargin);  // follows the content
  // Floated from the row, the window keeps the row's width and the flow keeps one line.
  ASSERT_NE(p->Float(), nullptr);
  Run();
  check({"floating", 0, lmFlow, kSizingShare, kSizingShare});
  EXPECT_EQ(t->HostName(), "");
  EXPECT_EQ(p->Window()->HeightSizing(), kSizingContent);
  EXPECT_EQ(p->Window()->Header()->GetCaptionLine(0)->Text(), "A");
  EXPECT_EQ(first->Top(), second->Top());
  p->DockTo(left);
  Run();
  check({"vertical host", 1, lmColumn, kSizingShare, kSizingContent});
  EXPECT_EQ(t->HostName(), "L");
  EXPECT_EQ(first->Left(), second->Left());
  EXPECT_EQ(second->Top() - first->Top(), 30 + kToolbarSpacing);
}

TEST_F(ToolbarsTest, ADamagedRecordRaisesAndLeavesTheToolbarsAsTheyWere) {
  Toolbar("kept", {spacer});
  auto make = [](auto&& write) {
    TObjMaker m;
    write(m);
    return TCellPtr(m.ExtractObject(true));
  };
  TCellPtr cases[] = {
      make([](TObjMaker& m) { m.SetStr(2, "1"); }),                 // NextToolbarNumber not an integer
      make([](TObjMaker& m) { m.SetInt(1, 1); }),                   // the toolbars not a record
      make([](TObjMaker& m) { m.EnterPath({1, 1}, true); m.SetInt(1, 7); }),        // caption an integer
      make([](TObjMaker& m) { m.EnterPath({1, 1}, true); m.SetCell(5, MakePointCell({1, 2})); }),  // 8-byte rectangle
      make([](TObjMaker& m) { m.EnterPath({1, 1}, true); m.SetCell(5, MakeRectCell({10, 0, 5, 10})); }),  // negative width
      make([](TObjMaker& m) {  // a width no int holds
        m.EnterPath({1, 1}, true);
        m.SetCell(5, MakeRectCell({INT32_MIN, 0, INT32_MAX, 10}));
      }),
      make([](TObjMaker& m) {  // an int-sized width whose panel borders would pass an int
        m.EnterPath({1, 1}, true);
        m.SetCell(5, MakeRectCell({0, 0, INT32_MAX - 2, 10}));
      }),
      make([](TObjMaker& m) { m.EnterPath({1, 1}, true); m.SetCell(5, MakeRectCell({0, -(1 << 21), 10, 0})); }),
      make([](TObjMaker& m) { m.EnterPath({1, 1, 2}, true); m.SetStr(1, "not a link record"); }),
      make([](TObjMaker& m) { m.EnterPath({1, 1, 2, 1}, true); m.SetInt(2, 1); }),  // flag not a boolean
  };
  for (const TCellPtr& record : cases) {
    try {
      manager->LoadFrom(record.get());
      ADD_FAILURE() << "accepted " << ToolbarHex(record.get());
    } catch (const EKxException& e) {
      EXPECT_EQ(std::string(e.what()), kToolbarRecordDamaged);
    }
    ASSERT_EQ(manager->GetToolbarCount(), 1);
    EXPECT_EQ(manager->GetToolbar(0)->Caption(), "kept");
  }
}

TEST_F(ToolbarsTest, AFloatingToolbarTakesItsRectangleAndKeepsItWhenTakenDown) {
  const TRect d = desktop->GetScreenRect();
  const TRect wanted{d.Left + 100, d.Top + 80, d.Left + 190, d.Top + 118};
  TSCToolbar* t = Toolbar("F", {tools[0], tools[1]});
  t->SetFloatRect(wanted);
  t->CreatePanel();
  Run();
  ASSERT_NE(t->Panel()->Window(), nullptr);
  EXPECT_EQ(t->Panel()->Window()->ClientPanel()->GetScreenRect(), wanted);  // the client area takes it
  EXPECT_EQ(t->GetRect(), wanted);
  t->DestroyPanel();
  Run();
  EXPECT_EQ(t->Panel(), nullptr);
  EXPECT_EQ(t->FloatRect(), wanted);
  EXPECT_EQ(t->GetLink(0)->Control(), nullptr);
}

// A new floating toolbar starts as small as its empty panel at the desktop's top right corner, clear of
// the forms in its middle; tools placed on it while it shows widen its window to the left so that they
// stand in one row, all inside it and inside the desktop.
TEST_F(ToolbarsTest, ToolsPlacedOnANewFloatingToolbarStandInOneRowInsideItsWindow) {
  TSCToolbar* t = Toolbar("N", {});
  t->CreatePanel();
  Run();
  ASSERT_NE(t->Panel()->Window(), nullptr);
  const TRect d = desktop->ClientToScreen(desktop->GetClientRect());
  auto expectAtTheTopRightCorner = [&](const char* when) {
    const TRect w = t->Panel()->Window()->GetScreenRect();
    EXPECT_EQ(w.Top, d.Top + kDockNewWindowMargin) << when;
    EXPECT_EQ(w.Right, d.Right - kDockNewWindowMargin) << when;
  };
  expectAtTheTopRightCorner("empty");
  for (TSCTBTool* tool : {static_cast<TSCTBTool*>(tools[0]), static_cast<TSCTBTool*>(spacer),
                          static_cast<TSCTBTool*>(tools[1])})
    TToolLink::Create(tool, t);
  Run();
  ASSERT_EQ(t->GetLinkCount(), 3);
  const TRect client = t->Panel()->GetScreenRect();
  const TRect window = t->Panel()->Window()->GetScreenRect();
  const int top = t->GetLink(0)->Control()->GetScreenRect().Top;
  for (int i = 0; i < 3; ++i) {
    const TRect r = t->GetLink(i)->Control()->GetScreenRect();
    if (i != 1) {  // the buttons in one row, the separator between them
      EXPECT_EQ(r.Top, top) << i;
    }
    EXPECT_GE(r.Top, top) << i;
    EXPECT_LE(r.Right, client.Right) << i;
    EXPECT_LE(r.Bottom, client.Bottom) << i;
  }
  EXPECT_LE(client.Right, window.Right);
  EXPECT_LE(client.Bottom, window.Bottom);
  expectAtTheTopRightCorner("with its tools");
}

// The red pixels of a snapshot inside a rectangle of it: where a red icon was drawn.
TRect RedInk(const TBitmap& shot, const TRect& in) {
  TRect ink{in.Right, in.Bottom, in.Left, in.Top};
  for (int y = in.Top; y < in.Bottom; ++y)
    for (int x = in.Left; x < in.Right; ++x)
      if (const TColor p = shot.GetPixel(x, y);
          (p & 0xFF) > 160 && ((p >> 8) & 0xFF) < 96 && ((p >> 16) & 0xFF) < 96)
        ink = {std::min(ink.Left, x), std::min(ink.Top, y), std::max(ink.Right, x + 1), std::max(ink.Bottom, y + 1)};
  return ink;
}

// The session shows its toolbars once the main window took the screen's scale. Their buttons are then
// the plain ones grown by the scale, the bars' heights and the floating windows following, and the 16-pixel
// icons grow by the whole factor their rooms give, as elsewhere: twice as large at twice the scale, their
// own size at 1.5 (in rooms half as large again), nothing changed at the plain scale. Docked, floating
// and placed on a toolbar already shown alike.
TEST_F(ToolbarsTest, ToolbarsShownAtAScreenScaleGrowTheirButtonsAndTheirIconsByWholeFactors) {
  InitImageUnit();
  auto sys = std::make_unique<TMemoryImageStore>("System", "sys");
  sys->Images["red"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));
  ImageMan().RegisterStore(std::move(sys), 2);
  struct TPlain {
    ~TPlain() {
      SetScreenPixelsPerInch(kDefaultPixelsPerInch);
      DoneImageUnit();
    }
  } plain;
  std::vector<TActionTool*> placed;
  for (const char* name : {"A", "B", "C"}) {
    auto* action = TKxAction::CreateNamedInCategory(owner, name, "File", name, "", "sys>red", [](TObject*) {});
    auto* tool = new TActionTool(owner);
    tool->SetAction(action);
    manager->RegisterTool(tool);
    placed.push_back(tool);
  }
  struct TCase {
    int ppi, side, icon;
  };
  int ppi = kDefaultPixelsPerInch;
  for (const TCase& c : {TCase{96, 30, 16}, TCase{192, 60, 32}, TCase{144, 45, 16}}) {
    SCOPED_TRACE(c.ppi);
    SetScreenPixelsPerInch(c.ppi);
    mainForm->ScaleBy(c.ppi, ppi);  // as the main window does when it first shows
    ppi = c.ppi;
    Run();
    TSCToolbar* docked = Toolbar("D", {placed[0]});
    docked->SetHostName("T");
    docked->CreatePanel();
    TSCToolbar* floating = Toolbar("F", {placed[1]});
    floating->CreatePanel();
    Run();
    TToolLink::Create(placed[2], docked);  // placed while the toolbar shows
    Run();
    ASSERT_EQ(docked->Panel()->GetHost(), top);
    ASSERT_NE(floating->Panel()->Window(), nullptr);
    const int margin = ScaleSize(kToolbarMargin, c.ppi, kDefaultPixelsPerInch);
    TSize content;
    docked->Panel()->ToolLayout()->GetContentSize(content);
    EXPECT_EQ(content.cy, c.side + 2 * margin);  // the docked bar's height follows its buttons
    const TRect client = floating->Panel()->Window()->ClientPanel()->GetScreenRect();
    EXPECT_EQ(client.Height(), c.side + 2 * margin);  // and so does the floating window's
    EXPECT_TRUE(client.ContainsRect(floating->GetLink(0)->Control()->GetScreenRect()));
    // The window's image starts at its outer corner.
    const TBitmap shot = backend->Snapshot(mainForm);
    const TPoint origin{mainForm->Left(), mainForm->Top()};
    for (TToolLink* link : {docked->GetLink(0), docked->GetLink(1), floating->GetLink(0)}) {
      TKxCustomPanel* button = link->Control();
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->Width(), c.side);
      EXPECT_EQ(button->Height(), c.side);
      const TRect r = button->GetScreenRect();
      const TRect ink =
          RedInk(shot, TRect{r.Left - origin.X, r.Top - origin.Y, r.Right - origin.X, r.Bottom - origin.Y});
      EXPECT_EQ(ink.Width(), c.icon);
      EXPECT_EQ(ink.Height(), c.icon);
    }
    manager->RemoveToolbar(docked);
    manager->RemoveToolbar(floating);
    Run();
  }
}

TEST_F(ToolbarsTest, APanelFreedWithItsHostIsForgottenByItsToolbar) {
  TSCToolbar* t = Toolbar("A", {tools[0]});
  t->SetHostName("B");
  t->CreatePanel();
  Run();
  ASSERT_NE(t->Panel(), nullptr);
  delete bottom;  // the main window's parts go first when it closes
  bottom = nullptr;
  EXPECT_EQ(t->Panel(), nullptr);
  EXPECT_EQ(t->GetLink(0)->Control(), nullptr);
  TCellPtr saved(manager->SaveTo());  // still whole
  EXPECT_EQ(DockMan().FindHostByName("B"), nullptr);
  t->CreatePanel();  // shown again: the first registered host takes it
  Run();
  EXPECT_EQ(t->Panel()->GetHost(), left);
}

}  // namespace
}  // namespace kx::testing
