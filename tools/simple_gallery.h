#pragma once
// What the galleries of whole controls share: a page is a white view of a fixed size that the page's
// builder fills; written headless as <folder>/<page>.png, or shown in a real window; and the command
// line that chooses between them.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "tools/gallery_layout.h"

namespace kx::gallery {

struct TSimplePage {
  std::string name;
  int width, height;
  std::function<void(platform::TWinControl*)> build;
};

// The page's background: white, under the controls the builder puts on it.
class TSimplePageView : public platform::TCustomControl {
 public:
  explicit TSimplePageView(platform::TComponent* owner) : platform::TCustomControl(owner) {}

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(platform::clWhite);
    Canvas().FillRect(ClientRect());
  }
};

inline platform::TForm* BuildSimplePage(const TSimplePage& page) {
  auto* form = new platform::TForm(platform::Application);
  form->SetCaption(page.name);
  form->SetBounds(20, 20, page.width, page.height);
  form->SetClientSize(page.width, page.height);
  auto* view = new TSimplePageView(form);
  view->SetParent(form);
  view->SetAlign(platform::alClient);
  page.build(view);
  return form;
}

inline int WriteSimplePages(const std::vector<TSimplePage>& pages, const std::string& folder) {
  platform::THeadlessBackend* backend = platform::InitHeadlessApplication();
  for (const auto& page : pages) {
    platform::TForm* form = BuildSimplePage(page);
    form->Show();
    backend->RunUntilIdle();
    TakePage(backend, form, folder, page.name);
    delete form;
  }
  platform::DestroyApplication();
  return 0;
}

// [--scale F] OUT_FOLDER | [--scale F] --check | --window [--page N] [--shot FILE] [--until FILE] [--snaps DIR] | --list
// --scale draws the pages at that screen scale (1.5: half as large again); 0 when not given.
struct TGalleryArgs {
  std::string folder, shot, until, snaps;
  bool window = false, list = false, check = false;
  int page = 0;
  double scale = 0;
};

inline TGalleryArgs ParseGalleryArgs(int argc, char** argv) {
  TGalleryArgs args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--window") args.window = true;
    else if (a == "--list") args.list = true;
    else if (a == "--check") args.check = true;
    else if (a == "--page" && i + 1 < argc) args.page = std::atoi(argv[++i]);
    else if (a == "--shot" && i + 1 < argc) args.shot = argv[++i];
    else if (a == "--until" && i + 1 < argc) args.until = argv[++i];
    else if (a == "--snaps" && i + 1 < argc) args.snaps = argv[++i];
    else if (a == "--scale" && i + 1 < argc) args.scale = std::atof(argv[++i]);
    else args.folder = a;
  }
  return args;
}

}  // namespace kx::gallery
