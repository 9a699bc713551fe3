#ifndef CONVERTER_FORMATS_DATEV_LODAS_KEYED_HASH_H_
#define CONVERTER_FORMATS_DATEV_LODAS_KEYED_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace converter::formats::datev_lodas {

/// SipHash-1-3 with a 128-bit key: a keyed hash, so that a map's layout cannot
/// be predicted or provoked from the data, and differs between runs.
class KeyedHasher {
 public:
  KeyedHasher(std::uint64_t k0, std::uint64_t k1);

  /// Adds `bytes` preceded by their length, so that field boundaries count.
  void write_field(std::string_view bytes);
  std::uint64_t finish() const;

 private:
  void write(const unsigned char* data, std::size_t size);
  void compress(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // bytes not yet compressed, little-endian
  unsigned tail_size_ = 0;   // number of bytes in tail_
  std::uint64_t total_ = 0;  // bytes written in all
};

/// A fresh random 128-bit key from the OS's random source.
struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;
  static HashKey random();
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_KEYED_HASH_H_
