#pragma once
// The lexical marks of the script language, in one place for the parser and the script editor's
// highlighter: the keywords (upper case; the language compares them without regard to case), the
// comment, string and attribute-path delimiters.
#include <array>
#include <string_view>

namespace kx {

// Construct keywords the parser reads.
inline constexpr std::string_view kScriptIf = "IF";
inline constexpr std::string_view kScriptThen = "THEN";
inline constexpr std::string_view kScriptElse = "ELSE";
inline constexpr std::string_view kScriptDo = "DO";
inline constexpr std::string_view kScriptWhile = "WHILE";
inline constexpr std::string_view kScriptForeach = "FOREACH";
inline constexpr std::string_view kScriptFunc = "FUNC";
inline constexpr std::string_view kScriptUse = "USE";
// Functions of the SYSTEM unit without arguments that read as keywords.
inline constexpr std::string_view kScriptBreak = "BREAK";
inline constexpr std::string_view kScriptContinue = "CONTINUE";
inline constexpr std::string_view kScriptReturn = "RETURN";

inline constexpr std::array<std::string_view, 11> kScriptKeywords = {
    kScriptIf,      kScriptThen, kScriptElse, kScriptDo,    kScriptWhile,   kScriptForeach,
    kScriptFunc,    kScriptUse,  kScriptBreak, kScriptContinue, kScriptReturn};

inline constexpr char kScriptStringQuote = '"';
inline constexpr std::string_view kScriptLineComment = "//";
inline constexpr std::string_view kScriptBlockCommentOpen = "(*";
inline constexpr std::string_view kScriptBlockCommentClose = "*)";
inline constexpr std::string_view kScriptPathOpen = "%{";
inline constexpr char kScriptPathClose = '}';
// Ends a line comment before the line's end for the editor's highlighter ("/\/\/\/\"); the parser
// does not know it.
inline constexpr std::string_view kScriptLineCommentEnd = "/\\/\\/\\/\\";

}  // namespace kx
