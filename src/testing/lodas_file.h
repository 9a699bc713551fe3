#ifndef CONVERTER_TESTING_LODAS_FILE_H_
#define CONVERTER_TESTING_LODAS_FILE_H_

// LODAS files for the unit and end-to-end tests, laid out as the exporting
// programs write them: CR LF line breaks, a blank line in front of each
// section, and Windows-1252 bytes in a header comment.

#include <string>
#include <string_view>

namespace converter::testing {

/// What a test chooses of a file's header.
struct LodasHeader {
  std::string adviser;
  std::string client;
  /// The lines of [Allgemein] after the two numbers, each with its CR LF.
  std::string general;
  /// The lines of [Satzbeschreibung], without the last one's CR LF.
  std::string description;
};

/// The file with `header` whose data, after the line "[Bewegungsdaten]", is `data`.
std::string lodas_file(const LodasHeader& header, std::string_view data);

/// The same with a plain header: ';' declared as the separator, a comment
/// line, then `more_general`; record 10 described with the Personalnummer as
/// its only field.
std::string lodas_file(const std::string& adviser, const std::string& client,
                       const std::string& data, const std::string& more_general = "");

/// A record description whose record 10 names the accounting month first.
inline constexpr const char* kMonthlyDescription =
    "10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;";

/// The same with the header of adviser 29098 and `client`, which declares ';'
/// and '*' as its signs, for the checks of the data's lines.
std::string monthly_lodas(const std::string& client, const std::string& data,
                          const std::string& description = kMonthlyDescription);

/// `count` data lines of record 10 (as kMonthlyDescription lays it out) in
/// accounting month `period` ("dd/mm/yyyy").
std::string monthly_lines(const std::string& period, int count);

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_LODAS_FILE_H_
