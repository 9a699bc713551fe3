/*
 * Puts a fixed header and a record description in front of the given data, and makes numbered data
 * lines to use as that data.
 */
#include "testing/monthly_lodas.h"

namespace converter::testing {

std::string monthly_lodas(const std::string& client, const std::string& data,
                          const std::string& description) {
  return "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=29098\r\nMandantenNr=" + client +
         "\r\nFeldtrennzeichen=;\r\nKommentarzeichen=*\r\n* B\xE4"
         "ckerei\r\n\r\n[Satzbeschreibung]\r\n" +
         description + "\r\n\r\n[Bewegungsdaten]\r\n" + data;
}

std::string monthly_lines(const std::string& period, int count) {
  std::string data;
  for (int i = 0; i < count; ++i) {
    // The zeros are a fixed prefix, not padding: i = 10 gives 000010.
    data += "10;" + period + ";0000" + std::to_string(i) + ";100;\r\n";
  }
  return data;
}

}  // namespace converter::testing
