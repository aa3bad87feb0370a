#pragma once
// Report pages laid out over the selector's stored model (scenario/tests/rvs_model.h) with both
// data-source halves in this process (local mode): a list of the catalog's four clients (Иванов,
// Иваненко, Петров, Smith), and helpers that build a 1000 x 1000 page printing inside (100, 100, 900,
// 900) from bands, labels and tables, generate it, read the listing's sheet lines back and have the
// report viewer draw its sheets against references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/skins.h"
#include "engine/tests/engine_equalities.h"
#include "foundation/class_registry.h"
#include "objmodel/om_entities.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/tests/print_test_support.h"
#include "platform/ui/headless.h"
#include "reports/report_generate.h"
#include "reports/report_label.h"
#include "reports/report_model.h"
#include "reports/tests/table_report_page.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"
#include "reports/report_stream.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/ds_commands.h"
#include "scenario/om_value.h"
#include "scenario/sc_registries.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/rvs_model.h"
#include "values/atoms.h"
#include "values/kx_image.h"

namespace kx::testing {

// The report viewer built beside the test program (build/tools/kxrepview; the tests are in build/reports).
inline std::filesystem::path BuiltReportViewer() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tools" / "kxrepview";
}

// A label of a data line that shows "<row number>:<client name>" for the row it was printed for.
class TClientRowLabel : public TKxReportLabel {
  KX_CLASS(TClientRowLabel, TKxReportLabel)
 public:
  TClientRowLabel() {
    SetTransparent(true);
    SetFrameWidth(0);
  }
  void StreamRectCreated(TObject* streamRect) override {
    int32_t row = 0;
    if (auto* band = dynamic_cast<TKxReportPanel*>(GetParentItem())) row = band->RowNumber;
    TAtomVal value(std::make_unique<TAtomString>(""), nullptr);
    Data->ReadValue(*Name, value);
    static_cast<TRepStreamRect*>(streamRect)->Text = std::to_string(row) + ":" + value.GetText();
  }
  TClDataSource* Data = nullptr;
  TAttrSelectionContext* Name = nullptr;
};

class RvsReportFixture : public ::testing::Test {
 protected:
  RvsReportFixture() {
    RegisterReportWorldClasses();
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    platform::InitHeadlessApplication(200, 200);
    InitSkins();
    InitImageUnit();
    BindEngineEqualities();
    SetReportBaseScale(0.25);
    // The local transport posts through the application: made after it.
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    server = std::make_unique<TDSSrvGroup>(nullptr);
    server->SetSeance(&seance);
    server->SetTransport(transport.get());
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(transport.get());
    catalog = group->CreateClientDataSource();
    catalog->SetClassAddr(std::make_unique<TOMTypeAddr>(model.d.Catalog->IDT));
    clients = group->CreateClientDataSource();
    clients->SetClassAddr(std::make_unique<TOMTypeAddr>(model.d.Client->IDT));
    clients->SetIsList(true);
    clients->SetReportWaitTime(5000);
    TDSLink* link = clients->CreateLink();
    link->SetMasterNumber(static_cast<uint32_t>(catalog->GetNumber()));
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(model.d.Catalog->IDT, kCatalogClients, 0));
    clients->SetActiveMasterLink(link);
    name = std::make_unique<TAttrSelectionContext>(&clients->Contexts(),
                                                   std::make_unique<TOMAttrAddr>(model.d.Client->IDT, kClientName, 0));
    std::unique_ptr<TOMDObjAddr> owner = TOMDObjAddr::Create(kCatalog);
    catalog->GoToObject(owner.get());
  }
  ~RvsReportFixture() override {
    for (TReportTable* table : tables) table->Free();
    pages.clear();
    name.reset();
    group.reset();
    server.reset();
    transport.reset();
    DoneImageUnit();
    DoneSkins();
    platform::DestroyApplication();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
    EndClientClassLists();
  }

  TKxReportPage* NewPage() {
    pages.push_back(std::make_unique<TKxReportPage>(nullptr));
    TKxReportPage* page = pages.back().get();
    page->SetPageSize(1000, 1000);
    page->SetPrintRect({100, 100, 900, 900});
    return page;
  }
  // A band across the print width.
  TKxReportPanel* AddBand(TKxReportPage* page, uint8_t type, int32_t height) {
    auto* band = new TKxReportPanel();
    band->SetParentObject(page);
    band->SetPanelType(type);
    band->MultiPrint = type == rptTopRunTitle || type == rptBottomRunTitle;
    band->SetBoundsRect({100, 100, 900, 100 + height});
    return band;
  }
  static TKxReportLabel* AddText(TKxReportItem* parent, const TRect& r, const std::string& text) {
    auto* label = new TKxReportLabel();
    label->SetParentObject(parent);
    label->SetTransparent(true);
    label->SetFrameWidth(0);
    label->SetBoundsRect(r);
    label->SetText(text);
    return label;
  }
  // A table at r in the band: a header and a footer of the heights when not 0, and the data line in
  // between, which holds a row label (0, 0, 800, 50).
  TReportTable* AddTable(TKxReportItem* band, const TRect& r, int32_t header, int32_t footer, TClDataSource* data) {
    auto* table = new TReportTable(nullptr);
    tables.push_back(table);
    table->BuildControl();
    table->Table()->SetParentObject(band);
    table->Table()->SetBoundsRect(r);
    if (header > 0) SetBand(table, rptHeader, {0, 0, r.Width(), header});
    if (footer > 0) SetBand(table, rptFooter, {0, r.Height() - footer, r.Width(), r.Height()});
    SetBand(table, rptLine, {0, header, r.Width(), r.Height() - footer});
    auto* label = new TClientRowLabel();
    label->SetParentObject(table->FindBand(rptLine)->Band());
    label->SetBoundsRect({0, 0, 800, 50});
    label->Data = clients;
    label->Name = name.get();
    table->SetDataSource(data);
    return table;
  }
  static TKxReportPanel* SetBand(TReportTable* table, uint8_t type, const TRect& r) {
    table->SetBandPresent(type, true);
    TKxReportPanel* band = table->FindBand(type)->Band();
    band->SetBoundsRect(r);
    return band;
  }

  // The pages generated in order into one listing (kept as "generated.krp" for ExpectDrawnAsReferences);
  // its lines from the first sheet on.
  std::vector<std::string> Generate(std::initializer_list<TKxReportPage*> generated) {
    StartReportCounters();
    TReportStream root;
    root.Compressed = 0;
    root.Title = "Layout";
    for (TKxReportPage* page : generated) GenerateReportSheets(root, page, true);
    std::error_code ec;
    std::filesystem::remove_all(drawn.Path() / "sheets", ec);
    root.SaveToFile(platform::Utf8ToCp1251((drawn.Path() / "generated.krp").string()));
    std::vector<std::string> lines = root.CollectAllLines();
    lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), std::string()));
    return lines;
  }
  // The last generated listing drawn by the viewer (kxrepview --png): `sheets` images, each the same as
  // the reference <prefix>_sheet_<n>.png (KX_WRITE_REFERENCES=1 writes the references, to be looked at).
  void ExpectDrawnAsReferences(const std::filesystem::path& prefix, int sheets) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::exists(BuiltReportViewer())) << BuiltReportViewer();
    const printing::TRun run =
        printing::RunIn(drawn.Path(), "'" + BuiltReportViewer().string() + "' --png sheets generated.krp");
    ASSERT_EQ(run.code, 0) << run.output;
    for (int n = 1; n <= sheets + 1; ++n) {
      const fs::path sheet = drawn.Path() / "sheets" / ("sheet_" + std::to_string(n) + ".png");
      SCOPED_TRACE(sheet.filename().string());
      if (n > sheets) {
        EXPECT_FALSE(fs::exists(sheet));  // no sheet more than the listing holds
        break;
      }
      const fs::path reference = prefix.string() + "_" + sheet.filename().string();
      if (std::getenv("KX_WRITE_REFERENCES")) fs::copy_file(sheet, reference, fs::copy_options::overwrite_existing);
      ASSERT_TRUE(fs::exists(reference)) << reference;
      EXPECT_EQ(printing::DifferingPixels(printing::LoadPng(sheet), printing::LoadPng(reference), 0), 0);
    }
  }

  static std::vector<std::string> Sheet(int32_t n) {
    return {"", std::string("; страница "_cp) + std::to_string(n),
            "page size=1000,1000 printrect=100,100,900,900 align=0 printdate=1"};
  }
  // A text label's line: transparent, frameless, Arial 10 black, centred.
  static std::string Text(const TRect& r, const std::string& text, int32_t level = 1) {
    return std::string(static_cast<size_t>(level) * 2, ' ') + "rect=" + std::to_string(r.Left) + "," +
           std::to_string(r.Top) + "," + std::to_string(r.Right) + "," + std::to_string(r.Bottom) + " text=\"" + text +
           "\",18,\"Arial\",10,0,$000000,(10,0,10,0)";
  }
  static std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  // "<number>:<name>" of the client at the position of the list (0 to 3).
  static std::string Row(int32_t number, int index) {
    static const std::string names[] = {std::string("Иванов"_cp), std::string("Иваненко"_cp),
                                        std::string("Петров"_cp), "Smith"};
    return std::to_string(number) + ":" + names[index];
  }

  TempFolder drawn;  // the generated listing and its drawn sheets
  platform::TFixedClock clock{{2026, 12, 14, 10, 0, 0}};
  TRvsModel model;
  TSCSeance seance{*model.engine, 0};
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSSrvGroup> server;
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* catalog = nullptr;
  TClDataSource* clients = nullptr;
  std::unique_ptr<TAttrSelectionContext> name;
  std::vector<std::unique_ptr<TKxReportPage>> pages;
  std::vector<TReportTable*> tables;
};

}  // namespace kx::testing
