#ifndef CONVERTER_TESTING_DEEP_TREE_H_
#define CONVERTER_TESTING_DEEP_TREE_H_

#include <cstddef>
#include <filesystem>
#include <string>

namespace converter::testing {

/// Creates `depth` nested directories, each called `name`, below `base`, one
/// mkdirat() per level so that the total length may exceed PATH_MAX. Returns the
/// relative path "name/name/.../name" of the deepest one. Throws on failure.
std::string make_deep_directories(const std::filesystem::path& base, const std::string& name,
                                  std::size_t depth);

/// Writes `bytes` to the file `relative` below `base`, where `relative` may be
/// longer than PATH_MAX. Throws on failure.
void write_deep_file(const std::filesystem::path& base, const std::string& relative,
                     const std::string& bytes);

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_DEEP_TREE_H_
