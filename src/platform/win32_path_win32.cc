#include "platform/win32_path_win32.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace converter::platform {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

/// GetFullPathNameW's result for `path`, or nothing when the call fails.
std::wstring full_path_name(const std::wstring& path) {
  DWORD size = MAX_PATH;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0) return {};
    if (length < size) {
      full.resize(length);
      return full;
    }
    size = length;  // too small: `length` is the size needed, terminator included
  }
  return {};
}

/// The working directory's "\\?\" form. Looked up once per working directory:
/// the program changes it only before its run, tests do more often.
class WorkingDirectory {
 public:
  static WorkingDirectory& instance() {
    static WorkingDirectory* working_directory = new WorkingDirectory();  // used until exit
    return *working_directory;
  }

  std::wstring extended() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (entered_) return extended_;
    }
    std::wstring current = current_directory();
    std::lock_guard<std::mutex> lock(mutex_);
    if (current.empty() || current != current_) {
      current_ = std::move(current);
      const std::wstring full = full_path_name(L".");
      extended_ = full.empty() ? std::wstring() : extended_form(full);
    }
    return extended_;
  }

  /// From now on, `extended` is the working directory, whatever the process's own says.
  void enter(std::wstring extended) {
    std::lock_guard<std::mutex> lock(mutex_);
    entered_ = true;
    extended_ = std::move(extended);
  }

 private:
  static std::wstring current_directory() {
    DWORD size = MAX_PATH;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::wstring current(size, L'\0');
      const DWORD length = ::GetCurrentDirectoryW(size, current.data());
      if (length == 0) return {};
      if (length < size) {
        current.resize(length);
        return current;
      }
      size = length;
    }
    return {};
  }

  std::mutex mutex_;
  std::wstring current_;
  std::wstring extended_;
  bool entered_ = false;
};

}  // namespace

std::wstring extended_form(std::wstring_view full_path) {
  if (starts_with(full_path, L"\\\\?\\") || starts_with(full_path, L"\\\\.\\")) {
    return std::wstring(full_path);
  }
  if (full_path.size() >= 2 && is_separator(full_path[0]) && is_separator(full_path[1])) {
    return L"\\\\?\\UNC\\" + join_to_extended(L"", full_path.substr(2));  // \\server\share
  }
  std::wstring extended = L"\\\\?\\";
  for (wchar_t c : full_path) extended += c == L'/' ? L'\\' : c;
  return extended;
}

std::wstring join_to_extended(std::wstring_view base, std::wstring_view relative) {
  std::wstring joined(base);
  // Where each appended component starts, separator included, for "..".
  std::vector<std::size_t> starts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = start;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    const std::wstring_view name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      if (!starts.empty()) {
        joined.resize(starts.back());
        starts.pop_back();
      }
      continue;
    }
    starts.push_back(joined.size());
    if (!joined.empty() && joined.back() != L'\\') joined += L'\\';
    joined += name;
  }
  return joined;
}

std::wstring win32_path(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (starts_with(native, L"\\\\?\\") || starts_with(native, L"\\\\.\\")) return native;
  if (native.size() >= 2 && is_separator(native[0]) && is_separator(native[1])) {
    return extended_form(native);  // \\server\share\...: the names after it stay as they are
  }
  const bool has_drive = native.size() >= 2 && native[1] == L':';
  if (has_drive && native.size() >= 3 && is_separator(native[2])) {
    // C:\dir\name: the names after the drive stay as they are.
    return join_to_extended(L"\\\\?\\" + native.substr(0, 2) + L"\\",
                            std::wstring_view(native).substr(3));
  }
  if (!has_drive && (native.empty() || !is_separator(native[0]))) {
    const std::wstring base = WorkingDirectory::instance().extended();
    if (base.empty()) return native;  // the call that uses it reports the failure
    return join_to_extended(base, native);
  }
  // "C:name" or "\name" resolve against a drive's own working directory; no
  // listed name takes this road.
  const std::wstring full = full_path_name(native);
  return full.empty() ? native : extended_form(full);
}

std::wstring given_path(const std::filesystem::path& path) {
  if (starts_with(path.native(), L"\\\\?\\")) return path.native();
  const std::wstring full = full_path_name(path.native());
  return full.empty() ? full : extended_form(full);
}

std::optional<IoError> enter_working_directory(const std::filesystem::path& folder) {
  const std::wstring full = full_path_name(folder.native());
  if (full.empty()) return IoError::from_os(static_cast<int>(::GetLastError()));
  const std::wstring extended = extended_form(full);
  const DWORD attributes = ::GetFileAttributesW(extended.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return IoError::from_os(static_cast<int>(::GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return IoError::from_os(ERROR_DIRECTORY);
  // Failure here is no failure of the run: the base below carries it. The
  // current directory is still set where it can be, so that the folder is
  // held like the folder of a run started there.
  (void)::SetCurrentDirectoryW(full.c_str());
  WorkingDirectory::instance().enter(extended);
  return std::nullopt;
}

}  // namespace converter::platform
