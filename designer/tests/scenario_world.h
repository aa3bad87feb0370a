#pragma once
// The scenario conversion's test world: a small model with form resources, old form records holding old
// form addresses, and helpers that read the converted files back.
//
//   32 "Персона"    forms 1 "Карточка", 2 "Список", 3 "Старая" (marked deleted); default forms: edit 1,
//                   list 2
//   33 "Сотрудник"  form 1 redefined ("Карточка сотрудника"), 2 and 3 inherited, 4 "Отчёт" of its own
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "designer/old_form_store.h"
#include "designer/scenario_convert.h"
#include "foundation/obj_container.h"
#include "objmodel/om_addresses.h"
#include "objmodel/tests/test_declaration.h"
#include "values/typed_values.h"

namespace kx::testing {

struct TScenarioWorld {
  TTestDeclaration Model;
  TResource* Card = nullptr;      // 32.1
  TResource* List = nullptr;      // 32.2
  TResource* Old = nullptr;       // 32.3, deleted
  TResource* EmpCard = nullptr;   // 33.1, redefined
  TResource* Report = nullptr;    // 33.4

  TScenarioWorld() {
    RegisterOMAddrClasses();
    Card = AddForm(*Model.Person, "Карточка"_cp, 1);
    List = AddForm(*Model.Person, "Список"_cp, 2);
    Old = AddForm(*Model.Person, "Старая"_cp, 1);
    Old->Deleted = true;
    Model.Person->FormModify = Card;
    Model.Person->FormList = List;
    EmpCard = new TResource(Model.Decl.get());
    EmpCard->name = "Карточка сотрудника"_cp;
    EmpCard->Value1 = 1;
    Model.Employee->Resources().Add(TResourceRec{rrsRedefined, EmpCard});
    Model.Employee->Resources().Add(TResourceRec{rrsInherited, List});
    Model.Employee->Resources().Add(TResourceRec{rrsInherited, Old});
    Report = AddForm(*Model.Employee, "Отчёт"_cp, 2);
  }
  const TDeclaration& Decl() const { return *Model.Decl; }

  static TResource* AddForm(TType& type, std::string_view name, uint8_t formType) {
    auto* r = new TResource(type.GetDeclaration());
    r->name = name;
    r->Value1 = formType;
    r->Value2 = 1;
    type.Resources().Add(TResourceRec{rrsBase, r});
    return r;
  }
};

// A form record: field 1 its name, fields 2.. the given values as value cells.
inline TObjectPtr FormRecord(std::string_view name, const std::vector<const TCustomValue*>& values = {}) {
  TObjMaker m;
  m.SetStr(1, name);
  uint32_t n = 2;
  for (const TCustomValue* v : values) m.SetCell(n++, TCustomValue::SaveToCell(v));
  return TObjectPtr(m.ExtractObject(true));
}

inline std::string CellText(const TCell* cell) {
  return cell ? std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)) : std::string();
}

// Every file of a folder tree with its bytes.
inline std::map<std::string, std::string> FolderBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().lexically_relative(folder).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

}  // namespace kx::testing
