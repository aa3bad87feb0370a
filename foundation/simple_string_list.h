#pragma once
// TSimpleStringList: a light line index over one text. Lines end at CR, LF or the end of the text; after
// a line one CR and then one LF are skipped, so CR LF, CR and LF each end a line, and LF CR makes an
// empty line between them. A text ending in CR (with or without a following LF) has one more, empty,
// line after it; a text ending in LF alone does not. Each line is (1-based start in the text, length).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/record_array.h"

namespace kx {

struct TTextLine {
  int32_t Start = 0;   // 1-based position in the text
  int32_t Length = 0;  // characters
};

// The lines of the text (each ended by CR, LF or CR LF; a last line break adds no empty line), each
// followed by CR LF: the text a list of lines gives back whole.
std::string CrLfLinesText(std::string_view text);

class TSimpleStringList : public TObject {
  KX_CLASS(TSimpleStringList, TObject)
 public:
  TSimpleStringList() : lines_(sizeof(TTextLine)) {}
  explicit TSimpleStringList(std::string_view text) : lines_(sizeof(TTextLine)) { SetText(text); }

  const std::string& Text() const { return text_; }
  // Keeps the text and rebuilds the line index when the text differs.
  void SetText(std::string_view text);
  int32_t GetCount() const { return lines_.Count(); }
  // Line i (0-based); raises for an index outside the lines.
  TTextLine GetLine(int32_t i) const { return lines_.At<TTextLine>(i); }
  std::string GetLineText(int32_t i) const;

 private:
  void Rebuild();

  std::string text_;
  TRecordArray lines_;
};

}  // namespace kx
