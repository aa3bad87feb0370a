#pragma once
// The stored model the list benchmarks share: clients named "K000000".. kept by a catalog in a plain list
// (IDA 5) and in a list sorted by name (IDA 6), the sorting declared through the test constructor.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "objmodel/om_addresses.h"
#include "objmodel/tests/test_constructor.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "values/physics.h"

namespace kx::bench {

inline constexpr int32_t kClientNameIda = 5, kCatalogListIda = 5, kCatalogSortedIda = 6;

inline std::string CatalogClientName(uint32_t k) {
  char text[16];
  std::snprintf(text, sizeof text, "K%06u", k);
  return text;
}

struct TClientCatalogModel {
  TType* client = nullptr;
  TType* catalog = nullptr;
};

// Adds the client class (with its name) and the catalog class (with both lists) to the declaration,
// and the sorting by name to the test constructor.
inline TClientCatalogModel AddClientCatalogModel(testing::TTestDeclaration& d, testing::TTestConstructor& constructor) {
  TTypes& types = d.Decl->Types();
  TType* stdClass = types.GetStandardClassRoot();
  TClientCatalogModel m;
  m.client = testing::AddTestType(*d.Decl, "Клиент"_cp, tkClass, stdClass);
  testing::InheritAttrs(*m.client, *stdClass);
  testing::AddTestAttr(*m.client, "Имя"_cp, types.GetStringType());
  m.catalog = testing::AddTestType(*d.Decl, "Каталог"_cp, tkClass, stdClass);
  testing::InheritAttrs(*m.catalog, *stdClass);
  testing::AddTestAttr(*m.catalog, "Клиенты"_cp, m.client)->Physic = PhysElementList2Outside;
  TAttr* sorted = testing::AddTestAttr(*m.catalog, "ПоИмени"_cp, m.client);
  sorted->Physic = PhysElementList2Outside;
  sorted->KeyType = types.GetStringType();
  TSortingInfo byName;
  byName.KeyClass = m.client;
  byName.KeyAttr = m.client->GetAttr(kClientNameIda);
  byName.SortingAttr = sorted;
  constructor.Sortings[{m.catalog->IDT, kCatalogListIda, kClientNameIda, 0}] = byName;
  return m;
}

inline void WriteCatalogAtom(TStructValEx& view, int32_t ida, std::unique_ptr<TAtomValue> atom) {
  TAtomVal value(std::move(atom), nullptr);
  view.WriteValue(ida, 0, &value);
}

// Stores catalog `catalogIdo` with `count` clients, objects firstIdo.., named by their position 0..count-1
// and put in both lists, 10,000 clients a modify session.
inline void FillClientCatalog(TTransactionEngine& engine, const TClientCatalogModel& m, uint32_t catalogIdo,
                              uint32_t firstIdo, uint32_t count) {
  constexpr uint32_t kPerSession = 10000;
  testing::ModifyIn(engine, [&] {
    std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(m.catalog, catalogIdo);
    WriteCatalogAtom(*view, kIdaType, std::make_unique<TAtomFloat>(m.catalog->IDT));
  });
  for (uint32_t from = 0; from < count; from += kPerSession) {
    testing::ModifyIn(engine, [&] {
      std::unique_ptr<TStructValEx> owner = TStructValEx::CreateById(catalogIdo);
      std::unique_ptr<TCustomVal> plainValue = owner->GetAttrVal(kCatalogListIda, 0);
      std::unique_ptr<TCustomVal> sortedValue = owner->GetAttrVal(kCatalogSortedIda, 0);
      auto& plain = dynamic_cast<TListVal&>(*plainValue);
      auto& sorted = dynamic_cast<TListVal&>(*sortedValue);
      for (uint32_t k = from; k < std::min(count, from + kPerSession); ++k) {
        const uint32_t ido = firstIdo + k;
        std::unique_ptr<TStructValEx> view = TStructValEx::CreateNewObject(m.client, ido);
        WriteCatalogAtom(*view, kIdaType, std::make_unique<TAtomFloat>(m.client->IDT));
        WriteCatalogAtom(*view, kClientNameIda, std::make_unique<TAtomString>(CatalogClientName(k)));
        const auto address = TAtomDataAddr::CreateForObject(ido);
        plain.Insert(nullptr, *address);
        TAtomString key(CatalogClientName(k));
        sorted.Insert(&key, *address);
      }
      owner->WriteValue(kCatalogListIda, 0, &plain);
      owner->WriteValue(kCatalogSortedIda, 0, &sorted);
    });
  }
}

}  // namespace kx::bench
