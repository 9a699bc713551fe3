#include "formats/datev_lodas/data_join.h"

#include "formats/datev_lodas/byte_search.h"

namespace converter::formats::datev_lodas {
namespace {

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// True when the last section line of `data` is a section other than the data
/// marker. Only "[Bewegungsdaten]" with nothing but CR after it counts as the
/// marker: a marker line with blanks after it is no marker to the parser
/// either, and a marker line too many is harmless where one too few is not.
bool ends_outside_data_section(std::string_view data) {
  constexpr std::string_view kMarker = "[Bewegungsdaten]";
  std::string_view last_section;
  // Forward with memchr-class searches; each line is looked at once, so this
  // stays linear however many brackets the data holds.
  std::size_t at = find_bytes(data, "[", 0);
  while (at != kNotFound) {
    std::size_t line_end = find_bytes(data, "\n", at);
    if (line_end == kNotFound) line_end = data.size();
    if (at == 0 || data[at - 1] == '\n') {
      std::size_t end = line_end;
      while (end > at && is_trailing_blank(data[end - 1])) --end;
      if (end - at >= 2 && data[end - 1] == ']') last_section = data.substr(at, line_end - at);
    }
    at = line_end == data.size() ? kNotFound : find_bytes(data, "[", line_end + 1);
  }
  if (last_section.empty()) return false;
  while (last_section.ends_with('\r')) last_section.remove_suffix(1);
  return last_section != kMarker;
}

}  // namespace

std::string_view separator_after(std::string_view earlier) {
  if (earlier.empty()) return {};
  const bool needs_break = earlier.back() != '\n';
  const bool needs_marker = ends_outside_data_section(earlier);
  if (!needs_break && !needs_marker) return {};

  const std::size_t last_lf = earlier.rfind('\n');
  const bool crlf =
      last_lf == std::string_view::npos || (last_lf > 0 && earlier[last_lf - 1] == '\r');
  if (crlf) {
    if (!needs_marker) return "\r\n";
    return needs_break ? "\r\n[Bewegungsdaten]\r\n" : "[Bewegungsdaten]\r\n";
  }
  if (!needs_marker) return "\n";
  return needs_break ? "\n[Bewegungsdaten]\n" : "[Bewegungsdaten]\n";
}

}  // namespace converter::formats::datev_lodas
