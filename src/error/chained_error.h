#ifndef CONVERTER_ERROR_CHAINED_ERROR_H_
#define CONVERTER_ERROR_CHAINED_ERROR_H_

#include <string>
#include <vector>

namespace converter::error {

/// The form in which a failure leaves main: a message, the messages of its chain
/// of causes (outermost cause first) and, when capture is switched on in the
/// environment, the call stack at the moment the value was formed.
struct ChainedError {
  std::string message;
  std::vector<std::string> causes;
  /// Captured frames; empty when capture is off or no frame could be had.
  std::vector<std::string> stack;
};

/// Forms a chained error value, capturing the call stack if the environment asks
/// for it (see stack_capture_enabled).
ChainedError make_chained_error(std::string message, std::vector<std::string> causes);

/// Whether stack capture is on: ORVIK_CONVERTER_BACKTRACE decides when set,
/// otherwise ORVIK_BACKTRACE; "0" means off, any other value on, unset off.
/// Read from the environment once per process.
bool stack_capture_enabled();

/// The decision of stack_capture_enabled for the given values of
/// ORVIK_CONVERTER_BACKTRACE and ORVIK_BACKTRACE, nullptr meaning unset.
bool stack_capture_enabled_for(const char* specific, const char* general);

/// The error report for standard error: "Error: ", the message, the
/// "Caused by:" section when there are causes, the "Stack backtrace:" section
/// when frames were captured, and a final LF. Lines end in LF alone.
std::string render_error_report(const ChainedError& error);

}  // namespace converter::error

#endif  // CONVERTER_ERROR_CHAINED_ERROR_H_
