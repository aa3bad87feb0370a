// The gallery program's pages against the references in data/gallery/, and one page shown in a real
// window under a virtual X server against its headless image. Pixels must match exactly: the text page
// draws with the installed fonts, so its reference belongs to the build machine's font set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/tests/temp_folder.h"
#include "platform/ui/graphics.h"

namespace kx {
namespace {

using platform::TBitmap;

std::filesystem::path Gallery() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "tools" / "kx_gallery";
}

// Number of differing pixels (all when the sizes differ).
int Differences(const std::string& a, const std::string& b) {
  TBitmap x, y;
  x.LoadFromFile(a);
  y.LoadFromFile(b);
  if (x.Width() != y.Width() || x.Height() != y.Height()) return x.Width() * x.Height() + 1;
  int n = 0;
  for (int j = 0; j < x.Height(); ++j)
    for (int i = 0; i < x.Width(); ++i) n += x.GetPixel(i, j) != y.GetPixel(i, j);
  return n;
}

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Gallery, PagesMatchTheirReferences) {
  const auto gallery = Gallery();
  ASSERT_TRUE(std::filesystem::exists(gallery)) << gallery;
  kx::testing::TempFolder tmp;
  ASSERT_EQ(std::system(("'" + gallery.string() + "' '" + tmp.Path().string() + "'").c_str()), 0);
  const std::filesystem::path refs = KX_TEST_DATA_DIR "/gallery";
  int pages = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
    const auto ref = refs / e.path().filename();
    ASSERT_TRUE(std::filesystem::exists(ref)) << "no reference for " << e.path().filename();
    EXPECT_EQ(Differences(e.path().string(), ref.string()), 0) << e.path().filename();
    ++pages;
  }
  // Thirteen skin kinds, the built-in images, the text container, two pages of panels, three of forms.
  EXPECT_EQ(pages, 20);
}

TEST(Gallery, RealWindowShowsTheHeadlessPage) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed: the real-window check is skipped";
  const auto gallery = Gallery();
  ASSERT_TRUE(std::filesystem::exists(gallery)) << gallery;
  kx::testing::TempFolder tmp;
  const auto shot = tmp.Path() / "shot.png";
  const std::string cmd = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                          "xvfb-run -a -s '-screen 0 1024x768x24' '" + gallery.string() + "' --window --page 2 --shot '" +
                          shot.string() + "' > '" + (tmp.Path() / "log.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "see " << (tmp.Path() / "log.txt");
  EXPECT_EQ(Differences(shot.string(), KX_TEST_DATA_DIR "/gallery/skin_02.png"), 0);
}

}  // namespace
}  // namespace kx
