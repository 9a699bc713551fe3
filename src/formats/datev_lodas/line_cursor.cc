#include "formats/datev_lodas/line_cursor.h"

#include <cstring>

#include "text/lf_count.h"

namespace converter::formats::datev_lodas {

void LineCursor::feed(std::string_view piece) {
  if (check_ == nullptr) {
    lf_count_ += text::count_lf(piece);
    return;
  }
  std::size_t at = 0;
  while (at < piece.size()) {
    const void* lf = std::memchr(piece.data() + at, '\n', piece.size() - at);
    if (lf == nullptr) {
      carry(piece.substr(at));
      return;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - piece.data());
    ++lf_count_;
    if (carried_.empty()) {
      hand(piece.substr(at, end - at));
    } else {
      carry(piece.substr(at, end - at));
      hand(carried_);
      carried_.clear();
      cut_ = false;
    }
    at = end + 1;
  }
}

void LineCursor::finish() {
  if (carried_.empty()) return;
  hand(carried_);
  carried_.clear();
  cut_ = false;
}

void LineCursor::carry(std::string_view part) {
  if (carried_.size() + part.size() > kMaxCarried) {
    part = part.substr(0, kMaxCarried - carried_.size());
    cut_ = true;
  }
  carried_.append(part);
}

void LineCursor::hand(std::string_view line) {
  if (!cut_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  check_->line(line);
}

}  // namespace converter::formats::datev_lodas
