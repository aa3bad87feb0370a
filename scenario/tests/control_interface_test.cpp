// The control interface over a panel, a test report item and other objects (a plain component and a
// non-window item): bounds, signals, selection in and out of design mode, and the entity in the tag.
#include "scenario/control_interface.h"

#include <gtest/gtest.h>

#include <memory>

#include "controls/kx_object.h"
#include "controls/scroll_panel.h"
#include "controls/size_editor.h"
#include "controls/tests/form_fixture.h"
#include "objmodel/signals.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

// A report item as the reports library makes one: a non-window item with the report item's face.
class TTestReportItem : public TKxObject, public IKxReportItem {
 public:
  TRect GetItemBounds() const override { return bounds; }
  void SetItemBoundsRect(const TRect& rect) override {
    bounds = rect;
    ++boundsSets;
  }
  bool IsItemSelected() const override { return selected; }
  void SetItemSelected(bool value) override {
    selected = value;
    ++selectionSets;
  }
  TSignal& ItemBoundsSignal() override { return boundsSignal; }
  TSignal& ItemClickSignal() override { return clickSignal; }
  void ClearPageSelection() override { ++pageClears; }
  intptr_t GetItemTag() const override { return tag; }
  void SetItemTag(intptr_t value) override { tag = value; }

  TRect bounds{100, 200, 350, 250};
  bool selected = false;
  int boundsSets = 0, selectionSets = 0, pageClears = 0;
  intptr_t tag = 0;
  TSignal boundsSignal{nullptr}, clickSignal{nullptr};
};

// A panel whose children live in a client panel inside it (as a group box's do).
class TPanelWithClient : public TKxCustomPanel {
 public:
  explicit TPanelWithClient(platform::TComponent* owner) : TKxCustomPanel(owner) {
    client = new TKxClientPanel(this);
    client->SetParent(this);
    client->SetBounds(5, 20, 50, 30);
  }
  TWinControl* GetClientContainer() override { return client; }
  TKxClientPanel* client;
};

// A panel whose children live in a plain panel inside it.
class TPanelWithHolder : public TKxCustomPanel {
 public:
  explicit TPanelWithHolder(platform::TComponent* owner) : TKxCustomPanel(owner) {
    holder = new TKxCustomPanel(this);
    holder->SetParent(this);
    holder->SetBounds(4, 4, 40, 20);
  }
  TWinControl* GetClientContainer() override { return holder; }
  TKxCustomPanel* holder;
};

class ControlInterfaceTest : public testing::FormFixture {
 protected:
  TKxCustomPanel* MakePanel() {
    auto* panel = Make<TKxCustomPanel>(desktop, 10, 20, 120, 80);
    panel->SetOptions(panel->Options() | kpoDesignSelect);
    Run();
    return panel;
  }
};

TEST_F(ControlInterfaceTest, BoundsAndSignalsFollowTheKindOfObject) {
  TKxCustomPanel* panel = MakePanel();
  TTestReportItem item;
  platform::TComponent component(nullptr);
  TKxObject plain;
  TControlInterface onPanel(panel), onItem(&item), onComponent(&component), onPlain(&plain);

  EXPECT_EQ(onPanel.GetBounds(), (TRect{10, 20, 130, 100}));
  EXPECT_EQ(onPanel.GetClientBounds(), panel->GetContentRect());
  onPanel.SetBounds({5, 6, 55, 66});
  EXPECT_EQ(panel->BoundsRect(), (TRect{5, 6, 55, 66}));
  EXPECT_EQ(onPanel.GetBoundsSignal(), &panel->BoundsChangedSignal());
  EXPECT_EQ(onPanel.GetClickSignal(), &panel->ClickSignal());

  EXPECT_EQ(onItem.GetBounds(), (TRect{100, 200, 350, 250}));
  EXPECT_EQ(onItem.GetClientBounds(), (TRect{0, 0, 250, 50}));
  onItem.SetBounds({1, 2, 3, 4});
  EXPECT_EQ(item.bounds, (TRect{1, 2, 3, 4}));
  EXPECT_EQ(onItem.GetBoundsSignal(), &item.boundsSignal);
  EXPECT_EQ(onItem.GetClickSignal(), &item.clickSignal);

  for (TControlInterface* other : {&onComponent, &onPlain}) {
    EXPECT_EQ(other->GetBounds(), (TRect{0, 0, 0, 0}));
    EXPECT_EQ(MessageOf([&] { other->GetClientBounds(); }), kNotSupported);
    EXPECT_EQ(MessageOf([&] { other->IsSelected(); }), kNotSupported);
    EXPECT_EQ(MessageOf([&] { other->SetSelected(true); }), kNotSupported);
    EXPECT_EQ(MessageOf([&] { other->SelectAndFocus(); }), kNotSupported);
    EXPECT_EQ(other->GetBoundsSignal(), nullptr);
    EXPECT_EQ(other->GetClickSignal(), nullptr);
    other->SetBounds({1, 1, 9, 9});  // nothing, and no error
    other->SetFocus();
  }
}

TEST_F(ControlInterfaceTest, ClickSignalsOfContainers) {
  auto* withClient = Make<TPanelWithClient>(desktop, 0, 0, 100, 60);
  auto* withHolder = Make<TPanelWithHolder>(desktop, 0, 70, 100, 60);
  auto* scroll = Make<TKxScrollPanel>(desktop, 0, 140, 100, 60);
  Run();
  // Children in a client panel: the panel's own signal; in another panel: that panel's; a scroll
  // panel always answers its own.
  EXPECT_EQ(TControlInterface(withClient).GetClickSignal(), &withClient->ClickSignal());
  EXPECT_EQ(TControlInterface(withHolder).GetClickSignal(), &withHolder->holder->ClickSignal());
  EXPECT_EQ(TControlInterface(scroll).GetClickSignal(), &scroll->ClickSignal());
  // The client bounds are the content rectangle of the panel that holds the children.
  EXPECT_EQ(TControlInterface(withHolder).GetClientBounds(), withHolder->holder->GetContentRect());
  EXPECT_EQ(TControlInterface(withClient).GetClientBounds(), withClient->client->GetContentRect());
}

TEST_F(ControlInterfaceTest, SelectionAttachesSizeEditorsOnlyInDesignMode) {
  TKxCustomPanel* first = MakePanel();
  TKxCustomPanel* second = MakePanel();
  TControlInterface a(first), b(second);
  a.SetSelected(true);  // outside design mode nothing is attached
  EXPECT_FALSE(a.IsSelected());
  EXPECT_EQ(SizeEditors().GetCount(), 0);

  SetDesignMode(true);
  a.SetSelected(true);
  TSizeEditor* editor = first->SizeEditor();
  ASSERT_NE(editor, nullptr);
  a.SetSelected(true);  // unchanged: the same editor stays
  EXPECT_EQ(first->SizeEditor(), editor);
  b.SetSelected(true);  // joins the selection
  EXPECT_TRUE(a.IsSelected() && b.IsSelected());
  EXPECT_EQ(SizeEditors().GetCount(), 2);
  b.SetSelected(false);
  EXPECT_FALSE(b.IsSelected());
  b.SetSelected(false);  // unchanged: nothing happens
  EXPECT_EQ(SizeEditors().GetCount(), 1);
  // Select and focus: the only selected panel, and focused.
  second->SetOptions(second->Options() | kpoFocusable);
  b.SelectAndFocus();
  Run();
  EXPECT_TRUE(b.IsSelected());
  EXPECT_FALSE(a.IsSelected());
  EXPECT_EQ(SizeEditors().GetCount(), 1);
  EXPECT_EQ(Focus(), second);
}

TEST_F(ControlInterfaceTest, ReportItemsKeepTheirOwnSelection) {
  TTestReportItem item;
  TControlInterface onItem(&item);
  onItem.SetSelected(false);  // unchanged: the item is not told
  EXPECT_EQ(item.selectionSets, 0);
  onItem.SetSelected(true);
  EXPECT_TRUE(onItem.IsSelected());
  onItem.SetSelected(true);
  EXPECT_EQ(item.selectionSets, 1);
  item.selected = false;
  onItem.SelectAndFocus();
  EXPECT_EQ(item.pageClears, 1);
  EXPECT_TRUE(item.selected);
  onItem.SetVisible(false);  // nothing for a report item
  EXPECT_TRUE(item.Properties()->GetVisible());
}

TEST_F(ControlInterfaceTest, PanelOnlySettingsAndVisibility) {
  TKxCustomPanel* panel = MakePanel();
  TControlInterface onPanel(panel);
  onPanel.SetHint("Подсказка"_cp);
  EXPECT_EQ(panel->Hint(), "Подсказка"_cp);
  EXPECT_TRUE(panel->ShowHint());
  onPanel.SetEnabled(false);
  EXPECT_FALSE(panel->GetEnabled());
  onPanel.SetEnabled(true);
  EXPECT_TRUE(panel->GetEnabled());
  TKxCustomPanel* before = MakePanel();
  before->SetTabOrder(0);
  onPanel.SetTabOrder(0);
  EXPECT_EQ(panel->TabOrder(), 0);
  EXPECT_EQ(before->TabOrder(), 1);
  onPanel.SetVisible(false);
  EXPECT_FALSE(panel->Visible());
  // A non-window item shows and hides itself.
  TKxObject plain;
  TControlInterface(&plain).SetVisible(false);
  EXPECT_FALSE(plain.Properties()->GetVisible());
}

TEST_F(ControlInterfaceTest, TheEntityLivesInTheTag) {
  TKxCustomPanel* panel = MakePanel();
  TTestReportItem item;
  platform::TComponent component(nullptr);
  TKxObject plain;
  TObject entity;
  struct TCase {
    const char* What;
    TObject* Control;
    std::function<intptr_t()> Tag;
  };
  const std::vector<TCase> cases = {
      {"panel", panel, [&] { return panel->Tag; }},
      {"report item", &item, [&] { return item.tag; }},
      {"component", &component, [&] { return component.Tag; }},
      {"non-window item", &plain, [&] { return plain.Tag; }},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TControlInterface(c.Control).GetEntity(), nullptr) << c.What;
    TControlInterface(c.Control).SetEntity(&entity);
    EXPECT_EQ(c.Tag(), reinterpret_cast<intptr_t>(&entity)) << c.What;
    // A temporary adapter finds the entity of the control.
    EXPECT_EQ(TControlInterface(c.Control).GetEntity(), &entity) << c.What;
  }
  TObject notAComponent;
  TControlInterface(&notAComponent).SetEntity(&entity);
  EXPECT_EQ(TControlInterface(&notAComponent).GetEntity(), nullptr);
  EXPECT_EQ(TControlInterface(nullptr).GetEntity(), nullptr);
}

}  // namespace
}  // namespace kx
