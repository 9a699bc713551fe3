/*
 * Turns an IoError into words, taken from the operating system for an OS error and from a constant
 * here for a fixed kind. message() and debug() choose by is_os(), while kind_name(), which debug()
 * calls for either sort, makes the same choice with a switch over fixed_.
 */
#include "platform/io_error.h"

#include <cerrno>

#include "platform/os_error.h"
#include "text/debug_string.h"

namespace converter::platform {

namespace {

// The one fixed kind: kWriteZero.
constexpr std::string_view kWriteZeroMessage = "failed to write whole buffer";

std::string_view fixed_message(IoError::Fixed) { return kWriteZeroMessage; }

}  // namespace

IoError IoError::out_of_memory() { return from_os(os_code_from_errno(ENOMEM)); }

std::string IoError::message() const {
  if (!is_os()) return std::string(fixed_message(fixed_));
  return os_error_text(code_) + " (os error " + std::to_string(code_) + ")";
}

std::string IoError::debug() const {
  std::string out;
  if (is_os()) {
    out += "Os { code: ";
    out += std::to_string(code_);
    out += ", kind: ";
    out += kind_name();
    out += ", message: ";
    // debug_string adds the quotes around the text; none are appended here.
    out += text::debug_string(os_error_text(code_));
  } else {
    out += "Custom { kind: ";
    out += kind_name();
    out += ", message: ";
    out += text::debug_string(fixed_message(fixed_));
  }
  out += " }";
  return out;
}

std::string_view IoError::kind_name() const {
  switch (fixed_) {
    case Fixed::kNone:
      return os_error_kind_name(code_);
    case Fixed::kWriteZero:
      return "WriteZero";
  }
  return "Uncategorized";
}

}  // namespace converter::platform
