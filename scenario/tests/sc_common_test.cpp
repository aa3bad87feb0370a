// The design action's kinds set and creation, the form-load request and the user-kind conversion.
#include "scenario/sc_common.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/errors.h"
#include "objmodel/om_addresses.h"
#include "platform/tests/error_text.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

class DesignActionTest : public ::testing::Test {
 protected:
  // The component owns the actions made in a test, so deleting it frees them too; the tests never
  // delete an action themselves.
  ~DesignActionTest() override { delete plugin; }
  TComponent* plugin = new TComponent(nullptr);
};

TEST_F(DesignActionTest, TheKindsSetChoosesTheEntityKindsThatShowTheAction) {
  struct Case {
    uint8_t kinds;
    std::vector<int32_t> shown;  // of the kinds -1..9
  };
  // Bit k of the set stands for kind k. For example 14 = 2 + 4 + 8 gives kinds 1, 2 and 3, and 129
  // = 1 + 128 gives kinds 0 and 7.
  const Case cases[] = {
      {4, {2}},
      {14, {1, 2, 3}},
      {0, {}},
      {255, {0, 1, 2, 3, 4, 5, 6, 7}},  // kinds above 7 never, whatever the set
      {129, {0, 7}},
  };
  for (const Case& c : cases) {
    auto* action = TDesignAction::CreateNamed(plugin, c.kinds, "", "A", "", "", nullptr, 0);
    std::vector<int32_t> shown;
    // The range runs past both ends of the eight bits, so a kind that cannot be a bit number must
    // be turned away rather than used in a shift.
    for (int32_t kind = -1; kind <= 9; ++kind)
      if (action->IsShownForKind(kind)) shown.push_back(kind);
    EXPECT_EQ(shown, c.shown) << "kinds " << int{c.kinds};
  }
}

TEST_F(DesignActionTest, CreateNamedSetsEveryFieldAndTheOwnerFreesTheAction) {
  int ran = 0;
  auto* action = TDesignAction::CreateNamed(plugin, 16, "PlaceTreeAction", "Разместить дерево"_cp, "Подсказка"_cp,
                                            "tree", [&](TObject*) { ++ran; }, 0x4000 | 'T');
  EXPECT_EQ(action->Owner(), plugin);
  EXPECT_EQ(plugin->FindComponent("PlaceTreeAction"), action);
  EXPECT_EQ(action->Kinds(), 16);
  EXPECT_EQ(action->Caption(), "Разместить дерево"_cp);
  EXPECT_EQ(action->Hint(), "Подсказка"_cp);
  EXPECT_EQ(action->ImageName(), "tree");
  EXPECT_EQ(action->ShortCut(), 0x4000 | 'T');
  EXPECT_TRUE(action->Execute());
  EXPECT_EQ(ran, 1);
  // A name the plugin already uses refuses the second action and keeps none of it.
  EXPECT_EQ(MessageOf([&] { TDesignAction::CreateNamed(plugin, 1, "PlaceTreeAction", "B", "", "", nullptr, 0); }),
            "Компонент с именем PlaceTreeAction уже существует"_cp);
  // Only the first action remains: the second was already being built for this owner when its name
  // was refused, and it must not stay behind as a nameless component.
  EXPECT_EQ(plugin->ComponentCount(), 1);
}

TEST(FormLoadParamsTest, StartsAtTheDefaultPositionAndOwnsItsFormAddress) {
  RegisterOMAddrClasses();
  TFormLoadParams params;
  EXPECT_EQ(params.Position, kDefaultFormPosition);
  EXPECT_EQ(params.Value(), nullptr);
  EXPECT_EQ(params.ResultEntity, nullptr);
  // Ownership passes in with the unique_ptr, so Value() returns a pointer that lasts only until
  // the next SetValue or the end of the params.
  params.SetValue(std::make_unique<TOMFormAddr>(40, NewGUID()));
  params.SetValue(std::make_unique<TOMFormAddr>(41, NewGUID()));  // the first is freed (leak checkers see it)
  ASSERT_NE(params.Value(), nullptr);
  EXPECT_EQ(static_cast<TOMFormAddr*>(params.Value())->IDT, 41);
}

TEST(UserKindTest, EachKindGivesItsStarterModeAndOthersRaiseTheCaseError) {
  // Kinds 1 and 3 trade places while 0 and 2 map to themselves, so the kind cannot be used
  // directly as the mode.
  const std::pair<int32_t, int32_t> table[] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}};
  for (auto [kind, mode] : table) EXPECT_EQ(UserKindToStartMode(kind), mode) << kind;
  // Values on both sides of the table must raise rather than fall back to a mode. The message ends
  // with the type name spelled exactly as here.
  for (int32_t kind : {-1, 4, 255}) {
    EXPECT_EQ(MessageOf([&] { UserKindToStartMode(kind); }), std::string(kCaseOutOfRangePrefix) + "AUSerKind")
        << kind;
  }
}

}  // namespace
}  // namespace kx
