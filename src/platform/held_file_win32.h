#ifndef CONVERTER_PLATFORM_HELD_FILE_WIN32_H_
#define CONVERTER_PLATFORM_HELD_FILE_WIN32_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace converter::platform {

/// How long an operation on a file that another program holds is tried again.
/// Virus scanners, the search indexer and sync clients open a file just written
/// for well under a second, often more than once; a file open in Excel stays
/// held, and its clerk should hear of it soon. See docs/behaviour.md for the choice.
inline constexpr std::chrono::milliseconds kHeldFileWait{5000};

/// Tests shorten the wait with this variable (milliseconds); it never lengthens it.
inline constexpr const char* kHeldFileWaitVariable = "ORVIK_CONVERTER_HELD_FILE_WAIT_MS";

/// kHeldFileWait, or less where kHeldFileWaitVariable says so.
std::chrono::milliseconds held_file_wait();

/// Whether a failure with the Windows error `code` on the entry at `name` may
/// be another program's passing hold on a file: a sharing or lock violation, or
/// access denied to an entry that is neither read-only nor a directory (those
/// refuse for good, and fail at once).
bool held_by_another(std::uint32_t code, const std::wstring& name);

/// Calls `attempt`, which returns a Windows error code (0 on success), until it
/// succeeds, fails in a way that held_by_another does not take for a hold on
/// `name`, or `wait` (held_file_wait() if not given) has passed since its first
/// failure. The pauses grow from 10 ms to at most 100 ms. Returns the last
/// attempt's code, so that a hold that outlasts the wait reports as one that
/// was never waited for.
std::uint32_t retry_while_held(const std::wstring& name,
                               const std::function<std::uint32_t()>& attempt,
                               std::optional<std::chrono::milliseconds> wait = std::nullopt);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_HELD_FILE_WIN32_H_
