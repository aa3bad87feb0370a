// The real window: tools/ui_demo on the SDL back end under a virtual X server, read back as PNG.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/tests/temp_folder.h"
#include "platform/ui/graphics.h"

namespace kx::testing {
namespace {

using namespace kx;
using namespace kx::platform;

std::filesystem::path ToolProgram(const char* name) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path().parent_path() / "tools" / name;
}

std::filesystem::path DemoProgram() { return ToolProgram("ui_demo"); }

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    const size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

TEST(UiSdlWindow, DemoWindowShowsUnderAVirtualXServer) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed: the real-window check is skipped";
  const auto demo = DemoProgram();
  if (!std::filesystem::exists(demo)) GTEST_SKIP() << "tools/ui_demo is not built: " << demo;
  TempFolder tmp;
  const auto shot = tmp.Path() / "demo.png";
  // In a sanitizer build the demo's leak check is off: SDL unloads the X libraries it opened before the
  // check runs, so what they keep cannot be told apart from a leak of ours. Memory errors still stop it.
  const std::string cmd = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                          "xvfb-run -a -s '-screen 0 1024x768x24' '" + demo.string() + "' --shot '" + shot.string() +
                          "' > '" + (tmp.Path() / "log.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "see " << (tmp.Path() / "log.txt");
  TBitmap image;
  image.LoadFromFile("demo.png");
  EXPECT_EQ(image.Width(), 640);
  EXPECT_EQ(image.Height(), 400);
  EXPECT_EQ(image.GetPixel(600, 10), RGB(40, 104, 224));     // header
  EXPECT_EQ(image.GetPixel(100, 300), clWhite);              // list on the left
  EXPECT_EQ(image.GetPixel(600, 350), RGB(255, 255, 240));   // body
  // Text was drawn in the header: some pixels are neither header blue nor anything else.
  int textPixels = 0;
  for (int x = 0; x < 300; ++x)
    for (int y = 10; y < 34; ++y)
      if (image.GetPixel(x, y) != RGB(40, 104, 224)) ++textPixels;
  EXPECT_GT(textPixels, 200);
}

TEST(UiSdlWindow, CaptureReadsTheWindowWithItsPopupsAndTheIconReachesTheDesktop) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed: the real-window check is skipped";
  const auto program = ToolProgram("ui_window_check");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "tools/ui_window_check is not built: " << program;
  TempFolder tmp;
  const auto shot = tmp.Path() / "capture.png";
  const auto log = tmp.Path() / "log.txt";
  const std::string cmd = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                          "xvfb-run -a -s '-screen 0 1024x768x24' '" + program.string() + "' --capture '" +
                          shot.string() + "' > '" + log.string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(log);
  const std::string said = ReadText(log);
  EXPECT_NE(said.find("captured 320 220"), std::string::npos) << said;
  TBitmap image;
  image.LoadFromFile("capture.png");
  ASSERT_EQ(image.Width(), 320);
  EXPECT_EQ(image.GetPixel(20, 150), RGB(200, 0, 0));  // the window's own panel
  EXPECT_EQ(image.GetPixel(90, 80), RGB(0, 0, 200));   // the popup at screen (100, 100), over it
  if (OnPath("xprop")) {
    EXPECT_NE(said.find("Icon (16 x 16)"), std::string::npos) << said;
  }
}

// What the real-window checks need: a virtual X server, a window manager and xdotool.
bool DesktopToolsPresent(std::string& missing) {
  for (const char* p : {"Xvfb", "openbox", "xdotool", "xprop"})
    if (!OnPath(p)) missing += std::string(missing.empty() ? "" : ", ") + p;
  return missing.empty();
}

TEST(UiSdlWindow, FirstClickOnAnInactiveWindowReachesTheControl) {
  std::string missing;
  if (!DesktopToolsPresent(missing)) GTEST_SKIP() << missing << " not installed: the real-window click check is skipped";
  const auto program = ToolProgram("ui_window_check");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "tools/ui_window_check is not built: " << program;
  TempFolder tmp;
  const std::string script = std::string(KX_TEST_DATA_DIR) + "/real_window.sh";
  const std::string cmd = "bash '" + script + "' click '" + program.string() + "' '" + tmp.Path().string() + "' > '" +
                          (tmp.Path() / "result.txt").string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string result = ReadText(tmp.Path() / "result.txt");
  ASSERT_EQ(WEXITSTATUS(rc), 0) << result;
  // Exactly one press, in the panel of window A at the point clicked (the panel starts at 10,10 in the
  // form), followed by its release.
  EXPECT_NE(result.find("down 110 90\nclicked"), std::string::npos) << result;
  EXPECT_EQ(result.find("down", result.find("down") + 1), std::string::npos) << result;
}

}  // namespace
}  // namespace kx::testing
