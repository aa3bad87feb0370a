#pragma once
// The text model of the script editing control: lines of Windows-1251 text, a caret with a selection
// anchor, undo and redo, the highlighter's starting range of every line and search and replace.
//
// Positions are 0-based: a line number and a byte offset in that line (0..length). The character index
// of a position counts the whole text as Text() gives it, each line break being the two bytes CR LF.
// Lines never hold CR, LF or NUL: text put in splits at CR LF, CR and LF, and a NUL becomes "?".
//
// Every change goes through one primitive (replace a span by a text) that records an undo step; a step
// may join the group of the steps before it (a replace-all is undone at once). After a change the
// highlighter's starting ranges are scanned again from the first changed line, on past the changed
// lines only while a line's ending range differs from the range its next line started with.
//
// Search and replace take the option byte of the search dialog (kSynSearch* bits). UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class TSynCustomHighlighter;

struct TSynPos {
  int32_t Line = 0;
  int32_t Char = 0;
  friend bool operator==(const TSynPos&, const TSynPos&) = default;
  friend auto operator<=>(const TSynPos& a, const TSynPos& b) = default;
};

// Search options (bits of the option byte).
inline constexpr uint8_t kSynSearchMatchCase = 1;
inline constexpr uint8_t kSynSearchWholeWord = 2;
inline constexpr uint8_t kSynSearchBackwards = 4;
inline constexpr uint8_t kSynSearchEntireScope = 8;
inline constexpr uint8_t kSynSearchSelectedOnly = 16;
inline constexpr uint8_t kSynSearchReplace = 32;
inline constexpr uint8_t kSynSearchReplaceAll = 64;
inline constexpr uint8_t kSynSearchPrompt = 128;

// The answer to a replace prompt.
enum class TSynReplaceAction : uint8_t { Cancel, Skip, Replace, ReplaceAll };

// Asked for each found text while prompting; the found text is selected then.
using TSynReplacePrompt =
    std::function<TSynReplaceAction(std::string_view search, std::string_view replace, TSynPos at)>;

// A letter (Latin or Cyrillic), a digit or "_": what a whole-word search and the word moves stop at.
bool IsSynWordChar(char c);

class TSynEditBuffer {
 public:
  TSynEditBuffer();

  // ---- text
  // Replaces the whole text: the caret goes to the start, undo and redo are emptied.
  void SetText(std::string_view text);
  std::string Text() const;
  int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
  const std::string& Line(int32_t line) const { return lines_.at(static_cast<size_t>(line)); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // The byte length of the longest line seen since SetText (it does not shrink on edits).
  int32_t LongestLine() const { return longest_; }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

  // ---- positions
  // The position limited to the text.
  TSynPos Clamp(TSynPos p) const;
  int32_t PosToIndex(TSynPos p) const;
  // A negative index gives the start; one past the end gives the end.
  TSynPos IndexToPos(int32_t index) const;
  // A position in the text is clamped; its index within the text.
  std::string TextBetween(TSynPos a, TSynPos b) const;

  // ---- caret and selection
  TSynPos Caret() const { return caret_; }
  TSynPos Anchor() const { return anchor_; }
  // Moves the caret; without keepAnchor the selection ends (the anchor follows).
  void SetCaret(TSynPos p, bool keepAnchor = false);
  int32_t CaretIndex() const { return PosToIndex(caret_); }
  void SetCaretIndex(int32_t index) { SetCaret(IndexToPos(index)); }
  void SetSelection(TSynPos anchor, TSynPos caret);
  void SelectAll();
  bool SelAvail() const { return anchor_ != caret_; }
  TSynPos SelStart() const { return std::min(anchor_, caret_); }
  TSynPos SelEnd() const { return std::max(anchor_, caret_); }
  std::string SelText() const { return TextBetween(SelStart(), SelEnd()); }

  // ---- editing (each one undo step)
  // Puts text in place of the selection (at the caret without one); the caret ends after it.
  void InsertText(std::string_view text);
  void DeleteSelection();
  // Backspace: the selection, else the byte before the caret (joining lines at a line start).
  void DeleteLeft();
  // Delete: the selection, else the byte after the caret (joining lines at a line end).
  void DeleteRight();
  // The primitive change: replaces the span between a and b by text; answers the end of the new text.
  // A group step joins the step before it when that is of the same group (undone together).
  TSynPos Replace(TSynPos a, TSynPos b, std::string_view text, int32_t group = 0);

  // ---- undo
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  void Undo();
  void Redo();
  void ClearUndo();
  int32_t NewUndoGroup() { return ++lastGroup_; }

  // ---- highlighter ranges
  // The highlighter whose ranges are kept (not owned); null keeps none. Scans the whole text.
  void SetHighlighter(TSynCustomHighlighter* highlighter);
  TSynCustomHighlighter* Highlighter() const { return highlighter_; }
  // The range the line starts with (0 without a highlighter).
  uint8_t StartRange(int32_t line) const;
  // How many lines the last scan went through (a whole-text scan counts every line).
  int32_t LastScanCount() const { return lastScan_; }

  // ---- search and replace
  // Searches (and replaces) by the option byte. Without the replace bit the first match after the
  // caret (before it, backwards) is selected. With it, the first match is replaced, or every one with
  // the replace-all bit; with the prompt bit the prompt is asked for each (nothing asked without a
  // prompt). The range is the selection with the selected-only bit, the whole text with the
  // entire-scope bit, else from the caret on (or up to it, backwards). An empty search text finds
  // nothing. Answers how many texts were found and replaced (found, without the replace bit).
  int32_t SearchReplace(std::string_view search, std::string_view replace, uint8_t options,
                        const TSynReplacePrompt& prompt = {});

  // Told after every change of the text (first and last changed line of the new text).
  std::function<void(int32_t firstLine, int32_t lastLine)> OnChange;

 private:
  struct TUndoStep {
    TSynPos Start;
    std::string Removed;
    std::string Inserted;
    TSynPos CaretBefore, AnchorBefore;
    int32_t Group = 0;
  };

  TSynPos EndOfText(TSynPos start, std::string_view text) const;
  // Replaces without recording; answers the end of the new text.
  TSynPos RawReplace(TSynPos a, TSynPos b, std::string_view text);
  void ScanRanges(int32_t from, int32_t changedTo);
  // The next match at or after from (before from, backwards) within [lo, hi]; false when none.
  bool FindMatch(std::string_view search, uint8_t options, TSynPos lo, TSynPos hi, TSynPos from, TSynPos& found) const;
  bool MatchAt(const std::string& line, int32_t at, std::string_view search, uint8_t options) const;

  std::vector<std::string> lines_{std::string()};
  std::vector<uint8_t> ranges_{0};  // the starting range of each line
  TSynPos caret_, anchor_;
  std::vector<TUndoStep> undo_, redo_;
  int32_t lastGroup_ = 0;
  int32_t longest_ = 0;
  int32_t lastScan_ = 0;
  bool modified_ = false;
  TSynCustomHighlighter* highlighter_ = nullptr;
};

}  // namespace kx
