#pragma once
// TSelectDesktopDialog: the list of the desktop forms a user may open, shown when a login leaves the
// choice to the user. It lists every desktop form (declaration kind 3) of the standard superclass that
// has a declaration of its own, not inherited ones; with an allowed list, only the forms whose GUID
// (32 hexadecimal digits, either case) is in it. Each item shows the form's icon and caption and is
// bound to the form's address. OK (also a double click or Enter in the list) is enabled only while an
// item is selected.
//
// Stored settings (the dialog's configuration store): "Selected", a value cell with the address of the
// form selected when the dialog closed; on the next show that form's item is selected again.
//
// User-interface thread only; the outward object model must be open.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"

namespace kx {

class TOMForm;
class TOMFormAddr;

inline constexpr std::string_view kSelectDesktopCaption = "Выбор рабочего стола"_cp;
inline constexpr std::string_view kSelectDesktopImage = "view";
inline constexpr std::string_view kSelectDesktopSelectedKey = "Selected";
inline constexpr int32_t kSelectDesktopWidth = 300;

// The desktop forms of the superclass with an own declaration, in the class's form order; with
// `allowed`, only those whose GUID is in it. An allowed entry that is not 32 hexadecimal digits matches
// nothing.
std::vector<TOMForm*> OwnDesktopForms(const std::vector<std::string>* allowed);

class TSelectDesktopDialog : public TKxCustomListDialog {
  KX_CLASS(TSelectDesktopDialog, TKxCustomListDialog)

 public:
  explicit TSelectDesktopDialog(platform::TComponent* owner);
  ~TSelectDesktopDialog() override;

  // The GUIDs the list is limited to (not owned; must live until the dialog is shown); null lists every
  // desktop form.
  void SetAllowed(const std::vector<std::string>* allowed) { allowed_ = allowed; }

  // Fills the list, applies the stored settings, updates OK, focuses the list and selects the first
  // item when nothing is selected.
  void FirstShow() override;
  // "Selected" besides what the stored form keeps.
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

  // A copy of the selected item's form address; null when nothing is selected.
  std::unique_ptr<TOMFormAddr> GetSelected() const;

 private:
  void FillList();
  void UpdateOk();

  const std::vector<std::string>* allowed_ = nullptr;
};

}  // namespace kx
