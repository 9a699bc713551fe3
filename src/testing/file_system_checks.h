#ifndef CONVERTER_TESTING_FILE_SYSTEM_CHECKS_H_
#define CONVERTER_TESTING_FILE_SYSTEM_CHECKS_H_

// What the tests of the real file systems share: content that shows a
// misplaced or lost byte, and a directory's listing as a whole.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace converter::testing {

/// `size` bytes in which every value from 0 to 255 occurs and no short run
/// repeats at a power-of-two distance, so a shifted or dropped byte shows.
std::string pattern_bytes(std::size_t size);

/// Reads the whole file at `path` through open_for_reading into *content,
/// going on after short reads until a read returns nothing.
std::optional<platform::IoError> read_whole(platform::FileSystem& fs,
                                            const std::filesystem::path& path,
                                            std::string* content);

/// Every entry of the listing of `dir`, by name. Fails the test if the listing
/// cannot be opened or reports an error, or if it lists a name twice.
std::map<platform::NativeName, platform::EntryType> list_all(platform::FileSystem& fs,
                                                             const std::filesystem::path& dir);

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_FILE_SYSTEM_CHECKS_H_
