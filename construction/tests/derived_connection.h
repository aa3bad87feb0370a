#pragma once
// The wiring both the derived-attribute tests and the price benchmark build through the constructor:
// a multiplicative calculation on `result` of class `line`, its parameter 1 fed by the line's own
// `quantity` and by `price` read through the line's reference `ref` (whose back list is `lines`).
#include <cstdint>
#include <memory>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "functionals/in_num_funcs.h"
#include "objmodel/meta_routes.h"

namespace kx::testing {

inline void ConnectProductThroughReference(TMetaConstructor& c, int32_t line, int32_t result, int32_t quantity,
                                           int32_t price, int32_t ref, int32_t lines) {
  c.SetInFunc(line, result, kCalcFunc, &TInFunc_NumMultiplicative::StaticClass());
  c.CreateConnection(0, line, kCalcFunc, nullptr, nullptr, false, 0, 0, quantity, false, 1, 0, result);
  auto connection = TCustomSource::CreateNew<TConnection>(&c);
  connection->SetTargetAddr(std::make_unique<TElemAddr>(line, result, 0));
  connection->FuncKind = kCalcFunc;
  connection->ParamNo = 1;
  connection->Activity = 0;
  auto route = TMetaRoute::CreateTo(price, 0, 0, false);
  route->Path.AddStep(ref, 0, 0, false, 0, 0, false);
  route->Path.GetItem(1).BackIDA = lines;
  connection->SetMainRoute(std::move(route));
  connection->Apply();
}

}  // namespace kx::testing
