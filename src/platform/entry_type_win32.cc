/*
 * Classifies entries by bit tests on the given values alone, without system calls; the listing
 * variant takes the general result and changes only some directories.
 */
#include "platform/entry_type_win32.h"

namespace converter::platform {
namespace {

// The values of FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_REPARSE_POINT and the
// name-surrogate bit of a reparse tag (IsReparseTagNameSurrogate).
constexpr std::uint32_t kDirectoryBit = 0x10;
constexpr std::uint32_t kReparsePointBit = 0x400;
constexpr std::uint32_t kNameSurrogateBit = 0x20000000;
// FILE_ATTRIBUTE_HIDDEN and FILE_ATTRIBUTE_SYSTEM.
constexpr std::uint32_t kHiddenAndSystemBits = 0x2 | 0x4;

}  // namespace

EntryType entry_type_from_attributes(std::uint32_t attributes, std::uint32_t reparse_tag) {
  // Tested before the directory bit, so attributes 0x410 with tag bit 0x20000000 give kLink, not
  // kDirectory; without 0x400 the tag is ignored.
  if ((attributes & kReparsePointBit) != 0 && (reparse_tag & kNameSurrogateBit) != 0) {
    return EntryType::kLink;
  }
  return (attributes & kDirectoryBit) != 0 ? EntryType::kDirectory : EntryType::kRegularFile;
}

EntryType listed_entry_type(std::uint32_t attributes, std::uint32_t reparse_tag) {
  const EntryType type = entry_type_from_attributes(attributes, reparse_tag);
  // Both bits must be set: 0x16 becomes kOther, 0x12 stays kDirectory. Links and files pass
  // unchanged.
  if (type == EntryType::kDirectory &&
      (attributes & kHiddenAndSystemBits) == kHiddenAndSystemBits) {
    return EntryType::kOther;
  }
  return type;
}

}  // namespace converter::platform
