/*
 * Builds the bilingual console texts as strings; printing them and waiting for Enter are left to
 * the caller. The end-of-run notice is put together from up to four parts, each of which fills a
 * German and an English string side by side and returns them joined, German in front. Lists of
 * files go through shared helpers that name a few and count the rest, so both languages show the
 * same names and numbers. Parts begin with a blank line and end with a line feed, which lets them
 * be strung together without separators. The command-line refusals share the quoting of the
 * argument and, but for one, a closing help line in each language.
 */
#include "bin/datev_lodas/window_texts.h"

#include <algorithm>
#include <string>

namespace converter::bin {

// The view points at a string literal, so it stays valid for the whole run. There is no line feed
// after the last line, unlike in the refusals below; code that puts text after it has to add one.
std::string_view press_enter() {
  return "Eingabetaste drücken, um das Fenster zu schließen.\n"
         "Press Enter to close this window.";
}

// The same indented folder line is put into both languages, so a change to its form shows in both.
// The text ends without a line feed.
std::string start_question(std::string_view folder) {
  // Ends with its own line feed because the sentence after it has to start on a new line, while
  // the literal in front of it already ends with one.
  const std::string shown = "    " + std::string(folder) + "\n";
  // Adjacent literals are joined before any + is applied, so each language is one literal before
  // the folder line and one after it. A + between two bare literals would not compile.
  return "Das Programm fasst die LODAS-Dateien in diesem Ordner und allen seinen Unterordnern "
         "zusammen:\n" +
         shown +
         "Ist das der Ordner des Monats? Dann die Eingabetaste drücken. Sonst das Fenster "
         "schließen: dann wird nichts gelesen und nichts geschrieben.\n"
         "Ohne diese Frage: den Monatsordner auf das Programm ziehen.\n"
         "\n"
         "The program merges the LODAS files in this folder and all its subfolders:\n" +
         shown +
         "Is this the month's folder? Then press Enter. Otherwise close the window: nothing is "
         "read or written then.\n"
         "Without this question: drag the month's folder onto the program.";
}

namespace {

/// Files and clients named in the window, in each language; the log names them all.
constexpr std::size_t kShown = 5;

/// "1 Datei", "2 Dateien": a count with the word that goes with it.
std::string count_of(std::uint64_t count, std::string_view one, std::string_view many) {
  // Only exactly 1 takes the singular: 0 and 2 both give the plural word. Callers pass whole
  // phrases where the verb changes too, such as "Datei enthält" and "Dateien enthalten".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

/// The line under a list that names the first `shown` of `count` files.
std::string more_files(std::uint64_t count, std::size_t shown, bool german) {
  // This check also guards the subtraction below: the counts are unsigned, so a count smaller than
  // `shown` would wrap round to a huge number.
  if (count <= shown) return "";
  // For 8 files with 5 named this is 3, giving "und 3 weitere Dateien"; for 6 it is 1, giving "und
  // 1 weitere Datei".
  const std::uint64_t more = count - shown;
  return german ? "    und " + count_of(more, "weitere Datei", "weitere Dateien") + "\n"
                : "    and " + count_of(more, "more file", "more files") + "\n";
}

/// The first `shown` of `count` files, one line each in either language
/// (`line(i, german)`), and how many more there are.
template <typename Line>
void add_named(std::string* german, std::string* english, std::uint64_t count, std::size_t shown,
               Line line) {
  // `line` is called with each index below `shown`, once per language, so `shown` must not exceed
  // the length of the list that `line` reads. `count` may be larger than that list, since it only
  // feeds the closing line.
  for (std::size_t i = 0; i < shown; ++i) {
    *german += "    " + line(i, true) + "\n";
    *english += "    " + line(i, false) + "\n";
  }
  *german += more_files(count, shown, true);
  *english += more_files(count, shown, false);
}

// The part about files whose movement data equals that of an earlier file. The caller leaves it
// out when there are no copies; with none, the heading would still be built, with a count of 0.
std::string copies_text(const formats::datev_lodas::SameData& same_data) {
  const std::uint64_t copies = same_data.copies();
  const bool one = copies == 1;
  // Limited by both the list and kShown, since the list may hold fewer entries than there are
  // copies. What is not named is still counted, because add_named gets the full number of copies.
  const std::size_t shown = std::min(same_data.listed().size(), kShown);
  std::string german = "\nAchtung: " + count_of(copies, "Datei enthält", "Dateien enthalten") +
                       " dieselben Bewegungsdaten wie eine früher gelesene Datei; diese "
                       "Einträge stehen doppelt in der Zusammenfassung.\n";
  // English needs two forms for the rest of the sentence as well as for the verb: "1 file holds
  // the same movement data as a file read before it", but "3 files hold the same movement data as
  // files read before them". The German ending fits both.
  std::string english = "\nAttention: " + count_of(copies, "file holds", "files hold") +
                        (one ? " the same movement data as a file read before it"
                             : " the same movement data as files read before them") +
                        "; these entries are merged twice.\n";
  // The lambda refers to `same_data` and is used up before add_named returns. Each line gives the
  // later path first and then the earlier one, as in "k1.csv: wie k0.csv".
  add_named(&german, &english, copies, shown, [&](std::size_t i, bool in_german) {
    const auto& copy = same_data.listed()[i];
    return copy.path + (in_german ? ": wie " : ": same as ") + copy.earlier;
  });
  // The program cannot tell which of two files is the copy: it names the later one.
  german +=
      "Von Dateien mit denselben Daten nur eine im Ordner lassen, die übrigen herausnehmen, das "
      "Programm erneut starten und erst dann importieren. Welche die Kopie ist, weiß das "
      "Programm nicht; es nennt die später gelesene. Sollen die Daten wirklich mehrfach "
      "abgerechnet werden, ist nichts zu tun.\n";
  // Worded to fit any number of copies, so it needs no singular and plural form. A change to this
  // advice has to be made in the German text above as well.
  english +=
      "Of files with the same data keep one in the folder and take the others out, run the "
      "program again, and only then import. The program cannot tell which is the copy; it names "
      "the one it read later. If the data really is to be paid more than once, nothing needs to "
      "be done.\n";
  return german + english;
}

// Same build as copies_text, but the findings come as a total and a separate list of names. The
// wording stays at "likely", since repeating most lines of a file does not prove a second export.
std::string repeated_text(const NoticeFindings& findings) {
  const std::uint64_t files = findings.repeated_exports;
  const bool one = files == 1;
  // The total and the list may differ: with 7 files counted and 6 listed, 5 are named and the
  // closing line says 2 more, which is 7 less 5 and not 6 less 5.
  const std::size_t shown = std::min(findings.repeated_listed.size(), kShown);
  std::string german = "\nAchtung: " + count_of(files, "Datei wiederholt", "Dateien wiederholen") +
                       " die meisten Bewegungszeilen einer früheren Datei: " +
                       (one ? "wohl ein zweiter Export" : "wohl zweite Exporte") +
                       " derselben Einträge, die so doppelt in der Zusammenfassung stehen.\n";
  std::string english = "\nAttention: " + count_of(files, "file repeats", "files repeat") +
                        " most movement lines of an earlier file: " +
                        (one ? "likely a second export" : "likely second exports") +
                        " of the same entries, which are so merged twice.\n";
  add_named(&german, &english, files, shown, [&](std::size_t i, bool in_german) {
    const auto& repeated = findings.repeated_listed[i];
    return repeated.path + (in_german ? ": wiederholt " : ": repeats ") + repeated.earlier;
  });
  // Unlike the advice on copies, this one can say which file to take out, the older export. It
  // does not say which of the two named paths that is, because the lines above only give the order
  // of reading.
  german +=
      "Den neueren Export behalten, den älteren aus dem Ordner nehmen, das Programm erneut "
      "starten und erst dann importieren.\n";
  english +=
      "Keep the newer export, move the older one out of the folder, run the program again, and "
      "only then import.\n";
  return german + english;
}

// The part about files with lines that LODAS would not take as they are. It names files only and
// sends the reader to log.txt for the lines themselves.
std::string refused_text(const NoticeFindings& findings) {
  const std::uint64_t files = findings.refused_files;
  const bool one = files == 1;
  const std::size_t shown = std::min(findings.refused_listed.size(), kShown);
  std::string german = "\nAchtung: " + count_of(files, "Datei", "Dateien") +
                       " mit Zeilen, die LODAS ablehnen oder falsch lesen würde:\n";
  std::string english = "\nAttention: " + count_of(files, "file", "files") +
                        " with lines that LODAS would refuse or misread:\n";
  // A path reads the same in both languages, so the language flag is ignored here.
  add_named(&german, &english, files, shown,
            [&](std::size_t i, bool) { return findings.refused_listed[i]; });
  // Nearly every clause changes with the number of files, so whole sentences are chosen instead of
  // single words. Both variants, in both languages, have to be kept in step.
  german += one ? "Welche Zeilen, steht in log.txt unter der Datei. Wer die Datei exportiert "
                  "hat, muss sie korrigieren; bis dahin die Zusammenfassung, die sie enthält, "
                  "nicht importieren.\n"
                : "Welche Zeilen, steht in log.txt unter jeder Datei. Wer die Dateien "
                  "exportiert hat, muss sie korrigieren; bis dahin die Zusammenfassungen, die "
                  "sie enthalten, nicht importieren.\n";
  english += one ? "Which lines: log.txt, below the file. Whoever exported the file must correct "
                   "it; until then do not import the summary that holds it.\n"
                 : "Which lines: log.txt, below each file. Whoever exported the files must "
                   "correct them; until then do not import the summaries that hold them.\n";
  return german + english;
}

/// "<n> Einträge aus a.csv, b.csv und 2 weiteren Dateien" and its English.
std::string period_line(const formats::datev_lodas::Period& period, bool german) {
  // True when the period has more files than it keeps names for. It decides which separator comes
  // before the last name.
  const bool more = period.files > period.shown.size();
  std::string files;
  for (std::size_t i = 0; i < period.shown.size(); ++i) {
    // The last name takes "und" only when no count follows it. Two files give "sep1.csv und
    // sep2.csv"; five files with three names give "nov1.csv, nov2.csv, nov3.csv und 2 weiteren
    // Dateien", where the "und" belongs to the count.
    const bool last = i + 1 == period.shown.size() && !more;
    if (i > 0) files += last ? (german ? " und " : " and ") : ", ";
    files += period.shown[i];
  }
  if (more) {
    // A number that hides the flag of the same name inside this block. It is at least 1 here,
    // because the flag was true.
    const std::uint64_t more = period.files - period.shown.size();
    // The German words carry the dative ending "weiteren" that "aus" calls for, so more_files with
    // its "weitere" cannot be used here.
    files += german ? " und " + count_of(more, "weiteren Datei", "weiteren Dateien")
                    : " and " + count_of(more, "more file", "more files");
  }
  return "    " + period.text + ": " +
         (german ? count_of(period.entries, "Eintrag", "Einträge") + " aus "
                 : count_of(period.entries, "entry", "entries") + " from ") +
         files + "\n";
}

// The part about clients with data of more than one accounting month. It returns an empty string
// when there is none, so the caller can append it without a check.
std::string periods_text(const formats::datev_lodas::Periods& periods) {
  using formats::datev_lodas::Periods;
  std::string german;
  std::string english;
  std::size_t shown = 0;
  bool more = false;
  for (const auto& pair : periods.pairs()) {
    // A client with a single month is in order. Skipping it before the limit is tested keeps it
    // from using up one of the places or causing the line about more clients.
    if (pair.periods.size() < 2) continue;
    // Reached only by a further client with several months: with exactly five such clients the
    // flag stays false, and the sixth sets it and ends the loop.
    if (shown == kShown) {
      more = true;
      break;
    }
    ++shown;
    // The two field names stay German in the English heading too, so both headings share this
    // string.
    const std::string numbers =
        "Beraternummer " + pair.beraternummer + ", Mandantennummer " + pair.mandantennummer;
    german += "\nAchtung: " + numbers + ": Bewegungsdaten aus mehreren Abrechnungsmonaten.\n";
    english += "\nAttention: " + numbers + ": movement data of several accounting months.\n";
    // A second limit, on the months named per client, separate from kShown, which limits the
    // clients.
    const std::size_t listed = std::min(pair.periods.size(), Periods::kListed);
    for (std::size_t i = 0; i < listed; ++i) {
      german += period_line(pair.periods[i], true);
      english += period_line(pair.periods[i], false);
    }
    // Says only that there are more months, without a number, unlike the lists of files.
    if (pair.periods.size() > Periods::kListed) {
      german += "    und weitere Abrechnungsmonate\n";
      english += "    and more accounting months\n";
    }
  }
  if (shown == 0) return "";
  if (more) {
    german += "\nWeitere Mandanten: siehe log.txt.\n";
    english += "\nMore clients: see log.txt.\n";
  }
  // Added once after all the clients, not once for each. Its leading line feed sets it off from
  // the last list.
  german +=
      "\nEin Export gehört zu genau einem Abrechnungsmonat. Liegen noch Dateien des Vormonats im "
      "Ordner, diese herausnehmen, das Programm erneut starten und erst dann importieren. "
      "Korrekturen für einen früheren Monat, die bewusst mitgeschickt werden, dürfen bleiben.\n";
  english +=
      "\nOne export belongs to exactly one accounting month. If last month's files are still in "
      "the folder, take them out, run the program again, and only then import. Corrections for "
      "an earlier month that are meant to be sent along can stay.\n";
  return german + english;
}

}  // namespace

std::string end_of_run_notice(const formats::datev_lodas::SameData& same_data,
                              const formats::datev_lodas::Periods& periods,
                              const NoticeFindings& findings) {
  // The order of the parts is fixed here: copies, repeated exports, refused lines, accounting
  // months. A test relies on copies coming before repeated exports.
  std::string notice;
  if (same_data.copies() > 0) notice += copies_text(same_data);
  if (findings.repeated_exports > 0) notice += repeated_text(findings);
  if (findings.refused_files > 0) notice += refused_text(findings);
  notice += periods_text(periods);
  // Has to come before the closing lines are added; otherwise a run with nothing to report would
  // still return the request for Enter, and the result would not be empty.
  if (notice.empty()) return notice;
  // The last part already ends its line, so this line feed makes an empty line before the request.
  return notice + "\n" + std::string(press_enter());
}

namespace {

// Ends with a line feed because the refusals put their English half directly after it.
constexpr std::string_view kHelpGerman = "Hilfe: orvik_converter_datev_lodas --help\n";
constexpr std::string_view kHelpEnglish = "Help: orvik_converter_datev_lodas --help\n";

// The quotes show where the argument begins and ends, which matters for folder names with spaces.
// The text between them is passed on unchanged.
std::string quoted(std::string_view argument) { return "\"" + std::string(argument) + "\""; }

}  // namespace

// One block per language, with the same sections in the same order. The option column is aligned
// by hand with spaces, so a longer option name means moving the text beside it in both blocks.
std::string usage_text(std::string_view version) {
  return "orvik DATEV LODAS converter " + std::string(version) +
         "\n"
         "\n"
         "Fasst die LODAS-Importdateien (.csv, .txt) eines Ordners und seiner Unterordner\n"
         "zusammen: eine Datei Zusammenfassung_<BeraterNr>_<MandantenNr>.csv je Berater, Mandant\n"
         "und Dateikopf. Die LODAS-Dateien selbst bleiben unverändert.\n"
         "\n"
         "Aufruf:\n"
         "  orvik_converter_datev_lodas <Ordner>  fasst <Ordner> zusammen; so auch, wenn der\n"
         "                                        Ordner auf das Programm gezogen oder mit\n"
         "                                        \"Senden an\" an das Programm geschickt wird\n"
         "  orvik_converter_datev_lodas           fasst den Ordner zusammen, in dem das Programm\n"
         "                                        gestartet wird; nach einem Doppelklick fragt\n"
         "                                        es vorher\n"
         "  orvik_converter_datev_lodas --help    diese Hilfe (auch -h, /?)\n"
         "  orvik_converter_datev_lodas --version die Version\n"
         "\n"
         "Die Zusammenfassungen und das Protokoll log.txt entstehen in dem Ordner, der\n"
         "zusammengefasst wird; das Protokoll erscheint auch im Fenster.\n"
         "\n"
         "Exit-Status: 0 fertig; 1 Abbruch (Meldung im Fenster, Protokoll in log.txt);\n"
         "2 abgelehnt oder nicht gestartet (nichts gelesen, nichts geschrieben).\n"
         "\n"
         "Merges the LODAS import files (.csv, .txt) of a folder and its subfolders into one\n"
         "file Zusammenfassung_<BeraterNr>_<MandantenNr>.csv per adviser, client and file\n"
         "header. The LODAS files themselves stay unchanged.\n"
         "\n"
         "Usage:\n"
         "  orvik_converter_datev_lodas <folder>  merges <folder>; also when the folder is\n"
         "                                        dropped on the program or sent to it with\n"
         "                                        \"Send to\"\n"
         "  orvik_converter_datev_lodas           merges the folder the program is started in;\n"
         "                                        after a double-click it asks first\n"
         "  orvik_converter_datev_lodas --help    this help (also -h, /?)\n"
         "  orvik_converter_datev_lodas --version the version\n"
         "\n"
         "The summaries and the log file log.txt are written into the folder that is merged;\n"
         "the log is also shown in the window.\n"
         "\n"
         "Exit status: 0 done; 1 stopped (report in the window, log in log.txt);\n"
         "2 refused or not started (nothing read, nothing written).\n";
}

// Repeats the first line of usage_text; a change to the product line has to be made in both.
std::string version_line(std::string_view version) {
  return "orvik DATEV LODAS converter " + std::string(version) + "\n";
}

std::string unknown_option_message(std::string_view argument) {
  return "Unbekannte Option " + quoted(argument) +
         ". Erwartet wird ein Ordner mit LODAS-Dateien, --help oder --version.\n" +
         std::string(kHelpGerman) + "Unknown option " + quoted(argument) +
         ". Expected a folder holding LODAS files, --help or --version.\n" +
         std::string(kHelpEnglish);
}

// Both languages begin with the quoted argument, so the English sentence starts right after the
// line feed of the German help line.
std::string not_a_folder_message(std::string_view argument) {
  return quoted(argument) +
         " ist eine Datei, kein Ordner. Bitte den Ordner, der die LODAS-Dateien enthält, auf das "
         "Programm ziehen.\n" +
         std::string(kHelpGerman) + quoted(argument) +
         " is a file, not a folder. Drop the folder that holds the LODAS files onto the "
         "program.\n" +
         std::string(kHelpEnglish);
}

std::string missing_folder_message(std::string_view argument) {
  return "Den Ordner " + quoted(argument) +
         " gibt es nicht. Erwartet wird der Ordner, der die LODAS-Dateien enthält.\n" +
         std::string(kHelpGerman) + "The folder " + quoted(argument) +
         " does not exist. Expected the folder that holds the LODAS files.\n" +
         std::string(kHelpEnglish);
}

// Takes only the number of arguments and names none of them. The number opens the sentence in both
// languages, and the plural wording is fixed, so the text suits counts from 2 up.
std::string too_many_arguments_message(std::size_t count) {
  const std::string n = std::to_string(count);
  // Several names arrive when files are dragged instead of the folder that holds them.
  return n +
         " Dateien oder Ordner auf einmal: wohl Dateien statt ihres Ordners auf das Programm "
         "gezogen. Bitte nur den einen Ordner ziehen, der die LODAS-Dateien enthält. Es wurde "
         "nichts gelesen und nichts geschrieben.\n" +
         std::string(kHelpGerman) + n +
         " files or folders at once: most likely files were dragged onto the program instead of "
         "their folder. Drag only the one folder that holds the LODAS files. Nothing was read or "
         "written.\n" +
         std::string(kHelpEnglish);
}

// The one refusal without help lines. `reason` is put into both sentences as it comes, so its
// language does not follow the sentence around it.
std::string cannot_enter_folder_message(std::string_view argument, std::string_view reason) {
  return "Der Ordner " + quoted(argument) + " lässt sich nicht öffnen: " + std::string(reason) +
         "\nThe folder " + quoted(argument) + " cannot be opened: " + std::string(reason) + "\n";
}

}  // namespace converter::bin
