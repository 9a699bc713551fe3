#include "formats/datev_lodas/line_faults.h"

#include <cstring>
#include <utility>

#include "formats/log_records.h"
#include "text/lossy_utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool may_start_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0xC2 || lead > 0xF4 || at + 1 == text.size()) return false;
  return (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80;
}

// Without a processor flag for it, std::popcount is a library call.
unsigned bit_count(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}

#if defined(__SSE2__)
/// Bit i set where byte i of a line of at most 64 bytes is of a kind.
struct LineBits {
  std::uint64_t separators = 0;
  std::uint64_t quotes = 0;
  std::uint64_t high = 0;
};

/// The bits of `line` (16 to 64 bytes), 16 bytes at a time; the last block
/// is the line's last 16 bytes, so that nothing past the line is read.
LineBits line_bits(std::string_view line, char separator, char quote) {
  const __m128i sep = _mm_set1_epi8(separator);
  const __m128i quo = _mm_set1_epi8(quote);
  LineBits bits;
  auto add = [&](std::size_t at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    auto mask = [&](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << at;
    };
    bits.separators |= mask(_mm_cmpeq_epi8(chunk, sep));
    bits.quotes |= mask(_mm_cmpeq_epi8(chunk, quo));
    bits.high |= mask(chunk);
  };
  std::size_t at = 0;
  for (; at + 16 <= line.size(); at += 16) add(at);
  if (at < line.size()) add(line.size() - 16);
  return bits;
}
#endif

}  // namespace

bool holds_utf8(std::string_view text) {
  if (!any_high_byte(text)) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) < 0xC2) continue;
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

const Layout::Record* FileLineFaults::plain_record(std::string_view line) const {
  // Lines mostly start with a described number written plainly, and a
  // header describes a handful: each is compared in place, the first 8
  // bytes at once where the line has them.
  if (line.size() >= 8) {
    std::uint64_t start;
    std::memcpy(&start, line.data(), sizeof start);
    for (const Layout::PlainStart& plain : layout_.plain_starts()) {
      if (((start ^ plain.bytes) & plain.mask) == 0) return &layout_.records()[plain.record];
    }
  }
  for (const Layout::Record& record : layout_.records()) {
    const std::size_t size = record.number.size();
    if (size == 0 || line.size() <= size || line[size] != layout_.separator()) continue;
    std::size_t i = 0;
    while (i < size && line[i] == record.number[i]) ++i;
    if (i == size) return &record;
  }
  return nullptr;
}

void FileLineFaults::line(std::string_view line, std::uint64_t number) {
  if (!layout_.has_descriptions()) {
    if (holds_utf8(line)) name(number, std::string(records::utf8_text()));
    return;
  }
  const Layout::Record* record = plain_record(line);
  std::size_t end = 0;
  if (record != nullptr) {
    end = record->number.size();
  } else {
    // Blanks or quotes around the number, or a number not described.
    end = field_end(line, 0, layout_.separator(), layout_.quote());
    const std::string_view number_field = trim_blanks(line.substr(0, end));
    record = layout_.record(number_field);
    if (record == nullptr) {
      name(number, records::record_not_described(shown_record(number_field)));
      return;
    }
  }
  if (!may_be_faulty(line, *record)) return;
  std::string fault = described_fault(line.substr(end), *record);
  if (!fault.empty()) {
    name(number, std::move(fault));
    return;
  }
  if (holds_utf8(line)) name(number, std::string(records::utf8_text()));
}

bool FileLineFaults::may_be_faulty(std::string_view line, const Layout::Record& record) const {
#if defined(__SSE2__)
  // Most lines are 16 to 64 bytes long, unquoted and in ANSI: their fields
  // are told from bit masks of the whole line, not field by field.
  if (line.size() < 16 || line.size() > 64) return true;
  const LineBits bits = line_bits(line, layout_.separator(), layout_.quote());
  if (bits.quotes != 0) return true;
  const std::uint64_t separators = bits.separators;
  // The values run to the last byte that is neither blank nor separator:
  // as many as there are separators in front of it.
  const char separator = layout_.separator();
  std::size_t last = line.size() - 1;
  while (last > 0 && (line[last] == separator || line[last] == ' ' || line[last] == '\t')) --last;
  if (bit_count(separators & ((std::uint64_t{1} << last) - 1)) > record.fields) return true;
  if (record.pnr_field != Layout::kNoField) {
    // The Personalnummer field lies between separators pnr_field and pnr_field + 1.
    std::uint64_t rest = separators;
    for (std::size_t i = 1; i < record.pnr_field && rest != 0; ++i) rest &= rest - 1;
    if (rest != 0) {
      const auto start = static_cast<std::size_t>(__builtin_ctzll(rest)) + 1;
      rest &= rest - 1;
      const std::size_t end =
          rest == 0 ? line.size() : static_cast<std::size_t>(__builtin_ctzll(rest));
      if (end - start > kPnrDigits) return true;
    }
  }
  for (std::uint64_t high = bits.high; high != 0; high &= high - 1) {
    if (may_start_utf8(line, static_cast<std::size_t>(__builtin_ctzll(high)))) return true;
  }
  return false;
#else
  (void)line;
  (void)record;
  return true;
#endif
}

std::string FileLineFaults::described_fault(std::string_view rest,
                                            const Layout::Record& record) const {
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
    return records::more_values(values, shown_record(record.number), record.fields);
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
  return records::long_personalnummer(pnr);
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
  if (listed_.size() < kListed) listed_.reserve(kListed);
  return std::string(path);
}

void LineFaults::keep(std::string& path) noexcept {
  if (path.empty()) return;
  ++files_;
  if (listed_.size() < kListed) listed_.push_back(std::move(path));
}

}  // namespace converter::formats::datev_lodas
