#include "bin/datev_lodas/window_texts.h"

#include <algorithm>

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

}  // namespace converter::bin
