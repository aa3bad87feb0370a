/*
 * Runs a dialog that leads the user through pages one step at a time. The constructor builds a
 * header, a page control and Back and Next buttons driven by actions; those actions end in
 * GoToPage, which swaps the page and then refreshes header and buttons. GetNextPage decides what
 * follows, while backStack_ remembers the pages passed on the way, so going back retraces the real
 * route.
 */
#include "controls/master_dialog.h"

#include "controls/form_builder.h"

namespace kx {

using namespace platform;

namespace {
constexpr std::string_view kMasterCategory = "Мастер"_cp;
}  // namespace

// =============================================================================================
// TKxMasterPage

TKxMasterPage::TKxMasterPage(TComponent* owner) : TKxCustomPanel(owner) {}

TKxMasterPage::~TKxMasterPage() = default;

// =============================================================================================
// TKxMasterDialog

TKxMasterDialog::TKxMasterDialog(TComponent* owner) : TKxPropDialog(owner) {
  back_ = TKxAction::CreateInCategory(this, kMasterCategory, "Назад"_cp, "Предыдущая страница"_cp, "left",
                                      [this](TObject*) { GoBack(); });
  next_ = TKxAction::CreateInCategory(this, kMasterCategory, "Вперед"_cp, "Следующая страница"_cp, "right",
                                      [this](TObject*) { GoNext(); });
  further_ = TKxAction::CreateInCategory(this, kMasterCategory, "Далее"_cp, "Далее"_cp, "right",
                                         [this](TObject*) { GoFurther(); });
  GetActionList().AddActions({back_, next_, further_});

  // The header, a spacer and the page control, in the client panel.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 0, 0);
  header_ = AddLabel(kMasterCaption, "new", tsVertAlignCenter | tsHorizAlignLeft | tsWordWrap);
  header_->Image().SetStyle(9);
  header_->Image().SetBorder(4);
  header_->SetTextAlign(itaRight);  // the image left of the text
  header_->SetOptions(header_->Options() | kpoFullRepaintOnResize | kpoNoFrame);
  header_->SetHeight(40);
  header_->Constraints().SetMinHeight(40);
  // Content sizing lets a caption that wraps make the header taller; the minimum of 40 holds it up
  // for a short one.
  header_->SetHeightSizing(kSizingContent);
  header_->Text().SetBorders(TRect{4, 4, 4, 4});
  header_->Font().SetStyle(fsBold);
  header_->SetColor(clWhite);
  header_->DoubleBuffered = true;
  AddControl<TKxSpacer>()->SetKind(kSpacerPlain);
  pages_ = AddControl<TKxPageControl>();
  SetCurrentLayout(saved);

  // Back and Next at the start of the button row.
  backButton_ = new TKxButton(GetClientContainer());
  nextButton_ = new TKxButton(GetClientContainer());
  for (TKxButton* b : {backButton_, nextButton_}) {
    b->SetParent(GetClientContainer());
    b->SetBounds(0, 0, 75, 23);
    b->SetHeightSizing(kSizingFixed);
    b->SetWidthSizing(kSizingContent);
  }
  ButtonLayout()->AddItem(backButton_);
  ButtonLayout()->AddItem(nextButton_);
  backButton_->SetAction(back_);
  nextButton_->SetAction(next_);
  // Back must be moved first. From A, B, Back, Next the two moves give Back, A, B, Next and then
  // Back, Next, A, B; swapped, they would leave A between the buttons.
  ButtonLayout()->MoveItem(backButton_, 0);
  ButtonLayout()->MoveItem(nextButton_, 1);

  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kMasterCaption);
  GetIcon()->SetImageAddr("new");
}

TKxMasterDialog::~TKxMasterDialog() = default;

TKxMasterPage* TKxMasterDialog::AddPage(std::string_view caption, std::string_view imageAddr) {
  auto* page = new TKxMasterPage(this);
  page->Caption.assign(caption);
  page->ImageAddr.assign(imageAddr);
  page->SetOptions(page->Options() | kpoNoFrame);
  page->SetFrameWidth(0);
  page->NextAction = next_;
  page->SetParent(pages_);
  return page;
}

// Both buttons show as soon as either direction is open, and the closed one is only disabled: on a
// last page with history, Next stays visible but grey.
void TKxMasterDialog::UpdateButtons() {
  const bool hasNext = GetNextPage() != nullptr;
  const bool hasBack = !backStack_.empty();
  next_->SetVisible(hasNext || hasBack);
  back_->SetVisible(hasNext || hasBack);
  next_->SetEnabled(hasNext);
  back_->SetEnabled(hasBack);
}

void TKxMasterDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  UpdateButtons();
  // Opens the first page through the ordinary Next path; with current_ still null, GoNext pushes
  // nothing, so Back cannot lead to an empty start.
  next_->Execute();
  // Without a first page the page control shows nothing (it would show its first page otherwise).
  pages_->SetVisible(current_ != nullptr);
}

// GetNextPage is asked while current_ is still the page being left.
void TKxMasterDialog::GoNext() {
  if (current_) backStack_.push_back(current_);
  GoToPage(GetNextPage());
}

// The page being left is not stored: after A, B, C the stack is A, B, and going back shows B and
// leaves A.
void TKxMasterDialog::GoBack() {
  if (backStack_.empty()) return;
  TKxMasterPage* page = backStack_.back();
  backStack_.pop_back();
  GoToPage(page);
}

// Acts as OK once next_ answers that it did not execute.
void TKxMasterDialog::GoFurther() {
  if (!next_->Execute()) DialogAction(daOk)->Execute();
}

// A null page still leaves the old one and clears current_, but the page control keeps its
// selection.
void TKxMasterDialog::GoToPage(TKxMasterPage* page) {
  PageChanging(page);
  if (page) {
    pages_->SelectPage(page);
    pages_->SetVisible(true);
  }
  current_ = page;
  PageChanged();
}

// Runs before current_ changes, so Leave reaches the old page, and does so ahead of the new page's
// Enter.
void TKxMasterDialog::PageChanging(TKxMasterPage* newPage) {
  if (current_) current_->Leave();
  if (newPage) newPage->Enter();
}

void TKxMasterDialog::PageChanged() {
  UpdateButtons();
  if (!current_) return;
  header_->Image().SetImageAddr(current_->ImageAddr);
  header_->Text().SetText(current_->Caption);
}

}  // namespace kx
