#pragma once
// The attribute part's design pages of the data-part gallery (tools/kx_dataparts_gallery.cpp), over the
// reference pages' object model (dataparts/tests/ref_gallery_pages.h) with the outgoing functionals of
// dataparts/tests/out_func_world.h, each in a property host dialog on a grey desktop:
//   "attr_page"     the attribute part's page of the order's name: both allow boxes, "Количество" chosen
//                   with its two typed parameter rows filled in
//   "setting_page"  "Сценарий выбора ссылки" of the order's buyer, the route marked from the client down
//                   to its town, the town's step selected; loaded in a data session, it shows a second
//                   root for the buyer's alternative path through the order's clients
//   "setting_route_page"  the same page after the depth went down to 2 and the route was marked again
//                   on the town (the end of the real-window walk of the page)
// A client lives in a town and a town has a mayor (a client), so the steps reach three levels. Include
// this header before the window layer's, as the reference pages.
#include "dataparts/tests/ref_gallery_pages.h"

#include <memory>

#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/dialogs.h"
#include "controls/kx_tree.h"
#include "dataparts/dp_attr_pages.h"
#include "dataparts/out_func_rows.h"
#include "dataparts/setting_prop_panel.h"
#include "dataparts/tests/design_gallery_pages.h"
#include "dataparts/tests/out_func_world.h"
#include "engine/engine_library.h"
#include "engine/tests/view_session.h"
#include "foundation/startup.h"
#include "functionals/in_direct_func.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/temp_folder.h"
#include "scenario/setting_structs.h"

namespace kx::gallery {

// Both pages are taller than the other design pages.
inline constexpr int kAttrPagesW = 520, kAttrPagesH = 480;

struct TAttrGalleryWorld {
  std::unique_ptr<test::TOutFuncWorld> functionals;
  std::unique_ptr<TDPAttr> part;
};

// The reference pages' model with the town and mayor links and the functionals; lives until the program
// ends, with the pages.
inline TAttrGalleryWorld& AttrGalleryWorld() {
  TRefGalleryWorld& ref = RefGalleryWorld();
  DesignGalleryWorld();  // the design dialogs' stand-ins
  static TAttrGalleryWorld* world = nullptr;
  if (!world) {
    world = new TAttrGalleryWorld();
    test::TOMFixture& m = ref.model;
    const auto relation = [](TAttr* attr) { attr->X1 = kx::testing::RelationWord(kRelRoleBase, 0, rkSingle, 1); };
    relation(kx::testing::AddNumberedTestAttr(*m.Client, "Город"_cp, m.X));
    relation(kx::testing::AddNumberedTestAttr(*m.X, "Мэр"_cp, m.Client));
    world->functionals = std::make_unique<test::TOutFuncWorld>(m.constructor);
    world->part = std::make_unique<TDPAttr>(nullptr);
    world->part->SetSession(&ref.session);
    world->part->SetDataSource(ref.server->ds);
    world->part->SetAttrAddr(std::make_unique<TOMAttrAddr>(m.Order->IDT, m.OrderName->IDA, 0));
    world->part->SetEditMethod(dpaeFindAndSelect);
  }
  return *world;
}

// The page in a property host dialog on the desktop; a caption given names the page (the attribute page
// has none of its own: in the program it shows inside the receiver page of the kind "Атрибут").
template <class Page>
inline Page* ShowAttrGalleryPage(platform::TWinControl* view, std::string_view caption = {}) {
  platform::TWinControl* desktop = DesignGalleryDesktop(view);
  auto* host = new TKxPropHostDialog(desktop);
  host->SetParent(desktop);
  host->SetBounds(10, 10, kAttrPagesW - 20, kAttrPagesH - 20);
  auto* page = new Page(host);
  if (!caption.empty()) page->Caption = std::string(caption);
  host->SetPanel(page);
  host->Show();
  return page;
}

inline void BuildAttrPageGalleryPage(platform::TWinControl* view) {
  TAttrGalleryWorld& world = AttrGalleryWorld();
  auto* page = ShowAttrGalleryPage<TDPAttrPropPanel>(view, kAttrKindCaption);
  page->SetDataPart(world.part.get());
  TOutFuncRows& rows = page->Functions();
  rows.Combo()->SelectByData(world.functionals->Count);
  rows.NearEdit()->SetTextSilently("10");
  rows.FarEdit()->SetTextSilently("100");
  platform::Application->ProcessMessages();
}

// The buyer passed on directly from the order's clients (its incoming main socket of the calculating
// functional reads "Клиенты"): the reference selector knows that path. Made once, when the setting page is
// first built, so that the pages before it show the model as it was.
inline void FeedBuyerFromClients(test::TOMFixture& m) {
  static bool fed = false;
  if (fed) return;
  fed = true;
  m.OrderClient->SetCalcFunc(new TInFunc_Direct);
  TSocket* in = kx::testing::AddTestSocket(*m.OrderClient);
  in->Kind = skMain;
  in->Vector = svIn;
  in->FuncKind = 2;
  in->FuncParam = 2;
  TSocket* out = kx::testing::AddTestSocket(*m.Clients);
  out->Kind = skMain;
  out->Vector = svOut;
  out->SetA = m.OrderClient;
  out->SetS = in;
  in->GetA = m.Clients;
  in->GetS = out;
}

// Loads the page inside a data session of an engine over the declaration (a store in a folder of its
// own, gone afterwards): the reference selector is asked there.
inline void LoadInDataSession(TSettingPropPanel& page, TDeclaration& declaration) {
  kx::testing::TempFolder store;
  TStartup startup;
  RegisterEngineLibrary(startup);
  std::unique_ptr<TTransactionEngine> engine = kx::testing::MakeViewEngine(
      kx::testing::TServiceKind::Personal, platform::Utf8ToCp1251(store.Path().string()), declaration);
  engine->Start(false, false, true, false);
  kx::testing::ReadIn(*engine, [&] { page.LoadValues(); });
  kx::testing::CloseViewEngine(engine);
}

inline TSettingPropPanel* BuildSettingPageGalleryPage(platform::TWinControl* view) {
  AttrGalleryWorld();
  test::TOMFixture& m = RefGalleryWorld().model;
  FeedBuyerFromClients(m);
  auto* page = ShowAttrGalleryPage<TSettingPropPanel>(view);
  page->SetAttribute(std::make_unique<TOMAttrAddr>(m.Order->IDT, m.OrderClient->IDA, 0));
  LoadInDataSession(*page, *m.td.Decl);
  TKxCustomTreeItem* town = page->Steps()->Items().GetItem(0)->GetChild(0);
  page->Steps()->SelectItem(town);
  page->MarkRoute();
  page->Steps()->SetAllExpanded(true);
  platform::Application->ProcessMessages();
  return page;
}

// The setting page after a user's walk in a real window: the depth lowered to 2 (the tree built again
// outside the data session, without the alternative root), the client's town chosen and the route
// marked down to it.
inline void BuildSettingRouteGalleryPage(platform::TWinControl* view) {
  TSettingPropPanel* page = BuildSettingPageGalleryPage(view);
  page->Depth()->SetValue(2);
  TKxCustomTreeItem* client = page->Steps()->Items().GetItem(0);
  client->SetExpanded(true);
  page->Steps()->SelectItem(client->GetChild(0));
  page->MarkRoute();
  platform::Application->ProcessMessages();
}

}  // namespace kx::gallery
