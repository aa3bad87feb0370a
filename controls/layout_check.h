#pragma once
// The layout check: walks a window's control tree and finds what a user sees as a broken layout.
//   - a text wider or taller than the room its control gives it (measured with the font it is drawn in:
//     the image panels' text cell; an edit scrolls its text sideways, so only its height counts; a tree
//     row; a group box's caption; a grid cell's text (each stacked value in its band) and a column's
//     caption by height only, as a cell shows a long text whole in its hint and the user widens columns);
//   - two visible sibling controls that overlap;
//   - a visible child that lies (partly) outside its parent's client area.
// A control may declare that it breaks one of these on purpose (AllowLayout, with the reason in one
// line); whole classes may be excused by rules handed to the check, each with its reason. Top-level
// windows inside the tree (popups) are checked as trees of their own, never against their owner.
// UI thread only.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/ui/control.h"

namespace kx {

using TLayoutAllow = uint8_t;
inline constexpr TLayoutAllow laOverlap = 1,          // overlaps its siblings on purpose
    laChildrenOutside = 2,                             // its children may lie outside its client area
    laTextCut = 4,                                     // its text may be cut (it scrolls or clips it)
    laOutsideParent = 8,                               // it may lie outside its parent's client area
    laSkipSubtree = 16;                                // what lies inside it is drawn, not laid out

// The declaration a control carries: a component the control owns (freed with it).
class TLayoutNote : public platform::TComponent {
  KX_CLASS(TLayoutNote, platform::TComponent)

 public:
  TLayoutNote(platform::TComponent* owner, TLayoutAllow allow, std::string_view why)
      : platform::TComponent(owner), Allow(allow), Why(why) {}
  TLayoutAllow Allow;
  std::string Why;
};

// Declares that `control` breaks the rules of `allow` on purpose; `why` says why in one line.
void AllowLayout(platform::TControl* control, TLayoutAllow allow, std::string_view why);

// A class (and its descendants) excused from rules, with the reason.
struct TLayoutClassRule {
  std::string_view className;
  TLayoutAllow allow;
  std::string_view why;
};

// The rules of the controls library's own classes.
std::span<const TLayoutClassRule> ControlLayoutRules();

enum class TLayoutFault { lfTextWide, lfTextTall, lfOverlap, lfOutside };

struct TLayoutFinding {
  TLayoutFault fault;
  platform::TControl* control;
  platform::TControl* other;  // the overlapped sibling, or the parent the control sticks out of
  std::string text;           // one line in UTF-8: what, where and by how much
};

// Checks the tree under `root` (root itself included for its text) with the library's rules and `rules`.
std::vector<TLayoutFinding> CheckLayout(platform::TWinControl* root, std::span<const TLayoutClassRule> rules = {});

// The control's place for a message: the class names and control names from the root down.
std::string LayoutPath(const platform::TControl* control);

}  // namespace kx
