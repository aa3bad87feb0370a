#pragma once
// Images built into the program. The library that owns a set of images places the PNG files in the
// program with KX_EMBED_FILE and registers them by name in its start-up function; users look them up
// by name (case-insensitive, as resource names are) and decode them into bitmaps.
//
//   KX_EMBED_FILE(kx_img_folder, "controls/images/folder.png");   // at namespace scope, once
//   RegisterBuiltinImage("folder", kx_img_folder_begin, kx_img_folder_end);
//
// The path is relative to the repository root. The build does not track the file itself: touch the
// source that embeds it after changing the image.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/graphics.h"

#define KX_EMBED_FILE(sym, path)                               \
  __asm__(".pushsection .rodata\n"                             \
          ".balign 16\n"                                       \
          ".global " #sym "_begin\n"                           \
          ".hidden " #sym "_begin\n" #sym "_begin:\n"          \
          ".incbin \"" KX_SOURCE_DIR "/" path "\"\n"           \
          ".global " #sym "_end\n"                             \
          ".hidden " #sym "_end\n" #sym "_end:\n"              \
          ".byte 0\n"                                          \
          ".popsection\n");                                    \
  extern "C" const unsigned char sym##_begin[];                \
  extern "C" const unsigned char sym##_end[]

namespace kx::platform {

// Registers the bytes (which must stay valid: embedded data does) under a name; a second registration
// of the same name replaces the first.
void RegisterBuiltinImage(std::string_view name, const unsigned char* begin, const unsigned char* end);
void UnregisterBuiltinImage(std::string_view name);
// The bytes of a registered image; empty when there is none.
std::span<const unsigned char> FindBuiltinImage(std::string_view name);
// Decodes a registered image; false when there is none, EUiError when its bytes are not a valid PNG.
bool LoadBuiltinImage(std::string_view name, TBitmap& out);
// The registered names (as registered), sorted case-insensitively.
std::vector<std::string> BuiltinImageNames();

}  // namespace kx::platform
