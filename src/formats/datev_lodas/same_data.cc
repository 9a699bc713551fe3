#include "formats/datev_lodas/same_data.h"

#include <utility>

namespace converter::formats::datev_lodas {

std::optional<std::string_view> SameData::add(std::string beraternummer,
                                              std::string mandantennummer,
                                              const DataFingerprint& data, std::string_view path) {
  if (!data.has_content()) return std::nullopt;
  // Each step either completes or changes nothing: a file whose note fails
  // here leaves no trace.
  Key key{data.hash(), data.size(), std::move(beraternummer), std::move(mandantennummer)};
  const auto found = first_.find(key);
  if (found == first_.end()) {
    first_.emplace(std::move(key), std::string(path));
    return std::nullopt;
  }
  if (listed_.size() < kListed) listed_.push_back({std::string(path), found->second});
  ++copies_;
  return std::string_view(found->second);
}

}  // namespace converter::formats::datev_lodas
