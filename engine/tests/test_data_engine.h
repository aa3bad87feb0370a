#pragma once
// TTestDataEngine: a data engine for the session tests: actions run on the block's action stack (the
// base), and an object is stamped by rewriting its header in the session's write state. The tests run it
// over the fake object service of the test-support library (objmodel/test_support/fake_obj_service.h).
#include <cstring>
#include <memory>

#include "engine/data_engine.h"
#include "engine/session_context.h"
#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "objmodel/obj_headers.h"
#include "objmodel/test_support/fake_obj_service.h"
#include "objmodel/tests/test_views.h"
#include "platform/byte_order.h"

namespace kx::testing {

// A data engine for the session tests: the base runs actions; a stamp rewrites the object's header in
// the session's write state (a missing object is made with an empty header first).
class TTestDataEngine : public TDataEngine {
 public:
  int32_t ExchangeObjectStamp(TStructVal& object, int32_t actionId, double time, int32_t user) override {
    const uint32_t id = dynamic_cast<test::TTestStructVal&>(object).Id();
    auto* state = dynamic_cast<TCustomWriteState2*>(ThreadContext->GetState());
    if (!state) RaiseKxError("stamp outside a write state");
    std::unique_ptr<TObjAccess2> access = state->ObjGet(id);
    PObject container = access->GetObject() ? CompactObjectCopy(access->GetObject()) : CreateObjectWithHeader(nullptr);
    uint8_t* header = GetObjHeader(container);
    EncodeFixed32(header, id);
    const auto previous = static_cast<int32_t>(DecodeFixed32(header + 16));
    EncodeFixed32(header + 16, static_cast<uint32_t>(actionId));
    uint64_t bits = 0;
    std::memcpy(&bits, &time, 8);
    EncodeFixed64(header + 20, bits);
    EncodeFixed32(header + 12, static_cast<uint32_t>(user));
    state->ObjPut(id, container);
    return previous;
  }
};

}  // namespace kx::testing
