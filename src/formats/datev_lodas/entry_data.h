#ifndef CONVERTER_FORMATS_DATEV_LODAS_ENTRY_DATA_H_
#define CONVERTER_FORMATS_DATEV_LODAS_ENTRY_DATA_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace converter::formats::datev_lodas {

/// The data section of one input file, as raw bytes. It keeps the file's own
/// buffer alive and views the section inside it, so the content is held in
/// memory once and never copied. Move-only.
class EntryData {
 public:
  /// `entries`, when given, is the number of lines of the data section,
  /// counted by the parser; otherwise the first count_entries() counts them.
  EntryData(platform::FileContent content, std::size_t offset,
            std::optional<std::uint64_t> entries = std::nullopt)
      : content_(std::move(content)), offset_(offset), entries_(entries) {}

  std::string_view bytes() const { return content_.view().substr(offset_); }

 private:
  friend std::uint64_t count_entries(const EntryData& entry);

  platform::FileContent content_;
  std::size_t offset_;
  // Counted once, by the parser or at the first use: the statistics and the
  // writer visit every file again, and reading the whole input from memory
  // three more times for the same number cost a third of a run's CPU time.
  // The data never changes.
  mutable std::optional<std::uint64_t> entries_;
};

/// The number of entries: the lines of the data section, a last line without
/// a line break included (count_lines).
std::uint64_t count_entries(const EntryData& entry);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_ENTRY_DATA_H_
