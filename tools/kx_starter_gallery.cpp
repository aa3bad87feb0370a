// The plugins' dialogs as a designer sees them in the starter application: the starter made in a
// temporary folder, a local session of "designer" (which opens on the model-construction desktop),
// headless, and each page one dialog opened over that desktop with the data it shows.
//   kx_starter_gallery OUT_FOLDER   writes every page as OUT_FOLDER/<page>.png
//   kx_starter_gallery [--scale F] --check   checks the layout of every page (tools/gallery_layout.h)
//   kx_starter_gallery --list       prints the page names
// Page "import_conflict": the data import dialog with the sample folder's two tables, «Поставщики.txt»
//   and «Товары.tbl», assigned to «Поставщик» and «Товар», the goods' supplier linked by key, after
//   synchronising: the goods table shows the blocking conflict of the supplier no table or store holds.
// Page "import_skipped": the same after the conflicting row is skipped: the table is resolved.
// Page "blob_catalogue": the catalogue of documents: one held by "user", one by the designer, one free.
// Page "blob_card_held", "blob_card_free": the document card of each.
// Page "blob_user": the documents the designer holds.
// Page "user_list": the list of users in its choose mode.
// Page "blob_card_other": the card of a document "user" holds (taken for modification in a session of
//   "user" before the designer's began, as the program would).
// Pages "passport_menu_<state>": the good's form «Карандаш» opened from the starter's desktop with the
//   popup menu of its field «Паспорт» open: "empty" (no document), "mine" (a document the designer
//   holds), "other" (a document "user" holds), "design" (the session in editing mode: every document
//   action disabled, so the menu holds only what the attribute part itself offers).
// Pages "options_<n>": the program's options dialog on its n-th page.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/starter_app.h"
#include "app/starter_import.h"
#include "app/startup.h"
#include "controls/controls_init.h"
#include "controls/kx_menu.h"
#include "controls/tree_page_dialog.h"
#include "dataparts/data_fields.h"
#include "dataparts/std_buttons.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "foundation/global_settings.h"
#include "foundation/startup.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/headless.h"
#include "platform/ui/native_window.h"
#include "plugins/app_options_plugin.h"
#include "plugins/blob_attr.h"
#include "plugins/blob_dialogs.h"
#include "plugins/blob_store_plugin.h"
#include "plugins/data_import_plugin.h"
#include "plugins/import_dialog.h"
#include "plugins/import_task.h"
#include "plugins/users_plugin.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "tools/gallery_layout.h"
#include "tools/simple_gallery.h"

using namespace kx;

namespace {

// The starter in a folder of its own, a designer's session and the main window shown.
struct TStarterWorld {
  std::filesystem::path folder;
  std::string previousFolder;
  TStartup startup;
  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<TClientApplication> app;
  TClientSession* session = nullptr;
  // The document "user" took for modification in a session of its own before the designer's.
  uint32_t otherDocument = 0;
  // A page showing the «Паспорт» field's menu: the field (set by the page's opening).
  TDEditField* menuField = nullptr;
  // A page whose shown control is not freed but closed thus (the good's form: its «Отмена»).
  std::function<void()> closePage;

  TStarterWorld() {
    folder = std::filesystem::temp_directory_path() / ("kx-starter-gallery-" + std::to_string(std::rand()) +
                                                       std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(folder);
    previousFolder = platform::WorkingFolder();
    platform::SetWorkingFolder(platform::Utf8ToCp1251(folder.string()));
    // The starter is made by a process of its own, as kxstarter makes it before the program starts: a
    // picture asked for while it is made (before the program's images are installed) would stay missing.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (std::system(("cd '" + folder.string() + "' && '" + self + "' --make-starter").c_str()) != 0) throw std::runtime_error("making the starter failed");
    StartKestrovane(startup);
    // A screen as large, at the screen's scale, as the plain one: the main window and the forms grown with
    // the scale stay on it.
    const int ppi = platform::ScreenPixelsPerInch();
    backend = platform::InitHeadlessApplication(platform::ScaleSize(1280, ppi, platform::kDefaultPixelsPerInch),
                                                platform::ScaleSize(800, ppi, platform::kDefaultPixelsPerInch));
    app = std::make_unique<TClientApplication>(nullptr);
    app->Initialize();
    // As the program does: the default images into the system store that Initialize registers.
    InstallDefaultSysImages();
    TakeDocumentAsUser();
    app->StartSession(true, {"designer", GetGlobalInfo().BuiltInPassword(), 2});
    session = dynamic_cast<TClientSession*>(app->GetClientSession());
    if (!session) throw std::runtime_error("no client session");
    backend->RunUntilIdle();
    app->MainForm()->Show();
    backend->RunUntilIdle();
  }
  ~TStarterWorld() {
    if (app) app->StopSession();
    app.reset();
    platform::DestroyApplication();
    startup.EndAll();
    platform::SetWorkingFolder(previousFolder);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // A session of "user" (as the program's login makes it) puts a document into the store and takes it
  // for modification, then ends: the document stays held by "user".
  void TakeDocumentAsUser() {
    app->StartSession(true, {"user", "", 3});
    auto* plugin = dynamic_cast<TBlobStorePlugin*>(app->FindPlugin(TBlobStorePlugin::StaticClass()));
    if (!plugin) throw std::runtime_error("no documents plugin");
    const std::filesystem::path dir = folder / "docs-user";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "Паспорт карандаша.txt";
    std::ofstream(file, std::ios::binary) << "The pencil's passport.\n";
    otherDocument = plugin->CreateFromFile(platform::Utf8ToCp1251(file.string()));
    plugin->FetchVersion(otherDocument, 0, kBlobModeModify);
    app->StopSession();
    backend->RunUntilIdle();
  }
  platform::TWinControl* Desktop() const { return app->GetDesktop(); }
  template <class T>
  T* Plugin() const {
    auto* plugin = dynamic_cast<T*>(app->FindPlugin(T::StaticClass()));
    if (!plugin) throw std::runtime_error(std::string("no plugin ") + T::StaticClass().Name());
    return plugin;
  }
};

const TType& NeedType(std::string_view name) {
  TDeclaration* declaration = GetOMGlobal().Declaration();
  const TType* type = declaration ? declaration->Types().FindByName(name) : nullptr;
  if (!type) throw std::runtime_error("the starter has no class " + platform::Cp1251ToUtf8(name));
  return *type;
}

int32_t NeedIDA(const TType& type, std::string_view name) {
  const TAttr* attr = type.FindAttrByName(name);
  if (!attr) throw std::runtime_error("the starter has no attribute " + platform::Cp1251ToUtf8(name));
  return attr->IDA;
}

// The import dialog over the sample folder: both tables assigned and filled, the goods' supplier linked by
// key to the suppliers' name, synchronised; the goods table selected. With skip, the conflicting row of
// the missing supplier is skipped.
TKxImportDataDialog* ImportPage(TStarterWorld& w, bool skip) {
  auto* plugin = w.Plugin<TDataImportPlugin>();
  if (!plugin->Server()) throw std::runtime_error("the import plugin has no server");
  const std::string folder = WriteSampleImportFolder(platform::WorkingFolder());
  auto* d = new TKxImportDataDialog(w.Desktop(), *plugin->Server());
  d->SetParent(w.Desktop());
  d->SetBounds(10, 10, 1180, 560);
  d->MessageHook = [](std::string_view) {};
  d->Show();
  w.backend->RunUntilIdle();
  d->SetDataFolder(folder);
  d->AddTables({folder + "/" + std::string(kSampleImportSuppliers), folder + "/" + std::string(kSampleImportGoods)});
  const TType& supplier = NeedType(kSampleSupplierClass);
  const TType& goods = NeedType(kSampleGoodsClass);
  d->AssignClass(1, supplier.IDT);
  d->AssignClass(2, goods.IDT);
  TImportDataScheme& task = d->Task();
  auto fill = [](TIDSTable& table, int32_t column, const TType& type, int32_t ida) {
    TOMAttrAddr address(type.IDT, ida, 0);
    table.Column(column)->SetAddr(5, &address);
  };
  fill(*task.Table(1), 1, supplier, NeedIDA(supplier, kSampleSupplierName));
  fill(*task.Table(1), 2, supplier, NeedIDA(supplier, kSampleSupplierCity));
  fill(*task.Table(2), 1, goods, NeedIDA(goods, kSampleGoodsName));
  fill(*task.Table(2), 2, goods, NeedIDA(goods, kSampleGoodsPrice));
  fill(*task.Table(2), 3, goods, NeedIDA(goods, kSampleGoodsQuantity));
  TOMAttrAddr byKey(goods.IDT, NeedIDA(supplier, kSampleSupplierName), 0);
  byKey.AddStep(NeedIDA(goods, kSampleGoodsSupplier), 0);
  task.Table(2)->Column(4)->SetAddr(5, &byKey);
  task.Changed(true);
  // The suppliers go in first, so that the goods' supplier column finds all but the missing one.
  d->Synchronise();
  d->SelectTable(1);
  d->ImportSelectedTable();
  d->Synchronise();
  d->SelectTable(2);
  if (skip) {
    // The third row names the supplier «Василёк», whom neither the table nor the store holds.
    d->PageOf(2)->SetCurrent(3, 2);
    d->PageOf(2)->RunCommand(pmRowSkip);
    d->Refresh();
    d->SelectTable(2);
  }
  w.backend->RunUntilIdle();
  return d;
}

// Two documents in the store: the first held by the designer (taken for modification), the second free.
struct TBlobDocs {
  uint32_t held = 0, free = 0;
};

TBlobDocs& BlobDocs(TStarterWorld& w) {
  static TBlobDocs docs;
  if (docs.held) return docs;
  auto* plugin = w.Plugin<TBlobStorePlugin>();
  const std::filesystem::path dir = w.folder / "docs";
  std::filesystem::create_directories(dir);
  const std::filesystem::path contract = dir / "Договор поставки.txt";
  const std::filesystem::path price = dir / "Прайс-лист.txt";
  std::ofstream(contract, std::ios::binary) << "The supply contract, first draft.\n";
  std::ofstream(price, std::ios::binary) << "Prices of the season.\n";
  docs.held = plugin->CreateFromFile(platform::Utf8ToCp1251(contract.string()));
  docs.free = plugin->CreateFromFile(platform::Utf8ToCp1251(price.string()));
  plugin->FetchVersion(docs.held, 0, kBlobModeModify);
  return docs;
}

// The dialog shown at its own size near the desktop's top left corner.
template <class TDialog>
TDialog* ShownDialog(TStarterWorld& w, TDialog* d) {
  d->SetParent(w.Desktop());
  d->SetBounds(10, 10, d->Width(), d->Height());
  d->Show();
  w.backend->RunUntilIdle();
  return d;
}

// The first child of the class of a scenario entity; none.
template <class T>
T* ChildOf(TCustomScenarioEntity& parent) {
  for (int32_t i = 0; i < parent.GetChildCount(); ++i)
    if (auto* child = dynamic_cast<T*>(parent.GetChild(i))) return child;
  return nullptr;
}

// The form's field whose label reads the caption; none.
TDEditField* FieldCaptioned(TCustomScenarioEntity& form, std::string_view caption) {
  for (int32_t i = 0; i < form.GetChildCount(); ++i)
    if (auto* edit = dynamic_cast<TDEditField*>(form.GetChild(i)); edit && edit->Link().GetFollowerCount() > 0)
      if (auto* label = dynamic_cast<TDecorLabel*>(edit->Link().GetFollower(0)); label && label->GetCaption() == caption)
        return edit;
  return nullptr;
}

void ClickMiddle(TStarterWorld& w, platform::TControl& control) {
  w.backend->Click(control.ClientToScreen(TPoint{control.Width() / 2, control.Height() / 2}));
  w.backend->RunUntilIdle();
}

// The good's form of the first good, opened with «Изменить» from the starter's desktop (the users'
// desktop form, which the designer's session is moved to once); its «Паспорт» then names the document
// (0: none), written in the form's modification as the field's actions write it. The form's «Отмена»
// closes the page, so nothing is stored. In design, the session is in editing mode for the shot.
platform::TWinControl* PassportPage(TStarterWorld& w, uint32_t document, bool design) {
  auto* desktop = dynamic_cast<TDesignDesktop*>(w.session->DesktopEntity());
  if (!desktop || !ChildOf<TDModifyButton>(*desktop)) {
    TOMForm* form = FindFirstClassForm(GetOMGlobal().GetSuperclass()->GetAddr(), ftDesktop, 0);
    if (!form) throw std::runtime_error("the starter has no desktop form");
    w.session->SetDesktopForm(std::make_unique<TOMFormAddr>(GetOMGlobal().GetSuperclass()->Index, form->FormGUID));
    w.backend->RunUntilIdle();
    desktop = dynamic_cast<TDesignDesktop*>(w.session->DesktopEntity());
  }
  auto* modify = desktop ? ChildOf<TDModifyButton>(*desktop) : nullptr;
  if (!modify || !modify->Button()) throw std::runtime_error("the starter's desktop has no «Изменить»");
  ClickMiddle(w, *modify->Button());
  TDesignObjectForm* form = nullptr;
  for (int32_t i = w.session->GetOpenFormCount() - 1; i >= 0 && !form; --i)
    form = dynamic_cast<TDesignObjectForm*>(w.session->GetOpenForm(i));
  if (!form || !form->Form()) throw std::runtime_error("«Изменить» opened no good's form");
  TDEditField* field = FieldCaptioned(*form, kSampleGoodsPassport);
  auto* part = field ? dynamic_cast<TDPBlob*>(field->GetDataPart()) : nullptr;
  if (!part) throw std::runtime_error("the good's form has no document field «Паспорт»");
  if (document != 0) part->SetDocument(static_cast<int32_t>(document));
  w.backend->RunUntilIdle();
  if (design) {
    w.session->SetDesignMode(true);
    w.backend->RunUntilIdle();
  }
  part->UpdateActions();
  w.menuField = field;
  TClientSession* session = w.session;
  w.closePage = [&w, form, session, design] {
    if (design) session->SetDesignMode(false);
    w.backend->RunUntilIdle();
    if (auto* cancel = ChildOf<TDCancelButton>(*form); cancel && cancel->Button()) ClickMiddle(w, *cancel->Button());
  };
  return form->Form();
}

struct TStarterPage {
  std::string name;
  std::function<platform::TWinControl*(TStarterWorld&)> open;
};

// The options dialog's page count, read once from a dialog made for it.
int32_t OptionPageCount(TStarterWorld& w) {
  auto* d = new TAppOptionsDialog(w.Desktop());
  const auto count = static_cast<int32_t>(d->Pages().size());
  d->Free();
  return count;
}

std::vector<TStarterPage> Pages(TStarterWorld* w) {
  std::vector<TStarterPage> pages = {
      {"import_conflict", [](TStarterWorld& w) { return ImportPage(w, false); }},
      {"import_skipped", [](TStarterWorld& w) { return ImportPage(w, true); }},
      {"blob_catalogue",
       [](TStarterWorld& w) {
         BlobDocs(w);
         auto* d = new TBlobListDialog(w.Desktop());
         d->SetPlugin(w.Plugin<TBlobStorePlugin>());
         d->SetChooseMode(false);
         return ShownDialog(w, d);
       }},
      {"blob_card_held",
       [](TStarterWorld& w) {
         auto* d = new TBlobInfoDialog(w.Desktop());
         d->SetDocument(w.Plugin<TBlobStorePlugin>(), BlobDocs(w).held);
         return ShownDialog(w, d);
       }},
      {"blob_card_free",
       [](TStarterWorld& w) {
         auto* d = new TBlobInfoDialog(w.Desktop());
         d->SetDocument(w.Plugin<TBlobStorePlugin>(), BlobDocs(w).free);
         return ShownDialog(w, d);
       }},
      {"blob_user",
       [](TStarterWorld& w) {
         BlobDocs(w);
         auto* plugin = w.Plugin<TBlobStorePlugin>();
         auto* d = new TUserBlobsObjectDialog(w.Desktop());
         d->SetUser(plugin, plugin->GetCurrentUser(), "designer");
         return ShownDialog(w, d);
       }},
      {"user_list",
       [](TStarterWorld& w) {
         auto* d = new TUserList(w.Desktop());
         d->SetPlugin(w.Plugin<TDPUsers>());
         d->SetChooseMode(true);
         return ShownDialog(w, d);
       }},
      {"blob_card_other",
       [](TStarterWorld& w) {
         auto* d = new TBlobInfoDialog(w.Desktop());
         d->SetDocument(w.Plugin<TBlobStorePlugin>(), w.otherDocument);
         return ShownDialog(w, d);
       }},
      {"passport_menu_empty", [](TStarterWorld& w) { return PassportPage(w, 0, false); }},
      {"passport_menu_mine", [](TStarterWorld& w) { return PassportPage(w, BlobDocs(w).held, false); }},
      {"passport_menu_other", [](TStarterWorld& w) { return PassportPage(w, w.otherDocument, false); }},
      {"passport_menu_design", [](TStarterWorld& w) { return PassportPage(w, BlobDocs(w).held, true); }},
  };
  // The names need no session: --list states the options pages the starter's designer gets.
  const int32_t optionPages = w ? OptionPageCount(*w) : 0;
  for (int32_t i = 0; i < optionPages; ++i)
    pages.push_back({"options_" + std::to_string(i + 1), [i](TStarterWorld& w) -> platform::TWinControl* {
                       auto* d = new TAppOptionsDialog(w.Desktop());
                       ShownDialog(w, d);
                       auto* page = d->Pages().at(static_cast<size_t>(i));
                       d->PageControl()->Tree()->SelectItem(d->PageControl()->ItemOf(page));
                       w.backend->RunUntilIdle();
                       return d;
                     }});
  return pages;
}

// The dialog as the main window shows it: the window's picture cut to the dialog's bounds (the dialogs
// live inside the desktop, not in windows of their own).
void TakeDialog(TStarterWorld& w, platform::TWinControl* dialog, const std::string& folder, const std::string& page) {
  if (gallery::LayoutCheck().on) {
    gallery::CheckPage(dialog, page);
    return;
  }
  platform::TWinControl* main = w.app->MainForm();
  const TPoint origin = dialog->ClientToScreen(TPoint{0, 0});
  const TPoint mainOrigin = main->ClientToScreen(TPoint{0, 0});
  const platform::TBitmap whole = w.backend->Snapshot(main);
  platform::TBitmap cut(dialog->Width(), dialog->Height());
  cut.Canvas().Draw(mainOrigin.X - origin.X, mainOrigin.Y - origin.Y, whole);
  cut.SaveToFile(platform::Utf8ToCp1251(folder) + "/" + page + ".png");
}

// The form with the field's popup menu open over it, shot from inside the menu's loop (the menu lives
// only while it runs): the picture is the form and the menu together. A menu with no items (editing
// mode) opens no window: the form alone is taken.
void TakeMenu(TStarterWorld& w, platform::TWinControl* form, TDEditField& field, const std::string& folder,
              const std::string& page) {
  if (!field.FillActionMenu() || field.PopupMenu()->Items().Count() == 0) {
    TakeDialog(w, form, folder, page);
    return;
  }
  TKxPopupMenu* menu = field.PopupMenu();
  // Popups already shown (the desktop's notice) stay out of the picture: only the menu's are added.
  std::vector<platform::TNativeWindow*> before;
  for (platform::TNativeWindow* window : platform::Application->ShownWindows())
    if (window->popup) before.push_back(window);
  bool taken = false;
  menu->OnWindowShown = [&, menu](int level) {
    if (level != 0) return;
    // Shown, not yet painted: the windows paint once the queue is empty.
    platform::Application->QueueCall([&, menu] {
      platform::Application->ProcessMessages();
      if (gallery::LayoutCheck().on) {
        gallery::CheckPage(form, page);
      } else {
        platform::TBitmap screen;
        platform::Application->ComposeScreen(screen);
        TRect area = form->ClientToScreen(form->ClientRect());
        for (platform::TNativeWindow* window : platform::Application->ShownWindows())
          if (window->popup && std::find(before.begin(), before.end(), window) == before.end())
            area = platform::UnionRect(area, window->ScreenBounds());
        platform::TBitmap cut(area.Width(), area.Height());
        cut.Canvas().CopyRect({0, 0, area.Width(), area.Height()}, screen.Canvas(), area);
        cut.SaveToFile(platform::Utf8ToCp1251(folder) + "/" + page + ".png");
      }
      taken = true;
      menu->CloseMenu();
    });
  };
  field.ShowActionMenu();
  menu->OnWindowShown = nullptr;
  if (!taken) throw std::runtime_error("the menu of page " + page + " was not shown");
}

int Run(const gallery::TGalleryArgs& args) {
  TStarterWorld world;
  for (const TStarterPage& page : Pages(&world)) {
    world.menuField = nullptr;
    world.closePage = nullptr;
    platform::TWinControl* shown = page.open(world);
    if (world.menuField)
      TakeMenu(world, shown, *world.menuField, args.folder, page.name);
    else
      TakeDialog(world, shown, args.folder, page.name);
    if (world.closePage)
      world.closePage();
    else
      shown->Free();
    world.backend->RunUntilIdle();
  }
  return 0;
}

}  // namespace

// Makes the starter in the working folder (the child process of TStarterWorld).
int MakeStarter() {
  TStartup startup;
  StartKestrovane(startup);
  platform::InitHeadlessApplication(1280, 800);
  MakeStarterApplication(6);
  platform::DestroyApplication();
  startup.EndAll();
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--make-starter") {
    try {
      return MakeStarter();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kx_starter_gallery: %s\n", platform::Cp1251ToUtf8(e.what()).c_str());
      return 2;
    }
  }
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("usage: kx_starter_gallery OUT_FOLDER  writes every page headless as OUT_FOLDER/<page>.png\n"
                "       kx_starter_gallery --check     checks the layout of every page; 1 when it finds faults\n"
                "       kx_starter_gallery --list      prints the page names\n");
    return 0;
  }
  const gallery::TGalleryArgs args = gallery::ParseGalleryArgs(argc, argv);
  try {
    if (args.scale != 0) {
      const double ppi = args.scale * platform::kDefaultPixelsPerInch;
      if (!(ppi >= platform::kMinScreenPixelsPerInch && ppi <= platform::kMaxScreenPixelsPerInch))
        throw std::runtime_error("--scale takes a factor from 0.5 to 4");
      platform::SetScreenPixelsPerInch(static_cast<int>(ppi + 0.5));
    }
    if (args.list) {
      TStarterWorld world;
      for (const TStarterPage& page : Pages(&world)) std::printf("%s\n", page.name.c_str());
      return 0;
    }
    if (args.check) {
      gallery::LayoutCheck().on = true;
      Run(args);
      if (gallery::LayoutCheck().faults > 0) {
        std::fprintf(stderr, "kx_starter_gallery: %d layout faults on %d pages\n", gallery::LayoutCheck().faults,
                     gallery::LayoutCheck().pages);
        return 1;
      }
      std::printf("kx_starter_gallery: %d pages laid out soundly\n", gallery::LayoutCheck().pages);
      return 0;
    }
    if (args.folder.empty()) {
      std::fprintf(stderr, "usage: kx_starter_gallery OUT_FOLDER | --check | --list\n");
      return 1;
    }
    std::filesystem::create_directories(args.folder);
    return Run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_starter_gallery: %s\n", platform::Cp1251ToUtf8(e.what()).c_str());
    return 2;
  }
}
