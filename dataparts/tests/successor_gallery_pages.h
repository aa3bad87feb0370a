#pragma once
// The successor page of the data-part gallery (tools/kx_dataparts_gallery.cpp).
//   "successor"  the dialog that asks which class to create, over a small object model (the scenario
//                tests' model: "Клиент", "X(1)", "Заказ" with its descendant "Спецзаказ"), listing the
//                leaf classes under the standard class with the second one selected.
// The object model lives with the page; DoneSuccessorPage closes it once the page is freed.
#include <algorithm>
#include <memory>
#include <optional>

#include "controls/custom_panel.h"
#include "controls/kx_tree.h"
#include "dataparts/successor_dialog.h"
#include "platform/ui/application.h"
#include "scenario/tests/om_fixture.h"

namespace kx::gallery {

inline constexpr int kSuccessorPageW = kSuccessorDialogWidth + 20, kSuccessorPageH = 320;

inline std::optional<test::TOMFixture>& SuccessorGalleryModel() {
  static std::optional<test::TOMFixture> model;
  return model;
}

inline TQuerySuccessorDialog* BuildSuccessorPage(platform::TWinControl* view) {
  std::optional<test::TOMFixture>& model = SuccessorGalleryModel();
  if (!model) model.emplace();
  auto* desktop = new TKxCustomPanel(view);
  desktop->SetParent(view);
  desktop->SetAlign(platform::TAlign::alClient);
  desktop->SetColor(0x808000);
  auto* d = new TQuerySuccessorDialog(desktop);
  d->SetParent(desktop);
  d->SetBounds(10, 10, kSuccessorPageW - 20, kSuccessorPageH - 20);
  d->Setup(model->om.GetType(model->td.Decl->Types().GetStandardClassRoot()->IDT)->GetAddr(), nullptr, nullptr);
  d->Show();
  platform::Application->ProcessMessages();
  // Its first show sized it by the height rule; it stays at the page's top left corner.
  d->SetBounds(10, 10, d->Width(), std::min(d->Height(), kSuccessorPageH - 20));
  const auto items = d->Tree()->GetAllItems();
  if (items.size() > 1) d->Tree()->SelectItem(items[1]);
  return d;
}

// After the page's form is freed (the dialog with it).
inline void DoneSuccessorPage() { SuccessorGalleryModel().reset(); }

}  // namespace kx::gallery
