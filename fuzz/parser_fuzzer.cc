// libFuzzer target for the LODAS parser and writer. For arbitrary bytes it
// checks that the section searches never fail in any way the sanitizers see,
// that their result and line count equal those of deliberately naive reference
// searches written here, and that parse_file and write_files carry the bytes
// through: every summary, split at the bytes the writer put between two files'
// data, gives back each file's data unchanged and in order, no byte twice.
//
// The input's first byte is the size of the pieces in which parse_file reads
// each file (0: the whole file at once), so that a marker, its line break or a
// number split between two reads is fuzzed too. The rest is one file, and,
// when it holds the token "#FILE#", also a group of files: the part in front
// of the first token followed by each part after one, so that the files share
// a header and join in one summary.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datev_lodas/datev_lodas.h"
#include "formats/format_error.h"
#include "logging/log.h"
#include "testing/fake_file_system.h"
#include "text/lf_scan.h"

namespace {

using converter::formats::FormatError;
using converter::formats::datev_lodas::DatevLodas;
using converter::formats::datev_lodas::HashKey;
using converter::formats::datev_lodas::kMaxNumberDigits;
using converter::formats::datev_lodas::ParsedSections;
using Kind = FormatError::Kind;

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

constexpr std::string_view kMarker = "[Bewegungsdaten]";
constexpr std::string_view kFileToken = "#FILE#";
constexpr std::size_t kMaxFiles = 8;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_line_break(char c) { return c == '\r' || c == '\n'; }

/// Keeps the messages of the records, so that the counts in them can be checked.
/// Installed once: with a logger at level info the parser counts as it does in
/// the program.
class CapturingLogger : public converter::logging::Logger {
 public:
  void log(const converter::logging::Record& record) override {
    messages.emplace_back(record.message);
  }
  void flush() override {}
  std::vector<std::string> messages;
};

CapturingLogger& capture() {
  static CapturingLogger* logger = [] {
    auto* installed = new CapturingLogger;
    converter::logging::set_logger(installed);
    converter::logging::set_max_level(converter::logging::Level::kInfo);
    return installed;
  }();
  return *logger;
}

/// The reference for one number: the digit run after the first occurrence of
/// `key` that is directly followed by a digit. Tries every position in turn.
std::optional<std::string_view> reference_digits(std::string_view content, std::string_view key) {
  for (std::size_t at = 0; at + key.size() < content.size(); ++at) {
    if (content.substr(at, key.size()) != key || !is_digit(content[at + key.size()])) continue;
    std::size_t end = at + key.size();
    while (end < content.size() && is_digit(content[end])) ++end;
    return content.substr(at + key.size(), end - at - key.size());
  }
  return std::nullopt;
}

/// The reference for the data marker: the first marker directly followed by CR
/// or LF, and where the data starts after its CR/LF run.
struct ReferenceMarker {
  std::size_t at;
  std::size_t data_offset;
};

std::optional<ReferenceMarker> reference_marker(std::string_view content) {
  for (std::size_t at = 0; at + kMarker.size() < content.size(); ++at) {
    if (content.substr(at, kMarker.size()) != kMarker) continue;
    std::size_t end = at + kMarker.size();
    if (!is_line_break(content[end])) continue;
    while (end < content.size() && is_line_break(content[end])) ++end;
    return ReferenceMarker{at, end};
  }
  return std::nullopt;
}

/// The lines of `bytes`, split at LF, each without its LF; a last piece after
/// the last LF is a line when it is not empty.
std::vector<std::string_view> lines_of(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      lines.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

/// The last line of `bytes` that begins with "[" and ends with "]" once
/// trailing blanks, tabs and CR are taken off; nullopt if there is none.
std::optional<std::string_view> last_section_line(std::string_view bytes) {
  const std::vector<std::string_view> lines = lines_of(bytes);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string_view trimmed = *line;
    while (!trimmed.empty() &&
           (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\r')) {
      trimmed.remove_suffix(1);
    }
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') return *line;
  }
  return std::nullopt;
}

/// Whether a section line is the data marker: nothing after it but CR.
bool is_marker_line(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line == kMarker;
}

/// The reference for what goes between `earlier` and the next file's data.
std::string reference_separator(std::string_view earlier) {
  if (earlier.empty()) return "";
  const std::size_t last_lf = earlier.rfind('\n');
  const std::string line_break =
      last_lf == std::string_view::npos || (last_lf > 0 && earlier[last_lf - 1] == '\r') ? "\r\n"
                                                                                         : "\n";
  std::string separator;
  if (earlier.back() != '\n') separator += line_break;
  const auto section = last_section_line(earlier);
  if (section && !is_marker_line(*section)) separator += std::string(kMarker) + line_break;
  return separator;
}

/// What a parse of `content` must give: the first failing condition in the
/// order adviser number, client number, marker with a line break.
struct Expected {
  std::optional<Kind> error;
  std::string_view beraternummer;
  std::string_view mandantennummer;
  std::size_t marker_at = 0;
  std::size_t data_offset = 0;
  std::uint64_t lines = 0;
};

Expected expected_parse(std::string_view content) {
  Expected expected;
  const auto berater = reference_digits(content, "BeraterNr=");
  const auto mandant = reference_digits(content, "MandantenNr=");
  const auto marker = reference_marker(content);
  if (!berater) {
    expected.error = Kind::BeraternummerNotFound;
  } else if (!mandant) {
    expected.error = Kind::MandantennummerNotFound;
  } else if (!marker) {
    expected.error = Kind::BewegungsdatenNotFound;
  } else {
    expected = {std::nullopt,
                *berater,
                *mandant,
                marker->at,
                marker->data_offset,
                lines_of(content.substr(marker->data_offset)).size()};
  }
  return expected;
}

/// A number must be a non-empty digit run inside `content`, directly after `key`,
/// and not followed by a further digit.
void check_number(std::string_view content, std::string_view number, std::string_view key) {
  FUZZ_CHECK(!number.empty());
  FUZZ_CHECK(std::all_of(number.begin(), number.end(), is_digit));
  FUZZ_CHECK(number.data() >= content.data() + key.size());
  FUZZ_CHECK(number.data() + number.size() <= content.data() + content.size());
  const auto start = static_cast<std::size_t>(number.data() - content.data());
  FUZZ_CHECK(content.substr(start - key.size(), key.size()) == key);
  const std::size_t end = start + number.size();
  FUZZ_CHECK(end == content.size() || !is_digit(content[end]));
}

void check_sections(std::string_view content, const Expected& expected) {
  ParsedSections sections;
  std::uint64_t lines = 0;
  const auto error = converter::formats::datev_lodas::find_sections(content, &sections, &lines);
  if (expected.error) {
    FUZZ_CHECK(error.has_value());
    FUZZ_CHECK(error->kind() == *expected.error);
    return;
  }
  FUZZ_CHECK(!error.has_value());
  check_number(content, sections.beraternummer, "BeraterNr=");
  check_number(content, sections.mandantennummer, "MandantenNr=");
  // The first qualifying occurrence, not just any.
  FUZZ_CHECK(sections.beraternummer.data() == expected.beraternummer.data());
  FUZZ_CHECK(sections.beraternummer == expected.beraternummer);
  FUZZ_CHECK(sections.mandantennummer.data() == expected.mandantennummer.data());
  FUZZ_CHECK(sections.mandantennummer == expected.mandantennummer);

  // Header bytes: the prefix in front of the marker that starts the data.
  FUZZ_CHECK(sections.header_bytes.data() == content.data());
  FUZZ_CHECK(sections.header_bytes.size() == expected.marker_at);
  FUZZ_CHECK(content.substr(sections.header_bytes.size(), kMarker.size()) == kMarker);

  // Entry data: the whole rest of the file after that marker's CR/LF run.
  FUZZ_CHECK(sections.data_offset == expected.data_offset);
  FUZZ_CHECK(sections.data_offset <= content.size());
  FUZZ_CHECK(is_line_break(content[sections.data_offset - 1]));
  FUZZ_CHECK(sections.data_offset == content.size() ||
             !is_line_break(content[sections.data_offset]));
  FUZZ_CHECK(lines == expected.lines);
  // The same count from the reader's count of the whole content.
  std::uint64_t from_content = 0;
  ParsedSections again;
  FUZZ_CHECK(!converter::formats::datev_lodas::find_sections(content, &again, &from_content,
                                                             converter::text::count_lf(content))
                  .has_value());
  FUZZ_CHECK(from_content == expected.lines);

  // Header, marker, its line breaks and data put back together are the file:
  // no byte in two pieces, none in none.
  std::string joined(sections.header_bytes);
  joined += kMarker;
  for (std::size_t run = sections.header_bytes.size() + kMarker.size(); run < sections.data_offset;
       ++run) {
    FUZZ_CHECK(is_line_break(content[run]));
    joined += content[run];
  }
  joined += content.substr(sections.data_offset);
  FUZZ_CHECK(joined == content);
}

/// One expected group: its key and its files' data in parse order.
struct ExpectedGroup {
  std::string beraternummer;
  std::string mandantennummer;
  std::string header;
  std::vector<std::string> data;
  std::vector<std::uint64_t> lines;
};

/// parse_file on in-memory files read in pieces of `step` bytes (0: whole),
/// in order, then write_files: the "Found" and
/// "Wrote" counts are the reference line counts, and every summary is the
/// group's header, one marker line, and its files' data in order with exactly
/// the reference separators between them; the inputs stay as they were.
void check_parse_and_write(const std::vector<std::string>& files, std::size_t step) {
  CapturingLogger& logger = capture();
  logger.messages.clear();
  converter::testing::InMemoryFileSystem memory;
  memory.set_read_step(step);
  // Limits so small that the data takes every way to its summary: held in
  // memory, written out in pieces, to a spool file of its group's own (the
  // first group) and to the overflow file (the groups after it).
  converter::formats::datev_lodas::SpoolLimits limits;
  limits.memory_budget = 64;
  limits.group_buffer = 16;
  limits.direct_write = 32;
  limits.max_group_files = 1;
  DatevLodas lodas(memory, HashKey{1, 2}, limits);
  std::vector<ExpectedGroup> groups;                   // in order of first appearance
  std::map<std::string, std::string> first_with_data;  // numbers and data -> first file
  std::uint64_t copies = 0;
  std::uint64_t repeats = 0;
  std::uint64_t faulty_files = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "f" + std::to_string(i) + ".csv";
    const std::string_view content = files[i];
    memory.add_file(name, content);
    const Expected expected = expected_parse(content);
    check_sections(content, expected);

    // Beyond the sections, a file fails whose number is too long for a
    // summary file name.
    std::optional<Kind> expected_error = expected.error;
    if (!expected_error && (expected.beraternummer.size() > kMaxNumberDigits ||
                            expected.mandantennummer.size() > kMaxNumberDigits)) {
      expected_error = Kind::InvalidHeader;
    }

    logger.messages.clear();
    const auto error = lodas.parse_file(name);
    FUZZ_CHECK(error.has_value() == expected_error.has_value());
    if (error) {
      FUZZ_CHECK(error->kind() == *expected_error);
      FUZZ_CHECK(logger.messages.empty());
      continue;
    }
    FUZZ_CHECK(logger.messages[0] == "    Found " + std::to_string(expected.lines) + " entries");
    // A copy: the same numbers and data as a file parsed before, not blanks only.
    const std::string_view data = content.substr(expected.data_offset);
    const std::string numbers_and_data = std::string(expected.beraternummer) + '\n' +
                                         std::string(expected.mandantennummer) + '\n' +
                                         std::string(data);
    const auto first = first_with_data.find(numbers_and_data);
    std::size_t checks_from = 1;
    if (data.find_first_not_of(" \t\r\n") != std::string_view::npos &&
        first != first_with_data.end()) {
      FUZZ_CHECK(logger.messages.size() >= 2);
      FUZZ_CHECK(logger.messages[1] ==
                 "    Same data as " + first->second + ": these entries are merged twice");
      checks_from = 2;
      ++copies;
    } else {
      first_with_data.emplace(numbers_and_data, name);
    }
    // Then only the line checks' records: a second export (never for a
    // copy), then the lines LODAS would refuse, at most three and a count.
    bool faulty = false;
    std::size_t named_lines = 0;
    for (std::size_t i = checks_from; i < logger.messages.size(); ++i) {
      const std::string& m = logger.messages[i];
      if (i == checks_from && m.find("% of its movement lines are also in ") != std::string::npos) {
        FUZZ_CHECK(checks_from == 1);
        ++repeats;
        continue;
      }
      faulty = true;
      if (m.rfind("    Line ", 0) == 0) {
        ++named_lines;
        FUZZ_CHECK(named_lines <= 3);
      } else if (m.rfind("    and ", 0) == 0) {
        FUZZ_CHECK(named_lines == 3 && i + 1 == logger.messages.size());
      } else {
        FUZZ_CHECK(m == "    No [Satzbeschreibung] in the header: LODAS cannot place its movement "
                        "lines" &&
                   named_lines == 0);
      }
    }
    if (faulty) ++faulty_files;
    const std::string header(content.substr(0, expected.marker_at));
    auto group = std::find_if(groups.begin(), groups.end(), [&](const ExpectedGroup& g) {
      return g.beraternummer == expected.beraternummer &&
             g.mandantennummer == expected.mandantennummer && g.header == header;
    });
    if (group == groups.end()) {
      groups.push_back({std::string(expected.beraternummer),
                        std::string(expected.mandantennummer),
                        header,
                        {},
                        {}});
      group = groups.end() - 1;
    }
    group->data.emplace_back(content.substr(expected.data_offset));
    group->lines.push_back(expected.lines);
  }

  FUZZ_CHECK(lodas.groups().size() == groups.size());
  for (const auto& item : lodas.groups()) {
    // Named, not bound: the lambda below uses the key, and clang before 16 does
    // not let a lambda capture a structured binding.
    const auto& key = item.first;
    const auto& group = item.second;
    const auto reference = std::find_if(groups.begin(), groups.end(), [&](const ExpectedGroup& g) {
      return g.beraternummer == key.beraternummer && g.mandantennummer == key.mandantennummer &&
             g.header == key.header_bytes;
    });
    FUZZ_CHECK(reference != groups.end());
    FUZZ_CHECK(group.files == reference->data.size());
    std::uint64_t lines = 0;
    for (const std::uint64_t n : reference->lines) lines += n;
    FUZZ_CHECK(count_entries(group) == lines);
  }

  logger.messages.clear();
  FUZZ_CHECK(!lodas.write_files().has_value());
  // The closing records count the copies, the second exports and the files
  // with faulty lines, in this order, before the months' records.
  std::vector<std::string> expected_closing;
  if (copies > 0) {
    expected_closing.push_back("Attention: " + std::to_string(copies) +
                               " file(s) with the same data as an earlier file; their entries "
                               "are merged twice");
  }
  if (repeats > 0) {
    expected_closing.push_back("Attention: " + std::to_string(repeats) +
                               " file(s) repeat most movement lines of an earlier file; such "
                               "entries are merged twice");
  }
  if (faulty_files > 0) {
    expected_closing.push_back("Attention: " + std::to_string(faulty_files) +
                               " file(s) with lines that LODAS would refuse or misread");
  }
  std::vector<std::string> closing;
  for (const std::string& m : logger.messages) {
    if (m.rfind("Attention: ", 0) == 0 && m.rfind("Attention: Beraternummer", 0) != 0) {
      closing.push_back(m);
    }
  }
  FUZZ_CHECK(closing == expected_closing);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const ExpectedGroup& group = groups[g];
    // Groups that share the pair of numbers are numbered by first appearance.
    const auto rank = std::count_if(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(g),
                                    [&](const ExpectedGroup& other) {
                                      return other.beraternummer == group.beraternummer &&
                                             other.mandantennummer == group.mandantennummer;
                                    });
    const std::string name = "Zusammenfassung_" + group.beraternummer + "_" +
                             group.mandantennummer +
                             (rank > 0 ? "_" + std::to_string(rank + 1) : "") + ".csv";
    const auto written = memory.content(name);
    FUZZ_CHECK(written.has_value());
    const std::string_view summary = *written;

    std::uint64_t lines = 0;
    for (const std::uint64_t n : group.lines) lines += n;
    const auto record =
        std::find(logger.messages.begin(), logger.messages.end(), "Writing to file " + name);
    FUZZ_CHECK(record != logger.messages.end() && record + 1 != logger.messages.end());
    FUZZ_CHECK(*(record + 1) == "    Wrote " + std::to_string(lines) + " entries");

    // Split the summary at the writer's pieces.
    std::size_t at = 0;
    FUZZ_CHECK(summary.substr(at, group.header.size()) == group.header);
    at += group.header.size();
    FUZZ_CHECK(summary.substr(at, kMarker.size() + 2) == std::string(kMarker) + "\r\n");
    at += kMarker.size() + 2;
    for (std::size_t i = 0; i < group.data.size(); ++i) {
      FUZZ_CHECK(summary.substr(at, group.data[i].size()) == group.data[i]);
      at += group.data[i].size();
      if (i + 1 == group.data.size()) break;
      const std::string separator = reference_separator(group.data[i]);
      FUZZ_CHECK(summary.substr(at, separator.size()) == separator);
      at += separator.size();
      // The next file's data starts a line of its own inside a data section.
      const std::string_view before = summary.substr(0, at);
      FUZZ_CHECK(before.back() == '\n');
      const auto section = last_section_line(before.substr(group.header.size()));
      FUZZ_CHECK(section.has_value() && is_marker_line(*section));
    }
    FUZZ_CHECK(at == summary.size());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    FUZZ_CHECK(memory.content("f" + std::to_string(i) + ".csv") == files[i]);
  }
}

/// The group of files that the input describes, or nothing if it holds no token.
std::vector<std::string> files_of(std::string_view input) {
  std::vector<std::string> files;
  const std::size_t first = input.find(kFileToken);
  if (first == std::string_view::npos) return files;
  const std::string_view common = input.substr(0, first);
  std::size_t start = first + kFileToken.size();
  while (files.size() < kMaxFiles) {
    const std::size_t end = input.find(kFileToken, start);
    files.push_back(std::string(common) + std::string(input.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + kFileToken.size();
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0];
  // The content is handed over in a buffer of exactly its size, so that any
  // read past its end is caught by the address sanitizer.
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_sections(content, expected_parse(content));
  check_parse_and_write({std::string(content)}, step);
  if (const auto files = files_of(content); !files.empty()) check_parse_and_write(files, step);
  return 0;
}
