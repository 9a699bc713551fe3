#include "bin/datev_lodas/window_texts.h"

namespace converter::bin {

std::string_view press_enter() {
  return "Eingabetaste drücken, um das Fenster zu schließen / Press Enter to close this window";
}

std::string same_data_notice(const formats::datev_lodas::SameData& same_data) {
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
  return notice + std::string(press_enter());
}

}  // namespace converter::bin
