#ifndef CONVERTER_TESTING_TEMP_DIR_H_
#define CONVERTER_TESTING_TEMP_DIR_H_

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace converter::testing {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// Writes `bytes` to `relative` below the directory, creating parent directories.
  void write(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

/// Makes `dir` the working directory for the object's lifetime.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path previous_;
};

/// Reads a whole file as bytes; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

/// Every entry below `dir`, as its path relative to `dir` with '/' between
/// the names, and a '/' after the path of a directory; links are listed, not
/// followed. What a run left in a folder, to compare with what was there.
std::set<std::string> entries_below(const std::filesystem::path& dir);

/// The names in `dir` that end in ".tmp": spool files that a run left behind.
std::vector<std::string> tmp_files(const std::filesystem::path& dir);

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_TEMP_DIR_H_
