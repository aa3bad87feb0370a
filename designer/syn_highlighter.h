#pragma once
// The highlighter base of the script editor: a highlighter splits one line of text at a time into
// tokens and gives each token display attributes; a range carried from the end of one line to the start
// of the next lets a construct (a comment, a path) run over several lines. The editor asks: SetLine, then
// token after token (GetToken, GetTokenPos, GetTokenAttribute) calling Next until GetEol.
//
// Attributes are owned by their highlighter, kept in the order they were added. The list of registered
// highlighter classes lets the editor offer every highlighter by its language name.
// A highlighter is used by one thread at a time (the user-interface thread).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/color.h"

namespace kx {

// Font style bits of an attribute.
inline constexpr uint8_t kSynFontBold = 1;
inline constexpr uint8_t kSynFontItalic = 2;
inline constexpr uint8_t kSynFontUnderline = 4;

// Categories an editor asks default attributes by.
enum class TSynAttributeCategory : uint8_t { Comment, Identifier, Keyword, String, Whitespace, Symbol };

// The editor's names of the standard attributes.
inline constexpr std::string_view kSynAttrComment = "Comment";
inline constexpr std::string_view kSynAttrIdentifier = "Identifier";
inline constexpr std::string_view kSynAttrReservedWord = "Reserved Word";
inline constexpr std::string_view kSynAttrString = "String";

class TSynHighlighterAttributes {
 public:
  explicit TSynHighlighterAttributes(std::string name) : Name(std::move(name)) {}
  std::string Name;
  platform::TColor Foreground = platform::clNone;  // clNone: the editor's default
  platform::TColor Background = platform::clNone;
  uint8_t Style = 0;           // kSynFont* bits
};

class TSynCustomHighlighter {
 public:
  TSynCustomHighlighter() = default;
  virtual ~TSynCustomHighlighter() = default;
  TSynCustomHighlighter(const TSynCustomHighlighter&) = delete;
  TSynCustomHighlighter& operator=(const TSynCustomHighlighter&) = delete;

  // Takes a copy of the line and scans its first token.
  virtual void SetLine(std::string_view line, int32_t lineNumber) = 0;
  virtual void Next() = 0;
  virtual bool GetEol() const = 0;
  virtual std::string_view GetToken() const = 0;
  virtual int32_t GetTokenPos() const = 0;  // from 0
  virtual int32_t GetTokenKind() const = 0;
  // nullptr: the token has no attribute.
  virtual const TSynHighlighterAttributes* GetTokenAttribute() const = 0;
  virtual const TSynHighlighterAttributes* GetDefaultAttribute(TSynAttributeCategory category) const = 0;

  virtual uint8_t GetRange() const { return 0; }
  virtual void SetRange(uint8_t) {}
  virtual void ResetRange() {}

  virtual std::string GetIdentChars() const = 0;
  virtual std::string GetSampleSource() const { return {}; }
  virtual std::string GetLanguageName() const = 0;
  virtual std::string GetDefaultFilter() const = 0;

  int32_t AttributeCount() const { return static_cast<int32_t>(attributes_.size()); }
  const TSynHighlighterAttributes& Attribute(int32_t index) const { return *attributes_.at(static_cast<size_t>(index)); }

 protected:
  TSynHighlighterAttributes* AddAttribute(std::string name) {
    attributes_.push_back(std::make_unique<TSynHighlighterAttributes>(std::move(name)));
    return attributes_.back().get();
  }

 private:
  std::vector<std::unique_ptr<TSynHighlighterAttributes>> attributes_;
};

// A registered highlighter class: its language name and its constructor.
struct TSynHighlighterClass {
  std::string_view LanguageName;
  std::unique_ptr<TSynCustomHighlighter> (*Create)();
};

// Adds the class to the list of highlighters (once).
void RegisterPlaceableHighlighter(const TSynHighlighterClass& highlighterClass);
std::vector<const TSynHighlighterClass*> GetPlaceableHighlighters();

}  // namespace kx
