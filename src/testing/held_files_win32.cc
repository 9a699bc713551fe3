/*
 * Lets a test run into a file that somebody else holds open, and set how long the program waits
 * for such a file. A FileHolder opens the file in its constructor, and a second thread closes it
 * once the hold time passes or the stop event is set.
 */
#include "testing/held_files_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/held_file_win32.h"

namespace converter::testing {

FileHolder::FileHolder(const std::filesystem::path& path, DWORD access, DWORD share,
                       std::chrono::milliseconds hold)
    : handle_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // No thread starts after a failed open, so the destructor then finds closer_ not joinable.
  if (handle_ == INVALID_HANDLE_VALUE) {
    open_error_ = ::GetLastError();
    ADD_FAILURE() << "cannot hold " << path.string() << ": " << open_error_;
    return;
  }
  closer_ = std::thread([this, hold] {
    ::WaitForSingleObject(stop_, static_cast<DWORD>(hold.count()));
    ::CloseHandle(handle_);
  });
}

// The thread waits on stop_, so the event is closed only after the join.
FileHolder::~FileHolder() {
  ::SetEvent(stop_);
  if (closer_.joinable()) closer_.join();
  ::CloseHandle(stop_);
}

namespace {

void set_wait_variable(const char* milliseconds) {
  // "NAME=" removes the variable from the C runtime's environment, which the
  // program reads.
  const std::string assignment =
      std::string(platform::kHeldFileWaitVariable) + "=" + (milliseconds ? milliseconds : "");
  if (_putenv(assignment.c_str()) != 0) ADD_FAILURE() << "cannot set " << assignment;
}

}  // namespace

ScopedHeldFileWait::ScopedHeldFileWait(const char* milliseconds) {
  set_wait_variable(milliseconds);
}

// Removes the variable even if it had a value before.
ScopedHeldFileWait::~ScopedHeldFileWait() { set_wait_variable(nullptr); }

}  // namespace converter::testing
