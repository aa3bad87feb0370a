// A screenshot of the X display, for the real-window walks: the whole screen or one area of it, saved as
// PNG, with the number of distinct colours printed so a caller can tell a blank picture.
//   kx_screen_shot --out FILE.png [--area X,Y,W,H]
// Prints "colours=N"; ends with 0, or 1 when there is no display or the area is empty.
#include <cstdio>
#include <set>
#include <string>

#include "platform/codepage.h"
#include "platform/ui/graphics.h"
#include "platform/ui/x11_screen.h"

int main(int argc, char** argv) {
  using namespace kx;
  using namespace kx::platform;
  std::string out;
  TRect area;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("usage: kx_screen_shot --out FILE.png [--area X,Y,W,H]\n"
                  "Saves what the X display ($DISPLAY) shows and prints colours=N (distinct colours).\n");
      return 0;
    }
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--area" && i + 1 < argc) {
      int x = 0, y = 0, w = 0, h = 0;
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "kx_screen_shot: --area needs X,Y,W,H\n");
        return 1;
      }
      area = Rect(x, y, x + w, y + h);
    } else {
      std::fprintf(stderr, "kx_screen_shot: unknown argument %s (see --help)\n", a.c_str());
      return 1;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "kx_screen_shot: --out FILE.png is needed\n");
    return 1;
  }
  TBitmap image;
  std::string why;
  if (!CaptureX11Screen(area, image, why)) {
    std::fprintf(stderr, "kx_screen_shot: %s\n", why.c_str());
    return 1;
  }
  std::set<TColor> colours;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) colours.insert(image.GetPixel(x, y));
  image.SaveToFile(Utf8ToCp1251(out));
  std::printf("colours=%zu\n", colours.size());
  return 0;
}
