/*
 * Cuts the extension out of a file name: "a.b.csv" gives "csv", "name." an empty string, not
 * nullopt.
 */
#include "formats/format_converter.h"

namespace converter::formats {

std::optional<std::string> file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

}  // namespace converter::formats
