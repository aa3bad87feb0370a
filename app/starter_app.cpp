#include "app/starter_app.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/starter_derived.h"
#include "app/starter_gantt.h"
#include "app/starter_layout.h"
#include "app/starter_map.h"
#include "app/starter_refs.h"
#include "app/starter_report.h"
#include "app/starter_tree.h"
#include "controls/controls_init.h"
#include "designer/design_forms.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/om_users.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction.h"
#include "engine/transaction_engine.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "plugins/user_help.h"
#include "values/kx_image.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/scope_exit.h"
#include "platform/ui/graphics.h"
#include "controls/image_panel.h"
#include "controls/text_container.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

void StarterLog(std::string_view text) { TSysLog::WriteTo(kStarterLogChannel, text); }

std::string StarterFile(std::string_view name) { return JoinPath(platform::WorkingFolder(), name); }

// The label's place on the desktop.
constexpr int32_t kLabelLeft = 24, kLabelTop = 24, kLabelWidth = 360, kLabelHeight = 24;
constexpr int kLabelFontSize = 12;

}  // namespace

bool WriteStarterIni() {
  const std::string file = StarterFile(kStarterIniFile);
  if (FileExists(file)) return false;
  std::ofstream out(platform::Cp1251ToUtf8(file), std::ios::binary);
  out << "[Login]\r\nLocalLogin=1\r\nDesktop=" << kStarterDesktopName << "\r\n" << StarterPhotoSettings()
      << "helpfile1=" << kStarterHelpFile << "\r\n";
  out.close();
  if (!out) RaiseKxError("не удалось записать kestrovane.ini"_cp);
  return true;
}

bool WriteStarterHelp() {
  const std::string file = StarterFile(kStarterHelpFile);
  if (FileExists(file)) return false;
  const std::filesystem::path path(platform::ToOsPath(file));
  std::filesystem::create_directories(path.parent_path());
  // The page is UTF-8, as it says: a browser reads it, not the program.
  std::ofstream out(path, std::ios::binary);
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Товары</title></head><body>\n"
         "<h1>Товары</h1>\n<p>Форма товара показывает его наименование, цену, количество, дату поступления, "
         "месяц закупки, наличие и поставщика.</p>\n"
         "<h2 id=\"" << kStarterHelpAnchor << "\">Цена</h2>\n"
         "<p>Цена вводится в рублях с двумя знаками после запятой. Калькулятор (Ctrl+Alt+C) вставляет "
         "свой результат в поле, где стоял курсор.</p>\n</body></html>\n";
  out.close();
  if (!out) RaiseKxError("не удалось записать файл помощи"_cp);
  return true;
}

bool MakeStarterDesktopForm() {
  TOMGlobal& model = GetOMGlobal();
  TOMType* superclass = model.GetSuperclass();
  if (!superclass) RaiseKxError(kNoUsersClass);
  if (FindFirstClassForm(superclass->GetAddr(), ftDesktop, 0)) return false;
  MakeStarterReportForm();  // before the desktop's form: making a form reloads the model's forms
  MakeStarterGanttForm();
  MakeStarterMapForms();
  std::unique_ptr<TOMFormAddr> address = CreateClassForm(*superclass, kStarterDesktopName, ftDesktop, fkNone);
  TOMForm* form = model.GetFormByAddr(*address);
  if (!form) RaiseKxError("форма рабочего стола не создана"_cp);
  // The desktop with its label and the sample, laid out as the program shows them, written as the form's
  // resource.
  std::unique_ptr<IEntitySession> layout = MakeStarterLayoutSession();
  auto* desktop = new TDesignDesktop(nullptr);
  auto freeDesktop = ScopeExit([&] { desktop->Free(); });
  desktop->SetSession(layout.get());
  desktop->SetFormAddr(address.get());
  desktop->BuildControl();
  auto* label = new TDecorLabel(desktop);
  label->SetParentEntity(desktop);
  label->BuildControl();
  label->SetUserCaption(kStarterLabelText);
  // As the designer gives a label on a desktop its look: transparent over the desktop's painting, in a
  // white bold font that reads on the gradient (both kept with the form).
  if (TKxImagePanel* panel = label->Panel()) {
    panel->SetOptions(panel->Options() | kpoTransparent);
    auto font = std::make_unique<platform::TFont>();
    font->SetSize(kLabelFontSize);
    font->SetStyle(platform::fsBold);
    font->SetColor(platform::clWhite);
    panel->Text().SetOwnedFont(std::move(font));
    panel->Text().ModifyFlags |= tmFont;
  }
  if (auto* control = dynamic_cast<platform::TControl*>(label->GetControl()))
    control->SetBounds(kLabelLeft, kLabelTop, kLabelWidth, kLabelHeight);
  label->ShowControl();
  PlaceStarterSample(*desktop);
  PlaceStarterGoodsButtons(*desktop);
  PlaceStarterReportButtons(*desktop);
  PlaceStarterTree(*desktop);
  PlaceStarterGanttButton(*desktop);
  PlaceStarterMapButton(*desktop);
  PlaceStarterSuppliersIcon(*desktop);
  PlaceStarterSupplierBox(*desktop);
  // The help button at the top right, over the goods grid: the goods' help through "#1" of the ini.
  auto* help = new TUserHelpButton(desktop);
  help->SetParentEntity(desktop);
  help->BuildControl();
  help->FileName = "#1";
  if (auto* control = dynamic_cast<platform::TControl*>(help->GetControl()))
    control->SetBounds(kSampleGridLeft + kSampleGridWidth - kHelpButtonSide, kLabelTop, kHelpButtonSide, kHelpButtonSide);
  help->ShowControl();
  TCellPtr resource(desktop->BuildResource());
  form->SaveFormResource(resource.get());
  return true;
}

TStarterReport MakeStarterApplication(int32_t goodsCount) {
  TStarterReport report;
  auto note = [&](bool made, std::string part) { (made ? report.Made : report.Kept).push_back(std::move(part)); };
  // The standard types' icons are made from the system pictures (store 2) as the metadata is written:
  // the store and its default pictures are in place first, as at the program's start.
  try {
    RegisterRegistryImageStores();
    InstallDefaultSysImages();
  } catch (const EKxImage&) {
    // Images not started: the icons stay without pictures.
  }
  note(WriteStarterMetadata(), "meta/MetaLocal.xml");
  // A designer start of local mode opens the store, or makes it (its folder) with the built-in users
  // when there is none, and applies the declaration.
  const bool storeExisted = std::filesystem::exists(platform::Cp1251ToUtf8(StarterFile(kStarterStoreFolder)));
  TDataStarter& starter = *DataStarter();
  starter.Start(kStarterModeLocal, kDesignerSubmode, 0);
  auto stop = ScopeExit([&] { starter.Stop(); });
  note(!storeExisted, "store with the built-in users");
  // A store made by an older starter gets the derived attributes it lacks, with their values.
  if (UpgradeStarterDerived()) report.Made.push_back("derived attributes");
  if (UpgradeStarterPassport()) report.Made.push_back("document attribute");
  // What the store holds, not what this run meant to make: a store left by a run that failed holds fewer.
  if (MakeStarterSampleObjects(!storeExisted, goodsCount))
    report.Made.push_back("sample objects: " + std::to_string(goodsCount) + " goods");
  else
    report.Kept.push_back("sample objects: the store holds " + std::to_string(StarterStoredGoodsCount()) + " goods");
  note(MakeStarterDeliveries(!storeExisted), "sample deliveries");
  // The suppliers' goods counts follow their goods only when recalculated: a new store starts counted.
  if (!storeExisted) RecalcStarterGoodsCounts();
  MakeStarterTreeObjects(!storeExisted);
  MakeStarterMapObjects(!storeExisted);
  GetOMGlobal().Init(1);
  auto done = ScopeExit([] { GetOMGlobal().Done(); });
  note(MakeStarterDesktopForm(), "desktop form");
  note(MakeStarterClassForms(), "class forms");
  done.Dismiss();
  GetOMGlobal().Done();
  stop.Dismiss();
  starter.Stop();
  note(WriteStarterIni(), std::string(kStarterIniFile));
  note(WriteStarterHelp(), std::string(kStarterHelpFile));
  for (const std::string& part : report.Made) StarterLog("made: " + part);
  return report;
}

}  // namespace kx
