// Draws the control library's built-in images and its default "sys" images with the canvas and writes
// them as PNG files (controls/images/ and controls/images/sys/). Frames of an image lie side by side.
//   draw_builtin_images <repository root>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/graphics.h"

using namespace kx;
using namespace kx::platform;

namespace {

constexpr TColor kDark = 0x404040, kGreen = 0x20A020, kRed = 0x2020D0, kBlue = 0xC06020, kYellow = 0x30C8F0,
                 kWhite = 0xFFFFFF, kGrey = 0x808080, kLight = 0xF0F0F0;

void Pen(TCanvas& c, TColor colour, int width = 1) {
  c.Pen().SetColor(colour);
  c.Pen().SetWidth(width);
}
void Brush(TCanvas& c, TColor colour) { c.Brush().SetColor(colour); }
void Line(TCanvas& c, std::vector<TPoint> pts) { c.Polyline(pts); }
void Tri(TCanvas& c, TColor colour, std::vector<TPoint> pts) {
  Pen(c, colour);
  Brush(c, colour);
  c.Polygon(pts);
}
void Check(TCanvas& c, int dx, int dy, TColor colour) {
  Pen(c, colour, 2);
  Line(c, {{dx + 3, dy + 8}, {dx + 6, dy + 11}, {dx + 12, dy + 4}});
}
void Cross(TCanvas& c, int dx, int dy, int size, TColor colour, int width) {
  Pen(c, colour, width);
  Line(c, {{dx, dy}, {dx + size, dy + size}});
  Line(c, {{dx + size, dy}, {dx, dy + size}});
}
void Disc(TCanvas& c, TColor fill, TColor edge) {
  Pen(c, edge);
  Brush(c, fill);
  c.Ellipse(1, 1, 15, 15);
}
void Box(TCanvas& c, int dx, TColor fill) {
  Pen(c, kGrey);
  Brush(c, fill);
  c.Rectangle(dx + 2, 2, dx + 14, 14);
}
void Page(TCanvas& c, int l, int t, int r, int b) {
  Pen(c, kGrey);
  Brush(c, kWhite);
  c.Rectangle(l, t, r, b);
  Pen(c, 0xC0C0C0);
  for (int y = t + 3; y < b - 2; y += 2) Line(c, {{l + 2, y}, {r - 2, y}});
}
void Arrow(TCanvas& c, bool left) {
  const std::vector<TPoint> pts = left ? std::vector<TPoint>{{2, 8}, {8, 2}, {8, 5}, {14, 5}, {14, 11}, {8, 11}, {8, 14}}
                                       : std::vector<TPoint>{{14, 8}, {8, 2}, {8, 5}, {2, 5}, {2, 11}, {8, 11}, {8, 14}};
  Tri(c, kBlue, pts);
}
void Question(TCanvas& c, int dx, TColor colour) {
  Pen(c, colour, 2);
  Line(c, {{dx + 5, 5}, {dx + 6, 4}, {dx + 9, 4}, {dx + 10, 5}, {dx + 10, 7}, {dx + 8, 9}, {dx + 8, 10}});
  Brush(c, colour);
  c.FillRect({dx + 7, 12, dx + 9, 14});
}

// A person: head and shoulders in the colour, over 12 × 14 pixels from (dx, dy).
void Person(TCanvas& c, int dx, int dy, TColor colour) {
  Pen(c, kDark);
  Brush(c, colour);
  c.Ellipse(dx + 3, dy, dx + 10, dy + 7);
  c.Polygon({{dx, dy + 14}, {dx + 1, dy + 10}, {dx + 3, dy + 8}, {dx + 10, dy + 8}, {dx + 12, dy + 10}, {dx + 13, dy + 14}});
}
// The power sign: a ring open at the top with a bar through the gap.
void PowerSign(TCanvas& c, TColor colour) {
  Pen(c, colour, 2);
  std::vector<TPoint> ring;
  // Angles clockwise from the top, leaving 60 degrees open there.
  for (int degrees = 30; degrees <= 330; degrees += 15) {
    const double a = degrees * 3.14159265358979 / 180;
    ring.push_back({8 + static_cast<int>(std::lround(6 * std::sin(a))), 9 - static_cast<int>(std::lround(6 * std::cos(a)))});
  }
  Line(c, ring);
  Line(c, {{8, 1}, {8, 8}});
}
// A door frame with an arrow leaving it to the right.
void DoorOut(TCanvas& c, TColor arrow) {
  Pen(c, kDark);
  Brush(c, 0x3070A0);
  c.Rectangle(2, 1, 9, 15);
  Brush(c, kDark);
  c.FillRect({6, 7, 8, 9});
  Tri(c, arrow, {{15, 8}, {11, 4}, {11, 6}, {7, 6}, {7, 10}, {11, 10}, {11, 12}});
}

// A camera's body with its lens; a red cross over it when it is not connected.
void Camera(TCanvas& c, bool crossed) {
  Pen(c, kDark);
  Brush(c, kGrey);
  c.Rectangle(1, 4, 15, 14);
  c.Rectangle(5, 2, 10, 5);
  Brush(c, kWhite);
  c.Ellipse(5, 6, 12, 13);
  if (crossed) Cross(c, 2, 2, 12, kRed, 2);
}

// Pixels drawn from rows of text, from (dx, dy): '#' in the colour, any other character left alone.
void Bits(TCanvas& c, int dx, int dy, TColor colour, std::initializer_list<std::string_view> rows) {
  Brush(c, colour);
  int y = dy;
  for (std::string_view row : rows) {
    for (int x = 0; x < static_cast<int>(row.size()); ++x)
      if (row[x] == '#') c.FillRect({dx + x, y, dx + x + 1, y + 1});
    ++y;
  }
}

// The outline of a rectangle (right and bottom exclusive) in the pen colour, whatever the brush.
void Outline(TCanvas& c, int l, int t, int r, int b, TColor colour) {
  Pen(c, colour);
  Line(c, {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}});
}

// A clock face with its hands at ten past two, over the square from (l, t) of the size.
void ClockFace(TCanvas& c, int l, int t, int size, TColor face) {
  Pen(c, kDark);
  Brush(c, face);
  c.Ellipse(l, t, l + size, t + size);
  const int cx = l + size / 2, cy = t + size / 2;
  Line(c, {{cx, cy}, {cx, t + 3}});
  Pen(c, kRed);
  Line(c, {{cx, cy}, {l + size - 4, cy}});
}

// A yellow spark in the top right corner (10..16, 0..6): the mark of something being made.
void Spark(TCanvas& c) {
  const std::vector<TPoint> star = {{13, 0}, {14, 2}, {16, 3}, {14, 4}, {13, 6}, {12, 4}, {10, 3}, {12, 2}};
  Tri(c, kYellow, star);
  Pen(c, 0x1090D0);
  std::vector<TPoint> edge = star;
  edge.push_back(star.front());
  Line(c, edge);
}
// A class as a record box with its title band in the colour.
void ClassBox(TCanvas& c, int l, int t, int r, int b, TColor band) {
  Pen(c, kDark);
  Brush(c, kWhite);
  c.Rectangle(l, t, r, b);
  Brush(c, band);
  c.FillRect({l + 1, t + 1, r - 1, t + 3});
}
// Two lines of text in a frame, placed by h (0 left, 1 centre, 2 right) and v (0 top, 1 middle, 2
// bottom): the alignments of a text or a label.
void AlignMark(TCanvas& c, int h, int v) {
  Outline(c, 1, 1, 15, 15, kGrey);
  Brush(c, kDark);
  const int y = v == 0 ? 3 : v == 1 ? 6 : 9;
  for (int l = 0; l < 2; ++l) {
    const int w = l ? 6 : 10;
    const int x = h == 0 ? 3 : h == 1 ? 8 - w / 2 : 13 - w;
    c.FillRect({x, y + 3 * l, x + w, y + 3 * l + 2});
  }
}
// A function's letter f on the left (0..5), in blue; the operation goes to its right.
void FuncLetter(TCanvas& c) {
  Bits(c, 0, 2, kBlue, {"..###", ".##..", ".##..", "#####", ".##..", ".##..", ".##..", ".##..", ".##..", "##..."});
}
// A push button: a raised grey plate.
void ButtonPlate(TCanvas& c) {
  Pen(c, kDark);
  Brush(c, 0xD8D8D8);
  c.Rectangle(0, 3, 16, 13);
  Pen(c, kWhite);
  Line(c, {{1, 11}, {1, 4}, {14, 4}});
  Pen(c, kGrey);
  Line(c, {{2, 11}, {14, 11}, {14, 4}});
}
// A chain link: a rounded ring over the columns l..l+9.
void LinkRing(TCanvas& c, int l, TColor colour) {
  Pen(c, colour, 2);
  Line(c, {{l + 2, 5}, {l + 7, 5}, {l + 9, 7}, {l + 9, 9}, {l + 7, 11}, {l + 2, 11}, {l, 9}, {l, 7}, {l + 2, 5}});
}
// The return arrow of a line break: down from the top right, then back to the left.
void ReturnArrow(TCanvas& c, TColor colour) {
  Pen(c, colour, 2);
  Line(c, {{13, 2}, {13, 10}, {5, 10}});
  Tri(c, colour, {{1, 10}, {6, 6}, {6, 14}});
}
// A box with a plus or a minus (zooming in and out, the maximum and the minimum).
void SignBox(TCanvas& c, bool plus) {
  Pen(c, kGrey);
  Brush(c, kWhite);
  c.Rectangle(2, 2, 14, 14);
  Brush(c, kDark);
  c.FillRect({4, 7, 12, 9});
  if (plus) c.FillRect({7, 4, 9, 12});
}

struct TImage {
  std::string file;
  int frames;
  std::function<void(TCanvas&)> draw;
};

const std::vector<TImage>& Images() {
  static const std::vector<TImage> images = {
      {"apply", 1, [](TCanvas& c) { Check(c, 0, 0, kGreen); }},
      {"cancel", 1, [](TCanvas& c) { Cross(c, 3, 3, 10, kRed, 2); }},
      {"ctl_checkbox", 2, [](TCanvas& c) { Box(c, 0, kWhite); Box(c, 16, kWhite); Check(c, 16, 0, kDark); }},
      {"ctl_close", 1, [](TCanvas& c) { Cross(c, 4, 4, 7, kDark, 2); }},
      {"ctl_combo_down", 1, [](TCanvas& c) { Tri(c, kDark, {{4, 6}, {12, 6}, {8, 10}}); }},
      {"ctl_maximize", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kDark); c.FrameRect({3, 3, 13, 13});
                                            c.FillRect({3, 3, 13, 5}); }},
      {"ctl_scroll_down", 1, [](TCanvas& c) { Tri(c, kDark, {{4, 6}, {12, 6}, {8, 10}}); }},
      {"ctl_scroll_left", 1, [](TCanvas& c) { Tri(c, kDark, {{10, 4}, {10, 12}, {6, 8}}); }},
      {"ctl_scroll_right", 1, [](TCanvas& c) { Tri(c, kDark, {{6, 4}, {6, 12}, {10, 8}}); }},
      {"ctl_scroll_thumb_horiz", 1, [](TCanvas& c) { Pen(c, kGrey); for (int x = 5; x <= 11; x += 3) Line(c, {{x, 4}, {x, 12}}); }},
      {"ctl_scroll_thumb_vert", 1, [](TCanvas& c) { Pen(c, kGrey); for (int y = 5; y <= 11; y += 3) Line(c, {{4, y}, {12, y}}); }},
      {"ctl_scroll_up", 1, [](TCanvas& c) { Tri(c, kDark, {{4, 10}, {12, 10}, {8, 6}}); }},
      {"error", 1, [](TCanvas& c) { Disc(c, kRed, 0x1010A0); Cross(c, 5, 5, 6, kWhite, 2); }},
      {"folder", 1, [](TCanvas& c) { Tri(c, 0x2090C0, {{1, 3}, {6, 3}, {7, 5}, {15, 5}, {15, 14}, {1, 14}});
                                      Tri(c, kYellow, {{2, 7}, {14, 7}, {14, 13}, {2, 13}}); }},
      {"help", 1, [](TCanvas& c) { Disc(c, kBlue, 0x804010); Question(c, 0, kWhite); }},
      {"info", 1, [](TCanvas& c) { Disc(c, kBlue, 0x804010); Brush(c, kWhite); c.FillRect({7, 4, 9, 6});
                                    c.FillRect({7, 7, 9, 12}); }},
      {"ok", 1, [](TCanvas& c) { Disc(c, kGreen, 0x107010); Check(c, 0, 0, kWhite); }},
      {"warning", 1, [](TCanvas& c) { Tri(c, kYellow, {{8, 1}, {15, 14}, {1, 14}}); Brush(c, kDark);
                                       c.FillRect({7, 5, 9, 10}); c.FillRect({7, 11, 9, 13}); }},
      // Default "sys" images.
      {"sys/tree_status", 2, [](TCanvas& c) {
         for (int f = 0; f < 2; ++f) { Pen(c, kGrey); Brush(c, kWhite); c.Rectangle(f * 16 + 3, 3, f * 16 + 12, 12);
                                       Pen(c, kDark); Line(c, {{f * 16 + 5, 7}, {f * 16 + 10, 7}}); }
         Line(c, {{7, 5}, {7, 10}}); }},
      {"sys/radio", 2, [](TCanvas& c) {
         for (int f = 0; f < 2; ++f) { Pen(c, kGrey); Brush(c, kWhite); c.Ellipse(f * 16 + 2, 2, f * 16 + 14, 14); }
         Pen(c, kDark); Brush(c, kDark); c.Ellipse(21, 5, 27, 11); }},
      {"sys/checkbox", 2, [](TCanvas& c) { Box(c, 0, kWhite); Box(c, 16, kWhite); Check(c, 16, 0, kDark); }},
      {"sys/menuheader", 1, [](TCanvas& c) { for (int y = 0; y < 16; ++y) { Brush(c, 0xE06828 + y * 0x000404);
                                                                               c.FillRect({0, y, 16, y + 1}); } }},
      {"sys/editcopy", 1, [](TCanvas& c) { Page(c, 1, 1, 10, 12); Page(c, 6, 4, 15, 15); }},
      {"sys/editpaste", 1, [](TCanvas& c) { Pen(c, 0x205080); Brush(c, 0x4080B0); c.Rectangle(2, 2, 12, 15);
                                             Page(c, 6, 5, 15, 15); Brush(c, kGrey); c.FillRect({5, 1, 9, 4}); }},
      {"sys/whatsthis", 1, [](TCanvas& c) { Tri(c, kDark, {{1, 1}, {1, 12}, {4, 9}, {7, 14}, {8, 13}, {6, 8}, {9, 8}});
                                             Question(c, 5, kBlue); }},
      {"sys/edit", 1, [](TCanvas& c) { Tri(c, kYellow, {{3, 10}, {11, 2}, {14, 5}, {6, 13}});
                                        Tri(c, kDark, {{2, 14}, {3, 10}, {6, 13}}); }},
      {"sys/new", 1, [](TCanvas& c) { Page(c, 3, 1, 13, 15); Tri(c, kYellow, {{11, 1}, {15, 1}, {15, 5}}); }},
      {"sys/left", 1, [](TCanvas& c) { Arrow(c, true); }},
      {"sys/right", 1, [](TCanvas& c) { Arrow(c, false); }},
      {"sys/view", 1, [](TCanvas& c) { Pen(c, kDark, 2); Brush(c, 0xF0E0C0); c.Ellipse(2, 2, 11, 11);
                                        Line(c, {{10, 10}, {14, 14}}); }},
      {"sys/user", 1, [](TCanvas& c) { Person(c, 2, 1, kBlue); }},
      {"sys/designer", 1, [](TCanvas& c) { Person(c, 0, 1, kGreen);
                                            Tri(c, kYellow, {{8, 13}, {13, 8}, {15, 10}, {10, 15}});
                                            Tri(c, kDark, {{7, 16}, {8, 13}, {10, 15}}); }},
      {"sys/accessuser", 1, [](TCanvas& c) { Person(c, 0, 1, kBlue);
                                              Pen(c, 0x107090); Brush(c, kYellow); c.Ellipse(9, 3, 15, 9);
                                              Pen(c, 0x107090, 2); Line(c, {{12, 9}, {12, 15}, {14, 15}});
                                              Line(c, {{12, 12}, {14, 12}}); }},
      {"sys/logout", 1, [](TCanvas& c) { DoorOut(c, kBlue); }},
      {"sys/exit", 1, [](TCanvas& c) { PowerSign(c, kRed); }},
      // Adding and removing an item of a list (the multi-field column's sub-cells).
      {"sys/add", 1, [](TCanvas& c) { Pen(c, kGreen, 3); Line(c, {{8, 3}, {8, 13}}); Line(c, {{3, 8}, {13, 8}}); }},
      {"sys/delete", 1, [](TCanvas& c) { Pen(c, kRed, 3); Line(c, {{3, 8}, {13, 8}}); }},
      // Moving an item of a list one place up or down (the Gantt list's bands).
      {"sys/up", 1, [](TCanvas& c) { Tri(c, kBlue, {{8, 2}, {14, 9}, {10, 9}, {10, 14}, {6, 14}, {6, 9}, {2, 9}}); }},
      {"sys/down", 1, [](TCanvas& c) { Tri(c, kBlue, {{8, 14}, {14, 7}, {10, 7}, {10, 2}, {6, 2}, {6, 7}, {2, 7}}); }},
      // The report button's picture: a sheet going in at the top and a printed one coming out below.
      {"sys/printer", 1, [](TCanvas& c) { Pen(c, kGrey); Brush(c, kWhite); c.Rectangle(4, 1, 12, 6);
                                           Pen(c, kDark); Brush(c, 0x909090); c.Rectangle(1, 5, 15, 12);
                                           Brush(c, kGreen); c.FillRect({12, 7, 14, 9});
                                           Page(c, 4, 9, 12, 16); }},
      // A text label (the data tree's labels and text fields): a letter T over a text line.
      {"sys/caption", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({2, 2, 14, 4}); c.FillRect({7, 4, 9, 11});
                                           Brush(c, kBlue); c.FillRect({1, 13, 15, 15}); }},
      // A list of objects (the data tree's object lists): a paper roll with lines of text.
      {"sys/scroll", 1, [](TCanvas& c) { Pen(c, kGrey); Brush(c, 0xD8F0F8); c.Rectangle(3, 2, 14, 14);
                                          Brush(c, 0xA0C8E0); c.Ellipse(1, 1, 6, 6); c.Ellipse(11, 10, 16, 15);
                                          Pen(c, kDark); for (int y = 5; y <= 11; y += 3) Line(c, {{6, y}, {12, y}}); }},
      // A picture (a hill under the sun in a frame) and an attribute value (a field holding a value): the
      // kinds of map element templates.
      {"sys/image", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0xF0D0A0); c.Rectangle(1, 2, 15, 14);
                                         Tri(c, kGreen, {{2, 13}, {7, 7}, {10, 10}, {11, 9}, {14, 13}});
                                         Pen(c, 0x1090D0); Brush(c, kYellow); c.Ellipse(10, 3, 14, 7); }},
      {"sys/attribute", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 4, 15, 12);
                                             Brush(c, kBlue); c.FillRect({3, 6, 10, 10});
                                             Pen(c, kDark); Line(c, {{12, 6}, {12, 10}}); }},
      // The visual property editor's: its icon (a palette), the frame sides (left, right, top, bottom),
      // line styles (solid, dot, dash, long dash, dash-dot, raised, sunken) and widths (0 to 5), opaque
      // and transparent, the font, text alignment (left, centre, right, top, centre, bottom), clipping
      // (clip, ellipsis, word wrap), image styles (centred, stretched, top left); the
      // image is the map's picture above.
      {"sys/visualeditor", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0xA0D0F0); c.Ellipse(1, 2, 15, 14);
                                                const TColor dots[] = {kRed, kGreen, kBlue, kWhite};
                                                const TPoint at[] = {{4, 4}, {8, 4}, {4, 8}, {9, 9}};
                                                for (int i = 0; i < 4; ++i) { Brush(c, dots[i]);
                                                  c.FillRect({at[i].X, at[i].Y, at[i].X + 3, at[i].Y + 3}); } }},
      {"sys/sides", 4, [](TCanvas& c) {
         for (int f = 0; f < 4; ++f) { const int x = f * 16; Outline(c, x + 2, 2, x + 14, 14, 0xC0C0C0);
                                       Brush(c, kDark);
                                       if (f == 0) c.FillRect({x + 2, 2, x + 4, 14});
                                       if (f == 1) c.FillRect({x + 12, 2, x + 14, 14});
                                       if (f == 2) c.FillRect({x + 2, 2, x + 14, 4});
                                       if (f == 3) c.FillRect({x + 2, 12, x + 14, 14}); } }},
      {"sys/line_style", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({1, 4, 15, 5});
                                              for (int x = 1; x < 15; x += 3) c.FillRect({x, 8, x + 2, 9});
                                              for (int x = 1; x < 15; x += 6) c.FillRect({x, 12, x + 4, 13}); }},
      {"sys/line_styles", 7, [](TCanvas& c) {
         for (int f = 0; f < 7; ++f) {
           const int x = f * 16;
           Brush(c, kDark);
           switch (f) {
             case 0: c.FillRect({x + 1, 7, x + 15, 9}); break;
             case 1: for (int d = 1; d < 15; d += 3) c.FillRect({x + d, 7, x + d + 1, 9}); break;
             case 2: for (int d = 1; d < 15; d += 5) c.FillRect({x + d, 7, x + d + 3, 9}); break;
             case 3: c.FillRect({x + 1, 7, x + 7, 9}); c.FillRect({x + 9, 7, x + 15, 9}); break;
             case 4: c.FillRect({x + 1, 7, x + 6, 9}); c.FillRect({x + 8, 7, x + 9, 9}); c.FillRect({x + 11, 7, x + 15, 9}); break;
             default: Outline(c, x + 2, 3, x + 14, 13, kGrey); Brush(c, f == 5 ? kWhite : kGrey);
                      c.FillRect({x + 3, 4, x + 13, 5}); c.FillRect({x + 3, 4, x + 4, 12});
                      Brush(c, f == 5 ? kGrey : kWhite); c.FillRect({x + 3, 11, x + 13, 12}); c.FillRect({x + 12, 4, x + 13, 12}); break;
           }
         } }},
      {"sys/line_width", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({1, 3, 15, 4}); c.FillRect({1, 6, 15, 8});
                                              c.FillRect({1, 10, 15, 13}); }},
      {"sys/line_widths", 6, [](TCanvas& c) {
         for (int f = 1; f < 6; ++f) { Brush(c, kDark); c.FillRect({f * 16 + 1, 8 - f / 2, f * 16 + 15, 8 - f / 2 + f}); }
         // Width 0: no line, a faint dotted trace where it would be.
         Brush(c, 0xC0C0C0);
         for (int d = 1; d < 15; d += 2) c.FillRect({d, 8, d + 1, 9}); }},
      {"sys/transparent", 2, [](TCanvas& c) {
         for (int y = 2; y < 14; y += 3) for (int x = 2; x < 14; x += 3)
           if (((x + y) / 3) % 2) { Brush(c, 0xC0C0C0); c.FillRect({x, y, x + 3, y + 3}); }
         Outline(c, 2, 2, 14, 14, kGrey);
         Pen(c, kDark); Brush(c, kBlue); c.Rectangle(18, 2, 30, 14); }},
      {"sys/font", 1, [](TCanvas& c) { Pen(c, kDark, 2); Line(c, {{2, 14}, {6, 2}, {10, 14}}); Line(c, {{4, 10}, {8, 10}});
                                        Brush(c, kBlue); c.FillRect({11, 7, 13, 15}); c.FillRect({11, 9, 15, 11}); }},
      {"sys/text_align", 6, [](TCanvas& c) {
         Brush(c, kDark);
         for (int f = 0; f < 3; ++f)
           for (int l = 0; l < 4; ++l) { const int w = l % 2 ? 8 : 12; const int x = f * 16 + (f == 0 ? 2 : f == 1 ? 8 - w / 2 : 14 - w);
                                         c.FillRect({x, 3 + l * 3, x + w, 4 + l * 3}); }
         for (int f = 3; f < 6; ++f) { const int x = f * 16; Outline(c, x + 1, 1, x + 15, 15, kGrey);
                                       const int y = f == 3 ? 3 : f == 4 ? 7 : 11; Brush(c, kDark);
                                       c.FillRect({x + 3, y, x + 13, y + 1}); c.FillRect({x + 3, y + 2, x + 10, y + 3}); } }},
      {"sys/text_clip", 3, [](TCanvas& c) {
         Brush(c, kDark);
         c.FillRect({1, 7, 13, 9}); Brush(c, kRed); c.FillRect({13, 3, 14, 13});
         Brush(c, kDark); c.FillRect({17, 7, 25, 9}); c.FillRect({26, 8, 27, 9}); c.FillRect({28, 8, 29, 9}); c.FillRect({30, 8, 31, 9});
         c.FillRect({33, 4, 46, 6}); c.FillRect({33, 9, 43, 11}); Brush(c, kBlue); c.FillRect({44, 4, 46, 8});
         c.FillRect({40, 7, 46, 8}); }},
      {"sys/image_style", 3, [](TCanvas& c) {
         for (int f = 0; f < 3; ++f) Outline(c, f * 16 + 1, 1, f * 16 + 15, 15, kGrey);
         Brush(c, kGreen); c.FillRect({5, 5, 11, 11});
         c.FillRect({18, 3, 30, 13});
         c.FillRect({35, 3, 40, 8}); }},
      // The object map's: its icon (falling blocks of four squares), the placing grid's settings (a
      // gear), a report field (a framed value with its caption line), saving and opening a file (a
      // diskette, an opened folder), clearing a picture (an eraser) and going back to the stored state
      // (an arrow turning back).
      {"sys/ksirtet", 1, [](TCanvas& c) {
         // Cells of 4 pixels: an L, a square and a bar at rest, one block still falling.
         const TColor colours[] = {kRed, kGreen, kBlue, kYellow};
         const std::vector<TPoint> pieces[] = {{{0, 3}, {1, 3}, {2, 3}, {2, 2}}, {{0, 1}, {1, 1}, {0, 2}, {1, 2}},
                                               {{3, 0}, {3, 1}, {3, 2}, {3, 3}}, {{1, 0}}};
         for (int k = 0; k < 4; ++k)
           for (const TPoint& cell : pieces[k]) {
             Pen(c, kDark); Brush(c, colours[k]); c.Rectangle(cell.X * 4, cell.Y * 4, cell.X * 4 + 4, cell.Y * 4 + 4);
           } }},
      {"sys/configure", 1, [](TCanvas& c) {
         Pen(c, kDark); Brush(c, kGrey);
         for (int i = 0; i < 8; ++i) {
           const double a = i * 3.14159265 / 4;
           const int x = 8 + static_cast<int>(std::lround(6 * std::cos(a))), y = 8 + static_cast<int>(std::lround(6 * std::sin(a)));
           c.Rectangle(x - 2, y - 2, x + 2, y + 2);
         }
         Brush(c, 0xA0A0A0); c.Ellipse(3, 3, 13, 13);
         Brush(c, kWhite); c.Ellipse(6, 6, 10, 10); }},
      {"sys/rep_field", 1, [](TCanvas& c) { Brush(c, kBlue); c.FillRect({1, 2, 9, 4});
                                             Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 6, 15, 14);
                                             Brush(c, kDark); c.FillRect({3, 9, 11, 11}); }},
      {"sys/filesave", 1, [](TCanvas& c) { Pen(c, 0x603010); Brush(c, kBlue); c.Rectangle(1, 1, 15, 15);
                                            Pen(c, kGrey); Brush(c, kWhite); c.Rectangle(4, 1, 12, 7);
                                            Brush(c, kDark); c.FillRect({9, 2, 11, 6});
                                            Brush(c, 0xD0D0D0); c.FillRect({4, 10, 12, 15}); }},
      {"sys/fileopen", 1, [](TCanvas& c) { Tri(c, 0x2090C0, {{1, 3}, {6, 3}, {7, 5}, {13, 5}, {13, 8}, {1, 14}});
                                            Tri(c, kYellow, {{4, 8}, {15, 8}, {12, 14}, {1, 14}});
                                            Pen(c, kDark); Line(c, {{4, 8}, {15, 8}, {12, 14}, {1, 14}, {4, 8}}); }},
      {"sys/eraser", 1, [](TCanvas& c) { Tri(c, 0xB0A0F0, {{6, 3}, {14, 3}, {10, 11}, {2, 11}});
                                          Tri(c, kWhite, {{2, 11}, {10, 11}, {8, 14}, {0, 14}});
                                          Pen(c, kDark); Line(c, {{6, 3}, {14, 3}, {8, 14}, {0, 14}, {6, 3}});
                                          Line(c, {{2, 11}, {10, 11}}); }},
      {"sys/arrows_reference", 1, [](TCanvas& c) {
         Pen(c, kGreen, 2);
         std::vector<TPoint> arc;
         for (int i = 0; i <= 10; ++i) {
           const double a = 3.14159265 * (1.0 + 1.25 * i / 10);
           arc.push_back({8 + static_cast<int>(std::lround(5 * std::cos(a))), 9 + static_cast<int>(std::lround(5 * std::sin(a)))});
         }
         Line(c, arc);
         Tri(c, kGreen, {{0, 8}, {6, 8}, {3, 13}});
         Brush(c, kDark); c.FillRect({6, 13, 15, 15}); }},
      // The lists' moving arrows and the camera not connected.
      {"sys/arrows_up", 1, [](TCanvas& c) { Tri(c, kGreen, {{8, 2}, {14, 9}, {10, 9}, {10, 14}, {6, 14}, {6, 9}, {2, 9}}); }},
      {"sys/arrows_down", 1, [](TCanvas& c) { Tri(c, kGreen, {{8, 14}, {14, 7}, {10, 7}, {10, 2}, {6, 2}, {6, 7}, {2, 7}}); }},
      {"sys/camera_unmount", 1, [](TCanvas& c) { Camera(c, true); }},
      // The form screenshot's.
      {"sys/photo", 1, [](TCanvas& c) { Camera(c, false); }},
      // A folder (the image dialog's folder actions lay their marks over it), a bulb and an arrow out of
      // a box (the marks of the advanced import and of the export), and the designer's desktops.
      {"sys/folder", 1, [](TCanvas& c) { Tri(c, 0x2090C0, {{1, 3}, {6, 3}, {7, 5}, {15, 5}, {15, 14}, {1, 14}});
                                          Tri(c, kYellow, {{2, 7}, {14, 7}, {14, 13}, {2, 13}}); }},
      {"sys/idea", 1, [](TCanvas& c) { Pen(c, 0x2090C0); Brush(c, kYellow); c.Ellipse(9, 6, 16, 13);
                                        Brush(c, kGrey); c.FillRect({11, 13, 14, 16}); }},
      {"sys/place", 1, [](TCanvas& c) { Tri(c, kBlue, {{15, 12}, {11, 8}, {11, 10}, {7, 10}, {7, 14}, {11, 14}, {11, 16}}); }},
      {"sys/desktops", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0xC08040); c.Rectangle(4, 1, 16, 9);
                                            Brush(c, 0xE0A060); c.Rectangle(1, 4, 13, 12);
                                            Brush(c, kDark); c.FillRect({5, 12, 9, 14}); c.FillRect({3, 14, 11, 15}); }},
      // The designer's two modes: run (a start arrow) and editing (a set square and a pencil).
      {"sys/execution", 1, [](TCanvas& c) { Tri(c, kGreen, {{4, 2}, {14, 8}, {4, 14}});
                                             Pen(c, kDark); Line(c, {{4, 2}, {14, 8}, {4, 14}, {4, 2}}); }},
      {"sys/construct", 1, [](TCanvas& c) { Tri(c, kYellow, {{1, 15}, {1, 3}, {13, 15}});
                                             Pen(c, kDark); Line(c, {{1, 15}, {1, 3}, {13, 15}, {1, 15}});
                                             Pen(c, kBlue, 2); Line(c, {{7, 10}, {14, 3}});
                                             Brush(c, kRed); c.FillRect({13, 1, 16, 4}); }},
      // The calendar's field and its year arrows (two heads: a year back, a year on), a reference to
      // follow (an arrow out of a box: the reference field's go-to, the links of the design dialogs).
      {"sys/date", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 2, 15, 15);
                                        Brush(c, kRed); c.FillRect({2, 3, 14, 6});
                                        Brush(c, kDark); c.FillRect({4, 1, 6, 4}); c.FillRect({10, 1, 12, 4});
                                        for (int y = 8; y <= 12; y += 3)
                                          for (int x = 3; x <= 11; x += 3) c.FillRect({x, y, x + 2, y + 2}); }},
      {"sys/left_fast", 1, [](TCanvas& c) { Tri(c, kBlue, {{1, 8}, {7, 2}, {7, 14}}); Tri(c, kBlue, {{8, 8}, {14, 2}, {14, 14}}); }},
      {"sys/right_fast", 1, [](TCanvas& c) { Tri(c, kBlue, {{15, 8}, {9, 2}, {9, 14}}); Tri(c, kBlue, {{8, 8}, {2, 2}, {2, 14}}); }},
      {"sys/ref16", 1, [](TCanvas& c) { Outline(c, 1, 5, 11, 15, kDark);
                                         Pen(c, kBlue, 2); Line(c, {{5, 11}, {12, 4}});
                                         Tri(c, kBlue, {{9, 1}, {15, 1}, {15, 7}}); }},
      {"sys/desktop", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0xE0A060); c.Rectangle(1, 2, 15, 12);
                                           Brush(c, kDark); c.FillRect({6, 12, 10, 14}); c.FillRect({4, 14, 12, 15}); }},
      // The calculator's (a body, its display and two rows of keys) and the window list's (two windows, one
      // over the other, each with its title bar).
      {"sys/calc", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kGrey); c.Rectangle(2, 1, 14, 15);
                                        Brush(c, 0xC0F0C0); c.Rectangle(4, 3, 12, 6);
                                        Brush(c, kWhite);
                                        for (int y = 8; y <= 11; y += 3)
                                          for (int x = 4; x <= 10; x += 3) c.FillRect({x, y, x + 2, y + 2});
                                        Brush(c, kRed); c.FillRect({10, 11, 12, 13}); }},
      {"sys/forms", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 1, 11, 10);
                                         Brush(c, kBlue); c.FillRect({2, 2, 10, 4});
                                         Brush(c, kWhite); c.Rectangle(5, 5, 15, 15);
                                         Brush(c, kBlue); c.FillRect({6, 6, 14, 8}); }},
      // The standard class's picture, which every new class takes ("types\form_obj"): a form with its
      // title bar holding an object (the "object" box).
      {"sys/types_form_obj", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 1, 16, 15);
                                                  Brush(c, kBlue); c.FillRect({1, 2, 15, 5});
                                                  Brush(c, 0xF0C890); c.Polygon({{3, 8}, {8, 6}, {13, 8}, {8, 10}});
                                                  Brush(c, 0xC06020); c.Polygon({{3, 8}, {8, 10}, {8, 14}, {3, 12}});
                                                  Brush(c, 0x903C10); c.Polygon({{8, 10}, {13, 8}, {13, 12}, {8, 14}}); }},
      // The standard data types' pictures (the folder "types"; "types\date", "types\font" and
      // "types\colors" are the calendar, the letter and the colour spots above).
      // The type tree's root: a type with two below it.
      {"sys/types_list", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kBlue); c.Rectangle(1, 1, 7, 6);
                                              Pen(c, kGrey); Line(c, {{3, 6}, {3, 13}, {6, 13}}); Line(c, {{3, 9}, {6, 9}});
                                              Pen(c, kDark); Brush(c, kGreen); c.Rectangle(6, 7, 11, 11);
                                              Brush(c, kYellow); c.Rectangle(6, 11, 11, 15);
                                              Brush(c, kDark); c.FillRect({9, 3, 15, 4}); c.FillRect({12, 8, 15, 10});
                                              c.FillRect({12, 12, 15, 14}); }},
      // Atomic values: a crate.
      {"sys/types_ksokoban", 1, [](TCanvas& c) { Pen(c, 0x104070); Brush(c, 0x3090D0); c.Rectangle(1, 1, 15, 15);
                                                  Outline(c, 3, 3, 13, 13, 0x104070);
                                                  Pen(c, 0x104070, 2); Line(c, {{4, 4}, {12, 12}}); Line(c, {{12, 4}, {4, 12}}); }},
      // Logic: a tick in a green disc.
      {"sys/types_ok", 1, [](TCanvas& c) { Disc(c, kGreen, 0x107010); Check(c, 0, 0, kWhite); }},
      // A character: a letter on a key.
      {"sys/types_metric", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kLight); c.Rectangle(1, 1, 15, 15);
                                                Pen(c, 0xC0C0C0); Line(c, {{2, 13}, {13, 13}, {13, 2}});
                                                Pen(c, kBlue, 2); Line(c, {{4, 12}, {8, 3}, {12, 12}});
                                                Line(c, {{6, 9}, {10, 9}}); }},
      // Operations: a package with a plus on it.
      {"sys/types_package_system", 1, [](TCanvas& c) { Pen(c, 0x104070); Brush(c, 0x3C8CC8); c.Rectangle(1, 5, 15, 15);
                                                        Brush(c, 0x70B8E8); c.Polygon({{1, 5}, {4, 1}, {12, 1}, {15, 5}});
                                                        Pen(c, kWhite, 2); Line(c, {{8, 7}, {8, 13}}); Line(c, {{5, 10}, {11, 10}}); }},
      // The day of the week: a sheet with the week's seven days.
      {"sys/types_unit_count", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 3, 16, 13);
                                                    Brush(c, kRed); c.FillRect({1, 4, 15, 7});
                                                    Brush(c, kDark); for (int d = 0; d < 7; ++d) c.FillRect({1 + 2 * d, 9, 2 + 2 * d, 11});
                                                    Brush(c, kRed); c.FillRect({13, 9, 14, 11}); }},
      // The month of the year: twelve months as a ring of nodes joined up.
      {"sys/types_network", 1, [](TCanvas& c) { Pen(c, kGrey); Line(c, {{3, 3}, {12, 3}, {8, 12}, {3, 3}});
                                                 Pen(c, kDark); Brush(c, kBlue); c.Rectangle(0, 0, 6, 6); c.Rectangle(10, 0, 16, 6);
                                                 Brush(c, kGreen); c.Rectangle(5, 10, 11, 16); }},
      // Unbounded values: an arrow on to the right.
      {"sys/types_vector_active_right", 1, [](TCanvas& c) {
         const std::vector<TPoint> arrow = {{15, 8}, {9, 2}, {9, 5}, {1, 5}, {1, 11}, {9, 11}, {9, 14}, {15, 8}};
         Tri(c, kGreen, arrow); Pen(c, 0x107010); Line(c, arrow); }},
      // Time: an alarm clock; an event: a stopwatch.
      {"sys/types_kalarm", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kRed); c.Ellipse(0, 0, 6, 6); c.Ellipse(10, 0, 16, 6);
                                                Line(c, {{3, 15}, {5, 13}}); Line(c, {{13, 15}, {11, 13}});
                                                ClockFace(c, 1, 2, 14, kWhite); }},
      {"sys/types_karm", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({6, 0, 10, 2}); c.FillRect({7, 2, 9, 3});
                                              Pen(c, kDark); Brush(c, kGrey); c.Rectangle(12, 2, 15, 5);
                                              ClockFace(c, 1, 2, 14, kLight); }},
      // The numeric types: a ruler; a number: its digits.
      {"sys/types_kruler", 1, [](TCanvas& c) { Pen(c, 0x107090); Brush(c, kYellow); c.Rectangle(0, 4, 16, 12);
                                                Pen(c, kDark); for (int x = 2; x <= 14; x += 2) Line(c, {{x, 4}, {x, x % 4 ? 7 : 9}}); }},
      {"sys/types_numbers_41", 1, [](TCanvas& c) { Pen(c, kBlue, 2); Line(c, {{6, 14}, {6, 2}, {1, 10}, {8, 10}});
                                                    Pen(c, kRed, 2); Line(c, {{10, 4}, {13, 2}, {13, 14}}); }},
      // A model entity: a class with two classes below it.
      {"sys/types_classes", 1, [](TCanvas& c) { Pen(c, 0x603010); Line(c, {{8, 6}, {8, 8}}); Line(c, {{3, 10}, {3, 8}, {12, 8}, {12, 10}});
                                                 Brush(c, 0xE09050); c.Rectangle(4, 1, 12, 7);
                                                 Pen(c, 0x104070); Brush(c, 0x60D0F8); c.Rectangle(0, 10, 7, 16);
                                                 Pen(c, 0x106010); Brush(c, 0x80C880); c.Rectangle(9, 10, 16, 16); }},
      // A data type: two letters of two faces.
      {"sys/types_fonts", 1, [](TCanvas& c) { Pen(c, kDark, 2); Line(c, {{1, 14}, {5, 2}, {9, 14}}); Line(c, {{3, 10}, {7, 10}});
                                               Pen(c, kRed); Line(c, {{9, 14}, {12, 6}, {15, 14}}); Line(c, {{10, 11}, {14, 11}}); }},
      // An attribute: a palette and its brush.
      {"sys/types_kthememgr", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0x90C8E8); c.Ellipse(0, 2, 14, 14);
                                                   const TColor dots[] = {kRed, kGreen, kBlue};
                                                   const TPoint at[] = {{3, 5}, {7, 4}, {3, 9}};
                                                   for (int i = 0; i < 3; ++i) { Brush(c, dots[i]);
                                                     c.FillRect({at[i].X, at[i].Y, at[i].X + 3, at[i].Y + 3}); }
                                                   Pen(c, 0x205080, 2); Line(c, {{9, 12}, {15, 2}});
                                                   Brush(c, kDark); c.FillRect({8, 11, 10, 15}); }},
      // A connector: a plug on its cable.
      {"sys/types_nfs_unmount", 1, [](TCanvas& c) { Pen(c, kDark, 2); Line(c, {{1, 14}, {1, 8}, {4, 8}});
                                                     Pen(c, kDark); Brush(c, kGrey); c.Rectangle(4, 4, 11, 12);
                                                     Brush(c, 0xC0C0C0); c.FillRect({11, 5, 15, 7}); c.FillRect({11, 9, 15, 11});
                                                     Brush(c, kYellow); c.FillRect({6, 6, 9, 10}); }},
      // The time discretes: a clock.
      {"sys/types_clock", 1, [](TCanvas& c) { ClockFace(c, 1, 1, 14, kWhite); Brush(c, kDark);
                                               c.FillRect({7, 2, 9, 3}); c.FillRect({13, 7, 14, 9}); c.FillRect({7, 13, 9, 14});
                                               c.FillRect({2, 7, 3, 9}); }},
      // A structure: a record with its fields and a spark; a class: a record and its heir below it.
      {"sys/types_create_class", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 2, 13, 16);
                                                      Brush(c, kBlue); c.FillRect({1, 3, 12, 6});
                                                      Brush(c, kDark); c.FillRect({3, 8, 10, 9}); c.FillRect({3, 11, 8, 12});
                                                      Tri(c, kYellow, {{13, 0}, {14, 2}, {16, 3}, {14, 4}, {13, 6}, {12, 4}, {10, 3}, {12, 2}}); }},
      {"sys/types_create_child_class", 1, [](TCanvas& c) { Pen(c, kDark); Line(c, {{3, 8}, {3, 12}, {6, 12}});
                                                            Brush(c, kWhite); c.Rectangle(0, 0, 10, 8);
                                                            Brush(c, kBlue); c.FillRect({1, 1, 9, 3});
                                                            Brush(c, kWhite); c.Rectangle(6, 8, 16, 16);
                                                            Brush(c, kGreen); c.FillRect({7, 9, 15, 11}); }},
      // The superclass: a book with its bookmark.
      {"sys/types_bookmark", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0xC08040); c.Rectangle(1, 1, 15, 15);
                                                  Brush(c, kLight); c.FillRect({2, 12, 14, 14});
                                                  Tri(c, kRed, {{8, 0}, {12, 0}, {12, 10}, {10, 8}, {8, 10}}); }},
      // A warning: a yellow triangle with a dark mark (tree items and tool overlays of the import dialog).
      {"sys/warning", 1, [](TCanvas& c) { Pen(c, 0x1070A0); Brush(c, kYellow); c.Polygon({{8, 1}, {15, 14}, {1, 14}});
                                           Brush(c, kDark); c.FillRect({7, 5, 9, 10}); c.FillRect({7, 11, 9, 13}); }},
      // A field of its own kind (the transaction list's, the desktop list's user desktops): an edit box
      // with its caret and a gold mark at its top right corner.
      {"sys/field_mark", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 4, 15, 13);
                                                 Pen(c, kBlue); Line(c, {{4, 6}, {4, 11}});
                                                 Pen(c, kGrey); Line(c, {{6, 9}, {11, 9}});
                                                 Tri(c, 0x10A0E0, {{12, 0}, {15, 3}, {12, 6}, {9, 3}}); }},
      // Applying (a green tick: the form buttons' «Применить», the transaction list's refresh) and a
      // filter (a funnel over a falling drop).
      {"sys/apply", 1, [](TCanvas& c) { Pen(c, 0x107010, 3); Line(c, {{2, 8}, {6, 12}, {14, 3}}); }},
      {"sys/filter", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0x40B0E0); c.Polygon({{1, 2}, {15, 2}, {9, 8}, {9, 13}, {7, 15}, {7, 8}});
                                            Brush(c, kBlue); c.FillRect({11, 11, 13, 15}); }},
      // A list (lines with bullets: the import dialog's new task, the report's page tabs, the data tree's
      // and the dialogs' lists) and a grid (a table with its header row: tables without a class).
      {"sys/list", 1, [](TCanvas& c) { for (int y = 2; y <= 12; y += 5) {
                                          Brush(c, kBlue); c.FillRect({1, y, 4, y + 3});
                                          Brush(c, kDark); c.FillRect({6, y + 1, 15, y + 2}); } }},
      {"sys/grid", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 2, 15, 14);
                                        Brush(c, kBlue); c.FillRect({2, 3, 14, 6});
                                        Pen(c, kGrey); Line(c, {{2, 10}, {14, 10}}); Line(c, {{6, 6}, {6, 13}});
                                        Line(c, {{10, 6}, {10, 13}}); }},
      // The database (a cylinder: the data import's and export's dialogs, with an arrow into it and out of
      // it over its corner) and the metaschemes' palette (three colour spots).
      {"sys/base", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0x60A0E0); c.Rectangle(2, 4, 14, 14);
                                        c.Ellipse(2, 11, 14, 16); c.Ellipse(2, 1, 14, 7); }},
      {"sys/down2", 1, [](TCanvas& c) { Brush(c, kGreen); c.FillRect({6, 1, 10, 8}); Tri(c, kGreen, {{2, 8}, {14, 8}, {8, 15}}); }},
      {"sys/up2", 1, [](TCanvas& c) { Brush(c, kRed); c.FillRect({6, 8, 10, 15}); Tri(c, kRed, {{2, 8}, {14, 8}, {8, 1}}); }},
      // The comparison of two form histories: the same («equal», two bars), older (a red arrow down) and
      // not comparable (a blue question mark).
      {"sys/equal", 1, [](TCanvas& c) { Brush(c, kBlue); c.FillRect({2, 4, 14, 7}); c.FillRect({2, 9, 14, 12}); }},
      {"sys/down2_red", 1, [](TCanvas& c) { Brush(c, kRed); c.FillRect({6, 1, 10, 8}); Tri(c, kRed, {{2, 8}, {14, 8}, {8, 15}}); }},
      {"sys/question2", 1, [](TCanvas& c) { Pen(c, kBlue, 2); Line(c, {{4, 5}, {5, 2}, {8, 1}, {11, 2}, {12, 5}, {8, 8}, {8, 11}});
                                             Brush(c, kBlue); c.FillRect({7, 13, 10, 16}); }},
      // An object (a box seen from above a corner: the main pages' tabs «Основные», a data source of
      // one object, the data analysis).
      {"sys/object", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0xF0C890); c.Polygon({{1, 4}, {8, 1}, {15, 4}, {8, 7}});
                                          Brush(c, 0xC06020); c.Polygon({{1, 4}, {8, 7}, {8, 15}, {1, 12}});
                                          Brush(c, 0x903C10); c.Polygon({{8, 7}, {15, 4}, {15, 12}, {8, 15}}); }},
      // A list of items (the design menu editor's page and its submenus, the relation dialogs' sortings),
      // a move into a submenu (an arrow into the indented place under a line) and the editing chain (one
      // field's arrow to the next).
      {"sys/list2", 1, [](TCanvas& c) { Page(c, 1, 1, 15, 15); Brush(c, kBlue);
                                         for (int y : {3, 7, 11}) c.FillRect({3, y, 6, y + 3});
                                         Pen(c, kDark); for (int y : {4, 8, 12}) Line(c, {{7, y}, {13, y}}); }},
      {"sys/move_right", 1, [](TCanvas& c) { Pen(c, kDark); Line(c, {{1, 2}, {14, 2}}); Line(c, {{1, 2}, {1, 14}});
                                              Tri(c, kBlue, {{15, 9}, {10, 4}, {10, 7}, {4, 7}, {4, 11}, {10, 11}, {10, 14}}); }},
      {"sys/internal_ref", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 1, 9, 6);
                                                c.Rectangle(7, 10, 15, 15); Pen(c, kGreen, 2); Line(c, {{4, 6}, {4, 12}, {5, 12}});
                                                Tri(c, kGreen, {{7, 12}, {4, 9}, {4, 15}}); }},
      // Confirming and cancelling (the form buttons' «Ок» and «Отмена», the lists' «Удалить», the design
      // menu editor's deleting, a constructor field whose attribute is gone): the built-in pictures' green
      // disc with its tick and red cross, so that a form's buttons look like the dialogs'.
      {"sys/ok", 1, [](TCanvas& c) { Disc(c, kGreen, 0x107010); Check(c, 0, 0, kWhite); }},
      {"sys/cancel", 1, [](TCanvas& c) { Cross(c, 3, 3, 10, kRed, 2); }},
      // A width (the width properties of the property grids): a double arrow between two upright bars.
      {"sys/prop_width", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({1, 3, 3, 13}); c.FillRect({13, 3, 15, 13});
                                              Brush(c, kBlue); c.FillRect({4, 7, 12, 9});
                                              for (int d = 1; d <= 2; ++d) {
                                                c.FillRect({4 + d, 7 - d, 5 + d, 9 + d});
                                                c.FillRect({11 - d, 7 - d, 12 - d, 9 + d});
                                              } }},
      // A report page with one of its panels marked: the title at the top, the footer at the bottom and the
      // main panel between them (frame 2: placing a report's main panel).
      {"sys/print_panels", 3, [](TCanvas& c) {
         for (int f = 0; f < 3; ++f) {
           const int x = f * 16;
           Pen(c, kGrey); Brush(c, kWhite); c.Rectangle(x + 2, 1, x + 14, 15);
           Brush(c, kBlue);
           if (f == 0) c.FillRect({x + 3, 2, x + 13, 5});
           if (f == 1) c.FillRect({x + 3, 11, x + 13, 14});
           if (f == 2) c.FillRect({x + 3, 5, x + 13, 11});
           // The text lines of the panels not marked.
           Brush(c, 0xC0C0C0);
           for (int y : {3, 7, 9, 12})
             if (!(f == 0 && y == 3) && !(f == 1 && y == 12) && !(f == 2 && (y == 7 || y == 9)))
               c.FillRect({x + 4, y, x + 12, y + 1});
         } }},
      // An entity's properties (the entity property dialog): a field with its caret over a property sheet.
      {"sys/field_props", 1, [](TCanvas& c) { Page(c, 5, 5, 16, 16);
                                               Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 1, 11, 8);
                                               Pen(c, kBlue); Line(c, {{3, 3}, {3, 6}});
                                               Brush(c, kBlue); c.FillRect({7, 10, 9, 12}); c.FillRect({7, 13, 9, 15}); }},
      // Showing (the "show" properties of the property grids: a band, a label, a property): two eyes.
      {"sys/xeyes", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Ellipse(0, 2, 8, 14); c.Ellipse(8, 2, 16, 14);
                                         Brush(c, kDark); c.FillRect({3, 7, 6, 10}); c.FillRect({11, 7, 14, 10}); }},
      // The font properties: bold (a heavy B), italic (a slanted I) and a shadow (a box casting its shadow).
      {"sys/format-text-bold", 1, [](TCanvas& c) { Bits(c, 3, 2, kDark, {"########.",
                                                                          "###...###",
                                                                          "###...###",
                                                                          "###...###",
                                                                          "########.",
                                                                          "###....###",
                                                                          "###....###",
                                                                          "###....###",
                                                                          "###....###",
                                                                          "#########.",
                                                                          "########.."}); }},
      {"sys/format-text-italic", 1, [](TCanvas& c) { Bits(c, 3, 2, kDark, {".....#####",
                                                                            ".......##.",
                                                                            ".......##.",
                                                                            "......##..",
                                                                            "......##..",
                                                                            ".....##...",
                                                                            ".....##...",
                                                                            "....##....",
                                                                            "....##....",
                                                                            "...##.....",
                                                                            ".#####...."}); }},
      {"sys/shadow", 1, [](TCanvas& c) { Brush(c, 0xA0A0A0); c.FillRect({5, 5, 16, 16});
                                          Pen(c, kDark); Brush(c, kYellow); c.Rectangle(1, 1, 12, 12); }},
      // The position and size properties of the property grids: a distance from the left edge and from the
      // top edge (an arrow to a bar), a height (a double arrow between two lying bars); and a font's size (a
      // letter with an arrow up and one down).
      {"sys/prop_left", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({1, 3, 3, 13});
                                             Brush(c, kBlue); c.FillRect({4, 7, 15, 9});
                                             for (int d = 1; d <= 2; ++d) c.FillRect({4 + d, 7 - d, 5 + d, 9 + d}); }},
      {"sys/prop_top", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({3, 1, 13, 3});
                                            Brush(c, kBlue); c.FillRect({7, 4, 9, 15});
                                            for (int d = 1; d <= 2; ++d) c.FillRect({7 - d, 4 + d, 9 + d, 5 + d}); }},
      {"sys/prop_height", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({3, 1, 13, 3}); c.FillRect({3, 13, 13, 15});
                                               Brush(c, kBlue); c.FillRect({7, 4, 9, 12});
                                               for (int d = 1; d <= 2; ++d) {
                                                 c.FillRect({7 - d, 4 + d, 9 + d, 5 + d});
                                                 c.FillRect({7 - d, 11 - d, 9 + d, 12 - d});
                                               } }},
      {"sys/prop_font_size", 1, [](TCanvas& c) { Pen(c, kDark, 2); Line(c, {{1, 14}, {4, 3}, {7, 14}}); Line(c, {{2, 10}, {6, 10}});
                                                  Tri(c, kBlue, {{12, 2}, {15, 6}, {9, 6}}); Tri(c, kBlue, {{9, 9}, {15, 9}, {12, 12}}); }},
      // The font's underline, drawn as its bold and italic are.
      {"sys/format-text-underline", 1, [](TCanvas& c) { Bits(c, 4, 2, kDark, {"##....##",
                                                                               "##....##",
                                                                               "##....##",
                                                                               "##....##",
                                                                               "##....##",
                                                                               "##....##",
                                                                               "##....##",
                                                                               ".##..##.",
                                                                               "..####..",
                                                                               "........",
                                                                               "########",
                                                                               "########"}); }},
      // A look (the controls' «Оформление», a relation's role): a face of the theatre.
      {"sys/role", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kYellow); c.Ellipse(1, 1, 15, 15);
                                        Brush(c, kDark); c.FillRect({4, 5, 7, 7}); c.FillRect({9, 5, 12, 7});
                                        Pen(c, kRed); Line(c, {{4, 10}, {6, 12}, {10, 12}, {12, 10}}); }},
      // A panel (the report page's decoration panel, a class shown as a panel): a raised plate with its
      // title band.
      {"sys/panel", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0xD8D8D8); c.Rectangle(1, 2, 15, 14);
                                         Brush(c, kBlue); c.FillRect({2, 3, 14, 5});
                                         Pen(c, kWhite); Line(c, {{2, 12}, {2, 6}, {13, 6}});
                                         Pen(c, kGrey); Line(c, {{3, 12}, {13, 12}, {13, 6}}); }},
      // Properties (a dialog page of settings): a sheet of names with their values.
      {"sys/props", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 1, 15, 15);
                                         Pen(c, 0xC0C0C0); Line(c, {{7, 2}, {7, 14}});
                                         for (int y = 4; y <= 12; y += 4) {
                                           Brush(c, kDark); c.FillRect({3, y, 6, y + 1});
                                           Brush(c, kBlue); c.FillRect({9, y, 13, y + 1});
                                         } }},
      // The main socket of an entity and a route's source (an arrow out of the corner to the left), and a
      // step taken again or a form sent to its place (an arrow bending on to the right: redo, export).
      {"sys/move_left", 1, [](TCanvas& c) { Pen(c, kDark); Line(c, {{14, 2}, {1, 2}}); Line(c, {{14, 2}, {14, 14}});
                                             Tri(c, kBlue, {{0, 9}, {5, 4}, {5, 7}, {11, 7}, {11, 11}, {5, 11}, {5, 14}}); }},
      {"sys/arrows_place", 1, [](TCanvas& c) { Pen(c, kGreen, 2); Line(c, {{3, 14}, {3, 9}, {5, 7}, {10, 7}});
                                                Tri(c, kGreen, {{15, 7}, {10, 2}, {10, 12}}); }},
      // A data source (a store with the data flowing out of it) and a value type (a block of one value).
      {"sys/ds", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0x60A0E0); c.Rectangle(1, 4, 10, 13);
                                      c.Ellipse(1, 11, 10, 15); c.Ellipse(1, 2, 10, 7);
                                      Tri(c, kGreen, {{15, 9}, {12, 6}, {12, 8}, {9, 8}, {9, 10}, {12, 10}, {12, 12}}); }},
      {"sys/unit", 1, [](TCanvas& c) { Pen(c, 0x106010); Brush(c, 0x80C880); c.Rectangle(1, 3, 15, 13);
                                        Pen(c, kDark, 2); Line(c, {{6, 6}, {8, 5}, {8, 11}}); }},
      // Variables (the variable lists and dialogs, the variables' tab): a global one (an x on a globe), a
      // local one (an x on a sheet) and a reference to a global one (an x with an arrow out of it).
      {"sys/globalvar", 1, [](TCanvas& c) { Pen(c, 0x107010); Brush(c, 0x60C060); c.Ellipse(1, 1, 15, 15);
                                             Pen(c, kWhite, 2); Line(c, {{5, 5}, {11, 11}}); Line(c, {{11, 5}, {5, 11}}); }},
      {"sys/localvar", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, 0xC0F0F8); c.Rectangle(2, 1, 14, 15);
                                            Pen(c, kBlue, 2); Line(c, {{5, 5}, {11, 11}}); Line(c, {{11, 5}, {5, 11}}); }},
      {"sys/refvar", 1, [](TCanvas& c) { Pen(c, 0x107010); Brush(c, 0x60C060); c.Ellipse(0, 4, 12, 16);
                                          Pen(c, kWhite, 2); Line(c, {{4, 8}, {8, 12}}); Line(c, {{8, 8}, {4, 12}});
                                          Pen(c, kBlue, 2); Line(c, {{9, 7}, {14, 2}}); Tri(c, kBlue, {{10, 0}, {16, 0}, {16, 6}}); }},
      // A relation: direct (an arrow from one record to the other) and back (the arrow coming back).
      {"sys/directref", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 1, 6, 7); c.Rectangle(10, 9, 16, 15);
                                             Pen(c, kBlue, 2); Line(c, {{3, 7}, {3, 12}, {7, 12}});
                                             Tri(c, kBlue, {{10, 12}, {7, 9}, {7, 15}}); }},
      {"sys/backref", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 1, 6, 7); c.Rectangle(10, 9, 16, 15);
                                           Pen(c, kGreen, 2); Line(c, {{13, 9}, {13, 4}, {9, 4}});
                                           Tri(c, kGreen, {{6, 4}, {9, 1}, {9, 7}}); }},
      // An attribute's merging (two fields into one) and raising (a field up into the class above).
      {"sys/attr-merge", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 1, 6, 5); c.Rectangle(0, 11, 6, 15);
                                              Brush(c, kBlue); c.Rectangle(10, 6, 16, 10);
                                              Pen(c, kBlue); Line(c, {{6, 3}, {8, 3}, {8, 13}, {6, 13}}); Line(c, {{8, 8}, {10, 8}}); }},
      {"sys/attr-raise", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 1, 15, 5);
                                              Brush(c, kBlue); c.Rectangle(1, 12, 8, 16);
                                              Tri(c, kGreen, {{12, 6}, {15, 10}, {13, 10}, {13, 15}, {11, 15}, {11, 10}, {9, 10}}); }},
      // Updating (a form made over its own: two arrows turning round).
      {"sys/update", 1, [](TCanvas& c) { Pen(c, kGreen, 2); Line(c, {{3, 10}, {3, 6}, {5, 4}, {10, 4}});
                                          Tri(c, kGreen, {{14, 4}, {10, 1}, {10, 7}});
                                          Line(c, {{13, 6}, {13, 10}, {11, 12}, {6, 12}});
                                          Tri(c, kGreen, {{2, 12}, {6, 9}, {6, 15}}); }},
      // An attribute's structure: a single value, an array (cells side by side) and a list (rows one
      // under another).
      {"sys/attr_store_mode", 3, [](TCanvas& c) {
         Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 5, 15, 11); Brush(c, kBlue); c.FillRect({3, 7, 13, 9});
         for (int i = 0; i < 3; ++i) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(16 + i * 5, 5, 16 + i * 5 + 6, 11);
                                       Brush(c, kBlue); c.FillRect({16 + i * 5 + 2, 7, 16 + i * 5 + 4, 9}); }
         for (int i = 0; i < 3; ++i) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(35, 1 + i * 5, 45, 1 + i * 5 + 5);
                                       Brush(c, kBlue); c.FillRect({37, 3 + i * 5, 43, 4 + i * 5}); } }},
      // A notice (the scenario notifier): a bell.
      {"sys/bell", 1, [](TCanvas& c) { Brush(c, 0x107090); c.FillRect({7, 0, 9, 2});
                                        Pen(c, 0x107090); Brush(c, kYellow);
                                        c.Polygon({{8, 1}, {11, 3}, {12, 7}, {12, 10}, {14, 12}, {2, 12}, {4, 10}, {4, 7}, {5, 3}});
                                        Brush(c, 0x107090); c.Ellipse(6, 11, 10, 15); }},
      // A push button (the action buttons) and a class placed as a button.
      {"sys/button", 1, [](TCanvas& c) { ButtonPlate(c); Brush(c, kDark); c.FillRect({4, 7, 12, 9}); }},
      {"sys/classbutton", 1, [](TCanvas& c) { ButtonPlate(c); ClassBox(c, 4, 5, 12, 11, kBlue); }},
      // Embedding: an object going into its place in another.
      {"sys/connect_interface", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(1, 5, 16, 16);
                                                     Brush(c, kGrey); c.FillRect({5, 10, 13, 14});
                                                     Pen(c, kGreen, 2); Line(c, {{9, 0}, {9, 5}});
                                                     Tri(c, kGreen, {{5, 5}, {13, 5}, {9, 9}}); }},
      // A constant: a value under a lock.
      {"sys/const", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 1, 12, 10);
                                         Brush(c, kBlue); c.FillRect({2, 4, 9, 7});
                                         Pen(c, kDark); Line(c, {{10, 10}, {10, 7}, {11, 6}, {13, 6}, {14, 7}, {14, 10}});
                                         Brush(c, kYellow); c.Rectangle(8, 10, 16, 16);
                                         Brush(c, kDark); c.FillRect({11, 12, 13, 14}); }},
      // Making things (each with the spark): a child class, a child class joined to two parents by a
      // transfer relation, a grouping source, an embedding, a relation of accordance, a unitary, a transfer
      // and an enumerated relation, and a relation.
      {"sys/create_slave_class", 1, [](TCanvas& c) { Pen(c, kDark); Line(c, {{3, 9}, {3, 13}, {6, 13}});
                                                      ClassBox(c, 0, 2, 9, 9, kBlue); ClassBox(c, 6, 9, 16, 16, kGreen); Spark(c); }},
      {"sys/create_2parent", 1, [](TCanvas& c) { Pen(c, kDark); Line(c, {{7, 3}, {8, 3}, {8, 12}, {7, 12}}); Line(c, {{8, 10}, {9, 10}});
                                                  ClassBox(c, 0, 1, 7, 6, kBlue); ClassBox(c, 0, 10, 7, 15, kBlue);
                                                  ClassBox(c, 9, 7, 16, 13, kGreen); Spark(c); }},
      {"sys/create_grouping", 1, [](TCanvas& c) { Brush(c, kBlue); for (int y : {2, 7, 12}) c.FillRect({0, y, 4, y + 3});
                                                   Pen(c, kDark); Line(c, {{4, 3}, {6, 3}, {6, 13}, {4, 13}}); Line(c, {{4, 8}, {9, 8}});
                                                   Pen(c, kDark); Brush(c, kGreen); c.Rectangle(9, 5, 16, 12); Spark(c); }},
      {"sys/create_interface", 1, [](TCanvas& c) { ClassBox(c, 0, 3, 13, 16, kBlue);
                                                    Pen(c, kDark); Brush(c, kGreen); c.Rectangle(3, 8, 10, 14); Spark(c); }},
      {"sys/create_peer_to_peer", 1, [](TCanvas& c) { ClassBox(c, 0, 7, 6, 13, kBlue); ClassBox(c, 10, 7, 16, 13, kBlue);
                                                       Pen(c, kGreen, 2); Line(c, {{6, 10}, {10, 10}}); Spark(c); }},
      {"sys/create_ref1", 1, [](TCanvas& c) { ClassBox(c, 0, 1, 7, 7, kBlue); ClassBox(c, 9, 9, 16, 15, kGreen);
                                               Pen(c, kBlue, 2); Line(c, {{3, 7}, {3, 12}, {5, 12}});
                                               Tri(c, kBlue, {{9, 12}, {5, 9}, {5, 15}}); Spark(c); }},
      {"sys/create_ref2", 1, [](TCanvas& c) { ClassBox(c, 0, 0, 6, 5, kBlue); ClassBox(c, 0, 10, 6, 15, kBlue);
                                               ClassBox(c, 10, 10, 16, 15, kGreen);
                                               Pen(c, kBlue); Line(c, {{3, 5}, {3, 8}}); Tri(c, kBlue, {{1, 8}, {5, 8}, {3, 10}});
                                               Line(c, {{6, 12}, {8, 12}}); Tri(c, kBlue, {{8, 10}, {8, 14}, {10, 12}}); Spark(c); }},
      {"sys/create_ref3", 1, [](TCanvas& c) { ClassBox(c, 0, 1, 7, 7, kBlue);
                                               Pen(c, kBlue); Line(c, {{3, 7}, {3, 12}, {8, 12}});
                                               for (int y : {8, 11, 14}) { Pen(c, kDark); Brush(c, kWhite); c.Rectangle(8, y - 1, 16, y + 2);
                                                                           Brush(c, kGreen); c.FillRect({9, y, 15, y + 1}); }
                                               Spark(c); }},
      {"sys/create_relation", 1, [](TCanvas& c) { ClassBox(c, 0, 1, 8, 7, kBlue); ClassBox(c, 8, 10, 16, 16, kBlue);
                                                   Pen(c, kGreen, 2); Line(c, {{4, 7}, {4, 13}, {8, 13}});
                                                   Brush(c, kGreen); c.FillRect({3, 12, 6, 15}); Spark(c); }},
      // Alignments of a text or a label: left, centre and right, at the top, in the middle and at the
      // bottom (the property grids' orientation, the Gantt label's place).
      {"sys/format-up-left", 1, [](TCanvas& c) { AlignMark(c, 0, 0); }},
      {"sys/format-up-center", 1, [](TCanvas& c) { AlignMark(c, 1, 0); }},
      {"sys/format-up-right", 1, [](TCanvas& c) { AlignMark(c, 2, 0); }},
      {"sys/format-left", 1, [](TCanvas& c) { AlignMark(c, 0, 1); }},
      {"sys/format-center", 1, [](TCanvas& c) { AlignMark(c, 1, 1); }},
      {"sys/format-right", 1, [](TCanvas& c) { AlignMark(c, 2, 1); }},
      {"sys/format-down-left", 1, [](TCanvas& c) { AlignMark(c, 0, 2); }},
      {"sys/format-down-center", 1, [](TCanvas& c) { AlignMark(c, 1, 2); }},
      {"sys/format-down-right", 1, [](TCanvas& c) { AlignMark(c, 2, 2); }},
      // Functionals: a function in general (f(x)) and the operations (an f with the operation's sign):
      // adding, multiplying, dividing, equality, comparing (less or more), choosing a case, totalising, and the
      // analytics' adding and equality (bars of a chart with the sign).
      {"sys/function", 1, [](TCanvas& c) { FuncLetter(c);
                                            Bits(c, 6, 4, kDark, {".#.....#.", "#.......#", "#.#...#.#", "#..#.#..#", "#...#...#",
                                                                  "#..#.#..#", "#.#...#.#", "#.......#", ".#.....#."}); }},
      {"sys/func_add", 1, [](TCanvas& c) { FuncLetter(c); Brush(c, kRed); c.FillRect({7, 7, 15, 9}); c.FillRect({10, 4, 12, 12}); }},
      {"sys/func_mult", 1, [](TCanvas& c) { FuncLetter(c); Cross(c, 8, 5, 6, kRed, 2); }},
      {"sys/func_div", 1, [](TCanvas& c) { FuncLetter(c); Brush(c, kRed); c.FillRect({7, 7, 15, 9});
                                            c.FillRect({10, 4, 12, 6}); c.FillRect({10, 10, 12, 12}); }},
      {"sys/func_equal", 1, [](TCanvas& c) { FuncLetter(c); Brush(c, kRed); c.FillRect({7, 5, 15, 7}); c.FillRect({7, 9, 15, 11}); }},
      {"sys/func_compare", 1, [](TCanvas& c) { FuncLetter(c); Pen(c, kRed, 2); Line(c, {{14, 1}, {8, 4}, {14, 7}});
                                                Line(c, {{8, 9}, {14, 12}, {8, 15}}); }},
      {"sys/func_case", 1, [](TCanvas& c) { FuncLetter(c); Pen(c, kRed, 2); Line(c, {{6, 8}, {10, 8}, {14, 3}});
                                             Line(c, {{10, 8}, {15, 8}}); Line(c, {{10, 8}, {14, 13}}); }},
      {"sys/func_totalize", 1, [](TCanvas& c) { FuncLetter(c);
                                                 Bits(c, 8, 3, kRed, {"#######", ".#....#", "..#....", "...#...", "....#..",
                                                                      "...#...", "..#....", ".#....#", "#######"}); }},
      {"sys/func_analytic_add", 1, [](TCanvas& c) { Brush(c, kGreen); c.FillRect({1, 9, 4, 15}); c.FillRect({5, 4, 8, 15});
                                                     Brush(c, kDark); c.FillRect({0, 15, 9, 16});
                                                     Brush(c, kRed); c.FillRect({10, 7, 16, 9}); c.FillRect({12, 5, 14, 11}); }},
      {"sys/func_analytic_equal", 1, [](TCanvas& c) { Brush(c, kGreen); c.FillRect({1, 9, 4, 15}); c.FillRect({5, 4, 8, 15});
                                                       Brush(c, kDark); c.FillRect({0, 15, 9, 16});
                                                       Brush(c, kRed); c.FillRect({10, 5, 16, 7}); c.FillRect({10, 9, 16, 11}); }},
      // Hiding zeros: a zero struck through.
      {"sys/hide_zero", 1, [](TCanvas& c) { Bits(c, 4, 3, kDark, {".#####.", "##...##", "##...##", "##...##", "##...##",
                                                                  "##...##", "##...##", "##...##", ".#####."});
                                             Pen(c, kRed, 2); Line(c, {{2, 14}, {14, 2}}); }},
      // A link (the outgoing connections, a sequence): two rings of a chain.
      {"sys/link1", 1, [](TCanvas& c) { LinkRing(c, 1, kDark); LinkRing(c, 6, kBlue);
                                         Pen(c, kDark, 2); Line(c, {{10, 7}, {10, 9}}); }},
      // A line break of a text report, and its cancelling.
      {"sys/newline", 1, [](TCanvas& c) { ReturnArrow(c, kBlue); }},
      {"sys/newline_off", 1, [](TCanvas& c) { ReturnArrow(c, kGrey); Pen(c, kRed, 2); Line(c, {{3, 2}, {10, 14}}); }},
      // A multiplication sign (laid over a list).
      {"sys/op_mul", 1, [](TCanvas& c) { Cross(c, 4, 4, 8, kDark, 2); }},
      // A report field of digits in cells of their own: a framed row of three cells under its caption.
      {"sys/rep_digit_field", 1, [](TCanvas& c) { Brush(c, kBlue); c.FillRect({1, 1, 9, 3});
                                                   Pen(c, kDark); Brush(c, kWhite); c.Rectangle(0, 5, 16, 14);
                                                   Pen(c, kGrey); Line(c, {{5, 6}, {5, 13}}); Line(c, {{10, 6}, {10, 13}});
                                                   Bits(c, 2, 7, kDark, {".#.", "##.", ".#.", ".#.", "###"});
                                                   Bits(c, 7, 7, kDark, {"##.", "..#", ".#.", "#..", "###"});
                                                   Bits(c, 12, 7, kDark, {"##.", "..#", ".#.", "..#", "##."}); }},
      // A tree (the tree parts, the Gantt tree): an opened node with two items below it.
      {"sys/tree", 1, [](TCanvas& c) { Pen(c, kGrey); Line(c, {{4, 7}, {4, 13}, {8, 13}}); Line(c, {{4, 9}, {8, 9}});
                                        Pen(c, kGrey); Brush(c, kWhite); c.Rectangle(1, 1, 8, 8);
                                        Pen(c, kDark); Line(c, {{3, 4}, {6, 4}});
                                        Brush(c, kDark); c.FillRect({10, 3, 16, 5}); c.FillRect({12, 8, 16, 10}); c.FillRect({12, 12, 16, 14});
                                        Brush(c, kBlue); c.FillRect({8, 7, 11, 10}); Brush(c, kGreen); c.FillRect({8, 11, 11, 14}); }},
      // Zooming in and out (laid over the magnifier), the maximum and the minimum.
      {"sys/tree_plus", 1, [](TCanvas& c) { SignBox(c, true); }},
      {"sys/tree_minus", 1, [](TCanvas& c) { SignBox(c, false); }},
      // The deleted objects: a waste bin.
      {"sys/trash", 1, [](TCanvas& c) { Pen(c, kDark); Line(c, {{6, 3}, {6, 1}, {9, 1}, {9, 3}});
                                         Brush(c, kGrey); c.FillRect({2, 3, 14, 5});
                                         Pen(c, kDark); Brush(c, 0xC8C8C8); c.Polygon({{3, 5}, {12, 5}, {11, 15}, {4, 15}});
                                         Pen(c, kGrey); for (int x : {6, 8, 10}) Line(c, {{x - (x > 8), 7}, {x - (x > 8), 13}}); }},
      // A shortcut (the action list's column): a keyboard.
      {"sys/unit_corner", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kGrey); c.Rectangle(0, 3, 16, 14);
                                               Brush(c, kWhite);
                                               for (int y : {5, 8}) for (int x = 2; x <= 12; x += 3) c.FillRect({x, y, x + 2, y + 2});
                                               c.FillRect({4, 11, 12, 12}); }},
      // A band of the Gantt chart (a span from its start on), and the left arrow of a relation's direction.
      {"sys/vector_active", 1, [](TCanvas& c) { Brush(c, kDark); c.FillRect({1, 3, 2, 13});
                                                 const std::vector<TPoint> band = {{2, 6}, {11, 6}, {11, 3}, {15, 8}, {11, 13}, {11, 10}, {2, 10}, {2, 6}};
                                                 Tri(c, kGreen, band); Pen(c, 0x107010); Line(c, band); }},
      {"sys/vector_active_left", 1, [](TCanvas& c) {
         const std::vector<TPoint> arrow = {{1, 8}, {7, 2}, {7, 5}, {15, 5}, {15, 11}, {7, 11}, {7, 14}, {1, 8}};
         Tri(c, kGreen, arrow); Pen(c, 0x107010); Line(c, arrow); }},
      {"sys/colors", 1, [](TCanvas& c) { Pen(c, kDark); Brush(c, kRed); c.Ellipse(1, 1, 9, 9);
                                          Brush(c, kGreen); c.Ellipse(7, 1, 15, 9); Brush(c, kBlue); c.Ellipse(4, 7, 12, 15); }},
  };
  return images;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf("usage: draw_builtin_images <repository root>\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_builtin_images <repository root>\n");
    return 2;
  }
  const std::string root = std::string(argv[1]) + "/controls/images/";
  for (const auto& image : Images()) {
    TBitmap b(16 * image.frames, 16, pf32bit);
    image.draw(b.Canvas());
    b.SaveToFile(root + image.file + ".png");
  }
  return 0;
}
