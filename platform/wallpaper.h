#pragma once
// The desktop environment's wallpaper: the picture GNOME-style desktops keep under
// org.gnome.desktop.background picture-uri, asked from `gsettings` with an argument vector (no shell).
// Desktops without gsettings, or without a picture set, answer an empty path. Any thread.
#include <string>
#include <string_view>

namespace kx::platform {

// The wallpaper's path as a Windows-1251 text; empty when there is none or it cannot be asked.
std::string DesktopWallpaperPath();

// The path that gsettings' printed value names: a quoted "file://" address, percent escapes decoded,
// as an OS (UTF-8) path. Empty for an empty value, another scheme or a damaged text.
std::string WallpaperPathFromGSettings(std::string_view printed);

}  // namespace kx::platform
