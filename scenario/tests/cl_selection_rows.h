#pragma once
// Reading a client data source's last selection in the tests: the object of an address, the objects of
// the rows, and a row's text for a context, read locally; and the raw data of a string value as a
// selection holds it (what SetValueAt takes).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/cl_data_source.h"

namespace kx::testing {

struct ClSelectionRows {
  static uint32_t Id(const TOMDObjAddr* address) {
    return address && address->IsValid() ? address->DataAddr().GetObjectID() : 0;
  }
  // The objects of the rows of the client's last selection.
  static std::vector<uint32_t> Rows(TClDataSource* ds) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < ds->Selection().GetRowCount(); ++i) ids.push_back(Id(ds->Selection().GetRow(i).Main().GetAddr()));
    return ids;
  }
  // The text the row holds for the context, read locally.
  static std::string RowText(TClDataSource* ds, TAttrSelectionContext& context, int32_t row) {
    TAtomVal value(std::make_unique<TAtomString>(""), nullptr);
    ds->ReadValueAt(context, row, value);
    return value.GetText();
  }
  static std::string DSNetRaw(std::string_view text) {
    TAtomString atom(text);
    return std::string(static_cast<const char*>(TAtomValue::GetDataPtr(&atom)),
                       static_cast<size_t>(TAtomValue::GetDataSize(&atom)));
  }
};

}  // namespace kx::testing
