#pragma once
// Start-up of the control library.
#include <string_view>

namespace kx {

// Makes the skin registry, registers the built-in images and, when the image manager runs, the
// resource image store "res" at index 1. Call once after the value library's start-up.
void RegisterControls();
// Writes each default image that controls name and the "sys" store lacks into that store (users may
// replace them there). A stored picture that an earlier version of the program installed (known by the
// digest its image cell carries) is replaced by the current one; a picture a user put there stays. Needs
// the registry store open and the "sys" store registered; failures are logged and skipped.
void InstallDefaultSysImages();
// Whether InstallDefaultSysImages has a picture of that name (a "sys" store name: no store prefix, no
// frame suffix).
bool HasDefaultSysImage(std::string_view name);
void DoneControls();

}  // namespace kx
