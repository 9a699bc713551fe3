#include <cerrno>

namespace converter::formats::datev_lodas {

// Opening a directory for writing fails with EISDIR.
int directory_in_place_of_summary_code() { return EISDIR; }

}  // namespace converter::formats::datev_lodas
