/*
 * Holds the text as a list of lines that is never empty, and keeps the caret, undo steps and
 * highlighter ranges matched to it. Editing methods and SearchReplace go through Replace, which
 * normalises the text, records a step and calls RawReplace; Undo and Redo call RawReplace
 * directly, so they move steps between the two stacks without recording new ones. RawReplace
 * changes lines_ and ranges_ together, then rescans and calls OnChange. SetText bypasses that path
 * and rebuilds everything. Undo steps and RawReplace use LF for a break, while Text, TextBetween
 * and the character index use CR LF.
 */
#include "designer/syn_edit_buffer.h"

#include <algorithm>

#include "designer/syn_highlighter.h"
#include "platform/char_tables.h"

namespace kx {

namespace {

// Line breaks CR LF, CR and LF become LF (the buffer's own separator); NUL becomes "?".
std::string Normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      // Skipping the LF makes a CR LF pair one break: "a\r\r\nb" becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\0') {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// A byte counts as a letter when its upper and lower case differ; digits and "_" have no case, so
// they are tested first.
bool IsSynWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= '0' && u <= '9') || c == '_') return true;
  return platform::UpperCp1251(c) != platform::LowerCp1251(c);
}

// The member initialisers give one empty line and its range, so LineCount() is 1 from the start.
TSynEditBuffer::TSynEditBuffer() = default;

// ---- text

void TSynEditBuffer::SetText(std::string_view text) {
  const std::string norm = Normalize(text);
  lines_.clear();
  size_t start = 0;
  for (;;) {
    const size_t nl = norm.find('\n', start);
    if (nl == std::string::npos) {
      // Also runs when nothing follows the last break, so an empty text gives one empty line and
      // "a\n" gives two lines.
      lines_.emplace_back(norm.substr(start));
      break;
    }
    lines_.emplace_back(norm.substr(start, nl - start));
    start = nl + 1;
  }
  longest_ = 0;
  for (const auto& l : lines_) longest_ = std::max(longest_, static_cast<int32_t>(l.size()));
  // Each line needs its entry before ScanRanges runs, because the scan writes the entry of the
  // following line.
  ranges_.assign(lines_.size(), 0);
  caret_ = anchor_ = {};
  ClearUndo();
  modified_ = false;
  ScanRanges(0, LineCount() - 1);
  if (OnChange) OnChange(0, LineCount() - 1);
}

std::string TSynEditBuffer::Text() const {
  std::string out;
  size_t total = 0;
  for (const auto& l : lines_) total += l.size() + 2;
  out.reserve(total);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += "\r\n";
    out += lines_[i];
  }
  return out;
}

// ---- positions

TSynPos TSynEditBuffer::Clamp(TSynPos p) const {
  // The line is limited first, since the limit for Char is the length of that line.
  p.Line = std::clamp(p.Line, 0, LineCount() - 1);
  p.Char = std::clamp(p.Char, 0, static_cast<int32_t>(Line(p.Line).size()));
  return p;
}

// With lines "ab" and "cd", position {1, 1} gives 2 + 2 + 1 = 5. The sum is 64-bit so that a huge
// text is capped at INT32_MAX rather than overflowing.
int32_t TSynEditBuffer::PosToIndex(TSynPos p) const {
  p = Clamp(p);
  int64_t index = 0;
  for (int32_t i = 0; i < p.Line; ++i) index += static_cast<int64_t>(lines_[static_cast<size_t>(i)].size()) + 2;
  index += p.Char;
  return static_cast<int32_t>(std::min<int64_t>(index, INT32_MAX));
}

// Takes each line's length plus 2 off the index until the rest fits. With lines "ab" and "cd",
// index 3 falls inside the break and gives {0, 2}, while index 4 leaves 0 and gives {1, 0}.
TSynPos TSynEditBuffer::IndexToPos(int32_t index) const {
  if (index <= 0) return {};
  int64_t left = index;
  for (int32_t i = 0; i < LineCount(); ++i) {
    const auto len = static_cast<int64_t>(lines_[static_cast<size_t>(i)].size());
    // An index inside the line break counts as the line's end.
    if (left <= len + 1 || i == LineCount() - 1) return {i, static_cast<int32_t>(std::min(left, len))};
    left -= len + 2;
  }
  return {};
}

std::string TSynEditBuffer::TextBetween(TSynPos a, TSynPos b) const {
  a = Clamp(a);
  b = Clamp(b);
  if (b < a) std::swap(a, b);
  std::string out;
  for (int32_t i = a.Line; i <= b.Line; ++i) {
    const std::string& l = Line(i);
    const size_t from = i == a.Line ? static_cast<size_t>(a.Char) : 0;
    const size_t to = i == b.Line ? static_cast<size_t>(b.Char) : l.size();
    if (i != a.Line) out += "\r\n";
    out.append(l, from, to - from);
  }
  return out;
}

// ---- caret and selection

void TSynEditBuffer::SetCaret(TSynPos p, bool keepAnchor) {
  caret_ = Clamp(p);
  if (!keepAnchor) anchor_ = caret_;
}

void TSynEditBuffer::SetSelection(TSynPos anchor, TSynPos caret) {
  anchor_ = Clamp(anchor);
  caret_ = Clamp(caret);
}

void TSynEditBuffer::SelectAll() {
  const int32_t last = LineCount() - 1;
  SetSelection({}, {last, static_cast<int32_t>(Line(last).size())});
}

// ---- editing

void TSynEditBuffer::InsertText(std::string_view text) {
  // Replace runs before the caret moves, because it saves the old caret and anchor for Undo.
  const TSynPos end = Replace(SelStart(), SelEnd(), text);
  SetCaret(end);
}

void TSynEditBuffer::DeleteSelection() {
  if (!SelAvail()) return;
  SetCaret(Replace(SelStart(), SelEnd(), {}));
}

void TSynEditBuffer::DeleteLeft() {
  if (SelAvail()) return DeleteSelection();
  const TSynPos c = caret_;
  if (c.Char == 0 && c.Line == 0) return;
  // At a line start the span runs from the end of the previous line, so removing it removes just
  // the break. This start lies before the removed text and stays valid afterwards.
  const TSynPos from = c.Char > 0 ? TSynPos{c.Line, c.Char - 1}
                                  : TSynPos{c.Line - 1, static_cast<int32_t>(Line(c.Line - 1).size())};
  Replace(from, c, {});
  SetCaret(from);
}

void TSynEditBuffer::DeleteRight() {
  if (SelAvail()) return DeleteSelection();
  const TSynPos c = caret_;
  const auto len = static_cast<int32_t>(Line(c.Line).size());
  if (c.Char < len) Replace(c, {c.Line, c.Char + 1}, {});
  else if (c.Line + 1 < LineCount()) Replace(c, {c.Line + 1, 0}, {});
  SetCaret(c);
}

// Finds where an LF-separated text ends if it begins at start, so a step need not store its end.
// From {2, 5}, "ab" ends at {2, 7} and "ab\ncde" at {3, 3}.
TSynPos TSynEditBuffer::EndOfText(TSynPos start, std::string_view text) const {
  const size_t lastNl = text.rfind('\n');
  if (lastNl == std::string_view::npos) return {start.Line, start.Char + static_cast<int32_t>(text.size())};
  const auto breaks = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
  return {start.Line + breaks, static_cast<int32_t>(text.size() - lastNl - 1)};
}

// Needs a <= b, both within the text, and text with LF breaks only; Replace ensures this, and Undo
// and Redo pass recorded steps.
TSynPos TSynEditBuffer::RawReplace(TSynPos a, TSynPos b, std::string_view text) {
  const std::string head = lines_[static_cast<size_t>(a.Line)].substr(0, static_cast<size_t>(a.Char));
  const std::string tail = lines_[static_cast<size_t>(b.Line)].substr(static_cast<size_t>(b.Char));
  std::vector<std::string> fresh;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      fresh.emplace_back(text.substr(start));
      break;
    }
    fresh.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  // Computed before head and tail are joined on, so the tail is not counted. The head counts only
  // when the new text has no break, as its last line then begins at a.Char.
  const TSynPos end{a.Line + static_cast<int32_t>(fresh.size()) - 1,
                    static_cast<int32_t>((fresh.size() == 1 ? head.size() : 0) + fresh.back().size())};
  // With a single fresh line, front and back are the same string, which becomes head + text +
  // tail.
  fresh.front().insert(0, head);
  fresh.back() += tail;
  for (const auto& l : fresh) longest_ = std::max(longest_, static_cast<int32_t>(l.size()));
  const auto first = lines_.begin() + a.Line;
  const auto removedCount = static_cast<size_t>(b.Line - a.Line + 1);
  // The lines that stay are overwritten, then the difference is inserted or erased.
  const size_t common = std::min(removedCount, fresh.size());
  for (size_t i = 0; i < common; ++i) first[static_cast<ptrdiff_t>(i)] = std::move(fresh[i]);
  if (fresh.size() > removedCount) {
    lines_.insert(first + static_cast<ptrdiff_t>(common),
                  std::make_move_iterator(fresh.begin() + static_cast<ptrdiff_t>(common)),
                  std::make_move_iterator(fresh.end()));
    // ranges_ grows at the same place as lines_, so the lines below keep their old starting
    // ranges, which ScanRanges compares against to stop early.
    ranges_.insert(ranges_.begin() + a.Line + static_cast<ptrdiff_t>(common), fresh.size() - removedCount, 0);
  } else if (fresh.size() < removedCount) {
    lines_.erase(first + static_cast<ptrdiff_t>(common), first + static_cast<ptrdiff_t>(removedCount));
    ranges_.erase(ranges_.begin() + a.Line + static_cast<ptrdiff_t>(common),
                  ranges_.begin() + a.Line + static_cast<ptrdiff_t>(removedCount));
  }
  modified_ = true;
  ScanRanges(a.Line, end.Line);
  if (OnChange) OnChange(a.Line, end.Line);
  return end;
}

TSynPos TSynEditBuffer::Replace(TSynPos a, TSynPos b, std::string_view text, int32_t group) {
  a = Clamp(a);
  b = Clamp(b);
  if (b < a) std::swap(a, b);
  const std::string norm = Normalize(text);
  // TextBetween joins lines with CR LF, but RawReplace and EndOfText split at LF only, so the
  // removed text is converted before it is stored.
  std::string removed = Normalize(TextBetween(a, b));
  // A change of nothing into nothing records no step, keeps redo and leaves modified_ alone.
  if (removed.empty() && norm.empty()) return a;
  TUndoStep step{a, std::move(removed), norm, caret_, anchor_, group};
  const TSynPos end = RawReplace(a, b, norm);
  undo_.push_back(std::move(step));
  // Redo steps hold positions in the text as it was before this edit, so they no longer apply.
  redo_.clear();
  return end;
}

// ---- undo

void TSynEditBuffer::Undo() {
  if (undo_.empty()) return;
  // Group 0 means ungrouped: one step is undone. Otherwise steps are undone while the top one has
  // the same group, newest first, so each Start still fits the text.
  const int32_t group = undo_.back().Group;
  do {
    TUndoStep step = std::move(undo_.back());
    undo_.pop_back();
    RawReplace(step.Start, EndOfText(step.Start, step.Inserted), step.Removed);
    // In a group the oldest step is undone last, so its saved caret and anchor are the ones that
    // remain.
    caret_ = Clamp(step.CaretBefore);
    anchor_ = Clamp(step.AnchorBefore);
    // Pushing in reverse order lets Redo pop the steps in the order they were first made.
    redo_.push_back(std::move(step));
  } while (group != 0 && !undo_.empty() && undo_.back().Group == group);
}

void TSynEditBuffer::Redo() {
  if (redo_.empty()) return;
  const int32_t group = redo_.back().Group;
  do {
    TUndoStep step = std::move(redo_.back());
    redo_.pop_back();
    const TSynPos end = RawReplace(step.Start, EndOfText(step.Start, step.Removed), step.Inserted);
    caret_ = anchor_ = end;
    undo_.push_back(std::move(step));
  } while (group != 0 && !redo_.empty() && redo_.back().Group == group);
}

// lastGroup_ keeps counting, so later groups get fresh numbers.
void TSynEditBuffer::ClearUndo() {
  undo_.clear();
  redo_.clear();
}

// ---- highlighter ranges

void TSynEditBuffer::SetHighlighter(TSynCustomHighlighter* highlighter) {
  highlighter_ = highlighter;
  // Zeroed first, so no range from the previous highlighter remains, even when the new one is
  // null.
  ranges_.assign(lines_.size(), 0);
  ScanRanges(0, LineCount() - 1);
}

uint8_t TSynEditBuffer::StartRange(int32_t line) const {
  return line >= 0 && line < LineCount() ? ranges_[static_cast<size_t>(line)] : 0;
}

void TSynEditBuffer::ScanRanges(int32_t from, int32_t changedTo) {
  lastScan_ = 0;
  if (!highlighter_) return;
  if (from == 0) ranges_[0] = 0;
  const int32_t count = LineCount();
  for (int32_t i = from; i < count; ++i) {
    if (i == 0) highlighter_->ResetRange();
    else highlighter_->SetRange(ranges_[static_cast<size_t>(i)]);
    highlighter_->SetLine(lines_[static_cast<size_t>(i)], i);
    while (!highlighter_->GetEol()) highlighter_->Next();
    ++lastScan_;
    if (i + 1 >= count) break;
    const uint8_t end = highlighter_->GetRange();
    if (i >= changedTo && ranges_[static_cast<size_t>(i) + 1] == end) break;
    ranges_[static_cast<size_t>(i) + 1] = end;
  }
}

// ---- search and replace

bool TSynEditBuffer::MatchAt(const std::string& line, int32_t at, std::string_view search, uint8_t options) const {
  const auto n = static_cast<int32_t>(search.size());
  if (at < 0 || at + n > static_cast<int32_t>(line.size())) return false;
  if (options & kSynSearchMatchCase) {
    if (line.compare(static_cast<size_t>(at), search.size(), search) != 0) return false;
  } else {
    for (int32_t k = 0; k < n; ++k)
      if (platform::UpperCp1251(line[static_cast<size_t>(at + k)]) !=
          platform::UpperCp1251(search[static_cast<size_t>(k)]))
        return false;
  }
  // Only the neighbours of the match are tested, and a line edge counts as a boundary: "foo" is
  // refused in "foo_bar" but accepted in "foo bar".
  if (options & kSynSearchWholeWord) {
    if (at > 0 && IsSynWordChar(line[static_cast<size_t>(at - 1)])) return false;
    if (at + n < static_cast<int32_t>(line.size()) && IsSynWordChar(line[static_cast<size_t>(at + n)])) return false;
  }
  return true;
}

bool TSynEditBuffer::FindMatch(std::string_view search, uint8_t options, TSynPos lo, TSynPos hi, TSynPos from,
                               TSynPos& found) const {
  const auto n = static_cast<int32_t>(search.size());
  if (!(options & kSynSearchBackwards)) {
    for (int32_t line = std::max(from.Line, lo.Line); line <= hi.Line; ++line) {
      const std::string& l = Line(line);
      int32_t start = line == from.Line ? from.Char : 0;
      if (line == lo.Line) start = std::max(start, lo.Char);
      // The match must end by the limit, so n is taken off; a line too short for the pattern gives
      // an empty loop.
      const int32_t last = (line == hi.Line ? hi.Char : static_cast<int32_t>(l.size())) - n;
      for (int32_t at = start; at <= last; ++at)
        if (MatchAt(l, at, search, options)) {
          found = {line, at};
          return true;
        }
    }
  } else {
    for (int32_t line = std::min(from.Line, hi.Line); line >= lo.Line; --line) {
      const std::string& l = Line(line);
      int32_t end = line == from.Line ? from.Char : static_cast<int32_t>(l.size());
      if (line == hi.Line) end = std::min(end, hi.Char);
      const int32_t first = line == lo.Line ? lo.Char : 0;
      // Backwards, the whole match must lie before from: with from.Char 5 and n 2, the first
      // offset tried is 3.
      for (int32_t at = end - n; at >= first; --at)
        if (MatchAt(l, at, search, options)) {
          found = {line, at};
          return true;
        }
    }
  }
  return false;
}

int32_t TSynEditBuffer::SearchReplace(std::string_view search, std::string_view replace, uint8_t options,
                                      const TSynReplacePrompt& prompt) {
  // A match lies within one line: a pattern holding a line break finds nothing.
  if (search.empty() || search.find_first_of("\r\n") != std::string_view::npos) return 0;
  const bool backwards = options & kSynSearchBackwards;
  const int32_t lastLine = LineCount() - 1;
  TSynPos lo{}, hi{lastLine, static_cast<int32_t>(Line(lastLine).size())};
  // The range is fixed before the loop, which changes the selection. The selected-only bit without
  // a selection falls through to the next rule.
  if ((options & kSynSearchSelectedOnly) && SelAvail()) {
    lo = SelStart();
    hi = SelEnd();
  } else if (!(options & kSynSearchEntireScope)) {
    // Starting outside the selection lets a repeated search pass the match that the last one
    // selected.
    if (backwards) hi = SelStart();
    else lo = SelAvail() ? SelEnd() : caret_;
  }
  const bool replacing = options & kSynSearchReplace;
  bool replaceAll = options & kSynSearchReplaceAll;
  bool asking = (options & kSynSearchPrompt) && prompt;
  const auto n = static_cast<int32_t>(search.size());
  // All replacements of this call share the group, so one Undo reverts them together.
  const int32_t group = NewUndoGroup();
  int32_t count = 0;
  TSynPos cur = backwards ? hi : lo;
  TSynPos found;
  while (FindMatch(search, options, lo, hi, cur, found)) {
    const TSynPos matchEnd{found.Line, found.Char + n};
    if (!replacing) {
      if (backwards) SetSelection(matchEnd, found);
      else SetSelection(found, matchEnd);
      return 1;
    }
    if (asking) {
      SetSelection(found, matchEnd);
      const TSynReplaceAction action = prompt(search, replace, found);
      if (action == TSynReplaceAction::Cancel) break;
      if (action == TSynReplaceAction::Skip) {
        // Moves past the skipped match so that it is not offered again.
        cur = backwards ? found : matchEnd;
        continue;
      }
      if (action == TSynReplaceAction::ReplaceAll) {
        replaceAll = true;
        asking = false;
      }
    }
    const TSynPos end = Replace(found, matchEnd, replace, group);
    ++count;
    // The range's end moves with the text replaced before it.
    if (hi.Line == matchEnd.Line && hi.Char >= matchEnd.Char) hi = {end.Line, end.Char + (hi.Char - matchEnd.Char)};
    else if (hi.Line > matchEnd.Line) hi.Line += end.Line - matchEnd.Line;
    SetCaret(end);
    // Going on beyond the new text keeps it from being searched, so replacing "a" by "aa" ends.
    cur = backwards ? found : end;
    if (!replaceAll) break;
  }
  return count;
}

}  // namespace kx
