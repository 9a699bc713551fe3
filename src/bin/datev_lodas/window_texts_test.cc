// The texts a clerk reads in the window: German first, each German line free
// of English, counts with the word that goes with them.

#include "bin/datev_lodas/window_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datev_lodas/datev_lodas.h"
#include "testing/fake_file_system.h"
#include "testing/lodas_file.h"

namespace converter::bin {
namespace {

using formats::datev_lodas::Periods;
using formats::datev_lodas::SameData;

/// A file handed to the parser in one piece.
class WholeSource final : public formats::ByteSource {
 public:
  // Takes the content over, so the views handed out by next() do not depend on the caller's
  // string. They do depend on this object, which must outlive their use.
  explicit WholeSource(std::string content) : content_(std::move(content)) {}
  // The first call gives the whole content and each later call an empty piece. The returned
  // nullopt stands for no error, so a read from this source cannot fail.
  std::optional<platform::IoError> next(std::string_view* piece) override {
    *piece = done_ ? std::string_view() : std::string_view(content_);
    done_ = true;
    return std::nullopt;
  }

 private:
  std::string content_;
  bool done_ = false;
};

/// `copies` files with the data of k0.csv, named k1.csv, k2.csv, ...
SameData with_copies(int copies) {
  // The files are all added under the same two numbers and with the same fingerprint, so they
  // differ only in their path.
  SameData same_data(7);
  auto data = same_data.fingerprint();
  data.feed("10;1;\r\n");
  // Runs up to and including `copies`, because k0.csv is the original: 0 adds just that file and
  // no copy, 3 adds k0.csv to k3.csv and so three copies.
  for (int i = 0; i <= copies; ++i) {
    (void)same_data.add("1", "2", data, "k" + std::to_string(i) + ".csv");
  }
  return same_data;
}

// The line feeds are dropped. A last line without one is still returned, which matters because a
// notice ends that way, and a closing line feed adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The German lines of each part: from its "Achtung" line to the English one.
std::vector<std::string> german_lines(const std::string& notice) {
  // Walks the notice with a switch that the two headings turn on and off. Lines before the first
  // "Achtung:" are left out, and so are the closing request for Enter and its English, as they
  // follow the last "Attention:".
  std::vector<std::string> german;
  bool in_german = false;
  for (const std::string& line : lines_of(notice)) {
    if (line.starts_with("Achtung:")) in_german = true;
    if (line.starts_with("Attention:")) in_german = false;
    if (in_german) german.push_back(line);
  }
  return german;
}

/// Fails for any German line of `notice` with an English word in it, and for
/// a part whose English comes first.
void expect_german_first_and_pure(const std::string& notice) {
  const std::vector<std::string> german = german_lines(notice);
  // Without this check a notice with no German heading would pass, since the loop below would have
  // nothing to look at.
  EXPECT_FALSE(german.empty()) << notice;
  for (const std::string& line : german) {
    // The word "and" is searched with its spaces because "Mandantennummer" contains those letters.
    // File names appear in the German lines too, so test paths must not contain any of these
    // words.
    for (const char* english : {" and ", "more", "entries", "entry", "file", "same as", "repeats",
                                "accounting", "(s)", " / "}) {
      EXPECT_EQ(line.find(english), std::string::npos) << "\"" << english << "\" in: " << line;
    }
  }
  // Compares the first heading of each language, which settles the order for the first part of the
  // notice.
  const std::size_t achtung = notice.find("Achtung:");
  const std::size_t attention = notice.find("Attention:");
  ASSERT_NE(achtung, std::string::npos) << notice;
  EXPECT_LT(achtung, attention) << notice;
}

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(EndOfRunNoticeTest, NothingToSayIsNoNotice) {
  // One file without a copy, no periods and no findings: the result must be entirely empty,
  // without even the request for Enter.
  EXPECT_EQ(end_of_run_notice(with_copies(0), Periods{}, NoticeFindings{}), "");
}

TEST(EndOfRunNoticeTest, CopiesInTheRightNumber) {
  // Each case lists texts that must appear and texts that must not. One copy checks the singular,
  // three the plural with every file named, six a remainder of 1 and eight a remainder of 3, since
  // five are named.
  const struct {
    int copies;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  } cases[] = {
      {1,
       {"Achtung: 1 Datei enthält dieselben Bewegungsdaten",
        "Attention: 1 file holds the same movement data as a file read before it",
        "    k1.csv: wie k0.csv\n", "    k1.csv: same as k0.csv\n"},
       {"weitere", "more file"}},
      {3,
       {"Achtung: 3 Dateien enthalten dieselben Bewegungsdaten",
        "Attention: 3 files hold the same movement data as files read before them",
        "    k3.csv: wie k0.csv\n", "    k3.csv: same as k0.csv\n"},
       {"weitere", "more file"}},
      // Five named in each language, the rest counted.
      {6,
       {"    k5.csv: wie k0.csv\n", "    und 1 weitere Datei\n", "    and 1 more file\n"},
       {"k6.csv: wie"}},
      {8, {"    und 3 weitere Dateien\n", "    and 3 more files\n"}, {"k6.csv: wie"}},
  };
  for (const auto& c : cases) {
    // Adds the number of copies to each failure message, as the checks below are the same for all
    // cases.
    SCOPED_TRACE(c.copies);
    const std::string notice = end_of_run_notice(with_copies(c.copies), Periods{}, {});
    for (const auto& text : c.shown) EXPECT_TRUE(has(notice, text)) << text << "\n" << notice;
    for (const auto& text : c.not_shown) EXPECT_FALSE(has(notice, text)) << text << "\n" << notice;
    // What to do, right for any number of copies, and that they are not to be imported yet.
    EXPECT_TRUE(has(notice, "nur eine im Ordner lassen, die übrigen herausnehmen")) << notice;
    EXPECT_TRUE(has(notice, "keep one in the folder and take the others out")) << notice;
    EXPECT_TRUE(has(notice, "erst dann importieren")) << notice;
    EXPECT_TRUE(has(notice, "ist nichts zu tun")) << notice;
    // The request for Enter must be the very end, with nothing after it, not even a line feed.
    EXPECT_TRUE(notice.ends_with(press_enter())) << notice;
    expect_german_first_and_pure(notice);
  }
}

// Gets its periods from the real parser instead of building them by hand, so these tests also
// cover how entries and files are counted per month.
class PeriodsNoticeTest : public ::testing::Test {
 protected:
  // `path` is the name that the notice will show. The source lives until parse_file has returned,
  // as its views require.
  void parse(const std::string& path, const std::string& client, const std::string& data) {
    WholeSource source(testing::monthly_lodas(client, data));
    // A value here would be an error from the parser. The assertion ends only this helper, not the
    // test that called it.
    ASSERT_FALSE(lodas_.parse_file(source, path).has_value()) << path;
  }

  // Declared before the converter, which is constructed with it: members are built in the order of
  // declaration and destroyed in reverse.
  testing::InMemoryFileSystem fs_;
  formats::datev_lodas::DatevLodas lodas_{fs_};
};

TEST_F(PeriodsNoticeTest, MonthsWithTheirEntriesAndFiles) {
  using testing::monthly_lines;
  // November in five files (more than are named), October in one line, September in two files.
  for (int i = 1; i <= 5; ++i) {
    // Five files with 2 entries each make the 10 entries expected below. The notice names the
    // first three files and counts the other 2.
    parse("nov" + std::to_string(i) + ".csv", "12345", monthly_lines("01/11/2026", 2));
  }
  // A single entry in a single file checks the singular "1 Eintrag" and a name without any
  // separator. The path also shows that the subfolder is kept.
  parse("alt/okt.csv", "12345", monthly_lines("01/10/2026", 1));
  // Two files that are both named, so the German line joins them with "und" and no count follows.
  parse("sep1.csv", "12345", monthly_lines("01/09/2026", 1));
  parse("sep2.csv", "12345", monthly_lines("01/09/2026", 1));
  // One month only: no part of the notice.
  parse("other.csv", "777", monthly_lines("01/11/2026", 3));
  // No copies and no findings, so the accounting months are the only part and the German check
  // below sees just their text.
  const std::string notice = end_of_run_notice(with_copies(0), lodas_.periods(), {});
  for (const char* text : {
           "Achtung: Beraternummer 29098, Mandantennummer 12345: Bewegungsdaten aus mehreren "
           "Abrechnungsmonaten.\n",
           "    01/11/2026: 10 Einträge aus nov1.csv, nov2.csv, nov3.csv und 2 weiteren Dateien\n",
           "    01/10/2026: 1 Eintrag aus alt/okt.csv\n",
           "    01/09/2026: 2 Einträge aus sep1.csv und sep2.csv\n",
           "Attention: Beraternummer 29098, Mandantennummer 12345: movement data of several "
           "accounting months.\n",
           "    01/11/2026: 10 entries from nov1.csv, nov2.csv, nov3.csv and 2 more files\n",
           "    01/10/2026: 1 entry from alt/okt.csv\n",
           "    01/09/2026: 2 entries from sep1.csv and sep2.csv\n",
           "Liegen noch Dateien des Vormonats im Ordner, diese herausnehmen",
           "If last month's files are still in the folder, take them out",
       }) {
    EXPECT_TRUE(has(notice, text)) << text << "\n" << notice;
  }
  // The other client has a single month, so periods_text skips it and its number must not turn up
  // in either language.
  EXPECT_FALSE(has(notice, "777")) << notice;
  expect_german_first_and_pure(notice);
}

TEST(EndOfRunNoticeTest, RepeatedExportsAndRefusedLinesInOneNoticeWithTheCopies) {
  // One finding of each kind, together with one copy, so that three parts meet in one notice and
  // each uses its singular wording.
  NoticeFindings one;
  one.repeated_exports = 1;
  one.repeated_listed = {{"neu.csv", "alt.csv"}};
  one.refused_files = 1;
  one.refused_listed = {"utf8.csv"};
  const std::string single = end_of_run_notice(with_copies(1), Periods{}, one);
  for (const char* text : {
           "Achtung: 1 Datei wiederholt die meisten Bewegungszeilen einer früheren Datei: wohl "
           "ein zweiter Export",
           "    neu.csv: wiederholt alt.csv\n",
           "Attention: 1 file repeats most movement lines of an earlier file: likely a second "
           "export",
           "    neu.csv: repeats alt.csv\n",
           "Den neueren Export behalten, den älteren aus dem Ordner nehmen",
           "Keep the newer export, move the older one out of the folder",
           "Achtung: 1 Datei mit Zeilen, die LODAS ablehnen oder falsch lesen würde:\n"
           "    utf8.csv\n",
           "Attention: 1 file with lines that LODAS would refuse or misread:\n    utf8.csv\n",
           "die Zusammenfassung, die sie enthält, nicht importieren",
           "do not import the summary that holds it",
       }) {
    EXPECT_TRUE(has(single, text)) << text << "\n" << single;
  }
  // One notice, one line asking for Enter, the copies first.
  EXPECT_EQ(single.find(press_enter()), single.rfind(press_enter()));
  // "wiederholt" does not occur in the text about copies, so its first place marks the start of
  // the second part.
  EXPECT_LT(single.find("dieselben Bewegungsdaten"), single.find("wiederholt"));
  expect_german_first_and_pure(single);

  NoticeFindings many;
  // Larger than the list filled below, as when only the first files are kept by name. The five
  // named files leave 2 to be counted from this total; counting from the list of 6 would leave 1.
  many.repeated_exports = 7;
  for (int i = 0; i < 6; ++i) {
    many.repeated_listed.push_back({"n" + std::to_string(i) + ".csv", "a.csv"});
  }
  many.refused_files = 2;
  many.refused_listed = {"x.csv", "y.csv"};
  // No copy this time, so the notice has to start with the repeated exports.
  const std::string several = end_of_run_notice(with_copies(0), Periods{}, many);
  for (const char* text : {
           "Achtung: 7 Dateien wiederholen die meisten Bewegungszeilen einer früheren Datei: "
           "wohl zweite Exporte",
           "Attention: 7 files repeat most movement lines of an earlier file: likely second "
           "exports",
           "    n4.csv: wiederholt a.csv\n    und 2 weitere Dateien\n",
           "    n4.csv: repeats a.csv\n    and 2 more files\n",
           "Achtung: 2 Dateien mit Zeilen",
           "Attention: 2 files with lines",
           "die Zusammenfassungen, die sie enthalten, nicht importieren",
       }) {
    EXPECT_TRUE(has(several, text)) << text << "\n" << several;
  }
  // n5.csv is in the list but comes sixth, so it must be covered by the count only.
  EXPECT_FALSE(has(several, "n5.csv")) << several;
  EXPECT_FALSE(has(several, "dieselben Bewegungsdaten")) << several;
  expect_german_first_and_pure(several);
}

TEST(StartQuestionTest, ShowsTheFolderAndHowToStartOrCancel) {
  // The backslashes are doubled only in the source; the folder must come out with single ones,
  // exactly as it was passed in.
  const std::string question = start_question("C:\\Users\\Anna\\Desktop");
  const std::vector<std::string> lines = lines_of(question);
  // The folder in each language, on a line of its own.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "    C:\\Users\\Anna\\Desktop"), 2) << question;
  EXPECT_TRUE(has(question,
                  "Dann die Eingabetaste drücken. Sonst das Fenster schließen: dann "
                  "wird nichts gelesen und nichts geschrieben."))
      << question;
  EXPECT_TRUE(has(question,
                  "Then press Enter. Otherwise close the window: nothing is read or "
                  "written then."))
      << question;
  // The German request must come first. The English one is searched as "press Enter", in lower
  // case, as it stands within its sentence.
  EXPECT_LT(question.find("Eingabetaste"), question.find("press Enter"));
}

TEST(RefusalTest, SeveralArgumentsNameTheLikelyCause) {
  // Three is the number given, and it must open both the German and the English sentence.
  const std::string message = too_many_arguments_message(3);
  EXPECT_TRUE(has(message, "3 Dateien oder Ordner auf einmal: wohl Dateien statt ihres Ordners"))
      << message;
  EXPECT_TRUE(has(message,
                  "3 files or folders at once: most likely files were dragged onto the "
                  "program instead of their folder."))
      << message;
  // The German help line belongs to the German half, so it has to stand before the English
  // sentence and not at the end of the message.
  EXPECT_LT(message.find("Hilfe:"), message.find("3 files"));
}

}  // namespace
}  // namespace converter::bin
