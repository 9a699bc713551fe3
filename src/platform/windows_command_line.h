#ifndef CONVERTER_PLATFORM_WINDOWS_COMMAND_LINE_H_
#define CONVERTER_PLATFORM_WINDOWS_COMMAND_LINE_H_

// A Windows program receives its command line as one UTF-16 string and splits
// it itself. The split is written here rather than taken from shell32's
// CommandLineToArgvW, so that the program keeps to the DLLs every Windows has
// loaded anyway, and so that the rules are tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace converter::platform {

/// The arguments after the program's name in `command_line`, split by the
/// rules of CommandLineToArgvW and the C runtime: blanks and tabs separate
/// arguments outside double quotes; 2n backslashes before a quote give n
/// backslashes and the quote opens or closes quoting; 2n+1 backslashes before
/// a quote give n backslashes and a literal quote; "" inside quotes gives a
/// literal quote; other backslashes are literal. The program's name (the first
/// item) runs to the next blank, or to the closing quote if it starts with
/// one, and knows no backslash rules. So "C:\Lohn\" arrives as C:\Lohn" as on
/// Windows itself. Units are kept as they are, unpaired surrogates included.
std::vector<std::wstring> split_windows_command_line(std::wstring_view command_line);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_WINDOWS_COMMAND_LINE_H_
