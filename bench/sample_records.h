#pragma once
// The sample records several benchmark programs share, so that their figures speak of the same bytes.
#include <cstdint>

#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"

namespace kx::bench {

// 1000 nested records of 100 fields set by route: 100,000 leaf cells, every fourth a STR.
inline constexpr uint32_t kRecordOuter = 1000;
inline constexpr uint32_t kRecordInner = 100;

inline PObject BuildRouteRecord() {
  PObject obj = CreateObjectCell(0);
  TRoute r = MakeRoute({1, 1});
  for (uint32_t i = 1; i <= kRecordOuter; ++i) {
    r[0] = i;
    for (uint32_t j = 1; j <= kRecordInner; ++j) {
      r[1] = j;
      SetObjectCell(obj, r, j % 4 ? MakeIntCell(static_cast<int32_t>(i * j)) : MakeStrCell("field text"));
    }
  }
  FreeRoute(r);
  return obj;
}

// A TObjMaker record of 10,000 fields: 100 groups whose fields 1..100 alternate INT, STR and a
// two-field nested record.
inline constexpr int kMakerGroups = 100;
inline constexpr int kMakerPerGroup = 100;

inline void BuildMakerRecord(TObjMaker& m) {
  for (int g = 1; g <= kMakerGroups; ++g) {
    m.Enter(g);
    for (int f = 1; f <= kMakerPerGroup; ++f) {
      switch (f % 3) {
        case 0: m.SetInt(f, g * 1000 + f); break;
        case 1: m.SetStr(f, "field text"); break;
        default:
          m.Enter(f);
          m.SetInt(1, f);
          m.SetBool(2, true);
          m.Leave();
      }
    }
    m.Leave();
  }
}

}  // namespace kx::bench
