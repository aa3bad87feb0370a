/*
 * Turns a key value into the address of one element of a master object's list. FindByKeyValue runs
 * a TKeySearch made for that single call: Run checks the request, walks to the list, picks a
 * sorted variant through FindSortingListAttr if there is one, and hands the list view to
 * SortedSearch or Scan. Both return their result through Answer, which also writes ExactFound into
 * the caller's request. The search moves the list view's current position as it goes, so keys and
 * addresses must be read before the next move.
 */
#include "scenario/key_search.h"

#include <optional>
#include <string>

#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/reg_expr.h"
#include "foundation/string_tools.h"
#include "foundation/utilities.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/om_addresses.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "values/atoms.h"
#include "values/path_atoms.h"

namespace kx {

const TAttr* FindSortingListAttr(const TType& master, const TAttr& list, const TAttr* key, const TAttr* second) {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  if (!constructor) return nullptr;
  // A list that is itself a sorting needs no key, so this test comes before the one that gives up
  // when both key and second are missing.
  if (constructor->IsSortingAttr(list)) return &list;
  if (!key && !second) return nullptr;
  TSortingInfo info;
  if (!constructor->FindSorting(master.IDT, list, key, second, info)) return nullptr;
  if (info.SortingAttr) return master.GetAttr(info.SortingAttr->IDA);
  // Reached when a sorting was found but names no attribute of its own. The master's attributes
  // are then searched for a sorting whose base is this list; without a key, the first such
  // attribute is taken.
  for (TAttr* attr = nullptr; master.NextAttr(attr);) {
    if (!constructor->IsSortingAttr(*attr)) continue;
    const TAttr* base = constructor->GetSortingBaseAttr(master.IDT, *attr);
    const TAttr* sortKey = constructor->GetSortingKeyAttr(master.IDT, *attr);
    if (base && base->IDA == list.IDA && (!key || (sortKey && sortKey->IDA == key->IDA))) return attr;
  }
  return nullptr;
}

namespace {

inline constexpr std::string_view kKeySearchIncomplete = "Поиск по ключу: не заданы объект, список, ключ или значение"_cp;
inline constexpr std::string_view kKeySearchNoList = "Поиск по ключу: атрибут не является списком"_cp;

// Values of different classes are unequal even when they read alike, so a text "5" does not match
// a number 5; a missing value equals nothing.
bool KsEqual(const TAtomValue* a, const TAtomValue* b) {
  return a && b && &a->ClassType() == &b->ClassType() && a->IsEqual(b);
}

// Walks the address's steps from the view; false when a step cannot be taken.
bool KsWalkSteps(TStructValEx& view, const TOMAttrAddr& address) {
  // The view itself moves. After a failure it stays at the last step taken, so callers drop it
  // instead of reading on.
  for (const TOMStep& step : address.Path) {
    if (!view.GetAttr(step.IDA) || !view.CanStep(step.IDA, step.Elem)) return false;
    view.StepInto(step.IDA, step.Elem);
  }
  return true;
}

// Holds the request by reference, so it must not outlive it. Run sets keyClass_ and pattern_
// before the search methods read them.
class TKeySearch {
 public:
  explicit TKeySearch(TKeySearchRequest& request) : request_(request) {}

  std::unique_ptr<TAtomDataAddr> Run() {
    TKeySearchRequest& r = request_;
    if (!r.MasterObject || !r.ListAttr || !r.KeyAttr || !r.KeyValue) RaiseKxError(kKeySearchIncomplete);
    // Cleared so that a reused request does not carry the result of an earlier search.
    r.ExactFound = false;
    TDeclaration& declaration = SessionDeclaration();
    // May be none. A sorted list can still be searched then, since it supplies its own keys, but a
    // scan of an unsorted list skips every element.
    keyClass_ = declaration.GetTypeOrNone(r.KeyAttr->IDT);
    std::unique_ptr<TStructValEx> master = TStructValEx::CreateByAddr(*r.MasterObject);
    // A path that cannot be walked counts as "not found", while a path that ends at something
    // other than a list is an error.
    if (!KsWalkSteps(*master, *r.ListAttr)) return nullptr;
    const TAttr* list = master->GetAttr(r.ListAttr->IDA);
    if (!list || !list->IsList() || !master->Type) RaiseKxError(kKeySearchNoList);
    const TAttr* key = keyClass_ ? keyClass_->GetAttr(r.KeyAttr->IDA) : nullptr;
    const TAttr* second = nullptr;
    if (r.SortAttr)
      if (const TType* sortClass = declaration.GetTypeOrNone(r.SortAttr->IDT)) second = sortClass->GetAttr(r.SortAttr->IDA);
    const TAttr* sorted = FindSortingListAttr(*master->Type, *list, key, second);

    const auto* text = dynamic_cast<const TAtomString*>(r.KeyValue);
    if (text && text->GetValue().find('*') != std::string::npos) {
      searchText_ = text->GetValue();
      // The closing "$" ties the pattern to the end of the key: "ab*c" accepts "abxc" but not
      // "abcd".
      pattern_.emplace(WildcardToRegExpr(searchText_) + "$");
    }
    // Elem belongs to the list's own address, so a sorting attribute is read at element 0. The
    // view below points into this value and lives only as long as it does.
    std::unique_ptr<TCustomVal> value = master->GetAttrVal((sorted ? sorted : list)->IDA, sorted ? 0 : r.ListAttr->Elem);
    auto* view = dynamic_cast<TListVal*>(value.get());
    if (!view) RaiseKxError(kKeySearchNoList);
    // A wildcard cannot use the ordered lookup, but its scan still benefits from a sorted list by
    // taking the keys straight from it.
    if (!pattern_ && sorted) return SortedSearch(*view);
    return Scan(*view, sorted != nullptr);
  }

 private:
  bool Accepts(const TAtomDataAddr& address) {
    if (!request_.CandidateTest) return true;
    std::unique_ptr<TStructValEx> candidate = TStructValEx::CreateByAddr(address);
    return request_.CandidateTest(*candidate);
  }

  static const TAtomDataAddr* AddressOf(TListVal& list) { return dynamic_cast<const TAtomDataAddr*>(list.GetData()); }

  // Object ID 0 means no object and leaves ExactFound false. The address is cloned because the
  // answer has to outlive the list view.
  std::unique_ptr<TAtomDataAddr> Answer(const TAtomDataAddr* address, bool exact) {
    if (!address || address->GetObjectID() == 0) return nullptr;
    request_.ExactFound = exact;
    return CloneAtomDataAddr(address);
  }

  std::unique_ptr<TAtomDataAddr> SortedSearch(TListVal& list) {
    const int32_t count = list.Count();
    if (count == 0) return nullptr;
    list.Find(0, request_.KeyValue, nullptr);
    // The lookup may end past the last element: with 5 elements, position 5 becomes 4.
    if (list.GetPosition() >= count) list.SetPosition(count - 1);
    const int32_t found = list.GetPosition();
    if (request_.PreferExact) {
      // Equal keys may repeat, so a refused candidate does not end the search. With keys 3, 5, 5,
      // 7, a key of 5 and the position on the first 5, both are tried and 7 stops the loop.
      do {
        const TAtomValue* elementKey = list.GetKey();
        // Keys are ordered: past the equal keys nothing can match any more.
        if (!elementKey || TAtomValue::Compare(elementKey, request_.KeyValue) == 2) break;
        const TAtomDataAddr* address = AddressOf(list);
        if (KsEqual(elementKey, request_.KeyValue) && address && Accepts(*address)) return Answer(address, true);
      } while (MoveListValNext(list));
    } else if (request_.CandidateTest) {
      // Walks forward from the position found and takes the first object the test accepts, without
      // comparing keys.
      do {
        const TAtomDataAddr* address = AddressOf(list);
        if (address && address->GetObjectID() != 0 && Accepts(*address)) return Answer(address, false);
      } while (MoveListValNext(list));
      return nullptr;
    }
    list.SetPosition(found);
    return Answer(AddressOf(list), false);
  }

  // The key of the current element: the sorted key, else the key attribute's value in the element
  // object (none for an element of another class or whose steps cannot be walked).
  std::unique_ptr<TAtomValue> ElementKey(TListVal& list, bool sorted, const TAtomDataAddr& address) {
    if (sorted) return TAtomValue::Clone(list.GetKey());
    std::unique_ptr<TStructValEx> element = TStructValEx::CreateByAddr(address);
    if (!element->Type || !keyClass_ || !element->Type->InheritsFrom(keyClass_)) return nullptr;
    if (!KsWalkSteps(*element, *request_.KeyAttr) || !element->GetAttr(request_.KeyAttr->IDA)) return nullptr;
    std::unique_ptr<TCustomVal> value = element->GetAttrVal(request_.KeyAttr->IDA, request_.KeyAttr->Elem);
    // Cloned because the attribute value that holds it is freed on return.
    return TAtomValue::Clone(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value.get())));
  }

  std::unique_ptr<TAtomDataAddr> Scan(TListVal& list, bool sorted) {
    if (list.Count() == 0) return nullptr;
    list.First();
    do {
      const TAtomDataAddr* address = AddressOf(list);
      // In a do-while loop, continue still evaluates the condition, so the list moves on to the
      // next element.
      if (!address || address->GetObjectID() == 0) continue;
      std::unique_ptr<TAtomValue> key = ElementKey(list, sorted, *address);
      if (!key) continue;
      bool match = false;
      bool exact = false;
      if (pattern_) {
        // A key without a value is matched as empty text rather than skipped.
        const std::string keyText = key->IsEmpty() ? std::string() : key->GetText();
        match = pattern_->Exec(keyText);
        exact = match && SameText(keyText, searchText_);
      } else {
        match = exact = KsEqual(key.get(), request_.KeyValue);
      }
      // The candidate test comes last because it opens a view of the object, which is needed only
      // for keys that match.
      if (!match || !Accepts(*address)) continue;
      if (!request_.PreferExact) return Answer(address, false);
      if (exact) return Answer(address, true);
    } while (MoveListValNext(list));
    return nullptr;
  }

  TKeySearchRequest& request_;
  const TType* keyClass_ = nullptr;
  std::string searchText_;
  std::optional<TRegExpr> pattern_;
};

}  // namespace

std::unique_ptr<TAtomDataAddr> FindByKeyValue(TKeySearchRequest& request) { return TKeySearch(request).Run(); }

}  // namespace kx
