#ifndef CONVERTER_FORMATS_FORMAT_ERROR_H_
#define CONVERTER_FORMATS_FORMAT_ERROR_H_

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/io_error.h"

namespace converter::formats {

/// The one error type of every payroll format: parsing a file, the reading pass
/// and writing the output return it. Move-only: it travels from where it arises
/// to the one place that reports it.
class FormatError {
 public:
  enum class Kind {
    InvalidHeader,
    InvalidLine,
    EmptyFile,
    IoError,
    SectionNotFound,
    BeraternummerNotFound,
    MandantennummerNotFound,
    BewegungsdatenNotFound,
  };

  static FormatError invalid_header(std::string text) {
    return FormatError(Kind::InvalidHeader, std::move(text));
  }
  static FormatError invalid_line(std::string text) {
    return FormatError(Kind::InvalidLine, std::move(text));
  }
  static FormatError empty_file() { return FormatError(Kind::EmptyFile, {}); }
  static FormatError io_error(platform::IoError error) { return FormatError(Kind::IoError, error); }
  static FormatError section_not_found(std::string section) {
    return FormatError(Kind::SectionNotFound, std::move(section));
  }
  static FormatError beraternummer_not_found() {
    return FormatError(Kind::BeraternummerNotFound, {});
  }
  static FormatError mandantennummer_not_found() {
    return FormatError(Kind::MandantennummerNotFound, {});
  }
  static FormatError bewegungsdaten_not_found() {
    return FormatError(Kind::BewegungsdatenNotFound, {});
  }

  FormatError(FormatError&&) noexcept = default;
  FormatError& operator=(FormatError&&) noexcept = default;
  FormatError(const FormatError&) = delete;
  FormatError& operator=(const FormatError&) = delete;

  Kind kind() const { return kind_; }

  /// The text payload of InvalidHeader, InvalidLine and SectionNotFound; empty otherwise.
  const std::string& text() const;

  /// The I/O error of IoError; nullptr for every other kind.
  const platform::IoError* io() const { return std::get_if<platform::IoError>(&payload_); }

  /// The fixed message of the kind, as the error report shows it.
  std::string message() const;

  /// The kind's name, with the payload's debug form in parentheses when it has one:
  /// SectionNotFound("Allgemein"), IoError(Os { ... }), EmptyFile.
  std::string debug() const;

  /// The cause: the I/O error of IoError; none for every other kind.
  std::optional<platform::IoError> cause() const;

 private:
  using Payload = std::variant<std::monostate, std::string, platform::IoError>;

  FormatError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

/// The name of a kind exactly as declared, e.g. "BewegungsdatenNotFound".
const char* kind_name(FormatError::Kind kind);

/// Success (no value) or a FormatError.
using FormatResult = std::optional<FormatError>;

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_FORMAT_ERROR_H_
