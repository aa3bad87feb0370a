/*
 * Implements a data part that yields no value; its one active job is to keep a signal connection
 * on the current data source and turn each selection that arrives there into ValueChanged.
 */
#include "dataparts/dp_list_value.h"

#include "dataparts/dp_calc.h"
#include "objmodel/signals.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"

namespace kx {

std::unique_ptr<TAtomVal> TDPListValue::CreateValue() { return nullptr; }

void TDPListValue::KindCaption(std::string& text) const { text = kListValueKindCaption; }

void TDPListValue::KindDescription(std::string& text) const { text = kCalcKindDescription; }

void TDPListValue::DataSourceChanged(TClDataSource* old) {
  TCustomDataPart::DataSourceChanged(old);
  const TSignalMethod method = SignalMethod<&TDPListValue::SelectionArrived>(this);
  // The old connection goes before the new one, so a replaced source no longer triggers
  // ValueChanged.
  if (HasConnections()) Connections()->DisconnectMethod(method);
  if (GetDataSource()) Connections()->Connect(&GetDataSource()->SelectionArrivedSignal(), method);
}

void TDPListValue::SelectionArrived(platform::TComponent*, void*) { ValueChanged(); }

}  // namespace kx
