#ifndef CONVERTER_FORMATS_FORMAT_CONVERTER_H_
#define CONVERTER_FORMATS_FORMAT_CONVERTER_H_

// The interfaces a payroll format implements, and the reading pass that every
// format shares. A format is a class that satisfies FormatConverter; the pass is
// a template over it, so each format gets the same records and statistics.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/byte_source.h"
#include "formats/candidate_files.h"
#include "formats/format_error.h"
#include "formats/input_files.h"
#include "formats/log_records.h"
#include "logging/log.h"
#include "platform/file_system.h"

namespace converter::formats {

/// One group's contribution of entries, with their number.
template <typename E>
concept Entry = requires(const E& entry) {
  { count_entries(entry) } -> std::convertible_to<std::uint64_t>;
};

/// A grouping key that can be shown in the statistics.
template <typename K>
concept GroupKey = requires(const K& key) {
  { key.display() } -> std::convertible_to<std::string>;
};

/// What the reading pass needs of a format: parsing one file's bytes, given
/// with the file's path as the records show it, into the group store, and the
/// store itself (iterable as key and group, each group with the list of its
/// entries).
template <typename C>
concept Internal = Entry<typename C::Entry> && GroupKey<typename C::Key> &&
    requires(C& converter, const C& view, ByteSource& source, std::string_view path) {
  { converter.parse_file(source, path) } -> std::same_as<FormatResult>;
  { view.file_system() } -> std::same_as<platform::FileSystem&>;
  { view.groups().size() } -> std::convertible_to<std::size_t>;
};

template <typename C>
concept FormatConverter = Internal<C> && requires(C& converter, const C& view) {
  { converter.write_files() } -> std::same_as<FormatResult>;
  converter.set_extension(std::optional<std::string>{});
};

/// The extension of a candidate's file name: the text after the last dot;
/// absent when there is no dot or the only dot is the first character.
std::optional<std::string> file_extension(std::string_view name);

/// The reading pass: parses every candidate file below "." into the converter's
/// group store, logs one record per file and one warning per failed file, then
/// the statistics, and finally sets the converter's extension from the last file
/// that parsed. The result is an error that ends the run before anything is
/// written; a file that fails is none (it is reported and skipped), so today
/// the result is always empty. Where the file system allows it, the files are
/// found, opened and read ahead on a thread of their own (up to thousands of
/// small files, or 1 MiB of a large one: see InputFiles::Limits), while the
/// format parses the file before them.
template <FormatConverter C>
FormatResult read_files(C& converter) {
  constexpr std::string_view kTarget = "converter::formats";
  const std::filesystem::path start = ".";
  const std::vector<std::string> endings = {".csv", ".txt"};

  LOG_INFO(kTarget, records::reading_files());
  std::uint64_t file_count = 0;
  std::optional<std::string> pending_extension;
  platform::FileSystem& fs = converter.file_system();
  InputFiles::Limits limits;
  limits.thread = fs.concurrent_reads();
  const std::unique_ptr<InputFiles> files =
      InputFiles::start(fs, walk_dir(fs, start, endings), limits);
  while (auto name = files->next()) {
    ++file_count;
    LOG_INFO(kTarget, records::reading_file(*name));
    if (auto error = converter.parse_file(files->source(), files->path())) {
      LOG_WARN(kTarget, records::reading_warning(*error));
    } else {
      pending_extension = file_extension(*name);
    }
  }
  LOG_INFO(kTarget, records::reading_finished(file_count));

  LOG_INFO(kTarget, records::statistics());
  if (logging::enabled(logging::Level::kInfo)) {
    std::uint64_t total = 0;
    for (const auto& [key, group] : converter.groups()) total += count_entries(group);
    LOG_INFO(kTarget, records::total_entries(total));
    LOG_INFO(kTarget, records::total_groups(converter.groups().size()));
    for (const auto& [key, group] : converter.groups()) {
      LOG_INFO(kTarget, records::group_total(key.display(), count_entries(group)));
    }
  }
  converter.set_extension(std::move(pending_extension));
  return std::nullopt;
}

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_FORMAT_CONVERTER_H_
