#ifndef CONVERTER_FORMATS_DATEV_LODAS_ENTRY_DATA_H_
#define CONVERTER_FORMATS_DATEV_LODAS_ENTRY_DATA_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace converter::formats::datev_lodas {

/// The data section of one input file, as raw bytes. It keeps the file's own
/// buffer alive and views the section inside it, so the content is held in
/// memory once and never copied. Move-only.
class EntryData {
 public:
  EntryData(platform::FileContent content, std::size_t offset)
      : content_(std::move(content)), offset_(offset) {}

  std::string_view bytes() const { return content_.view().substr(offset_); }

 private:
  platform::FileContent content_;
  std::size_t offset_;
};

/// The number of entries: the LF bytes of the data section.
std::uint64_t count_entries(const EntryData& entry);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_ENTRY_DATA_H_
