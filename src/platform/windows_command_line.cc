/*
 * Splits a command line in one pass with a single index that only moves forward: past the
 * program's name first, then argument by argument. Quoting state starts afresh for each argument,
 * and a quote left open runs to the end of the line.
 */
#include "platform/windows_command_line.h"

#include <cstddef>

namespace converter::platform {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> split_windows_command_line(std::wstring_view line) {
  std::size_t at = 0;
  // The program's name: no escapes, since a path cannot hold a quote.
  if (at < line.size() && line[at] == L'"') {
    ++at;
    while (at < line.size() && line[at] != L'"') ++at;
    // Text directly after the closing quote, up to the next blank, still belongs to the name and
    // is skipped below.
    if (at < line.size()) ++at;
  }
  while (at < line.size() && !is_blank(line[at])) ++at;

  std::vector<std::wstring> arguments;
  for (;;) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at >= line.size()) return arguments;
    std::wstring argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !is_blank(line[at]))) {
      if (line[at] == L'\\') {
        std::size_t backslashes = 0;
        while (at < line.size() && line[at] == L'\\') {
          ++backslashes;
          ++at;
        }
        // Backslashes count as escapes only before a quote: three of them and a quote give one
        // backslash and a literal quote.
        if (at < line.size() && line[at] == L'"') {
          argument.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            argument += L'"';
            ++at;
          }
          // An even count leaves the quote to open or close quoting below.
        } else {
          argument.append(backslashes, L'\\');
        }
        continue;
      }
      if (line[at] == L'"') {
        // A doubled quote leaves quoting open, so "a""b" is the single argument a"b.
        if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
          argument += L'"';
          at += 2;
          continue;
        }
        quoted = !quoted;
        ++at;
        continue;
      }
      argument += line[at];
      ++at;
    }
    // Pushed even when empty, so that "" on the command line arrives as an empty argument.
    arguments.push_back(std::move(argument));
  }
}

}  // namespace converter::platform
