#pragma once
// A whole object service made of the role fakes: states and objects in memory (fake_obj_states.h), the
// journal in memory (fake_obj_journal.h), a re-execution journal and the control (fake_service_roles.h).
// The optimiser and the reserved operations are the bases'. For tests that need a service as the
// engine owns one; a test of one role holds that role's fake alone.
#include <memory>

#include "objmodel/obj_service.h"
#include "objmodel/test_support/fake_obj_journal.h"
#include "objmodel/test_support/fake_obj_states.h"
#include "objmodel/test_support/fake_service_roles.h"

namespace kx::testing {

class TFakeObjService
    : public TFakeStatesRole<TFakeJournalRole<TFakeReexecRole<TFakeControlRole<TCustomObjService>>>> {
 public:
  explicit TFakeObjService(std::unique_ptr<TObjServParams> params = nullptr) : TFakeStatesRole(std::move(params)) {}
};

}  // namespace kx::testing
