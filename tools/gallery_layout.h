#pragma once
// The gallery programs' layout check (--check): each page, built as it is for the folder, goes through
// the controls' layout check instead of into a PNG; every finding is printed with the page's name. The
// rules below excuse classes of the upper libraries from a rule, each with its reason.
#include <cstdio>
#include <string>

#include "controls/layout_check.h"
#include "platform/codepage.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"

namespace kx::gallery {

struct TLayoutCheckState {
  bool on = false;
  int pages = 0, faults = 0;
};

inline TLayoutCheckState& LayoutCheck() {
  static TLayoutCheckState state;
  return state;
}

// Classes of the data parts, reports and design tools excused from a rule.
inline constexpr TLayoutClassRule kGalleryLayoutRules[] = {
    {"TSplashWindow", laOverlap, "the start's picture lies over the window behind it"},
};

inline const char* FaultName(TLayoutFault fault) {
  switch (fault) {
    case TLayoutFault::lfTextWide: return "text too wide";
    case TLayoutFault::lfTextTall: return "text too tall";
    case TLayoutFault::lfOverlap: return "overlap";
    case TLayoutFault::lfOutside: return "outside its parent";
  }
  return "?";
}

// Checks the page's form and prints what it finds.
inline void CheckPage(platform::TWinControl* form, const std::string& page) {
  TLayoutCheckState& state = LayoutCheck();
  ++state.pages;
  for (const TLayoutFinding& f : CheckLayout(form, kGalleryLayoutRules)) {
    ++state.faults;
    std::printf("%s: %s: %s: %s\n", page.c_str(), FaultName(f.fault), LayoutPath(f.control).c_str(),
                f.text.c_str());
  }
}

// The page written as <folder>/<page>.png, or checked in the check mode.
inline void TakePage(platform::THeadlessBackend* backend, platform::TWinControl* form, const std::string& folder,
                     const std::string& page) {
  if (LayoutCheck().on) CheckPage(form, page);
  else backend->SaveWindowPng(form, folder + "/" + page + ".png");
}

}  // namespace kx::gallery
