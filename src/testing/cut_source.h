#ifndef CONVERTER_TESTING_CUT_SOURCE_H_
#define CONVERTER_TESTING_CUT_SOURCE_H_

// A file's bytes handed out in the pieces a test chooses, so that every way
// a read may cut a line is tried.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/byte_source.h"

namespace converter::testing {

/// A file given in the pieces between `cuts`, failing at the end if asked to.
class CutSource final : public formats::ByteSource {
 public:
  CutSource(std::string content, std::vector<std::size_t> cuts, bool fail_at_end = false)
      : content_(std::move(content)), cuts_(std::move(cuts)), fail_at_end_(fail_at_end) {
    cuts_.push_back(content_.size());
  }
  std::optional<platform::IoError> next(std::string_view* piece) override {
    if (next_cut_ == cuts_.size()) {
      if (fail_at_end_) return platform::IoError::from_os(5);
      *piece = {};
      return std::nullopt;
    }
    const std::size_t end = cuts_[next_cut_++];
    *piece = std::string_view(content_).substr(at_, end - at_);
    at_ = end;
    return std::nullopt;
  }

 private:
  std::string content_;
  std::vector<std::size_t> cuts_;
  bool fail_at_end_;
  std::size_t at_ = 0;
  std::size_t next_cut_ = 0;
};

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_CUT_SOURCE_H_
