#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/entry_type_win32.h"
#include "platform/file_system.h"
#include "platform/win32_path_win32.h"
#include "text/lf_count.h"

namespace converter::platform {
namespace {

// ReadFile and WriteFile take a DWORD count; a bound well below it also keeps
// single calls on network shares reasonable.
constexpr std::size_t kMaxIoChunk = std::size_t{1} << 30;

// Input is read in steps of this much, and each step's LF bytes are counted
// while it is still in the cache: the count then costs no second trip through
// memory over the whole content.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// First buffer for a file whose size is unknown or reported as 0 although it
// may have content; it doubles from there.
constexpr std::size_t kUnknownSizeBuffer = 64 * 1024;

// A single buffer can be no larger than this in a 32-bit process, whatever the
// address space: pointer differences must fit.
constexpr std::size_t kMaxBufferSize = static_cast<std::size_t>(PTRDIFF_MAX);

// Other processes keep every kind of access to the files this program opens:
// an editor may hold an input open, and a viewer may tail the log file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// Owns one handle; closes it, ignoring errors, when destroyed.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(INVALID_HANDLE_VALUE); }

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void reset(HANDLE handle) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

IoError last_error() { return IoError::from_os(static_cast<int>(::GetLastError())); }

std::wstring joined(std::wstring dir, const wchar_t* name) {
  if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  dir += name;
  return dir;
}

bool is_dot_or_dot_dot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

EntryType type_of(const WIN32_FIND_DATAW& data) {
  // dwReserved0 holds the reparse tag when the reparse-point bit is set.
  return listed_entry_type(data.dwFileAttributes, data.dwReserved0);
}

HANDLE find_first(const std::wstring& pattern, WIN32_FIND_DATAW* data) {
  // The basic information level skips the short 8.3 names, which are not used.
  return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, data, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
}

class Win32DirectoryListing final : public DirectoryListing {
 public:
  /// A directory without any entry.
  Win32DirectoryListing() : find_(INVALID_HANDLE_VALUE), pending_(false), ended_(true), data_{} {}
  /// Takes an open search whose first result is in `first`.
  Win32DirectoryListing(HANDLE find, const WIN32_FIND_DATAW& first)
      : find_(find), pending_(true), ended_(false), data_(first) {}
  ~Win32DirectoryListing() override {
    if (find_ != INVALID_HANDLE_VALUE) ::FindClose(find_);
  }
  Win32DirectoryListing(const Win32DirectoryListing&) = delete;
  Win32DirectoryListing& operator=(const Win32DirectoryListing&) = delete;

  // A failed FindNextFileW is reported every time it fails; the caller decides
  // how often to ask again, so a listing that keeps failing never loops here.
  Next next(ListedEntry* entry, IoError* error) override {
    for (;;) {
      if (ended_) return Next::kEnd;
      if (pending_) {
        pending_ = false;
      } else if (!::FindNextFileW(find_, &data_)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_NO_MORE_FILES) {
          ended_ = true;
          return Next::kEnd;
        }
        *error = IoError::from_os(static_cast<int>(code));
        return Next::kError;
      }
      if (is_dot_or_dot_dot(data_.cFileName)) continue;
      // The name keeps its UTF-16 units as stored, unpaired surrogates included.
      entry->name.assign(data_.cFileName);
      entry->type = type_of(data_);
      return Next::kEntry;
    }
  }

 private:
  HANDLE find_;
  bool pending_;
  bool ended_;
  WIN32_FIND_DATAW data_;
};

class Win32WritableFile final : public WritableFile {
 public:
  explicit Win32WritableFile(UniqueHandle file) : file_(std::move(file)) {}

  std::optional<IoError> write_all(std::span<const std::string_view> pieces) override {
    for (std::string_view piece : pieces) {
      while (!piece.empty()) {
        const auto want = static_cast<DWORD>(std::min(piece.size(), kMaxIoChunk));
        DWORD written = 0;
        if (!::WriteFile(file_.get(), piece.data(), want, &written, nullptr)) return last_error();
        if (written == 0) return IoError::write_zero();
        piece.remove_prefix(written);
      }
    }
    return std::nullopt;
  }

 private:
  UniqueHandle file_;
};

// Space for a file's content is taken from the arena at its end and handed
// back there when the file is not kept, so the contents of the files that
// parse lie back to back in memory.
std::optional<IoError> read_all(HANDLE file, ContentArena& arena, FileContent* content) {
  // The size is a hint only: the file may grow or shrink while it is read.
  std::size_t capacity = kUnknownSizeBuffer;
  LARGE_INTEGER size;
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
    // A file that cannot fit this process's address space is that file's error.
    if (bytes >= kMaxBufferSize) return IoError::file_too_large();
    // One byte more, so that the read that sees the end needs no new buffer.
    capacity = static_cast<std::size_t>(bytes) + 1;
  }

  char* buffer = arena.allocate(capacity);
  if (buffer == nullptr) return IoError::file_too_large();
  std::size_t length = 0;
  std::uint64_t lf_count = 0;
  for (;;) {
    if (length == capacity) {
      if (capacity == kMaxBufferSize) {
        arena.release(buffer, capacity);
        return IoError::file_too_large();
      }
      const std::size_t grown = capacity > kMaxBufferSize / 2 ? kMaxBufferSize : capacity * 2;
      if (!arena.resize(buffer, capacity, grown)) {
        char* larger = arena.allocate(grown);
        if (larger == nullptr) {
          arena.release(buffer, capacity);
          return IoError::file_too_large();
        }
        std::memcpy(larger, buffer, length);
        arena.release(buffer, capacity);
        buffer = larger;
      }
      capacity = grown;
    }
    const auto want = static_cast<DWORD>(std::min(capacity - length, kReadChunk));
    DWORD got = 0;
    if (!::ReadFile(file, buffer + length, want, &got, nullptr)) {
      const DWORD code = ::GetLastError();
      // The writer of a pipe closing its end is the end of the data, not an error.
      if (code == ERROR_BROKEN_PIPE) break;
      arena.release(buffer, capacity);
      return IoError::from_os(static_cast<int>(code));
    }
    if (got == 0) break;
    lf_count += text::count_lf({buffer + length, got});
    length += got;
  }
  arena.resize(buffer, capacity, length);
  *content = FileContent(&arena, buffer, length, lf_count);
  return std::nullopt;
}

class Win32FileSystem final : public FileSystem {
 public:
  std::optional<IoError> entry_type(const std::filesystem::path& path, EntryType* type) override {
    const std::wstring name = win32_path(path);
    // The attributes of the entry itself: GetFileAttributesW does not follow a link.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    DWORD tag = 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // Only a search result carries the reparse tag.
      WIN32_FIND_DATAW data;
      const HANDLE find = find_first(name, &data);
      if (find == INVALID_HANDLE_VALUE) return last_error();
      ::FindClose(find);
      tag = data.dwReserved0;
    }
    *type = entry_type_from_attributes(attributes, tag);
    return std::nullopt;
  }

  std::optional<IoError> open_directory(const std::filesystem::path& path,
                                        std::unique_ptr<DirectoryListing>* listing) override {
    const std::wstring dir = win32_path(path);
    WIN32_FIND_DATAW first;
    const HANDLE find = find_first(joined(dir, L"*"), &first);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      // A drive's root directory lists no "." or "..": when it is empty the
      // search finds nothing at all, which is an empty listing, not an error.
      const DWORD attributes = ::GetFileAttributesW(dir.c_str());
      if (code == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *listing = std::make_unique<Win32DirectoryListing>();
        return std::nullopt;
      }
      return IoError::from_os(static_cast<int>(code));
    }
    *listing = std::make_unique<Win32DirectoryListing>(find, first);
    return std::nullopt;
  }

  std::optional<IoError> read_file(const std::filesystem::path& path,
                                   FileContent* content) override {
    UniqueHandle file(::CreateFileW(win32_path(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return last_error();
    return read_all(file.get(), arena_, content);
  }

  bool exists(const std::filesystem::path& path) override {
    const std::wstring name = win32_path(path);
    // Opening without any access right reads metadata only and follows links,
    // as the existence test must; backup semantics allow directories.
    UniqueHandle handle(::CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.valid()) return true;
    // A file that another process holds without sharing still exists.
    return ::GetLastError() == ERROR_SHARING_VIOLATION &&
           ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::optional<IoError> create_file(const std::filesystem::path& path,
                                     std::unique_ptr<WritableFile>* file) override {
    // OPEN_ALWAYS and an explicit truncation rather than CREATE_ALWAYS, which
    // refuses an existing file that carries the hidden or system attribute.
    UniqueHandle handle(::CreateFileW(win32_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return last_error();
    if (::GetLastError() == ERROR_ALREADY_EXISTS && !::SetEndOfFile(handle.get())) {
      return last_error();
    }
    *file = std::make_unique<Win32WritableFile>(std::move(handle));
    return std::nullopt;
  }

 private:
  ContentArena arena_;
};

}  // namespace

FileSystem& real_file_system() {
  static Win32FileSystem file_system;
  return file_system;
}

}  // namespace converter::platform
