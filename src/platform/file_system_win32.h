#ifndef CONVERTER_PLATFORM_FILE_SYSTEM_WIN32_H_
#define CONVERTER_PLATFORM_FILE_SYSTEM_WIN32_H_

#include <optional>
#include <string>

#include "platform/io_error.h"

namespace converter::platform {

/// Renames `source` to `target`, replacing whatever entry is at `target` (a
/// link is replaced, never followed), and waits for a program that holds either
/// file for a moment, such as a virus scanner looking at a file just written
/// (see retry_while_held). A spool file's publish ends with it; tests call it
/// directly, since no other program can open a spool file before its close.
std::optional<IoError> move_over(const std::wstring& source, const std::wstring& target);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_FILE_SYSTEM_WIN32_H_
