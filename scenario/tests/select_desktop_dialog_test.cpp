// The desktop selection dialog over a small object model: only the superclass's own desktop forms,
// the allowed-GUID filter, OK only with a selection, Enter and a double click as OK, and "Selected"
// kept between runs.
#include "scenario/select_desktop_dialog.h"

#include <gtest/gtest.h>

#include <optional>

#include "controls/controls_init.h"
#include "controls/kx_tree.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/utilities.h"
#include "objmodel/om_forms.h"
#include "scenario/entity_addresses.h"
#include "scenario/login_dialog_prompts.h"
#include "scenario/tests/om_fixture.h"
#include "values/image_stores.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using namespace kx::platform;

// Runs the desktop selection dialog modally in a headless window over a model of five forms, two
// of which are desktops of the superclass itself. A test queues its key presses and clicks with
// Steps before the modal call, because that call returns only once a step has closed the dialog.
// State that matters during the show is copied out by a step and checked afterwards. The last test
// reaches the dialog through the login prompt instead of creating it.
class SelectDesktopTest : public testing::DialogFixture {
 protected:
  void SetUp() override {
    // The items' icons come from the "sys" store.
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<testing::TMemoryImageStore>("System", "sys"), 2);
    InstallDefaultSysImages();
    DialogFixture::SetUp();
    fx.emplace();
    TOMType& superclass = *fx->om.GetSuperclass();
    // A minute apart: a class lists its forms by creation date.
    auto create = [&](TOMType& type, std::string_view caption, TFormType kind) {
      fx->clock.Advance(60000);
      return CreateClassForm(type, caption, kind, fkObject);
    };
    // Made a minute before stock, so accounts is row 0 and stock row 1; the key and click steps
    // count on that order.
    accounts = create(superclass, "Бухгалтерия"_cp, ftDesktop);
    stock = create(superclass, "Склад"_cp, ftDesktop);
    // These two belong to the right class but are of other kinds, so they must stay out of the
    // list. Their addresses are not kept.
    create(superclass, "Карточка"_cp, ftClass);
    create(superclass, "Конструктор"_cp, ftConstructDesktop);
    // Declared on the class root, the superclass's ancestor: the superclass lists it as inherited.
    inherited = create(*fx->om.GetType(29), "Общий"_cp, ftDesktop);
    // Drops form lists that may have been cached while the forms were being added.
    fx->om.ResetFormCaches();
  }
  void TearDown() override {
    fx.reset();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // A null list means no filter, while an empty one allows nothing. The tests keep the list alive
  // until the dialog is freed, and free the dialog themselves.
  TSelectDesktopDialog* NewDialog(const std::vector<std::string>* allowed) {
    auto* d = new TSelectDesktopDialog(form);
    d->SetParent(desktop);
    d->SetAllowed(allowed);
    return d;
  }
  static std::vector<std::string> Captions(TSelectDesktopDialog* d) {
    std::vector<std::string> out;
    for (TKxCustomTreeItem* item : d->Tree()->GetAllItems()) out.push_back(static_cast<TKxTreeItem*>(item)->Text());
    return out;
  }
  // The marker keeps a missing selection apart from an item with an empty caption.
  static std::string Selected(TSelectDesktopDialog* d) {
    TKxCustomTreeItem* item = d->Tree()->GetSelectedItem();
    return item ? static_cast<TKxTreeItem*>(item)->Text() : std::string("<none>");
  }
  // A point 30 pixels in from the row's left edge and halfway down it; a row from 20 to 40 gives
  // 30. It is turned into screen coordinates for the backend's clicks.
  static TPoint RowPoint(TSelectDesktopDialog* d, int index) {
    TKxCustomTreeItem* item = d->Tree()->Items().GetItem(index);
    const TRect r = d->Tree()->ItemRect(item);
    return d->Tree()->ClientPanel().ClientToScreen(TPoint{r.Left + 30, (r.Top + r.Bottom) / 2});
  }

  // Optional, so that SetUp can build the model after the image store and the window, and TearDown
  // can drop it before them.
  std::optional<test::TOMFixture> fx;
  std::unique_ptr<TOMFormAddr> accounts, stock, inherited;
};

TEST_F(SelectDesktopTest, ListsOnlyOwnDesktopsOfTheAllowedGUIDsAndEnablesOkWithASelection) {
  const std::string stockHex = GUIDToHex(stock->UIDF);
  std::string stockLower = stockHex;
  for (char& ch : stockLower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct TCase {
    const char* what;
    std::optional<std::vector<std::string>> allowed;
    std::vector<std::string> listed;
  };
  // The inherited desktop stays out even when its GUID is allowed, so the filter can only narrow
  // the list. The GUID with an extra digit shows that a matching beginning is not enough.
  const TCase cases[] = {
      {"every own desktop", std::nullopt, {std::string("Бухгалтерия"_cp), std::string("Склад"_cp)}},
      {"one allowed, either case", std::vector<std::string>{stockLower}, {std::string("Склад"_cp)}},
      {"an inherited one is never listed", std::vector<std::string>{GUIDToHex(inherited->UIDF)}, {}},
      {"entries that are no GUID match nothing", std::vector<std::string>{"", "xyz", stockHex + "0"}, {}},
      {"an empty allowed list", std::vector<std::string>{}, {}},
  };
  for (const TCase& c : cases) {
    TSelectDesktopDialog* d = NewDialog(c.allowed ? &*c.allowed : nullptr);
    std::vector<std::string> listed;
    std::string selected;
    bool okEnabled = false;
    TWinControl* focused = nullptr;
    // The first step reads the dialog while it is open and the second closes it; in the other
    // order there would be nothing on screen to read.
    Steps({[&] {
             listed = Captions(d);
             selected = Selected(d);
             okEnabled = d->DialogAction(TKxCustomDialog::daOk)->Enabled();
             focused = Focus();
           },
           [&] { backend->PressKey(VK_ESCAPE); }});
    EXPECT_EQ(d->ShowModal(), mrCancel) << c.what;
    StopSteps();
    EXPECT_EQ(listed, c.listed) << c.what;
    EXPECT_EQ(okEnabled, !c.listed.empty()) << c.what;
    EXPECT_EQ(selected, c.listed.empty() ? "<none>" : c.listed.front()) << c.what << ": the first item";
    // The selection survives Escape, so a caller must look at the modal result before using
    // GetSelected.
    EXPECT_EQ(d->GetSelected() != nullptr, !c.listed.empty()) << c.what;
    // Focus may rest on the tree or on a control directly inside it.
    EXPECT_TRUE(focused == d->Tree() || (focused && focused->Parent() == d->Tree())) << c.what;
    d->Free();
  }
}

TEST_F(SelectDesktopTest, TheDialogIsTitledAndSized) {
  TSelectDesktopDialog* d = NewDialog(nullptr);
  EXPECT_EQ(d->GetCaption()->Text(), "Выбор рабочего стола"_cp);
  EXPECT_EQ(d->GetIcon()->ImageAddr(), "view");
  EXPECT_EQ(d->Width(), 300);
  EXPECT_FALSE(d->Tree()->ShowLines());
  EXPECT_TRUE(d->Tree()->RowSelect());
  EXPECT_FALSE(d->DialogAction(TKxCustomDialog::daOk)->Enabled()) << "nothing selected before the show";
  d->Free();
}

// Enter and a double click run OK; the choice is stored on closing and selected again on the next show.
TEST_F(SelectDesktopTest, EnterAndDoubleClickChooseAndTheChoiceIsSelectedNextTime) {
  TSelectDesktopDialog* d = NewDialog(nullptr);
  // The show selects row 0, Down moves to row 1, which is stock, and Enter accepts it.
  Steps({[&] { backend->PressKey(VK_DOWN); }, [&] { backend->PressKey(VK_RETURN); }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  std::unique_ptr<TOMFormAddr> chosen = d->GetSelected();
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->IsEqualData(*stock));
  d->Free();

  // A new dialog object, so a remembered choice can only come from what the first one stored on
  // closing.
  d = NewDialog(nullptr);
  std::string selectedAtShow;
  // Stock is selected when the double click lands on row 0, so the click has to move the selection
  // to accounts before it accepts. Accounts then becomes the stored choice.
  Steps({[&] { selectedAtShow = Selected(d); }, [&] { backend->DoubleClick(RowPoint(d, 0)); }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(selectedAtShow, std::string("Склад"_cp));
  chosen = d->GetSelected();
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->IsEqualData(*accounts));
  d->Free();

  // A stored choice that is no longer listed leaves the first item selected.
  std::vector<std::string> onlyStock{GUIDToHex(stock->UIDF)};
  d = NewDialog(&onlyStock);
  Steps({[&] { selectedAtShow = Selected(d); }, [&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_EQ(d->ShowModal(), mrCancel);
  StopSteps();
  // The stored choice is now accounts, which the filter leaves out, so stock is selected here as
  // the first row and not as the remembered one.
  EXPECT_EQ(selectedAtShow, std::string("Склад"_cp));
  d->Free();
}

TEST_F(SelectDesktopTest, ThePromptAnswersTheChosenFormOrNothingOnCancel) {
  TDialogLoginPrompts prompts;
  std::vector<std::string> onlyStock{GUIDToHex(stock->UIDF)};
  // With one form allowed, that row is already selected at the show and Enter alone accepts it.
  Steps({[&] { backend->PressKey(VK_RETURN); }});
  std::unique_ptr<TOMFormAddr> chosen = prompts.AskDesktop(&onlyStock);
  StopSteps();
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->IsEqualData(*stock));
  Steps({[&] { backend->PressKey(VK_ESCAPE); }});
  // The dialog still has a selected row after Escape, so the empty answer shows that the prompt
  // goes by how the dialog was closed.
  EXPECT_EQ(prompts.AskDesktop(nullptr), nullptr);
  StopSteps();
}

}  // namespace
}  // namespace kx
