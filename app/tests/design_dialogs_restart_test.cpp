// What the class and attribute dialogs change in a designer's session outlives it: a class made with its
// naming attribute and key, an attribute added to it and an ancestor given to it are in the keeper's
// metadata file once the session ends, and a new start of the engine on the same folder shows them all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/starter_session.h"
#include "controls/check_box.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/type_combos.h"
#include "engine/data_starter.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_routes.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"

namespace kx {
namespace {

class DesignDialogsRestart : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    app_ = std::make_unique<TClientApplication>(nullptr);
    app_->Initialize();
    StartDesigner();
  }
  // A local designer's session on the starter's folder: the engine starts and loads the keeper's file.
  void StartDesigner() {
    app_->StartSession(true, {"designer", "830517", 2});
    backend_->RunUntilIdle();
    session_ = dynamic_cast<TClientSession*>(app_->GetClientSession());
    ASSERT_NE(session_, nullptr);
    ASSERT_TRUE(DataStarter() && DataStarter()->IsStarted());
  }
  platform::TWinControl* Host() const { return app_->MainForm(); }
  static TType* ClassNamed(std::string_view name) {
    return GetOMGlobal().Declaration()->Types().FindByName(name);
  }
  // A plain class under the superclass through the creation dialog, with its naming attribute.
  int32_t CreateClass(std::string_view name, std::string_view attr, bool key) {
    auto* d = new TOMClassCreateDialog(nullptr);
    d->SetParent(Host());
    d->Kind = ckClass;
    d->SetParentAddr(std::make_unique<TOMTypeAddr>(kIdtSuperclass));
    d->FirstShow();
    d->NameEdit()->Text().SetText(name);
    d->CreateAttrBox()->SetChecked(true);
    d->AttrNameEdit()->Text().SetText(attr);
    d->PrimaryKeyBox()->SetChecked(key);
    d->Apply();
    const int32_t idt = d->CreatedAddr() ? d->CreatedAddr()->IDT : 0;
    d->Free();
    return idt;
  }
  // Runs the step while the next modal run waits (a 10 ms tick of the headless clock).
  void WhileModal(std::function<void()> step, const std::function<void()>& open) {
    backend_->SetAutoAdvance(true);
    bool done = false;
    const uint32_t timer = platform::Application->AddTimer(10, [&] {
      if (!done) {
        done = true;
        step();
      }
    });
    open();
    platform::Application->RemoveTimer(timer);
  }
  template <class T>
  T* OpenDialog() const {
    for (int i = Host()->ControlCount() - 1; i >= 0; --i)
      if (auto* d = dynamic_cast<T*>(Host()->Controls(i))) return d;
    return nullptr;
  }
};

TEST_F(DesignDialogsRestart, AClassItsAttributeAndItsAncestorSurviveANewStart) {
  const int32_t client = CreateClass("Клиент"_cp, "Наименование"_cp, true);
  const int32_t party = CreateClass("Контрагент"_cp, "ИНН"_cp, false);
  ASSERT_NE(client, 0);
  ASSERT_NE(party, 0);

  // An attribute of the number type through the attribute dialog.
  auto* attr = new TOMAttrCreateDialog(nullptr);
  attr->SetParent(Host());
  attr->SetTypeAddr(std::make_unique<TOMTypeAddr>(client));
  attr->FirstShow();
  const TOMTypeAddr number(kIdtNumber);
  TypeComboSelectAddr(*attr->TypeCombo(), &number);
  attr->NameEdit()->Text().SetText("Кредит"_cp);
  attr->Apply();
  ASSERT_NE(attr->CreatedAddr(), nullptr);
  attr->Free();

  // "Контрагент" becomes an ancestor of "Клиент" at once, through the properties dialog's action.
  auto* props = new TOMClassPropsDialog(nullptr);
  props->SetParent(Host());
  props->SetTypeAddr(std::make_unique<TOMTypeAddr>(client));
  props->FirstShow();
  WhileModal(
      [&] {
        auto* select = OpenDialog<TKxTypeHierarchySelectDialog>();
        ASSERT_NE(select, nullptr);
        select->SelectType(TOMTypeAddr(party));
        select->DialogAction(TKxCustomDialog::daOk)->Execute();
      },
      [&] { props->AncestorAction(TOMClassPropsDialog::aaAdd)->Execute(); });
  props->Free();
  ASSERT_TRUE(ClassNamed("Клиент"_cp)->Ancestors.Contains(ClassNamed("Контрагент"_cp)));

  app_->StopSession();
  ASSERT_FALSE(DataStarter() && DataStarter()->IsStarted()) << "the engine stopped";
  // The keeper's file holds all of it.
  TFileMetaDeclKeeper keeper(MetaFileOfMode(kStarterModeLocal));
  const std::unique_ptr<TDeclaration> file = keeper.Load();
  ASSERT_NE(file, nullptr);
  const TType* filed = file->Types().FindByName("Клиент"_cp);
  ASSERT_NE(filed, nullptr);
  EXPECT_NE(filed->FindAttrByName("Кредит"_cp), nullptr);
  EXPECT_NE(filed->FindAttrByName("ИНН"_cp), nullptr);

  // A new start of the engine on the same folder.
  StartDesigner();

  TType* made = ClassNamed("Клиент"_cp);
  TType* ancestor = ClassNamed("Контрагент"_cp);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(ancestor, nullptr);
  TAttr* naming = made->FindAttrByName("Наименование"_cp);
  ASSERT_NE(naming, nullptr);
  EXPECT_EQ(made->NameAttr, naming);
  EXPECT_EQ(made->PrimaryAttr, naming);
  const TAttr* credit = made->FindAttrByName("Кредит"_cp);
  ASSERT_NE(credit, nullptr);
  EXPECT_EQ(credit->GetValueType()->IDT, kIdtNumber);
  EXPECT_TRUE(made->Ancestors.Contains(ancestor));
  EXPECT_NE(made->FindAttrByName("ИНН"_cp), nullptr) << "the ancestor's attribute is inherited";
}

}  // namespace
}  // namespace kx
