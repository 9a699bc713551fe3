/*
 * Builds whole LODAS files as strings. The other overloads fill in a LodasHeader and pass it to
 * the first lodas_file(), which alone fixes the order of the sections; monthly_lines() makes data
 * to go with monthly_lodas().
 */
#include "testing/lodas_file.h"

namespace converter::testing {

// general ends with its own CR LF, so the one added before [Satzbeschreibung] makes the blank
// line, even when general is empty.
std::string lodas_file(const LodasHeader& header, std::string_view data) {
  std::string file = "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=" + header.adviser +
                     "\r\nMandantenNr=" + header.client + "\r\n" + header.general +
                     "\r\n[Satzbeschreibung]\r\n" + header.description +
                     "\r\n\r\n[Bewegungsdaten]\r\n";
  file += data;
  return file;
}

std::string lodas_file(const std::string& adviser, const std::string& client,
                       const std::string& data, const std::string& more_general) {
  // The literal is split after \xE4 because the c that follows would be read as another hex digit.
  return lodas_file({adviser, client,
                     "Feldtrennzeichen=;\r\n* B\xE4"
                     "ckerei M\xFCller\r\n" +
                         more_general,
                     "10;u_lod_bwd_buchung_standard;pnr#bwd;"},
                    data);
}

std::string monthly_lodas(const std::string& client, const std::string& data,
                          const std::string& description) {
  return lodas_file({"29098", client,
                     "Feldtrennzeichen=;\r\nKommentarzeichen=*\r\n* B\xE4"
                     "ckerei\r\n",
                     description},
                    data);
}

// A count of 2 gives the numbers 00000 and 00001; 0 or less gives an empty string.
std::string monthly_lines(const std::string& period, int count) {
  std::string data;
  for (int i = 0; i < count; ++i) {
    data += "10;" + period + ";0000" + std::to_string(i) + ";100;\r\n";
  }
  return data;
}

}  // namespace converter::testing
