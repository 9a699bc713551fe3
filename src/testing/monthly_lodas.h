#ifndef CONVERTER_TESTING_MONTHLY_LODAS_H_
#define CONVERTER_TESTING_MONTHLY_LODAS_H_

// LODAS files whose data lines name their accounting month, for the tests of
// the check that warns about a client with several months.

#include <string>

namespace converter::testing {

/// A record description whose record 10 names the accounting month first.
inline constexpr const char* kMonthlyDescription =
    "10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;";

/// A file of adviser 29098 and `client`, with CR LF line breaks and a
/// Windows-1252 byte in its header, whose data is `data`.
std::string monthly_lodas(const std::string& client, const std::string& data,
                          const std::string& description = kMonthlyDescription);

/// `count` data lines of record 10 (as kMonthlyDescription lays it out) in
/// accounting month `period` ("dd/mm/yyyy").
std::string monthly_lines(const std::string& period, int count);

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_MONTHLY_LODAS_H_
