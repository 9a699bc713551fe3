/*
 * Finds the first fault of a movement line and keeps the records that are shown for a file and for
 * a run. Lines that the inline quick look does not pass reach look_closer, where line_fault splits
 * them into fields; name then counts the fault and writes out the first few. After a file,
 * LineFaults takes it in two steps, prepare and then keep, so that whatever can throw happens
 * before the count changes.
 */
#include "formats/datev_lodas/line_faults.h"

#include <cstring>
#include <utility>

#include "formats/log_records.h"
#include "text/lossy_utf8.h"

namespace converter::formats::datev_lodas {
namespace {

// Record numbers are shown with this many bytes at most.
constexpr std::size_t kShownRecord = 20;

std::string shown_record(std::string_view record) {
  if (record.size() <= kShownRecord) return text::lossy_utf8(record);
  return text::lossy_utf8(record.substr(0, kShownRecord)) + "...";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Whether any byte of `text` has its high bit set, eight at a time.
bool any_high_byte(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & 0x8080808080808080u) != 0) return true;
  }
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0x80) != 0) return true;
  }
  return false;
}

}  // namespace

bool holds_utf8(std::string_view text) {
  if (!any_high_byte(text)) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0xC2 || lead > 0xF4) continue;
    // C3 announces one more byte, E2 two and F0 three.
    const std::size_t following = lead <= 0xDF ? 1 : lead <= 0xEF ? 2 : 3;
    if (text.size() - at - 1 < following) return false;
    bool sequence = true;
    for (std::size_t i = 1; i <= following; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if (next < 0x80 || next > 0xBF) {
        sequence = false;
        break;
      }
    }
    if (sequence) return true;
  }
  return false;
}

FileLineFaults::FileLineFaults(const Layout& layout)
    : layout_(layout), separator_(layout.separator()), quote_(layout.quote()) {
  // Without descriptions plain_count_ stays 0, so no line passes the quick look and line_fault
  // sees each one.
  if (!layout.has_descriptions()) return;
  for (const Layout::PlainStart& plain : layout.plain_starts()) {
    // Records beyond the eighth are still checked, only by the slower way through line_fault.
    if (plain_count_ == kPlainRecords) break;
    const Layout::Record& record = layout.records()[plain.record];
    plain_[plain_count_++] = {plain.bytes, plain.mask, record.fields,
                              record.pnr_field == Layout::kNoField ? 0 : record.pnr_field};
  }
}

bool may_hold_utf8(std::string_view line, std::uint64_t high) {
  // Each round clears the lowest set bit. Only one following byte is tested, so E2 82 before a
  // letter counts here though holds_utf8 refuses it; that costs a closer look and no wrong record.
  for (; high != 0; high &= high - 1) {
    const std::size_t at = line_bits::lowest(high);
    const auto lead = static_cast<unsigned char>(line[at]);
    if (lead < 0xC2 || lead > 0xF4 || at + 1 == line.size()) continue;
    if ((static_cast<unsigned char>(line[at + 1]) & 0xC0) == 0x80) return true;
  }
  return false;
}

namespace {

/// The record whose number `line` starts with, directly followed by the
/// separator; null if none does.
const Layout::Record* plain_record(const Layout& layout, std::string_view line) {
  for (const Layout::Record& record : layout.records()) {
    const std::size_t size = record.number.size();
    // The length test must come before line[size]. A line of just "10" gets null here and is
    // resolved through field_end in line_fault.
    if (size == 0 || line.size() <= size || line[size] != layout.separator()) continue;
    if (line.substr(0, size) == record.number) return &record;
  }
  return nullptr;
}

/// The fault of a line of a described record, or empty; `rest` starts at
/// the separator after the record number, if any.
std::string described_fault(const Layout& layout, std::string_view rest,
                            const Layout::Record& record) {
  const char separator = layout.separator();
  const char quote = layout.quote();
  std::size_t values = 0;  // up to the last field that is not blank
  std::string_view pnr;
  std::size_t index = 0;
  // end is the separator in front of the next field. For ";a;;" the rounds see "a" and two blank
  // fields, so index reaches 3 while values stays 1.
  for (std::size_t end = 0; end < rest.size();) {
    const std::size_t start = end + 1;
    end = field_end(rest, start, separator, quote);
    ++index;
    const std::string_view field = rest.substr(start, end - start);
    if (!trim_blanks(field).empty()) values = index;
    if (index == record.pnr_field) pnr = field;
  }
  if (values > record.fields) {
    return records::more_values(values, shown_record(record.number), record.fields);
  }
  pnr = trim_blanks(pnr);
  // A lone quote would be its own front and back, hence the size test; blanks are trimmed again
  // inside the quotes, so " 123456 " is measured as six digits.
  if (pnr.size() >= 2 && pnr.front() == quote && pnr.back() == quote) {
    pnr = trim_blanks(pnr.substr(1, pnr.size() - 2));
  }
  if (pnr.size() <= FileLineFaults::kPnrDigits) return {};
  std::size_t zeros = 0;
  while (zeros < pnr.size() && pnr[zeros] == '0') ++zeros;
  for (char c : pnr) {
    if (!is_digit(c)) return {};
  }
  // 012345 is 6 bytes with 1 zero, so 5 digits remain and it passes; 100023 keeps 6 and is
  // reported.
  if (pnr.size() - zeros <= FileLineFaults::kPnrDigits) return {};
  return records::long_personalnummer(pnr);
}

}  // namespace

std::string line_fault(const Layout& layout, std::string_view line) {
  if (!layout.has_descriptions()) {
    return holds_utf8(line) ? std::string(records::utf8_text()) : std::string();
  }
  const Layout::Record* record = plain_record(layout, line);
  std::size_t end = 0;
  if (record != nullptr) {
    end = record->number.size();
  } else {
    // Blanks or quotes around the number, or a number not described.
    end = field_end(line, 0, layout.separator(), layout.quote());
    const std::string_view number_field = trim_blanks(line.substr(0, end));
    record = layout.record(number_field);
    if (record == nullptr) return records::record_not_described(shown_record(number_field));
  }
  // A line of nothing but its number leaves an empty rest: no values, and no fault from here.
  std::string fault = described_fault(layout, line.substr(end), *record);
  if (fault.empty() && holds_utf8(line)) fault = records::utf8_text();
  return fault;
}

void FileLineFaults::look_closer(std::string_view line, std::uint64_t number) {
  std::string fault = line_fault(layout_, line);
  if (!fault.empty()) name(number, std::move(fault));
}

void FileLineFaults::name(std::uint64_t number, std::string fault) {
  ++faulty_lines_;
  if (named_.size() < kNamed) {
    named_.push_back(records::line_fault(number, fault));
  }
}

std::vector<std::string> FileLineFaults::records() const {
  std::vector<std::string> shown;
  if (!layout_.has_descriptions()) shown.emplace_back(records::no_descriptions());
  shown.insert(shown.end(), named_.begin(), named_.end());
  if (faulty_lines_ > named_.size()) {
    shown.push_back(records::more_faulty_lines(faulty_lines_ - named_.size()));
  }
  return shown;
}

std::string LineFaults::prepare(const FileLineFaults& file, std::string_view path) {
  if (!file.any()) return {};
  // keep is noexcept, so its push_back must not allocate: the room for all kListed paths is taken
  // here, before the first is kept.
  if (listed_.size() < kListed) listed_.reserve(kListed);
  return std::string(path);
}

void LineFaults::keep(std::string& path) noexcept {
  if (path.empty()) return;
  // With 12 such files, 10 are listed and files() gives 12.
  ++files_;
  if (listed_.size() < kListed) listed_.push_back(std::move(path));
}

}  // namespace converter::formats::datev_lodas
