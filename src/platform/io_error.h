#ifndef CONVERTER_PLATFORM_IO_ERROR_H_
#define CONVERTER_PLATFORM_IO_ERROR_H_

#include <string>
#include <string_view>

namespace converter::platform {

/// An error from a file-system or console operation: either an operating-system
/// error code (errno on POSIX, GetLastError on Windows) or one of a few fixed kinds
/// that the OS does not report itself. A plain value; copying it is cheap.
class IoError {
 public:
  enum class Fixed {
    kNone,       // an operating-system error; see os_code()
    kWriteZero,  // a write that stored no byte although bytes were left
  };

  /// An operating-system error with its native code.
  static IoError from_os(int code) { return IoError(code, Fixed::kNone); }
  static IoError write_zero() { return IoError(0, Fixed::kWriteZero); }
  /// The system's own out-of-memory error (ENOMEM; ERROR_NOT_ENOUGH_MEMORY on Windows).
  static IoError out_of_memory();

  bool is_os() const { return fixed_ == Fixed::kNone; }
  int os_code() const { return code_; }
  Fixed fixed() const { return fixed_; }

  /// "<system text> (os error <code>)" for an OS error, the fixed text otherwise.
  std::string message() const;

  /// A form for diagnostics that keeps every detail:
  /// Os { code: 2, kind: NotFound, message: "No such file or directory" } or
  /// Custom { kind: WriteZero, message: "failed to write whole buffer" }.
  std::string debug() const;

  /// Name of the error's kind, such as "NotFound" or "PermissionDenied".
  std::string_view kind_name() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoError(int code, Fixed fixed) : code_(code), fixed_(fixed) {}

  int code_;
  Fixed fixed_;
};

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_IO_ERROR_H_
