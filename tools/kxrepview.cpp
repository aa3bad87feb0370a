// kxrepview: the report viewer. Turns a report listing (".krp", doc/report_listing.md) into a PDF beside
// it, one page a sheet, and opens it with the desktop's opener, or with -q sends it to the default print
// queue instead. The system starts it with the listing's path after a report is generated.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/file_executer.h"
#include "foundation/file_services.h"
#include "foundation/streams.h"
#include "platform/codepage.h"
#include "platform/print_queue.h"
#include "platform/ui/error_box.h"
#include "platform/ui/page_canvas.h"
#include "tools/repview/listing_reader.h"
#include "tools/repview/sheet_drawing.h"
#include "values/kx_image.h"

using namespace kx;

namespace {

constexpr const char* kUsage = "usage: kxrepview [-q] [--png DIR] LISTING";

// Filled by main from the arguments and only read by ConvertListing. The two paths differ in
// encoding because the folder goes to std::filesystem as it was typed, while the listing goes
// through the program's own file functions.
struct TViewerOptions {
  bool print = false;
  std::string pngFolder;  // UTF-8; empty: no images
  std::string listing;    // Windows-1251
};

// The message goes to the terminal always, and into a box when there is a display.
int ReportViewerError(const std::string& cp1251Message) {
  // The message stays in Windows-1251 for the box and is converted for the terminal only.
  std::fprintf(stderr, "kxrepview: %s\n", platform::Cp1251ToUtf8(cp1251Message).c_str());
  platform::ShowStandaloneErrorBox("kxrepview", cp1251Message);
  // The exit code for main, so that a failing branch can report and return in one statement.
  return 1;
}

// Draws every sheet into the PDF (and the images); answers the report's title.
std::string ConvertListing(const TViewerOptions& options, const std::string& pdf) {
  // Declared outside the try block because the reader goes on drawing from the stream until the
  // last sheet.
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(options.listing, fmOpenRead);
  } catch (const Exception& e) {
    // Rethrown so that the user reads that the listing failed, and not only the bare file error.
    throw EListingError("cannot read the listing: " + e.Message);
  }
  TListingReader reader(*file);
  auto document = platform::TPageCanvas::CreatePdf(pdf);
  std::unique_ptr<platform::TPageCanvas> images;
  if (!options.pngFolder.empty()) {
    std::filesystem::create_directories(options.pngFolder);
    // One image canvas serves all sheets, each page being saved before the next begins. Without
    // --png the pointer stays null, and the loop tests that.
    images = platform::TPageCanvas::CreateImage();
  }
  TListingSheet sheet;
  int sheets = 0;
  while (reader.NextSheet(sheet)) {
    // Counted before drawing, so the image names start at 1: the first sheet becomes sheet_1.png.
    ++sheets;
    document->BeginPage(sheet.Width, sheet.Height);
    DrawListingSheet(sheet, reader.Date(), *document);
    document->EndPage();
    if (images) {
      images->BeginPage(sheet.Width, sheet.Height);
      DrawListingSheet(sheet, reader.Date(), *images);
      images->EndPage();
      const std::string name = (std::filesystem::path(options.pngFolder) / ("sheet_" + std::to_string(sheets) + ".png")).string();
      images->SavePageToPng(platform::Utf8ToCp1251(name, '?'));
    }
  }
  // A listing without sheets is an error, not an empty PDF. The throw comes before Finish, and
  // main deletes the file already begun.
  if (sheets == 0) throw EListingError("line " + std::to_string(reader.LinesRead()) + ": the listing holds no sheet");
  document->Finish();
  // The title names the print job. An untitled /tmp/day.krp goes under its file name, day.krp.
  return reader.Title().empty() ? ExtractFileName(options.listing) : reader.Title();
}

}  // namespace

int main(int argc, char** argv) {
  TViewerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("kxrepview: shows or prints a report listing. It draws each sheet of LISTING (plain or\n"
                  "compressed) as one page of a PDF beside it (the same name ending in \".pdf\") and opens\n"
                  "that with the desktop's program for PDF files.\n%s\n"
                  "  -q         print without showing: the PDF goes to the default print queue (CUPS)\n"
                  "  --png DIR  also write each sheet as DIR/sheet_N.png at 96 dots per inch, and open nothing\n"
                  "Errors are shown in a message box when there is a display, and always on standard error;\n"
                  "the exit code is then 1 (2 for wrong arguments).\n",
                  kUsage);
      return 0;
    }
    if (arg == "-q") {
      options.print = true;
    } else if (arg == "--png") {
      // The first test keeps the read of the next argument inside argv, the second refuses a
      // repeated --png.
      if (i + 1 >= argc || !options.pngFolder.empty()) {
        std::fprintf(stderr, "kxrepview: --png needs one folder\n%s\n", kUsage);
        return 2;
      }
      // Steps over the folder, or the loop would take it for the listing.
      options.pngFolder = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "kxrepview: unknown option \"%s\"\n%s\n", arg.c_str(), kUsage);
      return 2;
    } else if (!options.listing.empty()) {
      std::fprintf(stderr, "kxrepview: one listing only\n%s\n", kUsage);
      return 2;
    } else {
      // A lone "-" also lands here and counts as a file name, since options need at least two
      // characters.
      options.listing = platform::Utf8ToCp1251(arg, '?');
    }
  }
  if (options.listing.empty()) {
    std::fprintf(stderr, "kxrepview: no listing given\n%s\n", kUsage);
    return 2;
  }
  // For example, /tmp/day.krp gives /tmp/day.pdf.
  const std::string pdf = ChangeFileExt(options.listing, ".pdf");
  std::string title;
  // Must be matched by one DoneImageUnit on each way out of the conversion: both handlers and the
  // normal path.
  InitImageUnit();
  try {
    title = ConvertListing(options, pdf);
  } catch (const Exception& e) {
    DeleteFile(pdf);  // a half-drawn PDF is no report
    DoneImageUnit();
    return ReportViewerError("\"" + options.listing + "\": " + e.Message);
  } catch (const std::exception& e) {
    DeleteFile(pdf);
    DoneImageUnit();
    return ReportViewerError("\"" + options.listing + "\": " + e.what());
  }
  DoneImageUnit();
  // Writing images is a conversion: nothing is opened.
  if (!options.pngFolder.empty() && !options.print) return 0;
  try {
    if (options.print) {
      // With -q and --png together the images are written and the PDF is still printed.
      platform::PrintFileToDefaultQueue(pdf, title);
      return 0;
    }
    TFileExecuter opener;
    opener.FileName = pdf;
    opener.Options = TFileExecuter::feWait;
    const int code = opener.Run();
    // A non-zero code counts as a failure to open even though the opener itself was started.
    if (code != 0)
      return ReportViewerError("no program opened the PDF file \"" + pdf + "\" (the opener ended with " +
                               std::to_string(code) + ")");
  } catch (const platform::EPrintError& e) {
    // Caught apart because the next handler's text speaks of opening, not printing. In both cases
    // the finished PDF stays beside the listing.
    return ReportViewerError(e.Message);
  } catch (const Exception& e) {
    return ReportViewerError("no program opens the PDF file \"" + pdf + "\": " + e.Message);
  }
  return 0;
}
