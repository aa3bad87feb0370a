#pragma once
// The wizard: TKxMasterDialog shows its pages (TKxMasterPage) one at a time under a header with the
// page's caption and image, with Back and Next buttons before the standard OK and Cancel. A descendant
// says which page follows the current one (GetNextPage); Next pushes the current page on the back stack
// and goes to that page, Back pops the stack. Going to a page runs the old page's Leave, then the new
// page's Enter, selects it and updates the buttons and the header. Back and Next are shown while there is
// a next page or a page to go back to. The Further action (on no button) runs Next when Next can run,
// else OK. OK finishes the wizard through the dialog's Apply.
//
// User-interface thread only.
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "controls/image_panel.h"
#include "controls/kx_spacer.h"
#include "controls/tab_control.h"

namespace kx {

inline constexpr std::string_view kMasterCaption = "Мастер"_cp;
inline constexpr std::string_view kMasterPageCaption = "Страница"_cp;

class TKxMasterPage : public TKxCustomPanel {
  KX_CLASS(TKxMasterPage, TKxCustomPanel)

 public:
  explicit TKxMasterPage(platform::TComponent* owner);
  ~TKxMasterPage() override;

  // ---- virtual operations added, in slot order
  virtual void Enter() {}
  virtual void Leave() {}

  std::string Caption = std::string(kMasterPageCaption);
  std::string ImageAddr = "new";
  // The wizard's Next action, so that the page can enable or disable it.
  TKxAction* NextAction = nullptr;
};

class TKxMasterDialog : public TKxPropDialog {
  KX_CLASS(TKxMasterDialog, TKxPropDialog)

 public:
  explicit TKxMasterDialog(platform::TComponent* owner);
  ~TKxMasterDialog() override;

  // ---- virtual operations added, in slot order
  // The page that follows the current one; none ends the way forward (the base: none).
  virtual TKxMasterPage* GetNextPage() { return nullptr; }
  // Leave of the current page, then Enter of the new one.
  virtual void PageChanging(TKxMasterPage* newPage);
  // UpdateButtons, then the header takes the page's image and caption.
  virtual void PageChanged();

  // A page owned by the dialog, in its page control, given the Next action.
  TKxMasterPage* AddPage(std::string_view caption, std::string_view imageAddr);
  // Back and Next visible while there is a next page or a page to go back to; Next enabled with a next
  // page, Back with a page to go back to.
  void UpdateButtons();

  TKxMasterPage* CurrentPage() const { return current_; }
  const std::vector<TKxMasterPage*>& BackStack() const { return backStack_; }
  TKxAction* BackAction() const { return back_; }
  TKxAction* NextAction() const { return next_; }
  TKxAction* FurtherAction() const { return further_; }
  TKxButton* BackButton() const { return backButton_; }
  TKxButton* NextButton() const { return nextButton_; }
  TKxImagePanel* HeaderLabel() const { return header_; }
  TKxPageControl* Pages() const { return pages_; }

  // The stored state, UpdateButtons, then Next once, which shows the first page.
  void FirstShow() override;

 private:
  void GoNext();
  void GoBack();
  void GoFurther();
  void GoToPage(TKxMasterPage* page);

  std::vector<TKxMasterPage*> backStack_;
  TKxMasterPage* current_ = nullptr;
  TKxAction* back_ = nullptr;
  TKxAction* next_ = nullptr;
  TKxAction* further_ = nullptr;
  TKxButton* backButton_ = nullptr;
  TKxButton* nextButton_ = nullptr;
  TKxImagePanel* header_ = nullptr;
  TKxPageControl* pages_ = nullptr;
};

}  // namespace kx
