#include "text/debug_string.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "text/lossy_utf8.h"

namespace converter::text {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "text/unicode_tables.inc"

template <size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t cp) {
  // The first range that starts after `cp`; the one before it is the only candidate.
  const auto* after =
      std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                       [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return after != std::begin(ranges) && cp <= std::prev(after)->last;
}

bool needs_hex_escape(char32_t cp) {
  // Printable ASCII is by far the most common case; skip the searches for it.
  if (cp >= 0x20 && cp < 0x7F) return false;
  return !in_ranges(kPrintableRanges, cp) || in_ranges(kGraphemeExtendRanges, cp);
}

// Decodes the well-formed UTF-8 sequence at `pos` and advances past it.
char32_t decode(std::string_view utf8, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(utf8[i])); };
  const char32_t lead = byte(pos);
  if (lead < 0x80) {
    pos += 1;
    return lead;
  }
  if (lead < 0xE0) {
    const char32_t cp = ((lead & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
    pos += 2;
    return cp;
  }
  if (lead < 0xF0) {
    const char32_t cp =
        ((lead & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
    pos += 3;
    return cp;
  }
  const char32_t cp = ((lead & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) |
                      ((byte(pos + 2) & 0x3F) << 6) | (byte(pos + 3) & 0x3F);
  pos += 4;
  return cp;
}

void append_hex_escape(std::string& out, char32_t cp) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buffer[8];
  size_t n = 0;
  do {
    buffer[n++] = kDigits[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\u{";
  while (n > 0) out += buffer[--n];
  out += '}';
}

}  // namespace

std::string debug_string(std::string_view utf8) {
  // After this every sequence is well-formed, so decode() needs no checks.
  const std::string text = lossy_utf8(utf8);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = decode(text, pos);
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (needs_hex_escape(cp)) {
          append_hex_escape(out, cp);
        } else {
          out.append(text, start, pos - start);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace converter::text
