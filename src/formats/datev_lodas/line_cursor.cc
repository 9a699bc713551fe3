/*
 * Cuts arriving data at its LF bytes and hands the sink one line per call. A line that ends in the
 * piece it began in goes out as a view; otherwise its parts gather in carried_ until a later feed
 * brings the LF. Pieces must come in order and finish after the last, or an unended line is never
 * handed on.
 */
#include "formats/datev_lodas/line_cursor.h"

#include "text/lf_scan.h"

namespace converter::formats::datev_lodas {

void LineCursor::feed(std::string_view piece) {
  if (sink_ == nullptr) {
    lf_count_ += text::count_lf(piece);
    return;
  }
  std::uint32_t ends[text::kLfStretch + text::kLfEndsSlack];
  const char* const data = piece.data();
  std::size_t line_start = 0;
  // line_start outlives a stretch, so a line begun in one stretch of a piece can end in the next
  // without a copy.
  for (std::size_t stretch = 0; stretch < piece.size(); stretch += text::kLfStretch) {
    const std::size_t count = text::find_lf(piece.substr(stretch, text::kLfStretch), ends);
    lf_count_ += count;
    std::size_t i = 0;
    if (count > 0 && !carried_.empty()) {
      // Only the first line of a piece can complete a carried one.
      carry(std::string_view(data + line_start, stretch + ends[0] - line_start));
      line_start = stretch + ends[0] + 1;
      hand(carried_);
      carried_.clear();
      cut_ = false;
      i = 1;
    }
    for (; i < count; ++i) {
      const std::size_t lf = stretch + ends[i];
      std::string_view line(data + line_start, lf - line_start);
      line_start = lf + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      sink_->line(line);
    }
  }
  if (line_start < piece.size()) carry(piece.substr(line_start));
}

void LineCursor::finish() {
  if (carried_.empty()) return;
  hand(carried_);
  carried_.clear();
  cut_ = false;
}

void LineCursor::carry(std::string_view part) {
  if (carried_.size() + part.size() > kMaxCarried) {
    // With 65,530 bytes carried, a part of 10 keeps 6.
    part = part.substr(0, kMaxCarried - carried_.size());
    cut_ = true;
  }
  carried_.append(part);
}

void LineCursor::hand(std::string_view line) {
  if (!cut_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  sink_->line(line);
}

}  // namespace converter::formats::datev_lodas
