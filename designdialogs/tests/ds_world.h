#pragma once
// Departments and employees over the design world, with data sources in a form's directory, for the
// tests of the data-source links and dialogs.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "designdialogs/tests/design_world.h"
#include "objmodel/attrs.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/types.h"
#include "scenario/data_source.h"

namespace kx::test {

using kx::testing::AddTestAttr;
using kx::testing::AddTestType;
using kx::testing::InheritAttrs;
using kx::testing::RelationWord;

// Departments and employees:
//   "Отдел": "Название" (строка), "Сотрудники" (the backward end of "Отдел", a list), "Замы" (three
//            references to "Сотрудник"), "Глава" (an embedding of one "Сотрудник"), "Порядок" (a
//            sorting attribute towards "Сотрудник")
//   "Сотрудник": "Отдел" (the direct end), "Фамилия", "Оклад" (строки), "Уволен" (логический)
class DSWorld : public DesignWorld {
 protected:
  void SetUp() override {
    DesignWorld::SetUp();
    TDeclaration& d = *fx->td.Decl;
    TType* stdClass = d.Types().GetStandardClassRoot();
    Dept = AddTestType(d, "Отдел"_cp, tkClass, stdClass);
    InheritAttrs(*Dept, *stdClass);
    Emp = AddTestType(d, "Сотрудник"_cp, tkClass, stdClass);
    InheritAttrs(*Emp, *stdClass);
    DeptName = AddTestAttr(*Dept, "Название"_cp, d.Types().GetStringType());
    DeptEmps = AddTestAttr(*Dept, "Сотрудники"_cp, Emp);
    DeptEmps->X1 = RelationWord(kRelRoleBase, 1, rkSingle, 1);
    DeptEmps->Physic = 0x10;
    Deputies = AddTestAttr(*Dept, "Замы"_cp, Emp);
    Deputies->X1 = RelationWord(kRelRoleBase, 0, rkSingle, 3);
    Head = AddTestAttr(*Dept, "Глава"_cp, Emp);
    Head->X1 = RelationWord(kRelRoleBase, 0, rkEmbedding, 1);
    Order = AddTestAttr(*Dept, "Порядок"_cp, Emp);
    Order->X1 = RelationWord(kRelRoleSorting, 0, rkSingle, 1);
    EmpDept = AddTestAttr(*Emp, "Отдел"_cp, Dept);
    EmpDept->X1 = RelationWord(kRelRoleBase, 0, rkSingle, 1);
    Surname = AddTestAttr(*Emp, "Фамилия"_cp, d.Types().GetStringType());
    Salary = AddTestAttr(*Emp, "Оклад"_cp, d.Types().GetStringType());
    Fired = AddTestAttr(*Emp, "Уволен"_cp, d.Types().GetType(4));
    fx->constructor.Opposite[{Emp->IDT, EmpDept->IDA}] = DeptEmps->IDA;
    fx->constructor.Opposite[{Dept->IDT, DeptEmps->IDA}] = EmpDept->IDA;
  }
  void TearDown() override {
    group.reset();
    sources.clear();
    directory.reset();
    DesignWorld::TearDown();
  }
  // A data source of the class (none: without one) in the directory at the next index.
  TCustomDataSource* AddSource(std::string_view name, const TType* type, bool list) {
    TCustomDataSource* ds = NewGroupSource();
    sources.push_back(ds);
    ds->SetName(name);
    if (type) ds->SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    ds->SetIsList(list);
    ds->SetDirectoryIndex(static_cast<int32_t>(sources.size()));
    ds->SetDirectory(directory.get());
    return ds;
  }
  static std::vector<std::string> AddrTexts(const std::vector<std::unique_ptr<TOMAttrAddr>>& attrs) {
    std::vector<std::string> out;
    for (const auto& a : attrs) out.push_back(std::to_string(a->IDA) + "." + std::to_string(a->Elem));
    return out;
  }
  static std::string AddrText(const TAttr* attr, int32_t elem) {
    return std::to_string(attr->IDA) + "." + std::to_string(elem);
  }
  // A data source of the group (which frees it), so that links find their masters by number.
  TCustomDataSource* NewGroupSource() { return group->CreateDataSource(TCustomDataSource::StaticClass(), 0); }
  TOMType* OM(const TType* type) { return fx->om.GetType(type->IDT); }
  template <class T>
  T* Open() {
    for (int i = form->ControlCount() - 1; i >= 0; --i)
      if (auto* d = dynamic_cast<T*>(form->Controls(i)); d && d->Visible()) return d;
    return nullptr;
  }
  static std::vector<std::string> Column(TKxCustomTreeItem* item, int32_t column) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < item->Items().Count(); ++i)
      out.push_back(static_cast<TKxTreeItem*>(item->Items().GetItem(i))->GetItemValue(column).Text().Text());
    return out;
  }

  TType* Dept = nullptr;
  TType* Emp = nullptr;
  TAttr *DeptName = nullptr, *DeptEmps = nullptr, *Deputies = nullptr, *Head = nullptr, *Order = nullptr;
  TAttr *EmpDept = nullptr, *Surname = nullptr, *Salary = nullptr, *Fired = nullptr;
  std::unique_ptr<TDSDirectory> directory = std::make_unique<TDSDirectory>();
  std::unique_ptr<TDSGroup> group = std::make_unique<TDSGroup>(nullptr);
  std::vector<TCustomDataSource*> sources;
};

}  // namespace kx::test
