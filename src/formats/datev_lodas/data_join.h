#ifndef CONVERTER_FORMATS_DATEV_LODAS_DATA_JOIN_H_
#define CONVERTER_FORMATS_DATEV_LODAS_DATA_JOIN_H_

#include <string_view>

namespace converter::formats::datev_lodas {

/// The bytes that a summary file needs between the entry data `earlier` and
/// the entry data after it, so that the next file's first line starts a line
/// of its own inside a data section:
/// - a line break when `earlier` is not empty and does not end in LF;
/// - then the line "[Bewegungsdaten]" when `earlier` ends outside a data
///   section, that is when its last section line (a line that begins with "["
///   and ends with "]" apart from trailing blanks, tabs and CR) is another one,
///   such as notes after the data.
/// Line breaks follow `earlier`: LF when its last LF has no CR in front of it,
/// CR LF otherwise. Empty when nothing is needed. The view points to static
/// storage.
std::string_view separator_after(std::string_view earlier);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_DATA_JOIN_H_
