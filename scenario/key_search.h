#pragma once
// The key search: finds the object in a master object's list whose key attribute has a value, for the
// server data source's search command and the reference choosing.
//
// A text key containing "*" is a wildcard: it is turned into an anchored, case-insensitive regular
// expression by WildcardToRegExpr (every character but "*" escaped, so the user's text is never taken
// as an expression) and the list is scanned. Any other key is looked up in a sorted list when the list
// is itself a sorting attribute or a sorting of it by the key exists (the list's own key search), and
// otherwise scanned, comparing values.
//
// Runs in the caller's data session through the engine's object and list views. The regular
// expression raises when the matcher hits a limit; that never answers "not found".
#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

class TAtomValue;
class TAtomDataAddr;
class TOMAttrAddr;
class TStructValEx;
class TAttr;
class TType;

struct TKeySearchRequest {
  // Answers whether the candidate may be answered (optional); the caller's data travels in the closure.
  std::function<bool(TStructValEx& candidate)> CandidateTest;
  const TAtomDataAddr* MasterObject = nullptr;  // the object whose list is searched
  const TOMAttrAddr* ListAttr = nullptr;        // the master's list attribute (steps from the master, IDA)
  const TOMAttrAddr* KeyAttr = nullptr;         // the key attribute (its class, steps from an element, IDA)
  const TAtomValue* KeyValue = nullptr;
  const TOMAttrAddr* SortAttr = nullptr;  // optional second attribute of the sorting
  bool PreferExact = false;
  bool ExactFound = false;  // set by the search
};

// The list that keeps the master's list ordered by the key: the list itself when it is a sorting
// attribute, else the sorting attribute of a sorting of the list by the key (and the second attribute);
// none when there is none (or no metadata constructor is published).
const TAttr* FindSortingListAttr(const TType& master, const TAttr& list, const TAttr* key, const TAttr* second);

// The address of the object found, or none. The request's ExactFound is set when an equal key was
// answered. A request without master, list, key attribute or key value raises.
std::unique_ptr<TAtomDataAddr> FindByKeyValue(TKeySearchRequest& request);

}  // namespace kx
