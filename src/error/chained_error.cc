/*
 * Forms failure values and renders them as text. make_chained_error decides once, when a value is
 * formed, whether it carries a stack; render_error_report then looks only at the value, so its
 * output never depends on the environment. Message, causes and frames all pass through
 * append_lines, which keeps continuation lines aligned.
 */
#include "error/chained_error.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/stack_capture.h"

namespace converter::error {

namespace {

// Appends `text` with every line after the first preceded by `indent`. A CR
// before an LF is dropped so that the report's lines end in LF alone.
void append_lines(std::string& out, std::string_view text, std::string_view indent) {
  size_t start = 0;
  while (true) {
    const size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    // Only a CR directly before an LF goes; one elsewhere, or at the very end of the text, stays.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out += line;
    if (lf == std::string_view::npos) return;
    out += '\n';
    out += indent;
    start = lf + 1;
  }
}

std::string number_prefix(size_t number) {
  char buffer[32];
  // Up to 99999 the prefix is seven characters wide ("    0: ", "   10: "), matching the
  // seven-space indent of continuation lines.
  std::snprintf(buffer, sizeof buffer, "%5zu: ", number);
  return buffer;
}

void remove_trailing_white_space(std::string& text) {
  // Text of white space alone gives npos and is erased whole.
  const size_t end = text.find_last_not_of(" \t\r\n\v\f");
  text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

ChainedError make_chained_error(std::string message, std::vector<std::string> causes) {
  ChainedError error{std::move(message), std::move(causes), {}};
  if (stack_capture_enabled()) error.stack = platform::capture_stack();
  return error;
}

bool stack_capture_enabled_for(const char* specific, const char* general) {
  // An empty specific value still counts as set: "" with general "0" gives on.
  const char* value = specific != nullptr ? specific : general;
  return value != nullptr && std::string_view(value) != "0";
}

bool stack_capture_enabled() {
  // Initialised once, on first use; the language makes that thread-safe.
  static const bool enabled = stack_capture_enabled_for(std::getenv("ORVIK_CONVERTER_BACKTRACE"),
                                                        std::getenv("ORVIK_BACKTRACE"));
  return enabled;
}

std::string render_error_report(const ChainedError& error) {
  std::string out = "Error: ";
  append_lines(out, error.message, "");

  if (!error.causes.empty()) {
    out += "\n\nCaused by:";
    const bool numbered = error.causes.size() > 1;
    for (size_t i = 0; i < error.causes.size(); ++i) {
      out += '\n';
      if (numbered) {
        out += number_prefix(i);
        append_lines(out, error.causes[i], "       ");
      } else {
        out += "    ";
        append_lines(out, error.causes[i], "    ");
      }
    }
  }

  if (!error.stack.empty()) {
    // Built apart from `out`, so that trimming the last frame cannot eat into the message or
    // causes.
    std::string section = "Stack backtrace:";
    for (size_t i = 0; i < error.stack.size(); ++i) {
      section += '\n';
      section += number_prefix(i);
      append_lines(section, error.stack[i], "       ");
    }
    remove_trailing_white_space(section);
    out += "\n\n";
    out += section;
  }

  out += '\n';
  return out;
}

}  // namespace converter::error
