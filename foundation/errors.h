#pragma once
// The system's own errors. Every error the system detects is an EKxException (or a descendant) carrying
// a Windows-1251 message. A quiet error is meant only to be shown to the user: no error report is filed
// for it, and the flag survives a trip through the message transport.
// The raise functions never return.
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/format.h"
#include "platform/kx_exception.h"
#include "foundation/text.h"

namespace kx {

[[noreturn]] void RaiseKxError(std::string_view message, bool quiet = false);
[[noreturn]] void RaiseKxErrorFmt(std::string_view fmt, std::initializer_list<TFormatArg> args);
[[noreturn]] void RaiseCaseOutOfRange(std::string_view text);
[[noreturn]] void RaiseIfElseError(std::string_view text);
[[noreturn]] void RaiseNotImplemented();
[[noreturn]] void RaiseAlgorithmError(std::string_view text);

// Forms that stand where a value is expected: `return kind == 1 ? a : CaseOutOfRange<int>("kind");`
template <class T = int>
T CaseOutOfRange(std::string_view text) { RaiseCaseOutOfRange(text); }
template <class T = int>
T AlgorithmError(std::string_view text) { RaiseAlgorithmError(text); }

// True for an EKxException (or descendant) whose Quiet flag is set; any other exception is not quiet.
bool IsQuietKxError(const std::exception& e) noexcept;

// Fixed prefixes of the invariant errors (their trailing blanks belong to them).
inline constexpr std::string_view kCaseOutOfRangePrefix = "CASE OUT OF RANGE: ";
inline constexpr std::string_view kIfElsePrefix = "IF ... ELSE ...: ";
inline constexpr std::string_view kAlgorithmErrorPrefix = "Алгоритмическая ошибка ... "_cp;
inline constexpr std::string_view kNotImplementedText = "Не реализовано"_cp;

}  // namespace kx
