/*
 * Turns a FormatError into text in two forms: message() gives the sentence for a reader, debug()
 * the kind's name with its payload in parentheses. The first chooses by kind_, the second by the
 * alternative that payload_ holds; the factories in the header keep the two in step.
 */
#include "formats/format_error.h"

#include "text/debug_string.h"

namespace converter::formats {

const std::string& FormatError::text() const {
  // Static because a reference is returned: kinds without text need a string that outlives the
  // call.
  static const std::string kEmpty;
  const std::string* payload = std::get_if<std::string>(&payload_);
  return payload != nullptr ? *payload : kEmpty;
}

std::string FormatError::message() const {
  switch (kind_) {
    // The rejected text is left out here; only text() and debug() carry it.
    case Kind::InvalidHeader:
      return "Header is invalid; it must be of the format "
             "Beraternummer;Mandantennummer;Abrechnungszeitraum (Example: 123;048274;11/2023)";
    case Kind::InvalidLine:
      return "Line is not valid: " + text();
    case Kind::EmptyFile:
      return "File is empty";
    case Kind::IoError:
      return "IoError occurred";
    case Kind::SectionNotFound:
      return "Section " + text() + " not found";
    case Kind::BeraternummerNotFound:
      return "Beraternummer not found";
    case Kind::MandantennummerNotFound:
      return "Mandantennummer not found";
    case Kind::BewegungsdatenNotFound:
      return "Bewegungsdaten not found";
  }
  // Reached only when kind_ holds none of the enumerators, as each case returns.
  return kind_name(kind_);
}

std::string FormatError::debug() const {
  std::string out = kind_name(kind_);
  // The payload's type decides, not its content: an empty text still gives InvalidLine(""), while
  // a monostate payload adds no parentheses.
  if (const auto* payload = std::get_if<std::string>(&payload_)) {
    out += '(';
    out += text::debug_string(*payload);
    out += ')';
  } else if (const auto* error = std::get_if<platform::IoError>(&payload_)) {
    out += '(';
    out += error->debug();
    out += ')';
  }
  return out;
}

std::optional<platform::IoError> FormatError::cause() const {
  if (const auto* error = io()) return *error;
  return std::nullopt;
}

const char* kind_name(FormatError::Kind kind) {
  using Kind = FormatError::Kind;
  switch (kind) {
    case Kind::InvalidHeader:
      return "InvalidHeader";
    case Kind::InvalidLine:
      return "InvalidLine";
    case Kind::EmptyFile:
      return "EmptyFile";
    case Kind::IoError:
      return "IoError";
    case Kind::SectionNotFound:
      return "SectionNotFound";
    case Kind::BeraternummerNotFound:
      return "BeraternummerNotFound";
    case Kind::MandantennummerNotFound:
      return "MandantennummerNotFound";
    case Kind::BewegungsdatenNotFound:
      return "BewegungsdatenNotFound";
  }
  return "Unknown";
}

}  // namespace converter::formats
