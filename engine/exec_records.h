#pragma once
// Small records the modification wave hands around: the execution point of an incoming functional run
// on a modification record (TFullInExec), the reverse execution point of an outgoing functional
// (TFullOutReverseExec), the incoming impulse the wave builds for each delivery (TFullIncomingImpulse),
// the source a reverse must not visit again (TSkipSource), one element collected for a path recalculation
// (TRecalcElem) and the record of one parameter read (TGetParamDataRec).
//
// None of them owns the record, object or socket it is built on unless said; they live while the wave
// step that made them runs, on the thread of the session.
#include <cstdint>
#include <memory>

#include "engine/incoming_funcs.h"
#include "engine/modify_wave.h"
#include "engine/struct_val.h"
#include "engine/wave_point.h"
#include "objmodel/impulses.h"
#include "objmodel/out_func_records.h"

namespace kx {

class TGetIterator;

// An incoming functional's run on a modification record: object, attribute and element are the
// record's, the functional kind is given.
class TFullInExec : public TInExec {
  KX_CLASS(TFullInExec, TInExec)

 public:
  TFullInExec(TModifyCustom& record, uint8_t funcKind, TIncomingImpulse* impulse, int32_t extra);

  TModifier* GetExecModifier() override;
  TStructVal* GetExecStruct() override { return &record_->Object(); }
  TAttr* GetExecAttr() override { return &record_->Attr(); }
  int32_t GetElemNum() override { return record_->GetElem(); }
  bool GetExecFlag() override { return FullRecalc != 0; }
  // The record's modifier as a list or single-value modifier; none when it is of the other family.
  TListModifier* GetListModifier() override;
  TSingleModifier* GetSingleModifier() override;
  int32_t GetParamIndex() override { return impulse_ ? impulse_->Number : 0; }
  TIncomingImpulse* GetInImpulse() override { return impulse_; }
  int32_t GetExtra() const { return extra_; }
  TModifyCustom& Record() const { return *record_; }

  uint8_t FullRecalc = 0;

 private:
  TModifyCustom* record_;
  TIncomingImpulse* impulse_;
  int32_t extra_;
};

// The reverse execution of an outgoing functional for one modification record.
class TFullOutReverseExec : public TOutReverseExec {
  KX_CLASS(TFullOutReverseExec, TOutReverseExec)

 public:
  explicit TFullOutReverseExec(TModifyCustom& record);
  TModifier* GetModifier() override { return &record_->GetModifier(); }
  // True for a list attribute with element-level outgoing sockets (a socket passing elements through).
  bool GetAttrReverseFlag() override;

 private:
  TModifyCustom* record_;
};

// One incoming impulse of the wave: the object it reaches, its data, the element, the delivered value
// (owned), the parameter index (the impulse number) and the source's data.
class TFullIncomingImpulse : public TIncomingImpulse {
  KX_CLASS(TFullIncomingImpulse, TIncomingImpulse)

 public:
  TFullIncomingImpulse(TStructVal* object, TInImpulseData* data, int32_t element, std::unique_ptr<TValRef> value,
                       int32_t count, const void* sourceData);

  int32_t Element;
  std::unique_ptr<TValRef> Value;
  const void* SourceData;
  TSocket* Socket = nullptr;  // the dependant's socket the impulse arrives through; not owned
};

// The source a reverse execution must not visit again.
struct TSkipSource {
  TStructVal* Object = nullptr;
  int32_t Element = 0;
  int32_t Socket = 0;  // IDS
  // The same socket, element and object address.
  bool Matches(TStructVal& object, int32_t element, int32_t ids) const;
};

// One element collected for a path recalculation or clear.
struct TRecalcElem {
  TRecalcElem(std::unique_ptr<TAtomDataAddr> address, int32_t element, int32_t ida);
  std::unique_ptr<TAtomDataAddr> Address;
  int32_t Element;
  int32_t IDA;
};

// The record of one parameter read of an incoming function, filled by the engine's parameter reader.
class TGetParamDataRec : public TGetParamState {
  KX_CLASS(TGetParamDataRec, TGetParamState)

 public:
  TGetParamDataRec(TStructVal* object, uint8_t funcKind, int32_t element, int32_t ida);
  ~TGetParamDataRec() override;

  // Whether the socket carries the relation flag.
  bool IsBindingSource() override;
  int32_t GetSourceNumber() override { return Counter; }

  TAttr* GetAttr() const { return Wave.GetAttr(); }
  TStructVal* GetObject() const { return Wave.GetObject(); }
  int32_t GetElem() const { return Wave.GetElem(); }
  uint8_t GetFuncKind() const { return Wave.GetFuncKind(); }

  TWavePnt Wave;
  int32_t ParamNumber = 0;
  TSocket* Socket = nullptr;
  uint8_t Kind = 0;
  uint8_t Flag = 0;
  std::unique_ptr<TGetIterator> Iterator;
  std::unique_ptr<TValRef> ValueRef;
  std::unique_ptr<TStructVal> OwnObject;
  int32_t Counter = 0;
  TIncomingImpulse* Impulse = nullptr;
  int32_t Trailing = 0;
};

}  // namespace kx
