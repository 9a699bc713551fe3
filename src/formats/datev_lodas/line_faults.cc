#include "formats/datev_lodas/line_faults.h"

#include <cstring>
#include <utility>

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

void FileLineFaults::line(std::string_view line, std::uint64_t number) {
  if (layout_.has_descriptions()) {
    const std::size_t end = field_end(line, 0, layout_.separator(), layout_.quote());
    const std::string_view record = trim_blanks(line.substr(0, end));
    if (last_record_ == nullptr || record != last_number_) {
      last_record_ = layout_.record(record);
      if (last_record_ == nullptr) {
        name(number, "record " + shown_record(record) + " is not described in [Satzbeschreibung]");
        return;
      }
      last_number_.assign(record);
    }
    std::string fault = described_fault(line.substr(end), *last_record_);
    if (!fault.empty()) {
      name(number, std::move(fault));
      return;
    }
  }
  if (holds_utf8(line)) name(number, "text in UTF-8, which LODAS reads as ANSI");
}

std::string FileLineFaults::described_fault(std::string_view rest, const Layout::Record& record) {
  // `rest` starts at the separator after the record number, if any.
  const char separator = layout_.separator();
  const char quote = layout_.quote();
  std::size_t values = 0;  // up to the last field that is not blank
  std::string_view pnr;
  std::size_t index = 0;
  for (std::size_t end = 0; end < rest.size();) {
    const std::size_t start = end + 1;
    end = field_end(rest, start, separator, quote);
    ++index;
    const std::string_view field = rest.substr(start, end - start);
    if (!trim_blanks(field).empty()) values = index;
    if (index == record.pnr_field) pnr = field;
  }
  if (values > record.fields) {
    return std::to_string(values) + " values where record " + shown_record(record.number) +
           " describes " + std::to_string(record.fields);
  }
  pnr = trim_blanks(pnr);
  if (pnr.size() >= 2 && pnr.front() == quote && pnr.back() == quote) {
    pnr = trim_blanks(pnr.substr(1, pnr.size() - 2));
  }
  if (pnr.size() <= kPnrDigits) return {};
  std::size_t zeros = 0;
  while (zeros < pnr.size() && pnr[zeros] == '0') ++zeros;
  for (char c : pnr) {
    if (!is_digit(c)) return {};
  }
  if (pnr.size() - zeros <= kPnrDigits) return {};
  return "Personalnummer " + std::string(pnr) + " has more than 5 digits (LODAS allows 5)";
}

void FileLineFaults::name(std::uint64_t number, std::string fault) {
  ++faulty_lines_;
  if (named_.size() < kNamed) {
    named_.push_back("    Line " + std::to_string(number) + ": " + std::move(fault));
  }
}

std::vector<std::string> FileLineFaults::records() const {
  std::vector<std::string> records;
  if (!layout_.has_descriptions()) {
    records.emplace_back(
        "    No [Satzbeschreibung] in the header: LODAS cannot place its movement lines");
  }
  records.insert(records.end(), named_.begin(), named_.end());
  if (faulty_lines_ > named_.size()) {
    records.push_back("    and " + std::to_string(faulty_lines_ - named_.size()) + " more line(s)");
  }
  return records;
}

std::string LineFaults::prepare(const FileLineFaults& file, std::string_view path) {
  if (!file.any()) return {};
  if (listed_.size() < kListed) listed_.reserve(kListed);
  return std::string(path);
}

void LineFaults::keep(std::string& path) noexcept {
  if (path.empty()) return;
  ++files_;
  if (listed_.size() < kListed) listed_.push_back(std::move(path));
}

}  // namespace converter::formats::datev_lodas
