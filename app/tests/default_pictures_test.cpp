// Every picture of the "sys" store that a standard functional names beside itself (the functional
// choices, the constructor's links, the value source panels) is one the program installs by default:
// without it the place shows nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/startup.h"
#include "controls/controls_init.h"
#include "foundation/startup.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "platform/kx_object.h"
#include "platform/tests/temp_folder.h"
#include "values/kx_image.h"

namespace kx {
namespace {

constexpr int32_t kSysStore = 2;

// The "sys" pictures of an image text without a default picture, each as "name (class)".
std::string MissingSysPictures(std::string_view text, const TClassInfo* owner) {
  std::string missing;
  const std::unique_ptr<TKxImage> image = TKxImage::CreateFromText(text, kSysStore);
  for (int32_t i = 0; i < image->GetPartCount(); ++i) {
    const TImagePart& part = image->GetPart(i);
    if (part.Source().StoreIndex != kSysStore || HasDefaultSysImage(part.Source().Name)) continue;
    missing += " " + part.Source().Name + " (" + (owner ? owner->Name() : std::string("?")) + ")";
  }
  return missing;
}

TEST(DefaultPictures, EveryStandardFunctionalsPictureIsInstalled) {
  testing::TempFolder tmp;
  TStartup startup;
  StartKestrovane(startup);
  int32_t named = 0;
  std::string missing;
  for (int kind = 0; kind < kFuncKindCount; ++kind) {
    const TFuncDelcList& decls = TFuncManager::Instance().GetDecls(kind);
    for (int32_t n = 1; n <= decls.GetCount(); ++n) {
      const TFuncDecl& decl = decls.GetDecl(n);
      if (decl.Icon.empty()) continue;
      ++named;
      missing += MissingSysPictures(decl.Icon, decl.FuncClass);
    }
  }
  EXPECT_GT(named, 20);  // the standard order names pictures for most incoming functionals
  EXPECT_EQ(missing, "");
}

}  // namespace
}  // namespace kx
