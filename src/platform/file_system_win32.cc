#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/entry_type_win32.h"
#include "platform/file_system.h"
#include "platform/file_system_win32.h"
#include "platform/held_file_win32.h"
#include "platform/win32_path_win32.h"

namespace converter::platform {
namespace {

// ReadFile and WriteFile take a DWORD count; a bound well below it also keeps
// single calls on network shares reasonable.
constexpr std::size_t kMaxIoChunk = std::size_t{1} << 30;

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
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

IoError last_error() { return IoError::from_os(static_cast<int>(::GetLastError())); }

/// Opens the existing entry at `name` into *handle, waiting for a program that
/// holds it for a moment. Returns the Windows error code, 0 on success.
std::uint32_t open_existing(const std::wstring& name, DWORD access, DWORD flags,
                            UniqueHandle* handle) {
  return retry_while_held(name, [&]() -> std::uint32_t {
    const HANDLE opened =
        ::CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    const DWORD code = ::GetLastError();
    handle->reset(opened);
    return opened == INVALID_HANDLE_VALUE ? code : 0;
  });
}

/// Writes every byte of every piece at the file pointer. Where `length` is
/// given, each write's bytes are added to it, also those before a failure.
std::optional<IoError> write_pieces(HANDLE file, std::span<const std::string_view> pieces,
                                    std::uint64_t* length) {
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const auto want = static_cast<DWORD>(std::min(piece.size(), kMaxIoChunk));
      DWORD written = 0;
      if (!::WriteFile(file, piece.data(), want, &written, nullptr)) return last_error();
      if (written == 0) return IoError::write_zero();
      piece.remove_prefix(written);
      if (length != nullptr) *length += written;
    }
  }
  return std::nullopt;
}

// Tries for a temporary name that is not taken yet; each try draws a new one.
constexpr int kTemporaryNameTries = 100;

// Rounds of removing what stands in the way of a new log file: another process
// could plant a new link each time; after this many the open's error counts.
constexpr int kReplaceTries = 4;

// The error for an entry that was swapped for a link after it was listed
// (ERROR_STOPPED_ON_SYMLINK, which not every SDK names).
constexpr DWORD kStoppedOnLink = 681;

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

  std::optional<IoError> close() override {
    if (!file_.valid()) return std::nullopt;
    if (!::CloseHandle(file_.release())) return last_error();
    return std::nullopt;
  }

  std::optional<IoError> write_all(std::span<const std::string_view> pieces) override {
    return write_pieces(file_.get(), pieces, nullptr);
  }

 private:
  UniqueHandle file_;
};

class Win32ReadableFile final : public ReadableFile {
 public:
  explicit Win32ReadableFile(UniqueHandle file) : file_(std::move(file)) {}

  std::optional<IoError> read_some(char* buffer, std::size_t size, std::size_t* got) override {
    DWORD read = 0;
    if (!::ReadFile(file_.get(), buffer, static_cast<DWORD>(std::min(size, kMaxIoChunk)), &read,
                    nullptr)) {
      const DWORD code = ::GetLastError();
      // The writer of a pipe closing its end is the end of the data, not an error.
      if (code != ERROR_BROKEN_PIPE) return IoError::from_os(static_cast<int>(code));
      read = 0;
    }
    *got = read;
    return std::nullopt;
  }

 private:
  UniqueHandle file_;
};

/// The attributes and reparse tag of an open handle's entry.
bool attributes_of(HANDLE handle, DWORD* attributes, DWORD* tag) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return false;
  }
  *attributes = info.FileAttributes;
  *tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
  return true;
}

/// Whether the entry at `name` itself is a link (symbolic link or junction);
/// *directory tells whether the link is a directory entry.
bool is_link_entry(const std::wstring& name, bool* directory) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return false;
  }
  WIN32_FIND_DATAW data;
  const HANDLE find = find_first(name, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  *directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return entry_type_from_attributes(attributes, data.dwReserved0) == EntryType::kLink;
}

/// Removes the entry at `name`; a link to a directory is removed as a directory
/// entry, which removes the link, never what it points to.
bool remove_entry(const std::wstring& name) {
  if (::DeleteFileW(name.c_str())) return true;
  const DWORD code = ::GetLastError();
  bool directory = false;
  if (is_link_entry(name, &directory) && directory) return ::RemoveDirectoryW(name.c_str()) != 0;
  ::SetLastError(code);
  return false;
}

/// Six letters or digits that differ between calls and processes.
std::wstring random_suffix() {
  static volatile LONG counter = 0;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint64_t x =
      (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
      static_cast<std::uint64_t>(now.QuadPart) ^
      (static_cast<std::uint64_t>(::InterlockedIncrement(&counter)) * 0x9E3779B97F4A7C15u);
  // splitmix64's finalizer spreads every input bit over the output.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  constexpr std::wstring_view kAlphabet = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kAlphabet[static_cast<std::size_t>(x % kAlphabet.size())];
    x /= kAlphabet.size();
  }
  return suffix;
}

/// Sets or clears the open file's delete-on-close disposition; the handle
/// needs DELETE access.
bool set_delete_on_close(HANDLE file, bool delete_on_close) {
  FILE_DISPOSITION_INFO info{static_cast<BOOLEAN>(delete_on_close ? TRUE : FALSE)};
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

/// A spool file under a temporary name. Marked delete-on-close, so that the
/// system removes it even when the process is killed (a closed console window,
/// TerminateProcess); publish clears the mark just before the close and rename.
/// On a file system that refuses the mark the destructor removes it by name, which
/// a killed run cannot do.
class Win32SpoolFile final : public SpoolFile {
 public:
  Win32SpoolFile(UniqueHandle file, std::wstring name, bool deletes_on_close)
      : file_(std::move(file)), name_(std::move(name)), deletes_on_close_(deletes_on_close) {}
  Win32SpoolFile(const Win32SpoolFile&) = delete;
  Win32SpoolFile& operator=(const Win32SpoolFile&) = delete;
  ~Win32SpoolFile() override {
    file_.reset(INVALID_HANDLE_VALUE);
    // A marked file went with its handle, and its name may be another's by now.
    if (!name_.empty() && !deletes_on_close_) ::DeleteFileW(name_.c_str());
  }

  std::optional<IoError> append(std::span<const std::string_view> pieces) override {
    // read_at moves the file pointer: every append starts at the end it keeps.
    if (auto error = seek(length_)) return error;
    return write_pieces(file_.get(), pieces, &length_);
  }

  std::optional<IoError> truncate(std::uint64_t size) override {
    if (auto error = seek(size)) return error;
    if (!::SetEndOfFile(file_.get())) return last_error();
    length_ = size;
    return std::nullopt;
  }

  std::optional<IoError> read_at(std::uint64_t offset, char* buffer, std::size_t size,
                                 std::size_t* got) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(file_.get(), buffer, static_cast<DWORD>(std::min(size, kMaxIoChunk)), &read,
                    &at)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_HANDLE_EOF) return IoError::from_os(static_cast<int>(code));
      read = 0;
    }
    *got = read;
    return std::nullopt;
  }

  std::optional<IoError> publish(const std::filesystem::path& target) override {
    // Unmarked first, or the close would delete the file that is to be renamed.
    if (deletes_on_close_) {
      if (!set_delete_on_close(file_.get(), false)) return last_error();
      deletes_on_close_ = false;
    }
    // Closed before the rename: some file systems report a failed write only now.
    if (!::CloseHandle(file_.release())) return last_error();
    // If the rename finally fails, the destructor removes the file by name.
    if (auto error = move_over(name_, win32_path(target))) return error;
    name_.clear();
    return std::nullopt;
  }

 private:
  std::optional<IoError> seek(std::uint64_t offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    if (::SetFilePointer(file_.get(), static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        ::GetLastError() != NO_ERROR) {
      return last_error();
    }
    return std::nullopt;
  }

  UniqueHandle file_;
  std::wstring name_;
  bool deletes_on_close_;
  std::uint64_t length_ = 0;
};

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
    return open_listing(path, false, listing);
  }

  std::optional<IoError> open_start_directory(const std::filesystem::path& path,
                                              std::unique_ptr<DirectoryListing>* listing) override {
    return open_listing(path, true, listing);
  }

  std::optional<IoError> open_listing(const std::filesystem::path& path, bool follow_link,
                                      std::unique_ptr<DirectoryListing>* listing) {
    const std::wstring dir = win32_path(path);
    // Held during the search, without delete sharing, so that the directory
    // cannot be swapped for a link between the check and the listing.
    UniqueHandle held;
    if (!follow_link) {
      held.reset(::CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!held.valid()) {
        // A missing directory reports as the listing itself would.
        const DWORD code = ::GetLastError();
        return IoError::from_os(
            static_cast<int>(code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code));
      }
      DWORD attributes = 0;
      DWORD tag = 0;
      if (!attributes_of(held.get(), &attributes, &tag)) return last_error();
      const EntryType type = entry_type_from_attributes(attributes, tag);
      if (type == EntryType::kLink) return IoError::from_os(static_cast<int>(kStoppedOnLink));
      if (type != EntryType::kDirectory) return IoError::from_os(ERROR_DIRECTORY);
    }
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

  std::optional<IoError> open_for_reading(const std::filesystem::path& path,
                                          std::unique_ptr<ReadableFile>* out) override {
    const std::wstring name = win32_path(path);
    // The entry itself is opened, never a link's target. An exporter still
    // writing the file, or a scanner looking at it, holds it for a moment.
    UniqueHandle file;
    if (const std::uint32_t code = open_existing(
            name, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, &file)) {
      return IoError::from_os(static_cast<int>(code));
    }
    DWORD attributes = 0;
    DWORD tag = 0;
    if (!attributes_of(file.get(), &attributes, &tag)) return last_error();
    const EntryType type = entry_type_from_attributes(attributes, tag);
    if (type == EntryType::kLink) return IoError::from_os(static_cast<int>(kStoppedOnLink));
    if (type == EntryType::kDirectory) return IoError::from_os(ERROR_ACCESS_DENIED);
    if (tag != 0) {
      // A reparse point that is no link (a deduplicated or cloud file) is read
      // through its file system filter, which only a normal open engages.
      if (const std::uint32_t code =
              open_existing(name, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, &file)) {
        return IoError::from_os(static_cast<int>(code));
      }
    }
    // A pipe or device in the file's place is never read from.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
      return IoError::from_os(ERROR_INVALID_PARAMETER);
    }
    *out = std::make_unique<Win32ReadableFile>(std::move(file));
    return std::nullopt;
  }

  std::optional<IoError> create_file(const std::filesystem::path& path,
                                     std::unique_ptr<WritableFile>* file) override {
    const std::wstring name = win32_path(path);
    for (int round = 0;; ++round) {
      bool directory = false;
      if (is_link_entry(name, &directory) && !remove_entry(name)) return last_error();
      // OPEN_ALWAYS and an explicit truncation rather than CREATE_ALWAYS, which
      // refuses an existing file that carries the hidden or system attribute.
      // Not truncated before the checks: another process may have put a link
      // or a hard link to someone's file here meanwhile.
      UniqueHandle handle(
          ::CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!handle.valid()) return last_error();
      const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(handle.get(), &info)) return last_error();
      DWORD attributes = 0;
      DWORD tag = 0;
      if (!attributes_of(handle.get(), &attributes, &tag)) return last_error();
      if (info.nNumberOfLinks > 1 ||
          entry_type_from_attributes(attributes, tag) != EntryType::kRegularFile ||
          ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        handle.reset(INVALID_HANDLE_VALUE);
        if (round >= kReplaceTries) return IoError::from_os(ERROR_ALREADY_EXISTS);
        if (!remove_entry(name)) return last_error();
        continue;
      }
      if (existed && !::SetEndOfFile(handle.get())) return last_error();
      *file = std::make_unique<Win32WritableFile>(std::move(handle));
      return std::nullopt;
    }
  }

  std::optional<IoError> check_replaceable(const std::filesystem::path& path) override {
    const std::wstring name = win32_path(path);
    bool directory = false;
    if (is_link_entry(name, &directory)) return std::nullopt;
    // The attribute decides, also where the system would let its owner write
    // anyway (Wine run by root): a clerk marks a summary read-only to keep it.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return IoError::from_os(ERROR_ACCESS_DENIED);
    }
    // Opening for writing without changing anything fails exactly where writing
    // in place would: a directory, the read-only attribute, a denying ACL.
    // A program that holds the file for a moment is waited for.
    UniqueHandle handle;
    const std::uint32_t code =
        open_existing(name, GENERIC_WRITE, FILE_FLAG_OPEN_REPARSE_POINT, &handle);
    if (code == 0 || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return std::nullopt;
    }
    return IoError::from_os(static_cast<int>(code));
  }

  // Handles are not limited as POSIX descriptors are; this keeps the system's
  // share of them modest.
  bool concurrent_reads() const override { return true; }
  std::size_t max_spool_files() override { return 1024; }

  std::optional<IoError> create_spool_file(std::string_view name_prefix,
                                           std::unique_ptr<SpoolFile>* file) override {
    // The prefix is ASCII: each byte is its UTF-16 unit.
    std::wstring prefix;
    for (const char c : name_prefix) prefix += static_cast<wchar_t>(static_cast<unsigned char>(c));
    for (int i = 0;; ++i) {
      std::wstring name = win32_path(prefix + L"." + random_suffix() + L".tmp");
      // DELETE access for the delete-on-close mark; the rename at publish needs
      // it as well.
      UniqueHandle handle(::CreateFileW(
          name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!handle.valid()) {
        const DWORD code = ::GetLastError();
        if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) &&
            i + 1 < kTemporaryNameTries) {
          continue;
        }
        return IoError::from_os(static_cast<int>(code));
      }
      // Without the mark (a file system that does not support it) the file is
      // still removed when destroyed, as long as the process lives.
      const bool marked = set_delete_on_close(handle.get(), true);
      *file = std::make_unique<Win32SpoolFile>(std::move(handle), std::move(name), marked);
      return std::nullopt;
    }
  }
};

}  // namespace

std::optional<IoError> move_over(const std::wstring& source, const std::wstring& target) {
  const std::uint32_t code = retry_while_held(target, [&]() -> std::uint32_t {
    // MoveFileExW replaces no directory entry, and a link to a directory is
    // one: that link is removed first (the link only, never its target).
    bool directory = false;
    if (is_link_entry(target, &directory) && directory && !::RemoveDirectoryW(target.c_str())) {
      return ::GetLastError();
    }
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return ::GetLastError();
    }
    return 0;
  });
  if (code != 0) return IoError::from_os(static_cast<int>(code));
  return std::nullopt;
}

FileSystem& real_file_system() {
  static Win32FileSystem file_system;
  return file_system;
}

}  // namespace converter::platform
