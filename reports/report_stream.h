#pragma once
// The report listing's objects: a tree that the report generator builds while it lays out sheets, one
// node per sheet (TRepStreamPage) and per printed item (TRepStreamRect) under the root
// (TReportStream), written as the listing text of doc/report_listing.md.
//
// Ownership: a node owns its children (the child list frees them); a child slot may be empty. Rectangles
// are in 0.1 mm relative to the parent node.
//
// Writing walks the tree from the root at level 0. A node that writes nothing (an item that would show
// nothing) sets the skip flag: its children then stand in its place, one level higher, their
// rectangles shifted by the node's left and top so that they stay relative to the nearest written
// ancestor. The walk leaves the nodes' rectangles as they were, so a tree can be saved more than once.
//
// Not thread-safe; the generator's thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/obj_list.h"
#include "platform/codepage.h"
#include "platform/geometry_types.h"
#include "values/kx_image.h"

namespace kx {

class TKxReportItem;
class TKxReportPageCustom;

inline constexpr std::string_view kSlotTakenMessage = "Уже есть !"_cp;

class TRepStreamItem : public TObjList {
  KX_CLASS(TRepStreamItem, TObjList)

 public:
  TRepStreamItem() : TObjList(okObjects) {}

  // With index -1 appends the node; otherwise grows the list to index + 1 slots and puts the node at
  // the index. Answers the index used and owns the node from then on. A taken slot raises "Уже есть !"
  // (the node stays the caller's); another negative index raises the list's index error.
  int32_t SetChild(int32_t index, TRepStreamItem* node);
  // The child at the index; null for an empty slot or an index outside the list.
  TRepStreamItem* Child(int32_t index) const { return GetAs<TRepStreamItem>(index); }

  // Appends this node's lines, each indented by two blanks a level, and answers the level for its
  // children minus one. Sets skip when it wrote nothing. The base writes nothing and answers the level.
  virtual int32_t WriteLines(std::vector<std::string>& lines, int32_t level, bool& skip);

  // The node's lines and its subtree's (the walk described above).
  void CollectLines(std::vector<std::string>& lines, int32_t level, TPoint offset);

  TKxReportItem* SourceItem = nullptr;  // the item the node was made from; null for sheets and the root
  TRect Rect;                           // 0.1 mm, relative to the parent node

 protected:
  // Appends the text after two blanks a level (none at level 0 or below).
  static void AddLine(std::vector<std::string>& lines, int32_t level, std::string_view text);
};

// The root: the head of the listing. Answers level - 1, so its sheets are not indented.
class TReportStream : public TRepStreamItem {
  KX_CLASS(TReportStream, TRepStreamItem)

 public:
  // The creation time is the clock's local time now.
  TReportStream();
  int32_t WriteLines(std::vector<std::string>& lines, int32_t level, bool& skip) override;

  // The listing's lines, without line ends.
  std::vector<std::string> CollectAllLines();
  // Writes the listing: Windows-1251 with CR LF after every line, the last one too; with Compressed set
  // the same text as a "KxZL" file at compression level index 3. File errors raise.
  void SaveToFile(const std::string& fileName);

  std::string Title;
  uint8_t Compressed = 1;
  double CreationTime = 0;  // days from 30.12.1899, the fraction the time of day
};

// One sheet: the page control gives its size (as it stands after the orientation swap), its print
// rectangle and its orientation. Writing a sheet without a page control raises.
class TRepStreamPage : public TRepStreamItem {
  KX_CLASS(TRepStreamPage, TRepStreamItem)

 public:
  int32_t WriteLines(std::vector<std::string>& lines, int32_t level, bool& skip) override;

  TKxReportPageCustom* Page = nullptr;  // not owned
  int32_t Number = 0;
  uint8_t PrintDate = 0;
};

// Frame sides of a listing item.
inline constexpr uint8_t rfsLeft = 1, rfsTop = 2, rfsRight = 4, rfsBottom = 8;

// One printed item: its colours, frame width, style and colour come from the source item, its font and
// image style from the source label; its text, text style, frame sides and image are its own. An item
// without a source item counts as transparent and frameless, and its text is written in Arial 10,
// black, without borders.
class TRepStreamRect : public TRepStreamItem {
  KX_CLASS(TRepStreamRect, TRepStreamItem)

 public:
  int32_t WriteLines(std::vector<std::string>& lines, int32_t level, bool& skip) override;

  // Replaces the owned image (the previous one is freed).
  void SetImage(std::unique_ptr<TKxImage> image) { image_ = std::move(image); }
  TKxImage* Image() const { return image_.get(); }

  // The item line, or nothing when the item would show nothing (see doc/report_listing.md).
  bool ItemLine(std::string& line);
  // Keeps what the line needs of the source item (colours, frame, font, borders, image style) so that
  // the line no longer reads the item: items rebuilt while the report goes on (a Gantt row's cells and
  // labels for the next data row) may change or go before the listing is written.
  void CaptureSourceLook();

  std::string Text;
  uint16_t TextStyle = 0;
  uint8_t FrameSides = 0;

 private:
  // What the line takes from the source item.
  struct TSourceLook {
    bool Label = false;
    bool Transparent = true;
    int32_t FrameWidth = 0;
    uint8_t FrameStyle = 0;
    uint32_t Color = 0, FrameColor = 0;
    bool LabelShowsImage = false;
    std::string FontName = "Arial";
    int32_t Points = 10, FontStyle = 0;
    uint32_t FontColor = 0;
    TRect Borders;
    int32_t ImageStyle = 0;
  };
  static TSourceLook LookOf(TKxReportItem* source);
  std::unique_ptr<TKxImage> image_;
  std::unique_ptr<TSourceLook> look_;  // captured; none: the source item is read when writing
};

}  // namespace kx
