/*
 * Tests the item base object and its properties object from two sides: an item that overrides the
 * virtual hooks, and a control that answers through the panel interface. Calls made on the
 * properties object end up at its owner, which logs or counts them, and the tests compare those
 * records. A saved value travels through one maker from one item to another. The panel test starts
 * the headless application before it makes a form and ends it after the form's scope has closed.
 */
#include "controls/kx_object.h"

#include <gtest/gtest.h>

#include "foundation/cells.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using namespace kx::platform;

// An item that records its notices and keeps one value in its record.
class TNoticeItem : public TKxObject {
 public:
  std::vector<std::string> notices;
  int32_t value = 0;
  bool failLoad = false;
  bool loadingSeen = false;
  void BeforeChange(int32_t kind) override { notices.push_back("before " + std::to_string(kind)); }
  void AfterChange(int32_t kind) override { notices.push_back("after " + std::to_string(kind)); }
  void SaveProperties(TObjMaker& maker) override { TComponentSaver(&maker).SetValue("Value", MakeIntCell(value)); }
  void LoadProperties(TObjMaker& maker) override {
    // Sampled before the possible throw, so a failing load records the flag as well.
    loadingSeen = Loading();
    if (failLoad) throw EKxException("broken");
    // A record without this entry gives null, and value then keeps what it had.
    if (const TCell* c = TComponentSaver(&maker).GetValue("Value")) value = ReadIntCell(c);
  }
};

// A data object that counts how many of its kind are alive.
struct TCounted : TObject {
  static inline int alive = 0;
  TCounted() { ++alive; }
  ~TCounted() override { --alive; }
};

TEST(KxObject, FreeNoticeRunsOnceBeforeThePropertiesGo) {
  // Declared outside the inner scope because the handler writes to both while the item is being
  // destroyed.
  int notices = 0;
  bool propertiesThere = false;
  TCounted::alive = 0;
  {
    auto item = std::make_unique<TKxObject>();
    TKxObject* raw = item.get();
    item->Properties()->OnFree = [&notices, &propertiesThere, raw](TObject* sender) {
      ++notices;
      propertiesThere = sender == raw && raw->Properties() != nullptr;
    };
    item->SetDataObject(std::make_unique<TCounted>());
    // The new object exists before the old one goes, so the count runs 1, 2 and back to 1.
    item->SetDataObject(std::make_unique<TCounted>());
    EXPECT_EQ(TCounted::alive, 1) << "the old data object is freed";
  }
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(propertiesThere);
  EXPECT_EQ(TCounted::alive, 0);
}

TEST(KxObject, NoticesOnlyForChanges) {
  TNoticeItem item;
  TKxProperties& p = *item.Properties();
  EXPECT_TRUE(p.GetVisible());
  p.SetVisible(true);
  EXPECT_TRUE(item.notices.empty()) << "the current value sends no notice";
  p.SetVisible(false);
  EXPECT_FALSE(p.GetVisible());
  TNoticeItem parent;
  p.SetParent(&parent);
  p.SetParent(&parent);
  EXPECT_EQ(p.Parent(), &parent);
  // Two of the four setter calls change something, visibility as kind 3 and the parent as kind 0,
  // and each sends its before notice first.
  EXPECT_EQ(item.notices, (std::vector<std::string>{"before 3", "after 3", "before 0", "after 0"}));
  EXPECT_EQ(p.GetIndex(), 0) << "an item has no window index";
  // Starts away from zero, so the result shows that the call wrote both coordinates.
  TPoint anchor{5, 5};
  item.GetAnchorPoint(anchor);
  EXPECT_EQ(anchor, (TPoint{0, 0}));
}

TEST(KxObject, SavesAndLoadsWithTheLoadingFlag) {
  TNoticeItem item;
  item.value = 42;
  TObjMaker maker;
  item.SaveTo(maker);
  TNoticeItem back;
  back.LoadFrom(maker);
  EXPECT_EQ(back.value, 42);
  EXPECT_TRUE(back.loadingSeen);
  EXPECT_FALSE(back.Loading());
  back.failLoad = true;
  EXPECT_THROW(back.LoadFrom(maker), EKxException);
  EXPECT_FALSE(back.Loading()) << "cleared also when loading fails";
  // The base properties object forwards nothing for an item.
  TObjMaker empty;
  back.Properties()->SaveProperties(empty);
  EXPECT_TRUE(empty.IsEmpty());
}

// A panel stand-in: a control carrying a properties object through the panel interface.
class TPanelStandIn : public TCustomControl, public IKxPanelOwner {
 public:
  explicit TPanelStandIn(TComponent* owner) : TCustomControl(owner), properties(this) {}
  // Built before the records below it, so its constructor must not send a notice to this owner
  // yet.
  TKxProperties properties;
  std::vector<int32_t> changes;
  int saves = 0, loads = 0;
  TControl& OwnerControl() override { return *this; }
  void SetPanelVisible(bool value) override {
    SetVisible(value);
    // Sets just the bit, since SetVisible on the properties leads back to this method.
    properties.SetVisibleBit(value);
  }
  void PropertyChanged(int32_t kind) override { changes.push_back(kind); }
  void SavePanelProperties(TObjMaker&) override { ++saves; }
  void LoadPanelProperties(TObjMaker&) override { ++loads; }
};

TEST(KxObject, PanelOwnersAnswerThroughTheirInterface) {
  InitHeadlessApplication();
  {
    TForm form(Application);
    std::vector<TPanelStandIn*> panels;
    for (int i = 0; i < 4; ++i) {
      panels.push_back(new TPanelStandIn(&form));
      panels.back()->SetParent(&form);
    }
    // The third of four children answers 3, so counting starts at 1 and 0 is left for a control
    // without a parent.
    EXPECT_EQ(panels[2]->properties.GetIndex(), 3);
    TPanelStandIn loose(nullptr);
    EXPECT_EQ(loose.properties.GetIndex(), 0) << "no parent";

    TKxProperties& p = panels[0]->properties;
    EXPECT_TRUE(p.GetVisible());
    p.SetVisible(false);
    EXPECT_FALSE(panels[0]->Visible());
    EXPECT_EQ(p.Flags() & 1, 0);
    p.SetParent(panels[1]);
    // The earlier SetVisible left no entry here: it reached the panel through SetPanelVisible
    // alone.
    EXPECT_EQ(panels[0]->changes, (std::vector<int32_t>{ckParent}));
    TObjMaker maker;
    p.SaveProperties(maker);
    p.LoadProperties(maker);
    EXPECT_EQ(panels[0]->saves, 1);
    EXPECT_EQ(panels[0]->loads, 1);
  }
  DestroyApplication();
}

}  // namespace
}  // namespace kx
