/*
 * Evaluates, copies and prints condition trees. A list reaches its children through
 * EvaluateCondition, ConditionText and CloneCondition, which call back into the child's virtual
 * methods, so nested lists recurse. Negation and missing conditions are dealt with in those
 * functions, leaving Check and GetText to give the plain, un-negated result.
 */
#include "foundation/conditions.h"

#include <typeinfo>

#include "foundation/errors.h"
#include "foundation/index_list.h"

namespace kx {

std::string TCndCustom::GetText() const { return "CUSTOM"; }

void TCndCustom::Assign(const TCndCustom& other) { not_ = other.not_; }

bool EvaluateCondition(TCndCustom* condition, void* context, bool defaultValue) {
  if (condition == nullptr) return defaultValue;
  const bool r = condition->Check(context);
  return condition->IsNot() ? !r : r;
}

std::string ConditionText(const TCndCustom* condition) {
  if (condition == nullptr) return "nil";
  return condition->IsNot() ? "NOT " + condition->GetText() : condition->GetText();
}

TCndCustom* CloneCondition(const TCndCustom& condition) {
  std::unique_ptr<TObject> made(condition.ClassType().CreatePlain());
  auto* clone = dynamic_cast<TCndCustom*>(made.get());
  // A class without its own KX_CLASS would report its parent's class here and yield a parent
  // object; comparing the dynamic types catches that.
  if (clone == nullptr || typeid(*clone) != typeid(condition))
    RaiseAlgorithmError(std::string("CloneCondition: ") + typeid(condition).name());
  // made still owns the object here, so an Assign that raises does not leak it.
  clone->Assign(condition);
  made.release();
  return clone;
}

int32_t TCndList::Add(TCndCustom* condition, bool negated) {
  // Holds the condition until the list has taken it, so a failure while creating or growing the
  // list frees it.
  std::unique_ptr<TCndCustom> owned(condition);
  if (condition != nullptr) condition->SetNot(negated);
  if (!items_) items_ = std::make_unique<TIndexList>(okObjects);
  const int32_t index = items_->Add(static_cast<TObject*>(condition));
  owned.release();
  return index;
}

TCndCustom* TCndList::GetItem(int32_t index) const {
  if (!items_) RaiseBadListIndex();
  return items_->GetItemAs<TCndCustom>(index);
}

bool TCndList::Check(void* context) {
  // This precedes the switch, so an empty OR list is true as well, and its operation is not
  // checked.
  if (GetCount() == 0) return true;
  switch (operation_) {
    case opAnd:
      for (int32_t i = 1; i <= GetCount(); ++i)
        if (!EvaluateCondition(GetItem(i), context, true)) return false;
      return true;
    case opOr:
      // A missing child counts as true, which is neutral under AND but decides an OR: nil OR false
      // gives true.
      for (int32_t i = 1; i <= GetCount(); ++i)
        if (EvaluateCondition(GetItem(i), context, true)) return true;
      return false;
    default:
      RaiseCaseOutOfRange("Operation");
  }
}

void TCndList::Assign(const TCndCustom& other) {
  // Appending to the list being read would raise its count on every pass, and the loop would never
  // end.
  if (&other == this) return;
  TCndCustom::Assign(other);
  const auto* list = dynamic_cast<const TCndList*>(&other);
  if (list == nullptr) return;
  operation_ = list->operation_;
  // Conditions already held stay in front: assigning a list of 2 to one holding 3 leaves 5.
  for (int32_t i = 1; i <= list->GetCount(); ++i) {
    const TCndCustom* c = list->GetItem(i);
    if (c == nullptr) {
      Add(nullptr);
      continue;
    }
    TCndCustom* clone = CloneCondition(*c);
    // Add overwrites the flag with its argument, false by default, so the cloned negation has to
    // be passed again.
    Add(clone, clone->IsNot());
  }
}

std::string TCndList::GetText() const {
  if (!items_) return "(nil)";
  std::string s;
  for (int32_t i = 1; i <= GetCount(); ++i) {
    if (i > 1) {
      switch (operation_) {
        case opAnd: s += " AND"; break;
        case opOr: s += " OR"; break;
        default: RaiseCaseOutOfRange("Operation");
      }
    }
    s += " [" + ConditionText(GetItem(i)) + "]";
  }
  return "(" + s + ")";
}

}  // namespace kx
