/*
 * Supplies test content and two readers that work through the platform::FileSystem interface.
 * read_whole() hands errors back to its caller, while list_all() reports them as test failures and
 * still returns the names gathered so far.
 */
#include "testing/file_system_checks.h"

#include <gtest/gtest.h>

#include <memory>

namespace converter::testing {

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Without i / 7 the bytes would repeat every 256. With it, byte 7 is 918 & 0xFF = 150 but byte
  // 263 is 34490 & 0xFF = 186.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

std::optional<platform::IoError> read_whole(platform::FileSystem& fs,
                                            const std::filesystem::path& path,
                                            std::string* content) {
  content->clear();
  std::unique_ptr<platform::ReadableFile> file;
  if (auto error = fs.open_for_reading(path, &file)) return error;
  constexpr std::size_t kStep = 64 * 1024;
  for (;;) {
    const std::size_t size = content->size();
    // Grows by a full step, then shrinks to what arrived: after a 10-byte read the next one starts
    // at size + 10.
    content->resize(size + kStep);
    std::size_t got = 0;
    if (auto error = file->read_some(content->data() + size, kStep, &got)) return error;
    content->resize(size + got);
    if (got == 0) return std::nullopt;
  }
}

std::map<platform::NativeName, platform::EntryType> list_all(platform::FileSystem& fs,
                                                             const std::filesystem::path& dir) {
  using platform::DirectoryListing;
  std::unique_ptr<DirectoryListing> listing;
  EXPECT_EQ(fs.open_directory(dir, &listing), std::nullopt);
  std::map<platform::NativeName, platform::EntryType> names;
  // EXPECT_EQ does not stop the function, so a failed open must leave here before listing is
  // dereferenced.
  if (!listing) return names;
  platform::ListedEntry entry;
  platform::IoError error = platform::IoError::write_zero();
  for (;;) {
    const auto result = listing->next(&entry, &error);
    if (result == DirectoryListing::Next::kEnd) break;
    EXPECT_EQ(result, DirectoryListing::Next::kEntry) << error.message();
    // Ends the loop after an error, which the EXPECT_EQ above only records.
    if (result != DirectoryListing::Next::kEntry) break;
    const bool added = names.emplace(entry.name, entry.type).second;
    if constexpr (sizeof(platform::NativeName::value_type) == 1) {
      EXPECT_TRUE(added) << "listed twice: " << entry.name;
    } else {
      EXPECT_TRUE(added) << "a name listed twice";
    }
  }
  return names;
}

}  // namespace converter::testing
