/*
 * Creates directories and files at paths longer than one system call accepts, by opening each
 * level relative to the descriptor of the one above. Each step opens the next directory before it
 * closes the current one, so at most two directory descriptors are open at once, whatever the
 * depth.
 */
#include "testing/deep_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace converter::testing {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int open_directory_fd(int at, const char* name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(std::string("openat ") + name);
  return fd;
}

}  // namespace

std::string make_deep_directories(const std::filesystem::path& base, const std::string& name,
                                  std::size_t depth) {
  int dir = open_directory_fd(AT_FDCWD, base.c_str());
  std::string relative;
  for (std::size_t level = 0; level < depth; ++level) {
    // An existing directory is taken as it is; an existing file of that name makes the openat()
    // below fail because of O_DIRECTORY.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
      ::close(dir);
      fail("mkdirat " + name);
    }
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    if (next < 0) fail("openat " + name);
    dir = next;
    // Depth 3 with the name d gives d/d/d; depth 0 gives an empty string.
    if (!relative.empty()) relative += '/';
    relative += name;
  }
  ::close(dir);
  return relative;
}

void write_deep_file(const std::filesystem::path& base, const std::string& relative,
                     const std::string& bytes) {
  int dir = open_directory_fd(AT_FDCWD, base.c_str());
  std::size_t start = 0;
  // For a/b/f the loop enters a and b and leaves start at f. An empty name, as from a leading
  // slash, makes openat() fail.
  for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos;
       start = slash + 1) {
    const std::string component = relative.substr(start, slash - start);
    const int next = ::openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    if (next < 0) fail("openat " + component);
    dir = next;
  }
  const std::string file_name = relative.substr(start);
  const int fd = ::openat(dir, file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ::close(dir);
  if (fd < 0) fail("create " + file_name);
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) fail("write " + file_name);
}

}  // namespace converter::testing
