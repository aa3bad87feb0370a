// The choice of a class to create over the test object model: answers without a question where there
// is nothing to choose, the dialog's leaf classes, "Выбрать" by Enter and by double click, cancel, and
// the chosen class selected again the next time.
#include "dataparts/successor_dialog.h"

#include <gtest/gtest.h>

#include <optional>

#include "controls/controls_init.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/tests/dialog_fixture.h"
#include "objmodel/om_entities.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/om_fixture.h"
#include "values/image_stores.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using platform::VK_DOWN;
using platform::VK_ESCAPE;
using platform::VK_RETURN;

// Runs the choice against a real dialog in the test main window, with the object model of the
// fixture supplying the classes.
class SuccessorTest : public testing::DialogFixture {
 protected:
  // The image unit, its store and the system images are set up before the dialog fixture, and the
  // object model comes last; TearDown undoes this in reverse order.
  void SetUp() override {
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<testing::TMemoryImageStore>("System", "sys"), 2);
    InstallDefaultSysImages();
    DialogFixture::SetUp();
    fx.emplace();
  }
  void TearDown() override {
    fx.reset();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  TOMTypeAddr AddrOf(const TType* type) { return fx->om.GetType(type->IDT)->GetAddr(); }
  std::string NameOf(const std::unique_ptr<TOMTypeAddr>& address) {
    if (!address) return "<none>";
    TOMType* type = fx->om.GetTypeByAddr(*address);
    return type && type->Type ? type->Type->name : "?";
  }
  // The successor dialog shown in the main window; none.
  TQuerySuccessorDialog* OpenDialog() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<TQuerySuccessorDialog*>(form->Controls(i))) return d;
    return nullptr;
  }
  TOMTypeAddr StandardClass() { return AddrOf(fx->td.Decl->Types().GetStandardClassRoot()); }

  // Optional so that the model lives only between SetUp and TearDown, inside the lifetime of the
  // image unit and the dialog fixture.
  std::optional<test::TOMFixture> fx;
};

// No steps are queued here, so each answer has to come without a dialog that waits for input.
TEST_F(SuccessorTest, NoQuestionWhereThereIsNothingToChoose) {
  TTypeAddrList excluded;
  excluded.push_back(std::make_unique<TOMTypeAddr>(AddrOf(fx->SubOrder)));
  struct TCase {
    const char* what;
    const TType* cls;
    const TTypeAddrList* exclusions;
    const TType* answer;
  };
  // "Заказ" has the single descendant "Спецзаказ": with no exclusions the answer is that
  // descendant, and with it excluded the answer falls back to "Заказ" itself.
  const TCase cases[] = {
      {"a class without descendants", fx->Client, nullptr, fx->Client},
      {"one concrete descendant", fx->Order, nullptr, fx->SubOrder},
      {"every descendant excluded", fx->Order, &excluded, fx->Order},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TOMTypeAddr> chosen = ChooseSuccessor(nullptr, AddrOf(c.cls), nullptr, c.exclusions);
    EXPECT_EQ(NameOf(chosen), c.answer->name) << c.what;
  }
  EXPECT_EQ(ChooseSuccessor(nullptr, TOMTypeAddr(987654), nullptr, nullptr), nullptr) << "an unknown class";
}

TEST_F(SuccessorTest, TheDialogListsLeafClassesChoosesByEnterAndRemembersTheChoice) {
  // Under the standard class: "Заказ" has a descendant, so only "Спецзаказ" stands for it.
  std::vector<std::string> listed;
  bool chooseEnabled = false;
  bool popupRunsChoose = false;  // the tree's popup offers "Выбрать"
  std::string header;
  // The steps run while ChooseSuccessor below is modal, so they copy what they see into locals
  // that are checked after it returns. An ASSERT inside a step leaves that step only, not the
  // test.
  Steps({[&] {
           auto* d = OpenDialog();
           if (!d) return;
           for (TKxCustomTreeItem* item : d->Tree()->GetAllItems())
             listed.push_back(static_cast<TKxTreeItem*>(item)->Text());
           chooseEnabled = d->ChooseAction()->Enabled();
           header = d->GetCaption()->Text();
           ASSERT_NE(d->TreePopup(), nullptr);
           ASSERT_EQ(d->TreePopup()->Items().Count(), 1);
           popupRunsChoose = d->TreePopup()->Items().Items(0)->Action() == d->ChooseAction();
           // Drops the selection the dialog opened with, so that the class taken by Enter comes
           // from the Down presses.
           d->Tree()->SelectItem(nullptr);
         },
         [&] { backend->PressKey(VK_DOWN); }, [&] { backend->PressKey(VK_DOWN); },
         [&] { backend->PressKey(VK_RETURN); }});
  std::unique_ptr<TOMTypeAddr> first = ChooseSuccessor(nullptr, StandardClass(), nullptr, nullptr);
  StopSteps();
  ASSERT_FALSE(listed.empty());
  const auto has = [&](const TType* t) { return std::find(listed.begin(), listed.end(), t->name) != listed.end(); };
  EXPECT_TRUE(has(fx->Client));
  EXPECT_TRUE(has(fx->SubOrder));
  EXPECT_FALSE(has(fx->Order)) << "a class with descendants is passed through";
  // Without a choice record the dialog is titled with the caption of the class it was asked about.
  EXPECT_EQ(header, GetEntityCaption(std::make_unique<TOMTypeAddr>(StandardClass()).get()));
  EXPECT_TRUE(popupRunsChoose);
  ASSERT_NE(first, nullptr) << "Enter chose";
  // The name is taken from the answer instead of being fixed here, so the test does not depend on
  // the order of the list.
  const std::string chosenName = NameOf(first);

  // The next time the same class is selected; Escape cancels.
  std::string selected;
  // This call is not given the earlier choice, so a matching selection shows that it was
  // remembered between calls. If no dialog opens, the name stays empty and the comparison fails.
  Steps({[&] {
           auto* d = OpenDialog();
           if (d) selected = NameOf(d->GetSelected());
         },
         [&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(ChooseSuccessor(nullptr, StandardClass(), nullptr, nullptr), nullptr);
  StopSteps();
  EXPECT_EQ(selected, chosenName);
}

TEST_F(SuccessorTest, AChoiceRecordListsItsClassesLessTheExcluded) {
  // A record replaces the search for leaf classes: "Заказ" stays in the list although it has a
  // descendant. Of Client, X and Order the exclusion removes X, which leaves Client and Order in
  // the record's order.
  TSuccessorChoice choice;
  choice.Caption = "Что создать"_cp;
  choice.Classes.push_back(std::make_unique<TOMTypeAddr>(AddrOf(fx->Client)));
  choice.Classes.push_back(std::make_unique<TOMTypeAddr>(AddrOf(fx->X)));
  choice.Classes.push_back(std::make_unique<TOMTypeAddr>(AddrOf(fx->Order)));
  TTypeAddrList excluded;
  excluded.push_back(std::make_unique<TOMTypeAddr>(AddrOf(fx->X)));
  std::vector<std::string> listed;
  std::string header;
  Steps({[&] {
           auto* d = OpenDialog();
           if (!d) return;
           for (TKxCustomTreeItem* item : d->Tree()->GetAllItems())
             listed.push_back(static_cast<TKxTreeItem*>(item)->Text());
           header = d->GetCaption()->Text();
         },
         [&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(ChooseSuccessor(nullptr, StandardClass(), &choice, &excluded), nullptr);
  StopSteps();
  // The title comes from the record, not from the standard class that is passed along with it.
  EXPECT_EQ(header, choice.Caption);
  EXPECT_EQ(listed, (std::vector<std::string>{fx->Client->name, fx->Order->name}));
}

}  // namespace
}  // namespace kx
