// The key search over the catalog of the selector's model: its clients 200 "Иванов", 201 "Иваненко",
// 202 "Петров" and 203 "Smith" in a plain list and in a list sorted by name.
#include "scenario/key_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/reg_expr.h"
#include "objmodel/om_addresses.h"
#include "scenario/tests/rvs_model.h"

namespace kx::testing {
namespace {

class KeySearch : public ::testing::Test {
 protected:
  TRvsModel m;
  TOMAttrAddr plainList{0, kCatalogClients, 0};
  TOMAttrAddr sortedList{0, kCatalogByName, 0};
  TOMAttrAddr name{0, kClientName, 0};
  TOMAttrAddr noSorting{0, kClientRegion, 0};  // a second attribute no sorting has: the list is scanned

  KeySearch() {
    plainList.IDT = sortedList.IDT = m.d.Catalog->IDT;
    name.IDT = noSorting.IDT = m.d.Client->IDT;
  }

public:
  enum class TWay { Sorted, Scan, SortingList };
  struct TAnswer {
    uint32_t Ido;
    bool Exact;
    bool operator==(const TAnswer&) const = default;
  };

protected:
  TAnswer Find(std::string_view key, TWay way, bool preferExact, uint32_t refused = 0) {
    const auto master = TRvsModel::Addr(kCatalog);
    TAtomString value(key);
    TKeySearchRequest request;
    request.MasterObject = master.get();
    request.ListAttr = way == TWay::SortingList ? &sortedList : &plainList;
    request.KeyAttr = &name;
    request.KeyValue = &value;
    request.SortAttr = way == TWay::Scan ? &noSorting : nullptr;
    request.PreferExact = preferExact;
    if (refused)
      request.CandidateTest = [refused](TStructValEx& candidate) { return candidate.GetAddr()->GetObjectID() != refused; };
    TAnswer answer{};
    m.Read([&] {
      std::unique_ptr<TAtomDataAddr> found = FindByKeyValue(request);
      answer = {found ? found->GetObjectID() : 0, request.ExactFound};
    });
    return answer;
  }
};

std::ostream& operator<<(std::ostream& os, const KeySearch::TAnswer& a) {
  return os << "{" << a.Ido << (a.Exact ? ", exact}" : "}");
}

TEST_F(KeySearch, FindsByWildcardExactKeyAndNearestPosition) {
  struct TCase {
    const char* Key;  // UTF-8
    TWay Way;
    bool PreferExact;
    uint32_t Refused;
    TAnswer Expected;
  };
  const TCase cases[] = {
      // Wildcards: the first object in list order whose key starts so, ignoring case; Cyrillic too.
      {"ива*", TWay::Scan, false, 0, {kClient1, false}},
      {"ИВАНЕ*", TWay::Sorted, false, 0, {kClient2, false}},
      {"smi*", TWay::Sorted, false, 0, {kVip, false}},
      {"*ов", TWay::Scan, false, 0, {kClient1, false}},
      {"ива*", TWay::Scan, false, kClient1, {kClient2, false}},  // a refused match is skipped
      {"пет*", TWay::Scan, true, 0, {0, false}},               // no key equals the text itself
      {"?ет*", TWay::Scan, false, 0, {0, false}},              // "?" is only itself
      {"Иван.*", TWay::Scan, false, 0, {0, false}},            // so is "."
      // Equal keys.
      {"Петров", TWay::Scan, false, 0, {kClient3, false}},
      {"Петров", TWay::Scan, true, 0, {kClient3, true}},
      {"Петров", TWay::Sorted, true, 0, {kClient3, true}},
      {"Петров", TWay::SortingList, true, 0, {kClient3, true}},
      {"Иваненко", TWay::Sorted, true, kClient2, {kClient2, false}},  // the exact one refused: the found position
      // No equal key: a sorted search answers the object at the found position, a scan nothing.
      {"Иванж", TWay::Sorted, true, 0, {kClient1, false}},
      {"Иванж", TWay::Sorted, false, 0, {kClient1, false}},
      {"Иванж", TWay::SortingList, false, 0, {kClient1, false}},
      {"Иванж", TWay::Scan, true, 0, {0, false}},
      {"Иванж", TWay::Scan, false, 0, {0, false}},
      {"Яковлев", TWay::Sorted, false, 0, {kClient3, false}},  // past the last key: the last element
      // Without PreferExact the candidate test takes the first element it accepts from there on.
      {"Иванов", TWay::Sorted, false, kClient1, {kClient3, false}},
  };
  for (const TCase& c : cases) {
    const std::string key = FromUtf8(c.Key);
    EXPECT_EQ(Find(key, c.Way, c.PreferExact, c.Refused), c.Expected)
        << c.Key << " way " << static_cast<int>(c.Way) << (c.PreferExact ? " exact" : "");
  }
}

TEST_F(KeySearch, AMatcherLimitRaisesInsteadOfAnsweringNotFound) {
  // A name that makes the wildcard's expression backtrack past the matcher's limit.
  m.Modify([&] {
    std::unique_ptr<TStructValEx> client = TRvsModel::New(m.d.Client, 204);
    TRvsModel::SetText(*client, kClientName, "1" + std::string(40, '0') + "2");
    TRvsModel::AddToList(*TRvsModel::View(kCatalog), kCatalogClients, 204);
  });
  std::string key;
  for (int i = 0; i < 12; ++i) key += "*0";
  key += "*1";
  EXPECT_THROW(Find(key, TWay::Scan, false), ERegExpr);
}

TEST_F(KeySearch, AnIncompleteRequestOrAListlessAttributeRaises) {
  TKeySearchRequest empty;
  m.Read([&] { EXPECT_THROW(FindByKeyValue(empty), EKxException); });
  const auto master = TRvsModel::Addr(kCatalog);
  TAtomString value("x");
  TOMAttrAddr notAList{m.d.Catalog->IDT, kIdaSuperObject, 0};
  TKeySearchRequest request;
  request.MasterObject = master.get();
  request.ListAttr = &notAList;
  request.KeyAttr = &name;
  request.KeyValue = &value;
  m.Read([&] { EXPECT_THROW(FindByKeyValue(request), EKxException); });
}

}  // namespace
}  // namespace kx::testing
