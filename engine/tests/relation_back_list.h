#pragma once
// The list end of a relation kept from its single end, as a relation's back connection keeps it: a change
// of an object's reference (taken from the old object in the unset phase, given to the new one in the
// reset phase) travels through a transport socket to the list of the referenced object, which takes the
// referencing object out or in. For test models made by hand, whose relations the constructor did not
// build.
#include <memory>

#include "engine/incoming_funcs.h"
#include "engine/socket_wave.h"
#include "engine/struct_val.h"
#include "objmodel/attrs.h"
#include "objmodel/functional.h"
#include "objmodel/impulses.h"
#include "objmodel/modifiers.h"
#include "objmodel/tests/test_declaration.h"
#include "values/atoms.h"

namespace kx::testing {

// The calculating functional of the list end: the impulse's source is the referencing object.
class TRelationBackList : public TListIncomingFunc {
  KX_CLASS(TRelationBackList, TListIncomingFunc)
 public:
  void CalcResult(TInExec& rec, uint8_t) override {
    TIncomingImpulse* impulse = rec.GetInImpulse();
    auto* data = impulse ? dynamic_cast<TURDataIID*>(impulse->Data) : nullptr;
    auto* source = impulse ? dynamic_cast<TStructValEx*>(impulse->Struct) : nullptr;
    if (!data || !source || !source->GetAddr()) return;
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(source->GetAddr()->GetObjectID());
    if (data->EventCode == wpUnset)
      RemoveOne(rec, nullptr, address.get(), false);
    else
      AddOne(rec, nullptr, address.get(), true);
  }
};

// Wires `single` (a reference of its owner class) to `list` (the list of the referenced class holding the
// referencing objects): the list computes itself from the reference's changes.
inline void WireRelationBackList(TAttr& single, TAttr& list) {
  list.SetCalcFunc(new TRelationBackList);
  TSocket* in = AddTestSocket(list);
  in->Kind = skMain;
  in->Vector = svIn;
  in->FuncKind = kCalcFunc;
  in->FuncParam = 1;
  TSocket* carry = AddTestSocket(single);
  carry->Kind = skTrpSet;
  carry->Vector = svOut;
  carry->SetOption(kSocketOptEmitUnset, true);
  carry->SetOption(kSocketOptEmitReset, true);
  carry->SetA = &list;
  carry->SetS = in;
  single.SortSockets();
  list.SortSockets();
}

}  // namespace kx::testing
