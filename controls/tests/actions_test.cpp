/*
 * Checks actions and action lists without any window: lookup by shortcut and name, execution
 * through a list, lists that follow freed actions, the disabler, change notices to links, and the
 * property table. The tests share only the owner component of the fixture, which frees the actions
 * still alive when a test ends.
 */
#include "controls/kx_action.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

constexpr TShortCut kCtrlS = 0x4000 | 'S', kF2 = 0x71;

class KxActions : public ::testing::Test {
 protected:
  // Runs after the test body, so lists and actions declared as locals there are gone before their
  // owner is deleted.
  ~KxActions() override { delete owner_; }
  TComponent* owner_ = new TComponent(nullptr);
};

TEST_F(KxActions, ShortCutsAndLookup) {
  auto* a = TKxAction::CreateWithShortCut(owner_, "Save", "res>ok", kCtrlS, nullptr);
  a->AddShortCut(kF2);
  EXPECT_EQ(a->ShortCutCount(), 2);
  EXPECT_EQ(a->GetShortCut(0), kCtrlS);
  EXPECT_EQ(a->GetShortCut(1), kF2);
  EXPECT_TRUE(a->HasShortCut(kCtrlS));
  EXPECT_TRUE(a->HasShortCut(kF2));
  EXPECT_FALSE(a->HasShortCut(0x72));
  EXPECT_EQ(a->Hint(), "Save");
  EXPECT_EQ(a->ImageName(), "res>ok");
  TKxActionList list(owner_);
  EXPECT_EQ(list.GetCount(), 0);
  list.Add(a);
  // Adding the same action again is ignored, so the count stays 1.
  list.Add(a);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.FindByShortCut(kF2), a);
  EXPECT_EQ(list.FindByShortCut(0x72), nullptr);
  a->SetName("Save");
  EXPECT_EQ(list.FindByName("Save"), a);
  // The lookup by name is case-sensitive.
  EXPECT_EQ(list.FindByName("save"), nullptr);
  list.Remove(a);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(KxActions, ExecutionSkipsDisabledAndInvisibleActionsAndClearsTheInvoker) {
  std::vector<std::string> ran;
  // Filled inside the handler, because the invoking control is cleared again once the execution is
  // over.
  TControl* seen = nullptr;
  auto handler = [&](const char* name) {
    return [&, name](TObject* sender) {
      ran.push_back(name);
      seen = static_cast<TKxCustomAction*>(sender)->InvokingControl();
    };
  };
  auto* disabled = TKxAction::CreateWithShortCut(owner_, "a", "", kF2, handler("disabled"));
  auto* hidden = TKxAction::CreateWithShortCut(owner_, "b", "", kF2, handler("hidden"));
  auto* live = TKxAction::CreateWithShortCut(owner_, "c", "", kF2, handler("live"));
  disabled->SetEnabled(false);
  hidden->SetVisible(false);
  EXPECT_FALSE(disabled->Execute());
  TKxActionList list(owner_);
  // All three answer to F2, and the two that cannot run come first: the list has to pass over them
  // to reach the live one instead of stopping at the first match.
  list.AddActions({disabled, hidden, live});
  auto* control = reinterpret_cast<TControl*>(owner_);  // only compared, never used
  EXPECT_TRUE(list.ExecuteShortCut(kF2, control));
  EXPECT_EQ(ran, std::vector<std::string>{"live"});
  EXPECT_EQ(seen, control);
  EXPECT_EQ(live->InvokingControl(), nullptr);
  EXPECT_FALSE(list.ExecuteShortCut(kCtrlS, control));
}

TEST_F(KxActions, ListsFollowFreedActionsAndUniqueNames) {
  auto* a = TKxAction::CreateNamedInCategory(owner_, "Open", "File", "Open", "Open a file", "", nullptr);
  auto* b = TKxAction::CreateNamedWithShortCut(owner_, "Open", "Open2", "", kF2, nullptr);
  TKxActionList one(owner_), two(owner_);
  // Uniqueness is set for this list alone; the other one takes its actions without that check.
  one.UniqueNames = true;
  one.Add(a);
  two.AddActions({a, b});
  auto* c = new TKxAction(owner_);
  c->SetName("Other");
  one.Add(c);
  // Has no owner, and the list refuses it, so the test deletes it by hand.
  auto* same = new TKxAction(nullptr);
  same->SetName("Open");
  EXPECT_EQ(MessageOf([&] { one.Add(same); }), "Совпадение имени"_cp);
  EXPECT_EQ(one.GetCount(), 2);
  delete same;
  // One free has to reach both lists: the first keeps only "Other", the second only b.
  a->Free();
  EXPECT_EQ(one.GetCount(), 1);
  EXPECT_EQ(two.GetCount(), 1);
  EXPECT_EQ(two.GetAction(0), b);
  TKxActionList three(owner_);
  three.Assign(two);
  // A list filled by Assign must follow the free as well, not only one filled by Add.
  b->Free();
  EXPECT_EQ(three.GetCount(), 0);
}

TEST_F(KxActions, DisablerAndImageNameNotices) {
  auto* a = new TKxAction(owner_);
  // Both starting states end enabled: deleting the form enables the action and does not bring back
  // an earlier disabled state.
  for (bool before : {true, false}) {
    a->SetEnabled(before);
    auto* form = new TComponent(nullptr);
    // Owned by the form, so deleting the form ends the disabler.
    new TKxActionDisabler(form, a);
    EXPECT_FALSE(a->Enabled());
    delete form;
    EXPECT_TRUE(a->Enabled());
  }
  // A disabler outliving its action does not touch it.
  auto* form = new TComponent(nullptr);
  new TKxActionDisabler(form, a);
  a->Free();
  delete form;

  struct TLink : TKxCustomActionLink {
    using TKxCustomActionLink::TKxCustomActionLink;
    void SetImageName(const std::string& n) override { names.push_back(n); }
    std::vector<std::string> names;
  } link(nullptr);
  auto* b = new TKxAction(owner_);
  int changes = 0;
  b->OnChange = [&](TObject*) { ++changes; };
  link.SetAction(b);
  b->SetImageName("sys>new");
  // The same name again is no change: the link and OnChange each hear one notice for the two
  // calls.
  b->SetImageName("sys>new");
  EXPECT_EQ(link.names, std::vector<std::string>{"sys>new"});
  EXPECT_EQ(changes, 1);
  // The link is a local and goes before b, which lives until the fixture deletes the owner, so
  // they are parted while both exist.
  link.SetAction(nullptr);
}

TEST_F(KxActions, PropertyTableHoldsNameTagAndCategory) {
  const auto& props = TKxAction::StaticClass().Properties();
  for (const char* n : {"Name", "Tag", "Category"}) EXPECT_NE(props.Find(n), nullptr) << n;
  TKxAction a(owner_);
  // Written through the table and read through the getter, which shows that the entry is bound to
  // the action's own category.
  props.Find("Category")->SetStr(a, "Edit");
  EXPECT_EQ(a.Category(), "Edit");
}

}  // namespace
}  // namespace kx
