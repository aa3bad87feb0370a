#pragma once
// The choice of the class to create: ChooseSuccessor answers a class itself when it has no
// descendants (or every descendant is excluded), its one remaining descendant without asking, and
// otherwise asks the user in TQuerySuccessorDialog, which lists the leaf classes under the root (or
// the classes of a choice record) with their icons and captions. "Выбрать" (also Enter and a double
// click in the tree) takes the selected class; the chosen class is remembered under "ClassAddr" in the
// dialog's configuration store and selected again next time.
//
// User-interface thread only; the outward object model must be open.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "scenario/form_load_options.h"

namespace kx {

class TKxPopupMenu;
class TOMType;

inline constexpr std::string_view kSuccessorChooseCaption = "Выбрать"_cp;
inline constexpr std::string_view kSuccessorClassKey = "ClassAddr";
inline constexpr std::string_view kSuccessorImageOverlay = "::::new";
inline constexpr int32_t kSuccessorDialogWidth = 300, kSuccessorDialogHeight = 200;

// What a caller offers: a header caption, whether every leaf descendant is listed, or its own classes.
struct TSuccessorChoice {
  std::string Caption;
  bool AllLeaves = false;
  TTypeAddrList Classes;
};

// The descendants of the class, depth first (a class before its children); none for an unknown class.
std::vector<TOMType*> CollectDescendants(TOMType& type);

// See the header. None when the user cancelled (or the class is unknown to the model).
std::unique_ptr<TOMTypeAddr> ChooseSuccessor(TObject* anchor, const TOMTypeAddr& cls, const TSuccessorChoice* choice,
                                             const TTypeAddrList* exclusions);

class TQuerySuccessorDialog : public TKxCustomListDialog {
  KX_CLASS(TQuerySuccessorDialog, TKxCustomListDialog)

 public:
  explicit TQuerySuccessorDialog(platform::TComponent* owner);
  ~TQuerySuccessorDialog() override;

  // The root, the choice record (not owned, may be none) and the excluded classes (not owned).
  void Setup(const TOMTypeAddr& root, const TSuccessorChoice* choice, const TTypeAddrList* exclusions);
  // Header text and image, the list, "Выбрать" state and the height rule.
  void FirstShow() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  // A copy of the selected class's address; none.
  std::unique_ptr<TOMTypeAddr> GetSelected() const;
  TKxAction* ChooseAction() const { return DialogAction(daOk); }
  // The tree's popup menu (a right click in the tree opens it): "Выбрать".
  TKxPopupMenu* TreePopup() const { return treePopup_; }

 private:
  void FillList();
  void UpdateChoose();
  bool Excluded(const TOMTypeAddr& address) const;

  std::unique_ptr<TOMTypeAddr> root_;
  const TSuccessorChoice* choice_ = nullptr;
  const TTypeAddrList* exclusions_ = nullptr;
  TKxPopupMenu* treePopup_ = nullptr;  // owned as a component
};

}  // namespace kx
