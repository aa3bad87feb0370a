#pragma once
// The design dialogs over the test object model (scenario/tests/om_fixture.h) in a headless main window
// with the system images, the configuration store and the library's dialogs installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "controls/kx_tree.h"
#include "controls/tests/dialog_fixture.h"
#include "designdialogs/designdialogs_library.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_load_options.h"
#include "scenario/tests/om_fixture.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::test {

class DesignWorld : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<kx::testing::TMemoryImageStore>("System", "sys"), 2);
    InstallDefaultSysImages();
    DialogFixture::SetUp();
    StartFormLoadOptionsUnit();
    fx.emplace();
    StartDesignDialogs();
  }
  void TearDown() override {
    EndDesignDialogs();
    fx.reset();
    EndFormLoadOptionsUnit();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  TKxTree* NewTree() {
    auto* tree = new TKxTree(form);
    tree->SetParent(desktop);
    tree->SetBounds(0, 0, 300, 400);
    return tree;
  }
  TOMTypeAddr AddrOf(const TType* type) { return TOMTypeAddr(type->IDT); }
  TOMAttrAddr AttrAddr(const TType* type, const TAttr* attr, int32_t elem = 0) {
    return TOMAttrAddr(type->IDT, attr->IDA, elem);
  }
  // Owned copies of texts (the Windows-1251 literals are views).
  static std::vector<std::string> Strings(std::initializer_list<std::string_view> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
  }
  // The texts of the item list, in order.
  static std::vector<std::string> Texts(TKxTreeItemList& items) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < items.Count(); ++i)
      if (auto* item = dynamic_cast<TKxTreeItem*>(items.GetItem(i))) texts.push_back(item->Text());
    return texts;
  }
  // The item of the list bound to the address; none.
  static TKxCustomTreeItem* ItemOf(TKxTreeItemList& items, const TOMAddr& address) {
    for (int32_t i = 0; i < items.Count(); ++i) {
      const TOMAddr* bound = GetControlEntityAddr(items.GetItem(i));
      if (bound && TCustomValue::IsEqual(bound, &address)) {
        const auto* a = dynamic_cast<const TOMAttrAddr*>(bound);
        const auto* b = dynamic_cast<const TOMAttrAddr*>(&address);
        if (!a || !b || a->Elem == b->Elem) return items.GetItem(i);
      }
    }
    return nullptr;
  }
  // A form of the class through the outward model; its address.
  TOMFormAddr NewForm(const TType* type, std::string_view name, TFormType formType, TFormKind kind) {
    return *CreateClassForm(*fx->om.GetType(type->IDT), name, formType, kind);
  }

  std::optional<TOMFixture> fx;
};

}  // namespace kx::test
