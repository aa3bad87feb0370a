#pragma once
// What the conversion's crash test (storage/tests/convertor_crash_test.cpp) and its writer
// (tools/kx_convertor_writer.cpp) share: the service parameters the conversion takes its bank store's
// geometry from.
#include <memory>

#include "objmodel/obj_service.h"

namespace kx::convertor_crash {

inline std::unique_ptr<TObjServParams> CrashParams() {
  auto p = CreateObjServParams();
  p->ClusterSize = 64;
  p->ClustersPerBank = 1024;
  p->RollbackPointFrequency = 0;
  return p;
}

}  // namespace kx::convertor_crash
