// The records a data source reads from its twin or from a form resource, loaded from bytes into data
// sources over the small model of the scenario tests (scenario/tests/ds_pair.h). The first byte picks
// the record, the rest is one cell:
//   0 the selection context list        3 a stored form (field 1 properties, field 2 static links)
//   1 the attribute options (field 15)  4 a batch of the state record from the twin (links in field 5)
//   2 the sorting properties (field 16)
// A refusal is an EKxException and leaves what was there; what is accepted saves to a record that loads
// again and saves to the same bytes.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/obj_container.h"
#include "fuzz/fuzz_support.h"
#include "scenario/data_source.h"
#include "scenario/tests/ds_pair.h"

using namespace kx;

namespace {

std::string CompactBytes(const TCell* record) {
  TObjectPtr copy(CompactObjectCopy(record));
  return std::string(fuzz::CellBytes(copy.get()));
}

void ContextList(const TCell* cell, test::TDSPairFixture& fx) {
  TASCList list;
  TAttrSelectionContext own(&list, fx.Attr(fx.fx.Order, fx.fx.OrderName));
  try {
    list.LoadFromCell(cell);
  } catch (const EKxException&) {
    KX_FUZZ_CHECK(list.GetCount() == 1 && list.Get(1) == &own);
    return;
  }
  TObjectPtr saved(list.Save());
  TASCList again;
  again.LoadFromCell(saved.get());
  KX_FUZZ_CHECK(again.GetCount() == list.GetCount());
  TObjectPtr savedAgain(again.Save());
  KX_FUZZ_CHECK(CompactBytes(saved.get()) == CompactBytes(savedAgain.get()));
}

// Field 15 or 16 of the state record changed by the twin (command 1).
void TwinField(const TCell* cell, uint32_t field, test::TDSPairFixture& fx) {
  auto* ds = fx.NewClient("f", fx.fx.Order);
  ds->AttrOptions().Add(std::make_unique<TDSAttrOption>(fx.Attr(fx.fx.Order, fx.fx.OrderName)));
  ds->AttrOptions().SetChanged(false);
  TObjMaker params;
  const TRouteId id = field;
  TRoutePtr route(MakeRoute(std::span<const TRouteId>(&id, 1)));
  params.SetCell(1, MakeRouteCell(route.get()));
  if (!fuzz::SetParamCell(params, 2, cell)) {
    delete ds;
    return;
  }
  bool accepted = true;
  try {
    ds->State().HandleMessage(kRecordChangeCommand, params, nullptr);
  } catch (const EKxException&) {
    accepted = false;
  }
  if (field == kDSFieldAttrOptions) {
    if (!accepted) {
      KX_FUZZ_CHECK(ds->AttrOptions().GetCount() == 1);
    } else {
      KX_FUZZ_CHECK(!ds->AttrOptions().IsChanged());
      TObjectPtr saved(ds->AttrOptions().Save());
      TDSAttrOptions again;
      again.LoadFromCell(saved.get());
      TObjectPtr savedAgain(again.Save());
      KX_FUZZ_CHECK(CompactBytes(saved.get()) == CompactBytes(savedAgain.get()));
    }
  } else {
    TDSSortingProps sorting;
    try {
      sorting.LoadFromCell(ds->State().GetCell(field));
    } catch (const EKxException&) {
      delete ds;
      return;
    }
    TObjectPtr saved(sorting.Save());
    TDSSortingProps again;
    again.LoadFromCell(saved.get());
    TObjectPtr savedAgain(again.Save());
    KX_FUZZ_CHECK(CompactBytes(saved.get()) == CompactBytes(savedAgain.get()));
  }
  delete ds;
}

void StoredForm(const TCell* cell, test::TDSPairFixture& fx) {
  if (GetCellType(cell) != CELL_OBJECT) return;
  try {
    CheckObjectBlock(cell, GetCellSize(cell));
  } catch (const EKxException&) {
    return;
  }
  auto* ds = fx.NewClient("keep", fx.fx.Order);
  TObjMaker record(CloneCell(cell), true);
  try {
    ds->LoadStored(record);
  } catch (const EKxException& e) {
    if (ds->GetName() != "keep" || ds->MasterLinks().GetCount() != 0) std::fprintf(stderr, "refused: %s\n", e.what());
    KX_FUZZ_CHECK(ds->GetName() == "keep" && ds->MasterLinks().GetCount() == 0);
    delete ds;
    return;
  }
  TObjMaker saved;
  ds->SaveStored(saved);
  auto* again = fx.NewClient("", nullptr);
  again->LoadStored(saved);
  TObjMaker savedAgain;
  again->SaveStored(savedAgain);
  KX_FUZZ_CHECK(CompactBytes(saved.Object()) == CompactBytes(savedAgain.Object()));
  delete again;
  delete ds;
}

// A batch from the twin over a data source with one link: afterwards the link's master is a data source
// of the group or none.
void TwinBatch(const TCell* cell, test::TDSPairFixture& fx) {
  auto* master = fx.NewClient("m", fx.fx.Order);
  auto* ds = fx.NewClient("s", fx.fx.Order);
  TDSLink* link = ds->AddMasterLink(master, nullptr, false);
  TObjMaker params;
  if (!fuzz::SetParamCell(params, 1, cell)) {
    delete ds;
    return;
  }
  try {
    ds->State().HandleMessage(kRecordBatchCommand, params, nullptr);
  } catch (const EKxException&) {
  }
  TCustomDataSource* now = link->GetMaster();
  KX_FUZZ_CHECK(!now || now == fx.client->GetDataSource(now->GetNumber()));
  delete ds;
  delete master;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::TDSPairFixture* fixture = [] {
    fuzz::WorkFolder();
    return new test::TDSPairFixture();
  }();
  if (size < 1) return 0;
  const TCellPtr cell = fuzz::CellFromInput(data + 1, size - 1);
  if (!cell) return 0;
  // A NODE cell alone is no record: its links name cells of a container it is not in.
  if (GetCellType(cell.get()) == CELL_NODE) return 0;
  switch (data[0] % 5) {
    case 0: ContextList(cell.get(), *fixture); break;
    case 1: TwinField(cell.get(), kDSFieldAttrOptions, *fixture); break;
    case 2: TwinField(cell.get(), kDSFieldSortingProps, *fixture); break;
    case 3: StoredForm(cell.get(), *fixture); break;
    default: TwinBatch(cell.get(), *fixture); break;
  }
  // Nobody serves the twins here: what the data sources posted is dropped, so memory stays flat.
  fixture->pair.Client.Sent.clear();
  for (PCell& posted : fixture->pair.Server.Inbox) FreeCell(posted);
  fixture->pair.Server.Inbox.clear();
  return 0;
}
