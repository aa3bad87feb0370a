// Tree-page dialogs: the page tree and header, showing the selected page only, loading on the first
// show, the refusal before anything is applied, disabled pages skipped, tree order, the tree's look
// and the splitter position kept between runs.
#include "controls/tree_page_dialog.h"

#include <gtest/gtest.h>

#include "controls/tests/dialog_fixture.h"
#include "foundation/errors.h"
#include "values/image_stores.h"
#include "values/tests/image_test_support.h"

// A log entry: the verb and the caption.
static std::string LogEntry(std::string_view verb, std::string_view caption) { return std::string(verb) + std::string(caption); }

namespace kx::testing {
namespace {

std::vector<std::string>* gTreePageLog = nullptr;

class TLoggingPropPanel : public TKxPropPanelCustom {
 public:
  explicit TLoggingPropPanel(TComponent* owner) : TKxPropPanelCustom(owner) {}
  void LoadValues() override { gTreePageLog->push_back("load " + Caption); }
  void ApplyChanges() override { gTreePageLog->push_back("apply " + Caption); }
};

class KxTreePageDialogTest : public DialogFixture {
 protected:
  void SetUp() override {
    InitImageUnit();
    auto sys = std::make_unique<TMemoryImageStore>("System", "sys");
    sys->Images["img16"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));
    ImageMan().RegisterStore(std::move(sys), 2);
    DialogFixture::SetUp();
    gTreePageLog = &log;
  }
  void TearDown() override {
    gTreePageLog = nullptr;
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  TKxTreePageDialog* NewDialog() {
    auto* d = new TKxTreePageDialog(nullptr);
    d->SetParent(desktop);
    d->SetBounds(0, 0, 500, 320);
    return d;
  }
  TLoggingPropPanel* Page(TKxTreePageDialog* d, std::string_view caption, TKxCustomTreeItem* parent = nullptr) {
    return d->PageControl()->AddPanelPage<TLoggingPropPanel>(parent, caption);
  }
  TKxCustomTreeItem* ItemOf(TKxTreePageDialog* d, TKxCustomPanel* page) { return d->PageControl()->ItemOf(page); }
  std::vector<std::string> log;
};

TEST_F(KxTreePageDialogTest, SelectionShowsOnlyThatPageAndNamesItInTheHeader) {
  auto* d = NewDialog();
  TKxTreePageControl* c = d->PageControl();
  EXPECT_EQ(c->GetSelectedPage(), nullptr);
  EXPECT_EQ(c->HeaderLabel()->Text().Text(), "Страница не выбрана"_cp);
  EXPECT_EQ(c->HeaderLabel()->Image().ImageAddr(), "res>info");

  TKxPanel* a = c->AddPage("Общие"_cp, "img16", nullptr);
  TKxPanel* b = c->AddPage("Вид"_cp, "save", nullptr);
  auto* nested = c->AddPanelPage<TLoggingPropPanel>(c->ItemOf(b), "");
  EXPECT_EQ(nested->Caption, kPropPanelCaption);  // no caption given: the panel's own
  EXPECT_EQ(c->ItemOf(nested)->GetParentItem(), c->ItemOf(b));
  EXPECT_FALSE(a->Visible());
  c->SelectFirstPage();
  EXPECT_EQ(c->GetSelectedPage(), a);
  EXPECT_TRUE(a->Visible());
  EXPECT_EQ(c->HeaderLabel()->Text().Text(), "Общие"_cp);
  ASSERT_NE(c->HeaderLabel()->Image().Image(), nullptr);  // a copy of the item's image
  EXPECT_NE(c->HeaderLabel()->Image().Image(), c->ItemOf(a)->GetImageContainer().Image());

  c->Tree()->SelectItem(c->ItemOf(b));
  EXPECT_FALSE(a->Visible());
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(nested->Visible());
  EXPECT_EQ(c->HeaderLabel()->Text().Text(), "Вид"_cp);

  c->Tree()->ClearSelection();
  EXPECT_EQ(c->GetSelectedPage(), nullptr);
  EXPECT_FALSE(b->Visible());
  EXPECT_EQ(c->HeaderLabel()->Text().Text(), "Страница не выбрана"_cp);
  EXPECT_EQ(c->HeaderLabel()->Image().ImageAddr(), "res>info");

  // A panel that is not a page of the control has no item and reads as disabled.
  TKxPanel stranger(nullptr);
  EXPECT_EQ(c->ItemOf(&stranger), nullptr);
  EXPECT_FALSE(c->IsPageEnabled(&stranger));
  c->SetPageEnabled(&stranger, true);  // nothing to do, no fault
  d->Free();
}

TEST_F(KxTreePageDialogTest, FirstShowLoadsEnabledPagesAndKeepsFlatLookForTopLevelPages) {
  auto* d = NewDialog();
  auto* one = Page(d, "Один"_cp);
  auto* two = Page(d, "Два"_cp);
  Page(d, "Три"_cp);
  d->PageControl()->SetPageEnabled(two, false);
  d->Show();
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{LogEntry("load ", "Один"_cp), LogEntry("load ", "Три"_cp)}));
  EXPECT_EQ(d->PageControl()->GetSelectedPage(), one);
  TKxTree* tree = d->PageControl()->Tree();
  EXPECT_TRUE(tree->RowSelect());
  EXPECT_FALSE(tree->ShowLines());
  EXPECT_FALSE(tree->ShowButtons());
  EXPECT_EQ(tree->Indent(), 0);
  d->Free();
}

TEST_F(KxTreePageDialogTest, ANestedPageGivesTheTreeLinesAndButtonsBack) {
  auto* d = NewDialog();
  auto* top = Page(d, "Один"_cp);
  auto* child = Page(d, "Вложенная"_cp, ItemOf(d, top));
  d->Show();
  Run();
  TKxTree* tree = d->PageControl()->Tree();
  EXPECT_FALSE(tree->RowSelect());
  EXPECT_TRUE(tree->ShowLines());
  EXPECT_TRUE(tree->ShowButtons());
  EXPECT_GT(tree->Indent(), 0);
  EXPECT_EQ(tree->Indent(), d->PageControl()->StandardIndent());
  EXPECT_TRUE(ItemOf(d, top)->Expanded());
  EXPECT_EQ(log, (std::vector<std::string>{LogEntry("load ", "Один"_cp), LogEntry("load ", "Вложенная"_cp)}));
  (void)child;
  d->Free();
}

TEST_F(KxTreePageDialogTest, OkAppliesEnabledPagesInTreeOrderSkippingDisabledOnes) {
  auto* d = NewDialog();
  auto* first = Page(d, "Первая"_cp);
  auto* later = Page(d, "Поздняя"_cp);
  Page(d, "Дочерняя"_cp, ItemOf(d, first));  // added last, but in the tree it follows its parent
  auto* off = Page(d, "Выключенная"_cp);
  d->PageControl()->SetPageEnabled(off, false);
  off->ApplyAction()->SetEnabled(false);  // a disabled page does not count even when it could not apply
  (void)later;
  Steps({[&] {
    log.clear();
    d->DialogAction(TKxCustomDialog::daOk)->Execute();
  }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(log, (std::vector<std::string>{LogEntry("apply ", "Первая"_cp), LogEntry("apply ", "Дочерняя"_cp),
                                           LogEntry("apply ", "Поздняя"_cp)}));
  d->Free();
}

TEST_F(KxTreePageDialogTest, AnEnabledPageThatMayNotApplyStopsOkBeforeAnythingIsApplied) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "apply hidden" : "apply disabled");
    auto* d = NewDialog();
    Page(d, "Первая"_cp);
    auto* blocked = Page(d, "Вторая"_cp);
    if (hidden) blocked->ApplyAction()->SetVisible(false);
    else blocked->ApplyAction()->SetEnabled(false);
    d->Show();
    Run();
    log.clear();
    shownErrors.clear();
    ClickOn(d->DialogButton(TKxCustomDialog::daOk));
    Run();
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(shownErrors.size(), 1u);
    EXPECT_EQ(shownErrors[0], kTreePageApplyForbidden);
    EXPECT_TRUE(d->Visible());  // still open
    d->Free();
  }
}

TEST_F(KxTreePageDialogTest, SplitterPositionComesBackOnTheNextShow) {
  auto run = [&](const std::function<void(TKxTreePageDialog*)>& whileShown) {
    auto* d = NewDialog();
    d->KeepState = true;
    Page(d, "Один"_cp);
    d->Show();
    Run();
    whileShown(d);
    d->Free();
    Run();
  };
  float before = -1;
  run([&](TKxTreePageDialog* d) {
    before = d->PageControl()->Splitter()->GetPosition();
    d->PageControl()->Splitter()->SetPosition(40);
  });
  ASSERT_NE(before, 40.0f);
  float after = -1;
  run([&](TKxTreePageDialog* d) { after = d->PageControl()->Splitter()->GetPosition(); });
  EXPECT_NEAR(after, 40.0f, 0.01);
}

TEST_F(KxTreePageDialogTest, APageListSharingTheWidthShowsItsLongestCaptionWithinHalfTheDialog) {
  // The list shares the dialog's width with the pages (its default sizing): its share alone would cut a
  // long caption behind a scroll bar; a caption longer than half the dialog stops at that half.
  struct TCase {
    std::string_view caption;
    bool whole;
  };
  for (const TCase& c : {TCase{"Разрешить перемещение диапазона"_cp, true},
                         TCase{"Разрешить перемещение диапазона мышкой по горизонтали и по вертикали"_cp, false}}) {
    auto* d = NewDialog();
    TKxTree* tree = d->PageControl()->Tree();
    ASSERT_NE(tree->WidthSizing(), kSizingFixed);
    // A wide first page leaves the list a narrow share of the 500 pixels.
    Page(d, "Один"_cp)->Constraints().SetMinWidth(330);
    auto* longPage = Page(d, c.caption);
    d->Show();
    Run();
    TSize size;
    ItemOf(d, longPage)->GetSize(size);
    const int32_t frame = tree->GetFrameExtent().cx + tree->ClientPanel().GetFrameExtent().cx;
    if (c.whole) {
      EXPECT_GE(tree->Width(), size.cx + tree->Indent() + frame) << std::string(c.caption);
    } else {
      // Widened as far as half the dialog as it showed (500 pixels wide; a wide page may widen it
      // later), the rest of the caption behind the scroll bar.
      EXPECT_LT(tree->Width(), size.cx + tree->Indent() + frame);
      EXPECT_EQ(tree->Constraints().MinWidth(), 250);
      EXPECT_GE(tree->Width(), 250);
    }
    d->Free();
    Run();
  }
}

}  // namespace
}  // namespace kx::testing
