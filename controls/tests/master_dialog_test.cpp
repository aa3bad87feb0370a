// The wizard: the first show without a first page, stepping forward and back with the back stack,
// Leave before Enter, the header following the page, and Further falling back to OK.
#include "controls/master_dialog.h"

#include <gtest/gtest.h>

#include "controls/tests/dialog_fixture.h"

// A log entry: the verb and the caption.
static std::string Entry(std::string_view verb, std::string_view caption) { return std::string(verb) + std::string(caption); }

namespace kx::testing {
namespace {

// The pages log through this pointer and do not test it, so Enter and Leave may run only while the
// fixture has it set; otherwise they dereference null.
std::vector<std::string>* gLog = nullptr;

// Records its calls instead of running the base Enter and Leave. Entries carry the caption, so the
// pages of one test need different captions to be told apart.
class TLoggingPage : public TKxMasterPage {
 public:
  explicit TLoggingPage(TComponent* owner) : TKxMasterPage(owner) {}
  void Enter() override { gLog->push_back("enter " + Caption); }
  void Leave() override { gLog->push_back("leave " + Caption); }
};

// A wizard of a chain of pages: each page's next is the following one of the chain.
class TChainWizard : public TKxMasterDialog {
 public:
  explicit TChainWizard(TComponent* owner) : TKxMasterDialog(owner) {}
  // With no current page the chain starts at its first page; the empty check keeps chain[0] valid.
  // The loop stops one short of the end so that chain[i + 1] exists: with three pages it tries 0
  // and 1, and on the third page it falls through to null, as it does for a page outside the
  // chain.
  TKxMasterPage* GetNextPage() override {
    if (chain.empty()) return nullptr;
    if (!CurrentPage()) return chain[0];
    for (size_t i = 0; i + 1 < chain.size(); ++i)
      if (chain[i] == CurrentPage()) return chain[i + 1];
    return nullptr;
  }
  // A page with Enter and Leave logged, owned by the wizard and placed in its page control.
  TKxMasterPage* Logged(std::string_view caption, std::string_view image) {
    auto* page = new TLoggingPage(this);
    page->Caption.assign(caption);
    page->ImageAddr.assign(image);
    // The page holds the wizard's own action, so a test that disables it through the page disables
    // it for the whole wizard.
    page->NextAction = NextAction();
    page->SetParent(Pages());
    // Only pages pushed here can be reached by GetNextPage; one made with AddPage alone stays out
    // of the chain.
    chain.push_back(page);
    return page;
  }
  std::vector<TKxMasterPage*> chain;
  // Counts the runs of Apply, which tells finishing through OK from merely stepping.
  int applies = 0;
  void Apply() override { ++applies; }
};

class KxMasterDialogTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    gLog = &log;
  }
  void TearDown() override {
    // The log is a member of the fixture and dies with it, so the global pointer is dropped first.
    gLog = nullptr;
    DialogFixture::TearDown();
  }
  TChainWizard* NewWizard() {
    // Created without an owner, so each test frees its wizard itself.
    auto* d = new TChainWizard(nullptr);
    d->SetParent(desktop);
    d->SetBounds(0, 0, 450, 320);
    return d;
  }
  void Show(TChainWizard* d) {
    d->Show();
    Run();
  }
  std::vector<std::string> log;
};

TEST_F(KxMasterDialogTest, ActionsCaptionAndHeader) {
  auto* d = NewWizard();
  const struct {
    TKxAction* action;
    std::string_view caption, hint, image;
  } cases[] = {
      {d->BackAction(), "Назад"_cp, "Предыдущая страница"_cp, "left"},
      {d->NextAction(), "Вперед"_cp, "Следующая страница"_cp, "right"},
      {d->FurtherAction(), "Далее"_cp, "Далее"_cp, "right"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.action->Caption(), c.caption);
    EXPECT_EQ(c.action->Hint(), c.hint);
    EXPECT_EQ(c.action->ImageName(), c.image);
  }
  EXPECT_EQ(d->BackButton()->Action(), d->BackAction());
  EXPECT_EQ(d->NextButton()->Action(), d->NextAction());
  EXPECT_EQ(d->ButtonLayout()->IndexOf(d->BackButton()), 0);
  EXPECT_EQ(d->ButtonLayout()->IndexOf(d->NextButton()), 1);
  EXPECT_EQ(d->GetCaption()->Text(), "Мастер"_cp);
  EXPECT_EQ(d->HeaderLabel()->Text().Text(), "Мастер"_cp);
  TKxMasterPage* page = d->AddPage("Один"_cp, "open");
  EXPECT_EQ(page->NextAction, d->NextAction());
  EXPECT_EQ(page->Parent(), d->Pages());
  EXPECT_EQ(TKxMasterPage(nullptr).Caption, "Страница"_cp);
  d->Free();
}

TEST_F(KxMasterDialogTest, NoFirstPageShowsNothingAndHidesBackAndNext) {
  auto* d = NewWizard();
  d->AddPage("Один"_cp, "open");  // a page exists, but GetNextPage names none
  Show(d);
  EXPECT_EQ(d->CurrentPage(), nullptr);
  EXPECT_FALSE(d->Pages()->Visible());
  EXPECT_FALSE(d->BackAction()->Visible());
  EXPECT_FALSE(d->NextAction()->Visible());
  EXPECT_FALSE(d->BackButton()->Visible());
  EXPECT_FALSE(d->NextButton()->Visible());
  d->Free();
}

TEST_F(KxMasterDialogTest, ForwardAndBackThroughTheBackStack) {
  auto* d = NewWizard();
  TKxMasterPage* p1 = d->Logged("Один"_cp, "open");
  TKxMasterPage* p2 = d->Logged("Два"_cp, "save");
  TKxMasterPage* p3 = d->Logged("Три"_cp, "print");
  Show(d);  // the first Next: page one
  EXPECT_EQ(d->CurrentPage(), p1);
  EXPECT_EQ(d->Pages()->GetSelectedPage(), p1);
  EXPECT_TRUE(d->NextAction()->Enabled());
  EXPECT_TRUE(d->BackAction()->Visible());
  // Nothing has been left yet, so there is no page to go back to: Back is shown but disabled.
  EXPECT_FALSE(d->BackAction()->Enabled());
  EXPECT_EQ(d->HeaderLabel()->Text().Text(), "Один"_cp);
  EXPECT_EQ(d->HeaderLabel()->Image().ImageAddr(), "open");

  // Drops what the first show logged, so the comparison below covers a single step.
  log.clear();
  ASSERT_TRUE(d->NextAction()->Execute());
  EXPECT_EQ(d->CurrentPage(), p2);
  // Comparing whole vectors checks the order, Leave before Enter, and that nothing else was
  // logged.
  EXPECT_EQ(log, (std::vector<std::string>{Entry("leave ", "Один"_cp), Entry("enter ", "Два"_cp)}));
  EXPECT_TRUE(d->BackAction()->Enabled());

  ASSERT_TRUE(d->NextAction()->Execute());
  EXPECT_EQ(d->CurrentPage(), p3);
  EXPECT_FALSE(d->NextAction()->Enabled());  // the last page
  EXPECT_TRUE(d->NextAction()->Visible());
  // The stack holds the pages left behind, oldest first, without the current one.
  EXPECT_EQ(d->BackStack(), (std::vector<TKxMasterPage*>{p1, p2}));
  EXPECT_EQ(d->HeaderLabel()->Text().Text(), "Три"_cp);

  // From page three the two steps lead to page two and then page one, which uses up both stack
  // entries and disables Back again.
  ASSERT_TRUE(d->BackAction()->Execute());
  ASSERT_TRUE(d->BackAction()->Execute());
  EXPECT_EQ(d->CurrentPage(), p1);
  EXPECT_EQ(d->Pages()->GetSelectedPage(), p1);
  EXPECT_FALSE(d->BackAction()->Enabled());
  EXPECT_TRUE(d->NextAction()->Enabled());
  EXPECT_FALSE(d->BackAction()->Execute());  // disabled: nothing happens
  EXPECT_EQ(d->CurrentPage(), p1);
  d->Free();
}

TEST_F(KxMasterDialogTest, FurtherStepsWhileNextCanAndThenRunsOk) {
  auto* d = NewWizard();
  d->Logged("Один"_cp, "open");
  TKxMasterPage* p2 = d->Logged("Два"_cp, "save");
  TKxMasterPage* seen = nullptr;
  // Starts at -1 so that a step that never ran cannot pass for a count of 0.
  int appliesBefore = -1;
  // The steps are set before ShowModal because that call returns only when the dialog closes. They
  // capture locals by reference, which stay alive until then.
  Steps({[&] { d->FurtherAction()->Execute(); },
         [&] {
           seen = d->CurrentPage();
           // Read before the second Further, to show that the first one stepped without applying.
           appliesBefore = d->applies;
           d->FurtherAction()->Execute();
         }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(seen, p2);  // the first Further stepped forward
  EXPECT_EQ(appliesBefore, 0);
  EXPECT_EQ(d->applies, 1);  // the second one, on the last page, finished through OK
  d->Free();
}

TEST_F(KxMasterDialogTest, APageDisablingNextMakesFurtherFinish) {
  auto* d = NewWizard();
  TKxMasterPage* p1 = d->Logged("Один"_cp, "open");
  d->Logged("Два"_cp, "save");
  Steps({[&] {
    // GetNextPage would still name page two here; the disabled action alone makes Further finish
    // through OK.
    p1->NextAction->SetEnabled(false);
    d->FurtherAction()->Execute();
  }});
  EXPECT_EQ(d->ShowModal(), mrOk);
  StopSteps();
  EXPECT_EQ(d->CurrentPage(), p1);  // Next did not run
  EXPECT_EQ(d->applies, 1);
  d->Free();
}

}  // namespace
}  // namespace kx::testing
