#pragma once
// Inner text code of the canvas (Pango). Not for use outside platform/ui.
#include <string>
#include <string_view>

#include "platform/ui/graphics.h"

typedef struct _cairo cairo_t;

namespace kx::platform::text_render {

// The installed font family that stands for a font name as forms store it (Windows-1251).
std::string ResolveFamily(std::string_view cp1251Name);
// A new Pango font description for a font (caller frees with FreeDescription).
void* CreateDescription(const TFont& font);
void FreeDescription(void* desc);

TSize Extent(const TFont& font, std::string_view text);
int FitCount(const TFont& font, std::string_view text, int maxWidth);
// Draws one line with its top-left at (x, y) (cr in canvas coordinates); opaque fills the text cell
// with the given colour first (clNone = transparent).
void DrawLine(cairo_t* cr, const TFont& font, int x, int y, std::string_view text, TColor background);
// Formatted text (DT_* flags); cr may be null when only measuring.
int DrawFormatted(cairo_t* cr, const TFont& font, std::string_view text, TRect& r, uint32_t flags,
                  TColor background);

}  // namespace kx::platform::text_render
