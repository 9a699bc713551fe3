// libFuzzer target for the LODAS parser. For arbitrary bytes it checks that the
// section searches never fail in any way the sanitizers see, that their result
// equals that of a deliberately naive reference search written here, and that
// parse_file and write_files carry the bytes through unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "formats/datev_lodas/datev_lodas.h"
#include "formats/mod/format_error.h"
#include "testing/fake_file_system.h"

namespace {

using converter::formats::FormatError;
using converter::formats::datev_lodas::DatevLodas;
using converter::formats::datev_lodas::HashKey;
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

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_line_break(char c) { return c == '\r' || c == '\n'; }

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

/// The reference for the data section: where it starts, after the CR/LF run of
/// the first marker that is directly followed by CR or LF.
std::optional<std::size_t> reference_data_offset(std::string_view content) {
  for (std::size_t at = 0; at + kMarker.size() < content.size(); ++at) {
    if (content.substr(at, kMarker.size()) != kMarker) continue;
    std::size_t end = at + kMarker.size();
    if (!is_line_break(content[end])) continue;
    while (end < content.size() && is_line_break(content[end])) ++end;
    return end;
  }
  return std::nullopt;
}

/// What a parse of `content` must give: the first failing condition in the
/// order adviser number, client number, marker, marker with a line break.
struct Expected {
  std::optional<Kind> error;
  std::string_view beraternummer;
  std::string_view mandantennummer;
  std::size_t last_marker = 0;
  std::size_t data_offset = 0;
};

Expected expected_parse(std::string_view content) {
  Expected expected;
  const auto berater = reference_digits(content, "BeraterNr=");
  const auto mandant = reference_digits(content, "MandantenNr=");
  const std::size_t last_marker = content.rfind(kMarker);
  const auto data_offset = reference_data_offset(content);
  if (!berater) {
    expected.error = Kind::BeraternummerNotFound;
  } else if (!mandant) {
    expected.error = Kind::MandantennummerNotFound;
  } else if (last_marker == std::string_view::npos || !data_offset) {
    expected.error = Kind::BewegungsdatenNotFound;
  } else {
    expected = {std::nullopt, *berater, *mandant, last_marker, *data_offset};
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
  const auto error = converter::formats::datev_lodas::find_sections(content, &sections);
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

  // Header bytes: the prefix in front of the last marker.
  FUZZ_CHECK(sections.header_bytes.data() == content.data());
  FUZZ_CHECK(sections.header_bytes.size() == expected.last_marker);
  FUZZ_CHECK(content.substr(sections.header_bytes.size(), kMarker.size()) == kMarker);

  // Entry data: the whole rest of the file after the first marker's CR/LF run.
  FUZZ_CHECK(sections.data_offset == expected.data_offset);
  FUZZ_CHECK(sections.data_offset <= content.size());
  FUZZ_CHECK(is_line_break(content[sections.data_offset - 1]));
  FUZZ_CHECK(sections.data_offset == content.size() ||
             !is_line_break(content[sections.data_offset]));

  // With a single marker the pieces put back together are the file.
  if (content.find(kMarker) == expected.last_marker) {
    std::size_t run = sections.header_bytes.size() + kMarker.size();
    std::string joined(sections.header_bytes);
    joined += kMarker;
    while (run < sections.data_offset) joined += content[run++];
    joined += content.substr(sections.data_offset);
    FUZZ_CHECK(joined == content);
  }
}

/// parse_file on an in-memory file, then write_files: the group holds exactly
/// the data section, the summary is header + marker line + data, and the input
/// stays as it was.
void check_parse_and_write(std::string_view content, const Expected& expected) {
  converter::testing::InMemoryFileSystem memory;
  memory.add_file("in.csv", content);
  DatevLodas lodas(memory, HashKey{1, 2});
  const auto error = lodas.parse_file("in.csv");
  FUZZ_CHECK(error.has_value() == expected.error.has_value());
  if (error) {
    FUZZ_CHECK(error->kind() == *expected.error);
    FUZZ_CHECK(lodas.groups().empty());
    return;
  }
  FUZZ_CHECK(lodas.groups().size() == 1);
  const auto& [key, group] = *lodas.groups().begin();
  FUZZ_CHECK(key.beraternummer == expected.beraternummer);
  FUZZ_CHECK(key.mandantennummer == expected.mandantennummer);
  FUZZ_CHECK(key.header_bytes == content.substr(0, expected.last_marker));
  FUZZ_CHECK(group.entries.size() == 1);
  const std::string_view data = content.substr(expected.data_offset);
  FUZZ_CHECK(group.entries[0].bytes() == data);
  FUZZ_CHECK(count_entries(group.entries[0]) ==
             static_cast<std::uint64_t>(std::count(data.begin(), data.end(), '\n')));

  FUZZ_CHECK(!lodas.write_files().has_value());
  const std::string name = "Zusammenfassung_" + std::string(expected.beraternummer) + "_" +
                           std::string(expected.mandantennummer) + ".csv";
  const auto summary = memory.content(name);
  FUZZ_CHECK(summary.has_value());
  FUZZ_CHECK(*summary == std::string(content.substr(0, expected.last_marker)) +
                             "[Bewegungsdaten]\r\n" + std::string(data));
  FUZZ_CHECK(memory.content("in.csv") == std::string(content));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The content is handed over in a buffer of exactly its size, so that any
  // read past its end is caught by the address sanitizer.
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const Expected expected = expected_parse(content);
  check_sections(content, expected);
  check_parse_and_write(content, expected);
  return 0;
}
