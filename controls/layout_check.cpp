#include "controls/layout_check.h"

#include <algorithm>
#include <cstdio>

#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "platform/codepage.h"

namespace kx {

using platform::Cp1251ToUtf8;
using platform::IntersectRect;
using platform::TControl;
using platform::TWinControl;

void AllowLayout(TControl* control, TLayoutAllow allow, std::string_view why) {
  new TLayoutNote(control, allow, why);
}

std::span<const TLayoutClassRule> ControlLayoutRules() {
  static const TLayoutClassRule rules[] = {
      {"TKxScrollClientPanel", laChildrenOutside, "scrolls its children: the ones out of view lie outside"},
      {"TKxCaptionEditor", laOverlap, "lies over the panel whose caption it edits"},
      {"TSizeEditor", laOverlap, "its handles lie over the controls it sizes"},
  };
  return rules;
}

namespace {

struct TRules {
  std::span<const TLayoutClassRule> own, extra;
};

TLayoutAllow AllowedFor(const TControl* c, const TRules& rules) {
  TLayoutAllow allow = 0;
  for (int i = 0; i < c->ComponentCount(); ++i)
    if (const auto* note = dynamic_cast<const TLayoutNote*>(c->Components(i))) allow |= note->Allow;
  for (const TClassInfo* k = &c->ClassType(); k != nullptr; k = k->Parent()) {
    for (const auto& r : rules.own)
      if (r.className == k->Name()) allow |= r.allow;
    for (const auto& r : rules.extra)
      if (r.className == k->Name()) allow |= r.allow;
  }
  return allow;
}

std::string Describe(const TRect& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%d,%d %dx%d)", r.Left, r.Top, r.Width(), r.Height());
  return buf;
}

bool IsOwnWindow(const TControl* c) {
  const auto* w = dynamic_cast<const TWinControl*>(c);
  return w && w->IsTopLevelWindow();
}

void CheckText(TControl* c, TLayoutAllow allow, std::vector<TLayoutFinding>& out) {
  auto* panel = dynamic_cast<TKxCustomImagePanel*>(c);
  if (!panel || (allow & laTextCut) || panel->Text().IsEmpty() || panel->IsDestroying()) return;
  panel->UpdateCells();
  const TRect cell = panel->TextCell();
  platform::TCanvas& canvas = panel->Canvas();
  canvas.Font().Assign(panel->Font());
  TSize need;
  panel->Text().MeasureFor(canvas, cell, need);
  const std::string text = "'" + Cp1251ToUtf8(panel->Text().ShownText()) + "'";
  // An edit scrolls its text sideways: only a line taller than the edit cuts it.
  const bool scrolls = dynamic_cast<TKxEdit*>(c) != nullptr;
  if (!scrolls && need.cx > cell.Width())
    out.push_back({TLayoutFault::lfTextWide, c, nullptr,
                   "text " + text + " needs " + std::to_string(need.cx) + " px, its room is " +
                       std::to_string(cell.Width())});
  if (need.cy > cell.Height())
    out.push_back({TLayoutFault::lfTextTall, c, nullptr,
                   "text " + text + " needs " + std::to_string(need.cy) + " px high, its room is " +
                       std::to_string(cell.Height())});
}

void Walk(TControl* c, const TRules& rules, std::vector<TLayoutFinding>& out) {
  const TLayoutAllow allow = AllowedFor(c, rules);
  CheckText(c, allow, out);
  auto* w = dynamic_cast<TWinControl*>(c);
  if (!w || (allow & laSkipSubtree)) return;
  std::vector<TControl*> shown;
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* child = w->Controls(i);
    if (!child->Visible() || child->IsDestroying()) continue;
    if (IsOwnWindow(child)) {
      Walk(child, rules, out);  // a popup: a tree of its own, in screen coordinates
      continue;
    }
    shown.push_back(child);
  }
  const TRect client = w->ClientRect();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    TControl* a = shown[i];
    const TLayoutAllow aAllow = AllowedFor(a, rules);
    const TRect ra = a->BoundsRect();
    if (!(allow & laChildrenOutside) && !(aAllow & laOutsideParent) && !ra.IsEmpty() &&
        IntersectRect(ra, client) != ra)
      out.push_back({TLayoutFault::lfOutside, a, w,
                     Describe(ra) + " outside the client area " + Describe(client) + " of " + LayoutPath(w)});
    if (aAllow & laOverlap) continue;
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      TControl* b = shown[j];
      if (AllowedFor(b, rules) & laOverlap) continue;
      const TRect common = IntersectRect(ra, b->BoundsRect());
      if (common.IsEmpty()) continue;
      out.push_back({TLayoutFault::lfOverlap, a, b,
                     "overlaps " + LayoutPath(b) + " by " + Describe(common)});
    }
  }
  for (TControl* child : shown) Walk(child, rules, out);
}

}  // namespace

std::string LayoutPath(const TControl* control) {
  std::string path;
  for (const TControl* c = control; c != nullptr; c = c->Parent()) {
    std::string step = c->ClassName();
    if (!c->Name().empty()) step += ":" + Cp1251ToUtf8(c->Name());
    path = path.empty() ? step : step + "/" + path;
    if (dynamic_cast<const TWinControl*>(c) && static_cast<const TWinControl*>(c)->IsTopLevelWindow()) break;
  }
  return path;
}

std::vector<TLayoutFinding> CheckLayout(TWinControl* root, std::span<const TLayoutClassRule> rules) {
  std::vector<TLayoutFinding> out;
  Walk(root, {ControlLayoutRules(), rules}, out);
  return out;
}

}  // namespace kx
