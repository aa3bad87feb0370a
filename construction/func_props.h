#pragma once
// TFuncProps: a detached description of a functional attached to an attribute or a socket: the
// registration index of its class in the functional registry's list for its kind (objmodel/func_manager.h)
// and copies of its parameter values. Attribute and socket property sets (construction/decl_props.h)
// own one per functional; metadata construction compares it with the declaration (SameAs) and turns it
// back into the functional object the declaration keeps (MakeFunc).
//
// Registration index: a functional's class is looked up in the list of its family (incoming, outgoing,
// source); 0 means no functional, or a class the registry does not know. A functional of an unknown
// class (the substitute the declaration keeper reads for it) is remembered by LoadFrom, so that storing
// the set back keeps it instead of dropping it; choosing another functional replaces it.
//
// Parameter values are numbered from 1; a position may hold no value. The set owns its values.
// A functional given to LoadFrom or SameAs must be a concrete functional (TFuncEx); any other object is a
// programming error and raises EKxException naming both classes.
#include <cstdint>
#include <memory>

#include "foundation/kx_object.h"
#include "values/atoms.h"

namespace kx {

class TFunctional;

class TFuncProps : public TObject {
  KX_CLASS(TFuncProps, TObject)
 public:
  // FuncIndex 0 and no parameters.
  TFuncProps() = default;
  ~TFuncProps() override;
  TFuncProps(const TFuncProps&) = delete;
  TFuncProps& operator=(const TFuncProps&) = delete;

  // A copy of the index, of every value and of a remembered unknown functional.
  std::unique_ptr<TFuncProps> Clone() const;

  void ClearParams() { Params_.clear(); }
  int32_t GetParamCount() const { return static_cast<int32_t>(Params_.size()); }
  // The value at a position (none when the position holds none); a position outside 1..count raises
  // "TIndexList.CheckIndex: неверный индекс".
  const TAtomValue* GetParam(int32_t position) const;
  // Grows the list to the position when needed and puts the value there (taken over; none allowed). A
  // position below 1 raises the index error.
  void SetParam(int32_t position, std::unique_ptr<TAtomValue> value);
  // Frees the held values and takes the given ones (position n is element n - 1).
  void SetParamList(TAtomList params) { Params_ = std::move(params); }

  // The incoming functional class registered under FuncIndex; none for 0 or an index beyond the list.
  const TClassInfo* GetFuncClass() const;

  // Clears the parameters; none gives FuncIndex 0; otherwise FuncIndex becomes the functional's
  // registration index and the parameters copies of its values in order.
  void LoadFrom(const TFunctional* func);
  // With none: FuncIndex is 0. Otherwise the functional's registration index is FuncIndex, it has as
  // many parameters as the set and each value equals the set's (two missing values are equal; values
  // of different classes are not).
  bool SameAs(const TFunctional* func) const;
  // The functional object to put into the declaration in place of `existing` (kind 0 incoming, 1
  // outgoing, 2 source). FuncIndex 0 gives none, unless the set was loaded from a functional of an
  // unknown class: then `existing` when it is still such a functional of that class, else a copy of the
  // remembered one. The existing functional is reused when its registration index is FuncIndex;
  // otherwise a new one is made through the registry. Then parameters 1 to n of the answer take the
  // set's values (n: the smaller of the set's and the functional's counts). The answer is `existing`
  // or a new object that the caller hands to the entity's setter (which frees the old one). A value the
  // functional's class refuses raises "значение не может быть установлено свойтсву"; a new object is
  // then freed and `existing` may have taken the values before it.
  TFunctional* MakeFunc(TFunctional* existing, int kind) const;

  int32_t FuncIndex = 0;

 private:
  TAtomList Params_;
  // A functional of a class the registry does not know, as LoadFrom met it.
  std::unique_ptr<TFunctional> Unknown_;
};

// Copies FuncIndex and a copy of each value of the description into the target, after clearing the
// target's values.
void CopyFuncProps(TFuncProps& target, const TFuncProps& description);

// The registration index of a functional in the list of its family (incoming, outgoing, source; a
// functional of none of them is looked up in the three lists in that order); 0 for none, a class the
// registry does not know, or a substitute (which keeps the name of such a class).
int32_t FuncRegistrationIndex(const TFunctional* func);

}  // namespace kx
