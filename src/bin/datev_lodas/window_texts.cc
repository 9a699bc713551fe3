#include "bin/datev_lodas/window_texts.h"

#include <algorithm>
#include <string>

namespace converter::bin {

std::string_view press_enter() {
  return "Eingabetaste drücken, um das Fenster zu schließen / Press Enter to close this window";
}

namespace {

/// Clients named in the window; the log names them all.
constexpr std::size_t kPairsShown = 5;

std::string same_data_text(const formats::datev_lodas::SameData& same_data) {
  const std::string copies = std::to_string(same_data.copies());
  std::string notice =
      "\nAchtung: " + copies +
      " Datei(en) mit denselben Daten wie eine frühere Datei; ihre Einträge sind doppelt in der "
      "Zusammenfassung.\n"
      "Attention: " +
      copies +
      " file(s) with the same data as an earlier file; their entries are merged twice.\n\n";
  for (const auto& copy : same_data.listed()) {
    notice += "    " + copy.path + ": wie / same as " + copy.earlier + "\n";
  }
  if (same_data.copies() > same_data.listed().size()) notice += "    …\n";
  // The program cannot tell which of two files is the copy: it names the later one.
  notice +=
      "\nBitte je Paar eine der beiden Dateien aus dem Ordner nehmen, die, die nicht dazugehört, "
      "und das Programm erneut starten.\n"
      "Take one file of each pair out of the folder, the one that does not belong, and run the "
      "program again.\n";
  return notice;
}

std::string periods_text(const formats::datev_lodas::Periods& periods) {
  using formats::datev_lodas::Periods;
  std::string notice;
  std::size_t shown = 0;
  bool more = false;
  for (const auto& pair : periods.pairs()) {
    if (pair.periods.size() < 2) continue;
    if (shown == kPairsShown) {
      more = true;
      break;
    }
    ++shown;
    const std::string count = pair.periods.size() > Periods::kListed
                                  ? "mehr als / more than " + std::to_string(Periods::kListed)
                                  : std::to_string(pair.periods.size());
    notice += "\nAchtung: Beraternummer " + pair.beraternummer + ", Mandantennummer " +
              pair.mandantennummer + ": Einträge für mehrere Abrechnungsmonate.\n" +
              "Attention: Beraternummer " + pair.beraternummer + ", Mandantennummer " +
              pair.mandantennummer + ": entries for several accounting periods.\n" +
              "    Abrechnungsmonate / accounting periods: " + count + "\n";
    const std::size_t listed = std::min(pair.periods.size(), Periods::kListed);
    for (std::size_t i = 0; i < listed; ++i) {
      const auto& period = pair.periods[i];
      notice += "    " + period.text + " (" + std::to_string(period.entries) +
                " Einträge / entries): " + formats::datev_lodas::period_files_text(period) + "\n";
    }
  }
  if (shown == 0) return notice;
  if (more) notice += "\n    …\n";
  notice +=
      "\nLiegen hier noch Dateien des Vormonats, bitte aus dem Ordner nehmen und das Programm "
      "erneut starten. Korrekturen für einen früheren Monat, die dazugehören, können bleiben.\n"
      "If last month's files are still here, move them out of the folder and run the program "
      "again. Corrections for an earlier month that are meant to be there can stay.\n";
  return notice;
}

}  // namespace

std::string end_of_run_notice(const formats::datev_lodas::SameData& same_data,
                              const formats::datev_lodas::Periods& periods) {
  std::string notice;
  if (same_data.copies() > 0) notice += same_data_text(same_data);
  notice += periods_text(periods);
  if (notice.empty()) return notice;
  return notice + std::string(press_enter());
}

namespace {

constexpr std::string_view kHelpHint = "Hilfe / Help: orvik_converter_datev_lodas --help\n";

std::string quoted(std::string_view argument) { return "\"" + std::string(argument) + "\""; }

}  // namespace

std::string usage_text(std::string_view version) {
  return "orvik DATEV Lodas converter " + std::string(version) +
         "\n"
         "\n"
         "Fasst die DATEV-LODAS-Importdateien (.csv, .txt) eines Ordners und seiner Unterordner\n"
         "zusammen: eine Datei Zusammenfassung_<BeraterNr>_<MandantenNr>.csv je Berater, Mandant\n"
         "und Dateikopf. Die Eingabedateien bleiben unverändert.\n"
         "\n"
         "Aufruf:\n"
         "  orvik_converter_datev_lodas           wandelt den Ordner um, in dem das Programm\n"
         "                                        gestartet wird\n"
         "  orvik_converter_datev_lodas <Ordner>  wandelt <Ordner> um; so auch, wenn der Ordner\n"
         "                                        auf das Programm gezogen oder mit \"Senden an\"\n"
         "                                        an das Programm geschickt wird\n"
         "  orvik_converter_datev_lodas --help    diese Hilfe (auch -h, /?)\n"
         "  orvik_converter_datev_lodas --version die Version\n"
         "\n"
         "Die Zusammenfassungen und das Protokoll log.txt entstehen in dem umgewandelten Ordner;\n"
         "das Protokoll erscheint auch im Fenster.\n"
         "\n"
         "Rückgabewert: 0 fertig; 1 Fehler (Meldung im Fenster, Protokoll in log.txt);\n"
         "2 falscher Aufruf (nichts gelesen, nichts geschrieben).\n"
         "\n"
         "Merges the DATEV LODAS import files (.csv, .txt) of a folder and its subfolders into\n"
         "one file Zusammenfassung_<BeraterNr>_<MandantenNr>.csv per adviser, client and file\n"
         "header. The input files stay unchanged.\n"
         "\n"
         "Usage:\n"
         "  orvik_converter_datev_lodas           converts the folder the program is started in\n"
         "  orvik_converter_datev_lodas <folder>  converts <folder>; also when the folder is\n"
         "                                        dropped on the program or sent to it with\n"
         "                                        \"Send to\"\n"
         "  orvik_converter_datev_lodas --help    this help (also -h, /?)\n"
         "  orvik_converter_datev_lodas --version the version\n"
         "\n"
         "The summaries and the log file log.txt are written into the converted folder; the\n"
         "log is also shown in the window.\n"
         "\n"
         "Exit status: 0 done; 1 failure (report in the window, log in log.txt);\n"
         "2 wrong command line (nothing read, nothing written).\n";
}

std::string version_line(std::string_view version) {
  return "orvik DATEV Lodas converter " + std::string(version) + "\n";
}

std::string unknown_option_message(std::string_view argument) {
  return "Unbekannte Option " + quoted(argument) +
         ". Erwartet wird ein Ordner mit LODAS-Dateien, --help oder --version.\n"
         "Unknown option " +
         quoted(argument) + ". Expected a folder holding LODAS files, --help or --version.\n" +
         std::string(kHelpHint);
}

std::string not_a_folder_message(std::string_view argument) {
  return quoted(argument) +
         " ist eine Datei, kein Ordner. Bitte den Ordner, der die LODAS-Dateien enthält, auf das "
         "Programm ziehen.\n" +
         quoted(argument) +
         " is a file, not a folder. Drop the folder that holds the LODAS files onto the "
         "program.\n" +
         std::string(kHelpHint);
}

std::string missing_folder_message(std::string_view argument) {
  return "Den Ordner " + quoted(argument) +
         " gibt es nicht. Erwartet wird der Ordner, der die LODAS-Dateien enthält.\n"
         "The folder " +
         quoted(argument) + " does not exist. Expected the folder that holds the LODAS files.\n" +
         std::string(kHelpHint);
}

std::string too_many_arguments_message(std::size_t count) {
  const std::string n = std::to_string(count);
  return n +
         " Angaben, erwartet wird höchstens eine: der Ordner, der die LODAS-Dateien enthält. "
         "Bitte nur einen Ordner auf das Programm ziehen.\n" +
         n +
         " arguments, expected at most one: the folder that holds the LODAS files. Drop one "
         "folder at a time onto the program.\n" +
         std::string(kHelpHint);
}

std::string cannot_enter_folder_message(std::string_view argument, std::string_view reason) {
  return "Der Ordner " + quoted(argument) + " lässt sich nicht öffnen: " + std::string(reason) +
         "\nThe folder " + quoted(argument) + " cannot be opened: " + std::string(reason) + "\n";
}

}  // namespace converter::bin
