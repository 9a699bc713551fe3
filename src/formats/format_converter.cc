#include "formats/format_converter.h"

namespace converter::formats {

std::optional<std::string> file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string reading_warning(const FormatError& error) {
  constexpr std::string_view kSkipping = "    Error while reading file, skipping it: ";
  switch (error.kind()) {
    case FormatError::Kind::InvalidHeader:
      return logging::concat(kSkipping, "Header is invalid \"", error.text(), "\"");
    case FormatError::Kind::InvalidLine:
      return logging::concat(kSkipping, "Line is invalid \"", error.text(), "\"");
    case FormatError::Kind::IoError:
      return logging::concat(kSkipping, error.io()->debug());
    case FormatError::Kind::SectionNotFound:
      return logging::concat("    Section ", error.text(), " not found: ", error.debug());
    case FormatError::Kind::EmptyFile:
    case FormatError::Kind::BeraternummerNotFound:
    case FormatError::Kind::MandantennummerNotFound:
    case FormatError::Kind::BewegungsdatenNotFound:
      break;
  }
  return logging::concat(kSkipping, error.message());
}

}  // namespace converter::formats
