/*
 * Gives tests a fresh directory that is deleted with its TempDir, a change of working directory
 * that lasts for one scope, and helpers that return files and listings as plain values. The
 * destructors use the error_code overloads, because an exception leaving a destructor would end
 * the program; the constructors and write() throw instead.
 */
#include "testing/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace converter::testing {

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("orvik_test_" + std::to_string(random()) + std::to_string(random()));
    std::error_code error;
    // True only if this call made the directory; a name already taken gives false and leads to
    // another random name.
    if (std::filesystem::create_directory(candidate, error)) {
      // Resolves links in the temporary path, so that path_ can match what current_path() reports.
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests may leave directories without permissions behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // is_directory() follows links, so links are ruled out; otherwise the permissions of a target
    // outside the tree could change.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      // Comes before increment() enters the directory, so its contents can be reached too.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::remove_all(path_, error);
}

void TempDir::write(const std::filesystem::path& relative, std::string_view bytes) const {
  // An absolute path here would replace path_ instead of extending it.
  const auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
}

// Declare it after the TempDir it enters: Windows does not remove a directory that is a process's
// working directory.
ScopedCwd::ScopedCwd(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code error;
  std::filesystem::current_path(previous_, error);
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> entries_below(const std::filesystem::path& dir) {
  std::set<std::string> entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = std::filesystem::relative(item.path(), dir).generic_string();
    // A file b in directory a gives "a/" and "a/b"; a link to a directory gets no slash and is not
    // entered.
    entries.insert(item.is_directory() && !item.is_symlink() ? path + "/" : path);
  }
  return entries;
}

// Looks only at names directly in dir, in no particular order.
std::vector<std::string> tmp_files(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    std::string name = item.path().filename().string();
    if (name.ends_with(".tmp")) found.push_back(std::move(name));
  }
  return found;
}

}  // namespace converter::testing
