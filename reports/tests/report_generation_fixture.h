#pragma once
// Report forms generated in a designer's local session: pages, bands, text labels and tables built as
// the designer builds them, a recording program in place of the report viewer (it writes the
// arguments it was started with, one a line, into "viewer_args.txt"), and the generated listing read
// back from its first sheet on. The model's «Персона» objects are listed by the root ("Пользователи", the
// other end of their «суперобъект»), so a report form's own list data source delivers them as report rows;
// the layouts with more data rows are generated over the selector's model (reports/tests/rvs_report_fixture.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/text.h"
#include "reports/report_generate.h"
#include "reports/report_stream.h"
#include "reports/tests/report_session_fixture.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/main_form.h"

namespace kx::testing {

// A label that remembers whether the desktop was enabled when its listing node was made.
class TDesktopProbeLabel : public TKxReportLabel {
  KX_CLASS(TDesktopProbeLabel, TKxReportLabel)

 public:
  TDesktopProbeLabel() {
    SetTransparent(true);
    SetFrameWidth(0);
    SetText("Probe");
  }
  void StreamRectCreated(TObject* streamRect) override {
    (void)streamRect;
    if (TClientApplication* app = ClientApplication(); app && app->GetDesktop())
      DesktopEnabledWhilePrinted = app->GetDesktop()->Enabled();
  }
  bool DesktopEnabledWhilePrinted = true;
};

class ReportGenerationFixture : public ReportSessionFixture {
 protected:
  void SetUp() override {
    ReportSessionFixture::SetUp();
    if (HasFatalFailure()) return;
    const std::filesystem::path recorder = tmp.Path() / "recorder.sh";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/viewer_args.$$.tmp\"\n"
                               "mv \"$(dirname \"$0\")/viewer_args.$$.tmp\" \"$(dirname \"$0\")/viewer_args.txt\"\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    UseViewer("recorder.sh");
  }

  // «суперобъект» of «Персона» is marked as a relation whose other end is the root's users list, as the
  // metadata constructor marks it: in the declaration the test constructor answers from, in the metadata
  // file the session loads (written again), and in the constructor's table of opposite ends.
  void PrepareModel() override {
    TType& users = *declaration.Person;
    users.GetSuperObjectAttr()->X1 = RelationWord(kRelRoleBase, 0, rkInternal, 1);
    UsersEnds() = {users.IDT, usersList->IDA};
    SetMetaConstructorFactory([]() -> TOMMetaConstructor* {
      auto* constructor = new TTestConstructor(SessTestDeclaration());
      constructor->Opposite[{UsersEnds().first, kIdaSuperObject}] = UsersEnds().second;
      return constructor;
    });
    std::filesystem::remove(tmp.File("meta/" + std::string(kMetaLocalFile)));
    WriteLocalMetadata();
  }
  // (users class IDT, the root's users list IDA) for the constructor factory, which takes no state.
  static std::pair<int32_t, int32_t>& UsersEnds() {
    static std::pair<int32_t, int32_t> ends;
    return ends;
  }

  void UseViewer(const std::string& name) {
    Config("[object_service]\r\nPersonal=1\r\n[reperts]\r\nviewer=" + name + "\r\n");
  }

  // A report form with one page of 1000 x 1000, printing inside (100, 100, 900, 900).
  TReportPage* NewPage(TReportForm* form) {
    TReportPage* page = form->NewReportPage();
    page->PageControl()->SetPageSize(1000, 1000);
    page->PageControl()->SetPrintRect({100, 100, 900, 900});
    Run();
    return page;
  }
  TReportPanel* AddBand(TCustomScenarioEntity* parent, TReportPanelType type, int32_t height) {
    auto* band = Place<TReportPanel>(parent, [&](TReportPanel* p) { p->SetPanelType(type); });
    TKxReportPanel* item = band->Band();
    item->SetBoundsRect({item->Left(), item->Top(), item->BoundsRect().Right, item->Top() + height});
    return band;
  }
  TKxReportLabel* AddText(TCustomScenarioEntity* parent, const TRect& r, const std::string& text) {
    auto* decor = Place<TReportDecor>(parent, [](TReportDecor* d) { d->SetDecorType(dtText); });
    decor->Label()->SetBoundsRect(r);
    decor->Label()->SetText(text);
    return decor->Label();
  }
  // A table at r in the band with a data line (and a header and footer of the heights when not 0).
  TReportTable* AddTable(TCustomScenarioEntity* band, const TRect& r, int32_t header, int32_t footer,
                         TCustomDataSource* data) {
    auto* table = Place<TReportTable>(band);
    table->Table()->SetBoundsRect(r);
    if (header > 0) SetBandHeight(table, rptHeader, header);
    table->SetBandPresent(rptLine, true);
    if (footer > 0) SetBandHeight(table, rptFooter, footer);
    table->SetDataSource(data);
    Run();
    return table;
  }
  void SetBandHeight(TReportTable* table, TReportPanelType type, int32_t height) {
    table->SetBandPresent(type, true);
    TKxReportPanel* band = table->FindBand(type)->Band();
    band->SetBoundsRect({band->Left(), band->Top(), band->BoundsRect().Right, band->Top() + height});
  }
  // The viewer's arguments once the recording program wrote them; empty after 20 s.
  std::vector<std::string> ViewerArguments() {
    const std::filesystem::path file = tmp.Path() / "viewer_args.txt";
    std::vector<std::string> args;
    if (!RunUntil([&] { return std::filesystem::exists(file); })) return args;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    std::filesystem::remove(file);
    return args;
  }
  // The listing's lines from the first sheet on (the head holds the creation time), without line ends.
  static std::vector<std::string> SheetLines(const std::string& listing) {
    std::ifstream in(platform::Cp1251ToUtf8(listing), std::ios::binary);
    std::vector<std::string> lines;
    bool sheets = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("report ", 0) == 0) sheets = true;
      else if (sheets) lines.push_back(line);
    }
    return lines;
  }
  // The opening of sheet n of a 1000 x 1000 page.
  static std::vector<std::string> Sheet(int32_t n, bool printDate = true) {
    return {"", std::string("; страница "_cp) + std::to_string(n),
            std::string("page size=1000,1000 printrect=100,100,900,900 align=0 printdate=") + (printDate ? "1" : "0")};
  }
  // A text label's line: transparent, frameless, Arial 10 black, centred.
  static std::string Text(const TRect& r, const std::string& text, int32_t level = 1) {
    return std::string(static_cast<size_t>(level) * 2, ' ') + "rect=" + std::to_string(r.Left) + "," +
           std::to_string(r.Top) + "," + std::to_string(r.Right) + "," + std::to_string(r.Bottom) + " text=\"" + text +
           "\",18,\"Arial\",10,0,$000000,(10,0,10,0)";
  }
};

}  // namespace kx::testing
