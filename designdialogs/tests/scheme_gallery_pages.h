#pragma once
// The scheme editor's pages of the design-dialog gallery:
//   "scheme_canvas_75"   a scheme of «Клиент» and «Заказ» with attributes, a text, a reference to another
//                        scheme and five relations, one arrow in each pen style, at 75 %
//   "scheme_canvas_200"  the same scheme at 200 %
//   "schemes_dialog"     the schemes dialog with its empty scheme
// Class and attribute elements carry their stored names: no declaration is needed to draw them.
#include <memory>

#include "controls/custom_panel.h"
#include "designdialogs/scheme_arrows.h"
#include "designdialogs/scheme_canvas.h"
#include "designdialogs/schemes_dialog.h"
#include "platform/ui/control.h"

namespace kx::gallery {

inline constexpr int kSchemePageW = 760, kSchemePageH = 520;

// A panel that hosts a canvas editor and frees it before its own controls go.
class TSchemeGalleryHost : public TKxCustomPanel {
 public:
  explicit TSchemeGalleryHost(platform::TComponent* owner) : TKxCustomPanel(owner) {}
  ~TSchemeGalleryHost() override { editor.reset(); }
  std::unique_ptr<TKxschemeC2dEditor> editor;
};

inline void BuildSchemeCanvasPage(platform::TWinControl* view, int zoomIndex) {
  auto* host = new TSchemeGalleryHost(view);
  host->SetParent(view);
  host->SetBounds(0, 0, kSchemePageW, kSchemePageH);
  host->editor = std::make_unique<TKxschemeC2dEditor>(host, std::make_unique<TKxschemeStdStore>(),
                                                      std::make_unique<TKxschemeManager>());
  TKxschemeC2dEditor& editor = *host->editor;
  TKxschemeManager& manager = editor.Manager();
  TKxSchemeElementCustom& root = editor.Root();
  root.Name = "Заказы.kxs"_cp;
  auto place = [&](uint8_t kind, std::string_view name, TKxSchemeElementCustom* parent) {
    auto element = manager.NewElement(kind);
    element->Name = std::string(name);
    return manager.PlaceElement(root, std::move(element), parent);
  };
  TKxSchemeElementCustom* client = place(skClass, "Клиент"_cp, nullptr);
  TKxSchemeElementCustom* order = place(skClass, "Заказ"_cp, nullptr);
  TKxSchemeElementCustom* clientName = place(skAttr, "Наименование"_cp, client);
  TKxSchemeElementCustom* orderDate = place(skAttr, "Дата"_cp, order);
  TKxSchemeElementCustom* note = place(skText, "Клиент делает заказы"_cp, nullptr);
  auto ref = manager.NewSchemeRefElement("Склад.kxs"_cp);
  ref->Name = ref->Entity->GetCaption();
  TKxSchemeElementCustom* refElement = manager.PlaceElement(root, std::move(ref), nullptr);
  std::vector<TKxSchemeElementCustom*> begins;
  for (int i = 0; i < 5; ++i) {
    auto b = manager.NewElement(skRelationPoint1);
    auto e = manager.NewElement(skRelationPoint2);
    static_cast<TKxSchemeEntityCutomPoint&>(*b->Entity).LinkedId = e->Id;
    static_cast<TKxSchemeEntityCutomPoint&>(*e->Entity).LinkedId = b->Id;
    begins.push_back(manager.PlaceElement(root, std::move(b), client));
    manager.PlaceElement(root, std::move(e), order);
  }
  editor.Rebuild();
  auto item = [](TKxSchemeElementCustom* e) { return static_cast<TKxReportItem*>(e->Visual); };
  item(client)->SetBoundsRect({150, 150, 750, 1750});
  item(order)->SetBoundsRect({1900, 300, 2500, 1900});
  item(clientName)->SetBoundsRect({20, 100, 570, 160});
  item(orderDate)->SetBoundsRect({20, 100, 570, 160});
  item(note)->SetBoundsRect({900, 1850, 1700, 1950});
  item(refElement)->SetBoundsRect({900, 150, 1600, 250});
  item(order)->SetColor(0xE0F0FF);
  const uint8_t styles[] = {fsDot, fsDash, fsLongDash, fsDashDot, fsSolid};
  for (int i = 0; i < 5; ++i) {
    TKxReportItem* begin = item(begins[static_cast<size_t>(i)]);
    begin->SetBoundsRect({500, 300 + 250 * i, 560, 360 + 250 * i});
    begin->SetFrameStyle(styles[i]);
    begin->SetFrameWidth(8);  // two pixels and more: the dashes show
    begin->SetFrameColor(i == 4 ? 0x0000C0 : 0x404040);
    TKxSchemeElementCustom* end = manager.FindLinkedPoint(root, *begins[static_cast<size_t>(i)]);
    item(end)->SetBoundsRect({20, 200 + 300 * i, 80, 260 + 300 * i});
    static_cast<TKxReportItemPoint*>(begin)->UpdateArrow();
  }
  editor.History().Add(root.Name);
  editor.FillHistory();
  editor.ZoomCombo()->SetItemIndex(zoomIndex);
  host->Realign();
  host->Show();
}

inline void BuildSchemesDialogPage(platform::TWinControl* view) {
  auto* dialog = new TOMSchemesDialog(view);
  dialog->SetParent(view);
  dialog->SetBounds(10, 10, kSchemePageW - 20, kSchemePageH - 20);
  dialog->RefreshCaption();
  dialog->Show();
}

}  // namespace kx::gallery
