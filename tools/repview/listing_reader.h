#pragma once
// The reader of a report listing (".krp", doc/report_listing.md): the head line and then one sheet at a
// time, so that memory follows the largest sheet and not the listing. The listing is Windows-1251 text,
// plain or as a "KxZL" file; lines end with CR LF (a lone LF is taken too).
//
// A listing comes from disk and may be damaged. Anything the reader cannot take raises EListingError
// with a message that names the line ("line 12: ..."); nothing is drawn from a damaged sheet. Limits:
// a line of at most kMaxListingLine bytes, page sides of 1 .. kMaxPageSide tenths of a millimetre,
// coordinates within +-kMaxCoordinate, font sizes of 1 .. kMaxFontPoints, frame widths of at most
// kMaxFrameWidth, image cells of at most 8 MiB whose header agrees with their bytes and whose pictures
// describe at most kMaxListingImagePixels together. The cost of reading is proportional to the input.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/streams.h"
#include "platform/geometry_types.h"
#include "platform/kx_exception.h"

namespace kx {

class EListingError : public EKxException {
 public:
  using EKxException::EKxException;
};

inline constexpr int32_t kMaxPageSide = 12000;        // 1.2 m: A0 either way round
inline constexpr int32_t kMaxCoordinate = 1000000;    // 100 m
inline constexpr int32_t kMaxFontPoints = 1000;
inline constexpr int32_t kMaxFrameWidth = 1000;
inline constexpr size_t kMaxListingLine = 2 * 0x800000 + 4096;  // an 8 MiB image cell in hex and the rest
// The pixels of all the pictures of one image item, every frame counted (64 MiB of 32-bit pixels): more
// than an A0 sheet holds at the viewer's 96 dots an inch (3179 x 4494).
inline constexpr int64_t kMaxListingImagePixels = int64_t{1} << 24;

// One printed item. Its rectangle is in page coordinates (the listing's are relative to the parent).
struct TListingItem {
  int Line = 0;   // 1-based line of the listing
  int Level = 1;  // 1 for an item right on the sheet
  TRect Rect;
  bool HasBackground = false;
  uint32_t Background = 0;  // $00BBGGRR
  bool HasFrame = false;
  int32_t FrameWidth = 0;
  int32_t FrameStyle = 0;
  uint8_t FrameSides = 0;
  uint32_t FrameColor = 0;
  bool HasText = false;
  std::string Text;  // unescaped, Windows-1251
  uint16_t TextStyle = 0;
  std::string FontName;
  int32_t FontPoints = 0;
  uint8_t FontStyle = 0;
  uint32_t FontColor = 0;
  TRect TextBorders;  // left, top, right, bottom insets
  bool HasImage = false;
  std::string ImageCell;  // the whole image resource cell, header word included
  uint16_t ImageStyle = 0;
};

struct TListingSheet {
  int Line = 0;    // the line of "page"
  int32_t Number = 0;
  int32_t Width = 0, Height = 0;
  TRect PrintRect;
  int32_t Align = 0;      // 0 portrait, 1 landscape
  bool PrintDate = false; // the report date goes into the top margin
  std::vector<TListingItem> Items;  // in listing order: a parent before its children
};

class TListingReader {
 public:
  // Reads from the stream (not owned) from its position; a "KxZL" signature there selects the
  // compressed form.
  explicit TListingReader(TStream& source);
  ~TListingReader();
  TListingReader(const TListingReader&) = delete;
  TListingReader& operator=(const TListingReader&) = delete;

  // Fills the next sheet; false at the end of the listing. Raises EListingError.
  bool NextSheet(TListingSheet& sheet);
  // The report's name and date from its "report" line (empty until that line is read: it comes before
  // the first sheet).
  const std::string& Title() const { return title_; }
  const std::string& Date() const { return date_; }
  int LinesRead() const { return line_; }

 private:
  bool ReadLine(std::string& line);
  void ParseReport(std::string_view text);
  void ParsePage(std::string_view text, TListingSheet& sheet);
  void ParseItem(std::string_view text, size_t indent, TListingItem& item);
  [[noreturn]] void Fail(const std::string& what) const;

  TStream* input_;
  std::unique_ptr<TStream> inflater_;
  std::string buffer_;
  size_t bufferPos_ = 0;
  size_t scanPos_ = 0;  // buffer_ before this holds no line feed after bufferPos_
  bool atEnd_ = false;
  int line_ = 0;
  std::string title_, date_;
  bool haveReport_ = false;
  bool pendingPage_ = false;  // a "page" line was read that starts the next sheet
  std::string pendingText_;
  int pendingLine_ = 0;
  int32_t sheetNumber_ = 0;  // from the last "; страница N" comment
};

// Unescapes listing text: a backslash and two hexadecimal digits stand for that byte. False for a
// backslash not followed by two hexadecimal digits.
bool UnescapeListingText(std::string_view text, std::string& out);

}  // namespace kx
