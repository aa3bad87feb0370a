// The starter application's builder: makes in a folder what a new user needs to run the program at once
// in local mode (the declaration, the local store with the built-in users, the desktop form and
// "kestrovane.ini"; app/starter_app.h). What exists is never overwritten; what is missing is made again.
//   kxstarter [--dir FOLDER] [--goods COUNT] [--old-scenario] [--list-goods] [--list-classes]
//   kxstarter --sample-import FOLDER
// Without --dir the current folder; --goods: the «Товар» objects a new store gets (default the sample's
// 25; a measurement asks for thousands); --list-goods then prints the stored «Товар» objects, one a
// line (name | price | quantity | arrival | month | in stock | supplier), the «Поставка» objects (good |
// supplier | planned start | planned end | start | end | expected date, an empty date empty), the
// suppliers with their stock sums (name | sum), the deliveries' line totals (good | quantity | total)
// and the data tree's objects, for the walk's checks. Prints what it made and what it kept; ends with 0, or with 1 and
// the error (a store that does not open, a damaged declaration) on the error output. --list-classes
// prints the designer's classes of the stored model, one a line (name | naming attribute | attribute
// (type), ...), then their forms, one a line (class | form's name), then their stored objects, one a line
// (class | value | ...; app/starter_classes.h).
// --old-scenario keeps the designer's forms of a folder whose designer has none yet the older way, as a
// folder carried over from an older program holds them (app/starter_old_scenario.h): the designer's
// next session converts them.
// --sample-import writes only the sample data of a first import into FOLDER (app/starter_import.h) and
// prints the sample folder's path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/starter_app.h"
#include "app/starter_classes.h"
#include "app/starter_derived.h"
#include "app/starter_gantt.h"
#include "app/starter_import.h"
#include "app/starter_map.h"
#include "app/starter_old_scenario.h"
#include "app/starter_tree.h"
#include "app/startup.h"
#include "engine/data_starter.h"
#include "platform/scope_exit.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "foundation/sys_log.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"

int main(int argc, char** argv) {
  using namespace kx;
  std::string dir;
  int32_t goods = kx::kStarterSampleGoodsCount;
  bool listGoods = false;
  bool listClasses = false;
  bool oldScenario = false;
  std::string sampleImport;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("usage: kxstarter [--dir FOLDER] [--goods COUNT] [--old-scenario] [--list-goods] [--list-classes]\n"
                  "Makes what is missing of the starter application in FOLDER (default: the current one):\n"
                  "meta/MetaLocal.xml, the local store with the built-in users, the desktop form and\n"
                  "kestrovane.ini. What exists is kept as it is. A new store gets COUNT goods\n"
                  "(default 25). --list-goods prints the stored goods afterwards, one a line, then the\n"
                  "deliveries (good | supplier | planned start | planned end | start | end |\n"
                  "expected date), the suppliers' stock sums (name | sum), the deliveries'\n"
                  "line totals (good | quantity | total) and the data tree's objects.\n"
                  "--list-classes prints the designer's classes of the stored model, one a line\n"
                  "(name | naming attribute | attribute (type), ...), then their forms\n"
                  "(class | form's name), then their stored objects (class | value | ...).\n"
                  "--old-scenario keeps the designer's forms the older way (the registry store's key\n"
                  "Scenario and Scenario.kxr), as a folder of an older program holds them, when the\n"
                  "designer has no forms yet; the designer's next login converts them.\n"
                  "kxstarter --sample-import FOLDER writes only the sample data of a first import:\n"
                  "FOLDER/Образцы импорта with Поставщики.txt and Товары.tbl.\n");
      return 0;
    }
    if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--sample-import" && i + 1 < argc) {
      sampleImport = argv[++i];
    } else if (a == "--list-goods") {
      listGoods = true;
    } else if (a == "--list-classes") {
      listClasses = true;
    } else if (a == "--old-scenario") {
      oldScenario = true;
    } else if (a == "--goods" && i + 1 < argc) {
      char* end = nullptr;
      const long count = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || end == argv[i] || count < 0 || count > 10000000) {
        std::fprintf(stderr, "kxstarter: --goods wants a count from 0 to 10000000\n");
        return 2;
      }
      goods = static_cast<int32_t>(count);
    } else {
      std::fprintf(stderr, "kxstarter: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  try {
    if (!dir.empty()) {
      std::filesystem::create_directories(dir);
      std::filesystem::current_path(dir);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxstarter: %s\n", e.what());
    return 1;
  }
  TStartup startup;
  try {
    StartKestrovane(startup);
    if (!sampleImport.empty()) {
      const std::string folder = WriteSampleImportFolder(platform::Utf8ToCp1251(sampleImport));
      std::printf("sample-import: %s\n", platform::Cp1251ToUtf8(folder).c_str());
      return 0;
    }
    // The desktop form is laid out on a screen in memory: no display is needed.
    platform::InitHeadlessApplication();
    TStarterReport report = MakeStarterApplication(goods);
    if (oldScenario)
      (MakeStarterOldScenario() ? report.Made : report.Kept).push_back("old designer scenario (Scenario.kxr)");
    if (listGoods) {
      DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
      auto stop = ScopeExit([] { DataStarter()->Stop(); });
      for (const std::string& line : StarterGoodsLines()) std::printf("goods: %s\n", platform::Cp1251ToUtf8(line).c_str());
      for (const std::string& line : StarterDeliveryLines()) std::printf("delivery: %s\n", platform::Cp1251ToUtf8(line).c_str());
      for (const std::string& line : StarterSupplierLines()) std::printf("supplier: %s\n", platform::Cp1251ToUtf8(line).c_str());
      for (const std::string& line : StarterGoodsCountLines())
        std::printf("goods-count: %s\n", platform::Cp1251ToUtf8(line).c_str());
      for (const std::string& line : StarterDeliveryTotalLines())
        std::printf("delivery-total: %s\n", platform::Cp1251ToUtf8(line).c_str());
      for (const std::string& line : StarterTreeLines()) std::printf("tree: %s\n", platform::Cp1251ToUtf8(line).c_str());
      for (const std::string& line : StarterMapLines()) std::printf("map: %s\n", platform::Cp1251ToUtf8(line).c_str());
    }
    if (listClasses) {
      DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
      auto stop = ScopeExit([] { DataStarter()->Stop(); });
      for (const std::string& line : StarterClassLines()) std::printf("class: %s\n", platform::Cp1251ToUtf8(line).c_str());
      for (const std::string& line : StarterClassFormLines()) std::printf("form: %s\n", platform::Cp1251ToUtf8(line).c_str());
      for (const std::string& line : StarterClassObjectLines())
        std::printf("object: %s\n", platform::Cp1251ToUtf8(line).c_str());
    }
    platform::DestroyApplication();
    for (const std::string& part : report.Made) std::printf("made: %s\n", platform::Cp1251ToUtf8(part).c_str());
    for (const std::string& part : report.Kept) std::printf("kept: %s\n", platform::Cp1251ToUtf8(part).c_str());
  } catch (const EAbort&) {
    std::fprintf(stderr, "kxstarter: the registry store kx.kxr cannot be opened\n");
    return 1;
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kStarterLogChannel, e.what());
    std::fprintf(stderr, "kxstarter: %s\n", platform::Cp1251ToUtf8(e.what()).c_str());
    platform::DestroyApplication();
    return 1;
  }
  return 0;
}
