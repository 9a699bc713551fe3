#ifndef CONVERTER_FORMATS_DATEV_LODAS_ENTRY_HEADER_H_
#define CONVERTER_FORMATS_DATEV_LODAS_ENTRY_HEADER_H_

#include <string>
#include <string_view>

namespace converter::formats::datev_lodas {

/// A borrowed view of a grouping key, so that a look-up needs no copy of the
/// header bytes.
struct EntryHeaderView {
  std::string_view beraternummer;
  std::string_view mandantennummer;
  std::string_view header_bytes;

  friend bool operator==(const EntryHeaderView&, const EntryHeaderView&) = default;
};

/// The grouping key of LODAS data: adviser number, client number (digit texts as
/// they stand, leading zeros kept) and the exact header bytes in front of the
/// data section marker. Equality compares all three fields byte for byte.
struct EntryHeader {
  std::string beraternummer;
  std::string mandantennummer;
  std::string header_bytes;

  static EntryHeader from_view(const EntryHeaderView& view) {
    return {std::string(view.beraternummer), std::string(view.mandantennummer),
            std::string(view.header_bytes)};
  }

  EntryHeaderView view() const { return {beraternummer, mandantennummer, header_bytes}; }

  /// "Beraternummer: <beraternummer>; Mandantennummer: <mandantennummer>"; the
  /// header bytes are not shown, so unequal keys can display alike.
  std::string display() const;

  friend bool operator==(const EntryHeader&, const EntryHeader&) = default;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_ENTRY_HEADER_H_
