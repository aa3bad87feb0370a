// Report records from outside bytes (stored forms): one object container cell, loaded into a report
// page (its keys on top of the panel's: "Orientation", "PageSize", "PrintSpace") and into a band and a
// label on that page (the item keys, "PanelType", the label's nested "Text" and "Image" records). Each
// load either raises the system's error or leaves a page that paints; an accepted label or band saves to
// a record that loads into a second one which saves the same bytes again.
#include <cstdint>
#include <string>

#include "controls/controls_init.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/streams.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "reports/report_label.h"
#include "reports/report_page.h"
#include "reports/report_scale.h"
#include "values/kx_image.h"

using namespace kx;
using namespace kx::platform;

namespace {

TForm* ReportForm() {
  static TForm* form = [] {
    InitImageUnit();
    RegisterControls();
    THeadlessBackend* backend = InitHeadlessApplication(800, 600);
    SetReportBaseScale(0.25);
    auto* f = new TForm(Application);
    f->SetBounds(0, 0, 500, 400);
    f->Show();
    backend->RunUntilIdle();
    return f;
  }();
  return form;
}

std::string SavedItem(TKxReportItem& item) {
  TObjMaker maker;
  item.SaveTo(maker);
  TCellPtr cell(maker.ExtractObject(true));
  return std::string(fuzz::CellBytes(cell.get()));
}

// Loads the record into the item; an accepted one must round-trip through a second item of its kind,
// one without parent (a parent would arrange it apart from the first).
template <class T>
void LoadItem(T* item, const TCell* record) {
  TObjMaker maker(CloneCell(record), true);
  try {
    item->LoadFrom(maker);
  } catch (const EKxException&) {
    return;
  }
  const std::string first = SavedItem(*item);
  auto* again = new T();
  TObjMaker copy;
  item->SaveTo(copy);
  again->LoadFrom(copy);
  KX_FUZZ_CHECK(SavedItem(*again) == first);
  delete again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TForm* form = ReportForm();
  TReadOnlyMemoryStream in(data, static_cast<int64_t>(size));
  TObjectPtr object;
  try {
    object.reset(ReadObjectFromStream(in));
  } catch (const EKxException&) {
    return 0;
  }
  auto* page = new TKxReportPage(form);
  page->SetBounds(0, 0, 480, 380);
  page->SetParent(form);
  auto* band = new TKxReportPanel();
  band->SetParentObject(page);
  band->SetPanelType(rptHeader);
  auto* label = new TKxReportLabel();
  label->SetParentObject(band);
  label->SetSelected(true);
  {
    TObjMaker maker(CloneCell(object.get()), true);
    try {
      page->LoadProperties(maker);
    } catch (const EKxException&) {
    }
  }
  LoadItem(band, object.get());
  LoadItem(label, object.get());
  page->ClientPanel().Invalidate();
  Application->ProcessMessages();  // paints whatever was loaded
  delete page;                     // the items go with it
  Application->ProcessMessages();
  return 0;
}
