#pragma once
// The gallery pages of the synchronisation and the group copy of forms (tools/kx_designer_gallery.cpp),
// over a small model made by the real metadata constructor: the classes "Клиент" and "Товар" with a few
// forms in the base configuration and a derived configuration "Проба" holding versions of some of them.
//   "form_sync"        "Синхронизация конфигураций" from the base into "Проба": a new form, an equal one,
//                      a newer one, an older one and a conflict, the conflict selected
//   "form_group_copy"  "Групповое копирование форм" on its first page, the forms of "Товар" marked by the
//                      dependency analysis of its card
// Building the model takes the outward object model over, so these pages come last; the model lives
// until the program ends. Its form configurations go to a folder of its own.
#include <initializer_list>
#include <memory>
#include <string>

#include "construction/meta_constructor.h"
#include "designdialogs/tests/design_model.h"
#include "designer/form_group_copy.h"
#include "designer/form_sync.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "objmodel/form_conf.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "platform/file_io.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "scenario/entity_addresses.h"

namespace kx::gallery {

inline constexpr int kFormSyncPageW = 560, kFormSyncPageH = 340;
inline constexpr int kGroupCopyPageW = 820, kGroupCopyPageH = 620;

struct TFormSyncGalleryModel {
  std::string galleryFolder = platform::WorkingFolder();
  testing::TempFolder scenarioFolder;
  std::unique_ptr<TMetaConstructor> constructor;
  std::unique_ptr<TScopedMetaConstructor> published;
  int32_t Client = 0, Goods = 0;
  TOMFormAddr ClientCard, ClientList, GoodsCard, GoodsList, GoodsPrice, GoodsLabel;
  const std::string Trial = "P1";

  TFormSyncGalleryModel() {
    GetOMGlobal().Done();
    StartDesignModel(constructor, [&] {
      const uint8_t classKind = constructor->GetTypes().GetType(31)->kind;
      Client = constructor->CreateTypeObj("Клиент"_cp, classKind, 31)->IDT;
      Goods = constructor->CreateTypeObj("Товар"_cp, classKind, 31)->IDT;
    });
    published = std::make_unique<TScopedMetaConstructor>(constructor.get());
    GetOMGlobal().Init(1);
    platform::SetWorkingFolder(galleryFolder);
    TOMGlobal& om = GetOMGlobal();
    ClientCard = Declare(Client, "Карточка клиента"_cp, ftClass, fkObject, 1);
    ClientList = Declare(Client, "Список клиентов"_cp, ftClass, fkList, 2);
    GoodsCard = Declare(Goods, "Карточка товара"_cp, ftClass, fkObject, 3);
    GoodsList = Declare(Goods, "Список товаров"_cp, ftClass, fkList, 4);
    GoodsPrice = Declare(Goods, "Прайс-лист"_cp, ftReport, fkList, 5);
    GoodsLabel = Declare(Goods, "Этикетка"_cp, ftReport, fkObject, 6);
    // The card names the price list in its resource.
    TObjMaker card;
    card.SetCell(1, TCustomValue::SaveToCell(&GoodsPrice));
    TObjectPtr cell(card.ExtractObject(true));
    om.GetFormByAddr(GoodsCard)->SaveFormResource(cell.get());

    TFRConfManager& m = *om.FormsConf();
    auto trial = std::make_unique<TFRConfiguration>();
    trial->Name = "Проба"_cp;
    trial->GUID = Trial;
    trial->ParentGUID = std::string(kBaseConfGUID);
    m.AddConfiguration(std::move(trial));
    const std::string base(kBaseConfGUID);
    History(base, ClientCard, {1, 2});
    Copy(ClientCard, {1, 2});           // equal
    History(base, ClientList, {1, 2, 3});
    Copy(ClientList, {1, 2});           // newer in the base
    History(base, GoodsCard, {1});
    Copy(GoodsCard, {1, 2});            // older in the base
    History(base, GoodsList, {1, 2});
    Copy(GoodsList, {1, 4});            // a conflict
    History(base, GoodsLabel, {1});     // new: "Проба" lacks it
    om.ResetFormCaches();
  }

  // A form of the class with a GUID of its own number, so that the page's order is the same every run.
  static TOMFormAddr Declare(int32_t IDT, std::string_view name, TFormType type, TFormKind kind, int number) {
    std::unique_ptr<TFormModifier> m = TFormModifier::CreateNewForm();
    m->IDT = IDT;
    m->Decl.FormGUID = HexToGUID(std::string(30, '0') + static_cast<char>('0' + number / 10) +
                                 static_cast<char>('0' + number % 10));
    m->Decl.Name = name;
    m->Decl.Type = type;
    m->Decl.Kind = kind;
    m->Decl.CreationDate = 46360 + number;
    m->SaveForm();
    return m->GetFormAddr();
  }
  void History(const std::string& conf, const TOMFormAddr& form, std::initializer_list<int32_t> numbers) {
    TFormHistory history;
    int32_t day = 0;
    for (int32_t n : numbers) history.Items.push_back({"designer", 46360.5 + day++, n});
    TObjMaker m;
    SaveHistory(history, m);
    TObjectPtr cell(m.ExtractObject(true));
    GetOMGlobal().FormsConf()->SaveFormData(fdHistory, TFormKey{form.IDT, form.UIDF}, conf, cell.get());
  }
  // The base's declaration into "Проба", with a history of its own.
  void Copy(const TOMFormAddr& form, std::initializer_list<int32_t> numbers) {
    TFRConfManager& m = *GetOMGlobal().FormsConf();
    const TFormKey key{form.IDT, form.UIDF};
    TCellPtr decl = m.LoadFormData(fdDecl, key, kBaseConfGUID);
    m.SaveFormData(fdDecl, key, Trial, decl.get());
    History(Trial, form, numbers);
  }
};

inline TFormSyncGalleryModel& FormSyncGalleryModel() {
  static TFormSyncGalleryModel* model = nullptr;  // lives until the program ends, with the pages
  if (!model) model = new TFormSyncGalleryModel();
  return *model;
}

inline void BuildFormSyncPage(platform::TWinControl* view) {
  TFormSyncGalleryModel& model = FormSyncGalleryModel();
  auto* d = new TFormSyncDialog(view);
  d->KeepState = false;
  d->SetParent(view);
  d->SourceGUID = std::string(kBaseConfGUID);
  d->DestGUID = model.Trial;
  d->SetBounds(10, 10, kFormSyncPageW - 20, kFormSyncPageH - 20);
  d->Show();
  platform::Application->ProcessMessages();
  if (TKxCustomTreeItem* conflict = d->FindRow(TFormKey{model.GoodsList.IDT, model.GoodsList.UIDF}))
    d->Tree()->SelectItem(conflict);
  platform::Application->ProcessMessages();
}

inline void BuildGroupCopyPage(platform::TWinControl* view) {
  TFormSyncGalleryModel& model = FormSyncGalleryModel();
  auto* d = new TFormSelectionDialog(view);
  d->KeepState = false;
  d->SetParent(view);
  d->SetBounds(10, 10, kGroupCopyWidth, kGroupCopyHeight);
  d->Show();
  platform::Application->ProcessMessages();
  if (TKxCustomTreeItem* card = d->FindRow(model.GoodsCard)) {
    d->FormTree()->SelectItem(card);
    d->MarkDependencies();
  }
  platform::Application->ProcessMessages();
}

}  // namespace kx::gallery
