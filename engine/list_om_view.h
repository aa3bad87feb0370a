#pragma once
// TListValOMView: a list view as the script runtime's list of stored data (TOMListView of
// script_runtime/script_values.h, held by TValueListOM): the count, a walk from the first element, a move to
// a position and the current element's data atom. The runtime only reads through it.
//
// Ownership: the view owns the list view it presents; like the list view it is used by one thread and
// must not outlive the session the list view works in.
#include <memory>
#include <string>

#include "script_runtime/script_values.h"
#include "objmodel/value_views.h"

namespace kx {

class TListValOMView : public TOMListView {
  KX_CLASS(TListValOMView, TOMListView)

 public:
  explicit TListValOMView(std::unique_ptr<TListVal> list) : list_(std::move(list)) {}

  int32_t GetCount() override { return list_->Count(); }
  // First on a list with elements; false for an empty one.
  bool MoveFirst() override;
  // One step on (strict): false at the last element.
  bool MoveNext() override { return MoveListValNext(*list_, true); }
  void MoveTo(int32_t index) override { list_->SetPosition(index); }
  const TAtomValue* CurrentAtom() override { return list_->GetData(); }
  // The name of the list's element type (empty without one).
  std::string ElementClassName() const override;

  TListVal& List() const { return *list_; }

 private:
  std::unique_ptr<TListVal> list_;
};

}  // namespace kx
