#include "formats/datev_lodas/lodas_layout.h"

#include <cstring>
#include <utility>

#include "text/ascii_case.h"

namespace converter::formats::datev_lodas {
namespace {

constexpr std::string_view kSeparatorKey = "Feldtrennzeichen=";
constexpr std::string_view kQuoteKey = "Stringbegrenzer=";
constexpr std::string_view kCommentKey = "Kommentarzeichen=";
constexpr std::string_view kDescriptions = "[Satzbeschreibung]";
constexpr std::string_view kPeriodField = "abrechnung_zeitraum#bwd";
// Not pnr_betriebliche#psd, which may be longer than LODAS's own number.
constexpr std::string_view kPnrField = "pnr#bwd";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

/// Calls `visit` with each line of `text`, without its LF and a CR before it.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
    const std::size_t end =
        lf == nullptr ? text.size()
                      : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    at = end + 1;
  }
}

/// The byte after `key` at the start of `line`: -2 when the line does not
/// start with it, -1 when the value is empty.
int value_after(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key) return -2;
  if (line.size() == key.size()) return -1;
  const char value = line[key.size()];
  if (value == '\r' || value == '\n') return -1;
  return static_cast<unsigned char>(value);
}

std::string_view trim_trailing(std::string_view text) {
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::size_t field_end(std::string_view line, std::size_t at, char separator, char quote) {
  if (at < line.size() && line[at] == quote) {
    // Two quotes in a row stand for one; a single one ends the quoted part.
    std::size_t i = at + 1;
    for (;;) {
      const void* q = std::memchr(line.data() + i, quote, line.size() - i);
      if (q == nullptr) return line.size();
      i = static_cast<std::size_t>(static_cast<const char*>(q) - line.data()) + 1;
      if (i < line.size() && line[i] == quote) {
        ++i;
        continue;
      }
      at = i;
      break;
    }
  }
  const void* sep = std::memchr(line.data() + at, separator, line.size() - at);
  return sep == nullptr ? line.size()
                        : static_cast<std::size_t>(static_cast<const char*>(sep) - line.data());
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool looks_like_date(std::string_view text) {
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '.' && c != '/' && c != '-') {
      return false;
    }
  }
  return digits >= 4;
}

Layout Layout::from_header(std::string_view header) {
  Layout layout;
  bool separator_seen = false;
  bool quote_seen = false;
  bool comment_seen = false;
  // The signs first: a description is split with them wherever they stand.
  for_each_line(header, [&](std::string_view line) {
    auto take = [&](std::string_view key, bool* seen, auto set) {
      if (*seen) return;
      const int value = value_after(line, key);
      if (value == -2) return;
      *seen = true;
      if (value >= 0) set(static_cast<char>(value));
    };
    take(kSeparatorKey, &separator_seen, [&](char c) { layout.separator_ = c; });
    take(kQuoteKey, &quote_seen, [&](char c) { layout.quote_ = c; });
    take(kCommentKey, &comment_seen,
         [&](char c) { layout.comment_ = static_cast<unsigned char>(c); });
  });
  bool in_descriptions = false;
  for_each_line(header, [&](std::string_view line) {
    if (!line.empty() && line.front() == '[') {
      in_descriptions = trim_trailing(line) == kDescriptions;
      if (in_descriptions) layout.has_descriptions_ = true;
      return;
    }
    if (!in_descriptions || trim_blanks(line).empty()) return;
    if (static_cast<unsigned char>(line.front()) == layout.comment_) return;
    // Descriptions are split at every separator: they hold no quoted text.
    const char separator = layout.separator_;
    std::size_t end = line.find(separator);
    Record record;
    record.number = trim_blanks(line.substr(0, end));
    if (layout.record(record.number) != nullptr) return;  // the first description counts
    // Fields from the third on are the data line's fields from 1 on; one
    // last empty field is the separator that ends the description.
    for (std::size_t index = 1; end != std::string_view::npos; ++index) {
      const std::size_t start = end + 1;
      end = line.find(separator, start);
      if (index < 2) continue;  // the table
      const std::string_view name = trim_blanks(line.substr(start, end - start));
      if (name.empty() && end == std::string_view::npos) break;
      record.fields = index - 1;
      if (record.period_field == kNoField && text::equal_ignoring_ascii_case(name, kPeriodField)) {
        record.period_field = index - 1;
      }
      if (record.pnr_field == kNoField && text::equal_ignoring_ascii_case(name, kPnrField)) {
        record.pnr_field = index - 1;
      }
    }
    if (record.period_field != kNoField) layout.has_period_field_ = true;
    layout.records_.push_back(std::move(record));
  });
  for (std::size_t index = 0; index < layout.records_.size(); ++index) {
    const Record& record = layout.records_[index];
    const std::size_t size = record.number.size() + 1;
    if (record.number.empty() || size > 8) continue;
    unsigned char start[8] = {};
    unsigned char mask[8] = {};
    std::memcpy(start, record.number.data(), record.number.size());
    start[size - 1] = static_cast<unsigned char>(layout.separator_);
    std::memset(mask, 0xFF, size);
    PlainStart plain;
    std::memcpy(&plain.bytes, start, sizeof start);
    std::memcpy(&plain.mask, mask, sizeof mask);
    plain.record = index;
    layout.plain_starts_.push_back(plain);
  }
  return layout;
}

const Layout::Record* Layout::record(std::string_view number) const {
  for (const Record& described : records_) {
    if (described.number == number) return &described;
  }
  return nullptr;
}

std::string_view Layout::period_of(std::string_view line, std::size_t* decided_by) const {
  // A field's end is found from its own bytes and the separator after it.
  std::size_t end = field_end(line, 0, separator_, quote_);
  if (decided_by != nullptr) *decided_by = end < line.size() ? end + 1 : 0;
  const Record* described = record(trim_blanks(line.substr(0, end)));
  if (described == nullptr || described->period_field == kNoField) return {};
  const std::size_t field = described->period_field;
  std::size_t start = 0;
  for (std::size_t index = 0; index < field; ++index) {
    if (end == line.size()) {  // the line has no such field
      if (decided_by != nullptr) *decided_by = 0;
      return {};
    }
    start = end + 1;
    end = field_end(line, start, separator_, quote_);
  }
  if (decided_by != nullptr) *decided_by = end < line.size() ? end + 1 : 0;
  std::string_view text = trim_blanks(line.substr(start, end - start));
  if (text.size() >= 2 && text.front() == quote_ && text.back() == quote_) {
    text = trim_blanks(text.substr(1, text.size() - 2));
  }
  return looks_like_date(text) ? text : std::string_view();
}

}  // namespace converter::formats::datev_lodas
