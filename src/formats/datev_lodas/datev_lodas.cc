#include "formats/datev_lodas/datev_lodas.h"

#include <new>

namespace converter::formats::datev_lodas {

FormatResult DatevLodas::parse_file(ByteSource& source) {
  // Running out of memory for this file (its buffer, the key's copy, the
  // group's list) is this file's error; the store stays as it was.
  try {
    return parse_one_file(source);
  } catch (const std::bad_alloc&) {
    return FormatError::io_error(platform::IoError::out_of_memory());
  }
}

FormatResult DatevLodas::write_files() {
  // A lack of memory while writing ends the run with its report, not an abort.
  try {
    return write_all_groups();
  } catch (const std::bad_alloc&) {
    return FormatError::io_error(platform::IoError::out_of_memory());
  }
}

}  // namespace converter::formats::datev_lodas
