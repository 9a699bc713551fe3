#ifndef CONVERTER_TESTING_HELD_FILES_WIN32_H_
#define CONVERTER_TESTING_HELD_FILES_WIN32_H_

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

namespace converter::testing {

/// How a virus scanner or a sync client opens a file it looks at: others may
/// read and write it, but not delete or rename it.
inline constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

/// Another program's handle on a file: opened at once, with the given access
/// and sharing, and closed by a thread of its own after `hold` (or when
/// destroyed, whichever comes first).
class FileHolder {
 public:
  FileHolder(const std::filesystem::path& path, DWORD access, DWORD share,
             std::chrono::milliseconds hold);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  /// Whether the file was opened; the Windows error code where it was not.
  bool holding() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD open_error() const { return open_error_; }

 private:
  HANDLE handle_;
  DWORD open_error_ = 0;
  HANDLE stop_;
  std::thread closer_;
};

/// Sets the variable that shortens the wait for held files for one scope
/// (nullptr: unset) and removes it afterwards.
class ScopedHeldFileWait {
 public:
  explicit ScopedHeldFileWait(const char* milliseconds);
  ~ScopedHeldFileWait();
  ScopedHeldFileWait(const ScopedHeldFileWait&) = delete;
  ScopedHeldFileWait& operator=(const ScopedHeldFileWait&) = delete;
};

/// Milliseconds since it was made, on the clock that the waits for held files
/// keep: GetTickCount64 moves in steps of 16 ms or more and would misjudge them.
class Stopwatch {
 public:
  std::int64_t milliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_HELD_FILES_WIN32_H_
