#include "formats/datev_lodas/data_tail.h"

#include "formats/datev_lodas/byte_search.h"
#include "formats/datev_lodas/lodas_layout.h"

namespace converter::formats::datev_lodas {
namespace {

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string_view separator_after(std::string_view earlier) {
  DataTail tail;
  tail.feed(earlier);
  return tail.separator();
}

// A section line is one that begins with "[" and ends with "]" apart from
// trailing blanks, tabs and CR. Only "[Bewegungsdaten]" with nothing but CR
// after it counts as the marker: a marker line with blanks after it is no
// marker to the parser either, and a marker line too many is harmless where
// one too few is not. Lines that do not begin with "[" are skipped with
// memchr-class searches, so data lines cost one scan for "[" and one for LF.
void DataTail::feed(std::string_view piece) {
  if (piece.empty()) return;
  std::size_t at = 0;
  bool line_start = size_ == 0 || last_ == '\n';
  if (in_section_line_) {
    const std::size_t lf = find_bytes(piece, "\n", 0);
    feed_section_line(piece.substr(0, lf == kNotFound ? piece.size() : lf));
    if (lf == kNotFound) {
      at = piece.size();
    } else {
      end_line();
      at = lf + 1;
      line_start = true;
    }
  }
  while (at < piece.size()) {
    // The next "[" that begins a line.
    std::size_t open = find_bytes(piece, "[", at);
    while (open != kNotFound && !(open == at ? line_start : piece[open - 1] == '\n')) {
      open = find_bytes(piece, "[", open + 1);
    }
    if (open == kNotFound) break;
    in_section_line_ = true;
    marker_matched_ = 0;
    marker_so_far_ = true;
    only_cr_after_marker_ = true;
    kept_length_ = 0;
    line_length_ = 0;
    const std::size_t lf = find_bytes(piece, "\n", open);
    feed_section_line(piece.substr(open, (lf == kNotFound ? piece.size() : lf) - open));
    if (lf == kNotFound) break;
    end_line();
    at = lf + 1;
    line_start = true;
  }

  const std::size_t last_lf = piece.rfind('\n');
  if (last_lf != std::string_view::npos) {
    has_lf_ = true;
    last_lf_after_cr_ = last_lf > 0 ? piece[last_lf - 1] == '\r' : (size_ > 0 && last_ == '\r');
  }
  size_ += piece.size();
  last_ = piece.back();
}

void DataTail::feed_section_line(std::string_view part) {
  for (const char c : part) {
    ++line_length_;
    if (!is_trailing_blank(c)) {
      last_kept_ = c;
      kept_length_ = line_length_;
    }
    if (marker_so_far_) {
      if (marker_matched_ < kDataMarker.size()) {
        marker_so_far_ = c == kDataMarker[marker_matched_];
        ++marker_matched_;
      } else if (c != '\r') {
        marker_so_far_ = false;
      }
    }
  }
}

void DataTail::end_line() {
  in_section_line_ = false;
  if (kept_length_ < 2 || last_kept_ != ']') return;
  last_section_ =
      marker_so_far_ && marker_matched_ == kDataMarker.size() ? Last::kMarker : Last::kOther;
}

std::string_view DataTail::separator() const {
  if (size_ == 0) return {};
  // A section line without LF at the end of the data counts as well.
  Last last = last_section_;
  if (in_section_line_ && kept_length_ >= 2 && last_kept_ == ']') {
    last = marker_so_far_ && marker_matched_ == kDataMarker.size() ? Last::kMarker : Last::kOther;
  }
  const bool needs_break = last_ != '\n';
  const bool needs_marker = last == Last::kOther;
  if (!needs_break && !needs_marker) return {};

  const bool crlf = !has_lf_ || last_lf_after_cr_;
  if (crlf) {
    if (!needs_marker) return "\r\n";
    return needs_break ? "\r\n[Bewegungsdaten]\r\n" : "[Bewegungsdaten]\r\n";
  }
  if (!needs_marker) return "\n";
  return needs_break ? "\n[Bewegungsdaten]\n" : "[Bewegungsdaten]\n";
}

}  // namespace converter::formats::datev_lodas
