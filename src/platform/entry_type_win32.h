#ifndef CONVERTER_PLATFORM_ENTRY_TYPE_WIN32_H_
#define CONVERTER_PLATFORM_ENTRY_TYPE_WIN32_H_

#include <cstdint>

#include "platform/file_system.h"

namespace converter::platform {

/// The type of a Windows directory entry from its attribute bits and, for a
/// reparse point, its reparse tag. A reparse point whose tag is a name
/// surrogate (symbolic links, junctions) is a link and is never descended into;
/// any other reparse point (deduplicated or cloud files, for instance) counts
/// by its directory bit, like an ordinary entry.
EntryType entry_type_from_attributes(std::uint32_t attributes, std::uint32_t reparse_tag);

/// The type of an entry in a directory listing: as above, except that a folder
/// with both the hidden and the system attribute ($RECYCLE.BIN, System Volume
/// Information) is kOther, so that the walk does not enter it: a recycle bin
/// keeps deleted files under their old extensions. The start directory is not
/// listed, so a drive's root, which carries both attributes, is still walked.
EntryType listed_entry_type(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_ENTRY_TYPE_WIN32_H_
