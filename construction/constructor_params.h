#pragma once
// TMetaConstructorParams: the two start-up flags of the metadata constructor that decide how attributes
// receive their value-slot numbers (IDV) when the constructor converts or checks metadata.
//   Idvlock          no IDV conversion or IDV checks, and structure alteration gives new attributes no
//                    IDV;
//   IdvSavePosition  an IDV conversion keeps each attribute's IDA as its IDV.
// The constructor owns its parameters.
#include <memory>

#include "foundation/kx_object.h"

namespace kx {

class TMetaConstructorParams : public TObject {
  KX_CLASS(TMetaConstructorParams, TObject)
 public:
  TMetaConstructorParams(bool idvlock, bool idvSavePosition) : IdvSavePosition(idvSavePosition), Idvlock(idvlock) {}
  // Both flags set: the constructor that computes the cached properties of a declaration other than the
  // current one uses it.
  static std::unique_ptr<TMetaConstructorParams> CreateDefault();
  // From the configuration section "meta": "Idvlock" (default false) and "IdvSavePosition" (default
  // true), each a boolean text.
  static std::unique_ptr<TMetaConstructorParams> CreateFromConfig();

  bool IdvSavePosition;
  bool Idvlock;
};

}  // namespace kx
