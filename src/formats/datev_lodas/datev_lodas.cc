#include "formats/datev_lodas/datev_lodas.h"

#include <new>

#include "logging/log.h"

namespace converter::formats::datev_lodas {

FormatResult DatevLodas::parse_file(ByteSource& source, std::string_view path) {
  // Running out of memory for this file (its buffer, the key's copy, the
  // group's list) is this file's error; the store stays as it was.
  try {
    return parse_one_file(source, path);
  } catch (const std::bad_alloc&) {
    return FormatError::io_error(platform::IoError::out_of_memory());
  }
}

FormatResult DatevLodas::write_files() {
  // A lack of memory while writing ends the run with its report, not an abort.
  try {
    if (auto error = write_all_groups()) return error;
    // Last, where it is seen: the summaries hold these files' lines twice.
    if (same_data_.copies() > 0) {
      LOG_WARN("converter::formats::datev_lodas", "Attention: ", same_data_.copies(),
               " file(s) with the same data as an earlier file; their entries are merged twice");
    }
    if (repeated_exports_.files() > 0) {
      LOG_WARN("converter::formats::datev_lodas", "Attention: ", repeated_exports_.files(),
               " file(s) repeat most movement lines of an earlier file; such entries are merged "
               "twice");
    }
    if (line_faults_.files() > 0) {
      LOG_WARN("converter::formats::datev_lodas", "Attention: ", line_faults_.files(),
               " file(s) with lines that LODAS would refuse or misread");
    }
    for (const std::string& record : periods_.records()) {
      LOG_WARN("converter::formats::datev_lodas", record);
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return FormatError::io_error(platform::IoError::out_of_memory());
  }
}

}  // namespace converter::formats::datev_lodas
