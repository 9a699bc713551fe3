#include "formats/datev_lodas/datev_lodas.h"

#include <new>

#include "formats/log_records.h"
#include "logging/log.h"

namespace converter::formats::datev_lodas {
namespace {

constexpr std::string_view kTarget = "converter::formats::datev_lodas";

}  // namespace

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
      LOG_WARN(kTarget, records::copies(same_data_.copies()));
    }
    if (repeated_exports_.files() > 0) {
      LOG_WARN(kTarget, records::repeated_exports(repeated_exports_.files()));
    }
    if (line_faults_.files() > 0) {
      LOG_WARN(kTarget, records::faulty_files(line_faults_.files()));
    }
    for (const std::string& record : periods_.records()) {
      LOG_WARN(kTarget, record);
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return FormatError::io_error(platform::IoError::out_of_memory());
  }
}

}  // namespace converter::formats::datev_lodas
