/*
 * Exercises routes, zero-terminated id arrays whose count and capacity sit in a word just before
 * the first id. Tests build routes from lists, spans or null, change them in place, then compare
 * count, text form and a walk to the terminator, so that count and terminator are seen to agree.
 * Calls that may move the block update the caller's variable or return the new pointer. Raw routes
 * are released with FreeRoute, the others through TRoutePtr.
 */
#include "foundation/routes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/errors.h"

namespace kx {
namespace {

std::vector<TRouteId> Walk(TConstRoute r) {
  // Walks to the terminator, as code that ignores the count does.
  std::vector<TRouteId> ids;
  for (TConstRoute p = r; *p; ++p) ids.push_back(*p);
  return ids;
}

TEST(Routes, BlockLayoutHasCapacityCountIdsAndTerminator) {
  TRoutePtr r(MakeRoute({1, 2, 3}));
  uint32_t words[5];
  // Starts one word before the ids: header, three ids and terminator make five words, the 20 bytes
  // checked below.
  std::memcpy(words, r.get() - 1, sizeof words);
  EXPECT_EQ(words[0], 0x00030003u);  // capacity 3, count 3
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[3], 3u);
  EXPECT_EQ(words[4], 0u);
  EXPECT_EQ(GetRouteByteSize(r.get()), 20u);
  EXPECT_EQ(GetRouteByteSize(nullptr), 0u);
}

TEST(Routes, AppendGrowsCapacityByTheGrowthRule) {
  TRoute r = AllocRoute(0);
  std::vector<uint32_t> capacities;
  for (TRouteId id = 1; id <= 120; ++id) {
    RouteAppend(r, id);
    if (capacities.empty() || capacities.back() != GetRouteCapacity(r)) capacities.push_back(GetRouteCapacity(r));
  }
  // The steps are +4 up to 12, then +16 up to 76, then a quarter rounded down: 76 + 19 = 95, 95 +
  // 23 = 118, 118 + 29 = 147.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
  EXPECT_EQ(GetRouteLength(r), 120u);
  EXPECT_EQ(Walk(r).size(), 120u);
  // Growing by a larger step jumps the rule's steps in one reallocation.
  TRoute s = EnsureRouteCapacity(AllocRoute(0), 13);
  EXPECT_EQ(GetRouteCapacity(s), 28u);
  FreeRoute(s);
  FreeRoute(r);
  EXPECT_EQ(r, nullptr);
}

TEST(Routes, TextForm) {
  struct Case {
    std::vector<TRouteId> ids;
    const char* text;
  } cases[] = {
      {{1, 2, 3}, "1.2.3"},
      {{static_cast<TRouteId>(-5)}, "-5"},
      {{}, ""},
      {{0x7FFFFFFF, 0x80000000u}, "2147483647.-2147483648"},
  };
  for (const auto& c : cases) {
    TRoutePtr r(MakeRoute(std::span<const TRouteId>(c.ids)));
    // Ids are unsigned but print as signed, so 0x80000000 comes out as -2147483648.
    EXPECT_EQ(RouteToText(r.get()), c.text);
  }
  EXPECT_EQ(RouteToText(nullptr), "");
}

TEST(Routes, DropConcatAndSetLastKeepTheTerminator) {
  TRoute r = MakeRoute({1, 2, 3});
  RouteDropLast(r, 2);
  TRoutePtr five(MakeRoute({5}));
  RouteConcat(r, five.get());
  // The block still had room for three ids, so without a new terminator after 5 the walk could run
  // on into the old 3.
  EXPECT_EQ(Walk(r), (std::vector<TRouteId>{1, 5}));
  EXPECT_EQ(RouteToText(r), "1.5");
  RouteDropLast(r, 10);
  EXPECT_EQ(GetRouteLength(r), 0u);
  FreeRoute(r);

  TRoute s = MakeRoute({1, 2, 3});
  // Storing 0 as the last id removes it, so the later 9 replaces 2, not 3.
  SetRouteLast(s, 0);
  EXPECT_EQ(Walk(s), (std::vector<TRouteId>{1, 2}));
  SetRouteLast(s, 9);
  EXPECT_EQ(RouteToText(s), "1.9");
  EXPECT_EQ(GetRouteLast(s), 9u);
  FreeRoute(s);

  TRoute e = AllocRoute(0);
  SetRouteLast(e, 0);
  SetRouteLast(e, 7);
  EXPECT_EQ(GetRouteLength(e), 0u);
  EXPECT_EQ(GetRouteLast(e), 0u);
  EXPECT_EQ(GetRouteLast(nullptr), 0u);

  TRoute none = nullptr;
  RouteConcat(none, five.get());
  EXPECT_EQ(RouteToText(none), "5");
  // Growing the target may move the block that the source also points to; the old ids must still
  // be copied.
  RouteConcat(none, none);  // a route joined to itself
  EXPECT_EQ(RouteToText(none), "5.5");
  FreeRoute(none);
  FreeRoute(e);
}

TEST(Routes, SetRouteLengthAddsZeroIdsAndShrinks) {
  TRoute r = SetRouteLength(nullptr, 3);
  EXPECT_EQ(GetRouteCapacity(r), 3u);
  EXPECT_EQ(GetRouteLength(r), 3u);
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[3], 0u);
  r[0] = 4, r[1] = 5, r[2] = 6;
  r = SetRouteLength(r, 1);
  EXPECT_EQ(Walk(r), (std::vector<TRouteId>{4}));
  r = SetRouteLength(r, 2);
  EXPECT_EQ(r[1], 0u);  // grown ids are 0 until the caller writes them
  FreeRoute(r);
}

TEST(Routes, EqualityPrefixAndSubRoute) {
  TRoutePtr a(MakeRoute({1, 2})), b(MakeRoute({1, 2, 7})), one(MakeRoute({1})), empty(AllocRoute(5));
  // Null and an empty route both have length 0, yet they do not compare equal.
  EXPECT_FALSE(RoutesEqual(nullptr, empty.get()));
  EXPECT_TRUE(RoutesEqual(nullptr, nullptr));
  EXPECT_TRUE(RoutesEqual(empty.get(), EmptyRoute()));  // capacity does not matter
  EXPECT_FALSE(RoutesEqual(a.get(), b.get()));
  TRoutePtr a2(CopyRoute(b.get()));
  RouteDropLast(a2.get(), 1);
  EXPECT_TRUE(RoutesEqual(a.get(), a2.get()));
  EXPECT_TRUE(RouteIsPrefixOf(a.get(), b.get()));
  EXPECT_FALSE(RouteIsPrefixOf(a.get(), one.get()));
  EXPECT_TRUE(RouteIsPrefixOf(empty.get(), a.get()));

  TRoutePtr src(MakeRoute({4, 5, 6}));
  // A start equal to the length gives an empty, non-null route; one past that raises.
  TRoutePtr sub1(SubRoute(src.get(), 1)), sub3(SubRoute(src.get(), 3));
  EXPECT_EQ(RouteToText(sub1.get()), "5.6");
  EXPECT_EQ(GetRouteCapacity(sub1.get()), 2u);
  EXPECT_EQ(GetRouteLength(sub3.get()), 0u);
  EXPECT_NE(sub3.get(), nullptr);
  EXPECT_THROW(SubRoute(src.get(), 4), EKxException);
  EXPECT_EQ(CopyRoute(nullptr), nullptr);
}

TEST(Routes, SharedEmptyRouteIsNeverFreed) {
  TRoute r = const_cast<TRoute>(EmptyRoute());
  FreeRoute(r);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(GetRouteLength(EmptyRoute()), 0u);
  EXPECT_EQ(EmptyRoute()[0], 0u);
}

TEST(Routes, LengthIsLimitedTo65535Ids) {
  TRoute r = SetRouteLength(nullptr, 65535);
  EXPECT_EQ(GetRouteLength(r), 65535u);
  // The count has 16 bits in the header, so 65535 is the limit; a refused append leaves the route
  // unchanged.
  EXPECT_THROW(RouteAppend(r, 1), EKxException);
  EXPECT_EQ(GetRouteLength(r), 65535u);
  FreeRoute(r);
  std::vector<TRouteId> many(65536, 1);
  EXPECT_THROW(MakeRoute(std::span<const TRouteId>(many)), EKxException);
}

}  // namespace
}  // namespace kx
