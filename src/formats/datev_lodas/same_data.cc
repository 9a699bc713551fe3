#include "formats/datev_lodas/same_data.h"

#include <utility>

namespace converter::formats::datev_lodas {

std::optional<std::string_view> SameData::add(std::string beraternummer,
                                              std::string mandantennummer,
                                              const DataFingerprint& data, std::string_view path) {
  if (!data.has_content()) return std::nullopt;
  Key key{data.hash(), data.size(), std::move(beraternummer), std::move(mandantennummer)};
  auto [at, inserted] = first_.try_emplace(std::move(key), path);
  if (inserted) return std::nullopt;
  if (listed_.size() < kListed) listed_.push_back({std::string(path), at->second});
  ++copies_;
  return std::string_view(at->second);
}

}  // namespace converter::formats::datev_lodas
